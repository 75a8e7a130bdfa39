// Placeholder for the SA-1: nothing runs.
#include "core/sa1.h"

void Kq7SA1Reset() {}
void Kq7SA1RunSlice() {}
