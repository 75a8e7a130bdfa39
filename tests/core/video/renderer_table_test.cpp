// The renderer table's rows and columns, and the choice of the twelve current renderers of a pass.
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

using Renderers = Render;

// Checks the table of renderer members and how Kq7PickRenderers turns video state into fourteen
// draw pointers. The first test compares table entries with functions named outright and then with
// each other, so that the later tests can use the table as their expected answer. Those set
// registers and video state, call Kq7PickRenderers and give ExpectRenderers the rows and blend
// column they expect; it reads the pointers back from the global DrawContext. State set by one
// case stays for the next, so each loop assigns every value its cases vary before it picks.
TEST(RendererTable, RowsHoldTheirFamilyAndWidthAndColumnsTheirOperation)
{
    const auto& t = RendererTable;
    // These samples take different columns on different rows, so a misplaced row or two swapped
    // columns show up against a named function. The loops further down could not tell, as they
    // prove entries only filled and distinct.
    EXPECT_EQ(t[RowTileNormal][ColumnPlain].Tile, Kq7RenderTileNormalPlain);
    EXPECT_EQ(t[RowTileNormal][ColumnAdd].Tile, Kq7RenderTileNormalAdd);
    EXPECT_EQ(t[RowTileNormal][ColumnSubtractSubHalf].Tile, Kq7RenderTileNormalSubtractSubHalf);
    EXPECT_EQ(t[RowClippedTileNormal][ColumnAddFixedHalf].ClippedTile,
              Kq7RenderClippedTileNormalAddFixedHalf);
    EXPECT_EQ(t[RowMosaicPixelNormal][ColumnSubtract].MosaicPixel, Kq7RenderMosaicPixelNormalSubtract);
    EXPECT_EQ(t[RowBackdropNormal][ColumnAddSubHalf].Backdrop, Kq7RenderBackdropNormalAddSubHalf);
    EXPECT_EQ(t[RowTileInterlace][ColumnSubtractFixedHalf].Tile, Kq7RenderTileInterlaceSubtractFixedHalf);
    EXPECT_EQ(t[RowClippedTileInterlace][ColumnPlain].ClippedTile, Kq7RenderClippedTileInterlacePlain);
    EXPECT_EQ(t[RowMosaicPixelInterlace][ColumnAdd].MosaicPixel, Kq7RenderMosaicPixelInterlaceAdd);
    EXPECT_EQ(t[RowBackdropDoubleWidth][ColumnSubtract].Backdrop, Kq7RenderBackdropDoubleWidthSubtract);
    EXPECT_EQ(t[RowTileDoubleWidth][ColumnAddSubHalf].Tile, Kq7RenderTileDoubleWidthAddSubHalf);
    EXPECT_EQ(t[RowClippedTileDoubleWidth][ColumnSubtractSubHalf].ClippedTile,
              Kq7RenderClippedTileDoubleWidthSubtractSubHalf);
    EXPECT_EQ(t[RowMosaicPixelDoubleWidth][ColumnAddFixedHalf].MosaicPixel,
              Kq7RenderMosaicPixelDoubleWidthAddFixedHalf);

    // Every entry is filled, and the seven members of a row differ.
    for (int row = 0; row < kRendererRows; row++)
        for (int column = 0; column < kRendererColumns; column++)
        {
            // Each entry is read through Tile whatever family its row belongs to, which lets one
            // loop cover the whole table.
            EXPECT_NE(t[row][column].Tile, nullptr) << row << " " << column;
            // Comparing a column only with those before it visits each pair once: column 3 is held
            // against 0, 1 and 2.
            for (int other = 0; other < column; other++)
                EXPECT_NE(t[row][column].Tile, t[row][other].Tile) << row << " " << column << " " << other;
        }

    // The hi-res rows hold the members of the two hi-res widths.
    EXPECT_EQ(t[RowTileHiresInterlace][ColumnAddSubHalf].Tile, Kq7RenderTileHiresInterlaceAddSubHalf);
    EXPECT_EQ(t[RowClippedTileHiresInterlace][ColumnSubtract].ClippedTile,
              Kq7RenderClippedTileHiresInterlaceSubtract);
    EXPECT_EQ(t[RowMosaicPixelHiresInterlace][ColumnPlain].MosaicPixel,
              Kq7RenderMosaicPixelHiresInterlacePlain);
    EXPECT_EQ(t[RowBackdropHires][ColumnAddFixedHalf].Backdrop, Kq7RenderBackdropHiresAddFixedHalf);
    EXPECT_EQ(t[RowMode7Bg1MosaicHires][ColumnAdd].Mode7, Kq7RenderMode7Bg1MosaicHiresAdd);
    EXPECT_EQ(t[RowMode7Bg1Hires][ColumnSubtractSubHalf].Mode7, Kq7RenderMode7Bg1HiresSubtractSubHalf);
    EXPECT_EQ(t[RowMode7Bg2MosaicHires][ColumnSubtractFixedHalf].Mode7,
              Kq7RenderMode7Bg2MosaicHiresSubtractFixedHalf);
    EXPECT_EQ(t[RowMode7Bg2Hires][ColumnPlain].Mode7, Kq7RenderMode7Bg2HiresPlain);
    EXPECT_EQ(t[RowTileHires][ColumnSubtractSubHalf].Tile, Kq7RenderTileHiresSubtractSubHalf);
    EXPECT_EQ(t[RowClippedTileHires][ColumnAddSubHalf].ClippedTile, Kq7RenderClippedTileHiresAddSubHalf);
    EXPECT_EQ(t[RowMosaicPixelHires][ColumnAdd].MosaicPixel, Kq7RenderMosaicPixelHiresAdd);

    // The run rows hold the run members of their width.
    EXPECT_EQ(t[RowTileRunNormal][ColumnAddSubHalf].TileRun, Kq7RenderTileRunNormalAddSubHalf);
    EXPECT_EQ(t[RowTileRunDoubleWidth][ColumnPlain].TileRun, Kq7RenderTileRunDoubleWidthPlain);
    EXPECT_EQ(t[RowTileRunInterlace][ColumnSubtract].TileRun, Kq7RenderTileRunInterlaceSubtract);
    EXPECT_EQ(t[RowTileRunHires][ColumnAddFixedHalf].TileRun, Kq7RenderTileRunHiresAddFixedHalf);
    EXPECT_EQ(t[RowTileRunHiresInterlace][ColumnSubtractSubHalf].TileRun,
              Kq7RenderTileRunHiresInterlaceSubtractSubHalf);

    // No two rows share a member: every row has a width of its own.
    for (int row = 0; row < kRendererRows; row++)
        for (int other = 0; other < row; other++)
            for (int column = 0; column < kRendererColumns; column++)
                EXPECT_NE(t[row][column].Tile, t[other][column].Tile) << row << " " << other << " " << column;
}

