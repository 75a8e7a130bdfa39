// The DSP-1: a fixed-point maths coprocessor for 3-D geometry and the per-line Mode 7 matrix of perspective
// ground planes. The main CPU writes a command byte and its parameters as little-endian words to the data
// register and reads the results back as little-endian words; every command completes inside the write of
// its last parameter byte.
//
// dsp1.cpp holds the record, the byte protocol and the command table; dsp1_math.cpp the fixed-point routines,
// the tables and the four projection commands (02, 0A, 06, 0E).
//
// Arithmetic: values are 16-bit two's complement (Q15 for sines, cosines and matrix elements); a product of
// two 16-bit values is formed at 32 bits and ">> 15" shifts it arithmetically; sums of products wrap at 32
// bits; every value stored or handed out keeps its low 16 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/snapshot.h"

struct SDSP1
{
    uint8_t waiting4command; // 1: the next data-register write is a command byte
    uint8_t first_parameter; // informational: no effect on the protocol
    uint8_t command;         // current command, 17/37/3F already turned into 1F and 2A/3A into 1A
    uint32_t in_count;       // parameter bytes still expected
    uint32_t in_index;       // next free byte of parameters
    uint32_t out_count;      // result bytes still to be read
    uint32_t out_index;      // next result byte: of output, or of the data ROM under command 1F
    uint8_t parameters[512];
    uint8_t output[512];

    // Projection state, written by command 02 only.
    int16_t CentreX, CentreY, VOffset, VPlane_C, VPlane_E, SinAas, CosAas, SinAzs, CosAzs, SinAZS, CosAZS,
        SecAZS_C1, SecAZS_E1, SecAZS_C2, SecAZS_E2, Nx, Ny, Nz, Gx, Gy, Gz, C_Les, E_Les, G_Les;

    // Attitude matrices (row, column), set by 01, 11 and 21.
    int16_t matrixA[3][3];
    int16_t matrixB[3][3];
    int16_t matrixC[3][3];

    // The inputs and outputs of the last command of each kind.
    int16_t Op00Multiplicand, Op00Multiplier, Op00Result;
    int16_t Op20Multiplicand, Op20Multiplier, Op20Result;
    int16_t Op10Coefficient, Op10Exponent, Op10CoefficientR, Op10ExponentR;
    int16_t Op04Angle, Op04Radius, Op04Sin, Op04Cos;
    int16_t Op0CA, Op0CX1, Op0CY1, Op0CX2, Op0CY2;
    int16_t Op02FX, Op02FY, Op02FZ, Op02LFE, Op02LES, Op02AAS, Op02AZS, Op02VOF, Op02VVA, Op02CX, Op02CY;
    int16_t Op0AVS, Op0AA, Op0AB, Op0AC, Op0AD;
    int16_t Op06X, Op06Y, Op06Z, Op06H, Op06V, Op06M;
    int16_t Op01m, Op01Zr, Op01Xr, Op01Yr;
    int16_t Op11m, Op11Zr, Op11Xr, Op11Yr;
    int16_t Op21m, Op21Zr, Op21Xr, Op21Yr;
    int16_t Op0DX, Op0DY, Op0DZ, Op0DF, Op0DL, Op0DU;
    int16_t Op1DX, Op1DY, Op1DZ, Op1DF, Op1DL, Op1DU;
    int16_t Op2DX, Op2DY, Op2DZ, Op2DF, Op2DL, Op2DU;
    int16_t Op03F, Op03L, Op03U, Op03X, Op03Y, Op03Z;
    int16_t Op13F, Op13L, Op13U, Op13X, Op13Y, Op13Z;
    int16_t Op23F, Op23L, Op23U, Op23X, Op23Y, Op23Z;
    int16_t Op14Zr, Op14Xr, Op14Yr, Op14U, Op14F, Op14L, Op14Zrr, Op14Xrr, Op14Yrr;
    int16_t Op0EH, Op0EV, Op0EX, Op0EY;
    int16_t Op0BX, Op0BY, Op0BZ, Op0BS;
    int16_t Op1BX, Op1BY, Op1BZ, Op1BS;
    int16_t Op2BX, Op2BY, Op2BZ, Op2BS;
    int16_t Op28X, Op28Y, Op28Z, Op28R;
    int16_t Op1CX, Op1CY, Op1CZ, Op1CXBR, Op1CYBR, Op1CZBR, Op1CXAR, Op1CYAR, Op1CZAR, Op1CX1, Op1CY1, Op1CZ1,
        Op1CX2, Op1CY2, Op1CZ2;
    int16_t Op0FRamsize, Op0FPass;
    int16_t Op2FUnknown, Op2FSize;
    int16_t Op08X, Op08Y, Op08Z, Op08Ll, Op08Lh;
    int16_t Op18X, Op18Y, Op18Z, Op18R, Op18D;
    int16_t Op38X, Op38Y, Op38Z, Op38R, Op38D;
};

