// The hi-res mode-7 members (rows 12 to 15): the line transform's offset wrap, flips and repeat modes,
// background 2's priority bit, the depth rule, direct colours, mosaic blocks with their phase and widened
// span; and, over random registers, their odd columns against the normal members in guarded buffers.
#include <random>

#include "tests/core/video/hires_canvas.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

// A plane of random tiles whose pixel bytes are 1 to 127 (drawn alike by both backgrounds), and an identity
// transform on every line.
class HiresMode7 : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        std::mt19937 random(51);
        for (uint32_t i = 0; i < 0x8000; i += 2)
        {
            Memory.VideoRAM[i] = static_cast<uint8_t>(random());
            Memory.VideoRAM[i + 1] = static_cast<uint8_t>(1 + random() % 127);
        }
        SetAllLines(SMode7Line{256, 0, 0, 256, 0, 0, 0, 0});
        PPU.Mosaic = 1;
        for (uint32_t i = 0; i < 20 * kRow; i++)
            DrawContext.SubScreenBuffer[i] = static_cast<uint16_t>(0x1000 + (i & 0xFFF));
    }

    static void SetAllLines(const SMode7Line& m)
    {
        for (SMode7Line& line : Mode7Lines)
            line = m;
    }

    // The pixel byte at plane column x, row y (0-1023).
    static uint8_t Source(uint32_t x, uint32_t y)
    {
        const uint8_t* vram = Memory.VideoRAM;
        return vram[128 * vram[2 * (128 * (y / 8) + x / 8)] + 16 * (y % 8) + 2 * (x % 8) + 1];
    }

    void Draw(Mode7Renderer render, uint32_t first, uint32_t last, uint32_t left, uint32_t right,
              int32_t depthBase = 0x20)
    {
        DrawContext.FirstLine = first;
        DrawContext.LastLine = last;
        render(left, right, depthBase);
    }

    // The pair of console column x on line l shows pixel byte p (< 128) at depth z, or is untouched (p 0).
    void ExpectPair(uint32_t l, uint32_t x, uint32_t p, uint8_t z)
    {
        const uint32_t e = l * kRow + 2 * x;
        SCOPED_TRACE(testing::Message() << "line " << l << " column " << x);
        if (p)
        {
            EXPECT_EQ(Target()[e], DrawContext.SubScreenBuffer[e]);
            EXPECT_EQ(Target()[e + 1], HostColour(p));
            EXPECT_EQ(Depth()[e], z);
            EXPECT_EQ(Depth()[e + 1], z);
        }
        else
        {
            EXPECT_EQ(Target()[e] | Target()[e + 1], 0);
            EXPECT_EQ(Depth()[e] | Depth()[e + 1], 0);
        }
    }
};

// The offset difference is brought into -1024..1023 by bit 13: with a 1:1 matrix console column x shows plane
// column h + x, and under repeat 2 nothing where that lies outside the plane.
TEST_F(HiresMode7, OffsetDifferencesWrapByBitThirteen)
{
    struct Case
    {
        int16_t hofs, centre;
        int32_t h;
    };
    for (const Case& c : {Case{1024, 0, 0}, Case{1023, 0, 1023}, Case{-1, 0, -1}, Case{-1025, 0, -1},
                          Case{4095, 0, 1023}, Case{0, 1, -1}})
    {
        ClearTarget();
        for (uint32_t i = 0; i < 20 * kRow; i++)
            DrawContext.SubScreenBuffer[i] = static_cast<uint16_t>(0x1000 + (i & 0xFFF));
        // The centre moves the plane back by as much as it moves the difference: X = 256 (h + centre + x).
        SetAllLines(SMode7Line{256, 0, 0, 256, c.centre, 0, c.hofs, 0});
        PPU.Mode7Repeat = 2;
        Draw(Kq7RenderMode7Bg1HiresPlain, 3, 3, 0, 256);
        SCOPED_TRACE(testing::Message() << "hofs " << c.hofs << " centre " << c.centre);
        for (uint32_t x = 0; x < 256; x++)
        {
            const int32_t column = c.h + c.centre + static_cast<int32_t>(x);
            const bool inside = column >= 0 && column < 1024;
            ExpectPair(3, x, inside ? Source(static_cast<uint32_t>(column), 4) : 0, 0x27);
        }
    }
}

