// The Seta chips: the ST010/ST011 DSP and the ST018 RISC.
// Placeholder: the bus functions.
#pragma once

#include <cstdint>

uint8_t Kq7SetaDSPRead(uint32_t address);
void Kq7SetaDSPWrite(uint8_t byte, uint32_t address);
uint8_t Kq7ST018Read(uint32_t address);
void Kq7ST018Write(uint8_t byte, uint32_t address);

// The ST010 or ST011 register functions, chosen at cartridge set-up; null otherwise.
extern uint8_t (*SetaDSPReadHook)(uint32_t address);
extern void (*SetaDSPWriteHook)(uint32_t address, uint8_t byte);

uint8_t Kq7ST010Read(uint32_t address);
void Kq7ST010Write(uint32_t address, uint8_t byte);
uint8_t Kq7ST011Read(uint32_t address);
void Kq7ST011Write(uint32_t address, uint8_t byte);
