// The DSP-1 to DSP-4 chips.
// Placeholder: the bus functions and the reset.
#pragma once

#include <cstdint>

uint8_t Kq7DSPRead(uint16_t offset);
void Kq7DSPWrite(uint8_t byte, uint16_t offset);
void Kq7DSPReset();
