// Frame hand-off and pacing.
#include "port/frames.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/settings.h"
#include "core/video/video.h"
#include "port/audio.h"
#include "port/port.h"

namespace
{
std::atomic<HJScreenDelegate*> ScreenDelegate{nullptr};
std::atomic<HJSaveDelegate*> SaveDelegate{nullptr};
std::atomic<HJMainThreadPoster> Poster{nullptr};
std::atomic<uint16_t*> HandedBuffer{nullptr};

// The flip mailbox: the last finished frame, whether a flip for it is queued, and a count of the frames put in
// so that the main thread knows whether another one arrived while it was flipping.
std::mutex FlipLock;
HJFrame PendingFrame{};
bool FlipPending = false;
uint64_t FramesPosted = 0;

std::atomic<int32_t> AutoFrameSkip{1};
std::atomic<uint32_t> FixedFrameSkip{0};
std::atomic<int32_t> FrameSkipRequested{0};

std::atomic<int32_t> PacingClearRequested{0};
HJPacingState Pacing{};
// Frames are paced only inside a run of the run entry; a machine driven frame by frame (the headless driver,
// tests, benchmarks) draws every frame and never sleeps.
bool PacingActive = false;

int64_t SteadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RealSleep(int64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

HJClockFunction Clock = SteadyMicros;
HJSleepFunction Sleep = RealSleep;

// On the main thread: flips to the last finished frame, and again when another one was finished meanwhile.
void PerformFlip(void*)
{
    for (;;)
    {
        HJFrame frame;
        uint64_t posted;
        {
            std::lock_guard lock(FlipLock);
            if (!FlipPending)
                return;
            frame = PendingFrame;
            posted = FramesPosted;
        }
        if (HJScreenDelegate* delegate = ScreenDelegate.load())
            delegate->flipFrontbuffer(frame);
        // Only now, with the other buffer handed over, may the core draw again.
        std::lock_guard lock(FlipLock);
        if (FramesPosted == posted)
        {
            FlipPending = false;
            return;
        }
    }
}

void ClearPacingNow()
{
    Pacing.haveLastFrame = false;
    Pacing.lastFrameMicros = 0;
    Pacing.lateness = 0;
    Pacing.sleptLastFrame = 0;
}
} // namespace

void HJSetScreenDelegate(HJScreenDelegate* delegate) { ScreenDelegate.store(delegate); }
void HJSetSaveDelegate(HJSaveDelegate* delegate) { SaveDelegate.store(delegate); }
void HJSetMainThreadPoster(HJMainThreadPoster post) { Poster.store(post); }
void HJSetScreenBuffer(uint16_t* buffer) { HandedBuffer.store(buffer); }

void HJLoadRunningState(const std::string&)
{
    if (HJSaveDelegate* delegate = SaveDelegate.load())
        delegate->loadROMRunningState();
}

void HJSaveRunningState(const std::string&)
{
    if (HJSaveDelegate* delegate = SaveDelegate.load())
        delegate->saveROMRunningState();
}

// ---- The core's hooks ----

int HJPrepareFrame()
{
    {
        std::lock_guard lock(FlipLock);
        if (FlipPending)
            return 0;
    }
    if (uint16_t* buffer = HandedBuffer.load())
        DrawContext.ScreenBuffer = buffer;
    return 1;
}

// The port answers these without doing anything.
int HJInterlaceFieldFinished(int, int) { return 1; }
int HJApplyPalette(int value) { return value; }
int HJTakeScreenshot(int, int) { return 1; }

void HJFrameFinished(int width, int height)
{
    HJMainThreadPoster post = Poster.load();
    if (!post || !ScreenDelegate.load() || !DrawContext.ScreenBuffer)
        return;
    bool queued;
    {
        std::lock_guard lock(FlipLock);
        PendingFrame = {DrawContext.ScreenBuffer, width, height};
        FramesPosted++;
        queued = FlipPending;
        FlipPending = true;
    }
    if (!queued)
        post(PerformFlip, nullptr);
}

// ---- Frame skip ----

void HJSetAutoFrameSkip(int flag) { AutoFrameSkip.store(flag > 0 ? 1 : 0); }
void HJSetFrameSkipValue(uint32_t value) { FixedFrameSkip.store(value); }
uint32_t HJFrameSkipSetting() { return AutoFrameSkip.load() ? kAutomaticFrameSkip : FixedFrameSkip.load(); }
void HJApplyFrameSkip() { FrameSkipRequested.store(1); }

void HJTakeFrameSkipRequest()
{
    if (FrameSkipRequested.exchange(0))
        Settings.FrameSkip = HJFrameSkipSetting();
}

// ---- Pacing ----

void HJSetPacerClock(HJClockFunction now, HJSleepFunction sleep)
{
    Clock = now ? now : SteadyMicros;
    Sleep = sleep ? sleep : RealSleep;
}

void HJClearPacing() { PacingClearRequested.store(1); }

HJPacingState HJCurrentPacing() { return Pacing; }

void HJPaceFrame()
{
    SVideoState& v = VideoState;
    if (!PacingActive)
    {
        v.DrawThisFrame = 1;
        v.FramesSkipped = 0;
        return;
    }
    if (PacingClearRequested.exchange(0))
        ClearPacingNow();

    const int64_t frameMicros = Settings.FrameMicros;
    const int64_t now = Clock();
    if (!Pacing.haveLastFrame)
    {
        Pacing.lastFrameMicros = now + 1;
        Pacing.haveLastFrame = true;
    }
    Pacing.lateness += now - Pacing.lastFrameMicros - frameMicros;

    int32_t slept = 0;
    // Only a drawn frame sleeps.
    if (Pacing.lateness < 0 && v.FramesSkipped == 0)
    {
        const int64_t s = int64_t(HJAudioExtraSleep()) - Pacing.lateness;
        if (s >= 1)
            Sleep(s);
        Pacing.lateness = 0;
        slept = 1;
    }

    bool draw;
    if (Settings.FrameSkip == kAutomaticFrameSkip && !Settings.SoundSynchronised)
    {
        if (Pacing.lateness > 10 * frameMicros || v.FramesSkipped >= 2)
        {
            Pacing.lateness = 0;
            draw = true;
        }
        else
            draw = Pacing.lateness <= 0 || Pacing.sleptLastFrame;
    }
    else
        draw = v.FramesSkipped >= Settings.FrameSkip;

    if (draw)
    {
        v.DrawThisFrame = 1;
        v.FramesSkipped = 0;
    }
    else
    {
        v.DrawThisFrame = 0;
        v.FramesSkipped++;
    }
    Pacing.sleptLastFrame = slept;
    Pacing.lastFrameMicros = Clock();
}

// ---- Run bookkeeping ----

void HJBeginFrameHandOff()
{
    PacingClearRequested.store(0);
    ClearPacingNow();
    {
        std::lock_guard lock(FlipLock);
        FlipPending = false;
        PendingFrame = {};
    }
    FrameSkipRequested.store(0);
    DrawContext.ScreenBuffer = HandedBuffer.load();
    PacingActive = true;
}

void HJEndFrameHandOff()
{
    DrawContext.ScreenBuffer = nullptr;
    PacingActive = false;
}
