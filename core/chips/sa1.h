// The SA-1 coprocessor.
// Placeholder: the calls the machine core makes, the SA-1's own block maps and the state the main CPU's DMA
// reads.
#pragma once

#include <cstdint>

#include "core/cart/memmap.h"

struct SSA1
{
    // The SA-1's bus, same entry form as the main maps; built with the main maps of an SA-1 cartridge.
    uintptr_t ReadMap[kBlockCount];
    uintptr_t WriteMap[kBlockCount];
    uint8_t in_char_dma; // 1 while a type-1 character conversion is armed
};

extern SSA1 SA1;

void Kq7SA1Reset();
// Runs the SA-1 for the time that passed; called after every main-CPU instruction.
void Kq7SA1RunSlice();
// The SA-1 register window of the main CPU ($2200 and up); the write keeps the register shadow itself.
uint8_t Kq7SA1Read(uint16_t address);
void Kq7SA1Write(uint8_t byte, uint16_t address);
