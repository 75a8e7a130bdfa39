// Per-user folders and private folders and files (see folders.h).
#include "port/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folders
{
namespace
{
std::string AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return (value && *value == '/') ? std::string(value) : std::string();
}

// Returns false so that a caller can record the reason and fail in one return statement; a null
// error drops the reason.
bool Refuse(std::string* error, const std::string& path, const char* why)
{
    if (error)
        *error = path + ": " + why;
    return false;
}

// Makes the missing parents of path (mode 0700); existing parents are left as they are.
bool MakeParents(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string parent = path.substr(0, slash);
    struct stat st;
    // stat follows links, so a parent that is a link to a folder is accepted; only the last
    // component gets the stricter checks in EnsurePrivateFolder.
    if (stat(parent.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Works from the top down: for /a/b/c/d with only /a present, the recursion makes /a/b, then
    // /a/b/c, and leaves d to the caller.
    if (!MakeParents(parent))
        return false;
    // EEXIST counts as success because another process may have made the folder since the stat
    // above.
    return mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST;
}
} // namespace

std::string UserFolderPath(Kind kind)
{
    static const struct
    {
        const char* sub;
        const char* xdg;
        const char* home;
    } kinds[] = {
        {"data", "XDG_DATA_HOME", ".local/share"},
        {"cache", "XDG_CACHE_HOME", ".cache"},
        {"config", "XDG_CONFIG_HOME", ".config"},
    };
    // The table is indexed by the enumerator's value, so its rows must stay in the order of Kind.
    const auto& k = kinds[static_cast<int>(kind)];
    std::string folder;
    const char* root = std::getenv("TALLOWBOX_HOME");
    if (root && *root)
        folder = std::string(root) + "/" + k.sub;
    else
    {
        std::string home = AbsoluteEnv("HOME");
        if (home.empty())
            return {};
        std::string base = AbsoluteEnv(k.xdg);
        // With HOME=/home/u, the cache folder is /home/u/.cache/tallowbox; with XDG_CACHE_HOME=/x
        // as well, it is /x/tallowbox.
        folder = (base.empty() ? home + "/" + k.home : base) + "/tallowbox";
    }
    return folder.size() > kMaxPath ? std::string() : folder;
}

std::string UserFolder(Kind kind)
{
    std::string folder = UserFolderPath(kind);
    if (folder.empty())
        return {};
    std::string error;
    if (!EnsurePrivateFolder(folder, &error))
    {
        std::fprintf(stderr, "Folder refused: %s\n", error.c_str());
        return {};
    }
    return folder;
}

bool EnsurePrivateFolder(const std::string& path, std::string* error)
{
    if (path.empty() || path.size() > kMaxPath)
        return Refuse(error, path, "no usable path");
    if (!MakeParents(path))
        return Refuse(error, path, std::strerror(errno ? errno : ENOTDIR));
    // EEXIST says only that something has this name, perhaps a file or a link, so the checks below
    // decide whether it is usable.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Refuse(error, path, std::strerror(errno));

    // Checked through a descriptor opened without following a link, so that what is checked is what is
    // narrowed, whatever happens to the path meanwhile.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return Refuse(error, path, std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return Refuse(error, path, "is a symbolic link");
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Refuse(error, path,
                      errno == ELOOP ? "is a symbolic link" : errno == ENOTDIR ? "is not a folder" : std::strerror(errno));
    // Stays false unless every test passes. Ownership is tested before fchmod, so another user's
    // folder is refused, not altered. The mask 07777 takes in the set-id and sticky bits: 02700 is
    // reset to 0700 just as 0755 is.
    bool ok = false;
    if (fstat(fd, &st) != 0)
        Refuse(error, path, std::strerror(errno));
    else if (!S_ISDIR(st.st_mode))
        Refuse(error, path, "is not a folder");
    else if (st.st_uid != geteuid())
        Refuse(error, path, "belongs to another user");
    else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0)
        Refuse(error, path, std::strerror(errno));
    else
        ok = true;
    close(fd);
    return ok;
}

std::string PrivateSubfolder(const std::string& parent, std::string_view name)
{
    // "." and ".." would name the parent itself or the folder above it, and EnsurePrivateFolder
    // would then change that folder's mode.
    if (parent.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return {};
    std::string folder = parent + "/" + std::string(name);
    std::string error;
    if (!EnsurePrivateFolder(folder, &error))
    {
        if (folder.size() <= kMaxPath)
            std::fprintf(stderr, "Folder refused: %s\n", error.c_str());
        return {};
    }
    return folder;
}

int CreatePrivateFile(const std::string& path)
{
    if (path.empty() || path.size() > kMaxPath)
    {
        // No system call has run yet, so errno is set by hand; an empty path reports the same
        // error.
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace folders
