// Pushes, pulls, PEA, PEI and PER; register transfers; block moves.
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

// Checks where pushes, pulls, register transfers and block moves put their bytes, and what they
// leave in S, DB, the flag bytes and the open bus. A table row holds both the starting state and
// the expected one; its loop calls SetUp, then Mode, loads the registers, places the program with
// Code and runs Step. Step returns the cycles spent after the opcode fetch, so an 8-bit PHA counts
// 6 + 8: one internal cycle and one write. Zero and Negative are whole bytes: Z is set when Zero
// is 0, and N is bit 7 of Negative.
struct StackCase
{
    const char* name;
    bool e, m8, x8;
    uint16_t s, d;
    std::vector<uint8_t> code; // at $7E:8000
    std::vector<std::pair<uint32_t, uint8_t>> memory;   // before
    std::vector<std::pair<uint32_t, uint8_t>> expected; // after
    uint16_t sAfter;
    // The last byte the instruction moved. A push writes the high byte first, so a 16-bit push
    // leaves the low byte here; a 16-bit pull ends with the high byte.
    uint8_t openBus;
    int32_t cycles;
};

TEST_F(Cpu, StackEdges)
{
    // In emulation mode PHA and PLA wrap inside page 1, but PHD, PLD, PLB, PEA and PEI step S in
    // 16 bits and have its high byte set to $01 only afterwards. PHD at $0100 thus writes $0100
    // and $00FF, then $00FE becomes $01FE. PER adds its offset to the address after the
    // instruction: $8003 + $FFFD is $8000 in 16 bits. PEI costs 6 more cycles when the low byte of
    // D is not 0, as in the row with D 1.
    const StackCase cases[] = {
        {"16-bit PHA at S $01FF", false, false, true, 0x01FF, 0, {0x48}, {},
         {{0x0001FF, 0x12}, {0x0001FE, 0x34}}, 0x01FD, 0x34, 6 + 16},
        {"16-bit push at S $0000 wraps in bank 0", false, false, true, 0x0000, 0, {0x48}, {},
         {{0x000000, 0x12}, {0x00FFFF, 0x34}}, 0xFFFE, 0x34, 6 + 8 + 8},
        {"16-bit pull at S $FFFF reads $0000 and $0001", false, false, true, 0xFFFF, 0, {0x68},
         {{0x000000, 0x00}, {0x000001, 0x80}}, {}, 0x0001, 0x80, 12 + 16},
        {"PHA in emulation mode at S $0100 stays in page 1", true, true, true, 0x0100, 0, {0x48}, {},
         {{0x000100, 0x34}}, 0x01FF, 0x34, 6 + 8},
        {"PLA in emulation mode at S $01FF reads $0100", true, true, true, 0x01FF, 0, {0x68}, {{0x000100, 0x77}},
         {}, 0x0100, 0x77, 12 + 8},
        {"PHD in emulation mode at S $0100 reaches page 0", true, true, true, 0x0100, 0xABCD, {0x0B}, {},
         {{0x000100, 0xAB}, {0x0000FF, 0xCD}}, 0x01FE, 0xCD, 6 + 16},
        {"PLD in emulation mode at S $01FF reads page 2", true, true, true, 0x01FF, 0, {0x2B},
         {{0x000200, 0x34}, {0x000201, 0x12}}, {}, 0x0101, 0x12, 12 + 16},
        {"PLB in emulation mode at S $01FF reads $0200, not $0100", true, true, true, 0x01FF, 0, {0xAB},
         {{0x000200, 0x7E}, {0x000100, 0x11}}, {}, 0x0100, 0x7E, 12 + 8},
        {"PLB in emulation mode inside page 1", true, true, true, 0x01F0, 0, {0xAB}, {{0x0001F1, 0x7E}}, {},
         0x01F1, 0x7E, 12 + 8},
        {"PEA $1234", false, true, true, 0x01FF, 0, {0xF4, 0x34, 0x12}, {}, {{0x0001FF, 0x12}, {0x0001FE, 0x34}},
         0x01FD, 0x34, 16 + 16},
        {"PEA in emulation mode at S $0100", true, true, true, 0x0100, 0, {0xF4, 0x34, 0x12}, {},
         {{0x000100, 0x12}, {0x0000FF, 0x34}}, 0x01FE, 0x34, 16 + 16},
        {"PER $FFFD after $8003 pushes $8000", false, true, true, 0x01FF, 0, {0x62, 0xFD, 0xFF}, {},
         {{0x0001FF, 0x80}, {0x0001FE, 0x00}}, 0x01FD, 0x00, 16 + 16},
        {"PEI in emulation mode, D 0, d $FF: pointer $00FF/$0100, no page wrap", true, true, true, 0x01FF, 0,
         {0xD4, 0xFF}, {{0x0000FF, 0x34}, {0x000100, 0x12}, {0x000000, 0x56}},
         {{0x0001FF, 0x12}, {0x0001FE, 0x34}}, 0x01FD, 0x34, 8 + 16 + 16},
        {"PEI in emulation mode, D $0200, d $FF, S $0100: pushed across page 0", true, true, true, 0x0100, 0x0200,
         {0xD4, 0xFF}, {{0x0002FF, 0x54}, {0x000300, 0x76}, {0x000200, 0x11}},
         {{0x000100, 0x76}, {0x0000FF, 0x54}}, 0x01FE, 0x54, 8 + 16 + 16},
        {"PEI in emulation mode, D 1: direct cycle, pointer $0100/$0101", true, true, true, 0x01F0, 0x0001,
         {0xD4, 0xFF}, {{0x000100, 0x34}, {0x000101, 0x12}}, {{0x0001F0, 0x12}, {0x0001EF, 0x34}}, 0x01EE, 0x34,
         8 + 6 + 16 + 16},
        {"PEI native at $FFFF: pointer high byte from $01:0000", false, true, true, 0x01FF, 0xFF00, {0xD4, 0xFF},
         {{0x00FFFF, 0x34}, {0x010000, 0x12}}, {{0x0001FF, 0x12}, {0x0001FE, 0x34}}, 0x01FD, 0x34,
         8 + 8 + 8 + 16},
    };
    for (const StackCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, not per row, so each row calls it again to
        // start from the fixture's state.
        SetUp();
        Mode(c.e, c.m8, c.x8);
        Registers.S.W = c.s;
        Registers.D.W = c.d;
        // Supplies the bytes for the PHA rows: $12 and $34 with a 16-bit accumulator, $34 alone
        // with an 8-bit one.
        Registers.A.W = 0x1234;
        for (const auto& [address, byte] : c.memory)
            Poke(address, {byte});
        // The row's program is a vector, so Code gets only the start address and the loop below
        // writes the bytes, with Poke returning the address for the next one.
        Code(0x7E8000, {});
        uint32_t at = 0x7E8000;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        EXPECT_EQ(Step(), c.cycles);
        // Pull rows leave this list empty; for them S and the open bus show which addresses were
        // read.
        for (const auto& [address, byte] : c.expected)
            EXPECT_EQ(Peek(address), byte) << "at " << std::hex << address;
        EXPECT_EQ(Registers.S.W, c.sAfter);
        EXPECT_EQ(OpenBus, c.openBus);
    }
}

