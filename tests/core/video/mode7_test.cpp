// Mode-7 renderers: the per-line transform with its flips and 13-bit registers, what lies outside the plane,
// mosaic blocks, background 2's priority bit, double width and the colour-math operations; the four families
// against a pixel-by-pixel model of the plane over random registers.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/renderer_table.h"
#include "core/video/video.h"

namespace
{

// Colour() sets bit 14 and leaves bit 15 clear, so an element still equal to this value was not
// written. The one test colour with bit 15 set, 0x9234, also differs from it.
constexpr uint16_t kUntouched = 0x8000; // no renderer writes bit 15
// The buffers hold 240 rows of 512 elements, enough for both widths. At a stride of 256 only the
// first half of each buffer is used.
constexpr int32_t kLines = 240;
constexpr int32_t kRowPixels = 512;

// Colour of palette entry p in the fixture's palette.
constexpr uint16_t Colour(uint32_t p) { return static_cast<uint16_t>(0x4000 | p); }

// Puts vectors in place of the emulator's global VRAM, register shadow, screen and depth buffers,
// so that a test can prepare the plane, call one renderer through Draw and read the result back
// with Pixel and Depth. The renderers take their input from globals (PPU, Mode7Lines, DrawContext,
// VideoState), so a value a test changes stays in force for its later draws until it is set again.
class Mode7 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global pointers are kept first, because TearDown must hand them back before these
        // vectors are destroyed with the fixture.
        savedVRAM_ = Memory.VideoRAM;
        savedShadow_ = Memory.RegisterShadow;
        Memory.VideoRAM = vram.data();
        Memory.RegisterShadow = shadow.data();
        Settings = SSettings{};
        PPU.Brightness = 15;
        DrawContext.PitchBytes = 1024;
        DrawContext.ScreenBuffer = screen.data();
        ASSERT_EQ(Kq7SetUpGraphics(), 1); // the clamp tables
        // Kq7SetUpGraphics leaves its own sub-screen pointers in DrawContext. They are remembered
        // here, before the test vectors replace them, so that TearDown can put them back.
        allocatedSub_ = DrawContext.SubScreenBuffer;
        allocatedSubDepth_ = DrawContext.SubDepthBuffer;
        // Entry p becomes 0x4000 | p, a different colour for each index, so a pixel tells which
        // byte of the plane was read: byte 0x21 appears as 0x4021.
        for (uint32_t p = 0; p < 256; p++)
            VideoState.HostPalette[p] = Colour(p);

        DrawContext.Target = target.data();
        DrawContext.TargetDepth = depth.data();
        DrawContext.SubScreenBuffer = sub.data();
        DrawContext.SubDepthBuffer = subDepth.data();
        DrawContext.LineStride = 256;
        DrawContext.ColoursClipped = 0;
        DrawContext.FixedColour = 0;
        // FirstLine and LastLine are only placeholders here; Draw overwrites both before each
        // call.
        DrawContext.FirstLine = 0;
        DrawContext.LastLine = 0;

        PPU.Mode7HFlip = PPU.Mode7VFlip = PPU.Mode7Repeat = 0;
        // A block size of 1 with both background elements off makes the mosaic renderers sample
        // each pixel by itself, so tests that are not about mosaic can run them beside the plain
        // ones.
        PPU.Mosaic = 1;
        PPU.MosaicStart = 0;
        for (uint8_t& m : PPU.BGMosaic)
            m = 0;
        SetAllLines(Identity());
    }
    void TearDown() override
    {
        // The set-up's sub-screen pointers must return before Kq7TearDownGraphics runs. Otherwise
        // it would work on the storage of the test's vectors, which the vectors free themselves.
        DrawContext.SubScreenBuffer = allocatedSub_;
        DrawContext.SubDepthBuffer = allocatedSubDepth_;
        Kq7TearDownGraphics();
        Memory.VideoRAM = savedVRAM_;
        Memory.RegisterShadow = savedShadow_;
        Settings = SSettings{};
    }

    // The fields are matrix A, B, C, D, then centre X and Y, then M7HOFS and M7VOFS. Matrix
    // elements have eight fraction bits, so 256 is a scale of 1.
    static SMode7Line Identity() { return SMode7Line{256, 0, 0, 256, 0, 0, 0, 0}; }
    static void SetAllLines(const SMode7Line& m)
    {
        for (SMode7Line& line : Mode7Lines)
            line = m;
    }

    // The plane: the tile map in the even bytes of VRAM's first 32 KiB, the tiles' pixels in the odd ones.
    void SetMapEntry(uint32_t column, uint32_t row, uint8_t tile) { vram[2 * (128 * row + column)] = tile; }
    // A tile takes 128 bytes of VRAM because its 64 pixels sit in the odd bytes alone. Pixel (6,
    // 2) of tile 9 is at 128 * 9 + 16 * 2 + 2 * 6 + 1 = 1197.
    void SetTilePixel(uint32_t tile, uint32_t x, uint32_t y, uint8_t value) { vram[128 * tile + 16 * y + 2 * x + 1] = value; }
    uint8_t TilePixel(uint32_t tile, uint32_t x, uint32_t y) const { return vram[128 * tile + 16 * y + 2 * x + 1]; }
    // The pixel byte at plane position (x, y), 0-1023 each.
    uint8_t Source(uint32_t x, uint32_t y) const { return TilePixel(vram[2 * (128 * (y / 8) + x / 8)], x % 8, y % 8); }
    // Sets the byte at (x, y) through a tile of its own.
    void SetSource(uint32_t x, uint32_t y, uint8_t tile, uint8_t value)
    {
        // The byte appears wherever the map names this tile, not just at (x, y). A cleared VRAM
        // names tile 0 all over the plane, which is why callers pass a nonzero tile. Two positions
        // in the same 8 x 8 cell need the same tile number, since the second call rewrites the
        // cell's map entry.
        SetMapEntry(x / 8, y / 8, tile);
        SetTilePixel(tile, x % 8, y % 8, value);
    }
    // Random tile map and random pixel bytes, none 0 unless allowed.
    void RandomPlane(std::mt19937& rng, bool transparent)
    {
        // Each step fills one map byte and the pixel byte beside it. Without transparency a pixel
        // value of 0 becomes 1, so background 1 has something to draw at each plane position;
        // background 2 still sees 0x80 as colour 0.
        for (uint32_t i = 0; i < 0x8000; i += 2)
        {
            vram[i] = static_cast<uint8_t>(rng());
            uint8_t p = static_cast<uint8_t>(rng());
            if (!transparent && p == 0)
                p = 1;
            vram[i + 1] = p;
        }
    }

    void Draw(Mode7Renderer renderer, uint32_t first, uint32_t last, uint32_t left, uint32_t right, int32_t depthBase = 32)
    {
        // Both line numbers are inclusive, while right is one past the last column. With the
        // default base of 32, background 1 writes depth 39, and background 2 writes 35 or 43
        // depending on the priority bit.
        DrawContext.FirstLine = first;
        DrawContext.LastLine = last;
        renderer(left, right, depthBase);
    }
    // The index follows the current LineStride, so at a stride of 512 x counts buffer elements and
    // not screen pixels.
    uint16_t Pixel(uint32_t line, uint32_t x) const { return target[line * DrawContext.LineStride + x]; }
    uint8_t Depth(uint32_t line, uint32_t x) const { return depth[line * DrawContext.LineStride + x]; }

    std::vector<uint8_t> vram = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> shadow = std::vector<uint8_t>(CMemory::kRegisterShadowSize, 0);
    std::vector<uint16_t> screen = std::vector<uint16_t>(512 * 478);
    std::vector<uint16_t> target = std::vector<uint16_t>(kRowPixels * kLines, kUntouched);
    std::vector<uint8_t> depth = std::vector<uint8_t>(kRowPixels * kLines, 0);
    std::vector<uint16_t> sub = std::vector<uint16_t>(kRowPixels * kLines, 0);
    std::vector<uint8_t> subDepth = std::vector<uint8_t>(kRowPixels * kLines, 0);

  private:
    uint8_t* savedVRAM_ = nullptr;
    uint8_t* savedShadow_ = nullptr;
    uint16_t* allocatedSub_ = nullptr;
    uint8_t* allocatedSubDepth_ = nullptr;
};

