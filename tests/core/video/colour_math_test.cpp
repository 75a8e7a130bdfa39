// Colour math: the building blocks' edge values, every operation against a per-component reference (with
// and without a sub-screen operand, clipped and not), and the backdrop renderers.
#include <random>

#include "core/video/colour_math.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

using ColourMath = Render;

// Colours are 15 bits, three components of five bits. Many cases sit where a carry or borrow could
// cross into the neighbour: 0x7C00 + 0x0400 clamps the top component at 31, and 0x3DEF + 0x0421
// turns 15 + 1 into 16 in all three (0x4210).
TEST_F(ColourMath, BuildingBlocksKeepEachComponentToItself)
{
    const uint16_t* add = DrawContext.AddClampTable;
    const uint16_t* sub = DrawContext.SubClampTable;
    struct Case
    {
        char block; // S clamped sum, H half sum, D difference, Q half difference
        uint32_t c, o, expected;
    };
    for (const Case& k : {
             Case{'S', 0x7C00, 0x0400, 0x7C00}, Case{'S', 0x4210, 0x4210, 0x7FFF},
             Case{'S', 0x3DEF, 0x0421, 0x4210}, Case{'S', 0x1234, 0x0C63, 0x1E97},
             Case{'S', 0x0001, 0x0001, 0x0002}, Case{'S', 0x7FFF, 0x7FFF, 0x7FFF},
             Case{'H', 0x7C00, 0x0400, 0x4000}, Case{'H', 0x3DEF, 0x0421, 0x2108},
             Case{'H', 0x001F, 0x0010, 0x0017}, Case{'H', 0x0001, 0x0000, 0x0000},
             Case{'H', 0x7FFF, 0x7FFF, 0x7FFF}, Case{'D', 0x7C00, 0x0400, 0x7800},
             Case{'D', 0x4210, 0x4210, 0x0000}, Case{'D', 0x1234, 0x0C63, 0x05D1},
             Case{'D', 0x0002, 0x0003, 0x0000}, Case{'Q', 0x0002, 0x0001, 0x0001},
             Case{'Q', 0x0003, 0x0001, 0x0001}, Case{'Q', 0x5294, 0x2108, 0x18C6},
             Case{'Q', 0x7FFF, 0x7FFF, 0x0000}, Case{'Q', 0x0000, 0x7FFF, 0x0000},
             Case{'Q', 0x0004, 0x0003, 0x0001},
         })
    {
        uint32_t result = 0;
        switch (k.block)
        {
        case 'S':
            result = video::ClampedSum(add, k.c, k.o);
            break;
        case 'H':
            // The sum is halved with its carry kept, so nothing is clamped: 31 + 1 in the top
            // component gives 16 (0x4000), and an odd sum rounds down, 31 + 16 = 47 to 23.
            result = video::HalfSum(k.c, k.o);
            break;
        case 'D':
            result = video::Difference(k.c, k.o);
            break;
        default:
            // Halves each component before subtracting, so low bits are lost separately: 0x0004
            // and 0x0003 give 2 - 1 = 1, not (4 - 3) / 2 = 0. A difference below zero ends at
            // zero.
            result = video::HalfDifference(sub, k.c, k.o);
            break;
        }
        EXPECT_EQ(result, k.expected) << k.block << std::hex << " " << k.c << " " << k.o;
    }
}

// The reference of one operation, component by component.
struct OpReference
{
    // column is the operation's index into a RendererTable row; the flags restate in plain terms
    // what that column must do. halveWithSub halves only when the sub-screen pixel, not the fixed
    // colour, is the operand.
    int column;
    bool subtract, fixedOperand, halveAlways, halveWithSub;
};
// Column 0 does no math; 1 to 3 add and 4 to 6 subtract, each group in the order unhalved, fixed
// colour halved, sub-screen halved.
constexpr OpReference kOps[7] = {
    {0, false, false, false, false}, {1, false, false, false, false}, {2, false, true, true, false},
    {3, false, false, false, true},  {4, true, false, false, false},  {5, true, true, true, false},
    {6, true, false, false, true},
};