// Pulls set the flag bytes by the width of the value pulled, not by the M and X bits alone: PLD is
// 16-bit and PLB 8-bit in every mode.
TEST_F(Cpu, PullsSetTheFlags)
{
    struct PullCase
    {
        const char* name;
        bool m8, x8;
        uint8_t op;
        uint16_t value;
        // The value of A is checked on every row, so pulls into another register must leave it at
        // $AB00; x, d and db are compared only for PLX, PLD and PLB.
        uint16_t a, x, d;
        uint8_t db;
        // An 8-bit pull stores its value in both bytes. A 16-bit pull stores 1 or 0 in Zero, for a
        // nonzero or zero word, and its high byte in Negative: $0100 gives 1 and $01.
        uint8_t zero, negative;
    };
    const PullCase cases[] = {
        {"8-bit PLA of $00 keeps the high byte", true, true, 0x68, 0x0000, 0xAB00, 0, 0, 0, 0, 0},
        {"16-bit PLA of $8000", false, true, 0x68, 0x8000, 0x8000, 0, 0, 0, 1, 0x80},
        {"16-bit PLX of $0100", true, false, 0xFA, 0x0100, 0xAB00, 0x0100, 0, 0, 1, 0x01},
        {"PLB of $7E", true, true, 0xAB, 0x007E, 0xAB00, 0, 0, 0x7E, 0x7E, 0x7E},
        {"PLD of $0000", true, true, 0x2B, 0x0000, 0xAB00, 0, 0, 0, 0, 0},
    };
    for (const PullCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, c.m8, c.x8);
        Registers.A.W = 0xAB00;
        // Differs from the $0000 that PLD pulls, so a D left unwritten would fail the row.
        Registers.D.W = 0x4444;
        Registers.S.W = 0x01F0;
        // A pull raises S before it reads, so with S at $01F0 the first byte comes from $01F1. An
        // 8-bit pull takes only the low byte of this word.
        PokeWord(0x0001F1, c.value);
        Code(0x7E8000, {c.op});
        Step();
        EXPECT_EQ(Registers.A.W, c.a);
        if (c.op == 0xFA)
        {
            EXPECT_EQ(Registers.X.W, c.x);
        }
        if (c.op == 0xAB)
        {
            EXPECT_EQ(Registers.DB, c.db);
            // ShiftedDB is DB moved up to the bank position of a 24-bit address, so whatever
            // writes DB must keep both in step: $7E goes with $7E0000.
            EXPECT_EQ(CPUInternals.ShiftedDB, static_cast<uint32_t>(c.db) << 16);
        }
        if (c.op == 0x2B)
        {
            EXPECT_EQ(Registers.D.W, c.d);
        }
        EXPECT_EQ(CPUInternals.Zero, c.zero);
        EXPECT_EQ(CPUInternals.Negative, c.negative);
    }
}

