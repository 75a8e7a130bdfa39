// Placeholder for the Super FX: nothing runs.
#include "core/superfx.h"

SSuperFX SuperFX;

void Kq7SuperFXReset() {}
void Kq7SuperFXRunLine() {}