// Computes in ordinary integers what the renderers must produce in packed form. For column 5 with
// main 0x001F and fixed 0x0003, the low component is (31 >> 1) - (3 >> 1) = 15 - 1 = 14, or
// 0x000E, the value HiresPairEdgeValues also expects.
uint16_t Expected(const OpReference& op, uint16_t c, uint16_t sub, bool present, uint16_t fixed, bool clipped)
{
    // Clipping blackens the main colour but the math still runs, so with an add column a clipped
    // pixel shows the operand itself.
    if (clipped)
        c = 0;
    if (op.column == 0)
        return c;
    const bool subOperand = !op.fixedOperand && present;
    const uint16_t o = subOperand ? sub : fixed;
    // Without a present sub-screen pixel the fixed colour steps in, unhalved for the halveWithSub
    // columns; clipping turns halving off for all columns.
    const bool halve = !clipped && (op.halveAlways || (op.halveWithSub && subOperand));
    uint16_t result = 0;
    for (int shift : {10, 5, 0})
    {
        const int a = (c >> shift) & 31, b = (o >> shift) & 31;
        int v;
        if (op.subtract)
            v = halve ? std::max((a >> 1) - (b >> 1), 0) : std::max(a - b, 0);
        else
            v = halve ? (a + b) / 2 : std::min(a + b, 31);
        result = static_cast<uint16_t>(result | v << shift);
    }
    return result;
}

// Every operation through the normal-width backdrop, 256 pixels a line over random main colours, sub-screen
// pixels, operand marks and fixed colours; then through the tile renderer, whose pixels come from a tile.
TEST_F(ColourMath, EveryOperationMatchesItsReferenceClippedOrNot)
{
    // The fixed seed repeats the same colours in each run, so a failure can be reproduced.
    std::mt19937 random(3);
    auto colour = [&] { return static_cast<uint16_t>(random() & 0x7FFF); };
    std::vector<uint8_t> pixels(64, 0);
    // Only the tile's first pixel is nonzero, so each tile drawn yields one pixel to check.
    pixels[0] = 1;
    PutTile(0, 8, pixels.data());
    for (const OpReference& op : kOps)
        for (int clipped = 0; clipped < 2; clipped++)
            for (int trial = 0; trial < 24; trial++)
            {
                ClearTarget();
                for (uint32_t i = 0; i < 256; i++)
                {
                    DrawContext.SubScreenBuffer[i] = colour();
                    // The operand mark alone counts: depth bytes with and without 0x20 and other bits.
                    DrawContext.SubDepthBuffer[i] = static_cast<uint8_t>(random() & 0x3F);
                }
                const uint16_t main = colour();
                DrawContext.FixedColour = colour();
                DrawContext.ColoursClipped = static_cast<uint8_t>(clipped);
                // Even trials draw the backdrop, whose colour is palette entry 0; odd ones draw
                // tiles, whose pixel value 1 picks entry 1.
                const bool tile = trial % 2;
                if (tile)
                {
                    VideoState.HostPalette[1] = main;
                    for (int x = 0; x < 256; x += 8)
                        RendererTable[RowTileNormal][op.column].Tile(0, x, 0, 1);
                }
                else
                {
                    VideoState.HostPalette[0] = main;
                    RendererTable[RowBackdropNormal][op.column].Backdrop(0, 0, 256);
                }
                // Tile trials draw pixels 0, 8, 16 and so on, so only these are compared; a
                // backdrop fills all 256.
                for (uint32_t i = 0; i < 256; i += tile ? 8 : 1)
                {
                    // Bit 0x20 of the sub-screen's depth byte marks its pixel as an operand; the
                    // random lower bits must have no effect.
                    const bool present = DrawContext.SubDepthBuffer[i] & 0x20;
                    ASSERT_EQ(Target()[i], Expected(op, main, DrawContext.SubScreenBuffer[i], present,
                                                    static_cast<uint16_t>(DrawContext.FixedColour), clipped))
                        << "column " << op.column << " clipped " << clipped << " pixel " << i << std::hex
                        << " main " << main << " sub " << DrawContext.SubScreenBuffer[i] << " fixed "
                        << DrawContext.FixedColour << " present " << present;
                }
            }
}

