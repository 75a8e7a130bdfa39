// The tile-based renderer families: the tile walk with flips and clipping, the depth rule, the palette step,
// mosaic blocks, and the relations between the widths (a double-width member is its normal twin doubled;
// an interlaced member reads the row of its field).
#include <random>

#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

using TileRenderers = Render;

// The counting tile (pixel value 8 x row + column + 1) as 8-bpp tile 2, with some transparent pixels.
class TileWalk : public Render
{
  protected:
    // An 8-bpp tile takes 64 bytes, so tile 2 starts at byte 128 of video memory. A non-zero
    // number also shows that the tile bits of the word are used.
    static constexpr uint32_t kTile = 2;
    void SetUp() override
    {
        Render::SetUp();
        std::vector<uint8_t> pixels = CountingTile();
        PutTile(kTile * 64, 8, pixels.data());
        ClearTarget();
    }
};

// Which tile pixel a target pixel shows: the pixel value's colour at that place, else untouched.
uint16_t ColourOf(uint32_t row, uint32_t column) { return HostColour(8 * row + column + 1); }

TEST_F(TileWalk, RowsAndColumnsFollowTheFlipsAndTheClipping)
{
    struct Case
    {
        // Bit 0 becomes tile-word bit 14, the horizontal flip, and bit 1 becomes bit 15, the
        // vertical flip.
        uint32_t flips; // tile-word bits 15-14
        // A row offset counts eight for each tile row, so 16 starts at row 2; with the vertical
        // flip the same offset starts at row 5, as 7 - 2.
        uint32_t tileRowOffset;
        int32_t lineCount;
        // Both count screen columns, before any flip. First pixel 6 with count 5 would end at 11
        // and is cut to columns 6 and 7. With a horizontal flip, first pixel 3 and count 2 still
        // draw columns 3 and 4, but show tile columns 4 and 3.
        uint32_t firstPixel, pixelCount; // 0, 8: the Tile member
        std::vector<uint32_t> rows;      // tile row read on each line
        std::vector<uint32_t> columns;   // screen columns drawn, each showing tile column c or 7 - c
    };
    const std::vector<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
    for (const Case& c : {
             Case{0, 0, 1, 0, 8, {0}, all},
             Case{0, 16, 3, 0, 8, {2, 3, 4}, all},
             Case{2, 16, 3, 0, 8, {5, 4, 3}, all}, // vertical flip: rows run upwards
             Case{1, 56, 1, 0, 8, {7}, all},       // horizontal flip: column 0 shows tile column 7
             Case{3, 0, 8, 0, 8, {7, 6, 5, 4, 3, 2, 1, 0}, all},
             Case{0, 0, 2, 6, 5, {0, 1}, {6, 7}}, // cut at column 7
             Case{1, 8, 1, 3, 2, {1}, {3, 4}},    // from tile columns 4 and 3
             Case{0, 0, 1, 8, 1, {}, {}},         // first pixel past the tile
             Case{0, 0, 1, 0, 0, {}, {}},
             Case{0, 0, 0, 0, 8, {}, {}},
             Case{0, 0, -1, 2, 3, {}, {}},
         })
    {
        ClearTarget();
        const uint32_t word = kTile | c.flips << 14;
        const int32_t offset = 3 * kRow + 40;
        const bool whole = c.firstPixel == 0 && c.pixelCount == 8;
        // Both pointers are cleared so that finding them set afterwards proves this call did it,
        // even in cases that draw no pixel.
        DrawContext.TruePalette = DrawContext.ActivePalette = nullptr;
        if (whole)
            Kq7RenderTileNormalPlain(word, offset, c.tileRowOffset, c.lineCount);
        else
            Kq7RenderClippedTileNormalPlain(word, offset, c.firstPixel, c.pixelCount, c.tileRowOffset,
                                            c.lineCount);
        SCOPED_TRACE(testing::Message()
                     << "flips " << c.flips << " row offset " << c.tileRowOffset << " lines " << c.lineCount
                     << " first " << c.firstPixel << " count " << c.pixelCount);
        // The palette step happens however little is drawn.
        EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
        EXPECT_EQ(DrawContext.ActivePalette, VideoState.HostPalette);
        for (uint32_t line = 0; line < 12; line++)
            for (uint32_t x = 32; x < 56; x++)
            {
                const uint32_t i = line * kRow + x;
                uint16_t expected = 0;
                const int32_t l = static_cast<int32_t>(line) - 3;
                const int32_t column = static_cast<int32_t>(x) - 40;
                if (l >= 0 && l < static_cast<int32_t>(c.rows.size()) &&
                    std::find(c.columns.begin(), c.columns.end(), column) != c.columns.end())
                    expected = ColourOf(c.rows[l], (c.flips & 1) ? 7 - column : column);
                ASSERT_EQ(Target()[i], expected) << "line " << line << " x " << x;
                // Colour and depth have to change together: a drawn pixel carries the depth value
                // to write, here 0x2B, and any other pixel keeps the 0 of the cleared target.
                ASSERT_EQ(Depth()[i], expected ? 0x2B : 0) << "line " << line << " x " << x;
            }
    }
}

