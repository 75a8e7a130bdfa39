// The DSP-4's road commands with hand-worked slices: the edge, the line count and the lines of one-lane
// roads (0001, 000D, 000F with world positions; 0007, 0010 with screen positions; colours before the lines),
// the turn-off, the two-lane road with clipping (0008), and a slice larger than the result area.
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/core/chips/dsp4_fixture.h"

namespace dsp4_test
{
namespace
{

using Bytes = std::vector<uint8_t>;
using Words16 = std::vector<int16_t>;

// The first block of a world road after its leading bytes: world y (32-bit, line worldY), bottom 200,
// top, centre-line offset 10, window bottom 20, world x 40.0, centre x 128, line pointer 0x1000, no
// vertical offset, no rates, distance one half (0x4000), xenv, ddy 2, ddx 1, yofsenv 5.
std::vector<Param> WorldRoad(int worldY, int top = 100, bool xenvWord = false, int xenv = 0,
                             int distance = 0x4000)
{
    std::vector<Param> p = {Param::Long(worldY << 16),
                            200,
                            top,
                            10,
                            20,
                            Param::Long(40 << 16),
                            128,
                            0x1000,
                            0,
                            Param::Long(0),
                            Param::Long(0),
                            distance,
                            0};
    p.push_back(xenvWord ? Param(xenv) : Param::Long(xenv));
    for (int w : {2, 1, 5})
        p.push_back(w);
    return p;
}

// The first block of a screen road: world y line worldY, bottom 200, top 50, offsets as WorldRoad,
// distance one half, given y 190 with dy 8 (halved: 4), given x 30 with dx 10 (halved: 5), yofsenv 5.
std::vector<Param> ScreenRoad(int worldY)
{
    return {Param::Long(worldY << 16),
            200,
            50,
            10,
            20,
            Param::Long(40 << 16),
            128,
            0x1000,
            0,
            0x4000,
            190,
            8,
            30,
            10,
            5};
}

class DSP4Road : public DSP4Chip
{
  protected:
    static Bytes RunWith(uint16_t command, const std::vector<Param>& params, int leadingBytes = 0)
    {
        Command(command);
        for (int i = 0; i < leadingBytes; i++)
            Write(0xEE);
        for (const Param& p : params)
            Send({p});
        return ReadAll();
    }
};

// The three lines of the slice from world line 394 at distance one half: the edge moves from x 40 to 20
// and from vertical offset 0 to 3 over 3 lines (steps 2 x 10922 x -20 and 2 x 10922 x 3), starting at
// x 128 + 40 and y 5 + 10 - 20, each half a unit in.
const Words16 kThreeLines = {0x1000, -5, 168, 0x0FFC, -4, 161, 0x0FF8, -3, 155};

Words16 Join(Words16 a, const Words16& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(DSP4Road, AWorldRoadSliceWithTurnOff)
{
    // Edge: x (40 x 1/2) = 20, y (394 x 1/2) = 197; lines from the bottom 200 up to 197.
    EXPECT_EQ(Words(RunWith(0x0001, WorldRoad(394))), Join({40, 20, 394, 197, 3}, kThreeLines));
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));
    EXPECT_EQ(DSP4.poly_ptr[0][0], 0x0FF4);
    EXPECT_EQ(DSP4.lcv, 3);
    EXPECT_EQ(DSP4.poly_raster[0][0], 197);
    EXPECT_EQ(DSP4.view_x1, 20);
    EXPECT_EQ(DSP4.view_y1, 197);
    EXPECT_EQ(DSP4.view_xofs1, 20);
    EXPECT_EQ(DSP4.view_yofs1, 3);
    EXPECT_EQ(DSP4.world_dx, 256);
    EXPECT_EQ(DSP4.world_dy, 512);
    EXPECT_EQ(DSP4.world_x, 0x00280100);
    EXPECT_EQ(DSP4.world_y, 0x018A0200);

