// The background layer drawers: the renderer calls they make (recorded), and whole layers drawn through the
// real renderers compared with a pixel-by-pixel model of the tile maps written here.
#include <random>

#include "core/video/layers.h"
#include "core/video/windows.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

// One recorded renderer call.
struct Call
{
    char kind; // 'T' Tile, 'C' ClippedTile, 'M' MosaicPixel
    bool blend;
    uint32_t word;
    int32_t offset;
    uint32_t first;       // ClippedTile: first pixel; MosaicPixel: pixel in row
    uint32_t count;       // ClippedTile: pixel count; MosaicPixel: width; Tile: 8
    uint32_t rowOffset;   // tile row offset
    int32_t lines;
    uint8_t depth;        // DepthTest (always equal to DepthWrite for layers)
    uint8_t clipped;      // ColoursClipped
    uint8_t fieldLine;
};

std::vector<Call> Calls;

template <bool Blend> void RecordTile(uint32_t word, int32_t offset, uint32_t rowOffset, int32_t lines)
{
    EXPECT_EQ(DrawContext.DepthTest, DrawContext.DepthWrite);
    Calls.push_back({'T', Blend, word, offset, 0, 8, rowOffset, lines, DrawContext.DepthTest,
                     DrawContext.ColoursClipped, LayerContext.FieldLine});
}
// A run is recorded as the Tile calls it stands for: entry k at 8 k picture pixels on, with its depth value.
template <bool Blend> void RecordTileRun(const uint32_t* entries, uint32_t count, int32_t offset,
                                         uint32_t rowOffset, int32_t lines)
{
    EXPECT_GT(count, 0u);
    const int32_t step = VideoState.WidePixels ? 2 : 1;
    for (uint32_t k = 0; k < count; k++)
    {
        EXPECT_EQ(entries[k] >> 24, 0u);
        Calls.push_back({'T', Blend, entries[k] & 0xFFFF, offset + static_cast<int32_t>(8 * k) * step, 0, 8,
                         rowOffset, lines, static_cast<uint8_t>(entries[k] >> 16), DrawContext.ColoursClipped,
                         LayerContext.FieldLine});
    }
}
template <bool Blend> void RecordClipped(uint32_t word, int32_t offset, uint32_t first, uint32_t count,
                                         uint32_t rowOffset, int32_t lines)
{
    Calls.push_back({'C', Blend, word, offset, first, count, rowOffset, lines, DrawContext.DepthTest,
                     DrawContext.ColoursClipped, LayerContext.FieldLine});
}
template <bool Blend> void RecordMosaic(uint32_t word, int32_t offset, uint32_t rowOffset, uint32_t pixel,
                                        int32_t width, int32_t lines)
{
    Calls.push_back({'M', Blend, word, offset, pixel, static_cast<uint32_t>(width), rowOffset, lines,
                     DrawContext.DepthTest, DrawContext.ColoursClipped, LayerContext.FieldLine});
}

constexpr uint8_t kShowAndMath = ClipShowColours | ClipAllowMath;
constexpr uint32_t kHigh = 0x2F, kLow = 0x2B;

