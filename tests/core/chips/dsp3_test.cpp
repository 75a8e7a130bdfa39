// The DSP-3 through its byte interface: the status register and the 8- and 16-bit transfers, the command
// decoder, the data commands 02, 0C, 0F, 10, 18, 1C and 1F, the unpacker 38 on hand-built bit streams, and
// a DSP-3 cartridge on the main CPU's bus.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/core/chips/dsp3_fixture.h"
#include "tests/support/cartridge_fixture.h"

namespace dsp3_test
{
namespace
{

using Words = std::vector<uint16_t>;

TEST_F(DSP3Chip, ResetIsIdleAndTheBoardSizeIsOneWord)
{
    EXPECT_EQ(Status(), kIdle);
    Kq7DSPWrite(0x06, kStatus); // a status write reaches nothing
    Kq7DSPWrite(0x06, 0xFFFF);
    EXPECT_EQ(Status(), kIdle);
    EXPECT_EQ(DSP3.DR, 0x0080);

    WriteByte(0x06);
    EXPECT_EQ(Status(), kWords);
    WriteByte(0x20);
    EXPECT_EQ(Status(), kWords | 0x10); // between the two bytes of the word
    WriteByte(0x10);
    EXPECT_EQ(Status(), kIdle);
    EXPECT_EQ(DSP3.BoardWidth, 32);
    EXPECT_EQ(DSP3.BoardHeight, 16);
}

// Values that are no command leave the chip idle, a read among them too; a recognised one after them works.
TEST_F(DSP3Chip, UnknownCommandsAreIgnored)
{
    for (uint8_t value : {0x00, 0x01, 0x05, 0x11, 0x3F, 0x40, 0x80, 0xFE, 0xFF})
    {
        WriteByte(value);
        EXPECT_EQ(Status(), kIdle) << int{value};
    }
    EXPECT_EQ(ReadByte(), 0xFF); // the last value written
    EXPECT_EQ(Status(), kIdle);
    SetBoard(3, 4);
    EXPECT_EQ(DSP3.BoardWidth, 3);
    EXPECT_EQ(Status(), kIdle);
}

// 10 echoes every word until 0xFFFF. In 16-bit mode reads and writes share the byte phase: a write of the
// first byte followed by a read completes the word with the read.
TEST_F(DSP3Chip, EchoAndTheSharedBytePhase)
{
    WriteByte(0x10);
    for (uint16_t word : {0x1234, 0xABCD, 0x0000, 0xFFFE})
    {
        WriteWord(word);
        EXPECT_EQ(ReadWord(), word);
    }
    WriteByte(0x34);
    EXPECT_EQ(Status(), kWords | 0x10);
    EXPECT_EQ(ReadByte(), 0xFF); // the high byte of DR as it was: 0xFF34
    EXPECT_EQ(Status(), kWords);
    EXPECT_EQ(ReadByte(), 0x34); // the first byte of the next word
    WriteByte(0x00);             // completes it: DR = 0x0034, echoed
    EXPECT_EQ(ReadWord(), 0x0034);
    WriteWord(0xFFFF);
    EXPECT_EQ(Status(), kIdle);
    EXPECT_EQ(DSP3.DR, 0x0080);
}

// 02 runs a cycle of seven transfers: at the third a 0xFFFF ends it, the fourth and fifth are kept, and the
// sixth, seventh and first hand back 1 and the two kept words.
TEST_F(DSP3Chip, Command02CyclesUntil0xFFFFAtItsThirdTransfer)
{
    WriteByte(0x02);
    WriteWord(0xFFFF); // 1: no effect
    WriteWord(0xFFFF); // 2: no effect
    WriteWord(0x0000); // 3: not the end
    WriteWord(0xAAAA); // 4
    WriteWord(0xBBBB); // 5
    EXPECT_EQ(ReadWord(), 1);
    EXPECT_EQ(ReadWord(), 0xAAAA);
    EXPECT_EQ(ReadWord(), 0xBBBB); // 1 of the next cycle
    EXPECT_EQ(Status(), kWords);
    WriteWord(0x5555);             // 2
    WriteWord(0xFFFF);             // 3: the end
    EXPECT_EQ(Status(), kIdle);
    EXPECT_EQ(DSP3.DR, 0x0080);
}

// 0C and 0F take a word and give 0; 1C takes three and gives two zeros. The read of the last result
// returns the chip to idle.
TEST_F(DSP3Chip, CommandsThatAnswerZero)
{
    const struct
    {
        uint8_t command;
        int wordsIn, wordsOut;
    } cases[] = {{0x0C, 1, 1}, {0x0F, 1, 1}, {0x1C, 3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.command));
        WriteByte(c.command);
        for (int i = 0; i < c.wordsIn; i++)
            WriteWord(0x7777);
        for (int i = 0; i < c.wordsOut; i++)
        {
            EXPECT_EQ(Status(), kWords);
            EXPECT_EQ(ReadWord(), 0);
        }
        EXPECT_EQ(Status(), kIdle);
    }
}

// 18 transposes 8 x 8 bit blocks, each 4 words in and 4 words out: bit 7 - i of output byte j is bit j of
// input byte i. The chip is idle after the last word of the last block.
TEST_F(DSP3Chip, Command18TransposesBitBlocks)
{
    const struct
    {
        const char* what;
        Words in, out;
    } cases[] = {
        {"one block", {0x0001, 0, 0, 0}, {0x0080, 0, 0, 0}},
        {"two blocks: a diagonal, then one full byte",
         {0x0201, 0x0804, 0x2010, 0x8040, 0x00FF, 0, 0, 0},
         {0x4080, 0x1020, 0x0408, 0x0102, 0x8080, 0x8080, 0x8080, 0x8080}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteByte(0x18);
        WriteWord(static_cast<uint16_t>(c.in.size() / 4));
        Words out;
        for (size_t block = 0; block < c.in.size() / 4; block++)
        {
            EXPECT_EQ(Status(), kWords);
            for (size_t i = 0; i < 4; i++)
                WriteWord(c.in[4 * block + i]);
            for (size_t i = 0; i < 4; i++)
                out.push_back(ReadWord());
        }
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(Status(), kIdle);
    }
}

// 1F: the first word read is the command itself, then 0x8000 and data ROM words 1-1023; then idle.
TEST_F(DSP3Chip, Command1FDumpsTheDataROM)
{
    WriteByte(0x1F);
    EXPECT_EQ(ReadWord(), 0x001F);
    EXPECT_EQ(ReadWord(), 0x8000);
    Words dump;
    for (int i = 1; i < 1024; i++)
        dump.push_back(ReadWord());
    EXPECT_EQ(Status(), kIdle);

    // The known words: the start pattern and the hex direction pairs (dy, dx).
    for (int i = 1; i < 16; i++)
        EXPECT_EQ(dump[static_cast<size_t>(i - 1)], 0x8000 >> i) << i;
    EXPECT_EQ(dump[15], 0x0002);
    EXPECT_EQ(dump[16], 0x0004);
    const Words pairs = {0xFFFF, 0, 0xFFFF, 1, 0, 1, 1, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 1};
    EXPECT_EQ(Words(dump.begin() + 0x3B1, dump.begin() + 0x3C1), pairs);
    // Every other word comes from the stand-in part of the table (see the table's header): in order.
    for (size_t i = 0; i < dump.size(); i++)
        ASSERT_EQ(dump[i], DSP3DataROM[i + 1]) << i + 1;
}

// ---- 38 ----

// Bits written as text ("0", "1"; spaces ignored) packed into words from bit 15 down, the last one padded.
Words Pack(const std::string& bits)
{
    Words words;
    int used = 16;
    for (char c : bits)
    {
        if (c == ' ') continue;
        if (used == 16)
        {
            words.push_back(0);
            used = 0;
        }
        if (c == '1') words.back() = static_cast<uint16_t>(words.back() | 0x8000 >> used);
        used++;
    }
    return words;
}

struct Unpacked
{
    Words values;     // every word read
    std::string trace; // W for a word written, R for a word read
};

// Runs 38 as a program would: after the two counts, it writes the next input word whenever the status
// asks for input and reads a word otherwise, until the chip is idle.
Unpacked Unpack(uint16_t entries, uint16_t outputs, const Words& input)
{
    Unpacked u;
    Kq7DSPWrite(0x38, kData);
    for (uint16_t w : {entries, outputs})
    {
        Kq7DSPWrite(static_cast<uint8_t>(w), kData);
        Kq7DSPWrite(static_cast<uint8_t>(w >> 8), kData);
    }
    size_t next = 0;
    for (int guard = 0; guard < 20000; guard++)
    {
        const uint8_t status = Kq7DSPRead(kStatus);
        if (status == kIdle) return u;
        if (status == kWantsInput)
        {
            if (next == input.size())
            {
                ADD_FAILURE() << "input wanted after the last word";
                return u;
            }
            Kq7DSPWrite(static_cast<uint8_t>(input[next]), kData);
            Kq7DSPWrite(static_cast<uint8_t>(input[next] >> 8), kData);
            next++;
            u.trace += 'W';
        }
        else if (status == kWords)
        {
            const uint8_t low = Kq7DSPRead(kData);
            u.values.push_back(static_cast<uint16_t>(low | Kq7DSPRead(kData) << 8));
            u.trace += 'R';
        }
        else
        {
            ADD_FAILURE() << "status " << int{status};
            return u;
        }
    }
    ADD_FAILURE() << "never idle";
    return u;
}

// Hand-built streams. The first has a code table with all four kinds of entry, four groups with 2-bit
// numbers, and values of 0x100 or more followed by a 12-bit and an 8-bit literal; its 9-bit table entry
// and its 12-bit literal are cut by the end of an input word, so that the read waits for the next word.
// The second has eight groups with 3-bit numbers.
TEST_F(DSP3Chip, Command38UnpacksValues)
{
    const struct
    {
        const char* what;
        uint16_t entries, outputs;
        std::string bits;
        Words values;
        std::string trace;
    } cases[] = {
        {"four kinds, 2-bit groups, literals",
         5,
         4,
         // Table: 16 (kind 0), 17 (kind 1), 20 (kind 2, +1), 29 (kind 3, +5), 336 (kind 0).
         "00 000010000  01  10 1  11 0101  00 101010000"
         // Groups: 4, of 2, 2, 2 and 4 entries from table positions 0, 2, 4, 6.
         " 0 000 000 000 001"
         // Group 0 entry 1; group 1 entry 1; group 2 entry 0 (336) and a 12-bit literal; again, 8-bit.
         " 00 1  01 1  10 0 1 101010111100  10 0 0 10100101",
         {17, 29, 336 + 0x7F02, 0xABC, 336 + 0x7F02, 0xA5},
         "WWWWRRRWRRR"},
        {"3-bit groups",
         6,
         2,
         // Table: 5, 6, 7, 8, 9, 10; eight groups of 2 entries; group 2 entry 1, group 0 entry 0.
         "00 000000101  01 01 01 01 01   1 000 000 000 000 000 000 000 000   010 1  000 0",
         {10, 5},
         "WWWWRR"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Unpacked u = Unpack(c.entries, c.outputs, Pack(c.bits));
        EXPECT_EQ(u.values, c.values);
        EXPECT_EQ(u.trace, c.trace);
    }
}

// A table count of 0 reads 65,536 entries, and one of 600 reads 600: the entries past the table's 512 are
// decoded but not kept, and group positions past it read 0.
TEST_F(DSP3Chip, Command38TableCountsBeyondTheTable)
{
    // 600 entries of kind 1 (1, 2, ... 600); four groups of 256 entries; group 2 entry 0 (position 512),
    // group 1 entry 255 (position 511: 512, so a literal follows), group 3 entry 255 (position 1023).
    Words input(75, 0x5555);
    for (uint16_t w : Pack("0 111 111 111 111  10 00000000  01 11111111 0 00010001  11 11111111"))
        input.push_back(w);
    Unpacked u = Unpack(600, 3, input);
    EXPECT_EQ(u.values, (Words{0, 512 + 0x7F02, 0x11, 0}));
    // Reads of an 8-bit index wait for input twice.
    EXPECT_EQ(u.trace, std::string(77, 'W') + "RWRRWR");
    EXPECT_EQ(DSP3.CodeTable[0], 1);
    EXPECT_EQ(DSP3.CodeTable[511], 512);

    // 65,536 entries of kind 1 fill 8,192 words; then four groups of 2 and group 0 entry 0.
    Words all(8192, 0x5555);
    all.push_back(0x0000);
    u = Unpack(0, 1, all);
    EXPECT_EQ(u.values, Words{1});
    EXPECT_EQ(u.trace.size(), 8194u);
    EXPECT_EQ(DSP3.CodeTable[511], 512);
}

// A DSP-3 cartridge (chipset 5, map mode 0x30, maker byte 0xB2): data register at $8000-$BFFF and status at
// $C000-$FFFF of banks $20-$3F and $A0-$BF; both resets make it idle.
class DSP3Cartridge : public cartridge_test::Cartridge
{
  protected:
    void TearDown() override
    {
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        DSPLayout = {};
        Kq7DSP3Reset();
        Cartridge::TearDown();
    }
};

TEST_F(DSP3Cartridge, TheBusReachesTheChip)
{
    cartridge_test::HeaderSpec h;
    h.chipset = 0x05;
    h.mapMode = 0x30;
    h.oldMaker = 0xB2;
    cartridge_test::WriteHeader(cartridge_test::kLoROMHeader, h);
    SetUpCartridge(0x100000, false);
    ASSERT_EQ(Settings.DSPChipType, 3);
    EXPECT_EQ(DSPLayout.maptype, 4u);
    for (void (*reset)() : {Kq7ResetMachine, Kq7WarmResetMachine})
    {
        Kq7ResetMachine();
        EXPECT_EQ(Kq7BusReadByte(0x20C000), kIdle);
        Kq7BusWriteByte(0x06, 0x3F8000);
        Kq7BusWriteByte(0x20, 0xA0BFFF);
        Kq7BusWriteByte(0x10, 0xBF8000);
        EXPECT_EQ(Kq7BusReadByte(0xBFFFFF), kIdle);
        EXPECT_EQ(DSP3.BoardWidth, 32);
        Kq7BusWriteByte(0x10, 0x208000); // an echo under way
        Kq7BusWriteByte(0x00, 0x20C000); // status writes are ignored
        EXPECT_EQ(Kq7BusReadByte(0x20C000), kWords);
        reset();
        EXPECT_EQ(Kq7BusReadByte(0x20C000), kIdle);
        EXPECT_EQ(DSP3.BoardWidth, 0);
    }
}

} // namespace
} // namespace dsp3_test
