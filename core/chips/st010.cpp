// The ST010: a maths chip working over the battery RAM it shares with the CPU. The CPU writes operands into
// the RAM, then through banks $68-$6F a command number at 0x020 and a start bit at 0x021 (both only once it
// has written to banks $60-$67); the command runs inside that write and leaves its results in the RAM.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cart/memmap.h"
#include "core/chips/seta.h"
#include "core/fpconvert.h"

// Kq7ST010Write fills this: control_enable opens the two registers and is never cleared here,
// op_reg holds a command number until it runs, and both op_reg and execute go back to 0 after a
// run.
SST010 ST010;

// clang-format off
const uint8_t ST010ArctanTable[32 * 32] = {
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
    128, 160, 173, 179, 182, 184, 185, 186, 187, 187, 188, 188, 189, 189, 189, 189, 189, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 191, 191, 191, 191,
    128, 147, 160, 168, 173, 176, 179, 181, 182, 183, 184, 185, 185, 186, 186, 187, 187, 187, 187, 188, 188, 188, 188, 188, 189, 189, 189, 189, 189, 189, 189, 189,
    128, 141, 152, 160, 166, 170, 173, 176, 177, 179, 180, 181, 182, 183, 183, 184, 184, 185, 185, 186, 186, 186, 186, 187, 187, 187, 187, 187, 188, 188, 188, 188,
    128, 138, 147, 154, 160, 165, 168, 171, 173, 175, 176, 178, 179, 180, 181, 181, 182, 183, 183, 184, 184, 184, 185, 185, 185, 186, 186, 186, 186, 186, 187, 187,
    128, 136, 144, 150, 155, 160, 164, 167, 169, 171, 173, 175, 176, 177, 178, 179, 180, 180, 181, 182, 182, 182, 183, 183, 184, 184, 184, 185, 185, 185, 185, 185,
    128, 135, 141, 147, 152, 156, 160, 163, 166, 168, 170, 172, 173, 174, 176, 176, 177, 178, 179, 180, 180, 181, 181, 182, 182, 182, 183, 183, 183, 184, 184, 184,
    128, 134, 139, 144, 149, 153, 157, 160, 163, 165, 167, 169, 170, 172, 173, 174, 175, 176, 177, 178, 178, 179, 179, 180, 180, 181, 181, 182, 182, 182, 183, 183,
    128, 133, 138, 143, 147, 151, 154, 157, 160, 162, 165, 166, 168, 170, 171, 172, 173, 174, 175, 176, 176, 177, 178, 178, 179, 179, 180, 180, 181, 181, 181, 181,
    128, 133, 137, 141, 145, 149, 152, 155, 158, 160, 160, 164, 166, 167, 169, 170, 171, 172, 173, 174, 175, 176, 176, 177, 177, 178, 178, 179, 179, 180, 180, 180,
    128, 132, 136, 140, 144, 147, 150, 153, 155, 158, 160, 162, 164, 165, 167, 168, 169, 170, 171, 172, 173, 174, 175, 175, 176, 176, 177, 178, 178, 178, 179, 179,
    128, 132, 135, 139, 142, 145, 148, 151, 154, 156, 158, 160, 162, 163, 165, 166, 167, 169, 170, 171, 172, 172, 173, 174, 174, 175, 176, 176, 177, 177, 178, 178,
    128, 131, 135, 138, 141, 144, 147, 150, 152, 154, 156, 158, 160, 162, 163, 165, 166, 167, 168, 169, 170, 171, 172, 172, 173, 174, 174, 175, 176, 176, 176, 177,
    128, 131, 134, 137, 140, 143, 146, 148, 150, 153, 155, 157, 158, 160, 162, 163, 164, 165, 167, 168, 169, 169, 170, 171, 172, 172, 173, 174, 174, 175, 175, 176,
    128, 131, 134, 137, 139, 142, 144, 147, 149, 151, 153, 155, 157, 158, 160, 161, 163, 164, 165, 166, 167, 168, 169, 170, 170, 171, 172, 173, 173, 174, 174, 175,
    128, 131, 133, 136, 139, 141, 144, 146, 148, 150, 152, 154, 155, 157, 159, 160, 161, 163, 164, 165, 166, 167, 168, 168, 169, 170, 171, 171, 172, 173, 173, 174,
    128, 131, 133, 136, 138, 140, 143, 145, 147, 149, 151, 153, 154, 156, 157, 159, 160, 161, 162, 163, 165, 165, 166, 167, 168, 169, 170, 170, 171, 171, 172, 173,
    128, 130, 133, 135, 137, 140, 142, 144, 146, 148, 150, 151, 153, 155, 156, 157, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 168, 169, 170, 170, 171, 172,
    128, 130, 133, 135, 137, 139, 141, 143, 145, 147, 149, 150, 152, 153, 155, 156, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 167, 168, 169, 169, 170, 171,
    128, 130, 132, 134, 136, 138, 140, 142, 144, 146, 148, 149, 151, 152, 154, 155, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 166, 167, 168, 168, 169, 170,
    128, 130, 132, 134, 136, 138, 140, 142, 144, 145, 147, 148, 150, 151, 153, 154, 155, 157, 158, 159, 160, 161, 162, 163, 164, 165, 165, 166, 167, 167, 168, 169,
    128, 130, 132, 134, 136, 138, 139, 141, 143, 144, 146, 148, 149, 151, 152, 153, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 164, 165, 166, 166, 167, 168,
    128, 130, 132, 134, 135, 137, 139, 141, 142, 144, 145, 147, 148, 150, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 163, 164, 165, 166, 166, 167,
    128, 130, 132, 133, 135, 137, 138, 140, 142, 143, 145, 146, 148, 149, 150, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 162, 163, 164, 165, 165, 166,
    128, 130, 131, 133, 135, 136, 138, 140, 141, 143, 144, 146, 147, 148, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 162, 163, 164, 165, 165,
    128, 130, 131, 133, 134, 136, 138, 139, 141, 142, 144, 145, 146, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 162, 163, 164, 164,
    128, 130, 131, 133, 134, 136, 137, 139, 140, 142, 143, 144, 146, 147, 148, 149, 150, 152, 153, 154, 155, 156, 157, 158, 158, 159, 160, 161, 162, 162, 163, 164,
    128, 130, 131, 133, 134, 135, 137, 138, 140, 141, 142, 144, 145, 146, 147, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 158, 159, 160, 161, 161, 162, 163,
    128, 129, 131, 132, 134, 135, 137, 138, 139, 141, 142, 143, 144, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 158, 159, 160, 161, 161, 162,
    128, 129, 131, 132, 134, 135, 136, 138, 139, 140, 142, 143, 144, 145, 146, 147, 149, 150, 151, 152, 153, 154, 154, 155, 156, 157, 158, 159, 159, 160, 161, 161,
    128, 129, 131, 132, 133, 135, 136, 137, 139, 140, 141, 142, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 155, 156, 157, 158, 159, 159, 160, 161,
    128, 129, 131, 132, 133, 135, 136, 137, 138, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 156, 157, 158, 159, 159, 160,
};

