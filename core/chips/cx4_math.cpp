// The Cx4's numbers: the 512-step trigonometric tables, the geometry routines on Cx4Math and the commands
// that compute products, roots, angles and span tables. Floating point is double precision in the written
// order of operations; every double becomes an integer through the saturating conversion.
#include "core/chips/cx4.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/fpconvert.h"

// Each command byte passed to Kq7C4MathCommand picks one handler, which takes its operands from
// the cells around $7F80 through the cx4 accessors and writes its results back there, often over
// its own operands. Table-driven handlers compute directly; the others load Cx4Math, call a Kq7C4
// routine that works in place on those fields, and copy the fields out. Cx4Math is therefore
// shared scratch state, and a routine's input fields must be set before it is called. The
// trigonometric tables are built once, during static initialisation.
SCx4Math Cx4Math;

namespace
{

std::array<int16_t, 512> MakeCosineTable()
{
    std::array<int16_t, 512> table{};
    for (int i = 0; i < 512; i++)
    {
        // Entry 0 comes out as 32768, which int16_t cannot hold. The clamp to 32767 also keeps the
        // sine * 65536 in Slope inside 32 bits.
        const int32_t v = Kq7DoubleToInt32(32768.0 * std::cos(2.0 * std::numbers::pi * i / 512.0));
        table[i] = static_cast<int16_t>(std::clamp(v, -32767, 32767));
    }
    return table;
}

std::array<int16_t, 512> MakeSineTable(const std::array<int16_t, 512>& cosine)
{
    // Sine is cosine a quarter turn (128 steps) earlier, and the mask wraps negative indices:
    // entry 0 reads cosine[384], which is 0, and entry 128 reads cosine[0], which is 32767.
    std::array<int16_t, 512> table{};
    for (int i = 0; i < 512; i++)
        table[i] = cosine[(i - 128) & 511];
    return table;
}

// Toward zero, saturating, NaN to 0; the cell keeps the low 16 bits.
inline int16_t Trunc16(double value) { return static_cast<int16_t>(Kq7DoubleToInt32(value)); }

// A byte angle (128 a turn) in radians.
inline double ByteAngle(int16_t a) { return ((a * -3.14159265) * 2) * (1.0 / 128); }

struct Rotated
{
    double x, y, z;
};

// Rotation about the X axis, then Y, then Z, by the angle cells; z0 is the point's depth as given.
Rotated Rotate(double x, double y, double z0)
{
    const SCx4Math& m = Cx4Math;
    double c = std::cos(ByteAngle(m.AngleX)), s = std::sin(ByteAngle(m.AngleX));
    // y1 takes no part in the Y rotation and is held until the Z rotation, while z1 feeds the Y
    // rotation.
    const double y1 = y * c - z0 * s;
    const double z1 = y * s + z0 * c;
    c = std::cos(ByteAngle(m.AngleY));
    s = std::sin(ByteAngle(m.AngleY));
    const double x1 = x * c + z1 * s;
    const double z2 = z1 * c - x * s;
    c = std::cos(ByteAngle(m.AngleZ));
    s = std::sin(ByteAngle(m.AngleZ));
    const double x2 = x1 * c - y1 * s;
    const double y2 = x1 * s + y1 * c;
    return {x2, y2, z2};
}

// Masking the high byte to one bit bounds the result to 0-511, so it can index the 512-entry
// tables unchecked.
inline uint16_t Angle9(uint32_t address) { return static_cast<uint16_t>(cx4::Byte(address) | (cx4::Byte(address + 1) & 1) << 8); }

// (x, y) of a 9-bit angle and a radius, 32-bit signed products.
void PolarSigned()
{
    const uint16_t angle = Angle9(0x7F80);
    const int32_t radius = cx4::SignedWord(0x7F83);
    const int32_t p = radius * Cx4CosineTable[angle];
    const int32_t q = radius * Cx4SineTable[angle];
    const int32_t t = q >> 15;
    cx4::SetLong(0x7F86, static_cast<uint32_t>(p >> 15));
    // Only the y result is shortened, by 1/64. Radius 256 at angle 128 gives t = 255, and 255 - 3
    // = 252 is stored.
    cx4::SetLong(0x7F89, static_cast<uint32_t>(t - (t >> 6)));
}

void PolarUnsigned()
{
    const uint16_t angle = Angle9(0x7F80);
    const int32_t radius = cx4::Word(0x7F83);
    // Shifting by 7 instead of 15 leaves eight fraction bits. Even radius 65535 times 32767 still
    // fits a signed 32-bit product.
    cx4::SetLong(0x7F86, static_cast<uint32_t>((Cx4CosineTable[angle] * radius) >> 7));
    cx4::SetLong(0x7F89, static_cast<uint32_t>((Cx4SineTable[angle] * radius) >> 7));
}

void Propulsion()
{
    const uint32_t divisor = cx4::Word(0x7F83);
    uint32_t p = 0;
    // The reciprocal is truncated before the multiplication, so the order affects the result: 3 *
    // (65536 / 3) is 65535, not 65536. A zero divisor leaves p at 0.
    if (divisor != 0)
        p = cx4::Word(0x7F81) * (0x10000u / divisor);
    cx4::SetByte(0x7F80, static_cast<uint8_t>(p >> 8));
    cx4::SetByte(0x7F81, static_cast<uint8_t>(p >> 16));
}

void SetVectorLength()
{
    Cx4Math.VectorX = cx4::SignedWord(0x7F80);
    Cx4Math.VectorY = cx4::SignedWord(0x7F83);
    Cx4Math.Length = cx4::SignedWord(0x7F86);
    Kq7C4ScaleVector();
    cx4::SetWord(0x7F89, static_cast<uint16_t>(Cx4Math.VectorX));
    cx4::SetWord(0x7F8C, static_cast<uint16_t>(Cx4Math.VectorY));
}

void Distance()
{
    Cx4Math.VectorX = cx4::SignedWord(0x7F80);
    Cx4Math.VectorY = cx4::SignedWord(0x7F83);
    const double x = Cx4Math.VectorX, y = Cx4Math.VectorY;
    // The root can reach 46340, which turns negative in DistanceOut; the cast to uint16_t on the
    // way out restores the unsigned value.
    Cx4Math.DistanceOut = Trunc16(std::sqrt(x * x + y * y));
    cx4::SetWord(0x7F80, static_cast<uint16_t>(Cx4Math.DistanceOut));
}

void Arctangent()
{
    Cx4Math.VectorX = cx4::SignedWord(0x7F80);
    Cx4Math.VectorY = cx4::SignedWord(0x7F83);
    Kq7C4Arctan();
    cx4::SetWord(0x7F86, static_cast<uint16_t>(Cx4Math.AngleOut));
}

// The slope of a 9-bit angle as 16.16: sine / cosine, or the largest negative value straight up or down.
int32_t Slope(uint16_t angle)
{
    const int32_t cosine = Cx4CosineTable[angle];
    // The table's cosine is 0 at a quarter and three quarters of a turn, so this test also
    // prevents a division by zero. Angle 64 has equal sine and cosine and yields 65536, a slope of
    // 1.0.
    if (angle == 0x080 || angle == 0x180 || cosine == 0)
        return INT32_MIN;
    return Cx4SineTable[angle] * 65536 / cosine;
}

// 225 lines of left and right edges at $6800 and $6900.
void SpanTable()
{
    // The slopes are held unsigned so that the per-line product wraps instead of overflowing a
    // signed integer.
    const uint32_t t1 = static_cast<uint32_t>(Slope(Angle9(0x7F8C)));
    const uint32_t t2 = static_cast<uint32_t>(Slope(Angle9(0x7F8F)));
    const int32_t centre = cx4::Word(0x7F86), origin = cx4::Word(0x7F80), width = cx4::Word(0x7F93);
    // j is the line's distance from the point where the edges start. If it begins at -100, the
    // first 100 lines get the empty span.
    int32_t j = static_cast<int16_t>(cx4::Word(0x7F83) - cx4::Word(0x7F89));
    for (uint32_t i = 0; i <= 224; i++, j++)
    {
        // A left edge greater than the right one marks an empty line; 1 and 0 are used here and
        // when both edges fall left of the screen, 255 and 254 when both fall beyond 255.
        int32_t left = 1, right = 0;
        if (j >= 0)
        {
            const uint32_t uj = static_cast<uint32_t>(j);
            // With centre 128, origin 0, slope 65536 and j = 10, the left edge is 138.
            const int16_t l = static_cast<int16_t>(centre + (static_cast<int32_t>(uj * t1) >> 16) - origin);
            const int16_t r = static_cast<int16_t>(centre + (static_cast<int32_t>(uj * t2) >> 16) - origin + width);
            const int32_t clipped = r < 0 ? 0 : r;
            if (l < 0)
            {
                left = r < 0 ? 1 : 0;
                right = std::min(clipped, 255);
            }
            else if (l <= 255)
            {
                left = l;
                right = std::min(clipped, 255);
            }
            else
            {
                left = 255;
                right = clipped > 255 ? 254 : clipped;
            }
        }
        cx4::SetByte(0x6800 + i, static_cast<uint8_t>(left));
        cx4::SetByte(0x6900 + i, static_cast<uint8_t>(right));
    }
}

void Multiply()
{
    const uint64_t product = uint64_t{cx4::Long(0x7F80)} * cx4::Long(0x7F83);
    cx4::SetLong(0x7F80, static_cast<uint32_t>(product));
}

void RotateAndScale()
{
    Cx4Math.X = cx4::SignedWord(0x7F81);
    Cx4Math.Y = cx4::SignedWord(0x7F84);
    Cx4Math.Z = cx4::SignedWord(0x7F87);
    // The angles are read as unsigned bytes, unlike the sign-extended coordinates and scale.
    Cx4Math.AngleX = cx4::Byte(0x7F89);
    Cx4Math.AngleY = cx4::Byte(0x7F8A);
    Cx4Math.AngleZ = cx4::Byte(0x7F8B);
    Cx4Math.Scale = cx4::SignedWord(0x7F90);
    Kq7C4RotatePoint();
    cx4::SetWord(0x7F80, static_cast<uint16_t>(Cx4Math.X));
    cx4::SetWord(0x7F83, static_cast<uint16_t>(Cx4Math.Y));
}

void Sum()
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 0x800; i++)
        sum += Memory.C4RAM[i];
    // The full sum is at most 2048 * 255 = 522240, so it cannot overflow before being cut to 16
    // bits.
    cx4::SetWord(0x7F80, sum & 0xFFFF);
}

