/*
 * The pacer and the audio fill call back through plain function pointers, so the static callbacks
 * here find their object through a file-level pointer that Install sets and Remove clears. Install
 * must come before the first callback, and Remove after the last new one. One lock guards the
 * clock's time, sleeps and gate, which the test and the pacer's thread share.
 */
#include "tests/port/port_fixture.h"

#include <chrono>
#include <cstring>

#include "core/settings.h"
#include "port/frames.h"
#include "port/run.h"

namespace port_test
{
namespace
{
FakeClock* InstalledClock = nullptr;
FakeSampleSource* InstalledSource = nullptr;
} // namespace

void FakeClock::Install()
{
    InstalledClock = this;
    HJSetPacerClock(ClockNow, ClockSleep);
}

void FakeClock::Remove()
{
    // Opened first, or a thread held in ClockSleep would wait for good.
    OpenGate();
    HJSetPacerClock(nullptr, nullptr);
    InstalledClock = nullptr;
}

void FakeClock::Advance(int64_t micros)
{
    std::lock_guard lock(lock_);
    now_ += micros;
}

int64_t FakeClock::Now()
{
    std::lock_guard lock(lock_);
    return now_;
}

std::vector<int64_t> FakeClock::Sleeps()
{
    std::lock_guard lock(lock_);
    return sleeps_;
}

void FakeClock::ClearSleeps()
{
    std::lock_guard lock(lock_);
    sleeps_.clear();
}

size_t FakeClock::SleepCount()
{
    std::lock_guard lock(lock_);
    return sleeps_.size();
}

void FakeClock::CloseGate()
{
    std::lock_guard lock(lock_);
    gateClosed_ = true;
}

bool FakeClock::WaitUntilHeld(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [this] { return held_; });
}

void FakeClock::OpenGate()
{
    std::lock_guard lock(lock_);
    gateClosed_ = false;
    changed_.notify_all();
}

int64_t FakeClock::ClockNow() { return InstalledClock->Now(); }

void FakeClock::ClockSleep(int64_t micros)
{
    FakeClock& c = *InstalledClock;
    std::unique_lock lock(c.lock_);
    if (c.gateClosed_)
    {
        c.held_ = true;
        c.changed_.notify_all();
        // The wait gives up the lock, so the test can still read the clock and open the gate. The
        // held sleep is counted only afterwards.
        c.changed_.wait(lock, [&c] { return !c.gateClosed_; });
        c.held_ = false;
    }
    c.sleeps_.push_back(micros);
    c.now_ += micros;
}

void FakeSampleSource::Install()
{
    InstalledSource = this;
    HJSetSampleSource(Ready, Fill);
}

void FakeSampleSource::Remove()
{
    HJSetSampleSource(nullptr, nullptr);
    InstalledSource = nullptr;
}

int FakeSampleSource::Ready() { return InstalledSource->ready.load(); }

std::vector<int> FakeSampleSource::Fills()
{
    std::lock_guard lock(lock_);
    return fills_;
}

int FakeSampleSource::Fill(uint8_t* destination, int count)
{
    FakeSampleSource& s = *InstalledSource;
    {
        std::lock_guard lock(s.lock_);
        s.fills_.push_back(count);
    }
    for (int i = 0; i < count; i++)
    {
        // Wraps from 65535 to 0; in 8-bit output 257 is written as 1.
        const uint16_t value = uint16_t(s.next++);
        if (Settings.Sound16Bit)
            std::memcpy(destination + 2 * i, &value, 2);
        else
            destination[i] = uint8_t(value);
    }
    return 1;
}

// Rounds odd sizes up, so 15 bytes get 8 values; 16-bit storage keeps samples aligned.
AudioBuffer::AudioBuffer(uint32_t bytes) : storage((bytes + 1) / 2, 0)
{
    buffer = {reinterpret_cast<uint8_t*>(storage.data()), bytes, 0};
}

void ResetAudioDrift()
{
    const int32_t paused = HJEmulationPaused.load();
    // Stored directly, because HJSetPaused would also take down the pause acknowledgement.
    HJEmulationPaused.store(1);
    AudioBuffer(16).Fill();
    HJEmulationPaused.store(paused);
}

void AudioBuffer::Fill() { HJFillAudioBuffer(buffer); }

} // namespace port_test
