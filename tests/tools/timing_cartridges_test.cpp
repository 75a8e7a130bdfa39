// Our own small cartridges (tests/tools/cartridges, assembled at build time) through the headless driver:
// each runs its cases in the first frames, leaves what it measured in work RAM and $600D at $0300 when done.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"

namespace
{

constexpr size_t kDone = 0x300;
constexpr size_t kResults = 0x200;
constexpr size_t kBank7F = 0x10000;

class TimingCartridge : public TempHomeTest
{
protected:
    // Runs the cartridge for the frames and returns its work RAM; empty when it did not finish.
    std::vector<uint8_t> Run(const std::string& name, int frames)
    {
        const std::string wramPath = home.Path() + "/w.bin";
        const ToolResult r = RunTool(KUMREL_RUN, {std::string(KUMREL_TEST_CARTRIDGES) + "/" + name + ".sfc",
                                                  "--frames", std::to_string(frames), "--dump-wram", wramPath});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(wramPath, std::ios::binary);
        std::vector<uint8_t> wram{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (wram.size() != 0x20000 || Word(wram, kDone) != 0x600D)
            return {};
        return wram;
    }

    static uint16_t Word(const std::vector<uint8_t>& wram, size_t at)
    {
        return static_cast<uint16_t>(wram[at] | wram[at + 1] << 8);
    }
};

// A 12 KiB DMA on channel 0 from V-blank on, with channel 1's 16-byte DMA of an HDMA table to WMDATA queued
// behind it ($420B = 3). Per case: channel 1's $4312-$4316 afterwards, and whether the WMDATA area of the
// case (work RAM $1xx00, filled with $AA by the HDMA lines) received the table's $FF byte.
TEST_F(TimingCartridge, DMAOfAChannelWhoseHDMARanDoesNotStart)
{
    const std::vector<uint8_t> wram = Run("dma_after_hdma", 30);
    ASSERT_FALSE(wram.empty());
    struct Case
    {
        const char* name;
        size_t area;
        std::vector<uint8_t> registers; // $4312-$4316
        bool tableSent;
    };
    // The table lies at $00:F000; a DMA of channel 1 moves its address on by 16 and leaves the count 0.
    const Case cases[] = {
        {"channel 1's HDMA ran during channel 0's DMA", 0x0000, {0x00, 0xF0, 0x00, 0x10, 0x00}, false},
        {"no HDMA", 0x4000, {0x10, 0xF0, 0x00, 0x00, 0x00}, true},
        {"channel 2's HDMA ran instead", 0x8000, {0x10, 0xF0, 0x00, 0x00, 0x00}, true},
    };
    for (size_t i = 0; i < std::size(cases); i++)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> registers(wram.begin() + kResults + 8 * i, wram.begin() + kResults + 8 * i + 5);
        EXPECT_EQ(registers, c.registers);
        const auto area = wram.begin() + kBank7F + c.area;
        EXPECT_EQ(std::find(area, area + 0x1000, 0xFF) != area + 0x1000, c.tableSent);
    }
}

// The instructions that run between the one that lets an interrupt through and the interrupt, by rows: an
// IRQ pending while I was set waits one instruction after CLI, PLP and REP #$04, none after RTI, and after
// CLI; SEI it is entered right after the SEI, which has set I; an IRQ or an NMI that became pending during
// a DMA waits until 24 master cycles after its last byte, which is after two INX or one INC d.
TEST_F(TimingCartridge, InterruptsAfterClearingIAndAfterADMA)
{
    const std::vector<uint8_t> wram = Run("irq_after_dma_cli", 30);
    ASSERT_FALSE(wram.empty());
    const char* rows[] = {"CLI, INX",           "CLI, INC d",          "PLP, INX",
                          "REP #$04, INX",      "RTI, INX",            "DMA with IRQ, INX",
                          "DMA with IRQ, INC d", "DMA with NMI, INX",  "DMA with NMI, INC d",
                          "CLI; SEI, INX"};
    const uint8_t expected[] = {1, 1, 1, 1, 0, 2, 1, 2, 1, 0};
    for (size_t i = 0; i < std::size(rows); i++)
    {
        EXPECT_EQ(wram[kResults + i], expected[i]) << rows[i];
    }
    EXPECT_EQ(wram[kResults + std::size(rows)], 0x04) << "the I bit pushed after CLI; SEI";
}

// WAI woken by the H timer at the end of the line, dot 336 to 339 (339 falls at the start of the next line),
// counted over two frames: alone on every line, 524 (262 + 262, the short line included); with the V timer
// once a frame: on line 100 (101 for dots 338 and 339), and with V 261, the frame's last line, on that line or,
// for dot 339, at the start of line 0.
TEST_F(TimingCartridge, WAIIsWokenByTheHTimerAtTheLineEnd)
{
    const std::vector<uint8_t> wram = Run("wai_htimer", 60);
    ASSERT_FALSE(wram.empty());
    const char* rows[] = {"H 336",        "H 337",        "H 338",        "H 339",        "H 336 V 100",
                          "H 337 V 100",  "H 338 V 100",  "H 339 V 100",  "H 336 V 261", "H 339 V 261"};
    const uint16_t expected[] = {524, 524, 524, 524, 2, 2, 2, 2, 2, 2};
    for (size_t i = 0; i < std::size(rows); i++)
    {
        EXPECT_EQ(Word(wram, kResults + 2 * i), expected[i]) << rows[i];
    }
}

} // namespace
