// The renderer table: every renderer family x output width (rows) x colour-math operation (columns), and
// the choice of the fourteen current renderers of a pass.
#pragma once

#include <array>
#include <cstdint>

#include "core/video/hires_widths.h"
#include "core/video/mode7.h"
#include "core/video/tile_renderers.h"
#include "core/video/video.h"

// One entry of the table; the row says which member holds the renderer.
union RendererSlot
{
    // As the first member, this is the one set to null when a slot is value-initialised, for
    // example in a table row that was left out.
    TileRenderer Tile;
    // Has a row variable of its own in Kq7PickRenderers, because its rows are not next to the tile
    // rows of the same width.
    TileRunRenderer TileRun;
    ClippedTileRenderer ClippedTile;
    MosaicPixelRenderer MosaicPixel;
    // Exists in three widths only: normal, hi-res and double width. Interlacing changes which tile
    // rows are read, and a backdrop reads none.
    BackdropRenderer Backdrop;
    // One pointer type serves BG1 and BG2, with or without mosaic; the row alone tells them apart.
    Mode7Renderer Mode7;
};

// Rows: family and output width.
enum RendererRow : int
{
    // These values are indexes into RendererTable, so a change here needs the same change in the
    // order of its initialiser. Tile, clipped tile and mosaic pixel must stay consecutive for each
    // width, since the picker adds 1 and 2 to the tile row.
    RowTileNormal = 0,
    RowClippedTileNormal = 1,
    RowMosaicPixelNormal = 2,
    RowBackdropNormal = 3,
    // Start of a block of four whose order is also fixed: the picker adds 0 or 1 for BG1 and 2 or
    // 3 for BG2, the lower number of each pair being the mosaic version.
    RowMode7Bg1MosaicNormal = 4,
    RowMode7Bg1Normal = 5,
    RowMode7Bg2MosaicNormal = 6,
    RowMode7Bg2Normal = 7,
    // Used for backgrounds on a hi-res main screen with interlace on. This group has no backdrop
    // or mode-7 rows; those come from the hi-res group that follows.
    RowTileHiresInterlace = 8,
    RowClippedTileHiresInterlace = 9,
    RowMosaicPixelHiresInterlace = 10,
    RowBackdropHires = 11,
    RowMode7Bg1MosaicHires = 12,
    RowMode7Bg1Hires = 13,
    RowMode7Bg2MosaicHires = 14,
    RowMode7Bg2Hires = 15,
    RowTileHires = 16,
    RowClippedTileHires = 17,
    RowMosaicPixelHires = 18,
    // Used when pixels are wide and interlace is on but the screen is not hi-res, which includes
    // the sub-screen of modes 5 and 6. Its backdrop and mode-7 rows are the double-width ones.
    RowTileInterlace = 19,
    RowClippedTileInterlace = 20,
    RowMosaicPixelInterlace = 21,
    RowBackdropDoubleWidth = 22,
    RowMode7Bg1MosaicDoubleWidth = 23,
    RowMode7Bg1DoubleWidth = 24,
    RowMode7Bg2MosaicDoubleWidth = 25,
    RowMode7Bg2DoubleWidth = 26,
    // Sprites on wide output that is not hi-res use this group even with interlace on.
    RowTileDoubleWidth = 27,
    RowClippedTileDoubleWidth = 28,
    RowMosaicPixelDoubleWidth = 29,
    // The tile-run rows close the table, one per width, with no fixed distance to the matching
    // tile rows: normal is 0 against 30, double width 27 against 34.
    RowTileRunNormal = 30,
    RowTileRunHiresInterlace = 31,
    RowTileRunHires = 32,
    RowTileRunInterlace = 33,
    RowTileRunDoubleWidth = 34,
    // Sizes the outer array. Raising it without adding a row to the initialiser still compiles and
    // leaves null renderers at the end.
    kRendererRows = 35
};

// Columns: the colour-math operations.
enum RendererColumn : int
{
    // Must stay a valid column for every row, as the Plain pointers of DrawContext are taken from
    // it whatever the colour-math registers say.
    ColumnPlain = 0,
    // The picker computes on these numbers, so they cannot be reordered freely. From 1, adding 1
    // gives the fixed-colour half and setting bit 1 gives the sub-screen half, 3.
    ColumnAdd = 1,
    ColumnAddFixedHalf = 2,
    ColumnAddSubHalf = 3,
    // The same steps work from 4: 4 + 1 = 5 and 4 | 2 = 6. A base with bit 1 already set would
    // break the second step.
    ColumnSubtract = 4,
    ColumnSubtractFixedHalf = 5,
    ColumnSubtractSubHalf = 6,
    kRendererColumns = 7
};

