// The renderer families built from one template each, with the output width (render_widths.h) and the
// colour-math operation (colour_math.h) as parameters: Tile, ClippedTile and MosaicPixel draw from the
// tile caches, Backdrop fills what no layer has drawn. A member's flips are settled once per call, its
// width and operation at compile time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "core/video/colour_math.h"
#include "core/video/hires_widths.h"
#include "core/video/render_widths.h"
#include "core/video/video.h"

namespace video
{

// The decoded tile of a tile word, decoded into its cache first when its state says so; null for a blank
// tile. Horizontally flipped tiles use the flipped cache set.
inline const uint8_t* TileEntry(uint32_t tileWord)
{
    const SLayerContext& l = LayerContext;
    const uint32_t tile = tileWord & 0x3FF;
    const uint32_t address =
        (l.TileBase + (tile << l.TileShift) + ((tileWord & 0x100) ? l.NameSelect : 0)) & 0xFFFF;
    const uint32_t index = address >> l.TileShift;
    const bool flipped = (tileWord & 0x4000) != 0;
    uint8_t* entry = (flipped ? l.CacheFlipped : l.Cache) + 64 * index;
    uint8_t* state = (flipped ? l.CacheStateFlipped : l.CacheState) + index;
    if (!entry) // an entry of a cache is never null, so null stands for blank alone
        __builtin_unreachable();
    if (*state == TileNotDecoded)
        *state = (flipped ? l.DecodeFlipped : l.Decode)(entry, address, tile);
    return *state == TileBlank ? nullptr : entry;
}

// The palette of a tile word.
inline const uint16_t* TilePalette(uint32_t tileWord)
{
    const SLayerContext& l = LayerContext;
    if (l.DirectColour)
    {
        if (VideoState.DirectColourStale)
            Kq7RebuildDirectColourPalettes();
        return DirectColourPalettes[(tileWord >> 10) & 7];
    }
    return VideoState.HostPalette + l.FirstPalette + ((tileWord >> l.PaletteShift) & l.PaletteMask);
}

// The palette step of the tile-based families: TruePalette is the tile's palette, ActivePalette the one
// drawn from (black while colours are clipped).
inline void PickTilePalette(uint32_t tileWord)
{
    const uint16_t* palette = TilePalette(tileWord);
    DrawContext.TruePalette = palette;
    DrawContext.ActivePalette = DrawContext.ColoursClipped ? BlackPalette : palette;
}

// Calls f with the operation to draw with: while colours are clipped, the width's clipped form of Op.
template <class W, class Op, class F> inline void WithClipping(F&& f)
{
    using ClippedOp = typename W::template ForClipped<Op>;
    if constexpr (!std::is_same_v<ClippedOp, Op>)
    {
        if (DrawContext.ColoursClipped)
        {
            f.template operator()<ClippedOp>();
            return;
        }
    }
    f.template operator()<Op>();
}

// Screen columns firstPixel to firstPixel + pixelCount - 1, cut at column 7, as bytes of a row.
inline uint64_t ColumnMask(uint32_t firstPixel, uint32_t pixelCount)
{
    if (firstPixel > 7 || pixelCount == 0)
        return 0;
    const uint32_t n = pixelCount < 8 - firstPixel ? pixelCount : 8 - firstPixel;
    const uint64_t run = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    return run << (8 * firstPixel);
}

// One column of a row held as 8 pixel bytes in screen order (byte I = screen column I).
template <class W, class Op, int I> [[gnu::always_inline]] inline void
DrawColumn(const Pixels& x, ptrdiff_t lineStart, uint64_t row, uint8_t test, uint8_t z)
{
    const uint32_t p = static_cast<uint32_t>(row >> (8 * I)) & 0xFF;
    const ptrdiff_t i = lineStart + I * W::kStep;
    if (p != 0 && x.depth[i] < test)
        W::template Put<Op>(x, i, p, z);
}

using Bytes8 = uint8_t __attribute__((vector_size(8)));
using SignedWords8 = int16_t __attribute__((vector_size(16)));

// Eight columns from target index i at one target pixel a picture pixel: those whose byte of kept (the low
// eight; keptBits is its byte mask, the high eight bytes set) is clear take their word of colours and their
// byte of zs, the others keep what they hold; depths holds the target's depth bytes.
[[gnu::always_inline]] inline void PutRow(const Pixels& x, ptrdiff_t i, __m128i kept, int keptBits, __m128i depths,
                                          __m128i colours, __m128i zs)
{
    __m128i* target = reinterpret_cast<__m128i*>(x.target + i);
    // All eight drawn: the most frequent case (opaque rows over what no layer has drawn yet).
    if (keptBits == 0xFF00)
    {
        _mm_storeu_si128(target, colours);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(x.depth + i), zs);
        return;
    }
    const __m128i wide = _mm_unpacklo_epi8(kept, kept);
    const __m128i old = _mm_loadu_si128(target);
    _mm_storeu_si128(target, _mm_or_si128(_mm_and_si128(wide, old), _mm_andnot_si128(wide, colours)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x.depth + i),
                     _mm_or_si128(_mm_and_si128(kept, depths), _mm_andnot_si128(kept, zs)));
}

