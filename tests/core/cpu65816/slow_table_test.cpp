// The slow table's own rules: the stack kept in bank 0 at its edges, the direct-page pointers that wrap
// within bank 0, the long and indexed indirect routines, the cycle of JMP (a,x) and JSR (a,x), what JSL and
// JSR (a,x) leave on the bus, block moves at their bus times, and the table switches of PLP, REP and SEP.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cpu65816/slow_main.h"
#include "core/cart/memmap.h"
#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

// The code sits at offset $8000 of bank $7E, so the expected results follow from it: a JSR of
// three bytes pushes $8002, the address of its last byte, and a JSL of four bytes pushes $7E and
// then $8003.
constexpr uint32_t kCode = 0x7E8000; // every access in these cases takes 8 master cycles
// The fields compared with this are int, so -1 cannot be mistaken for a 16-bit S, a byte on the
// bus or a cycle sum.
constexpr int kUnchecked = -1;

// One instruction with the state before and after it. The tables fill it by position, so a field
// added or moved here shifts each row of the three tables that use it.
struct SlowCase
{
    const char* name;
    bool e, m8, x8;
    uint16_t x, s, d;
    std::vector<uint8_t> code;                          // at $7E:8000
    std::vector<std::pair<uint32_t, uint8_t>> memory;   // before
    std::vector<std::pair<uint32_t, uint8_t>> expected; // after: written, or left as it was
    char reg;                                           // register checked afterwards: A X D S P(C) or 0
    uint32_t value;                                     // its value (P: PB:PC)
    // S as a full word, which also shows whether emulation mode has put the high byte back to $01.
    int sAfter;
    // Written as a sum in bus order, with 8 for a byte access, 16 for a word and 6 for an internal
    // cycle. A 16-bit PHA is 6 + 16: one internal cycle, then two byte writes.
    int cycles; // after the opcode fetch
    // Check puts $EE on the bus beforehand, so an expected $EE means that the routine leaves
    // OpenBus as it found it.
    int openBus;
};

// Runs single instructions straight from OpTableSlow, without the main loop. StepSlow executes
// whatever lies at the program counter; Check builds the machine state for one table row, calls
// StepSlow once and compares the result. Tests that need several steps or call an address routine
// directly set up their own state instead.
class Slow : public Cpu
{
protected:
    // One instruction through the slow table, its opcode fetched as the main loop does when an instruction
    // reaches the end of its block; returns the cycles after the fetch.
    static int32_t StepSlow()
    {
        // The opcode is read at the program counter before PCw moves on.
        const uint8_t op = Kq7FetchByte(Registers.PCw);
        // The opcode's own access time is added before start is taken, which keeps it out of the
        // returned count.
        Kq7AddCyclesInEvent(CPU.MemSpeed);
        const int32_t start = CPU.Cycles;
        // The handler expects PCw to be past the opcode, because it reads its operands from there.
        // PCw is the 16-bit part, so the increment cannot carry into the program bank.
        Registers.PCw++;
        // The handler comes from OpTableSlow whatever the E, M and X flags are, and not from
        // CPUInternals.OpTable; one entry therefore has to serve both register widths.
        OpTableSlow[op]();
        return CPU.Cycles - start;
    }

