// Colour math: the four building blocks on RGB555 values and the seven colour-math operations that the
// renderer families take as a template parameter, so that no renderer chooses its operation per pixel.
#pragma once

#include <cstdint>

#include "core/video/video.h"

namespace video
{

// What one renderer call reads of DrawContext, loaded once so that the pixel loops keep it in registers
// (the depth stores could otherwise alias every field).
struct Pixels
{
    uint16_t* target;
    uint8_t* depth;
    const uint16_t* active;      // ActivePalette
    const uint16_t* truePalette; // TruePalette
    const uint16_t* sub;
    const uint8_t* subDepth;
    const uint16_t* addClamp;
    const uint16_t* subClamp;
    uint32_t fixed;

    static Pixels Load()
    {
        const SDrawContext& d = DrawContext;
        return Pixels{d.Target,          d.TargetDepth,    d.ActivePalette, d.TruePalette, d.SubScreenBuffer,
                      d.SubDepthBuffer, d.AddClampTable, d.SubClampTable, d.FixedColour};
    }
};

// Bit of a sub-screen depth byte that marks a pixel usable as the colour-math operand.
constexpr uint8_t kSubScreenOperand = 0x20;

// The building blocks; per component (no carry or borrow crosses from one component into the next):
// HalfSum floor((c + o) / 2); ClampedSum min(c + o, 31); Difference max(c - o, 0);
// HalfDifference max((c >> 1) - (o >> 1), 0).
inline uint32_t HalfSum(uint32_t c, uint32_t o) { return (((c & 0xFBDE) + (o & 0xFBDE)) >> 1) + (c & o & 0x0421); }

inline uint32_t ClampedSum(const uint16_t* addClamp, uint32_t c, uint32_t o)
{
    return addClamp[HalfSum(c, o)] | ((c ^ o) & 0x0421);
}

inline uint32_t Difference(uint32_t c, uint32_t o)
{
    const uint32_t r = (c & 0x7C00) > (o & 0x7C00) ? (c & 0x7C00) - (o & 0x7C00) : 0;
    const uint32_t g = (c & 0x03E0) > (o & 0x03E0) ? (c & 0x03E0) - (o & 0x03E0) : 0;
    const uint32_t b = (c & 0x001F) > (o & 0x001F) ? (c & 0x001F) - (o & 0x001F) : 0;
    return r + g + b;
}

// The guard bits 0x8420 keep every component field between 1 and 31 after the subtraction and the shift;
// the table removes the 16 and floors at 0.
inline uint32_t HalfDifference(const uint16_t* subClamp, uint32_t c, uint32_t o)
{
    return subClamp[(((c | 0x8420) - (o & 0xFBDE)) >> 1) & 0xFFFF];
}

enum class MathKind
{
    None,
    Add,
    Subtract
};
enum class MathOperand
{
    SubOrFixed, // the sub-screen pixel where it is marked as operand, else the fixed colour
    Fixed       // the fixed colour, always
};
enum class MathHalf
{
    Never,
    Always,  // where colours are not clipped
    WhenSub  // where colours are not clipped and the operand is a sub-screen pixel
};

// One colour-math operation. Apply gives the colour for main colour c with the operand read at index i.
// Where colours are clipped to black no operation halves: the renderers then draw with Unhalved.
template <MathKind K, MathOperand O, MathHalf H> struct ColourOp
{
    static constexpr MathKind kKind = K;
    static constexpr MathOperand kOperand = O;
    static constexpr MathHalf kHalf = H;
    using Unhalved = ColourOp<K, O, MathHalf::Never>;

    static inline uint32_t Apply(const Pixels& x, uint32_t c, int32_t i)
    {
        if constexpr (K == MathKind::None)
            return c;
        else
        {
            bool present = false;
            uint32_t o = x.fixed;
            if constexpr (O == MathOperand::SubOrFixed)
            {
                present = (x.subDepth[i] & kSubScreenOperand) != 0;
                if (present)
                    o = x.sub[i];
            }
            const bool halve = H == MathHalf::Always || (H == MathHalf::WhenSub && present);
            if constexpr (K == MathKind::Add)
                return halve ? HalfSum(c, o) : ClampedSum(x.addClamp, c, o);
            else
                return halve ? HalfDifference(x.subClamp, c, o) : Difference(c, o);
        }
    }
};

// The seven operations, in the order of the renderer table's columns.
using Plain = ColourOp<MathKind::None, MathOperand::SubOrFixed, MathHalf::Never>;
using Add = ColourOp<MathKind::Add, MathOperand::SubOrFixed, MathHalf::Never>;
using AddFixedHalf = ColourOp<MathKind::Add, MathOperand::Fixed, MathHalf::Always>;
using AddSubHalf = ColourOp<MathKind::Add, MathOperand::SubOrFixed, MathHalf::WhenSub>;
using Subtract = ColourOp<MathKind::Subtract, MathOperand::SubOrFixed, MathHalf::Never>;
using SubtractFixedHalf = ColourOp<MathKind::Subtract, MathOperand::Fixed, MathHalf::Always>;
using SubtractSubHalf = ColourOp<MathKind::Subtract, MathOperand::SubOrFixed, MathHalf::WhenSub>;

constexpr int kColourOps = 7;

} // namespace video