TEST_F(HiresMode7, IdentityShowsTheNextRowAndFlipsMirror)
{
    struct Case
    {
        uint8_t hflip, vflip;
        uint32_t left, right;
    };
    for (const Case& c : {Case{0, 0, 0, 256}, Case{0, 1, 0, 256}, Case{1, 0, 10, 20}, Case{1, 1, 10, 20}})
    {
        ClearTarget();
        PPU.Mode7HFlip = c.hflip;
        PPU.Mode7VFlip = c.vflip;
        Draw(Kq7RenderMode7Bg1HiresPlain, 0, 7, c.left, c.right);
        SCOPED_TRACE(testing::Message() << "hflip " << int(c.hflip) << " vflip " << int(c.vflip));
        for (uint32_t l = 0; l < 9; l++)
            for (uint32_t x = 0; x < 256; x++)
            {
                const bool inside = l < 8 && x >= c.left && x < c.right;
                const uint32_t column = c.hflip ? c.left + c.right - 1 - x : x;
                const uint32_t row = c.vflip ? 254 - l : l + 1;
                ExpectPair(l, x, inside ? Source(column, row) : 0, 0x27);
            }
    }
}

// Console column 0 at X = -256, one pixel left of the plane, on line 2 (Y = 3 x 256).
TEST_F(HiresMode7, OutsideThePlaneByRepeatMode)
{
    SetAllLines(SMode7Line{256, 0, 0, 256, 0, 0, -1, 0});
    Memory.VideoRAM[16 * 3 + 2 * 7 + 1] = 99; // tile 0, column 7, row 3
    struct Case
    {
        uint8_t repeat;
        uint32_t p;
    };
    for (const Case& c : {Case{0, Source(1023, 3)}, Case{2, 0}, Case{1, 0}, Case{3, 99}})
    {
        ClearTarget();
        PPU.Mode7Repeat = c.repeat;
        Draw(Kq7RenderMode7Bg2HiresPlain, 2, 2, 0, 2);
        SCOPED_TRACE(testing::Message() << "repeat " << int(c.repeat));
        ExpectPair(2, 0, c.p, 0x23);
        ExpectPair(2, 1, Source(0, 3), 0x23);
    }
}

TEST_F(HiresMode7, PixelBytesPriorityAndTheDepthRule)
{
    struct Case
    {
        bool bg2;
        uint8_t byte, before;
        uint32_t colour; // 0: the pair stays as it was
        uint8_t z;
    };
    for (const Case& c :
         {Case{true, 0x80, 0, 0, 0}, Case{true, 0x85, 0, 5, 0x2B}, Case{true, 0x05, 0, 5, 0x23},
          Case{true, 0x85, 0x2A, 5, 0x2B}, Case{true, 0x05, 0x23, 0, 0}, Case{false, 0x85, 0, 0x85, 0x27},
          Case{false, 0x00, 0, 0, 0}, Case{false, 0x27, 0x26, 0x27, 0x27}, Case{false, 0x27, 0x27, 0, 0}})
    {
        ClearTarget();
        // Plane pixel (3, 1) seen by console column 3 of line 0.
        Memory.VideoRAM[2 * 0] = 7;
        Memory.VideoRAM[128 * 7 + 16 * 1 + 2 * 3 + 1] = c.byte;
        Depth()[2 * 3] = c.before;
        Target()[2 * 3 + 1] = 0x0BAD;
        Draw(c.bg2 ? Kq7RenderMode7Bg2HiresPlain : Kq7RenderMode7Bg1HiresPlain, 0, 0, 3, 4);
        SCOPED_TRACE(testing::Message() << "bg2 " << c.bg2 << std::hex << " byte " << int(c.byte)
                                        << " before " << int(c.before));
        if (c.colour)
        {
            EXPECT_EQ(Target()[7], HostColour(c.colour));
            EXPECT_EQ(Depth()[6], c.z);
            EXPECT_EQ(Depth()[7], c.z);
        }
        else
        {
            EXPECT_EQ(Target()[7], 0x0BAD);
            EXPECT_EQ(Depth()[6], c.before);
            EXPECT_EQ(Depth()[7], 0);
        }
    }
}