    // Sets up and runs one row. SetUp is called again for each row because many rows share one
    // test body, and memory or registers left by one row would otherwise leak into the next.
    void Check(const SlowCase& c)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, c.m8, c.x8);
        // In rows with 8-bit A a load replaces just the low byte, so loading $AB must give $12AB.
        // The same $1234 supplies the bytes $12 and $34 that PHA leaves on the stack.
        Registers.A.W = 0x1234;
        Registers.X.W = c.x;
        // With 8-bit index registers the high byte has to be zero. The (d),y row relies on the 2:
        // its pointer $1232 plus Y gives $1234, where the datum lies.
        Registers.Y.W = c.x8 ? 0x02 : 0x1002;
        Registers.S.W = c.s;
        Registers.D.W = c.d;
        Registers.DB = 0x7F;
        // The data bank is held twice, as a byte and shifted into address position, and both have
        // to be set to agree.
        CPUInternals.ShiftedDB = 0x7F0000;
        // A marker that tells an untouched bus from one the instruction has driven.
        OpenBus = 0xEE;
        for (const auto& [address, byte] : c.memory)
            Poke(address, {byte});
        // The code goes in after the row's memory, and Poke returns the address after the bytes it
        // wrote, which is where the next byte goes.
        uint32_t at = kCode;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        Kq7SetProgramCounter(kCode);
        const int32_t cycles = StepSlow();
        // The list holds bytes that must have been written as well as bytes that must have kept
        // their value, such as those of kOutside.
        for (const auto& [address, byte] : c.expected)
            EXPECT_EQ(Peek(address), byte) << "at $" << std::hex << address;
        // Registers are compared as full words even when they are 8 bits wide, so a stray change
        // of the high byte fails too. 'P' compares the program bank together with the offset.
        switch (c.reg)
        {
        case 'A': EXPECT_EQ(Registers.A.W, c.value); break;
        case 'X': EXPECT_EQ(Registers.X.W, c.value); break;
        case 'D': EXPECT_EQ(Registers.D.W, c.value); break;
        case 'P': EXPECT_EQ(Registers.FullPC, c.value); break;
        default: break;
        }
        if (c.sAfter != kUnchecked)
        {
            EXPECT_EQ(Registers.S.W, c.sAfter);
        }
        if (c.cycles != kUnchecked)
        {
            EXPECT_EQ(cycles, c.cycles);
        }
        if (c.openBus != kUnchecked)
        {
            EXPECT_EQ(OpenBus, c.openBus);
        }
    }
};

// Bytes that a word push or pull at the stack's edge must not reach: banks $FF and $01.
const std::vector<std::pair<uint32_t, uint8_t>> kOutside = {
    {0xFFFFFF, 0x5A}, {0xFF0000, 0x5A}, {0x010000, 0x5A}, {0x010001, 0x5A}, {0x010002, 0x5A}};

// Adds the kOutside markers to a row's bytes. In the memory column they plant $5A beyond the edges
// of bank 0, where a pull that left the bank would pick it up; in the expected column they show
// that a push did not overwrite it.
std::vector<std::pair<uint32_t, uint8_t>> With(std::vector<std::pair<uint32_t, uint8_t>> bytes)
{
    bytes.insert(bytes.end(), kOutside.begin(), kOutside.end());
    return bytes;
}

