// The system log: the program's diagnostic sentences, one line each on standard error. It is given
// sentences only: no secret is ever passed to it.
#pragma once

#include <string_view>

namespace tb
{

// Writes the sentence and a newline in one write; line breaks inside it become spaces.
void systemLog(std::string_view sentence);

} // namespace tb