TEST_F(TileWalk, DepthTestIsStrictAndTransparentPixelsLeaveEverything)
{
    std::vector<uint8_t> pixels = CountingTile();
    pixels[3] = 0;
    PutTile(kTile * 64, 8, pixels.data());
    // Video memory was rewritten without telling the tile cache. Marking the tile as not decoded
    // makes the next draw read the new pixels, with the hole at column 3, and not an earlier
    // decoded copy.
    VideoState.TileCacheState[2][kTile] = TileNotDecoded;
    struct Case
    {
        uint8_t before, test, write;
        bool drawn;
    };
    // A pixel is drawn only where DepthTest is greater than the depth already there: 0x10 over
    // 0x0F passes, 0x10 over 0x10 does not. The value stored is DepthWrite, which has no say in
    // the test: 0x05 is written although it is lower than the 0x0F it replaces.
    for (const Case& c : {Case{0x10, 0x10, 0x05, false}, Case{0x0F, 0x10, 0x05, true},
                          Case{0x0F, 0x10, 0x40, true}, Case{0x11, 0x10, 0x40, false}})
    {
        ClearTarget();
        std::memset(Depth(), c.before, 8);
        for (int i = 0; i < 8; i++)
            Target()[i] = 0x0BAD;
        DrawContext.DepthTest = c.test;
        DrawContext.DepthWrite = c.write;
        Kq7RenderTileNormalAdd(kTile, 0, 0, 1);
        for (uint32_t x = 0; x < 8; x++)
        {
            const bool drawn = c.drawn && x != 3;
            EXPECT_EQ(Depth()[x], drawn ? c.write : c.before) << x;
            // The blended colour is not worked out here; it is enough that a drawn pixel no longer
            // holds the marker 0x0BAD and any other still does.
            if (!drawn)
                EXPECT_EQ(Target()[x], 0x0BAD) << x;
            else
                EXPECT_NE(Target()[x], 0x0BAD) << x;
        }
    }
}

TEST_F(TileWalk, AClippedTileMayStartLeftOfTheBuffer)
{
    // Column 0 of the tile would lie three pixels before the buffer; pixels 3 to 7 land on 0 to 4.
    DrawContext.Target = DrawContext.ScreenBuffer + 16;
    // The depth pointer has to move by the same 16 elements as the target, since one offset
    // indexes both.
    DrawContext.TargetDepth = DrawContext.DepthBuffer + 16;
    // Offset -19 from element 16 puts the tile's column 0 at -3. First pixel 3 lands on element 0,
    // and count 5 ends at element 4. The offset has to be signed, and no pixel before the first
    // may be touched.
    Kq7RenderClippedTileNormalPlain(kTile, -19, 3, 5, 0, 1);
    for (uint32_t x = 0; x < 5; x++)
        EXPECT_EQ(screen[x], ColourOf(0, x + 3)) << x;
    EXPECT_EQ(screen[5], 0);
}

TEST_F(TileWalk, ClippedColoursDrawBlackWithTheNormalDepthRule)
{
    DrawContext.ColoursClipped = 1;
    // The right half gets a depth that the test value does not beat, so one row shows both a drawn
    // and a blocked group.
    std::memset(Depth() + 4, 0x30, 4);
    for (uint32_t x = 0; x < 8; x++)
        Target()[x] = 0x7FFF;
    Kq7RenderTileNormalPlain(kTile, 0, 0, 1);
    EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
    // Clipping swaps only the palette colours are read from; TruePalette still names the tile's
    // own. Whether a pixel is drawn depends on its value and not on its colour, so black pixels
    // still write their depth.
    EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
    for (uint32_t x = 0; x < 8; x++)
    {
        EXPECT_EQ(Target()[x], x < 4 ? 0 : 0x7FFF) << x;
        EXPECT_EQ(Depth()[x], x < 4 ? 0x2B : 0x30) << x;
    }
}

