// Tile decoders, the choice of a layer's tile format, and the tile caches with their invalidation by VRAM
// writes through the picture unit's data port.
#include <random>

#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

using Tiles = Render;

void FillRandom(std::mt19937& random, uint32_t from, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; i++)
        Memory.VideoRAM[(from + i) & 0xFFFF] = static_cast<uint8_t>(random());
}

TEST_F(Tiles, DecodersGiveThePixelValuesOfTheBitplanesWrappingAtTheEndOfVRAM)
{
    struct Case
    {
        TileDecoder decode;
        int bpp;
        uint32_t address;
    };
    std::mt19937 random(7);
    for (const Case& c : {Case{Kq7DecodeTile2bpp, 2, 0x1230}, Case{Kq7DecodeTile4bpp, 4, 0x8000},
                          Case{Kq7DecodeTile8bpp, 8, 0x0040}, Case{Kq7DecodeTile2bpp, 2, 0xFFF0},
                          Case{Kq7DecodeTile4bpp, 4, 0xFFE0}, Case{Kq7DecodeTile8bpp, 8, 0xFFC0},
                          // Planes past the last byte come from the start of VRAM.
                          Case{Kq7DecodeTile4bpp, 4, 0xFFF8}, Case{Kq7DecodeTile8bpp, 8, 0xFFE8}})
    {
        FillRandom(random, c.address, 8 * c.bpp);
        uint8_t entry[64];
        ASSERT_EQ(c.decode(entry, c.address, 0), TileHasPixels);
        for (uint32_t row = 0; row < 8; row++)
            for (uint32_t column = 0; column < 8; column++)
                ASSERT_EQ(entry[8 * row + column], TilePixel(c.address, c.bpp, row, column))
                    << c.bpp << " bpp at " << std::hex << c.address << " row " << row << " column " << column;
    }
}

TEST_F(Tiles, DecodersReportBlankTiles)
{
    struct Case
    {
        TileDecoder decode;
        int bpp;
        int lonePixel; // a pixel the decoder shows: the last one, or the last even one for even pixels
    };
    for (const Case& c :
         {Case{Kq7DecodeTile2bpp, 2, 63}, Case{Kq7DecodeTile4bpp, 4, 63}, Case{Kq7DecodeTile8bpp, 8, 63},
          Case{Kq7DecodeTile2bppHiresOdd, 2, 63}, Case{Kq7DecodeTile4bppHiresEven, 4, 62}})
    {
        std::vector<uint8_t> pixels(64, 0);
        PutTile(0x4000, c.bpp, pixels.data());
        PutTile(0x4000 + 8 * c.bpp, c.bpp, pixels.data());
        uint8_t entry[64];
        std::memset(entry, 0xEE, sizeof entry);
        EXPECT_EQ(c.decode(entry, 0x4000, 0x4000 / (8 * c.bpp)), TileBlank) << c.bpp;
        for (uint8_t p : entry)
            ASSERT_EQ(p, 0);
        pixels[c.lonePixel] = 1;
        PutTile(0x4000, c.bpp, pixels.data());
        EXPECT_EQ(c.decode(entry, 0x4000, 0x4000 / (8 * c.bpp)), TileHasPixels) << c.bpp;
    }
}

