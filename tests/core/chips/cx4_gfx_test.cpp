// The Cx4's graphics operations through the bus: sprite building from records and ROM part lists, wireframe
// set-up and drawing into 2-bit tiles, scale-and-rotate and scatter into 4-bit tiles, the wave; and the
// operations whose sizes reach past the RAM or the image area.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/chips/cx4.h"
#include "tests/core/chips/cx4_fixture.h"

namespace cx4_test
{
namespace
{

// ---- Sprite building ----

class Cx4Sprites : public Cx4Cartridge
{
  protected:
    // Record k: position, attribute bytes A and B, tile, and the LoROM address of its part list.
    void Record(uint32_t k, uint16_t x, uint16_t y, uint8_t a, uint8_t tile, uint8_t b, uint32_t list)
    {
        const uint32_t at = 0x6220 + 16 * k;
        PutWord(at, x);
        PutWord(at + 2, y);
        Put(at + 4, {a, tile, b, uint8_t(list), uint8_t(list >> 8), uint8_t(list >> 16)});
    }
    void Build(uint8_t first, uint8_t records, uint16_t originX = 0, uint16_t originY = 0)
    {
        Put(0x6620, {records});
        PutWord(0x6621, originX);
        PutWord(0x6623, originY);
        Put(0x6626, {first});
        Operation(0x00);
    }
    std::vector<uint8_t> Entry(uint32_t e) { return {Get(0x6000 + 4 * e), Get(0x6001 + 4 * e), Get(0x6002 + 4 * e), Get(0x6003 + 4 * e)}; }
};

TEST_F(Cx4Sprites, FirstFreeEntry128HidesAndEmitsNothing)
{
    PutROM(ROMOffset(0x028000), {0x00});
    Record(0, 0x40, 0x40, 0, 1, 0, 0x028000);
    std::memset(Memory.C4RAM, 0x11, 0x220);
    const std::vector<uint8_t> before = Ram();
    Build(128, 1);
    for (uint32_t offset : Changed(before))
        EXPECT_GE(offset, 0x220u) << std::hex << offset;
}

TEST_F(Cx4Sprites, ASingleEntrySpriteIsEmittedAnywhereLargeWithXBit8FromItsPosition)
{
    PutROM(ROMOffset(0x028000), {0x00});
    Record(0, 0x03E8, 0x07D0, 0x30, 0x42, 0x01, 0x028000); // far off screen
    Record(1, 0x0030, 0x0030, 0x00, 0x43, 0x00, 0x020000); // bit 15 of the pointer ignored
    std::memset(Memory.C4RAM, 0x11, 0x204);
    Put(0x6201, {0x5A});
    Build(5, 2, 0x0010, 0x0020);
    EXPECT_EQ(Entry(5), (std::vector<uint8_t>{0xD8, 0xB0, 0x42, 0x31}));
    EXPECT_EQ(Entry(6), (std::vector<uint8_t>{0x20, 0x10, 0x43, 0x00}));
    EXPECT_EQ(Get(0x6201), 0x6E) << "entry 5: x bit 8 and large; entry 6: large";
    EXPECT_EQ(Get(0x6200), 0x11);
    EXPECT_EQ(Entry(4), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11})) << "entries below the first untouched";
    for (uint32_t e = 7; e < 128; e++)
        ASSERT_EQ(Get(0x6001 + 4 * e), 0xE0) << "entry " << e << " hidden";
    EXPECT_EQ(Get(0x6000 + 4 * 127), 0x11) << "only the y byte";
}

