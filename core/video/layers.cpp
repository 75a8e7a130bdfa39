// Background layer drawers: the four screen maps of a layer, the map entry under a layer column, runs of
// lines with equal scroll handed to the tile renderers a tile band at a time, mosaic blocks, and the column
// offsets that BG3's entries give in modes 2, 4 and 6.
#include "core/video/layers.h"

#include <algorithm>

#include <emmintrin.h>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/video/video.h"
#include "core/video/windows.h"

namespace
{

constexpr uint32_t kBG3 = 2;

inline uint32_t VRAMWord(uint32_t address)
{
    // Map entries lie at even addresses, so the pair never straddles the end of VRAM.
    const uint8_t* v = Memory.VideoRAM + (address & 0xFFFE);
    return static_cast<uint32_t>(v[0] | v[1] << 8);
}

// The byte addresses of a layer's four 32 x 32-entry maps: top left, top right, bottom left, bottom right.
struct ScreenMaps
{
    uint32_t At[4];

    explicit ScreenMaps(const SPPUBG& bg)
    {
        At[0] = (bg.SCBase * 2u) & 0xFFFF;
        At[1] = (bg.SCSize & 1) ? (At[0] + 0x800) & 0xFFFF : At[0];
        At[2] = (bg.SCSize & 2) ? (At[1] + 0x800) & 0xFFFF : At[0];
        At[3] = (bg.SCSize & 1) ? (At[2] + 0x800) & 0xFFFF : At[2];
    }
};

// One row of map entries across the left and the right map.
struct MapRow
{
    uint32_t Left;  // byte address of the row's first entry in the left map
    uint32_t Right; // and in the right map

    MapRow(const ScreenMaps& maps, uint32_t tileRow)
    {
        const uint32_t bottom = (tileRow & 0x20) ? 2 : 0;
        const uint32_t start = (tileRow & 31) * 64;
        Left = maps.At[bottom] + start;
        Right = maps.At[bottom + 1] + start;
    }

    // The entry of 64-entry position e (0-31 left map, 32-63 right map).
    uint32_t Entry(uint32_t e) const { return VRAMWord((e & 32 ? Right : Left) + 2 * (e & 31)); }
    uint32_t EntryAddress(uint32_t e) const { return (e & 32 ? Right : Left) + 2 * (e & 31); }
};

// What a drawer needs of the layer for a batch.
struct Layer
{
    uint32_t Index;
    ScreenMaps Maps;
    uint32_t RowShift;     // 4 for 16-line tiles, else 3
    uint32_t ColumnMask;   // 0x3FF for 16-pixel tiles, else 0x1FF
    bool Wide;             // 16-pixel tiles
    bool Tall;             // 16-line tiles
    int32_t Step;          // target pixels a picture pixel
    uint32_t Interlaced;   // 1: tile rows addressed by field lines
    uint32_t Depths[2];    // the depth values of priority 0 and 1, shifted as run entries hold them

    Layer(uint32_t layer, uint32_t high, uint32_t low)
        : Index(layer & 3), Maps(PPU.BG[layer & 3]), RowShift(LayerContext.TileHeight == 16 ? 4 : 3),
          ColumnMask(LayerContext.TileWidth == 16 ? 0x3FF : 0x1FF), Wide(LayerContext.TileWidth == 16),
          Tall(LayerContext.TileHeight == 16), Step(VideoState.WidePixels ? 2 : 1),
          Interlaced(VideoState.InterlaceOn && VideoState.WidePixels ? 1 : 0),
          Depths{(low & 0xFF) << 16, (high & 0xFF) << 16}
    {
        LayerContext.TileBase = (PPU.BG[Index].NameBase * 2u) & 0xFFFF;
    }

    // The run entry of 8-pixel column c (as TileRun takes it: the tile word and its depth value above) for
    // the tile size given.
    template <bool IsWide, bool IsTall> uint32_t RunEntryOf(const MapRow& r, uint32_t c, uint32_t row) const
    {
        const uint32_t e = IsWide ? (c >> 1) & 63 : c & 63;
        return RunEntryFrom<IsWide, IsTall>(r.Entry(e), c, row);
    }

