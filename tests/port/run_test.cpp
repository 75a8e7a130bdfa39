// The run entry on a real emulation thread with test cartridges: the pause handshake (before the first frame,
// mid-frame, twice, a resume, a new pause while parked), stops while running and while parked, resets, the
// buttons, a PAL cartridge, and the failures that leave nothing running. The pacer runs on a fake clock, so
// frames run as fast as the machine can; sound goes through SDL's dummy driver.
#include "port/run.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "port/audio.h"
#include "port/frames.h"
#include "port/port.h"
#include "tests/port/emulation_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

// The bindings the run entry makes, recorded on their way to the controls (see tests.cmake).
namespace
{
struct Binding
{
    uint32_t id;
    ControlCommand command;
    int poll;
};
std::mutex BindingsLock;
std::vector<Binding> Bindings;
} // namespace

int RealBindButton(uint32_t id, ControlCommand command, int poll) asm("__real__Z13Kq7BindButtonj14ControlCommandi");
int RecordBindButton(uint32_t id, ControlCommand command, int poll) asm("__wrap__Z13Kq7BindButtonj14ControlCommandi");
int RecordBindButton(uint32_t id, ControlCommand command, int poll)
{
    {
        std::lock_guard lock(BindingsLock);
        Bindings.push_back({id, command, poll});
    }
    return RealBindButton(id, command, poll);
}

namespace port_test
{
namespace
{

TEST_F(EmulationThread, APauseAskedForWhileLoadingIsHonouredBeforeTheFirstFrame)
{
    UseSteadySound();
    // The running state is loaded on the emulation thread just before the frame loop.
    delegate.onLoad = [] { HJSetPaused(1); };
    Start(helloWorld);
    ASSERT_TRUE(WaitFor([&] { return delegate.loads == 1; }));
    HJWaitUntilPaused();
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    EXPECT_EQ(HJAudioIsOnHold.load(), 1);
    EXPECT_EQ(clock.SleepCount(), 0u) << "a frame ran";
    EXPECT_EQ(delegate.saves, 1);
    EXPECT_EQ(SoundMuted(), 1);
    EXPECT_EQ(HJAudioOutputStarted(), 1);

    // Resumed: frames run, from a cleared pacing state (the first sleep is a frame and one microsecond).
    HJSetPaused(0);
    ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() >= 2; }));
    EXPECT_EQ(clock.Sleeps()[0], kNTSCFrame + 1);
    EXPECT_EQ(clock.Sleeps()[1], kNTSCFrame);
    ASSERT_TRUE(WaitFor([] { return SoundMuted() == 0; }));

    // A stop while running saves in the pause step and again at the end.
    Stop();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(delegate.saves, 3);
    EXPECT_EQ(delegate.loads, 1);
}

TEST_F(EmulationThread, APauseMidFrameTakesEffectAfterThatFrame)
{
    StartAndWaitForFrames(helloWorld);
    // Hold the thread at the end of a frame, inside the pacer.
    clock.CloseGate();
    ASSERT_TRUE(clock.WaitUntilHeld());
    const size_t framesBefore = clock.SleepCount();
    HJSetPaused(1);
    EXPECT_EQ(HJEmulationDidPause.load(), 0);
    // A second request changes nothing: the acknowledgement stays down until the thread parks.
    HJSetPaused(1);
    EXPECT_EQ(HJEmulationDidPause.load(), 0);
    clock.OpenGate();

    HJWaitUntilPaused();
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    EXPECT_EQ(HJAudioIsOnHold.load(), 1) << "returned before the audio callback went silent";
    EXPECT_EQ(clock.SleepCount(), framesBefore + 1) << "the held frame finishes, and no other runs";
    EXPECT_EQ(delegate.saves, 1);
    EXPECT_EQ(SoundMuted(), 1);

    // Parked: no frame runs, nothing more is saved, and pausing again leaves the acknowledgement alone.
    std::this_thread::sleep_for(150ms);
    HJSetPaused(1);
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    EXPECT_EQ(clock.SleepCount(), framesBefore + 1);
    EXPECT_EQ(delegate.saves, 1);
}

