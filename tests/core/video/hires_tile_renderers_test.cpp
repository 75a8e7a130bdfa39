// The hi-res tile-based members (Tile, ClippedTile and MosaicPixel at the widths Hires and HiresInterlace):
// pixel pairs with the sub-screen in the even column and the tile in the odd one, the rows of interlaced
// fields, cuts, mosaic samples, the depth rule on the even byte, the hi-res tile formats; and the relations
// to the normal members and between the two widths, over random tiles, flips, depths and sub-screens in
// small buffers with guard pixels around them.
#include <algorithm>
#include <random>

#include "tests/core/video/hires_canvas.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

// A sub-screen pixel that tells where it lies: distinct from every host colour.
uint16_t SubColour(uint32_t i)
{
    return static_cast<uint16_t>(0x1000 + (i & 0xFFF));
}

// The counting tile (pixel value 8 x row + column + 1) as 8-bpp tile 2, and a sub-screen of SubColour.
class HiresWalk : public Render
{
  protected:
    static constexpr uint32_t kTile = 2;
    void SetUp() override
    {
        Render::SetUp();
        std::vector<uint8_t> pixels = CountingTile();
        PutTile(kTile * 64, 8, pixels.data());
        Reset();
    }

    void Reset()
    {
        ClearTarget();
        for (uint32_t i = 0; i < 20 * kRow; i++)
            DrawContext.SubScreenBuffer[i] = SubColour(i);
    }

    // Pair k of line l from `offset`: the even column shows the sub-screen pixel and the odd one `colour`,
    // both depth bytes DepthWrite; or the pair is untouched.
    void ExpectPair(int32_t offset, uint32_t l, int32_t k, bool drawn, uint16_t colour = 0)
    {
        const int32_t e = offset + static_cast<int32_t>(l * kRow) + 2 * k;
        SCOPED_TRACE(testing::Message() << "line " << l << " pair " << k);
        if (drawn)
        {
            EXPECT_EQ(Target()[e], SubColour(static_cast<uint32_t>(e)));
            EXPECT_EQ(Target()[e + 1], colour);
            EXPECT_EQ(Depth()[e], DrawContext.DepthWrite);
            EXPECT_EQ(Depth()[e + 1], DrawContext.DepthWrite);
        }
        else
        {
            EXPECT_EQ(Target()[e], 0);
            EXPECT_EQ(Target()[e + 1], 0);
            EXPECT_EQ(Depth()[e], 0);
            EXPECT_EQ(Depth()[e + 1], 0);
        }
    }
};

uint16_t ColourOf(uint32_t row, uint32_t column)
{
    return HostColour(8 * row + column + 1);
}

