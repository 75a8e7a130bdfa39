// ROM patches: the search for IPS and UPS patches beside the ROM, inside its zip archive or under the
// port's name for the ROM, and the two appliers. A patch that is refused or broken leaves the image and
// its size exactly as they were.
#pragma once

#include <cstdint>
#include <string>

#include <minizip/unzip.h>

class Reader;

// Looks for patches of the ROM at romPath and applies them to Memory.ROMImage; size is the image's byte
// count, changed by a patch. header is set when a copier header was stripped from the file (IPS offsets
// then count it). Does nothing when Settings.SkipPatches is set.
void CheckForAnyPatch(const std::string& romPath, bool header, int32_t& size);
// The same for an image lying elsewhere in the image area: patches may write image[0 .. capacity - 1].
void CheckForAnyPatch(const std::string& romPath, bool header, int32_t& size, uint8_t* image, uint32_t capacity);

// Applies one IPS patch read through reader; headerOffset (0 or 512) is subtracted from every offset.
// 1 when applied to its end; 0 when refused or broken off, with the image and size unchanged.
int Kq7ApplyIPSPatch(Reader& reader, int32_t headerOffset, int32_t& size);
int Kq7ApplyIPSPatch(Reader& reader, int32_t headerOffset, int32_t& size, uint8_t* image, uint32_t capacity);

// Applies one UPS patch forward (the image matches its source) or in reverse (it matches its target).
// 1 when applied and the result checks; 0 otherwise, with the image and size unchanged.
int Kq7ApplyUPSPatch(Reader& reader, int32_t& size);
int Kq7ApplyUPSPatch(Reader& reader, int32_t& size, uint8_t* image, uint32_t capacity);

// Finds and opens the next member of archive whose name ends in "." + suffix (any case), from the first
// member when fromFirst is set, else from the one after the current member. 0 when one is open; else
// the zip layer's code. With announce set it prints "Using IPS or UPS patch <name>".
int Kq7FindZipMember(unzFile archive, const char* suffix, bool fromFirst, bool announce);
