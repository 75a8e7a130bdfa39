// The S-RTC clock.
// Placeholder: the reset.
#pragma once

void Kq7SRTCReset();