TEST_F(HiresWalk, RowsAndPairsFollowFlipsFieldsAndCuts)
{
    struct Case
    {
        bool interlace;
        uint32_t flips; // tile-word bits 15-14
        uint32_t startRow;
        uint8_t fieldLine;
        int32_t lines;
        uint32_t first, count;          // 0, 8: the Tile member
        std::vector<uint32_t> rows;     // tile row shown on each line
        std::vector<int32_t> positions; // pairs drawn, each from tile column k, or 7 - k under h-flip
    };
    const std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
    for (const Case& c : {
             Case{false, 0, 0, 0, 1, 0, 8, {0}, all},
             Case{false, 1, 56, 0, 1, 0, 8, {7}, all}, // byte 7 lands in the first pair
             Case{false, 0, 8, 0, 3, 0, 8, {1, 2, 3}, all},
             Case{false, 2, 8, 0, 3, 0, 8, {6, 5, 4}, all},
             Case{false, 3, 0, 8, 8, 0, 8, {7, 6, 5, 4, 3, 2, 1, 0}, all}, // FieldLine is not read
             Case{true, 0, 8, 0, 3, 0, 8, {2, 4, 6}, all},
             Case{true, 2, 8, 0, 3, 0, 8, {5, 3, 1}, all},
             Case{true, 2, 0, 8, 2, 0, 8, {6, 4}, all},
             Case{true, 3, 0, 0, 4, 0, 8, {7, 5, 3, 1}, all},
             Case{true, 1, 24, 8, 1, 0, 8, {7}, all},
             Case{false, 0, 0, 0, 2, 3, 2, {0, 1}, {3, 4}},
             Case{false, 0, 0, 0, 1, 5, 9, {0}, {5, 6, 7}}, // the run ends after pixel 7
             Case{true, 0, 0, 8, 2, 6, 5, {1, 3}, {6, 7}},
             Case{false, 1, 0, 0, 1, 2, 3, {0}, {2, 3, 4}}, // bytes 5, 4, 3 of the flipped entry
             Case{false, 2, 16, 0, 2, 0, 3, {5, 4}, {0, 1, 2}},
             Case{true, 1, 8, 8, 2, 3, 2, {3, 5}, {3, 4}},
             Case{false, 0, 0, 0, 1, 8, 1, {}, {}}, // start pixel past the tile
             Case{true, 0, 0, 0, 1, 8, 1, {}, {}},
             Case{false, 0, 0, 0, 1, 2, 0, {}, {}}, // width 0
             Case{true, 0, 0, 0, 1, 0, 0, {}, {}},
             Case{false, 0, 0, 0, 0, 0, 8, {}, {}}, // no lines: decoded, palettes set, nothing drawn
             Case{true, 0, 0, 0, -1, 0, 8, {}, {}},
             Case{false, 0, 0, 0, 0, 2, 3, {}, {}},
             Case{true, 0, 0, 0, -3, 2, 3, {}, {}},
         })
    {
        Reset();
        LayerContext.FieldLine = c.fieldLine;
        VideoState.TileCacheState[2][kTile] = TileNotDecoded;
        DrawContext.TruePalette = DrawContext.ActivePalette = nullptr;
        const uint32_t word = kTile | c.flips << 14;
        const int32_t offset = 2 * kRow + 2 * 20;
        const int row = c.interlace ? 0 : 1; // 0: the HiresInterlace rows, 1: the Hires rows
        if (c.first == 0 && c.count == 8)
            (row ? Kq7RenderTileHiresPlain : Kq7RenderTileHiresInterlacePlain)(word, offset, c.startRow,
                                                                               c.lines);
        else
            (row ? Kq7RenderClippedTileHiresPlain : Kq7RenderClippedTileHiresInterlacePlain)(
                word, offset, c.first, c.count, c.startRow, c.lines);
        SCOPED_TRACE(testing::Message()
                     << "interlace " << c.interlace << " flips " << c.flips << " start row " << c.startRow
                     << " field " << int(c.fieldLine) << " lines " << c.lines << " first " << c.first
                     << " count " << c.count);
        EXPECT_EQ(VideoState.TileCacheState[2][kTile], TileHasPixels);
        EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
        EXPECT_EQ(DrawContext.ActivePalette, VideoState.HostPalette);
        for (uint32_t l = 0; l < 9; l++)
            for (int32_t k = -2; k < 10; k++)
            {
                const bool drawn = l < c.rows.size() &&
                                   std::find(c.positions.begin(), c.positions.end(), k) != c.positions.end();
                ExpectPair(offset, l, k, drawn, drawn ? ColourOf(c.rows[l], (c.flips & 1) ? 7 - k : k) : 0);
            }
        // Nothing on the lines above the call.
        for (uint32_t i = 0; i < 2 * kRow; i++)
            ASSERT_EQ(Depth()[i], 0) << i;
    }
}

// The even depth byte alone decides; both bytes take the value written; transparent pixels leave the pair.
TEST_F(HiresWalk, TheEvenDepthByteAloneBlocksAPair)
{
    std::vector<uint8_t> pixels = CountingTile();
    pixels[3] = 0;
    PutTile(kTile * 64, 8, pixels.data());
    VideoState.TileCacheState[2][kTile] = TileNotDecoded;
    struct Case
    {
        uint8_t even, odd, test;
        bool drawn;
    };
    for (const Case& c : {Case{0x30, 0x00, 0x30, false}, Case{0x31, 0x00, 0x30, false},
                          Case{0x2F, 0xFF, 0x30, true}, Case{0x00, 0x30, 0x30, true}})
        for (int family = 0; family < 3; family++)
        {
            Reset();
            DrawContext.DepthTest = c.test;
            for (int32_t k = 0; k < 8; k++)
            {
                Depth()[2 * k] = c.even;
                Depth()[2 * k + 1] = c.odd;
                Target()[2 * k] = Target()[2 * k + 1] = 0x0BAD;
            }
            if (family == 0)
                Kq7RenderTileHiresAdd(kTile, 0, 0, 1);
            else if (family == 1)
                Kq7RenderClippedTileHiresInterlaceSubtract(kTile, 0, 0, 8, 0, 1);
            else
                Kq7RenderMosaicPixelHiresAddSubHalf(kTile, 0, 0, 0, 8, 1);
            for (int32_t k = 0; k < 8; k++)
            {
                // The mosaic block shows pixel 0 throughout; the tile members skip transparent pixel 3.
                const bool drawn = c.drawn && (family == 2 || k != 3);
                SCOPED_TRACE(testing::Message() << "even " << int(c.even) << " odd " << int(c.odd)
                                                << " family " << family << " pair " << k);
                EXPECT_EQ(Depth()[2 * k], drawn ? DrawContext.DepthWrite : c.even);
                EXPECT_EQ(Depth()[2 * k + 1], drawn ? DrawContext.DepthWrite : c.odd);
                EXPECT_EQ(Target()[2 * k] != 0x0BAD, drawn);
                EXPECT_EQ(Target()[2 * k + 1] != 0x0BAD, drawn);
            }
        }
}

