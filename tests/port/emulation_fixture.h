// A real emulation thread for the port's tests: the front end's thread running the run entry on a test
// cartridge, with the pacer on a fake clock (frames run as fast as the machine can), SDL's dummy audio driver
// and a save delegate that counts the running-state hand-offs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "port/frames.h"
#include "port/run.h"
#include "tests/port/port_fixture.h"
#include "tests/support/image_files.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"
#include "tests/support/wait.h"

namespace port_test
{

using namespace std::chrono_literals;

constexpr int64_t kNTSCFrame = 16667;

// Polls until the condition holds; false after the timeout.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventWait)
{
    return WaitUntil(condition, timeout);
}

inline uint8_t SoundMuted() { return std::atomic_ref<uint8_t>(Settings.SoundMuted).load(); }

// A copy of a LoROM test cartridge with header bytes changed and its checksum pair kept right.
inline std::string PatchedCartridge(const TempHome& home, const std::string& source, const std::string& name,
                             std::initializer_list<std::pair<uint32_t, uint8_t>> bytes)
{
    std::string image = ReadWholeFile(source);
    EXPECT_EQ(image.size(), 0x40000u);
    int delta = 0;
    for (const auto& [at, value] : bytes)
    {
        delta += value - uint8_t(image[at]);
        image[at] = char(value);
    }
    const uint16_t complement = uint16_t((uint8_t(image[0x7FDC]) | uint8_t(image[0x7FDD]) << 8) - delta);
    const uint16_t checksum = uint16_t((uint8_t(image[0x7FDE]) | uint8_t(image[0x7FDF]) << 8) + delta);
    image[0x7FDC] = char(complement & 0xFF);
    image[0x7FDD] = char(complement >> 8);
    image[0x7FDE] = char(checksum & 0xFF);
    image[0x7FDF] = char(checksum >> 8);
    return home.WriteFile("roms/" + name, image);
}

// Header bytes of the LoROM test cartridges.
constexpr uint32_t kChipsetByte = 0x7FD6;
constexpr uint32_t kBatteryRAMSizeByte = 0x7FD8;
constexpr uint32_t kRegionByte = 0x7FD9;

// Counts the running-state hand-offs; what each does beyond counting is up to the test.
class CountingSaveDelegate : public HJSaveDelegate
{
  public:
    // Counted once the test's own work is done.
    void loadROMRunningState() override
    {
        if (onLoad)
            onLoad();
        loads++;
    }
    void saveROMRunningState() override
    {
        if (onSave)
            onSave();
        saves++;
    }
    std::atomic<int> loads{0};
    std::atomic<int> saves{0};
    std::function<void()> onLoad; // emulation thread
    std::function<void()> onSave; // emulation thread
};

class EmulationThread : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        clock.Install();
        HJSetSaveDelegate(&delegate);
        HJSetRunning(0);
        HJSetPaused(0);
    }

    void TearDown() override
    {
        clock.OpenGate();
        Stop();
        HJSetSaveDelegate(nullptr);
        HJSetPaused(0);
        if (sourceInstalled)
            source.Remove();
        clock.Remove();
    }

    // A sample source that keeps the audio drift at 0, so that the pacer's sleeps are exact.
    void UseSteadySound()
    {
        source.ready = 1066 + 1600;
        source.Install();
        sourceInstalled = true;
    }

    // The front end's thread: run flag, run entry, run flag.
    void Start(const std::string& rom)
    {
        result = -1;
        thread = std::thread([this, rom] {
            HJSetRunning(1);
            result = HJRunRom(rom);
            HJSetRunning(0);
        });
    }

    void StartAndWaitForFrames(const std::string& rom, size_t frames = 3)
    {
        Start(rom);
        ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() >= frames; })) << "no frames ran";
    }

    void Stop()
    {
        if (!thread.joinable())
            return;
        HJSetRunning(0);
        HJWaitForEmulationEnd();
        thread.join();
    }

    // Requests a pause and waits for it; the frames run until then.
    size_t PauseAndWait()
    {
        HJSetPaused(1);
        HJWaitUntilPaused();
        return clock.SleepCount();
    }

    TempHome home;
    FakeClock clock;
    FakeSampleSource source;
    bool sourceInstalled = false;
    CountingSaveDelegate delegate;
    std::thread thread;
    std::atomic<int> result{-1};
    const std::string helloWorld = TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc");
    const std::string sramCart = TestDataPath("roms/homebrew/sdk-examples/sram.sfc");
    // The same cartridge with the 8 KiB of battery-backed RAM it writes to declared in its header.
    std::string BatteryCartridge()
    {
        return PatchedCartridge(home, sramCart, "battery.sfc", {{kChipsetByte, 0x02}, {kBatteryRAMSizeByte, 0x03}});
    }
    // The battery RAM of the cartridge of that file name (its image's, HJImageName).
    std::string SramFile(const std::string& base)
    {
        return ImageFileIn(home.Path() + "/data/SRAM", base, ".srm");
    }
};

} // namespace port_test
