// The run entry: the emulation thread's body, the pause handshake with the front end, and joypad 1.
#include "port/run.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "core/apu/glue.h"
#include "core/button_queue.h"
#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "port/audio.h"
#include "port/frames.h"
#include "port/port.h"

std::atomic<int32_t> HJEmulationRunning{0};
std::atomic<int32_t> HJEmulationPaused{0};
std::atomic<int32_t> HJEmulationDidPause{1};
std::atomic<int32_t> HJEmulationThreadAlive{0};

const HJButtonBinding kHJButtonBindings[12] = {
    {"X", HJButtonX, "Joypad1 X"},           {"A", HJButtonA, "Joypad1 A"},
    {"B", HJButtonB, "Joypad1 B"},           {"Y", HJButtonY, "Joypad1 Y"},
    {"L", HJButtonL, "Joypad1 L"},           {"R", HJButtonR, "Joypad1 R"},
    {"Select", HJButtonSelect, "Joypad1 Select"}, {"Start", HJButtonStart, "Joypad1 Start"},
    {"Up", HJButtonUp, "Joypad1 Up"},        {"Down", HJButtonDown, "Joypad1 Down"},
    {"Left", HJButtonLeft, "Joypad1 Left"},  {"Right", HJButtonRight, "Joypad1 Right"},
};

namespace
{
constexpr auto kParkedSleep = std::chrono::milliseconds(100);
constexpr auto kWaitTurn = std::chrono::milliseconds(1);
// How long a pause waits for the audio output's silence once the thread has parked: a device can stop.
constexpr auto kAudioSilenceWait = std::chrono::milliseconds(250);

constexpr const char* kMemoryFailure =
    "Kumrel: Memory allocation failure - not enough RAM/virtual memory available.\nExiting...\n";
constexpr const char* kRomFailure = "Error opening the ROM file.\n";

int32_t Clamp(int flag) { return flag > 0 ? 1 : 0; }

// Releases what a run made, in the order the stop does.
void ReleaseRun()
{
    Kq7TearDownGraphics();
    HJEndFrameHandOff();
    Memory.Release();
    Kq7DestroyAPU();
}

int FailRun(const char* message, std::string* failure)
{
    std::fputs(message, stderr);
    std::fflush(stderr);
    if (failure)
    {
        *failure = message;
        while (!failure->empty() && failure->back() == '\n')
            failure->pop_back();
    }
    ReleaseRun();
    HJEmulationThreadAlive.store(0);
    return 1;
}

bool PauseRequested() { return Settings.Paused || HJEmulationPaused.load(); }
} // namespace

void HJBindJoypad1()
{
    Kq7AttachController(0, kAttachJoypad, 0, 0, 0, 0);
    for (const HJButtonBinding& b : kHJButtonBindings)
        Kq7BindButton(b.id, Kq7ParseCommand(b.command), 0);
}

int HJRunRom(const std::string& path, std::string* failure)
{
    HJEmulationThreadAlive.store(1);
    HJBeginFrameHandOff();

    // The battery-RAM folder: made here when missing; a failure shows when the battery RAM is saved.
    const std::string sramFolder = HJDirectoryForFileType(HJFileTypeSRAM);
    if (!sramFolder.empty())
        mkdir(sramFolder.c_str(), 0700);

    HJPrepareSettings(HJFrameSkipSetting());

    // A failed sound output (with sound switched on or off) leaves no buffers: that is a memory failure.
    if (!Memory.Allocate() || !Kq7CreateAPU())
        return FailRun(kMemoryFailure, failure);

    // One video frame of 16-bit stereo at 60 Hz: the cartridge's region is not known yet.
    const uint32_t audioBytes = (Settings.OutputRate / (Settings.IsPAL ? 50 : 60)) << (Settings.StereoOutput ? 2 : 1);
    Kq7OpenSoundOutput(int(audioBytes), 0);
    if (!APUState.DSPBuffer || !APUState.OutputResampler)
        return FailRun(kMemoryFailure, failure);
    Kq7SetSoundMute(1);

    Kq7ResetMachine();
    Kq7ClearButtonQueue();
    Kq7ClearControlMap();
    HJBindJoypad1();
    Kq7DescribeControllers();
    const uint32_t flags = CPU.Flags;

    const std::string romPath = HJResolveRomPath(path);
    if (romPath.empty() || !Memory.LoadCartridge(romPath))
        return FailRun(kRomFailure, failure);

    HJLoadSram();
    CPU.Flags = flags;
    Kq7SetSoundChannelMask(int(HJSoundChannelMask() & 0xFF));
    // Rows of 1,024 bytes: room for 512-pixel hi-res lines.
    DrawContext.PitchBytes = 1024;
    if (!Kq7SetUpGraphics())
        return FailRun(kMemoryFailure, failure);
    HJLoadRunningState(path);
    HJEnsureAudioOutput(audioBytes);
    Kq7SetSoundMute(0);

    // A pause saves only when something may have changed since the last save: a frame ran, or a new pause
    // request came (the core's own pause switch alone would otherwise save every 100 ms).
    bool saveDue = true;
    for (;;)
    {
        Kq7DrainButtonQueue();
        HJTakeFrameSkipRequest();
        if (!PauseRequested())
        {
            Kq7RunFrame();
            saveDue = true;
        }
        if (PauseRequested())
            Kq7SetSoundMute(1);
        if (!PauseRequested() && HJEmulationRunning.load())
            continue;

        // The pause step.
        if (saveDue || !HJEmulationDidPause.load())
        {
            HJSaveSram();
            HJSaveRunningState(path);
            saveDue = false;
        }
        HJEmulationDidPause.store(1);
        while (HJEmulationRunning.load())
        {
            std::this_thread::sleep_for(kParkedSleep);
            // Resumed, or paused anew while parked (the new request clears the acknowledgement: the pause
            // step runs again and acknowledges it).
            if (!HJEmulationPaused.load() || !HJEmulationDidPause.load())
                break;
        }
        if (!HJEmulationRunning.load())
            break;
        if (!PauseRequested())
            Kq7SetSoundMute(0);
    }

    HJSaveSram();
    HJSaveRunningState(path);
    HJStopAudioOutput();
    ReleaseRun();
    HJEmulationThreadAlive.store(0);
    return 0;
}

