// Placeholder for the controller ports: nothing is attached and no joypad is pressed.
#include "core/controls.h"

#include <cstring>

#include "core/cpu.h"
#include "core/cart/memmap.h"

namespace
{
uint8_t StrobeState;
} // namespace

void Kq7AutoReadJoypads() { std::memset(Memory.RegisterShadow + 0x4218, 0, 8); }

void Kq7ResetControllerPorts() {}
void Kq7SoftResetControllerPorts() {}
bool Kq7CheckControllerUse() { return true; }

uint8_t Kq7ReadJOYSERn(uint32_t n)
{
    if (n > 1)
        n -= 0x4016;
    return static_cast<uint8_t>((OpenBus & 0xFC) | (n == 1 ? 0x1C : 0));
}

void Kq7WriteJoypadStrobe(uint8_t bit) { StrobeState = bit & 1; }
