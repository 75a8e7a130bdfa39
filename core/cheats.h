// Cheats.
// Placeholder: the memory binding of the machine resets.
#pragma once

// Caches the work RAM, battery RAM and register-shadow pointers.
void Kq7BindCheatMemory();
