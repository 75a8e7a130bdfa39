// The main loop's choice between the current table and the slow table, seen from real code: instructions
// at block ends, at the end of the bank, in blocks of another buffer and in a block without a host
// pointer; and the fetch state after an instruction that stays in the block whose end it reached.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cart/memmap.h"
#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

// The table that the counting table forwards to, and the instructions it ran.
const OpHandler* gBase;
uint32_t gTableRuns;

constexpr uint8_t kEnd = 0x42; // WDM run through the current table ends the frame

void EndFrame()
{
    gTableRuns++;
    CPU.Flags |= kFlagFrameDone;
}

template <unsigned Op> void Counted()
{
    gTableRuns++;
    gBase[Op]();
}

template <size_t... I> constexpr std::array<OpHandler, 256> MakeCountingTable(std::index_sequence<I...>)
{
    return {{(I == kEnd ? &EndFrame : &Counted<I>)...}};
}

// The current table with a count of what it runs; the slow table is not counted.
const std::array<OpHandler, 256> kCountingTable = MakeCountingTable(std::make_index_sequence<256>{});

// A 64 KiB buffer apart from the flat space: a block mapped into it has the same offsets as in the bank.
std::vector<uint8_t>& Other()
{
    static std::vector<uint8_t> other(0x10000);
    return other;
}

class Dispatch : public Cpu
{
protected:
    void SetUp() override
    {
        Cpu::SetUp();
        std::fill(Other().begin(), Other().end(), 0);
    }

    // Maps the block holding address (reads and writes) into the other buffer.
    static void MapToOther(uint32_t address)
    {
        const uint32_t block = (address & 0xFFFFFF) >> kBlockShift;
        const uint32_t start = block << kBlockShift;
        Memory.ReadMap[block] = Memory.WriteMap[block] =
            Kq7HostEntry(Other().data() + (start & 0xFFFF), start);
    }

    // A byte into the flat space, or into the other buffer when it lies in the block otherBlock.
    static void Put(uint32_t address, uint8_t byte, uint32_t otherBlock)
    {
        if ((address & 0xFFF000) == otherBlock)
            Other()[address & 0xFFFF] = byte;
        else
            Poke(address, {byte});
    }

    // Runs the main loop from address until a WDM dispatched through the current table ends the frame;
    // returns the master cycles.
    static int32_t Run(uint32_t address)
    {
        Kq7SetProgramCounter(address);
        gBase = CPUInternals.OpTable;
        CPUInternals.OpTable = kCountingTable.data();
        gTableRuns = 0;
        const int32_t start = CPU.Cycles;
        Kq7RunFrame();
        CPUInternals.OpTable = gBase;
        return CPU.Cycles - start;
    }
};

// The address after n bytes from address, within its bank.
uint32_t After(uint32_t address, unsigned n) { return (address & 0xFF0000) | ((address + n) & 0xFFFF); }

struct StraddleCase
{
    const char* name;
    uint32_t pc;
    std::vector<uint8_t> code;
    bool fromTable; // run through the current table
    char reg;       // 'A' or 'X'
    uint16_t value;
};

TEST_F(Dispatch, InstructionsAtBlockEndsOfOneBuffer)
{
    const StraddleCase cases[] = {
        {"inside a block", 0x7E0F00, {0xAD, 0x34, 0x12}, true, 'A', 0xAB},
        {"ends at the block edge", 0x7E0FFD, {0xAD, 0x34, 0x12}, true, 'A', 0xAB},
        {"operand runs into the next block", 0x7E0FFE, {0xAD, 0x34, 0x12}, true, 'A', 0xAB},
        {"one byte at the last byte of a block", 0x7E0FFF, {0xE8}, true, 'X', 1},
        {"last block of the bank, not at its end", 0x7EF800, {0xAD, 0x34, 0x12}, true, 'A', 0xAB},
        {"operand runs past the end of the bank", 0x7EFFFE, {0xAD, 0x34, 0x12}, false, 'A', 0xAB},
        {"one byte at the last byte of the bank", 0x7EFFFF, {0xE8}, false, 'X', 1},
        {"ends at the end of the bank", 0x7EFFFD, {0xAD, 0x34, 0x12}, false, 'A', 0xAB},
    };
    for (const StraddleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Registers.DB = 0x7F;
        CPUInternals.ShiftedDB = 0x7F0000;
        Poke(0x7F1234, {0xAB});
        for (unsigned i = 0; i < c.code.size(); i++)
            Poke(After(c.pc, i), {c.code[i]});
        const uint32_t next = After(c.pc, static_cast<unsigned>(c.code.size()));
        Poke(next, {kEnd});
        Run(c.pc);
        EXPECT_EQ(gTableRuns, c.fromTable ? 2u : 1u);
        EXPECT_EQ(c.reg == 'A' ? Registers.A.W : Registers.X.W, c.value);
        EXPECT_EQ(Registers.FullPC, After(next, 1));
    }
}