// A whole row of a Plain tile at one target pixel a picture pixel, all eight columns at once: the columns
// whose pixel is not 0 and whose depth test passes take the palette colour and depth z, the others keep
// what they hold. tests and zs hold the depth values in their low eight bytes.
[[gnu::always_inline]] inline void DrawPlainRow(const Pixels& x, ptrdiff_t i, uint64_t row, __m128i tests,
                                                __m128i zs)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixels = _mm_cvtsi64_si128(static_cast<long long>(row));
    const __m128i depths = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.depth + i));
    // Kept: pixel 0, or a depth the test fails (test - depth saturates to 0); the smaller of the two is 0
    // then. The high eight bytes are always kept.
    const __m128i kept = _mm_cmpeq_epi8(_mm_min_epu8(_mm_subs_epu8(tests, depths), pixels), zero);
    const int keptBits = _mm_movemask_epi8(kept);
    if (keptBits == 0xFFFF)
        return;
    const uint16_t* a = x.active;
    // Each half of the row gives two indexes a step: its low byte and its second byte.
    uint32_t low = static_cast<uint32_t>(row);
    uint32_t high = static_cast<uint32_t>(row >> 32);
    __m128i colours = _mm_cvtsi32_si128(a[low & 0xFF]);
    colours = _mm_insert_epi16(colours, a[(low >> 8) & 0xFF], 1);
    colours = _mm_insert_epi16(colours, a[high & 0xFF], 4);
    colours = _mm_insert_epi16(colours, a[(high >> 8) & 0xFF], 5);
    low >>= 16;
    high >>= 16;
    colours = _mm_insert_epi16(colours, a[low & 0xFF], 2);
    colours = _mm_insert_epi16(colours, a[low >> 8], 3);
    colours = _mm_insert_epi16(colours, a[high & 0xFF], 6);
    colours = _mm_insert_epi16(colours, a[high >> 8], 7);
    PutRow(x, i, kept, keptBits, depths, colours, zs);
}

// The same with per-column depth values (mode 7).
[[gnu::always_inline]] inline void DrawPlainRow(const Pixels& x, ptrdiff_t i, uint64_t row, Bytes8 tests,
                                                Bytes8 zs)
{
    DrawPlainRow(x, i, row, _mm_cvtsi64_si128(std::bit_cast<long long>(tests)),
                 _mm_cvtsi64_si128(std::bit_cast<long long>(zs)));
}

// Widths of two target pixels a picture pixel whose pairs are written as 16-target-pixel blocks by
// DrawPairRow and FillBlankPairs: for the Plain operation, or any without colour math on the double width.
template <class W, class Op> constexpr bool PairBlocks()
{
    if constexpr (std::is_base_of_v<Hires, W>)
        return std::is_same_v<Op, Plain>;
    else if constexpr (std::is_base_of_v<DoubleWidth, W>)
        return Op::kKind == MathKind::None;
    else
        return false;
}

// Where mask is set, put; elsewhere old. Three operations that keep mask, which the and-or form copies.
[[gnu::always_inline]] inline __m128i Blend(__m128i old, __m128i put, __m128i mask)
{
    return _mm_xor_si128(old, _mm_and_si128(_mm_xor_si128(old, put), mask));
}

// Where kept is clear, put; elsewhere old.
[[gnu::always_inline]] inline __m128i BlendKept(__m128i old, __m128i put, __m128i kept)
{
    return _mm_xor_si128(old, _mm_andnot_si128(kept, _mm_xor_si128(old, put)));
}

// The palette colour of the index in word K of pixels.
template <int K> [[gnu::always_inline]] inline int ColourAt(const uint16_t* a, __m128i pixels)
{
    return a[_mm_extract_epi16(pixels, K)];
}