TEST_F(Cx4Sprites, FirstFreeEntryAbove128WrapsTheRoomAndWritesPastTheTable)
{
    // 200 parts, all on screen; with $6626 = 200 the room is 184.
    std::vector<uint8_t> list{200};
    for (uint8_t q = 0; q < 200; q++)
        list.insert(list.end(), {0x00, 0x00, 0x00, q});
    std::memcpy(Memory.ROMImage + ROMOffset(0x038000), list.data(), list.size());
    Record(0, 0x10, 0x10, 0x00, 0x00, 0x02, 0x038000);
    std::memset(Memory.C4RAM + 0x600, 0x77, 4);
    Put(0x6001, {0x33});
    Build(200, 1);
    EXPECT_EQ(Entry(200), (std::vector<uint8_t>{0x10, 0x10, 0x00, 0x02}));
    EXPECT_EQ(Entry(383), (std::vector<uint8_t>{0x10, 0x10, 183, 0x02}));
    EXPECT_EQ(Entry(384), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77})) << "room used up";
    EXPECT_EQ(Get(0x6001), 0x33) << "nothing hidden";
}

TEST_F(Cx4Sprites, PartsOutsideTheScreenBoundsAreDropped)
{
    // Record 0 at (200, 200): x offsets 72 and 73, y offsets 24 and 25. Record 1 at (0, 0): -16 and -17.
    PutROM(ROMOffset(0x028000), {4, 0, 72, 0, 1, 0, 73, 0, 2, 0, 0, 24, 3, 0, 0, 25, 4});
    PutROM(ROMOffset(0x028100), {4, 0, 0xF0, 0, 5, 0, 0xEF, 0, 6, 0, 0, 0xF0, 7, 0, 0, 0xEF, 8});
    Record(0, 200, 200, 0x00, 0x40, 0x00, 0x028000);
    Record(1, 0, 0, 0x00, 0x50, 0x00, 0x028100);
    Put(0x6200, {0xFF});
    Build(0, 2);
    EXPECT_EQ(Entry(0), (std::vector<uint8_t>{0x10, 0xC8, 0x41, 0x00})) << "x 272";
    EXPECT_EQ(Entry(1), (std::vector<uint8_t>{0xC8, 0xE0, 0x43, 0x00})) << "y 224";
    EXPECT_EQ(Entry(2), (std::vector<uint8_t>{0xF0, 0x00, 0x55, 0x00})) << "x -16";
    EXPECT_EQ(Entry(3), (std::vector<uint8_t>{0x00, 0xF0, 0x57, 0x00})) << "y -16";
    EXPECT_EQ(Get(0x6011), 0xE0) << "entry 4 stays hidden";
    EXPECT_EQ(Get(0x6200), 0x11) << "x bit 8 for entries 0 and 2, all small";
}

TEST_F(Cx4Sprites, FlippedPartsMirrorAboutTheirSize)
{
    // Parts: large at 0, small at 0, large at 4 with both flip bits.
    PutROM(ROMOffset(0x028000), {3, 0x20, 0, 0, 0, 0x00, 0, 0, 1, 0xE0, 4, 4, 2});
    Record(0, 100, 100, 0x40, 0x10, 0x0E, 0x028000); // x flip
    Record(1, 100, 100, 0x80, 0x20, 0x00, 0x028000); // y flip
    Build(0, 2);
    struct Expected
    {
        uint32_t entry;
        std::vector<uint8_t> bytes;
    };
    for (const Expected& e : {Expected{0, {84, 100, 0x10, 0x4E}}, Expected{1, {92, 100, 0x11, 0x4E}},
                              Expected{2, {80, 104, 0x12, 0x8E}}, Expected{3, {100, 84, 0x20, 0x80}},
                              Expected{4, {100, 92, 0x21, 0x80}}, Expected{5, {104, 80, 0x22, 0x40}}})
        EXPECT_EQ(Entry(e.entry), e.bytes) << "entry " << e.entry;
    EXPECT_EQ(Get(0x6200), 0xA2) << "entries 0, 2 and 3 large";
    EXPECT_EQ(Get(0x6201), 0x08) << "entry 5 large";
}

// ---- Wireframes ----

class Cx4Wireframe : public Cx4Cartridge
{
  protected:
    // Vertices in bank $02 at $8100 + 6n, big-endian; the line list at $02:8000.
    static constexpr uint16_t kA = 0x8100, kB = 0x8106, kC = 0x810C;