// The drawers against recording renderers: BG1 with its maps at VRAM word 0 (byte 0), one span over the
// whole line, 8 x 8 tiles, normal width.
class LayerCalls : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        std::memset(Memory.VideoRAM, 0, 0x10000);
        Calls.clear();
        SDrawContext& d = DrawContext;
        d.TilePlain = RecordTile<false>;
        d.TileBlend = RecordTile<true>;
        d.TileRunPlain = RecordTileRun<false>;
        d.TileRunBlend = RecordTileRun<true>;
        d.ClippedTilePlain = RecordClipped<false>;
        d.ClippedTileBlend = RecordClipped<true>;
        d.MosaicPixelPlain = RecordMosaic<false>;
        d.MosaicPixelBlend = RecordMosaic<true>;
        d.LinesPerTile = 8;
        d.OddField = 0;
        for (ClipSpans& c : clip)
            c = OneSpan(0, 256, kShowAndMath);
        d.PassClip = clip;
        LayerContext.TileWidth = LayerContext.TileHeight = 8;
        LayerContext.OffsetTileWidth = LayerContext.OffsetTileHeight = 8;
        LayerContext.BlendOn = 0;
        for (SPPUBG& bg : PPU.BG)
            bg = SPPUBG{};
        PPU.BG[0].NameBase = 0x4000; // tiles from byte 0x8000
        PPU.Mosaic = 1;
        PPU.MosaicStart = 0;
        SetScroll(0, kLatchedLines, 0, 0, 0);
        SetScroll(2, kLatchedLines, 0, 0, 0);
        SetLines(0, 0);
    }

    static ClipSpans OneSpan(uint16_t start, uint16_t end, uint8_t flags)
    {
        ClipSpans c{};
        c.SpanCount = 1;
        c.SpanStart[0] = start;
        c.SpanEnd[0] = end;
        c.SpanFlags[0] = flags;
        return c;
    }

    static void SetLines(uint32_t first, uint32_t last)
    {
        DrawContext.FirstLine = first;
        DrawContext.LastLine = last;
    }

    // Lines first .. first + count - 1 of a layer scrolled to (h, v).
    static void SetScroll(uint32_t layer, uint32_t count, uint32_t first, uint16_t h, uint16_t v)
    {
        for (uint32_t y = first; y < first + count && y < kLatchedLines; y++)
            LineScroll[y][layer] = SLineScroll{static_cast<uint16_t>(v + 1), h};
    }

    // The map entry at byte address a.
    static void PutEntry(uint32_t address, uint16_t entry)
    {
        Memory.VideoRAM[address & 0xFFFF] = static_cast<uint8_t>(entry);
        Memory.VideoRAM[(address + 1) & 0xFFFF] = static_cast<uint8_t>(entry >> 8);
    }

    ClipSpans clip[6];
};

TEST_F(LayerCalls, AScrolledLineStartsWithAClippedColumnAndEndsWithTheRest)
{
    // Entry c of row 0 holds tile c; with SCSize 0 the column after 31 is column 0 again.
    for (uint16_t c = 0; c < 32; c++)
        PutEntry(2 * c, c);
    SetScroll(0, 1, 0, 3, 0xFFFF); // row 0 on line 0
    Kq7DrawLayer(0, kHigh, kLow);
    ASSERT_EQ(Calls.size(), 33u);
    EXPECT_EQ(Calls[0].kind, 'C');
    EXPECT_EQ(Calls[0].word, 0u);
    EXPECT_EQ(Calls[0].offset, -3);
    EXPECT_EQ(Calls[0].first, 3u);
    EXPECT_EQ(Calls[0].count, 5u);
    for (uint32_t k = 1; k < 32; k++)
    {
        EXPECT_EQ(Calls[k].kind, 'T') << k;
        EXPECT_EQ(Calls[k].word, k) << k;
        EXPECT_EQ(Calls[k].offset, static_cast<int32_t>(8 * k - 3)) << k;
    }
    EXPECT_EQ(Calls[32].kind, 'C');
    EXPECT_EQ(Calls[32].word, 0u); // past the right edge of a one-map layer: its first column again
    EXPECT_EQ(Calls[32].offset, 253);
    EXPECT_EQ(Calls[32].first, 0u);
    EXPECT_EQ(Calls[32].count, 3u);
}

