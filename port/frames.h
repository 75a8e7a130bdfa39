// Frame hand-off and pacing: the front end's two delegates, the screen buffer the core draws into, the flip
// that shows a finished frame on the main thread, the frame-skip switches, and the pacer that ends every
// emulated frame (sleeps away any lead over the frame time and decides whether the next frame is drawn).
//
// Threads: the core's hooks (HJPrepareFrame, HJFrameFinished, HJPaceFrame, in port.h) run on the emulation
// thread; everything declared here is for the main thread, except where a comment says otherwise. The flip
// runs on the main thread, posted there without waiting; at most one flip is pending at a time, and while one
// is pending the core draws no new frame (it would draw over the picture about to be shown).
#pragma once

#include <cstdint>

// A finished picture: the screen buffer the core drew it into and its size (256 or 512 wide; 224, 239, 448
// or 478 tall). The rows of the buffer are DrawContext.PitchBytes (1,024) bytes apart.
struct HJFrame
{
    uint16_t* buffer;
    int width;
    int height;
};

// The emulator screen. flipFrontbuffer runs on the main thread: it shows frame.buffer (the buffer the core
// has just finished) at frame.width x frame.height and hands its other buffer to the core with
// HJSetScreenBuffer. Clear the delegate (HJSetScreenDelegate(nullptr)) before destroying it: a flip still
// queued then finds no delegate and does nothing.
class HJScreenDelegate
{
  public:
    virtual void flipFrontbuffer(const HJFrame& frame) = 0;

  protected:
    ~HJScreenDelegate() = default;
};

// Keeps the running state (slot 0). Both operations run on the emulation thread: the load once at the start
// of a run, the save on every pause and at the stop. Clear the delegate only while no game runs.
class HJSaveDelegate
{
  public:
    virtual void loadROMRunningState() = 0;
    virtual void saveROMRunningState() = 0;

  protected:
    ~HJSaveDelegate() = default;
};

void HJSetScreenDelegate(HJScreenDelegate* delegate);
void HJSetSaveDelegate(HJSaveDelegate* delegate);

// How work reaches the main thread: post(task, context) queues task(context) on the main thread's event loop
// and returns at once. Called on the emulation thread. Without a poster no flip is requested.
using HJMainThreadPoster = void (*)(void (*task)(void* context), void* context);
void HJSetMainThreadPoster(HJMainThreadPoster post);

// The buffer the core draws its next frame into (512 x 478 pixels, 1,024-byte rows); the core takes it up at
// the start of its next drawn frame. Null before the front end hands one.
void HJSetScreenBuffer(uint16_t* buffer);

// Frame skip: automatic (1, the start value) or the fixed value (0 the start value: every frame drawn; N
// draws one frame in N + 1). HJApplyFrameSkip makes the running game use the switches from its next frame on;
// a game started later uses them from its start.
void HJSetAutoFrameSkip(int flag);
void HJSetFrameSkipValue(uint32_t value);
void HJApplyFrameSkip();
// The Settings.FrameSkip value the switches give: 200 (automatic) or the fixed value.
uint32_t HJFrameSkipSetting();

// ---- Pacing (emulation thread) ----

// The pacer's clock, in microseconds of a monotonic clock, and its sleeper; tests replace them (null restores
// the steady clock and the real sleep). Set them only while no game runs.
using HJClockFunction = int64_t (*)();
using HJSleepFunction = void (*)(int64_t micros);
void HJSetPacerClock(HJClockFunction now, HJSleepFunction sleep);

// Forgets the last frame time, the lateness and the slept flag (not the fixed frame-skip value): the next
// paced frame starts afresh. Safe from any thread; the emulation thread applies it at its next paced frame.
void HJClearPacing();

// What the pacer keeps between frames, for tests and diagnostics (emulation thread).
struct HJPacingState
{
    int64_t lastFrameMicros; // meaningful when haveLastFrame
    bool haveLastFrame;
    int64_t lateness; // microseconds behind the frame times (negative: ahead)
    int32_t sleptLastFrame;
};
HJPacingState HJCurrentPacing();

// ---- Run bookkeeping (emulation thread, used by the run entry) ----

// A run starts: the pacing state is cleared, no flip is pending, the core's screen pointer is the buffer the
// front end handed (if any), and frames are paced from now on. Outside a run (a machine driven frame by
// frame: the headless driver, tests, benchmarks) the pacer draws every frame and never sleeps.
void HJBeginFrameHandOff();
// A run ends: the core forgets the front end's buffer, and frames are no longer paced.
void HJEndFrameHandOff();
// Applies a pending HJApplyFrameSkip to Settings.FrameSkip.
void HJTakeFrameSkipRequest();
