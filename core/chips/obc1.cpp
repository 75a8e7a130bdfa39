// Placeholder for the OBC1: reads give the open bus, writes are dropped, no pointers.
#include "core/chips/obc1.h"

#include "core/cpu.h"

uint8_t Kq7OBC1Read(uint16_t) { return OpenBus; }
void Kq7OBC1Write(uint8_t, uint16_t) {}
uintptr_t Kq7OBC1GetFetchBase(uint32_t) { return 0; }
uint8_t* Kq7OBC1GetHostPointer(uint16_t) { return nullptr; }
void Kq7OBC1Reset() {}