using RendererTableType = std::array<std::array<RendererSlot, kRendererColumns>, kRendererRows>;
// This declaration has to be visible where the table is defined; a constexpr variable without it
// would have internal linkage and other sources would fail to link.
extern const RendererTableType RendererTable;

// Sets the fourteen draw pointers of DrawContext and LinesPerTile for a pass: bgMode 0-7, subScreen 0 or 1,
// objects 1 when sprites are drawn with the result.
void Kq7PickRenderers(uint32_t bgMode, uint32_t subScreen, uint32_t objects);

// The members by name: Kq7Render<Family><Width><Operation>.
#define KQ7_RENDERER_NAMES(Type, Family, WidthName, Width)                                                   \
    inline constexpr Type Kq7Render##Family##WidthName##Plain =                                              \
        &video::Render##Family<video::Width, video::Plain>;                                                  \
    inline constexpr Type Kq7Render##Family##WidthName##Add =                                                \
        &video::Render##Family<video::Width, video::Add>;                                                    \
    inline constexpr Type Kq7Render##Family##WidthName##AddFixedHalf =                                       \
        &video::Render##Family<video::Width, video::AddFixedHalf>;                                           \
    inline constexpr Type Kq7Render##Family##WidthName##AddSubHalf =                                         \
        &video::Render##Family<video::Width, video::AddSubHalf>;                                             \
    inline constexpr Type Kq7Render##Family##WidthName##Subtract =                                           \
        &video::Render##Family<video::Width, video::Subtract>;                                               \
    inline constexpr Type Kq7Render##Family##WidthName##SubtractFixedHalf =                                  \
        &video::Render##Family<video::Width, video::SubtractFixedHalf>;                                      \
    inline constexpr Type Kq7Render##Family##WidthName##SubtractSubHalf =                                    \
        &video::Render##Family<video::Width, video::SubtractSubHalf>;

// Each use defines seven constants. The third argument is pasted into the name and the fourth
// names the width policy in namespace video, so this one yields Kq7RenderTileNormalPlain, pointing
// to RenderTile<Normal, Plain>. Being inline, the constants can be defined in each source that
// includes the header.
KQ7_RENDERER_NAMES(TileRenderer, Tile, Normal, Normal)
KQ7_RENDERER_NAMES(TileRenderer, Tile, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(TileRenderer, Tile, Interlace, Interlace)
KQ7_RENDERER_NAMES(TileRenderer, Tile, Hires, Hires)
KQ7_RENDERER_NAMES(TileRenderer, Tile, HiresInterlace, HiresInterlace)
KQ7_RENDERER_NAMES(TileRunRenderer, TileRun, Normal, Normal)
KQ7_RENDERER_NAMES(TileRunRenderer, TileRun, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(TileRunRenderer, TileRun, Interlace, Interlace)
KQ7_RENDERER_NAMES(TileRunRenderer, TileRun, Hires, Hires)
KQ7_RENDERER_NAMES(TileRunRenderer, TileRun, HiresInterlace, HiresInterlace)
KQ7_RENDERER_NAMES(ClippedTileRenderer, ClippedTile, Normal, Normal)
KQ7_RENDERER_NAMES(ClippedTileRenderer, ClippedTile, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(ClippedTileRenderer, ClippedTile, Interlace, Interlace)
KQ7_RENDERER_NAMES(ClippedTileRenderer, ClippedTile, Hires, Hires)
KQ7_RENDERER_NAMES(ClippedTileRenderer, ClippedTile, HiresInterlace, HiresInterlace)
KQ7_RENDERER_NAMES(MosaicPixelRenderer, MosaicPixel, Normal, Normal)
KQ7_RENDERER_NAMES(MosaicPixelRenderer, MosaicPixel, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(MosaicPixelRenderer, MosaicPixel, Interlace, Interlace)
KQ7_RENDERER_NAMES(MosaicPixelRenderer, MosaicPixel, Hires, Hires)
KQ7_RENDERER_NAMES(MosaicPixelRenderer, MosaicPixel, HiresInterlace, HiresInterlace)
KQ7_RENDERER_NAMES(BackdropRenderer, Backdrop, Normal, Normal)
KQ7_RENDERER_NAMES(BackdropRenderer, Backdrop, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(BackdropRenderer, Backdrop, Hires, Hires)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg1, Normal, Normal)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg1, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg1, Hires, Hires)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg1Mosaic, Normal, Normal)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg1Mosaic, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg1Mosaic, Hires, Hires)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg2, Normal, Normal)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg2, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg2, Hires, Hires)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg2Mosaic, Normal, Normal)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg2Mosaic, DoubleWidth, DoubleWidth)
KQ7_RENDERER_NAMES(Mode7Renderer, Mode7Bg2Mosaic, Hires, Hires)

#undef KQ7_RENDERER_NAMES
