// Placeholder for the Super FX: nothing runs; its registers are plain bytes of its register page.
#include "core/chips/superfx.h"

SSuperFX SuperFX;

void Kq7SuperFXReset() {}
void Kq7SuperFXInit() {}
void Kq7SuperFXRunLine() {}

uint8_t Kq7SuperFXRead(uint16_t address) { return SuperFX.pvRegisterWindow[(address - 0x3000) & 0x3FF]; }

void Kq7SuperFXWrite(uint8_t byte, uint16_t address) { SuperFX.pvRegisterWindow[(address - 0x3000) & 0x3FF] = byte; }
