// Super FX slices: when the GSU may run, the line budget, starts inside a line, STOP and its interrupt, the
// program-bank check and the cache window; then whole programs started by the main CPU through Kq7RunFrame.
#include <algorithm>
#include <functional>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "tests/core/chips/superfx_fixture.h"

namespace superfx_test
{
namespace
{

// A long run of INC R1: every instruction after the first (the NOP left in the pipeline) adds one to R1.
Bytes Increments(size_t n) { return Bytes(n, 0xD1); }

class SuperFXSlice : public SuperFXCartridge
{
  protected:
    void SetUp() override
    {
        SuperFXCartridge::SetUp();
        Load();
    }
};

TEST_F(SuperFXSlice, HeldWithoutTheRam)
{
    Code(0, 0x8000, Increments(0x400));
    Write(0x303A, 0x10); // RON only
    Start(0x8000);
    EndLines(3);
    EXPECT_EQ(PageReg(1), 0);
    EXPECT_EQ(PageReg(15), 0x8000);
    EXPECT_EQ(Page()[0x30] & kGO, kGO);
}

TEST_F(SuperFXSlice, AStartRunsAWholeBudgetAndTheNextLineEndNothing)
{
    Code(0, 0x8000, Increments(0x800));
    Give();
    Start(0x8000);
    EXPECT_EQ(PageReg(1), 277); // 278 instructions, the first the pipeline's NOP
    EndLines(1);
    EXPECT_EQ(PageReg(1), 277);
    EndLines(1);
    EXPECT_EQ(PageReg(1), 277 + 278);
}

TEST_F(SuperFXSlice, FastClockDoublesTheBudget)
{
    Code(0, 0x8000, Increments(0x800));
    Give();
    Write(0x3039, 0x01);
    Start(0x8000);
    EXPECT_EQ(PageReg(1), 555);
}

TEST_F(SuperFXSlice, StopSignalsUnlessConfiguredNotTo)
{
    struct Case
    {
        uint8_t cfgr;
        uint8_t irqBit;
        uint8_t line;
    };
    for (const Case& c : {Case{0x00, 0x80, 1}, Case{0x80, 0x00, 0}})
    {
        Code(0, 0x8000, {0x00});
        Give();
        Write(0x3037, c.cfgr);
        SuperFX.bLineRan = 0;
        CPU.IRQExternal = 0;
        Start(0x8000);
        EXPECT_EQ(Page()[0x30] & kGO, 0);
        EXPECT_EQ(Page()[0x31] & 0x80, c.irqBit) << "CFGR " << int{c.cfgr};
        EXPECT_EQ(CPU.IRQExternal, c.line);
        EXPECT_EQ(PageReg(15), 0x8002);
        EXPECT_EQ(GSU.vPipe, 1);
    }
}

TEST_F(SuperFXSlice, ProgramBanksSixtyToSixtyFRunOnlyInsideTheCache)
{
    Code(0x60, 0x8010, {0xD1, 0x00});
    Give(0, 0x60);
    Start(0x8010);
    EXPECT_EQ(Page()[0x30] & kGO, 0); // refused
    EXPECT_EQ(PageReg(1), 0);
    EXPECT_EQ(PageReg(15), 0x8010);

    // CACHE at 00:8000 makes 8000-81FF the cache window; a start inside it runs from bank 60.
    Code(0, 0x8000, {0x02, 0x00});
    Give(0, 0x00);
    SuperFX.bLineRan = 0;
    Start(0x8000);
    ASSERT_EQ(GSU.bCacheActive, 1);
    Give(0, 0x60);
    SuperFX.bLineRan = 0;
    Start(0x8010);
    EXPECT_EQ(PageReg(1), 1);
    EXPECT_EQ(PageReg(15), 0x8013);
}

TEST_F(SuperFXSlice, AnUnacknowledgedInterruptRisesAgainOnARefusedStart)
{
    Code(0, 0x8000, {0x00});
    Give();
    Start(0x8000);
    ASSERT_EQ(CPU.IRQExternal, 1);
    CPU.IRQExternal = 0; // cleared elsewhere, SFR's IRQ bit still set
    Give(0, 0x60);
    SuperFX.bLineRan = 0;
    Start(0x8000);
    EXPECT_EQ(CPU.IRQExternal, 1);
}

TEST_F(SuperFXSlice, ABudgetCanEndBetweenABranchAndItsDelaySlot)
{
    // NOP + 276 INC R1 + BRA: the 278th instruction is the branch.
    Bytes code = Increments(276);
    for (uint8_t b : {0x05, 0x02, 0xD2, 0xD4, 0xD3, 0x00})
        code.push_back(b);
    Code(0, 0x8000, code);
    Give();
    Start(0x8000);
    EXPECT_EQ(PageReg(1), 276);
    EXPECT_EQ(PageReg(2), 0);
    EXPECT_EQ(PageReg(15), 0x8118); // the target
    EndLines(2);
    EXPECT_EQ(Page()[0x30] & kGO, 0);
    EXPECT_EQ(PageReg(2), 1); // the delay slot
    EXPECT_EQ(PageReg(4), 0); // skipped
    EXPECT_EQ(PageReg(3), 1); // the target
}

// ---- Programs started by the main CPU ----

class SuperFXProgram : public SuperFXCartridge
{
  protected:
    // The main CPU gives the GSU the ROM and RAM with the SCMR mode bits, starts it at 00:9000 and waits.
    void Run(uint8_t scmr, const Bytes& gsu, int frames = 2)
    {
        Put(0x008000, {0x78,                                           // SEI
                       0xA9, static_cast<uint8_t>(scmr | 0x18), 0x8D, 0x3A, 0x30, // SCMR
                       0xA9, 0x00, 0x8D, 0x34, 0x30,                   // PBR
                       0xA9, 0x00, 0x8D, 0x1E, 0x30,                   // R15 low
                       0xA9, 0x90, 0x8D, 0x1F, 0x30,                   // R15 high: start
                       0x80, 0xFE});                                   // BRA *
        Put(0x009000, gsu);
        Load();
        std::fill(SuperFX.pvRamBase, SuperFX.pvRamBase + 0x20000, 0);
        prepare();
        for (int i = 0; i < frames; i++)
            Kq7RunFrame();
        EXPECT_EQ(Page()[0x30] & kGO, 0) << "the GSU program did not stop";
    }
    std::function<void()> prepare = [] {};
};

TEST_F(SuperFXProgram, ALoopSumsIntoTheRam)
{
    // R0 = 100 + 99 + ... + 1 through LOOP, stored at RAM 0000.
    Run(0, {0xA0, 0x00, 0xAC, 0x64, 0xFD, 0x07, 0x90, 0x5C, 0x3C, 0x01, 0x3E, 0xF0, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(Ram(0) | Ram(1) << 8, 5050);
}

TEST_F(SuperFXProgram, ARamCopy)
{
    prepare = [this] {
        for (uint32_t i = 0; i < 32; i++)
            Ram(0x100 + i) = static_cast<uint8_t>(i * 7 + 1);
    };
    // 16 words from 0100 to 0200 with LDW and STW.
    Run(0, {0xF1, 0x00, 0x01, 0xF2, 0x00, 0x02, 0xAC, 0x10, 0xFD, 0x0B, 0x90, 0x41, 0x32, 0xD1, 0xD1, 0xD2, 0xD2,
            0x3C, 0x01, 0x00, 0x01});
    for (uint32_t i = 0; i < 32; i++)
        EXPECT_EQ(Ram(0x200 + i), static_cast<uint8_t>(i * 7 + 1)) << i;
    EXPECT_EQ(Ram(0x220), 0);
}

TEST_F(SuperFXProgram, APlottedLine)
{
    // Colour 3, sixteen PLOTs from (0, 5) on a 2-bit screen of 128 lines.
    Run(0, {0xA0, 0x03, 0x4E, 0xA1, 0x00, 0xA2, 0x05, 0xAC, 0x10, 0xFD, 0x0C, 0x90, 0x4C, 0x3C, 0x01, 0x00,
            0x01});
    // Row 5 of tile 0 (bytes 10 and 11) and of the next column's tile (16 tiles of 16 bytes on).
    for (uint32_t offset : {10u, 11u, 266u, 267u})
        EXPECT_EQ(Ram(offset), 0xFF) << offset;
    EXPECT_EQ(std::count_if(SuperFX.pvRamBase, SuperFX.pvRamBase + 0x20000, [](uint8_t b) { return b != 0; }), 4);
    EXPECT_EQ(GSU.avReg[1], 16u);
}

} // namespace
} // namespace superfx_test