// The hi-res pair write against the same reference: the even column shows the sub-screen pixel as it is
// (black when clipped), whatever the operation; the odd column blends the shown main colour with the
// sub-screen pixel or the fixed colour. The sub-screen is read at the even index only: its odd entries hold
// noise.
TEST_F(ColourMath, HiresPairsFollowTheReferenceInBothColumns)
{
    std::mt19937 random(4);
    auto colour = [&] { return static_cast<uint16_t>(random() & 0x7FFF); };
    std::vector<uint8_t> pixels(64, 0);
    pixels[0] = 1;
    PutTile(0, 8, pixels.data());
    for (const OpReference& op : kOps)
        for (int clipped = 0; clipped < 2; clipped++)
            for (int trial = 0; trial < 24; trial++)
            {
                ClearTarget();
                for (uint32_t i = 0; i < 512; i++)
                {
                    DrawContext.SubScreenBuffer[i] = colour();
                    DrawContext.SubDepthBuffer[i] = static_cast<uint8_t>(random() & 0x3F);
                }
                const uint16_t main = colour();
                DrawContext.FixedColour = colour();
                DrawContext.ColoursClipped = static_cast<uint8_t>(clipped);
                const bool tile = trial % 2;
                if (tile)
                {
                    VideoState.HostPalette[1] = main;
                    // Positions count output elements here: an eight-pixel tile covers 16 of them,
                    // hence the step of 16.
                    for (int e = 0; e < 512; e += 16)
                        RendererTable[RowTileHires][op.column].Tile(0, e, 0, 1);
                }
                else
                {
                    VideoState.HostPalette[0] = main;
                    // The backdrop span is given in pixels, 0 to 256, and fills 512 elements in
                    // pairs.
                    RendererTable[RowBackdropHires][op.column].Backdrop(0, 0, 256);
                }
                const uint16_t fixed = static_cast<uint16_t>(DrawContext.FixedColour);
                for (uint32_t e = 0; e < 512; e += tile ? 16 : 2)
                {
                    const uint16_t sub = DrawContext.SubScreenBuffer[e];
                    const bool present = DrawContext.SubDepthBuffer[e] & 0x20;
                    SCOPED_TRACE(testing::Message()
                                 << "column " << op.column << " clipped " << clipped << " pair " << e
                                 << std::hex << " main " << main << " sub " << sub << " fixed " << fixed
                                 << " present " << present);
                    ASSERT_EQ(Target()[e], clipped ? 0 : sub);
                    ASSERT_EQ(Target()[e + 1], Expected(op, main, sub, present, fixed, clipped));
                }
            }
}

