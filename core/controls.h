// The controller ports.
// Placeholder: the automatic joypad read of the line events and the port resets.
#pragma once

// Stores both ports' joypad words into the register shadow at $4218-$421F.
void Kq7AutoReadJoypads();

// Power-on and reset-button resets of the controller ports.
void Kq7ResetControllerPorts();
void Kq7SoftResetControllerPorts();
// Disables a device selected on both ports; true when everything was already consistent.
bool Kq7CheckControllerUse();