// ---- The transform ----

TEST_F(Mode7, IdentityShowsTheNextSourceRowAndVerticalFlipRow254MinusTheLine)
{
    std::mt19937 rng(7);
    RandomPlane(rng, false);
    for (bool vflip : {false, true})
    {
        SCOPED_TRACE(vflip);
        PPU.Mode7VFlip = vflip;
        Draw(Kq7RenderMode7Bg1NormalPlain, 0, 223, 0, 256);
        for (uint32_t line = 0; line < 224; line++)
            for (uint32_t x = 0; x < 256; x++)
            {
                const uint32_t row = vflip ? 254 - line : line + 1;
                ASSERT_EQ(Pixel(line, x), Colour(Source(x, row))) << line << "," << x;
                ASSERT_EQ(Depth(line, x), 39);
            }
        // The first pass left depth 39, and a pixel is drawn only over a smaller depth. Without
        // this reset the flipped pass would draw nothing.
        std::fill(depth.begin(), depth.end(), 0);
    }
    EXPECT_EQ(Pixel(224, 0), kUntouched);
}

TEST_F(Mode7, HorizontalFlipMirrorsWithinEachSpan)
{
    std::mt19937 rng(8);
    RandomPlane(rng, false);
    PPU.Mode7HFlip = 1;
    // Two spans on one line show that the mirror axis belongs to the span: column x reads left +
    // right - 1 - x. In the first span x = 0 reads column 99, in the second x = 100 reads column
    // 255, and neither reaches into the other.
    Draw(Kq7RenderMode7Bg1NormalPlain, 5, 5, 0, 100);
    Draw(Kq7RenderMode7Bg1NormalPlain, 5, 5, 100, 256);
    for (uint32_t x = 0; x < 100; x++)
        ASSERT_EQ(Pixel(5, x), Colour(Source(99 - x, 6))) << x;
    for (uint32_t x = 100; x < 256; x++)
        ASSERT_EQ(Pixel(5, x), Colour(Source(355 - x, 6))) << x;
}

// Registers whose low 13 bits are a signed number, and differences brought into -1024..1023. With matrix
// element a (256 = 1:1) the plane column of screen x is a x / 256 + shift, or nothing when it lies outside.
TEST_F(Mode7, ThirteenBitRegistersAndTheOffsetWrap)
{
    // shift is the plane column at screen column 0, worked out by hand for each set of registers.
    // repeat 0 wraps the plane; repeat 2 leaves the surroundings undrawn.
    struct Case
    {
        int16_t a;
        uint16_t hofs, cx;
        uint8_t repeat;
        int32_t shift;
    };
    const Case cases[] = {
        {256, 0x1F00, 0, 0, -256},   // s13 gives -256
        {256, 0x0500, 0, 0, 256},    // 1280, wrapped to 256
        {256, 0xE100, 0, 0, 256},    // the bits above 13 are ignored
        {256, 0x0C00, 0, 2, 0},      // 3072 wraps to 0: inside the plane
        {256, 0x1000, 0, 2, -1024},  // -4096 wraps to -1024: outside, nothing drawn
        {512, 0, 0x0100, 0, -256},   // xx = -256 doubled, plus the centre 256
        {512, 0, 0x1F00, 0, 256},    // centre -256: xx = 256 doubled, minus 256
        {256, 0x0400, 0x0400, 2, 1024}, // xx 0, centre 1024: past the plane
    };
    std::mt19937 rng(9);
    RandomPlane(rng, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " hofs " << std::hex << c.hofs << " cx " << c.cx);
        // The register values are given as unsigned bit patterns and cast, so 0xE100 arrives as a
        // negative 16-bit number. Its low 13 bits are 0x0100, the 256 that the renderer should
        // use.
        SetAllLines(SMode7Line{c.a, 0, 0, 256, static_cast<int16_t>(c.cx), 0, static_cast<int16_t>(c.hofs), 0});
        PPU.Mode7Repeat = c.repeat;
        std::fill(target.begin(), target.end(), kUntouched);
        std::fill(depth.begin(), depth.end(), 0);
        Draw(Kq7RenderMode7Bg1NormalPlain, 3, 3, 0, 256);
        for (int32_t x = 0; x < 256; x++)
        {
            // The division is exact because a is 256 or 512 here. For a = 512 and shift = -256, x
            // = 200 gives column 144.
            const int32_t column = c.a / 256 * x + c.shift;
            const bool inside = column >= 0 && column < 1024;
            // The mask also wraps negative columns: -256 & 1023 is 768. For an inside column it
            // changes nothing, so one expression serves both the wrapping and the plain case.
            const uint16_t expected = c.repeat == 0 || inside ? Colour(Source(column & 1023, 4)) : kUntouched;
            ASSERT_EQ(Pixel(3, x), expected) << x;
        }
    }
    // The vertical registers likewise: M7VOFS 0x1F00 moves line 3 to row 4 - 256, wrapping to 772.
    SetAllLines(SMode7Line{256, 0, 0, 256, 0, 0, 0, 0x1F00});
    PPU.Mode7Repeat = 0;
    Draw(Kq7RenderMode7Bg1NormalPlain, 3, 3, 0, 256);
    EXPECT_EQ(Pixel(3, 17), Colour(Source(17, 772)));
}