    // 0x8001 enters the turn-off step, which answers nothing: the previous edge moves by 8 x 1/2.
    EXPECT_TRUE(Step({0x8001}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(2, 6));
    EXPECT_TRUE(Step({0x4000, 8, 2}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));
    EXPECT_EQ(DSP4.view_x1, 24);
    EXPECT_EQ(DSP4.view_xofs1, 24);
    EXPECT_EQ(DSP4.view_turnoff_x, 10);
    EXPECT_EQ(DSP4.view_turnoff_dx, 2);

    // The next slice reaches no new line: no lines, and the last raster line stays.
    EXPECT_TRUE(Step({0x4000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(3, 6));
    EXPECT_EQ(Words(Step({0, 0, 5})), (Words16{40, 5 + 20, 394, 197, 0}));
    EXPECT_EQ(DSP4.poly_raster[0][0], 197);
    EXPECT_EQ(DSP4.poly_ptr[0][0], 0x0FF4);
    EXPECT_EQ(DSP4.view_turnoff_x, 12);
    EXPECT_EQ(DSP4.world_x, 0x00280200);

    EXPECT_TRUE(Step({0x8000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(-1, 0));
}

TEST_F(DSP4Road, TheLineCountOfAFirstSlice)
{
    const struct
    {
        int worldY, top;
        int segments, raster;
    } cases[] = {
        {394, 100, 3, 197}, {398, 100, 1, 199}, {400, 100, 0, 200}, // the edge on the last raster line
        {420, 100, 0, 200},                                         // below it: the raster line stays
        {150, 100, 50, 75}, // above the top: the lines from the previous edge down to the top
        {60, 100, 0, 30},   // above the top, the previous edge too
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.worldY);
        Kq7DSPReset();
        const Words16 words = Words(RunWith(0x0001, WorldRoad(c.worldY, c.top)));
        ASSERT_GE(words.size(), 5u);
        EXPECT_EQ(words[4], c.segments);
        EXPECT_EQ(words.size(), 5u + 3u * static_cast<size_t>(c.segments));
        EXPECT_EQ(DSP4.poly_raster[0][0], c.raster);
        if (c.segments == 1)
        {
            EXPECT_EQ(Words16(words.begin() + 5, words.end()), (Words16{0x1000, -5, 168}));
        }
    }
}

TEST_F(DSP4Road, ASliceLargerThanTheResultAreaStopsAt512Bytes)
{
    // Edge line 100, raster 200: 100 lines, 610 bytes; the table entry is the last one (63).
    Command(0x0001);
    for (const Param& p : WorldRoad(200, 50))
        Send({p});
    EXPECT_EQ(DSP4.out_count, 512);
    EXPECT_EQ(DSP4.segments, 100);
    EXPECT_EQ(DSP4.lcv, 100);
    EXPECT_EQ(DSP4.poly_ptr[0][0], 0x1000 - 400);
    // Nothing after the area changed: the step state that follows it is the continuing command's.
    EXPECT_EQ(DSP4.byte, 0x00);
    EXPECT_EQ(DSP4.address, kData);
    EXPECT_EQ(DSP4.Logic, 1);
    const Bytes out = ReadAll();
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[508], 0xB4); // line 83's pointer, 0x1000 - 4 x 83
    EXPECT_EQ(out[509], 0x0E);
    EXPECT_EQ(Read(), 0xFF);
    // The next slice starts from the advanced state.
    Send({0x4000});
    EXPECT_EQ(Words(Step({0, 0, 5}))[4], 0);
    EXPECT_EQ(DSP4.view_y1, 100);
}

TEST_F(DSP4Road, AWorldRoadWithAnOffsetWordAndNoTurnOff)
{
    // 000D: world_xenv comes as a word times 256 (sign-extended), the kept turn-off offset still counts,
    // and the lines run from the previous edge: line 150 to 150 x 0x7FFF / 0x8000 = 149.
    DSP4.view_turnoff_x = 2;
    EXPECT_EQ(Words(RunWith(0x000D, WorldRoad(150, 100, true, -2, 0x7FFF))),
              (Words16{39, 1 + 38, 150, 149, 1, 0x1000, -5, 168}));
    EXPECT_EQ(DSP4.world_xenv, -512);
    EXPECT_EQ(DSP4.view_turnoff_x, 2);
    EXPECT_EQ(DSP4.world_x, (40 << 16) + 256 - 512);
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));
    EXPECT_TRUE(Step({0x8001}).empty()); // no turn-off here: a distance like any other
    EXPECT_EQ(Waiting(), std::make_pair(2, 6));
    Step({0, 0, 5});
    EXPECT_EQ(DSP4.world_xenv, 0);
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));
    EXPECT_TRUE(Step({0x8000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(-1, 0));
}

// Four colours, each scaled by its factor, and what each becomes.
const std::pair<Words16, int16_t> kColours[] = {
    {{0x4000, 0x7FFF}, 0x3DEF}, // 31 x 1/2 = 15 in each component
    {{0x7FFF, 0x7C1F}, 0x781E}, // 31 x 0x7FFF >> 15 = 30
    {{0x2000, 0x0110}, 0x0044}, // 16 and 8 quartered
    {{0x6000, 0x5294}, 0x3DEF}, // 20 x 3/4 = 15
};

TEST_F(DSP4Road, ColouredWorldRoadSendsItsColoursBeforeTheLines)
{
    EXPECT_EQ(Words(RunWith(0x000F, WorldRoad(394), 2)), (Words16{40, 20, 394, 197, 3}));
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(Waiting(), std::make_pair(1, 4)) << i;
        const auto& [in, out] = kColours[i];
        const Words16 words = Words(Step({in[0], in[1]}));
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words[0], out) << i;
        EXPECT_EQ(Words16(words.begin() + 1, words.end()), i < 3 ? Words16{} : kThreeLines) << i;
    }
    EXPECT_EQ(Waiting(), std::make_pair(2, 2));
    EXPECT_EQ(DSP4.world_x, 0x00280100);