TEST_F(TileRenderers, TileAddressWrapsAndTakesTheSecondNameTable)
{
    Kq7PickTileFormat(4, 0, 0, 0);
    std::vector<uint8_t> pixels(64, 5);
    struct Case
    {
        // The address is the tile base plus 32 bytes a tile, plus NameSelect when bit 8 of the
        // tile number is set, cut to 16 bits. For word 0x1FF: 0xE000 + 0x3FE0 + 0x4000 = 0x15FE0,
        // which wraps to 0x5FE0.
        uint32_t tileBase, nameSelect, word, address;
    };
    for (const Case& c : {Case{0xC000, 0, 0x3FF, 0x3FE0}, Case{0, 0x2000, 0x100, 0x4000},
                          Case{0, 0, 0x100, 0x2000}, Case{0xE000, 0x4000, 0x1FF, 0x5FE0}})
    {
        std::memset(Memory.VideoRAM, 0, 0x10000);
        // Index 1 is the 4-bpp cache. Forgetting its tiles between cases makes each one decode
        // from the address under test, not reuse a result of the case before.
        std::memset(VideoState.TileCacheState[1], 0, kTileCacheStateBytes[1]);
        PutTile(c.address, 4, pixels.data());
        LayerContext.TileBase = c.tileBase;
        LayerContext.NameSelect = c.nameSelect;
        ClearTarget();
        Kq7RenderTileNormalPlain(c.word, 0, 0, 1);
        EXPECT_EQ(Target()[0], HostColour(5)) << std::hex << c.word;
        // The cache entry is the wrapped address divided by the 32 bytes of a tile: 0x3FE0 is
        // entry 0x1FF. It shows which tile was decoded, which the colour alone would not.
        EXPECT_EQ(VideoState.TileCacheState[1][c.address >> 5], TileHasPixels) << std::hex << c.word;
    }
}

TEST_F(TileRenderers, PaletteStepChoosesTheTilesPaletteAndRebuildsStaleDirectColours)
{
    std::vector<uint8_t> pixels(64, 0);
    pixels[0] = 3;
    // At 2 bpp a tile is 16 bytes, so 0x40 is tile 4. The 8-bpp copy further down lies at 0x100
    // because a tile is then 64 bytes.
    PutTile(0x40, 2, pixels.data());
    Kq7PickTileFormat(2, 0, 0, 0);
    LayerContext.FirstPalette = 32;
    Kq7RenderTileNormalPlain(0x0004 | 5 << 10, 0, 0, 1); // tile 4, palette 5
    // Palette 5 of four colours each starts 20 entries after the layer's first palette: 32 + 20 =
    // 52. Pixel value 3 then reads entry 55.
    EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette + 32 + 20);
    EXPECT_EQ(Target()[0], HostColour(32 + 20 + 3));

    // Direct colour: the palette of tile-word bits 10-12, rebuilt first when stale.
    pixels[0] = 0x07;
    PutTile(0x100, 8, pixels.data());
    // Direct colour is switched on before the tile format is picked, as that call is what takes it
    // into account.
    Memory.RegisterShadow[0x2130] = 0x01;
    Kq7PickTileFormat(8, 0, 0, 0);
    // A filler in all eight palettes makes sure that the colour found later comes from the
    // rebuild.
    std::fill(&DirectColourPalettes[0][0], &DirectColourPalettes[0][0] + 8 * 256, 0x1234);
    VideoState.DirectColourStale = 1;
    Kq7RenderTileNormalPlain(0x0004 | 1 << 10, 0, 0, 1);
    EXPECT_EQ(VideoState.DirectColourStale, 0);
    EXPECT_EQ(DrawContext.TruePalette, DirectColourPalettes[1]);
    // Pixel 0x07 is full red, 28, and palette 1 adds 2: 30 in bits 10-14 is 0x7800.
    EXPECT_EQ(Target()[0], 0x7800);
    // The next tile finds the palettes current: what it draws comes from them as they stand.
    DirectColourPalettes[1][7] = 0x0ABC;
    // The first draw left its depth value in this pixel. Unless it is cleared, the strict depth
    // test rejects the second draw and the changed palette never shows.
    Depth()[0] = 0;
    Kq7RenderTileNormalPlain(0x0004 | 1 << 10, 0, 0, 1);
    EXPECT_EQ(Target()[0], 0x0ABC);
}

TEST_F(TileRenderers, ABlankTileDrawsNothingAndLeavesThePalettesAndTheDirectColoursAlone)
{
    Memory.RegisterShadow[0x2130] = 0x01;
    Kq7PickTileFormat(8, 0, 0, 0);
    VideoState.DirectColourStale = 1;
    // Only the address matters: a pointer that is no real palette reveals whether the palette step
    // ran.
    const uint16_t marker[1] = {0};
    for (int family = 0; family < 3; family++)
    {
        DrawContext.TruePalette = DrawContext.ActivePalette = marker;
        // The state is put back for each family, so that each has to decode the tile, find it
        // blank and record that for itself.
        VideoState.TileCacheState[2][9] = TileNotDecoded;
        switch (family)
        {
        case 0:
            Kq7RenderTileInterlaceAdd(9, 0, 0, 4);
            break;
        case 1:
            Kq7RenderClippedTileDoubleWidthPlain(9, 0, 0, 8, 0, 8);
            break;
        default:
            Kq7RenderMosaicPixelNormalSubtract(9, 0, 0, 0, 4, 4);
            break;
        }
        EXPECT_EQ(VideoState.TileCacheState[2][9], TileBlank) << family;
        EXPECT_EQ(DrawContext.TruePalette, marker) << family;
        EXPECT_EQ(DrawContext.ActivePalette, marker) << family;
        // The flag staying at 1 shows that the rebuild waits for a tile that has something to
        // draw.
        EXPECT_EQ(VideoState.DirectColourStale, 1) << family;
    }
    for (uint32_t i = 0; i < 8 * kRow; i++)
        ASSERT_EQ(Depth()[i], 0) << i;
}

