/*
 * Unpacks planar VRAM tiles into cache entries and selects which decoders and caches a layer uses.
 * Kq7PickTileFormat stores a decoder, cache and state array for each flip direction in
 * LayerContext, along with the palette addressing. The decoders share two templates, one for plain
 * and one for hi-res tiles, which look pixels up in BitplaneSpread and the nibble tables, so those
 * tables must be built before a tile is decoded.
 */
#include "core/video/tiles.h"

#include <cstring>

#include "core/cart/memmap.h"

namespace
{

// Cache numbers.
enum : int
{
    // These values index VideoState.TileCache and TileCacheState, so their order must match
    // kTileCacheBytes in video.h.
    Cache2bpp,
    Cache4bpp,
    Cache8bpp,
    Cache2bppHiresEven,
    Cache2bppHiresOdd,
    Cache4bppHiresEven,
    Cache4bppHiresOdd
};

// Byte offsets of the bit-planes of a row, plane 0 first.
constexpr uint32_t kPlaneOffsets[8] = {0, 1, 16, 17, 32, 33, 48, 49};

// The mask wraps addresses at 64 KB, so a tile row running past the end of VRAM continues at its
// start.
inline uint8_t VRAM(uint32_t address) { return Memory.VideoRAM[address & 0xFFFF]; }

// Stores a row's pixels 0-3 and 4-7 (one byte a pixel, pixel 0 in the lowest byte) and returns them ORed.
inline uint32_t StoreRow(uint8_t* entry, uint32_t row, uint32_t left, uint32_t right)
{
    // memcpy keeps this free of alignment and aliasing rules; pixel 0 comes first in memory on a
    // little-endian host.
    std::memcpy(entry + 8 * row, &left, 4);
    std::memcpy(entry + 8 * row + 4, &right, 4);
    return left | right;
}

// Plane p supplies bit p of each pixel. With two planes whose row bytes are both 0x80, the high
// nibble is 8, so pixel 0 gets 1 + 2 = 3 and the others stay 0.
template <uint32_t Planes> uint8_t DecodeTile(uint8_t* entry, uint32_t address)
{
    uint32_t any = 0;
    for (uint32_t row = 0; row < 8; row++)
    {
        uint32_t left = 0, right = 0;
        for (uint32_t p = 0; p < Planes; p++)
        {
            const uint32_t b = VRAM(address + 2 * row + kPlaneOffsets[p]);
            left |= BitplaneSpread[p][b >> 4];
            right |= BitplaneSpread[p][b & 15];
        }
        any |= StoreRow(entry, row, left, right);
    }
    // Blank means every pixel is 0. Neither result equals TileNotDecoded, so a blank tile also
    // counts as decoded.
    return any ? TileHasPixels : TileBlank;
}

// Pixels 0-3 of a row: the even or odd pixels of this tile's row; 4-7: those of the next tile's.
template <uint32_t Planes, bool Odd> uint8_t DecodeHiresTile(uint8_t* entry, uint32_t address, uint32_t tile)
{
    constexpr uint32_t kTileBytes = 8 * Planes;
    // A plane byte of 0xAA gives 15 from the even table and 0 from the odd one.
    const uint8_t* nibbles = Odd ? OddPixelNibbles : EvenPixelNibbles;
    // For 2 bpp, tile 1023 lies 0x3FF0 after tile 0, and adding 0x10 - 0x4000 leads back to tile
    // 0. Should the unsigned sum wrap, VRAM's mask still yields the right byte.
    const uint32_t next =
        (tile & 0x3FF) == 1023 ? address + kTileBytes - 1024 * kTileBytes : address + kTileBytes;
    uint32_t any = 0;
    for (uint32_t row = 0; row < 8; row++)
    {
        uint32_t left = 0, right = 0;
        for (uint32_t p = 0; p < Planes; p++)
        {
            left |= BitplaneSpread[p][nibbles[VRAM(address + 2 * row + kPlaneOffsets[p])]];
            right |= BitplaneSpread[p][nibbles[VRAM(next + 2 * row + kPlaneOffsets[p])]];
        }
        any |= StoreRow(entry, row, left, right);
    }
    return any ? TileHasPixels : TileBlank;
}

// Each decoder must go with its own cache and state array, or entries of one format would be taken
// for another.
void UseCaches(TileDecoder decode, int cache, TileDecoder decodeFlipped, int cacheFlipped)
{
    SLayerContext& l = LayerContext;
    l.Decode = decode;
    l.Cache = VideoState.TileCache[cache];
    l.CacheState = VideoState.TileCacheState[cache];
    l.DecodeFlipped = decodeFlipped;
    l.CacheFlipped = VideoState.TileCache[cacheFlipped];
    l.CacheStateFlipped = VideoState.TileCacheState[cacheFlipped];
}

} // namespace

