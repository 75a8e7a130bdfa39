// Placeholder for the sound glue: no sound CPU runs; its ports read 0.
#include "core/apu/glue.h"

void Kq7ResetAPU() {}
void Kq7SoftResetAPU() {}
void Kq7APUEndOfLine() {}
void Kq7SetAPUReferenceCycles(int32_t) {}
uint8_t Kq7APUReadPort(int) { return 0; }
void Kq7APUWritePort(int, uint8_t) {}
void Kq7SetAPUSpeedup(int) {}
void Kq7AllowAPUTimeOverflow(int) {}