TEST_F(Dispatch, BlockEndFollowedByAnotherBuffer)
{
    struct Case
    {
        const char* name;
        uint32_t pc;
        std::vector<uint8_t> code; // the instruction and the ending WDM
        bool fromTable;
        char reg;
        uint16_t value;
    };
    const Case cases[] = {
        {"operand runs into the next block", 0x7E0FFE, {0xAD, 0x34, 0x12, kEnd}, false, 'A', 0xAB},
        {"ends at the block edge", 0x7E0FFD, {0xAD, 0x34, 0x12, kEnd}, false, 'A', 0xAB},
        {"one byte at the last byte of the block", 0x7E0FFF, {0xE8, kEnd}, false, 'X', 1},
        {"away from the block end", 0x7E0FF0, {0xAD, 0x34, 0x12, kEnd}, true, 'A', 0xAB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        MapToOther(0x7E1000);
        Registers.DB = 0x7F;
        CPUInternals.ShiftedDB = 0x7F0000;
        Poke(0x7F1234, {0xAB});
        Poke(0x7E1000, {0x99, 0x99}); // the flat space behind the other buffer
        for (unsigned i = 0; i < c.code.size(); i++)
            Put(After(c.pc, i), c.code[i], 0x7E1000);
        Run(c.pc);
        EXPECT_EQ(gTableRuns, c.fromTable ? 2u : 1u);
        EXPECT_EQ(c.reg == 'A' ? Registers.A.W : Registers.X.W, c.value);
        EXPECT_EQ(Registers.FullPC, After(c.pc, static_cast<unsigned>(c.code.size())));
    }
}

// Battery RAM of 2 KiB has no fetch base: code there runs wholly from the slow table, opcode and operands
// at the access time of their addresses ($00:5000 is a 6-cycle address).
TEST_F(Dispatch, CodeInABlockWithoutAHostPointer)
{
    static uint8_t battery[0x800];
    uint8_t* const savedRAM = Memory.BatteryRAM;
    const uint32_t savedMask = Memory.SRAMMask;
    Memory.BatteryRAM = battery;
    Memory.SRAMMask = 0x7FF;
    Memory.ReadMap[0x005] = Memory.WriteMap[0x005] = LoROMSRAM;
    const uint8_t code[] = {
        0xA9, 0x12,       // LDA #$12: 6 + 6
        0x80, 0x00,       // BRA +0, taken, same block: 6 + 6 + 6, the fetch pointer stays null
        0x8D, 0x10, 0x00, // STA $0010: 6 + 12 + 8
        0x4C, 0x00, 0x80, // JMP $8000: 6 + 12
    };
    std::copy(std::begin(code), std::end(code), battery);
    Poke(0x008000, {kEnd}); // fetched through the pointer of $00:8000 at 8 cycles
    const int32_t cycles = Run(0x005000);
    EXPECT_EQ(cycles, 12 + 18 + 26 + 18 + 8);
    EXPECT_EQ(gTableRuns, 1u);
    EXPECT_EQ(Registers.A.B.l, 0x12);
    EXPECT_EQ(Peek(0x000010), 0x12);
    EXPECT_EQ(Registers.FullPC, 0x008001u);
    Memory.BatteryRAM = savedRAM;
    Memory.SRAMMask = savedMask;
}

TEST_F(Dispatch, OperandsAtTheEndOfTheBankWrapWithinIt)
{
    struct Case
    {
        const char* name;
        bool m8;
        uint32_t pc;
        std::vector<uint8_t> code; // from pc on, wrapping within the bank
        uint32_t end;              // where the ending WDM is put
        char reg;                  // 'A': accumulator; 'S': the return address pushed
        uint16_t value;
    };
    const Case cases[] = {
        {"LDA #, 16-bit, at $FFFE: high byte from PB:0000", false, 0x7EFFFE, {0xA9, 0x34, 0x12}, 0x7E0001,
         'A', 0x1234},
        {"LDA a at $FFFF: both operand bytes from the bank's start", true, 0x7EFFFF, {0xAD, 0x34, 0x12},
         0x7E0002, 'A', 0xAB},
        {"JML at $FFFD: the bank byte at PB:0000", true, 0x7EFFFD, {0x5C, 0x00, 0x90, 0x7F}, 0x7F9000, 'A',
         0},
        {"JSR a at $FFFF: returns to PB:0002", true, 0x7EFFFF, {0x20, 0x00, 0x90}, 0x7E9000, 'S', 0x0001},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, c.m8, true);
        Registers.S.W = 0x01FF;
        Registers.DB = 0x7F;
        CPUInternals.ShiftedDB = 0x7F0000;
        Poke(0x7F1234, {0xAB});
        for (unsigned i = 0; i < c.code.size(); i++)
            Poke(After(c.pc, i), {c.code[i]});
        Poke(c.end, {kEnd});
        Run(c.pc);
        EXPECT_EQ(gTableRuns, 1u);
        EXPECT_EQ(Registers.FullPC, c.end + 1);
        if (c.reg == 'A')
            EXPECT_EQ(Registers.A.W, c.value);
        else
        {
            EXPECT_EQ(Registers.S.W, 0x01FD);
            EXPECT_EQ(Peek(0x0001FE) | Peek(0x0001FF) << 8, c.value);
        }
    }
}

