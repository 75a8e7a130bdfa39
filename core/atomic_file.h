// Replacing a file as a whole: the new contents go to a temporary file in the same folder, every write
// is checked, the file is flushed to disk and renamed over the old one. A failure anywhere keeps the old
// file and reports it. Files written here are private: mode 0600 whatever the umask, an old file's mode
// narrowed to it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class Kq7AtomicFile
{
  public:
    Kq7AtomicFile() = default;
    ~Kq7AtomicFile(); // an uncommitted temporary file is removed
    Kq7AtomicFile(const Kq7AtomicFile&) = delete;
    Kq7AtomicFile& operator=(const Kq7AtomicFile&) = delete;

    // Creates the temporary file beside path. False when it cannot be made.
    bool Begin(const std::string& path);
    // The temporary file's descriptor and path, valid between Begin and Commit.
    int Descriptor() const { return fd_; }
    const std::string& TemporaryPath() const { return temp_; }
    // Writes all of data; false (and the file is abandoned) when any write fails.
    bool Write(const void* data, size_t size);
    // Flushes and renames over the target. False when anything failed; the old file is then kept.
    bool Commit();
    // Drops the temporary file; the old file is kept.
    void Abandon();
    // The descriptor now belongs to someone who closes it (a gzip stream): Commit must not close it.
    void ReleaseDescriptor() { fd_ = -1; }

  private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
};

// Replaces path with size bytes of data. True when the new file is in place.
bool Kq7WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Opens path for writing from its start ("wb"), made with mode 0600 or narrowed to it; null (errno set)
// when it cannot be opened.
FILE* Kq7OpenPrivateFile(const std::string& path);