// One turn in 256 steps, scaled so that 1.0 is 32767. The entries must stay as they are: mirrored
// ones can differ by one, as 6393 at index 8 and 6392 at index 120, so a quarter table would not
// give the same results.
const int16_t ST010SineTable[256] = {
    0, 804, 1608, 2410, 3212, 4011, 4808, 5602, 6393, 7179, 7962, 8739, 9512, 10278, 11039, 11793,
    12539, 13279, 14010, 14732, 15446, 16151, 16846, 17530, 18204, 18868, 19519, 20159, 20787, 21403, 22005, 22594,
    23170, 23731, 24279, 24811, 25329, 25832, 26319, 26790, 27245, 27683, 28105, 28510, 28898, 29268, 29621, 29956,
    30273, 30571, 30852, 31113, 31356, 31580, 31785, 31971, 32137, 32285, 32412, 32521, 32609, 32678, 32728, 32757,
    32767, 32757, 32728, 32678, 32609, 32521, 32412, 32285, 32137, 31971, 31785, 31580, 31356, 31113, 30852, 30571,
    30273, 29956, 29621, 29268, 28898, 28510, 28105, 27683, 27245, 26790, 26319, 25832, 25329, 24811, 24279, 23731,
    23170, 22594, 22005, 21403, 20787, 20159, 19519, 18868, 18204, 17530, 16846, 16151, 15446, 14732, 14010, 13279,
    12539, 11793, 11039, 10278, 9512, 8739, 7962, 7179, 6392, 5602, 4808, 4011, 3212, 2410, 1608, 804,
    0, -804, -1608, -2411, -3212, -4011, -4808, -5602, -6393, -7179, -7962, -8739, -9512, -10278, -11039, -11793,
    -12539, -13279, -14010, -14733, -15446, -16151, -16846, -17530, -18204, -18868, -19519, -20159, -20787, -21403, -22005, -22594,
    -23170, -23731, -24279, -24812, -25329, -25832, -26319, -26790, -27245, -27683, -28105, -28510, -28898, -29268, -29621, -29956,
    -30273, -30571, -30852, -31113, -31356, -31580, -31785, -31971, -32137, -32285, -32412, -32521, -32609, -32678, -32728, -32757,
    -32767, -32757, -32728, -32678, -32609, -32521, -32412, -32285, -32137, -31971, -31785, -31580, -31356, -31113, -30851, -30571,
    -30273, -29956, -29621, -29268, -28898, -28510, -28105, -27683, -27245, -26790, -26319, -25832, -25329, -24811, -24279, -23731,
    -23170, -22594, -22005, -21402, -20787, -20159, -19519, -18867, -18204, -17530, -16845, -16151, -15446, -14732, -14009, -13278,
    -12539, -11792, -11039, -10278, -9511, -8739, -7961, -7179, -6392, -5602, -4808, -4011, -3211, -2410, -1607, -804,
};

