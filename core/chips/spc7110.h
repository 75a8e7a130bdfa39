// The SPC7110.
// Placeholder: the bus functions, the registers DMA reaches, the decompressor's byte stream and the reset.
#pragma once

#include <cstdint>

class SPC7110Decomp
{
public:
    // The next decompressed byte, or 0 while no decompression mode is active.
    uint8_t ReadByte();
};

struct SSPC7110
{
    uint8_t r4809; // decompression counter, low byte
    uint8_t r480a; // decompression counter, high byte
    SPC7110Decomp decomp;
};

extern SSPC7110 SPC7110;

uint8_t Kq7SPC7110ReadDataROM(uint32_t address);
uint8_t Kq7SPC7110Read(uint16_t address);
void Kq7SPC7110Write(uint8_t byte, uint16_t address);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0.
uintptr_t Kq7SPC7110GetFetchBase(uint32_t address);
void Kq7SPC7110Reset();
// Resets the chip state when an SPC7110 cartridge is set up.
void Kq7SPC7110Init();
