// The render pass: the BG modes' layers with their formats, palettes and depths, sprites in list order with
// their clip spans and tile budget, the layers hidden by the settings, the sub-screen's depth base.
#include "core/video/render_pass.h"
#include "core/video/sprites.h"
#include "core/video/windows.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

class RenderPass : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        std::memset(Memory.VideoRAM, 0, 0x10000);
        std::memset(Memory.RegisterShadow + 0x2100, 0, 0x40);
        for (int i = 0; i < kTileCaches; i++)
            std::memset(VideoState.TileCacheState[i], 0, kTileCacheStateBytes[i]);
        for (uint32_t y = 0; y < kLatchedLines; y++)
            for (SLineScroll& s : LineScroll[y])
                s = SLineScroll{0, 0};
        // Sprites: 8 x 8 and 32 x 32, tiles from byte 0xC000; every sprite off screen.
        PPU.OBJSizeSelect = 1;
        PPU.OBJNameBase = 0xC000;
        for (SPPUOBJ& obj : PPU.OBJ)
            obj = SPPUOBJ{-256, 240, 0, 0, 0, 0, 0, 0};
        Kq7BuildClipSpans();
        DrawContext.FirstLine = 0;
        DrawContext.LastLine = 7;
        DrawContext.InterlaceFields = DrawContext.OddField = 0;
        DrawContext.LineStride = kRow;
        Settings.HiddenLayers = 0;
        ClearTarget();
    }

    static void Shadow(uint32_t reg, uint8_t value) { Memory.RegisterShadow[reg] = value; }

    // Sprite tile t (4 bpp) whose pixel in column c is c + 1.
    static void PutSpriteTile(uint32_t t)
    {
        std::vector<uint8_t> pixels(64);
        for (uint32_t i = 0; i < 64; i++)
            pixels[i] = static_cast<uint8_t>(1 + (i & 7));
        PutTile(0xC000 + 32 * t, 4, pixels.data());
    }

    static void PutSprite(uint32_t n, int16_t x, uint16_t y, uint8_t palette, uint8_t priority = 0, uint8_t size = 0,
                          uint16_t name = 0)
    {
        PPU.OBJ[n] = SPPUOBJ{x, y, 0, 0, name, priority, palette, size};
        VideoState.SpritesDirty = 1;
    }

    static uint16_t SpriteColour(uint32_t palette, uint32_t value) { return HostColour(128 + 16 * palette + value); }

    void DrawMain()
    {
        Kq7BuildSpriteLines();
        Kq7RenderScreenPass(0);
    }
};

TEST_F(RenderPass, EachModeDrawsItsLayersWithTheirFormatPaletteAndDepth)
{
    // Every background has a one-tile map entry at column 0, row 0: tile 1 (all planes set, so every pixel
    // has the highest value of its format), priority bit as the case says. Maps at words 0x400 + 0x400 n,
    // tiles at word 0x4000.
    for (int n = 0; n < 4; n++)
    {
        PPU.BG[n].SCBase = static_cast<uint16_t>(0x400 + 0x400 * n);
        PPU.BG[n].NameBase = 0x4000;
    }
    std::memset(Memory.VideoRAM + 0x8000, 0xFF, 0x8000);
    struct Case
    {
        uint8_t mode;
        int layer;
        bool priority;
        int depth;      // 0: not drawn (the backdrop's 1 stays)
        uint32_t index; // HostPalette entry of the pixel
    };
    for (const Case& c : {
             Case{0, 0, true, 15, 3},      Case{0, 1, false, 10, 32 + 3}, Case{0, 2, true, 7, 64 + 3},
             Case{0, 3, false, 2, 96 + 3}, Case{1, 0, true, 15, 15},      Case{1, 1, false, 10, 15},
             Case{1, 2, true, 7, 3},       Case{1, 3, true, 0, 0},        Case{2, 0, false, 7, 15},
             Case{2, 1, true, 11, 15},     Case{2, 2, true, 0, 0},        Case{3, 0, true, 15, 255},
             Case{3, 1, false, 3, 15},     Case{4, 0, false, 7, 255},     Case{4, 1, true, 11, 3},
             Case{5, 0, true, 15, 15},     Case{5, 1, false, 3, 3},       Case{6, 0, false, 7, 15},
             Case{6, 1, true, 0, 0},       Case{7, 2, true, 0, 0},
         })
    {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " BG" << c.layer + 1);
        PPU.BGMode = c.mode;
        for (int n = 0; n < 4; n++)
        {
            const uint32_t at = PPU.BG[n].SCBase * 2u;
            Memory.VideoRAM[at] = 1;
            Memory.VideoRAM[at + 1] = c.priority ? 0x20 : 0;
        }
        Shadow(0x212C, static_cast<uint8_t>(1 << c.layer));
        ClearTarget();
        DrawMain();
        EXPECT_EQ(Depth()[0], c.depth ? (c.depth | 0x20) : 1);
        EXPECT_EQ(Target()[0], c.depth ? HostColour(c.index) : HostColour(0));
    }
}

