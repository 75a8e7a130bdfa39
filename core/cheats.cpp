// Placeholder for the cheats.
#include "core/cheats.h"

void Kq7BindCheatMemory() {}
