// Placeholder for the controller ports: no joypad is pressed.
#include "core/controls.h"

#include <cstring>

#include "core/memmap.h"

void Kq7AutoReadJoypads() { std::memset(Memory.RegisterShadow + 0x4218, 0, 8); }

void Kq7ResetControllerPorts() {}
void Kq7SoftResetControllerPorts() {}
bool Kq7CheckControllerUse() { return true; }