TEST_F(HiresWalk, AClippedTileMayStartLeftOfTheLine)
{
    // Pixel 0 of the tile lies three columns before line 1; pixels 3 to 7 land on its columns 0 to 4.
    const int32_t offset = static_cast<int32_t>(kRow) - 6;
    Kq7RenderClippedTileHiresAdd(kTile, offset, 3, 5, 0, 1);
    Kq7RenderClippedTileHiresInterlaceAdd(kTile, offset + static_cast<int32_t>(2 * kRow), 3, 5, 0, 1);
    for (uint32_t line : {1u, 3u})
    {
        for (uint32_t x = 0; x < 16; x++)
            EXPECT_EQ(Depth()[line * kRow + x], x < 10 ? 0x2B : 0) << line << " " << x;
        for (uint32_t x = kRow - 8; x < kRow; x++)
            EXPECT_EQ(Depth()[(line - 1) * kRow + x], 0) << line << " " << x;
    }
}

TEST_F(HiresWalk, ClippedColoursDrawBlackInBothColumns)
{
    DrawContext.ColoursClipped = 1;
    for (uint32_t x = 0; x < 16; x++)
        Target()[x] = 0x7FFF;
    Kq7RenderClippedTileHiresPlain(kTile, 0, 2, 3, 0, 1);
    EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
    EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
    for (uint32_t x = 0; x < 16; x++)
    {
        const bool drawn = x >= 4 && x < 10;
        EXPECT_EQ(Target()[x], drawn ? 0 : 0x7FFF) << x;
        EXPECT_EQ(Depth()[x], drawn ? 0x2B : 0) << x;
    }
}

TEST_F(HiresWalk, MosaicPixelFillsItsBlockWithOneSample)
{
    struct Case
    {
        bool interlace;
        uint32_t flips, startRow;
        uint8_t fieldLine;
        uint32_t pixel;
        int32_t width, lines;
        uint32_t row, column; // of the sample
    };
    for (const Case& c : {
             Case{true, 0, 8, 8, 2, 3, 2, 3, 2},  // byte 24 + start pixel
             Case{true, 2, 8, 8, 2, 3, 2, 4, 2},  // byte 32 + start pixel
             Case{true, 1, 0, 0, 2, 3, 2, 0, 5},  // byte 5 of the flipped entry
             Case{true, 0, 0, 8, 6, 12, 3, 1, 6}, // past the tile column's edge, all one sample
             Case{false, 1, 0, 0, 2, 4, 1, 0, 5},
             Case{false, 2, 8, 8, 0, 2, 4, 6, 0}, // FieldLine is not read, rows never step
             Case{false, 0, 56, 0, 7, 16, 16, 7, 7}, Case{false, 0, 0, 0, 0, 0, 4, 0, 0}, // no pairs
             Case{true, 0, 0, 0, 0, 4, 0, 0, 0},                                          // no lines
         })
    {
        Reset();
        LayerContext.FieldLine = c.fieldLine;
        VideoState.TileCacheState[2][kTile] = TileNotDecoded;
        DrawContext.TruePalette = nullptr;
        const int32_t offset = static_cast<int32_t>(kRow) + 10;
        Depth()[offset + 4] = 0x30; // the third pair is covered, the rest of the block drawn
        (c.interlace ? Kq7RenderMosaicPixelHiresInterlacePlain : Kq7RenderMosaicPixelHiresPlain)(
            kTile | c.flips << 14, offset, c.startRow, c.pixel, c.width, c.lines);
        SCOPED_TRACE(testing::Message()
                     << "interlace " << c.interlace << " flips " << c.flips << " start row " << c.startRow
                     << " field " << int(c.fieldLine) << " pixel " << c.pixel);
        EXPECT_EQ(VideoState.TileCacheState[2][kTile], TileHasPixels);
        EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
        for (uint32_t l = 0; l < 18; l++)
            for (int32_t k = -1; k < 18; k++)
            {
                if (l == 0 && k == 2)
                {
                    EXPECT_EQ(Depth()[offset + 4], 0x30);
                    EXPECT_EQ(Target()[offset + 4] | Target()[offset + 5], 0);
                    continue;
                }
                const bool drawn = static_cast<int32_t>(l) < c.lines && k >= 0 && k < c.width;
                ExpectPair(offset, l, k, drawn, ColourOf(c.row, c.column));
            }
    }
}

