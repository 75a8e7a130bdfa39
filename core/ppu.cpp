// Placeholder for the PPU unit: resets of the fields the machine core reads, and a register window that
// only keeps the register shadow.
#include "core/ppu.h"

#include "core/cpu.h"
#include "core/memmap.h"

SPPU PPU;
const SConsoleModel ConsoleModel = {1, 3, 2};

void Kq7WarmResetPPUState()
{
    PPU = SPPU{};
    PPU.HTimerPosition = static_cast<int16_t>(Timings.H_Max + 1);
    PPU.VTimerPosition = static_cast<int16_t>(Timings.V_Max + 1);
    PPU.ForcedBlanking = 1;
    PPU.ScreenHeight = 224;
}

void Kq7ResetPPUState() { Kq7WarmResetPPUState(); }

uint8_t Kq7ReadPPUArea(uint16_t) { return OpenBus; }

void Kq7WritePPUArea(uint8_t byte, uint16_t address) { Memory.RegisterShadow[address & 0x7FFF] = byte; }