TEST_F(TileRenderers, AFlippedHiresTileIsDrawnOrSkippedByTheFlippedCacheAlone)
{
    // Main screen of BG mode 5: unflipped tiles read the odd pixels, flipped ones the even pixels.
    Kq7PickTileFormat(2, 1, 0, 0);
    std::vector<uint8_t> pixels(64, 0);
    pixels[0] = 1; // an even pixel only
    PutTile(7 * 16, 2, pixels.data());
    // Nothing comes out: the unflipped draw looks at odd pixels only, and this tile's single pixel
    // is an even one.
    Kq7RenderTileNormalPlain(7, 0, 0, 1);
    EXPECT_EQ(VideoState.TileCacheState[4][7], TileBlank);
    EXPECT_EQ(Depth()[0] | Depth()[7], 0);
    Kq7RenderTileNormalPlain(7 | 0x4000, 0, 0, 1);
    EXPECT_EQ(VideoState.TileCacheState[3][7], TileHasPixels);
    EXPECT_EQ(Target()[7], HostColour(1)); // even pixel 0, read backwards
    // The flipped cache decides alone: marked blank there, the tile is skipped whatever the other says.
    ClearTarget();
    // Both states are set against what the tile holds, so the outcome shows which one is
    // consulted. Were the unflipped cache asked as well, pixel 7 would be drawn.
    VideoState.TileCacheState[3][7] = TileBlank;
    VideoState.TileCacheState[4][7] = TileHasPixels;
    Kq7RenderTileNormalPlain(7 | 0x4000, 0, 0, 1);
    EXPECT_EQ(Depth()[7], 0);
}

// The row of the one pixel shown comes from a byte offset: tileRowOffset in the normal and
// double-width members, twice that plus FieldLine in the interlaced ones. For 16 and field 8 that
// is 40, or row 5; a vertical flip makes it 56 - 40 = 16, or row 2. Horizontal flips mirror the
// column, so pixel 3 becomes 4. A width of zero or a negative line count draws nothing.
TEST_F(TileWalk, MosaicPixelFillsItsBlockFromOnePixel)
{
    struct Case
    {
        MosaicPixelRenderer render;
        int32_t step; // target pixels a picture pixel
        uint32_t flips, tileRowOffset, pixelInRow, fieldLine;
        int32_t width, lineCount;
        uint32_t row, column; // of the pixel shown
    };
    for (const Case& c : {
             Case{Kq7RenderMosaicPixelNormalPlain, 1, 0, 16, 3, 0, 3, 2, 2, 3},
             Case{Kq7RenderMosaicPixelNormalPlain, 1, 1, 16, 3, 0, 16, 1, 2, 4},
             Case{Kq7RenderMosaicPixelNormalPlain, 1, 2, 16, 3, 8, 1, 16, 5, 3}, // FieldLine is not read
             Case{Kq7RenderMosaicPixelDoubleWidthPlain, 2, 0, 56, 7, 8, 3, 2, 7, 7},
             Case{Kq7RenderMosaicPixelDoubleWidthPlain, 2, 3, 0, 0, 0, 5, 3, 7, 7},
             Case{Kq7RenderMosaicPixelInterlacePlain, 2, 0, 16, 0, 8, 3, 2, 5, 0}, // byte 40
             Case{Kq7RenderMosaicPixelInterlacePlain, 2, 2, 16, 0, 8, 3, 2, 2, 0}, // byte 16
             Case{Kq7RenderMosaicPixelInterlacePlain, 2, 0, 24, 6, 8, 2, 1, 7, 6},
             Case{Kq7RenderMosaicPixelNormalPlain, 1, 0, 0, 0, 0, 0, 4, 0, 0},
             Case{Kq7RenderMosaicPixelNormalPlain, 1, 0, 0, 0, 0, 4, -2, 0, 0},
         })
    {
        ClearTarget();
        LayerContext.FieldLine = static_cast<uint8_t>(c.fieldLine);
        Depth()[kRow + 2 * c.step] = 0x30; // one covered pixel keeps its colour and depth
        c.render(kTile | c.flips << 14, kRow, c.tileRowOffset, c.pixelInRow, c.width, c.lineCount);
        SCOPED_TRACE(testing::Message()
                     << "step " << c.step << " flips " << c.flips << " row offset " << c.tileRowOffset
                     << " pixel " << c.pixelInRow << " field " << c.fieldLine);
        const uint16_t colour = ColourOf(c.row, c.column);
        for (uint32_t line = 0; line < 20; line++)
            for (int32_t i = 0; i < 40; i++)
            {
                // The covered pixel's depth byte (the left element of a pair) blocks its whole pair.
                const bool coveredPair = line == 1 && i / c.step == 2;
                const bool coveredByte = line == 1 && i == 2 * c.step;
                const bool drawn = line >= 1 && static_cast<int32_t>(line) < 1 + c.lineCount &&
                                   i < c.width * c.step && !coveredPair;
                // The covered pair keeps its colour in both elements, but only the left depth byte
                // holds 0x30. The right one was 0 and has to stay 0, which proves that a blocked
                // pair writes nothing at all.
                const uint32_t at = line * kRow + static_cast<uint32_t>(i);
                ASSERT_EQ(Target()[at], drawn ? colour : 0) << line << " " << i;
                ASSERT_EQ(Depth()[at], coveredByte ? 0x30 : drawn ? 0x2B : 0) << line << " " << i;
            }
    }
}

