// Output widths of the renderer families: where a drawn picture pixel lands in the target and which tile
// rows a run of lines reads. A width policy is a template parameter of every family, so further widths
// are added as policies without touching the families (the hi-res ones are in hires_widths.h).
//
// A width policy W provides:
//   W::kStep              target pixels per picture pixel (the distance between two columns' indexes)
//   W::kRowStep           bytes of the decoded tile from one line's row to the next line's (before flip)
//   W::RowStart(t)        byte offset of the first row read for the caller's tileRowOffset t (before flip)
//   W::ForClipped<Op>     the operation drawn with while colours are clipped to black
//   W::Put<Op>(x, i, p, z) writes picture pixel p (a palette index of x.active) at target
//                         index i, once its depth test at i has passed, with depth value z
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/video/colour_math.h"

namespace video
{

// One target pixel per picture pixel.
struct Normal
{
    static constexpr int32_t kStep = 1;
    static constexpr int32_t kRowStep = 8;
    static uint32_t RowStart(uint32_t tileRowOffset) { return tileRowOffset; }
    template <class Op> using ForClipped = typename Op::Unhalved;

    template <class Op>
    [[gnu::always_inline]] static void Put(const Pixels& x, ptrdiff_t i, uint32_t p, uint8_t z)
    {
        x.target[i] = static_cast<uint16_t>(Op::Apply(x, x.active[p], i));
        x.depth[i] = z;
    }
};

// Each picture pixel is a pair of equal target pixels; the colour and its operand are taken once, at the
// left element, and both elements get the colour and the depth value.
struct DoubleWidth
{
    static constexpr int32_t kStep = 2;
    static constexpr int32_t kRowStep = 8;
    static uint32_t RowStart(uint32_t tileRowOffset) { return tileRowOffset; }
    template <class Op> using ForClipped = typename Op::Unhalved;

    template <class Op>
    [[gnu::always_inline]] static void Put(const Pixels& x, ptrdiff_t i, uint32_t p, uint8_t z)
    {
        const uint16_t colour = static_cast<uint16_t>(Op::Apply(x, x.active[p], i));
        const uint16_t depths = static_cast<uint16_t>(z * 0x101u);
        x.target[i] = colour;
        x.target[i + 1] = colour;
        std::memcpy(x.depth + i, &depths, 2);
    }
};

// Double width reading the tile rows of one field: tileRowOffset counts row pairs, LayerContext FieldLine
// picks the row of each pair, and each line moves two rows.
struct Interlace : DoubleWidth
{
    static constexpr int32_t kRowStep = 16;
    static uint32_t RowStart(uint32_t tileRowOffset) { return 2 * tileRowOffset + LayerContext.FieldLine; }
};

} // namespace video
