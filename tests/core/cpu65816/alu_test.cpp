// Loads, logic, bit tests, addition, subtraction and compares: results, the four flag bytes, the high byte
// of an 8-bit accumulator, the open bus and the cost of the immediate forms, binary and decimal.
#include <cstdint>

#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

// Flag bytes run from 0 to 255, so -1 cannot be mistaken for an expected value. This is why the
// expected flags are int.
constexpr int kSame = -1; // the flag byte keeps its value from before the instruction

// The flags are kept as bytes, not as single bits. After an 8-bit result Zero and Negative both
// hold that result; after a 16-bit one Zero is 0 or 1 and Negative is the high byte. Z is set when
// Zero is 0, and N is bit 7 of Negative.
struct AluCase
{
    const char* name;
    uint8_t op;
    bool m8;
    bool decimal;
    // For SBC a 1 means no borrow coming in: $00 - $00 with carry 0 gives $FF.
    uint8_t carry;
    // In 8-bit rows the upper half is nonzero, so a change to it shows.
    uint16_t a;
    uint16_t operand; // immediate
    uint16_t result;  // A.W afterwards
    // Exact bytes, not truth values: LDA #$0100 expects Zero 1 and Negative $01, with both Z and N
    // clear.
    int carryOut, zero, negative, overflow;
};

