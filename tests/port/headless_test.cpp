// Whole runs: a cartridge played on its thread with sound through SDL, its battery RAM and running state kept
// in the data folder and taken up by the next run; and the failures that leave nothing running.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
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
#include "tests/support/png_image.h"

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

    const std::string srm = SramFile("battery");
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
    // after about 65 frames, later on a busy machine: the recording is read as it grows until it holds the tune.
    const std::string recording = home.Path() + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
    clock.Remove(); // frames in real time, so that the sound is made as fast as it is played
    Start(TestDataPath("roms/homebrew/sdk-examples/music.sfc"));
    size_t readTo = 6 * 2132;
    size_t loud = 0;
    const bool heard = WaitFor([&] {
        std::ifstream in(recording, std::ios::binary);
        in.seekg(std::streamoff(readTo));
        const std::string played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = 0;
        for (; at + 1 < played.size(); at += 2)
        {
            const int16_t v = int16_t(uint8_t(played[at]) | uint8_t(played[at + 1]) << 8);
            loud += v > 1000 || v < -1000;
        }
        readTo += at;
        return loud >= 4000; // a few buffers of the tune
    });
    Stop();
    clock.Install();
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_TRUE(heard) << "the music is not in what was played: " << loud << " loud values in " << readTo
                       << " bytes";
}

// The emulator screen's side of the hand-off, on a main thread that is the test's: posted flips are queued
// and run when the test turns its loop.
class TwoBufferScreen : public HJScreenDelegate
{
  public:
    TwoBufferScreen()
    {
        Self = this;
        HJSetMainThreadPoster(Post);
        HJSetScreenDelegate(this);
        HJSetScreenBuffer(main.data());
    }
    ~TwoBufferScreen()
    {
        HJSetScreenDelegate(nullptr);
        HJSetMainThreadPoster(nullptr);
        HJSetScreenBuffer(nullptr);
        Self = nullptr;
    }

    void flipFrontbuffer(const HJFrame& frame) override
    {
        shown.push_back(frame);
        HJSetScreenBuffer(frame.buffer == main.data() ? alternate.data() : main.data());
    }

    // Runs what was posted so far; the number of tasks run.
    size_t Turn()
    {
        std::vector<std::pair<void (*)(void*), void*>> tasks;
        {
            std::lock_guard lock(lock_);
            tasks.swap(posted_);
        }
        for (const auto& [task, context] : tasks)
            task(context);
        return tasks.size();
    }

    std::vector<uint16_t> main = std::vector<uint16_t>(512 * 478);
    std::vector<uint16_t> alternate = std::vector<uint16_t>(512 * 478);
    std::vector<HJFrame> shown;

  private:
    static void Post(void (*task)(void*), void* context)
    {
        std::lock_guard lock(Self->lock_);
        Self->posted_.emplace_back(task, context);
    }
    static inline TwoBufferScreen* Self = nullptr;
    std::mutex lock_;
    std::vector<std::pair<void (*)(void*), void*>> posted_;
};

TEST_F(EmulationThread, FinishedFramesAreShownFromAlternateBuffers)
{
    TwoBufferScreen screen;
    Start(helloWorld);
    WaitUntil([&] { return screen.shown.size() >= 12; }, kEventWait, [&] {
        if (!screen.Turn())
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_GE(screen.shown.size(), 12u);
    HJSetPaused(1);
    HJWaitUntilPaused();
    screen.Turn();

    for (size_t i = 0; i < screen.shown.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(screen.shown[i].buffer, i % 2 ? screen.alternate.data() : screen.main.data());
        EXPECT_EQ(screen.shown[i].width, 256);
        EXPECT_EQ(screen.shown[i].height, 224);
    }
    // The buffer shown last holds the cartridge's picture.
    const HJFrame& last = screen.shown.back();
    size_t lit = 0;
    for (int y = 0; y < last.height; y++)
        for (int x = 0; x < last.width; x++)
            lit += last.buffer[y * 512 + x] != 0;
    EXPECT_GT(lit, 100u) << "the shown picture is black";
    if (const char* dump = getenv("PORT_DUMP_PNG"))
    {
        RGBImage image;
        image.width = last.width;
        image.height = last.height;
        image.rgb.resize(size_t(last.width) * last.height * 3);
        for (int y = 0; y < last.height; y++)
            for (int x = 0; x < last.width; x++)
            {
                const uint16_t p = last.buffer[y * 512 + x];
                uint8_t* o = image.At(x, y);
                o[0] = uint8_t(((p >> 10) & 31) << 3);
                o[1] = uint8_t(((p >> 5) & 31) << 3);
                o[2] = uint8_t((p & 31) << 3);
            }
        WritePNG(dump, image);
    }
    Stop();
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
