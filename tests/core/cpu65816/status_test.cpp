// Status, mode and width changes: REP, SEP, XCE, PLP and the register invariants of the table switch.
#include <cstdint>

#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

// Checks that each instruction that can change E, M or X leaves the status word, the handler
// table, the length table and the high bytes of X, Y and S in agreement, and that REP, SEP and PHP
// treat the separately kept flag bytes correctly. Carry, Zero, Negative and Overflow live in
// CPUInternals, while P.W supplies the mode and width bits that select the tables. A test that
// writes P.W directly to change mode must therefore call Kq7SelectOpTable before Step. Emulation
// mode has its own handler table but shares the M1X1 lengths.
struct SwitchCase
{
    const char* name;
    uint16_t p;       // P.W before (E in bit 8)
    uint8_t carry;    // for XCE
    std::vector<uint8_t> code;
    uint8_t pulled;   // the byte on the stack for PLP
    uint16_t pAfter;  // P.W afterwards
    uint8_t carryAfter;
    const OpHandler* table;
    const uint8_t* lengths;
    // Also true where the row starts with 8-bit index registers, whose high bytes are 0 from the
    // beginning and must stay so.
    bool indexHighCleared;
    // Entering emulation mode forces $01; leaving it does not bring back an earlier value, so that
    // row still expects $01.
    uint8_t stackHigh;
};

TEST_F(Cpu, WidthAndModeSwitches)
{
    // XCE swaps the carry with E. From P $0000 with carry 1 it gives $0130 and carry 0, since
    // emulation mode also sets M and X; from $0130 with carry 0 it gives $0030 and carry 1.
    const SwitchCase cases[] = {
        {"REP #$30 in emulation mode clears nothing of M and X", 0x0130, 0, {0xC2, 0x30}, 0, 0x0130, 0,
         OpTableE1, OpLengthM1X1, true, 0x01},
        {"SEP #$10 with 16-bit index registers, M 1", 0x0020, 0, {0xE2, 0x10}, 0, 0x0030, 0, OpTableM1X1,
         OpLengthM1X1, true, 0x12},
        {"SEP #$10 with 16-bit index registers, M 0", 0x0000, 0, {0xE2, 0x10}, 0, 0x0010, 0, OpTableM0X1,
         OpLengthM0X1, true, 0x12},
        {"REP #$FF in native mode", 0x00EF, 1, {0xC2, 0xFF}, 0, 0x0000, 0, OpTableM0X0, OpLengthM0X0, false, 0x12},
        {"SEP #$30 in native mode", 0x0000, 0, {0xE2, 0x30}, 0, 0x0030, 0, OpTableM1X1, OpLengthM1X1, true, 0x12},
        {"XCE with the carry set enters emulation mode", 0x0000, 1, {0xFB}, 0, 0x0130, 0, OpTableE1,
         OpLengthM1X1, true, 0x01},
        {"XCE with the carry clear leaves emulation mode, M and X still set", 0x0130, 0, {0xFB}, 0, 0x0030, 1,
         OpTableM1X1, OpLengthM1X1, true, 0x01},
        {"PLP $00 in native mode", 0x0000, 0, {0x28}, 0x00, 0x0000, 0, OpTableM0X0, OpLengthM0X0, false, 0x12},
        {"PLP $20 in native mode", 0x0000, 0, {0x28}, 0x20, 0x0020, 0, OpTableM1X0, OpLengthM1X0, false, 0x12},
        {"PLP $10 in native mode zeroes the index high bytes", 0x0000, 0, {0x28}, 0x10, 0x0010, 0, OpTableM0X1,
         OpLengthM0X1, true, 0x12},
        {"PLP $00 in emulation mode sets M and X again", 0x0130, 0, {0x28}, 0x00, 0x0130, 0, OpTableE1,
         OpLengthM1X1, true, 0x01},
    };
    for (const SwitchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Registers.P.W = c.p;
        Kq7SelectOpTable();
        // In native mode S starts outside page 1, so an S wrongly forced there shows up as $01
        // instead of $12.
        Registers.S.W = (c.p & 0x100) ? 0x01F0 : 0x12F0;
        // Bit 8 is E and bit 4 is X. With either set the index registers are 8-bit, so the row
        // must start with their high bytes at 0.
        Registers.X.W = (c.p & 0x110) ? 0x0034 : 0xAB34;
        Registers.Y.W = (c.p & 0x110) ? 0x0056 : 0xCD56;
        CPUInternals.Carry = c.carry;
        // PLP reads at S + 1; the other instructions never touch this byte.
        Poke(Registers.S.W + 1, {c.pulled});
        Code(0x7E8000, {});
        uint32_t at = 0x7E8000;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        Step();
        EXPECT_EQ(Registers.P.W, c.pAfter);
        EXPECT_EQ(CPUInternals.Carry, c.carryAfter);
        EXPECT_EQ(CPUInternals.OpTable, c.table);
        EXPECT_EQ(CPUInternals.OpLengths, c.lengths);
        EXPECT_EQ(Registers.S.B.h, c.stackHigh);
        if (c.indexHighCleared)
        {
            EXPECT_EQ(Registers.X.W, 0x0034);
            EXPECT_EQ(Registers.Y.W, 0x0056);
        }
        else
        {
            EXPECT_EQ(Registers.X.W, 0xAB34);
            EXPECT_EQ(Registers.Y.W, 0xCD56);
        }
    }
}

