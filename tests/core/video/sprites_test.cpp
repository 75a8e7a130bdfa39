// Sprite line lists: the two evaluation orders, the 32-sprite and 34-tile limits with their flags, the
// horizontal range and tile counts at the screen edges, the vertical wrap, sprite interlace and flips.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ppu.h"
#include "core/video/sprites.h"
#include "core/video/video.h"

namespace
{

using Listed = std::vector<std::pair<int, int>>; // (sprite, line within the sprite)

class SpriteLines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every object parked off the screen: out of horizontal range whatever its size.
        for (SPPUOBJ& obj : PPU.OBJ)
            obj = SPPUOBJ{-200, 0, 0, 0, 0, 0, 0, 0};
        PPU.OBJSizeSelect = 0;
        PPU.FirstSprite = 0;
        PPU.OAMPriorityRotation = 0;
        PPU.OAMFlip = 0;
        PPU.OAMAddr = 0;
        VideoState.InterlaceSprites = 0;
        DrawContext.OddField = 0;
        VideoState.SpritesDirty = 1;
    }

    static void Place(int s, int x, int y, bool large = false, bool vflip = false)
    {
        SPPUOBJ& obj = PPU.OBJ[s];
        obj.HPos = static_cast<int16_t>(x);
        obj.VPos = static_cast<uint16_t>(y);
        obj.Size = large ? 1 : 0;
        obj.VFlip = vflip ? 1 : 0;
    }
    static void Rotate(uint8_t first)
    {
        PPU.OAMPriorityRotation = 1;
        PPU.OAMFlip = 1;
        PPU.OAMAddr = 0x101;
        PPU.FirstSprite = first;
    }

    static Listed On(int line)
    {
        Listed out;
        for (const SpriteLineEntry& e : DrawContext.SpriteLines[line].Entries)
        {
            if (e.Sprite == 0xFF)
                break;
            out.emplace_back(e.Sprite, e.Line);
        }
        return out;
    }
    static std::vector<int> SpritesOn(int line)
    {
        std::vector<int> out;
        for (const auto& [s, l] : On(line))
            out.push_back(s);
        return out;
    }
    static int Flags(int line) { return DrawContext.SpriteLines[line].OverflowFlags; }
    static int TilesLeft(int line) { return DrawContext.SpriteLines[line].TilesLeft; }
};

std::vector<int> Range(int from, int to) // from .. to - 1
{
    std::vector<int> out;
    for (int i = from; i < to; i++)
        out.push_back(i);
    return out;
}

TEST(SpriteSizeTable, SizesBySelectAndLarge)
{
    EXPECT_EQ(SpriteSizes[0][0].Width, 8);
    EXPECT_EQ(SpriteSizes[0][1].Height, 16);
    EXPECT_EQ(SpriteSizes[6][0].Width, 16);
    EXPECT_EQ(SpriteSizes[6][0].Height, 32);
    EXPECT_EQ(SpriteSizes[6][1].Width, 32);
    EXPECT_EQ(SpriteSizes[6][1].Height, 64);
    EXPECT_EQ(SpriteSizes[7][1].Height, 32);
}

TEST_F(SpriteLines, EmptyTableGivesEmptyLines)
{
    Kq7BuildSpriteLines();
    EXPECT_EQ(VideoState.SpritesDirty, 0);
    for (int line = 0; line < 239; line++)
    {
        ASSERT_TRUE(On(line).empty()) << line;
        ASSERT_EQ(Flags(line), 0) << line;
        ASSERT_EQ(TilesLeft(line), 34) << line;
    }
    EXPECT_EQ(DrawContext.SpriteWidth[127], 8);
}

