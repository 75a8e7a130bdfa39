// The Super FX.
// Placeholder: the memory description and the calls the machine core makes.
#pragma once

#include <cstdint>

struct SSuperFX
{
    uint8_t* pvRegisterWindow;
    uint32_t nRamBanks;
    uint8_t* pvRamBase;
    uint32_t nRomBanks;
    uint8_t* pvRomBase;
    uint32_t nLineBudget;
    uint8_t bLineRan;
};

extern SSuperFX SuperFX;

void Kq7SuperFXReset();
// Resets the chip state when a Super FX cartridge is set up.
void Kq7SuperFXInit();
// Runs the Super FX for one line's budget.
void Kq7SuperFXRunLine();
// The main CPU's window on the Super FX registers, $3000-$32FF.
uint8_t Kq7SuperFXRead(uint16_t address);
void Kq7SuperFXWrite(uint8_t byte, uint16_t address);