// A whole row of a tile on a width of pixel pairs (PairBlocks): the picture pixels whose palette index is
// not 0 and whose even depth byte passes the test are drawn, all eight at once. A hi-res row inserts the
// colours into the odd columns of the sub-screen pixels, a double-width one doubles them.
template <class W>
[[gnu::always_inline]] inline void DrawPairRow(const Pixels& x, ptrdiff_t i, uint64_t row, SignedWords8 tests,
                                               SignedWords8 zs)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixels = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(row)), zero);
    const __m128i depths = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.depth + i));
    const __m128i evenDepths = _mm_and_si128(depths, _mm_set1_epi16(0xFF));
    // Kept: pixel 0, or an even depth byte the test fails (test - depth saturates to 0); the smaller of the
    // two (both below 256) is 0 then.
    const __m128i margins = _mm_subs_epu16(reinterpret_cast<__m128i>(tests), evenDepths);
    const __m128i kept = _mm_cmpeq_epi16(_mm_min_epi16(margins, pixels), zero);
    const int keptBits = _mm_movemask_epi8(kept);
    if (keptBits == 0xFFFF)
        return;
    const uint16_t* a = x.active;
    __m128i left, right;
    if constexpr (std::is_base_of_v<Hires, W>)
    {
        left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.sub + i));
        right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.sub + i + 8));
        left = _mm_insert_epi16(left, ColourAt<0>(a, pixels), 1);
        left = _mm_insert_epi16(left, ColourAt<1>(a, pixels), 3);
        left = _mm_insert_epi16(left, ColourAt<2>(a, pixels), 5);
        left = _mm_insert_epi16(left, ColourAt<3>(a, pixels), 7);
        right = _mm_insert_epi16(right, ColourAt<4>(a, pixels), 1);
        right = _mm_insert_epi16(right, ColourAt<5>(a, pixels), 3);
        right = _mm_insert_epi16(right, ColourAt<6>(a, pixels), 5);
        right = _mm_insert_epi16(right, ColourAt<7>(a, pixels), 7);
    }
    else
    {
        __m128i colours = _mm_cvtsi32_si128(ColourAt<0>(a, pixels));
        colours = _mm_insert_epi16(colours, ColourAt<1>(a, pixels), 1);
        colours = _mm_insert_epi16(colours, ColourAt<2>(a, pixels), 2);
        colours = _mm_insert_epi16(colours, ColourAt<3>(a, pixels), 3);
        colours = _mm_insert_epi16(colours, ColourAt<4>(a, pixels), 4);
        colours = _mm_insert_epi16(colours, ColourAt<5>(a, pixels), 5);
        colours = _mm_insert_epi16(colours, ColourAt<6>(a, pixels), 6);
        colours = _mm_insert_epi16(colours, ColourAt<7>(a, pixels), 7);
        left = _mm_unpacklo_epi16(colours, colours);
        right = _mm_unpackhi_epi16(colours, colours);
    }
    __m128i* target = reinterpret_cast<__m128i*>(x.target + i);
    __m128i* depth = reinterpret_cast<__m128i*>(x.depth + i);
    // All eight drawn (an opaque row over what no layer has drawn yet): stored without a blend.
    if (keptBits == 0)
    {
        _mm_storeu_si128(target, left);
        _mm_storeu_si128(target + 1, right);
        _mm_storeu_si128(depth, reinterpret_cast<__m128i>(zs));
        return;
    }
    _mm_storeu_si128(target, BlendKept(_mm_loadu_si128(target), left, _mm_unpacklo_epi16(kept, kept)));
    _mm_storeu_si128(target + 1,
                     BlendKept(_mm_loadu_si128(target + 1), right, _mm_unpackhi_epi16(kept, kept)));
    _mm_storeu_si128(depth, BlendKept(depths, reinterpret_cast<__m128i>(zs), kept));
}

// What the line loops of a call share: the target, the line stride and the depth values, also as the
// vectors the whole-row writers take.
struct TileTarget
{
    Pixels x;
    ptrdiff_t stride;
    uint8_t test;
    uint8_t z;
    __m128i tests;
    __m128i zs;
    SignedWords8 wordTests;
    SignedWords8 wordZs;

    [[gnu::always_inline]] static TileTarget Load()
    {
        TileTarget t{Pixels::Load(), static_cast<ptrdiff_t>(DrawContext.LineStride), 0, 0, {}, {}, {}, {}};
        t.SetDepth(DrawContext.DepthTest, DrawContext.DepthWrite);
        return t;
    }

    [[gnu::always_inline]] void SetDepth(uint8_t depthTest, uint8_t depthWrite)
    {
        test = depthTest;
        z = depthWrite;
        tests = _mm_set1_epi8(static_cast<char>(test));
        zs = _mm_set1_epi8(static_cast<char>(z));
        wordTests = SignedWords8{} + static_cast<int16_t>(test);
        wordZs = reinterpret_cast<SignedWords8>(_mm_set1_epi8(static_cast<char>(z)));
    }
};

// The line loop of one flip case; `mask` keeps the screen columns to draw (all of them when Whole).
template <class W, class Op, bool HFlip, bool VFlip, bool Whole>
[[gnu::always_inline]] inline void DrawTileLines(const TileTarget& t, const uint8_t* entry, int32_t offset,
                                                 uint32_t rowStart, int32_t lines, uint64_t mask)
{
    const Pixels& x = t.x;
    const uint8_t test = t.test;
    const uint8_t z = t.z;
    const ptrdiff_t stride = t.stride;
    constexpr int32_t kRowStep = VFlip ? -W::kRowStep : W::kRowStep;
    ptrdiff_t row = VFlip ? 56 - static_cast<ptrdiff_t>(rowStart) : static_cast<ptrdiff_t>(rowStart);
    ptrdiff_t i = offset;
    const __m128i tests = t.tests;
    const __m128i zs = t.zs;
    const SignedWords8 wordTests = t.wordTests;
    const SignedWords8 wordZs = t.wordZs;
    for (int32_t l = 0; l < lines; l++, row += kRowStep, i += stride)
    {
        uint64_t pixels;
        std::memcpy(&pixels, entry + row, 8);
        if constexpr (HFlip)
            pixels = __builtin_bswap64(pixels);
        if constexpr (!Whole)
            pixels &= mask;
        if (!pixels)
            continue;
        // A whole tile lies inside the line, so all eight of its target pixels may be rewritten.
        if constexpr (Whole && std::is_same_v<W, Normal> && std::is_same_v<Op, Plain>)
        {
            DrawPlainRow(x, i, pixels, tests, zs);
            continue;
        }
        if constexpr (Whole && PairBlocks<W, Op>())
        {
            DrawPairRow<W>(x, i, pixels, wordTests, wordZs);
            continue;
        }
        DrawColumn<W, Op, 0>(x, i, pixels, test, z);
        DrawColumn<W, Op, 1>(x, i, pixels, test, z);
        DrawColumn<W, Op, 2>(x, i, pixels, test, z);
        DrawColumn<W, Op, 3>(x, i, pixels, test, z);
        DrawColumn<W, Op, 4>(x, i, pixels, test, z);
        DrawColumn<W, Op, 5>(x, i, pixels, test, z);
        DrawColumn<W, Op, 6>(x, i, pixels, test, z);
        DrawColumn<W, Op, 7>(x, i, pixels, test, z);
    }
}

