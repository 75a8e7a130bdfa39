// Stand-in for the frame driver: the hooks keep only the line counters. Replaced by the frame driver unit.
#include "core/controls.h"
#include "core/video/video.h"

void Kq7BeginFrame() {}

void Kq7FinishFrame()
{
    VideoState.LineDone = VideoState.LineNext;
    Kq7ControlsEndOfFrame();
}

void Kq7LatchLineState(uint8_t) { VideoState.LineNext++; }

void Kq7RenderPendingLines() { VideoState.LineDone = VideoState.LineNext; }

// The on-screen text and crosshairs draw nothing yet.
void Kq7SetInfoText(const char*) {}
const char* Kq7FindCrosshairPicture(uint32_t) { return nullptr; }
void Kq7PlotCrosshair(const char*, int, int, int, int) {}
