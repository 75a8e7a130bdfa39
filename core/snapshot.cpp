// Placeholder for the snapshots: no safety snapshot is written.
#include "core/snapshot.h"

void Kq7CheckOopsTimer(int) {}