    // The same from the map entry.
    template <bool IsWide, bool IsTall> uint32_t RunEntryFrom(uint32_t entry, uint32_t c, uint32_t row) const
    {
        uint32_t tile = entry;
        // The lower half of a tall tile is 16 tiles on, the right half of a wide one 1 on, or the other way
        // round under the flip.
        if (IsTall)
            tile += 16 * (((row >> 3) ^ (entry >> 15)) & 1);
        if (IsWide)
            tile += (c ^ (entry >> 14)) & 1;
        return Depths[(entry >> 13) & 1] | (entry & 0xFC00) | (tile & 0x3FF);
    }

    // RunEntryFrom for narrow tiles, eight at a time: the run entries of the count map entries at v and of up
    // to seven after them.
    template <bool IsTall> void NarrowRunEntries(uint32_t* entries, const uint8_t* v, uint32_t count, uint32_t row) const
    {
        const __m128i priority = _mm_set1_epi16(0x2000);
        const __m128i lowDepth = _mm_set1_epi16(static_cast<int16_t>(Depths[0] >> 16));
        const __m128i depthChange = _mm_set1_epi16(static_cast<int16_t>((Depths[0] ^ Depths[1]) >> 16));
        const __m128i lowerRow = _mm_set1_epi16(static_cast<int16_t>((row >> 3) & 1 ? -1 : 0));
        for (uint32_t j = 0; j < count; j += 8)
        {
            // Little-endian, as VRAMWord composes them.
            __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 2 * j));
            if constexpr (IsTall)
            {
                // 16 tiles on where the row's half, flipped by bit 15, is the lower one.
                const __m128i lower = _mm_xor_si128(_mm_srai_epi16(words, 15), lowerRow);
                const __m128i tile = _mm_add_epi16(words, _mm_and_si128(lower, _mm_set1_epi16(16)));
                words = _mm_or_si128(_mm_and_si128(words, _mm_set1_epi16(static_cast<int16_t>(0xFC00))),
                                     _mm_and_si128(tile, _mm_set1_epi16(0x3FF)));
            }
            const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(words, priority), priority);
            const __m128i depths = _mm_xor_si128(lowDepth, _mm_and_si128(high, depthChange));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + j), _mm_unpacklo_epi16(words, depths));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + j + 4), _mm_unpackhi_epi16(words, depths));
        }
    }

    // RunEntryOf for count columns from c; entries has room for seven more. Narrow tiles read the entries of
    // each map eight at a time, where they do not pass the end of VRAM: what is written past a map's last
    // entry is written over by the next map's, or lies past count.
    template <bool IsWide, bool IsTall>
    void RunEntries(uint32_t* entries, uint32_t count, const MapRow& r, uint32_t c, uint32_t row) const
    {
        if constexpr (!IsWide)
        {
            for (uint32_t k = 0; k < count;)
            {
                const uint32_t e = (c + k) & 63;
                const uint32_t inMap = std::min(32 - (e & 31), count - k);
                const uint32_t address = r.EntryAddress(e); // even, as the maps and rows start at even bytes
                if (address + 2 * ((inMap + 7) & ~7u) <= 0x10000)
                {
                    NarrowRunEntries<IsTall>(entries + k, Memory.VideoRAM + address, inMap, row);
                    k += inMap;
                }
                else
                    for (uint32_t j = 0; j < inMap; j++, k++)
                        entries[k] = RunEntryOf<false, IsTall>(r, c + k, row);
            }
        }
        else
            for (uint32_t k = 0; k < count; k++)
                entries[k] = RunEntryOf<true, IsTall>(r, c + k, row);
    }

    // The tile word of 8-pixel column c (counted on from any column, masked here) on layer row `row`, with
    // the halves of 16-pixel tiles resolved; sets the depth values from its priority bit.
    uint32_t TileWord(const MapRow& r, uint32_t c, uint32_t row) const
    {
        if (Wide)
            return Tall ? TileWordOf<true, true>(r, c, row) : TileWordOf<true, false>(r, c, row);
        return Tall ? TileWordOf<false, true>(r, c, row) : TileWordOf<false, false>(r, c, row);
    }

    // TileWord for the tile size given.
    template <bool IsWide, bool IsTall> uint32_t TileWordOf(const MapRow& r, uint32_t c, uint32_t row) const
    {
        const uint32_t entry = RunEntryOf<IsWide, IsTall>(r, c, row);
        const uint8_t depth = static_cast<uint8_t>(entry >> 16);
        DrawContext.DepthTest = depth;
        DrawContext.DepthWrite = depth;
        return entry & 0xFFFF;
    }

    uint32_t Column(uint32_t bx) const { return (bx & ColumnMask) >> 3; }
};