TEST_F(HiresMode7, StaleDirectColoursAreRebuiltForBackgroundOneEvenWhenNothingIsDrawn)
{
    Memory.RegisterShadow[0x2130] = 0x01;
    for (Mode7Renderer render : {Kq7RenderMode7Bg1HiresAdd, Kq7RenderMode7Bg1MosaicHiresPlain})
    {
        VideoState.DirectColourStale = 1;
        DrawContext.TruePalette = nullptr;
        Draw(render, 0, 0, 5, 5);
        EXPECT_EQ(VideoState.DirectColourStale, 0);
        EXPECT_EQ(DrawContext.TruePalette, DirectColourPalettes[0]);
    }
    for (Mode7Renderer render : {Kq7RenderMode7Bg2HiresPlain, Kq7RenderMode7Bg2MosaicHiresSubtract})
    {
        VideoState.DirectColourStale = 1;
        Draw(render, 0, 7, 0, 256);
        EXPECT_EQ(VideoState.DirectColourStale, 1);
        EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
    }
}

TEST_F(HiresMode7, ClippedColoursDrawBlackInBothColumns)
{
    DrawContext.ColoursClipped = 1;
    Draw(Kq7RenderMode7Bg1HiresPlain, 1, 2, 4, 9);
    EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
    for (uint32_t l = 0; l < 4; l++)
        for (uint32_t i = 0; i < 24; i++)
        {
            const bool inside = l >= 1 && l <= 2 && i >= 8 && i < 18;
            EXPECT_EQ(Target()[l * kRow + i], 0) << l << " " << i;
            EXPECT_EQ(Depth()[l * kRow + i], inside ? 0x27 : 0) << l << " " << i;
        }
}

