// Handler tables: which table serves which widths, handler sharing, length tables, table selection.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/cpu65816/machine.h"
#include "core/cpu65816/main_cpu.h"

namespace
{

TEST(Tables, SharedHandlersStandInEverySixTables)
{
    ASSERT_EQ(sizeof cpu65816::kShareNone, 21u);
    for (unsigned op : cpu65816::kShareNone)
    {
        SCOPED_TRACE(op);
        for (const OpHandler* table : {OpTableM1X1, OpTableM1X0, OpTableM0X0, OpTableM0X1, OpTableSlow})
            EXPECT_EQ(table[op], OpTableE1[op]);
    }
}

// Which tables hold one handler: a string of group letters in the order E1, M1X1, M1X0, M0X0, M0X1; tables
// with the same letter share a handler, different letters hold different ones.
struct Sharing
{
    unsigned op;
    const char* groups;
};

TEST(Tables, HandlersAreSharedByTheTablesWhoseWorkIsTheSame)
{
    const Sharing cases[] = {
        {0xA5, "aaabb"}, // LDA d: by accumulator width
        {0xB5, "abbcc"}, // LDA d,x: emulation wraps the page
        {0xB1, "abcde"}, // LDA (d),y: one per table
        {0xBD, "aabcd"}, // LDA a,x: emulation shares the M1X1 handler
        {0xA6, "aabba"}, // LDX d: by index width
        {0xB6, "abccb"}, // LDX d,y: emulation apart, 16-bit shared
        {0x10, "abbbb"}, // BPL: native or emulation
        {0x4C, "aaaaa"}, // JMP a: every fast table
        {0x48, "abbcc"}, // PHA
        {0x54, "aabba"}, // MVN: by index width
        {0x69, "aaabb"}, // ADC #
        {0xE0, "aabba"}, // CPX #
        {0x1E, "aabcd"}, // ASL a,x
    };
    const OpHandler* tables[] = {OpTableE1, OpTableM1X1, OpTableM1X0, OpTableM0X0, OpTableM0X1};
    for (const Sharing& c : cases)
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 5; j++)
            {
                SCOPED_TRACE(testing::Message() << "opcode " << std::hex << c.op << " tables " << i << "," << j);
                EXPECT_EQ(tables[i][c.op] == tables[j][c.op], c.groups[i] == c.groups[j]);
            }
}

TEST(Tables, InstructionLengths)
{
    struct Length
    {
        unsigned op;
        uint8_t m1x1, m1x0, m0x0, m0x1;
    };
    const Length cases[] = {
        {0xA9, 2, 2, 3, 3}, {0x89, 2, 2, 3, 3}, {0xA2, 2, 3, 3, 2}, {0xC0, 2, 3, 3, 2}, {0xC2, 2, 2, 2, 2},
        {0x00, 2, 2, 2, 2}, {0x42, 2, 2, 2, 2}, {0x22, 4, 4, 4, 4}, {0x5C, 4, 4, 4, 4}, {0xDC, 3, 3, 3, 3},
        {0x54, 3, 3, 3, 3}, {0x62, 3, 3, 3, 3}, {0xD4, 2, 2, 2, 2}, {0x60, 1, 1, 1, 1}, {0xFB, 1, 1, 1, 1},
        {0xBF, 4, 4, 4, 4}, {0xB9, 3, 3, 3, 3}, {0x13, 2, 2, 2, 2}, {0x82, 3, 3, 3, 3}, {0x40, 1, 1, 1, 1},
    };
    for (const Length& c : cases)
    {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(OpLengthM1X1[c.op], c.m1x1);
        EXPECT_EQ(OpLengthM1X0[c.op], c.m1x0);
        EXPECT_EQ(OpLengthM0X0[c.op], c.m0x0);
        EXPECT_EQ(OpLengthM0X1[c.op], c.m0x1);
    }
}

TEST(Tables, SelectionFollowsEMAndX)
{
    struct Selection
    {
        uint16_t p;
        const OpHandler* table;
        const uint8_t* lengths;
    };
    const Selection cases[] = {
        {0x0130, OpTableE1, OpLengthM1X1},   {0x0100, OpTableE1, OpLengthM1X1},
        {0x0030, OpTableM1X1, OpLengthM1X1}, {0x0020, OpTableM1X0, OpLengthM1X0},
        {0x0010, OpTableM0X1, OpLengthM0X1}, {0x0000, OpTableM0X0, OpLengthM0X0},
        {0x00CF, OpTableM0X0, OpLengthM0X0},
    };
    for (const Selection& c : cases)
    {
        SCOPED_TRACE(c.p);
        Registers.P.W = c.p;
        Kq7SelectOpTable();
        EXPECT_EQ(CPUInternals.OpTable, c.table);
        EXPECT_EQ(CPUInternals.OpLengths, c.lengths);
    }
}

TEST(Tables, PackAndUnpackStatus)
{
    struct Flags
    {
        uint8_t carry, zero, negative, overflow, pBefore, packed;
    };
    const Flags cases[] = {
        {1, 0, 0x80, 0, 0x00, 0x83},    // carry, Z, N
        {0, 0x7F, 0x7F, 1, 0x3C, 0x7C}, // any nonzero Zero is Z clear; N is bit 7 only; I D X M kept
        {0, 1, 0, 0, 0xFF, 0x3C},       // stale N V Z C bits are replaced
    };
    for (const Flags& c : cases)
    {
        SCOPED_TRACE(c.packed);
        Registers.P.W = c.pBefore;
        CPUInternals.Carry = c.carry;
        CPUInternals.Zero = c.zero;
        CPUInternals.Negative = c.negative;
        CPUInternals.Overflow = c.overflow;
        Kq7PackStatus();
        EXPECT_EQ(Registers.P.B.l, c.packed);
        Kq7UnpackStatus();
        Kq7PackStatus();
        EXPECT_EQ(Registers.P.B.l, c.packed);
    }
    Registers.P.W = 0xC3;
    Kq7UnpackStatus();
    EXPECT_EQ(CPUInternals.Carry, 1);
    EXPECT_EQ(CPUInternals.Zero, 0);
    EXPECT_EQ(CPUInternals.Negative, 0x80);
    EXPECT_EQ(CPUInternals.Overflow, 1);
}

} // namespace
