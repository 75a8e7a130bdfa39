#include "platform/services/system_log.h"

#include <string>
#include <unistd.h>

namespace tb
{

void systemLog(std::string_view sentence)
{
    std::string line(sentence);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    // One write per line, so that lines from several threads never interleave.
    size_t done = 0;
    while (done < line.size())
    {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

} // namespace tb
