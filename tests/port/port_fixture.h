// Fakes for the port's tests: a pacer clock that moves only when told to (or when the pacer sleeps), with a
// gate that can hold the emulation thread inside its pacer; a sample source with a chosen ready count; and a
// queue buffer to fill.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "port/audio.h"
#include "tests/support/wait.h"

namespace port_test
{

// One at a time: installs itself as the pacer's clock and sleeper. Sleeping advances the clock.
class FakeClock
{
  public:
    void Install();
    void Remove();

    void Advance(int64_t micros);
    int64_t Now();
    std::vector<int64_t> Sleeps();
    void ClearSleeps();
    size_t SleepCount();

    // While the gate is closed, the next sleep waits inside the pacer until it opens. WaitUntilHeld returns
    // once a sleep is waiting (false after the timeout).
    void CloseGate();
    bool WaitUntilHeld(std::chrono::milliseconds timeout = kEventWait);
    void OpenGate();

  private:
    static int64_t ClockNow();
    static void ClockSleep(int64_t micros);

    std::mutex lock_;
    std::condition_variable changed_;
    int64_t now_ = int64_t(1) << 40; // far beyond 32 bits of microseconds
    std::vector<int64_t> sleeps_;
    bool gateClosed_ = false;
    bool held_ = false;
};

// The fill's sample source: `ready` values are reported; a fill writes value i of the whole stream as the
// number (next + i), 16 bits or its low byte in 8-bit output, so that what was played can be checked in order.
class FakeSampleSource
{
  public:
    void Install();
    void Remove();

    std::atomic<int> ready{0};
    uint16_t next = 1; // audio thread
    std::vector<int> Fills(); // the counts asked for so far

  private:
    std::mutex lock_;
    std::vector<int> fills_;

    static int Ready();
    static int Fill(uint8_t* destination, int count);
};

// Zeroes the audio drift (a callback while the game is held does).
void ResetAudioDrift();

struct AudioBuffer
{
    explicit AudioBuffer(uint32_t bytes);
    void Fill();
    uint8_t Byte(uint32_t i) const { return reinterpret_cast<const uint8_t*>(storage.data())[i]; }
    std::vector<uint16_t> storage;
    HJAudioBuffer buffer;
};

} // namespace port_test