TEST_F(SpriteLines, ThirtyThreeSpritesOnALine)
{
    // Objects 0-32 on lines 100-107. The first 32 in evaluation order are listed; range over from line 100
    // to the bottom. FirstSprite 133 (a restored state can hold one) counts as 5.
    struct Case
    {
        uint8_t first;
        std::vector<int> listed;
    };
    std::vector<int> from5 = Range(5, 33);
    for (int s = 0; s < 4; s++)
        from5.push_back(s);
    const Case cases[] = {{0, Range(0, 32)}, {5, from5}, {133, from5}};
    for (int s = 0; s < 33; s++)
        Place(s, 7 * s, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.first));
        PPU.FirstSprite = c.first;
        Kq7BuildSpriteLines();
        for (int line = 100; line < 108; line++)
            EXPECT_EQ(SpritesOn(line), c.listed) << line;
        EXPECT_EQ(TilesLeft(100), 2);
        EXPECT_EQ(Flags(99), 0);
        for (int line = 100; line < 239; line++)
            ASSERT_EQ(Flags(line), 0x40) << line;
    }
}

TEST_F(SpriteLines, EighteenWideSpritesRunOverTheTileBudget)
{
    // 16 x 16 objects wholly on the line: two tiles each, 36 in all; all listed, time over from line 50.
    for (int s = 0; s < 18; s++)
        Place(s, 14 * s, 50, true);
    Kq7BuildSpriteLines();
    EXPECT_EQ(SpritesOn(50), Range(0, 18));
    EXPECT_EQ(TilesLeft(50), -2);
    EXPECT_EQ(Flags(49), 0);
    for (int line = 50; line < 239; line++)
        ASSERT_EQ(Flags(line), 0x80) << line;
}

TEST_F(SpriteLines, HorizontalRangeAndTileCountsInBothOrders)
{
    struct Case
    {
        int x;
        bool large; // 16 pixels wide, else 8
        int normalTiles; // -1: out of range
        int rotatedTiles;
    };
    const Case cases[] = {
        {-256, true, 2, 1}, // counted at x 0, or at x 256
        {-256, false, 1, 1},
        {248, true, 1, 2},
        {250, true, 1, 1},
        {248, false, 1, 1},
        {255, false, 1, 1},
        {240, true, 2, 2},
        {-8, false, -1, -1}, // x must exceed -w
        {-7, false, 1, 1},
        {-16, true, -1, -1},
        {-9, true, 1, 1},
        {-1, true, 2, 2},
    };
    for (const Case& c : cases)
        for (bool rotated : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "x " << c.x << (c.large ? " wide" : "") << (rotated ? " rotated" : ""));
            SetUp();
            if (rotated)
                Rotate(0);
            Place(9, c.x, 20, c.large);
            DrawContext.SpriteTiles[9] = 99;
            Kq7BuildSpriteLines();
            const int expected = rotated ? c.rotatedTiles : c.normalTiles;
            EXPECT_EQ(DrawContext.SpriteWidth[9], c.large ? 16 : 8);
            if (expected < 0)
            {
                EXPECT_TRUE(On(20).empty());
                EXPECT_EQ(DrawContext.SpriteTiles[9], 99); // not written for an object out of range
                continue;
            }
            EXPECT_EQ(SpritesOn(20), std::vector<int>{9});
            EXPECT_EQ(DrawContext.SpriteTiles[9], expected);
            EXPECT_EQ(TilesLeft(20), 34 - expected);
        }
}

