// The picture unit's register state, its resets and the register window $2000-$3FFF.
// Placeholder: only the fields and calls the machine core needs until the PPU unit lands.
#pragma once

#include <cstdint>

struct SPPU
{
    uint16_t OAMAddr;
    uint16_t SavedOAMAddr;
    uint8_t OAMPriorityRotation;
    uint8_t OAMFlip;
    uint8_t FirstSprite;
    uint8_t SpriteOverflowFlags;
    uint8_t HTimerEnabled;
    uint8_t VTimerEnabled;
    int16_t HTimerPosition; // master cycles from the line start
    int16_t VTimerPosition; // line
    uint8_t HVBeamCounterLatched;
    uint8_t ForcedBlanking;
    uint8_t Brightness;
    uint16_t ScreenHeight; // last visible line: 224 or 239
    uint8_t HDMA;          // HDMA channels active this frame
};

// Chip versions of the console.
struct SConsoleModel
{
    uint8_t PPU1;
    uint8_t PPU2;
    uint8_t CPU;
};

extern SPPU PPU;
extern const SConsoleModel ConsoleModel;

void Kq7ResetPPUState();
void Kq7WarmResetPPUState();
uint8_t Kq7ReadPPUArea(uint16_t address);
void Kq7WritePPUArea(uint8_t byte, uint16_t address);
