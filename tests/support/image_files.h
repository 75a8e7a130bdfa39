// The files a cartridge image's battery RAM and states go by ("Game-1a2b3c4d.srm"), found in their folder
// for tests that know the ROM file's name but not the image's checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The file in folder named base, "-", eight lower-case hex digits and suffix (".srm", ".000.frz") when there
// is exactly one; else the name the image of the cartridge loaded last gives it (HJImageName).
std::string ImageFileIn(const std::string& folder, const std::string& base, const std::string& suffix);

// The beginning of a save state (gzip-compressed) written for the ROM at romPath, with the CRC block of the
// image's checksum when one is given (files of earlier versions have none): enough to tell whose it is, not
// to load.
std::string StateBeginning(const std::string& romPath, std::optional<uint32_t> checksum);
