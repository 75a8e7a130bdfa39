// Cartridges written outside this project, run through the headless driver, that report their own verdict or
// leave their progress in work RAM.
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

namespace
{

// Work RAM after frames of an SA-1 test cartridge.
std::vector<uint8_t> SA1WorkRAM(const TempHome& home, const std::string& name, int frames)
{
    const std::string rom = TestDataPath("roms/sa1/" + name + ".sfc");
    const std::string wramPath = home.Path() + "/w.bin";
    const ToolResult r = RunTool(KUMREL_RUN, {rom, "--frames", std::to_string(frames), "--dump-wram", wramPath});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> wram = ReadAll(wramPath);
    EXPECT_EQ(wram.size(), 0x20000u);
    wram.resize(0x20000);
    return wram;
}

} // namespace

// The version-code cartridge: the main CPU reads the status registers $2300-$2310 into I-RAM $3000 (each
// twice) and starts the SA-1, which reads them into $3040 and then sends message F. Only that message runs
// the verdict routine, which stores the main CPU's read of $230E (I-RAM $301C, taken twice) in work RAM bytes 1
// and 2 and then reports ff whatever it read. Bytes 1 and 2 are therefore the version code, and they are
// there only once the SA-1 has run.
TEST_F(TempHomeTest, SA1VersionCodeCartridgeReadsVersionOne)
{
    const std::vector<uint8_t> wram = SA1WorkRAM(home, "SA1VersionCodeTest", 600);
    EXPECT_EQ(wram[0], 0xFF) << "the verdict";
    EXPECT_EQ(wram[1], 0x01) << "the version code read";
    EXPECT_EQ(wram[2], 0x01) << "the version code read";
}

// The RAM-protection cartridge: the SA-1 reports to the main CPU by messages in $2209 (bits 0-3, with an
// interrupt) and a data byte in $220E that the main CPU's handler reads as $00:FFEE; the handler keeps the
// message number at work RAM $60 and, for message 2 (start of a test), the data byte as the test number at
// $01. The SA-1 sends 0, 1, 2, 5, 6, C, 2, 7, 8, A, 9, C, 2 and B within the first four frames. This machine
// gives the ROM's 00 at $FFEE (the SA-1's vector registers replace only the vector the interrupt entry takes),
// so the test number is 0 and on message B the handler jumps through its table with test 0: the main CPU
// runs away about ten frames later and no verdict ever comes. Frame 9 lies between the two. Without the SA-1
// no message comes: $60 stays 00 and $01 keeps the 02 of the main CPU's start.
TEST_F(TempHomeTest, SA1RamProtectionCartridgeTakesTheSA1Messages)
{
    const std::vector<uint8_t> wram = SA1WorkRAM(home, "SA1RamProtectionTest", 9);
    EXPECT_EQ(wram[0x60], 0x0B) << "the last message taken";
    EXPECT_EQ(wram[0x01], 0x00) << "the test number of the last message 2";
    EXPECT_EQ(wram[0x00], 0x00) << "no verdict";
}