TEST_F(Mode7, OutsideThePlane)
{
    // Screen x at plane column x + 1024 (centre 1024), or x - 3 (M7HOFS -3); line L at row L + 1.
    SetSource(6, 2, 9, 0x21);      // plane column 6, row 2
    // Each place the renderer could read from holds a value of its own, so the resulting colour
    // shows whether it wrapped the plane, used tile 0 or stayed inside.
    SetTilePixel(0, 5, 2, 0x22);   // tile 0, column 5, row 2
    SetTilePixel(0, 6, 2, 0x23);   // tile 0, column 6 (X = 1030 & 7), row 2
    SetSource(1021, 2, 10, 0x24);  // X = -3 on the repeating plane
    struct Case
    {
        uint8_t repeat;
        uint16_t hofs, cx;
        uint32_t x;
        uint16_t expected;
    };
    const Case cases[] = {
        {0, 0x0400, 0x0400, 6, Colour(0x21)}, // X 1030: column 6 of the plane
        {2, 0x0400, 0x0400, 6, kUntouched},   // nothing outside
        {3, 0x0400, 0x0400, 6, Colour(0x23)}, // tile 0
        {3, 0x1FFD, 0, 0, Colour(0x22)},      // X -3: tile 0, column 5, row 2
        {0, 0x1FFD, 0, 0, Colour(0x24)},
        {2, 0x1FFD, 0, 0, kUntouched},
        {3, 0x1FFD, 0, 9, Colour(0x21)},      // X 6 is inside: the plane itself
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "repeat " << int(c.repeat) << " x " << c.x << " hofs " << std::hex << c.hofs);
        SetAllLines(SMode7Line{256, 0, 0, 256, static_cast<int16_t>(c.cx), 0, static_cast<int16_t>(c.hofs), 0});
        PPU.Mode7Repeat = c.repeat;
        target[256 + c.x] = kUntouched;
        depth[256 + c.x] = 0;
        Draw(Kq7RenderMode7Bg1NormalPlain, 1, 1, c.x, c.x + 1);
        EXPECT_EQ(Pixel(1, c.x), c.expected);
    }
}

TEST_F(Mode7, OutsideRowsFollowTheRepeatModeToo)
{
    // Row -1 (M7VOFS -2 on line 0): with repeat 3 tile 0's row 7, with repeat 0 plane row 1023.
    SetTilePixel(0, 4, 7, 0x31);
    SetSource(4, 1023, 12, 0x32);
    SetAllLines(SMode7Line{256, 0, 0, 256, 0, 0, 0, 0x1FFE});
    const std::pair<uint8_t, uint16_t> cases[] = {{3, Colour(0x31)}, {0, Colour(0x32)}, {2, kUntouched}};
    for (const auto& [repeat, expected] : cases)
    {
        PPU.Mode7Repeat = repeat;
        target[4] = kUntouched;
        depth[4] = 0;
        Draw(Kq7RenderMode7Bg1NormalPlain, 0, 0, 4, 5);
        EXPECT_EQ(Pixel(0, 4), expected) << int(repeat);
    }
}

TEST_F(Mode7, TransparencyAndDepth)
{
    // Line 1 shows row 2.
    SetSource(10, 2, 1, 0x00); // transparent in the plane
    // Columns 10 and 11 lie in the same map cell, so both go through tile 1 as its pixels 2 and 3.
    SetSource(11, 2, 1, 0x44);
    PPU.Mode7Repeat = 3;
    struct Case
    {
        uint32_t x;
        uint8_t before;
        int32_t base;
        bool drawn;
        uint8_t after;
    };
    // The layer's depth is base + 7, that is 39 for base 32 and 7 for base 0. The test against the
    // stored depth is strict: 38 is covered, 39 is kept.
    const Case cases[] = {
        {10, 0, 32, false, 0},  // colour index 0
        {11, 38, 32, true, 39}, // below base + 7
        {11, 39, 32, false, 39}, // equal: kept
        {11, 40, 32, false, 40},
        {11, 6, 0, true, 7},    // the sub-screen's base 0
        {11, 0, 0, true, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " depth " << int(c.before) << " base " << c.base);
        target[256 + c.x] = kUntouched;
        depth[256 + c.x] = c.before;
        Draw(Kq7RenderMode7Bg1NormalPlain, 1, 1, c.x, c.x + 1, c.base);
        EXPECT_EQ(Pixel(1, c.x), c.drawn ? Colour(0x44) : kUntouched);
        EXPECT_EQ(Depth(1, c.x), c.after);
    }
    // Tile 0 outside the plane is transparent where its pixel is 0 (here column 0, row 1).
    SetAllLines(SMode7Line{256, 0, 0, 256, 0, 0, 0x1FF0, 0}); // X = x - 16
    // Repeat 3 is still in force, so X = -16 reads tile 0 at column -16 & 7 = 0. That pixel was
    // never set and must count as transparent, just like a zero inside the plane.
    Draw(Kq7RenderMode7Bg1NormalPlain, 0, 0, 0, 1);
    EXPECT_EQ(Pixel(0, 0), kUntouched);
}

TEST_F(Mode7, EmptySpanOrBatchDrawsNothingButSetsThePalettes)
{
    std::mt19937 rng(10);
    RandomPlane(rng, false);
    struct Case
    {
        uint32_t first, last, left, right;
    };
    // The three cases are an empty span, a span whose left lies past its right, and a batch whose
    // first line follows its last. An unsigned right - left or last - first would wrap to a huge
    // count in the last two, so the renderers must compare the bounds before they count.
    for (const Case& c : {Case{5, 5, 100, 100}, Case{5, 5, 101, 100}, Case{6, 5, 0, 256}})
        for (Mode7Renderer r : {Kq7RenderMode7Bg1NormalPlain, Kq7RenderMode7Bg1MosaicNormalPlain,
                                Kq7RenderMode7Bg2NormalPlain, Kq7RenderMode7Bg2MosaicDoubleWidthAdd})
        {
            // Clearing both pointers before each call proves that this very renderer set them, not
            // an earlier one. With ColoursClipped at 1 the active palette must be the black one,
            // while TruePalette still names the real colours.
            DrawContext.TruePalette = DrawContext.ActivePalette = nullptr;
            DrawContext.ColoursClipped = 1;
            Draw(r, c.first, c.last, c.left, c.right);
            EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);
            EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
        }
    for (uint16_t p : target)
        ASSERT_EQ(p, kUntouched);
}

TEST_F(Mode7, DirectColourIsBackgroundOnesAlone)
{
    SetSource(20, 1, 3, 0xC7);
    // Bit 0 of register 0x2130 turns direct colour on, and the stale flag asks for the
    // direct-colour palettes to be rebuilt before use. Background 2 must ignore both and leave the
    // flag set for a later background 1 draw.
    shadow[0x2130] = 0x01;
    VideoState.DirectColourStale = 1;
    Draw(Kq7RenderMode7Bg2NormalPlain, 0, 0, 20, 21);
    EXPECT_EQ(Pixel(0, 20), Colour(0x47)); // HostPalette, bits 0-6
    EXPECT_EQ(VideoState.DirectColourStale, 1);
    EXPECT_EQ(DrawContext.TruePalette, VideoState.HostPalette);

    // The byte 0xC7 has the priority bit, so background 2 left depth 43 here. Background 1 draws
    // at 39 and would be hidden without this reset.
    depth[20] = 0;
    Draw(Kq7RenderMode7Bg1NormalPlain, 0, 0, 20, 21);
    EXPECT_EQ(VideoState.DirectColourStale, 0);
    EXPECT_EQ(DrawContext.TruePalette, DirectColourPalettes[0]);
    // Background 1 uses all eight bits of the byte as the index, where background 2 used 0x47.
    EXPECT_EQ(Pixel(0, 20), DirectColourPalettes[0][0xC7]);
    // A nonzero entry keeps the comparison above from passing on a palette slot that was never
    // filled.
    EXPECT_NE(DirectColourPalettes[0][0xC7], 0);
}

