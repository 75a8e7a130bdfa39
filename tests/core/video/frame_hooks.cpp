/*
 * Link-time wrappers that append one text entry per call to the shared Hooks log, so a test can
 * compare a frame's whole call sequence. Some answer from Hooks or with a fixed value; the
 * controls, cheats and screen-pass wrappers log first and then run the real function. Logging
 * happens only while Hooks.recording is set, but the answers apply regardless.
 */
#include "tests/core/video/frame_hooks.h"

#include <cstdint>

#include "core/ppu.h"
#include "core/video/video.h"

FrameHookLog Hooks;

namespace
{
void Log(const std::string& call)
{
    if (Hooks.recording)
        Hooks.calls.push_back(call);
}
std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }
} // namespace

// Each wrapper takes the linker name "__wrap_" + the wrapped function's name.
#define WRAPS(name) asm("__wrap_" name)
#define REAL(name) asm("__real_" name)

// The asm label sits on a separate declaration because GCC rejects one on a function definition.
// The mangled name must match the wrapped signature exactly: 14 is the identifier's length, v an
// empty parameter list.
int FakePrepareFrame() WRAPS("_Z14HJPrepareFramev");
int FakePrepareFrame()
{
    Log("prepare");
    return Hooks.prepareResult;
}

void FakeFrameFinished(int width, int height) WRAPS("_Z15HJFrameFinishedii");
void FakeFrameFinished(int width, int height) { Log("finished " + Size(width, height)); }

int FakeFieldFinished(int width, int height) WRAPS("_Z24HJInterlaceFieldFinishedii");
int FakeFieldFinished(int width, int height)
{
    Log("field " + Size(width, height));
    return 1;
}

int FakeApplyPalette(int value) WRAPS("_Z14HJApplyPalettei");
int FakeApplyPalette(int value)
{
    Log("palette");
    if (Hooks.recording)
    {
        // Colour 0 is saved before it is overwritten, so a test can check both what the hook saw
        // and that its caller restores the entry.
        Hooks.colourZeroInHook = PPU.CGDATA[0];
        PPU.CGDATA[0] = 0x1234;
    }
    return value;
}

int FakeTakeScreenshot(int width, int height) WRAPS("_Z16HJTakeScreenshotii");
int FakeTakeScreenshot(int width, int height)
{
    Log("screenshot " + Size(width, height));
    return 1;
}

void FakeAutoSaveSram() WRAPS("_Z14HJAutoSaveSramv");
void FakeAutoSaveSram() { Log("autosave"); }

void RealControlsEndOfFrame() REAL("_Z21Kq7ControlsEndOfFramev");
void FakeControlsEndOfFrame() WRAPS("_Z21Kq7ControlsEndOfFramev");
void FakeControlsEndOfFrame()
{
    Log("controls");
    RealControlsEndOfFrame();
}

void RealApplyEnabledCheats() REAL("_Z21Kq7ApplyEnabledCheatsv");
void FakeApplyEnabledCheats() WRAPS("_Z21Kq7ApplyEnabledCheatsv");
void FakeApplyEnabledCheats()
{
    Log("cheats");
    RealApplyEnabledCheats();
}

int FakeIsMovieActive() WRAPS("_Z16Kq7IsMovieActivev");
// Not logged, and the real function is not consulted.
int FakeIsMovieActive() { return Hooks.movieActive ? 1 : 0; }

void RealRenderScreenPass(uint32_t subScreen) REAL("_Z19Kq7RenderScreenPassj");
void FakeRenderScreenPass(uint32_t subScreen) WRAPS("_Z19Kq7RenderScreenPassj");
void FakeRenderScreenPass(uint32_t subScreen)
{
    Log("pass " + std::to_string(subScreen) + " " + std::to_string(DrawContext.FirstLine) + "-" +
        std::to_string(DrawContext.LastLine));
    RealRenderScreenPass(subScreen);
}
