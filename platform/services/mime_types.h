// MIME types by file-name extension, from the system's shared MIME database.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb
{

// The MIME type of a file with this extension (without its dot; any case), judged by the name only; none
// for an empty or unknown extension.
std::optional<std::string> mimeTypeForExtension(std::string_view extension);

} // namespace tb
