// The DSP-4's byte protocol through the chip front (command words, parameters, results, skipped bytes, the
// status register, the reset), its tables, and the arithmetic commands.
#include <cstdint>
#include <vector>

#include "tests/core/chips/dsp4_fixture.h"

namespace dsp4_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

TEST(DSP4Tables, FollowTheirRules)
{
    for (int n = 0; n < 16; n++)
        EXPECT_EQ(DSP4NibbleTable[static_cast<size_t>(n)], (n < 8 ? n : n - 16) * 0x30) << n;
    EXPECT_EQ(DSP4DivTable[0], 0);
    EXPECT_EQ(DSP4DivTable[1], -32768);
    for (int k = 2; k < 64; k++)
        EXPECT_EQ(DSP4DivTable[static_cast<size_t>(k)], 0x8000 / k) << k;
}

TEST_F(DSP4Chip, TheCommandWordIsTwoBytesLowFirst)
{
    Write(0x01);
    EXPECT_EQ(DSP4.half_command, 1);
    EXPECT_EQ(DSP4.waiting4command, 1);
    Write(0x00);
    EXPECT_EQ(DSP4.command, 0x0001);
    EXPECT_EQ(Waiting(), std::make_pair(0, 44));

    // Unrecognised words are dropped whole; the next byte starts a new command.
    for (uint16_t unknown : {0x0002, 0x0004, 0x000C, 0x0012, 0x0100, 0xFFFF})
    {
        Kq7DSPReset();
        Command(unknown);
        EXPECT_EQ(Waiting(), std::make_pair(-1, 0)) << std::hex << unknown;
        EXPECT_EQ(DSP4.half_command, 0);
        EXPECT_EQ(Run(0x000A, {0, 0x0001, 0}), (Bytes{0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00}));
    }
}

TEST_F(DSP4Chip, ResultsAreReadLowByteFirstThenGiveFF)
{
    Run(0x000A, {0, 0x8421, 0}); // reads them all
    Command(0x000A);
    Send({0, 0x8421, 0});
    EXPECT_EQ(Read(), 0xC0);
    EXPECT_EQ(Read(), 0x00);
    // A write while results are pending skips exactly one of them, and starts nothing.
    Write(0x55);
    EXPECT_EQ(Read(), 0xFE);
    EXPECT_EQ(DSP4.half_command, 0);
    EXPECT_EQ(Read(), 0x30);
    Write(0x55);
    Write(0x55);
    EXPECT_EQ(Read(), 0x00);
    EXPECT_EQ(DSP4.out_count, 0);
    // Nothing pending: reads give 0xFF, the status register 0x80, and a write starts a command again.
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_EQ(DSP4.byte, 0xFF);
    EXPECT_EQ(Kq7DSPRead(kStatus), 0x80);
    EXPECT_EQ(Kq7DSPRead(0xFFFF), 0x80);
    Write(0x00);
    EXPECT_EQ(DSP4.half_command, 1);
}

TEST_F(DSP4Chip, SkippingEveryPendingByteLeavesNothingPending)
{
    Command(0x0000);
    Send({1, 1});
    for (int i = 0; i < 4; i++)
        Write(0xAA);
    EXPECT_EQ(DSP4.out_count, 0);
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_EQ(DSP4.half_command, 0);
}

TEST_F(DSP4Chip, TheStatusRegisterNeverReachesTheCommandLogic)
{
    for (uint16_t address : {kStatus, uint16_t{0xFFFF}})
        Kq7DSPWrite(0x00, address);
    EXPECT_EQ(DSP4.half_command, 0);
    EXPECT_EQ(DSP4.address, 0);
    // The data register is mirrored over $8000-$BFFF.
    Kq7DSPWrite(0x00, 0xBFFF);
    Kq7DSPWrite(0x00, 0x9000);
    Send({3, -2});
    EXPECT_EQ(DSP4.address, kData);
    EXPECT_EQ(Kq7DSPRead(0xA123), 0xFA);
    EXPECT_EQ(DSP4.address, 0xA123);
}

TEST_F(DSP4Chip, ResetLeavesTheChipWaitingWithNothingPending)
{
    Run(0x0003, {});
    Command(0x0001);
    Send({Param::Long(0x12345678), 7});
    Kq7DSPReset();
    EXPECT_EQ(DSP4.waiting4command, 1);
    EXPECT_EQ(DSP4.out_count, 0);
    EXPECT_EQ(DSP4.in_index, 0);
    EXPECT_EQ(DSP4.OAM_RowMax, 0);
    EXPECT_EQ(DSP4.world_y, 0);
    EXPECT_EQ(Read(), 0xFF);
}

TEST_F(DSP4Chip, MultiplyDoublesAndHalvesTheProduct)
{
    const struct
    {
        int a, b;
        Bytes out;
    } cases[] = {
        {3, -2, {0xFA, 0xFF, 0xFF, 0xFF}},
        {0x8000, 0x8000, {0x00, 0x00, 0x00, 0xC0}}, // 0x40000000: bit 30 copied into bit 31
        {0x7FFF, 0x7FFF, {0x01, 0x00, 0xFF, 0x3F}},
        {0x8000, 0x7FFF, {0x00, 0x80, 0x00, 0xC0}},
        {0, -1, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(0x0000, {c.a, c.b}), c.out) << c.a << " x " << c.b;
}

TEST_F(DSP4Chip, NibblesOfTheSecondWordComeFromTheTable)
{
    EXPECT_EQ(Words(Run(0x000A, {0x1234, 0x8421, 0x5678})),
              (std::vector<int16_t>{0x00C0, static_cast<int16_t>(0xFE80), 0x0030, 0x0060}));
    EXPECT_EQ(Words(Run(0x000A, {0, 0x7F08, 0})),
              (std::vector<int16_t>{static_cast<int16_t>(0xFFD0), 0x0150, static_cast<int16_t>(0xFE80), 0}));
}

TEST_F(DSP4Chip, PackedNibblesAreSixteenthsOf768)
{
    const struct
    {
        int w0, w1, w2, w3;
        Bytes out;
    } cases[] = {
        {49, 97, 0, 0, {0x21, 0x00}},
        {48, 97, 0, 0, {0x20, 0x00}},   // just below 49: a low nibble of 0
        {0, 0, 770, 767, {0x00, 0xF0}}, // 770 is 16, kept to 4 bits; 767 is 15
        {-48, 0, 0, 0, {0x0F, 0x00}},   // -1, kept to 4 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(0x0011, {c.w0, c.w1, c.w2, c.w3}), c.out) << c.w0 << " " << c.w1;
}

} // namespace
} // namespace dsp4_test
