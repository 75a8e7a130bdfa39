// Branches, jumps, calls and returns: the same-block shortcut, page-crossing cycles, pointer wraps, and
// calls and returns at the edges of the stack in native and emulation mode.
#include <cstdint>

#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

struct BranchCase
{
    const char* name;
    bool e;
    uint16_t at;      // address of the branch in bank $7E
    uint8_t op, offset;
    uint16_t target;  // PCw afterwards
    int32_t cycles;
    bool refetched;   // Kq7SetProgramCounter ran
};

// A branch keeps the fetch state when its target is in the same 4 KiB block. The fetch pointer is put on a
// copy of the code in bank $12 beforehand: only a rebuilt fetch state points back at bank $7E.
TEST_F(Cpu, BranchesAndTheSameBlockShortcut)
{
    const BranchCase cases[] = {
        {"BRA $10FD +1, native: page crossed, same block", false, 0x10FD, 0x80, 0x01, 0x1100, 8 + 6, false},
        {"BRA $10FD +1, emulation: page cycle, same block", true, 0x10FD, 0x80, 0x01, 0x1100, 8 + 6 + 6, false},
        {"BRA back to $0FFE, native: another block", false, 0x0FFE, 0x80, 0xFE, 0x0FFE, 8 + 6, true},
        {"BRA back to $0FFE, emulation", true, 0x0FFE, 0x80, 0xFE, 0x0FFE, 8 + 6 + 6, true},
        {"BRA from $0001 by -3 wraps to $FFFE of the bank", false, 0xFFFF, 0x80, 0xFD, 0xFFFE, 8 + 6, true},
        {"BCC not taken", false, 0x2000, 0x90, 0x40, 0x2002, 8, false},
        {"BRA within the page, emulation: no page cycle", true, 0x2000, 0x80, 0x10, 0x2012, 8 + 6, false},
    };
    for (const BranchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, true, true);
        CPUInternals.Carry = 1;
        Poke(0x7E0000 | c.at, {c.op});
        Poke(0x7E0000 | static_cast<uint16_t>(c.at + 1), {c.offset});
        Poke(0x120000 | c.at, {c.op});
        Poke(0x120000 | static_cast<uint16_t>(c.at + 1), {c.offset});
        Kq7SetProgramCounter(0x7E0000 | c.at);
        const uintptr_t own = CPU.FetchPointer;
        CPU.FetchPointer = Kq7GetFetchBase(0x120000);
        const uintptr_t copy = CPU.FetchPointer;
        EXPECT_EQ(Step(), c.cycles);
        EXPECT_EQ(Registers.PCw, c.target);
        EXPECT_EQ(Registers.PB, 0x7E);
        EXPECT_EQ(CPU.FetchPointer, c.refetched ? own : copy);
        EXPECT_EQ(OpenBus, c.offset);
    }
}

TEST_F(Cpu, BranchConditionsReadTheFlagBytes)
{
    struct Condition
    {
        uint8_t op;
        uint8_t carry, zero, negative, overflow;
        bool taken;
    };
    const Condition cases[] = {
        {0xD0, 0, 0x80, 0, 0, true},  {0xF0, 0, 0x80, 0, 0, false}, {0x10, 0, 1, 0x7F, 0, true},
        {0x10, 0, 1, 0x80, 0, false}, {0x30, 0, 1, 0x80, 0, true},  {0x50, 0, 1, 0, 1, false},
        {0x70, 0, 1, 0, 1, true},     {0x90, 1, 1, 0, 0, false},    {0xB0, 1, 1, 0, 0, true},
        {0xF0, 0, 0, 0, 0, true},
    };
    for (const Condition& c : cases)
    {
        SCOPED_TRACE(c.op);
        SetUp();
        Mode(false, true, true);
        CPUInternals.Carry = c.carry;
        CPUInternals.Zero = c.zero;
        CPUInternals.Negative = c.negative;
        CPUInternals.Overflow = c.overflow;
        Code(0x7E2000, {c.op, 0x10});
        Step();
        EXPECT_EQ(Registers.PCw, c.taken ? 0x2012 : 0x2002);
    }
}