// Mosaic blocks with the identity transform: line s's transform shows plane row s + 1, and column x shows
// plane column x (mirrored within the widened span under h-flip).
TEST_F(HiresMode7, MosaicBlocksFollowTheirPhaseAndTheWidenedSpan)
{
    struct Case
    {
        bool bg2;
        uint8_t mosaic, start, bg1Mosaic, bg2Mosaic, hflip;
        uint32_t first, last, left, right;
        std::vector<int32_t> rows;    // plane row shown by lines 0, 1, ...; -1 nothing
        std::vector<int32_t> columns; // plane column shown by console columns 0, 1, ...; -1 nothing
    };
    auto blocks = [](uint32_t from, uint32_t to, uint32_t size)
    {
        std::vector<int32_t> c(to + 3, -1);
        for (uint32_t x = from; x < to; x++)
            c[x] = static_cast<int32_t>(x - x % size);
        return c;
    };
    const int32_t _ = -1;
    for (const Case& c : {
             // First 6 with blocks of 4 from line 0: lines 6 and 7 are the rest of the block from line 4.
             Case{false,
                  4,
                  0,
                  1,
                  0,
                  0,
                  6,
                  11,
                  0,
                  16,
                  {_, _, _, _, _, _, 5, 5, 9, 9, 9, 9, _},
                  blocks(0, 16, 4)},
             // Unsigned phase: (9 - 10) mod 2 = 1, (9 - 10) mod 3 = 0.
             Case{false, 2, 10, 1, 0, 0, 9, 9, 0, 8, {_, _, _, _, _, _, _, _, _, 9, _}, blocks(0, 8, 2)},
             Case{false, 3, 10, 1, 0, 0, 9, 9, 0, 9, {_, _, _, _, _, _, _, _, _, 10, _}, blocks(0, 9, 3)},
             // (5 - 10) mod 16 = 11 lies above line 5: nothing.
             Case{false, 16, 10, 1, 0, 0, 5, 20, 0, 16, std::vector<int32_t>(22, _),
                  std::vector<int32_t>(19, _)},
             // The batch ends inside a block.
             Case{false, 4, 0, 1, 0, 0, 8, 9, 0, 8, {_, _, _, _, _, _, _, _, 9, 9, _}, blocks(0, 8, 4)},
             // Span 5 to 13, widened to 4 to 16: samples at 4, 8 and 12, only 5 to 12 drawn.
             Case{false,
                  4,
                  0,
                  1,
                  0,
                  0,
                  0,
                  0,
                  5,
                  13,
                  {1, _},
                  {_, _, _, _, _, 4, 4, 4, 8, 8, 8, 8, 12, _, _, _}},
             // Mirrored within the widened span: the sample at column 4 is plane column 15.
             Case{false,
                  4,
                  0,
                  1,
                  0,
                  1,
                  0,
                  0,
                  5,
                  13,
                  {1, _},
                  {_, _, _, _, _, 15, 15, 15, 11, 11, 11, 11, 7, _, _, _}},
             // Background 2: horizontal blocks by its own flag, vertical ones by background 1's.
             Case{true, 4, 0, 0, 1, 0, 6, 7, 0, 8, {_, _, _, _, _, _, 7, 8, _}, blocks(0, 8, 4)},
             Case{true, 4, 0, 1, 0, 0, 6, 7, 0, 8, {_, _, _, _, _, _, 5, 5, _}, blocks(0, 8, 1)},
         })
    {
        ClearTarget();
        PPU.Mosaic = c.mosaic;
        PPU.MosaicStart = c.start;
        PPU.BGMosaic[0] = c.bg1Mosaic;
        PPU.BGMosaic[1] = c.bg2Mosaic;
        PPU.Mode7HFlip = c.hflip;
        Draw(c.bg2 ? Kq7RenderMode7Bg2MosaicHiresPlain : Kq7RenderMode7Bg1MosaicHiresPlain, c.first, c.last,
             c.left, c.right);
        SCOPED_TRACE(testing::Message() << "bg2 " << c.bg2 << " mosaic " << int(c.mosaic) << " start "
                                        << int(c.start) << " lines " << c.first << "-" << c.last << " span "
                                        << c.left << "-" << c.right << " hflip " << int(c.hflip));
        for (uint32_t l = 0; l < c.rows.size(); l++)
            for (uint32_t x = 0; x < c.columns.size(); x++)
            {
                const bool drawn = c.rows[l] >= 0 && c.columns[x] >= 0;
                ExpectPair(
                    l, x,
                    drawn ? Source(static_cast<uint32_t>(c.columns[x]), static_cast<uint32_t>(c.rows[l])) : 0,
                    c.bg2 ? 0x23 : 0x27);
            }
    }
}

TEST_F(HiresMode7, ATransparentSampleLeavesItsBlock)
{
    PPU.Mosaic = 4;
    PPU.BGMosaic[0] = 1;
    // The block of columns 4-7 on lines 0-3 samples plane (4, 1): make it transparent.
    const uint8_t tile = Memory.VideoRAM[0];
    Memory.VideoRAM[128 * tile + 16 * 1 + 2 * 4 + 1] = 0;
    Draw(Kq7RenderMode7Bg1MosaicHiresAdd, 0, 3, 0, 12);
    for (uint32_t l = 0; l < 4; l++)
        for (uint32_t x = 0; x < 12; x++)
            EXPECT_EQ(Depth()[l * kRow + 2 * x] != 0, x < 4 || x >= 8) << l << " " << x;
}

// The right edge of the screen with blocks of 3: the widened span reaches column 258, but nothing is written
// past column 255 of the line (the next line's first pairs stay untouched).
TEST_F(HiresMode7, BlocksNeverWritePastTheCallersSpan)
{
    PPU.Mosaic = 3;
    PPU.BGMosaic[0] = 1;
    Draw(Kq7RenderMode7Bg1MosaicHiresPlain, 0, 0, 250, 256);
    for (uint32_t x = 248; x < 256; x++)
        ExpectPair(0, x, x < 250 ? 0 : Source(x < 252 ? 249 : x < 255 ? 252 : 255, 1), 0x27);
    for (uint32_t i = kRow; i < kRow + 8; i++)
        EXPECT_EQ(Depth()[i], 0) << i;
}

// ---------------------------------------------------------------------------------------------------------

