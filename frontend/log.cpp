/*
 * Formats into a 256-byte stack buffer and, if the text does not fit, again into a string of the
 * measured length; a formatting failure still logs an empty line.
 */
#include "frontend/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void KPLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char small[256];
    va_list copy;
    // The first vsnprintf uses up the copy, leaving args unread for the second pass.
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string line;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small)
        line = small;
    else if (length >= 0)
    {
        // The extra byte takes vsnprintf's terminating null: 300 characters need 301 bytes, cut
        // back to 300 below.
        line.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(static_cast<size_t>(length));
    }
    va_end(args);
    line += '\n';
    // One write per line, so that lines from two threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