// The renderers of one clip span: blending where the layer takes part in colour math and the span allows it.
struct SpanRenderers
{
    TileRenderer Tile;
    TileRunRenderer TileRun;
    ClippedTileRenderer ClippedTile;
    MosaicPixelRenderer MosaicPixel;

    explicit SpanRenderers(uint8_t flags)
    {
        const SDrawContext& d = DrawContext;
        const bool blend = LayerContext.BlendOn && (flags & ClipAllowMath);
        Tile = blend ? d.TileBlend : d.TilePlain;
        TileRun = blend ? d.TileRunBlend : d.TileRunPlain;
        ClippedTile = blend ? d.ClippedTileBlend : d.ClippedTilePlain;
        MosaicPixel = blend ? d.MosaicPixelBlend : d.MosaicPixelPlain;
        DrawContext.ColoursClipped = (flags & ClipShowColours) ? 0 : 1;
    }
};

inline bool SameScroll(const SLineScroll& a, const SLineScroll& b)
{
    return a.VOffsetPlus1 == b.VOffsetPlus1 && a.HOffset == b.HOffset;
}

// Layer row of picture line y for a latched vertical value: with interlaced addressing the line of the field.
inline uint32_t LayerRow(uint32_t vOffsetPlus1, uint32_t interlaced, uint32_t y)
{
    const uint32_t line = interlaced ? 2 * y + DrawContext.OddField : y;
    return vOffsetPlus1 + interlaced + line;
}

// The mosaic block size: 0 (which no register write gives) counts as 1.
inline uint32_t MosaicSize() { return PPU.Mosaic ? PPU.Mosaic : 1; }

// The first line of the vertical mosaic block holding line `first`. Blocks start at MosaicStart and every
// block size from it, also backwards when the start lies below `first`; the result can be negative then.
inline int32_t MosaicBlockStart(uint32_t first, uint32_t size)
{
    const int32_t d = static_cast<int32_t>(first) - static_cast<int32_t>(PPU.MosaicStart);
    const int32_t s = static_cast<int32_t>(size);
    const int32_t phase = ((d % s) + s) % s;
    return static_cast<int32_t>(first) - phase;
}

// The latched line whose values a mosaic block shows: its first line, line 0 for a block that starts above.
inline uint32_t BlockLine(int32_t blockStart) { return blockStart < 0 ? 0u : static_cast<uint32_t>(blockStart); }

// BG3's offset entries for a line of an offset-per-tile layer.
struct OffsetEntries
{
    ScreenMaps Maps;
    uint32_t RowShift;
    uint32_t ColumnMask; // 0x3F8 for 16-pixel BG3 tiles, else 0x1F8
    bool Wide;
    uint32_t Option;
    uint32_t Bit; // the entry bit that applies to this layer: 13 for BG1, 14 for BG2
    uint32_t H3 = 0;
    uint32_t Distance = 0; // bytes from the horizontal entry to the vertical one
    MapRow Horizontal{Maps, 0};

    OffsetEntries(uint32_t layer, uint32_t option)
        : Maps(PPU.BG[kBG3]), RowShift(LayerContext.OffsetTileHeight == 16 ? 4 : 3),
          ColumnMask(LayerContext.OffsetTileWidth == 16 ? 0x3F8 : 0x1F8), Wide(LayerContext.OffsetTileWidth == 16),
          Option(option), Bit(layer == 0 ? 0x2000 : 0x4000)
    {
    }