TEST_F(EmulationThread, AResumeRunsFramesAgainFromAClearedPacingState)
{
    UseSteadySound();
    StartAndWaitForFrames(helloWorld);
    const size_t parkedAt = PauseAndWait();
    clock.ClearSleeps();
    HJSetPaused(0);
    ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() >= 1; }));
    EXPECT_EQ(clock.Sleeps()[0], kNTSCFrame + 1) << "the pacing did not restart from a cleared state";
    EXPECT_GT(parkedAt, 0u);
}

TEST_F(EmulationThread, APauseAskedAgainRightAfterAResumeIsAcknowledgedAnew)
{
    StartAndWaitForFrames(helloWorld);
    const size_t parkedAt = PauseAndWait();
    EXPECT_EQ(delegate.saves, 1);
    // Within one 100 ms sleep: the thread may never see the game resumed.
    HJSetPaused(0);
    HJSetPaused(1);
    EXPECT_EQ(HJEmulationDidPause.load(), 0);
    ASSERT_TRUE(WaitFor([] { return HJEmulationDidPause.load() == 1; })) << "the new pause went unanswered";
    HJWaitUntilPaused();
    EXPECT_EQ(delegate.saves, 2) << "the new pause saves again";
    EXPECT_EQ(clock.SleepCount(), parkedAt);
}

TEST_F(EmulationThread, AStopWhileRunningSavesTwiceAndReleasesEverything)
{
    StartAndWaitForFrames(BatteryCartridge());
    EXPECT_EQ(HJEmulationThreadAlive.load(), 1);
    HJSetRunning(0);
    HJWaitForEmulationEnd();
    EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
    thread.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(delegate.saves, 2);
    EXPECT_EQ(std::filesystem::file_size(SramFile("battery")), 0x2000u);
    EXPECT_EQ(HJAudioOutputStarted(), 0);
    EXPECT_EQ(HJAudioIsOnHold.load(), 1);
    EXPECT_EQ(SPCObject, nullptr);
    EXPECT_EQ(Memory.ROMImage, nullptr);
    EXPECT_EQ(DrawContext.SubScreenBuffer, nullptr);
    EXPECT_EQ(DrawContext.ScreenBuffer, nullptr);
}

TEST_F(EmulationThread, AStopWhileParkedEndsAtTheNextWakeUp)
{
    StartAndWaitForFrames(helloWorld);
    const size_t parkedAt = PauseAndWait();
    HJSetRunning(0);
    ASSERT_TRUE(WaitFor([] { return HJEmulationThreadAlive.load() == 0; })) << "the thread did not end";
    HJWaitForEmulationEnd();
    thread.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(delegate.saves, 2); // on the pause, and at the stop
    EXPECT_EQ(clock.SleepCount(), parkedAt);
}

TEST_F(EmulationThread, AResetSavesTheBatteryRamRestartsTheMachineAndResumes)
{
    StartAndWaitForFrames(BatteryCartridge());
    PauseAndWait();
    const std::string srm = SramFile("battery");
    std::filesystem::remove(srm);
    // Marks in work RAM (which a power-on reset fills with 0x55) and battery RAM (which it keeps).
    Memory.WorkRAM[0x1FF80] = 0xAA;
    Memory.BatteryRAM[5] = 0xC3;
    HJResetGame();
    EXPECT_EQ(HJEmulationPaused.load(), 0);
    const std::string saved = ReadWholeFile(srm);
    ASSERT_GT(saved.size(), 5u) << "the battery RAM was not saved before the reset";
    EXPECT_EQ(static_cast<uint8_t>(saved[5]), 0xC3);

    const size_t resumedAt = clock.SleepCount();
    ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() > resumedAt + 2; })) << "the game did not resume";
    PauseAndWait();
    EXPECT_EQ(Memory.WorkRAM[0x1FF80], 0x55);
    EXPECT_EQ(Memory.BatteryRAM[5], 0xC3);
}