// The line loop of the tile word's flip case.
template <class W, class Op, bool Whole>
[[gnu::always_inline]] inline void DrawTileFlips(const TileTarget& t, const uint8_t* entry, uint32_t tileWord,
                                                 int32_t offset, uint32_t rowStart, int32_t lines,
                                                 uint64_t mask)
{
    // Unflipped tiles first: the most frequent.
    const uint32_t flips = (tileWord >> 14) & 3;
    if (flips == 0)
    {
        DrawTileLines<W, Op, false, false, Whole>(t, entry, offset, rowStart, lines, mask);
        return;
    }
    switch (flips)
    {
    case 1:
        DrawTileLines<W, Op, true, false, Whole>(t, entry, offset, rowStart, lines, mask);
        break;
    case 2:
        DrawTileLines<W, Op, false, true, Whole>(t, entry, offset, rowStart, lines, mask);
        break;
    default:
        DrawTileLines<W, Op, true, true, Whole>(t, entry, offset, rowStart, lines, mask);
        break;
    }
}

// The same, kept out of the callers: for the operation of clipped colours, which few spans draw with.
template <class W, class Op, bool Whole>
[[gnu::noinline]] void DrawTileFlipsApart(const uint8_t* entry, uint32_t tileWord, int32_t offset,
                                          uint32_t rowStart, int32_t lines, uint64_t mask)
{
    DrawTileFlips<W, Op, Whole>(TileTarget::Load(), entry, tileWord, offset, rowStart, lines, mask);
}

// The first row read for a tileRowOffset and the lines left from it: the rows read stay inside the 64-byte
// entry whatever the caller passes.
template <class W>
[[gnu::always_inline]] inline uint32_t TileRowStart(uint32_t tileRowOffset, int32_t& lineCount)
{
    const uint32_t rowStart = W::RowStart(tileRowOffset) & 56;
    const int32_t rowsLeft = (64 - static_cast<int32_t>(rowStart) + W::kRowStep - 1) / W::kRowStep;
    if (lineCount > rowsLeft)
        lineCount = rowsLeft;
    return rowStart;
}

// The tile walk shared by Tile and ClippedTile, after the blank test and the palette step.
template <class W, class Op, bool Whole>
[[gnu::always_inline]] inline void DrawTileRows(const uint8_t* entry, uint32_t tileWord, int32_t offset,
                                                uint32_t tileRowOffset, int32_t lineCount, uint64_t mask)
{
    const uint32_t rowStart = TileRowStart<W>(tileRowOffset, lineCount);
    if (lineCount <= 0 || mask == 0)
        return;
    using ClippedOp = typename W::template ForClipped<Op>;
    if constexpr (!std::is_same_v<ClippedOp, Op>)
    {
        if (DrawContext.ColoursClipped)
        {
            DrawTileFlipsApart<W, ClippedOp, Whole>(entry, tileWord, offset, rowStart, lineCount, mask);
            return;
        }
    }
    DrawTileFlips<W, Op, Whole>(TileTarget::Load(), entry, tileWord, offset, rowStart, lineCount, mask);
}

// Tile: the 8 pixels of one tile row on each of lineCount lines, one row further down (up under vertical
// flip) and LineStride further on each line.
template <class W, class Op>
void RenderTile(uint32_t tileWord, int32_t offset, uint32_t tileRowOffset, int32_t lineCount)
{
    const uint8_t* entry = TileEntry(tileWord);
    if (!entry)
        return;
    PickTilePalette(tileWord);
    DrawTileRows<W, Op, true>(entry, tileWord, offset, tileRowOffset, lineCount, ~uint64_t{0});
}

// TileEntry and the palette step for the tile words of a run, with the layer's fields read once. The cache
// index is taken in tiles: (TileBase + (tile << TileShift) + NameSelect) & 0xFFFF, shifted down, equals
// ((TileBase >> TileShift) + tile + (NameSelect >> TileShift)) masked to 0xFFFF >> TileShift, as the low bits
// of TileBase pass through the mask and the shift unchanged and NameSelect is a multiple of 8 KiB.
struct RunTiles
{
    uint32_t firstIndex[2]; // by tile word bit 8: of the first name table, and of the second
    uint32_t indexMask;
    uint8_t* cache[2];
    uint8_t* state[2];
    // The palette drawn from (black while colours are clipped) for each value of tile word bits 10-12, the
    // only bits TilePalette reads. TilePalette moves by the same step from one value to the next.
    const uint16_t* palettes[8];

