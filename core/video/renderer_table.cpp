/*
 * Builds a constant table of drawing functions from the renderer templates and picks from it the
 * ones a pass will draw with. Each family struct puts its template's address into the matching
 * member of the slot union, Row lines up the seven colour operations, and the table stacks those
 * rows in RendererRow order. Kq7PickRenderers reduces the PPU, settings and register state to a
 * few row numbers and one column, then stores the pointers in DrawContext. The choice reflects the
 * state at the time of the call, so a later change needs another call to take effect.
 */
#include "core/video/renderer_table.h"

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/mode7.h"

namespace
{

using namespace video;

// A family: how its members are stored in a slot.
struct TileFamily
{
    // The designated initialiser makes Tile the active union member. Kq7PickRenderers has to read
    // these rows through the same member, since a slot keeps no record of which one was set.
    template <class W, class Op> static constexpr RendererSlot Slot() { return {.Tile = &RenderTile<W, Op>}; }
};
struct TileRunFamily
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.TileRun = &RenderTileRun<W, Op>};
    }
};
struct ClippedTileFamily
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.ClippedTile = &RenderClippedTile<W, Op>};
    }
};
struct MosaicPixelFamily
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.MosaicPixel = &RenderMosaicPixel<W, Op>};
    }
};
struct BackdropFamily
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.Backdrop = &RenderBackdrop<W, Op>};
    }
};
// The four mode-7 families all store into the Mode7 member, so mosaic and plain versions can be
// exchanged by row number alone.
struct Mode7Bg1Family
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.Mode7 = &RenderMode7Bg1<W, Op>};
    }
};
struct Mode7Bg1MosaicFamily
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.Mode7 = &RenderMode7Bg1Mosaic<W, Op>};
    }
};
struct Mode7Bg2Family
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.Mode7 = &RenderMode7Bg2<W, Op>};
    }
};
struct Mode7Bg2MosaicFamily
{
    template <class W, class Op> static constexpr RendererSlot Slot()
    {
        return {.Mode7 = &RenderMode7Bg2Mosaic<W, Op>};
    }
};

// Instantiates family F at width W once per operation. The order must match RendererColumn,
// because the table is indexed by those numbers and the compiler does not compare the two.
template <class F, class W> constexpr std::array<RendererSlot, kRendererColumns> Row()
{
    return {F::template Slot<W, Plain>(),          F::template Slot<W, Add>(),
            F::template Slot<W, AddFixedHalf>(),   F::template Slot<W, AddSubHalf>(),
            F::template Slot<W, Subtract>(),       F::template Slot<W, SubtractFixedHalf>(),
            F::template Slot<W, SubtractSubHalf>()};
}

} // namespace

// Row positions must equal the RendererRow values. A surplus row fails to compile, but a forgotten
// one at the end leaves slots with null pointers. The extern declaration in the header gives this
// constexpr object external linkage.
constexpr RendererTableType RendererTable = {
    Row<TileFamily, Normal>(),                // 0
    Row<ClippedTileFamily, Normal>(),         // 1
    Row<MosaicPixelFamily, Normal>(),         // 2
    Row<BackdropFamily, Normal>(),            // 3
    Row<Mode7Bg1MosaicFamily, Normal>(),      // 4
    Row<Mode7Bg1Family, Normal>(),            // 5
    Row<Mode7Bg2MosaicFamily, Normal>(),      // 6
    Row<Mode7Bg2Family, Normal>(),            // 7
    Row<TileFamily, HiresInterlace>(),        // 8
    Row<ClippedTileFamily, HiresInterlace>(), // 9
    Row<MosaicPixelFamily, HiresInterlace>(), // 10
    Row<BackdropFamily, Hires>(),             // 11
    Row<Mode7Bg1MosaicFamily, Hires>(),       // 12
    Row<Mode7Bg1Family, Hires>(),             // 13
    Row<Mode7Bg2MosaicFamily, Hires>(),       // 14
    Row<Mode7Bg2Family, Hires>(),             // 15
    Row<TileFamily, Hires>(),                 // 16
    Row<ClippedTileFamily, Hires>(),          // 17
    Row<MosaicPixelFamily, Hires>(),          // 18
    Row<TileFamily, Interlace>(),             // 19
    Row<ClippedTileFamily, Interlace>(),      // 20
    Row<MosaicPixelFamily, Interlace>(),      // 21
    Row<BackdropFamily, DoubleWidth>(),       // 22
    Row<Mode7Bg1MosaicFamily, DoubleWidth>(), // 23
    Row<Mode7Bg1Family, DoubleWidth>(),       // 24
    Row<Mode7Bg2MosaicFamily, DoubleWidth>(), // 25
    Row<Mode7Bg2Family, DoubleWidth>(),       // 26
    Row<TileFamily, DoubleWidth>(),           // 27
    Row<ClippedTileFamily, DoubleWidth>(),    // 28
    Row<MosaicPixelFamily, DoubleWidth>(),    // 29
    Row<TileRunFamily, Normal>(),             // 30
    Row<TileRunFamily, HiresInterlace>(),     // 31
    Row<TileRunFamily, Hires>(),              // 32
    Row<TileRunFamily, Interlace>(),          // 33
    Row<TileRunFamily, DoubleWidth>(),        // 34
};

