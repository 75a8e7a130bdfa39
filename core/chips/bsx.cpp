// Placeholder for the Satellaview: reads give the open bus, writes are dropped, no fetch base.
#include "core/chips/bsx.h"

#include "core/cpu.h"

uint8_t Kq7BSXRead(uint32_t) { return OpenBus; }
void Kq7BSXWrite(uint8_t, uint32_t) {}
uintptr_t Kq7BSXGetFetchBase(uint32_t) { return 0; }
void Kq7BSXReset() {}
uint8_t Kq7BSXReadPPU(uint16_t) { return OpenBus; }
void Kq7BSXWritePPU(uint8_t, uint16_t) {}
// Recognises nothing yet: every image is an ordinary cartridge.
void Kq7BSXInit() {}
