// Whole hi-res frames through the frame driver, set up by register writes: a BG mode 5 frame and a
// pseudo-hires mode-7 frame come out 512 pixels wide with every hi-res pixel in its column, and an
// interlaced overscan BG mode 5 frame fills the screen buffer to its last pixel (the sanitizer build runs
// this too, so a line past the buffer would stop it).
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

constexpr uint16_t kUnwritten = 0x8000; // no renderer writes bit 15

class HiresFrames : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        Kq7ResetPPUState();
        std::memset(Memory.VideoRAM, 0, 0x10000);
        std::fill(screen.begin(), screen.end(), kUnwritten);
        Write(0x2100, 0x8F); // forced blank while setting up, then display on at full brightness
        Write(0x2100, 0x0F);
        // CGRAM: distinct colours.
        Write(0x2121, 0);
        for (uint32_t i = 0; i < 256; i++)
        {
            const uint16_t colour = static_cast<uint16_t>((i * 0x0123 + 0x0421) & 0x7FFF);
            Write(0x2122, static_cast<uint8_t>(colour));
            Write(0x2122, static_cast<uint8_t>(colour >> 8));
        }
        Write(0x212C, 0x01); // BG1 on the main screen
        Write(0x212D, 0x01); // and on the sub-screen
    }

    static void Write(uint16_t address, uint8_t byte) { Kq7WritePPUArea(byte, address); }

    // One frame as the line events make it: start, the latch of every visible line, end.
    static void RunFrame()
    {
        VideoState.DrawThisFrame = 1;
        Kq7BeginFrame();
        for (uint32_t line = 0; line < PPU.ScreenHeight; line++)
            Kq7LatchLineState(static_cast<uint8_t>(line));
        Kq7FinishFrame();
    }

    // BG mode 5, BG1 of 4 bpp: every map entry of column c is tile 2c, so that the 16 hi-res pixels under
    // entry c are tiles 2c and 2c + 1; every row of tile t has pixel j = (8t + j) mod 15 + 1.
    void SetUpMode5(uint8_t setini)
    {
        Write(0x2105, 0x05);
        Write(0x2107, 0x04); // map at word 0x0400
        Write(0x2133, setini);
        const uint32_t map = PPU.BG[0].SCBase * 2u;
        const uint32_t characters = PPU.BG[0].NameBase * 2u;
        ASSERT_GE(map, characters + 64 * 32);
        for (uint32_t r = 0; r < 32; r++)
            for (uint32_t c = 0; c < 32; c++)
            {
                Memory.VideoRAM[map + 2 * (32 * r + c)] = static_cast<uint8_t>(2 * c);
                Memory.VideoRAM[map + 2 * (32 * r + c) + 1] = 0;
            }
        for (uint32_t t = 0; t < 64; t++)
        {
            std::vector<uint8_t> pixels(64);
            for (uint32_t i = 0; i < 64; i++)
                pixels[i] = static_cast<uint8_t>((8 * t + i % 8) % 15 + 1);
            PutTile(characters + 32 * t, 4, pixels.data());
        }
    }

    // The colour of hi-res column x in the mode 5 picture.
    static uint16_t Mode5Colour(uint32_t x)
    {
        const uint32_t tile = 2 * (x / 16) + (x % 16) / 8;
        return VideoState.HostPalette[(8 * tile + x % 8) % 15 + 1];
    }

    // The odd column of a pair: main colour `main` (0 where colours are clipped to black) under the colour
    // math of $2130 and $2131 on BG1, with the sub-screen pixel `sub` as operand where it is present and
    // selected, else the fixed colour; `math` says whether the colour window lets colour math act there.
    static uint16_t BlendedOdd(uint8_t cgwsel, uint8_t cgadsub, bool black, bool math, uint16_t main,
                               uint16_t sub, bool subPresent, uint16_t fixed)
    {
        if (!math || !(cgadsub & 0x01))
            return main;
        const bool subOperand = (cgwsel & 0x02) && subPresent;
        const uint16_t operand = subOperand ? sub : fixed;
        const bool half = (cgadsub & 0x40) && !black && (subOperand || !(cgwsel & 0x02));
        uint16_t v = 0;
        for (int shift : {10, 5, 0})
        {
            const int a = (main >> shift) & 31, o = (operand >> shift) & 31;
            int c;
            if (cgadsub & 0x80)
                c = half ? std::max((a >> 1) - (o >> 1), 0) : std::max(a - o, 0);
            else
                c = half ? (a + o) >> 1 : std::min(a + o, 31);
            v = static_cast<uint16_t>(v | c << shift);
        }
        return v;
    }

    void ExpectRows(uint32_t rows, uint16_t (*colour)(uint32_t, uint32_t))
    {
        for (uint32_t row = 0; row < 478; row++)
            for (uint32_t x = 0; x < 512; x++)
                ASSERT_EQ(screen[512 * row + x], row < rows ? colour(row, x) : kUnwritten)
                    << "row " << row << " x " << x;
    }
};