void Square()
{
    const uint32_t raw = cx4::Long(0x7F80);
    // Moving bit 23 into the sign position and shifting back sign-extends the 24-bit operand:
    // 0xFFFFFF becomes -1. The largest square, 2^46, fits the six bytes written below.
    const int64_t value = static_cast<int32_t>(raw << 8) >> 8;
    const uint64_t square = static_cast<uint64_t>(value * value);
    for (uint32_t i = 0; i < 6; i++)
        cx4::SetByte(0x7F83 + i, static_cast<uint8_t>(square >> (8 * i)));
}

void LoadConstants()
{
    for (uint32_t i = 0; i < Cx4ConstantTable.size(); i++)
        Memory.C4RAM[i] = Cx4ConstantTable[i];
}

} // namespace

const std::array<int16_t, 512> Cx4CosineTable = MakeCosineTable();
// This must stay after the cosine table, because initialisation within a file follows definition
// order and the sine is copied from it.
const std::array<int16_t, 512> Cx4SineTable = MakeSineTable(Cx4CosineTable);
const std::array<uint8_t, 48> Cx4ConstantTable = {
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
    0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0xFF, 0x7F,
    0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x00};

void Kq7C4TransformPoint()
{
    SCx4Math& m = Cx4Math;
    // Depth is taken relative to 149 for the rotation and restored in the divisor. With zero
    // angles, X = 101, Z = 298 and Scale = 144, X becomes 50.5, truncated to 50.
    const Rotated r = Rotate(m.X, m.Y, m.Z - 149.0);
    const double d = (r.z + 149) * 144;
    m.X = Trunc16(((r.x * m.Scale) / d) * 149);
    m.Y = Trunc16(((r.y * m.Scale) / d) * 149);
}

