// The SPC7110 decompressor: its tables against the published ones, first bytes traced by hand from the
// decoding rules, a long mode-1 stream made by an encoder of the test's own, skips, the plane spreading, the
// idle mode and the stream's wrap at the end of the data ROM.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/spc7110.h"
#include "tests/core/chips/spc7110_encoder.h"
#include "tests/core/chips/spc7110_fixture.h"

namespace spc7110_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

class SPC7110Decompressor : public SPC7110Cartridge
{
  protected:
    void SetUp() override { Insert(2 * MiB); }
};

// Every byte 0x00: the value (0) never exceeds range - p, so every decision is an MPS with symbol 0. Mode 0
// predicts each bit from the zero bit 16 back and keeps it; modes 1 and 2 see a = b = c = 0 (class 0), rank
// 0 first, and decode pixel rank[0] = 0. Every output byte is 0 in each mode.
TEST_F(SPC7110Decompressor, ZeroDataDecodesEveryDecisionAsAnMPS)
{
    for (uint32_t mode : {0u, 1u, 2u})
    {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Decode(mode, 0, 0, 40), Bytes(40, 0x00));
        // No decision renormalised except after an MPS, and none was an LPS: every invert flag is still 0.
        for (const SPC7110Decomp::Context& c : SPC7110.decomp.context)
            EXPECT_EQ(c.invert, 0);
    }
}