// Pushes that cross from $00:0000 down to $00:FFFF, pulls that cross the other way, and emulation
// mode at the edges of page 1.
TEST_F(Slow, StackEdgesStayInBankZero)
{
    // A, X and D hold $1234; pushes at S $0000 put the high byte at $00:0000 and the low byte at $00:FFFF.
    const std::vector<std::pair<uint32_t, uint8_t>> pushed = With({{0x000000, 0x12}, {0x00FFFF, 0x34}});
    // PER adds its operand to the address after it: $8003 + $9231 = $11234, cut to $1234. RTS
    // pulls $8FFF and continues one higher, at $9000. In emulation mode JSR a at S $0100 wraps to
    // $01FF for its second byte, while JSL goes on down to $00FF and $00FE and S ends as $01FD;
    // RTL and PLB likewise read on into $0200.
    const SlowCase cases[] = {
        {"16-bit PHA", false, false, true, 0, 0x0000, 0, {0x48}, kOutside, pushed, 0, 0, 0xFFFE, 6 + 16,
         0x34},
        {"16-bit PHX", false, true, false, 0x1234, 0x0000, 0, {0xDA}, kOutside, pushed, 0, 0, 0xFFFE, 6 + 16,
         0x34},
        {"PHD", false, true, true, 0, 0x0000, 0x1234, {0x0B}, kOutside, pushed, 0, 0, 0xFFFE, 6 + 16, 0x34},
        {"PEA", false, true, true, 0, 0x0000, 0, {0xF4, 0x34, 0x12}, kOutside, pushed, 0, 0, 0xFFFE, 16 + 16,
         0x34},
        {"PEI", false, true, true, 0, 0x0000, 0, {0xD4, 0x10}, With({{0x000010, 0x34}, {0x000011, 0x12}}),
         pushed, 0, 0, 0xFFFE, 8 + 16 + 16, 0x34},
        {"PER pushes the address after it plus $1234 - $8003", false, true, true, 0, 0x0000, 0,
         {0x62, 0x31, 0x92}, kOutside, pushed, 0, 0, 0xFFFE, 16 + 16, 0x34},
        {"JSR a", false, true, true, 0, 0x0000, 0, {0x20, 0x00, 0x90}, kOutside,
         With({{0x000000, 0x80}, {0x00FFFF, 0x02}}), 'P', 0x7E9000, 0xFFFE, 16 + 6 + 16, 0xEE},
        {"JSR (a,x)", false, true, true, 0, 0x0000, 0, {0xFC, 0x00, 0x90},
         With({{0x7E9000, 0x00}, {0x7E9001, 0xA0}}), With({{0x000000, 0x80}, {0x00FFFF, 0x02}}), 'P',
         0x7EA000, 0xFFFE, 16 + 6 + 16 + 16, 0xA0},
        {"JSL at S $0001: the return address across the end of bank 0", false, true, true, 0, 0x0001, 0,
         {0x22, 0x00, 0x90, 0x7D}, kOutside,
         With({{0x000001, 0x7E}, {0x000000, 0x80}, {0x00FFFF, 0x03}}), 'P', 0x7D9000, 0xFFFE, 24 + 8 + 16,
         0x7E},
        {"16-bit PLA at S $FFFF", false, false, true, 0, 0xFFFF, 0, {0x68},
         With({{0x000000, 0xCD}, {0x000001, 0xAB}}), kOutside, 'A', 0xABCD, 0x0001, 12 + 16, 0xAB},
        {"16-bit PLX at S $FFFF", false, true, false, 0, 0xFFFF, 0, {0xFA},
         With({{0x000000, 0xCD}, {0x000001, 0xAB}}), kOutside, 'X', 0xABCD, 0x0001, 12 + 16, 0xAB},
        {"PLD at S $FFFF", false, true, true, 0, 0xFFFF, 0, {0x2B},
         With({{0x000000, 0xCD}, {0x000001, 0xAB}}), kOutside, 'D', 0xABCD, 0x0001, 12 + 16, 0xAB},
        {"RTS at S $FFFF", false, true, true, 0, 0xFFFF, 0, {0x60},
         With({{0x000000, 0xFF}, {0x000001, 0x8F}}), kOutside, 'P', 0x7E9000, 0x0001, 12 + 16 + 6, 0xEE},
        {"RTS at S $FFFE", false, true, true, 0, 0xFFFE, 0, {0x60},
         With({{0x00FFFF, 0xFF}, {0x000000, 0x8F}}), kOutside, 'P', 0x7E9000, 0x0000, 12 + 16 + 6,
         kUnchecked},
        {"RTL at S $FFFE", false, true, true, 0, 0xFFFE, 0, {0x6B},
         With({{0x00FFFF, 0xFF}, {0x000000, 0x8F}, {0x000001, 0x7D}}), kOutside, 'P', 0x7D9000, 0x0001,
         12 + 16 + 8, kUnchecked},
        {"RTL at S $FFFF", false, true, true, 0, 0xFFFF, 0, {0x6B},
         With({{0x000000, 0xFF}, {0x000001, 0x8F}, {0x000002, 0x7D}}), kOutside, 'P', 0x7D9000, 0x0002,
         12 + 16 + 8, 0xEE},
        {"JSR a in emulation mode at S $0100: page 1", true, true, true, 0, 0x0100, 0, {0x20, 0x00, 0x90}, {},
         {{0x000100, 0x80}, {0x0001FF, 0x02}}, 'P', 0x7E9000, 0x01FE, 16 + 6 + 16, 0xEE},
        {"JSL in emulation mode at S $0100", true, true, true, 0, 0x0100, 0, {0x22, 0x00, 0x90, 0x7D}, {},
         {{0x000100, 0x7E}, {0x0000FF, 0x80}, {0x0000FE, 0x03}}, 'P', 0x7D9000, 0x01FD, 24 + 8 + 16, 0x7E},
        {"RTL in emulation mode at S $01FE", true, true, true, 0, 0x01FE, 0, {0x6B},
         {{0x0001FF, 0xFF}, {0x000200, 0x8F}, {0x000201, 0x7D}}, {}, 'P', 0x7D9000, 0x0101,
         12 + 16 + 8, 0xEE},
        {"PLB in emulation mode at S $01FF reads $0200", true, true, true, 0, 0x01FF, 0, {0xAB},
         {{0x000200, 0x7D}, {0x000100, 0x11}}, {}, 0, 0, 0x0100, 12 + 8, 0x7D},
    };
    for (const SlowCase& c : cases)
        Check(c);
}