const int16_t ST010RowScaleTable[176] = {
    896, 805, 730, 668, 616, 571, 533, 499, 469, 443, 419, 398, 379, 362, 346, 331,
    318, 306, 294, 284, 274, 265, 256, 248, 240, 233, 227, 220, 214, 209, 203, 198,
    193, 189, 184, 180, 176, 172, 168, 165, 162, 158, 155, 152, 149, 147, 144, 141,
    139, 136, 134, 132, 130, 128, 126, 124, 122, 120, 118, 116, 115, 113, 111, 110,
    108, 107, 105, 104, 103, 101, 100, 99, 98, 96, 95, 94, 93, 92, 91, 90,
    89, 88, 87, 86, 85, 84, 83, 82, 81, 81, 80, 79, 78, 77, 77, 76,
    75, 75, 74, 73, 72, 72, 71, 71, 70, 69, 69, 68, 68, 67, 66, 66,
    65, 65, 64, 64, 63, 63, 62, 62, 61, 61, 60, 60, 59, 59, 58, 58,
    58, 57, 57, 56, 56, 56, 55, 55, 54, 54, 54, 53, 53, 53, 52, 52,
    52, 51, 51, 51, 50, 50, 50, 49, 49, 49, 48, 48, 48, 48, 47, 47,
    47, 46, 46, 46, 46, 45, 45, 45, 45, 44, 44, 44, 44, 43, 43, 43,
};
// clang-format on