// Flag bytes before each case: Carry as given, Zero $5A, Negative $80, Overflow 1.
const AluCase kCases[] = {
    {"LDA #$00, 8-bit: high byte kept, Z set", 0xA9, true, false, 0, 0x1234, 0x00, 0x1200, kSame, 0, 0, kSame},
    {"LDA #$8000", 0xA9, false, false, 0, 0x1234, 0x8000, 0x8000, kSame, 1, 0x80, kSame},
    {"LDA #$0100: Z clear although the low byte is 0", 0xA9, false, false, 0, 0, 0x0100, 0x0100, kSame, 1, 0x01,
     kSame},
    {"ORA #$00, 8-bit", 0x09, true, false, 1, 0x1200, 0x00, 0x1200, kSame, 0, 0, kSame},
    {"EOR #$FF, 8-bit", 0x49, true, false, 1, 0x340F, 0xFF, 0x34F0, kSame, 0xF0, 0xF0, kSame},
    {"AND #$8000", 0x29, false, false, 0, 0xFFFF, 0x8000, 0x8000, kSame, 1, 0x80, kSame},
    {"EOR of an equal word", 0x49, false, false, 0, 0x8421, 0x8421, 0, kSame, 0, 0, kSame},
    {"BIT #$80 with $7F: only Z", 0x89, true, false, 0, 0x127F, 0x80, 0x127F, kSame, 0, kSame, kSame},
    {"BIT #$0001 with $0100: only Z", 0x89, false, false, 0, 0x0100, 0x0001, 0x0100, kSame, 0, kSame, kSame},
    {"ADC $7F + $01", 0x69, true, false, 0, 0x127F, 0x01, 0x1280, 0, 0x80, 0x80, 1},
    {"ADC $FF + $01", 0x69, true, false, 0, 0x12FF, 0x01, 0x1200, 1, 0, 0, 0},
    {"ADC decimal $99 + $01", 0x69, true, true, 0, 0x1299, 0x01, 0x1200, 1, 0, 0, 0},
    {"ADC decimal $49 + $31: V set", 0x69, true, true, 0, 0x1249, 0x31, 0x1280, 0, 0x80,
     0x80, 1},
    {"ADC decimal $58 + $46 + 1: V from the uncorrected $A5", 0x69, true, true, 1, 0x1258, 0x46, 0x1205, 1, 0x05,
     0x05, 1},
    {"ADC decimal $09 + $09", 0x69, true, true, 0, 0x1209, 0x09, 0x1218, 0, 0x18, 0x18, 0},
    {"ADC decimal $90 + $90: V from the uncorrected $20", 0x69, true, true, 0, 0x1290, 0x90, 0x1280, 1, 0x80,
     0x80, 1},
    {"ADC decimal $0F + $01: invalid digit", 0x69, true, true, 0, 0x120F, 0x01, 0x1216, 0, 0x16, 0x16, 0},
    {"ADC decimal $FF + $FF: invalid digits, V clear", 0x69, true, true, 0, 0x12FF, 0xFF, 0x1254, 1, 0x54, 0x54,
     0},
    {"ADC decimal $DC + $DB: V clear although the corrected $1D changes sign", 0x69, true, true, 0, 0x12DC, 0xDB,
     0x121D, 1, 0x1D, 0x1D, 0},
    {"SBC decimal $10 - $90: V from the uncorrected $80", 0xE9, true, true, 1, 0x1210, 0x90, 0x1220, 0, 0x20,
     0x20, 1},
    {"SBC decimal $00 - $01", 0xE9, true, true, 1, 0x1200, 0x01, 0x1299, 0, 0x99, 0x99, 0},
    {"SBC decimal $10 - $0B: invalid digit", 0xE9, true, true, 1, 0x1210, 0x0B, 0x120F, 1, 0x0F, 0x0F, 0},
    {"SBC decimal $1A - $01: invalid digit", 0xE9, true, true, 1, 0x121A, 0x01, 0x1219, 1, 0x19, 0x19, 0},
    {"SBC decimal $80 - $01", 0xE9, true, true, 1, 0x1280, 0x01, 0x1279, 1, 0x79, 0x79, 1},
    {"SBC $80 - $01", 0xE9, true, false, 1, 0x1280, 0x01, 0x127F, 1, 0x7F, 0x7F, 1},
    {"SBC $00 - $00 - borrow", 0xE9, true, false, 0, 0x1200, 0x00, 0x12FF, 0, 0xFF, 0xFF, 0},
    {"ADC decimal $9999 + $0001", 0x69, false, true, 0, 0x9999, 0x0001, 0x0000, 1, 0, 0, 0},
    {"ADC decimal $0009 + $0001", 0x69, false, true, 0, 0x0009, 0x0001, 0x0010, 0, 1, 0, 0},
    {"ADC $7FFF + $0001", 0x69, false, false, 0, 0x7FFF, 0x0001, 0x8000, 0, 1, 0x80, 1},
    {"ADC $FFFF + $0001", 0x69, false, false, 0, 0xFFFF, 0x0001, 0x0000, 1, 0, 0, 0},
    {"SBC decimal $0000 - $0001", 0xE9, false, true, 1, 0x0000, 0x0001, 0x9999, 0, 1, 0x99, 0},
    {"SBC decimal $1000 - $0001", 0xE9, false, true, 1, 0x1000, 0x0001, 0x0999, 1, 1, 0x09, 0},
    {"ADC decimal $DCBA + $DBCA: V from the uncorrected $BEEA", 0x69, false, true, 0, 0xDCBA, 0xDBCA, 0x1EEA, 1,
     1, 0x1E, 0},
    {"SBC decimal $1000 - $9000: V from the uncorrected $8000", 0xE9, false, true, 1, 0x1000, 0x9000, 0x2000, 0,
     1, 0x20, 1},
    {"SBC $8000 - $0001", 0xE9, false, false, 1, 0x8000, 0x0001, 0x7FFF, 1, 1, 0x7F, 1},
    {"CMP $41 with $40", 0xC9, true, false, 1, 0x1240, 0x41, 0x1240, 0, 0xFF, 0xFF, kSame},
    {"CMP $41 with $41", 0xC9, true, false, 0, 0x1241, 0x41, 0x1241, 1, 0, 0, kSame},
    {"CMP $41 with $40, decimal: still binary", 0xC9, true, true, 1, 0x1240, 0x41, 0x1240, 0, 0xFF, 0xFF, kSame},
    {"CMP $0001 with $8000", 0xC9, false, false, 0, 0x8000, 0x0001, 0x8000, 1, 1, 0x7F, kSame},
    {"CMP $0002 with $0001", 0xC9, false, false, 1, 0x0001, 0x0002, 0x0001, 0, 1, 0xFF, kSame},
};