    [[gnu::always_inline]] static RunTiles Load()
    {
        const SLayerContext& l = LayerContext;
        RunTiles r;
        r.firstIndex[0] = l.TileBase >> l.TileShift;
        r.firstIndex[1] = r.firstIndex[0] + (l.NameSelect >> l.TileShift);
        r.indexMask = 0xFFFFu >> l.TileShift;
        r.cache[0] = l.Cache;
        r.cache[1] = l.CacheFlipped;
        r.state[0] = l.CacheState;
        r.state[1] = l.CacheStateFlipped;
        const bool clipped = DrawContext.ColoursClipped != 0;
        const uint16_t* first = clipped ? BlackPalette : TilePalette(0);
        const ptrdiff_t step = clipped ? 0 : TilePalette(1 << 10) - first;
        for (int p = 0; p < 8; p++)
            r.palettes[p] = first + p * step;
        return r;
    }

    // The decoded tile of the tile word, null for a blank one.
    [[gnu::always_inline]] const uint8_t* Entry(uint32_t tileWord) const
    {
        const uint32_t tile = tileWord & 0x3FF;
        const uint32_t index = (firstIndex[(tileWord >> 8) & 1] + tile) & indexMask;
        const uint32_t flipped = (tileWord >> 14) & 1;
        uint8_t* entry = cache[flipped] + 64 * index;
        uint8_t* s = state[flipped] + index;
        if (!entry) // as in TileEntry
            __builtin_unreachable();
        if (*s != TileHasPixels) [[unlikely]]
            return *s == TileBlank ? nullptr : Decoded(tileWord);
        return entry;
    }

    // TileEntry, out of line, for a tile not decoded yet: the tile loop keeps no more than the tile word for it.
    [[gnu::noinline]] static const uint8_t* Decoded(uint32_t tileWord) { return TileEntry(tileWord); }

    const uint16_t* Palette(uint32_t tileWord) const { return palettes[(tileWord >> 10) & 7]; }
};

// The tiles of a run one after the other, each with its own palette, flips and depth value.
template <class W, class Op>
[[gnu::always_inline]] inline void DrawTileRun(const uint32_t* entries, uint32_t count, int32_t offset,
                                               uint32_t rowStart, int32_t lines)
{
    TileTarget t = TileTarget::Load();
    const RunTiles tiles = RunTiles::Load();
    // A tile word like the one before has its cache entry and palette already (maps repeat tiles often).
    uint32_t lastWord = ~0u;
    const uint8_t* entry = nullptr;
    // The depth vectors change with the depth value alone, which neighbours mostly share: kept from tile to
    // tile on the pair widths, whose word vectors cost more to build than the test (at normal width the
    // test measured slower).
    constexpr bool kKeepDepth = W::kStep == 2;
    uint32_t depth = ~0u;
    for (uint32_t k = 0; k < count; k++, offset += 8 * W::kStep)
    {
        const uint32_t tileWord = entries[k] & 0xFFFF;
        if (tileWord != lastWord)
        {
            lastWord = tileWord;
            entry = tiles.Entry(tileWord);
            if (entry)
                t.x.active = tiles.Palette(tileWord);
        }
        if (!entry)
            continue;
        if (!kKeepDepth || entries[k] >> 16 != depth)
        {
            depth = entries[k] >> 16;
            t.SetDepth(static_cast<uint8_t>(depth), static_cast<uint8_t>(depth));
        }
        DrawTileFlips<W, Op, true>(t, entry, tileWord, offset, rowStart, lines, ~uint64_t{0});
    }
}

// The same, kept out of the callers: for the operation of clipped colours.
template <class W, class Op>
[[gnu::noinline]] void DrawTileRunApart(const uint32_t* entries, uint32_t count, int32_t offset,
                                        uint32_t rowStart, int32_t lines)
{
    DrawTileRun<W, Op>(entries, count, offset, rowStart, lines);
}

// TileRun: count whole tiles side by side from offset, entry k as Tile draws its tile word (bits 0-15) at
// offset + 8 k picture pixels with its depth value (bits 16-23) as DepthTest and DepthWrite. The rows, the
// lines and the clip state are settled once for the run.
template <class W, class Op>
void RenderTileRun(const uint32_t* entries, uint32_t count, int32_t offset, uint32_t tileRowOffset,
                   int32_t lineCount)
{
    const uint32_t rowStart = TileRowStart<W>(tileRowOffset, lineCount);
    if (lineCount <= 0)
        return;
    using ClippedOp = typename W::template ForClipped<Op>;
    if constexpr (!std::is_same_v<ClippedOp, Op>)
    {
        if (DrawContext.ColoursClipped)
        {
            DrawTileRunApart<W, ClippedOp>(entries, count, offset, rowStart, lineCount);
            return;
        }
    }
    DrawTileRun<W, Op>(entries, count, offset, rowStart, lineCount);
}