void HJSetRunning(int flag) { HJEmulationRunning.store(Clamp(flag)); }

void HJSetPaused(int flag)
{
    const int32_t paused = Clamp(flag);
    if (paused == HJEmulationPaused.load())
        return;
    if (paused)
    {
        HJEmulationDidPause.store(0);
        HJEmulationPaused.store(1);
    }
    else
    {
        HJClearPacing();
        HJEmulationPaused.store(0);
    }
}

void HJWaitUntilPaused()
{
    if (HJEmulationPaused.load() != 1 || HJEmulationThreadAlive.load() != 1)
        return;
    bool parked = false;
    std::chrono::steady_clock::time_point parkedAt;
    while (HJEmulationThreadAlive.load() == 1)
    {
        if (HJEmulationDidPause.load())
        {
            if (HJAudioIsOnHold.load())
                return;
            const auto now = std::chrono::steady_clock::now();
            if (!parked)
            {
                parked = true;
                parkedAt = now;
            }
            else if (now - parkedAt >= kAudioSilenceWait)
                return;
        }
        std::this_thread::sleep_for(kWaitTurn);
    }
}

void HJWaitForEmulationEnd()
{
    while (HJEmulationThreadAlive.load() == 1)
        std::this_thread::sleep_for(kWaitTurn);
}

void HJResetGame()
{
    if (HJEmulationThreadAlive.load() != 1)
        return;
    HJSetPaused(1);
    HJWaitUntilPaused();
    // The thread ended meanwhile: there is no machine to reset.
    if (HJEmulationThreadAlive.load() != 1 || !HJEmulationDidPause.load())
        return;
    HJSaveSram();
    Kq7ResetMachine();
    HJLoadSram();
    HJSetPaused(0);
}

void HJPressButton(uint32_t id) { Kq7QueueButton(id, 1); }

void HJReleaseButton(uint32_t id) { Kq7QueueButton(id, 0); }

void HJPrepareSettings(uint32_t frameSkip)
{
    std::memset(&Settings, 0, sizeof Settings);
    Settings.MouseMaster = Settings.SuperScopeMaster = Settings.JustifierMaster = Settings.MultiPlayer5Master = 1;
    Settings.PALFrameMicros = 20000;
    Settings.NTSCFrameMicros = 16667;
    Settings.SoundSynchronised = 0;
    Settings.Sound16Bit = 1;
    Settings.OutputRate = 32000;
    Settings.InputRate = 32000;
    Settings.StereoOutput = 1;
    Settings.HiResOutput = 1;
    Settings.TransparencyOn = 1;
    Settings.ShowOnScreenText = 1;
    Settings.InfoTextFrames = 120;
    Settings.GuardVRAMWritesDefault = 1;
    Settings.HBlankTimingOffset = 100;
    Settings.FrameSkip = frameSkip;
    Settings.TurboFrameSkip = 15;
    Settings.CheckMovieSnapshots = 1;
    Settings.SnapshotScreenshots = 1;
    CPU.Flags = 0;
}
