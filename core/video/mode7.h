// Mode 7: the 1024 x 1024 plane of 8-bit pixels sampled through each line's affine transform, as the four
// renderer families Mode7Bg1, Mode7Bg1Mosaic, Mode7Bg2 and Mode7Bg2Mosaic, templates over the output width
// (render_widths.h) and the colour-math operation (colour_math.h).
//
// A call draws screen pixels left .. right - 1 of every line FirstLine .. LastLine. The transform is worked
// out once a line (once a vertical block with mosaic) and the line is walked by additions.
// Positions are kept as 32-bit two's-complement values in unsigned integers, so products and sums wrap.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <emmintrin.h>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/video/colour_math.h"
#include "core/video/render_widths.h"
#include "core/video/tile_renderers.h"
#include "core/video/video.h"

namespace video
{
namespace mode7
{

// The low 13 bits of a register as a signed number, -4096 to 4095.
inline int32_t Signed13(int32_t v) { return ((v & 0x1FFF) ^ 0x1000) - 0x1000; }

// A difference of two 13-bit values brought to -1024..1023: its low 10 bits, negative when bit 13 is set.
inline int32_t Wrap10(int32_t d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

inline uint32_t Product(int32_t a, int32_t b) { return static_cast<uint32_t>(a) * static_cast<uint32_t>(b); }

// Rounded down to a multiple of 64.
inline uint32_t Round64(uint32_t p) { return p & ~uint32_t{63}; }

// Source position of a screen column in 1/256 pixels, and its change from one column to the next.
struct Walk
{
    uint32_t u, v;
    uint32_t du, dv;
};

// The walk of screen line `line` over the columns first .. last, visited left to right; mirrored within
// those columns when Mode7HFlip is set.
[[gnu::always_inline]] inline Walk LineWalk(uint32_t line, uint32_t first, uint32_t last)
{
    const SMode7Line& m = Mode7Lines[line];
    const int32_t cx = Signed13(m.CentreX);
    const int32_t cy = Signed13(m.CentreY);
    const int32_t xx = Wrap10(Signed13(m.M7HOFS) - cx);
    const int32_t yy = Wrap10(Signed13(m.M7VOFS) - cy);
    const int32_t starty = PPU.Mode7VFlip ? 254 - static_cast<int32_t>(line) : static_cast<int32_t>(line) + 1;
    const bool hflip = PPU.Mode7HFlip != 0;
    const int32_t startx = static_cast<int32_t>(hflip ? last : first);
    Walk w;
    w.u = Product(m.MatrixA, startx) + Round64(Product(m.MatrixA, xx)) + Round64(Product(m.MatrixB, yy)) +
          Round64(Product(m.MatrixB, starty)) + Product(256, cx);
    w.v = Product(m.MatrixC, startx) + Round64(Product(m.MatrixC, xx)) + Round64(Product(m.MatrixD, yy)) +
          Round64(Product(m.MatrixD, starty)) + Product(256, cy);
    w.du = static_cast<uint32_t>(static_cast<int32_t>(m.MatrixA));
    w.dv = static_cast<uint32_t>(static_cast<int32_t>(m.MatrixC));
    if (hflip)
    {
        w.du = 0u - w.du;
        w.dv = 0u - w.dv;
    }
    return w;
}

// What lies outside the plane (Mode7Repeat): the plane again, nothing, or tile 0.
enum class Outside
{
    Plane,
    Nothing,
    TileZero
};

// The pixel byte at source position (u, v) >> 8, from the tile map in the even bytes of the first 32 KiB of
// VRAM and the tiles in the odd bytes; 0 is transparent. Only the low bits of the position are used, so the
// shifts need no sign: X = u >> 8 lies in 0..1023 exactly when u, read as signed, lies in 0..0x3FFFF.
// The offset of position (u, v)'s tile map byte, and of its pixel byte within a tile less the odd byte's 1;
// T is a position or a vector of positions.
template <class T> inline T MapOffset(T u, T v) { return ((v >> 3) & 0x7F00) | ((u >> 10) & 0xFE); }
template <class T> inline T InTileOffset(T u, T v) { return ((v >> 4) & 0x70) | ((u >> 7) & 0x0E); }

template <Outside R> inline uint32_t PixelAt(const uint8_t* vram, uint32_t u, uint32_t v)
{
    const uint32_t inTile = InTileOffset(u, v) + 1;
    if constexpr (R != Outside::Plane)
    {
        if ((u | v) >= 0x40000)
        {
            if constexpr (R == Outside::Nothing)
                return 0;
            else
                return vram[inTile];
        }
    }
    const uint32_t tile = vram[MapOffset(u, v)];
    return vram[(tile << 7) + inTile];
}

// The depth each pixel byte is drawn with, 0 for a transparent byte: no depth byte lies below 0, so a single
// test at the target covers both.
struct Depths
{
    uint8_t of[256];
};

// Background 1: the byte is a colour index 0-255 at depth base + 7; direct colour through palette 0.
struct Bg1
{
    static void SetDepths(Depths& d, int32_t depthBase)
    {
        std::memset(d.of, depthBase + 7, sizeof d.of);
        d.of[0] = 0;
    }

    static const uint16_t* Palette()
    {
        if (Memory.RegisterShadow[0x2130] & 1)
        {
            if (VideoState.DirectColourStale)
                Kq7RebuildDirectColourPalettes();
            return DirectColourPalettes[0];
        }
        return VideoState.HostPalette;
    }

    // The colour index of byte p (0: transparent).
    static inline uint32_t Colour(uint32_t p) { return p; }

    // Colour indexes and depths of eight bytes at once; `base` holds depthBase in every lane.
    static inline Bytes8 ColourBytes(Bytes8 p) { return p; }
    static inline Bytes8 DepthBytes(Bytes8 p, Bytes8 base)
    {
        return ~reinterpret_cast<Bytes8>(p == 0) & (base + 7);
    }
};

// Background 2 (EXTBG): bits 0-6 of the byte are the colour index, bit 7 the priority: depth base + 11 when
// set, + 3 when clear. Never direct colour.
struct Bg2
{
    static void SetDepths(Depths& d, int32_t depthBase)
    {
        std::memset(d.of, depthBase + 3, 128);
        std::memset(d.of + 128, depthBase + 11, 128);
        d.of[0] = d.of[128] = 0;
    }

    static const uint16_t* Palette() { return VideoState.HostPalette; }
    static inline uint32_t Colour(uint32_t p) { return p & 0x7F; }

    static inline Bytes8 ColourBytes(Bytes8 p) { return p & 0x7F; }
    static inline Bytes8 DepthBytes(Bytes8 p, Bytes8 base)
    {
        const Bytes8 high = reinterpret_cast<Bytes8>(p >= 0x80);
        const Bytes8 z = ((base + 11) & high) | ((base + 3) & ~high);
        return reinterpret_cast<Bytes8>(ColourBytes(p) != 0) & z;
    }
};

// Layer L's depth table for a call at depthBase.
template <class L> inline Depths DepthsOf(int32_t depthBase)
{
    Depths d;
    L::SetDepths(d, depthBase);
    return d;
}

// One pixel byte at target index i: drawn when it is not transparent and the depth byte there is below its
// depth.
template <class W, class Op, class L>
inline void Plot(const Pixels& x, const Depths& depths, ptrdiff_t i, size_t p)
{
    const uint8_t z = depths.of[p];
    if (x.depth[i] < z)
        W::template Put<Op>(x, i, L::Colour(p), z);
}

// TruePalette and ActivePalette for the call; false when the call draws nothing.
template <class L> inline bool Enter(uint32_t left, uint32_t right)
{
    const uint16_t* palette = L::Palette();
    DrawContext.TruePalette = palette;
    DrawContext.ActivePalette = DrawContext.ColoursClipped ? BlackPalette : palette;
    return DrawContext.FirstLine <= DrawContext.LastLine && left < right;
}

// Calls f<Outside> for the current repeat mode.
template <class F> inline void WithOutside(F&& f)
{
    switch (PPU.Mode7Repeat)
    {
    case 0:
        f.template operator()<Outside::Plane>();
        break;
    case 3:
        f.template operator()<Outside::TileZero>();
        break;
    default:
        f.template operator()<Outside::Nothing>();
        break;
    }
}

// Where a run of columns reads: the plane, or tile 0 (outside the plane with Outside::TileZero).
enum class Source
{
    Plane,
    TileZero
};

// Calls f.template operator()<K>() for K = 0 .. 7.
template <class F, int... K>
[[gnu::always_inline]] inline void ForEach(F& f, std::integer_sequence<int, K...>)
{
    (f.template operator()<K>(), ...);
}

template <class F> [[gnu::always_inline]] inline void ForEight(F&& f)
{
    ForEach(f, std::make_integer_sequence<int, 8>{});
}

// Bits 3-18 of a coordinate over eight neighbouring columns, starting at c and changing by d a column:
// the high halves of the positions shifted left by 13. Eight columns move them by d << 16, which leaves
// the low halves alone, so they step by d's low 16 bits without a carry.
[[gnu::always_inline]] inline __m128i HighBits(uint32_t c, uint32_t d)
{
    const uint32_t a = c << 13, e = d << 13;
    const __m128i first = _mm_setr_epi32(static_cast<int>(a), static_cast<int>(a + e), static_cast<int>(a + 2 * e),
                                         static_cast<int>(a + 3 * e));
    const __m128i second = _mm_add_epi32(first, _mm_set1_epi32(static_cast<int>(e * 4)));
    return _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
}

// The source positions of eight neighbouring columns as HighBits: only the low 18 bits of a position are
// read on the plane, so X is bits 5-14 of u's and Y bits 5-14 of v's.
struct Positions
{
    __m128i u, v;
    __m128i du, dv; // the change over eight columns

    [[gnu::always_inline]] explicit Positions(const Walk& w)
        : u(HighBits(w.u, w.du)), v(HighBits(w.v, w.dv)), du(_mm_set1_epi16(static_cast<short>(w.du))),
          dv(_mm_set1_epi16(static_cast<short>(w.dv)))
    {
    }

    [[gnu::always_inline]] void Next()
    {
        u = _mm_add_epi16(u, du);
        v = _mm_add_epi16(v, dv);
    }

    // MapOffset and InTileOffset of the eight columns: (X >> 3) * 2 + (Y >> 3) * 256 and
    // (X & 7) * 2 + (Y & 7) * 16, bits put in place by a shift and a mask.
    [[gnu::always_inline]] void Offsets(uint16_t* map, uint32_t* inTile) const
    {
        const __m128i mapY = _mm_and_si128(v, _mm_set1_epi16(0x7F00));
        const __m128i mapX = _mm_and_si128(_mm_srli_epi16(u, 7), _mm_set1_epi16(0xFE));
        _mm_store_si128(reinterpret_cast<__m128i*>(map), _mm_or_si128(mapY, mapX));
        const __m128i inY = _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi16(0x70));
        const __m128i inX = _mm_and_si128(_mm_srli_epi16(u, 4), _mm_set1_epi16(0x0E));
        const __m128i in = _mm_or_si128(inY, inX);
        // Widened: the gather adds it to the tile's offset straight from memory.
        _mm_store_si128(reinterpret_cast<__m128i*>(inTile), _mm_unpacklo_epi16(in, _mm_setzero_si128()));
        _mm_store_si128(reinterpret_cast<__m128i*>(inTile + 4), _mm_unpackhi_epi16(in, _mm_setzero_si128()));
    }
};

// Columns whose VRAM offsets are worked out at once, before they are drawn.
constexpr uint32_t kChunk = 256;

// The offsets of up to kChunk columns, read back one at a time by the scalar gather, which keeps the vector
// shuffle unit free.
struct Offsets
{
    alignas(16) uint16_t map[kChunk];
    alignas(16) uint32_t inTile[kChunk];

