// Graphics set-up and tear-down, the bit-plane tables and the direct-colour palettes.
#include <cstdlib>
#include <cstring>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"

namespace
{

// Returns null on failure, which Kq7SetUpGraphics checks for after all its requests.
void* AllocateZeroed(uint32_t count, uint32_t size) { return std::calloc(count, size); }

// Takes the pointer by reference and clears it, so a second tear-down does nothing and one after a
// partly failed set-up is harmless.
template <class T> void Release(T*& p)
{
    if (p)
    {
        std::free(p);
        p = nullptr;
    }
}

constexpr uint32_t kClampTableEntries = 0x10000; // indexed by 16 bits; only 0-0x7FFF are filled
constexpr uint32_t kBufferLines = 239;

// Each component must be 0-31; a larger one would spill into its neighbour's bits.
uint16_t Components(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(r << 10 | g << 5 | b);
}

// Doubles or lowers each component separately, so nothing carries between them. Doubling turns 15
// into 30 and 16 into 31; lowering turns 20 into 4 and 10 into 0. Both tables must already be
// allocated.
void FillClampTables()
{
    uint16_t* add = DrawContext.AddClampTable;
    uint16_t* sub = DrawContext.SubClampTable;
    for (uint32_t v = 0; v < 0x8000; v++)
    {
        const uint32_t r = v >> 10, g = (v >> 5) & 31, b = v & 31;
        auto twice = [](uint32_t c) { return c >= 16 ? 31u : 2 * c; };
        auto less16 = [](uint32_t c) { return c >= 16 ? c - 16 : 0u; };
        add[v] = Components(twice(r), twice(g), twice(b));
        sub[v] = Components(less16(r), less16(g), less16(b));
    }
}

} // namespace

// A replacement must return memory that std::free accepts, because Release frees the buffers that
// way.
GraphicsAllocator Kq7GraphicsAllocator = AllocateZeroed;

void Kq7BuildBitplaneTables()
{
    for (uint32_t plane = 0; plane < 8; plane++)
        for (uint32_t n = 0; n < 16; n++)
        {
            uint32_t spread = 0;
            // Bit 3 of the nibble, the leftmost pixel, goes to the lowest byte. Plane 2 with
            // nibble 1001 gives 0x04000004, so combining the planes with OR leaves one palette
            // index per byte.
            for (uint32_t k = 0; k < 4; k++)
                if (n & (8u >> k))
                    spread |= 1u << (plane + 8 * k);
            BitplaneSpread[plane][n] = spread;
        }
    // Splits a byte into alternate pixels, counting from 0 at bit 7: 0xAA gives 15 in the even
    // table and 0 in the odd one.
    for (uint32_t b = 0; b < 256; b++)
    {
        OddPixelNibbles[b] =
            static_cast<uint8_t>(((b >> 6) & 1) << 3 | ((b >> 4) & 1) << 2 | ((b >> 2) & 1) << 1 | (b & 1));
        EvenPixelNibbles[b] = static_cast<uint8_t>(((b >> 7) & 1) << 3 | ((b >> 5) & 1) << 2 |
                                                   ((b >> 3) & 1) << 1 | ((b >> 1) & 1));
    }
}

void Kq7RebuildDirectColourPalettes()
{
    const uint8_t* row = BrightnessTable[PPU.Brightness & 15].data();
    VideoState.BrightnessRow = row;
    for (uint32_t p = 0; p < 8; p++)
        for (uint32_t c = 0; c < 256; c++)
        {
            // The colour byte holds three bits of red, three of green and two of blue, and the
            // palette number adds one lower bit to each. Byte 0xFF with palette 7 gives 30, 30 and
            // 28 before brightness is applied.
            const uint32_t red = row[((c & 7) << 2) | ((p & 1) << 1)];
            const uint32_t green = row[(((c >> 3) & 7) << 2) | (p & 2)];
            const uint32_t blue = row[(((c >> 6) & 3) << 3) | (p & 4)];
            DirectColourPalettes[p][c] = Components(red, green, blue);
        }
    VideoState.DirectColourStale = 0;
}

// Returns 1 on success and 0 on failure. PitchBytes and HiResOutput must be set beforehand, as
// they decide the buffer sizes.
int Kq7SetUpGraphics()
{
    // Buffers of an earlier set-up are not kept.
    Kq7TearDownGraphics();

    // A row must hold a whole output line: 512 pixels with wide output allowed, else 256. The sub-screen and
    // depth buffers are indexed with signed 32-bit offsets.
    const uint64_t rowPixels = DrawContext.PitchBytes / 2;
    // Computed in 64 bits so that the limit test sees the true size. A 1024-byte pitch with hi-res
    // output gives 512 * 2 * 239 = 244736 pixels.
    const uint64_t bufferPixels = rowPixels * (Settings.HiResOutput ? 2 : 1) * kBufferLines;
    if (rowPixels < (Settings.HiResOutput ? 512u : 256u) || bufferPixels > INT32_MAX)
        return 0;

    Kq7BuildBitplaneTables();
    std::memset(BlackPalette, 0, sizeof BlackPalette);
    DrawContext.InterlaceFields = 0;
    DrawContext.OddField = 0;
    DrawContext.RowPixels = static_cast<uint32_t>(rowPixels);
    VideoState.SpritesDirty = 1;
    VideoState.DirectColourStale = 1;
    Settings.HiddenLayers = 0;
    Kq7RebuildScreenColours();

    GraphicsAllocator allocate = Kq7GraphicsAllocator;
    DrawContext.AddClampTable = static_cast<uint16_t*>(allocate(kClampTableEntries, sizeof(uint16_t)));
    DrawContext.SubClampTable = static_cast<uint16_t*>(allocate(kClampTableEntries, sizeof(uint16_t)));
    DrawContext.BufferPixels = static_cast<uint32_t>(bufferPixels);
    DrawContext.SubScreenBuffer =
        static_cast<uint16_t*>(allocate(DrawContext.BufferPixels, sizeof(uint16_t)));
    DrawContext.DepthBuffer = static_cast<uint8_t*>(allocate(DrawContext.BufferPixels, 1));
    DrawContext.SubDepthBuffer = static_cast<uint8_t*>(allocate(DrawContext.BufferPixels, 1));
    // One test covers all five requests; tear-down skips the null ones and frees the rest.
    if (!DrawContext.AddClampTable || !DrawContext.SubClampTable || !DrawContext.SubScreenBuffer ||
        !DrawContext.DepthBuffer || !DrawContext.SubDepthBuffer)
    {
        Kq7TearDownGraphics();
        return 0;
    }
    FillClampTables();
    return 1;
}

void Kq7TearDownGraphics()
{
    Release(DrawContext.AddClampTable);
    Release(DrawContext.SubClampTable);
    Release(DrawContext.SubScreenBuffer);
    Release(DrawContext.DepthBuffer);
    Release(DrawContext.SubDepthBuffer);
}