// The rows of the fourteen draw pointers, in DrawContext's order of families (TileRun last).
struct Rows
{
    // Each field is a row number of RendererTable. One row serves both the plain and the blend
    // pointer of its family, so seven fields describe fourteen pointers.
    int backdrop, tile, clippedTile, mosaicPixel, mode7Bg1, mode7Bg2, tileRun;
};

// The Plain pointer of each family has to come from ColumnPlain whatever the registers say, and
// the Blend pointer from column blend of the same row. When blend is itself ColumnPlain, as with
// transparency off, both pointers of a pair must be the same function.
void ExpectRenderers(const Rows& r, int blend)
{
    const SDrawContext& d = DrawContext;
    const auto& t = RendererTable;
    EXPECT_EQ(d.BackdropPlain, t[r.backdrop][ColumnPlain].Backdrop);
    EXPECT_EQ(d.BackdropBlend, t[r.backdrop][blend].Backdrop);
    EXPECT_EQ(d.TilePlain, t[r.tile][ColumnPlain].Tile);
    EXPECT_EQ(d.TileBlend, t[r.tile][blend].Tile);
    EXPECT_EQ(d.TileRunPlain, t[r.tileRun][ColumnPlain].TileRun);
    EXPECT_EQ(d.TileRunBlend, t[r.tileRun][blend].TileRun);
    EXPECT_EQ(d.ClippedTilePlain, t[r.clippedTile][ColumnPlain].ClippedTile);
    EXPECT_EQ(d.ClippedTileBlend, t[r.clippedTile][blend].ClippedTile);
    EXPECT_EQ(d.MosaicPixelPlain, t[r.mosaicPixel][ColumnPlain].MosaicPixel);
    EXPECT_EQ(d.MosaicPixelBlend, t[r.mosaicPixel][blend].MosaicPixel);
    EXPECT_EQ(d.Mode7Bg1Plain, t[r.mode7Bg1][ColumnPlain].Mode7);
    EXPECT_EQ(d.Mode7Bg1Blend, t[r.mode7Bg1][blend].Mode7);
    EXPECT_EQ(d.Mode7Bg2Plain, t[r.mode7Bg2][ColumnPlain].Mode7);
    EXPECT_EQ(d.Mode7Bg2Blend, t[r.mode7Bg2][blend].Mode7);
}