    // Fills `groups` groups of eight columns from `at`, moving it on.
    [[gnu::always_inline]] void Fill(Positions& at, uint32_t groups)
    {
#pragma GCC unroll 4
        for (uint32_t g = 0; g < groups; g++, at.Next())
            at.Offsets(map + 8 * g, inTile + 8 * g);
    }
};

// Whether the columns are drawn from their palette colours gathered with the pixel bytes: the Plain
// operation at one target pixel a picture pixel.
template <class W, class Op>
constexpr bool kGathersColours = std::is_same_v<W, Normal> && std::is_same_v<Op, Plain>;

// The pixel bytes of columns k .. k + 7 reading from S (byte j: column k + j), and with kColours their
// palette colours (L::Colour's index in `palette`) as words. The bytes are gathered into a register: read
// back from memory at once, eight byte stores would stall the load.
struct Gathered
{
    uint64_t bytes;
    __m128i colours;
};

template <class L, Source S, bool kColours>
[[gnu::always_inline]] inline Gathered Gather(const uint8_t* vram, const uint16_t* palette, const Offsets& o,
                                              uint32_t k)
{
    const uint8_t* pixels = vram + 1;
    Gathered g{0, _mm_setzero_si128()};
    ForEight([&]<int J>() [[gnu::always_inline]] {
        const uint32_t tile = S == Source::Plane ? vram[o.map[k + J]] : 0;
        const uint32_t p = pixels[(tile << 7) + o.inTile[k + J]];
        g.bytes |= static_cast<uint64_t>(p) << (8 * J);
        if constexpr (kColours)
            g.colours = _mm_insert_epi16(g.colours, palette[L::Colour(p)], J);
    });
    return g;
}

// Background 1's palette with its transparent entry 0 marked by bit 15, which no RGB555 colour has: the
// colours gathered from it tell the transparent columns without their pixel bytes.
struct MarkedPalette
{
    alignas(16) uint16_t of[256];

