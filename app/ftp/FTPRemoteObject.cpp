/*
 * Joins a listed folder and an entry's name into one path, and orders entries by name or by size.
 */
#include "app/ftp/FTPRemoteObject.h"

FTPRemoteObject::FTPRemoteObject(std::string path, std::string name, bool isDirectory, int64_t size)
    : path(std::move(path)), name(std::move(name)), isDirectory(isDirectory), size(size)
{
}

std::string FTPRemoteObject::fullPath()
{
    std::lock_guard lock(mutex_);
    if (!fullPath_)
    {
        // A slash on either side is enough: "/pub/" and "a.txt" give "/pub/a.txt", and so do
        // "/pub" and "a.txt".
        bool joined = (!path.empty() && path.back() == '/') || (!name.empty() && name.front() == '/');
        fullPath_ = joined ? path + name : path + "/" + name;
    }
    return *fullPath_;
}

int FTPRemoteObject::compareUsingName(const FTPRemoteObject& other) const
{
    int order = name.compare(other.name);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int FTPRemoteObject::compareUsingSize(const FTPRemoteObject& other) const
{
    // Compared, not subtracted, since the difference of two 64-bit sizes may not fit an int.
    return size < other.size ? -1 : size > other.size ? 1 : 0;
}
