// The render pass: the pass's target and depth base, the sprites of each line through their clip spans and
// tile budget, the backgrounds of the BG mode through the layer drawers (or the mode-7 renderers), and the
// backdrop into whatever is still empty.
#include "core/video/render_pass.h"

#include <algorithm>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/layers.h"
#include "core/video/renderer_table.h"
#include "core/video/tiles.h"
#include "core/video/video.h"
#include "core/video/windows.h"

namespace
{

// Draws one screen pass, main or sub, from the register state into a colour buffer and a depth
// buffer. Kq7RenderScreenPass picks the buffers, clip spans and enabled layers, then draws
// sprites, backgrounds and backdrop in that order; between sprites and backgrounds the depth
// values, not the drawing order, decide what is in front. Settings reach the renderers through the
// shared DrawContext and LayerContext, so they have to be filled and the renderers picked before
// anything is drawn. Sprites, mode 7 and the backdrop are drawn here span by span, with EnterSpan
// called ahead of each piece.
enum class Drawer : uint8_t
{
    Tiles,        // Kq7DrawLayer, or its mosaic form
    OffsetPerTile // Kq7DrawLayerOffsetPerTile, or its mosaic form
};

// One background of a BG mode.
struct BackgroundRow
{
    uint8_t Layer; // 0-3, BG1-BG4; 0xFF ends the mode's list
    uint8_t Bpp;
    uint8_t Hires;
    uint8_t FirstPalette;
    // For tiles with the priority bit set; DepthLow serves the others. Both must stay below 0x20,
    // since they are ORed with the pass's depth base. Sprites use 4, 8, 12 and 16 on the same
    // scale.
    uint8_t DepthHigh;
    uint8_t DepthLow;
    Drawer How;
    uint8_t Option; // offset-per-tile option
};

// Lists are padded with this explicitly, because a row left out would be zero-filled and read as
// layer 0, that is BG1.
constexpr BackgroundRow kEnd{0xFF, 0, 0, 0, 0, 0, Drawer::Tiles, 0};

// Modes 0-6 (mode 7 is drawn by its own renderers). Mode 1's BG3 high depth depends on BG3Priority.
constexpr BackgroundRow kModes[7][5] = {
    {{0, 2, 0, 0, 15, 11, Drawer::Tiles, 0},
     {1, 2, 0, 32, 14, 10, Drawer::Tiles, 0},
     {2, 2, 0, 64, 7, 3, Drawer::Tiles, 0},
     {3, 2, 0, 96, 6, 2, Drawer::Tiles, 0},
     kEnd},
    {{0, 4, 0, 0, 15, 11, Drawer::Tiles, 0},
     {1, 4, 0, 0, 14, 10, Drawer::Tiles, 0},
     {2, 2, 0, 0, 7, 3, Drawer::Tiles, 0},
     kEnd,
     kEnd},
    {{0, 4, 0, 0, 15, 7, Drawer::OffsetPerTile, 8}, {1, 4, 0, 0, 11, 3, Drawer::OffsetPerTile, 8}, kEnd, kEnd, kEnd},
    {{0, 8, 0, 0, 15, 7, Drawer::Tiles, 0}, {1, 4, 0, 0, 11, 3, Drawer::Tiles, 0}, kEnd, kEnd, kEnd},
    {{0, 8, 0, 0, 15, 7, Drawer::OffsetPerTile, 0}, {1, 2, 0, 0, 11, 3, Drawer::OffsetPerTile, 0}, kEnd, kEnd, kEnd},
    {{0, 4, 1, 0, 15, 7, Drawer::Tiles, 0}, {1, 2, 1, 0, 11, 3, Drawer::Tiles, 0}, kEnd, kEnd, kEnd},
    {{0, 4, 1, 0, 15, 7, Drawer::OffsetPerTile, 8}, kEnd, kEnd, kEnd, kEnd},
};

constexpr uint32_t kSpriteBit = 0x10;
constexpr uint32_t kBackdropBit = 0x20;
constexpr uint8_t kSpriteDepthTest = 2;

// Selects the renderers of a clip span's piece: sets ColoursClipped and says whether to blend.
inline bool EnterSpan(uint8_t flags, bool blendOn)
{
    // Stays in force for whatever is drawn next, so this must run right before each piece, even
    // when blending is off.
    DrawContext.ColoursClipped = (flags & ClipShowColours) ? 0 : 1;
    return blendOn && (flags & ClipAllowMath);
}

// The sprites of one line, in list order, against the sprite clip spans.
void DrawSpriteLine(uint32_t y, uint32_t depthBase, bool blendSprites, int32_t step)
{
    SDrawContext& d = DrawContext;
    const ClipSpans& clip = d.PassClip[4];
    const uint32_t spanCount = clip.SpanCount < 6 ? clip.SpanCount : 6;
    if (spanCount == 0)
        return;
    const SpriteLine& list = d.SpriteLines[y];
    const int32_t lineBase = static_cast<int32_t>(y * d.LineStride);
    // Grows by each sprite's tiles as the list is walked. With TilesLeft at -6 and sprites of 4
    // tiles, the first brings it to -2 and is dropped, the second to 2 and gets at most two
    // columns, the third to 6 and can be drawn whole.
    int32_t budget = list.TilesLeft;
    for (uint32_t k = 0; k < 32; k++)
    {
        const uint8_t s = list.Entries[k].Sprite;
        if (s == 0xFF)
            break;
        const uint32_t object = s & 0x7F;
        budget += d.SpriteTiles[object];
        // The sprites listed first are the ones dropped on a line of more than 34 tiles.
        if (budget < 1)
            continue;
        const SPPUOBJ& obj = PPU.OBJ[object];
        // Tested after the sum above, so the tiles of a sprite skipped here still count in the
        // budget.
        if (obj.HPos == -256)
            continue;
        const uint32_t line = list.Entries[k].Line;
        const int32_t width = d.SpriteWidth[object];
        uint32_t word = (obj.Name & 0x100u) | (obj.Palette & 7u) << 10 | (((obj.Name & 0xF0u) + 16 * (line >> 3)) & 0xF0);
        const uint32_t tileRowOffset = (line & 7) * 8;
        uint32_t column = obj.Name;
        int32_t columnStep = 1;
        if (obj.HFlip)
        {
            // A flipped sprite starts from its rightmost tile and steps back, while this flag
            // mirrors the pixels inside each tile. Name 0x10 at width 32 uses columns 3, 2, 1, 0.
            word |= 0x4000;
            column = obj.Name + static_cast<uint32_t>(width / 8) - 1;
            columnStep = -1;
        }
        d.DepthTest = kSpriteDepthTest;
        // Priority 2 in the main pass gives 0x20 + 4 + 8 = 44, between backgrounds of depth 11
        // (43) and 15 (47).
        d.DepthWrite = static_cast<uint8_t>(depthBase + 4 + 4 * (obj.Priority & 3));
        const bool blendOn = blendSprites && obj.Palette >= 4;
        int32_t columnsLeft = budget;
        // Kept from one column to the next because x only rises; this relies on the spans being in
        // ascending order.
        uint32_t span = 0;
        const int32_t hpos = obj.HPos;
        for (int32_t x = hpos; x < hpos + width && x <= 256; x += 8, column += static_cast<uint32_t>(columnStep))
        {
            // At -7 one pixel still shows. Columns wholly off the left edge take nothing from this
            // sprite's columnsLeft, but the loop header still advances the tile column.
            if (x < -7)
                continue;
            if (--columnsLeft < 0 || x == 256)
                break;
            const uint32_t tile = word | (column & 15);
            const int32_t offset = lineBase + x * step;
            while (span < spanCount && static_cast<int32_t>(clip.SpanEnd[span]) <= x)
                span++;
            if (span == spanCount)
                break;
            const int32_t spanStart = clip.SpanStart[span];
            const int32_t spanEnd = clip.SpanEnd[span];
            if (spanStart <= x && x + 8 <= spanEnd)
            {
                const bool blend = EnterSpan(clip.SpanFlags[span], blendOn);
                (blend ? d.TileBlend : d.TilePlain)(tile, offset, tileRowOffset, 1);
                continue;
            }
            // Cut at the span edges; pixels in no span are not drawn.
            for (uint32_t j = span; j < spanCount && static_cast<int32_t>(clip.SpanStart[j]) < x + 8; j++)
            {
                // At x = -3 with a span from 0 to 256, a is 0 and b is 5: the piece starts at tile
                // column 3 and is 5 wide.
                const int32_t a = std::max<int32_t>(x, clip.SpanStart[j]);
                const int32_t b = std::min<int32_t>(x + 8, clip.SpanEnd[j]);
                if (a >= b)
                    continue;
                const bool blend = EnterSpan(clip.SpanFlags[j], blendOn);
                (blend ? d.ClippedTileBlend : d.ClippedTilePlain)(tile, offset, static_cast<uint32_t>(a - x),
                                                                  static_cast<uint32_t>(b - a), tileRowOffset, 1);
            }
        }
    }
}

void DrawSprites(uint32_t subScreen, uint32_t depthBase, bool blendSprites)
{
    SDrawContext& d = DrawContext;
    SLayerContext& l = LayerContext;
    l.TileBase = PPU.OBJNameBase;
    l.NameSelect = PPU.OBJNameSelect;
    l.BlendOn = blendSprites ? 1 : 0;
    l.FirstPalette = 128;
    Kq7PickTileFormat(4, 0, subScreen, 0);
    Kq7PickRenderers(PPU.BGMode, subScreen, 1);
    l.FieldLine = d.OddField ? 8 : 0;
    const int32_t step = VideoState.WidePixels ? 2 : 1;
    // The loop includes the last line; the clamp keeps y below kSpriteLines when it indexes
    // SpriteLines.
    const uint32_t last = d.LastLine < kSpriteLines ? d.LastLine : kSpriteLines - 1;
    for (uint32_t y = d.FirstLine; y <= last; y++)
        DrawSpriteLine(y, depthBase, blendSprites, step);
}

void DrawBackground(const BackgroundRow& row, uint32_t subScreen, uint32_t depthBase, uint8_t math)
{
    SLayerContext& l = LayerContext;
    const uint32_t layer = row.Layer;
    const SPPUBG& bg = PPU.BG[layer];
    const bool mosaic = PPU.BGMosaic[layer] != 0;
    l.FirstPalette = row.FirstPalette;
    l.BlendOn = (math >> layer) & 1;
    l.TileHeight = bg.BGSize ? 16 : 8;
    l.TileWidth = row.Hires ? 8 : l.TileHeight;
    Kq7PickTileFormat(row.Bpp, row.Hires, subScreen, mosaic ? 1 : 0);
    uint8_t high = row.DepthHigh;
    // Above 16, the depth of priority 3 sprites, so these tiles come out in front of all sprites.
    if (PPU.BGMode == 1 && layer == 2 && PPU.BG3Priority)
        high = 17;
    const uint32_t depthHigh = high | depthBase;
    const uint32_t depthLow = row.DepthLow | depthBase;
    // At normal resolution a Mosaic value below 2 takes the plain drawer; a hi-res layer with
    // mosaic on takes the mosaic form at any value.
    const bool mosaicDrawer = mosaic && (row.Hires || PPU.Mosaic >= 2);
    if (row.How == Drawer::OffsetPerTile)
    {
        l.OffsetTileHeight = PPU.BG[2].BGSize ? 16 : 8;
        l.OffsetTileWidth = (PPU.BGMode == 6) ? 8 : l.OffsetTileHeight;
        if (mosaicDrawer)
            Kq7DrawLayerOffsetPerTileMosaic(layer, depthHigh, depthLow, row.Option);
        else
            Kq7DrawLayerOffsetPerTile(layer, depthHigh, depthLow, row.Option);
    }
    else if (mosaicDrawer)
        Kq7DrawLayerMosaic(layer, depthHigh, depthLow);
    else
        Kq7DrawLayer(layer, depthHigh, depthLow);
}

// Mode 7: BG1, and BG2 with EXTBG, through the mode-7 renderers span by span.
void DrawMode7(uint32_t layers, uint32_t depthBase, uint8_t math)
{
    SDrawContext& d = DrawContext;
    const ClipSpans* clip = d.PassClip;
    auto spans = [&](uint32_t target, Mode7Renderer blendRenderer, Mode7Renderer plain) {
        // Read at each call, so BlendOn must be set before spans runs, as both callers below do.
        const bool blendOn = LayerContext.BlendOn != 0;
        const uint32_t count = clip[target].SpanCount < 6 ? clip[target].SpanCount : 6;
        for (uint32_t s = 0; s < count; s++)
        {
            const bool blend = EnterSpan(clip[target].SpanFlags[s], blendOn);
            (blend ? blendRenderer : plain)(clip[target].SpanStart[s], clip[target].SpanEnd[s],
                                            static_cast<int32_t>(depthBase));
        }
    };
    if (layers & 1)
    {
        LayerContext.BlendOn = math & 1;
        spans(0, d.Mode7Bg1Blend, d.Mode7Bg1Plain);
    }
    if ((Memory.RegisterShadow[0x2133] & 0x40) && (layers & 2))
    {
        LayerContext.BlendOn = (math >> 1) & 1;
        spans(1, d.Mode7Bg2Blend, d.Mode7Bg2Plain);
    }
}

} // namespace