TEST_F(Mode7, ClippedColoursDrawBlackWithTheDepthRule)
{
    // Columns 30 and 31 share a map cell and so use tile 4; column 32 begins the next cell and
    // needs tile 5. One span then covers a drawn, a transparent and a hidden pixel.
    SetSource(30, 1, 4, 0x55);
    SetSource(31, 1, 4, 0x00);
    SetSource(32, 1, 5, 0x55);
    DrawContext.ColoursClipped = 1;
    depth[32] = 39; // at the layer's depth: kept
    Draw(Kq7RenderMode7Bg1NormalPlain, 0, 0, 30, 33);
    EXPECT_EQ(Pixel(0, 30), 0x0000);
    EXPECT_EQ(Depth(0, 30), 39);
    // Transparency depends on the plane byte, not on the colour looked up. With the black palette
    // both bytes give 0x0000, yet only the nonzero one is drawn.
    EXPECT_EQ(Pixel(0, 31), kUntouched);
    EXPECT_EQ(Pixel(0, 32), kUntouched);
    EXPECT_EQ(DrawContext.ActivePalette, BlackPalette);
}

// Whole groups of eight columns with transparent bytes among them and a colour with bit 15 set, which must
// not pass for transparent.
TEST_F(Mode7, AColourWithBit15IsDrawnAsGiven)
{
    VideoState.HostPalette[0x44] = 0x9234;
    // Columns 0, 3, 6, 9, 12 and 15 are transparent, so the gaps fall at different places in the
    // two groups of eight. Tiles 1 and 2 serve one group each.
    for (uint32_t x = 0; x < 16; x++)
        SetSource(x, 1, static_cast<uint8_t>(1 + x / 8), x % 3 == 0 ? 0x00 : 0x44);
    Draw(Kq7RenderMode7Bg1NormalPlain, 0, 0, 0, 16);
    for (uint32_t x = 0; x < 16; x++)
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(Pixel(0, x), x % 3 == 0 ? kUntouched : 0x9234);
        EXPECT_EQ(Depth(0, x), x % 3 == 0 ? 0 : 39);
    }
}

// ---- Colour math ----

// Main colour 0x1234; sub-screen pixel 0x0C63, fixed colour 0x2108.
TEST_F(Mode7, EveryColumnAppliesItsOperation)
{
    // Colours are three 5-bit channels. The main colour is (4, 17, 20), the sub-screen pixel (3,
    // 3, 3) and the fixed colour (8, 8, 8). Adding the sub-screen gives (7, 20, 23) = 0x1E97;
    // subtracting the fixed colour clamps 4 - 8 to 0 and gives (0, 9, 12) = 0x012C.
    struct Case
    {
        int column;
        uint16_t withSub, withFixed, clipped;
    };
    // The SubHalf columns halve only with a real sub-screen operand: falling back to the fixed
    // colour gives the unhalved 0x333C. The FixedHalf columns use the fixed colour in both cases.
    // With clipped colours the main colour is black and nothing is halved, so a sum is the operand
    // itself. In 0x04E9 the operand's channels lose their low bit first: (4 - 2) / 2 = 1, (17 - 2)
    // / 2 = 7, (20 - 2) / 2 = 9.
    const Case cases[] = {
        {ColumnPlain, 0x1234, 0x1234, 0x0000},
        {ColumnAdd, 0x1E97, 0x333C, 0x0C63},
        {ColumnAddFixedHalf, 0x198E, 0x198E, 0x2108},
        {ColumnAddSubHalf, 0x0D4B, 0x333C, 0x0C63},
        {ColumnSubtract, 0x05D1, 0x012C, 0x0000},
        {ColumnSubtractFixedHalf, 0x0086, 0x0086, 0x0000},
        {ColumnSubtractSubHalf, 0x04E9, 0x012C, 0x0000},
    };
    SetSource(40, 1, 5, 0x12);
    VideoState.HostPalette[0x12] = 0x1234;
    DrawContext.FixedColour = 0x2108;
    // One expected table fits all four families, because byte 0x12 has no priority bit and the
    // mosaic size is 1.
    for (int row : {RowMode7Bg1Normal, RowMode7Bg1MosaicNormal, RowMode7Bg2Normal, RowMode7Bg2MosaicNormal})
        for (const Case& c : cases)
            for (int variant = 0; variant < 3; variant++)
            {
                SCOPED_TRACE(testing::Message() << "row " << row << " column " << c.column << " variant " << variant);
                sub[40] = 0x0C63;
                subDepth[40] = variant == 1 ? 0x1F : 0x3F; // bit 0x20 marks a sub-screen operand
                // Variant 2 also keeps bit 0x20 in subDepth, so the clipped results are those with
                // the sub-screen pixel as operand.
                DrawContext.ColoursClipped = variant == 2;
                target[40] = kUntouched;
                depth[40] = 0;
                Draw(RendererTable[row][c.column].Mode7, 0, 0, 40, 41);
                const uint16_t expected = variant == 0 ? c.withSub : variant == 1 ? c.withFixed : c.clipped;
                EXPECT_EQ(Pixel(0, 40), expected);
            }
}

TEST_F(Mode7, DoubleWidthWritesPairsFromTheLeftElement)
{
    DrawContext.LineStride = 512;
    SetSource(255, 3, 6, 0x12);
    VideoState.HostPalette[0x12] = 0x1234;
    // Line 2, screen pixel 255: elements 1024 + 510 and 511. The right element's values are never read.
    const uint32_t left = 2 * 512 + 510;
    sub[left] = 0x0C63;
    subDepth[left] = 0x20;
    sub[left + 1] = 0x7FFF;
    subDepth[left + 1] = 0x00;
    // A right depth of 0xFF would block the pair if it were tested. The draw must look at the left
    // byte alone and then write both, which the two checks for 39 confirm.
    depth[left + 1] = 0xFF;
    Draw(Kq7RenderMode7Bg1DoubleWidthAdd, 2, 2, 250, 256);
    EXPECT_EQ(target[left], 0x1E97);
    EXPECT_EQ(target[left + 1], 0x1E97);
    EXPECT_EQ(depth[left], 39);
    EXPECT_EQ(depth[left + 1], 39);
    EXPECT_EQ(target[left + 2], kUntouched); // the next line's first element

    // A left depth byte at the layer's depth blocks the pair.
    target[left] = target[left + 1] = kUntouched;
    // The left byte still holds 39 from the first draw, and the right one is now 0. If either
    // element were judged by its own depth, the right one would be drawn.
    depth[left + 1] = 0;
    Draw(Kq7RenderMode7Bg1DoubleWidthAdd, 2, 2, 255, 256);
    EXPECT_EQ(target[left], kUntouched);
    EXPECT_EQ(target[left + 1], kUntouched);

    // Background 2: a high-priority byte at screen pixel 10 gives elements 20 and 21 colour 1 at base + 11.
    SetSource(10, 1, 7, 0x81);
    Draw(Kq7RenderMode7Bg2DoubleWidthPlain, 0, 0, 10, 11);
    EXPECT_EQ(target[20], Colour(1));
    EXPECT_EQ(target[21], Colour(1));
    EXPECT_EQ(depth[20], 43);
    EXPECT_EQ(depth[21], 43);
}