// Where the bytes of a direct-page pointer come from when it lies at the end of a page or of bank
// 0, for each kind of indirect addressing.
TEST_F(Slow, DirectPagePointers)
{
    // DB is $7F; the datum at the pointer $1234 is $AB, at $5678 it is $CD.
    const std::vector<std::pair<uint32_t, uint8_t>> data = {{0x7F1234, 0xAB}, {0x7F5678, 0xCD}};
    // Adds the two data bytes to a row. They differ so that A tells which pointer was formed:
    // $12AB for $1234, $12CD for $5678.
    auto with = [&](std::vector<std::pair<uint32_t, uint8_t>> bytes) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    };
    // At the end of bank 0 the pointer's high byte comes from $00:0000 ($12), not from $01:0000 ($56).
    const auto atBankEnd = with({{0x00FFFF, 0x34}, {0x000000, 0x12}, {0x010000, 0x56}});
    // With D $011A, d $F7 and X $EE the sum is $02FF, and the high byte comes from $0200, not
    // $0300. With D $0100, d $FF and X 2 the low byte wraps, $FF + 2 = $01, giving $0101. In the
    // cycle sums one 6 stands for a nonzero low byte of D and another for adding X.
    const SlowCase cases[] = {
        {"(d) at $FFFF wraps in bank 0", false, true, true, 0, 0x01FF, 0xFF00, {0xB2, 0xFF}, atBankEnd, {},
         'A', 0x12AB, kUnchecked, 8 + 16 + 8, 0xAB},
        {"(d),y at $FFFF wraps in bank 0", false, true, true, 0, 0x01FF, 0xFF00, {0xB1, 0xFF},
         with({{0x00FFFF, 0x32}, {0x000000, 0x12}, {0x010000, 0x56}}), {}, 'A', 0x12AB, kUnchecked,
         8 + 16 + 8, 0xAB},
        {"(d,x) at $FFFF wraps in bank 0", false, true, true, 0x10, 0x01FF, 0xFF00, {0xA1, 0xEF}, atBankEnd,
         {}, 'A', 0x12AB, kUnchecked, 8 + 6 + 16 + 8, 0xAB},
        {"STA (d) at $FFFF wraps in bank 0", false, true, true, 0, 0x01FF, 0xFF00, {0x92, 0xFF}, atBankEnd,
         {{0x7F1234, 0x34}}, 0, 0, kUnchecked, 8 + 16 + 8, 0x34},
        {"PEI at $FFFF wraps in bank 0", false, true, true, 0, 0x01FF, 0xFF00, {0xD4, 0xFF}, atBankEnd,
         {{0x0001FF, 0x12}, {0x0001FE, 0x34}}, 0, 0, 0x01FD, 8 + 16 + 16, 0x34},
        {"(d) in emulation mode, DL 0: within the page", true, true, true, 0, 0x01FF, 0x0200, {0xB2, 0xFF},
         with({{0x0002FF, 0x34}, {0x000200, 0x12}, {0x000300, 0x56}}), {}, 'A', 0x12AB, kUnchecked,
         8 + 16 + 8, 0xAB},
        {"(d) in emulation mode, DL not 0: across the page", true, true, true, 0, 0x01FF, 0x0201,
         {0xB2, 0xFE}, with({{0x0002FF, 0x78}, {0x000300, 0x56}, {0x000200, 0x12}}), {}, 'A', 0x12CD,
         kUnchecked, 8 + 6 + 16 + 8, 0xCD},
        {"(d,x) in emulation mode, D 0, d $FF, X 2: pointer $0001/$0002", true, true, true, 0x02, 0x01FF, 0,
         {0xA1, 0xFF}, with({{0x000001, 0x34}, {0x000002, 0x12}}), {}, 'A', 0x12AB, kUnchecked,
         8 + 6 + 16 + 8, 0xAB},
        {"(d,x) in emulation mode, D $0100: pointer $0101/$0102", true, true, true, 0x02, 0x01FF, 0x0100,
         {0xA1, 0xFF}, with({{0x000101, 0x34}, {0x000102, 0x12}}), {}, 'A', 0x12AB, kUnchecked,
         8 + 6 + 16 + 8, 0xAB},
        {"(d,x) in emulation mode, D $0001, d $FF: two cycles, pointer $0100/$0101", true, true, true, 0,
         0x01FF, 0x0001, {0xA1, 0xFF}, with({{0x000100, 0x34}, {0x000101, 0x12}}), {}, 'A', 0x12AB,
         kUnchecked, 8 + 6 + 6 + 16 + 8, 0xAB},
        {"(d,x) in emulation mode, DL not 0: the high byte from the pointer's page", true, true, true, 0xEE,
         0x01FF, 0x011A, {0xA1, 0xF7}, with({{0x0002FF, 0x34}, {0x000200, 0x12}, {0x000300, 0x56}}), {}, 'A',
         0x12AB, kUnchecked, 8 + 6 + 6 + 16 + 8, 0xAB},
        {"[d] at $FFFF: pointer $00:FFFF/$01:0000, bank $01:0001", false, true, true, 0, 0x01FF, 0xFF00,
         {0xA7, 0xFF},
         {{0x00FFFF, 0x34}, {0x010000, 0x12}, {0x010001, 0x7D}, {0x000000, 0x56}, {0x7D1234, 0xAB}}, {}, 'A',
         0x12AB, kUnchecked, 8 + 16 + 8 + 8, 0xAB},
        {"[d],y: pointer $FFFFFF plus Y 2 reads $00:0001", false, true, true, 0, 0x01FF, 0, {0xB7, 0x10},
         {{0x000010, 0xFF}, {0x000011, 0xFF}, {0x000012, 0xFF}, {0x000001, 0xAB}}, {}, 'A', 0x12AB,
         kUnchecked, 8 + 16 + 8 + 8, 0xAB},
    };
    for (const SlowCase& c : cases)
        Check(c);
}

