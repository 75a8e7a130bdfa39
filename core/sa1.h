// The SA-1 coprocessor.
// Placeholder: the calls the machine core makes.
#pragma once

#include <cstdint>

void Kq7SA1Reset();
// Runs the SA-1 for the time that passed; called after every main-CPU instruction.
void Kq7SA1RunSlice();
// The SA-1 register window of the main CPU ($2200 and up); the write keeps the register shadow itself.
uint8_t Kq7SA1Read(uint16_t address);
void Kq7SA1Write(uint8_t byte, uint16_t address);