TEST_F(HiresFrames, BgMode5FramesAre512PixelsWide)
{
    SetUpMode5(0x00);
    RunFrame();
    EXPECT_EQ(VideoState.WidePixels, 1);
    EXPECT_EQ(VideoState.FrameWidth, 512u);
    EXPECT_EQ(VideoState.FrameHeight, 224u);
    ExpectRows(224, [](uint32_t, uint32_t x) { return Mode5Colour(x); });
}

// Colour math on a BG mode 5 frame whose sub-screen shows the same layer: each even column keeps the
// sub-screen's pixel (the even pixel of the layer) and each odd one blends the main screen's pixel with it,
// or with the fixed colour; with the colour window clipping colours to black over columns 64-127 both
// columns there are blended from black.
TEST_F(HiresFrames, ColourMathBlendsTheMainScreenColumnsOnly)
{
    SetUpMode5(0x00);
    Write(0x2132, 0x20 | 9); // fixed colour: red 9, green 2, blue 17
    Write(0x2132, 0x40 | 2);
    Write(0x2132, 0x80 | 17);
    Write(0x2125, 0x20); // window 1 on the colour window
    Write(0x2126, 64);
    Write(0x2127, 127);
    struct Case
    {
        uint8_t cgwsel, cgadsub;
    };
    for (const Case& c : {Case{0x02, 0x01}, Case{0x02, 0x41}, Case{0x02, 0x81}, Case{0x02, 0xC1},
                          Case{0x00, 0x01}, Case{0x00, 0x41}, Case{0x00, 0x81}, Case{0x00, 0xC1},
                          Case{0x82, 0x41}, Case{0x82, 0x01}, Case{0x12, 0xC1}})
    {
        Write(0x2130, c.cgwsel);
        Write(0x2131, c.cgadsub);
        RunFrame();
        const uint16_t fixed = static_cast<uint16_t>(DrawContext.FixedColour);
        ASSERT_EQ(fixed, 9 << 10 | 2 << 5 | 17);
        SCOPED_TRACE(testing::Message()
                     << std::hex << "CGWSEL " << int(c.cgwsel) << " CGADSUB " << int(c.cgadsub));
        for (uint32_t row = 0; row < 224; row++)
            for (uint32_t x = 0; x < 512; x += 2)
            {
                const bool inside = x / 2 >= 64 && x / 2 <= 127;
                const bool black = (c.cgwsel & 0x80) && inside;
                const bool math = !((c.cgwsel & 0x10) && !inside);
                const uint16_t sub = Mode5Colour(x), main = black ? 0 : Mode5Colour(x + 1);
                const uint16_t odd = BlendedOdd(c.cgwsel, c.cgadsub, black, math, main, sub, true, fixed);
                ASSERT_EQ(screen[512 * row + x], black ? 0 : sub) << "row " << row << " x " << x;
                ASSERT_EQ(screen[512 * row + x + 1], odd) << "row " << row << " x " << x + 1;
            }
    }
}

