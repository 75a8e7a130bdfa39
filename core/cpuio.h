// The main CPU's own I/O registers at $4000-$5FFF: controller ports, interrupt enables and flags, multiply
// and divide, the H/V timer, DMA and HDMA enables, FastROM, the DMA channel registers and two chip windows.
#pragma once

#include <cstdint>

uint8_t Kq7ReadCPUArea(uint16_t address);
void Kq7WriteCPUArea(uint8_t byte, uint16_t address);

// The dot the beam is on: Cycles / 4, less the two long dots of a line of normal length.
uint16_t Kq7CurrentDot();

// Turns the programmed H and V timer position into the master-cycle position and line of the timer check.
void Kq7UpdateIRQTimerPositions();