TEST_F(TileRenderers, AMosaicBlockOfATransparentPixelDrawsNothing)
{
    std::vector<uint8_t> pixels = CountingTile();
    // Row offset 16 and pixel 5 of the call select this pixel, row 2 and column 5. The rest of the
    // tile is opaque, so picking any other pixel would fill the block.
    pixels[8 * 2 + 5] = 0;
    PutTile(0, 8, pixels.data());
    Kq7RenderMosaicPixelDoubleWidthAdd(0, 0, 16, 5, 16, 16);
    for (uint32_t i = 0; i < 16 * kRow; i++)
        ASSERT_EQ(Depth()[i], 0) << i;
}

TEST_F(TileWalk, InterlacedMembersReadTheRowsOfTheirField)
{
    struct Case
    {
        // The first row is (2 x tileRowOffset + fieldLine) / 8, and each line moves on by two:
        // offset 8 with field 8 starts at 24 / 8 = row 3, then come 5 and 7. A vertical flip turns
        // row r into 7 - r, giving 4, 2, 0.
        uint32_t tileRowOffset, fieldLine;
        int32_t lineCount;
        std::vector<uint32_t> rows, flippedRows;
    };
    for (const Case& c :
         {Case{0, 0, 4, {0, 2, 4, 6}, {7, 5, 3, 1}}, Case{0, 8, 4, {1, 3, 5, 7}, {6, 4, 2, 0}},
          Case{8, 8, 3, {3, 5, 7}, {4, 2, 0}}, Case{16, 0, 2, {4, 6}, {3, 1}}, Case{24, 8, 1, {7}, {0}}})
        for (int vflip = 0; vflip < 2; vflip++)
            for (int clipped = 0; clipped < 2; clipped++)
            {
                ClearTarget();
                LayerContext.FieldLine = static_cast<uint8_t>(c.fieldLine);
                const uint32_t word = kTile | (vflip ? 0x8000 : 0);
                // The offset counts target elements, two for each tile column, so 2 x 5 moves the
                // tile by five columns. First pixel and count still speak of tile columns: 3 and 2
                // draw columns 3 and 4, elements 16 to 19.
                if (clipped)
                    Kq7RenderClippedTileInterlacePlain(word, 2 * 5, 3, 2, c.tileRowOffset, c.lineCount);
                else
                    Kq7RenderTileInterlacePlain(word, 2 * 5, c.tileRowOffset, c.lineCount);
                const std::vector<uint32_t>& rows = vflip ? c.flippedRows : c.rows;
                for (uint32_t line = 0; line < 8; line++)
                    for (uint32_t i = 0; i < 40; i++)
                    {
                        // Halving the element index gives both elements of a pair the same column,
                        // so the check also demands that each pixel is doubled.
                        const int32_t column = static_cast<int32_t>(i / 2) - 5;
                        const bool drawn =
                            line < rows.size() && column >= (clipped ? 3 : 0) && column < (clipped ? 5 : 8);
                        ASSERT_EQ(Target()[line * kRow + i], drawn ? ColourOf(rows[line], column) : 0)
                            << "row offset " << c.tileRowOffset << " field " << c.fieldLine << " vflip "
                            << vflip << " clipped " << clipped << " line " << line << " i " << i;
                    }
            }
}

