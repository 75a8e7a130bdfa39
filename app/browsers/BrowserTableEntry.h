// One row of a folder browser: a file or folder of a listing, with what the row shows and what its file
// options offer.
#pragma once

#include <memory>
#include <string>

struct BrowserTableEntry
{
    // The name as shown and sorted.
    std::string name;
    // The entry's path where the browser has one (local and FTP entries).
    std::string fullPath;
    bool isDirectory = false;
    // The size text under a file's name.
    std::string humanReadableSize;
    // The service's own record of the entry (none for local entries).
    std::shared_ptr<void> rawObject;
    bool canShare = false;
    bool canDelete = false;
};
