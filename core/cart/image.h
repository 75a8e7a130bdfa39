// Cartridge image files: what reading them and the interleave converters share with the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// The copier header some image files start with.
constexpr int32_t kCopierHeaderSize = 512;

// A scratch buffer, null when there is no memory for it.
inline std::unique_ptr<uint8_t[]> Kq7Scratch(size_t size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// Output bank j takes input bank j with the two 2-bit fields of its low nibble exchanged, for the first
// 2p banks, p being the largest power of two up to 64 below the bank count.
void Kq7ReorderGD24(uint32_t size, uint8_t* data);

// The 3 MiB second interleave: the 512 KiB pieces at 1.5, 2 and 2.5 MiB rotate down by one, then the
// whole image is de-interleaved. Nothing changes without the scratch piece.
void Kq7ConvertInterleave2(uint8_t* data);
