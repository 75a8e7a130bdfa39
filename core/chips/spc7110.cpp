// Placeholder for the SPC7110: reads give the open bus, writes do nothing, no decompression mode is active.
#include "core/chips/spc7110.h"

#include "core/cpu.h"

SSPC7110 SPC7110;

uint8_t SPC7110Decomp::ReadByte() { return 0; }

uint8_t Kq7SPC7110ReadDataROM(uint32_t) { return OpenBus; }
uint8_t Kq7SPC7110Read(uint16_t) { return OpenBus; }
void Kq7SPC7110Write(uint8_t, uint16_t) {}
uintptr_t Kq7SPC7110GetFetchBase(uint32_t) { return 0; }
void Kq7SPC7110Reset() {}
void Kq7SPC7110Init() {}