    // BG3's values of latched line y.
    void ForLine(uint32_t y)
    {
        const SLineScroll& s = LineScroll[y][kBG3];
        const uint32_t v3 = static_cast<uint16_t>(s.VOffsetPlus1 - 1);
        H3 = s.HOffset;
        const uint32_t rh = v3 >> RowShift;
        const uint32_t rv = (v3 + Option) >> RowShift;
        Horizontal = MapRow(Maps, rh);
        Distance = MapRow(Maps, rv).Left - Horizontal.Left;
    }

    // The vertical value (VOffsetPlus1 form) and horizontal offset of the column whose first screen pixel is
    // x, from the layer's own values.
    void Apply(uint32_t x, uint32_t& vOffsetPlus1, uint32_t& hOffset) const
    {
        const uint32_t left = H3 + x + 1023; // the BG3 pixel one left of x
        const uint32_t bx3 = left & ColumnMask;
        uint32_t address;
        if (!Wide)
            address = Horizontal.EntryAddress(bx3 >> 3);
        else
            address = bx3 < 512 ? Horizontal.Left + 2 * (bx3 >> 4) : Horizontal.Right + 2 * ((left >> 4) & 31);
        uint32_t h = VRAMWord(address);
        uint32_t v;
        if (Option == 0)
        {
            v = (h & 0x8000) ? h : 0;
            if (h & 0x8000)
                h = 0;
        }
        else
            v = VRAMWord(address + Distance);
        if (v & Bit)
            vOffsetPlus1 = v + 1;
        if (h & Bit)
            hOffset = (h & ~7u) | (hOffset & 7);
    }
};

} // namespace

void Kq7DrawLayer(uint32_t layer, uint32_t depthHigh, uint32_t depthLow)
{
    const SDrawContext& d = DrawContext;
    const ClipSpans& clip = d.PassClip[layer & 3];
    if (clip.SpanCount == 0)
        return;
    const Layer l(layer, depthHigh, depthLow);
    const uint32_t linesPerTile = d.LinesPerTile;
    for (uint32_t s = 0; s < clip.SpanCount && s < 6; s++)
    {
        const uint32_t start = clip.SpanStart[s];
        const uint32_t end = clip.SpanEnd[s];
        if (start >= end)
            continue;
        const SpanRenderers draw(clip.SpanFlags[s]);
        for (uint32_t y = d.FirstLine; y <= d.LastLine;)
        {
            const SLineScroll& scroll = LineScroll[y][l.Index];
            const uint32_t row = LayerRow(scroll.VOffsetPlus1, l.Interlaced, y);
            const uint32_t fine = (row & 7) >> l.Interlaced;
            // A run of lines with the same scroll inside one tile band.
            uint32_t run = 1;
            while (run < linesPerTile - fine && y + run <= d.LastLine && SameScroll(LineScroll[y + run][l.Index], scroll))
                run++;
            LayerContext.FieldLine = static_cast<uint8_t>((row & 1) * 8);
            const uint32_t tileRowOffset = fine * 8;
            const MapRow mapRow(l.Maps, row >> l.RowShift);
            const uint32_t bx = start + scroll.HOffset;
            uint32_t c = l.Column(bx);
            int32_t offset = static_cast<int32_t>(d.LineStride * y + start * l.Step);
            uint32_t n = end - start;
            const int32_t lines = static_cast<int32_t>(run);
            if (const uint32_t p = bx & 7)
            {
                const uint32_t count = std::min(8 - p, n);
                draw.ClippedTile(l.TileWord(mapRow, c, row), offset - static_cast<int32_t>(p) * l.Step, p, count,
                                 tileRowOffset, lines);
                offset += static_cast<int32_t>(count) * l.Step;
                n -= count;
                c++;
            }
            // The whole tiles as runs, with the tile size settled outside the loop.
            auto whole = [&]<bool IsWide, bool IsTall>() {
                uint32_t entries[32 + 7]; // RunEntries writes up to seven past count
                while (n >= 8)
                {
                    const uint32_t count = std::min(n / 8, 32u);
                    l.RunEntries<IsWide, IsTall>(entries, count, mapRow, c, row);
                    n -= 8 * count;
                    c += count;
                    draw.TileRun(entries, count, offset, tileRowOffset, lines);
                    offset += static_cast<int32_t>(count) * 8 * l.Step;
                }
            };
            if (l.Wide)
                l.Tall ? whole.operator()<true, true>() : whole.operator()<true, false>();
            else
                l.Tall ? whole.operator()<false, true>() : whole.operator()<false, false>();
            if (n > 0)
                draw.ClippedTile(l.TileWord(mapRow, c, row), offset, 0, n, tileRowOffset, lines);
            y += run;
        }
    }
}