TEST_F(EmulationThread, JoypadOneIsBoundInOrderAndTheButtonsReachIt)
{
    {
        std::lock_guard lock(BindingsLock);
        Bindings.clear();
    }
    StartAndWaitForFrames(helloWorld);
    struct Expected
    {
        uint32_t id;
        const char* command;
    };
    const Expected order[] = {
        {0x4000, "Joypad1 X"},      {0x1000, "Joypad1 A"},     {0x2000, "Joypad1 B"},   {0x8000, "Joypad1 Y"},
        {0x0400, "Joypad1 L"},      {0x0800, "Joypad1 R"},     {0x0200, "Joypad1 Select"},
        {0x0100, "Joypad1 Start"},  {0x0001, "Joypad1 Up"},    {0x0010, "Joypad1 Down"},
        {0x0004, "Joypad1 Left"},   {0x0040, "Joypad1 Right"},
    };
    {
        std::lock_guard lock(BindingsLock);
        ASSERT_EQ(Bindings.size(), std::size(order));
        for (size_t i = 0; i < std::size(order); i++)
        {
            SCOPED_TRACE(order[i].command);
            const ControlCommand want = Kq7ParseCommand(order[i].command);
            ASSERT_NE(want.Type, kCommandBad);
            EXPECT_EQ(Bindings[i].id, order[i].id);
            EXPECT_EQ(Bindings[i].command.Type, want.Type);
            EXPECT_EQ(Bindings[i].command.Pad, 0);
            EXPECT_EQ(Bindings[i].command.Buttons, want.Buttons);
            EXPECT_EQ(Bindings[i].poll, 0);
        }
    }

    HJPressButton(HJButtonA);
    HJPressButton(HJButtonUp);
    size_t at = clock.SleepCount();
    ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() > at + 1; }));
    PauseAndWait();
    EXPECT_EQ(Kq7GetJoypadState(0) & (kPadA | kPadUp), kPadA | kPadUp);
    EXPECT_EQ(Kq7QueryController(0).Type, kAttachJoypad);
    EXPECT_EQ(Kq7QueryController(0).Ids[0], 0);
    HJReleaseButton(HJButtonA);
    HJSetPaused(0);
    at = clock.SleepCount();
    ASSERT_TRUE(WaitFor([&] { return clock.SleepCount() > at + 1; }));
    PauseAndWait();
    EXPECT_EQ(Kq7GetJoypadState(0) & (kPadA | kPadUp), kPadUp);
}

TEST_F(EmulationThread, APalCartridgeKeepsItsSixtyHertzBuffersAndIsPacedToFiftyHertz)
{
    // hello_world.sfc made European.
    const std::string rom = PatchedCartridge(home, helloWorld, "pal.sfc", {{kRegionByte, 0x02}});

    UseSteadySound(); // more than a buffer's worth ready: every fill asks for a whole buffer
    StartAndWaitForFrames(rom, 4);
    ASSERT_TRUE(WaitFor([&] { return !source.Fills().empty(); }));
    PauseAndWait();
    EXPECT_EQ(Settings.IsPAL, 1);
    EXPECT_EQ(Settings.FrameMicros, 20000u);
    const std::vector<int64_t> sleeps = clock.Sleeps();
    EXPECT_EQ(sleeps[0], 20001);
    EXPECT_EQ(sleeps[1], 20000);
    for (int count : source.Fills())
        EXPECT_EQ(count, 1066) << "a buffer of 2,132 bytes holds 1,066 values";
}

TEST_F(EmulationThread, WithoutAnAudioDeviceTheGameRunsAndAPauseWaitsForSilenceOnlySoLong)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CaptureOutput output;
    StartAndWaitForFrames(helloWorld);
    EXPECT_EQ(HJAudioOutputStarted(), 0);
    EXPECT_NE(output.Err().find("Audio output: "), std::string::npos) << "the failed start was not logged";

    // As a device that played and then stopped calling back leaves it: never silent again. The wait ends
    // by itself; should it not, the silence that would end it comes after the test's own limit.
    HJAudioIsOnHold.store(0);
    const auto asked = std::chrono::steady_clock::now();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        PauseAndWait();
        returned = true;
    });
    const bool gaveUp = WaitFor([&] { return returned.load(); });
    const auto waited = std::chrono::steady_clock::now() - asked;
    HJAudioIsOnHold.store(1);
    waiter.join();
    EXPECT_TRUE(gaveUp) << "the wait for silence did not end by itself";
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    EXPECT_GE(waited, 240ms) << "the wait did not give the audio output its time";
    Stop();
    EXPECT_EQ(result, 0);
}

