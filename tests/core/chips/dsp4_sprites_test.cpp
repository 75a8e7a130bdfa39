// The DSP-4's sprites and objects: the sprite records and their high-table bits, the row and count limits,
// and the object conversation (0009) with hand-worked parts.
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/core/chips/dsp4_fixture.h"

namespace dsp4_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

class DSP4Sprites : public DSP4Chip
{
  protected:
    // A frame's start: the row limit (0003: 33 a row, 000E: 16), then 0005.
    static void StartFrame(uint16_t rows = 0x0003)
    {
        EXPECT_TRUE(Run(rows, {}).empty());
        EXPECT_TRUE(Run(0x0005, {}).empty());
    }

    // One sprite emitted on its own; true when it was drawn.
    static bool Emit(int16_t x, int16_t y, uint8_t size)
    {
        DSP4.out_count = 0;
        bool draw = true;
        Kq7DSP4EmitSprite(draw, x, y, 0x0100, size, false);
        EXPECT_EQ(DSP4.out_count, draw ? 6 : 0);
        return draw;
    }
};

TEST_F(DSP4Sprites, OneSpriteCommandGivesItsRecordOrTheEndWord)
{
    const struct
    {
        int x, y;
        Bytes out;
    } cases[] = {
        {0x10, 0x20, {0x01, 0x00, 0x10, 0x20, 0x34, 0x12}},
        {0x10, 234, {0x01, 0x00, 0x10, 234, 0x34, 0x12}},
        {0x10, 235, {0x00, 0x00}}, // y from 235 on clears the draw flag
        {0x10, 0x1F0, {0x00, 0x00}},
        {0x10, -8, {0x01, 0x00, 0x10, 0xF8, 0x34, 0x12}},    // negative y is drawn
        {0x10, 0x2E0, {0x01, 0x00, 0x10, 0xE0, 0x34, 0x12}}, // 0x2E0 & 0x1FF is 0xE0
    };
    for (const auto& c : cases)
    {
        Kq7DSPReset();
        StartFrame();
        EXPECT_EQ(Run(0x000B, {c.x, c.y, 0x1234}), c.out) << c.y;
        EXPECT_EQ(Read(), 0xFF);
        EXPECT_EQ(DSP4.sprite_count, c.out.size() == 6 ? 1 : 0) << c.y;
    }
    // Without a row limit (after a reset it is 0) nothing is drawn.
    Kq7DSPReset();
    EXPECT_EQ(Run(0x000B, {0x10, 0x20, 0x1234}), (Bytes{0x00, 0x00}));
}

TEST_F(DSP4Sprites, HighTableBitsAreTheXOverflowAndTheSize)
{
    StartFrame();
    Run(0x000B, {0x100, 0x20, 0}); // x above 255
    Run(0x000B, {-1, 0x20, 0});    // 0xFFFF as an unsigned number is above 255 too
    Run(0x000B, {255, 0x20, 0});
    EXPECT_TRUE(Emit(0x20, 0x40, 1)); // a large sprite
    EXPECT_EQ(DSP4.OAM_attr[0], 0x0085);
    EXPECT_EQ(DSP4.OAM_index, 0);
    EXPECT_EQ(DSP4.OAM_bits, 8);
    EXPECT_EQ(DSP4.OAM_Row[4], 3);
    EXPECT_EQ(DSP4.OAM_Row[8], 2);
    EXPECT_EQ(DSP4.OAM_Row[9], 2);

    Bytes table(32, 0x00);
    table[0] = 0x85;
    EXPECT_EQ(Run(0x0006, {}), table);
}

TEST_F(DSP4Sprites, The129thSpriteIsNotDrawn)
{
    StartFrame();
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(Run(0x000B, {0x100, (i % 28) * 8, i}).size(), 6u) << i;
    EXPECT_EQ(DSP4.sprite_count, 128);
    EXPECT_EQ(DSP4.OAM_index, 16);
    EXPECT_EQ(DSP4.OAM_bits, 0);
    EXPECT_EQ(Run(0x000B, {0x100, 0x20, 0}), (Bytes{0x00, 0x00}));
    bool draw = true;
    DSP4.out_count = 0;
    Kq7DSP4EmitSprite(draw, 0x100, 0x20, 0, 0, false); // without terminate, nothing at all
    EXPECT_EQ(DSP4.out_count, 0);
    EXPECT_EQ(DSP4.OAM_index, 16);

    const Bytes table = Run(0x0006, {});
    ASSERT_EQ(table.size(), 32u);
    for (size_t i = 0; i < table.size(); i++)
        EXPECT_EQ(table[i], 0x55) << i;

    // 0005 starts the count and the table again.
    Run(0x0005, {});
    EXPECT_EQ(Run(0x000B, {0x100, 0x20, 0}).size(), 6u);
    EXPECT_EQ(DSP4.OAM_attr[0], 0x0001);
}

