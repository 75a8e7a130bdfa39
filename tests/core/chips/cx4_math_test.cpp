// The Cx4's numbers: the trigonometric and constant tables, the geometry routines, and every numeric command
// through the bus with its operands at $7F80.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/chips/cx4.h"
#include "tests/core/chips/cx4_fixture.h"

namespace cx4_test
{
namespace
{

// Checks the Cx4 code at three levels: its lookup tables directly, two geometry routines through
// the shared Cx4Math structure, and whole commands through memory-mapped registers. The geometry
// tests reset Cx4Math, fill in the inputs, call the routine and read the results back from the
// same structure. The command tests place operands from $7F80 up, start the command, then read
// results from that area or from Memory.C4RAM, whose index 0 is $6000. Operands must be in place
// before the command number is written. Expected values are mostly written as literals, so a
// change in rounding, clamping or wrapping shows up at once.
TEST(Cx4Tables, CosineAndSineFollowTheirRule)
{
    const int16_t firstCosines[] = {32767, 32765, 32758, 32745, 32728, 32706, 32679, 32647};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(Cx4CosineTable[i], firstCosines[i]) << i;
    struct Entry
    {
        int i;
        int16_t cosine, sine;
    };
    for (const Entry& e : {Entry{0, 32767, 0}, Entry{1, 32765, 402}, Entry{128, 0, 32767}, Entry{256, -32767, 0},
                           Entry{384, 0, -32767}, Entry{64, 23170, 23170}, Entry{511, 32765, -402}})
    {
        EXPECT_EQ(Cx4CosineTable[e.i], e.cosine) << e.i;
        EXPECT_EQ(Cx4SineTable[e.i], e.sine) << e.i;
    }
    // A full turn is 512 entries. The cast cuts toward zero, so entry 1 is 32765.5 and gives
    // 32765, and the clamp turns the two peaks of 32768 and -32768 into 32767 and -32767.
    for (int i = 0; i < 512; i++)
    {
        const double exact = 32768.0 * std::cos(2.0 * std::numbers::pi * i / 512.0);
        const int expected = std::max(-32767, std::min(32767, static_cast<int>(exact)));
        ASSERT_EQ(Cx4CosineTable[i], expected) << i;
        // Sine is cosine read a quarter turn (128 entries) earlier. The mask wraps negative
        // indexes: entry 0 reads (0 - 128) & 511 = 384, which holds 0.
        ASSERT_EQ(Cx4SineTable[i], Cx4CosineTable[(i - 128) & 511]) << i;
    }
}

TEST(Cx4Geometry, LineStepsTakeTheLongerAxisAndTheVerticalOneOnATie)
{
    struct Case
    {
        int16_t x, y, x2, y2;
        // The steps are in 1/256 of a pixel, so 0x100 is one whole pixel. The count is the longer
        // distance plus one, because both end points are included, but it is 0 when the two points
        // coincide.
        int16_t count, stepX, stepY;
    };
    // From 0,0 to 3,-2 the x distance 3 is the longer: count 4, x step 0x100, y step -2 x 256 / 3
    // = -170.67, cut toward zero to -170.
    for (const Case& c : {Case{0, 0, 3, 3, 4, 0x100, 0x100}, Case{0, 0, -4, 2, 5, -0x100, 128},
                          Case{0, 0, 1, -3, 4, 85, -0x100}, Case{5, 5, 5, 5, 0, 0, 0},
                          Case{10, 10, 7, 10, 4, -0x100, 0}, Case{0, 0, -2, -2, 3, -0x100, -0x100},
                          Case{0, 0, 3, -2, 4, 0x100, -170}})
    {
        Cx4Math = {};
        Cx4Math.X = c.x;
        Cx4Math.Y = c.y;
        // AngleX and AngleY carry the end point here, not angles. The routine returns the count in
        // AngleZ and overwrites X and Y with the steps, so the failure messages print the case's
        // own values.
        Cx4Math.AngleX = c.x2;
        Cx4Math.AngleY = c.y2;
        Kq7C4LineSteps();
        EXPECT_EQ(Cx4Math.AngleZ, c.count) << c.x << "," << c.y << " to " << c.x2 << "," << c.y2;
        EXPECT_EQ(Cx4Math.X, c.stepX) << c.x << "," << c.y << " to " << c.x2 << "," << c.y2;
        EXPECT_EQ(Cx4Math.Y, c.stepY) << c.x << "," << c.y << " to " << c.x2 << "," << c.y2;
    }
}

TEST(Cx4Geometry, TransformProjectsAndSaturatesADivisionByZero)
{
    struct Case
    {
        int16_t x, y, z, scale;
        int16_t outX, outY;
    };
    // With no rotation the depth term is z x 144, so scale 144 gives x and y times 149 / z.
    for (const Case& c : {Case{100, 50, 1, 144, 14900, 7450}, Case{100, 50, 2, 144, 7450, 3725},
                          Case{-100, 50, 1, 144, -14900, 7450},
                          // z = 0: +inf saturates to 0x7FFFFFFF (low half -1), -inf to 0x80000000, 0 / 0 to 0.
                          Case{10, -10, 0, 1, -1, 0}, Case{0, 0, 0, 1, 0, 0}})
    {
        // Clearing the structure also sets the angles to 0, and the expected values rely on there
        // being no rotation.
        Cx4Math = {};
        Cx4Math.X = c.x;
        Cx4Math.Y = c.y;
        Cx4Math.Z = c.z;
        Cx4Math.Scale = c.scale;
        Kq7C4TransformPoint();
        EXPECT_EQ(Cx4Math.X, c.outX) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(Cx4Math.Y, c.outY) << c.x << "," << c.y << "," << c.z;
    }
}

using Cx4Commands = Cx4Cartridge;

// One expected result: a little-endian number of the given length in bytes. It is compared as raw
// unsigned bits, so a negative result is written in two's complement at that width, such as 0xFFC6
// for -58.
struct Check
{
    uint16_t address;
    int bytes;
    uint64_t value;
};

struct CommandCase
{
    const char* what;
    uint8_t command;
    std::vector<uint8_t> operands; // from $7F80
    std::vector<Check> results;
};

TEST_F(Cx4Commands, NumericCommandsGiveTheirResults)
{
    // Some cases worked through. 0x05 with divisor 3: the word 0x0100 at $7F81 x 256 / 3 = 0x5555.
    // 0x0D gives 58 and 79 where exact scaling would give 60 and 80. 0x10 at angle 0x80: 0x3FFF
    // less its 64th part, 0xFF, is 0x3F00. 0x15 largest: the root of 2 x 0x8000 squared is
    // 46340.95, cut to 46340. 0x25: 0x123456 x 0x100 keeps the low 24 bits, 0x345600. 0x2D at
    // scale 0x80 halves 101 to 50 and -51 to -25 (0xFFE7).
    const CommandCase cases[] = {
        {"0x05 divisor 1", 0x05, {0xFF, 0x34, 0x12, 0x01, 0x00}, {{0x7F80, 2, 0x3400}}},
        {"0x05 divisor 0", 0x05, {0xFF, 0x34, 0x12, 0x00, 0x00}, {{0x7F80, 2, 0x0000}}},
        {"0x05 divisor 3", 0x05, {0x00, 0x00, 0x01, 0x03, 0x00}, {{0x7F80, 2, 0x5555}}},
        {"0x05 divisor 0x8000", 0x05, {0x00, 0xFF, 0xFF, 0x00, 0x80}, {{0x7F80, 2, 0x01FF}}},
        {"0x0D zero vector", 0x0D, {0, 0, 0, 0, 0, 0, 100, 0}, {{0x7F89, 2, 0}, {0x7F8C, 2, 0}}},
        {"0x0D 3,4 to 100", 0x0D, {3, 0, 0, 4, 0, 0, 100, 0}, {{0x7F89, 2, 58}, {0x7F8C, 2, 79}}},
        {"0x0D -3,-4 to 100", 0x0D, {0xFD, 0xFF, 0, 0xFC, 0xFF, 0, 100, 0}, {{0x7F89, 2, 0xFFC6}, {0x7F8C, 2, 0xFFB1}}},
        {"0x10 angle 0", 0x10, {0x00, 0x00, 0, 0x00, 0x40}, {{0x7F86, 3, 0x003FFF}, {0x7F89, 3, 0}}},
        {"0x10 angle 0x80", 0x10, {0x80, 0x00, 0, 0x00, 0x40}, {{0x7F86, 3, 0}, {0x7F89, 3, 0x3F00}}},
        {"0x10 negative radius", 0x10, {0x00, 0x00, 0, 0x00, 0xC0}, {{0x7F86, 3, 0xFFC000}, {0x7F89, 3, 0}}},
        {"0x10 negative radius 0x80", 0x10, {0x80, 0x00, 0, 0x00, 0xC0}, {{0x7F86, 3, 0}, {0x7F89, 3, 0xFFC100}}},
        {"0x10 angle 0x100 from bit 0", 0x10, {0x00, 0xFF, 0, 0x00, 0x40}, {{0x7F86, 3, 0xFFC000}, {0x7F89, 3, 0}}},
        {"0x13 radius unsigned", 0x13, {0x00, 0x00, 0, 0xFF, 0xFF}, {{0x7F86, 3, 0xFFFD00}, {0x7F89, 3, 0}}},
        {"0x13 angle 0x80", 0x13, {0x80, 0x00, 0, 0x00, 0x01}, {{0x7F86, 3, 0}, {0x7F89, 3, 0x00FFFE}}},
        {"0x15 3,4", 0x15, {3, 0, 0, 4, 0}, {{0x7F80, 2, 5}}},
        {"0x15 largest", 0x15, {0x00, 0x80, 0, 0x00, 0x80}, {{0x7F80, 2, 46340}}},
        {"0x1F 0,0", 0x1F, {0, 0, 0, 0, 0}, {{0x7F86, 2, 0x180}}},
        {"0x1F 0,5", 0x1F, {0, 0, 0, 5, 0}, {{0x7F86, 2, 0x080}}},
        {"0x1F 0,-5", 0x1F, {0, 0, 0, 0xFB, 0xFF}, {{0x7F86, 2, 0x180}}},
        {"0x1F -1,0", 0x1F, {0xFF, 0xFF, 0, 0, 0}, {{0x7F86, 2, 0x100}}},
        {"0x1F 1,1", 0x1F, {1, 0, 0, 1, 0}, {{0x7F86, 2, 0x040}}},
        {"0x1F -1,-1", 0x1F, {0xFF, 0xFF, 0, 0xFF, 0xFF}, {{0x7F86, 2, 0x140}}},
        {"0x1F 1,-1", 0x1F, {1, 0, 0, 0xFF, 0xFF}, {{0x7F86, 2, 0x1C0}}},
        {"0x25", 0x25, {0x56, 0x34, 0x12, 0x00, 0x01, 0x00}, {{0x7F80, 3, 0x345600}}},
        {"0x25 low 24 bits", 0x25, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {{0x7F80, 3, 0x000001}}},
        {"0x25 unsigned", 0x25, {0x00, 0x00, 0x80, 0x03, 0x00, 0x00}, {{0x7F80, 3, 0x800000}}},
        {"0x2D scale 512", 0x2D, {0, 100, 0, 0, 0xCE, 0xFF, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02},
         {{0x7F80, 2, 200}, {0x7F83, 2, 0xFF9C}}},
        {"0x2D toward zero", 0x2D, {0, 101, 0, 0, 0xCD, 0xFF, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00},
         {{0x7F80, 2, 50}, {0x7F83, 2, 0xFFE7}}},
        {"0x2D half turn", 0x2D, {0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01},
         {{0x7F80, 2, 0xFF9C}, {0x7F83, 2, 0}}},
        {"0x54 most negative", 0x54, {0x00, 0x00, 0x80}, {{0x7F83, 6, 0x400000000000}}},
        {"0x54 3", 0x54, {0x03, 0x00, 0x00}, {{0x7F83, 6, 9}}},
        {"0x54 -1", 0x54, {0xFF, 0xFF, 0xFF}, {{0x7F83, 6, 1}}},
        {"0x54 largest", 0x54, {0xFF, 0xFF, 0x7F}, {{0x7F83, 6, 0x3FFFFF000001}}},
    };
    for (const CommandCase& c : cases)
    {
        // Wipes what the previous case left, since operands and results share this area. Operand
        // lists may then stop early, and the bytes they omit read as 0.
        for (uint32_t a = 0x7F80; a <= 0x7F93; a++)
            Write(a, 0);
        for (uint32_t i = 0; i < c.operands.size(); i++)
            Write(0x7F80 + i, c.operands[i]);
        Command(c.command);
        for (const Check& r : c.results)
        {
            uint64_t value = 0;
            // Starts at the highest address because the chip's numbers are little-endian. The
            // longest result, six bytes for 0x54, fits in the 64-bit value.
            for (int i = r.bytes - 1; i >= 0; i--)
                value = value << 8 | Get(r.address + static_cast<uint32_t>(i));
            EXPECT_EQ(value, r.value) << c.what << " at $" << std::hex << r.address;
        }
    }
}

TEST_F(Cx4Commands, SumTakesTheFirstTwoKilobytesModulo65536)
{
    std::memset(Memory.C4RAM, 0xFF, 0x800);
    Memory.C4RAM[0x800] = 0x12; // $6800: outside the sum
    Command(0x40);
    EXPECT_EQ(GetWord(0x7F80), 0xF800); // 0x800 x 0xFF = 0x7F800
    // Replacing one 0xFF with 0 takes 0xFF off the sum: 0x7F800 - 0xFF = 0x7F701, of which 0xF701
    // remains. The second run also shows that the sum starts afresh each time.
    Memory.C4RAM[0] = 0x00;
    Command(0x40);
    EXPECT_EQ(GetWord(0x7F80), 0xF701);
}

TEST_F(Cx4Commands, ConstantTableLandsAtSixThousand)
{
    // 0xAB occurs nowhere in the expected table, so a byte the command fails to write cannot match
    // by chance. The fill runs past the 48 table bytes, which lets the last check prove that $6030
    // is left alone.
    std::memset(Memory.C4RAM, 0xAB, 0x40);
    Command(0x5C);
    const uint8_t expected[48] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,
                                  0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F,
                                  0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF,
                                  0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x00};
    for (uint32_t i = 0; i < 48; i++)
        EXPECT_EQ(Get(0x6000 + i), expected[i]) << i;
    EXPECT_EQ(Get(0x6030), 0xAB);
}

// Command 0x22's operands: origin $7F80, start $7F83, centre $7F86, top $7F89, two 9-bit angles, width $7F93.
struct Spans
{
    uint16_t origin, start, centre, top, angle1, angle2, width;
};

// Clears the operand area, stores each word low byte first, fills both edge tables with 0xCC and
// only then writes 0x22 to $7F4F, which runs the command. The words are mostly three bytes apart,
// so the clearing also zeroes the gaps between them, and it reaches $7F94 for the high byte of the
// width. The fill has to come before the command, because lines that still hold 0xCC afterwards
// were not written.
void RunSpans(Cx4Cartridge& t, const Spans& s)
{
    for (uint32_t a = 0x7F80; a <= 0x7F94; a++)
        Kq7C4Write(0, static_cast<uint16_t>(a));
    const std::pair<uint16_t, uint16_t> words[] = {{0x7F80, s.origin}, {0x7F83, s.start}, {0x7F86, s.centre},
                                                   {0x7F89, s.top},    {0x7F8C, s.angle1}, {0x7F8F, s.angle2},
                                                   {0x7F93, s.width}};
    for (const auto& [address, value] : words)
    {
        Kq7C4Write(static_cast<uint8_t>(value), address);
        Kq7C4Write(static_cast<uint8_t>(value >> 8), address + 1);
    }
    std::memset(Memory.C4RAM + 0x800, 0xCC, 0x200);
    Kq7C4Write(0x22, 0x7F4F);
}

// The left edges start at $6800 and the right edges 0x100 bytes later, one byte per screen line.
uint8_t Left(int line) { return Memory.C4RAM[0x800 + line]; }
uint8_t Right(int line) { return Memory.C4RAM[0x900 + line]; }

TEST_F(Cx4Commands, SpanTableWithFlatAnglesRepeatsOneClippedSpan)
{
    struct Case
    {
        const char* what;
        uint16_t centre, origin, width;
        uint8_t left, right;
    };
    // Left is centre - origin and right is left + width, each then fitted to 0-255. Inside: 50 -
    // 10 = 40 and 40 + 30 = 70. A span wholly off the left side becomes 1, 0 and one wholly off
    // the right side 255, 254; a left edge above the right one means an empty span. Widths can be
    // negative: 0xFF9C is -100, so 300 - 100 = 200, and 0xFE0C is -500, so 400 - 500 = -100 is
    // clipped to 0.
    for (const Case& c : {Case{"inside", 50, 10, 30, 40, 70}, Case{"both left of the screen", 0, 10, 5, 1, 0},
                          Case{"left edge off", 0, 10, 20, 0, 10}, Case{"both ends off", 0, 10, 300, 0, 255},
                          Case{"right end off", 300, 100, 100, 200, 255},
                          Case{"left past the right edge", 400, 0, 10, 255, 254},
                          Case{"left past, right inside", 300, 0, 0xFF9C, 255, 200},
                          Case{"left past, right negative", 400, 0, 0xFE0C, 255, 0}})
    {
        RunSpans(*this, {c.origin, 0, c.centre, 0, 0, 0, c.width});
        for (int line : {0, 1, 100, 224})
        {
            EXPECT_EQ(Left(line), c.left) << c.what << " line " << line;
            EXPECT_EQ(Right(line), c.right) << c.what << " line " << line;
        }
        EXPECT_EQ(Left(225), 0xCC) << c.what;
        EXPECT_EQ(Right(225), 0xCC) << c.what;
    }
}

TEST_F(Cx4Commands, SpanTableStartsWithEmptyLinesAboveTheTop)
{
    RunSpans(*this, {10, 5, 50, 8, 0, 0, 30});
    for (int line = 0; line < 3; line++)
    {
        EXPECT_EQ(Left(line), 1) << line;
        EXPECT_EQ(Right(line), 0) << line;
    }
    for (int line : {3, 4, 224})
    {
        EXPECT_EQ(Left(line), 40) << line;
        EXPECT_EQ(Right(line), 70) << line;
    }
}

TEST_F(Cx4Commands, SpanTableSlopes)
{
    // 45 degrees (angle 64): a slope of exactly 1.0, so the left edge moves one pixel a line.
    RunSpans(*this, {10, 0, 50, 0, 64, 0, 30});
    for (auto [line, left] : {std::pair{0, 40}, {1, 41}, {100, 140}, {215, 255}, {216, 255}, {224, 255}})
    {
        EXPECT_EQ(Left(line), left) << line;
        EXPECT_EQ(Right(line), 70) << line;
    }
    // Straight down (0x080 and 0x180): the slope 0x80000000 times j wraps at 32 bits, 0 for every even j.
    for (uint16_t angle : {0x080, 0x180})
    {
        RunSpans(*this, {10, 0, 50, 0, angle, 0, 30});
        for (int line = 0; line < 6; line++)
        {
            // On odd lines the wrapped product is the most negative 32-bit number, which pushes
            // the left edge far off the screen, where it is clipped to 0. On even lines the
            // product is 0 and the edge stays at 50 - 10 = 40.
            EXPECT_EQ(Left(line), line % 2 ? 0 : 40) << angle << " line " << line;
            EXPECT_EQ(Right(line), 70) << angle << " line " << line;
        }
    }
}

} // namespace
} // namespace cx4_test