    void SetUp() override
    {
        Cx4Cartridge::SetUp();
        PutROM(ROMOffset(0x028100), {0, 0, 0, 0, 0, 0, /*B*/ 0, 6, 0, 4, 0, 0, /*C*/ 0, 6, 0, 10, 0, 0});
        Put(0x7F80, {0x00, 0x80, 0x02});
        Put(0x7F86, {0, 0, 0});
        Put(0x7F90, {128}); // half size: A (0, 0), B (3, 2), C (3, 5)
    }
    void Lines(std::initializer_list<std::array<uint16_t, 3>> lines)
    {
        uint32_t at = ROMOffset(0x028000);
        for (const auto& [first, second, colour] : lines)
        {
            PutROM(at, {uint8_t(first >> 8), uint8_t(first), uint8_t(second >> 8), uint8_t(second), uint8_t(colour)});
            at += 5;
        }
        Put(0x6295, {uint8_t(lines.size())});
    }
    // The bitmap bytes that are not zero, by RAM offset.
    std::map<uint32_t, uint8_t> Drawn()
    {
        std::map<uint32_t, uint8_t> bytes;
        for (uint32_t i = 0x300; i < 0xC00; i++)
            if (Memory.C4RAM[i])
                bytes[i + 0x6000] = Memory.C4RAM[i];
        return bytes;
    }
};

// The line A to B at pixels (48,48) (49,48) (50,49) (51,49): tile (6, 6), rows 0 and 1.
TEST_F(Cx4Wireframe, ALineDrawnInTheTwoBitTiles)
{
    struct Case
    {
        uint8_t colour;
        std::map<uint32_t, uint8_t> bytes;
    };
    for (const Case& c : {Case{3, {{0x67E0, 0xC0}, {0x67E1, 0xC0}, {0x67E2, 0x30}, {0x67E3, 0x30}}},
                          Case{1, {{0x67E0, 0xC0}, {0x67E2, 0x30}}}, Case{2, {{0x67E1, 0xC0}, {0x67E3, 0x30}}},
                          Case{0, {}}})
    {
        std::memset(Memory.C4RAM + 0x300, 0xFF, 0x900);
        Lines({{kA, kB, c.colour}});
        Command(0x01);
        EXPECT_EQ(Drawn(), c.bytes) << "colour " << int(c.colour);
    }
}

TEST_F(Cx4Wireframe, DrawingWithoutClearingReplacesEachPixelsTwoBits)
{
    std::memset(Memory.C4RAM + 0x200, 0xFF, 0xB00);
    Lines({{kA, kB, 1}});
    Operation(0x08);
    for (uint32_t i = 0x200; i < 0xD00; i++)
    {
        uint8_t expected = 0xFF;
        if (i == 0x295)
            expected = 1; // the line count
        else if (i == 0x7E1)
            expected = 0x3F;
        else if (i == 0x7E3)
            expected = 0xCF;
        ASSERT_EQ(Memory.C4RAM[i], expected) << std::hex << i + 0x6000;
    }
    // Command 0x01 clears $6300-$6BFF first, and nothing around it.
    Command(0x01);
    EXPECT_EQ(Drawn(), (std::map<uint32_t, uint8_t>{{0x67E0, 0xC0}, {0x67E2, 0x30}}));
    EXPECT_EQ(Get(0x62FF), 0xFF);
    EXPECT_EQ(Get(0x6C00), 0xFF);
}

