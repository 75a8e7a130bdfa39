// Placeholder for the S-RTC.
#include "core/srtc.h"

void Kq7SRTCReset() {}