    // False when a colour of `palette` has bit 15 set, and the mark would not be unique.
    bool Fill(const uint16_t* palette)
    {
        __m128i any = _mm_setzero_si128();
        for (uint32_t k = 0; k < 256; k += 8)
        {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette + k));
            any = _mm_or_si128(any, c);
            _mm_store_si128(reinterpret_cast<__m128i*>(of + k), c);
        }
        of[0] = 0x8000;
        return (_mm_movemask_epi8(any) & 0xAAAA) == 0;
    }
};

// The marked colours of columns k .. k + 7 reading from S.
template <Source S>
[[gnu::always_inline]] inline __m128i GatherMarked(const uint8_t* vram, const uint16_t* marked, const Offsets& o,
                                                   uint32_t k)
{
    const uint8_t* pixels = vram + 1;
    __m128i colours = _mm_setzero_si128();
    ForEight([&]<int J>() [[gnu::always_inline]] {
        const uint32_t tile = S == Source::Plane ? vram[o.map[k + J]] : 0;
        colours = _mm_insert_epi16(colours, marked[pixels[(tile << 7) + o.inTile[k + J]]], J);
    });
    return colours;
}

// Eight columns from target index i at one target pixel a picture pixel, with their colours and depth bytes
// (0 for a transparent byte; the low eight bytes of z, the high ones 0): those whose depth byte is above the
// target's take colour and depth.
[[gnu::always_inline]] inline void DrawColours(const Pixels& x, ptrdiff_t i, __m128i colours, __m128i z)
{
    const __m128i depths = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.depth + i));
    // Kept: the depth byte is not above the target's (z - depth saturates to 0), as the high eight bytes.
    const __m128i kept = _mm_cmpeq_epi8(_mm_subs_epu8(z, depths), _mm_setzero_si128());
    const int keptBits = _mm_movemask_epi8(kept);
    if (keptBits == 0xFFFF)
        return;
    PutRow(x, i, kept, keptBits, depths, colours, z);
}

