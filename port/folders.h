// The per-user folders (data, cache, configuration) and private folders and files inside them, made and
// checked so that no other user can read them or plant files or links in them. Qt-free and apart from the
// core, so that the port and the platform layer share this one implementation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folders
{

// The longest path accepted; longer ones are refused, never truncated.
constexpr size_t kMaxPath = 4096;

enum class Kind
{
    Data,   // $TALLOWBOX_HOME/data, else $XDG_DATA_HOME/tallowbox, else ~/.local/share/tallowbox
    Cache,  // $TALLOWBOX_HOME/cache, else $XDG_CACHE_HOME/tallowbox, else ~/.cache/tallowbox
    Config, // $TALLOWBOX_HOME/config, else $XDG_CONFIG_HOME/tallowbox, else ~/.config/tallowbox
};

// Where the folder of that kind lives, without making it; "" when there is no home to put it in or the path
// is too long. XDG variables that are not absolute paths are ignored.
std::string UserFolderPath(Kind kind);

// The folder of that kind, made or checked as EnsurePrivateFolder does; "" when it cannot be had (the reason
// is written to standard error).
std::string UserFolder(Kind kind);

// Makes path with its missing parents (each new folder mode 0700). A folder that exists already is checked
// without following links: a symbolic link, something that is not a folder, or a folder owned by another
// user is refused; a folder whose mode is not 0700 is set to 0700. False (and *error says why) when refused
// or when it cannot be made.
bool EnsurePrivateFolder(const std::string& path, std::string* error = nullptr);

// parent + "/" + name made or checked as EnsurePrivateFolder does; "" when refused or too long. name must
// be one path component.
std::string PrivateSubfolder(const std::string& parent, std::string_view name);

// Creates a new file for writing with mode 0600; fails (-1, errno set) when anything, a link included,
// exists at path already. Returns the open descriptor, closed on exec.
int CreatePrivateFile(const std::string& path);

} // namespace folders