// Runs one immediate instruction per row and checks the operand fetch first, then the result and
// flags. The index width stays at 8 bits because none of these opcodes uses an index register.
TEST_F(Cpu, ImmediateArithmeticAndLogic)
{
    for (const AluCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, c.m8, true);
        // $08 is the D bit of the status register. It is ORed in after Mode, so the width bits
        // chosen there are kept.
        if (c.decimal)
            Registers.P.B.l |= 0x08;
        Registers.A.W = c.a;
        CPUInternals.Carry = c.carry;
        CPUInternals.Zero = 0x5A;
        CPUInternals.Negative = 0x80;
        CPUInternals.Overflow = 1;
        // The accumulator width also sets the length of the immediate operand: one byte, or two
        // with the low byte first.
        if (c.m8)
            Code(0x7E8000, {c.op, static_cast<uint8_t>(c.operand)});
        else
            Code(0x7E8000, {c.op, static_cast<uint8_t>(c.operand), static_cast<uint8_t>(c.operand >> 8)});
        // The computing stage costs nothing, in decimal mode too.
        EXPECT_EQ(Step(), c.m8 ? CPU.MemSpeed : CPU.MemSpeedx2);
        // A wrong operand width would leave the program counter one byte off, even if the result
        // happened to match.
        EXPECT_EQ(Registers.PCw, c.m8 ? 0x8002 : 0x8003);
        // The last operand byte fetched stays on the bus, which is the high byte for a word.
        EXPECT_EQ(OpenBus, c.m8 ? c.operand & 0xFF : c.operand >> 8);
        // The whole word is compared in 8-bit rows too: $12FF + $01 must give $1200, not $1300.
        EXPECT_EQ(Registers.A.W, c.result);
        // Carry goes in with a different value per row, so an unchanged carry is compared with the
        // row's input. The other three flags are compared with the fixed values set above, and
        // both places must change together.
        EXPECT_EQ(CPUInternals.Carry, c.carryOut == kSame ? c.carry : c.carryOut);
        EXPECT_EQ(CPUInternals.Zero, c.zero == kSame ? 0x5A : c.zero);
        EXPECT_EQ(CPUInternals.Negative, c.negative == kSame ? 0x80 : c.negative);
        // In decimal mode V comes from the sum before the high digit is corrected. For $58 + $46 +
        // 1 the low digit is adjusted first, giving $A5: two positive operands and a negative sum,
        // so V is 1. Adding $60 then gives $05 and a carry. Taking V from the final $05 would give
        // 0.
        EXPECT_EQ(CPUInternals.Overflow, c.overflow == kSame ? 1 : c.overflow);
    }
}

// The shared 16-bit routines, called on their own.
TEST_F(Cpu, WideRoutines)
{
    // The routines are called without an instruction fetch, so the D bit has to be placed in P by
    // hand.
    Registers.P.W = 0x0008;
    Registers.A.W = 0x9999;
    CPUInternals.Carry = 0;
    Kq7AddWithCarry16(0x0001);
    EXPECT_EQ(Registers.A.W, 0x0000);
    EXPECT_EQ(CPUInternals.Carry, 1);
    EXPECT_EQ(CPUInternals.Zero, 0);

    // P still has D set, so this subtraction is decimal as well: $0000 - $0001 borrows through all
    // four digits and gives $9999 with carry 0.
    Registers.A.W = 0x0000;
    CPUInternals.Carry = 1;
    Kq7SubtractWithBorrow16(0x0001);
    EXPECT_EQ(Registers.A.W, 0x9999);
    EXPECT_EQ(CPUInternals.Carry, 0);
    EXPECT_EQ(CPUInternals.Negative, 0x99);

    // Clears D for the binary case. Decimal mode would give $7999 instead of $7FFF.
    Registers.P.W = 0;
    Registers.A.W = 0x8000;
    // The subtraction before left carry at 0; without this line the result would be $7FFE.
    CPUInternals.Carry = 1;
    Kq7SubtractWithBorrow16(0x0001);
    EXPECT_EQ(Registers.A.W, 0x7FFF);
    EXPECT_EQ(CPUInternals.Overflow, 1);
    EXPECT_EQ(CPUInternals.Carry, 1);
}

// BIT on memory takes N and V from the top two bits of the datum and Z from its AND with A, so the
// flags can disagree: $C0 with A $00 sets all three.
struct BitCase
{
    const char* name;
    bool m8;
    uint16_t a;
    uint16_t memory;
    // Negative holds the datum's top byte as it is, while overflow is reduced to 0 or 1: memory
    // $4000 gives $40 and 1.
    int zero, negative, overflow;
};

TEST_F(Cpu, BitMemoryForms)
{
    const BitCase cases[] = {
        {"8-bit $C0 with $00", true, 0x1200, 0xC0, 0, 0xC0, 1},
        {"16-bit $4000 with $4000", false, 0x4000, 0x4000, 1, 0x40, 1},
        {"16-bit $8000 with $0001", false, 0x0001, 0x8000, 0, 0x80, 0},
    };
    for (const BitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, c.m8, true);
        Registers.A.W = c.a;
        // Carry has no part in BIT, so it is set here and must still be 1 at the end.
        CPUInternals.Carry = 1;
        PokeWord(0x000010, c.memory);
        Code(0x7E8000, {0x24, 0x10}); // BIT d
        Step();
        EXPECT_EQ(Registers.A.W, c.a);
        EXPECT_EQ(CPUInternals.Zero, c.zero);
        EXPECT_EQ(CPUInternals.Negative, c.negative);
        EXPECT_EQ(CPUInternals.Overflow, c.overflow);
        EXPECT_EQ(CPUInternals.Carry, 1);
    }
}