TEST_F(SpriteLines, VerticalWrapAndFlips)
{
    struct Case
    {
        uint8_t sizeSelect;
        bool large, vflip;
        int y;
        std::vector<std::pair<int, int>> lines; // (picture line, sprite line shown)
        std::vector<int> empty;                 // picture lines without the object
    };
    const Case cases[] = {
        // Lines 250-255 fall off the stored lines; 0-9 show sprite lines 6-15.
        {0, true, false, 250, {{0, 6}, {9, 15}}, {10, 238}},
        {0, true, true, 250, {{0, 9}, {9, 0}}, {10}},
        // 32 x 64 flipped: each line is mirrored within the width (L XOR 31), not the height.
        {6, true, true, 0, {{0, 31}, {31, 0}, {32, 63}, {40, 55}, {63, 32}}, {64}},
        // 16 x 32 flipped: the two 16-line halves flip in place.
        {6, false, true, 100, {{100, 15}, {115, 0}, {116, 31}, {131, 16}}, {99, 132}},
        // Line 238 is the last stored line.
        {0, false, false, 235, {{235, 0}, {238, 3}}, {234}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "select " << int(c.sizeSelect) << " y " << c.y << " vflip " << c.vflip);
        SetUp();
        PPU.OBJSizeSelect = c.sizeSelect;
        Place(3, 0, c.y, c.large, c.vflip);
        Kq7BuildSpriteLines();
        for (const auto& [line, shown] : c.lines)
            EXPECT_EQ(On(line), (Listed{{3, shown}})) << "line " << line;
        for (int line : c.empty)
            EXPECT_TRUE(On(line).empty()) << "line " << line;
    }
}

TEST_F(SpriteLines, SpriteInterlaceShowsTheFieldsLines)
{
    // 32 lines high at y 100: half as many picture lines, the even field's sprite lines or the odd field's.
    PPU.OBJSizeSelect = 1; // large 32 x 32
    Place(0, 0, 100, true);
    VideoState.InterlaceSprites = 1;
    for (int field = 0; field < 2; field++)
    {
        SCOPED_TRACE(field);
        DrawContext.OddField = static_cast<uint8_t>(field);
        Kq7BuildSpriteLines();
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(On(100 + i), (Listed{{0, 2 * i + field}})) << i;
        EXPECT_TRUE(On(99).empty());
        EXPECT_TRUE(On(116).empty());
    }
}

TEST_F(SpriteLines, RotatedOrderStartsEachLineAtItsOwnSprite)
{
    // 40 objects of 8 x 8 on lines 10-17.
    for (int s = 0; s < 40; s++)
        Place(s, 6 * s, 10);
    Rotate(0);
    Kq7BuildSpriteLines();
    std::vector<int> line10 = Range(10, 40);
    line10.push_back(0);
    line10.push_back(1);
    EXPECT_EQ(SpritesOn(10), line10);
    std::vector<int> line11 = Range(11, 40);
    for (int s = 0; s < 3; s++)
        line11.push_back(s);
    EXPECT_EQ(SpritesOn(11), line11);
    EXPECT_EQ(Flags(9), 0);
    EXPECT_EQ(Flags(10), 0x40);
    EXPECT_EQ(Flags(200), 0x40); // carried down from line to line

    // The rotated order needs both OAMFlip and OAMAddr bit 0: otherwise the normal order from FirstSprite.
    PPU.OAMAddr = 0x100;
    Kq7BuildSpriteLines();
    EXPECT_EQ(SpritesOn(11), Range(0, 32));
}

TEST_F(SpriteLines, RotatedOrderWrapsEachLinesStart)
{
    Place(1, 0, 0);
    Place(2, 10, 0);
    Rotate(127); // line 0 starts at 127, line 1 at 0 (128 wraps), line 2 at 1
    Kq7BuildSpriteLines();
    EXPECT_EQ(SpritesOn(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(SpritesOn(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(SpritesOn(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(SpritesOn(3), (std::vector<int>{2, 1}));
}

TEST_F(SpriteLines, RotatedOrderRunsOverTheTileBudget)
{
    PPU.OBJSizeSelect = 3; // 16 x 16 small
    for (int s = 0; s < 18; s++)
        Place(s, 14 * s, 30);
    Rotate(0);
    Kq7BuildSpriteLines();
    EXPECT_EQ(SpritesOn(30).size(), 18u);
    EXPECT_EQ(TilesLeft(30), -2);
    EXPECT_EQ(Flags(29), 0);
    EXPECT_EQ(Flags(30), 0x80);
    EXPECT_EQ(Flags(238), 0x80);
}

} // namespace