TEST_F(EmulationThread, ResetAndWaitsDoNothingWithoutAThread)
{
    ASSERT_EQ(HJEmulationThreadAlive.load(), 0);
    HJResetGame();
    EXPECT_EQ(HJEmulationPaused.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/data/SRAM"));
    // A pause asked for with no thread: the waits return.
    HJSetPaused(1);
    HJWaitUntilPaused();
    HJWaitForEmulationEnd();
    HJSetPaused(0);
    // Nothing paused: the wait returns at once even with a thread alive.
    HJEmulationThreadAlive.store(1);
    HJWaitUntilPaused();
    HJEmulationThreadAlive.store(0);
}

TEST(RunState, FlagsAreClampedAndAnUnchangedPauseLeavesTheAcknowledgement)
{
    struct Case
    {
        int flag;
        int32_t word;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {7, 1}, {-3, 0}, {INT32_MIN, 0}, {INT32_MAX, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flag);
        HJSetRunning(c.flag);
        EXPECT_EQ(HJEmulationRunning.load(), c.word);
        HJSetPaused(0);
        HJEmulationDidPause.store(1); // as the thread leaves it
        HJSetPaused(c.flag);
        EXPECT_EQ(HJEmulationPaused.load(), c.word);
        // Only a new pause request takes the acknowledgement down.
        EXPECT_EQ(HJEmulationDidPause.load(), c.word ? 0 : 1);
    }
    HJSetPaused(1);
    HJEmulationDidPause.store(1);
    HJSetPaused(1);
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    HJSetPaused(0);
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    HJSetRunning(0);
}

TEST(PortRun, PrepareSettingsClearsAndFills)
{
    std::memset(&Settings, 0xAB, sizeof Settings);
    CPU.Flags = 0x1011;
    HJPrepareSettings(kAutomaticFrameSkip);

    EXPECT_EQ(CPU.Flags, 0u);
    EXPECT_EQ(Settings.MouseMaster + Settings.SuperScopeMaster + Settings.JustifierMaster +
                  Settings.MultiPlayer5Master, 4);
    EXPECT_EQ(Settings.PALFrameMicros, 20000u);
    EXPECT_EQ(Settings.NTSCFrameMicros, 16667u);
    EXPECT_EQ(Settings.OutputRate, 32000u);
    EXPECT_EQ(Settings.InputRate, 32000u);
    EXPECT_EQ(Settings.Sound16Bit, 1);
    EXPECT_EQ(Settings.StereoOutput, 1);
    EXPECT_EQ(Settings.HiResOutput, 1);
    EXPECT_EQ(Settings.TransparencyOn, 1);
    EXPECT_EQ(Settings.InfoTextFrames, 120u);
    EXPECT_EQ(Settings.HBlankTimingOffset, 100);
    EXPECT_EQ(Settings.GuardVRAMWritesDefault, 1);
    EXPECT_EQ(Settings.FrameSkip, 200u);
    EXPECT_EQ(Settings.TurboFrameSkip, 15u);
    // What the port does not set is clear: no overrides, no pause, no paths.
    EXPECT_EQ(Settings.OverrideHeader | Settings.OverridePAL | Settings.NoTitleFixes | Settings.SkipPatches |
                  Settings.Paused | Settings.IsPAL | Settings.SoundSynchronised | Settings.LoadTwoCarts, 0);
    EXPECT_EQ(Settings.CartPathA[0], 0);

    HJPrepareSettings(3);
    EXPECT_EQ(Settings.FrameSkip, 3u);
}

} // namespace
} // namespace port_test
