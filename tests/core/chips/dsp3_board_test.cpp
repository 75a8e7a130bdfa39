// The DSP-3's board commands through the byte interface: cell indexes (03), hex steps with wrap-around (07),
// the origin (3E), and the costs around it (1E) on a small board worked out by hand and on the largest
// board the size word allows.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/chips/dsp3_fixture.h"

namespace dsp3_test
{
namespace
{

constexpr uint16_t kWalkOver = 0xFFFF;

// The cell index the chip hands out for a board width and a position: y x width + x as a 15-bit
// two's-complement number.
TEST_F(DSP3Chip, Command03GivesCellIndexes)
{
    const struct
    {
        uint8_t width, x, y;
        uint16_t index;
    } cases[] = {
        {32, 5, 2, 69},       {32, 0, 0, 0},          {128, 127, 127, 0x3FFF}, // the largest positive
        {128, 0, 128, 0xC000}, // 16,384 has bit 14 set: negative
        {200, 0, 100, 0xCE20}, // 20,000 = 0x4E20
        {255, 254, 254, 0xFE00}, // 65,024: bit 15 dropped, bit 14 set
        {255, 128, 128, 0x0000}, // 32,768: only bit 15, dropped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << int{c.width} << " (" << int{c.x} << ", " << int{c.y} << ")");
        SetBoard(c.width, 16);
        WriteByte(0x03);
        WriteWord(static_cast<uint16_t>(c.x | c.y << 8));
        EXPECT_EQ(ReadWord(), c.index);
        EXPECT_EQ(Status(), kIdle);
    }
}

// 07 takes the direction as one byte (still in 8-bit mode), then the position word; it hands out the
// stepped position and its cell index. Directions: 0 up, 1 up-right, 2 down-right, 3 down, 4 down-left,
// 5 up-left, 6 and 7 as 0 and 1; a sideways step from an odd column also goes one row down; each coordinate
// wraps once into the board.
TEST_F(DSP3Chip, Command07StepsInHexDirections)
{
    const struct
    {
        uint8_t width, height, x, y, direction, toX, toY;
    } cases[] = {
        {32, 16, 0, 0, 0, 0, 15}, // the row wraps
        // From an even column.
        {32, 16, 4, 5, 0, 4, 4},
        {32, 16, 4, 5, 1, 5, 4},
        {32, 16, 4, 5, 2, 5, 5},
        {32, 16, 4, 5, 3, 4, 6},
        {32, 16, 4, 5, 4, 3, 5},
        {32, 16, 4, 5, 5, 3, 4},
        {32, 16, 4, 5, 6, 4, 4},
        {32, 16, 4, 5, 7, 5, 4},
        // From an odd column.
        {32, 16, 5, 5, 0, 5, 4},
        {32, 16, 5, 5, 1, 6, 5},
        {32, 16, 5, 5, 2, 6, 6},
        {32, 16, 5, 5, 3, 5, 6},
        {32, 16, 5, 5, 4, 4, 6},
        {32, 16, 5, 5, 5, 4, 5},
        {32, 16, 5, 5, 6, 5, 4},
        {32, 16, 5, 5, 7, 6, 5},
        // Wraps at the edges.
        {32, 16, 31, 15, 2, 0, 0},
        {32, 16, 0, 0, 5, 31, 15},
        {32, 16, 31, 0, 1, 0, 0},
        {32, 16, 31, 15, 3, 31, 0},
        {32, 16, 31, 15, 4, 30, 0},
        {32, 16, 0, 15, 3, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << int{c.x} << ", " << int{c.y} << ") direction "
                                        << int{c.direction});
        SetBoard(c.width, c.height);
        WriteByte(0x07);
        EXPECT_EQ(Status(), kIdle);
        WriteByte(c.direction);
        EXPECT_EQ(Status(), kWords);
        WriteWord(static_cast<uint16_t>(c.x | c.y << 8));
        EXPECT_EQ(ReadWord(), c.toX | c.toY << 8);
        EXPECT_EQ(ReadWord(), c.toY * c.width + c.toX);
        EXPECT_EQ(Status(), kIdle);
    }
}

// A row that stays outside the board after its one wrap (a board of height 0) comes out with its high
// byte also ORed into the position word's low byte.
TEST_F(DSP3Chip, Command07FoldsAWideRowIntoThePositionWord)
{
    SetBoard(16, 0);
    WriteByte(0x07);
    WriteByte(3);
    WriteWord(0xFF02); // (2, 255) down: row 256
    EXPECT_EQ(ReadWord(), 0x0003);
    EXPECT_EQ(DSP3.CursorY, 256);
    EXPECT_EQ(ReadWord(), 2); // the index takes the row's low byte
}

TEST_F(DSP3Chip, Command3EMarksTheOrigin)
{
    SetBoard(32, 16);
    DSP3.TerrainMap[67] = 5;
    DSP3.CostMap[67] = 6;
    DSP3.ResultMap[67] = 7;
    DSP3.InputMaxRing = 3;
    DSP3.OutputMaxRing = 4;
    WriteByte(0x3E);
    WriteWord(0x0203);
    EXPECT_EQ(ReadWord(), 67);
    EXPECT_EQ(Status(), kIdle);
    EXPECT_EQ(DSP3.TerrainMap[67], 0);
    EXPECT_EQ(DSP3.CostMap[67], 0x00FF);
    EXPECT_EQ(DSP3.ResultMap[67], 0);
    EXPECT_EQ(DSP3.InputMaxRing, 0);
    EXPECT_EQ(DSP3.OutputMaxRing, 0);
    EXPECT_EQ(DSP3.OriginX, 3);
    EXPECT_EQ(DSP3.OriginY, 2);
}

// ---- 1E ----

struct Cell
{
    uint8_t x, y;
};

constexpr uint8_t kWidth = 8;

uint16_t IndexOf(Cell c)
{
    return static_cast<uint16_t>(c.y * kWidth + c.x);
}

using TerrainAndCost = std::map<uint16_t, std::pair<uint8_t, uint8_t>>;

struct CostsRun
{
    std::vector<uint16_t> input;                         // cell indexes handed out for input
    std::vector<std::pair<uint16_t, uint8_t>> output;    // cell indexes and their accumulated costs
};

// One 1E command: the input walk (terrain and cost per cell from the table, 0x80 and 0xFF for cells it
// lacks), then the output walk. checkStatus also checks the status between the transfers.
CostsRun RunCosts(uint16_t inputWalk, const TerrainAndCost& cells, uint16_t outputWalk, bool checkStatus = true)
{
    CostsRun run;
    const auto expectStatus = [checkStatus](uint8_t status)
    {
        if (!checkStatus) return;
        EXPECT_EQ(Kq7DSPRead(kStatus), status);
    };
    Kq7DSPWrite(0x1E, kData);
    const auto writeWord = [](uint16_t w)
    {
        Kq7DSPWrite(static_cast<uint8_t>(w), kData);
        Kq7DSPWrite(static_cast<uint8_t>(w >> 8), kData);
    };
    const auto readWord = []
    {
        const uint8_t low = Kq7DSPRead(kData);
        return static_cast<uint16_t>(low | Kq7DSPRead(kData) << 8);
    };
    writeWord(inputWalk);
    for (;;)
    {
        expectStatus(kWords);
        const uint16_t index = readWord();
        if (index == kWalkOver) break;
        run.input.push_back(index);
        expectStatus(kIdle); // 8-bit mode for the two bytes
        const auto found = cells.find(index);
        const auto tc = found == cells.end() ? std::make_pair<uint8_t, uint8_t>(0x80, 0xFF) : found->second;
        Kq7DSPWrite(tc.first, kData);
        Kq7DSPWrite(tc.second, kData);
    }
    expectStatus(kWords);
    writeWord(outputWalk);
    for (;;)
    {
        expectStatus(kWords);
        const uint16_t index = readWord();
        if (index == kWalkOver) break;
        expectStatus(kIdle);
        run.output.emplace_back(index, Kq7DSPRead(kData));
    }
    expectStatus(kIdle);
    return run;
}

class DSP3Costs : public DSP3Chip
{
  protected:
    // An 8 x 8 board whose cells are impassable and uncomputed, with the origin at (4, 4).
    void SetUp() override
    {
        DSP3Chip::SetUp();
        SetBoard(kWidth, 8);
        for (int i = 0; i < kDSP3MapCells; i++)
        {
            DSP3.TerrainMap[i] = 0x80;
            DSP3.CostMap[i] = 0xFF;
            DSP3.ResultMap[i] = 0xFF;
        }
        SetOrigin({4, 4});
    }