[[gnu::always_inline]] inline void DrawColours(const Pixels& x, ptrdiff_t i, __m128i colours, Bytes8 zs)
{
    DrawColours(x, i, colours, _mm_cvtsi64_si128(std::bit_cast<long long>(zs)));
}

// Eight columns from target index i whose pixel bytes are `bytes` (byte k: column k). The widths of pixel
// pairs where those draw whole rows test all eight at once and blend them as the tile rows do; the others
// branch a column, on bytes already loaded.
template <class W, class Op, class L>
[[gnu::always_inline]] inline void DrawGroup(const Pixels& x, const Depths& depths, ptrdiff_t i, uint64_t bytes,
                                             Bytes8 base)
{
    if constexpr (PairBlocks<W, Op>())
    {
        Bytes8 p;
        std::memcpy(&p, &bytes, 8);
        const Bytes8 zs = L::DepthBytes(p, base);
        const Bytes8 colours = L::ColourBytes(p);
        uint64_t row;
        std::memcpy(&row, &colours, 8);
        const __m128i z = _mm_cvtsi64_si128(static_cast<long long>(std::bit_cast<uint64_t>(zs)));
        DrawPairRow<W>(x, i, row, reinterpret_cast<SignedWords8>(_mm_unpacklo_epi8(z, _mm_setzero_si128())),
                       reinterpret_cast<SignedWords8>(_mm_unpacklo_epi8(z, z)));
    }
    else
    {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; k++)
            Plot<W, Op, L>(x, depths, i + static_cast<ptrdiff_t>(k) * W::kStep, (bytes >> (8 * k)) & 0xFF);
    }
}