// Every byte 0xFF: value = input = 0xFF, range 0xFF.
//
// Mode 0, byte 0. Context 0 (row 0, p 90): 255 > 165, an LPS: value 255 - 166 = 89, range 89; one shift
// gives range 179, value 179; the context's invert flips (row 0 toggles) and its row becomes 1. The symbol
// is 1 (LPS, invert 0), so the new bit is the complement of the prediction 0: 1. Bits 1-3 use contexts
// 1 + 1 = 2, 3 + 3 = 6, 7 + 7 = 14 (each history bit is 1), bits 4-7 contexts 15, 17, 21, 29: all on row 0,
// and with value = range = 179 each is the same LPS back to 179/179. Byte 0 = 0xFF.
// Byte 1. Context 0, now row 1 (p 37) with invert 1: 179 > 142, an LPS: value 36, range 36, two shifts to
// 147/147; symbol 1 ^ 1 = 0, bit 0. Bit 1: history xor ends 0, context 1 (row 0): 147 > 57, LPS to 179/179,
// symbol 1, bit 1. Bit 2: xor ends 01, context 3 + 1 = 4, LPS, bit 1. Bit 3: xor ends 011, context 7 + 3 = 10,
// LPS, bit 1. Bit 4: context 15 (row 1, invert 1): LPS to 147/147, symbol 0, bit 0. Bits 5-7: contexts
// 15 + 1 + 0 = 16, 15 + 3 + 1 = 19, 15 + 7 + 3 = 25, each row 0: LPS, bit 1. Byte 1 = 0111 0111 = 0x77.
//
// Mode 1, row 0. Pixel 0: a = b = c = 0, class 0; context 0 LPS (symbol 1), context 5 + 0 + 1 = 6 LPS
// (symbol 1): s = 3, pixel rank[3] = 3. Pixel 1: a = 0 (two back), class 0; context 0 (row 1, invert 1)
// LPS to 147, symbol 0; context 5 LPS to 179, symbol 1: s = 1, pixel 1. Pixel 2: a = 3, b = c = 0, class 2;
// rank 3, 0, 1, 2; context 2 LPS (1), context 10 LPS (1): s = 3, pixel 2. Pixel 3: a = 1, class 2; rank
// 1, 0, 3, 2; context 2 (row 1, invert 1) symbol 0, context 9 symbol 1: s = 1, pixel 0. Pixel 4: a = 2,
// class 2; rank 2, 0, 1, 3; context 2 (row 6, invert 1) LPS 179 -> 89 -> 179, symbol 0, invert drops to 0,
// row 7; context 9 (row 1, invert 1) to 147, symbol 0: s = 0, pixel 2. Pixel 5: a = 0, class 0; rank
// 0, 2, 1, 3; context 0 (row 6, invert 1) symbol 0, row 7 invert 0; context 5 (row 1, invert 1) symbol 0:
// pixel 0. Pixel 6: a = 2, class 2; rank 2, 0, 1, 3; context 2 (row 7, p 63, invert 0) 147 > 84, LPS to 62,
// two shifts to 251/251, symbol 1; context 10 (row 1, invert 1) 251 > 214 to 147, symbol 0: s = 2, pixel 1.
// Pixel 7: a = 0, class 0; rank 0, 2, 1, 3; context 0 (row 7) LPS to 251, symbol 1; context 6 (row 1,
// invert 1) to 147, symbol 0: s = 2, pixel 1. Pixels 3 1 2 0 2 0 1 1: high bits 1010 1000 = 0xA8, low bits
// 1100 0011 = 0xC3.
//
// Mode 2, row 0 (contexts: 0, then successor[x][t], plus the class after context 1):
//   pixel 0: class 0; contexts 0, 2, 14, 30, all LPS with symbol 1: s = 15, pixel 15.
//   pixel 1: a = 15, b = c = 0, class 2; rank 15, 0, 1, ..., 14; context 0 (row 1, invert 1) symbol 0,
//            1 (symbol 1), 8 + 2 = 10 (1), 26 (1): s = 0111, pixel rank[7] = 6.
//   pixel 2: a = 6, class 2; rank 6, 0, 15, 1, 2, ...; context 0 (row 6, invert 1) symbol 0 (invert now 0,
//            row 7), 1 (row 1, invert 1) symbol 0, 3 + 2 = 5 (1), 20 (1): s = 0011, pixel 1.
//   pixel 3: a = 1; rank 1, 0, 6, 15, 2, 3, 4, 5, 7, 8, 9, 10, ...; context 0 (row 7, p 63) LPS to 251,
//            symbol 1; 2 (row 1, invert 1) to 147, symbol 0; 13 (1); 28 (1): s = 1011, pixel rank[11] = 10.
//   pixel 4: a = 10; rank 10, 0, 1, 6, 15, 2, 3, 4, 5, 7, ...; context 0 (row 19, invert 0) symbol 1 (invert
//            1, row 20); 2 (row 6, invert 1) symbol 0; 13 (row 1, invert 1) symbol 0; 27 (1): s = 1001,
//            pixel rank[9] = 7.
//   pixel 5: a = 7; rank 7, 0, 10, 1, 6, ...; context 0 (row 20, p 72, invert 1): 179 > 107, LPS to 71, one
//            shift to 143, symbol 0 (row 39); 1 (row 6, invert 1) to 179, symbol 0; 5 (row 1) symbol 0;
//            19 (1): s = 0001, pixel 0.
//   pixel 6: a = 0, class 0; rank 0, 7, 10, 1, 6, 15, 2, ...; context 0 (row 39, p 88, invert 1) LPS to 87,
//            to 175, symbol 0 (invert 0); 1 (row 7) to 251, symbol 1; 8 + 0 = 8 (row 0) to 179, symbol 1;
//            26 (row 1, invert 1) to 147, symbol 0: s = 0110, pixel rank[6] = 2.
//   pixel 7: a = 2; rank 2, 0, 7, 10, 1, 6, 15, 3, 4, 5, 8, 9, 11, ...; context 0 (row 39, invert 0) to 175,
//            symbol 1; 2 (row 7) to 251, symbol 1; 14 (row 1, invert 1) to 147, symbol 0; 29 (1): s = 1101,
//            pixel rank[13] = 12.
// Pixels 15 6 1 10 7 0 2 12: plane 3 = 1001 0001 (0x91), plane 2 = 1100 1001 (0xC9), plane 1 = 1101 1010
// (0xDA), plane 0 = 1010 1000 (0xA8); planes 3 and 2 are bytes 0 and 1, planes 1 and 0 bytes 16 and 17.
TEST_F(SPC7110Decompressor, AllOnesDataTracedByHand)
{
    for (uint32_t i = 0; i < 64; i++)
        Data(0x4000 + i) = 0xFF;
    EXPECT_EQ(Decode(0, 0x4000, 0, 2), (Bytes{0xFF, 0x77}));
    EXPECT_EQ(Decode(1, 0x4000, 0, 2), (Bytes{0xA8, 0xC3}));
    const Bytes tile = Decode(2, 0x4000, 0, 32);
    EXPECT_EQ(tile[0], 0x91);
    EXPECT_EQ(tile[1], 0xC9);
    EXPECT_EQ(tile[16], 0xDA);
    EXPECT_EQ(tile[17], 0xA8);
}