// The unnamed tile number is unused and only makes the signature fit TileDecoder.
uint8_t Kq7DecodeTile2bpp(uint8_t* entry, uint32_t address, uint32_t)
{
    return DecodeTile<2>(entry, address);
}
uint8_t Kq7DecodeTile4bpp(uint8_t* entry, uint32_t address, uint32_t)
{
    return DecodeTile<4>(entry, address);
}
uint8_t Kq7DecodeTile8bpp(uint8_t* entry, uint32_t address, uint32_t)
{
    return DecodeTile<8>(entry, address);
}

uint8_t Kq7DecodeTile2bppHiresEven(uint8_t* entry, uint32_t address, uint32_t tile)
{
    return DecodeHiresTile<2, false>(entry, address, tile);
}
uint8_t Kq7DecodeTile2bppHiresOdd(uint8_t* entry, uint32_t address, uint32_t tile)
{
    return DecodeHiresTile<2, true>(entry, address, tile);
}
uint8_t Kq7DecodeTile4bppHiresEven(uint8_t* entry, uint32_t address, uint32_t tile)
{
    return DecodeHiresTile<4, false>(entry, address, tile);
}
uint8_t Kq7DecodeTile4bppHiresOdd(uint8_t* entry, uint32_t address, uint32_t tile)
{
    return DecodeHiresTile<4, true>(entry, address, tile);
}

void Kq7PickTileFormat(uint32_t depth, uint32_t hires, uint32_t subScreen, uint32_t mosaic)
{
    SLayerContext& l = LayerContext;
    // Under mosaic and on the sub-screen a hi-res layer shows the even pixels, else the odd ones; a flipped
    // tile shows the other parity.
    const bool even = subScreen || mosaic;
    switch (depth)
    {
    case 2:
        // Mirroring a 16-pixel row moves pixel 0 to position 15, which swaps parity; plain tiles
        // need no second decoder.
        if (!hires)
            UseCaches(Kq7DecodeTile2bpp, Cache2bpp, Kq7DecodeTile2bpp, Cache2bpp);
        else if (even)
            UseCaches(Kq7DecodeTile2bppHiresEven, Cache2bppHiresEven, Kq7DecodeTile2bppHiresOdd,
                      Cache2bppHiresOdd);
        else
            UseCaches(Kq7DecodeTile2bppHiresOdd, Cache2bppHiresOdd, Kq7DecodeTile2bppHiresEven,
                      Cache2bppHiresEven);
        l.TileShift = 4;
        l.PaletteShift = 8;
        // Tile word 0x1400 shifted right by 8 and masked gives 20, the start of the fifth
        // four-colour palette after palette 0.
        l.PaletteMask = 0x1C;
        l.DirectColour = 0;
        break;
    case 4:
        if (!hires)
            UseCaches(Kq7DecodeTile4bpp, Cache4bpp, Kq7DecodeTile4bpp, Cache4bpp);
        else if (even)
            UseCaches(Kq7DecodeTile4bppHiresEven, Cache4bppHiresEven, Kq7DecodeTile4bppHiresOdd,
                      Cache4bppHiresOdd);
        else
            UseCaches(Kq7DecodeTile4bppHiresOdd, Cache4bppHiresOdd, Kq7DecodeTile4bppHiresEven,
                      Cache4bppHiresEven);
        l.TileShift = 5;
        l.PaletteShift = 6;
        // Here 0x1400 gives 0x50, or 5 x 16 colours.
        l.PaletteMask = 0x70;
        l.DirectColour = 0;
        break;
    case 8:
        // hires has no effect at this depth.
        UseCaches(Kq7DecodeTile8bpp, Cache8bpp, Kq7DecodeTile8bpp, Cache8bpp);
        l.TileShift = 6;
        l.PaletteShift = 0;
        l.PaletteMask = 0;
        // Bit 0 is sampled on this call, so a later register change needs another call; the other
        // depths clear the flag.
        l.DirectColour = Memory.RegisterShadow[0x2130] & 1;
        break;
    default:
        break;
    }
}