void Kq7RenderScreenPass(uint32_t subScreen)
{
    SDrawContext& d = DrawContext;
    const uint8_t* shadow = Memory.RegisterShadow;
    uint32_t layers, depthBase;
    if (subScreen)
    {
        d.Target = d.SubScreenBuffer;
        d.TargetDepth = d.SubDepthBuffer;
        d.PassClip = VideoState.Clip[1];
        layers = shadow[0x212D] & ~Settings.HiddenLayers & 0xFF;
        depthBase = (shadow[0x2130] & 2) ? 0x20 : 0;
    }
    else
    {
        // In the odd field of an interlaced frame the target starts one row further down.
        d.Target = d.ScreenBuffer + ((d.InterlaceFields && d.OddField) ? d.RowPixels : 0);
        d.TargetDepth = d.DepthBuffer;
        d.PassClip = VideoState.Clip[0];
        layers = shadow[0x212C] & ~Settings.HiddenLayers & 0xFF;
        depthBase = 0x20;
    }
    // Only main-screen layers take part in colour math.
    const uint8_t math = subScreen ? 0 : shadow[0x2131];

    if (layers & kSpriteBit)
        DrawSprites(subScreen, depthBase, (math & kSpriteBit) != 0);

    const uint32_t mode = PPU.BGMode;
    // DrawSprites leaves its own name select and renderers in the shared contexts; the backgrounds
    // need the first cleared and the second picked again.
    LayerContext.NameSelect = 0;
    Kq7PickRenderers(mode, subScreen, 0);
    if (mode == 7)
        DrawMode7(layers, depthBase, math);
    else if (mode < 7)
        for (const BackgroundRow& row : kModes[mode])
        {
            if (row.Layer == 0xFF)
                break;
            if (layers & (1u << row.Layer))
                DrawBackground(row, subScreen, depthBase, math);
        }

    // Set again because the last layer drawn has left its own blend bit here.
    LayerContext.BlendOn = (math & kBackdropBit) ? 1 : 0;
    // On wide lines the sub-screen's backdrop is the fixed colour (hi-res pairs show it).
    const BackdropRenderer plain =
        (subScreen && VideoState.WidePixels) ? &video::RenderSubScreenBackdrop : d.BackdropPlain;
    const ClipSpans& colourWindow = d.PassClip[5];
    const uint32_t count = colourWindow.SpanCount < 6 ? colourWindow.SpanCount : 6;
    // One call per span covers the pass from its first line on, so a single starting offset is
    // enough.
    const int32_t offset = static_cast<int32_t>(d.LineStride * d.FirstLine);
    for (uint32_t s = 0; s < count; s++)
    {
        const bool blend = EnterSpan(colourWindow.SpanFlags[s], LayerContext.BlendOn != 0);
        (blend ? d.BackdropBlend : plain)(offset, colourWindow.SpanStart[s], colourWindow.SpanEnd[s]);
    }
}
