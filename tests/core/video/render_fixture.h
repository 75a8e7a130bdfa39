// A video unit ready to draw: memory allocated, graphics set up over a 512 x 478 screen with 1,024-byte
// rows, the main screen as target, and helpers that put tiles into VRAM by their bit-planes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/renderer_table.h"
#include "core/video/tiles.h"
#include "core/video/video.h"

namespace video_test
{

constexpr uint32_t kRow = 512; // pixels a buffer row

// Byte offsets of a row's bit-planes within a tile, plane 0 first.
constexpr uint32_t kPlaneOffset[8] = {0, 1, 16, 17, 32, 33, 48, 49};

// Writes the 64 pixel values (row-major, pixel 0 leftmost) as a tile of `bpp` bit-planes at VRAM byte
// address `address`, wrapping within the 64 KiB.
inline void PutTile(uint32_t address, int bpp, const uint8_t* pixels)
{
    for (uint32_t row = 0; row < 8; row++)
        for (int plane = 0; plane < bpp; plane++)
        {
            uint8_t byte = 0;
            for (uint32_t column = 0; column < 8; column++)
                if (pixels[8 * row + column] & (1 << plane))
                    byte |= static_cast<uint8_t>(0x80 >> column);
            Memory.VideoRAM[(address + 2 * row + kPlaneOffset[plane]) & 0xFFFF] = byte;
        }
}

// The pixel value (0-2^bpp - 1) of a tile in VRAM, read bit-plane by bit-plane.
inline uint8_t TilePixel(uint32_t address, int bpp, uint32_t row, uint32_t column)
{
    uint8_t value = 0;
    for (int plane = 0; plane < bpp; plane++)
        if (Memory.VideoRAM[(address + 2 * row + kPlaneOffset[plane]) & 0xFFFF] & (0x80 >> column))
            value |= static_cast<uint8_t>(1 << plane);
    return value;
}

// A tile whose pixel (row, column) is 8 x row + column + 1: every pixel tells where it came from.
inline std::vector<uint8_t> CountingTile()
{
    std::vector<uint8_t> pixels(64);
    for (int i = 0; i < 64; i++)
        pixels[i] = static_cast<uint8_t>(i + 1);
    return pixels;
}

// Distinct colours for the 256 host palette entries.
inline uint16_t HostColour(uint32_t i) { return static_cast<uint16_t>(0x2000 + 3 * i); }

class Render : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Settings = SSettings{};
        Settings.HiResOutput = 1;
        Settings.TransparencyOn = 1;
        ASSERT_EQ(Memory.Allocate(), 1);
        screen.assign(512 * 478, 0);
        DrawContext.PitchBytes = 1024;
        DrawContext.ScreenBuffer = screen.data();
        PPU = SPPU{};
        PPU.Brightness = 15;
        ASSERT_EQ(Kq7SetUpGraphics(), 1);
        for (uint32_t i = 0; i < 256; i++)
            VideoState.HostPalette[i] = HostColour(i);
        VideoState.WidePixels = VideoState.InterlaceOn = VideoState.PseudoHiresOn = 0;
        DrawContext.Target = DrawContext.ScreenBuffer;
        DrawContext.TargetDepth = DrawContext.DepthBuffer;
        DrawContext.LineStride = kRow;
        DrawContext.DepthTest = 0x30;
        DrawContext.DepthWrite = 0x2B;
        DrawContext.ColoursClipped = 0;
        DrawContext.FixedColour = 0;
        DrawContext.FirstLine = DrawContext.LastLine = 0;
        DrawContext.TruePalette = DrawContext.ActivePalette = nullptr;
        Kq7PickTileFormat(8, 0, 0, 0);
        LayerContext.TileBase = 0;
        LayerContext.NameSelect = 0;
        LayerContext.FirstPalette = 0;
        LayerContext.FieldLine = 0;
    }

    void TearDown() override
    {
        Kq7TearDownGraphics();
        Memory.Release();
        Settings = SSettings{};
        PPU = SPPU{};
    }

    // Clears the target and both depth buffers.
    void ClearTarget()
    {
        std::fill(screen.begin(), screen.end(), 0);
        std::memset(DrawContext.DepthBuffer, 0, DrawContext.BufferPixels);
        std::memset(DrawContext.SubDepthBuffer, 0, DrawContext.BufferPixels);
        std::memset(DrawContext.SubScreenBuffer, 0, DrawContext.BufferPixels * 2);
    }

    uint16_t* Target() const { return DrawContext.Target; }
    uint8_t* Depth() const { return DrawContext.TargetDepth; }

    std::vector<uint16_t> screen;
};

} // namespace video_test
