// Placeholder for the Seta chips: reads give the open bus, writes are dropped.
#include "core/chips/seta.h"

#include "core/cpu.h"

uint8_t Kq7SetaDSPRead(uint32_t) { return OpenBus; }
void Kq7SetaDSPWrite(uint8_t, uint32_t) {}
uint8_t Kq7ST018Read(uint32_t) { return OpenBus; }
void Kq7ST018Write(uint8_t, uint32_t) {}

uint8_t (*SetaDSPReadHook)(uint32_t address);
void (*SetaDSPWriteHook)(uint32_t address, uint8_t byte);

uint8_t Kq7ST010Read(uint32_t) { return OpenBus; }
void Kq7ST010Write(uint32_t, uint8_t) {}
uint8_t Kq7ST011Read(uint32_t) { return OpenBus; }
void Kq7ST011Write(uint32_t, uint8_t) {}