    EXPECT_TRUE(Step({0x8001}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(3, 6));
    EXPECT_TRUE(Step({0x4000, 8, 2}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(2, 2));
    EXPECT_EQ(DSP4.view_x1, 24);

    // A slice without lines asks for no colours.
    EXPECT_TRUE(Step({0x4000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(4, 6));
    EXPECT_EQ(Words(Step({0, 0, 5})), (Words16{40, 25, 394, 197, 0}));
    EXPECT_EQ(Waiting(), std::make_pair(2, 2));
    EXPECT_EQ(DSP4.view_turnoff_x, 12);
    EXPECT_TRUE(Step({0x8000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(-1, 0));
}

// The slice from world line 197 to the given edge (30 + 5, 190 + 4): three lines from x 40 to 35 and from
// vertical offset 0 to 200 - 194.
const Words16 kScreenLines = {0x1000, -5, 168, 0x0FFC, -3, 166, 0x0FF8, -1, 165};

TEST_F(DSP4Road, AScreenRoadTakesItsEdgeFromTheGame)
{
    EXPECT_EQ(Words(RunWith(0x0007, ScreenRoad(197))), Join({35, 194, 3}, kScreenLines));
    EXPECT_EQ(DSP4.view_dx, 5);
    EXPECT_EQ(DSP4.view_dy, 4);
    EXPECT_EQ(DSP4.world_x, 40 << 16); // a screen road does not move the world
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));
    Send({0x2000});
    EXPECT_EQ(Waiting(), std::make_pair(2, 10));
    // Given y 180 + 16 / 4, given x 50 + 8 / 4: from line 194 to 184, ten lines.
    const Words16 words = Words(Step({180, 16, 50, 8, 7}));
    EXPECT_EQ(Words16(words.begin(), words.begin() + 3), (Words16{52, 184, 10}));
    EXPECT_EQ(words.size(), 3u + 30u);
    EXPECT_EQ(DSP4.view_yofsenv, 7);
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));
    EXPECT_TRUE(Step({0x8000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(-1, 0));
}

TEST_F(DSP4Road, ColouredScreenRoadSendsItsColoursBeforeTheLines)
{
    EXPECT_EQ(Words(RunWith(0x0010, ScreenRoad(197), 2)), (Words16{35, 194, 3}));
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(Waiting(), std::make_pair(1, 4)) << i;
        const auto& [in, out] = kColours[i];
        const Words16 words = Words(Step({in[0], in[1]}));
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words[0], out) << i;
        EXPECT_EQ(Words16(words.begin() + 1, words.end()), i < 3 ? Words16{} : kScreenLines) << i;
    }
    EXPECT_EQ(Waiting(), std::make_pair(2, 2));
    Send({0x4000});
    EXPECT_EQ(Waiting(), std::make_pair(3, 10));
    // Given y 200: below the last raster line, no lines and no colours; the fifth word is ignored.
    EXPECT_EQ(Words(Step({200, 0, 30, 0, 99})), (Words16{30, 200, 0}));
    EXPECT_EQ(DSP4.view_yofsenv, 5);
    EXPECT_EQ(Waiting(), std::make_pair(2, 2));
    EXPECT_TRUE(Step({0x8000}).empty());
    EXPECT_EQ(Waiting(), std::make_pair(-1, 0));
}

TEST_F(DSP4Road, TwoLanesWithClipping)
{
    // Right clips 200, 210, 220, 230; left clips 160, 20, 30, 40; centres 100, 150, 60, 70; pointers;
    // bottoms 200; tops 50; distance one half; lane starts 5 and 7 at raster lines 150 and 160.
    const std::vector<Param> first = {
        200, 210, 220, 230, 160, 20,     30,     40,     0,      0,   0,   0,   0,    0,  0,
        0,   100, 150, 60,  70,  0x2000, 0x2002, 0x3000, 0x3002, 200, 200, 200, 200,  50, 50,
        50,  50,  0,   0,   0,   0,      0x4000, 5,      150,    7,   160, 300, -200, 0,  0};
    ASSERT_EQ(first.size(), 45u);
    // 100 + 300 - 5 clipped to 200 on the right, 150 - 200 - 5 to 20 on the left.
    EXPECT_EQ(RunWith(0x0008, first), (Bytes{200, 20}));
    EXPECT_EQ(DSP4.poly_plane[0], 0x4000);
    EXPECT_EQ(DSP4.poly_plane[1], 0x4000);
    EXPECT_EQ(DSP4.poly_raster[1][1], 160);
    EXPECT_EQ(Waiting(), std::make_pair(1, 2));

    // Lane 0 drops one line (150 to 149), lane 1 none. With one line the steps are negated, so the line
    // lands on the new edge: B = 100 + 128 - 5 - 67 = 156, clipped to 160; A = 150 + 64 - 5 - 35 = 174.
    Send({0x2000});
    EXPECT_EQ(Waiting(), std::make_pair(2, 16));
    EXPECT_EQ(Step({8, 149, 9, 160, 0x0100, 0x0080, 0, 0}),
              (Bytes{0x01, 0x00, 0x00, 0x20, 160, 174, 0x00, 0x00}));
    EXPECT_EQ(DSP4.poly_ptr[0][0], 0x1FFC);
    EXPECT_EQ(DSP4.poly_ptr[0][1], 0x1FFE);
    EXPECT_EQ(DSP4.poly_raster[0][0], 149);
    EXPECT_EQ(DSP4.poly_raster[0][1], 149);
    EXPECT_EQ(DSP4.poly_start[0], 8);
    EXPECT_EQ(DSP4.poly_start[1], 9);
    EXPECT_EQ(DSP4.poly_plane[0], 0x2000);
    EXPECT_EQ(DSP4.poly_plane[1], 0x4000);
    EXPECT_EQ(DSP4.lcv, 1);

    // a = 0xC001 makes lane 0 follow lane 1's plane and start: two lines, A from 150 - 9 stepping by
    // 2 x 16384 x (9 - 13), B far left and clipped to 160.
    Send({0x2000});
    EXPECT_EQ(Step({11, 147, 13, 160, static_cast<int16_t>(0xC001), 0, 0, 0}),
              (Bytes{0x02, 0x00, 0xFC, 0x1F, 160, 139, 0xF8, 0x1F, 160, 137, 0x00, 0x00}));
    EXPECT_EQ(DSP4.poly_start[0], 13);
    EXPECT_EQ(DSP4.poly_start[1], 13);

    // 0x8000 ends the road with the word 0x0000.
    EXPECT_EQ(Step({0x8000}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Waiting(), std::make_pair(-1, 0));
}

} // namespace
} // namespace dsp4_test