TEST_F(DSP4Sprites, RowLimitsCountSmallAndLargeSprites)
{
    const struct
    {
        uint16_t command;
        uint8_t size;
        int drawn;
    } cases[] = {
        {0x0003, 0, 33},
        {0x0003, 1, 16},
        {0x000E, 0, 16},
        {0x000E, 1, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " size " << int{c.size});
        Kq7DSPReset();
        StartFrame(c.command);
        int drawn = 0;
        while (drawn < 40 && Emit(0x10, 0x10, c.size))
            drawn++;
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(DSP4.OAM_Row[2], c.size ? 2 * c.drawn : c.drawn);
        EXPECT_EQ(DSP4.OAM_Row[3], c.size ? 2 * c.drawn : 0);
        // Another row still takes sprites.
        EXPECT_TRUE(Emit(0x10, 0x60, c.size));
    }

    // A large sprite in the last row also fills the first.
    Kq7DSPReset();
    StartFrame();
    EXPECT_TRUE(Emit(0x10, -8, 1));
    EXPECT_EQ(DSP4.OAM_Row[31], 2);
    EXPECT_EQ(DSP4.OAM_Row[0], 2);
}

TEST_F(DSP4Sprites, NoHighTableBitLandsPastTheTable)
{
    StartFrame();
    DSP4.OAM_index = 16; // as a snapshot may hold it
    EXPECT_TRUE(Emit(0x100, 0x10, 1));
    EXPECT_EQ(DSP4.OAM_index, 16);
    EXPECT_EQ(DSP4.OAM_bits, 2);
    EXPECT_EQ(DSP4.OAM_RowMax, 33);
    for (uint16_t word : DSP4.OAM_attr)
        EXPECT_EQ(word, 0);
}

// ---- Objects ----

class DSP4Objects : public DSP4Sprites
{
  protected:
    // 0009 with the window: centre (128, 100), columns 0-255, lines 0-200; the object bottom is 100.
    static void StartObjects()
    {
        StartFrame();
        EXPECT_TRUE(Run(0x0009, {128, 100, 0, 0, 255, 0, 200}).empty());
        EXPECT_EQ(Waiting(), std::make_pair(1, 4));
        EXPECT_EQ(DSP4.poly_bottom[0][0], 100);
        EXPECT_EQ(DSP4.poly_raster[0][0], 256);
    }

    // Raster 50 (clip line 50 + 200 - 100 = 150) and distance one half, then a roadside object: centre 10,
    // offsets 40 and 20 (halved: 20 and 10), attribute 0x0300; it stands at (138, 200 - 50 + 10 = 160).
    static void RoadsideObject()
    {
        StartObjects();
        EXPECT_TRUE(Step({50, 0x4000}).empty());
        EXPECT_EQ(DSP4.sprite_clipy, 150);
        EXPECT_EQ(Waiting(), std::make_pair(4, 10));
        EXPECT_TRUE(Step({10, 7, 40, 20, 0x0300}).empty());
        EXPECT_EQ(Waiting(), std::make_pair(5, 2));
        EXPECT_EQ(DSP4.sprite_x, 138);
        EXPECT_EQ(DSP4.sprite_y, 160);
        EXPECT_EQ(DSP4.sprite_size, 1);
        EXPECT_EQ(DSP4.poly_cx[0][0], 10);
        EXPECT_EQ(DSP4.poly_raster[0][1], 7);
    }
};

TEST_F(DSP4Objects, TheRasterStepChoosesByDistance)
{
    const struct
    {
        int distance;
        std::pair<int, int> next;
    } cases[] = {
        {0x0000, {1, 4}}, {0x8000, {-1, 0}}, {0x9000, {2, 14}}, {0x4000, {4, 10}}, {-1, {4, 10}},
    };
    for (const auto& c : cases)
    {
        Kq7DSPReset();
        StartObjects();
        Send({50, c.distance});
        EXPECT_EQ(Waiting(), c.next) << std::hex << c.distance;
    }

    // Only a raster line above the last one moves the clip line.
    Kq7DSPReset();
    StartObjects();
    Send({50, 0});
    Send({60, 0});
    EXPECT_EQ(DSP4.sprite_clipy, 150);
    EXPECT_EQ(DSP4.poly_raster[0][0], 50);
    Send({40, 0});
    EXPECT_EQ(DSP4.sprite_clipy, 140);
}

