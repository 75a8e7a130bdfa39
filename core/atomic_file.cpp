/*
 * Builds the new contents in a temporary sibling of the target and swaps it in with a rename, so
 * the target holds either the old bytes or the new ones, not a mix. Begin, Write and Commit run in
 * that order on one object. A failed write is latched in failed_, and Commit then removes the
 * temporary file instead of renaming it. An empty temp_ means there is nothing to commit or
 * remove.
 */
#include "core/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr mode_t kPrivateMode = 0600;

static std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at index 0 is the root itself: "/a" must give "/", where substr would give an empty
    // name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

Kq7AtomicFile::~Kq7AtomicFile() { Abandon(); }

bool Kq7AtomicFile::Begin(const std::string& path)
{
    Abandon();
    path_ = path;
    failed_ = false;
    std::string pattern = path + ".tmp-XXXXXX";
    // mkstemp fills in the X's in place, so pattern holds the real name afterwards.
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0)
        return false;
    temp_ = pattern;
    // Private, whatever the umask and whatever an older version left.
    fchmod(fd_, kPrivateMode);
    return true;
}

bool Kq7AtomicFile::Write(const void* data, size_t size)
{
    if (fd_ < 0 || failed_)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failed_ = true;
            return false;
        }
        // A write may take fewer bytes than asked; the loop goes on from where it stopped.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Kq7AtomicFile::Commit()
{
    if (temp_.empty())
        return false;
    bool ok = !failed_;
    if (fd_ >= 0)
    {
        if (ok && fsync(fd_) != 0)
            ok = false;
        if (::close(fd_) != 0)
            ok = false;
        fd_ = -1;
    }
    else if (ok)
    {
        // The stream that owned the descriptor has closed it; flush the file through a fresh one.
        int fd = ::open(temp_.c_str(), O_RDONLY);
        if (fd < 0 || fsync(fd) != 0)
            ok = false;
        if (fd >= 0)
            ::close(fd);
    }
    if (ok && std::rename(temp_.c_str(), path_.c_str()) != 0)
        ok = false;
    if (!ok)
    {
        std::remove(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    // The rename changes the folder, so the folder is flushed too. A failure here is not reported,
    // as the new file is already in place.
    int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0)
    {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

void Kq7AtomicFile::Abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        std::remove(temp_.c_str());
    temp_.clear();
}

bool Kq7WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    Kq7AtomicFile file;
    return file.Begin(path) && file.Write(data, size) && file.Commit();
}

FILE* Kq7OpenPrivateFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateMode);
    if (fd < 0)
        return nullptr;
    FILE* file = fchmod(fd, kPrivateMode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
    {
        // close can overwrite errno, which the caller reads after a null result.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}
