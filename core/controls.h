// The controller ports.
// Placeholder: the automatic joypad read of the line events, the port resets and the two serial ports.
#pragma once

#include <cstdint>

// Stores both ports' joypad words into the register shadow at $4218-$421F.
void Kq7AutoReadJoypads();

// Power-on and reset-button resets of the controller ports.
void Kq7ResetControllerPorts();
void Kq7SoftResetControllerPorts();
// Disables a device selected on both ports; true when everything was already consistent.
bool Kq7CheckControllerUse();

// A read of the serial port $4016 (port 0) or $4017 (port 1): bits 2-7 from the open bus, bits 2-4 set for
// port 1, the data in bit 0.
uint8_t Kq7ReadJOYSERn(uint32_t n);

// The console wrote bit 0 of $4016.
void Kq7WriteJoypadStrobe(uint8_t bit);