extern SDSP1 DSP1;

// Bytes of the two buffers, and of the data ROM that command 1F hands out.
constexpr uint32_t kDSP1BufferSize = sizeof(SDSP1::output);
constexpr uint32_t kDSP1DataROMWords = 1024;
constexpr uint32_t kDSP1DataROMBytes = 2 * kDSP1DataROMWords;

// The chip's data ROM, the sine table (a quarter turn is 64 entries), the interpolation steps of the sine
// (entry k: k/65536 of a turn in Q15) and the largest zenith angle command 02 admits per exponent of the
// screen-plane distance.
extern const std::array<uint16_t, kDSP1DataROMWords> DSP1DataROM;
extern const std::array<int16_t, 256> DSP1SineTable;
extern const std::array<int16_t, 256> DSP1MulTable;
extern const std::array<uint16_t, 16> DSP1MaxAZSExp;

// A mantissa and an exponent: c x 2^e in Q15.
struct DSP1Float
{
    int16_t c;
    int16_t e;
};

// Sine and cosine of an angle (65536 units a turn), Q15.
int16_t Kq7DSP1Sin(int16_t angle);
int16_t Kq7DSP1Cos(int16_t angle);
// (ic, ie) with ic x 2^ie close to 1 / (c x 2^e); a zero mantissa gives (0x7FFF, 47).
DSP1Float Kq7DSP1Inverse(int16_t c, int16_t e);
// m shifted left until bit 14 differs from the sign, at most 15 times; the exponent falls by the shifts.
DSP1Float Kq7DSP1Normalize(int16_t m, int16_t e);
// A normalised 16-bit mantissa of p >> 15 and the count of left shifts applied (0-30).
DSP1Float Kq7DSP1NormalizeDouble(int32_t p);
// c x 2^e saturated to +-32767; exponents below -15 give 0.
int16_t Kq7DSP1Truncate(int16_t c, int16_t e);

// The projection commands, on the record's fields: 02 from Op02FX ... Op02AZS; 06 from Op06X/Y/Z; 0E from
// Op0EH/V; the raster line from Op0AVS (which it advances by one), into Op0AA ... Op0AD.
void Kq7DSP1ProjectionParameters();
void Kq7DSP1RasterLine();
void Kq7DSP1ObjectProjection();
void Kq7DSP1ScreenToGround();

// Clears the record and leaves the chip waiting for a command with nothing pending.
void Kq7DSP1Reset();

// Snapshots: a decoded block is acceptable when every index and count stays inside its buffer (under
// command 1F the results run over the 2,048 bytes of the data ROM), the command is not one of the aliases
// (17, 37, 3F, 2A, 3A) and the chip is either waiting for a command or owed parameter bytes.
bool Kq7DSP1SnapshotValid(const SDSP1& decoded);

// ---- Snapshot block DP1 ----

