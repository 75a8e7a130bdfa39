// The two Super FX cartridges through the headless driver: each has its GSU draw a 256 x 128 4-bit bitmap in
// the cartridge RAM (a Mandelbrot set; for superfx_3d, despite its name, one static wireframe rectangle, drawn
// once and never turned) and copies it to video RAM. The bitmaps were looked at once as pictures and are
// frozen here by their CRC-32; each is also compared with a model of the GSU program that draws it, worked out
// from its code. Their screenshots are among the golden pictures.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{

constexpr size_t kBitmapBytes = 0x4000; // 256 x 128 pixels, 4 bits each

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t BitmapCRC(const std::vector<uint8_t>& data)
{
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(kBitmapBytes)));
}

struct Dumps
{
    std::vector<uint8_t> vram, sram;
};

Dumps RunCartridge(const TempHome& home, const std::string& name, int frames)
{
    const std::string rom = TestDataPath("roms/homebrew/superfx/" + name);
    const std::string v = home.Path() + "/v.bin", s = home.Path() + "/s.bin";
    ToolResult r = RunTool(KUMREL_RUN, {rom, "--frames", std::to_string(frames), "--dump-vram", v, "--dump-sram", s});
    EXPECT_EQ(r.status, 0) << r.err;
    Dumps run{ReadAll(v), ReadAll(s)};
    EXPECT_EQ(run.vram.size(), 0x10000u);
    EXPECT_EQ(run.sram.size(), 0x8000u);
    return run;
}

bool SameBitmap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return a.size() >= kBitmapBytes && b.size() >= kBitmapBytes &&
           std::equal(a.begin(), a.begin() + kBitmapBytes, b.begin());
}

// A 4-bit pixel of the bitmap: 8 x 8 tiles in columns of 16, 32 bytes a tile, planes 0-1 and 2-3 as word pairs.
int BitmapPixel(const std::vector<uint8_t>& ram, int x, int y)
{
    const size_t row = size_t((x >> 3) * 16 + (y >> 3)) * 32 + size_t(y & 7) * 2;
    int colour = 0;
    for (int plane = 0; plane < 4; plane++)
        colour |= ((ram[row + (plane >> 1) * 16 + (plane & 1)] >> (7 - (x & 7))) & 1) << plane;
    return colour;
}

using Model = std::function<int(int x, int y)>;

// The Mandelbrot program: 4.12 fixed point in 16-bit registers that wrap, c = ((x - 128) x 96 - 2048,
// (y - 64) x 96), squares by FMULT shifted up four places, 15 iterations at most, escape when |z|^2 - 4 has
// bit 15 clear, colour 15 minus the iterations left. The wrap is the program's: far from the set the
// squares overflow and draw the noisy rings of the picture.
int MandelbrotColour(int x, int y)
{
    auto fmult = [](uint32_t a, uint32_t b) {
        return uint32_t((int32_t(int16_t(a)) * int32_t(int16_t(b))) >> 16) & 0xFFFF;
    };
    const uint32_t ci = uint32_t(int8_t(y - 64) * 96) & 0xFFFF;
    const uint32_t cr = uint32_t(int8_t(x - 128) * 96 + 0xF800) & 0xFFFF;
    uint32_t zr = 0, zi = 0;
    int left = 15;
    for (;;)
    {
        const uint32_t zr2 = (fmult(zr, zr) << 4) & 0xFFFF, zi2 = (fmult(zi, zi) << 4) & 0xFFFF;
        if (!((zr2 + zi2 - 0x4000) & 0x8000))
            break;
        zi = ((fmult(zr, zi) << 5) + ci) & 0xFFFF;
        zr = (zr2 - zi2 + cr) & 0xFFFF;
        if (--left == 0)
            break;
    }
    return 15 - left;
}

// superfx_3d clears the bitmap and plots one rectangle outline in colour 15, once: top (80-175, 30), right
// (176, 30-97), bottom (80-176, 98), left (80, 30-98). Nothing moves afterwards.
int RectangleColour(int x, int y)
{
    const bool top = y == 30 && x >= 80 && x < 176, right = x == 176 && y >= 30 && y < 98;
    const bool bottom = y == 98 && x >= 80 && x <= 176, left = x == 80 && y >= 30 && y <= 98;
    return top || right || bottom || left ? 15 : 0;
}

} // namespace

// Every pixel of each bitmap is the one its program computes: a wrong product, carry, branch or plot shows.
TEST_F(TempHomeTest, SuperFXBitmapsAreWhatTheirProgramsCompute)
{
    struct Case
    {
        const char* cartridge;
        Model model;
    };
    const Case cases[] = {{"superfx_mandelbrot.sfc", MandelbrotColour}, {"superfx_3d.sfc", RectangleColour}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cartridge);
        const Dumps run = RunCartridge(home, c.cartridge, 120);
        ASSERT_GE(run.sram.size(), kBitmapBytes);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 256; x++)
                if (BitmapPixel(run.sram, x, y) != c.model(x, y) && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(wrong, 0) << "first at " << first;
    }
}

// The set is complete after about 63 frames; until then video RAM still holds the start-up screen.
TEST_F(TempHomeTest, SuperFXMandelbrotDrawsTheSet)
{
    const Dumps early = RunCartridge(home, "superfx_mandelbrot.sfc", 60);
    const Dumps done = RunCartridge(home, "superfx_mandelbrot.sfc", 120);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(BitmapCRC(done.sram), 0x4C80F72Au);
    EXPECT_TRUE(SameBitmap(done.vram, done.sram));
    EXPECT_FALSE(SameBitmap(early.vram, done.vram));
}

TEST_F(TempHomeTest, SuperFX3DDrawsItsPicture)
{
    const Dumps run = RunCartridge(home, "superfx_3d.sfc", 60);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(BitmapCRC(run.sram), 0x3ADDCD43u);
    EXPECT_TRUE(SameBitmap(run.vram, run.sram));
}
