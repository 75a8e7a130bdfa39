// The Seta chips: the ST010/ST011 DSP and the ST018 RISC.
// Placeholder: the bus functions.
#pragma once

#include <cstdint>

uint8_t Kq7SetaDSPRead(uint32_t address);
void Kq7SetaDSPWrite(uint8_t byte, uint32_t address);
uint8_t Kq7ST018Read(uint32_t address);
void Kq7ST018Write(uint8_t byte, uint32_t address);
