// Placeholder for the CPU-area registers: writes only keep the register shadow, reads give the open bus.
#include "core/cpuio.h"

#include "core/cpu.h"
#include "core/memmap.h"

uint8_t Kq7ReadCPUArea(uint16_t) { return OpenBus; }

void Kq7WriteCPUArea(uint8_t byte, uint16_t address) { Memory.RegisterShadow[address & 0x7FFF] = byte; }