namespace
{

// Bit 19 of the address is bit 3 of the bank number: bank $68 gives 0x680000, which has it, and
// $60 gives 0x600000, which does not.
constexpr uint32_t kGroupBit = 0x80000; // set for banks $68-$6F, clear for $60-$67
constexpr uint32_t kOpRegister = 0x020;
constexpr uint32_t kExecuteRegister = 0x021;

uint8_t* Ram() { return Memory.BatteryRAM; }
// Bounds the CPU's accesses only. The commands use fixed offsets without it, up to 0x66F in
// RotationTables, so the battery RAM buffer must reach at least that far.
uint32_t RamMask() { return Memory.SRAMMask & CMemory::kMaxSRAMMask; }

uint16_t Word(uint32_t offset) { return static_cast<uint16_t>(Ram()[offset] | Ram()[offset + 1] << 8); }
int16_t SignedWord(uint32_t offset) { return static_cast<int16_t>(Word(offset)); }
uint32_t Long(uint32_t offset) { return Word(offset) | static_cast<uint32_t>(Word(offset + 2)) << 16; }

void PutWord(uint32_t offset, uint32_t value)
{
    Ram()[offset] = static_cast<uint8_t>(value);
    Ram()[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(uint32_t offset, uint32_t value)
{
    PutWord(offset, value);
    PutWord(offset + 2, value >> 16);
}

// Products of two signed 16-bit values, formed in unsigned arithmetic so that 2 x -32768 x -32768 wraps.
uint32_t Product(int32_t a, int32_t b) { return static_cast<uint32_t>(a) * static_cast<uint32_t>(b); }

// The shift rounds down, not towards zero: 58 by 32767 gives 57, but 58 by -32767 gives -58. The
// product of two 16-bit values fits in 32 bits.
int32_t ScaledBy(int32_t value, int16_t q15) { return (value * q15) >> 15; }

// 1: the angle of the vector at 0x00/0x02, its reduced coordinates and its quadrant.
void Angle()
{
    const int16_t x = SignedWord(0x00), y = SignedWord(0x02);
    const ST010Angle a = Kq7ST010Arctan(x, y);
    // Both coordinates were read first because the reduced ones overwrite them at 0x00 and 0x02;
    // of the originals only y is kept, at 0x06.
    PutWord(0x06, static_cast<uint16_t>(y));
    PutWord(0x00, a.rx);
    PutWord(0x02, a.ry);
    PutWord(0x04, a.quadrant);
    PutWord(0x10, a.angle);
}

// 2: the words at 0x40 in descending order, the words at 0x80 exchanged alike.
void Sort()
{
    constexpr uint32_t kMost = 32;
    // The words at 0x40 have room for 32 before their companions start at 0x80, so a larger count
    // is cut to 32.
    const uint32_t n = std::min<uint32_t>(Word(0x24), kMost);
    uint16_t values[kMost], companions[kMost];
    for (uint32_t i = 0; i < n; i++)
    {
        values[i] = Word(0x40 + 2 * i);
        companions[i] = Word(0x80 + 2 * i);
    }
    // A bubble sort: each pass carries the smallest word left to the end, so the next can be one
    // shorter. Words compare as unsigned, and equal ones are not exchanged, so their companions
    // keep their order. 3, 9, 5 becomes 9, 5, 3 in one pass, and the second pass finds nothing to
    // exchange and stops.
    for (uint32_t length = n; length > 1; length--)
    {
        bool exchanged = false;
        for (uint32_t i = 0; i + 1 < length; i++)
            if (values[i] < values[i + 1])
            {
                std::swap(values[i], values[i + 1]);
                std::swap(companions[i], companions[i + 1]);
                exchanged = true;
            }
        if (!exchanged)
            break;
    }
    for (uint32_t i = 0; i < n; i++)
    {
        PutWord(0x40 + 2 * i, values[i]);
        PutWord(0x80 + 2 * i, companions[i]);
    }
}

// 3: both coordinates times twice the factor at 0x04.
void TwoProducts()
{
    // Doubling puts the result in 16.16 form when the factor is a signed fraction of 32768: 3
    // times 0x4000, one half, gives 0x18000, which is 1.5.
    const int32_t x = SignedWord(0x00), y = SignedWord(0x02), m2 = 2 * SignedWord(0x04);
    PutLong(0x10, Product(x, m2));
    PutLong(0x14, Product(y, m2));
}

// 4: the length of the vector at 0x00/0x02; the sum of squares is at most 2^31, so it is kept unsigned.
void Length()
{
    const int32_t x = SignedWord(0x00), y = SignedWord(0x02);
    const uint32_t sum = Product(y, y) + Product(x, x);
    // Coordinates 3 and 4 give 5. The longest vector, with both at -32768, is about 46341 long, so
    // the word at 0x10 must be read as unsigned.
    PutWord(0x10, static_cast<uint32_t>(Kq7DoubleToInt32(std::sqrt(static_cast<double>(sum)))));
}

// 5: one step of a car along its course of gates.
void CourseStep()
{
    uint16_t targetX = Word(0xC0), targetY = Word(0xC2);
    const int32_t positionX = static_cast<int32_t>(Long(0xC4)), positionY = static_cast<int32_t>(Long(0xC8));
    const uint16_t heading = Word(0xCC), speed = Word(0xD4), acceleration = Word(0xD6), topSpeed = Word(0xD8);
    const uint16_t gate = Word(0xDA);
    uint16_t flags = Word(0xDC);
    const uint16_t nextX = Word(0xDE), nextY = Word(0xE0);

    PutWord(0xD2, 0xFFFF);
    PutWord(0xDA, 0);

    int32_t theta = Kq7ST010Arctan(static_cast<int16_t>(targetX - (positionX >> 16)),
                                   static_cast<int16_t>(targetY - (positionY >> 16)))
                        .angle;
    int32_t h = heading;
    // Angles use 0x10000 for a full turn. If the plain difference exceeds half a turn, both are
    // moved by half a turn so that the comparison goes the short way: a heading of 0x1000 and a
    // target at 0xF000 become 0x9000 and 0x7000, a turn of -0x2000 instead of 0xE000.
    const bool wrapped = std::abs(theta - h) > 0x8000;
    if (wrapped)
    {
        theta = (theta + 0x8000) & 0xFFFF;
        h = (h + 0x8000) & 0xFFFF;
    }

    const int32_t d = theta - h;
    const int32_t turn = std::abs(d);
    int32_t v;
    // A target straight behind sets a speed of 0x100; one less than 0x1000 (22.5 degrees) off the
    // heading lets the speed grow up to topSpeed; otherwise a sixteenth of the turn is taken off,
    // 0x200 for a turn of 0x2000.
    if (turn == 0x8000)
        v = 0x100;
    else if (turn < 0x1000)
        v = std::min<int32_t>((speed + acceleration) & 0xFFFF, topSpeed);
    else
        v = (speed - (turn >> 4)) & 0xFFFF;
    // A change of more than 0x8000 counts as a 16-bit wrap: 0x0100 less 0x200 came out as 0xFF00
    // and becomes 0, while a sum that overflowed becomes 0xFF00.
    if (std::abs(speed - v) > 0x8000)
        v = speed < v ? 0 : 0xFF00;

    // Steering moves by a fixed 0x280 and leaves small errors alone. The two limits differ: an
    // error of exactly 0x80 is corrected downwards but not upwards.
    if (theta > h && d > 0x80)
        h += 0x280;
    else if (theta < h && h - theta >= 0x80)
        h -= 0x280;
    // Takes back the half turn added above. The cast below drops the carry, so 0x9000 steered down
    // to 0x8D80 ends as 0x0D80.
    if (wrapped)
        h += 0x8000;
    const uint16_t newHeading = static_cast<uint16_t>(h);

    // The gate is judged from the position before this step's move.
    const int32_t dx = static_cast<int32_t>((static_cast<uint32_t>(targetX) << 16) - static_cast<uint32_t>(positionX)) >> 16;
    // Subtracting with the fraction and shifting afterwards rounds down, so a target 0.5 ahead
    // gives 0 and one 0.5 behind gives -1.
    const int32_t dy = static_cast<int32_t>((static_cast<uint32_t>(targetY) << 16) - static_cast<uint32_t>(positionY)) >> 16;
    const auto inside = [](int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; };
    const bool reached = gate == 0 ? inside(dx, -128, 126) && inside(dy, -8, 6)
                                   : inside(dx, -8, 6) && inside(dy, -128, 126);
    // Passing the gate makes the next one the target, with bit 15 of its y dropped. The heading
    // and speed of this step were still worked out for the old target.
    if (reached)
    {
        flags |= 0x08;
        targetX = nextX;
        targetY = nextY & 0x7FFF;
    }

    // Only the high byte of the speed moves the car, so below 0x100 it stands still. The move is
    // subtracted because a target towards +x yields angle 0xC000, whose sine is -32767; the
    // unsigned products wrap to the right result for negative sines.
    const uint32_t step = 2u * static_cast<uint32_t>(v >> 8);
    const uint32_t movedX = static_cast<uint32_t>(positionX) - step * static_cast<uint32_t>(Kq7ST010Sine(newHeading) >> 5);
    const uint32_t movedY = static_cast<uint32_t>(positionY) - step * static_cast<uint32_t>(Kq7ST010Cosine(newHeading) >> 5);

    PutWord(0xC0, targetX);
    PutWord(0xC2, targetY);
    PutLong(0xC4, movedX & 0x1FFFFFFF);
    PutLong(0xC8, movedY & 0x1FFFFFFF);
    PutWord(0xCC, newHeading);
    PutWord(0xD4, static_cast<uint32_t>(v));
    PutWord(0xDC, flags);
}

// 6: twice the product of the words at 0x00 and 0x02.
void Product32()
{
    PutLong(0x10, 2u * Product(SignedWord(0x00), SignedWord(0x02)));
}

// 7: the rows' rotation tables for the angle at 0x00.
void RotationTables()
{
    const uint16_t h = Word(0x00);
    const int16_t s = Kq7ST010Sine(h), c = Kq7ST010Cosine(h);
    for (uint32_t i = 0; i < 176; i++)
    {
        const int32_t b = ST010RowScaleTable[i];
        const uint16_t cosine = static_cast<uint16_t>(ScaledBy(b, c));
        const uint16_t sine = static_cast<uint16_t>(ScaledBy(b, s));
        // Four tables of 176 words lie end to end from 0xF0 to 0x66F; the first and the last hold
        // the same cosines.
        PutWord(0xF0 + 2 * i, cosine);
        PutWord(0x250 + 2 * i, sine);
        // The third table holds the bitwise complement, not the negative: 5 becomes 0xFFFA, which
        // is -6. Zero is kept as 0, since its complement would be 0xFFFF.
        PutWord(0x3B0 + 2 * i, sine ? static_cast<uint16_t>(~sine) : 0);
        PutWord(0x510 + 2 * i, cosine);
    }
    Ram()[0x00] = Ram()[0x01];
    Ram()[0x01] = 0;
}

// 8: the vector at 0x00/0x02 rotated by the angle at 0x04.
void Rotate()
{
    const int32_t x = SignedWord(0x00), y = SignedWord(0x02);
    const uint16_t h = Word(0x04);
    const int16_t s = Kq7ST010Sine(h), c = Kq7ST010Cosine(h);
    // The vector 100, 0 at angle 0x4000 becomes 0, -99: the table's 32767 falls just short of 1
    // and each product is rounded down. Sums beyond 16 bits wrap in PutWord.
    PutWord(0x10, static_cast<uint32_t>(ScaledBy(x, c) + ScaledBy(y, s)));
    PutWord(0x12, static_cast<uint32_t>(ScaledBy(y, c) - ScaledBy(x, s)));
}

void RunCommand(uint8_t command)
{
    switch (command)
    {
    case 1: Angle(); break;
    case 2: Sort(); break;
    case 3: TwoProducts(); break;
    case 4: Length(); break;
    case 5: CourseStep(); break;
    case 6: Product32(); break;
    case 7: RotationTables(); break;
    case 8: Rotate(); break;
    default: break;
    }
}

} // namespace

int16_t Kq7ST010Sine(uint16_t angle) { return ST010SineTable[angle >> 8]; }

// Cosine is the sine a quarter turn on. The mask wraps the index: 0xF000 + 0x4000 gives 0x130,
// used as 0x30.
int16_t Kq7ST010Cosine(uint16_t angle) { return ST010SineTable[((angle + 0x4000u) >> 8) & 0xFF]; }

ST010Angle Kq7ST010Arctan(int16_t x, int16_t y)
{
    // Folded in 32 bits, so that -32768 becomes 32768 and halves like any other value.
    const int32_t X = x, Y = y;
    int32_t rx, ry;
    uint16_t quadrant;
    // Each case turns the vector into the quarter where both parts are 0 or more and notes the
    // turn in quadrant; the cases with just one negative part swap the axes.
    if (X < 0 && Y < 0)
        rx = -X, ry = -Y, quadrant = 0x8000;
    else if (X < 0)
        rx = Y, ry = -X, quadrant = 0xC000;
    else if (Y < 0)
        rx = -Y, ry = X, quadrant = 0x4000;
    else
        rx = X, ry = Y, quadrant = 0;

    // Halves the parts until they index the 32 x 32 table. A part that has come down to 1 is left
    // there so that it does not vanish: 100, 3 becomes 50, 1 and then 25, 1.
    while (rx > 31 || ry > 31)
    {
        if (rx > 31 || (ry >= 32 && rx >= 2))
        {
            rx >>= 1;
            if (ry >= 2)
                ry >>= 1;
        }
        else
            ry >>= 1;
    }
    // Row 0 of the table holds 128 throughout, which alone would give 0x8000; the added quarter
    // turn makes the angle of 5, 0 come out as 0xC000.
    if (ry == 0)
        quadrant = static_cast<uint16_t>(quadrant + 0x4000);
    // The table holds 128 to 191, so bit 6 of an entry is clear and the XOR acts like adding the
    // quadrant modulo 0x10000.
    const uint16_t angle = static_cast<uint16_t>(quadrant ^ (ST010ArctanTable[ry * 32 + rx] << 8));
    return {static_cast<uint16_t>(rx), static_cast<uint16_t>(ry), quadrant, angle};
}

uint8_t Kq7ST010Read(uint32_t address)
{
    if (!(address & kGroupBit))
        return 0x80;
    const uint32_t k = address & 0xFFF;
    if (k == kExecuteRegister)
        return ST010.execute;
    if (k == kOpRegister)
        return ST010.op_reg;
    return Ram()[address & RamMask()];
}

void Kq7ST010Write(uint32_t address, uint8_t byte)
{
    if (!(address & kGroupBit))
    {
        ST010.control_enable = 1;
        return;
    }
    const uint32_t k = address & 0xFFF;
    // The command number also goes on to the RAM below; the start byte does not once
    // control_enable is set. Before that, both offsets are plain RAM.
    if (k == kOpRegister && ST010.control_enable)
        ST010.op_reg = byte;
    uint8_t start;
    if (k == kExecuteRegister && ST010.control_enable)
        start = ST010.execute = byte;
    else
    {
        Ram()[address & RamMask()] = byte;
        start = ST010.execute;
    }
    if (start & 0x80)
    {
        RunCommand(ST010.op_reg);
        // Cleared only after the run, so the CPU then reads the start bit as 0, and a second start
        // without a new number runs nothing.
        ST010.op_reg = 0;
        ST010.execute = 0;
    }
}