// Targets, pointer banks and bus contents of the jumps, at an ordinary stack position.
TEST_F(Slow, JumpsAndCalls)
{
    // JMP (a,x) adds $FFFF + 2 and wraps to $7E:0001 in the program bank. The unindexed pointers
    // instead carry into bank 1; the decoys $A0 and $55 at $00:0000 would give another target if
    // they wrapped. BRL adds $FFFD to $8003 and lands on $8000.
    const SlowCase cases[] = {
        {"JMP (a,x): one internal cycle, the pointer in the program bank", false, true, true, 0x02, 0x01FF, 0,
         {0x7C, 0xFF, 0xFF}, {{0x7E0001, 0x00}, {0x7E0002, 0x90}}, {}, 'P', 0x7E9000, kUnchecked, 16 + 6 + 16,
         0x90},
        {"JSR (a,x): one internal cycle", false, true, true, 0x02, 0x01FF, 0, {0xFC, 0x00, 0x90},
         {{0x7E9002, 0x00}, {0x7E9003, 0xA0}}, {{0x0001FF, 0x80}, {0x0001FE, 0x02}}, 'P', 0x7EA000, 0x01FD,
         16 + 6 + 16 + 16, 0xA0},
        {"JSL leaves the old program bank on the bus", false, true, true, 0, 0x01FF, 0,
         {0x22, 0x00, 0x90, 0x7D}, {}, {{0x0001FF, 0x7E}, {0x0001FE, 0x80}, {0x0001FD, 0x03}}, 'P', 0x7D9000,
         0x01FC, 24 + 8 + 16, 0x7E},
        {"JMP (a) at $FFFF: pointer $00:FFFF/$01:0000", false, true, true, 0, 0x01FF, 0, {0x6C, 0xFF, 0xFF},
         {{0x00FFFF, 0x00}, {0x010000, 0x90}, {0x000000, 0xA0}}, {}, 'P', 0x7E9000, kUnchecked, 16 + 16,
         0x90},
        {"JML [a] at $FFFE: bank byte at $01:0000", false, true, true, 0, 0x01FF, 0, {0xDC, 0xFE, 0xFF},
         {{0x00FFFE, 0x00}, {0x00FFFF, 0x90}, {0x010000, 0x7D}, {0x000000, 0x55}}, {}, 'P', 0x7D9000,
         kUnchecked, 16 + 16 + 8, 0x7D},
        {"BRL back onto itself", false, true, true, 0, 0x01FF, 0, {0x82, 0xFD, 0xFF}, {}, {}, 'P', 0x7E8000,
         kUnchecked, 16, 0xFF},
    };
    for (const SlowCase& c : cases)
        Check(c);
}