// Random tiles, depth bytes and sub-screen; every op, flip and family of two widths drawn into two copies of
// one state, the wide copy's left elements holding the narrow copy's values and its right elements noise.
class WidthRelations : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        Kq7PickTileFormat(4, 0, 0, 0);
        // A fixed seed gives the same tiles and palette on every run, so a failure can be
        // repeated.
        std::mt19937 fill(5);
        // Combining two random numbers leaves a bit set one time in four. A 4-bpp pixel is then
        // transparent with a chance of 81 in 256, so most tiles mix drawn and empty pixels.
        for (uint32_t i = 0; i < 0x10000; i++)
            Memory.VideoRAM[i] = static_cast<uint8_t>(fill() & fill()); // sparse: transparent pixels
        for (uint32_t i = 0; i < 256; i++)
            VideoState.HostPalette[i] = static_cast<uint16_t>(fill() & 0x7FFF);
        DrawContext.FixedColour = 0x1CE7;
    }

    // Narrow state at line n, x; wide state at pair (n, 2x).
    void RandomState(std::mt19937& random)
    {
        ClearTarget();
        for (uint32_t line = 0; line < 8; line++)
            for (uint32_t x = 0; x < 16; x++)
            {
                const uint32_t n = line * kRow + x, w = (8 + line) * kRow + 2 * x;
                // Never the depth value written, so that every drawn pixel shows as changed.
                uint8_t depth = static_cast<uint8_t>(random() % 0x40);
                if (depth == DrawContext.DepthWrite)
                    depth++;
                const uint8_t subDepth = static_cast<uint8_t>(random() % 0x40);
                const uint16_t sub = static_cast<uint16_t>(random() & 0x7FFF);
                Depth()[n] = Depth()[w] = depth;
                DrawContext.SubDepthBuffer[n] = DrawContext.SubDepthBuffer[w] = subDepth;
                DrawContext.SubScreenBuffer[n] = DrawContext.SubScreenBuffer[w] = sub;
                Target()[n] = Target()[w] = static_cast<uint16_t>(random() & 0x7FFF);
                // The right elements get values of their own. A wide member that took its depth,
                // its sub-screen colour or its target colour from the right element would give a
                // result unlike the narrow one.
                Depth()[w + 1] = static_cast<uint8_t>(random() % 0x40);
                DrawContext.SubDepthBuffer[w + 1] = static_cast<uint8_t>(random() % 0x40);
                DrawContext.SubScreenBuffer[w + 1] = static_cast<uint16_t>(random() & 0x7FFF);
                Target()[w + 1] = static_cast<uint16_t>(random() & 0x7FFF);
            }
    }

    // Every pixel the narrow member changed is the wide member's pair; every other pair is untouched.
    void ExpectDoubled(const std::vector<uint16_t>& before, const std::vector<uint8_t>& depthBefore)
    {
        // The caller has to take both snapshots after RandomState and before drawing. The narrow
        // lines then tell which pixels changed, and the wide lines are judged by that. Depth alone
        // would reveal a change, because no starting depth equals DepthWrite; a colour may happen
        // to be redrawn with its old value.
        for (uint32_t line = 0; line < 8; line++)
            for (uint32_t x = 0; x < 16; x++)
            {
                const uint32_t n = line * kRow + x, w = (8 + line) * kRow + 2 * x;
                const bool changed = Target()[n] != before[n] || Depth()[n] != depthBefore[n];
                ASSERT_EQ(Target()[w], Target()[n]) << line << " " << x;
                ASSERT_EQ(Depth()[w], Depth()[n]) << line << " " << x;
                ASSERT_EQ(Target()[w + 1], changed ? Target()[n] : before[w + 1]) << line << " " << x;
                ASSERT_EQ(Depth()[w + 1], changed ? Depth()[n] : depthBefore[w + 1]) << line << " " << x;
            }
    }

    // Sixteen lines take in both copies, the narrow one above the wide one.
    std::vector<uint16_t> Pixels() const { return {Target(), Target() + 16 * kRow}; }
    std::vector<uint8_t> Depths() const { return {Depth(), Depth() + 16 * kRow}; }
};

TEST_F(WidthRelations, ADoubleWidthMemberIsItsNormalTwinDoubled)
{
    std::mt19937 random(9);
    DrawContext.DepthTest = 0x30;
    // Starting depths run from 0 to 0x3F, so a test value of 0x30 lets about three pixels in four
    // through. DepthWrite is set before RandomState runs, as that function avoids its value.
    DrawContext.DepthWrite = 0x22;
    for (int column = 0; column < kRendererColumns; column++)
        for (uint32_t trial = 0; trial < 48; trial++)
        {
            RandomState(random);
            const auto before = Pixels();
            const auto depthBefore = Depths();
            DrawContext.ColoursClipped = static_cast<uint8_t>(trial % 3 == 0);
            const uint32_t word = random() & 0xFFFF; // any tile, palette and flips
            const uint32_t rowOffset = 8 * (random() % 8);
            // The count is limited to what is left of the tile: offset 40 is row 5 and allows 0 to
            // 3 lines. Zero is wanted too, as then neither member may draw.
            const int32_t lines = static_cast<int32_t>(random() % (9 - rowOffset / 8));
            // First pixel reaches 8, one past the tile, where nothing may be drawn, and counts may
            // run over the tile's right edge, so clipping is compared as well.
            const uint32_t first = random() % 9, count = 1 + random() % 8;
            // At most 7, so that eight pixels end within the 16 columns RandomState fills and
            // ExpectDoubled looks at.
            const int32_t x = static_cast<int32_t>(random() % 8);
            switch (trial % 3)
            {
            case 0:
                RendererTable[RowTileNormal][column].Tile(word, x, rowOffset, lines);
                // The twin gets the same arguments but for the offset: eight lines further down,
                // with x doubled as each pixel takes two elements.
                RendererTable[RowTileDoubleWidth][column].Tile(word, 8 * kRow + 2 * x, rowOffset, lines);
                break;
            case 1:
                RendererTable[RowClippedTileNormal][column].ClippedTile(word, x, first, count, rowOffset,
                                                                        lines);
                RendererTable[RowClippedTileDoubleWidth][column].ClippedTile(word, 8 * kRow + 2 * x, first,
                                                                             count, rowOffset, lines);
                break;
            default:
            {
                const int32_t width = static_cast<int32_t>(random() % 9);
                RendererTable[RowMosaicPixelNormal][column].MosaicPixel(word, x, rowOffset, first % 8, width,
                                                                        lines);
                RendererTable[RowMosaicPixelDoubleWidth][column].MosaicPixel(
                    word, 8 * kRow + 2 * x, rowOffset, first % 8, width, lines);
                break;
            }
            }
            SCOPED_TRACE(testing::Message() << "column " << column << " trial " << trial);
            ExpectDoubled(before, depthBefore);
        }
}

