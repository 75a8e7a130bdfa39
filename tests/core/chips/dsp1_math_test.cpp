// The DSP-1's fixed-point routines and tables: each routine against hand-worked cases, each table against the
// rule it follows, and the data ROM's known regions.
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/chips/dsp1.h"

namespace dsp1_test
{
namespace
{

struct Pair
{
    int32_t c, e;
};

std::string Show(const DSP1Float& f)
{
    return "(" + std::to_string(f.c) + ", " + std::to_string(f.e) + ")";
}

TEST(DSP1Tables, SineTableIsTheTruncatedSineWithThePeaksHeldBelowOne)
{
    for (int k = 0; k < 256; k++)
    {
        int32_t expected = static_cast<int32_t>(std::trunc(32768.0 * std::sin(2.0 * M_PI * k / 256.0)));
        if (k == 64) expected = 32767;
        if (k == 192) expected = -32767;
        EXPECT_EQ(DSP1SineTable[k], expected) << "entry " << k;
    }
}

TEST(DSP1Tables, MulTableStepsByPiOver32768)
{
    for (int k = 0; k < 256; k++)
        EXPECT_EQ(DSP1MulTable[k], k * 355 / 113) << "entry " << k;
    EXPECT_EQ(DSP1MulTable[8], 25);
    EXPECT_EQ(DSP1MulTable[255], 801);
}

TEST(DSP1Tables, MaxZenithTableRisesWithTheExponent)
{
    const uint16_t expected[16] = {0x38B4, 0x38B7, 0x38BA, 0x38BE, 0x38C0, 0x38C4, 0x38C7, 0x38CA,
                                   0x38CE, 0x38D0, 0x38D4, 0x38D7, 0x38DA, 0x38DD, 0x38E0, 0x38E4};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(DSP1MaxAZSExp[i], expected[i]) << "entry " << i;
}

TEST(DSP1Tables, DataROMShiftRegions)
{
    for (int w = 0x00; w <= 0x21; w++)
        EXPECT_EQ(DSP1DataROM[w], 0) << "word " << w;
    for (int k = 1; k <= 15; k++)
        EXPECT_EQ(DSP1DataROM[0x21 + k], 1u << (k - 1)) << "word " << 0x21 + k;
    EXPECT_EQ(DSP1DataROM[0x31], 0x7FFF);
    const uint16_t low[15] = {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                              0x0040, 0x0020, 0x0001, 0x0008, 0x0004, 0x0002, 0x0001};
    for (int k = 0; k < 15; k++)
        EXPECT_EQ(DSP1DataROM[0x32 + k], low[k]) << "word " << 0x32 + k;
    for (int w = 0x41; w <= 0x64; w++)
        EXPECT_EQ(DSP1DataROM[w], 0) << "word " << w;
    for (int w = 0x116; w < 0x400; w++)
        EXPECT_EQ(DSP1DataROM[w], 0) << "word " << w;
}

// The seeds and roots: the known words exactly, the rest by the rules that reproduce them.
TEST(DSP1Tables, DataROMSeedsAndRoots)
{
    const struct
    {
        int word;
        uint16_t value;
    } known[] = {{0x65, 0x7FFF}, {0x66, 0x7F02},  {0x67, 0x7E08},  {0x68, 0x7D12}, {0xE1, 0x4104},
                 {0xE2, 0x40C2}, {0xE3, 0x4081},  {0xE4, 0x4040},  {0xE5, 0x3FFF}, {0xE6, 0x41F7},
                 {0xE7, 0x43E1}, {0x113, 0x7DFA}, {0x114, 0x7EFE}, {0x115, 0x7FFF}};
    for (const auto& k : known)
        EXPECT_EQ(DSP1DataROM[k.word], k.value) << "word " << std::hex << k.word;

    for (int j = 0; j < 128; j++)
    {
        const double seed = std::min(32767.0, std::round(4194304.0 / (128 + j)));
        EXPECT_EQ(DSP1DataROM[0x65 + j], seed) << "seed " << j;
    }
    for (int i = 16; i <= 64; i++)
    {
        if (0xD5 + i == 0x114) continue; // the known word, one above the rule
        EXPECT_EQ(DSP1DataROM[0xD5 + i], std::floor(32767.0 * std::sqrt(i / 64.0))) << "root " << i;
    }
}

TEST(DSP1Routines, SineAndCosine)
{
    const struct
    {
        int16_t angle;
        int16_t sin, cos;
    } cases[] = {
        {0, 0, 32767},         {16384, 32767, 0}, {-16384, -32767, 0}, {-32768, 0, -32768},
        {8192, 23170, 23170},  {-1, -2, 32767}, // one step: Mul[1] = 3 of the quarter-turn entry
        {0x38B4, 32248, 5838},                  // interpolated between entries 56 and 57
        {16383, 32767, 4},                      // the interpolated sine passes 32767 and is held there
        {32767, 3, -32767},                     // the interpolated cosine passes -32768 and is held at -32767
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Kq7DSP1Sin(c.angle), c.sin) << "sin " << c.angle;
        EXPECT_EQ(Kq7DSP1Cos(c.angle), c.cos) << "cos " << c.angle;
    }
}

// Over every angle the fixed-point values stay within a few units of the true ones.
TEST(DSP1Routines, SineAndCosineFollowTheCircle)
{
    for (int32_t a = -32768; a <= 32767; a++)
    {
        const double radians = 2.0 * M_PI * a / 65536.0;
        ASSERT_NEAR(Kq7DSP1Sin(static_cast<int16_t>(a)), 32768.0 * std::sin(radians), 12.0) << a;
        ASSERT_NEAR(Kq7DSP1Cos(static_cast<int16_t>(a)), 32768.0 * std::cos(radians), 12.0) << a;
    }
}

TEST(DSP1Routines, Inverse)
{
    // Mantissas of x = 0x4000 + 128j for known seeds (j = 0, 127) keep these exact.
    const struct
    {
        int16_t c, e;
        Pair result;
    } cases[] = {
        {0x4000, 0, {0x7FFF, 1}},  {-0x4000, 0, {-0x4000, 2}}, {0, 0, {0x7FFF, 47}},
        {0, -9, {0x7FFF, 47}},     {0x2000, 0, {0x7FFF, 2}},   {0x4000, 3, {0x7FFF, -2}},
        {0x7FFF, 0, {0x4000, 1}},  {0x4001, 0, {32766, 1}},    {-0x4001, 0, {-32766, 1}},
        {-32768, 0, {-0x4000, 1}}, // taken as 32767: seed 0x4040
        {1, 0, {0x7FFF, 15}},
    };
    for (const auto& c : cases)
    {
        const DSP1Float r = Kq7DSP1Inverse(c.c, c.e);
        EXPECT_EQ(r.c, c.result.c) << "Inverse(" << c.c << ", " << c.e << ") = " << Show(r);
        EXPECT_EQ(r.e, c.result.e) << "Inverse(" << c.c << ", " << c.e << ") = " << Show(r);
    }
}

// Over every mantissa the reciprocal is close to 1/x, whatever seeds lie between the known ones.
TEST(DSP1Routines, InverseIsCloseToTheReciprocal)
{
    for (int32_t c = -32768; c <= 32767; c++)
    {
        if (c == 0) continue;
        const DSP1Float r = Kq7DSP1Inverse(static_cast<int16_t>(c), 0);
        const double x = (c == -32768 ? -32767 : c) / 32768.0;
        const double got = r.c / 32768.0 * std::ldexp(1.0, r.e);
        ASSERT_NEAR(got * x, 1.0, 0.0005) << c << " gives " << Show(r);
    }
}

TEST(DSP1Routines, Normalize)
{
    const struct
    {
        int16_t m, e;
        Pair result;
    } cases[] = {
        {0, 0, {0, -15}},          {1, 0, {0x4000, -14}},     {0x4000, 0, {0x4000, 0}},
        {0x7FFF, 5, {0x7FFF, 5}},  {-1, 0, {-32768, -15}},    {-32768, 0, {-32768, 0}},
        {-0x4000, 2, {-32768, 1}}, {0x0123, 0, {0x48C0, -6}}, {-0x2001, 0, {-0x4002, -1}},
    };
    for (const auto& c : cases)
    {
        const DSP1Float r = Kq7DSP1Normalize(c.m, c.e);
        EXPECT_EQ(r.c, c.result.c) << "Normalize(" << c.m << ", " << c.e << ") = " << Show(r);
        EXPECT_EQ(r.e, c.result.e) << "Normalize(" << c.m << ", " << c.e << ") = " << Show(r);
    }
}

TEST(DSP1Routines, NormalizeDouble)
{
    const struct
    {
        int32_t p;
        Pair result;
    } cases[] = {
        {1, {0x4000, 29}},          {0x2000, {0x4000, 16}},    {0x4000, {0x4000, 15}},
        {32768, {0x4000, 14}},      {-1, {-32768, 30}},        {0, {0, 30}},
        {-0x4000, {-32768, 16}},    {-0x6000, {-0x6000, 15}},  {0x20000000, {0x4000, 0}},
        {0x3FFFFFFF, {0x7FFF, 0}},  {0x40000000, {-32768, 0}}, // p >> 15 no longer fits in 16 bits
        {0x10007FFF, {0x4001, 1}},                             // k = 1: the low part's top bit comes in
        {0x01007FFF, {0x401F, 5}},                             // k = 5: five bits of the low part
        {0x02007FFF, {0x4000, 4}}, // k = 4: the ROM's 0x0001 at 0x3C drops the low part
        {-0x10000000, {-32768, 2}},
    };
    for (const auto& c : cases)
    {
        const DSP1Float r = Kq7DSP1NormalizeDouble(c.p);
        EXPECT_EQ(r.c, c.result.c) << "NormalizeDouble(" << c.p << ") = " << Show(r);
        EXPECT_EQ(r.e, c.result.e) << "NormalizeDouble(" << c.p << ") = " << Show(r);
    }
}

TEST(DSP1Routines, Truncate)
{
    const struct
    {
        int16_t c, e;
        int16_t result;
    } cases[] = {
        {1000, -1, 500},  {-1, -1, -1},    {5, 3, 32767},       {-5, 3, -32767},     {0, 3, 0},
        {1234, -16, 0},   {-1234, -40, 0}, {1234, 0, 1234},     {-32768, 0, -32768}, {-32768, -15, -1},
        {0x4000, -15, 0}, {32767, -14, 1}, {-32768, 1, -32767}, {0x1234, -4, 0x123},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kq7DSP1Truncate(c.c, c.e), c.result) << "Truncate(" << c.c << ", " << c.e << ")";
}

} // namespace
} // namespace dsp1_test