// ---- Mosaic ----

TEST_F(Mode7, MosaicBlocksTakeTheFirstLineAndColumnOfTheirBlock)
{
    std::mt19937 rng(11);
    RandomPlane(rng, false);
    PPU.Mosaic = 4;
    PPU.BGMosaic[0] = 1;
    struct Case
    {
        uint8_t start;
        bool hflip;
    };
    for (const Case& c : {Case{0, false}, Case{2, false}, Case{0, true}})
    {
        SCOPED_TRACE(testing::Message() << "start " << int(c.start) << " hflip " << c.hflip);
        PPU.MosaicStart = c.start;
        PPU.Mode7HFlip = c.hflip;
        std::fill(target.begin(), target.end(), kUntouched);
        std::fill(depth.begin(), depth.end(), 0);
        // The span 3 to 249 cuts the first and last blocks of columns. Sampling widens it to 0 to
        // 252, but writing must stay within the given columns.
        Draw(Kq7RenderMode7Bg1MosaicNormalPlain, 10, 20, 3, 249);
        // Two lines on either side of the batch are checked too, so a block that spills over its
        // first or last line is noticed.
        for (uint32_t line = 8; line <= 22; line++)
            for (uint32_t x = 0; x < 256; x++)
            {
                if (line < 10 || line > 20 || x < 3 || x >= 249)
                {
                    ASSERT_EQ(Pixel(line, x), kUntouched) << line << "," << x;
                    continue;
                }
                // Blocks from MosaicStart: with start 0 lines 10-11 belong to the block of line 8 (row 9),
                // line 20 alone to the last one. The widened span 0..251 is mirrored as a whole.
                const uint32_t block = line - (line - c.start) % 4;
                const uint32_t sample = x - x % 4;
                const uint32_t column = c.hflip ? 251 - sample : sample;
                ASSERT_EQ(Pixel(line, x), Colour(Source(column, block + 1))) << line << "," << x;
            }
    }
}

TEST_F(Mode7, MosaicFromAStartBelowTheBatchDrawsNothing)
{
    std::mt19937 rng(12);
    RandomPlane(rng, false);
    PPU.Mosaic = 4;
    PPU.BGMosaic[0] = 1;
    PPU.MosaicStart = 10; // a restored state: the first block would start above line 0
    Draw(Kq7RenderMode7Bg1MosaicNormalPlain, 1, 20, 0, 256);
    for (uint16_t p : target)
        ASSERT_EQ(p, kUntouched);
}

TEST_F(Mode7, BackgroundTwoMosaicDirectionsFollowTheirOwnElements)
{
    std::mt19937 rng(13);
    RandomPlane(rng, false);
    // With the priority bit gone, each drawn pixel has depth 32 + 3 = 35. A byte that was 0x80
    // becomes 0 and is transparent.
    for (uint32_t i = 1; i < 0x8000; i += 2)
        vram[i] &= 0x7F; // all low priority
    PPU.Mosaic = 4;
    struct Case
    {
        uint8_t bg1, bg2;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{1, 0}})
    {
        SCOPED_TRACE(testing::Message() << "elements " << int(c.bg1) << int(c.bg2));
        PPU.BGMosaic[0] = c.bg1;
        PPU.BGMosaic[1] = c.bg2;
        std::fill(target.begin(), target.end(), kUntouched);
        std::fill(depth.begin(), depth.end(), 0);
        Draw(Kq7RenderMode7Bg2MosaicNormalPlain, 10, 20, 0, 256);
        for (uint32_t line = 10; line <= 20; line++)
            for (uint32_t x = 0; x < 256; x++)
            {
                const uint32_t row = (c.bg1 ? line - line % 4 : line) + 1;
                const uint32_t column = c.bg2 ? x - x % 4 : x;
                const uint8_t p = Source(column, row);
                const uint16_t expected = (p & 0x7F) ? Colour(p & 0x7F) : kUntouched;
                ASSERT_EQ(Pixel(line, x), expected) << line << "," << x;
                if (p & 0x7F)
                {
                    ASSERT_EQ(Depth(line, x), 35);
                }
            }
    }
}

TEST_F(Mode7, BackgroundTwoMosaicSamplesCarryTheirPriority)
{
    PPU.Mosaic = 2;
    PPU.BGMosaic[1] = 1;
    // Column 1 has a visible low-priority byte of its own. The block must ignore it: sample 0x81
    // gives both columns depth 43 rather than 35, and sample 0x80 leaves both blank.
    SetSource(1, 1, 8, 0x01);
    const std::pair<uint8_t, bool> cases[] = {{0x81, true}, {0x80, false}};
    for (const auto& [sample, drawn] : cases)
    {
        SCOPED_TRACE(int(sample));
        SetTilePixel(8, 0, 1, sample);
        target[0] = target[1] = kUntouched;
        depth[0] = depth[1] = 0;
        Draw(Kq7RenderMode7Bg2MosaicNormalPlain, 0, 0, 0, 2);
        for (uint32_t x : {0u, 1u})
        {
            EXPECT_EQ(Pixel(0, x), drawn ? Colour(1) : kUntouched) << x;
            EXPECT_EQ(Depth(0, x), drawn ? 43 : 0) << x;
        }
    }
}

// ---- Background 2 ----

TEST_F(Mode7, BackgroundTwoPriorityBit)
{
    struct Case
    {
        uint8_t byte;
        uint8_t before;
        int32_t base;
        uint16_t colour; // kUntouched: not drawn
        uint8_t after;
    };
    // Bit 7 chooses base + 11 or base + 3, and the low seven bits are the colour index. Colour 0
    // is transparent whatever the priority bit says, and the depth test is strict, as for
    // background 1.
    const Case cases[] = {
        {0x80, 0, 32, kUntouched, 0}, // colour 0 with the priority bit: transparent
        {0x00, 0, 32, kUntouched, 0},
        {0x85, 42, 32, Colour(5), 43},
        {0x85, 43, 32, kUntouched, 43},
        {0x85, 40, 32, Colour(5), 43}, // covers a priority-1 sprite (40) and background 1 (39)
        {0x85, 44, 32, kUntouched, 44}, // not a priority-2 sprite
        {0x05, 34, 32, Colour(5), 35},
        {0x05, 36, 32, kUntouched, 36}, // below every sprite
        {0x05, 39, 32, kUntouched, 39}, // and below background 1
        {0x05, 0, 0, Colour(5), 3},
        {0xFF, 0, 32, Colour(127), 43},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.byte) << " over " << std::dec << int(c.before));
        SetSource(50, 1, 9, c.byte);
        target[50] = kUntouched;
        depth[50] = c.before;
        Draw(Kq7RenderMode7Bg2NormalPlain, 0, 0, 50, 51, c.base);
        EXPECT_EQ(Pixel(0, 50), c.colour);
        EXPECT_EQ(Depth(0, 50), c.after);
    }
}