// The record's fields in the block's order; the three matrices travel row by row, interleaved (row i of A,
// of B, of C).
inline constexpr auto SnapshotFields_DP1 = []
{
    SnapshotTable<194> t;
    t.Int(KQ7_SNAP(SDSP1, waiting4command));
    t.Int(KQ7_SNAP(SDSP1, first_parameter));
    t.Int(KQ7_SNAP(SDSP1, command));
    t.Int(KQ7_SNAP(SDSP1, in_count));
    t.Int(KQ7_SNAP(SDSP1, in_index));
    t.Int(KQ7_SNAP(SDSP1, out_count));
    t.Int(KQ7_SNAP(SDSP1, out_index));
    t.Array(KQ7_SNAP_ARRAY(SDSP1, parameters));
    t.Array(KQ7_SNAP_ARRAY(SDSP1, output));
    t.Int(KQ7_SNAP(SDSP1, CentreX));
    t.Int(KQ7_SNAP(SDSP1, CentreY));
    t.Int(KQ7_SNAP(SDSP1, VOffset));
    t.Int(KQ7_SNAP(SDSP1, VPlane_C));
    t.Int(KQ7_SNAP(SDSP1, VPlane_E));
    t.Int(KQ7_SNAP(SDSP1, SinAas));
    t.Int(KQ7_SNAP(SDSP1, CosAas));
    t.Int(KQ7_SNAP(SDSP1, SinAzs));
    t.Int(KQ7_SNAP(SDSP1, CosAzs));
    t.Int(KQ7_SNAP(SDSP1, SinAZS));
    t.Int(KQ7_SNAP(SDSP1, CosAZS));
    t.Int(KQ7_SNAP(SDSP1, SecAZS_C1));
    t.Int(KQ7_SNAP(SDSP1, SecAZS_E1));
    t.Int(KQ7_SNAP(SDSP1, SecAZS_C2));
    t.Int(KQ7_SNAP(SDSP1, SecAZS_E2));
    t.Int(KQ7_SNAP(SDSP1, Nx));
    t.Int(KQ7_SNAP(SDSP1, Ny));
    t.Int(KQ7_SNAP(SDSP1, Nz));
    t.Int(KQ7_SNAP(SDSP1, Gx));
    t.Int(KQ7_SNAP(SDSP1, Gy));
    t.Int(KQ7_SNAP(SDSP1, Gz));
    t.Int(KQ7_SNAP(SDSP1, C_Les));
    t.Int(KQ7_SNAP(SDSP1, E_Les));
    t.Int(KQ7_SNAP(SDSP1, G_Les));
    constexpr int32_t kRowBytes = static_cast<int32_t>(sizeof(SDSP1::matrixA[0]));
    for (int i = 0; i < 3; i++)
    {
        t.Array(static_cast<int32_t>(offsetof(SDSP1, matrixA)) + i * kRowBytes, 2, 3,
                SnapshotFieldName("matrixA", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP1, matrixB)) + i * kRowBytes, 2, 3,
                SnapshotFieldName("matrixB", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP1, matrixC)) + i * kRowBytes, 2, 3,
                SnapshotFieldName("matrixC", i, ""));
    }
    t.Int(KQ7_SNAP(SDSP1, Op00Multiplicand));
    t.Int(KQ7_SNAP(SDSP1, Op00Multiplier));
    t.Int(KQ7_SNAP(SDSP1, Op00Result));
    t.Int(KQ7_SNAP(SDSP1, Op20Multiplicand));
    t.Int(KQ7_SNAP(SDSP1, Op20Multiplier));
    t.Int(KQ7_SNAP(SDSP1, Op20Result));
    t.Int(KQ7_SNAP(SDSP1, Op10Coefficient));
    t.Int(KQ7_SNAP(SDSP1, Op10Exponent));
    t.Int(KQ7_SNAP(SDSP1, Op10CoefficientR));
    t.Int(KQ7_SNAP(SDSP1, Op10ExponentR));
    t.Int(KQ7_SNAP(SDSP1, Op04Angle));
    t.Int(KQ7_SNAP(SDSP1, Op04Radius));
    t.Int(KQ7_SNAP(SDSP1, Op04Sin));
    t.Int(KQ7_SNAP(SDSP1, Op04Cos));
    t.Int(KQ7_SNAP(SDSP1, Op0CA));
    t.Int(KQ7_SNAP(SDSP1, Op0CX1));
    t.Int(KQ7_SNAP(SDSP1, Op0CY1));
    t.Int(KQ7_SNAP(SDSP1, Op0CX2));
    t.Int(KQ7_SNAP(SDSP1, Op0CY2));
    t.Int(KQ7_SNAP(SDSP1, Op02FX));
    t.Int(KQ7_SNAP(SDSP1, Op02FY));
    t.Int(KQ7_SNAP(SDSP1, Op02FZ));
    t.Int(KQ7_SNAP(SDSP1, Op02LFE));
    t.Int(KQ7_SNAP(SDSP1, Op02LES));
    t.Int(KQ7_SNAP(SDSP1, Op02AAS));
    t.Int(KQ7_SNAP(SDSP1, Op02AZS));
    t.Int(KQ7_SNAP(SDSP1, Op02VOF));
    t.Int(KQ7_SNAP(SDSP1, Op02VVA));
    t.Int(KQ7_SNAP(SDSP1, Op02CX));
    t.Int(KQ7_SNAP(SDSP1, Op02CY));
    t.Int(KQ7_SNAP(SDSP1, Op0AVS));
    t.Int(KQ7_SNAP(SDSP1, Op0AA));
    t.Int(KQ7_SNAP(SDSP1, Op0AB));
    t.Int(KQ7_SNAP(SDSP1, Op0AC));
    t.Int(KQ7_SNAP(SDSP1, Op0AD));
    t.Int(KQ7_SNAP(SDSP1, Op06X));
    t.Int(KQ7_SNAP(SDSP1, Op06Y));
    t.Int(KQ7_SNAP(SDSP1, Op06Z));
    t.Int(KQ7_SNAP(SDSP1, Op06H));
    t.Int(KQ7_SNAP(SDSP1, Op06V));
    t.Int(KQ7_SNAP(SDSP1, Op06M));
    t.Int(KQ7_SNAP(SDSP1, Op01m));
    t.Int(KQ7_SNAP(SDSP1, Op01Zr));
    t.Int(KQ7_SNAP(SDSP1, Op01Xr));
    t.Int(KQ7_SNAP(SDSP1, Op01Yr));
    t.Int(KQ7_SNAP(SDSP1, Op11m));
    t.Int(KQ7_SNAP(SDSP1, Op11Zr));
    t.Int(KQ7_SNAP(SDSP1, Op11Xr));
    t.Int(KQ7_SNAP(SDSP1, Op11Yr));
    t.Int(KQ7_SNAP(SDSP1, Op21m));
    t.Int(KQ7_SNAP(SDSP1, Op21Zr));
    t.Int(KQ7_SNAP(SDSP1, Op21Xr));
    t.Int(KQ7_SNAP(SDSP1, Op21Yr));
    t.Int(KQ7_SNAP(SDSP1, Op0DX));
    t.Int(KQ7_SNAP(SDSP1, Op0DY));
    t.Int(KQ7_SNAP(SDSP1, Op0DZ));
    t.Int(KQ7_SNAP(SDSP1, Op0DF));
    t.Int(KQ7_SNAP(SDSP1, Op0DL));
    t.Int(KQ7_SNAP(SDSP1, Op0DU));
    t.Int(KQ7_SNAP(SDSP1, Op1DX));
    t.Int(KQ7_SNAP(SDSP1, Op1DY));
    t.Int(KQ7_SNAP(SDSP1, Op1DZ));
    t.Int(KQ7_SNAP(SDSP1, Op1DF));
    t.Int(KQ7_SNAP(SDSP1, Op1DL));
    t.Int(KQ7_SNAP(SDSP1, Op1DU));
    t.Int(KQ7_SNAP(SDSP1, Op2DX));
    t.Int(KQ7_SNAP(SDSP1, Op2DY));
    t.Int(KQ7_SNAP(SDSP1, Op2DZ));
    t.Int(KQ7_SNAP(SDSP1, Op2DF));
    t.Int(KQ7_SNAP(SDSP1, Op2DL));
    t.Int(KQ7_SNAP(SDSP1, Op2DU));
    t.Int(KQ7_SNAP(SDSP1, Op03F));
    t.Int(KQ7_SNAP(SDSP1, Op03L));
    t.Int(KQ7_SNAP(SDSP1, Op03U));
    t.Int(KQ7_SNAP(SDSP1, Op03X));
    t.Int(KQ7_SNAP(SDSP1, Op03Y));
    t.Int(KQ7_SNAP(SDSP1, Op03Z));
    t.Int(KQ7_SNAP(SDSP1, Op13F));
    t.Int(KQ7_SNAP(SDSP1, Op13L));
    t.Int(KQ7_SNAP(SDSP1, Op13U));
    t.Int(KQ7_SNAP(SDSP1, Op13X));
    t.Int(KQ7_SNAP(SDSP1, Op13Y));
    t.Int(KQ7_SNAP(SDSP1, Op13Z));
    t.Int(KQ7_SNAP(SDSP1, Op23F));
    t.Int(KQ7_SNAP(SDSP1, Op23L));
    t.Int(KQ7_SNAP(SDSP1, Op23U));
    t.Int(KQ7_SNAP(SDSP1, Op23X));
    t.Int(KQ7_SNAP(SDSP1, Op23Y));
    t.Int(KQ7_SNAP(SDSP1, Op23Z));
    t.Int(KQ7_SNAP(SDSP1, Op14Zr));
    t.Int(KQ7_SNAP(SDSP1, Op14Xr));
    t.Int(KQ7_SNAP(SDSP1, Op14Yr));
    t.Int(KQ7_SNAP(SDSP1, Op14U));
    t.Int(KQ7_SNAP(SDSP1, Op14F));
    t.Int(KQ7_SNAP(SDSP1, Op14L));
    t.Int(KQ7_SNAP(SDSP1, Op14Zrr));
    t.Int(KQ7_SNAP(SDSP1, Op14Xrr));
    t.Int(KQ7_SNAP(SDSP1, Op14Yrr));
    t.Int(KQ7_SNAP(SDSP1, Op0EH));
    t.Int(KQ7_SNAP(SDSP1, Op0EV));
    t.Int(KQ7_SNAP(SDSP1, Op0EX));
    t.Int(KQ7_SNAP(SDSP1, Op0EY));
    t.Int(KQ7_SNAP(SDSP1, Op0BX));
    t.Int(KQ7_SNAP(SDSP1, Op0BY));
    t.Int(KQ7_SNAP(SDSP1, Op0BZ));
    t.Int(KQ7_SNAP(SDSP1, Op0BS));
    t.Int(KQ7_SNAP(SDSP1, Op1BX));
    t.Int(KQ7_SNAP(SDSP1, Op1BY));
    t.Int(KQ7_SNAP(SDSP1, Op1BZ));
    t.Int(KQ7_SNAP(SDSP1, Op1BS));
    t.Int(KQ7_SNAP(SDSP1, Op2BX));
    t.Int(KQ7_SNAP(SDSP1, Op2BY));
    t.Int(KQ7_SNAP(SDSP1, Op2BZ));
    t.Int(KQ7_SNAP(SDSP1, Op2BS));
    t.Int(KQ7_SNAP(SDSP1, Op28X));
    t.Int(KQ7_SNAP(SDSP1, Op28Y));
    t.Int(KQ7_SNAP(SDSP1, Op28Z));
    t.Int(KQ7_SNAP(SDSP1, Op28R));
    t.Int(KQ7_SNAP(SDSP1, Op1CX));
    t.Int(KQ7_SNAP(SDSP1, Op1CY));
    t.Int(KQ7_SNAP(SDSP1, Op1CZ));
    t.Int(KQ7_SNAP(SDSP1, Op1CXBR));
    t.Int(KQ7_SNAP(SDSP1, Op1CYBR));
    t.Int(KQ7_SNAP(SDSP1, Op1CZBR));
    t.Int(KQ7_SNAP(SDSP1, Op1CXAR));
    t.Int(KQ7_SNAP(SDSP1, Op1CYAR));
    t.Int(KQ7_SNAP(SDSP1, Op1CZAR));
    t.Int(KQ7_SNAP(SDSP1, Op1CX1));
    t.Int(KQ7_SNAP(SDSP1, Op1CY1));
    t.Int(KQ7_SNAP(SDSP1, Op1CZ1));
    t.Int(KQ7_SNAP(SDSP1, Op1CX2));
    t.Int(KQ7_SNAP(SDSP1, Op1CY2));
    t.Int(KQ7_SNAP(SDSP1, Op1CZ2));
    t.Int(KQ7_SNAP(SDSP1, Op0FRamsize));
    t.Int(KQ7_SNAP(SDSP1, Op0FPass));
    t.Int(KQ7_SNAP(SDSP1, Op2FUnknown));
    t.Int(KQ7_SNAP(SDSP1, Op2FSize));
    t.Int(KQ7_SNAP(SDSP1, Op08X));
    t.Int(KQ7_SNAP(SDSP1, Op08Y));
    t.Int(KQ7_SNAP(SDSP1, Op08Z));
    t.Int(KQ7_SNAP(SDSP1, Op08Ll));
    t.Int(KQ7_SNAP(SDSP1, Op08Lh));
    t.Int(KQ7_SNAP(SDSP1, Op18X));
    t.Int(KQ7_SNAP(SDSP1, Op18Y));
    t.Int(KQ7_SNAP(SDSP1, Op18Z));
    t.Int(KQ7_SNAP(SDSP1, Op18R));
    t.Int(KQ7_SNAP(SDSP1, Op18D));
    t.Int(KQ7_SNAP(SDSP1, Op38X));
    t.Int(KQ7_SNAP(SDSP1, Op38Y));
    t.Int(KQ7_SNAP(SDSP1, Op38Z));
    t.Int(KQ7_SNAP(SDSP1, Op38R));
    t.Int(KQ7_SNAP(SDSP1, Op38D));
    return t.Done();
}();

// ---- Pieces shared by the command code ----
namespace dsp1
{

// The low 16 bits of a value, signed.
constexpr int16_t Low16(int32_t v)
{
    return static_cast<int16_t>(v);
}

// a x b >> 15 kept to 16 bits; a and b fit in 17 bits (a negated 16-bit value), so the product fits in 32.
constexpr int16_t MulQ15(int32_t a, int32_t b)
{
    return static_cast<int16_t>((a * b) >> 15);
}

// Sums of 32-bit products wrap.
constexpr int32_t Add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

} // namespace dsp1