// Draws `count` columns from target index i on, walking w, all reading from S, eight at a time: their VRAM
// offsets worked out at once, their pixel bytes (and colours) gathered without a branch, then drawn. With
// kMarked the colours come from `marked` (MarkedPalette, background 1 and gathered colours only), and
// `base7` holds background 1's depth in its low eight bytes.
template <class W, class Op, class L, Source S, bool kMarked>
[[gnu::always_inline]] inline void DrawRun(const Pixels& x, const Depths& depths, const uint8_t* vram,
                                           ptrdiff_t i, uint32_t count, const Walk& w, Bytes8 base,
                                           const uint16_t* marked, __m128i base7)
{
    constexpr bool kColours = kGathersColours<W, Op>;
    Positions at(w);
    Offsets o;
    while (count > 0)
    {
        const uint32_t n = count < kChunk ? count : kChunk;
        o.Fill(at, (n + 7) / 8);
        // One index for the offsets and the target: k columns on from i.
        const uint32_t whole = n & ~7u;
        for (uint32_t k = 0; k < whole; k += 8)
        {
            const ptrdiff_t at = i + static_cast<ptrdiff_t>(k) * W::kStep;
            if constexpr (kMarked)
            {
                const __m128i colours = GatherMarked<S>(vram, marked, o, k);
                const __m128i clear = _mm_srai_epi16(colours, 15);
                DrawColours(x, at, colours, _mm_andnot_si128(_mm_packs_epi16(clear, clear), base7));
            }
            else if constexpr (kColours)
            {
                const Gathered g = Gather<L, S, true>(vram, x.active, o, k);
                Bytes8 p;
                std::memcpy(&p, &g.bytes, 8);
                DrawColours(x, at, g.colours, L::DepthBytes(p, base));
            }
            else
                DrawGroup<W, Op, L>(x, depths, at, Gather<L, S, false>(vram, x.active, o, k).bytes, base);
        }
        uint32_t k = whole;
        i += static_cast<ptrdiff_t>(whole) * W::kStep;
        if (k < n)
        {
            const uint64_t bytes = Gather<L, S, false>(vram, x.active, o, k).bytes;
            for (uint32_t j = 0; k + j < n; j++, i += W::kStep)
                Plot<W, Op, L>(x, depths, i, (bytes >> (8 * j)) & 0xFF);
        }
        count -= n;
    }
}

// The walk moved on by k columns.
inline Walk Advance(Walk w, uint32_t k)
{
    w.u += k * w.du;
    w.v += k * w.dv;
    return w;
}

// Floor and ceiling of p / q for q > 0.
inline int64_t FloorDiv(int64_t p, int64_t q) { return p >= 0 ? p / q : -((q - 1 - p) / q); }
inline int64_t CeilDiv(int64_t p, int64_t q) { return -FloorDiv(-p, q); }