TEST_F(Cx4Wireframe, AFirstVertexFFFFContinuesFromTheLastNamedSecondVertex)
{
    // B to C, straight down at x 51 from row 50 to 53, plane 1 only.
    const std::map<uint32_t, uint8_t> lineA_B{{0x67E0, 0xC0}, {0x67E2, 0x30}};
    std::map<uint32_t, uint8_t> expected = lineA_B;
    for (uint32_t at : {0x67E5, 0x67E7, 0x67E9, 0x67EB})
        expected[at] = 0x10;

    Lines({{kA, kB, 1}, {0xFFFF, kC, 2}});
    Command(0x01);
    EXPECT_EQ(Drawn(), expected) << "from the previous line";

    // A line whose second vertex is also FF FF is passed over; its own vertex 0x7FFF is (0, 0, 0) here.
    Lines({{kA, kB, 1}, {0xFFFF, 0xFFFF, 1}, {0xFFFF, kC, 2}});
    Command(0x01);
    EXPECT_EQ(Drawn(), expected) << "two lines back";

    Lines({{0xFFFF, kB, 3}});
    Command(0x01);
    EXPECT_TRUE(Drawn().empty()) << "a first line given as FF FF draws nothing";
    Lines({{0xFFFF, kB, 3}, {kA, kB, 1}});
    Command(0x01);
    EXPECT_EQ(Drawn(), lineA_B) << "and the next line still draws";
}

TEST_F(Cx4Wireframe, SetUpProjectsThePointsAndWritesLineSteps)
{
    // Points (0,0,1), (1,0,1), (0,2,1) with scale 144: x and y times 149, then + 0x80 and + 0x50.
    for (uint32_t k = 0; k < 3; k++)
        std::memset(Memory.C4RAM + 16 * k, 0x66, 16);
    const int16_t points[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 2, 1}};
    for (uint32_t k = 0; k < 3; k++)
        for (uint32_t c = 0; c < 3; c++)
            PutWord(0x6001 + 16 * k + 4 * c, uint16_t(points[k][c]));
    PutWord(0x7F80, 3);
    Put(0x7F83, {0});
    Put(0x7F86, {0});
    Put(0x7F89, {0});
    Put(0x7F8C, {144});
    PutWord(0x6B00, 3);
    Put(0x6B02, {0, 1, 0, 2, 0, 0});
    std::memset(Memory.C4RAM + 0x600, 0xAB, 0x20);
    Operation(0x05);

    for (auto [k, x, y] : {std::array<uint32_t, 3>{0, 0x80, 0x50}, {1, 0x115, 0x50}, {2, 0x80, 0x17A}})
    {
        EXPECT_EQ(GetWord(0x6001 + 16 * k), x) << "point " << k;
        EXPECT_EQ(GetWord(0x6005 + 16 * k), y) << "point " << k;
        EXPECT_EQ(GetWord(0x6009 + 16 * k), uint16_t(points[k][2])) << "z kept";
        EXPECT_EQ(Get(0x6000 + 16 * k), 0x66) << "unused byte kept";
    }
    const uint8_t records[24] = {0x96, 0x00, 0x00, 0x01, 0xAB, 0x00, 0x00, 0xAB,  // 150 steps right
                                 0x2B, 0x01, 0x00, 0x00, 0xAB, 0x00, 0x01, 0xAB,  // 299 steps down
                                 0x01, 0x00, 0x00, 0x00, 0xAB, 0x00, 0x00, 0xAB}; // a point: one step
    for (uint32_t i = 0; i < 24; i++)
        EXPECT_EQ(Get(0x6600 + i), records[i]) << "line-step byte " << i;

    // With no lines the preset bytes stay.
    std::memset(Memory.C4RAM + 0x600, 0xAB, 0x20);
    PutWord(0x6B00, 0);
    Operation(0x05);
    const uint8_t preset[16] = {0x17, 0, 0x60, 0, 0xAB, 0x40, 0, 0xAB, 0x17, 0, 0x60, 0, 0xAB, 0x40, 0, 0xAB};
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(Get(0x6600 + i), preset[i]) << "preset byte " << i;
}

