// Cartridges written outside this project, run through the headless driver, that report their own verdict.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of a BG1 tilemap of one character per word (its low byte), from word `first` on.
std::string TilemapText(const std::vector<uint8_t>& vram, size_t first, size_t words)
{
    std::string text;
    for (size_t w = first; w < first + words && 2 * w < vram.size(); w++)
    {
        const char c = static_cast<char>(vram[2 * w]);
        text += (c >= 0x20 && c < 0x7F) ? c : ' ';
    }
    return text;
}

// The screen's non-blank rows of 32 characters, for the failure message.
std::string Screen(const std::vector<uint8_t>& vram)
{
    std::string screen;
    for (size_t row = 0; row < 32; row++)
    {
        std::string line = TilemapText(vram, row * 32, 32);
        if (line.find_first_not_of(' ') != std::string::npos)
            screen += line + "\n";
    }
    return screen;
}

} // namespace

// The 65c816 test cartridge runs every instruction in every addressing mode and writes "Success" at BG1 word
// $0032 when all pass, or "Failed" there with the registers and the test number (work RAM $0010) below. It
// finishes in about 200 frames; 600 leave a wide margin.
TEST_F(TempHomeTest, CpuTestCartridgeReportsSuccess)
{
    const std::string rom = TestDataPath("roms/cpu/cputest.sfc");
    const std::string vramPath = home.Path() + "/v.bin", wramPath = home.Path() + "/w.bin";
    ToolResult r = RunTool(KUMREL_RUN, {rom, "--frames", "600", "--dump-vram", vramPath, "--dump-wram", wramPath});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<uint8_t> vram = ReadAll(vramPath), wram = ReadAll(wramPath);
    ASSERT_EQ(vram.size(), 0x10000u);
    ASSERT_EQ(wram.size(), 0x20000u);
    const unsigned testNumber = wram[0x10] | wram[0x11] << 8;
    EXPECT_EQ(TilemapText(vram, 0x32, 7), "Success")
        << "last test $" << std::hex << testNumber << "; the screen:\n"
        << Screen(vram);
}