// The 16 pixels of a hi-res row: pixels 0-7 of the tile, 8-15 of its partner.
TEST_F(Tiles, HiresDecodersTakeEvenOrOddPixelsOfTheTileAndItsPartner)
{
    struct Case
    {
        int bpp;
        uint32_t base;    // VRAM byte address of tile 0
        uint32_t tile;    // tile number
        uint32_t partner; // VRAM byte address of the partner tile
    };
    std::mt19937 random(11);
    for (const Case& c : {Case{2, 0x2000, 5, 0x2000 + 6 * 16}, Case{4, 0x0000, 100, 101 * 32},
                          // Tile 1023 pairs with tile 0 of the same base.
                          Case{2, 0x4000, 1023, 0x4000}, Case{4, 0x8000, 1023, 0x8000},
                          // The next tile would start at 0x10000: it is read from address 0.
                          Case{2, 0xE0B0, 500, 0x0000}, Case{4, 0xC160, 500, 0x0000}})
    {
        const uint32_t bytes = 8 * c.bpp;
        const uint32_t address = (c.base + c.tile * bytes) & 0xFFFF;
        FillRandom(random, address, bytes);
        FillRandom(random, c.partner, bytes);
        const TileDecoder even = c.bpp == 2 ? Kq7DecodeTile2bppHiresEven : Kq7DecodeTile4bppHiresEven;
        const TileDecoder odd = c.bpp == 2 ? Kq7DecodeTile2bppHiresOdd : Kq7DecodeTile4bppHiresOdd;
        for (int parity = 0; parity < 2; parity++)
        {
            uint8_t entry[64];
            (parity ? odd : even)(entry, address, c.tile);
            for (uint32_t row = 0; row < 8; row++)
                for (uint32_t k = 0; k < 8; k++)
                {
                    const uint32_t pixel = 2 * k + parity; // of the 16-pixel row
                    const uint8_t expected = pixel < 8 ? TilePixel(address, c.bpp, row, pixel)
                                                       : TilePixel(c.partner, c.bpp, row, pixel - 8);
                    ASSERT_EQ(entry[8 * row + k], expected) << c.bpp << " bpp tile " << c.tile << " parity "
                                                            << parity << " row " << row << " k " << k;
                }
        }
    }
}

TEST_F(Tiles, PickTileFormatSetsDecodersCachesAndPaletteAddressing)
{
    struct Case
    {
        uint32_t depth, hires, subScreen, mosaic;
        TileDecoder decode, decodeFlipped;
        int cache, cacheFlipped;
        uint32_t shift, paletteShift, paletteMask;
    };
    const TileDecoder d2 = Kq7DecodeTile2bpp, d4 = Kq7DecodeTile4bpp, d8 = Kq7DecodeTile8bpp;
    const TileDecoder e2 = Kq7DecodeTile2bppHiresEven, o2 = Kq7DecodeTile2bppHiresOdd;
    const TileDecoder e4 = Kq7DecodeTile4bppHiresEven, o4 = Kq7DecodeTile4bppHiresOdd;
    for (const Case& c : {
             Case{2, 0, 0, 0, d2, d2, 0, 0, 4, 8, 0x1C},
             Case{2, 0, 1, 1, d2, d2, 0, 0, 4, 8, 0x1C},
             Case{2, 1, 1, 0, e2, o2, 3, 4, 4, 8, 0x1C},
             Case{2, 1, 0, 1, e2, o2, 3, 4, 4, 8, 0x1C},
             Case{2, 1, 0, 0, o2, e2, 4, 3, 4, 8, 0x1C},
             Case{4, 0, 0, 0, d4, d4, 1, 1, 5, 6, 0x70},
             Case{4, 1, 1, 1, e4, o4, 5, 6, 5, 6, 0x70},
             Case{4, 1, 0, 0, o4, e4, 6, 5, 5, 6, 0x70},
             Case{8, 0, 0, 0, d8, d8, 2, 2, 6, 0, 0},
             Case{8, 1, 0, 1, d8, d8, 2, 2, 6, 0, 0},
         })
    {
        Kq7PickTileFormat(c.depth, c.hires, c.subScreen, c.mosaic);
        const SLayerContext& l = LayerContext;
        SCOPED_TRACE(testing::Message() << c.depth << " bpp, hires " << c.hires << ", sub-screen "
                                        << c.subScreen << ", mosaic " << c.mosaic);
        EXPECT_EQ(l.Decode, c.decode);
        EXPECT_EQ(l.DecodeFlipped, c.decodeFlipped);
        EXPECT_EQ(l.Cache, VideoState.TileCache[c.cache]);
        EXPECT_EQ(l.CacheState, VideoState.TileCacheState[c.cache]);
        EXPECT_EQ(l.CacheFlipped, VideoState.TileCache[c.cacheFlipped]);
        EXPECT_EQ(l.CacheStateFlipped, VideoState.TileCacheState[c.cacheFlipped]);
        EXPECT_EQ(l.TileShift, c.shift);
        EXPECT_EQ(l.PaletteShift, c.paletteShift);
        EXPECT_EQ(l.PaletteMask, c.paletteMask);
        EXPECT_EQ(l.DirectColour, 0);
    }

    // 8 bpp takes direct colour from $2130 bit 0; 2 and 4 bpp never.
    Memory.RegisterShadow[0x2130] = 0x03;
    Kq7PickTileFormat(8, 0, 0, 0);
    EXPECT_EQ(LayerContext.DirectColour, 1);
    Kq7PickTileFormat(4, 0, 0, 0);
    EXPECT_EQ(LayerContext.DirectColour, 0);

    // Any other depth changes nothing.
    Kq7PickTileFormat(8, 0, 0, 0);
    const SLayerContext before = LayerContext;
    for (uint32_t depth : {0u, 1u, 3u, 16u})
    {
        Kq7PickTileFormat(depth, 1, 0, 0);
        EXPECT_EQ(std::memcmp(&before, &LayerContext, sizeof before), 0) << depth;
    }
}

