// The main CPU's own I/O registers at $4000-$5FFF.
// Placeholder until the CPU-area register unit lands.
#pragma once

#include <cstdint>

uint8_t Kq7ReadCPUArea(uint16_t address);
void Kq7WriteCPUArea(uint8_t byte, uint16_t address);