TEST_F(LayerCalls, ScreenMapsFollowTheMapSize)
{
    // The four physical maps from byte 0x1000 (SCBase word 0x800), each entry naming its map in the palette
    // bits and its row and column in the tile number.
    PPU.BG[0].SCBase = 0x800;
    for (uint16_t m = 0; m < 4; m++)
        for (uint16_t e = 0; e < 1024; e++)
            PutEntry(0x1000 + 0x800 * m + 2 * e, static_cast<uint16_t>(m << 10 | e));
    struct Case
    {
        uint16_t scSize, h, v; // the first pixel of line 0 shows layer pixel (h, v + 1)
        uint16_t map, row, column;
    };
    for (const Case& c : {
             Case{0, 0, 0xFFFF, 0, 0, 0},     Case{0, 256, 255, 0, 0, 0},  Case{0, 300, 300, 0, 5, 5},
             Case{1, 256, 0xFFFF, 1, 0, 0},   Case{1, 300, 7, 1, 1, 5},    Case{1, 512 + 8, 0xFFFF, 0, 0, 1},
             Case{2, 256, 0xFFFF, 0, 0, 0},   Case{2, 8, 255, 1, 0, 1},    Case{2, 0, 511, 0, 0, 0},
             Case{3, 256, 255, 3, 0, 0},      Case{3, 0, 255, 2, 0, 0},    Case{3, 264, 0xFFFF, 1, 0, 1},
             Case{3, 1023, 1023 - 1, 3, 31, 31},
         })
    {
        Calls.clear();
        PPU.BG[0].SCSize = c.scSize;
        SetScroll(0, 1, 0, c.h, c.v);
        Kq7DrawLayer(0, kHigh, kLow);
        ASSERT_FALSE(Calls.empty());
        const uint32_t expected = static_cast<uint32_t>(c.map << 10 | (c.row * 32 + c.column));
        EXPECT_EQ(Calls[0].word, expected) << "size " << c.scSize << " h " << c.h << " v " << c.v;
    }
}

TEST_F(LayerCalls, SixteenPixelTilesPickTheirQuarterByRowColumnAndFlips)
{
    LayerContext.TileWidth = LayerContext.TileHeight = 16;
    struct Case
    {
        uint16_t flips;  // entry bits 15-14
        uint16_t v;      // line 0 shows layer row v + 1
        uint16_t h;      // the first column shows layer column h
        uint32_t added;  // what is added to the entry's tile number
    };
    for (const Case& c : {
             Case{0, 0xFFFF, 0, 0}, Case{0, 0xFFFF, 8, 1}, Case{0, 7, 0, 16}, Case{0, 7, 8, 17},
             Case{2, 0xFFFF, 0, 16}, Case{2, 7, 0, 0}, // vertical flip, row bit 3 clear: tile + 16
             Case{1, 0xFFFF, 0, 1}, Case{1, 0xFFFF, 8, 0}, Case{3, 0xFFFF, 0, 17}, Case{3, 7, 8, 0},
         })
    {
        Calls.clear();
        PutEntry(0, static_cast<uint16_t>(c.flips << 14 | 0x3F8)); // tile 0x3F8: + 17 wraps in 10 bits
        SetScroll(0, 1, 0, c.h, c.v);
        Kq7DrawLayer(0, kHigh, kLow);
        ASSERT_FALSE(Calls.empty());
        EXPECT_EQ(Calls[0].word, (c.flips << 14) | ((0x3F8 + c.added) & 0x3FF))
            << "flips " << c.flips << " v " << c.v << " h " << c.h;
    }
}

// Narrow tiles 16 lines tall (hi-res layers): every column takes its entry's tile, 16 tiles on where the row's
// half (flipped by bit 15) is the lower one, and the depth value of its priority bit, with random entries in
// maps at the start of VRAM and in a row that ends VRAM, runs starting at any column and crossing the maps.
TEST_F(LayerCalls, NarrowTallTilesPickTheirHalfAndDepthInEveryColumn)
{
    LayerContext.TileWidth = 8;
    LayerContext.TileHeight = 16;
    struct Layout
    {
        uint16_t scBase, scSize;
        uint32_t mapRow; // the row of 16-line tiles drawn
    };
    std::mt19937 random(5);
    for (const Layout& m : {Layout{0, 1, 0}, Layout{0x7C00, 0, 31}})
        for (uint32_t half = 0; half < 2; half++)
            for (uint16_t h : {0, 43, 240})
            {
                PPU.BG[0].SCBase = m.scBase;
                PPU.BG[0].SCSize = m.scSize;
                const uint32_t row = 16 * m.mapRow + 8 * half;
                const uint32_t base = (m.scBase * 2u) & 0xFFFF;
                const auto address = [&](uint32_t e)
                { return (base + (e & 32 && m.scSize ? 0x800 : 0) + 64 * m.mapRow + 2 * (e & 31)) & 0xFFFF; };
                for (uint32_t e = 0; e < 64; e++)
                    PutEntry(address(e), static_cast<uint16_t>(random()));
                Calls.clear();
                SetScroll(0, 1, 0, h, static_cast<uint16_t>(row - 1));
                Kq7DrawLayer(0, kHigh, kLow);
                ASSERT_EQ(Calls.size(), h & 7 ? 33u : 32u);
                for (const Call& call : Calls)
                {
                    const uint32_t e = ((static_cast<uint32_t>(call.offset) + h) >> 3) & 63;
                    const uint32_t entry = Memory.VideoRAM[address(e)] | Memory.VideoRAM[address(e) + 1] << 8;
                    const uint32_t tile = (entry + 16 * (half ^ (entry >> 15))) & 0x3FF;
                    SCOPED_TRACE(testing::Message() << "map row " << m.mapRow << " half " << half << " h " << h
                                                    << " column " << e);
                    EXPECT_EQ(call.word, (entry & 0xFC00) | tile);
                    EXPECT_EQ(call.depth, entry & 0x2000 ? kHigh : kLow);
                }
            }
}

