// The DSP-1's byte protocol through the chip front: command bytes, parameters, results, the status register,
// aliases, the data-ROM dump, raster output and its skipping writes, and the reset.
#include <cstring>
#include <random>

#include "tests/core/chips/dsp1_fixture.h"

namespace dsp1_test
{
namespace
{

bool Unchanged(const SDSP1& before)
{
    return std::memcmp(&before, &DSP1, sizeof before) == 0;
}

TEST_F(DSP1Chip, MultiplyCommands)
{
    const struct
    {
        uint8_t command;
        int16_t a, b, result;
    } cases[] = {
        {0x00, 0x4000, 0x4000, 0x2000},
        {0x20, 0x4000, 0x4000, 0x2001},
        {0x00, -0x4000, 0x4000, -0x2000},
        {0x00, -32768, -32768, -32768}, // 2^30 >> 15 = 32768 keeps its low 16 bits
        {0x00, -1, 1, -1},              // the shift rounds toward minus infinity
        {0x20, 0x7FFF, 0x7FFF, 0x7FFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.command, {c.a, c.b}, 1)[0], c.result)
            << std::hex << int{c.command} << " " << c.a << " " << c.b;
}

TEST_F(DSP1Chip, MemoryTestAndSizeAnswerWhateverTheParameter)
{
    for (int16_t p : {0, 0x1234, -1})
    {
        EXPECT_EQ(Run(0x0F, {p}, 1)[0], 0x0000);
        EXPECT_EQ(Run(0x07, {p}, 1)[0], 0x0000);
        EXPECT_EQ(Run(0x2F, {p}, 1)[0], 0x0100);
        EXPECT_EQ(Run(0x27, {p}, 1)[0], 0x0100);
    }
}

TEST_F(DSP1Chip, VectorLengthOfZeroIsZero)
{
    EXPECT_EQ(Run(0x28, {0, 0, 0}, 1)[0], 0);
}

// A byte of 0x40 or more is no command: the chip still waits for one, and the next byte is taken as such.
TEST_F(DSP1Chip, BytesFrom0x40OnAreNoCommands)
{
    for (uint8_t byte : {0x40, 0x7F, 0x80, 0xFF})
    {
        Write(byte);
        EXPECT_EQ(DSP1.waiting4command, 1) << int{byte};
        EXPECT_EQ(DSP1.in_count, 0u);
        EXPECT_EQ(Run(0x00, {0x4000, 0x4000}, 1)[0], 0x2000) << "after " << int{byte};
    }
}

TEST_F(DSP1Chip, ReadWithNothingPendingGives0xFFAndChangesNothing)
{
    SDSP1 before = DSP1;
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_TRUE(Unchanged(before));

    // Also once a result has been read whole, and in the middle of parameters with nothing pending.
    Run(0x00, {0x4000, 0x4000}, 1);
    before = DSP1;
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_TRUE(Unchanged(before));
    Write(0x00);
    Write(0x12);
    before = DSP1;
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_TRUE(Unchanged(before));
}

// Reading a pending result in the middle of a parameter sequence hands out the old result, and the next
// write starts a command again.
TEST_F(DSP1Chip, ReadInMidParametersGivesTheOldResultAndEndsTheCommand)
{
    Command(0x00, {0x4000, 0x4000}); // result 0x2000 pending
    Write(0x20);
    Write(0x00); // first byte of 0x4000
    EXPECT_EQ(Read(), 0x00);
    EXPECT_EQ(Read(), 0x20);
    EXPECT_EQ(Run(0x00, {0x2000, 0x4000}, 1)[0],
              0x1000); // 0x00 was a command byte, not the parameter's high byte
}

// Result words are handed out low byte first, in the order of the command's outputs.
TEST_F(DSP1Chip, ResultsComeOutLowByteFirstInOrder)
{
    Command(0x10, {0x4000, 3}); // reciprocal: (0x7FFF, -2)
    const uint8_t expected[] = {0xFF, 0x7F, 0xFE, 0xFF};
    for (uint8_t b : expected)
        EXPECT_EQ(Read(), b);
    EXPECT_EQ(Read(), 0xFF);
}

TEST_F(DSP1Chip, StatusRegisterReadsReadyAndTakesNoWrites)
{
    Command(0x00, {0x4000, 0x4000});
    const SDSP1 before = DSP1;
    EXPECT_EQ(Kq7DSPRead(kStatus), 0x80);
    EXPECT_EQ(Kq7DSPRead(0xFFFF), 0x80);
    for (uint8_t b : {0x00, 0x1F, 0x0A, 0x40})
        Kq7DSPWrite(b, kStatus);
    EXPECT_TRUE(Unchanged(before));
    EXPECT_EQ(ReadWord(), 0x2000);
}

// Each DSP-1 layout splits data and status at its boundary; the register is mirrored below it.
TEST_F(DSP1Chip, TheBoundarySplitsDataFromStatus)
{
    for (uint32_t boundary : {0xC000u, 0x4000u, 0x7000u})
    {
        DSPLayout.boundary = boundary;
        Kq7DSPReset();
        const uint16_t data = static_cast<uint16_t>(boundary - 1);
        const uint16_t status = static_cast<uint16_t>(boundary);
        Kq7DSPWrite(0x00, data);
        Kq7DSPWrite(0x00, status); // ignored
        for (uint8_t b : {0x00, 0x40, 0x00, 0x40})
            Kq7DSPWrite(b, static_cast<uint16_t>(boundary - 0x1000 + b)); // any data address
        EXPECT_EQ(Kq7DSPRead(status), 0x80) << boundary;
        EXPECT_EQ(Kq7DSPRead(data), 0x00) << boundary;
        EXPECT_EQ(Kq7DSPRead(0x0000), 0x20) << boundary;
    }
}

// 17, 37 and 3F are the data-ROM dump 1F; 2A and 3A are the raster command 1A.
TEST_F(DSP1Chip, AliasesBecomeTheirCommands)
{
    for (uint8_t alias : {0x17, 0x37, 0x3F})
    {
        Command(alias, {0});
        EXPECT_EQ(DSP1.command, 0x1F) << int{alias};
        EXPECT_EQ(DSP1.out_count, 2048u) << int{alias};
        EXPECT_EQ(ReadWord(), 0) << int{alias};
    }
    Command(0x02, {0, 0, 0x4000, 0, 0x4000, 0, 0x1000});
    for (int i = 0; i < 4; i++)
        ReadWord();
    const SDSP1 state = DSP1;
    const std::vector<int16_t> expected = Run(0x0A, {-20}, 12);
    for (uint8_t alias : {0x2A, 0x3A})
    {
        DSP1 = state;
        EXPECT_EQ(Run(alias, {-20}, 12), expected) << int{alias};
        EXPECT_EQ(DSP1.command, 0x1A) << int{alias};
    }
}

// The dump hands out the 1,024 ROM words low byte first, then nothing more.
TEST_F(DSP1Chip, DataROMDump)
{
    Command(0x1F, {0x5555});
    for (uint32_t w = 0; w < kDSP1DataROMWords; w++)
        ASSERT_EQ(static_cast<uint16_t>(ReadWord()), DSP1DataROM[w]) << "word " << w;
    EXPECT_EQ(Read(), 0xFF);

    Command(0x1F, {0});
    uint16_t rom[1024];
    for (uint16_t& w : rom)
        w = static_cast<uint16_t>(ReadWord());
    EXPECT_EQ(rom[0x21], 0x0000);
    EXPECT_EQ(rom[0x22], 0x0001);
    EXPECT_EQ(rom[0x30], 0x4000);
    EXPECT_EQ(rom[0x31], 0x7FFF);
    EXPECT_EQ(rom[0x3C], 0x0001);
    EXPECT_EQ(rom[0x65], 0x7FFF);
    EXPECT_EQ(rom[0xE4], 0x4040);
    EXPECT_EQ(rom[0xE5], 0x3FFF);
    EXPECT_EQ(rom[0x115], 0x7FFF);
    EXPECT_EQ(rom[0x3FF], 0x0000);
}

// A new command during a dump ends it: its results come from the other buffer. And a dump started while
// another result is pending drops that result. Neither ever reads past a buffer.
TEST_F(DSP1Chip, SwitchingBetweenTheDumpAndOtherResultsDropsWhatIsPending)
{
    Command(0x1F, {0});
    for (int i = 0; i < 1000; i++)
        Read();
    Write(0x00);
    EXPECT_EQ(Read(), 0xFF);
    WriteWord(0x4000);
    WriteWord(0x4000);
    EXPECT_EQ(ReadWord(), 0x2000);

    Command(0x00, {0x4000, 0x4000});
    Write(0x17);
    EXPECT_EQ(Read(), 0xFF);
    WriteWord(0);
    EXPECT_EQ(static_cast<uint16_t>(ReadWord()), DSP1DataROM[0]);

    // A byte of 0x40 or more is a change of command too.
    for (int i = 0; i < 2000; i++)
        Read();
    Write(0x80);
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_TRUE(Kq7DSP1SnapshotValid(DSP1));
}

// After any sequence of bytes and reads the chip's indexes stay inside their buffers: a snapshot of it is
// always acceptable.
TEST_F(DSP1Chip, RandomTrafficKeepsTheStateInRange)
{
    std::mt19937 rng(1234);
    for (int step = 0; step < 200000; step++)
    {
        const uint32_t r = rng();
        if (r % 3 == 0)
            Read();
        else
        {
            // Mostly small commands and parameters, with the dump and the raster commands often enough.
            static const uint8_t picks[] = {0x1F, 0x0A, 0x1A, 0x17, 0x2A, 0x40, 0xFF, 0x02, 0x01, 0x06, 0x0E};
            Write((r >> 8) % 4 == 0 ? picks[(r >> 12) % std::size(picks)] : static_cast<uint8_t>(r >> 16));
        }
        ASSERT_TRUE(Kq7DSP1SnapshotValid(DSP1)) << "step " << step;
    }
}

// The eighth read of a raster result computes the next line at once; writes during the output each skip
// one byte, and once skipping has emptied the output the next write is a command.
TEST_F(DSP1Chip, RasterOutputRefillsOnReadAndSkipsOnWrite)
{
    Command(0x02, {0, 0, 0x4000, 0, 0x4000, 0x1234, 0x2000});
    for (int i = 0; i < 4; i++)
        ReadWord();
    const SDSP1 state = DSP1;

    const std::vector<int16_t> line10 = Run(0x0A, {10}, 4);
    EXPECT_EQ(DSP1.Op0AVS, 12); // line 11 is already readable
    EXPECT_EQ(DSP1.out_count, 8u);
    const std::vector<int16_t> line11 = {ReadWord(), ReadWord(), ReadWord(), ReadWord()};
    EXPECT_EQ(DSP1.Op0AVS, 13);

    DSP1 = state;
    EXPECT_EQ(Run(0x0A, {11}, 4), line11);
    DSP1 = state;
    EXPECT_EQ(Run(0x1A, {10}, 4), line10);

    // Three writes skip three bytes of line 10.
    DSP1 = state;
    Command(0x0A, {10});
    Write(0x00);
    Write(0x00);
    Write(0x00);
    EXPECT_EQ(DSP1.waiting4command, 1);
    const uint8_t fourth = Read();
    EXPECT_EQ(fourth, static_cast<uint8_t>(static_cast<uint16_t>(line10[1]) >> 8));

    // Skipping the rest empties the output without a refill; the next byte starts a command.
    for (int i = 0; i < 4; i++)
        Write(0x00);
    EXPECT_EQ(DSP1.out_count, 0u);
    EXPECT_EQ(Run(0x00, {0x4000, 0x4000}, 1)[0], 0x2000);
}

TEST_F(DSP1Chip, ResetLeavesTheChipWaitingWithNothingPending)
{
    Command(0x00, {0x4000, 0x4000});
    Write(0x02);
    WriteWord(0x1234); // in the middle of 02's parameters, with a result pending
    Kq7DSPReset();
    EXPECT_EQ(DSP1.waiting4command, 1);
    EXPECT_EQ(DSP1.first_parameter, 1);
    EXPECT_EQ(DSP1.out_count, 0u);
    EXPECT_EQ(DSP1.in_count, 0u);
    EXPECT_EQ(DSP1.Op00Result, 0);
    EXPECT_EQ(Read(), 0xFF);
    EXPECT_EQ(Run(0x20, {0x4000, 0x4000}, 1)[0], 0x2001);
}

// The first-parameter flag follows the protocol but never changes it.
TEST_F(DSP1Chip, FirstParameterFlag)
{
    Write(0x00);
    EXPECT_EQ(DSP1.first_parameter, 1);
    Write(0x00);
    EXPECT_EQ(DSP1.first_parameter, 0);
    Write(0x40);
    Write(0x00);
    Write(0x40);
    Write(0x50); // no command
    EXPECT_EQ(DSP1.first_parameter, 0);
    EXPECT_EQ(DSP1.command, 0x50);
}

} // namespace
} // namespace dsp1_test