TEST_F(ColourMath, HiresPairEdgeValues)
{
    struct Case
    {
        int column;
        bool clipped, present;
        uint16_t sub, main, fixed, even, odd;
    };
    // Worked rows: 0x0421 + 0x1234 is (1,1,1) + (4,17,20) = (5,18,21), or 0x1655. ColumnAddSubHalf
    // without a present sub-screen pixel adds 16 + 16 unhalved and clamps to 31 (0x001F); with one
    // it gives (17 + 16) / 2 = 16. Clipped, it shows the operand 0x1234 whole.
    for (const Case& c : {
             Case{ColumnAdd, false, true, 0x1234, 0x0421, 0x0000, 0x1234, 0x1655},
             Case{ColumnAdd, false, true, 0x7FFF, 0x0421, 0x0000, 0x7FFF, 0x7FFF},
             Case{ColumnAdd, true, true, 0x1234, 0x0421, 0x0008, 0x0000, 0x1234}, // the operand, odd only
             Case{ColumnAdd, true, false, 0x1234, 0x0421, 0x0008, 0x0000, 0x0008},
             Case{ColumnAddSubHalf, true, true, 0x1234, 0x0421, 0x0008, 0x0000, 0x1234},   // unhalved
             Case{ColumnAddSubHalf, false, false, 0x0010, 0x0010, 0x0010, 0x0010, 0x001F}, // no halving
             Case{ColumnAddSubHalf, false, true, 0x0010, 0x0011, 0x7C00, 0x0010, 0x0010},
             Case{ColumnAddFixedHalf, false, true, 0x001F, 0x0000, 0x0000, 0x001F, 0x0000},
             Case{ColumnAddFixedHalf, true, true, 0x001F, 0x0011, 0x0013, 0x0000, 0x0013}, // the fixed colour
             Case{ColumnSubtract, false, false, 0x0010, 0x0011, 0x0011, 0x0010, 0x0000},
             Case{ColumnSubtract, false, true, 0x0421, 0x7FFF, 0x0000, 0x0421, 0x7BDE},
             Case{ColumnSubtract, true, true, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x0000},
             Case{ColumnSubtractFixedHalf, false, true, 0x0004, 0x001F, 0x0003, 0x0004, 0x000E},
             Case{ColumnSubtractFixedHalf, false, false, 0x001F, 0x0004, 0x0001, 0x001F, 0x0002},
             Case{ColumnSubtractFixedHalf, true, false, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x0000},
             Case{ColumnSubtractSubHalf, false, true, 0x0004, 0x0003, 0x7FFF, 0x0004, 0x0000},
             Case{ColumnSubtractSubHalf, true, true, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x0000},
             Case{ColumnPlain, true, true, 0x7FFF, 0x7FFF, 0x7FFF, 0x0000, 0x0000},
             Case{ColumnPlain, false, false, 0x1234, 0x4321, 0x7FFF, 0x1234, 0x4321},
         })
    {
        ClearTarget();
        VideoState.HostPalette[0] = c.main;
        DrawContext.FixedColour = c.fixed;
        DrawContext.ColoursClipped = c.clipped;
        DrawContext.SubScreenBuffer[6] = c.sub;
        // 0x21 and 0x01 differ only in the operand mark 0x20.
        DrawContext.SubDepthBuffer[6] = c.present ? 0x21 : 0x01;
        DrawContext.SubScreenBuffer[7] = 0x7FFF ^ c.sub; // never read
        // The odd entry gets the opposite mark and, in the line above, the inverted colour, so a
        // renderer reading it would give another result wherever the operand matters.
        DrawContext.SubDepthBuffer[7] = c.present ? 0x01 : 0x21;
        // The pixel span 3 to 4, end excluded, covers elements 6 and 7.
        RendererTable[RowBackdropHires][c.column].Backdrop(0, 3, 4);
        SCOPED_TRACE(testing::Message() << "column " << c.column << " clipped " << c.clipped << " present "
                                        << c.present);
        EXPECT_EQ(Target()[6], c.even);
        EXPECT_EQ(Target()[7], c.odd);
        EXPECT_EQ(Depth()[6], 1);
        EXPECT_EQ(Depth()[7], 1);
    }
}

TEST_F(ColourMath, FixedHalfOperationsNeverReadTheSubScreen)
{
    for (int column : {ColumnAddFixedHalf, ColumnSubtractFixedHalf})
    {
        std::vector<uint16_t> results;
        // Draws the same pixel without and with the operand mark. A renderer that used the marked
        // 0x7FFF would give components of 24 for the sum, (18 + 31) / 2, where the fixed colour
        // gives 12, (18 + 7) / 2.
        for (uint8_t mark : {0x00, 0x20})
        {
            ClearTarget();
            VideoState.HostPalette[0] = 0x4A52;
            DrawContext.FixedColour = 0x1CE7;
            DrawContext.SubScreenBuffer[5] = 0x7FFF;
            DrawContext.SubDepthBuffer[5] = mark;
            RendererTable[RowBackdropNormal][column].Backdrop(0, 5, 6);
            results.push_back(Target()[5]);
        }
        EXPECT_EQ(results[0], results[1]) << column;
    }
}

