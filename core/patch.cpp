// Placeholder for the ROM patches.
#include "core/patch.h"

void CheckForAnyPatch(const std::string&, bool, int32_t&) {}