TEST_F(Cx4Wireframe, CountsAndPointersReachingPastTheRamOrTheImageStayInside)
{
    // 0xFFFF points and 0xFFFF lines.
    for (uint32_t i = 0; i < kC4RAMSize; i++)
        Memory.C4RAM[i] = static_cast<uint8_t>(i * 3);
    PutWord(0x7F80, 0xFFFF);
    Put(0x7F8C, {100});
    PutWord(0x6B00, 0xFFFF);
    Operation(0x05); // every point and line record inside the RAM rewritten, nothing past it

    // A line list at the end of bank $FF with 255 lines.
    Put(0x7F80, {0xFE, 0xFF, 0xFF});
    Put(0x6295, {0xFF});
    const std::vector<uint8_t> before = Ram();
    Command(0x01);
    for (uint32_t offset : Changed(before))
        EXPECT_TRUE((offset >= 0x300 && offset < 0xC00) || offset >= 0x1F40) << std::hex << offset;
}

// ---- Bitmaps ----

// An 8-pixel-wide source at $6600: even rows hold pixels 0..7, odd rows 15..8.
void PutSourceRows(uint32_t rows)
{
    for (uint32_t r = 0; r < rows; r++)
    {
        const uint8_t even[4] = {0x10, 0x32, 0x54, 0x76}, odd[4] = {0xEF, 0xCD, 0xAB, 0x89};
        std::memcpy(Memory.C4RAM + 0x600 + 4 * r, r % 2 ? odd : even, 4);
    }
}

// The 8 x 8 tile of that source at an offset from $6000.
void ExpectSourceTile(uint32_t at, const char* what)
{
    for (uint32_t r = 0; r < 8; r++)
    {
        const uint8_t even[4] = {0x55, 0x33, 0x0F, 0x00}, odd[4] = {0xAA, 0xCC, 0xF0, 0xFF};
        const uint8_t* planes = r % 2 ? odd : even;
        const uint32_t row = at + 2 * r;
        EXPECT_EQ(Memory.C4RAM[row], planes[0]) << what << " row " << r;
        EXPECT_EQ(Memory.C4RAM[row + 1], planes[1]) << what << " row " << r;
        EXPECT_EQ(Memory.C4RAM[row + 16], planes[2]) << what << " row " << r;
        EXPECT_EQ(Memory.C4RAM[row + 17], planes[3]) << what << " row " << r;
    }
}

class Cx4Bitmaps : public Cx4Cartridge
{
  protected:
    void ScaleRotate(uint8_t op, uint16_t angle, uint8_t w, uint8_t h, uint16_t scale = 0x1000, int16_t cx = 0,
                     int16_t cy = 0)
    {
        PutWord(0x7F80, angle);
        PutWord(0x7F83, uint16_t(cx));
        PutWord(0x7F86, uint16_t(cy));
        Put(0x7F89, {w});
        Put(0x7F8C, {h});
        PutWord(0x7F8F, scale);
        PutWord(0x7F92, scale);
        Operation(op);
    }
    void Scatter(uint8_t w, uint8_t h, int16_t step, int16_t cx = 0, int16_t cy = 0)
    {
        PutWord(0x7F80, uint16_t(cx));
        PutWord(0x7F83, uint16_t(cy));
        PutWord(0x7F86, uint16_t(step));
        Put(0x7F89, {w});
        Put(0x7F8C, {h});
        PutWord(0x7F8F, uint16_t(step));
        Operation(0x0B);
    }
};