TEST_F(RenderPass, ModeOneBG3PriorityPutsItsHighTilesOverEverySprite)
{
    PPU.BGMode = 1;
    PPU.BG[2].SCBase = 0x400;
    PPU.BG[2].NameBase = 0x4000;
    std::memset(Memory.VideoRAM + 0x8000, 0xFF, 0x20); // 2-bpp tiles 0 and 1: value 3
    Memory.VideoRAM[0x800] = 1;
    Memory.VideoRAM[0x801] = 0x20; // high priority
    PutSpriteTile(0);
    Shadow(0x212C, 0x14);
    struct Case
    {
        uint8_t bg3Priority, spritePriority;
        bool bg3Shown;
    };
    for (const Case& c : {Case{1, 3, true}, Case{0, 3, false}, Case{0, 1, false}, Case{0, 0, true}})
    {
        PPU.BG3Priority = c.bg3Priority;
        PutSprite(0, 0, 0, 2, c.spritePriority);
        ClearTarget();
        DrawMain();
        EXPECT_EQ(Target()[kRow], c.bg3Shown ? HostColour(3) : SpriteColour(2, 1))
            << "BG3 priority " << int(c.bg3Priority) << " sprite priority " << int(c.spritePriority);
    }
}

TEST_F(RenderPass, SpritesKeepListOrderAndTheirPositionsAtTheEdges)
{
    PutSpriteTile(0);
    PutSpriteTile(1);
    Shadow(0x212C, 0x10);
    // Two sprites on one another: the first listed keeps its pixels, whatever their priorities.
    PutSprite(0, 100, 0, 1, 0);
    PutSprite(1, 104, 0, 2, 3);
    // At -7 only pixel 7 of the first column shows, at x 0; at -256 nothing.
    PutSprite(2, -7, 10, 3);
    PutSprite(3, -256, 10, 4, 0, 1);
    // A 32-pixel sprite at 250: pixels 0-5 of its first column at 250-255, nothing of the rest.
    PutSprite(4, 250, 20, 5, 0, 1);
    DrawContext.LastLine = 31;
    DrawMain();
    for (uint32_t x = 100; x < 112; x++)
        EXPECT_EQ(Target()[x], x < 108 ? SpriteColour(1, x - 100 + 1) : SpriteColour(2, x - 104 + 1)) << x;
    EXPECT_EQ(Depth()[100], 0x24);
    EXPECT_EQ(Depth()[110], 0x30);
    EXPECT_EQ(Target()[10 * kRow], SpriteColour(3, 8));
    for (uint32_t x = 1; x < 40; x++)
        EXPECT_EQ(Target()[10 * kRow + x], HostColour(0)) << x;
    for (uint32_t x = 250; x < 256; x++)
        EXPECT_EQ(Target()[20 * kRow + x], SpriteColour(5, x - 250 + 1)) << x;
    // Nothing of the sprite lands past the line's end (the buffer row goes on to 512).
    for (uint32_t x = 256; x < 300; x++)
        EXPECT_EQ(Target()[20 * kRow + x], 0) << x;
}

TEST_F(RenderPass, ALineOverItsTileBudgetDropsTheFirstListedSprites)
{
    // Ten 32-pixel sprites on a line, 40 tiles: 6 over. The first is dropped, the second keeps two columns.
    for (uint32_t t = 0; t < 4; t++)
        PutSpriteTile(t);
    Shadow(0x212C, 0x10);
    for (uint32_t k = 0; k < 10; k++)
        PutSprite(k, static_cast<int16_t>(25 * k), 0, static_cast<uint8_t>(k & 7), 0, 1);
    DrawMain();
    EXPECT_EQ(DrawContext.SpriteLines[0].TilesLeft, -6);
    for (uint32_t x = 0; x < 256; x++)
    {
        const bool drawn = (x >= 25 && x < 41) || x >= 50;
        EXPECT_EQ(Depth()[x], drawn ? 0x24 : 1) << x;
    }
}