// Where the sub-screen has no layer pixel, its backdrop is the fixed colour (at the screen's brightness, as
// colour math takes it), not colour 0: the even column shows it, black where colours are clipped to black,
// and the odd column takes it as operand. Over an empty sub-screen, and over one whose BG1 window 1 masks
// columns 64-127 (the colour window's columns too), with and without colour math, with colours clipped
// outside the window, at reduced brightness and interlaced.
TEST_F(HiresFrames, TheEvenColumnShowsTheFixedColourWhereTheSubScreenHasNoPixel)
{
    SetUpMode5(0x00);
    Write(0x2132, 0x20 | 9); // fixed colour: red 9, green 2, blue 17; colour 0 is 0x0421
    Write(0x2132, 0x40 | 2);
    Write(0x2132, 0x80 | 17);
    Write(0x2123, 0x02); // window 1 on BG1
    Write(0x2125, 0x20); // and on the colour window
    Write(0x2126, 64);
    Write(0x2127, 127);
    struct Case
    {
        uint8_t setini, brightness, subScreen, subMask, cgwsel, cgadsub;
    };
    for (const Case& c : {Case{0x00, 0x0F, 0x00, 0x00, 0x00, 0x00}, Case{0x00, 0x0F, 0x00, 0x00, 0x30, 0x00},
                          Case{0x00, 0x0F, 0x00, 0x00, 0x02, 0x41}, Case{0x08, 0x0F, 0x01, 0x01, 0x02, 0x01},
                          Case{0x00, 0x0B, 0x01, 0x01, 0x02, 0xC1}, Case{0x00, 0x0F, 0x01, 0x01, 0x42, 0x41},
                          Case{0x01, 0x0F, 0x01, 0x01, 0x00, 0x41}, Case{0x01, 0x06, 0x00, 0x00, 0x02, 0x81}})
    {
        Write(0x2100, c.brightness);
        Write(0x2133, c.setini);
        Write(0x212D, c.subScreen);
        Write(0x212F, c.subMask);
        Write(0x2130, c.cgwsel);
        Write(0x2131, c.cgadsub);
        const bool interlace = c.setini & 0x01;
        for (int field = 0; field < (interlace ? 2 : 1); field++)
            RunFrame();
        ASSERT_EQ(VideoState.FrameWidth, 512u);
        ASSERT_EQ(VideoState.FrameHeight, interlace ? 448u : 224u);
        const uint8_t* level = VideoState.BrightnessRow;
        const uint16_t fixed = static_cast<uint16_t>(level[9] << 10 | level[2] << 5 | level[17]);
        SCOPED_TRACE(testing::Message() << std::hex << "SETINI " << int(c.setini) << " INIDISP "
                                        << int(c.brightness) << " TS " << int(c.subScreen) << " TSW "
                                        << int(c.subMask) << " CGWSEL " << int(c.cgwsel) << " CGADSUB "
                                        << int(c.cgadsub) << " fixed " << fixed);
        for (uint32_t row = 0; row < VideoState.FrameHeight; row++)
            for (uint32_t x = 0; x < 512; x += 2)
            {
                const bool inside = x / 2 >= 64 && x / 2 <= 127;
                const bool subPresent = c.subScreen && !(c.subMask && inside);
                const uint8_t clip = c.cgwsel >> 6; // 1 outside the window, 2 inside
                const bool black = clip == 3 || (clip == 2 && inside) || (clip == 1 && !inside);
                const bool math = (c.cgwsel & 0x30) != 0x30;
                const uint16_t sub = subPresent ? Mode5Colour(x) : fixed;
                const uint16_t main = black ? 0 : Mode5Colour(x + 1);
                ASSERT_EQ(screen[512 * row + x], black ? 0 : sub) << "row " << row << " x " << x;
                ASSERT_EQ(screen[512 * row + x + 1],
                          BlendedOdd(c.cgwsel, c.cgadsub, black, math, main, sub, subPresent, fixed))
                    << "row " << row << " x " << x + 1;
            }
    }
}

TEST_F(HiresFrames, PseudoHiresMode7FramesAre512PixelsWide)
{
    // The identity transform: line y shows plane row y + 1, each console pixel as a pair of equal pixels
    // (the sub-screen's in the even column, the main screen's in the odd one).
    Write(0x2105, 0x07);
    Write(0x2133, 0x08);
    for (uint16_t matrix : {0x211B, 0x211E})
    {
        Write(matrix, 0x00);
        Write(matrix, 0x01);
    }
    for (uint32_t i = 0; i < 0x8000; i += 2)
    {
        Memory.VideoRAM[i] = static_cast<uint8_t>((i >> 1) * 7 + (i >> 9));
        Memory.VideoRAM[i + 1] = static_cast<uint8_t>(1 + (i * 13 + (i >> 7)) % 255);
    }
    RunFrame();
    EXPECT_EQ(VideoState.FrameWidth, 512u);
    ExpectRows(224,
               [](uint32_t row, uint32_t x)
               {
                   const uint32_t px = x / 2, py = row + 1;
                   const uint8_t* vram = Memory.VideoRAM;
                   const uint32_t tile = vram[2 * (128 * (py / 8) + px / 8)];
                   return VideoState.HostPalette[vram[128 * tile + 16 * (py % 8) + 2 * (px % 8) + 1]];
               });
}

TEST_F(HiresFrames, AnInterlacedOverscanFrameFillsTheBufferToItsLastPixel)
{
    SetUpMode5(0x05); // interlace and overscan
    std::vector<uint8_t> fields;
    for (int field = 0; field < 2; field++)
    {
        RunFrame();
        fields.push_back(DrawContext.OddField);
        EXPECT_EQ(VideoState.FrameWidth, 512u);
        EXPECT_EQ(VideoState.FrameHeight, 478u);
        EXPECT_EQ(DrawContext.LineStride, 1024u);
    }
    EXPECT_NE(fields[0], fields[1]);
    // Both fields: all 478 rows, the odd field's last pair on the buffer's last two pixels.
    ExpectRows(478, [](uint32_t, uint32_t x) { return Mode5Colour(x); });
    EXPECT_EQ(screen.back(), Mode5Colour(511));
}

} // namespace
} // namespace video_test
