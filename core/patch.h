// ROM patches.
// Placeholder: the call of the cartridge loader.
#pragma once

#include <cstdint>
#include <string>

// Looks for patches of the ROM at romPath and applies them to Memory.ROMImage; size is the image's byte
// count, changed by a patch. header is set when a copier header was stripped from the file.
void CheckForAnyPatch(const std::string& romPath, bool header, int32_t& size);
