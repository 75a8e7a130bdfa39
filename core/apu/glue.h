// The machine core's calls into the sound unit.
// Placeholder until the sound unit's glue lands.
#pragma once

#include <cstdint>

void Kq7ResetAPU();
void Kq7SoftResetAPU();
// Runs the sound CPU up to the current CPU cycle count; called at every line end before the rebase.
void Kq7APUEndOfLine();
// The CPU cycle count from which sound time is counted, after the line-end rebase.
void Kq7SetAPUReferenceCycles(int32_t cycles);
uint8_t Kq7APUReadPort(int port);
void Kq7APUWritePort(int port, uint8_t byte);
// The per-title sound-CPU speed-up (0 for none) and the time-overflow switch, set once per load.
void Kq7SetAPUSpeedup(int value);
void Kq7AllowAPUTimeOverflow(int allow);