// Narrows the columns from .. to - 1 to those k at which the coordinate s + k * d lies in 0 .. 0x3FFFF (the
// run may come out empty, from >= to).
inline void NarrowToPlane(int64_t s, int64_t d, int64_t& from, int64_t& to)
{
    int64_t low = 0, high = 0x3FFFF;
    if (d == 0)
    {
        if (s < low || s > high)
            to = from;
        return;
    }
    if (d < 0)
    {
        s = -s;
        d = -d;
        low = -0x3FFFF;
        high = 0;
    }
    const int64_t first = CeilDiv(low - s, d);
    const int64_t end = FloorDiv(high - s, d) + 1;
    from = first > from ? first : from;
    to = end < to ? end : to;
}

// The run of the columns 0 .. count - 1 of walk w that lie on the plane (PixelAt's (u | v) < 0x40000),
// {0, 0} when none do. Read as signed, the positions start within +-2^27 and move by at most 2^15 a column,
// so over a line they never wrap: each coordinate is a straight line and the columns on the plane are a
// single run.
struct PlaneRun
{
    uint32_t from, to;
};

inline PlaneRun OnPlane(const Walk& w, uint32_t count)
{
    int64_t from = 0, to = count;
    NarrowToPlane(static_cast<int32_t>(w.u), static_cast<int32_t>(w.du), from, to);
    NarrowToPlane(static_cast<int32_t>(w.v), static_cast<int32_t>(w.dv), from, to);
    if (from >= to)
        return {0, 0};
    return {static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
}

template <class W, class Op, class L, Outside R, bool kMarked>
[[gnu::always_inline]] inline void DrawLinesFrom(const Pixels& x, uint32_t left, uint32_t right, int32_t depthBase,
                                                 const uint16_t* marked)
{
    const Depths depths = DepthsOf<L>(depthBase);
    const Bytes8 base = Bytes8{} + static_cast<uint8_t>(depthBase);
    const __m128i base7 = _mm_cvtsi64_si128(std::bit_cast<long long>(base + 7));
    const uint8_t* vram = Memory.VideoRAM;
    const uint32_t stride = DrawContext.LineStride;
    const uint32_t last = DrawContext.LastLine;
    const uint32_t count = right - left;
    for (uint32_t line = DrawContext.FirstLine; line <= last; line++)
    {
        const Walk w = LineWalk(line, left, right - 1);
        const ptrdiff_t i = static_cast<int32_t>(line * stride + left * W::kStep);
        if constexpr (R == Outside::Plane)
            DrawRun<W, Op, L, Source::Plane, kMarked>(x, depths, vram, i, count, w, base, marked, base7);
        else
        {
            // Outside the plane nothing, or tile 0 repeated.
            const PlaneRun run = OnPlane(w, count);
            if constexpr (R == Outside::TileZero)
                DrawRun<W, Op, L, Source::TileZero, kMarked>(x, depths, vram, i, run.from, w, base, marked, base7);
            DrawRun<W, Op, L, Source::Plane, kMarked>(x, depths, vram, i + run.from * W::kStep, run.to - run.from,
                                                      Advance(w, run.from), base, marked, base7);
            if constexpr (R == Outside::TileZero)
                DrawRun<W, Op, L, Source::TileZero, kMarked>(x, depths, vram, i + run.to * W::kStep,
                                                             count - run.to, Advance(w, run.to), base, marked,
                                                             base7);
        }
    }
}

template <class W, class Op, class L, Outside R>
void DrawLines(uint32_t left, uint32_t right, int32_t depthBase)
{
    const Pixels x = Pixels::Load();
    if constexpr (kGathersColours<W, Op> && std::is_same_v<L, Bg1>)
    {
        MarkedPalette marked;
        if (marked.Fill(x.active))
        {
            DrawLinesFrom<W, Op, L, R, true>(x, left, right, depthBase, marked.of);
            return;
        }
    }
    DrawLinesFrom<W, Op, L, R, false>(x, left, right, depthBase, nullptr);
}

// Mosaic: vertical blocks of `down` lines from the block phase that MosaicStart sets, each drawn with the
// transform of its first line; horizontal blocks of `across` columns aligned to multiples of `across`, each
// the colour of its first column. A block size of 1 turns that direction off.
template <class W, class Op, class L, Outside R>
void DrawBlocks(uint32_t left, uint32_t right, int32_t depthBase, uint32_t down, uint32_t across)
{
    const SDrawContext& d = DrawContext;
    const uint32_t first = d.FirstLine;
    const uint32_t last = d.LastLine;
    // A restored state can put MosaicStart below FirstLine's block: the first block would start above line
    // 0, and nothing is drawn.
    const uint32_t phase = (first - static_cast<uint32_t>(PPU.MosaicStart)) % down;
    uint32_t block = first - phase;
    if (block > last)
        return;
    const uint32_t from = left - left % across;
    const uint32_t to = right + across - 1 - (right + across - 1) % across; // exclusive

    const Pixels x = Pixels::Load();
    const Depths depths = DepthsOf<L>(depthBase);
    const uint8_t* vram = Memory.VideoRAM;
    const uint32_t stride = d.LineStride;
    uint32_t top = first;
    while (block <= last)
    {
        const uint32_t bottom = block + down - 1 < last ? block + down - 1 : last;
        Walk w = LineWalk(block, from, to - 1);
        const uint32_t du = w.du * across;
        const uint32_t dv = w.dv * across;
        for (uint32_t column = from; column < to; column += across, w.u += du, w.v += dv)
        {
            const uint32_t p = PixelAt<R>(vram, w.u, w.v);
            if (L::Colour(p) == 0)
                continue;
            const uint32_t cellFrom = column > left ? column : left;
            const uint32_t cellTo = column + across < right ? column + across : right;
            for (uint32_t line = top; line <= bottom; line++)
            {
                const ptrdiff_t base = static_cast<int32_t>(line * stride);
                for (uint32_t c = cellFrom; c < cellTo; c++)
                    Plot<W, Op, L>(x, depths, base + static_cast<ptrdiff_t>(c) * W::kStep, p);
            }
        }
        block = bottom + 1;
        top = block;
    }
}

template <class W, class Op, class L> void Render(uint32_t left, uint32_t right, int32_t depthBase)
{
    if (!Enter<L>(left, right))
        return;
    WithClipping<W, Op>([&]<class D>() {
        WithOutside([&]<Outside R>() { DrawLines<W, D, L, R>(left, right, depthBase); });
    });
}

template <class W, class Op, class L>
void RenderMosaic(uint32_t left, uint32_t right, int32_t depthBase, bool vertical, bool horizontal)
{
    if (!Enter<L>(left, right))
        return;
    const uint32_t size = PPU.Mosaic > 1 ? PPU.Mosaic : 1;
    const uint32_t down = vertical ? size : 1;
    const uint32_t across = horizontal ? size : 1;
    WithClipping<W, Op>([&]<class D>() {
        WithOutside([&]<Outside R>() { DrawBlocks<W, D, L, R>(left, right, depthBase, down, across); });
    });
}

} // namespace mode7

// The four families. Background 1's mosaic runs both ways by BGMosaic element 0; background 2's runs down
// by element 0 and across by element 1.
template <class W, class Op> void RenderMode7Bg1(uint32_t left, uint32_t right, int32_t depthBase)
{
    mode7::Render<W, Op, mode7::Bg1>(left, right, depthBase);
}

template <class W, class Op> void RenderMode7Bg1Mosaic(uint32_t left, uint32_t right, int32_t depthBase)
{
    const bool on = PPU.BGMosaic[0] != 0;
    mode7::RenderMosaic<W, Op, mode7::Bg1>(left, right, depthBase, on, on);
}

template <class W, class Op> void RenderMode7Bg2(uint32_t left, uint32_t right, int32_t depthBase)
{
    mode7::Render<W, Op, mode7::Bg2>(left, right, depthBase);
}

template <class W, class Op> void RenderMode7Bg2Mosaic(uint32_t left, uint32_t right, int32_t depthBase)
{
    mode7::RenderMosaic<W, Op, mode7::Bg2>(left, right, depthBase, PPU.BGMosaic[0] != 0, PPU.BGMosaic[1] != 0);
}

} // namespace video
