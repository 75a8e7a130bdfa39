/*
 * Prints the failed check to stderr, flushes it and aborts, so callers never resume.
 */
#include "core/kq7assert.h"

#include <cstdio>
#include <cstdlib>

void Kq7AssertFailed(const char* function, const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}
