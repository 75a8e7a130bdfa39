// The front of the DSP-1 to DSP-4 chips: where the fitted chip sits on the bus, the hooks that reach it and
// the reset of every chip's state. The chips look only at whether an address is below the layout's boundary
// (the data register) or not (the status register).
#pragma once

#include <cstdint>

// A read or write of a DSPChip block, with the address inside its bank; passed to the fitted chip's hook.
uint8_t Kq7DSPRead(uint16_t address);
void Kq7DSPWrite(uint8_t byte, uint16_t address);
// Clears every DSP chip's state, each left waiting for a command with no result pending. Called by both
// machine resets when a DSP is fitted.
void Kq7DSPReset();

// Where the DSP sits on the bus (maptype 0-5) and the address that splits its data and status registers.
struct SDSPLayout
{
    uint32_t maptype;
    uint32_t boundary;
};
extern SDSPLayout DSPLayout;

// The fitted chip's register functions, chosen at cartridge set-up; null without a DSP.
extern uint8_t (*DSPReadHook)(uint16_t address);
extern void (*DSPWriteHook)(uint8_t byte, uint16_t address);

uint8_t Kq7DSP1Read(uint16_t address);
void Kq7DSP1Write(uint8_t byte, uint16_t address);
uint8_t Kq7DSP2Read(uint16_t address);
void Kq7DSP2Write(uint8_t byte, uint16_t address);
uint8_t Kq7DSP3Read(uint16_t address);
void Kq7DSP3Write(uint8_t byte, uint16_t address);
uint8_t Kq7DSP4Read(uint16_t address);
void Kq7DSP4Write(uint8_t byte, uint16_t address);