TEST_F(Cpu, LongBranchAlwaysRebuildsTheFetchState)
{
    Mode(false, true, true);
    Code(0x7E8000, {0x82, 0xFD, 0xFF});
    CPU.FetchPointer = Kq7GetFetchBase(0x120000);
    Poke(0x128000, {0x82, 0xFD, 0xFF});
    EXPECT_EQ(Step(), 16);
    EXPECT_EQ(Registers.PCw, 0x8000);
    EXPECT_EQ(CPU.FetchPointer, Kq7GetFetchBase(0x7E8000));
    EXPECT_EQ(OpenBus, 0xFF);
}

TEST_F(Cpu, IndirectJumpPointers)
{
    // JMP ($FFFF): pointer low byte at $00:FFFF, high byte at $01:0000; the bank stays.
    Mode(false, true, true);
    Poke(0x00FFFF, {0x34});
    Poke(0x010000, {0x12});
    Code(0x7E8000, {0x6C, 0xFF, 0xFF});
    EXPECT_EQ(Step(), 16 + 16);
    EXPECT_EQ(Registers.FullPC, 0x7E1234u);
    EXPECT_EQ(OpenBus, 0x12);

    // JML [$FFFE]: pointer at $00:FFFE-$00:FFFF, bank byte at $01:0000.
    SetUp();
    Mode(false, true, true);
    Poke(0x00FFFE, {0x78, 0x56});
    Poke(0x010000, {0x13});
    Code(0x7E8000, {0xDC, 0xFE, 0xFF});
    EXPECT_EQ(Step(), 16 + 16 + 8);
    EXPECT_EQ(Registers.FullPC, 0x135678u);
    EXPECT_EQ(OpenBus, 0x13);

    // JMP (a,x) with PB $80, a $FFFF, X 2: the pointer in the program bank at $80:0001-$80:0002.
    SetUp();
    Mode(false, true, true);
    Registers.X.W = 2;
    Poke(0x800001, {0xCD, 0xAB});
    Code(0x808000, {0x7C, 0xFF, 0xFF});
    EXPECT_EQ(Step(), 16 + 16);
    EXPECT_EQ(Registers.FullPC, 0x80ABCDu);
    EXPECT_EQ(OpenBus, 0xAB);

    // JML al.
    SetUp();
    Code(0x7E8000, {0x5C, 0x56, 0x34, 0x12});
    EXPECT_EQ(Step(), 24);
    EXPECT_EQ(Registers.FullPC, 0x123456u);
    EXPECT_EQ(OpenBus, 0x12);
}

struct CallCase
{
    const char* name;
    bool e;
    uint16_t s;
    std::vector<uint8_t> code; // at $12:8000
    std::vector<std::pair<uint32_t, uint8_t>> pushed;
    uint16_t sAfter;
    uint32_t pcAfter;
};

TEST_F(Cpu, CallsAtTheEdgesOfTheStack)
{
    const CallCase cases[] = {
        {"JSR a, native, S $0000: high byte at $0000, low at $FFFF", false, 0x0000, {0x20, 0x00, 0x90},
         {{0x000000, 0x80}, {0x00FFFF, 0x02}}, 0xFFFE, 0x129000},
        {"JSR a, emulation, S $0100: stays in page 1", true, 0x0100, {0x20, 0x00, 0x90},
         {{0x000100, 0x80}, {0x0001FF, 0x02}}, 0x01FE, 0x129000},
        {"JSL, native", false, 0x0100, {0x22, 0x00, 0x90, 0x34},
         {{0x000100, 0x12}, {0x0000FF, 0x80}, {0x0000FE, 0x03}}, 0x00FD, 0x349000},
        {"JSL, emulation, S $0100: whole S, then page 1", true, 0x0100, {0x22, 0x00, 0x90, 0x34},
         {{0x000100, 0x12}, {0x0000FF, 0x80}, {0x0000FE, 0x03}}, 0x01FD, 0x349000},
        {"JSR (a,x), emulation, S $0100", true, 0x0100, {0xFC, 0x00, 0x90},
         {{0x000100, 0x80}, {0x0000FF, 0x02}}, 0x01FE, 0x125678},
    };
    for (const CallCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, true, true);
        Registers.S.W = c.s;
        Poke(0x129000, {0x78, 0x56}); // pointer of JSR (a,x)
        OpenBus = 0x5A;
        Code(0x128000, {});
        uint32_t at = 0x128000;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        Step();
        for (const auto& [address, byte] : c.pushed)
            EXPECT_EQ(Peek(address), byte) << "at " << std::hex << address;
        EXPECT_EQ(Registers.S.W, c.sAfter);
        EXPECT_EQ(Registers.FullPC, c.pcAfter);
        if (c.code[0] != 0xFC)
        {
            EXPECT_EQ(OpenBus, 0x5A); // JSR a and JSL leave the bus alone
        }
    }
}

