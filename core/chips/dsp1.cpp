// The DSP-1's byte protocol and command set. A command byte below 0x40 selects a command and the number of
// parameter bytes it expects; the last parameter byte runs it, and its result words are then read back low
// byte first. The raster commands (0A, 1A) refill their output with the next line whenever it is read empty.
#include "core/chips/dsp1.h"

#include <cstddef>
#include <initializer_list>

#include "core/chips/dsp.h"
#include "core/kq7assert.h"

using namespace dsp1;

SDSP1 DSP1;

namespace
{

// Parameter word k, signed.
int16_t P(int k)
{
    return static_cast<int16_t>(DSP1.parameters[2 * k] | DSP1.parameters[2 * k + 1] << 8);
}

// The result words, low byte first; out_count covers them.
void Emit(std::initializer_list<int16_t> words)
{
    uint32_t i = 0;
    for (int16_t w : words)
    {
        DSP1.output[i++] = static_cast<uint8_t>(w);
        DSP1.output[i++] = static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8);
    }
    DSP1.out_count = i;
}

bool IsRaster(uint8_t command)
{
    return command == 0x0A || command == 0x1A;
}

int16_t Sin(int16_t a)
{
    return Kq7DSP1Sin(a);
}
int16_t Cos(int16_t a)
{
    return Kq7DSP1Cos(a);
}

// ---- Arithmetic ----

void Op00()
{
    SDSP1& d = DSP1;
    d.Op00Multiplicand = P(0);
    d.Op00Multiplier = P(1);
    d.Op00Result = MulQ15(d.Op00Multiplicand, d.Op00Multiplier);
    Emit({d.Op00Result});
}

void Op20()
{
    SDSP1& d = DSP1;
    d.Op20Multiplicand = P(0);
    d.Op20Multiplier = P(1);
    d.Op20Result = Low16(MulQ15(d.Op20Multiplicand, d.Op20Multiplier) + 1);
    Emit({d.Op20Result});
}

void Op10()
{
    SDSP1& d = DSP1;
    d.Op10Coefficient = P(0);
    d.Op10Exponent = P(1);
    const DSP1Float r = Kq7DSP1Inverse(d.Op10Coefficient, d.Op10Exponent);
    d.Op10CoefficientR = r.c;
    d.Op10ExponentR = r.e;
    Emit({r.c, r.e});
}

void Op04()
{
    SDSP1& d = DSP1;
    d.Op04Angle = P(0);
    d.Op04Radius = P(1);
    d.Op04Sin = MulQ15(d.Op04Radius, Sin(d.Op04Angle));
    d.Op04Cos = MulQ15(d.Op04Radius, Cos(d.Op04Angle));
    Emit({d.Op04Sin, d.Op04Cos});
}

int32_t SumOfSquares(int16_t x, int16_t y, int16_t z)
{
    return Add32(Add32(x * x, y * y), z * z);
}

void Op08()
{
    SDSP1& d = DSP1;
    d.Op08X = P(0);
    d.Op08Y = P(1);
    d.Op08Z = P(2);
    const int32_t s = SumOfSquares(d.Op08X, d.Op08Y, d.Op08Z);
    d.Op08Ll = Low16(static_cast<int32_t>(static_cast<uint32_t>(s) << 1));
    d.Op08Lh = Low16(s >> 15);
    Emit({d.Op08Ll, d.Op08Lh});
}

// X^2 + Y^2 + Z^2 - R^2 at 32 bits, shifted once.
int16_t Distance(int16_t x, int16_t y, int16_t z, int16_t r)
{
    return Low16(Sub32(SumOfSquares(x, y, z), r * r) >> 15);
}

void Op18()
{
    SDSP1& d = DSP1;
    d.Op18X = P(0);
    d.Op18Y = P(1);
    d.Op18Z = P(2);
    d.Op18R = P(3);
    d.Op18D = Distance(d.Op18X, d.Op18Y, d.Op18Z, d.Op18R);
    Emit({d.Op18D});
}

void Op38()
{
    SDSP1& d = DSP1;
    d.Op38X = P(0);
    d.Op38Y = P(1);
    d.Op38Z = P(2);
    d.Op38R = P(3);
    d.Op38D = Low16(Distance(d.Op38X, d.Op38Y, d.Op38Z, d.Op38R) + 1);
    Emit({d.Op38D});
}