TEST_F(HiresWalk, ATransparentSampleLeavesTheWholeBlock)
{
    std::vector<uint8_t> pixels = CountingTile();
    pixels[8 * 3 + 2] = 0;
    PutTile(kTile * 64, 8, pixels.data());
    VideoState.TileCacheState[2][kTile] = TileNotDecoded;
    LayerContext.FieldLine = 8;
    Kq7RenderMosaicPixelHiresInterlaceAdd(kTile, 0, 8, 2, 16, 16);
    Kq7RenderMosaicPixelHiresSubtract(kTile, 0, 24, 2, 16, 16);
    for (uint32_t i = 0; i < 17 * kRow; i++)
        ASSERT_EQ(Depth()[i], 0) << i;
}

// BG mode 5's main screen: position k of a tile shows pixel 2k + 1 of the 16-pixel pair of tiles n and
// n + 1, or under h-flip pixel 14 - 2k; with mosaic the sample is pixel 2x of the pair, or 15 - 2x.
TEST_F(HiresWalk, HiresTileFormatsShowTheirParityOfTheTilePair)
{
    // Tiles 5 and 6 at 4 bpp: pixel j (0-15) of every row of the pair has value j; pixel 0 is transparent.
    std::vector<uint8_t> left(64), right(64);
    for (uint32_t r = 0; r < 8; r++)
        for (uint32_t j = 0; j < 8; j++)
        {
            left[8 * r + j] = static_cast<uint8_t>(j);
            right[8 * r + j] = static_cast<uint8_t>(8 + j);
        }
    PutTile(5 * 32, 4, left.data());
    PutTile(6 * 32, 4, right.data());
    for (int flipped = 0; flipped < 2; flipped++)
        for (int interlace = 0; interlace < 2; interlace++)
        {
            Reset();
            Kq7PickTileFormat(4, 1, 0, 0);
            const uint32_t word = 5 | (flipped ? 0x4000 : 0);
            (interlace ? Kq7RenderTileHiresInterlacePlain : Kq7RenderTileHiresPlain)(word, 0, 0, 1);
            for (int32_t k = 0; k < 8; k++)
            {
                const int32_t pixel = flipped ? 14 - 2 * k : 2 * k + 1;
                ExpectPair(0, 0, k, pixel != 0, HostColour(static_cast<uint32_t>(pixel)));
            }
            Reset();
            Kq7PickTileFormat(4, 1, 0, 1);
            (interlace ? Kq7RenderMosaicPixelHiresInterlacePlain : Kq7RenderMosaicPixelHiresPlain)(word, 0, 0,
                                                                                                   3, 2, 1);
            ExpectPair(0, 0, 1, true, HostColour(flipped ? 15 - 6 : 6));
        }

    // A tile whose odd pixels are all 0 is skipped unflipped, even columns included, and drawn h-flipped.
    std::vector<uint8_t> evenOnly(64, 0);
    evenOnly[8 * 0 + 2] = 9;
    PutTile(9 * 32, 4, evenOnly.data());
    Reset();
    Kq7PickTileFormat(4, 1, 0, 0);
    Kq7RenderTileHiresPlain(9, 0, 0, 1);
    EXPECT_EQ(VideoState.TileCacheState[6][9], TileBlank);
    for (int32_t k = 0; k < 8; k++)
        ExpectPair(0, 0, k, false);
    Kq7RenderTileHiresPlain(9 | 0x4000, 0, 0, 1);
    EXPECT_EQ(VideoState.TileCacheState[5][9], TileHasPixels);
    ExpectPair(0, 0, 6, true, HostColour(9)); // pixel 2 of the pair, mirrored: 14 - 2 x 6
}

TEST_F(HiresWalk, TheTileAddressWrapsAtTheEndOfVRAM)
{
    Kq7PickTileFormat(4, 0, 0, 0);
    std::vector<uint8_t> pixels(64, 5);
    struct Case
    {
        uint32_t tileBase, nameSelect, word, address;
    };
    for (const Case& c : {Case{0xC000, 0, 0x3FF, 0x3FE0}, Case{0xE000, 0x4000, 0x1FF, 0x5FE0},
                          Case{0xA000, 0, 0x3FF, 0x1FE0}})
        for (int interlace = 0; interlace < 2; interlace++)
        {
            std::memset(Memory.VideoRAM, 0, 0x10000);
            std::memset(VideoState.TileCacheState[1], 0, kTileCacheStateBytes[1]);
            PutTile(c.address, 4, pixels.data());
            LayerContext.TileBase = c.tileBase;
            LayerContext.NameSelect = c.nameSelect;
            Reset();
            (interlace ? Kq7RenderTileHiresInterlacePlain : Kq7RenderTileHiresPlain)(c.word, 0, 0, 1);
            SCOPED_TRACE(testing::Message() << std::hex << "word " << c.word << " interlace " << interlace);
            ExpectPair(0, 0, 0, true, HostColour(5));
            EXPECT_EQ(VideoState.TileCacheState[1][c.address >> 5], TileHasPixels);
        }
}