TEST_F(RenderPass, SpriteColumnsAreCutAtTheirClipSpansAndOnlyHighPalettesBlend)
{
    PutSpriteTile(0);
    Shadow(0x212C, 0x10);
    Shadow(0x2131, 0x10); // sprites take part in colour math: add the fixed colour
    DrawContext.FixedColour = 0x0001;
    // Window 1 at 4-11 masks the sprites on the main screen.
    PPU.Window1Left = 4;
    PPU.Window1Right = 11;
    PPU.ClipWindow1Enable[4] = 1;
    PPU.ClipWindow1Inside[4] = 1;
    Shadow(0x212E, 0x10);
    Kq7BuildClipSpans();
    Settings.TransparencyOn = 1;
    PutSprite(0, 0, 0, 3);   // palette 3: never blended
    PutSprite(1, 8, 8, 4);   // palette 4: blended
    PutSprite(2, 16, 16, 4); // a whole column in one span
    DrawContext.LastLine = 16;
    DrawMain();
    for (uint32_t x = 0; x < 16; x++)
    {
        const bool hidden = x >= 4 && x < 12;
        EXPECT_EQ(Target()[x], hidden || x >= 8 ? HostColour(0) : SpriteColour(3, x + 1)) << x;
        EXPECT_EQ(Target()[8 * kRow + x], hidden || x < 8 ? HostColour(0) : SpriteColour(4, x - 8 + 1) + 1) << x;
    }
    for (uint32_t x = 16; x < 24; x++)
        EXPECT_EQ(Target()[16 * kRow + x], SpriteColour(4, x - 16 + 1) + 1) << x;
}

TEST_F(RenderPass, HiddenSpritesAreDrawnOnNeitherScreen)
{
    PutSpriteTile(0);
    PutSprite(0, 0, 0, 1);
    Shadow(0x212C, 0x10);
    Shadow(0x212D, 0x10);
    Settings.HiddenLayers = 0x10;
    Kq7BuildSpriteLines();
    Kq7RenderScreenPass(1);
    Kq7RenderScreenPass(0);
    EXPECT_EQ(DrawContext.SubDepthBuffer[0], 1);
    EXPECT_EQ(DrawContext.DepthBuffer[0], 1);
    EXPECT_EQ(screen[0], HostColour(0));
}

TEST_F(RenderPass, TheSubScreenCarriesTheOperandBitOnlyWhenItIsTheOperand)
{
    PPU.BGMode = 5;
    PPU.BG[1].SCBase = 0x400;
    PPU.BG[1].NameBase = 0x4000;
    std::memset(Memory.VideoRAM + 0x8000, 0xFF, 0x40);
    Memory.VideoRAM[0x800] = 1;
    PutSpriteTile(0);
    PutSprite(0, 8, 0, 1, 2);
    Shadow(0x212D, 0x12);
    for (uint8_t cgwsel : {0x00, 0x02})
    {
        Shadow(0x2130, cgwsel);
        ClearTarget();
        Kq7BuildSpriteLines();
        Kq7RenderScreenPass(1);
        const uint8_t n = (cgwsel & 2) ? 0x20 : 0;
        EXPECT_EQ(DrawContext.SubDepthBuffer[0], 3 | n) << int(cgwsel); // BG2 low in mode 5
        EXPECT_EQ(DrawContext.SubDepthBuffer[8], 12 | n) << int(cgwsel); // a priority-2 sprite
        EXPECT_EQ(screen[0], 0); // the main screen is untouched
    }
}

TEST_F(RenderPass, ModeSevenDrawsBG2OnlyWithEXTBGAndItsScreenBit)
{
    // Every map entry names tile 1, whose pixels are all 0x81: BG1 draws colour 0x81 at depth N + 7, BG2
    // colour 1 at N + 11 (bit 7 set).
    PPU.BGMode = 7;
    for (uint32_t i = 0; i < 0x4000; i++)
        Memory.VideoRAM[2 * i] = 1;
    for (uint32_t p = 0; p < 64; p++)
        Memory.VideoRAM[128 + 2 * p + 1] = 0x81;
    for (uint32_t y = 0; y < kLatchedLines; y++)
        Mode7Lines[y] = SMode7Line{0x100, 0, 0, 0x100, 0, 0, 0, 0};
    struct Case
    {
        uint8_t mainScreen, setini;
        uint8_t depth;
        uint16_t colour;
    };
    for (const Case& c : {
             Case{0x01, 0x40, 0x27, HostColour(0x81)},
             Case{0x02, 0x40, 0x2B, HostColour(1)},
             Case{0x02, 0x00, 1, HostColour(0)}, // BG2 without EXTBG is not drawn
             Case{0x01, 0x00, 0x27, HostColour(0x81)},
         })
    {
        Shadow(0x212C, c.mainScreen);
        Shadow(0x2133, c.setini);
        ClearTarget();
        DrawMain();
        EXPECT_EQ(Depth()[kRow + 40], c.depth) << int(c.mainScreen) << " " << int(c.setini);
        EXPECT_EQ(Target()[kRow + 40], c.colour) << int(c.mainScreen) << " " << int(c.setini);
    }
    // With EXTBG set but BG2 absent from the main screen, BG2 is drawn on neither screen's main pass.
    Shadow(0x212C, 0x00);
    Shadow(0x2133, 0x40);
    ClearTarget();
    DrawMain();
    EXPECT_EQ(Depth()[kRow + 40], 1);
}

} // namespace
} // namespace video_test
