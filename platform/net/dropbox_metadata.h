// The Dropbox client's metadata record of a file or a folder, as the browsers and loaders use it: its path,
// its folder flag, its revision and its size in bytes; a folder's answer also carries its hash and contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb
{

struct DropboxMetadata
{
    std::string path; // as the account shows it ("path_display", else the name)
    std::string name;
    bool isDirectory = false;
    std::string rev;  // files only
    uint64_t size = 0; // files only
    // A folder answer: our hash over its entries, and the entries in the service's order.
    std::string hash;
    std::vector<DropboxMetadata> contents;
};

} // namespace tb