// The routine of JSR (a,x) reads the operand bytes one by one; between them the bus holds the low byte of
// the program counter, which is what an unmapped high byte reads as.
TEST_F(Slow, IndexedIndirectCallReadsAnUnmappedHighByteAsTheProgramCounter)
{
    Mode(false, true, true);
    // The map is indexed by address >> 12, so entry $7E1 covers $7E:1000 to $7E:1FFF.
    Memory.ReadMap[0x7E1] = NoBlock;
    Registers.X.W = 0x0010;
    // The opcode is at $0FFE and the low operand byte at $0FFF, so PC is $1000 when the high byte
    // is read.
    Code(0x7E0FFE, {0xFC, 0x20}); // the high operand byte would be at $7E:1000
    // Operand $0020 plus X $10 is $0030. If the bus still held the operand byte $20, the pointer
    // would be sought at $2030 instead.
    Poke(0x7E0030, {0x00, 0x90});
    StepSlow();
    EXPECT_EQ(Registers.FullPC, 0x7E9000u); // operand $0020: the high byte read was $00, PC's low byte
    EXPECT_EQ(Peek(0x0001FF), 0x10);        // return address $1000
    EXPECT_EQ(Peek(0x0001FE), 0x00);

    // JMP (a,x) reads its operand as one word.
    Registers.X.W = 0x0001;
    // Operand $2344 plus X 1 points at $2345.
    Code(kCode, {0x7C, 0x44, 0x23});
    Poke(0x7E2345, {0x78, 0x56});
    // The routine is called directly, so PCw is put past the opcode by hand, as StepSlow would do.
    Registers.PCw = 0x8001;
    const int32_t before = CPU.Cycles;
    EXPECT_EQ(Kq7IndexedIndirectTarget(5), 0x5678);
    EXPECT_EQ(CPU.Cycles - before, 16 + 6 + 16);
    EXPECT_EQ(Registers.PCw, 0x8003);
    EXPECT_EQ(OpenBus, 0x56);
}