// Vector length: the square root of the normalised sum by the ROM's root words, interpolated, then scaled
// back by half the exponent. A sum of 2^31 or more reads as negative and takes words below the roots.
void Op28()
{
    SDSP1& d = DSP1;
    d.Op28X = P(0);
    d.Op28Y = P(1);
    d.Op28Z = P(2);
    const int32_t s = SumOfSquares(d.Op28X, d.Op28Y, d.Op28Z);
    if (s == 0)
        d.Op28R = 0;
    else
    {
        const DSP1Float n = Kq7DSP1NormalizeDouble(s);
        const int32_t c = (n.e & 1) ? n.c >> 1 : n.c;
        const int32_t i = c >> 9;
        const int32_t f = c & 0x1FF;
        const int32_t t0 = DSP1DataROM[static_cast<size_t>(0xD5 + i)];
        const int32_t t1 = DSP1DataROM[static_cast<size_t>(0xD5 + i + 1)];
        const int16_t root = Low16(t0 + (((t1 - t0) * f) >> 9));
        d.Op28R = static_cast<int16_t>(root >> (n.e >> 1));
    }
    Emit({d.Op28R});
}

// ---- Rotations ----

void Op0C()
{
    SDSP1& d = DSP1;
    d.Op0CA = P(0);
    d.Op0CX1 = P(1);
    d.Op0CY1 = P(2);
    const int16_t s = Sin(d.Op0CA);
    const int16_t c = Cos(d.Op0CA);
    d.Op0CX2 = Low16(MulQ15(d.Op0CX1, c) + MulQ15(d.Op0CY1, s));
    d.Op0CY2 = Low16(MulQ15(d.Op0CY1, c) - MulQ15(d.Op0CX1, s));
    Emit({d.Op0CX2, d.Op0CY2});
}

void Op1C()
{
    SDSP1& d = DSP1;
    d.Op1CZ = P(0);
    d.Op1CY = P(1);
    d.Op1CX = P(2);
    d.Op1CXBR = P(3);
    d.Op1CYBR = P(4);
    d.Op1CZBR = P(5);

    // About Z.
    const int16_t sz = Sin(d.Op1CZ);
    const int16_t cz = Cos(d.Op1CZ);
    const int16_t xbr = Low16(MulQ15(d.Op1CXBR, cz) + MulQ15(d.Op1CYBR, sz));
    const int16_t ybr = Low16(MulQ15(d.Op1CYBR, cz) - MulQ15(d.Op1CXBR, sz));
    d.Op1CXBR = xbr;
    d.Op1CYBR = ybr;

    // About Y.
    const int16_t sy = Sin(d.Op1CY);
    const int16_t cy = Cos(d.Op1CY);
    d.Op1CXAR = Low16(MulQ15(xbr, cy) - MulQ15(d.Op1CZBR, sy));
    const int16_t zbr = Low16(MulQ15(xbr, sy) + MulQ15(d.Op1CZBR, cy));
    d.Op1CX1 = d.Op1CXAR;
    d.Op1CZBR = zbr;

    // About X.
    const int16_t sx = Sin(d.Op1CX);
    const int16_t cx = Cos(d.Op1CX);
    d.Op1CYAR = Low16(MulQ15(zbr, sx) + MulQ15(ybr, cx));
    d.Op1CZAR = Low16(MulQ15(zbr, cx) - MulQ15(ybr, sx));
    d.Op1CY1 = d.Op1CYAR;
    d.Op1CZ1 = d.Op1CZAR;
    Emit({d.Op1CXAR, d.Op1CYAR, d.Op1CZAR});
}

// ---- Attitude matrices and the products with them ----

using Matrix = int16_t[3][3];

// The attitude matrix of scale m' = m >> 1 and the angles about Z, Y and X.
void Attitude(Matrix& M, int16_t& mField, int16_t& zField, int16_t& yField, int16_t& xField)
{
    mField = static_cast<int16_t>(P(0) >> 1);
    zField = P(1);
    yField = P(2);
    xField = P(3);
    const int32_t m = mField;
    const int16_t sz = Sin(zField), cz = Cos(zField);
    const int16_t sy = Sin(yField), cy = Cos(yField);
    const int16_t sx = Sin(xField), cx = Cos(xField);
    const int32_t h = (m * cz) >> 15;
    const int32_t g = (m * sz) >> 15;
    M[0][0] = MulQ15(cy, h);
    M[0][1] = Low16(-MulQ15(cy, g));
    M[0][2] = MulQ15(m, sy);
    M[1][0] = Low16(MulQ15(sy, MulQ15(sx, h)) + MulQ15(cx, g));
    M[1][1] = Low16(MulQ15(cx, h) - MulQ15(sy, MulQ15(sx, g)));
    M[1][2] = Low16(-MulQ15(cy, MulQ15(sx, m)));
    M[2][0] = Low16(MulQ15(sx, g) - MulQ15(sy, MulQ15(cx, h)));
    M[2][1] = Low16(MulQ15(sy, MulQ15(cx, g)) + MulQ15(sx, h));
    M[2][2] = MulQ15(cy, MulQ15(cx, m));
}

