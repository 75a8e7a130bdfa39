// The ST011 and ST018 protocols on cartridges that carry them, through the bus.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/chips/seta.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/chips/seta_fixture.h"

namespace seta_test
{
namespace
{

// ---- ST011 ----

class ST011Cartridge : public ChipCartridge
{
  protected:
    // ST011Engaged lies outside the SST011 object, so a fresh object alone would leave it set from
    // the previous test.
    void SetUp() override
    {
        ST011 = SST011{}; // never reset by the machine: each test starts from a fresh chip
        ST011Engaged = 0;
        Load(0xF6, 0x09);
        ASSERT_EQ(Settings.SetaChip, 2);
    }
    uint8_t* Ram() { return Memory.BatteryRAM; }
    // The chip decides by its own state what a byte at address 0 means: a command number while
    // AwaitingCommand is 1, otherwise the next parameter.
    void Command(uint8_t command) { Write(0x680000, command); }
};

TEST_F(ST011Cartridge, AddressOneAlwaysReadsFF)
{
    Write(0x680001, 0x42);
    // The write does reach the RAM. The constant 0xFF is a matter of reading, and the bank makes
    // no difference to it.
    EXPECT_EQ(Ram()[0x0001], 0x42);
    EXPECT_EQ(Read(0x680001), 0xFF);
    EXPECT_EQ(Read(0x600001), 0xFF);
    Write(0x680002, 0x43);
    EXPECT_EQ(Read(0x680002), 0x43);
    EXPECT_EQ(Read(0x6F0002), 0x43) << "the low 16 bits address the RAM";
}

TEST_F(ST011Cartridge, TheFirstWriteEngagesTheChip)
{
    EXPECT_EQ(ST011Engaged, 0);
    Write(0x680123, 0x01);
    EXPECT_EQ(ST011Engaged, 1);
    // Offset 0x123 is not the command address, so the byte engages the chip without being taken as
    // a command or parameter.
    EXPECT_EQ(ST011.AwaitingCommand, 1);
    EXPECT_EQ(Ram()[0x0123], 0x01);
}

TEST_F(ST011Cartridge, ClearingCommandsRepeatOnEveryWriteUntilTheNextCommand)
{
    struct Case
    {
        uint8_t command;
        // Whether the command zeroes the RAM bytes at 0x12C, 0x12D and 0x12E. Commands 6 and 7
        // leave all three alone.
        bool cleared12C, cleared12D, cleared12E;
    };
    for (const Case& c : {Case{4, true, false, true}, Case{5, true, false, true}, Case{14, true, true, false},
                          Case{6, false, false, false}, Case{7, false, false, false}})
    {
        ST011 = SST011{};
        ST011Engaged = 0;
        // Nonzero filler, so that a zero found afterwards is the work of the command.
        std::memset(Ram() + 0x12C, 0x55, 3);
        Command(c.command);
        EXPECT_EQ(Ram()[0x12C] == 0, c.cleared12C) << int(c.command);
        EXPECT_EQ(Ram()[0x12D] == 0, c.cleared12D) << int(c.command);
        EXPECT_EQ(Ram()[0x12E] == 0, c.cleared12E) << int(c.command);
        // Any later write repeats it, even one that writes the cleared byte itself.
        Write(0x68012C, 0x77);
        // The byte is stored first and the clearing follows, which is why 0x77 does not survive
        // under commands 4, 5 and 14.
        EXPECT_EQ(Ram()[0x12C], c.cleared12C ? 0 : 0x77) << int(c.command);
        // Filled again directly in RAM, which triggers nothing. The bus write that follows goes to
        // an unrelated address and must repeat the clearing by itself.
        std::memset(Ram() + 0x12C, 0x66, 3);
        Write(0x680500, 0x01);
        EXPECT_EQ(Ram()[0x12C] == 0, c.cleared12C) << int(c.command);
        EXPECT_EQ(Ram()[0x12D] == 0, c.cleared12D) << int(c.command);
        EXPECT_EQ(Ram()[0x12E] == 0, c.cleared12E) << int(c.command);
    }
    // The next command ends the repetition.
    ST011 = SST011{};
    ST011Engaged = 0;
    Command(4);
    // Command 2 clears none of these bytes but replaces 4 as the current command, and that is
    // enough to stop the repetition even while its parameters are still to come.
    Command(2);
    Ram()[0x12C] = 0x55;
    Write(0x680300, 0x01);
    EXPECT_EQ(Ram()[0x12C], 0x55);
}

TEST_F(ST011Cartridge, UnknownNumbersAreNoCommand)
{
    Command(2); // needs 4
    // These four bytes are parameters, although 1, 2 and 4 are command numbers too. After the
    // fourth the chip awaits a command again with ParamsNeeded still 4, the starting point for the
    // unknown numbers.
    for (uint8_t b : {1, 2, 3, 4})
        Command(b);
    ASSERT_EQ(ST011.AwaitingCommand, 1);
    for (uint8_t unknown : {3, 0, 8, 0xFF})
    {
        Command(unknown);
        EXPECT_EQ(ST011.AwaitingCommand, 1) << int(unknown);
        EXPECT_EQ(ST011.ParamsNeeded, 4u) << int(unknown) << " keeps the last need";
    }
    Ram()[0x12C] = 0x55;
    // If an unknown number had begun to collect parameters, this 4 would be swallowed and 0x12C
    // would keep its 0x55.
    Command(4); // still taken as a command, not as a parameter
    EXPECT_EQ(ST011.CurrentCommand, 4);
    EXPECT_EQ(Ram()[0x12C], 0);
}

TEST_F(ST011Cartridge, CommandsTakeTheirParameterBytesAtAddressZero)
{
    struct Case
    {
        uint8_t command;
        // The number of parameter bytes that must follow before the chip accepts another command.
        uint32_t needs;
    };
    for (const Case& c : {Case{1, 128}, Case{2, 4}})
    {
        ST011 = SST011{};
        ST011Engaged = 0;
        Command(c.command);
        // Stops one byte short, at 127 or 3, so the change of AwaitingCommand can be pinned to the
        // last byte.
        for (uint32_t i = 0; i + 1 < c.needs; i++)
        {
            Command(static_cast<uint8_t>(0x10 + i));
            Write(0x680400, 0x99); // other addresses are no parameters
        }
        EXPECT_EQ(ST011.AwaitingCommand, 0) << int(c.command) << ": one byte short";
        EXPECT_EQ(ST011.ParamsTaken, c.needs - 1);
        Command(0xEE);
        EXPECT_EQ(ST011.AwaitingCommand, 1) << int(c.command) << ": complete";
        EXPECT_EQ(ST011.ParamBytes[0], 0x10);
        EXPECT_EQ(ST011.ParamBytes[c.needs - 1], 0xEE);
        EXPECT_EQ(ST011.CurrentCommand, c.command);
    }
}

TEST_F(ST011Cartridge, NeitherResetNorSnapshotTouchesTheChip)
{
    Command(1);
    Command(0x33);
    const std::string snapshot = Save();
    EXPECT_TRUE(BlockPayload(snapshot, "ST0").empty());
    // Moves the chip on after the snapshot. Had the snapshot carried its state, loading would
    // bring ParamsTaken back to 1.
    Command(0x34);
    Kq7ResetMachine();
    EXPECT_EQ(ST011.ParamsTaken, 2u);
    ASSERT_EQ(Load(snapshot), SnapshotLoaded);
    EXPECT_EQ(ST011.ParamsTaken, 2u);
    EXPECT_EQ(ST011.CurrentCommand, 1);
    EXPECT_EQ(ST011Engaged, 1);
}

// ---- ST018 ----

class ST018Cartridge : public ChipCartridge
{
  protected:
    // As with the ST011, the engaged flag is separate from the chip object and has to be cleared
    // along with it.
    void SetUp() override
    {
        ST018 = SST018{};
        ST018Engaged = 0;
        Load(0xF5);
        ASSERT_EQ(Settings.SetaChip, 3);
    }
    // Bytes shift into CommandWord from the right, so 0x00, 0xFF, 0x00 leaves 0x0000FF00 if the
    // word was zero before.
    void Command(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            Write(0x003804, b);
    }
    // Reading consumes: each read takes one reply while there are any, so the order of calls to
    // this helper matters.
    std::string Replies(int n)
    {
        std::string s;
        for (int i = 0; i < n; i++)
            s += static_cast<char>(Read(0x003804));
        return s;
    }
};

TEST_F(ST018Cartridge, TheHandshakeAnswersTwiceThenThreeTimes)
{
    Command({0x00, 0xFF, 0x00});
    EXPECT_EQ(ST018.ReplyCount, 2u);
    EXPECT_EQ(Replies(2), "\x81\x81");
    // The count has to be checked on its own, because an exhausted reply and a real one both read
    // 0x81.
    EXPECT_EQ(ST018.ReplyCount, 0u) << "empty";
    EXPECT_EQ(Replies(2), "\x81\x81") << "an empty reply reads 0x81";

    Write(0x003802, 0x00);
    EXPECT_EQ(ST018.ReplyCount, 3u);
    EXPECT_EQ(Replies(3), "\x81\x81\x81");
    EXPECT_EQ(ST018.ReplyCount, 0u);
    // Still in the middle of the handshake: the first write to 0x3802 gives three replies but does
    // not yet make the chip accept commands.
    EXPECT_EQ(ST018.AwaitingCommand, 0);

    Write(0x803802, 0x00); // the third step ends the handshake
    EXPECT_EQ(ST018.ReplyCount, 3u);
    EXPECT_EQ(ST018.AwaitingCommand, 1);
}

TEST_F(ST018Cartridge, TheOtherHandshakeCommand)
{
    Command({0x00, 0x01, 0x00});
    EXPECT_EQ(ST018.CommandWord, 0x0100u);
    EXPECT_EQ(ST018.ReplyCount, 2u);
    EXPECT_EQ(Replies(2), "\x81\x81");
}

TEST_F(ST018Cartridge, OtherCommandsAreIgnoredAndTheirBytesStayInTheWord)
{
    Command({0x12, 0x34, 0x56});
    EXPECT_EQ(ST018.AwaitingCommand, 1);
    EXPECT_EQ(ST018.ReplyCount, 0u);
    EXPECT_EQ(Read(0x003804), 0x81);

    // The word is never cleared: its top byte still holds 0x56, so this is no handshake.
    Command({0x00, 0xFF, 0x00});
    // 0x123456 shifted left by three more bytes keeps just the 0x56 at the top. The whole 32-bit
    // word is compared, so this is not 0x0000FF00.
    EXPECT_EQ(ST018.CommandWord, 0x5600FF00u);
    EXPECT_EQ(ST018.ReplyCount, 0u);
    EXPECT_EQ(ST018.AwaitingCommand, 1);
    // Three more bytes push it out.
    Command({0x00, 0xFF, 0x00});
    EXPECT_EQ(ST018.CommandWord, 0xFF00u);
    EXPECT_EQ(ST018.ReplyCount, 2u);
}

TEST_F(ST018Cartridge, OnlyTheStatusAndReplyAddressesAnswer)
{
    Command({0x00, 0xFF, 0x00});
    for (uint32_t address : {0x003000u, 0x003001u, 0x0037FFu, 0x003801u, 0x003802u, 0x003803u, 0x003805u,
                             0x003FFFu, 0x803123u})
    {
        EXPECT_EQ(Read(address), 0) << std::hex << address;
        // A write to 0x3802 would count as a handshake step and replace the two replies, so 0x3900
        // stands in for it. Both addresses that answer, 0x3800 and 0x3804, are left out of the
        // list.
        Write(address == 0x003802 ? 0x003900 : address, 0x5A);
    }
    EXPECT_EQ(Read(0x003800), 0) << "status starts at 0 and writes only clear it";
    EXPECT_EQ(ST018.ReplyCount, 2u) << "those reads took no reply";
    EXPECT_EQ(Memory.BatteryRAM[0x3900], 0x5A) << "written bytes land in the RAM by their low 16 bits";
    EXPECT_EQ(Memory.BatteryRAM[0x3123], 0x5A);
}

TEST_F(ST018Cartridge, ParameterBytesBeyondTheBufferAreCountedNotStored)
{
    // No handshake comes first: parameter bytes are collected in any case. Bytes 512 to 599 are
    // mostly nonzero, so storing them past the end would show in ReplyBytes.
    for (int i = 0; i < 600; i++)
        Write(0x003802, static_cast<uint8_t>(i));
    EXPECT_EQ(ST018.ParamsTaken, 600u);
    EXPECT_EQ(ST018.ParamBytes[511], static_cast<uint8_t>(511));
    for (uint8_t b : ST018.ReplyBytes)
        ASSERT_EQ(b, 0) << "the buffer after the parameters is untouched";
}

TEST_F(ST018Cartridge, NeitherResetNorSnapshotTouchesTheChip)
{
    Command({0x00, 0xFF, 0x00});
    const std::string snapshot = Save();
    Kq7ResetMachine();
    EXPECT_EQ(ST018.ReplyCount, 2u);
    // Read for its effect alone: it moves ReplyIndex to 1, and loading the snapshot must not set
    // it back to 0.
    Read(0x003804);
    ASSERT_EQ(Load(snapshot), SnapshotLoaded);
    EXPECT_EQ(ST018.ReplyIndex, 1u);
    EXPECT_EQ(Replies(2), "\x81\x81");
}

} // namespace
} // namespace seta_test