TEST_F(LayerCalls, RunsOfEqualScrollStayInsideATileBand)
{
    for (uint32_t r = 0; r < 32; r++)
        PutEntry(2 * 32 * r, 0x2000 | 7); // the first column has the priority bit: the high depth
    SetLines(0, 20);
    SetScroll(0, 12, 0, 0, 2);  // lines 0-11: rows 3-14
    SetScroll(0, 9, 12, 0, 100); // lines 12-20: another scroll
    Kq7DrawLayer(0, kHigh, kLow);
    // The first tile column of each run: (line, lines, tile row offset).
    struct Run
    {
        int32_t line, lines;
        uint32_t rowOffset;
    };
    std::vector<Run> runs;
    for (const Call& c : Calls)
        if (c.offset % static_cast<int32_t>(kRow) == 0)
        {
            EXPECT_EQ(c.depth, kHigh);
            runs.push_back({c.offset / static_cast<int32_t>(kRow), c.lines, c.rowOffset});
        }
    const std::vector<std::tuple<int32_t, int32_t, uint32_t>> expected = {
        {0, 5, 24}, {5, 7, 0}, // rows 3-7, then rows 8-14 until the scroll changes
        {12, 7, 8},            // rows 113-119 (v 100 + 1 + 12)
        {19, 2, 0},            // rows 120-121, cut at the batch's last line
    };
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t k = 0; k < runs.size(); k++)
    {
        EXPECT_EQ(runs[k].line, std::get<0>(expected[k])) << k;
        EXPECT_EQ(runs[k].lines, std::get<1>(expected[k])) << k;
        EXPECT_EQ(runs[k].rowOffset, std::get<2>(expected[k])) << k;
    }
}

TEST_F(LayerCalls, InterlacedAddressingReadsTheLinesOfTheField)
{
    VideoState.WidePixels = VideoState.InterlaceOn = 1;
    DrawContext.LinesPerTile = 4;
    DrawContext.LineStride = 2 * kRow;
    SetLines(0, 5);
    SetScroll(0, 6, 0, 0, 0xFFFF); // row = 0 + 1 + 2y + field
    for (uint8_t field : {0, 1})
    {
        Calls.clear();
        DrawContext.OddField = field;
        Kq7DrawLayer(0, kHigh, kLow);
        // Runs of at most 4 - fine lines, each line two layer rows down: (first line, lines, row offset,
        // field line) of the first column's calls.
        std::vector<std::tuple<int32_t, int32_t, uint32_t, uint8_t>> runs;
        for (const Call& c : Calls)
            if (c.offset % static_cast<int32_t>(kRow) == 0)
                runs.emplace_back(c.offset / static_cast<int32_t>(2 * kRow), c.lines, c.rowOffset, c.fieldLine);
        const std::vector<std::tuple<int32_t, int32_t, uint32_t, uint8_t>> expected =
            field == 0 ? std::vector<std::tuple<int32_t, int32_t, uint32_t, uint8_t>>{{0, 4, 0, 8}, {4, 2, 0, 8}}  // rows 1, 3, 5, 7 | 9, 11
                       : std::vector<std::tuple<int32_t, int32_t, uint32_t, uint8_t>>{{0, 3, 8, 0}, {3, 3, 0, 0}}; // rows 2, 4, 6 | 8, 10, 12
        EXPECT_EQ(runs, expected) << "field " << int(field);
        EXPECT_EQ(Calls[1].offset, 16); // 8 picture pixels, two target pixels each
    }
}