void Kq7PickRenderers(uint32_t bgMode, uint32_t subScreen, uint32_t objects)
{
    // Only the main screen can be hi-res; the sub-screen of modes 5 and 6 falls through to double
    // width. The flag has no effect while WidePixels is off.
    const bool hires = !subScreen && (bgMode == 5 || bgMode == 6 || VideoState.PseudoHiresOn);
    // The rows of Tile (ClippedTile and MosaicPixel follow it), TileRun, Backdrop and Mode7Bg1Mosaic (the
    // other mode-7 rows follow it).
    int tile, tileRun, backdrop, mode7;
    uint32_t linesPerTile = 8;
    if (!VideoState.WidePixels)
    {
        tile = RowTileNormal;
        tileRun = RowTileRunNormal;
        backdrop = RowBackdropNormal;
        mode7 = RowMode7Bg1MosaicNormal;
    }
    else
    {
        // Sprites keep the full-tile rows even when the backgrounds are interlaced, so a pass
        // needs separate picks for sprites and backgrounds in that case.
        const bool interlace = !objects && VideoState.InterlaceOn;
        // An interlaced line steps two tile rows, so the 8 rows of a tile are used up after 4
        // lines.
        if (interlace)
            linesPerTile = 4;
        if (hires)
        {
            tile = interlace ? RowTileHiresInterlace : RowTileHires;
            tileRun = interlace ? RowTileRunHiresInterlace : RowTileRunHires;
            // Backdrop and mode 7 have no interlaced rows, so the interlace flag does not alter
            // them.
            backdrop = RowBackdropHires;
            mode7 = RowMode7Bg1MosaicHires;
        }
        else
        {
            tile = interlace ? RowTileInterlace : RowTileDoubleWidth;
            tileRun = interlace ? RowTileRunInterlace : RowTileRunDoubleWidth;
            backdrop = RowBackdropDoubleWidth;
            mode7 = RowMode7Bg1MosaicDoubleWidth;
        }
    }
    // The four mode-7 rows run BG1 mosaic, BG1, BG2 mosaic, BG2. From the normal base 4, BG1
    // without mosaic gives 5 and BG2 with mosaic gives 6. A mosaic size of 1 counts as no mosaic.
    const int mode7Bg1 = mode7 + ((PPU.BGMosaic[0] && PPU.Mosaic > 1) ? 0 : 1);
    const int mode7Bg2 = mode7 + ((PPU.BGMosaic[1] && PPU.Mosaic > 1) ? 2 : 3);

    // With transparency off the column stays plain, which makes each Blend pointer equal to its
    // Plain partner.
    int blend = ColumnPlain;
    if (Settings.TransparencyOn)
    {
        const uint8_t cgwsel = Memory.RegisterShadow[0x2130];
        const uint8_t cgadsub = Memory.RegisterShadow[0x2131];
        blend = (cgadsub & 0x80) ? ColumnSubtract : ColumnAdd;
        // Halving moves to a neighbouring column: add (1) becomes 2 with the fixed colour or 1 | 2
        // = 3 with the sub-screen, and subtract (4) becomes 5 or 4 | 2 = 6.
        if (cgadsub & 0x40)
            blend = (cgwsel & 0x02) ? (blend | 2) : blend + 1;
    }

    SDrawContext& d = DrawContext;
    const auto& t = RendererTable;
    d.BackdropPlain = t[backdrop][ColumnPlain].Backdrop;
    d.BackdropBlend = t[backdrop][blend].Backdrop;
    d.TilePlain = t[tile][ColumnPlain].Tile;
    d.TileBlend = t[tile][blend].Tile;
    d.TileRunPlain = t[tileRun][ColumnPlain].TileRun;
    d.TileRunBlend = t[tileRun][blend].TileRun;
    // The offsets 1 and 2 hold for every width's tile row; tile runs sit elsewhere in the table
    // and need their own row number.
    d.ClippedTilePlain = t[tile + 1][ColumnPlain].ClippedTile;
    d.ClippedTileBlend = t[tile + 1][blend].ClippedTile;
    d.MosaicPixelPlain = t[tile + 2][ColumnPlain].MosaicPixel;
    d.MosaicPixelBlend = t[tile + 2][blend].MosaicPixel;
    d.Mode7Bg1Plain = t[mode7Bg1][ColumnPlain].Mode7;
    d.Mode7Bg1Blend = t[mode7Bg1][blend].Mode7;
    d.Mode7Bg2Plain = t[mode7Bg2][ColumnPlain].Mode7;
    d.Mode7Bg2Blend = t[mode7Bg2][blend].Mode7;
    d.LinesPerTile = linesPerTile;
}