TEST_F(Cx4Bitmaps, ScaleRotateAtAngleZeroAndScale1000CopiesOneToOne)
{
    std::memset(Memory.C4RAM, 0xEE, 0x600);
    PutSourceRows(8);
    ScaleRotate(0x03, 0x000, 8, 8);
    ExpectSourceTile(0, "4-bit tile");
    EXPECT_EQ(Memory.C4RAM[0x20], 0xEE) << "one tile cleared";

    // 64 extra bytes after each tile row: 16 rows make two tile rows 96 bytes apart; 192 bytes cleared.
    std::memset(Memory.C4RAM, 0xEE, 0x600);
    PutSourceRows(16);
    ScaleRotate(0x07, 0x000, 8, 16);
    ExpectSourceTile(0, "tile row 0");
    ExpectSourceTile(96, "tile row 1");
    for (uint32_t i = 32; i < 96; i++)
        ASSERT_EQ(Memory.C4RAM[i], 0) << i;
    for (uint32_t i = 128; i < 192; i++)
        ASSERT_EQ(Memory.C4RAM[i], 0) << i;
    EXPECT_EQ(Memory.C4RAM[192], 0xEE);

    // Bits 3-7 of the size bytes only.
    std::memset(Memory.C4RAM, 0xEE, 0x600);
    PutSourceRows(8);
    ScaleRotate(0x03, 0x000, 0x0F, 0x0C);
    ExpectSourceTile(0, "sizes taken as 8");
}

TEST_F(Cx4Bitmaps, ScaleRotateTakesAScaleWithBit15As7FFF)
{
    // Steps of 0x7FFF: output (0, 1) shows source (0, 7) = 7, (1, 0) source (7, 0) = 15, (1, 1) source (7, 7) = 8.
    PutSourceRows(8);
    ScaleRotate(0x03, 0x000, 8, 8, 0x8000);
    const std::map<uint32_t, uint8_t> expected{{0, 0x40}, {1, 0x40}, {16, 0x40}, {2, 0x80}, {3, 0x80}, {18, 0x80}, {19, 0xC0}};
    for (uint32_t i = 0; i < 32; i++)
        EXPECT_EQ(Memory.C4RAM[i], expected.count(i) ? expected.at(i) : 0) << i;
}

TEST_F(Cx4Bitmaps, ScaleRotateWithTheTableAngleLagsOnePixel)
{
    // Angle 0x200 takes the table: cosine[0] = 32767 makes steps of 0xFFF, so output (3, 3) shows source (2, 2).
    for (uint16_t angle : {0x000, 0x200})
    {
        std::memset(Memory.C4RAM, 0, 0x800);
        Memory.C4RAM[0x600 + 4 * 2 + 1] = 0x0F; // source pixel (2, 2) = 15
        ScaleRotate(0x03, angle, 8, 8);
        const uint32_t row = angle ? 3 : 2;
        const uint8_t mask = angle ? 0x10 : 0x20;
        for (uint32_t i = 0; i < 32; i++)
        {
            const bool lit = i == 2 * row || i == 2 * row + 1 || i == 2 * row + 16 || i == 2 * row + 17;
            EXPECT_EQ(Memory.C4RAM[i], lit ? mask : 0) << "angle " << angle << " byte " << i;
        }
    }
}

TEST_F(Cx4Bitmaps, ScaleRotateShorterThanEightRowsDoesNothing)
{
    std::memset(Memory.C4RAM, 0xEE, 0x600);
    PutSourceRows(8);
    const std::vector<uint8_t> before = Ram();
    ScaleRotate(0x03, 0x000, 8, 7);
    for (uint32_t offset : Changed(before))
        EXPECT_GE(offset, 0x1F40u) << offset;
}

TEST_F(Cx4Bitmaps, ScatterOneToOneAndScaledAboutTheCentre)
{
    std::memset(Memory.C4RAM, 0xEE, 0x600);
    PutSourceRows(8);
    Scatter(8, 8, 0x100);
    ExpectSourceTile(0, "one to one");
    EXPECT_EQ(Memory.C4RAM[0x20], 0xEE) << "(8 x 8) / 2 bytes cleared";

    // Twice the size about (4, 4): source (3, 3) lands at (2, 2).
    std::memset(Memory.C4RAM, 0, 0x800);
    Memory.C4RAM[0x600 + 4 * 3 + 1] = 0xF0;
    Scatter(8, 8, 0x200, 4, 4);
    for (uint32_t i = 0; i < 32; i++)
    {
        const bool lit = i == 4 || i == 5 || i == 20 || i == 21;
        EXPECT_EQ(Memory.C4RAM[i], lit ? 0x20 : 0) << i;
    }
}