// Three bits choose the column: bit 1 of $2130 the sub-screen or the fixed colour, bit 7 of $2131
// subtraction or addition, bit 6 halving. Thus 0x02 with 0xC0 gives ColumnSubtractSubHalf. Without
// halving one column serves both sources: 0x00 and 0x02 in $2130 both lead to ColumnAdd.
TEST_F(Renderers, TheBlendColumnFollowsTheColourMathRegisters)
{
    struct Case
    {
        // Other register bits must not count: 0x3F in $2131 sets the low six and still gives
        // ColumnAdd, and 0xFD in $2130 sets all but bit 1 and still gives the fixed colour.
        uint8_t transparency, cgwsel, cgadsub;
        int column;
    };
    for (const Case& c :
         {Case{1, 0x00, 0x00, ColumnAdd}, Case{1, 0x02, 0x3F, ColumnAdd}, Case{1, 0x00, 0x80, ColumnSubtract},
          Case{1, 0x00, 0x40, ColumnAddFixedHalf}, Case{1, 0x02, 0x40, ColumnAddSubHalf},
          Case{1, 0x00, 0xC0, ColumnSubtractFixedHalf}, Case{1, 0x02, 0xC0, ColumnSubtractSubHalf},
          Case{1, 0xFD, 0xC0, ColumnSubtractFixedHalf}, Case{0, 0x02, 0xC0, ColumnPlain},
          Case{0, 0x00, 0x40, ColumnPlain}})
    {
        // Zero here overrides both registers: 0x02 with 0xC0 then has to give ColumnPlain.
        Settings.TransparencyOn = c.transparency;
        Memory.RegisterShadow[0x2130] = c.cgwsel;
        Memory.RegisterShadow[0x2131] = c.cgadsub;
        Kq7PickRenderers(1, 0, 0);
        // The int casts make the bytes print as numbers; a uint8_t would go out as a character.
        SCOPED_TRACE(testing::Message() << "transparency " << int(c.transparency) << std::hex << " $2130 "
                                        << int(c.cgwsel) << " $2131 " << int(c.cgadsub));
        ExpectRenderers({RowBackdropNormal, RowTileNormal, RowClippedTileNormal, RowMosaicPixelNormal,
                         RowMode7Bg1Normal, RowMode7Bg2Normal, RowTileRunNormal},
                        c.column);
        EXPECT_EQ(DrawContext.LinesPerTile, 8u);
    }
}

