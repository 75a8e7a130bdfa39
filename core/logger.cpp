// Placeholder for the stream logger: nothing is dumped.
#include "core/logger.h"

void Kq7ResetStreamLogger() {}