void Kq7DrawLayerMosaic(uint32_t layer, uint32_t depthHigh, uint32_t depthLow)
{
    const SDrawContext& d = DrawContext;
    const ClipSpans& clip = d.PassClip[layer & 3];
    if (clip.SpanCount == 0)
        return;
    const Layer l(layer, depthHigh, depthLow);
    const uint32_t size = MosaicSize();
    for (uint32_t s = 0; s < clip.SpanCount && s < 6; s++)
    {
        const uint32_t start = clip.SpanStart[s];
        const uint32_t end = clip.SpanEnd[s];
        if (start >= end)
            continue;
        const SpanRenderers draw(clip.SpanFlags[s]);
        for (int32_t yb = MosaicBlockStart(d.FirstLine, size); yb <= static_cast<int32_t>(d.LastLine);
             yb += static_cast<int32_t>(size))
        {
            const uint32_t from = std::max<int32_t>(yb, static_cast<int32_t>(d.FirstLine));
            const uint32_t to = std::min<int32_t>(yb + static_cast<int32_t>(size) - 1, static_cast<int32_t>(d.LastLine));
            const uint32_t blockLine = BlockLine(yb);
            const SLineScroll& scroll = LineScroll[blockLine][l.Index];
            const uint32_t row = scroll.VOffsetPlus1 + l.Interlaced + (blockLine << l.Interlaced);
            LayerContext.FieldLine = static_cast<uint8_t>((row & 1) * 8);
            const uint32_t tileRowOffset = ((row & 7) >> l.Interlaced) * 8;
            const MapRow mapRow(l.Maps, row >> l.RowShift);
            const int32_t lines = static_cast<int32_t>(to - from + 1);
            uint32_t x = start;
            uint32_t width = size - x % size;
            uint32_t bx = x - x % size + scroll.HOffset;
            int32_t offset = static_cast<int32_t>(d.LineStride * from + start * l.Step);
            while (x < end)
            {
                width = std::min(width, end - x);
                const uint32_t word = l.TileWord(mapRow, l.Column(bx), row);
                draw.MosaicPixel(word, offset, tileRowOffset, bx & 7, static_cast<int32_t>(width), lines);
                offset += static_cast<int32_t>(width) * l.Step;
                x += width;
                bx += size;
                width = size;
            }
        }
    }
}