TEST(SPC7110Tables, EvolutionAndSuccessorsAreThePublishedTables)
{
    for (int row = 0; row < 53; row++)
    {
        const SPC7110Evolution& got = kSPC7110Evolution[row];
        const EvolutionRow& want = kPublishedEvolution[row];
        EXPECT_EQ(got.probability, want.p) << "row " << row;
        EXPECT_EQ(got.nextLPS, want.nextLPS) << "row " << row;
        EXPECT_EQ(got.nextMPS, want.nextMPS) << "row " << row;
        EXPECT_EQ(got.toggle, want.toggle) << "row " << row;
    }
    for (int x = 0; x < 15; x++)
        for (int t = 0; t < 2; t++)
            EXPECT_EQ(kSPC7110Successor[x][t], kPublishedSuccessor[x][t]) << "context " << x << " after " << t;
}

// 256 rows of 2-bit pixels (runs down the columns, diagonal edges, one pixel in five random) encoded by the
// test's encoder: mode 1 gives back each row as its high-bit byte and its low-bit byte, first pixel in bit 7.
TEST_F(SPC7110Decompressor, ModeOneGivesBackAPictureEncodedFromItsRules)
{
    std::mt19937 random(67);
    Mode1Encoder encoder;
    Bytes expected;
    for (int y = 0; y < 256; y++)
    {
        int row[8];
        uint8_t high = 0, low = 0;
        for (int x = 0; x < 8; x++)
        {
            row[x] = ((x + y / 4) / 3 + y / 16) & 3;
            if (random() % 5 == 0)
                row[x] = static_cast<int>(random() & 3);
            high |= static_cast<uint8_t>((row[x] >> 1) << (7 - x));
            low |= static_cast<uint8_t>((row[x] & 1) << (7 - x));
        }
        encoder.Row(row);
        expected.push_back(high);
        expected.push_back(low);
    }
    for (int n = 0; n < 5; n++)
        EXPECT_GT(encoder.classes[n], 10) << "class " << n;
    const Bytes stream = encoder.Stream();
    ASSERT_LT(stream.size(), 0x1000u);
    for (size_t i = 0; i < stream.size(); i++)
        Data(0x2000 + static_cast<uint32_t>(i)) = stream[i];
    EXPECT_EQ(Decode(1, 0x2000, 0, expected.size()), expected);
}

// The first decision of mode 0 (context 0, row 0, p 90, range 255) with value = range - p = 165 is an MPS:
// the first bit is the prediction, 0. One more (166) is an LPS and gives 1.
TEST_F(SPC7110Decompressor, ValueEqualToRangeLessPIsAnMPS)
{
    struct Case
    {
        uint8_t first;
        uint8_t bit7;
    };
    for (const Case& c : {Case{165, 0}, Case{166, 1}, Case{164, 0}})
    {
        Data(0x100) = c.first;
        EXPECT_EQ(Decode(0, 0x100, 0, 1)[0] >> 7, c.bit7) << int(c.first);
    }
}

TEST_F(SPC7110Decompressor, SkipDiscardsExactlyThatManyBytes)
{
    FillData(7);
    for (uint32_t mode : {0u, 1u, 2u})
    {
        const Bytes all = Decode(mode, 0x1234, 0, 200);
        for (uint32_t n : {1u, 2u, 31u, 32u, 33u, 64u, 100u})
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " skip " << n);
            EXPECT_EQ(Decode(mode, 0x1234, n, 100 - n / 2), Bytes(all.begin() + n, all.begin() + n + 100 - n / 2));
        }
    }
}

