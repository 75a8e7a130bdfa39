// Placeholder for the S-RTC: the port reads the open bus and ignores writes.
#include "core/chips/rtc.h"

#include "core/cpu.h"

uint8_t RTCData[kRTCDataSize];

void Kq7SRTCReset() {}
uint8_t Kq7SRTCRead(uint16_t) { return OpenBus; }
void Kq7SRTCWrite(uint8_t, uint16_t) {}
void Kq7SRTCInit() {}
