// The Satellaview.
// Placeholder: the bus functions, the reset and the PPU-area registers.
#pragma once

#include <cstdint>

uint8_t Kq7BSXRead(uint32_t address);
void Kq7BSXWrite(uint8_t byte, uint32_t address);
// The fetch base of a BSXArea block: B + (address & 0xFFFF) is the byte, or 0.
uintptr_t Kq7BSXGetFetchBase(uint32_t address);
void Kq7BSXReset();
// The Satellaview's registers in the PPU area, $2188-$219F.
uint8_t Kq7BSXReadPPU(uint16_t address);
void Kq7BSXWritePPU(uint8_t byte, uint16_t address);
// Recognises a Satellaview BIOS or memory-pack image (sets Settings.HasBSX and IsBSXBIOS).
void Kq7BSXInit();