struct ReturnCase
{
    const char* name;
    bool e;
    uint8_t op;
    uint16_t s;
    std::vector<std::pair<uint32_t, uint8_t>> stack;
    uint16_t sAfter;
    uint32_t pcAfter;
};

TEST_F(Cpu, ReturnsAtTheEdgesOfTheStack)
{
    const ReturnCase cases[] = {
        {"RTS, native, S $FFFE: $FFFF and $0000", false, 0x60, 0xFFFE, {{0x00FFFF, 0x02}, {0x000000, 0x90}},
         0x0000, 0x7E9003},
        {"RTS, native, S $FFFF: $0000 and $0001", false, 0x60, 0xFFFF, {{0x000000, 0x02}, {0x000001, 0x90}},
         0x0001, 0x7E9003},
        {"RTS, emulation, S $01FF: wraps within page 1", true, 0x60, 0x01FF, {{0x000100, 0x02}, {0x000101, 0x90}},
         0x0101, 0x7E9003},
        {"RTL, native", false, 0x6B, 0x01FC, {{0x0001FD, 0x02}, {0x0001FE, 0x90}, {0x0001FF, 0x34}}, 0x01FF,
         0x349003},
        {"RTL, emulation, S $01FF: whole S, then page 1", true, 0x6B, 0x01FF,
         {{0x000200, 0x02}, {0x000201, 0x90}, {0x000202, 0x34}}, 0x0102, 0x349003},
    };
    for (const ReturnCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, true, true);
        Registers.S.W = c.s;
        for (const auto& [address, byte] : c.stack)
            Poke(address, {byte});
        OpenBus = 0x5A;
        Code(0x7E8000, {c.op});
        const int32_t cycles = Step();
        EXPECT_EQ(Registers.S.W, c.sAfter);
        EXPECT_EQ(Registers.FullPC, c.pcAfter);
        // The handler stores nothing on the bus; only a word read split at a block edge leaves its low byte.
        EXPECT_EQ(OpenBus, c.s == 0xFFFE ? 0x02 : 0x5A);
        EXPECT_EQ(cycles, c.op == 0x60 ? 12 + 16 + 6 : 12 + 16 + 8);
    }
}

// JSR at $8000 pushes $8002 and the matching RTS comes back to $8003; JSL and RTL restore PB too.
TEST_F(Cpu, CallAndReturnPairs)
{
    for (bool e : {false, true})
    {
        SCOPED_TRACE(e);
        SetUp();
        Mode(e, true, true);
        Registers.S.W = 0x01FF;
        Poke(0x7E9000, {0x22, 0x00, 0xA0, 0x13, 0x60}); // JSL $13A000; RTS
        Poke(0x13A000, {0x6B});                         // RTL
        Code(0x7E8000, {0x20, 0x00, 0x90});             // JSR $9000
        Step();
        EXPECT_EQ(Peek(0x0001FF), 0x80);
        EXPECT_EQ(Peek(0x0001FE), 0x02);
        Step();
        EXPECT_EQ(Registers.FullPC, 0x13A000u);
        Step();
        EXPECT_EQ(Registers.FullPC, 0x7E9004u);
        Step();
        EXPECT_EQ(Registers.FullPC, 0x7E8003u);
        EXPECT_EQ(Registers.S.W, 0x01FF);
    }
}

} // namespace
} // namespace cpu_test