// ClippedTile: as Tile, only screen columns firstPixel .. firstPixel + pixelCount - 1 (cut at column 7);
// offset is where column 0 would be.
template <class W, class Op> void RenderClippedTile(uint32_t tileWord, int32_t offset, uint32_t firstPixel,
                                                    uint32_t pixelCount, uint32_t tileRowOffset,
                                                    int32_t lineCount)
{
    const uint8_t* entry = TileEntry(tileWord);
    if (!entry)
        return;
    PickTilePalette(tileWord);
    DrawTileRows<W, Op, false>(entry, tileWord, offset, tileRowOffset, lineCount,
                               ColumnMask(firstPixel, pixelCount));
}

template <class W, class Op>
void FillMosaicBlock(int32_t offset, uint32_t p, int32_t width, int32_t lineCount)
{
    const Pixels x = Pixels::Load();
    const uint8_t test = DrawContext.DepthTest;
    const uint8_t z = DrawContext.DepthWrite;
    const int32_t stride = static_cast<int32_t>(DrawContext.LineStride);
    for (int32_t l = 0; l < lineCount; l++, offset += stride)
        for (int32_t k = 0, i = offset; k < width; k++, i += W::kStep)
            if (x.depth[i] < test)
                W::template Put<Op>(x, i, p, z);
}

// MosaicPixel: one pixel of the tile (row as for Tile, column pixelInRow as seen on screen) filling width
// picture pixels from offset on each of lineCount lines.
template <class W, class Op> void RenderMosaicPixel(uint32_t tileWord, int32_t offset, uint32_t tileRowOffset,
                                                    uint32_t pixelInRow, int32_t width, int32_t lineCount)
{
    const uint8_t* entry = TileEntry(tileWord);
    if (!entry)
        return;
    PickTilePalette(tileWord);
    uint32_t row = W::RowStart(tileRowOffset) & 56;
    if (tileWord & 0x8000)
        row = 56 - row;
    const uint32_t column = (tileWord & 0x4000) ? 7 - (pixelInRow & 7) : pixelInRow & 7;
    const uint32_t p = entry[row + column];
    if (p == 0 || width <= 0 || lineCount <= 0)
        return;
    WithClipping<W, Op>([&]<class D>() { FillMosaicBlock<W, D>(offset, p, width, lineCount); });
}

// Eight depth bytes at once: whether any of them is 0.
[[gnu::always_inline]] inline bool HasZeroByte(uint64_t v)
{
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Sixteen bytes as two 64-bit lanes, for the fills that move whole runs, and as bytes.
using Lanes = uint64_t __attribute__((vector_size(16)));
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// N target pixels from index i take the colour of the four copies in colours, and depth 1.
template <int N> [[gnu::always_inline]] inline void FillRun(const Pixels& x, ptrdiff_t i, uint64_t colours)
{
    const Lanes c = {colours, colours};
#pragma GCC unroll 8
    for (int k = 0; k < N; k += 8)
        std::memcpy(x.target + i + k, &c, 16);
    const Lanes ones = {0x0101010101010101ull, 0x0101010101010101ull};
#pragma GCC unroll 4
    for (int k = 0; k < N; k += 16)
        std::memcpy(x.depth + i + k, &ones, 16);
}

// The fixed colour in place of the colour drawn.
struct FixedColourFill
{
    static constexpr MathKind kKind = MathKind::None;
    [[gnu::always_inline]] static uint32_t Apply(const Pixels& x, uint32_t, ptrdiff_t) { return x.fixed; }
};

// The colour a backdrop pixel whose operand is the fixed colour (or that takes none) gets.
template <class Op> [[gnu::always_inline]] inline uint32_t UnmarkedBackdropColour(const Pixels& x)
{
    if constexpr (std::is_same_v<Op, FixedColourFill>)
        return x.fixed;
    else
        return Op::Combine(x, x.active[0], x.fixed, 0);
}

// Pair widths (PairBlocks): of the eight pairs from target index j, those whose even depth byte (of depths)
// is 0 take the backdrop's pair and depth 1 in both bytes, all at once. colours holds the colour in both
// columns of a pair on the double width, in the odd column on the hi-res widths, whose even column shows the
// sub-screen pixel.
template <class W>
[[gnu::always_inline]] inline void FillBlankPairs(const Pixels& x, ptrdiff_t j, __m128i depths, __m128i colours)
{
    const __m128i blank = _mm_cmpeq_epi16(_mm_and_si128(depths, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
    const int blankBits = _mm_movemask_epi8(blank);
    if (blankBits == 0)
        return;
    __m128i left = colours, right = colours;
    if constexpr (std::is_base_of_v<Hires, W>)
    {
        const __m128i even = _mm_set1_epi32(0xFFFF);
        left = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x.sub + j)), even),
                            colours);
        right = _mm_or_si128(
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x.sub + j + 8)), even), colours);
    }
    __m128i* target = reinterpret_cast<__m128i*>(x.target + j);
    __m128i* depth = reinterpret_cast<__m128i*>(x.depth + j);
    const __m128i ones = _mm_set1_epi8(1);
    if (blankBits == 0xFFFF)
    {
        _mm_storeu_si128(target, left);
        _mm_storeu_si128(target + 1, right);
        _mm_storeu_si128(depth, ones);
        return;
    }
    _mm_storeu_si128(target, Blend(_mm_loadu_si128(target), left, _mm_unpacklo_epi16(blank, blank)));
    _mm_storeu_si128(target + 1, Blend(_mm_loadu_si128(target + 1), right, _mm_unpackhi_epi16(blank, blank)));
    _mm_storeu_si128(depth, Blend(depths, ones, blank));
}