TEST_F(HiresWalk, ABlankTileEndsTheCallBeforeThePalettes)
{
    Memory.RegisterShadow[0x2130] = 0x01;
    Kq7PickTileFormat(8, 0, 0, 0);
    VideoState.DirectColourStale = 1;
    const uint16_t marker[1] = {0};
    for (int member = 0; member < 6; member++)
    {
        DrawContext.TruePalette = DrawContext.ActivePalette = marker;
        VideoState.TileCacheState[2][9] = TileNotDecoded;
        switch (member)
        {
        case 0:
            Kq7RenderTileHiresAdd(9, 0, 0, 8);
            break;
        case 1:
            Kq7RenderTileHiresInterlaceAdd(9, 0, 0, 4);
            break;
        case 2:
            Kq7RenderClippedTileHiresPlain(9, 0, 0, 8, 0, 8);
            break;
        case 3:
            Kq7RenderClippedTileHiresInterlacePlain(9, 0, 0, 8, 0, 4);
            break;
        case 4:
            Kq7RenderMosaicPixelHiresSubtract(9, 0, 0, 0, 4, 4);
            break;
        default:
            Kq7RenderMosaicPixelHiresInterlaceSubtract(9, 0, 0, 0, 4, 4);
            break;
        }
        EXPECT_EQ(VideoState.TileCacheState[2][9], TileBlank) << member;
        EXPECT_EQ(DrawContext.TruePalette, marker) << member;
        EXPECT_EQ(DrawContext.ActivePalette, marker) << member;
        EXPECT_EQ(VideoState.DirectColourStale, 1) << member;
    }
    // A tile with pixels rebuilds the stale direct colours even when it draws no line.
    std::vector<uint8_t> pixels(64, 0x07);
    PutTile(10 * 64, 8, pixels.data());
    Kq7RenderTileHiresInterlacePlain(10 | 3 << 10, 0, 0, 0);
    EXPECT_EQ(VideoState.DirectColourStale, 0);
    EXPECT_EQ(DrawContext.TruePalette, DirectColourPalettes[3]);
    for (uint32_t i = 0; i < 8 * kRow; i++)
        ASSERT_EQ(Depth()[i], 0) << i;
}

// The backdrop fills a pair only where its even depth byte is 0, whatever the odd one holds; its lines are
// LineStride apart from the offset; a second call over the same lines and span changes nothing.
TEST_F(HiresWalk, TheBackdropFillsPairsWhoseEvenDepthByteIsZero)
{
    VideoState.HostPalette[0] = 0x0C63;
    DrawContext.LineStride = 2 * kRow; // as in an interlaced frame: every other buffer row
    DrawContext.FirstLine = 5;
    DrawContext.LastLine = 6;
    const int32_t offset = 40; // the callers pass FirstLine x LineStride; the renderer only counts lines
    struct Pair
    {
        uint32_t x;
        uint8_t even, odd;
        bool drawn;
    };
    const std::vector<Pair> pairs = {{3, 0x00, 0x00, true}, {4, 0x00, 0x27, true}, {5, 0x27, 0x00, false},
                                     {6, 0x01, 0x00, false}, {7, 0x00, 0xFF, true}};
    for (uint32_t line = 0; line < 2; line++)
        for (const Pair& p : pairs)
        {
            const int32_t e = offset + static_cast<int32_t>(line * 2 * kRow + 2 * p.x);
            Depth()[e] = p.even;
            Depth()[e + 1] = p.odd;
            Target()[e] = Target()[e + 1] = 0x7BAD;
        }
    std::vector<uint16_t> after;
    for (int call = 0; call < 2; call++)
    {
        Kq7RenderBackdropHiresPlain(offset, 3, 8);
        if (call == 1)
        {
            EXPECT_EQ(screen, after) << "the second call changed the picture";
            break;
        }
        after = screen;
        for (uint32_t line = 0; line < 2; line++)
            for (const Pair& p : pairs)
            {
                const int32_t e = offset + static_cast<int32_t>(line * 2 * kRow + 2 * p.x);
                SCOPED_TRACE(testing::Message() << "line " << line << " x " << p.x);
                EXPECT_EQ(Target()[e], p.drawn ? SubColour(static_cast<uint32_t>(e)) : 0x7BAD);
                EXPECT_EQ(Target()[e + 1], p.drawn ? 0x0C63 : 0x7BAD);
                EXPECT_EQ(Depth()[e], p.drawn ? 1 : p.even);
                EXPECT_EQ(Depth()[e + 1], p.drawn ? 1 : p.odd);
            }
        // Nothing on the rows between the lines, nor outside the span.
        for (uint32_t i = 0; i < 6 * kRow; i++)
        {
            const int32_t rel = static_cast<int32_t>(i) - offset;
            const bool inSpan = rel >= 0 && (rel % (2 * kRow)) >= 6 && (rel % (2 * kRow)) < 16 &&
                                rel / static_cast<int32_t>(2 * kRow) < 2;
            if (!inSpan)
            {
                ASSERT_EQ(Depth()[i], 0) << i;
            }
        }
    }

    // No lines or an empty span: nothing drawn, the palettes set all the same.
    Reset();
    DrawContext.ColoursClipped = 1;
    for (uint32_t left : {9u, 10u})
    {
        DrawContext.TruePalette = DrawContext.ActivePalette = nullptr;
        DrawContext.FirstLine = left == 9 ? 7 : 0;
        DrawContext.LastLine = left == 9 ? 6 : 3;
        Kq7RenderBackdropHiresAdd(0, left, 10);
        EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
        EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
    }
    for (uint32_t i = 0; i < 8 * kRow; i++)
        ASSERT_EQ(Depth()[i], 0) << i;
}

