// Placeholder for the DSP chips: reads give the open bus, writes are dropped.
#include "core/chips/dsp.h"

#include "core/cpu.h"

uint8_t Kq7DSPRead(uint16_t) { return OpenBus; }
void Kq7DSPWrite(uint8_t, uint16_t) {}
void Kq7DSPReset() {}

SDSPLayout DSPLayout;
uint8_t (*DSPReadHook)(uint16_t address);
void (*DSPWriteHook)(uint8_t byte, uint16_t address);

uint8_t Kq7DSP1Read(uint16_t) { return OpenBus; }
void Kq7DSP1Write(uint8_t, uint16_t) {}
uint8_t Kq7DSP2Read(uint16_t) { return OpenBus; }
void Kq7DSP2Write(uint8_t, uint16_t) {}
uint8_t Kq7DSP3Read(uint16_t) { return OpenBus; }
void Kq7DSP3Write(uint8_t, uint16_t) {}
uint8_t Kq7DSP4Read(uint16_t) { return OpenBus; }
void Kq7DSP4Write(uint8_t, uint16_t) {}