TEST_F(Cx4Bitmaps, LargeSizesStayInsideTheRam)
{
    for (uint32_t i = 0; i < kC4RAMSize; i++)
        Memory.C4RAM[i] = static_cast<uint8_t>(i * 5 + 3);
    ScaleRotate(0x07, 0x123, 0xF8, 0xF8, 0x0800);
    EXPECT_EQ(Ram(), std::vector<uint8_t>(kC4RAMSize, 0)) << "cleared to the end, then zero pixels";

    for (uint32_t i = 0; i < kC4RAMSize; i++)
        Memory.C4RAM[i] = static_cast<uint8_t>(i * 5 + 3);
    Scatter(255, 255, 0x100);
    EXPECT_EQ(Ram(), std::vector<uint8_t>(kC4RAMSize, 0));
}

// ---- Wave ----

class Cx4Wave : public Cx4Cartridge
{
  protected:
    static uint16_t Source(uint32_t l, bool high) { return uint16_t((0x1111 * (l + 1)) ^ (high ? 0xF0F0 : 0)); }

    void SetUp() override
    {
        Cx4Cartridge::SetUp();
        std::memset(Memory.C4RAM, 0x5A, 0xA00);
        for (uint32_t l = 0; l < 8; l++)
        {
            PutWord(0x6A00 + 2 * l, Source(l, false));
            PutWord(0x6A10 + 2 * l, Source(l, true));
        }
    }
    // The word of column t, pixel row k, planes 0-1 or 2-3.
    uint16_t Row(uint32_t t, uint32_t k, bool high)
    {
        return GetWord(0x6000 + 32 * t + 0x200 * (k / 8) + 2 * (k % 8) + (high ? 16 : 0));
    }
};

TEST_F(Cx4Wave, AnOffsetOfMinus16PutsSourceRowZeroAtTheTop)
{
    struct Case
    {
        int8_t offset;
        int shift; // pixel row k shows source row k - shift
    };
    for (const Case& c : {Case{-16, 0}, Case{-17, -1}, Case{-15, 1}})
    {
        std::memset(Memory.C4RAM + 0xB00, static_cast<uint8_t>(c.offset), 0x80);
        Put(0x7F83, {0x10});
        Operation(0x0C);
        for (uint32_t t : {0u, 7u, 15u})
            for (uint32_t k = 0; k < 40; k++)
                for (bool high : {false, true})
                {
                    const int l = int(k) - c.shift;
                    const uint16_t expected = l < 0 ? 0x0000 : l <= 7 ? Source(uint32_t(l), high) : 0xFF00;
                    ASSERT_EQ(Row(t, k, high), expected) << int(c.offset) << " column " << t << " row " << k;
                }
    }
}

TEST_F(Cx4Wave, EachStripTakesTheNextOffsetAndKeepsTheOtherBits)
{
    // Column 0's strips take offsets $6B7E, $6B7F, $6B00, ... : -16 and -17 alternating on planes 0-1.
    const int8_t offsets[8] = {-16, -17, -16, -17, -16, -16, -16, -16};
    for (uint32_t s = 0; s < 8; s++)
        Memory.C4RAM[0xB00 + ((0x7E + s) & 0x7F)] = static_cast<uint8_t>(offsets[s]);
    Put(0x7F83, {0x7E});
    Operation(0x0C);
    for (uint32_t k = 0; k < 7; k++)
    {
        const uint16_t expected = uint16_t((Source(k, false) & 0xCCCC) | (Source(k + 1, false) & 0x3333));
        EXPECT_EQ(Row(0, k, false), expected) << k;
        EXPECT_EQ(Row(0, k, true), Source(k, true)) << k;
    }
    EXPECT_EQ(Row(0, 7, false), (Source(7, false) & 0xCCCC) | 0x3300);
}

} // namespace
} // namespace cx4_test
