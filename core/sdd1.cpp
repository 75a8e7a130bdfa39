// Placeholder for the S-DD1.
#include "core/sdd1.h"

void Kq7SDD1Reset() {}