TEST_F(LayerCalls, ClipSpansAreDrawnApartWithTheirFlags)
{
    clip[0].SpanCount = 2;
    clip[0].SpanStart[0] = 10;
    clip[0].SpanEnd[0] = 20;
    clip[0].SpanFlags[0] = ClipShowColours;
    clip[0].SpanStart[1] = 30;
    clip[0].SpanEnd[1] = 34;
    clip[0].SpanFlags[1] = ClipAllowMath;
    LayerContext.BlendOn = 1;
    Kq7DrawLayer(0, kHigh, kLow);
    ASSERT_EQ(Calls.size(), 4u);
    // Span 10-20: pixels 10-15 of column 1, then 16-19 of column 2; no colour math there.
    EXPECT_EQ(Calls[0].kind, 'C');
    EXPECT_EQ(Calls[0].first, 2u);
    EXPECT_EQ(Calls[0].count, 6u);
    EXPECT_EQ(Calls[0].offset, 8);
    EXPECT_FALSE(Calls[0].blend);
    EXPECT_EQ(Calls[0].clipped, 0);
    EXPECT_EQ(Calls[1].count, 4u);
    EXPECT_EQ(Calls[1].offset, 16);
    // Span 30-34: colours clipped to black, blended.
    EXPECT_EQ(Calls[2].first, 6u);
    EXPECT_EQ(Calls[2].count, 2u);
    EXPECT_TRUE(Calls[2].blend);
    EXPECT_EQ(Calls[2].clipped, 1);
    EXPECT_EQ(Calls[3].first, 0u);
    EXPECT_EQ(Calls[3].count, 2u);

    // An empty list draws nothing.
    Calls.clear();
    clip[0].SpanCount = 0;
    Kq7DrawLayer(0, kHigh, kLow);
    Kq7DrawLayerMosaic(0, kHigh, kLow);
    Kq7DrawLayerOffsetPerTile(0, kHigh, kLow, 8);
    Kq7DrawLayerOffsetPerTileMosaic(0, kHigh, kLow, 8);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(LayerCalls, MosaicBlocksRepeatTheFirstLineOfTheBlockInEverySpan)
{
    PPU.Mosaic = 4;
    PPU.MosaicStart = 0;
    SetLines(6, 9);
    SetScroll(0, kLatchedLines, 0, 0, 0xFFFF);
    SetScroll(0, 1, 4, 8, 11); // line 4 shows row 11 + 1 + 4 = 16, scrolled 8 across
    SetScroll(0, 1, 8, 0, 0xFFFF);          // line 8 shows row 8
    clip[0].SpanCount = 2;
    clip[0].SpanStart[0] = 0;
    clip[0].SpanEnd[0] = 6;
    clip[0].SpanStart[1] = 250;
    clip[0].SpanEnd[1] = 256;
    clip[0].SpanFlags[0] = clip[0].SpanFlags[1] = kShowAndMath;
    for (uint16_t c = 0; c < 32; c++)
        PutEntry(2 * (2 * 32 + c), static_cast<uint16_t>(100 + c)); // tile row 2 (layer rows 16-23)
    for (uint16_t c = 0; c < 32; c++)
        PutEntry(2 * (1 * 32 + c), static_cast<uint16_t>(200 + c)); // tile row 1 (layer rows 8-15)
    Kq7DrawLayerMosaic(0, kHigh, kLow);
    struct Expected
    {
        int32_t offset, lines;
        uint32_t word, pixel, width;
    };
    const std::vector<Expected> expected = {
        // Span 0-6, block of lines 4-7 drawn on 6-7 with line 4's values: layer pixels 8 and 12.
        {6 * kRow + 0, 2, 101, 0, 4},
        {6 * kRow + 4, 2, 101, 4, 2},
        // Block of lines 8-11 drawn on 8-9 with line 8's: layer pixels 0 and 4.
        {8 * kRow + 0, 2, 200, 0, 4},
        {8 * kRow + 4, 2, 200, 4, 2},
        // Span 250-256: blocks start at screen x 248 (2 wide here) and 252.
        {6 * kRow + 250, 2, 100, 0, 2}, // layer pixel 248 + 8 = 256: the right map, which is the left one
        {6 * kRow + 252, 2, 100, 4, 4},
        {8 * kRow + 250, 2, 200 + 31, 0, 2},
        {8 * kRow + 252, 2, 200 + 31, 4, 4},
    };
    ASSERT_EQ(Calls.size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(Calls[k].kind, 'M');
        EXPECT_EQ(Calls[k].offset, expected[k].offset);
        EXPECT_EQ(Calls[k].lines, expected[k].lines);
        EXPECT_EQ(Calls[k].word & 0x3FF, expected[k].word & 0x3FF);
        EXPECT_EQ(Calls[k].first, expected[k].pixel);
        EXPECT_EQ(Calls[k].count, expected[k].width);
        EXPECT_EQ(Calls[k].rowOffset, 0u);
    }
}

TEST_F(LayerCalls, MosaicOfSizeZeroOrAStartBelowTheBatchStaysInsideTheLatches)
{
    // A snapshot can hold a size of 0 (taken as 1: every line its own block) and a start line below the
    // batch (the blocks then count back from it, and one that would begin above line 0 takes line 0).
    struct Case
    {
        uint8_t size, start;
        uint32_t first, last;
        std::vector<std::pair<int32_t, int32_t>> blocks; // (first drawn line, lines)
    };
    for (const Case& c : {
             Case{0, 0, 0, 2, {{0, 1}, {1, 1}, {2, 1}}},
             Case{4, 10, 0, 6, {{0, 2}, {2, 4}, {6, 1}}},
             Case{16, 200, 0, 3, {{0, 4}}},
         })
    {
        Calls.clear();
        PPU.Mosaic = c.size;
        PPU.MosaicStart = c.start;
        SetLines(c.first, c.last);
        clip[0] = OneSpan(0, 1, kShowAndMath);
        Kq7DrawLayerMosaic(0, kHigh, kLow);
        std::vector<std::pair<int32_t, int32_t>> blocks;
        for (const Call& call : Calls)
            blocks.emplace_back(call.offset / static_cast<int32_t>(kRow), call.lines);
        EXPECT_EQ(blocks, c.blocks) << "size " << int(c.size) << " start " << int(c.start);
    }
}

// Offset-per-tile: BG1 at maps from byte 0, BG3's maps from byte 0x2000 (word 0x1000).
class OffsetPerTile : public LayerCalls
{
  protected:
    void SetUp() override
    {
        LayerCalls::SetUp();
        PPU.BG[2].SCBase = 0x1000;
        for (uint16_t c = 0; c < 32; c++)
            PutEntry(2 * c, c); // BG1 row 0: tile c
    }
    static void PutBG3(uint32_t row, uint32_t column, uint16_t entry) { PutEntry(0x2000 + 2 * (row * 32 + column), entry); }
};

TEST_F(OffsetPerTile, ModeFourEntryWithItsVerticalBitChangesOnlyTheRow)
{
    // An entry with bits 15 and 13 set and offset 5 in BG3's column 0, which holds the pixel left of screen
    // x 8: the vertical value is the whole entry plus 1; its flag bits lie above the bits that select the
    // tile row, so line 0 shows layer row 6 (tile row 0, row 6 within it); the horizontal offset stays.
    PutBG3(0, 0, 0xA005);
    SetScroll(0, 1, 0, 0, 0xFFFF);
    Kq7DrawLayerOffsetPerTile(0, kHigh, kLow, 0);
    ASSERT_EQ(Calls.size(), 32u);
    EXPECT_EQ(Calls[0].word, 0u); // the first column of the screen keeps the layer's own values
    EXPECT_EQ(Calls[0].rowOffset, 0u);
    EXPECT_EQ(Calls[1].word, 1u);
    EXPECT_EQ(Calls[1].rowOffset, 48u);
    EXPECT_EQ(Calls[1].offset, 8);
    EXPECT_EQ(Calls[1].first, 0u);
    EXPECT_EQ(Calls[1].count, 8u);
    EXPECT_EQ(Calls[2].word, 2u); // BG3's next entry is 0: the own values again
    EXPECT_EQ(Calls[2].rowOffset, 0u);
    for (const Call& c : Calls)
    {
        EXPECT_EQ(c.kind, 'C');
        EXPECT_EQ(c.lines, 1);
    }
}

TEST_F(OffsetPerTile, ModeTwoTakesTheHorizontalAndTheVerticalRow)
{
    // Option 8: row 0 of BG3 holds horizontal entries, row 1 vertical ones, d = 32 entries apart.
    PutBG3(0, 1, 0x2000 | 40);
    PutBG3(1, 1, 0x2000 | 5);
    SetScroll(0, 1, 0, 3, 0xFFFF);
    Kq7DrawLayerOffsetPerTile(0, kHigh, kLow, 8);
    // (screen x where a piece starts, its tile word, its row offset)
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> pieces;
    uint32_t x = 0;
    for (const Call& c : Calls)
    {
        pieces.emplace_back(x, c.word, c.rowOffset);
        x += c.count;
    }
    ASSERT_GE(pieces.size(), 4u);
    EXPECT_EQ(x, 256u);
    // x 0: the own values, pixels 3-7 of column 0. x 5: BG3 column 0 is empty: column 1 of the layer.
    EXPECT_EQ(pieces[0], std::make_tuple(0u, 0u, 0u));
    EXPECT_EQ(pieces[1], std::make_tuple(5u, 1u, 0u));
    // x 13: the pixel left of it, 12, lies in BG3 column 1: horizontal 40 with the own low bits 3,
    // (43 + 13) >> 3 = column 7; vertical 5 + 1: row 6.
    EXPECT_EQ(pieces[2], std::make_tuple(13u, 7u, 48u));
    EXPECT_EQ(Calls[2].first, 0u);
    // x 21: BG3 column 2 is empty again: the own values, (3 + 21) >> 3 = column 3.
    EXPECT_EQ(pieces[3], std::make_tuple(21u, 3u, 0u));
}

TEST_F(OffsetPerTile, SixteenPixelTilesWithBothFlipsShowTheRightHalfMirroredOnTheLeft)
{
    LayerContext.TileWidth = LayerContext.TileHeight = 16;
    PutEntry(0, 0xC000 | 0x20); // both flips, tile 0x20
    SetScroll(0, 1, 0, 0, 0xFFFF);
    PPU.Mosaic = 2;
    for (bool mosaic : {false, true})
    {
        Calls.clear();
        if (mosaic)
            Kq7DrawLayerOffsetPerTileMosaic(0, kHigh, kLow, 8);
        else
            Kq7DrawLayerOffsetPerTile(0, kHigh, kLow, 8);
        ASSERT_FALSE(Calls.empty());
        // Row 0 under vertical flip shows the tile's lower half: + 16; the left half, flipped: + 1.
        EXPECT_EQ(Calls[0].word, 0xC000u | (0x20 + 17)) << mosaic;
    }
}

// Whole layers through the real renderers, against a model of the maps written here: random tiles, map
// entries, map sizes and per-line scroll values, 8 and 16-pixel tiles, with and without mosaic.
class LayerPixels : public LayerCalls
{
  protected:
    void SetUp() override
    {
        LayerCalls::SetUp();
        SDrawContext& d = DrawContext;
        Kq7PickRenderers(1, 0, 0);
        Kq7PickTileFormat(2, 0, 0, 0);
        LayerContext.FirstPalette = 0;
        d.LineStride = kRow;
        for (uint32_t i = 0; i < 256; i++)
            VideoState.HostPalette[i] = HostColour(i);
    }

    // The colour of screen pixel (x, y): what the layer shows there, 0 where it is transparent.
    uint16_t Model(uint32_t x, uint32_t y, bool mosaic) const
    {
        const SPPUBG& bg = PPU.BG[0];
        uint32_t size = PPU.Mosaic ? PPU.Mosaic : 1;
        uint32_t line = y, column = x;
        if (mosaic)
        {
            line = y - (y - PPU.MosaicStart) % size;
            column = x - x % size;
        }
        const SLineScroll& s = LineScroll[line][0];
        const bool wide = LayerContext.TileWidth == 16, tall = LayerContext.TileHeight == 16;
        const uint32_t lx = (column + s.HOffset) & (wide ? 1023 : 511);
        const uint32_t ly = (s.VOffsetPlus1 + line) & (tall ? 1023 : 511);
        const uint32_t tx = lx >> (wide ? 4 : 3), ty = ly >> (tall ? 4 : 3);
        const uint32_t base = bg.SCBase * 2u;
        uint32_t map = 0;
        if ((tx & 32) && (bg.SCSize & 1))
            map += 1;
        if ((ty & 32) && (bg.SCSize & 2))
            map += (bg.SCSize & 1) ? 2 : 1;
        const uint32_t at = (base + 0x800 * map + 2 * ((ty & 31) * 32 + (tx & 31))) & 0xFFFF;
        const uint32_t entry = Memory.VideoRAM[at] | Memory.VideoRAM[at + 1] << 8;
        uint32_t px = lx & (wide ? 15 : 7), py = ly & (tall ? 15 : 7);
        if (entry & 0x4000)
            px = (wide ? 15 : 7) - px;
        if (entry & 0x8000)
            py = (tall ? 15 : 7) - py;
        const uint32_t tile = ((entry & 0x3FF) + (px >> 3) + 16 * (py >> 3)) & 0x3FF;
        const uint8_t value = TilePixel((0x8000 + 16 * tile) & 0xFFFF, 2, py & 7, px & 7);
        return value ? HostColour(((entry >> 10) & 7) * 4 + value) : 0;
    }
};

TEST_F(LayerPixels, LayersMatchAPixelModelOfTheirMaps)
{
    std::mt19937 random(20);
    for (int round = 0; round < 24; round++)
    {
        SCOPED_TRACE(round);
        for (uint32_t a = 0; a < 0x10000; a++)
            Memory.VideoRAM[a] = static_cast<uint8_t>(random() & random()); // sparse: transparent pixels
        std::memset(VideoState.TileCacheState[0], 0, kTileCacheStateBytes[0]);
        PPU.BG[0].SCBase = static_cast<uint16_t>((random() & 0x1F) << 10);
        PPU.BG[0].SCSize = static_cast<uint16_t>(random() & 3);
        PPU.BG[0].NameBase = 0x4000;
        LayerContext.TileWidth = LayerContext.TileHeight = (round & 1) ? 16 : 8;
        const bool mosaic = (round & 2) != 0;
        PPU.Mosaic = static_cast<uint8_t>(2 + random() % 15);
        PPU.MosaicStart = static_cast<uint8_t>(random() % 8);
        // Scroll values that change every few lines.
        uint16_t h = static_cast<uint16_t>(random()), v = static_cast<uint16_t>(random());
        for (uint32_t y = 0; y < kLatchedLines; y++)
        {
            if (random() % 5 == 0)
                h = static_cast<uint16_t>(random());
            if (random() % 7 == 0)
                v = static_cast<uint16_t>(random());
            LineScroll[y][0] = SLineScroll{static_cast<uint16_t>(v + 1), h};
        }
        const uint32_t first = PPU.MosaicStart + random() % 20, last = first + 40 + random() % 100;
        SetLines(first, last);
        clip[0] = OneSpan(static_cast<uint16_t>(random() % 40), static_cast<uint16_t>(200 + random() % 57),
                          ClipShowColours);
        ClearTarget();
        if (mosaic)
            Kq7DrawLayerMosaic(0, kHigh, kLow);
        else
            Kq7DrawLayer(0, kHigh, kLow);
        for (uint32_t y = first; y <= last; y++)
            for (uint32_t x = 0; x < 256; x++)
            {
                const bool inSpan = x >= clip[0].SpanStart[0] && x < clip[0].SpanEnd[0];
                const uint16_t expected = inSpan ? Model(x, y, mosaic) : 0;
                ASSERT_EQ(screen[y * kRow + x], expected) << "x " << x << " y " << y;
            }
    }
}

} // namespace
} // namespace video_test