// ---- The table ----

TEST(Mode7Table, RowsHoldTheFamiliesByWidth)
{
    // Row k of both tables follows the order mosaic background 1, background 1, mosaic background
    // 2, background 2. The loop below adds k to the first row's number, so it also checks that the
    // renderer table keeps these four rows next to each other in this order.
    const Mode7Renderer normal[4][2] = {
        {Kq7RenderMode7Bg1MosaicNormalPlain, Kq7RenderMode7Bg1MosaicNormalSubtractSubHalf},
        {Kq7RenderMode7Bg1NormalPlain, Kq7RenderMode7Bg1NormalSubtractSubHalf},
        {Kq7RenderMode7Bg2MosaicNormalPlain, Kq7RenderMode7Bg2MosaicNormalSubtractSubHalf},
        {Kq7RenderMode7Bg2NormalPlain, Kq7RenderMode7Bg2NormalSubtractSubHalf},
    };
    const Mode7Renderer wide[4][2] = {
        {Kq7RenderMode7Bg1MosaicDoubleWidthPlain, Kq7RenderMode7Bg1MosaicDoubleWidthSubtractSubHalf},
        {Kq7RenderMode7Bg1DoubleWidthPlain, Kq7RenderMode7Bg1DoubleWidthSubtractSubHalf},
        {Kq7RenderMode7Bg2MosaicDoubleWidthPlain, Kq7RenderMode7Bg2MosaicDoubleWidthSubtractSubHalf},
        {Kq7RenderMode7Bg2DoubleWidthPlain, Kq7RenderMode7Bg2DoubleWidthSubtractSubHalf},
    };
    for (int k = 0; k < 4; k++)
    {
        EXPECT_EQ(RendererTable[RowMode7Bg1MosaicNormal + k][ColumnPlain].Mode7, normal[k][0]);
        EXPECT_EQ(RendererTable[RowMode7Bg1MosaicNormal + k][ColumnSubtractSubHalf].Mode7, normal[k][1]);
        EXPECT_EQ(RendererTable[RowMode7Bg1MosaicDoubleWidth + k][ColumnPlain].Mode7, wide[k][0]);
        EXPECT_EQ(RendererTable[RowMode7Bg1MosaicDoubleWidth + k][ColumnSubtractSubHalf].Mode7, wide[k][1]);
    }
    EXPECT_EQ(RendererTable[RowMode7Bg1Normal][ColumnAddFixedHalf].Mode7, Kq7RenderMode7Bg1NormalAddFixedHalf);
    EXPECT_EQ(RendererTable[RowMode7Bg2DoubleWidth][ColumnSubtract].Mode7, Kq7RenderMode7Bg2DoubleWidthSubtract);
}

// ---- Against a pixel-by-pixel model ----

struct Model
{
    // A reference, not a copy: the model reads the same bytes as the renderer, and the vector must
    // outlive it.
    const std::vector<uint8_t>& vram;

    // Bit 12 is the sign and higher bits are dropped: 0x1F00 is 7936, which becomes -256.
    static int32_t Signed13(int32_t v)
    {
        const int32_t low = v & 0x1FFF;
        return low >= 4096 ? low - 8192 : low;
    }
    // The sign of the difference survives the wrap, so the result lies in -1024..1023. 1280
    // becomes 256 and 3072 becomes 0, but -4096 becomes -1024 and not 0, which puts it outside the
    // plane.
    static int32_t Wrap10(int32_t d) { return d >= 0 ? d % 1024 : (d % 1024 + 1024) % 1024 - 1024; }
    // Rounds down to a multiple of 64. C++ division truncates towards zero, so negative values
    // need the second branch: -1 gives -64, where plain division would give 0.
    static int64_t Floor64(int64_t p) { return p >= 0 ? p / 64 * 64 : -((-p + 63) / 64) * 64; }
    // Rounds down as well: -1 becomes column -1, just outside the plane. Truncation would turn it
    // into column 0 and blur the left and top edges.
    static int32_t FloorDiv256(int64_t p) { return static_cast<int32_t>(p >= 0 ? p / 256 : -((-p + 255) / 256)); }

    // The pixel byte of the plane and its surroundings at (x, y).
    uint8_t At(int32_t x, int32_t y, uint8_t repeat) const
    {
        const bool inside = x >= 0 && x < 1024 && y >= 0 && y < 1024;
        // Outside the plane, repeat 3 reads tile 0 at the low three bits of the position, so X =
        // -3 uses column 5. The other nonzero modes give 0, which callers treat as transparent.
        // Mode 0 goes on to wrap both coordinates.
        if (repeat != 0 && !inside)
            return repeat == 3 ? vram[16 * (y & 7) + 2 * (x & 7) + 1] : 0;
        x &= 1023;
        y &= 1023;
        const uint32_t tile = vram[2 * (128 * (y / 8) + x / 8)];
        return vram[128 * tile + 16 * (y % 8) + 2 * (x % 8) + 1];
    }

    // The byte that screen column `column` of line `line` shows, `column` already mirrored.
    uint8_t Sample(uint32_t line, int32_t column) const
    {
        // The registers are those of the line passed in. For mosaic that is the first line of the
        // block, so all lines of a block share one transform.
        const SMode7Line& m = Mode7Lines[line];
        const int32_t cx = Signed13(m.CentreX), cy = Signed13(m.CentreY);
        const int32_t xx = Wrap10(Signed13(m.M7HOFS) - cx), yy = Wrap10(Signed13(m.M7VOFS) - cy);
        const int32_t starty = PPU.Mode7VFlip ? 254 - static_cast<int32_t>(line) : static_cast<int32_t>(line) + 1;
        // The offset products and the line product are each rounded down to 64 before they are
        // added, while the column product keeps all its bits. The order matters: with A = B = 1
        // and xx = yy = 100 the two terms give 64 + 64 = 128, but rounding their sum would give
        // 192.
        const int64_t u = int64_t{m.MatrixA} * column + Floor64(int64_t{m.MatrixA} * xx) + Floor64(int64_t{m.MatrixB} * yy) +
                          Floor64(int64_t{m.MatrixB} * starty) + 256 * int64_t{cx};
        const int64_t v = int64_t{m.MatrixC} * column + Floor64(int64_t{m.MatrixC} * xx) + Floor64(int64_t{m.MatrixD} * yy) +
                          Floor64(int64_t{m.MatrixD} * starty) + 256 * int64_t{cy};
        return At(FloorDiv256(u), FloorDiv256(v), PPU.Mode7Repeat);
    }
};

