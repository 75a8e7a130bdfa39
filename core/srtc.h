// The S-RTC clock.
// Placeholder: the reset and the register window.
#pragma once

#include <cstdint>

void Kq7SRTCReset();
// The clock's ports in the PPU area: reads at $2800, writes at $2801.
uint8_t Kq7SRTCRead(uint16_t address);
void Kq7SRTCWrite(uint8_t byte, uint16_t address);
// Resets the clock state when an S-RTC cartridge is set up.
void Kq7SRTCInit();
