// The SA-1's instruction tables: every entry filled, the table switches with their emulation-mode rules,
// the costs on the SA-1's cycle counter, the emulation-mode differences between the fast and the slow
// handlers, and the run step's choice of table with the real handlers.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "core/chips/sa1.h"
#include "core/cpu65816/machine.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "tests/core/chips/sa1_fixture.h"

namespace sa1_test
{
namespace
{

class Handlers : public SA1Machine
{
protected:
    void SetUp() override
    {
        SA1Machine::SetUp();
        std::memset(IRAM(0), kSTP, 0x800);
        SA1Registers.P.B.l |= 0x04; // no interrupts
    }
    // Runs one instruction at PB:PCw from the given table (the current fast table when null), as the run step
    // calls it; the cycles it cost.
    static int32_t Exec(const OpHandler* table = nullptr)
    {
        const uint8_t op = Kq7SA1BusReadByte(SA1Registers.FullPC);
        const int32_t before = SA1.Cycles;
        SA1Registers.PCw++;
        (table ? table : SA1.OpTable)[op]();
        return SA1.Cycles - before;
    }
    // One run step; the cycles it cost (the STPs that follow the code cost nothing).
    static int32_t Slice()
    {
        const int32_t before = SA1.Cycles;
        Kq7SA1RunSlice();
        return SA1.Cycles - before;
    }
};

TEST_F(Handlers, EveryTableIsFullAndTheSharedHandlersAreOne)
{
    const OpHandler* tables[] = {SA1OpTableM1X1, SA1OpTableM1X0, SA1OpTableM0X0, SA1OpTableM0X1, SA1OpTableSlow};
    for (unsigned op = 0; op < 256; op++)
    {
        for (const OpHandler* t : tables)
            EXPECT_NE(t[op], nullptr) << std::hex << op;
        if (cpu65816::ShareOf(op) == cpu65816::Share::None)
        {
            for (const OpHandler* t : tables)
                EXPECT_EQ(t[op], SA1OpTableM1X1[op]) << std::hex << op;
        }
        else
        {
            EXPECT_NE(SA1OpTableSlow[op], SA1OpTableM1X1[op]) << std::hex << op;
        }
    }
}

// ---- Table switches ----

TEST_F(Handlers, TableSwitchesFollowEMAndX)
{
    struct Case
    {
        const char* name;
        bool e, m8, x8;
        uint8_t carry;
        std::initializer_list<uint8_t> code;
        bool slow;
        uint16_t p;            // P after
        const OpHandler* table;
        uint16_t s;            // S after
        bool indexHighCleared;
    } cases[] = {
        {"XCE with carry set", false, false, false, 1, {0xFB}, false, 0x0130, SA1OpTableM1X1, 0x0145, true},
        {"XCE with carry clear keeps the widths", true, true, true, 0, {0xFB}, false, 0x0030, SA1OpTableM1X1,
         0x0145, true},
        {"XCE native to native", false, false, true, 0, {0xFB}, false, 0x0010, SA1OpTableM0X1, 0x2345, true},
        {"REP #$30 in emulation mode", true, true, true, 0, {0xC2, 0x30}, false, 0x0130, SA1OpTableM1X1, 0x0145,
         true},
        {"REP #$30 native", false, true, true, 0, {0xC2, 0x30}, false, 0x0000, SA1OpTableM0X0, 0x2345, false},
        {"SEP #$10 clears the index high bytes", false, false, false, 0, {0xE2, 0x10}, false, 0x0010,
         SA1OpTableM0X1, 0x2345, true},
        {"slow REP #$20", false, true, false, 0, {0xC2, 0x20}, true, 0x0000, SA1OpTableM0X0, 0x2345, false},
        {"slow SEP #$20 in emulation mode", true, true, true, 0, {0xE2, 0x20}, true, 0x0130, SA1OpTableM1X1,
         0x0145, true},
    };
    for (const Case& c : cases)
    {
        Code(0x000100, c.code);
        SRegisters& r = SA1Registers;
        r.P.W = 0;
        Mode(c.e, c.m8, c.x8);
        r.S.W = c.e ? 0x0145 : 0x2345;
        r.X.W = c.x8 ? 0x0034 : 0x1234;
        r.Y.W = c.x8 ? 0x0078 : 0x5678;
        SA1.Carry = c.carry;
        Exec(c.slow ? SA1OpTableSlow : nullptr);
        EXPECT_EQ(r.P.W, c.p) << c.name;
        EXPECT_EQ(SA1.OpTable, c.table) << c.name;
        EXPECT_EQ(r.S.W, c.s) << c.name;
        if (c.indexHighCleared)
        {
            EXPECT_EQ(r.X.W, 0x0034) << c.name;
            EXPECT_EQ(r.Y.W, 0x0078) << c.name;
        }
        if (c.code.begin()[0] == 0xFB)
        {
            EXPECT_EQ(SA1.Carry, c.e ? 1 : 0) << c.name << ": the carry takes the old E";
        }
    }
}

TEST_F(Handlers, PLPInEmulationModeKeepsThePulledWidthBitsOnlyInTheFastTable)
{
    for (bool slow : {false, true})
    {
        Code(0x000100, {0x28, 0x08}); // PLP, PHP
        Mode(true, true, true);
        SA1Registers.S.W = 0x01F0;
        *IRAM(0x1F1) = 0xC3; // N V C Z, M and X clear
        Exec(slow ? SA1OpTableSlow : nullptr);
        EXPECT_EQ(SA1Registers.P.W, slow ? 0x01F3 : 0x01C3) << slow;
        EXPECT_EQ(SA1.OpTable, SA1OpTableM1X1) << slow;
        Exec();
        EXPECT_EQ(*IRAM(0x1F1), slow ? 0xF3 : 0xC3) << "PHP pushes what PLP left, slow " << slow;
    }
}

TEST_F(Handlers, PLPAndRTIInNativeModeSwitchTables)
{
    Code(0x000100, {0x28});
    Mode(false, true, true);
    SA1Registers.S.W = 0x01F0;
    SA1Registers.X.W = 0x0012;
    *IRAM(0x1F1) = 0x00;
    Exec();
    EXPECT_EQ(SA1.OpTable, SA1OpTableM0X0);

    // RTI in emulation mode sets M and X whatever it pulls; PB is not pulled.
    Code(0x000100, {0x40});
    Mode(true, true, true);
    SA1Registers.S.W = 0x01F0;
    Poke(0x0001F1, {0x00, 0x34, 0x02, 0x7E});
    Exec();
    EXPECT_EQ(SA1Registers.P.W, 0x0130);
    EXPECT_EQ(SA1Registers.FullPC, 0x000234u);
    EXPECT_EQ(SA1Registers.S.W, 0x01F3);
    EXPECT_EQ(SA1OpenBus, 0x02);
}

// ---- Costs ----

TEST_F(Handlers, CostsOnTheCycleCounter)
{
    // Code runs from I-RAM: MemSpeed 8, MemSpeedx2 16.
    struct Case
    {
        const char* name;
        std::initializer_list<uint8_t> code;
        std::function<void()> setUp;
        int32_t cycles;
        bool slow = false;
    } cases[] = {
        {"LDA d with D = $0100", {0xA5, 0x10}, [] { SA1Registers.D.W = 0x0100; }, 8},
        {"LDA d with D = $0101", {0xA5, 0x10}, [] { SA1Registers.D.W = 0x0101; }, 8 + 6},
        {"LDA a,y across a page, X = 1", {0xB9, 0xF8, 0x12}, [] { SA1Registers.Y.W = 0x10; }, 16 + 6},
        {"LDA a,y within a page, X = 1", {0xB9, 0xE0, 0x12}, [] { SA1Registers.Y.W = 0x10; }, 16},
        {"LDA a,y within a page, X = 0", {0xB9, 0xE0, 0x12},
         [] {
             Mode(false, true, false);
             SA1Registers.Y.W = 0x10;
         },
         16 + 6},
        {"STA a,y within a page", {0x99, 0xE0, 0x12}, [] { SA1Registers.Y.W = 0x10; }, 16 + 6},
        {"XBA", {0xEB}, [] {}, 12},
        {"JMP (a,x), fast", {0x7C, 0x00, 0x02}, [] {}, 0},
        {"JMP (a,x), slow", {0x7C, 0x00, 0x02}, [] {}, 6, true},
        {"RTS", {0x60}, [] { SA1Registers.S.W = 0x01F0; }, 18},
        {"RTS, slow", {0x60}, [] { SA1Registers.S.W = 0x01F0; }, 18, true},
        {"JSR a", {0x20, 0x00, 0x03}, [] {}, 16 + 6},
        {"JSR a, slow", {0x20, 0x00, 0x03}, [] {}, 6, true},
        {"LDA # (16-bit), slow", {0xA9, 0x00, 0x00}, [] { Mode(false, false, true); }, 0, true},
        {"LDA d,x, slow, DL not 0", {0xB5, 0x10}, [] { SA1Registers.D.W = 0x0001; }, 12, true},
        {"INC a,x, slow", {0xFE, 0x00, 0x02}, [] {}, 12, true},
        {"LDA (d,s),y", {0xB3, 0x10}, [] {}, 8 + 12},
        {"PEI, DL not 0", {0xD4, 0x10}, [] { SA1Registers.D.W = 0x0001; }, 8 + 6},
        {"MVN, one byte", {0x54, 0x00, 0x00}, [] { SA1Registers.A.W = 0; }, 16 + 12},
        {"WAI", {0xCB}, [] {}, 12},
        {"STP", {0xDB}, [] {}, 0},
        {"WDM", {0x42, 0x00}, [] {}, 0},
        {"BRK", {0x00, 0x00}, [] {}, 8},
        {"REP, fast", {0xC2, 0x00}, [] {}, 8 + 6},
        {"REP, slow", {0xC2, 0x00}, [] {}, 6, true},
    };
    for (const Case& c : cases)
    {
        Code(0x000100, c.code);
        Mode(false, true, true);
        SA1Registers.D.W = 0;
        c.setUp();
        EXPECT_EQ(Exec(c.slow ? SA1OpTableSlow : nullptr), c.cycles) << c.name;
    }
}

TEST_F(Handlers, MVNWithA2RunsThreeTimes)
{
    Code(0x000100, {0x54, 0x00, 0x40}); // MVN from bank $40 to bank $00
    Mode(false, true, false);
    SA1Registers.A.W = 2;
    SA1Registers.X.W = 0x1000;
    SA1Registers.Y.W = 0x0200;
    Memory.BatteryRAM[0x1000] = 0xA1;
    Memory.BatteryRAM[0x1001] = 0xA2;
    Memory.BatteryRAM[0x1002] = 0xA3;
    int32_t cycles = 0;
    int runs = 0;
    while (SA1Registers.PCw == 0x0100 && runs < 10)
    {
        cycles += Exec();
        runs++;
    }
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(cycles, 3 * (16 + 12));
    EXPECT_EQ(SA1Registers.A.W, 0xFFFF);
    EXPECT_EQ(*IRAM(0x200), 0xA1);
    EXPECT_EQ(*IRAM(0x202), 0xA3);
    EXPECT_EQ(SA1Registers.DB, 0x00);
}

TEST_F(Handlers, BranchesMoveOnlyThePCWithinTheirBlock)
{
    struct Case
    {
        int8_t offset;
        uint16_t target;
        bool newBlock;
    } cases[] = {{4, 0x1002, true}, {-4, 0x0FFA, false}};
    for (const Case& c : cases)
    {
        Code(0x000FFC, {0x80, static_cast<uint8_t>(c.offset)}); // BRA from $0FFE after its operand
        Mode(false, true, true);
        const uintptr_t pointer = SA1.FetchPointer;
        EXPECT_EQ(Exec(), 8 + 6) << int(c.offset);
        EXPECT_EQ(SA1Registers.PCw, c.target) << int(c.offset);
        // $1000 has no pointer for the SA-1: only a program-counter set-up finds that out.
        EXPECT_EQ(SA1.FetchPointer, c.newBlock ? 0u : pointer) << int(c.offset);
    }
}

TEST_F(Handlers, JumpsThroughAnIndexedPointerCostNothingInTheFastTable)
{
    for (bool slow : {false, true})
    {
        Code(0x000100, {0xFC, 0x00, 0x02}); // JSR ($0200,x)
        Mode(false, true, true);
        SA1Registers.X.W = 2;
        SA1Registers.S.W = 0x01F0;
        Poke(0x000202, {0x00, 0x03});
        EXPECT_EQ(Exec(slow ? SA1OpTableSlow : nullptr), slow ? 6 : 0) << slow;
        EXPECT_EQ(SA1Registers.FullPC, 0x000300u) << slow;
        EXPECT_EQ(*IRAM(0x1F0), 0x01) << slow;
        EXPECT_EQ(*IRAM(0x1EF), 0x02) << slow;
    }
}

// ---- Emulation mode: fast and slow handlers ----

TEST_F(Handlers, EmulationModeStackAndDirectPageDifferBetweenTheTables)
{
    struct Case
    {
        const char* name;
        std::initializer_list<uint8_t> code;
        std::function<void()> setUp;
        std::function<void(bool slow)> check;
    } cases[] = {
        {"PHA at S = $0100", {0x48}, [] { SA1Registers.A.B.l = 0x5A; },
         [](bool slow) {
             EXPECT_EQ(*IRAM(0x100), 0x5A);
             EXPECT_EQ(SA1Registers.S.W, slow ? 0x01FF : 0x00FF);
         }},
        {"PHD at S = $0100", {0x0B}, [] { SA1Registers.D.W = 0x1234; },
         [](bool slow) {
             EXPECT_EQ(*IRAM(0x100), 0x12);
             EXPECT_EQ(*IRAM(0x0FF), 0x34);
             EXPECT_EQ(SA1Registers.S.W, slow ? 0x01FE : 0x00FE);
         }},
        {"BRK at S = $0100", {0x00, 0x00}, [] {},
         [](bool) {
             // The return address $0282 (past the signature byte) within page 1, then P.
             EXPECT_EQ(*IRAM(0x100), 0x02);
             EXPECT_EQ(*IRAM(0x1FF), 0x82);
             EXPECT_EQ(SA1Registers.S.W, 0x01FD);
             EXPECT_EQ(SA1Registers.FullPC, 0x00ABCDu);
         }},
        {"LDA $10,x with D = $0200 and X = $FF", {0xB5, 0x10},
         [] {
             SA1Registers.D.W = 0x0200;
             SA1Registers.X.W = 0x00FF;
             *IRAM(0x20F) = 0x21;
             *IRAM(0x30F) = 0x31;
         },
         [](bool slow) { EXPECT_EQ(SA1Registers.A.B.l, slow ? 0x21 : 0x31); }},
    };
    for (const Case& c : cases)
        for (bool slow : {false, true})
        {
            std::memset(IRAM(0), kSTP, 0x800);
            Memory.ROMImage[0x7FFE] = 0xCD; // the emulation-mode BRK vector, $00:FFFE
            Memory.ROMImage[0x7FFF] = 0xAB;
            Code(0x000200 + 0x80, c.code);
            Mode(true, true, true);
            SA1Registers.S.W = 0x0100;
            c.setUp();
            Exec(slow ? SA1OpTableSlow : nullptr);
            SCOPED_TRACE(std::string(c.name) + (slow ? ", slow" : ", fast"));
            c.check(slow);
        }
}

TEST_F(Handlers, ATakenBranchAcrossAPageCostsMoreOnlyInTheSlowTableInEmulationMode)
{
    // BNE from $80FC: after its operand the program counter is $80FE; the target $8102 lies in the next page.
    Memory.ROMImage[0x00FC] = 0xD0;
    Memory.ROMImage[0x00FD] = 0x04;
    struct Case
    {
        bool e, slow;
        int32_t cycles;
    } cases[] = {{true, true, 12}, {false, true, 6}, {true, false, 8 + 6}, {false, false, 8 + 6}};
    for (const Case& c : cases)
    {
        Kq7SA1SetProgramCounter(0x0080FC);
        Mode(c.e, true, true);
        SA1.Zero = 1; // Z clear: taken
        EXPECT_EQ(Exec(c.slow ? SA1OpTableSlow : nullptr), c.cycles) << c.e << c.slow;
        EXPECT_EQ(SA1Registers.PCw, 0x8102);
    }
}

// ---- The run step's choice of table ----

TEST_F(Handlers, AnInstructionReachingItsBlockEndRunsSlow)
{
    // In emulation mode PHA tells the tables apart by where S ends, LDA d,x by the byte it reads. The code
    // lies in BW-RAM, whose next block continues the same buffer.
    struct Case
    {
        uint32_t address;
        std::initializer_list<uint8_t> code;
        uint16_t s;  // after
        uint8_t a;   // after
    } cases[] = {
        {0x400FFF, {0x48}, 0x01FF, 0x00},       // one byte at block offset $FFF
        {0x400FFE, {0x48}, 0x00FF, 0x00},       // one byte before it: fast
        {0x400FFE, {0xB5, 0x10}, 0x0100, 0x21}, // LDA d,x at $FFE reaches the end
        {0x400FFD, {0xB5, 0x10}, 0x0100, 0x31},
    };
    for (const Case& c : cases)
    {
        std::memset(Memory.BatteryRAM + 0x0F00, kSTP, 0x200);
        Code(c.address, c.code);
        Mode(true, true, true);
        SA1Registers.S.W = 0x0100;
        SA1Registers.D.W = 0x0200;
        SA1Registers.X.W = 0x00FF;
        SA1Registers.A.W = 0;
        *IRAM(0x20F) = 0x21;
        *IRAM(0x30F) = 0x31;
        Kq7SA1RunSlice();
        EXPECT_EQ(SA1Registers.S.W, c.s) << std::hex << c.address;
        EXPECT_EQ(SA1Registers.A.B.l, c.a) << std::hex << c.address;
    }
}

TEST_F(Handlers, ABlockWithoutAPointerRunsSlowUntilAJumpLandsOnOne)
{
    // Battery RAM smaller than a block, under a LoROM kind: bytes without a fetch pointer.
    Memory.SRAMMask = 0x7FF;
    SA1.ReadMap[0x700] = SA1.WriteMap[0x700] = LoROMSRAM;
    std::memset(Memory.BatteryRAM, kSTP, 0x200);
    // PHA, PHA, NOP, JML $00:0100 (I-RAM), then PHA there.
    const uint8_t code[] = {0x48, 0x48, kNOP, 0x5C, 0x00, 0x01, 0x00};
    std::memcpy(Memory.BatteryRAM + 0x100, code, sizeof code);
    *IRAM(0x100) = 0x48;
    Kq7SA1SetProgramCounter(0x700100);
    Run();
    EXPECT_EQ(SA1.FetchPointer, 0u);
    Mode(true, true, true);
    SA1Registers.S.W = 0x01FF;
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.S.W, 0x01FD) << "slow pushes stay in page 1";
    EXPECT_EQ(SA1.FetchPointer, 0u);
    SA1Registers.S.W = 0x0100;
    Kq7SA1RunSlice(); // JMP, then the PHA in I-RAM through the fast table
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0]);
    EXPECT_EQ(SA1Registers.S.W, 0x00FF);
}

