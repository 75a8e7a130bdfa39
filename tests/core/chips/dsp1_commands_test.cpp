// The DSP-1's commands through the data register, against hand-worked results. Where a result passes
// through a reciprocal seed or a square-root word that the ROM's known words do not fix, the case says so:
// its value follows the rule that fills the ROM between those words.
#include <array>
#include <cmath>

#include "tests/core/chips/dsp1_fixture.h"

namespace dsp1_test
{
namespace
{

using Words = std::vector<int16_t>;

TEST_F(DSP1Chip, RadiusTimesSineAndCosine)
{
    const struct
    {
        int16_t angle, radius;
        Words result;
    } cases[] = {
        {0x4000, 0x4000, {16383, 0}},
        {0x2000, 0x7FFF, {23169, 23169}},
        {-0x4000, 100, {-100, 0}},
        {0, -0x4000, {0, -16384}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run(0x04, {c.angle, c.radius}, 2), c.result) << c.angle << " " << c.radius;
        EXPECT_EQ(Run(0x24, {c.angle, c.radius}, 2), c.result) << c.angle << " " << c.radius;
    }
}

TEST_F(DSP1Chip, TwoDimensionalRotation)
{
    const struct
    {
        int16_t a, x, y;
        Words result;
    } cases[] = {
        {0, 1000, 2000, {999, 1999}},
        {0x4000, 1000, 2000, {1999, -999}},
        {-32768, 1000, 2000, {-1000, -2000}},
    };
    for (const auto& c : cases)
        for (uint8_t op : {0x0C, 0x2C})
            EXPECT_EQ(Run(op, {c.a, c.x, c.y}, 2), c.result) << int{op} << " angle " << c.a;
}

TEST_F(DSP1Chip, SquaredLengthsAndDistances)
{
    const struct
    {
        uint8_t op;
        Words parameters;
        Words result;
    } cases[] = {
        // 08: the sum at 32 bits, its low 16 bits shifted left once and its top 17 bits.
        {0x08, {0x4000, 0, 0}, {0, 0x2000}},
        {0x08, {1, 1, 1}, {6, 0}},
        {0x08, {0x7F, 0, 0}, {32258, 0}},
        {0x08, {0x4000, 0x4000, 0x4000}, {0, 0x6000}},
        {0x08, {-32768, -32768, -32768}, {0, -32768}}, // 3 x 2^30 wraps
        // 18 and 38: one shift after the 32-bit sum.
        {0x18, {0x4000, 0x4000, 0, 0}, {16384}},
        {0x18, {0x4000, 0, 0, 0x4000}, {0}},
        {0x18, {0, 0, 0, 0x4000}, {-8192}},
        {0x18, {1, 1, 0, 0}, {0}},
        {0x18, {-32768, -32768, -32768, 0}, {-32768}},
        {0x38, {0, 0, 0, 0x4000}, {-8191}},
        {0x38, {-32768, -32768, -32768, 0}, {-32767}},
    };
    for (const auto& c : cases)
    {
        Write(c.op);
        for (int16_t p : c.parameters)
            WriteWord(p);
        Words got;
        for (size_t i = 0; i < c.result.size(); i++)
            got.push_back(ReadWord());
        EXPECT_EQ(got, c.result) << std::hex << int{c.op} << " " << c.parameters[0];
    }
}

TEST_F(DSP1Chip, VectorLength)
{
    const struct
    {
        Words v;
        int16_t length;
    } cases[] = {
        {{0x4000, 0, 0}, 0x3FFF},          // root word 0xE5
        {{0, 0x2000, 0}, 0x1FFF},          // the same word, halved for the odd exponent
        {{0, 0, 0x7FFF}, 32765},           // between the top roots 0x114 and 0x115
        {{0x3000, 0x4000, 0}, 20479},      // root word 0xEE, filled by the rule
        {{-32768, -32768, -32768}, 23831}, // the wrapped sum reads seed word 0x95, filled by the rule
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(0x28, {c.v[0], c.v[1], c.v[2]}, 1)[0], c.length)
            << c.v[0] << " " << c.v[1] << " " << c.v[2];
}

TEST_F(DSP1Chip, ReciprocalCommand)
{
    for (uint8_t op : {0x10, 0x30})
    {
        EXPECT_EQ(Run(op, {0x4000, 0}, 2), (Words{0x7FFF, 1})) << int{op};
        EXPECT_EQ(Run(op, {-0x4000, 5}, 2), (Words{-0x4000, -3})) << int{op};
        EXPECT_EQ(Run(op, {0, 5}, 2), (Words{0x7FFF, 47})) << int{op};
    }
}

// Three rotations: about Z by the first angle, about Y by the second, about X by the third.
TEST_F(DSP1Chip, ThreeRotations)
{
    const struct
    {
        Words angles; // Z, Y, X
        Words v;
        Words result;
    } cases[] = {
        {{0x4000, 0, 0}, {1000, 0, 0}, {0, -999, 0}},
        {{0, 0x4000, 0}, {1000, 0, 0}, {0, 0, 997}},
        {{0, 0, 0x4000}, {0, 1000, 0}, {0, 0, -998}},
        {{0, 0, 0}, {1000, -2000, 3000}, {998, -2000, 2998}},
    };
    for (const auto& c : cases)
        for (uint8_t op : {0x1C, 0x3C})
            EXPECT_EQ(Run(op, {c.angles[0], c.angles[1], c.angles[2], c.v[0], c.v[1], c.v[2]}, 3), c.result)
                << int{op} << " " << c.angles[0] << " " << c.angles[1] << " " << c.angles[2];
}

// Rotations keep lengths: over many angles the result is as long as the vector, within the rounding.
TEST_F(DSP1Chip, ThreeRotationsKeepLengths)
{
    for (int i = 0; i < 200; i++)
    {
        const int16_t az = static_cast<int16_t>(i * 2711), ay = static_cast<int16_t>(i * 977 + 5),
                      ax = static_cast<int16_t>(-i * 1543);
        const Words r = Run(0x1C, {az, ay, ax, 9000, -7000, 5000}, 3);
        const double length = std::sqrt(double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2]);
        ASSERT_NEAR(length, std::sqrt(9000.0 * 9000 + 7000.0 * 7000 + 5000.0 * 5000), 16.0) << i;
    }
}

// The attitude matrices of single turns: the scale is m >> 1, and the three angles come Z, Y, X.
TEST_F(DSP1Chip, AttitudeMatrices)
{
    using M = std::array<std::array<int16_t, 3>, 3>;
    const struct
    {
        Words parameters; // m, Zr, Yr, Xr
        M matrix;
    } cases[] = {
        {{0x7FFF, 0, 0, 0}, {{{16381, 0, 0}, {0, 16381, 0}, {0, 0, 16381}}}},
        {{0x7FFF, 0x4000, 0, 0}, {{{0, -16381, 0}, {16381, 0, 0}, {0, 0, 16381}}}},
        {{0x7FFF, 0, 0x4000, 0}, {{{0, 0, 16382}, {0, 16381, 0}, {-16380, 0, 0}}}},
        {{0x7FFF, 0, 0, 0x4000}, {{{16381, 0, 0}, {0, 0, -16381}, {0, 16381, 0}}}},
    };
    for (const auto& c : cases)
    {
        for (uint8_t op : {0x01, 0x05, 0x31, 0x35, 0x11, 0x15, 0x21, 0x25})
        {
            const SDSP1 before = DSP1;
            Command(op, {c.parameters[0], c.parameters[1], c.parameters[2], c.parameters[3]});
            const int16_t(*m)[3] = (op & 0x30) == 0x10   ? DSP1.matrixB
                                   : (op & 0x30) == 0x20 ? DSP1.matrixC
                                                         : DSP1.matrixA;
            for (int r = 0; r < 3; r++)
                for (int col = 0; col < 3; col++)
                    EXPECT_EQ(m[r][col], c.matrix[r][col])
                        << std::hex << int{op} << " Zr " << c.parameters[1] << " Yr " << c.parameters[2]
                        << " Xr " << c.parameters[3] << " at " << r << "," << col;
            EXPECT_EQ(DSP1.out_count, before.out_count) << "no results";
        }
    }
    EXPECT_EQ(DSP1.Op01m, 0x3FFF);
    EXPECT_EQ(DSP1.Op21Xr, 0x4000);
}

// Any attitude is a scaled rotation: the rows are orthogonal, of length m' each, and right-handed.
TEST_F(DSP1Chip, AttitudeIsAScaledRotation)
{
    for (int i = 0; i < 100; i++)
    {
        Command(0x01, {0x7FFF, static_cast<int16_t>(i * 4099), static_cast<int16_t>(i * 611 - 9000),
                       static_cast<int16_t>(-i * 2203)});
        double m[3][3];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m[r][c] = DSP1.matrixA[r][c] / 16383.0;
        for (int r = 0; r < 3; r++)
            for (int s = 0; s < 3; s++)
            {
                const double dot = m[r][0] * m[s][0] + m[r][1] * m[s][1] + m[r][2] * m[s][2];
                ASSERT_NEAR(dot, r == s ? 1.0 : 0.0, 0.002) << i << " rows " << r << "," << s;
            }
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        ASSERT_NEAR(det, 1.0, 0.005) << i;
    }
}

// Objective, subjective and scalar products use the matrix of their group: A for 0x, B for 1x, C for 2x.
TEST_F(DSP1Chip, ProductsWithTheMatrixOfTheirGroup)
{
    Command(0x01, {0x7FFF, 0x4000, 0, 0});
    Command(0x11, {0x7FFF, 0, 0x4000, 0});
    Command(0x21, {0x7FFF, 0, 0, 0x4000});
    const struct
    {
        std::initializer_list<uint8_t> ops;
        int count;
        Words result;
    } cases[] = {
        {{0x0D, 0x09, 0x39, 0x3D}, 3, {-4096, 8190, 2047}},
        {{0x1D, 0x19}, 3, {2047, 4095, -8190}},
        {{0x2D, 0x29}, 3, {8190, -2048, 4095}},
        {{0x03, 0x33}, 3, {4095, -8191, 2047}},
        {{0x13}, 3, {-2048, 4095, 8191}},
        {{0x23}, 3, {8190, 2047, -4096}},
        {{0x0B, 0x3B}, 1, {-4096}},
        {{0x1B}, 1, {2047}},
        {{0x2B}, 1, {8190}},
    };
    for (const auto& c : cases)
        for (uint8_t op : c.ops)
            EXPECT_EQ(Run(op, {0x4000, 0x2000, 0x1000}, c.count), c.result) << std::hex << int{op};
}

// 0D shifts each product, 0B only the sum: at 45 degrees the two differ on (1, 1, 0).
TEST_F(DSP1Chip, ScalarShiftsOnceObjectiveShiftsEachProduct)
{
    Command(0x01, {0x7FFF, 0x2000, 0, 0});
    EXPECT_EQ(DSP1.matrixA[0][0], 11583);
    EXPECT_EQ(DSP1.matrixA[0][1], -11583);
    EXPECT_EQ(Run(0x0B, {1, 1, 0}, 1)[0], 0);
    EXPECT_EQ(Run(0x0D, {1, 1, 0}, 3)[0], -1);
}

// Objective then subjective with the same rotation gives back the vector scaled by m'^2.
TEST_F(DSP1Chip, SubjectiveUndoesObjective)
{
    Command(0x11, {0x7FFF, 0x1357, -0x2468, 0x0ACE});
    const Words flu = Run(0x1D, {8000, -6000, 4000}, 3);
    const Words back = Run(0x13, {flu[0], flu[1], flu[2]}, 3);
    EXPECT_NEAR(back[0], 2000, 3);
    EXPECT_NEAR(back[1], -1500, 3);
    EXPECT_NEAR(back[2], 1000, 3);
}

// The secant of Xr passes through the reciprocal; the cases keep to Xr = 0 (the known seed 0xE4) and
// Xr = 0x4000 (a zero cosine: no seed, the exponent saturates).
TEST_F(DSP1Chip, Gyrate)
{
    const struct
    {
        Words parameters; // Zr, Xr, Yr, U, F, L
        Words result;     // Zrr, Xrr, Yrr
    } cases[] = {
        {{100, 0, 0, 0x1000, 0x0800, 300}, {4195, 2047, 300}},
        {{0, 0, 0x4000, 0x1000, 0x0800, 0}, {-2048, 4095, 16384}},
        {{0, 0x4000, 0, 0x1000, 0, 0}, {32767, 16384, -32767}},
    };
    for (const auto& c : cases)
        for (uint8_t op : {0x14, 0x34})
        {
            const Words& p = c.parameters;
            EXPECT_EQ(Run(op, {p[0], p[1], p[2], p[3], p[4], p[5]}, 3), c.result) << int{op} << " " << p[0];
        }
}

// ---- Projection ----

struct Zenith
{
    int16_t fz, azs;
    int16_t sinAZS, cosAZS, vof;
};

// Command 02's zenith clamp and horizon correction, on the outputs no reciprocal seed reaches. With LFE 0
// the plane's height is FZ: 0x4000 gives the exponent 0 (limit 0x38B4), 0x0100 the exponent -6 (0x38C7).
TEST_F(DSP1Chip, ProjectionClampsTheZenithAndCorrectsTheHorizon)
{
    const Zenith cases[] = {
        {0x4000, 0x7FFF, 32248, 5932, 2963},   // above the limit: clamped and corrected
        {0x4000, 0x38B4, 32248, 5838, -1},     // at the limit: corrected
        {0x4000, 0x38B3, 32247, 5841, 0},      // inside
        {0x4000, -0x38B3, -32247, 5841, 0},    // 1 - Max: inside
        {0x4000, -0x38B4, -32247, 5841, -1},   // -Max: clamped to 1 - Max and corrected
        {0x4000, -32768, -32247, 5935, -2963}, // taken as 0x8001 in the correction
    };
    for (const Zenith& c : cases)
    {
        const Words out = Run(0x02, {0, 0, c.fz, 0, 0x4000, 0, c.azs}, 4);
        EXPECT_EQ(DSP1.VPlane_E, 0);
        EXPECT_EQ(DSP1.SinAZS, c.sinAZS) << c.azs;
        EXPECT_EQ(DSP1.CosAZS, c.cosAZS) << c.azs;
        EXPECT_EQ(DSP1.Op02VOF, c.vof) << c.azs;
        EXPECT_EQ(out[0], c.vof) << c.azs;
        EXPECT_EQ(DSP1.Op02AZS, c.azs) << "the input is kept as given";
        EXPECT_EQ(DSP1.SinAzs, Kq7DSP1Sin(c.azs)) << "the unclamped zenith is kept too";
    }

    // The limit follows the plane's exponent.
    for (int16_t azs : {0x38C6, 0x38C7, 0x38C8})
    {
        Run(0x02, {0, 0, 0x0100, 0, 0x4000, 0, azs}, 4);
        EXPECT_EQ(DSP1.VPlane_E, -6);
        EXPECT_EQ(DSP1.SinAZS, Kq7DSP1Sin(std::min<int16_t>(azs, 0x38C7))) << azs;
        EXPECT_EQ(DSP1.Op02VOF != 0, azs >= 0x38C7) << azs;
    }
}

// The projection's aliases, and its other state: the view direction, the viewer and the screen distance.
TEST_F(DSP1Chip, ProjectionState)
{
    for (uint8_t op : {0x02, 0x12, 0x22, 0x32})
    {
        Run(op, {100, 200, 0x2000, 0, 0x0400, 0x4000, 0}, 4);
        EXPECT_EQ(DSP1.SinAas, 32767) << int{op};
        EXPECT_EQ(DSP1.CosAas, 0);
        EXPECT_EQ(DSP1.Nx, 0); // the zenith is 0: the view points straight along Z
        EXPECT_EQ(DSP1.Ny, 0);
        EXPECT_EQ(DSP1.Nz, 32766);
        EXPECT_EQ(DSP1.Gx, 100);
        EXPECT_EQ(DSP1.Gy, 200);
        EXPECT_EQ(DSP1.Gz, 0x2000 - 0x03FF);
        EXPECT_EQ(DSP1.C_Les, 0x4000);
        EXPECT_EQ(DSP1.E_Les, -4);
        EXPECT_EQ(DSP1.G_Les, 0x0400);
        EXPECT_EQ(DSP1.VPlane_C, 0x4000);
        EXPECT_EQ(DSP1.VPlane_E, -1);
    }
}

// With the azimuth 0 the Mode 7 matrix has no cross terms; at a quarter turn it has only those. The
// lines pass through the reciprocal, whose values between the known seeds follow the filling rule; the
// pattern does not depend on them.
TEST_F(DSP1Chip, RasterMatrixFollowsTheAzimuth)
{
    for (int16_t azimuth : {0, 0x4000})
    {
        Run(0x02, {0, 0, 0x1000, 0x0100, 0x0200, azimuth, 0x3000}, 4);
        Command(0x0A, {-40});
        for (int16_t line = -40; line < 40; line++)
        {
            const Words w = {ReadWord(), ReadWord(), ReadWord(), ReadWord()};
            const bool crossTermsOnly = azimuth != 0;
            EXPECT_EQ(w[0] == 0 && w[3] == 0, crossTermsOnly) << azimuth << " line " << line;
            EXPECT_EQ(w[1] == 0 && w[2] == 0, !crossTermsOnly) << azimuth << " line " << line;
        }
        EXPECT_EQ(DSP1.Op0AVS, 41);
        for (int i = 0; i < 8; i++)
            Write(0); // skip the line already computed; the next byte is a command again
    }
}

// The raster lines, worked from the projection state by the rules of the reciprocal, the normalisation and
// the truncation. The state is set directly so that every line's reciprocal starts from one of the seeds the
// data ROM's known words give: a denominator of 0x3F00-0x41FF or its negative, which scales to 0x4000-0x41FF
// or 0x7E00-0x7FFF.
namespace raster
{

int16_t Wrap(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
int16_t Mul(int32_t a, int32_t b) { return Wrap((a * b) >> 15); }

struct Float
{
    int32_t c, e;
};

int32_t Seed(int32_t index)
{
    switch (index)
    {
    case 0x65: return 0x7FFF;
    case 0x66: return 0x7F02;
    case 0x67: return 0x7E08;
    case 0x68: return 0x7D12;
    case 0xE1: return 0x4104;
    case 0xE2: return 0x40C2;
    case 0xE3: return 0x4081;
    case 0xE4: return 0x4040;
    }
    ADD_FAILURE() << "a seed the known words do not give: " << std::hex << index;
    return 0;
}

Float Inverse(int32_t c, int32_t e)
{
    if (c == 0)
        return {0x7FFF, 47};
    const bool negative = c < 0;
    int32_t x = negative ? (c == -32768 ? 32767 : -c) : c;
    while (x < 0x4000)
    {
        x *= 2;
        e--;
    }
    int32_t ic;
    if (x == 0x4000)
    {
        ic = negative ? -0x4000 : 0x7FFF;
        if (negative)
            e--;
    }
    else
    {
        int32_t i = Seed(0x65 + ((x - 0x4000) >> 7));
        int32_t t = i + ((-i * ((i * x) >> 15)) >> 15);
        i = Wrap(t * 2);
        t = i + ((-i * ((i * x) >> 15)) >> 15);
        ic = Wrap((negative ? -t : t) * 2);
    }
    return {ic, 1 - e};
}

Float Normalise(int32_t m, int32_t e)
{
    const int32_t sign = (m >> 15) & 1;
    int32_t k = 0;
    while (k < 15 && ((m >> (14 - k)) & 1) == sign)
        k++;
    return {k == 0 ? m : Wrap(m * (1 << k)), e - k};
}

int32_t Truncate(int32_t c, int32_t e)
{
    if (e > 0)
        return c > 0 ? 32767 : c < 0 ? -32767 : 0;
    if (e < -15)
        return 0;
    return c >> -e;
}

std::vector<int16_t> Line(int16_t line)
{
    const SDSP1& d = DSP1;
    const Float inv = Inverse(Wrap(d.VOffset + Mul(line, d.SinAzs)), 7);
    const int32_t e1 = inv.e + d.VPlane_E, e2 = e1 + d.SecAZS_E2;
    const int16_t p = Mul(d.VPlane_C, inv.c);
    const Float n1 = Normalise(p, e1), n2 = Normalise(Mul(d.SecAZS_C2, p), e2);
    const int32_t t1 = Truncate(n1.c, n1.e), t2 = Truncate(n2.c, n2.e);
    return {Mul(t1, d.CosAas), Mul(-t2, d.SinAas), Mul(t1, d.SinAas), Mul(t2, d.CosAas)};
}

} // namespace raster

TEST_F(DSP1Chip, RasterLinesFromTheProjectionState)
{
    struct Case
    {
        int16_t vOffset, sinAzs;
        int16_t first, last; // the lines read
        int16_t sinAas, cosAas;
    } cases[] = {
        {0x4000, 0x7FFF, -256, 0x1FF, 0x4000, 0x6ED9},   // denominators 0x3F00-0x41FF
        {0x4000, 0x7FFF, -256, 0x1FF, -0x5A82, -0x5A82}, // the azimuth's sine and cosine negative
        {-0x4000, 0x7FFF, -0x1FF, 0x100, 0x2000, -0x7BA3}, // negative denominators
    };
    for (const Case& c : cases)
    {
        Kq7DSPReset();
        DSP1.VOffset = c.vOffset;
        DSP1.SinAzs = c.sinAzs;
        DSP1.VPlane_C = 0x4000;
        DSP1.VPlane_E = 0;
        DSP1.SecAZS_C2 = 0x5A82;
        DSP1.SecAZS_E2 = 1;
        DSP1.SinAas = c.sinAas;
        DSP1.CosAas = c.cosAas;
        Command(0x0A, {c.first});
        for (int32_t line = c.first; line <= c.last; line++)
        {
            const Words w = {ReadWord(), ReadWord(), ReadWord(), ReadWord()};
            EXPECT_EQ(w, raster::Line(static_cast<int16_t>(line))) << c.vOffset << " " << c.sinAas << " line " << line;
        }
        EXPECT_EQ(DSP1.Op0AVS, c.last + 2);
    }

    // One line worked through by hand: the denominator 0x4000 inverts to (0x7FFF, -6); P = 0x3FFF normalises
    // to (0x7FFE, -7), T1 = 255; 0x5A82 x P >> 15 = 0x2D40 normalises to (0x5A80, -6), T2 = 362.
    Kq7DSPReset();
    DSP1.VOffset = 0x4000;
    DSP1.SinAzs = 0x7FFF;
    DSP1.VPlane_C = 0x4000;
    DSP1.SecAZS_C2 = 0x5A82;
    DSP1.SecAZS_E2 = 1;
    DSP1.SinAas = 0x4000;
    DSP1.CosAas = 0x6ED9;
    EXPECT_EQ(Run(0x0A, {1}, 4), (Words{220, -181, 127, 313}));
    EXPECT_EQ(raster::Line(1), (Words{220, -181, 127, 313}));
}

// A point mirrored across the viewer's X projects to the mirrored H, with the same V and scale. The
// values pass through the reciprocal (filled seeds); the symmetry does not depend on them.
TEST_F(DSP1Chip, ObjectProjectionMirrorsAcrossTheViewer)
{
    Run(0x02, {0, 0, 0x0800, 0x0100, 0x0200, 0, 0x2000}, 4);
    int16_t h1000 = 0;
    for (int16_t dx : {1, 100, 1000, 3000})
    {
        const Words right = Run(0x06, {static_cast<int16_t>(DSP1.Gx + dx), 500, 0}, 3);
        const Words left = Run(0x06, {static_cast<int16_t>(DSP1.Gx - dx), 500, 0}, 3);
        EXPECT_NEAR(right[0], -left[0], 1) << dx;
        EXPECT_EQ(right[1], left[1]) << dx;
        EXPECT_EQ(right[2], left[2]) << dx;
        if (dx == 1000) h1000 = right[0];
        if (dx == 3000) // and H grows in proportion to the offset
        {
            EXPECT_GT(h1000, 100);
            EXPECT_NEAR(right[0], 3 * h1000, 3);
        }
    }
    for (uint8_t op : {0x16, 0x26, 0x36})
        EXPECT_EQ(Run(op, {10, 20, 30}, 3), Run(0x06, {10, 20, 30}, 3)) << int{op};
}

// Only the low bytes of H and V scale the ground point: H = 0x0180 behaves as 0xFF80.
TEST_F(DSP1Chip, ScreenToGroundScalesByTheLowBytes)
{
    Run(0x02, {0x100, -0x200, 0x0800, 0x0100, 0x0200, 0x1234, 0x2000}, 4);
    EXPECT_EQ(Run(0x0E, {0x0180, 0x0020}, 2), Run(0x0E, {-0x0080, 0x0020}, 2));
    EXPECT_NE(Run(0x0E, {0x0040, 0x0020}, 2), Run(0x0E, {-0x0080, 0x0020}, 2));
    // The centre of the screen is the centre on the ground.
    EXPECT_EQ(Run(0x0E, {0, 0}, 2), (Words{DSP1.CentreX, DSP1.CentreY}));
    for (uint8_t op : {0x1E, 0x2E, 0x3E})
        EXPECT_EQ(Run(op, {0x0180, 0x0020}, 2), Run(0x0E, {0x0180, 0x0020}, 2)) << int{op};
}

} // namespace
} // namespace dsp1_test