// Draws tile `tile` unflipped on line 0 with the Plain tile renderer and returns the first pixel's colour.
uint16_t DrawFirstPixel(uint32_t tileWord)
{
    DrawContext.Target[0] = 0;
    DrawContext.TargetDepth[0] = 0;
    Kq7RenderTileNormalPlain(tileWord, 0, 0, 1);
    return DrawContext.Target[0];
}

TEST_F(Tiles, ACachedTileIsDecodedAgainAfterAVRAMWriteThroughThePort)
{
    Kq7PickTileFormat(2, 0, 0, 0);
    const uint32_t tile = 0x123, address = tile * 16;
    std::vector<uint8_t> pixels(64, 0);
    PutTile(address, 2, pixels.data());
    uint8_t* state = VideoState.TileCacheState[0];

    // Blank: state 2, nothing drawn, however often.
    EXPECT_EQ(DrawFirstPixel(tile), 0);
    EXPECT_EQ(state[tile], TileBlank);
    Memory.VideoRAM[address] = 0x80; // behind the port's back: the cache still says blank
    EXPECT_EQ(DrawFirstPixel(tile), 0);

    // A byte written through the data port makes the tile decode again.
    PPU.VMA = SPPUVMA{};
    PPU.VMA.Increment = 1;
    PPU.VMA.Address = static_cast<uint16_t>(address / 2);
    Kq7WriteVRAMData(0x80, false, false); // plane 0 of row 0: pixel 0 becomes 1
    EXPECT_EQ(state[tile], TileNotDecoded);
    EXPECT_EQ(DrawFirstPixel(tile), HostColour(1));
    EXPECT_EQ(state[tile], TileHasPixels);

    PPU.VMA.Address = static_cast<uint16_t>(address / 2);
    Kq7WriteVRAMData(0x80, true, false); // plane 1: pixel 0 becomes 3
    EXPECT_EQ(DrawFirstPixel(tile), HostColour(3));
}

TEST_F(Tiles, AWriteToTheNextTileRefreshesAHiresTileThatShowsItsPixels)
{
    Kq7PickTileFormat(4, 1, 1, 0); // even pixels: pixels 4-7 of the entry come from the next tile
    const uint32_t tile = 40, next = (tile + 1) * 32;
    std::vector<uint8_t> pixels(64, 0);
    PutTile(tile * 32, 4, pixels.data());
    PutTile(next, 4, pixels.data());
    Kq7RenderTileNormalPlain(tile, 0, 0, 1);
    EXPECT_EQ(VideoState.TileCacheState[5][tile], TileBlank);

    // Pixel 0 of the next tile is the entry's pixel 4.
    PPU.VMA = SPPUVMA{};
    PPU.VMA.Increment = 1;
    PPU.VMA.Address = static_cast<uint16_t>(next / 2);
    Kq7WriteVRAMData(0x80, false, false);
    Kq7RenderTileNormalPlain(tile, 0, 0, 1);
    EXPECT_EQ(DrawContext.Target[4], HostColour(1));
    EXPECT_EQ(VideoState.TileCacheState[5][tile], TileHasPixels);
}

} // namespace
} // namespace video_test
