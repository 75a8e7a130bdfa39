// The SPC7110.
// Placeholder: the bus functions and the reset.
#pragma once

#include <cstdint>

uint8_t Kq7SPC7110ReadDataROM(uint32_t address);
uint8_t Kq7SPC7110Read(uint16_t address);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0.
uintptr_t Kq7SPC7110GetFetchBase(uint32_t address);
void Kq7SPC7110Reset();
// Resets the chip state when an SPC7110 cartridge is set up.
void Kq7SPC7110Init();
