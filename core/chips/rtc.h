// The S-RTC clock.
// Placeholder: the reset, the register window and the clock record.
#pragma once

#include <cstdint>

// The clock record shared by the S-RTC and the SPC7110 clock: 16 four-bit registers and a time stamp.
// It is also the ".rtc" clock file, byte for byte.
constexpr uint32_t kRTCDataSize = 20;
extern uint8_t RTCData[kRTCDataSize];

void Kq7SRTCReset();
// The clock's ports in the PPU area: reads at $2800, writes at $2801.
uint8_t Kq7SRTCRead(uint16_t address);
void Kq7SRTCWrite(uint8_t byte, uint16_t address);
// Resets the clock state when an S-RTC cartridge is set up.
void Kq7SRTCInit();
