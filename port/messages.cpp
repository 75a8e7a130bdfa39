/*
 * Prints messages to standard output at once; null text gives an empty line.
 */
#include "port/port.h"

#include <cstdio>

void HJPrintMessage(int, int, const char* text)
{
    std::fputs(text ? text : "", stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