TEST_F(Cpu, PhpPacksTheFlagBytes)
{
    Mode(false, true, false);
    Registers.P.B.l |= 0x0C; // D and I
    CPUInternals.Carry = 1;
    CPUInternals.Zero = 0;
    CPUInternals.Negative = 0x80;
    CPUInternals.Overflow = 0;
    Code(0x7E8000, {0x08});
    Step();
    EXPECT_EQ(Peek(0x0001FF), 0xAF);
    // PHP packs the flag bytes into P itself and pushes the result, so the register shows the same
    // value as the stack.
    EXPECT_EQ(Registers.P.B.l, 0xAF);
    EXPECT_EQ(OpenBus, 0xAF);
}

struct TransferCase
{
    const char* name;
    bool e, m8, x8;
    uint8_t op;
    uint16_t a, x, s, d;
    char target; // register written
    uint16_t value;
    // A 9 means that the instruction must leave the flag byte as it was, since the loop presets
    // both to 9.
    uint8_t zero, negative;
};

TEST_F(Cpu, Transfers)
{
    // The width comes from the destination: TAX with a 16-bit X copies all of $12F0 though M is 1,
    // while TXA with M 1 replaces only the low byte of A. TCD, TDC and TSC ignore M. XBA sets the
    // flags from the new low byte: $80FF becomes $FF80, so both hold $80.
    const TransferCase cases[] = {
        {"TCS in emulation mode keeps S in page 1", true, true, true, 0x1B, 0x1234, 0, 0x01FF, 0, 'S', 0x0134, 9,
         9},
        {"TXS in native mode with 8-bit index", false, true, true, 0x9A, 0, 0x0080, 0x01FF, 0, 'S', 0x0080, 9, 9},
        {"TCD with M 1 is 16-bit", false, true, true, 0x5B, 0x8000, 0, 0x01FF, 0, 'D', 0x8000, 1, 0x80},
        {"TDC with M 1 is 16-bit", false, true, true, 0x7B, 0, 0, 0x01FF, 0x0100, 'A', 0x0100, 1, 0x01},
        {"TSC", false, true, true, 0x3B, 0, 0, 0x0000, 0, 'A', 0x0000, 0, 0},
        {"XBA", false, false, false, 0xEB, 0x80FF, 0, 0x01FF, 0, 'A', 0xFF80, 0x80, 0x80},
        {"XBA in emulation mode", true, true, true, 0xEB, 0x80FF, 0, 0x01FF, 0, 'A', 0xFF80, 0x80, 0x80},
        {"TXA with M 1, X 0", false, true, false, 0x8A, 0xAB00, 0x1234, 0x01FF, 0, 'A', 0xAB34, 0x34, 0x34},
        {"TAX with M 1, X 0 copies the hidden high byte", false, true, false, 0xAA, 0x12F0, 0, 0x01FF, 0, 'X',
         0x12F0, 1, 0x12},
        {"TXA with M 0, X 1 clears the high byte of A", false, false, true, 0x8A, 0xAB00, 0x0034, 0x01FF, 0, 'A',
         0x0034, 1, 0},
        {"TSX with 8-bit index", true, true, true, 0xBA, 0, 0, 0x01C0, 0, 'X', 0x00C0, 0xC0, 0xC0},
    };
    for (const TransferCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, c.m8, c.x8);
        Registers.A.W = c.a;
        Registers.X.W = c.x;
        Registers.S.W = c.s;
        Registers.D.W = c.d;
        CPUInternals.Zero = 9;
        CPUInternals.Negative = 9;
        Code(0x7E8000, {c.op});
        // XBA takes two internal cycles, the other transfers one.
        EXPECT_EQ(Step(), c.op == 0xEB ? 12 : 6);
        const uint16_t got = c.target == 'S' ? Registers.S.W
                             : c.target == 'D' ? Registers.D.W
                             : c.target == 'X' ? Registers.X.W
                                               : Registers.A.W;
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(CPUInternals.Zero, c.zero);
        EXPECT_EQ(CPUInternals.Negative, c.negative);
    }
}

