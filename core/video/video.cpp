// Placeholder for the video unit: the hooks keep only the line counters.
#include "core/video/video.h"

SVideoState VideoState;

void Kq7BeginFrame() {}

void Kq7FinishFrame() { VideoState.LineDone = VideoState.LineNext; }

void Kq7LatchLineState(uint8_t) { VideoState.LineNext++; }

void Kq7RenderPendingLines() { VideoState.LineDone = VideoState.LineNext; }