    static void SetOrigin(Cell origin)
    {
        WriteByte(0x3E);
        WriteWord(static_cast<uint16_t>(origin.x | origin.y << 8));
        ASSERT_EQ(ReadWord(), IndexOf(origin));
    }
};

// Rings 1 and 2 around (4, 4), each side from its corner (up, up-right, down-right, down, down-left,
// up-left), ring 1's side before ring 2's; the costs spread over the cells that the spreading walk reaches
// (with this board: (3, 4), (3, 5), (4, 6), (5, 6), (5, 5), (4, 5)), each taking its cost plus the least
// accumulated cost among its neighbours (-1 and +1 columns of its row, the row below's, and the cells above
// and below). Several of those neighbours lie one cell back (up or left).
TEST_F(DSP3Costs, CostsAroundTheOrigin)
{
    const std::vector<Cell> order = {
        {4, 3}, {4, 2}, {5, 2}, {5, 3}, {6, 3}, {6, 4}, {5, 4}, {6, 5}, {5, 5},
        {4, 5}, {4, 6}, {3, 5}, {3, 4}, {2, 5}, {2, 4}, {3, 3}, {2, 3}, {3, 2},
    };
    const std::vector<std::pair<Cell, std::pair<uint8_t, uint8_t>>> common = {
        // Ring 1: the cost is the result where terrain bit 0 is clear.
        {{4, 3}, {0x00, 3}},
        {{5, 3}, {0x00, 4}},
        {{5, 4}, {0x00, 6}},
        {{3, 4}, {0x00, 9}},
        {{3, 3}, {0x80, 0}}, // impassable terrain with a result of 0 offers 0
        // Ring 2: no result yet.
        {{4, 2}, {0, 1}},
        {{5, 2}, {0, 1}},
        {{6, 3}, {0, 1}},
        {{6, 4}, {0, 1}},
        {{6, 5}, {0, 1}},
        {{5, 5}, {0x10, 7}},
        {{4, 6}, {0, 8}},
        {{3, 5}, {0x20, 5}},
        {{2, 5}, {0x01, 1}},
        {{2, 4}, {0, 1}},
        {{2, 3}, {0, 1}},
        {{3, 2}, {0, 1}},
    };
    const struct
    {
        const char* what;
        std::pair<uint8_t, uint8_t> at45; // terrain and cost of (4, 5), ring 1
        std::map<uint16_t, uint8_t> results;
    } cases[] = {
        // (4, 5) impassable with a result: it offers nothing. (3, 5) takes 9 from (3, 4) above it, (5, 5)
        // takes 6 from (5, 4) above it, and (4, 6) has no neighbour with a cost.
        {"(4, 5) impassable with a result",
         {0x82, 2},
         {{IndexOf({3, 5}), 14}, {IndexOf({5, 5}), 13}, {IndexOf({4, 6}), 0xFF}}},
        // (4, 5) impassable with result 0: 0 to its neighbours (3, 5) (right of it), (4, 6) (above it) and
        // (5, 5) (left of it).
        {"(4, 5) impassable with result 0",
         {0x80, 0},
         {{IndexOf({3, 5}), 5}, {IndexOf({5, 5}), 7}, {IndexOf({4, 6}), 8}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetOrigin({4, 4});
        TerrainAndCost cells;
        for (const auto& [cell, tc] : common)
            cells[IndexOf(cell)] = tc;
        cells[IndexOf({4, 5})] = c.at45;

        const CostsRun run = RunCosts(0x0200, cells, 0x0200);
        std::vector<uint16_t> expectedOrder;
        for (Cell cell : order)
            expectedOrder.push_back(IndexOf(cell));
        EXPECT_EQ(run.input, expectedOrder);

        // Before the spreading, ring 1 holds its costs where terrain bit 0 is clear, and ring 2 0xFF.
        std::vector<std::pair<uint16_t, uint8_t>> expected;
        for (size_t i = 0; i < order.size(); i++)
        {
            const uint16_t index = IndexOf(order[i]);
            const auto [terrain, cost] = cells[index];
            const bool ringOne = i % 3 == 0; // each side: its ring-1 cell, then two of ring 2
            uint8_t value = ringOne && !(terrain & 1) ? cost : 0xFF;
            const auto spread = c.results.find(index);
            if (spread != c.results.end()) value = spread->second;
            expected.emplace_back(index, value);
        }
        EXPECT_EQ(run.output, expected);
    }
}

// A walk given ring 0 starts at ring 1; a later walk starts beyond the largest ring already walked in its
// phase, whatever its first ring; 3E starts over.
TEST_F(DSP3Costs, WalksContinueOutward)
{
    CostsRun run = RunCosts(0x0100, {}, 0x0100);
    ASSERT_EQ(run.input.size(), 6u);
    EXPECT_EQ(run.input[0], IndexOf({4, 3}));
    EXPECT_EQ(run.output.size(), 6u);

    // Input: ring 1 was walked, so 1..2 is ring 2. Output: 0..3 is rings 2 and 3.
    run = RunCosts(0x0201, {}, 0x0300);
    ASSERT_EQ(run.input.size(), 12u);
    EXPECT_EQ(run.input[0], IndexOf({4, 2}));
    ASSERT_EQ(run.output.size(), 30u);
    EXPECT_EQ(run.output[0].first, IndexOf({4, 2}));
    EXPECT_EQ(run.output[2].first, IndexOf({4, 1})); // the same side of ring 3

    // Input: ring 3 only; output: ring 4 only, which wraps round the board.
    run = RunCosts(0x0300, {}, 0x0400);
    ASSERT_EQ(run.input.size(), 18u);
    EXPECT_EQ(run.input[0], IndexOf({4, 1}));
    ASSERT_EQ(run.output.size(), 24u);
    EXPECT_EQ(run.output[0].first, IndexOf({4, 0}));

    SetOrigin({4, 4});
    run = RunCosts(0x0202, {}, 0x0101);
    ASSERT_EQ(run.input.size(), 12u);
    EXPECT_EQ(run.input[0], IndexOf({4, 2}));
    EXPECT_EQ(run.output.size(), 6u);
}

// The largest board (255 x 255, far above the maps' 8,192 cells) through 3E and 1E over all 255 rings:
// indexes outside the maps are handed out unchanged, store nothing and read as uncomputed (0xFF). The
// 15-bit index of (127, 128) is -1, which the chip and the CPU both take for the end of a walk.
TEST_F(DSP3Chip, TheLargestBoardStaysInsideTheMaps)
{
    SetBoard(255, 255);
    WriteByte(0x3E);
    WriteWord(0xC8C8); // (200, 200): 51,200, a negative 15-bit index
    EXPECT_EQ(ReadWord(), 0xC800);
    EXPECT_EQ(Status(), kIdle);

    const CostsRun run = RunCosts(0xFF00, {}, 0xFF00, false);
    ASSERT_GT(run.input.size(), 1000u);
    ASSERT_EQ(run.output.size(), run.input.size());
    EXPECT_EQ(run.input[0], 0xC701); // (200, 199): 50,945
    EXPECT_EQ(DSP3.WalkX, 127);
    EXPECT_EQ(DSP3.WalkY, 128);
    size_t outside = 0;
    for (size_t i = 0; i < run.input.size(); i++)
    {
        const uint16_t index = run.input[i];
        ASSERT_EQ(run.output[i].first, index) << i;
        ASSERT_TRUE((index >> 14) == 0 || (index >> 14) == 3) << i; // 15 bits, sign-extended
        if (index >= kDSP3MapCells)
        {
            outside++;
            ASSERT_EQ(run.output[i].second, 0xFF) << i;
        }
    }
    EXPECT_GT(outside, run.input.size() / 2);
    EXPECT_EQ(Status(), kIdle);
}

} // namespace
} // namespace dsp3_test