TEST_F(SPC7110Decompressor, SpreadingPutsTheFirstPixelInBitSevenOfEachPlane)
{
    struct Case2
    {
        uint32_t row; // eight 2-bit pixels, first in bits 15-14
        uint32_t planes;
    };
    for (const Case2& c : {Case2{0xC000, 0x8080}, Case2{0x8000, 0x8000}, Case2{0x4000, 0x0080}, Case2{0x0003, 0x0101},
                           Case2{0x0002, 0x0100}, Case2{0xFFFF, 0xFFFF}, Case2{0x1B1B, 0x3355}})
        EXPECT_EQ(SPC7110Decomp::SpreadRow2(c.row), c.planes) << std::hex << c.row;
    struct Case4
    {
        uint32_t row; // eight 4-bit pixels, first in bits 31-28
        uint32_t planes;
    };
    for (const Case4& c : {Case4{0x80000000, 0x80000000}, Case4{0x10000000, 0x00000080}, Case4{0x0000000F, 0x01010101},
                           Case4{0x01234567, 0x000F3355}, Case4{0xFFFFFFFF, 0xFFFFFFFF}})
        EXPECT_EQ(SPC7110Decomp::SpreadRow4(c.row), c.planes) << std::hex << c.row;
}

TEST_F(SPC7110Decompressor, IdleModeReturnsZeroAndLeavesTheRing)
{
    FillData(3);
    SPC7110Decomp& d = SPC7110.decomp;
    for (uint32_t mode : {3u, 4u, 0xFFu, 0x80000000u})
    {
        SCOPED_TRACE(mode);
        d.Start(mode, 0x10, 5);
        std::fill(std::begin(d.decomp_buffer), std::end(d.decomp_buffer), 0xAB);
        d.decomp_buffer_rdoffset = 7;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(d.ReadByte(), 0);
        EXPECT_EQ(d.decomp_buffer_rdoffset, 7);
        EXPECT_EQ(d.decomp_buffer_wroffset, 0);
        EXPECT_EQ(d.decomp_buffer_length, 0);
        EXPECT_EQ(d.decomp_offset, 0x10u) << "no compressed byte read";
        EXPECT_EQ(d.decomp_buffer[7], 0xAB);
    }
}

// The stream reads the data ROM's last byte and goes on with byte 0: the same bytes placed in one piece
// elsewhere decode alike. A start past the end is reduced modulo the size.
TEST_F(SPC7110Decompressor, StreamWrapsAtTheEndOfTheDataROM)
{
    FillData(11);
    const uint32_t size = Kq7SPC7110DataROMSize();
    ASSERT_EQ(size, MiB);
    for (uint32_t i = 0; i < 0x400; i++)
        Data(0x8000 + i) = i == 0 ? Data(size - 1) : Data(i - 1);
    for (uint32_t mode : {0u, 1u, 2u})
    {
        SCOPED_TRACE(mode);
        const Bytes reference = Decode(mode, 0x8000, 0, 256);
        EXPECT_EQ(Decode(mode, size - 1, 0, 256), reference);
        EXPECT_EQ(Decode(mode, 2 * size + 0x8000, 0, 256), reference);
    }
}

// The ring: each refill is 32 bytes, a mode-2 refill one tile; a Start clears it.
TEST_F(SPC7110Decompressor, RefillsAreThirtyTwoBytes)
{
    FillData(5);
    SPC7110Decomp& d = SPC7110.decomp;
    for (uint32_t mode : {0u, 1u, 2u})
    {
        d.Start(mode, 0, 0);
        EXPECT_EQ(d.decomp_buffer_length, 0);
        d.ReadByte();
        EXPECT_EQ(d.decomp_buffer_length, 31) << mode;
        for (int i = 0; i < 31; i++)
            d.ReadByte();
        EXPECT_EQ(d.decomp_buffer_length, 0);
        d.ReadByte();
        EXPECT_EQ(d.decomp_buffer_length, 31);
        EXPECT_EQ(d.decomp_buffer_wroffset, 0) << "two refills fill the 64-byte ring once round";
    }
}

// Without a data ROM (an image of 1 MiB) every compressed byte is 0: decoding runs and ends.
class SPC7110NoDataROM : public SPC7110Cartridge
{
  protected:
    void SetUp() override { Insert(MiB); }
};

TEST_F(SPC7110NoDataROM, DecodesZeros)
{
    ASSERT_EQ(Kq7SPC7110DataROMSize(), 0u);
    for (uint32_t mode : {0u, 1u, 2u})
        EXPECT_EQ(Decode(mode, 0x123456, 10, 64), Bytes(64, 0)) << mode;
}

} // namespace
} // namespace spc7110_test