// The address routine of [d] alone, without the load that follows it in a full instruction.
TEST_F(Slow, LongIndirectAddress)
{
    Mode(false, true, true);
    // D $0001 plus operand $0F gives the pointer at $0010, and the nonzero low byte of D costs the
    // extra 6 cycles in the sum below.
    Registers.D.W = 0x0001;
    Code(0x7E8000, {0xA7});
    Poke(0x7E8001, {0x0F});
    Poke(0x000010, {0x34, 0x12, 0x7D});
    Registers.PCw = 0x8001;
    const int32_t before = CPU.Cycles;
    EXPECT_EQ(Kq7LongIndirectAddress(), 0x7D1234u);
    EXPECT_EQ(CPU.Cycles - before, 8 + 6 + 16 + 8);
    EXPECT_EQ(OpenBus, 0x7D);
    EXPECT_EQ(Registers.PCw, 0x8002);
}

// A block move runs once per byte, each time at the bus times of its five accesses and two internal cycles.
TEST_F(Slow, BlockMoveAtBusTimes)
{
    Mode(false, true, true);
    // The count is one less than the number of bytes and uses all 16 bits of A even with M set, so
    // three bytes end at $FFFF.
    Registers.A.W = 2;
    // The source offsets are $FF, $00 and $01, because an 8-bit X wraps without a carry into the
    // high byte or the bank.
    Registers.X.W = 0xFF;
    Registers.Y.W = 0x10;
    // The destination bank $7F precedes the source bank $7D in the code.
    Code(kCode, {0x54, 0x7F, 0x7D});
    Poke(0x7D00FF, {0x11});
    Poke(0x7D0000, {0x22, 0x33});
    for (int i = 0; i < 3; i++)
    {
        // Two operand bytes, the read, the write and two internal cycles make 44; the fifth
        // access, the opcode, is taken before StepSlow starts counting.
        EXPECT_EQ(StepSlow(), 8 + 8 + 8 + 8 + 12);
        // Until the last byte PCw goes back to the opcode, so the next step fetches the same move
        // again.
        EXPECT_EQ(Registers.PCw, i < 2 ? 0x8000 : 0x8003);
    }
    EXPECT_EQ(Peek(0x7F0010), 0x11); // X wraps from $FF to $00 in the same bank
    EXPECT_EQ(Peek(0x7F0011), 0x22);
    EXPECT_EQ(Peek(0x7F0012), 0x33);
    EXPECT_EQ(Registers.A.W, 0xFFFF);
    EXPECT_EQ(Registers.X.W, 0x0002);
    // The move leaves the destination bank in DB.
    EXPECT_EQ(Registers.DB, 0x7F);
    EXPECT_EQ(OpenBus, 0x33);
}

