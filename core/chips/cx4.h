// The Cx4.
// Placeholder: the bus functions and the reset.
#pragma once

#include <cstdint>

uint8_t Kq7C4Read(uint16_t offset);
void Kq7C4Write(uint8_t byte, uint16_t offset);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0.
uintptr_t Kq7C4GetFetchBase(uint32_t address);
uint8_t* Kq7C4GetHostPointer(uint16_t offset);
void Kq7C4Reset();