// Draws what the renderer should draw with the Plain operation into target and depth.
void ModelDraw(const Model& model, bool bg2, bool mosaicMember, uint32_t first, uint32_t last, uint32_t left,
               uint32_t right, int32_t base, std::vector<uint16_t>& target, std::vector<uint8_t>& depth)
{
    const uint32_t size = PPU.Mosaic;
    // The vertical size depends on element 0 for both backgrounds, the horizontal size on the
    // background's own element. A size of 1 turns the block arithmetic below into the identity.
    const uint32_t down = mosaicMember && PPU.BGMosaic[0] ? size : 1;
    const uint32_t across = mosaicMember && PPU.BGMosaic[bg2 ? 1 : 0] ? size : 1;
    // The span is widened to whole blocks for mirroring only. Left 5, right 10 and blocks of 4
    // give 4 to 12, so the block at column 4 samples 4 + 12 - 1 - 4 = 11.
    const uint32_t from = left - left % across;
    const uint32_t to = (right + across - 1) / across * across;
    for (uint32_t line = first; line <= last; line++)
    {
        // The subtraction is unsigned, so with blocks taller than one line the caller must keep
        // MosaicStart at or below first. The random test picks its start accordingly.
        const uint32_t block = line - (line - PPU.MosaicStart) % down;
        for (uint32_t x = left; x < right; x++)
        {
            const uint32_t sample = x - x % across;
            const int32_t column = static_cast<int32_t>(PPU.Mode7HFlip ? from + to - 1 - sample : sample);
            const uint8_t p = model.Sample(block, column);
            const uint32_t c = bg2 ? p & 0x7Fu : p;
            const uint8_t z = static_cast<uint8_t>(base + (bg2 ? ((p & 0x80) ? 11 : 3) : 7));
            // The model is fixed to a stride of 256 and so describes the normal-width renderers
            // only.
            const uint32_t i = line * 256 + x;
            if (c != 0 && depth[i] < z)
            {
                target[i] = Colour(c);
                depth[i] = z;
            }
        }
    }
}