void Kq7C4RotatePoint()
{
    SCx4Math& m = Cx4Math;
    const Rotated r = Rotate(m.X, m.Y, m.Z);
    // Scale has eight fraction bits, so 256 means 1.0. Z is left unrotated in Cx4Math.
    m.X = Trunc16((r.x * m.Scale) * (1.0 / 256));
    m.Y = Trunc16((r.y * m.Scale) * (1.0 / 256));
}

void Kq7C4LineSteps()
{
    SCx4Math& m = Cx4Math;
    // AngleX and AngleY hold the line's end point here, not angles, and AngleZ receives the point
    // count.
    const int16_t dx = static_cast<int16_t>(m.AngleX - m.X);
    const int16_t dy = static_cast<int16_t>(m.AngleY - m.Y);
    const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // These assignments survive only for a zero-length line, which ends with zero steps and a
    // count of 0; the other branches overwrite both.
    m.X = dx;
    m.Y = dy;
    if (ady < adx)
    {
        // The longer axis advances by 256, one whole unit, per point and the shorter by a fraction
        // of it. From (0, 0) to (10, 5) gives 11 points with steps 256 and 128. Equal lengths go
        // to the last branch.
        m.AngleZ = static_cast<int16_t>(adx + 1);
        m.Y = Trunc16(dy * 256.0 / adx);
        m.X = static_cast<int16_t>(dx < 0 ? -0x100 : 0x100);
    }
    else if (dy == 0)
        m.AngleZ = 0;
    else
    {
        m.AngleZ = static_cast<int16_t>(ady + 1);
        m.X = Trunc16(dx * 256.0 / ady);
        m.Y = static_cast<int16_t>(dy < 0 ? -0x100 : 0x100);
    }
}