void Op01()
{
    Attitude(DSP1.matrixA, DSP1.Op01m, DSP1.Op01Zr, DSP1.Op01Yr, DSP1.Op01Xr);
}
void Op11()
{
    Attitude(DSP1.matrixB, DSP1.Op11m, DSP1.Op11Zr, DSP1.Op11Yr, DSP1.Op11Xr);
}
void Op21()
{
    Attitude(DSP1.matrixC, DSP1.Op21m, DSP1.Op21Zr, DSP1.Op21Yr, DSP1.Op21Xr);
}

// Objective: (F, L, U) = M (X, Y, Z), each product shifted by itself.
void Objective(const Matrix& M, int16_t& x, int16_t& y, int16_t& z, int16_t& f, int16_t& l, int16_t& u)
{
    x = P(0);
    y = P(1);
    z = P(2);
    f = Low16(MulQ15(M[0][0], x) + MulQ15(M[0][1], y) + MulQ15(M[0][2], z));
    l = Low16(MulQ15(M[1][0], x) + MulQ15(M[1][1], y) + MulQ15(M[1][2], z));
    u = Low16(MulQ15(M[2][0], x) + MulQ15(M[2][1], y) + MulQ15(M[2][2], z));
    Emit({f, l, u});
}

void Op0D()
{
    SDSP1& d = DSP1;
    Objective(d.matrixA, d.Op0DX, d.Op0DY, d.Op0DZ, d.Op0DF, d.Op0DL, d.Op0DU);
}
void Op1D()
{
    SDSP1& d = DSP1;
    Objective(d.matrixB, d.Op1DX, d.Op1DY, d.Op1DZ, d.Op1DF, d.Op1DL, d.Op1DU);
}
void Op2D()
{
    SDSP1& d = DSP1;
    Objective(d.matrixC, d.Op2DX, d.Op2DY, d.Op2DZ, d.Op2DF, d.Op2DL, d.Op2DU);
}

// Subjective: (X, Y, Z) = M^T (F, L, U).
void Subjective(const Matrix& M, int16_t& f, int16_t& l, int16_t& u, int16_t& x, int16_t& y, int16_t& z)
{
    f = P(0);
    l = P(1);
    u = P(2);
    x = Low16(MulQ15(M[0][0], f) + MulQ15(M[1][0], l) + MulQ15(M[2][0], u));
    y = Low16(MulQ15(M[0][1], f) + MulQ15(M[1][1], l) + MulQ15(M[2][1], u));
    z = Low16(MulQ15(M[0][2], f) + MulQ15(M[1][2], l) + MulQ15(M[2][2], u));
    Emit({x, y, z});
}

void Op03()
{
    SDSP1& d = DSP1;
    Subjective(d.matrixA, d.Op03F, d.Op03L, d.Op03U, d.Op03X, d.Op03Y, d.Op03Z);
}
void Op13()
{
    SDSP1& d = DSP1;
    Subjective(d.matrixB, d.Op13F, d.Op13L, d.Op13U, d.Op13X, d.Op13Y, d.Op13Z);
}
void Op23()
{
    SDSP1& d = DSP1;
    Subjective(d.matrixC, d.Op23F, d.Op23L, d.Op23U, d.Op23X, d.Op23Y, d.Op23Z);
}

// Scalar: the first row of M times (X, Y, Z), summed at 32 bits and shifted once.
void Scalar(const Matrix& M, int16_t& x, int16_t& y, int16_t& z, int16_t& s)
{
    x = P(0);
    y = P(1);
    z = P(2);
    s = Low16(Add32(Add32(M[0][0] * x, M[0][1] * y), M[0][2] * z) >> 15);
    Emit({s});
}

void Op0B()
{
    SDSP1& d = DSP1;
    Scalar(d.matrixA, d.Op0BX, d.Op0BY, d.Op0BZ, d.Op0BS);
}
void Op1B()
{
    SDSP1& d = DSP1;
    Scalar(d.matrixB, d.Op1BX, d.Op1BY, d.Op1BZ, d.Op1BS);
}
void Op2B()
{
    SDSP1& d = DSP1;
    Scalar(d.matrixC, d.Op2BX, d.Op2BY, d.Op2BZ, d.Op2BS);
}

