// Placeholder for the SA-1: nothing runs; its registers are plain bytes of the register shadow.
#include "core/chips/sa1.h"

#include "core/cart/memmap.h"

SSA1 SA1;

void Kq7SA1Reset() { SA1.in_char_dma = 0; }
void Kq7SA1RunSlice() {}

uint8_t Kq7SA1Read(uint16_t address) { return Memory.RegisterShadow[address & 0x7FFF]; }

void Kq7SA1Write(uint8_t byte, uint16_t address)
{
    if (address >= 0x2200 && address < 0x2300)
        Memory.RegisterShadow[address] = byte;
}
