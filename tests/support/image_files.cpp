/*
 * Finds or imitates files that belong to a cartridge image. ImageFileIn scans a folder and
 * otherwise builds the name from Memory.CRC32, so that fallback depends on the cartridge loaded
 * last; StateBeginning joins the opening blocks of a state and compresses them with Gzip.
 */
#include "tests/support/image_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/cart/memmap.h"
#include "port/port.h"
#include "tests/support/gzip.h"

std::string ImageFileIn(const std::string& folder, const std::string& base, const std::string& suffix)
{
    namespace fs = std::filesystem;
    std::string found;
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        // 9 is the dash plus eight digits: "Game-1a2b3c4d.srm" has 4 + 9 + 4 = 17 characters.
        // Testing the length first keeps the later indexing in range.
        if (name.size() != base.size() + 9 + suffix.size() || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '-' || name.compare(base.size() + 9, std::string::npos, suffix) != 0)
            continue;
        const std::string hex = name.substr(base.size() + 1, 8);
        auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        if (std::all_of(hex.begin(), hex.end(), isHex))
        {
            found = it->path().string();
            count++;
        }
    }
    return count == 1 ? found : folder + "/" + HJImageName(base, Memory.CRC32) + suffix;
}

std::string StateBeginning(const std::string& romPath, std::optional<uint32_t> checksum)
{
    char nam[16];
    // The length counts the closing null: "/a.smc" gives "NAM:000007:".
    std::snprintf(nam, sizeof nam, "NAM:%06zu:", romPath.size() + 1);
    std::string bytes = "#!kq7snp:0007\n" + std::string(nam) + romPath + std::string(1, '\0');
    if (checksum)
        bytes += std::string("CRC:000004:") + char(*checksum >> 24) + char(*checksum >> 16) +
                 char(*checksum >> 8) + char(*checksum);
    return Gzip(bytes);
}