// ---------------------------------------------------------------------------------------------------------
// Relations over random state

// Random 4-bpp tiles (sparse: many transparent pixels) and palette; Canvas buffers replace the screen.
class HiresRelations : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        allocatedSub_ = DrawContext.SubScreenBuffer;
        allocatedSubDepth_ = DrawContext.SubDepthBuffer;
        Kq7PickTileFormat(4, 0, 0, 0);
        std::mt19937 fill(21);
        for (uint32_t i = 0; i < 0x10000; i++)
            Memory.VideoRAM[i] = static_cast<uint8_t>(fill() & fill());
        for (uint32_t i = 0; i < 256; i++)
            VideoState.HostPalette[i] = static_cast<uint16_t>(fill() & 0x7FFF);
        DrawContext.FixedColour = 0x1CE7;
        DrawContext.DepthTest = 0x30;
        DrawContext.DepthWrite = 0x22;
    }
    void TearDown() override
    {
        DrawContext.SubScreenBuffer = allocatedSub_;
        DrawContext.SubDepthBuffer = allocatedSubDepth_;
        Render::TearDown();
    }

  private:
    uint16_t* allocatedSub_ = nullptr;
    uint8_t* allocatedSubDepth_ = nullptr;
};

// Odd columns of every hi-res tile-based and backdrop member equal the Normal member's output given the
// sub-screen read at the even column; the sub-screen's odd entries change nothing; no guard is touched.
TEST_F(HiresRelations, OddColumnsAreTheNormalMembersDrawing)
{
    std::mt19937 random(31);
    for (int column = 0; column < kRendererColumns; column++)
        for (uint32_t trial = 0; trial < 64; trial++)
        {
            Canvas normal(24, 8, 8), wide(48, 8, 8);
            const uint8_t family = trial % 4;
            RandomState(random, normal, wide, {family == 3 ? uint8_t{1} : DrawContext.DepthWrite});
            const Canvas normalBefore = normal, wideBefore = wide;
            DrawContext.ColoursClipped = static_cast<uint8_t>(random() % 3 == 0);
            const uint32_t word = random() & 0xFFFF;
            const uint32_t rowOffset = 8 * (random() % 8);
            const int32_t lines = static_cast<int32_t>(random() % (9 - rowOffset / 8));
            const uint32_t first = random() % 9, count = random() % 9, pixel = random() % 8;
            const int32_t x = static_cast<int32_t>(random() % 8), width = static_cast<int32_t>(random() % 17);
            const uint32_t firstLine = random() % 8, lastLine = random() % 8;
            const uint32_t left = random() % 25, right = random() % 25;
            const auto& t = RendererTable;
            auto draw = [&](int normalRow, Canvas& c, int32_t step)
            {
                c.Bind();
                const int row = step == 1 ? normalRow : normalRow + 16;
                switch (family)
                {
                case 0:
                    t[row][column].Tile(word, step * x, rowOffset, lines);
                    break;
                case 1:
                    t[row + 1][column].ClippedTile(word, step * x, first, count, rowOffset, lines);
                    break;
                case 2:
                    t[row + 2][column].MosaicPixel(word, step * x, rowOffset, pixel,
                                                   std::min(width, normal.width - x), lines);
                    break;
                default:
                    DrawContext.FirstLine = firstLine;
                    DrawContext.LastLine = lastLine;
                    t[step == 1 ? RowBackdropNormal : RowBackdropHires][column].Backdrop(
                        c.Offset(static_cast<int32_t>(firstLine), 0), left, right);
                    break;
                }
            };
            draw(RowTileNormal, normal, 1);
            DrawIgnoringOddSubScreen(random, wide, [&](Canvas& c) { draw(RowTileNormal, c, 2); });
            SCOPED_TRACE(testing::Message() << "column " << column << " trial " << trial << " family "
                                            << int(family) << " clipped " << int(DrawContext.ColoursClipped));
            ExpectOddColumnsAreTheNormalDrawing(normalBefore, normal, wideBefore, wide);
            normal.ExpectGuardsUntouched();
            wide.ExpectGuardsUntouched();
        }
}