TEST_F(Handlers, AnImmediateAtTheBankEndWrapsInTheBank)
{
    // LDA # with M = 0 at $C0:FFFE: its operand at $FFFF and $0000 of the same bank.
    Memory.ROMImage[0xFFFE] = 0xA9;
    Memory.ROMImage[0xFFFF] = 0x34;
    Memory.ROMImage[0x0000] = 0x12;
    Memory.ROMImage[0x0001] = kSTP;
    Memory.ROMImage[0x0002] = 0x00; // BRK, were the operand taken from one byte too far
    Kq7SA1SetProgramCounter(0xC0FFFE);
    Run();
    Mode(false, false, true);
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.A.W, 0x1234);
    EXPECT_EQ(SA1Registers.FullPC, 0xC00001u) << "PCw 1 after the operand, then the STP there";
}

TEST_F(Handlers, AfterABlockEndTheNextBlockIsFetchedThroughItsOwnPointer)
{
    // $00:7FFF is the BW-RAM window, $00:8000 ROM.
    Memory.BatteryRAM[0x1FFF] = kNOP;
    Memory.ROMImage[0x0000] = 0xA9;
    Memory.ROMImage[0x0001] = 0x42;
    Memory.ROMImage[0x0002] = kSTP;
    Memory.BatteryRAM[0x2000] = 0xEA;
    Kq7SA1SetProgramCounter(0x007FFF);
    Run();
    Mode(false, true, true);
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.A.B.l, 0x42);
    EXPECT_EQ(SA1Registers.FullPC, 0x008002u);
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0x008]);
}

} // namespace
} // namespace sa1_test
