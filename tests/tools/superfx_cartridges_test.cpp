// The two Super FX cartridges through the headless driver: each has its GSU draw a 256 x 128 4-bit bitmap in
// the cartridge RAM (a Mandelbrot set; a wireframe square of the cube program, drawn once) and copies it to
// video RAM. The bitmaps were looked at once as pictures and are frozen here by their CRC-32.
#include <algorithm>
#include <cstdint>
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

} // namespace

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
