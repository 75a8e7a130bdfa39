// The controller ports.
// Placeholder: the automatic joypad read of the line events.
#pragma once

// Stores both ports' joypad words into the register shadow at $4218-$421F.
void Kq7AutoReadJoypads();