TEST_F(HiresRelations, ClippedTilesCoveringATileEqualOneTileCall)
{
    std::mt19937 random(37);
    struct Width
    {
        int tile;
        bool interlace;
    };
    for (const Width& w : {Width{RowTileHires, false}, Width{RowTileHiresInterlace, true}})
        for (int column = 0; column < kRendererColumns; column++)
            for (uint32_t trial = 0; trial < 24; trial++)
            {
                Canvas a(16, 8, 8), b(16, 8, 8);
                Canvas dummy(8, 8, 8);
                RandomState(random, dummy, a, {DrawContext.DepthWrite});
                b = a;
                Canvas c = a;
                DrawContext.ColoursClipped = static_cast<uint8_t>(trial % 4 == 0);
                LayerContext.FieldLine = static_cast<uint8_t>(8 * (random() % 2));
                const uint32_t word = random() & 0xFFFF;
                const uint32_t rows = w.interlace ? 4 : 8;
                const uint32_t rowOffset = 8 * (random() % rows);
                const int32_t lines = static_cast<int32_t>(1 + random() % (rows - rowOffset / 8));
                const uint32_t cut = 1 + random() % 7;
                const auto& t = RendererTable;
                a.Bind();
                t[w.tile][column].Tile(word, 0, rowOffset, lines);
                b.Bind();
                t[w.tile + 1][column].ClippedTile(word, 0, 0, 8, rowOffset, lines);
                c.Bind();
                t[w.tile + 1][column].ClippedTile(word, 0, cut, 8 - cut, rowOffset, lines);
                t[w.tile + 1][column].ClippedTile(word, 0, 0, cut, rowOffset, lines);
                SCOPED_TRACE(testing::Message() << "interlace " << w.interlace << " column " << column
                                                << " trial " << trial << " cut " << cut);
                EXPECT_TRUE(a.SameDrawing(b));
                EXPECT_TRUE(a.SameDrawing(c));
                a.ExpectGuardsUntouched();
            }
}

// A Tile call of a pair width draws its rows eight pixels at once; a ClippedTile call over the whole tile draws
// them column by column. Both agree on rows fully drawn (an opaque tile over undrawn pairs), partly drawn
// (transparent pixels or depth tests that fail) and not drawn (every depth test fails), whatever the odd
// depth bytes hold.
TEST_F(HiresRelations, AWholeTileRowOfAPairWidthEqualsItsColumnByColumnDrawing)
{
    constexpr uint32_t kOpaque = 5; // every pixel of the tile not 0
    std::vector<uint8_t> pixels(64);
    for (uint32_t i = 0; i < 64; i++)
        pixels[i] = static_cast<uint8_t>(1 + i % 15);
    PutTile(kOpaque * 32, 4, pixels.data());
    struct Width
    {
        int tile;
        uint32_t rows; // tile rows a field reads
    };
    enum class Depths
    {
        Undrawn, // every even depth byte 0: all pass
        Blocking, // every even depth byte at or above the test: none passes
        Mixed
    };
    struct Case
    {
        bool opaque;
        Depths depths;
        bool allDrawn, noneDrawn;
    };
    std::mt19937 random(43);
    for (const Width& w : {Width{RowTileHires, 8}, Width{RowTileHiresInterlace, 4}, Width{RowTileDoubleWidth, 8},
                           Width{RowTileInterlace, 4}})
        for (const Case& c : {Case{true, Depths::Undrawn, true, false}, Case{true, Depths::Blocking, false, true},
                              Case{true, Depths::Mixed, false, false}, Case{false, Depths::Undrawn, false, false},
                              Case{false, Depths::Mixed, false, false}})
            for (int column = 0; column < kRendererColumns; column++)
                for (uint32_t trial = 0; trial < 4; trial++)
                {
                    Canvas a(16, 8, 8), dummy(8, 8, 8);
                    RandomState(random, dummy, a, {DrawContext.DepthWrite});
                    for (int32_t l = 0; l < a.lines; l++)
                        for (int32_t x = 0; x < a.width; x += 2)
                        {
                            uint8_t& even = a.depth[a.At(l, x)];
                            if (c.depths == Depths::Undrawn)
                                even = 0;
                            else if (c.depths == Depths::Blocking)
                                even = static_cast<uint8_t>(DrawContext.DepthTest + random() % 8);
                            else if (random() % 2)
                                even = random() % 2 ? 0 : 0x3F;
                        }
                    Canvas b = a;
                    const Canvas before = a;
                    DrawContext.ColoursClipped = 0;
                    LayerContext.FieldLine = static_cast<uint8_t>(8 * (random() % 2));
                    const uint32_t word =
                        c.opaque ? (random() & 0xDC00) | kOpaque : (random() & 0xFFFF);
                    const uint32_t rowOffset = 8 * (random() % w.rows);
                    const int32_t lines = static_cast<int32_t>(w.rows - rowOffset / 8);
                    const auto& t = RendererTable;
                    a.Bind();
                    t[w.tile][column].Tile(word, 0, rowOffset, lines);
                    b.Bind();
                    t[w.tile + 1][column].ClippedTile(word, 0, 0, 8, rowOffset, lines);
                    SCOPED_TRACE(testing::Message() << "row " << w.tile << " opaque " << c.opaque << " depths "
                                                    << int(c.depths) << " column " << column << " trial " << trial);
                    EXPECT_TRUE(a.SameDrawing(b));
                    a.ExpectGuardsUntouched();
                    for (int32_t l = 0; l < lines; l++)
                        for (int32_t x = 0; x < a.width; x++)
                        {
                            const size_t at = a.At(l, x);
                            if (c.allDrawn)
                            {
                                ASSERT_EQ(a.depth[at], DrawContext.DepthWrite) << "line " << l << " x " << x;
                            }
                            if (c.noneDrawn)
                            {
                                ASSERT_EQ(a.depth[at], before.depth[at]) << "line " << l << " x " << x;
                                ASSERT_EQ(a.target[at], before.target[at]) << "line " << l << " x " << x;
                            }
                        }
                }
}

