// The OBC1.
// Placeholder: the bus functions and the reset.
#pragma once

#include <cstdint>

uint8_t Kq7OBC1Read(uint16_t offset);
void Kq7OBC1Write(uint8_t byte, uint16_t offset);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0.
uintptr_t Kq7OBC1GetFetchBase(uint32_t address);
uint8_t* Kq7OBC1GetHostPointer(uint16_t offset);
void Kq7OBC1Reset();