struct MoveCase
{
    const char* name;
    bool x8;
    uint8_t op;
    uint16_t a, x, y;
    // One more than the starting A, because a move ends when A goes from 0 to $FFFF: A 2 gives
    // three passes.
    int passes;                                          // handler runs until PCw leaves the opcode
    std::vector<std::pair<uint32_t, uint8_t>> expected; // destination bytes
    uint16_t xAfter, yAfter;
};

TEST_F(Cpu, BlockMoves)
{
    // In the last row A $0101 gives $102 passes although M is 1. The 8-bit indexes wrap on the
    // way: X ends at $102 & $FF = $02 and Y at ($80 + $102) & $FF = $82.
    const MoveCase cases[] = {
        {"MVN with A 0 moves one byte", false, 0x54, 0x0000, 0x1000, 0x2000, 1, {{0x7F2000, 0x11}}, 0x1001,
         0x2001},
        {"MVN with A 2 moves three bytes", false, 0x54, 0x0002, 0x1000, 0x2000, 3,
         {{0x7F2000, 0x11}, {0x7F2001, 0x22}, {0x7F2002, 0x33}}, 0x1003, 0x2003},
        {"MVP with A 1 moves down", false, 0x44, 0x0001, 0x1001, 0x2001, 2, {{0x7F2001, 0x22}, {0x7F2000, 0x11}},
         0x0FFF, 0x1FFF},
        {"8-bit MVN: X $00FF wraps to $0000 in its bank", true, 0x54, 0x0000, 0x00FF, 0x0010, 1,
         {{0x7F0010, 0x99}}, 0x0000, 0x0011},
        {"16-bit MVP: Y $0000 wraps to $FFFF", false, 0x44, 0x0000, 0x1000, 0x0000, 1, {{0x7F0000, 0x11}}, 0x0FFF,
         0xFFFF},
        {"8-bit MVN over several passes, with A counted in 16 bits", true, 0x54, 0x0101, 0x0000, 0x0080, 0x102,
         {{0x7F0080, 0x00}, {0x7F00FF, 0x00}, {0x7F0000, 0x00}}, 0x0002, 0x0082},
    };
    for (const MoveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, true, c.x8);
        Registers.A.W = c.a;
        Registers.X.W = c.x;
        Registers.Y.W = c.y;
        Poke(0x7E1000, {0x11, 0x22, 0x33});
        Poke(0x7E00FF, {0x99});
        // The destination bank $7F comes before the source bank $7E in the machine code.
        Code(0x128000, {c.op, 0x7F, 0x7E});
        int passes = 0;
        do
        {
            // Every pass pays again for the two operand bytes, the read and the write at 8 cycles
            // each, and two internal cycles.
            EXPECT_EQ(Step(), 8 + 8 + 8 + 8 + 12);
            passes++;
            EXPECT_EQ(Registers.DB, 0x7F);
            EXPECT_EQ(CPUInternals.ShiftedDB, 0x7F0000u);
        } while (Registers.PCw == 0x8000 && passes < 0x1000);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(Registers.PCw, 0x8003);
        EXPECT_EQ(Registers.A.W, 0xFFFF);
        for (const auto& [address, byte] : c.expected)
            EXPECT_EQ(Peek(address), byte) << "at " << std::hex << address;
        EXPECT_EQ(Registers.X.W, c.xAfter);
        EXPECT_EQ(Registers.Y.W, c.yAfter);
    }
}

} // namespace
} // namespace cpu_test