// Normal width, Plain: of the N (8 or 16) pixels at j, those whose byte of blank is set take colours (four
// copies of the colour) and depth 1; depths holds their depth bytes.
template <int N>
[[gnu::always_inline]] inline void FillBlank(const Pixels& x, ptrdiff_t j, __m128i blank, __m128i depths,
                                             uint64_t colours)
{
    static_assert(N == 8 || N == 16);
    const __m128i c = _mm_set1_epi64x(static_cast<long long>(colours));
    __m128i* target = reinterpret_cast<__m128i*>(x.target + j);
    const auto blend = [c](__m128i* at, __m128i wide) [[gnu::always_inline]] {
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(wide, _mm_loadu_si128(at)), _mm_and_si128(wide, c)));
    };
    blend(target, _mm_unpacklo_epi8(blank, blank));
    const __m128i out = _mm_or_si128(depths, _mm_and_si128(blank, _mm_set1_epi8(1)));
    if constexpr (N == 16)
    {
        blend(target + 1, _mm_unpackhi_epi8(blank, blank));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x.depth + j), out);
    }
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(x.depth + j), out);
}

template <class W, class Op> void FillBackdrop(int32_t offset, uint32_t left, uint32_t right)
{
    const Pixels x = Pixels::Load();
    const ptrdiff_t stride = DrawContext.LineStride;
    const uint32_t first = DrawContext.FirstLine;
    const uint32_t last = DrawContext.LastLine;
    const ptrdiff_t from = static_cast<ptrdiff_t>(left) * W::kStep;
    const ptrdiff_t to = static_cast<ptrdiff_t>(right) * W::kStep;
    // Widths whose pixels all take the colour Put gives (the hi-res pair shows the sub-screen beside it).
    constexpr bool kOneColour = std::is_same_v<W, Normal> || std::is_base_of_v<DoubleWidth, W>;
    // The operand marks that count: those of the bytes where a picture pixel starts.
    constexpr uint64_t kMarks =
        (W::kStep == 1 ? 0x0101010101010101ull : 0x0001000100010001ull) * kSubScreenOperand;
    uint64_t plainColours = 0; // four copies
    if constexpr (kOneColour)
        plainColours = 0x0001000100010001ull * static_cast<uint16_t>(UnmarkedBackdropColour<Op>(x));
    __m128i pairColours = _mm_setzero_si128();
    if constexpr (PairBlocks<W, Op>())
    {
        const uint16_t colour = static_cast<uint16_t>(UnmarkedBackdropColour<Op>(x));
        pairColours = std::is_base_of_v<Hires, W> ? _mm_set1_epi32(colour << 16) : _mm_set1_epi16(colour);
    }
    ptrdiff_t line = offset;
    for (uint32_t n = first;; n++, line += stride)
    {
        ptrdiff_t i = line + from;
        const ptrdiff_t end = line + to;
        // Eight depth bytes at a time: passed over when every one is drawn; filled at once when none is and
        // none takes a sub-screen pixel as its operand.
        auto eight = [&](ptrdiff_t j) [[gnu::always_inline]]
        {
            uint64_t depths;
            std::memcpy(&depths, x.depth + j, 8);
            if (!HasZeroByte(depths))
                return;
            if constexpr (kOneColour)
                if (depths == 0)
                {
                    uint64_t marks = 0;
                    if constexpr (Op::kKind != MathKind::None)
                        if constexpr (Op::kOperand == MathOperand::SubOrFixed)
                            std::memcpy(&marks, x.subDepth + j, 8);
                    if (!(marks & kMarks))
                    {
                        std::memcpy(x.target + j, &plainColours, 8);
                        std::memcpy(x.target + j + 4, &plainColours, 8);
                        const uint64_t ones = 0x0101010101010101ull;
                        std::memcpy(x.depth + j, &ones, 8);
                        return;
                    }
                }
            if constexpr (std::is_same_v<W, Normal> && std::is_same_v<Op, Plain>)
            {
                // Partly drawn: the empty pixels take the colour and depth 1, all eight at once.
                const __m128i d = _mm_cvtsi64_si128(static_cast<long long>(depths));
                FillBlank<8>(x, j, _mm_cmpeq_epi8(d, _mm_setzero_si128()), d, plainColours);
                return;
            }
            for (ptrdiff_t k = 0; k < 8; k += W::kStep)
                if (x.depth[j + k] == 0)
                    W::template Put<Op>(x, j + k, 0, 1);
        };
        // Sixteen depth bytes (eight pairs) at a time, on the widths that draw pairs as blocks.
        auto sixteen = [&](ptrdiff_t j) [[gnu::always_inline]]
        { FillBlankPairs<W>(x, j, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.depth + j)), pairColours); };
        // Sixty-four at a time first, then sixteen: filled at once when all are empty and none takes a
        // sub-screen operand.
        for (; i + 64 <= end; i += 64)
        {
            if constexpr (PairBlocks<W, Op>())
            {
                // Passed over when no even depth byte (the one FillBlankPairs reads) is 0; filled at once (one
                // colour widths) when all depth bytes are.
                const __m128i* at = reinterpret_cast<const __m128i*>(x.depth + i);
                const __m128i d[4] = {_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2),
                                      _mm_loadu_si128(at + 3)};
                const __m128i least = _mm_and_si128(
                    _mm_min_epu8(_mm_min_epu8(d[0], d[1]), _mm_min_epu8(d[2], d[3])), _mm_set1_epi16(0xFF));
                if (!_mm_movemask_epi8(_mm_cmpeq_epi16(least, _mm_setzero_si128())))
                    continue;
                if constexpr (kOneColour)
                {
                    const __m128i all = _mm_or_si128(_mm_or_si128(d[0], d[1]), _mm_or_si128(d[2], d[3]));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())) == 0xFFFF)
                    {
                        FillRun<64>(x, i, plainColours);
                        continue;
                    }
                }
                FillBlankPairs<W>(x, i, d[0], pairColours);
                FillBlankPairs<W>(x, i + 16, d[1], pairColours);
                FillBlankPairs<W>(x, i + 32, d[2], pairColours);
                FillBlankPairs<W>(x, i + 48, d[3], pairColours);
            }
            else if constexpr (kOneColour)
            {
                Lanes used[4];
#pragma GCC unroll 4
                for (int k = 0; k < 4; k++)
                {
                    std::memcpy(&used[k], x.depth + i + 16 * k, 16);
                    if constexpr (Op::kKind != MathKind::None)
                        if constexpr (Op::kOperand == MathOperand::SubOrFixed)
                        {
                            Lanes marks;
                            std::memcpy(&marks, x.subDepth + i + 16 * k, 16);
                            used[k] |= marks & Lanes{kMarks, kMarks};
                        }
                }
                const Lanes all = used[0] | used[1] | used[2] | used[3];
                if (!(all[0] | all[1]))
                {
                    FillRun<64>(x, i, plainColours);
                    continue;
                }
                // Passed over when every depth byte is drawn.
                Lanes blank[4];
#pragma GCC unroll 4
                for (int k = 0; k < 4; k++)
                {
                    Bytes16 depths;
                    std::memcpy(&depths, x.depth + i + 16 * k, 16);
                    blank[k] = reinterpret_cast<Lanes>(depths == 0);
                }
                const Lanes zeros = blank[0] | blank[1] | blank[2] | blank[3];
                if (!(zeros[0] | zeros[1]))
                    continue;
#pragma GCC unroll 4
                for (int k = 0; k < 4; k++)
                {
                    const ptrdiff_t j = i + 16 * k;
                    if constexpr (std::is_same_v<W, Normal> && std::is_same_v<Op, Plain>)
                    {
                        // Sixteen at a time: passed over when none is empty, else blended.
                        const __m128i empty = reinterpret_cast<__m128i>(blank[k]);
                        if (!_mm_movemask_epi8(empty))
                            continue;
                        FillBlank<16>(x, j, empty, reinterpret_cast<__m128i>(used[k]), plainColours);
                    }
                    else if (!(used[k][0] | used[k][1]))
                        FillRun<16>(x, j, plainColours);
                    else
                    {
                        eight(j);
                        eight(j + 8);
                    }
                }
            }
            else
                for (ptrdiff_t k = 0; k < 64; k += 8)
                    eight(i + k);
        }
        if constexpr (PairBlocks<W, Op>())
            for (; i + 16 <= end; i += 16)
                sixteen(i);
        for (; i + 8 <= end; i += 8)
            eight(i);
        for (; i < end; i += W::kStep)
            if (x.depth[i] == 0)
                W::template Put<Op>(x, i, 0, 1);
        if (n == last)
            break;
    }
}