// Checks which pixels the renderer may touch: lines FirstLine to LastLine inclusive, x from left
// up to but not including right, and of those only the ones whose depth is 0. The offset argument
// is the start of the first line, hence 3 * kRow.
TEST_F(ColourMath, BackdropFillsOnlyEmptyPixelsOfTheBatchWithDepthOne)
{
    VideoState.HostPalette[0] = 0x1111;
    ClearTarget();
    DrawContext.FirstLine = 3;
    DrawContext.LastLine = 5;
    Depth()[3 * kRow + 12] = 0x25; // already drawn
    Target()[3 * kRow + 12] = 0x7777;
    Kq7RenderBackdropNormalPlain(3 * kRow, 10, 20);
    EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
    EXPECT_EQ(DrawContext.ActivePalette, VideoState.HostPalette);
    for (uint32_t line = 0; line < 8; line++)
        for (uint32_t x = 0; x < 32; x++)
        {
            const uint32_t i = line * kRow + x;
            const bool inside = line >= 3 && line <= 5 && x >= 10 && x < 20;
            if (i == 3 * kRow + 12)
            {
                EXPECT_EQ(Target()[i], 0x7777);
                EXPECT_EQ(Depth()[i], 0x25);
            }
            else
            {
                EXPECT_EQ(Target()[i], inside ? 0x1111 : 0) << line << " " << x;
                EXPECT_EQ(Depth()[i], inside ? 1 : 0) << line << " " << x;
            }
        }

    // Empty spans and empty batches change nothing.
    ClearTarget();
    // Three ways to have nothing to draw: left equal to right, left beyond right, and FirstLine 6
    // after LastLine 5, which is still set from above.
    Kq7RenderBackdropNormalPlain(3 * kRow, 20, 20);
    Kq7RenderBackdropDoubleWidthAdd(3 * kRow, 30, 10);
    DrawContext.FirstLine = 6;
    Kq7RenderBackdropNormalPlain(3 * kRow, 0, 256);
    for (uint32_t i = 0; i < 8 * kRow; i++)
        ASSERT_EQ(Depth()[i], 0) << i;

    // Clipped colours: black with depth 1, the true palette kept.
    DrawContext.FirstLine = DrawContext.LastLine = 0;
    DrawContext.ColoursClipped = 1;
    Target()[7] = 0x7FFF;
    Kq7RenderBackdropNormalPlain(0, 7, 8);
    EXPECT_EQ(Target()[7], 0);
    EXPECT_EQ(Depth()[7], 1);
    EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
    EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
}

TEST_F(ColourMath, BackdropFillsEveryEmptyPixelWhateverTheRunsOfDrawnOnes)
{
    // Empty and drawn pixels in runs of every length, spans starting and ending anywhere, with and without
    // colour math: every empty pixel of the span and only those.
    std::mt19937 random(7);
    VideoState.HostPalette[0] = 0x1234;
    DrawContext.FixedColour = 0x0421;
    for (int round = 0; round < 200; round++)
    {
        ClearTarget();
        DrawContext.FirstLine = DrawContext.LastLine = 1;
        // right ranges from left to 256, so empty spans and spans reaching the end of the line can
        // both occur.
        const uint32_t left = random() % 256, right = left + random() % (257 - left);
        bool drawn = false;
        for (uint32_t x = 0; x < 256; x++)
        {
            // The chance to switch between drawn and empty is one in 1 + round % 9: at every pixel
            // in round 0, on average every ninth in round 8.
            if (random() % (1 + round % 9) == 0)
                drawn = !drawn;
            Depth()[kRow + x] = drawn ? 0x2B : 0;
            Target()[kRow + x] = drawn ? 0x0BAD : 0;
        }
        // The renderer changes the depth bytes it tests, so the expectation needs a copy from
        // before the call.
        const std::vector<uint8_t> before(Depth() + kRow, Depth() + kRow + 256);
        const bool add = round & 1;
        (add ? Kq7RenderBackdropNormalAdd : Kq7RenderBackdropNormalPlain)(kRow, left, right);
        for (uint32_t x = 0; x < 256; x++)
        {
            const bool filled = x >= left && x < right && before[x] == 0;
            const uint16_t colour = add ? 0x1655 : 0x1234; // 0x1234 + 0x0421 per component
            ASSERT_EQ(Target()[kRow + x], filled ? colour : (before[x] ? 0x0BAD : 0)) << round << " " << x;
            ASSERT_EQ(Depth()[kRow + x], filled ? 1 : before[x]) << round << " " << x;
        }
    }
}