// Both members are double width here, so they can be compared element by element. The field is all
// that separates them: the interlaced member works its row out from offset and FieldLine, while
// the twin is told that row directly.
TEST_F(WidthRelations, AnInterlacedMemberIsItsDoubleWidthTwinAtTheRowOfItsField)
{
    std::mt19937 random(13);
    for (int column = 0; column < kRendererColumns; column++)
        for (uint32_t k = 0; k < 4; k++)
            for (uint32_t f = 0; f < 2; f++)
                for (uint32_t flips = 0; flips < 4; flips++)
                    for (int family = 0; family < 3; family++)
                    {
                        RandomState(random);
                        // The mask clears the two flip bits, which then come from the loop, so
                        // that all four flips meet each row, field and family.
                        const uint32_t word = (random() & 0x3DFF) | flips << 14;
                        const uint32_t first = random() % 8, count = 1 + random() % 8, pixel = random() % 8;
                        // The interlaced member draws into the narrow lines' place, its twin into the wide
                        // ones; both places hold the same state on their left elements and noise on their
                        // right.
                        for (uint32_t line = 0; line < 8; line++)
                            for (uint32_t x = 0; x < 32; x++)
                            {
                                // Copies the whole wide state, left and right elements, over the
                                // narrow lines. Starting from equal elements, the two members have
                                // to end with equal ones.
                                const uint32_t a = line * kRow + x, b = (8 + line) * kRow + x;
                                Target()[a] = Target()[b];
                                Depth()[a] = Depth()[b];
                                DrawContext.SubScreenBuffer[a] = DrawContext.SubScreenBuffer[b];
                                DrawContext.SubDepthBuffer[a] = DrawContext.SubDepthBuffer[b];
                            }
                        LayerContext.FieldLine = static_cast<uint8_t>(8 * f);
                        // Row offset 8 x k in the interlaced member stands for tile row 2 x k + f:
                        // k 2 in field 1 is row 5, so the twin gets 40.
                        const uint32_t twinRow = 8 * (2 * k + f);
                        const auto& t = RendererTable;
                        if (family == 0)
                        {
                            // One line only: on the next the interlaced member would move on by
                            // two tile rows and its twin by one.
                            t[RowTileInterlace][column].Tile(word, 6, 8 * k, 1);
                            t[RowTileDoubleWidth][column].Tile(word, 8 * kRow + 6, twinRow, 1);
                        }
                        else if (family == 1)
                        {
                            t[RowClippedTileInterlace][column].ClippedTile(word, 6, first, count, 8 * k, 1);
                            t[RowClippedTileDoubleWidth][column].ClippedTile(word, 8 * kRow + 6, first, count,
                                                                             twinRow, 1);
                        }
                        else
                        {
                            t[RowMosaicPixelInterlace][column].MosaicPixel(word, 6, 8 * k, pixel, 5, 1);
                            t[RowMosaicPixelDoubleWidth][column].MosaicPixel(word, 8 * kRow + 6, twinRow,
                                                                             pixel, 5, 1);
                        }
                        for (uint32_t x = 0; x < 32; x++)
                        {
                            ASSERT_EQ(Target()[x], Target()[8 * kRow + x])
                                << "column " << column << " k " << k << " f " << f << " flips " << flips
                                << " family " << family << " x " << x;
                            ASSERT_EQ(Depth()[x], Depth()[8 * kRow + x]) << x;
                        }
                    }
}

