// 8-bit RGB pictures read from and written to PNG files, for the tests that check pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RGBImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // width x height pixels, 3 bytes each, rows top down

    const uint8_t* At(uint32_t x, uint32_t y) const { return rgb.data() + 3 * (size_t(y) * width + x); }
    uint8_t* At(uint32_t x, uint32_t y) { return rgb.data() + 3 * (size_t(y) * width + x); }
};

// Reads a PNG file of any colour type as 8-bit RGB; false (and an empty picture) when it cannot.
bool ReadPNG(const std::string& path, RGBImage& image);
// Writes the picture as an RGB PNG file; false when it cannot.
bool WritePNG(const std::string& path, const RGBImage& image);