// TSB and TRB set Z from A AND the datum at the accumulator's width (both bytes of a word), write the datum
// with A's bits set or cleared, and leave N alone.
TEST_F(Cpu, TestAndSetOrResetBits)
{
    struct Case
    {
        const char* name;
        uint8_t op;
        bool m8;
        uint16_t a, memory;
        // Only whether Z is set is compared; the nonzero value of the flag byte is left open.
        bool zero;        // Z afterwards
        uint16_t written; // the datum afterwards (its low byte only when 8-bit)
    };
    // For the high-byte rows the low halves share no bit: A $0100 AND $0300 is $0100, which a test
    // of the low byte alone would take for zero. In the 8-bit TSB row A's set bit lies outside the
    // tested width, so Z is set and the datum stays $01.
    const Case cases[] = {
        {"TSB d, 16-bit, common bit in the high byte", 0x04, false, 0x0100, 0x0300, false, 0x0300},
        {"TSB a, 16-bit, common bit in the high byte", 0x0C, false, 0x8000, 0x8001, false, 0x8001},
        {"TSB d, 16-bit, no common bit", 0x04, false, 0x0100, 0x00FF, true, 0x01FF},
        {"TRB d, 16-bit, common bit in the high byte", 0x14, false, 0x0100, 0x0300, false, 0x0200},
        {"TRB a, 16-bit, common bit in the high byte", 0x1C, false, 0x8000, 0xC001, false, 0x4001},
        {"TRB a, 16-bit, no common bit", 0x1C, false, 0x0100, 0x00FF, true, 0x00FF},
        {"TSB d, 8-bit, A's high byte left out", 0x04, true, 0x0100, 0x01, true, 0x01},
        {"TRB a, 8-bit, common bit", 0x1C, true, 0xFF81, 0x81, false, 0x00},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, c.m8, true);
        Registers.A.W = c.a;
        Registers.DB = 0x7E;
        CPUInternals.ShiftedDB = 0x7E0000;
        // Nonzero, so a row that expects Z set passes only if the instruction writes the flag.
        CPUInternals.Zero = 0x5A;
        CPUInternals.Negative = 0x80;
        // Opcodes $04 and $14 are the direct-page forms; the other two take an absolute address.
        const bool direct = c.op == 0x04 || c.op == 0x14;
        // The same bytes $10 $20 serve both forms. Direct page reads only $10, while absolute
        // forms $2010 in data bank $7E. The spare $20 after a direct-page instruction is never
        // executed, because there is one Step.
        const uint32_t at = direct ? 0x000010 : 0x7E2010;
        // In 8-bit rows the next byte is filled with $EE, which must survive; a word-wide
        // write-back would change it.
        PokeWord(at, c.m8 ? static_cast<uint16_t>(0xEE00 | c.memory) : c.memory);
        Code(0x7E8000, {c.op, 0x10, 0x20});
        Step();
        EXPECT_EQ(CPUInternals.Zero == 0, c.zero);
        EXPECT_EQ(CPUInternals.Negative, 0x80);
        EXPECT_EQ(Registers.A.W, c.a);
        EXPECT_EQ(Peek(at), c.written & 0xFF);
        EXPECT_EQ(Peek(at + 1), c.m8 ? 0xEE : c.written >> 8);
    }
}

// An 8-bit arithmetic or logic instruction in the emulation table never touches the high byte of A.
TEST_F(Cpu, EmulationKeepsTheAccumulatorHighByte)
{
    // The immediate forms of ORA, AND, EOR, ADC, SBC and LDA.
    for (uint8_t op : {0x09, 0x29, 0x49, 0x69, 0xE9, 0xA9})
    {
        SCOPED_TRACE(op);
        // Mode is not called here, so the test relies on SetUp leaving the CPU in emulation mode.
        SetUp();
        Registers.A.W = 0xAB12;
        // With carry 1, $12 + $F7 + 1 is $10A, which overflows the low byte; a 16-bit add would
        // turn $AB into $AC. SBC borrows with the same operand and would turn it into $AA.
        CPUInternals.Carry = 1;
        Code(0x7E8000, {op, 0xF7});
        Step();
        EXPECT_EQ(Registers.A.B.h, 0xAB);
    }
}

} // namespace
} // namespace cpu_test