// A HiresInterlace Tile or ClippedTile call (start row 8k, field f) is, line j by line j, a one-line Hires
// call at start row 8(2(k + j) + f); a HiresInterlace MosaicPixel call is the Hires one at 8(2k + f).
TEST_F(HiresRelations, InterlacedMembersAreHiresMembersAtTheRowsOfTheirField)
{
    std::mt19937 random(41);
    for (int column = 0; column < kRendererColumns; column++)
        for (uint32_t k = 0; k < 4; k++)
            for (uint32_t f = 0; f < 2; f++)
                for (uint32_t flips = 0; flips < 4; flips++)
                    for (int family = 0; family < 3; family++)
                    {
                        Canvas interlaced(32, 4, 8), dummy(16, 4, 8);
                        RandomState(random, dummy, interlaced, {DrawContext.DepthWrite});
                        Canvas hires = interlaced;
                        DrawContext.ColoursClipped = static_cast<uint8_t>(random() % 4 == 0);
                        LayerContext.FieldLine = static_cast<uint8_t>(8 * f);
                        const uint32_t word = (random() & 0x3DFF) | flips << 14;
                        const int32_t lines = static_cast<int32_t>(4 - k);
                        const uint32_t first = random() % 8, count = 1 + random() % 8, pixel = random() % 8;
                        const int32_t width = static_cast<int32_t>(1 + random() % 12);
                        const auto& t = RendererTable;
                        interlaced.Bind();
                        if (family == 0)
                            t[RowTileHiresInterlace][column].Tile(word, 2, 8 * k, lines);
                        else if (family == 1)
                            t[RowClippedTileHiresInterlace][column].ClippedTile(word, 2, first, count, 8 * k,
                                                                                lines);
                        else
                            t[RowMosaicPixelHiresInterlace][column].MosaicPixel(word, 2, 8 * k, pixel, width,
                                                                                lines);
                        hires.Bind();
                        if (family == 2)
                            t[RowMosaicPixelHires][column].MosaicPixel(word, 2, 8 * (2 * k + f), pixel, width,
                                                                       lines);
                        else
                            for (int32_t j = 0; j < lines; j++)
                            {
                                const uint32_t row = 8 * (2 * (k + static_cast<uint32_t>(j)) + f);
                                const int32_t offset = hires.Offset(j, 2);
                                if (family == 0)
                                    t[RowTileHires][column].Tile(word, offset, row, 1);
                                else
                                    t[RowClippedTileHires][column].ClippedTile(word, offset, first, count,
                                                                               row, 1);
                            }
                        SCOPED_TRACE(testing::Message() << "column " << column << " k " << k << " f " << f
                                                        << " flips " << flips << " family " << family);
                        EXPECT_TRUE(interlaced.SameDrawing(hires));
                        interlaced.ExpectGuardsUntouched();
                    }
}

} // namespace
} // namespace video_test
