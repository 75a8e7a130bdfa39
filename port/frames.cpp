#include "port/port.h"

// Headless stand-ins until frame hand-off and pacing land: every frame is drawn, none is paced.
void HJPaceFrame() {}
int HJPrepareFrame() { return 1; }
void HJFrameFinished(int, int) {}
int HJInterlaceFieldFinished(int, int) { return 1; }
int HJApplyPalette(int value) { return value; }
int HJTakeScreenshot(int, int) { return 1; }
