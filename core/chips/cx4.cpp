// Placeholder for the Cx4: reads give the open bus, writes are dropped, no pointers.
#include "core/chips/cx4.h"

#include "core/cpu.h"

uint8_t Kq7C4Read(uint16_t) { return OpenBus; }
void Kq7C4Write(uint8_t, uint16_t) {}
uintptr_t Kq7C4GetFetchBase(uint32_t) { return 0; }
uint8_t* Kq7C4GetHostPointer(uint16_t) { return nullptr; }
void Kq7C4Reset() {}