TEST_F(DSP4Objects, ThePartStepChoosesByTheRasterWord)
{
    const struct
    {
        int raster;
        std::pair<int, int> next;
    } cases[] = {
        {0x2E00, {6, 4}}, {0x2000, {6, 4}}, {0x40FF, {6, 4}},  {0x6001, {6, 4}},
        {0xA000, {6, 4}}, {0xC000, {6, 4}}, {0xE000, {6, 4}},  {0x3000, {1, 4}},
        {0x2F00, {1, 4}}, {0x0001, {1, 4}}, {0x8000, {-1, 0}},
    };
    for (const auto& c : cases)
    {
        Kq7DSPReset();
        RoadsideObject();
        Send({c.raster});
        EXPECT_EQ(Waiting(), c.next) << std::hex << c.raster;
    }

    // 0 first drops the large size and asks again; with a small size it goes back to the raster step.
    Kq7DSPReset();
    RoadsideObject();
    Send({0});
    EXPECT_EQ(Waiting(), std::make_pair(5, 2));
    EXPECT_EQ(DSP4.sprite_size, 0);
    Send({0});
    EXPECT_EQ(Waiting(), std::make_pair(1, 4));
}

TEST_F(DSP4Objects, APartGivesTheClipSpriteTheObjectSpriteAndTheEnd)
{
    // The object at (138, 160), large (m = 15), clip line 150; each part adds (dx, dy) and takes the
    // attribute 0x2E00 + 0x0300.
    const struct
    {
        const char* what;
        int dy, dx;
        int fullRow; // a row filled up to the limit first, or -1
        Bytes out;
    } cases[] = {
        {"inside the window", -30, -8, -1, {0x01, 0x00, 130, 130, 0x00, 0x31, 0x00, 0x00}},
        {"at the clip line",
         -20,
         -8,
         -1,
         {0x01, 0x00, 130, 150, 0xEE, 0x00, 0x01, 0x00, 130, 140, 0x00, 0x31, 0x00, 0x00}},
        {"top edge at the clip line",
         -15,
         -8,
         -1,
         {0x01, 0x00, 130, 150, 0xEE, 0x00, 0x01, 0x00, 130, 145, 0x00, 0x31, 0x00, 0x00}},
        {"below the clip line", 0, 0, -1, {0x00, 0x00}},
        {"right of the window", -30, 200, -1, {0x00, 0x00}},
        {"left of the window", -30, -154, -1, {0x00, 0x00}},
        {"partly left of the window", -30, -153, -1, {0x01, 0x00, 0xF1, 130, 0x00, 0x31, 0x00, 0x00}},
        // The clip sprite finds row 19 full: the draw flag stays cleared for the object sprite too.
        {"clip sprite refused", -20, -8, 19, {0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Kq7DSPReset();
        RoadsideObject();
        if (c.fullRow >= 0) DSP4.OAM_Row[c.fullRow] = 32;
        EXPECT_TRUE(Step({0x2E00}).empty());
        EXPECT_EQ(Step({c.dy, c.dx}), c.out);
        EXPECT_EQ(Waiting(), std::make_pair(5, 2));
    }

    // Parts follow one another; each sprite takes its two high-table bits (large, x below 256).
    Kq7DSPReset();
    RoadsideObject();
    Step({0x2E00});
    Step({-30, -8});
    Step({0x2E00});
    Step({-20, -8});
    EXPECT_EQ(DSP4.sprite_count, 3);
    EXPECT_EQ(DSP4.OAM_attr[0], 0x002A);
}

TEST_F(DSP4Objects, APlaneObjectInterpolatesByAnUnsignedFraction)
{
    StartObjects();
    Send({50, 0x9000});
    // Fraction 0xC000 (three quarters): q = (60 - 20) + 40 x 3/4 = 70, r = 30 - 20 x 3/4 = 15; taken as a
    // signed number it would give r = 35.
    EXPECT_EQ(Step({0xC000, 10, 30, -20, 20, 0x4000, 60}), (Bytes{70, 0x00}));
    EXPECT_EQ(DSP4.distance, 0x4000);
    EXPECT_EQ(DSP4.sprite_x, 128 + 35);
    EXPECT_EQ(DSP4.sprite_y, 200 - 100 + 7);
    EXPECT_EQ(Waiting(), std::make_pair(3, 4));
    EXPECT_TRUE(Step({5, 0x0200}).empty());
    EXPECT_EQ(DSP4.sprite_y, 112);
    EXPECT_EQ(DSP4.sprite_size, 1);
    EXPECT_EQ(DSP4.sprite_attr, 0x0200);
    EXPECT_EQ(Waiting(), std::make_pair(5, 2));
    Send({0x2000});
    EXPECT_EQ(Step({0, 0}), (Bytes{0x01, 0x00, 163, 112, 0x00, 0x22, 0x00, 0x00}));
}

} // namespace
} // namespace dsp4_test
