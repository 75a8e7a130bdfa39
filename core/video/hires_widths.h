// The hi-res output widths of the renderer families: lines of 512 pixels in which picture pixel x owns the
// pair 2x (even column, the sub-screen's side) and 2x + 1 (odd column, the main screen's side). Only the
// pixel writer and the tile-row rule differ from the other widths (render_widths.h); the families are the
// same templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/video/colour_math.h"
#include "core/video/render_widths.h"
#include "core/video/video.h"

namespace video
{

// The operation a hi-res member draws with while colours are clipped to black: the even column is then black
// and the odd one blends from black (through ActivePalette) without halving.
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

// The pixel-pair write at even index e for palette index p, once its depth test at e has passed. The even
// column shows the sub-screen pixel S read at e as it is (black while clipped; the fixed colour where the
// sub-screen shows its backdrop); colour math applies to the odd column alone, with the operand read at e,
// as the Normal width applies it:
//   even = clipped ? 0 : S,  odd = Op(P, operand at e)
// and both depth bytes take z.
struct Hires
{
    static constexpr int32_t kStep = 2;
    static constexpr int32_t kRowStep = 8;
    static uint32_t RowStart(uint32_t tileRowOffset) { return tileRowOffset; }
    template <class Op> using ForClipped = ClippedPair<typename Op::Unhalved>;

    template <class Op>
    [[gnu::always_inline]] static void Put(const Pixels& x, ptrdiff_t e, uint32_t p, uint8_t z)
    {
        using M = typename PairOperation<Op>::Math;
        x.target[e] = static_cast<uint16_t>(PairOperation<Op>::kClipped ? 0 : x.sub[e]);
        x.target[e + 1] = static_cast<uint16_t>(M::Apply(x, x.active[p], e));
        const uint16_t depths = static_cast<uint16_t>(z * 0x101u);
        std::memcpy(x.depth + e, &depths, 2);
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
