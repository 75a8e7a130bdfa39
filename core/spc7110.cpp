// Placeholder for the SPC7110: reads give the open bus, no fetch base.
#include "core/spc7110.h"

#include "core/cpu.h"

uint8_t Kq7SPC7110ReadDataROM(uint32_t) { return OpenBus; }
uint8_t Kq7SPC7110Read(uint16_t) { return OpenBus; }
uintptr_t Kq7SPC7110GetFetchBase(uint32_t) { return 0; }
void Kq7SPC7110Reset() {}
void Kq7SPC7110Init() {}