class HiresMode7Relations : public HiresMode7
{
  protected:
    void SetUp() override
    {
        HiresMode7::SetUp();
        allocatedSub_ = DrawContext.SubScreenBuffer;
        allocatedSubDepth_ = DrawContext.SubDepthBuffer;
    }
    void TearDown() override
    {
        DrawContext.SubScreenBuffer = allocatedSub_;
        DrawContext.SubDepthBuffer = allocatedSubDepth_;
        HiresMode7::TearDown();
    }

  private:
    uint16_t* allocatedSub_ = nullptr;
    uint8_t* allocatedSubDepth_ = nullptr;
};

// Over random transforms, flips, repeat modes, mosaic settings, spans and line batches: the odd columns of
// every hi-res mode-7 member are the normal member's drawing given the sub-screen read at the even column,
// the sub-screen's odd entries change nothing, and nothing outside the lines and 512 columns is written.
TEST_F(HiresMode7Relations, OddColumnsAreTheNormalMembersDrawing)
{
    std::mt19937 random(53);
    for (uint32_t i = 0; i < 0x8000; i += 2)
    {
        Memory.VideoRAM[i] = static_cast<uint8_t>(random());
        Memory.VideoRAM[i + 1] = random() % 4 ? static_cast<uint8_t>(random()) : 0;
    }
    for (uint32_t i = 0; i < 256; i++)
        VideoState.HostPalette[i] = static_cast<uint16_t>(random() & 0x7FFF);
    DrawContext.FixedColour = 0x2D6B;
    auto s16 = [&] { return static_cast<int16_t>(random()); };
    for (int family = 0; family < 4; family++)
        for (int column = 0; column < kRendererColumns; column++)
            for (uint32_t trial = 0; trial < 12; trial++)
            {
                Canvas normal(256, 8, 8), wide(512, 8, 8);
                RandomState(random, normal, wide, {0x27, 0x23, 0x2B});
                const Canvas normalBefore = normal, wideBefore = wide;
                for (uint32_t l = 0; l < 8; l++)
                {
                    // Scales from 1/4 to 4 either way, or anything at all.
                    auto scale = [&] {
                        return random() % 2
                                   ? static_cast<int16_t>((64 + random() % 960) * (random() % 2 ? 1 : -1))
                                   : s16();
                    };
                    Mode7Lines[l] =
                        SMode7Line{scale(), scale(), scale(), scale(), s16(), s16(), s16(), s16()};
                }
                PPU.Mode7HFlip = random() % 2;
                PPU.Mode7VFlip = random() % 2;
                PPU.Mode7Repeat = static_cast<uint8_t>(random() % 4);
                PPU.Mosaic = static_cast<uint8_t>(1 + random() % 16);
                PPU.MosaicStart = static_cast<uint8_t>(random() % 12);
                PPU.BGMosaic[0] = random() % 2;
                PPU.BGMosaic[1] = random() % 2;
                DrawContext.ColoursClipped = static_cast<uint8_t>(random() % 3 == 0);
                Memory.RegisterShadow[0x2130] = static_cast<uint8_t>(random() % 2); // direct colour
                DrawContext.FirstLine = random() % 8;
                DrawContext.LastLine = random() % 8;
                uint32_t left = random() % 257, right = random() % 257;
                if (random() % 4 == 0) right = 256;
                const int normalRow = RowMode7Bg1MosaicNormal + family;
                const int hiresRow = RowMode7Bg1MosaicHires + family;
                normal.Bind();
                RendererTable[normalRow][column].Mode7(left, right, 0x20);
                DrawIgnoringOddSubScreen(random, wide,
                                         [&](Canvas& c)
                                         {
                                             c.Bind();
                                             RendererTable[hiresRow][column].Mode7(left, right, 0x20);
                                         });
                SCOPED_TRACE(testing::Message() << "family " << family << " column " << column << " trial "
                                                << trial << " span " << left << "-" << right << " lines "
                                                << DrawContext.FirstLine << "-" << DrawContext.LastLine);
                ExpectOddColumnsAreTheNormalDrawing(normalBefore, normal, wideBefore, wide);
                normal.ExpectGuardsUntouched();
                wide.ExpectGuardsUntouched();
            }
}

} // namespace
} // namespace video_test