// A block move at the end of a block whose next block is another buffer runs again and again from the slow
// table, and each time its opcode must come from its own block. The wrong block holds a WDM where the move
// would be looked for, so that a move read through it ends early.
TEST_F(Dispatch, BlockMoveAtABlockEndRunsAgainFromItsOwnBlock)
{
    struct Case
    {
        const char* name;
        uint8_t op;
        uint32_t pc;
        uint32_t otherBlock; // the block after the move's last byte
        uint16_t x, y;       // first source and destination offsets
        int step;
    };
    const Case cases[] = {
        {"MVN ending at a block edge", 0x54, 0x7E0FFD, 0x7E1000, 0x0100, 0x0200, 1},
        {"MVP ending at a block edge", 0x44, 0x7E0FFD, 0x7E1000, 0x0102, 0x0202, -1},
        {"MVN straddling a block edge", 0x54, 0x7E0FFE, 0x7E1000, 0x0100, 0x0200, 1},
        {"MVN at the end of the bank", 0x54, 0x7EFFFD, 0x7E0000, 0x0100, 0x0200, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, true, false);
        MapToOther(c.otherBlock);
        Registers.A.W = 2; // three bytes
        Registers.X.W = c.x;
        Registers.Y.W = c.y;
        const uint8_t bytes[3] = {c.op, 0x7F, 0x7D}; // destination bank $7F, source bank $7D
        for (unsigned i = 0; i < 3; i++)
            Put(After(c.pc, i), bytes[i], c.otherBlock);
        Other()[c.pc & 0xFFFF] = kEnd;
        Other()[After(c.pc, 3) & 0xFFFF] = kEnd;
        Poke(0x7D0100, {0x11, 0x22, 0x33});
        Run(c.pc);
        const uint16_t first = static_cast<uint16_t>(c.step > 0 ? c.y : c.y - 2);
        EXPECT_EQ(Peek(0x7F0000 | first), 0x11);
        EXPECT_EQ(Peek(0x7F0000 | (first + 1)), 0x22);
        EXPECT_EQ(Peek(0x7F0000 | (first + 2)), 0x33);
        EXPECT_EQ(Registers.A.W, 0xFFFF);
        EXPECT_EQ(Registers.X.W, static_cast<uint16_t>(c.x + 3 * c.step));
        EXPECT_EQ(Registers.Y.W, static_cast<uint16_t>(c.y + 3 * c.step));
        EXPECT_EQ(gTableRuns, 1u);
        EXPECT_EQ(Registers.FullPC, After(c.pc, 4));
    }
}

// A WAI at the last byte of a block waits from the slow table, each time fetched from its own block; an
// IRQ that meets I set releases it into the next block, another buffer.
TEST_F(Dispatch, WaitAtABlockEndIsReleasedIntoTheNextBlock)
{
    const int32_t savedLine = Timings.H_Max;
    Timings.H_Max = 1364;
    MapToOther(0x7E1000);
    Registers.P.B.l |= 0x04;
    Poke(0x7E0FFF, {0xCB});
    Other()[0x0FFF] = kEnd;       // the wait read through the next block's pointer
    Other()[0x1000] = 0xC8;       // INY, where the released wait goes on
    Other()[0x1001] = kEnd;
    Poke(0x7E1000, {0xE8, kEnd}); // INX, behind the next block in the flat space
    PPU.HTimerEnabled = 1;
    PPU.HTimerPosition = 100;
    const int32_t cycles = Run(0x7E0FFF);
    EXPECT_GE(cycles, 100);
    EXPECT_EQ(CPU.WaitingForInterrupt, 0);
    EXPECT_EQ(Registers.Y.W, 1);
    EXPECT_EQ(Registers.X.W, 0);
    EXPECT_EQ(Registers.FullPC, 0x7E1002u);
    PPU.HTimerEnabled = 0;
    CPU.IRQLine = 0;
    Timings.H_Max = savedLine;
}

} // namespace
} // namespace cpu_test
