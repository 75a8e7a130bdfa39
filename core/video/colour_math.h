// Colour math: the four building blocks on RGB555 values and the seven colour-math operations that the
// renderer families take as a template parameter, so that no renderer chooses its operation per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/video/video.h"

namespace video
{

// What one renderer call reads of DrawContext, loaded once so that the pixel loops keep it in registers
// (the depth stores could otherwise alias every field). The buffers never overlap where a member reads more
// than it writes: only the main-screen pass blends with the sub-screen, and the sub-screen pass draws with
// the Plain members, which read neither sub-screen buffer.
struct Pixels
{
    uint16_t* __restrict target;
    uint8_t* __restrict depth;
    const uint16_t* __restrict active; // ActivePalette
    const uint16_t* __restrict sub;
    const uint8_t* __restrict subDepth;
    const uint16_t* __restrict addClamp;
    const uint16_t* __restrict subClamp;
    uint32_t fixed;

    [[gnu::always_inline]] static Pixels Load()
    {
        const SDrawContext& d = DrawContext;
        return Pixels{d.Target,         d.TargetDepth,   d.ActivePalette, d.SubScreenBuffer,
                      d.SubDepthBuffer, d.AddClampTable, d.SubClampTable, d.FixedColour};
    }
};

// Bit of a sub-screen depth byte that marks a pixel usable as the colour-math operand.
constexpr uint8_t kSubScreenOperand = 0x20;

// The building blocks; per component (no carry or borrow crosses from one component into the next):
// HalfSum floor((c + o) / 2); ClampedSum min(c + o, 31); Difference max(c - o, 0);
// HalfDifference max((c >> 1) - (o >> 1), 0).
[[gnu::always_inline]] inline uint32_t HalfSum(uint32_t c, uint32_t o)
{
    return (((c & 0xFBDE) + (o & 0xFBDE)) >> 1) + (c & o & 0x0421);
}

[[gnu::always_inline]] inline uint32_t ClampedSum(const uint16_t* addClamp, uint32_t c, uint32_t o)
{
    return addClamp[HalfSum(c, o)] | ((c ^ o) & 0x0421);
}

[[gnu::always_inline]] inline uint32_t Difference(uint32_t c, uint32_t o)
{
    // Per component: the difference, kept when its sign bit (bit 31) is clear.
    auto floored = [](int32_t d) { return static_cast<uint32_t>(d & ~(d >> 31)); };
    return floored(static_cast<int32_t>(c & 0x7C00) - static_cast<int32_t>(o & 0x7C00)) +
           floored(static_cast<int32_t>(c & 0x03E0) - static_cast<int32_t>(o & 0x03E0)) +
           floored(static_cast<int32_t>(c & 0x001F) - static_cast<int32_t>(o & 0x001F));
}

// The guard bits 0x8420 keep every component field between 1 and 31 after the subtraction and the shift;
// the table removes the 16 and floors at 0.
[[gnu::always_inline]] inline uint32_t HalfDifference(const uint16_t* subClamp, uint32_t c, uint32_t o)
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
    Always, // where colours are not clipped
    WhenSub // where colours are not clipped and the operand is a sub-screen pixel
};

// One colour-math operation. Apply gives the colour for main colour c with the operand read at index i.
// Where colours are clipped to black no operation halves: the renderers then draw with Unhalved.
template <MathKind K, MathOperand O, MathHalf H> struct ColourOp
{
    static constexpr MathKind kKind = K;
    static constexpr MathOperand kOperand = O;
    static constexpr MathHalf kHalf = H;
    using Unhalved = ColourOp<K, O, MathHalf::Never>;

    // All ones where the sub-screen pixel at index i is the operand, else 0; always 0 for a fixed operand.
    [[gnu::always_inline]] static uint32_t Marked(const Pixels& x, ptrdiff_t i)
    {
        if constexpr (K == MathKind::None || O == MathOperand::Fixed)
            return 0;
        else
            return 0u - ((x.subDepth[i] >> 5) & 1u);
    }

    // The operand: `candidate` where marked, else the fixed colour.
    [[gnu::always_inline]] static uint32_t Operand(const Pixels& x, uint32_t candidate, uint32_t marked)
    {
        if constexpr (O == MathOperand::Fixed)
            return x.fixed;
        else
            return (candidate & marked) | (x.fixed & ~marked);
    }

    // Colour c combined with operand o. Branch-free: the halving of the WhenSub operations is chosen with
    // the mask, since the sub-screen's operand marks can change from one pixel to the next.
    [[gnu::always_inline]] static uint32_t Combine(const Pixels& x, uint32_t c, uint32_t o, uint32_t marked)
    {
        if constexpr (K == MathKind::None)
            return c;
        else if constexpr (K == MathKind::Add)
        {
            if constexpr (H == MathHalf::Always)
                return HalfSum(c, o);
            else if constexpr (H == MathHalf::Never)
                return ClampedSum(x.addClamp, c, o);
            else
                return (HalfSum(c, o) & marked) | (ClampedSum(x.addClamp, c, o) & ~marked);
        }
        else
        {
            if constexpr (H == MathHalf::Always)
                return HalfDifference(x.subClamp, c, o);
            else if constexpr (H == MathHalf::Never)
                return Difference(c, o);
            else
                return (HalfDifference(x.subClamp, c, o) & marked) | (Difference(c, o) & ~marked);
        }
    }

    [[gnu::always_inline]] static uint32_t Apply(const Pixels& x, uint32_t c, ptrdiff_t i)
    {
        if constexpr (K == MathKind::None)
            return c;
        else
        {
            const uint32_t marked = Marked(x, i);
            const uint32_t o = O == MathOperand::Fixed ? x.fixed : Operand(x, x.sub[i], marked);
            return Combine(x, c, o, marked);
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