void Kq7C4Arctan()
{
    SCx4Math& m = Cx4Math;
    // The arctangent covers only half a turn, so a negative X adds 256 and the mask wraps
    // negatives: (1, -1) gives -64, stored as 448, and (-1, 1) gives 192. With X zero, a zero Y is
    // treated like a negative one and gives 0x180.
    if (m.VectorX != 0)
    {
        const int32_t angle = Kq7DoubleToInt32(std::atan(static_cast<double>(m.VectorY) / m.VectorX) / 6.2831853 * 512);
        m.AngleOut = static_cast<int16_t>((angle + (m.VectorX < 0 ? 256 : 0)) & 0x1FF);
    }
    else
        m.AngleOut = static_cast<int16_t>(m.VectorY >= 1 ? 0x80 : 0x180);
}

void Kq7C4ScaleVector()
{
    SCx4Math& m = Cx4Math;
    const double x = m.VectorX, y = m.VectorY;
    // A zero vector divides by zero here, but multiplying the quotient by zero gives NaN, which
    // Trunc16 turns into 0.
    const double t = m.Length / std::sqrt(y * y + x * x);
    // The two axes shrink by different factors: (300, 400) at length 100 becomes (58, 79).
    m.VectorX = Trunc16(x * t * 0.98);
    m.VectorY = Trunc16(t * y * 0.99);
}

bool Kq7C4MathCommand(uint8_t command)
{
    // False tells the caller that the command is not handled here and that nothing was changed.
    switch (command)
    {
    case 0x05: Propulsion(); break;
    case 0x0D: SetVectorLength(); break;
    case 0x10: PolarSigned(); break;
    case 0x13: PolarUnsigned(); break;
    case 0x15: Distance(); break;
    case 0x1F: Arctangent(); break;
    case 0x22: SpanTable(); break;
    case 0x25: Multiply(); break;
    case 0x2D: RotateAndScale(); break;
    case 0x40: Sum(); break;
    case 0x54: Square(); break;
    case 0x5C: LoadConstants(); break;
    default: return false;
    }
    return true;
}
