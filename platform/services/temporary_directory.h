// The program's temporary directory: a private folder in the cache folder, in place of a shared temporary
// directory where another user could plant files under the names the program will use.
#pragma once

#include <optional>
#include <string>

namespace tb
{

// "<cache>/tmp/", ending in "/": made (0700) or checked (see port/folders.h). None when it cannot be had;
// the caller then has nowhere to write and must not fall back to a relative path.
std::optional<std::string> temporaryDirectory();

} // namespace tb