// After a change of M or X the current table and the length table must both match the new flags,
// even though the instruction itself ran from the slow table.
TEST_F(Slow, PlpRepAndSepSwitchTables)
{
    struct Case
    {
        const char* name;
        bool e;
        // The flag word with E in bit 8: $0130 is E, M and X set, $0030 is M and X in native mode.
        uint16_t p;
        std::vector<uint8_t> code;
        uint8_t pulled; // by PLP
        uint16_t pAfter;
        const OpHandler* table;
        // Emulation mode has its own handler table but shares the lengths of M1X1, as both
        // registers are 8 bits wide there.
        const uint8_t* lengths;
        // Set in the rows where X goes from 0 to 1, which loses the high bytes of both index
        // registers.
        bool indexHighCleared;
    };
    const Case cases[] = {
        {"REP #$30 in native mode", false, 0x0030, {0xC2, 0x30}, 0, 0x0000, OpTableM0X0, OpLengthM0X0, false},
        {"REP #$30 in emulation mode keeps M and X", true, 0x0130, {0xC2, 0x30}, 0, 0x0130, OpTableE1,
         OpLengthM1X1, false},
        {"SEP #$10 clears the index high bytes", false, 0x0000, {0xE2, 0x10}, 0, 0x0010, OpTableM0X1,
         OpLengthM0X1, true},
        {"SEP #$20", false, 0x0000, {0xE2, 0x20}, 0, 0x0020, OpTableM1X0, OpLengthM1X0, false},
        {"PLP of $10 in native mode", false, 0x0000, {0x28}, 0x10, 0x0010, OpTableM0X1, OpLengthM0X1, true},
        {"PLP of $30 in native mode", false, 0x0000, {0x28}, 0x30, 0x0030, OpTableM1X1, OpLengthM1X1, true},
        {"PLP of $00 in native mode", false, 0x0030, {0x28}, 0x00, 0x0000, OpTableM0X0, OpLengthM0X0, false},
        {"PLP in emulation mode sets M and X", true, 0x0130, {0x28}, 0x00, 0x0130, OpTableE1, OpLengthM1X1,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Registers.P.W = c.p;
        // A pull raises S first, so PLP takes its byte from $01F1.
        Registers.S.W = 0x01F0;
        // P is written directly, so the tables have to be chosen anew from it before the step.
        Kq7SelectOpTable();
        // An X flag that is already set requires a zero high byte; otherwise $12 is there to show
        // whether it gets cleared.
        Registers.X.W = Registers.Y.W = (c.p & 0x10) ? 0x0034 : 0x1234;
        Poke(0x0001F1, {c.pulled});
        // An empty list writes nothing but still sets the program counter; the loop then places
        // the bytes.
        Code(kCode, {});
        uint32_t at = kCode;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        StepSlow();
        // Compares E, M and X and leaves the other flags out.
        EXPECT_EQ(Registers.P.W & 0x0130, c.pAfter & 0x0130);
        EXPECT_EQ(CPUInternals.OpTable, c.table);
        EXPECT_EQ(CPUInternals.OpLengths, c.lengths);
        // Clearing X does not bring a high byte back: PLP of $00 starts from $0034 and still ends
        // with zero there.
        EXPECT_EQ(Registers.X.B.h, c.indexHighCleared || (c.p & 0x10) ? 0 : 0x12);
        EXPECT_EQ(Registers.Y.B.h, c.indexHighCleared || (c.p & 0x10) ? 0 : 0x12);
    }
}

// Z and N are kept as values rather than as bits of P, so REP and SEP have to change those values.
TEST_F(Slow, RepAndSepChangeTheLiveFlags)
{
    Mode(false, true, true);
    CPUInternals.Zero = 0;       // Z set
    CPUInternals.Negative = 0x7F; // N clear
    // Two instructions in a row, REP #$02 and SEP #$80; the second step starts where the first
    // left PCw.
    Code(kCode, {0xC2, 0x02, 0xE2, 0x80});
    EXPECT_EQ(StepSlow(), 8 + 6);
    // Z counts as set when Zero is 0, so clearing the flag must leave a nonzero value.
    EXPECT_NE(CPUInternals.Zero, 0);
    EXPECT_EQ(OpenBus, 0x02);
    StepSlow();
    // N is bit 7 of Negative; the starting value $7F has all the other bits set, so just that bit
    // is tested.
    EXPECT_EQ(CPUInternals.Negative & 0x80, 0x80);
    EXPECT_EQ(OpenBus, 0x80);
}

} // namespace
} // namespace cpu_test