void Kq7DrawLayerOffsetPerTile(uint32_t layer, uint32_t depthHigh, uint32_t depthLow, uint32_t option)
{
    const SDrawContext& d = DrawContext;
    const ClipSpans& clip = d.PassClip[layer & 3];
    if (clip.SpanCount == 0)
        return;
    const Layer l(layer, depthHigh, depthLow);
    OffsetEntries bg3(l.Index, option);
    for (uint32_t s = 0; s < clip.SpanCount && s < 6; s++)
    {
        const uint32_t start = clip.SpanStart[s];
        const uint32_t end = clip.SpanEnd[s];
        if (start >= end)
            continue;
        const SpanRenderers draw(clip.SpanFlags[s]);
        for (uint32_t y = d.FirstLine; y <= d.LastLine; y++)
        {
            bg3.ForLine(y);
            const SLineScroll& own = LineScroll[y][l.Index];
            // The first, partly scrolled column of the screen keeps the layer's own values.
            const bool ownFirst = start < 8 - (own.HOffset & 7u);
            int32_t offset = static_cast<int32_t>(d.LineStride * y + start * l.Step);
            for (uint32_t x = start; x < end;)
            {
                uint32_t vOffsetPlus1 = own.VOffsetPlus1;
                uint32_t hOffset = own.HOffset;
                if (!(x == start && ownFirst))
                    bg3.Apply(x, vOffsetPlus1, hOffset);
                const uint32_t row = LayerRow(vOffsetPlus1, l.Interlaced, y);
                LayerContext.FieldLine = static_cast<uint8_t>((row & 1) * 8);
                const uint32_t tileRowOffset = ((row & 7) >> l.Interlaced) * 8;
                const uint32_t bx = hOffset + x;
                const uint32_t p = bx & 7;
                const uint32_t width = std::min(8 - p, end - x);
                const uint32_t word = l.TileWord(MapRow(l.Maps, row >> l.RowShift), l.Column(bx), row);
                offset -= static_cast<int32_t>(p) * l.Step;
                draw.ClippedTile(word, offset, p, width, tileRowOffset, 1);
                offset += 8 * l.Step;
                x += width;
            }
        }
    }
}

void Kq7DrawLayerOffsetPerTileMosaic(uint32_t layer, uint32_t depthHigh, uint32_t depthLow, uint32_t option)
{
    const SDrawContext& d = DrawContext;
    const ClipSpans& clip = d.PassClip[layer & 3];
    if (clip.SpanCount == 0)
        return;
    const Layer l(layer, depthHigh, depthLow);
    OffsetEntries bg3(l.Index, option);
    const uint32_t size = MosaicSize();
    for (uint32_t s = 0; s < clip.SpanCount && s < 6; s++)
    {
        const uint32_t start = clip.SpanStart[s];
        const uint32_t end = clip.SpanEnd[s];
        if (start >= end)
            continue;
        const SpanRenderers draw(clip.SpanFlags[s]);
        for (int32_t yb = MosaicBlockStart(d.FirstLine, size); yb <= static_cast<int32_t>(d.LastLine);
             yb += static_cast<int32_t>(size))
        {
            const uint32_t from = std::max<int32_t>(yb, static_cast<int32_t>(d.FirstLine));
            const uint32_t to = std::min<int32_t>(yb + static_cast<int32_t>(size) - 1, static_cast<int32_t>(d.LastLine));
            const uint32_t blockLine = BlockLine(yb);
            bg3.ForLine(blockLine);
            const SLineScroll& own = LineScroll[blockLine][l.Index];
            const bool ownFirst = start < 8 - (own.HOffset & 7u);
            const int32_t lines = static_cast<int32_t>(to - from + 1);
            int32_t offset = static_cast<int32_t>(d.LineStride * from + start * l.Step);
            for (uint32_t x = start; x < end;)
            {
                uint32_t vOffsetPlus1 = own.VOffsetPlus1;
                uint32_t hOffset = own.HOffset;
                if (!(x == start && ownFirst))
                    bg3.Apply(x, vOffsetPlus1, hOffset);
                const uint32_t row = vOffsetPlus1 + l.Interlaced + (blockLine << l.Interlaced);
                LayerContext.FieldLine = static_cast<uint8_t>((row & 1) * 8);
                const uint32_t tileRowOffset = ((row & 7) >> l.Interlaced) * 8;
                const uint32_t width = std::min(size - x % size, end - x);
                const uint32_t pixel = hOffset + x - x % size;
                const uint32_t word = l.TileWord(MapRow(l.Maps, row >> l.RowShift), l.Column(pixel), row);
                draw.MosaicPixel(word, offset, tileRowOffset, pixel & 7, static_cast<int32_t>(width), lines);
                offset += static_cast<int32_t>(width) * l.Step;
                x += width;
            }
        }
    }
}