TEST_F(ColourMath, DoubleWidthBackdropTestsAndReadsTheLeftElementOnly)
{
    ClearTarget();
    VideoState.HostPalette[0] = 0x0842;
    DrawContext.FixedColour = 0x0421;
    const uint32_t s = 2 * kRow;
    DrawContext.FirstLine = DrawContext.LastLine = 2;
    Depth()[s + 2 * 12 + 1] = 0x30; // right element drawn: the pair is still written
    Depth()[s + 2 * 14] = 0x30;     // left element drawn: neither is
    Target()[s + 2 * 14 + 1] = 0x5555;
    // The operand is the left element's sub-screen pixel, marked as operand; the right's is never read.
    DrawContext.SubScreenBuffer[s + 2 * 15] = 0x0C63;
    DrawContext.SubDepthBuffer[s + 2 * 15] = 0x20;
    // Pixel 16 is marked on its right element only. It must still take the fixed colour; reading
    // the right element would clamp the sum to 0x7FFF.
    DrawContext.SubScreenBuffer[s + 2 * 16 + 1] = 0x7FFF;
    DrawContext.SubDepthBuffer[s + 2 * 16 + 1] = 0x20;
    Kq7RenderBackdropDoubleWidthAdd(s, 10, 20);
    for (uint32_t i = s; i < s + 64; i++)
    {
        const uint32_t x = (i - s) / 2;
        uint16_t colour = 0;
        uint8_t depth = 0;
        if (x >= 10 && x < 20)
        {
            // In each component 2 + 3 = 5 gives 0x14A5 for pixel 15; elsewhere 2 + 1 = 3 gives
            // 0x0C63.
            colour = x == 15 ? 0x14A5 : 0x0C63; // with the sub-screen pixel, else with the fixed colour
            depth = 1;
        }
        if (x == 14)
        {
            // Pixel 14 keeps what was put there: depth 0x30 on the left, colour 0x5555 with depth
            // 0 on the right.
            colour = (i & 1) ? 0x5555 : 0;
            depth = (i & 1) ? 0 : 0x30;
        }
        EXPECT_EQ(Target()[i], colour) << i - s;
        EXPECT_EQ(Depth()[i], depth) << i - s;
    }
}

// The sub-screen's backdrop on wide lines: every pair of the span whose left depth byte is 0 takes the fixed
// colour, not colour 0, in both elements with depth 1 (no operand mark); a pair drawn on the left is kept.
TEST_F(ColourMath, WideSubScreenBackdropIsTheFixedColourWithoutOperandMark)
{
    ClearTarget();
    VideoState.HostPalette[0] = 0x0842;
    // Differs from palette entry 0, so a fill with the wrong one of the two shows.
    DrawContext.FixedColour = 0x1CE7;
    DrawContext.FirstLine = 1;
    DrawContext.LastLine = 2;
    Depth()[kRow + 2 * 12 + 1] = 0x30; // right element drawn: the pair is still written
    Depth()[kRow + 2 * 14] = 0x30;     // left element drawn: neither is
    Target()[kRow + 2 * 14] = 0x5555;
    video::RenderSubScreenBackdrop(static_cast<int32_t>(kRow), 10, 20);
    for (uint32_t line = 0; line < 4; line++)
        for (uint32_t i = 0; i < 64; i++)
        {
            const uint32_t x = i / 2, at = line * kRow + i;
            const bool filled = line >= 1 && line <= 2 && x >= 10 && x < 20 && !(line == 1 && x == 14);
            if (line == 1 && i == 2 * 14)
            {
                EXPECT_EQ(Target()[at], 0x5555);
                EXPECT_EQ(Depth()[at], 0x30);
                continue;
            }
            EXPECT_EQ(Target()[at], filled ? 0x1CE7 : 0) << line << " " << i;
            EXPECT_EQ(Depth()[at], filled ? 1 : 0) << line << " " << i;
        }
}

} // namespace
} // namespace video_test
