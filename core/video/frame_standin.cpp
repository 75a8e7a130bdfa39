// Stand-in for the frame driver: the hooks keep only the line counters. Replaced by the frame driver unit.
#include "core/video/video.h"

void Kq7BeginFrame() {}

void Kq7FinishFrame() { VideoState.LineDone = VideoState.LineNext; }

void Kq7LatchLineState(uint8_t) { VideoState.LineNext++; }

void Kq7RenderPendingLines() { VideoState.LineDone = VideoState.LineNext; }