// A run draws what the Tile calls of its entries draw one after the other, each with its depth value as
// DepthTest and DepthWrite: every width and operation, random tile words (blank tile 0 among them), depth
// values, repeated words, rows, lines, fields and clip states over random depth bytes and sub-screen.
TEST_F(WidthRelations, ARunDrawsWhatTheTileCallsOfItsEntriesDraw)
{
    // An all-zero tile is transparent throughout, and 32 bytes are one 4-bpp tile. Runs can then
    // meet tiles that have to be skipped.
    std::memset(Memory.VideoRAM, 0, 32); // tile 0 blank
    struct Width
    {
        // The row of the Tile member, the row of the run member of the same width, and the target
        // elements a pixel takes.
        int tile, run;
        int32_t step;
    };
    std::mt19937 random(13);
    // Seven entries, the longest run, of eight pixels each, at two elements for a pixel in the
    // wider rows.
    constexpr uint32_t kLines = 8, kPixels = 7 * 8 * 2;
    for (const Width& w :
         {Width{RowTileNormal, RowTileRunNormal, 1}, Width{RowTileDoubleWidth, RowTileRunDoubleWidth, 2},
          Width{RowTileInterlace, RowTileRunInterlace, 2}, Width{RowTileHires, RowTileRunHires, 2},
          Width{RowTileHiresInterlace, RowTileRunHiresInterlace, 2}})
        for (int column = 0; column < kRendererColumns; column++)
            for (uint32_t trial = 0; trial < 24; trial++)
            {
                ClearTarget();
                for (uint32_t line = 0; line < kLines; line++)
                    for (uint32_t x = 0; x < kPixels; x++)
                    {
                        const uint32_t i = line * kRow + x;
                        Depth()[i] = static_cast<uint8_t>(random() % 0x40);
                        DrawContext.SubDepthBuffer[i] = static_cast<uint8_t>(random() % 0x40);
                        DrawContext.SubScreenBuffer[i] = static_cast<uint16_t>(random() & 0x7FFF);
                        Target()[i] = static_cast<uint16_t>(random() & 0x7FFF);
                    }
                // Some entries repeat the tile word before them, with a depth value of their own.
                std::vector<uint32_t> entries(1 + random() % 7);
                for (size_t k = 0; k < entries.size(); k++)
                {
                    // One word in four keeps only its top six bits, palette and flips among them.
                    // Its tile number is 0, the blank tile, so gaps turn up at any place in a run.
                    uint32_t word = random() % 4 == 0 ? random() & 0xFC00 : random() & 0xFFFF;
                    if (k > 0 && random() % 3 == 0)
                        word = entries[k - 1] & 0xFFFF;
                    // An entry packs the depth value above the 16-bit tile word: depth 0x2A with
                    // word 0x4005 is 0x2A4005. Repeating a word therefore strips the old depth
                    // first and draws a new one, so equal neighbours may still differ in depth.
                    entries[k] = (random() % 0x40) << 16 | word;
                }
                const uint32_t rowOffset = 8 * (random() % 8);
                const int32_t lines = static_cast<int32_t>(random() % 9);
                const int32_t offset = static_cast<int32_t>(random() % 3);
                DrawContext.ColoursClipped = static_cast<uint8_t>(trial % 3 == 0);
                LayerContext.FieldLine = static_cast<uint8_t>(8 * (random() & 1));
                // Taken after the random fill and before the run: the single Tile calls have to
                // start from these same pixels and depths.
                const auto before = Pixels();
                const auto depthBefore = Depths();
                RendererTable[w.run][column].TileRun(entries.data(), static_cast<uint32_t>(entries.size()),
                                                     offset, rowOffset, lines);
                const auto run = Pixels();
                const auto runDepths = Depths();
                // The run has drawn over the target, so both buffers go back to the state before
                // it. Without this the depths left by the run would block the Tile calls.
                std::copy(before.begin(), before.end(), Target());
                std::copy(depthBefore.begin(), depthBefore.end(), Depth());
                for (size_t k = 0; k < entries.size(); k++)
                {
                    // The depth value serves as test and as written value, so a pixel already
                    // holding the same depth is not drawn again.
                    DrawContext.DepthTest = DrawContext.DepthWrite = static_cast<uint8_t>(entries[k] >> 16);
                    // Entry k starts 8 x k pixels along, times the elements of a pixel: entry 3 is
                    // 24 elements on at normal width and 48 at the others.
                    RendererTable[w.tile][column].Tile(
                        entries[k] & 0xFFFF, offset + static_cast<int32_t>(8 * k) * w.step, rowOffset, lines);
                }
                SCOPED_TRACE(testing::Message()
                             << "row " << w.run << " column " << column << " trial " << trial);
                // All 16 lines are compared, more than a run may touch, so writes past its last
                // line or last entry would show too.
                ASSERT_EQ(run, Pixels());
                ASSERT_EQ(runDepths, Depths());
            }
}

} // namespace
} // namespace video_test