// Backdrop: on lines FirstLine to LastLine (offset at FirstLine's start), picture pixels left to right - 1
// whose depth byte is 0 take palette colour 0 and depth 1.
template <class W, class Op> void RenderBackdrop(int32_t offset, uint32_t left, uint32_t right)
{
    DrawContext.TruePalette = VideoState.HostPalette;
    DrawContext.ActivePalette = DrawContext.ColoursClipped ? BlackPalette : VideoState.HostPalette;
    if (DrawContext.FirstLine > DrawContext.LastLine || left >= right)
        return;
    WithClipping<W, Op>([&]<class D>() { FillBackdrop<W, D>(offset, left, right); });
}

// The sub-screen's backdrop on wide lines: as the double-width Plain backdrop, in the fixed colour, which the
// even column of a hi-res pair shows where the sub-screen has no layer pixel. Its depth 1 carries no operand
// mark, so colour math takes the fixed colour there as before. Sub-screen colours are never clipped.
inline void RenderSubScreenBackdrop(int32_t offset, uint32_t left, uint32_t right)
{
    DrawContext.TruePalette = VideoState.HostPalette;
    DrawContext.ActivePalette = VideoState.HostPalette;
    if (DrawContext.FirstLine > DrawContext.LastLine || left >= right)
        return;
    FillBackdrop<DoubleWidth, FixedColourFill>(offset, left, right);
}

} // namespace video
