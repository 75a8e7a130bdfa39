// One entry of an FTP folder listing: the folder that was listed, the entry's name as the server gives it,
// whether it is a folder, and its 64-bit size; its full path is worked out once and cached.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class FTPRemoteObject
{
  public:
    FTPRemoteObject() = default;
    FTPRemoteObject(std::string path, std::string name, bool isDirectory, int64_t size);
    FTPRemoteObject(const FTPRemoteObject&) = delete;
    FTPRemoteObject& operator=(const FTPRemoteObject&) = delete;

    std::string path;        // the remote folder that was listed
    std::string name;        // the server's bytes (tb::DisplayName gives the text to show)
    bool isDirectory = false;
    int64_t size = 0;
    bool canTransfer = true; // read by nothing

    // path + name, with a "/" between them unless path ends with one or name begins with one. Worked out on
    // the first request (under the object's lock); later requests return that text even if path or name
    // changed since.
    std::string fullPath();
    // Negative, zero or positive: the plain, case-sensitive order of the names; the order of the sizes.
    int compareUsingName(const FTPRemoteObject& other) const;
    int compareUsingSize(const FTPRemoteObject& other) const;

  private:
    std::mutex mutex_;
    std::optional<std::string> fullPath_;
};
