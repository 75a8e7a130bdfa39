// Placeholder for the DSP chips: reads give the open bus, writes are dropped.
#include "core/dsp.h"

#include "core/cpu.h"

uint8_t Kq7DSPRead(uint16_t) { return OpenBus; }
void Kq7DSPWrite(uint8_t, uint16_t) {}
void Kq7DSPReset() {}
