// Whole runs: a cartridge played on its thread with sound through SDL, its battery RAM and running state kept
// in the data folder and taken up by the next run; and the failures that leave nothing running.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/audio.h"
#include "port/port.h"
#include "tests/port/emulation_fixture.h"
#include "tests/support/capture.h"

namespace port_test
{
namespace
{

// The text of this cartridge's screen as it lays it out in video RAM (tile = character - 32).
bool ScreenShows(const std::string& text)
{
    for (uint32_t row = 0; row + 64 <= CMemory::kVideoRAMSize; row += 64)
    {
        std::string line;
        for (uint32_t i = row; i < row + 64; i += 2)
        {
            const unsigned tile = (Memory.VideoRAM[i] | Memory.VideoRAM[i + 1] << 8) & 0x3FF;
            line += tile > 0 && tile < 95 ? char(tile + 32) : ' ';
        }
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The running state as slot 0 of the ROM in the data folder's States/, written and read with the snapshot
// functions, as the emulator screen keeps it.
std::string RunningStateFile()
{
    return HJDirectoryForFileType(HJFileTypeSnapshot) + "/" + HJSplitPath(Memory.ROMPath).name + ".000.frz";
}

class HeadlessRun : public EmulationThread
{
  protected:
    void SetUp() override
    {
        EmulationThread::SetUp();
        delegate.onSave = [this] { savedState += Kq7SaveSnapshotFile(RunningStateFile()); };
        delegate.onLoad = [this] {
            if (std::filesystem::exists(RunningStateFile()))
                loadedState += Kq7LoadSnapshotFile(RunningStateFile());
        };
    }

    std::atomic<int> savedState{0};
    std::atomic<int> loadedState{0};
};

TEST_F(HeadlessRun, BatteryRamAndTheRunningStateAreKeptAndTakenUpByTheNextRun)
{
    const std::string rom = BatteryCartridge();
    StartAndWaitForFrames(rom, 60);
    // Sound is pulled while the game runs.
    ASSERT_TRUE(WaitFor([] { return HJAudioIsOnHold.load() == 0; })) << "the audio output never played the game";
    EXPECT_EQ(HJAudioOutputStarted(), 1);

    // The cartridge waits for A, then writes its battery RAM and says so.
    PauseAndWait();
    ASSERT_TRUE(ScreenShows("USE A TO WRITE"));
    ASSERT_FALSE(ScreenShows("SRAM SAVE"));
    HJPressButton(HJButtonA);
    HJSetPaused(0);
    const size_t pressedAt = clock.SleepCount();
    ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() > pressedAt + 30; }));
    HJReleaseButton(HJButtonA);
    PauseAndWait();
    ASSERT_TRUE(ScreenShows("SRAM SAVE"));
    const std::vector<uint8_t> battery(Memory.BatteryRAM, Memory.BatteryRAM + 0x2000);
    Stop();
    ASSERT_EQ(result, 0);

    const std::string srm = home.Path() + "/data/SRAM/battery.srm";
    const std::string state = home.Path() + "/data/States/battery.000.frz";
    const std::string kept = ReadWholeFile(srm);
    ASSERT_EQ(kept.size(), 0x2000u);
    EXPECT_TRUE(std::equal(battery.begin(), battery.end(), reinterpret_cast<const uint8_t*>(kept.data())));
    EXPECT_NE(battery, std::vector<uint8_t>(0x2000, 0)) << "the cartridge wrote nothing to its battery RAM";
    EXPECT_EQ(savedState, 3); // two pauses, and the stop from the second
    const std::string snapshot = ReadWholeFile(state);
    ASSERT_GE(snapshot.size(), 2u);
    EXPECT_EQ(uint8_t(snapshot[0]), 0x1F); // gzip
    EXPECT_EQ(uint8_t(snapshot[1]), 0x8B);

    // The next run restores both before its first frame.
    delegate.onLoad = [this, load = delegate.onLoad] {
        load();
        HJSetPaused(1);
    };
    clock.ClearSleeps();
    Start(rom);
    ASSERT_TRUE(WaitFor([&] { return delegate.loads == 2; }));
    HJWaitUntilPaused();
    EXPECT_EQ(loadedState, 1);
    EXPECT_EQ(clock.SleepCount(), 0u);
    EXPECT_TRUE(ScreenShows("SRAM SAVE"));
    EXPECT_TRUE(std::equal(battery.begin(), battery.end(), Memory.BatteryRAM));
}

TEST_F(HeadlessRun, TheSoundReachesTheAudioDevice)
{
    // SDL's disk driver records what it plays. Six silent buffers are queued at the start; the tune starts
    // after about 65 frames.
    const std::string recording = home.Path() + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
    clock.Remove(); // frames in real time, so that the sound is made as fast as it is played
    Start(TestDataPath("roms/homebrew/sdk-examples/music.sfc"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(recording) &&
                                     std::filesystem::file_size(recording) >= 120 * 2132; },
                        10000ms));
    Stop();
    clock.Install();
    unsetenv("SDL_DISKAUDIOFILE");

    const std::string played = ReadWholeFile(recording);
    size_t loud = 0;
    for (size_t at = 6 * 2132; at + 1 < played.size(); at += 2)
    {
        const int16_t v = int16_t(uint8_t(played[at]) | uint8_t(played[at + 1]) << 8);
        loud += v > 1000 || v < -1000;
    }
    EXPECT_GT(loud, played.size() / 200) << "the music is not in what was played";
}

TEST_F(EmulationThread, ACartridgeThatCannotBeLoadedEndsTheRunWithNothingLeft)
{
    const std::string missing = home.Path() + "/no-such.smc";
    const std::string tooLong = "/" + std::string(kHJMaxPath, 'x') + ".smc";
    for (const std::string& path : {missing, std::string(), tooLong})
    {
        SCOPED_TRACE(path.substr(0, 60));
        CaptureOutput output;
        Start(path);
        thread.join();
        EXPECT_EQ(result, 1);
        EXPECT_NE(output.Err().find("Error opening the ROM file.\n"), std::string::npos);
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
        EXPECT_EQ(HJAudioOutputStarted(), 0);
        EXPECT_EQ(SPCObject, nullptr);
        EXPECT_EQ(Memory.WorkRAM, nullptr);
        EXPECT_EQ(delegate.loads, 0);
        EXPECT_EQ(delegate.saves, 0);
    }
    // The wait for the end returns at once.
    HJWaitForEmulationEnd();
}

TEST_F(EmulationThread, GraphicsThatCannotBeSetUpEndTheRunAsAMemoryFailure)
{
    const GraphicsAllocator normal = Kq7GraphicsAllocator;
    Kq7GraphicsAllocator = [](uint32_t, uint32_t) -> void* { return nullptr; };
    CaptureOutput output;
    Start(helloWorld);
    thread.join();
    Kq7GraphicsAllocator = normal;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(output.Err(),
              "Kumrel: Memory allocation failure - not enough RAM/virtual memory available.\nExiting...\n");
    EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
    EXPECT_EQ(HJAudioOutputStarted(), 0);
    EXPECT_EQ(SPCObject, nullptr);
    EXPECT_EQ(Memory.WorkRAM, nullptr);
    EXPECT_EQ(DrawContext.SubScreenBuffer, nullptr);
    EXPECT_EQ(DrawContext.AddClampTable, nullptr);
    EXPECT_EQ(delegate.loads, 0);
}

} // namespace
} // namespace port_test