TEST_F(Mode7, FamiliesMatchThePixelModelOverRandomRegisters)
{
    // A fixed seed makes each run produce the same registers, so a failing round can be repeated.
    std::mt19937 rng(0x7777);
    RandomPlane(rng, true);
    const Model model{vram};
    const Mode7Renderer members[4] = {Kq7RenderMode7Bg1NormalPlain, Kq7RenderMode7Bg1MosaicNormalPlain,
                                      Kq7RenderMode7Bg2NormalPlain, Kq7RenderMode7Bg2MosaicNormalPlain};
    // Mixes four kinds of matrix element: any 16-bit value, scales from -2 to 2, exactly 1 or -1,
    // and the two extremes of the type. Uniform values alone would seldom give walks that stay on
    // the plane for long.
    auto anyValue = [&]() -> int16_t {
        switch (rng() % 4)
        {
        case 0:
            return static_cast<int16_t>(rng());
        case 1:
            return static_cast<int16_t>(static_cast<int>(rng() % 1025) - 512);
        case 2:
            return static_cast<int16_t>(rng() % 2 ? 256 : -256);
        default:
            return static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
        }
    };
    for (int round = 0; round < 300; round++)
    {
        // Each line its own registers, so a block drawn with the wrong line's transform shows.
        for (SMode7Line& m : Mode7Lines)
            m = SMode7Line{anyValue(), anyValue(), anyValue(), anyValue(),
                           static_cast<int16_t>(rng()), static_cast<int16_t>(rng()),
                           static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
        PPU.Mode7HFlip = rng() & 1;
        PPU.Mode7VFlip = rng() & 1;
        const uint8_t repeats[] = {0, 2, 3, 1};
        PPU.Mode7Repeat = repeats[rng() % 4];
        PPU.Mosaic = static_cast<uint8_t>(1 + rng() % 16);
        PPU.BGMosaic[0] = rng() & 1;
        PPU.BGMosaic[1] = rng() & 1;
        uint32_t first = rng() % 239, last = rng() % 239;
        if (first > last)
            std::swap(first, last);
        PPU.MosaicStart = static_cast<uint8_t>(rng() % (first + 1));
        // Both ends range over 0 to 256, so full-width and empty spans can occur as well.
        uint32_t left = rng() % 257, right = rng() % 257;
        if (left > right)
            std::swap(left, right);
        const int32_t base = rng() % 2 ? 32 : 0;

        for (int k = 0; k < 4; k++)
        {
            SCOPED_TRACE(testing::Message() << "round " << round << " member " << k);
            const uint32_t seed = rng();
            std::vector<uint8_t> before(depth.size());
            // The depths cycle through 0 to 47, since 37 has no common factor with 48. They fall
            // below, on and above the layer depths 3, 7, 11, 35, 39 and 43, so both outcomes of
            // the depth test are met.
            for (size_t i = 0; i < before.size(); i++)
                before[i] = static_cast<uint8_t>((i * 37 + seed) % 48);
            depth = before;
            std::fill(target.begin(), target.end(), kUntouched);
            std::vector<uint16_t> expectedTarget = target;
            std::vector<uint8_t> expectedDepth = before;
            // The indices match the member list: 2 and 3 are background 2, odd ones are mosaic.
            ModelDraw(model, k >= 2, k % 2 == 1, first, last, left, right, base, expectedTarget, expectedDepth);
            Draw(members[k], first, last, left, right, base);
            // The whole buffers are compared first, which also catches writes outside the span or
            // batch. The element loop runs only after a mismatch, to report its line and column.
            if (target == expectedTarget && depth == expectedDepth)
                continue;
            for (size_t i = 0; i < target.size(); i++)
            {
                ASSERT_EQ(target[i], expectedTarget[i]) << "line " << i / 256 << " x " << i % 256;
                ASSERT_EQ(depth[i], expectedDepth[i]) << "line " << i / 256 << " x " << i % 256;
            }
        }
    }
}

// Walks that reach the plane's edges exactly: a position of 0 or 0x3FFFF is on the plane, -1 and 0x40000 are
// not, for each coordinate, each direction and a span that starts and ends inside the line.
TEST_F(Mode7, ColumnsAtThePlanesEdgesMatchTheModel)
{
    std::mt19937 rng(0x5151);
    RandomPlane(rng, false);
    const Model model{vram};
    struct Case
    {
        int16_t a, c;
        uint16_t cx, cy, hofs;
    };
    // Positions have eight fraction bits, so the plane ends at 1024 * 256 - 1 = 0x3FFFF. The third
    // and fourth cases use equal centre and offset, which cancels xx and leaves 1023 * 256 =
    // 0x3FF00 as the start.
    const Case cases[] = {
        {256, 0, 0, 0, 0x1F80},      // X = x - 128: X 0 at column 128
        {256, 0, 0, 0, 0x0340},      // X = x + 832: X 1024 at column 192
        {1, 0, 0x03FF, 0, 0x03FF},   // u = x + 0x3FF00: 0x3FFFF at column 255
        {2, 0, 0x03FF, 0, 0x03FF},   // u = 2x + 0x3FF00: 0x40000 at column 128
        {-1, 0, 0, 0, 0},            // u = -x: 0 at column 0 alone
        {0, 0, 0x1FFF, 0, 0x1FFF},   // u = -256 on every column
        {256, -256, 0, 100, 0},      // v = 25600 - 256x: 0 at column 100
        {256, 3, 0, 0x03FF, 0},      // v from row 1023 upwards: 0x3FFFF at column 85
    };
    for (const Case& c : cases)
        for (uint8_t repeat : {2, 3})
            for (uint8_t hflip : {0, 1})
                for (const auto& [left, right] : {std::pair<uint32_t, uint32_t>{0, 256}, {37, 201}})
                {
                    SCOPED_TRACE(testing::Message() << "a " << c.a << " c " << c.c << " hofs " << std::hex << c.hofs
                                                    << " repeat " << int(repeat) << " hflip " << int(hflip));
                    // Matrix B and D are 0, so the line number has no influence and both lines
                    // walk through the same positions.
                    SetAllLines(SMode7Line{c.a, 0, c.c, 0, static_cast<int16_t>(c.cx), static_cast<int16_t>(c.cy),
                                           static_cast<int16_t>(c.hofs), 0});
                    // Modes 2 and 3 are the ones for which an edge matters here: one goes blank
                    // past it, the other switches to tile 0. Mode 0 wraps and has no outside.
                    PPU.Mode7Repeat = repeat;
                    PPU.Mode7HFlip = hflip;
                    std::fill(target.begin(), target.end(), kUntouched);
                    std::fill(depth.begin(), depth.end(), 0);
                    std::vector<uint16_t> expectedTarget = target;
                    std::vector<uint8_t> expectedDepth = depth;
                    ModelDraw(model, false, false, 0, 1, left, right, 32, expectedTarget, expectedDepth);
                    Draw(Kq7RenderMode7Bg1NormalPlain, 0, 1, left, right);
                    for (uint32_t i = 0; i < 2 * 256; i++)
                        ASSERT_EQ(target[i], expectedTarget[i]) << "line " << i / 256 << " x " << i % 256;
                }
}

TEST_F(Mode7, DoubleWidthIsTheNormalMemberDoubled)
{
    std::mt19937 rng(0x2222);
    RandomPlane(rng, true);
    const int columns[] = {ColumnPlain, ColumnAdd, ColumnAddSubHalf, ColumnSubtractSubHalf};
    for (int round = 0; round < 60; round++)
    {
        for (SMode7Line& m : Mode7Lines)
            m = SMode7Line{static_cast<int16_t>(rng() % 1024 - 512), static_cast<int16_t>(rng() % 1024 - 512),
                           static_cast<int16_t>(rng() % 1024 - 512), static_cast<int16_t>(rng() % 1024 - 512),
                           static_cast<int16_t>(rng()), static_cast<int16_t>(rng()),
                           static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
        PPU.Mode7HFlip = rng() & 1;
        PPU.Mode7VFlip = rng() & 1;
        PPU.Mode7Repeat = static_cast<uint8_t>(rng() % 4);
        PPU.Mosaic = static_cast<uint8_t>(1 + rng() % 16);
        PPU.BGMosaic[0] = rng() & 1;
        PPU.BGMosaic[1] = rng() & 1;
        const uint32_t first = rng() % 100;
        const uint32_t last = first + rng() % 100;
        PPU.MosaicStart = static_cast<uint8_t>(rng() % (first + 1));
        const uint32_t left = rng() % 128;
        const uint32_t right = left + rng() % 129;
        const int row = RowMode7Bg1MosaicNormal + static_cast<int>(rng() % 4);
        const int column = columns[rng() % 4];
        // Fixed and sub-screen colours keep bit 15 clear, so that a blended result is not mistaken
        // for the untouched value.
        DrawContext.FixedColour = rng() & 0x7FFF;
        DrawContext.ColoursClipped = rng() % 4 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << " row " << row << " column " << column);

        // The same sub-screen and depths at both widths, the right elements' sub-screen values differing.
        std::vector<uint16_t> narrowSub(256 * kLines);
        std::vector<uint8_t> narrowSubDepth(256 * kLines), narrowDepth(256 * kLines);
        for (size_t i = 0; i < narrowSub.size(); i++)
        {
            narrowSub[i] = rng() & 0x7FFF;
            narrowSubDepth[i] = rng() % 2 ? 0x20 : 0x01;
            narrowDepth[i] = static_cast<uint8_t>(rng() % 48);
            // Left elements repeat the narrow buffers exactly, while right ones get unrelated
            // values. A wide renderer that read a right operand or depth would then differ from
            // the narrow one.
            sub[2 * i] = narrowSub[i];
            subDepth[2 * i] = narrowSubDepth[i];
            sub[2 * i + 1] = rng() & 0x7FFF;
            subDepth[2 * i + 1] = static_cast<uint8_t>(rng());
            depth[2 * i] = narrowDepth[i];
            depth[2 * i + 1] = static_cast<uint8_t>(rng() % 48);
        }
        std::fill(target.begin(), target.end(), kUntouched);
        DrawContext.LineStride = 512;
        // The distance between the two mosaic background 1 rows leads from a normal row to its
        // double-width counterpart, because both groups list their four families in the same
        // order.
        Draw(RendererTable[row + (RowMode7Bg1MosaicDoubleWidth - RowMode7Bg1MosaicNormal)][column].Mode7, first,
             last, left, right);
        // The results are copied because the narrow run reuses the same target and depth buffers.
        const std::vector<uint16_t> wide = target;
        const std::vector<uint8_t> wideDepth = depth;

        std::fill(target.begin(), target.end(), kUntouched);
        std::copy(narrowSub.begin(), narrowSub.end(), sub.begin());
        std::copy(narrowSubDepth.begin(), narrowSubDepth.end(), subDepth.begin());
        std::copy(narrowDepth.begin(), narrowDepth.end(), depth.begin());
        // The stride must change along with the renderer: the narrow one writes element 256 * line
        // + x, which is compared with the pair at twice that index.
        DrawContext.LineStride = 256;
        Draw(RendererTable[row][column].Mode7, first, last, left, right);
        for (size_t i = 0; i < 256 * 239; i++)
        {
            if (target[i] == kUntouched)
                continue; // the right element may have been written before; only drawn pairs are compared
            ASSERT_EQ(wide[2 * i], target[i]) << i;
            ASSERT_EQ(wide[2 * i + 1], target[i]) << i;
            ASSERT_EQ(wideDepth[2 * i], depth[i]) << i;
            ASSERT_EQ(wideDepth[2 * i + 1], depth[i]) << i;
        }
        // The reverse check: where the narrow run drew nothing, neither element of the wide pair
        // may have been written. This catches a pair drawn because of its right depth or a write
        // past the span.
        for (size_t i = 0; i < 256 * 239; i++)
            if (target[i] == kUntouched)
            {
                ASSERT_EQ(wide[2 * i], kUntouched) << i;
                ASSERT_EQ(wide[2 * i + 1], kUntouched) << i;
            }
    }
}

} // namespace