// The index high bytes lost when X was set stay 0 when X is cleared again.
TEST_F(Cpu, ClearingXAgainKeepsTheIndexHighBytesZero)
{
    Mode(false, false, false);
    Registers.X.W = 0x1234;
    Registers.Y.W = 0x5678;
    // SEP #$10, then REP #$10, one Step each. The first drops the high bytes, and the second
    // widens the registers without restoring them.
    Code(0x7E8000, {0xE2, 0x10, 0xC2, 0x10});
    Step();
    Step();
    EXPECT_EQ(CPUInternals.OpTable, OpTableM0X0);
    EXPECT_EQ(Registers.X.W, 0x0034);
    EXPECT_EQ(Registers.Y.W, 0x0078);
}

TEST_F(Cpu, RepAndSepChangeTheFlagBytes)
{
    struct FlagCase
    {
        const char* name;
        uint8_t op, v;
        uint8_t carry, zero, negative, overflow; // before
        uint8_t carryAfter, negativeAfter, overflowAfter;
        bool zSet; // Z afterwards
    };
    // Zero works in reverse: REP #$02 has to make it nonzero and SEP #$02 has to make it 0. The 5
    // stands for any nonzero value, that is Z clear.
    const FlagCase cases[] = {
        {"REP #$02 clears Z only", 0xC2, 0x02, 1, 0, 0x80, 1, 1, 0x80, 1, false},
        {"SEP #$02 sets Z", 0xE2, 0x02, 0, 5, 0x00, 0, 0, 0x00, 0, true},
        {"SEP #$80 sets N", 0xE2, 0x80, 0, 5, 0x00, 0, 0, 0x80, 0, false},
        {"SEP #$41 sets V and carry", 0xE2, 0x41, 0, 5, 0x00, 0, 1, 0x00, 1, false},
        {"REP #$C1 clears N, V and carry", 0xC2, 0xC1, 1, 0, 0xFF, 1, 0, 0x7F, 0, true},
    };
    for (const FlagCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, true, true);
        CPUInternals.Carry = c.carry;
        CPUInternals.Zero = c.zero;
        CPUInternals.Negative = c.negative;
        CPUInternals.Overflow = c.overflow;
        Code(0x7E8000, {c.op, c.v});
        // One operand fetch at the program's memory speed and one internal cycle.
        EXPECT_EQ(Step(), CPU.MemSpeed + OneCycle);
        EXPECT_EQ(OpenBus, c.v);
        EXPECT_EQ(CPUInternals.Carry, c.carryAfter);
        // Only bit 7 carries N, so the other bits may differ: clearing N in $FF may leave $7F.
        EXPECT_EQ(CPUInternals.Negative & 0x80, c.negativeAfter & 0x80);
        EXPECT_EQ(CPUInternals.Overflow, c.overflowAfter);
        EXPECT_EQ(CPUInternals.Zero == 0, c.zSet);
    }
}

// In emulation mode a pushed P always shows bits 4 and 5.
TEST_F(Cpu, EmulationPushesPWithBitsFourAndFive)
{
    Registers.P.W = 0x0130;
    CPUInternals.Carry = 0;
    // Nonzero keeps Z clear. With the other three flags clear as well, the pushed byte is exactly
    // bits 4 and 5, $30.
    CPUInternals.Zero = 1;
    CPUInternals.Negative = 0;
    CPUInternals.Overflow = 0;
    Code(0x7E8000, {0x08});
    Step();
    EXPECT_EQ(Peek(0x0001FF), 0x30);
    EXPECT_EQ(Registers.S.W, 0x01FE);
}

} // namespace
} // namespace cpu_test