// Gyrate: the attitude angles after a turn by (U, F, L), through the secant of Xr.
void Op14()
{
    SDSP1& d = DSP1;
    d.Op14Zr = P(0);
    d.Op14Xr = P(1);
    d.Op14Yr = P(2);
    d.Op14U = P(3);
    d.Op14F = P(4);
    d.Op14L = P(5);
    const int16_t u = d.Op14U, f = d.Op14F;
    const DSP1Float sec = Kq7DSP1Inverse(Cos(d.Op14Xr), 0);
    const int16_t sy = Sin(d.Op14Yr);
    const int16_t cy = Cos(d.Op14Yr);

    DSP1Float n = Kq7DSP1NormalizeDouble(Sub32(u * cy, f * sy));
    n = Kq7DSP1Normalize(MulQ15(n.c, sec.c), Low16(sec.e - n.e));
    d.Op14Zrr = Low16(d.Op14Zr + Kq7DSP1Truncate(n.c, n.e));

    d.Op14Xrr = Low16(d.Op14Xr + MulQ15(u, sy) + MulQ15(f, cy));

    n = Kq7DSP1NormalizeDouble(Add32(u * cy, f * sy));
    const DSP1Float t = Kq7DSP1Normalize(Sin(d.Op14Xr), Low16(sec.e - n.e));
    n = Kq7DSP1Normalize(Low16(-MulQ15(n.c, MulQ15(t.c, sec.c))), t.e);
    d.Op14Yrr = Low16(d.Op14Yr + Kq7DSP1Truncate(n.c, n.e) + d.Op14L);
    Emit({d.Op14Zrr, d.Op14Xrr, d.Op14Yrr});
}

// ---- Projection ----

void Op02()
{
    SDSP1& d = DSP1;
    d.Op02FX = P(0);
    d.Op02FY = P(1);
    d.Op02FZ = P(2);
    d.Op02LFE = P(3);
    d.Op02LES = P(4);
    d.Op02AAS = P(5);
    d.Op02AZS = P(6);
    Kq7DSP1ProjectionParameters();
    Emit({d.Op02VOF, d.Op02VVA, d.Op02CX, d.Op02CY});
}

void EmitRasterLine()
{
    Kq7DSP1RasterLine();
    Emit({DSP1.Op0AA, DSP1.Op0AB, DSP1.Op0AC, DSP1.Op0AD});
}

void Op0A()
{
    DSP1.Op0AVS = P(0);
    EmitRasterLine();
}

void Op06()
{
    SDSP1& d = DSP1;
    d.Op06X = P(0);
    d.Op06Y = P(1);
    d.Op06Z = P(2);
    Kq7DSP1ObjectProjection();
    Emit({d.Op06H, d.Op06V, d.Op06M});
}

void Op0E()
{
    SDSP1& d = DSP1;
    d.Op0EH = P(0);
    d.Op0EV = P(1);
    Kq7DSP1ScreenToGround();
    Emit({d.Op0EX, d.Op0EY});
}

// ---- Memory test, memory size, data ROM ----

void Op0F()
{
    DSP1.Op0FRamsize = P(0);
    DSP1.Op0FPass = 0x0000;
    Emit({DSP1.Op0FPass});
}

void Op2F()
{
    DSP1.Op2FUnknown = P(0);
    DSP1.Op2FSize = 0x0100;
    Emit({DSP1.Op2FSize});
}

// The results come from the data ROM itself.
void Op1F()
{
    DSP1.out_count = kDSP1DataROMBytes;
}

// ---- The command table ----

struct Command
{
    uint8_t words; // parameter words
    void (*run)();
};

