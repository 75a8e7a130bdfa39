// The hi-res output widths of the renderer families: lines of 512 pixels in which picture pixel x owns the
// pair 2x (even column, the sub-screen's side) and 2x + 1 (odd column, the main screen's side). Only the
// pixel writer and the tile-row rule differ from the other widths (render_widths.h); the families are the
// same templates.
#pragma once

#include <cstdint>

#include "core/video/colour_math.h"
#include "core/video/render_widths.h"
#include "core/video/video.h"

namespace video
{

// The operation a hi-res member draws with while colours are clipped to black: both columns then blend from
// black (the even one in place of the sub-screen pixel, the odd one through ActivePalette) and never halve.
template <class Op> struct ClippedPair
{
};

template <class Op> struct PairOperation
{
    using Math = Op;
    static constexpr bool kClipped = false;
};
template <class Op> struct PairOperation<ClippedPair<Op>>
{
    using Math = Op;
    static constexpr bool kClipped = true;
};

// The pixel-pair write at even index e for palette index p, once its depth test at e has passed. With S and
// the operand mark read at e only, T the true colour and P the shown one:
//   even = Op(clipped ? 0 : S, marked ? T : fixed),  odd = Op(P, marked ? S : fixed)
// and both depth bytes take z.
struct Hires
{
    static constexpr int32_t kStep = 2;
    static constexpr int32_t kRowStep = 8;
    static uint32_t RowStart(uint32_t tileRowOffset) { return tileRowOffset; }
    template <class Op> using ForClipped = ClippedPair<typename Op::Unhalved>;

    template <class Op>
    [[gnu::always_inline]] static void Put(const Pixels& x, int32_t e, uint32_t p, uint8_t z)
    {
        using M = typename PairOperation<Op>::Math;
        constexpr bool kClipped = PairOperation<Op>::kClipped;
        const uint32_t s = x.sub[e];
        const uint32_t shown = x.active[p];
        if constexpr (M::kKind == MathKind::None)
        {
            x.target[e] = static_cast<uint16_t>(kClipped ? 0 : s);
            x.target[e + 1] = static_cast<uint16_t>(shown);
        }
        else
        {
            const uint32_t marked = M::Marked(x, e);
            const uint32_t even =
                M::Combine(x, kClipped ? 0 : s, M::Operand(x, x.truePalette[p], marked), marked);
            const uint32_t odd = M::Combine(x, shown, M::Operand(x, s, marked), marked);
            x.target[e] = static_cast<uint16_t>(even);
            x.target[e + 1] = static_cast<uint16_t>(odd);
        }
        x.depth[e + 1] = z;
        x.depth[e] = z;
    }
};

// Hi-res reading the tile rows of one field: tileRowOffset counts row pairs, LayerContext FieldLine picks
// the row of each pair, and each line moves two rows.
struct HiresInterlace : Hires
{
    static constexpr int32_t kRowStep = 16;
    static uint32_t RowStart(uint32_t tileRowOffset) { return 2 * tileRowOffset + LayerContext.FieldLine; }
};

} // namespace video