TEST_F(Renderers, RowsFollowTheWidthHiresInterlaceSpritesAndMode7Mosaic)
{
    struct Case
    {
        // These are flags where any non-zero value means on: pseudoHires is 8 in the cases that
        // set it.
        uint8_t wide, interlace, pseudoHires;
        // Mode 5 is hires on the main screen but only double width with subScreen 1, and objects 1
        // keeps all eight lines of a tile on an interlaced frame.
        uint32_t bgMode, subScreen, objects;
        uint8_t mosaic, bg1Mosaic, bg2Mosaic;
        Rows rows;
        // 4 goes with the interlaced tile rows: their members step two tile rows a line, so the
        // eight rows of a tile last four lines.
        uint32_t linesPerTile;
    };
    const Rows normal = {RowBackdropNormal, RowTileNormal,     RowClippedTileNormal, RowMosaicPixelNormal,
                         RowMode7Bg1Normal, RowMode7Bg2Normal, RowTileRunNormal};
    const Rows doubled = {RowBackdropDoubleWidth,    RowTileDoubleWidth,     RowClippedTileDoubleWidth,
                          RowMosaicPixelDoubleWidth, RowMode7Bg1DoubleWidth, RowMode7Bg2DoubleWidth,
                          RowTileRunDoubleWidth};
    // Only the families that read tile rows have interlaced members. The backdrop and mode 7 have
    // no field to follow and stay on the double-width rows.
    const Rows interlaced = {RowBackdropDoubleWidth,  RowTileInterlace,       RowClippedTileInterlace,
                             RowMosaicPixelInterlace, RowMode7Bg1DoubleWidth, RowMode7Bg2DoubleWidth,
                             RowTileRunInterlace};
    const Rows hires = {RowBackdropHires, RowTileHires,     RowClippedTileHires, RowMosaicPixelHires,
                        RowMode7Bg1Hires, RowMode7Bg2Hires, RowTileRunHires};
    // The same split at hires width: backdrop and mode 7 keep their plain hires rows.
    const Rows hiresInterlaced = {
        RowBackdropHires, RowTileHiresInterlace, RowClippedTileHiresInterlace, RowMosaicPixelHiresInterlace,
        RowMode7Bg1Hires, RowMode7Bg2Hires,      RowTileRunHiresInterlace};
    // Copying a full set and replacing single rows states that mosaic moves the mode-7 rows alone;
    // the tile rows have to stay as they were.
    Rows mosaics = normal;
    mosaics.mode7Bg1 = RowMode7Bg1MosaicNormal;
    mosaics.mode7Bg2 = RowMode7Bg2MosaicNormal;
    Rows bg2Mosaic = doubled;
    // This case has mosaic on for the second background only, so the mode7Bg1 row must remain the
    // one without mosaic.
    bg2Mosaic.mode7Bg2 = RowMode7Bg2MosaicDoubleWidth;
    Rows hiresBg1Mosaic = hires;
    hiresBg1Mosaic.mode7Bg1 = RowMode7Bg1MosaicHires;
    for (const Case& c : {
             // Not wide: the normal rows whatever the mode or interlace.
             Case{0, 1, 8, 5, 0, 0, 1, 0, 0, normal, 8},
             // Wide, not hires: the sub-screen, or a main screen of another mode without pseudo-hires.
             Case{1, 0, 0, 5, 1, 0, 1, 0, 0, doubled, 8},
             Case{1, 0, 0, 1, 0, 0, 1, 0, 0, doubled, 8},
             Case{1, 1, 0, 3, 0, 0, 1, 0, 0, interlaced, 4},
             Case{1, 1, 0, 5, 1, 0, 1, 0, 0, interlaced, 4},
             // Sprites keep the non-interlaced rows on an interlaced frame.
             Case{1, 1, 0, 1, 0, 1, 1, 0, 0, doubled, 8},
             // Hires: the main screen of modes 5 and 6, or of any mode with pseudo-hires.
             Case{1, 0, 0, 5, 0, 0, 1, 0, 0, hires, 8},
             Case{1, 0, 8, 1, 0, 1, 1, 0, 0, hires, 8},
             Case{1, 1, 0, 6, 0, 0, 1, 0, 0, hiresInterlaced, 4},
             Case{1, 1, 0, 6, 0, 1, 1, 0, 0, hires, 8},
             // Mode-7 mosaic rows only with a block size above 1.
             Case{0, 0, 0, 7, 0, 0, 2, 1, 1, mosaics, 8},
             Case{0, 0, 0, 7, 0, 0, 1, 1, 1, normal, 8},
             Case{1, 0, 0, 7, 1, 0, 16, 0, 1, bg2Mosaic, 8},
             Case{1, 0, 8, 7, 0, 0, 3, 1, 0, hiresBg1Mosaic, 8},
         })
    {
        VideoState.WidePixels = c.wide;
        VideoState.InterlaceOn = c.interlace;
        VideoState.PseudoHiresOn = c.pseudoHires;
        PPU.Mosaic = c.mosaic;
        PPU.BGMosaic[0] = c.bg1Mosaic;
        PPU.BGMosaic[1] = c.bg2Mosaic;
        // Bit 7 alone makes the blend column ColumnSubtract. It differs from ColumnPlain, so a
        // Plain pointer mixed up with its Blend twin is noticed.
        Memory.RegisterShadow[0x2131] = 0x80;
        Kq7PickRenderers(c.bgMode, c.subScreen, c.objects);
        SCOPED_TRACE(testing::Message()
                     << "wide " << int(c.wide) << " interlace " << int(c.interlace) << " pseudo-hires "
                     << int(c.pseudoHires) << " mode " << c.bgMode << " sub " << c.subScreen << " objects "
                     << c.objects << " mosaic " << int(c.mosaic));
        ExpectRenderers(c.rows, ColumnSubtract);
        EXPECT_EQ(DrawContext.LinesPerTile, c.linesPerTile);
    }
}

} // namespace
} // namespace video_test
