// The DSP-1's fixed-point routines and tables, and the projection commands built on them: 02 sets up the
// viewer and leaves the projection state, 0A yields the Mode 7 matrix line by line, 06 projects a point onto
// the screen and 0E maps a screen point back to the ground.
#include <algorithm>
#include <cstddef>

#include "core/chips/dsp1.h"

using namespace dsp1;

namespace
{

// Integer square root, rounded down.
constexpr uint64_t ISqrt(uint64_t n)
{
    uint64_t lo = 0, hi = 1u << 20; // the roots asked for stay below 2^18
    while (lo < hi)
    {
        const uint64_t mid = (lo + hi + 1) / 2;
        if (mid * mid <= n)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The data ROM as far as its contents are known; every other word is 0.
//  - 0x22-0x30: 2^0 ... 2^14, the shifts of Normalize and Truncate; 0x31: 0x7FFF;
//  - 0x32-0x40: 2^14 down to 2^0, the low-part shifts of NormalizeDouble, with 0x0001 where 0x0010 would
//    fall (0x3C);
//  - 0x65-0xE4: reciprocal seeds, word 0x65 + j for x = 0x4000 + 128j: round(2^22 / (128 + j)), at most
//    0x7FFF;
//  - 0xE5-0x115: square roots, word 0xD5 + i for i = n >> 9: floor(32767 x sqrt(i / 64)).
// The words known exactly (seeds 0x65-0x68 and 0xE1-0xE4, roots 0xE5-0xE7 and 0x113-0x115) are written out;
// the rules reproduce all of them but root 0x114, which they miss by one.
constexpr std::array<uint16_t, kDSP1DataROMWords> BuildDataROM()
{
    std::array<uint16_t, kDSP1DataROMWords> rom{};
    for (int k = 1; k <= 15; k++)
        rom[0x21 + k] = static_cast<uint16_t>(1u << (k - 1));
    rom[0x31] = 0x7FFF;
    constexpr uint16_t lowShifts[15] = {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                                        0x0040, 0x0020, 0x0001, 0x0008, 0x0004, 0x0002, 0x0001};
    for (int k = 0; k < 15; k++)
        rom[0x32 + k] = lowShifts[k];
    for (uint32_t j = 0; j < 128; j++)
    {
        const uint32_t seed = ((1u << 23) + (128 + j)) / (2 * (128 + j)); // round(2^22 / (128 + j)), no ties
        rom[0x65 + j] = static_cast<uint16_t>(std::min<uint32_t>(seed, 0x7FFF));
    }
    for (uint64_t i = 16; i <= 64; i++)
        rom[0xD5 + i] = static_cast<uint16_t>(ISqrt(32767ull * 32767ull * i) / 8);
    constexpr struct
    {
        uint16_t index, word;
    } known[] = {{0x65, 0x7FFF}, {0x66, 0x7F02},  {0x67, 0x7E08},  {0x68, 0x7D12}, {0xE1, 0x4104},
                 {0xE2, 0x40C2}, {0xE3, 0x4081},  {0xE4, 0x4040},  {0xE5, 0x3FFF}, {0xE6, 0x41F7},
                 {0xE7, 0x43E1}, {0x113, 0x7DFA}, {0x114, 0x7EFE}, {0x115, 0x7FFF}};
    for (const auto& w : known)
        rom[w.index] = w.word;
    return rom;
}

constexpr std::array<int16_t, 256> BuildMulTable()
{
    std::array<int16_t, 256> t{};
    for (int k = 0; k < 256; k++)
        t[k] = static_cast<int16_t>(k * 355 / 113);
    return t;
}

// Sine and cosine of 0 <= a <= 32767, by the table and its interpolation step.
int16_t SinPositive(int32_t a)
{
    const int32_t i = a >> 8;
    const int32_t f = a & 0xFF;
    const int32_t s = DSP1SineTable[i] + ((DSP1MulTable[f] * DSP1SineTable[i + 64]) >> 15);
    return static_cast<int16_t>(std::min(s, int32_t{32767}));
}

} // namespace

constexpr std::array<uint16_t, kDSP1DataROMWords> DSP1DataROM = BuildDataROM();

// Entry k: 32768 x sin(2 pi k / 256) rounded toward zero, entries 64 and 192 held at +-32767.
constexpr std::array<int16_t, 256> DSP1SineTable = {
    0,      804,    1607,   2410,   3211,   4011,   4808,   5602,   6392,   7179,   7961,   8739,   9512,
    10278,  11039,  11793,  12539,  13278,  14010,  14732,  15446,  16151,  16846,  17530,  18204,  18868,
    19519,  20159,  20787,  21403,  22005,  22594,  23170,  23732,  24279,  24812,  25330,  25832,  26319,
    26790,  27245,  27684,  28106,  28511,  28898,  29269,  29621,  29956,  30273,  30572,  30852,  31114,
    31357,  31581,  31785,  31971,  32138,  32285,  32413,  32521,  32610,  32679,  32728,  32758,  32767,
    32758,  32728,  32679,  32610,  32521,  32413,  32285,  32138,  31971,  31785,  31581,  31357,  31114,
    30852,  30572,  30273,  29956,  29621,  29269,  28898,  28511,  28106,  27684,  27245,  26790,  26319,
    25832,  25330,  24812,  24279,  23732,  23170,  22594,  22005,  21403,  20787,  20159,  19519,  18868,
    18204,  17530,  16846,  16151,  15446,  14732,  14010,  13278,  12539,  11793,  11039,  10278,  9512,
    8739,   7961,   7179,   6392,   5602,   4808,   4011,   3211,   2410,   1607,   804,    0,      -804,
    -1607,  -2410,  -3211,  -4011,  -4808,  -5602,  -6392,  -7179,  -7961,  -8739,  -9512,  -10278, -11039,
    -11793, -12539, -13278, -14010, -14732, -15446, -16151, -16846, -17530, -18204, -18868, -19519, -20159,
    -20787, -21403, -22005, -22594, -23170, -23732, -24279, -24812, -25330, -25832, -26319, -26790, -27245,
    -27684, -28106, -28511, -28898, -29269, -29621, -29956, -30273, -30572, -30852, -31114, -31357, -31581,
    -31785, -31971, -32138, -32285, -32413, -32521, -32610, -32679, -32728, -32758, -32767, -32758, -32728,
    -32679, -32610, -32521, -32413, -32285, -32138, -31971, -31785, -31581, -31357, -31114, -30852, -30572,
    -30273, -29956, -29621, -29269, -28898, -28511, -28106, -27684, -27245, -26790, -26319, -25832, -25330,
    -24812, -24279, -23732, -23170, -22594, -22005, -21403, -20787, -20159, -19519, -18868, -18204, -17530,
    -16846, -16151, -15446, -14732, -14010, -13278, -12539, -11793, -11039, -10278, -9512,  -8739,  -7961,
    -7179,  -6392,  -5602,  -4808,  -4011,  -3211,  -2410,  -1607,  -804};

// Entry k: floor(355k / 113), k/65536 of a turn in Q15.
constexpr std::array<int16_t, 256> DSP1MulTable = BuildMulTable();

constexpr std::array<uint16_t, 16> DSP1MaxAZSExp = {0x38B4, 0x38B7, 0x38BA, 0x38BE, 0x38C0, 0x38C4,
                                                    0x38C7, 0x38CA, 0x38CE, 0x38D0, 0x38D4, 0x38D7,
                                                    0x38DA, 0x38DD, 0x38E0, 0x38E4};

// ---- Routines ----

int16_t Kq7DSP1Sin(int16_t angle)
{
    if (angle >= 0) return SinPositive(angle);
    if (angle == -32768) return 0;
    return static_cast<int16_t>(-SinPositive(-angle));
}

int16_t Kq7DSP1Cos(int16_t angle)
{
    if (angle == -32768) return -32768;
    const int32_t a = angle < 0 ? -angle : angle;
    const int32_t i = a >> 8;
    const int32_t f = a & 0xFF;
    const int32_t c = DSP1SineTable[i + 64] - ((DSP1SineTable[i] * DSP1MulTable[f]) >> 15);
    return static_cast<int16_t>(c < -32768 ? -32767 : c);
}

DSP1Float Kq7DSP1Inverse(int16_t c, int16_t e)
{
    if (c == 0) return {0x7FFF, 0x002F};
    const bool negative = c < 0;
    int32_t x = negative ? (c == -32768 ? 32767 : -c) : c;
    int32_t exponent = e;
    while (x < 0x4000)
    {
        x <<= 1;
        exponent--;
    }
    int16_t ic;
    if (x == 0x4000)
    {
        if (negative)
        {
            ic = -0x4000;
            exponent--;
        }
        else
            ic = 0x7FFF;
    }
    else
    {
        // Two Newton steps from the seed for x.
        int32_t i = static_cast<int16_t>(DSP1DataROM[0x65 + ((x - 0x4000) >> 7)]);
        int32_t t = i + ((-i * ((i * x) >> 15)) >> 15);
        i = Low16(t * 2);
        t = i + ((-i * ((i * x) >> 15)) >> 15);
        ic = Low16((negative ? -t : t) * 2);
    }
    return {ic, Low16(1 - exponent)};
}

namespace
{

// Bits from bit 14 down that repeat the sign bit, 0-15.
int RedundantSignBits(int16_t m)
{
    return __builtin_clrsb(static_cast<int32_t>(m)) - 16;
}

} // namespace

DSP1Float Kq7DSP1Normalize(int16_t m, int16_t e)
{
    const int k = RedundantSignBits(m);
    const int16_t c = k == 0 ? m : Low16(m * DSP1DataROM[0x21 + k] * 2);
    return {c, Low16(e - k)};
}

DSP1Float Kq7DSP1NormalizeDouble(int32_t p)
{
    const int16_t n = Low16(p >> 15);
    const int32_t l = p & 0x7FFF;
    int k = RedundantSignBits(n);
    int16_t c;
    if (k == 0)
        c = n;
    else if (k <= 14)
        c = Low16(n * 2 * DSP1DataROM[0x21 + k] + ((l * DSP1DataROM[0x40 - k]) >> 15));
    else
    {
        // n is 0 or -1: the count goes on into the low part, so that the mantissa comes out normalised.
        const int32_t sign = n < 0 ? 1 : 0;
        if (((l >> 14) & 1) != sign)
            c = Low16(n * 0x8000 + l);
        else
        {
            k = 16;
            for (int bit = 13; bit >= 0 && ((l >> bit) & 1) == sign; bit--)
                k++;
            c = Low16(l * DSP1DataROM[0x12 + k] * 2);
        }
    }
    return {c, static_cast<int16_t>(k)};
}

int16_t Kq7DSP1Truncate(int16_t c, int16_t e)
{
    if (e > 0) return c > 0 ? 32767 : (c < 0 ? -32767 : 0);
    if (e == 0) return c;
    if (e < -15) return 0;
    return Low16((c * DSP1DataROM[0x31 + e]) >> 15);
}

// ---- Projection commands ----

void Kq7DSP1ProjectionParameters()
{
    SDSP1& d = DSP1;
    const int16_t les = d.Op02LES;
    const int16_t lfe = d.Op02LFE;
    const int16_t azs = d.Op02AZS;

    d.SinAas = Kq7DSP1Sin(d.Op02AAS);
    d.CosAas = Kq7DSP1Cos(d.Op02AAS);
    d.SinAzs = Kq7DSP1Sin(azs);
    d.CosAzs = Kq7DSP1Cos(azs);

    d.Nx = MulQ15(-d.SinAas, d.SinAzs);
    d.Ny = MulQ15(d.CosAas, d.SinAzs);
    d.Nz = MulQ15(d.CosAzs, 32767);

    d.CentreX = Low16(d.Op02FX + MulQ15(d.Nx, lfe));
    d.CentreY = Low16(d.Op02FY + MulQ15(d.Ny, lfe));
    const int16_t centreZ = Low16(d.Op02FZ + MulQ15(d.Nz, lfe));

    d.Gx = Low16(d.CentreX - MulQ15(d.Nx, les));
    d.Gy = Low16(d.CentreY - MulQ15(d.Ny, les));
    d.Gz = Low16(centreZ - MulQ15(d.Nz, les));

    const DSP1Float screen = Kq7DSP1Normalize(les, 0);
    d.C_Les = screen.c;
    d.E_Les = screen.e;
    d.G_Les = les;

    const DSP1Float plane = Kq7DSP1Normalize(centreZ, 0);
    d.VPlane_C = plane.c;
    d.VPlane_E = plane.e;

    // The zenith is held inside the range the plane's exponent admits; on the negative side the bound is one
    // inside -Max.
    const int32_t max = DSP1MaxAZSExp[static_cast<size_t>(-d.VPlane_E)];
    int16_t clamped;
    int16_t limit;
    if (azs >= 0)
    {
        clamped = Low16(std::min<int32_t>(azs, max));
        limit = Low16(max);
    }
    else
    {
        clamped = Low16(std::max<int32_t>(azs, 1 - max));
        limit = Low16(-max);
    }
    d.SinAZS = Kq7DSP1Sin(clamped);
    d.CosAZS = Kq7DSP1Cos(clamped);
    const DSP1Float sec1 = Kq7DSP1Inverse(d.CosAZS, 0);
    d.SecAZS_C1 = sec1.c;
    d.SecAZS_E1 = sec1.e;

    const DSP1Float centre = Kq7DSP1Normalize(MulQ15(d.SecAZS_C1, d.VPlane_C), d.VPlane_E);
    const int16_t distance = Kq7DSP1Truncate(centre.c, Low16(centre.e + d.SecAZS_E1));
    const int16_t u = MulQ15(distance, d.SinAZS);
    d.CentreX = Low16(d.CentreX + MulQ15(u, d.SinAas));
    d.CentreY = Low16(d.CentreY - MulQ15(u, d.CosAas));
    d.Op02CX = d.CentreX;
    d.Op02CY = d.CentreY;

    // Horizon correction, when the zenith was clamped or sits on the limit.
    d.Op02VOF = 0;
    if (clamped != azs || azs == limit)
    {
        uint32_t a16 = static_cast<uint16_t>(azs);
        if (a16 == 0x8000) a16 = 0x8001;
        const uint32_t diff = a16 - static_cast<uint16_t>(limit);
        const uint32_t borrow = (diff >> 15) & 1;
        const int16_t a = Low16(static_cast<int32_t>(~(4 * (diff + borrow + 0x3FFF))));
        const int32_t s = a * ((a * 10584) >> 16);
        const int16_t c1 = Low16((s >> 15) + 0x6488);
        const int16_t dv = MulQ15(c1, a);
        d.Op02VOF = Low16(-MulQ15(dv, les));
        const int16_t q = MulQ15(a, a);
        const int16_t c2 = Low16(((q * 5196) >> 16) + 0x277A);
        const int16_t g = MulQ15(c2, q);
        d.CosAZS = Low16(d.CosAZS + MulQ15(d.CosAZS, g));
    }

    d.VOffset = MulQ15(les, d.CosAZS);

    const DSP1Float invSin = Kq7DSP1Inverse(d.SinAZS, 0);
    DSP1Float vva = Kq7DSP1Normalize(d.VOffset, invSin.e);
    vva = Kq7DSP1Normalize(MulQ15(vva.c, invSin.c), vva.e);
    if (vva.c == -32768)
    {
        vva.c = -16384;
        vva.e = Low16(vva.e + 1);
    }
    d.Op02VVA = Kq7DSP1Truncate(Low16(-vva.c), vva.e);

    const DSP1Float sec2 = Kq7DSP1Inverse(d.CosAZS, 0);
    d.SecAZS_C2 = sec2.c;
    d.SecAZS_E2 = sec2.e;
}

void Kq7DSP1RasterLine()
{
    SDSP1& d = DSP1;
    const int16_t line = d.Op0AVS;
    const DSP1Float inv = Kq7DSP1Inverse(Low16(d.VOffset + MulQ15(line, d.SinAzs)), 7);
    const int32_t e1 = inv.e + d.VPlane_E;
    const int32_t e2 = e1 + d.SecAZS_E2;
    const int16_t p = MulQ15(d.VPlane_C, inv.c);

    const DSP1Float n1 = Kq7DSP1Normalize(p, Low16(e1));
    const int16_t t1 = Kq7DSP1Truncate(n1.c, n1.e);
    const DSP1Float n2 = Kq7DSP1Normalize(MulQ15(d.SecAZS_C2, p), Low16(e2));
    const int16_t t2 = Kq7DSP1Truncate(n2.c, n2.e);

    d.Op0AA = MulQ15(t1, d.CosAas);
    d.Op0AB = MulQ15(-t2, d.SinAas);
    d.Op0AC = MulQ15(t1, d.SinAas);
    d.Op0AD = MulQ15(t2, d.CosAas);
    d.Op0AVS = Low16(line + 1);
}

void Kq7DSP1ObjectProjection()
{
    SDSP1& d = DSP1;
    const DSP1Float dx = Kq7DSP1NormalizeDouble(d.Op06X - d.Gx);
    const DSP1Float dy = Kq7DSP1NormalizeDouble(d.Op06Y - d.Gy);
    const DSP1Float dz = Kq7DSP1NormalizeDouble(d.Op06Z - d.Gz);
    const int32_t ex = dx.e - 1;
    const int32_t ey = dy.e - 1;
    const int32_t ez = dz.e - 1;
    const int32_t m = std::min({ex, ey, ez});

    // The three differences at the exponent of the largest (the ROM's 0x7FFF, 0x4000, ... run from 0x31).
    const int16_t x = MulQ15(DSP1DataROM[static_cast<size_t>(0x31 + ex - m)], dx.c >> 1);
    const int16_t y = MulQ15(DSP1DataROM[static_cast<size_t>(0x31 + ey - m)], dy.c >> 1);
    const int16_t z = MulQ15(DSP1DataROM[static_cast<size_t>(0x31 + ez - m)], dz.c >> 1);

    const int16_t q = Low16(-(MulQ15(d.Nx, x) + MulQ15(d.Ny, y) + MulQ15(d.Nz, z)));
    const int32_t shift = 16 - m;
    const int32_t r = shift >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(q) << shift) : q >> -shift;

    const int32_t a0 = Add32(static_cast<uint16_t>(d.G_Les), r == -1 ? 0 : r >> 1);
    const DSP1Float a = Kq7DSP1NormalizeDouble(a0);
    const DSP1Float inv = Kq7DSP1Inverse(a.c, 0);
    const int16_t k = MulQ15(d.C_Les, inv.c);

    const int16_t h = Low16(MulQ15(MulQ15(d.SinAas, 32767), y) + MulQ15(MulQ15(d.CosAas, 32767), x));
    const DSP1Float hn = Kq7DSP1Normalize(MulQ15(h, k), 0);
    d.Op06H = Kq7DSP1Truncate(hn.c, Low16(d.E_Les + a.e - m + 1 + hn.e));

    const int16_t v = Low16(MulQ15(MulQ15(d.CosAas, d.CosAzs), y) + MulQ15(MulQ15(-d.CosAzs, d.SinAas), x) +
                            MulQ15(MulQ15(-32767, d.SinAzs), z));
    const DSP1Float vn = Kq7DSP1Normalize(MulQ15(v, k), 0);
    d.Op06V = Kq7DSP1Truncate(vn.c, Low16(d.E_Les + a.e - m + 1 + vn.e));

    const DSP1Float kn = Kq7DSP1Normalize(k, inv.e);
    d.Op06M = Kq7DSP1Truncate(kn.c, Low16(kn.e + a.e + d.E_Les - 22));
}

void Kq7DSP1ScreenToGround()
{
    SDSP1& d = DSP1;
    const int16_t h = d.Op0EH;
    const int16_t v = d.Op0EV;
    const DSP1Float inv = Kq7DSP1Inverse(Low16(d.VOffset + MulQ15(v, d.SinAzs)), 8);
    const int32_t e1 = inv.e + d.VPlane_E;
    const int32_t e2 = e1 + d.SecAZS_E1;
    const int16_t p = MulQ15(d.VPlane_C, inv.c);

    // Only the low bytes of H and V scale the result.
    const DSP1Float n1 = Kq7DSP1Normalize(p, Low16(e1));
    const int16_t t1 = Kq7DSP1Truncate(n1.c, n1.e);
    const int16_t x = MulQ15(t1, static_cast<int8_t>(h & 0xFF) * 256);
    d.Op0EX = Low16(d.CentreX + MulQ15(x, d.CosAas));
    d.Op0EY = Low16(d.CentreY - MulQ15(x, d.SinAas));

    const DSP1Float n2 = Kq7DSP1Normalize(MulQ15(d.SecAZS_C1, p), Low16(e2));
    const int16_t t2 = Kq7DSP1Truncate(n2.c, n2.e);
    const int16_t y = MulQ15(t2, static_cast<int8_t>(v & 0xFF) * 256);
    d.Op0EX = Low16(d.Op0EX + MulQ15(y, -d.SinAas));
    d.Op0EY = Low16(d.Op0EY + MulQ15(y, d.CosAas));
}
