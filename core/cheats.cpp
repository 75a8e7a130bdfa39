// Placeholder for the cheats.
#include "core/cheats.h"

void Kq7BindCheatMemory() {}
int Kq7ReadCheatFile(const std::string&) { return 0; }
void Kq7ApplyEnabledCheats() {}
