// Cheats.
// Placeholder: the memory binding of the machine resets and the calls of the cartridge loader.
#pragma once

#include <string>

// Caches the work RAM, battery RAM and register-shadow pointers.
void Kq7BindCheatMemory();
// Empties the cheat list and reads the cheat file at path into it; 0 when it cannot be opened.
int Kq7ReadCheatFile(const std::string& path);
// Writes every enabled cheat's byte when cheats are switched on.
void Kq7ApplyEnabledCheats();