// Every opcode below 0x40; 17, 37 and 3F (1F) and 2A and 3A (1A) never reach it as such.
constexpr Command kCommands[0x40] = {
    {2, Op00}, {4, Op01}, {7, Op02}, {3, Op03}, {2, Op04}, {4, Op01}, {3, Op06}, {1, Op0F}, // 00-07
    {3, Op08}, {3, Op0D}, {1, Op0A}, {3, Op0B}, {3, Op0C}, {3, Op0D}, {2, Op0E}, {1, Op0F}, // 08-0F
    {2, Op10}, {4, Op11}, {7, Op02}, {3, Op13}, {6, Op14}, {4, Op11}, {3, Op06}, {1, Op1F}, // 10-17
    {4, Op18}, {3, Op1D}, {1, Op0A}, {3, Op1B}, {6, Op1C}, {3, Op1D}, {2, Op0E}, {1, Op1F}, // 18-1F
    {2, Op20}, {4, Op21}, {7, Op02}, {3, Op23}, {2, Op04}, {4, Op21}, {3, Op06}, {1, Op2F}, // 20-27
    {3, Op28}, {3, Op2D}, {1, Op0A}, {3, Op2B}, {3, Op0C}, {3, Op2D}, {2, Op0E}, {1, Op2F}, // 28-2F
    {2, Op10}, {4, Op01}, {7, Op02}, {3, Op03}, {6, Op14}, {4, Op01}, {3, Op06}, {1, Op1F}, // 30-37
    {4, Op38}, {3, Op0D}, {1, Op0A}, {3, Op0B}, {6, Op1C}, {3, Op0D}, {2, Op0E}, {1, Op1F}, // 38-3F
};

uint8_t Alias(uint8_t command)
{
    switch (command)
    {
    case 0x17:
    case 0x37:
    case 0x3F:
        return 0x1F;
    case 0x2A:
    case 0x3A:
        return 0x1A;
    default:
        return command;
    }
}

void TakeCommand(uint8_t byte)
{
    SDSP1& d = DSP1;
    const uint8_t command = byte < 0x40 ? Alias(byte) : byte;
    // Results of the data-ROM dump and of every other command come from different buffers: going from one
    // to the other drops what is pending, so that the index never runs past the buffer it reads.
    if ((d.command == 0x1F) != (command == 0x1F))
    {
        d.out_count = 0;
        d.out_index = 0;
    }
    d.command = command;
    d.in_index = 0;
    if (byte >= 0x40)
    {
        d.in_count = 0;
        d.first_parameter = 0;
        return;
    }
    d.waiting4command = 0;
    d.first_parameter = 1;
    d.in_count = 2u * kCommands[command].words;
}

void Execute()
{
    SDSP1& d = DSP1;
    d.waiting4command = 1;
    d.out_index = 0;
    if (d.command < 0x40) kCommands[d.command].run();
}

} // namespace

void Kq7DSP1Write(uint8_t byte, uint16_t address)
{
    SDSP1& d = DSP1;
    if (address >= DSPLayout.boundary) return;
    if (IsRaster(d.command) && d.out_count != 0)
    {
        d.out_count--;
        d.out_index++;
        return;
    }
    if (d.waiting4command == 1)
    {
        TakeCommand(byte);
        return;
    }
    KQ7_ASSERT(d.in_index < kDSP1BufferSize); // parameters are expected only while in_index + in_count fit
    d.parameters[d.in_index++] = byte;
    d.first_parameter = 0;
    if (d.in_count != 0 && --d.in_count == 0) Execute();
}

uint8_t Kq7DSP1Read(uint16_t address)
{
    SDSP1& d = DSP1;
    if (address >= DSPLayout.boundary) return 0x80;
    if (d.out_count == 0) return 0xFF;
    uint8_t byte;
    if (d.command == 0x1F)
        byte = static_cast<uint8_t>(DSP1DataROM[d.out_index >> 1] >> (8 * (d.out_index & 1)));
    else
        byte = d.output[d.out_index];
    d.out_index++;
    d.out_count--;
    d.waiting4command = 1;
    if (d.out_count == 0 && IsRaster(d.command))
    {
        d.out_index = 0;
        EmitRasterLine();
    }
    return byte;
}

void Kq7DSP1Reset()
{
    DSP1 = SDSP1{};
    DSP1.waiting4command = 1;
    DSP1.first_parameter = 1;
}

bool Kq7DSP1SnapshotValid(const SDSP1& decoded)
{
    const uint64_t outLimit = decoded.command == 0x1F ? kDSP1DataROMBytes : kDSP1BufferSize;
    const uint64_t inIndex = decoded.in_index, inCount = decoded.in_count;
    const uint64_t outIndex = decoded.out_index, outCount = decoded.out_count;
    if (inIndex > kDSP1BufferSize || inIndex + inCount > kDSP1BufferSize || outIndex + outCount > outLimit)
        return false;
    // The aliases are turned into their commands as they are written, so the chip never holds them.
    if (decoded.command < 0x40 && Alias(decoded.command) != decoded.command) return false;
    // Between commands the chip waits for a command byte; otherwise it is owed parameter bytes.
    return decoded.waiting4command == 1 || (decoded.waiting4command == 0 && inCount != 0);
}
