// Cheats: the cheat file as read, the file beside the ROM picked up when a cartridge loads, and cheats applied
// to work RAM, to the ROM image and to registers through the bus.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/cheats.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/core/movie/movie_support.h"
#include "tests/support/capture.h"
#include "tests/support/testdata.h"

namespace movie_test
{
namespace
{

// One 28-byte record.
std::string CheatRecord(uint8_t flags, uint8_t newByte, uint32_t address, uint8_t savedByte, const std::string& name)
{
    // Starting from zeros pads a short name with zero bytes up to the end of the record.
    std::string r(28, '\0');
    r[0] = static_cast<char>(flags);
    r[1] = static_cast<char>(newByte);
    // The address is stored in 24 bits, low byte first: 0x7E1234 becomes 34 12 7E. Bits 24 to 31
    // are dropped.
    r[2] = static_cast<char>(address);
    r[3] = static_cast<char>(address >> 8);
    r[4] = static_cast<char>(address >> 16);
    r[5] = static_cast<char>(savedByte);
    r[6] = r[7] = '\x77'; // unused
    // Both lengths are capped at 20, so as many bytes go in as come out and the record stays 28
    // bytes long. A name of 20 or more characters fills bytes 8 to 27 and leaves no terminator.
    r.replace(8, std::min<size_t>(name.size(), 20), name.substr(0, 20));
    return r;
}

// The tests share the global CheatList and fill it in one of two ways: Read takes the path through
// a file and the parser, while Set writes the entries directly. Kq7ApplyOneCheat and
// Kq7ApplyEnabledCheats then work on that list, addressing entries by their index from 0.
class Cheats : public MovieMachine
{
  protected:
    void TearDown() override
    {
        // The list is global, so cheats left in it would still be there for the next test. A count
        // of 0 is enough to empty it; the entries themselves keep their contents.
        CheatList.Count = 0;
        MovieMachine::TearDown();
    }
    // Writes a cheat file and reads it; its result.
    int Read(const std::string& contents)
    {
        const std::string path = home.WriteFile("c.cht", contents);
        return Kq7ReadCheatFile(path);
    }
    // A list of the given entries, enabled and not yet applied.
    static void Set(std::initializer_list<std::pair<uint32_t, uint8_t>> cheats)
    {
        CheatList.Count = 0;
        for (const auto& [address, byte] : cheats)
        {
            CheatEntry& c = CheatList.Entries[CheatList.Count++];
            // Clearing the slot first drops the Saved flag and SavedByte of an earlier use. With
            // Saved left at 1, the next application would not record the byte it replaces.
            c = CheatEntry{};
            c.Address = address;
            c.NewByte = byte;
            c.Enabled = 1;
        }
    }
};

TEST_F(Cheats, TheFileHoldsWholeRecordsOnly)
{
    const std::string one = CheatRecord(0, 1, 0x7E0010, 0, "one");
    struct Case
    {
        const char* what;
        std::string contents;
        uint32_t count;
    };
    std::string many;
    for (int i = 0; i < 151; i++)
        many += CheatRecord(0, static_cast<uint8_t>(i), 0x7E0000 + i, 0, "");
    const Case cases[] = {
        {"empty", "", 0},
        {"a part of a record", one.substr(0, 27), 0},
        {"one record", one, 1},
        {"57 bytes: two records and one over", one + one + "x", 2},
        {"151 records: the list holds 150", many, 150},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A stale count shows that reading replaces the list: the empty file must bring 7 down to
        // 0, not leave it alone.
        CheatList.Count = 7;
        // A file without one whole record still counts as read and returns 1; 0 is the result for
        // a file that is missing.
        EXPECT_EQ(Read(c.contents), 1);
        EXPECT_EQ(CheatList.Count, c.count);
    }
    // Index 149 is the last slot. Its value of 149 shows that record 151, whose byte is 150, was
    // dropped and did not overwrite it.
    EXPECT_EQ(CheatList.Entries[149].NewByte, 149);
    EXPECT_EQ(CheatList.Entries[149].Address, 0x7E0000u + 149);

    // A missing file empties the list.
    EXPECT_EQ(Kq7ReadCheatFile(Path("none.cht")), 0);
    EXPECT_EQ(CheatList.Count, 0u);
}

TEST_F(Cheats, TheFieldsOfARecord)
{
    struct Case
    {
        const char* what;
        std::string record;
        uint32_t address;
        uint8_t newByte, savedByte, enabled, saved;
        const char* name;
    };
    // Bit 2 set means disabled, so Enabled is its inverse, while bit 3 goes to Saved as it is.
    // 0xF3 has both bits clear and gives enabled 1, saved 0; 0x0C has both set and gives enabled
    // 0, saved 1.
    const Case cases[] = {
        {"plain", CheatRecord(0x00, 0x99, 0x7E1234, 0x00, "Lives"), 0x7E1234, 0x99, 0x00, 1, 0, "Lives"},
        {"disabled (bit 2)", CheatRecord(0x04, 0x01, 0x000000, 0x00, "off"), 0x000000, 0x01, 0x00, 0, 0, "off"},
        {"the saved byte valid (bit 3)", CheatRecord(0x08, 0x02, 0xC0FFEE, 0x5A, "kept"), 0xC0FFEE, 0x02, 0x5A, 1, 1,
         "kept"},
        {"unused flag bits", CheatRecord(0xF3, 0x03, 0xFFFFFF, 0x11, ""), 0xFFFFFF, 0x03, 0x11, 1, 0, ""},
        {"a name of 20 characters, unterminated", CheatRecord(0x0C, 0, 0x7F0000, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
         0x7F0000, 0, 0, 0, 1, "ABCDEFGHIJKLMNOPQRST"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Read(c.record), 1);
        ASSERT_EQ(CheatList.Count, 1u);
        const CheatEntry& e = CheatList.Entries[0];
        EXPECT_EQ(e.Address, c.address);
        EXPECT_EQ(e.NewByte, c.newByte);
        EXPECT_EQ(e.SavedByte, c.savedByte);
        EXPECT_EQ(e.Enabled, c.enabled);
        EXPECT_EQ(e.Saved, c.saved);
        // The comparison needs a terminated string, so the entry must add its own zero after a
        // name that fills all 20 bytes of the record.
        EXPECT_STREQ(e.Name, c.name);
    }
}

TEST_F(Cheats, TheFileBesideTheROMIsReadWhenTheCartridgeLoads)
{
    const std::string rom = ReadWholeFile(TestDataPath("roms/homebrew/sdk-examples/likemario.sfc"));
    const std::string romPath = home.WriteFile("games/likemario.sfc", rom);
    // The cheat file has the ROM's folder and base name, with .cht as its extension. The second
    // record is disabled by flag 4 but still takes a place in the list.
    home.WriteFile("games/likemario.cht", CheatRecord(0, 0x42, 0x7E0100, 0, "a") + CheatRecord(4, 0x43, 0x7E0101, 0, "b"));
    int loaded;
    {
        CaptureOutput quiet;
        loaded = Memory.LoadCartridge(romPath);
    }
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(CheatList.Count, 2u);
    EXPECT_STREQ(CheatList.Entries[1].Name, "b");

    // Another cartridge without a cheat file leaves none.
    const std::string other = home.WriteFile("games/other.sfc", rom);
    {
        CaptureOutput quiet;
        // The ROM bytes are the same as before and only the name differs, so the emptied list can
        // only come from the absence of other.cht.
        loaded = Memory.LoadCartridge(other);
    }
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(CheatList.Count, 0u);
}

TEST_F(Cheats, AWorkRAMCheatRemembersTheByteBeforeItsFirstApplication)
{
    Run(10);
    Memory.WorkRAM[0x1F000] = 0x12;
    // Work RAM starts at 0x7E0000 on the bus, so 0x7FF000 is offset 0x1F000 in WorkRAM.
    Set({{0x7FF000, 0x34}});
    const int32_t cycles = CPU.Cycles;
    Kq7ApplyOneCheat(0);
    EXPECT_EQ(Memory.WorkRAM[0x1F000], 0x34);
    EXPECT_EQ(CheatList.Entries[0].SavedByte, 0x12);
    EXPECT_EQ(CheatList.Entries[0].Saved, 1);
    EXPECT_EQ(CPU.Cycles, cycles);

    // Saved is now 1, so the second application writes 0x34 again but does not take 0x56 as the
    // byte to remember.
    Memory.WorkRAM[0x1F000] = 0x56;
    Kq7ApplyOneCheat(0);
    EXPECT_EQ(Memory.WorkRAM[0x1F000], 0x34);
    EXPECT_EQ(CheatList.Entries[0].SavedByte, 0x12);

    // A saved byte from the file is kept as it is.
    Set({{0x7FF001, 0x01}});
    CheatList.Entries[0].Saved = 1;
    CheatList.Entries[0].SavedByte = 0xEE;
    Kq7ApplyOneCheat(0);
    EXPECT_EQ(CheatList.Entries[0].SavedByte, 0xEE);
    EXPECT_EQ(Memory.WorkRAM[0x1F001], 0x01);
}

TEST_F(Cheats, ARomCheatChangesTheImageInMemory)
{
    Run(2);
    const uint8_t original = Kq7BusReadByte(0x00FFE0);
    // The exclusive or with a nonzero value makes the cheat byte differ from the original,
    // whatever the ROM holds at that address.
    const uint8_t cheat = static_cast<uint8_t>(original ^ 0xA5);
    Set({{0x00FFE0, cheat}});
    Kq7ApplyOneCheat(0);
    EXPECT_EQ(CheatList.Entries[0].SavedByte, original);
    EXPECT_EQ(Kq7BusReadByte(0x00FFE0), cheat);
    EXPECT_EQ(Kq7BusReadByte(0x80FFE0), cheat) << "the mirror reads the same image";
    // The ROM is not writable through the bus: the game cannot undo it.
    Kq7BusWriteByte(original, 0x00FFE0);
    EXPECT_EQ(Kq7BusReadByte(0x00FFE0), cheat);
}

TEST_F(Cheats, ARegisterCheatGoesThroughTheBusWithItsSideEffects)
{
    Run(2);
    // The multiplier: writing $4203 starts the product of $4202 and $4203.
    Set({{0x004202, 6}, {0x004203, 7}});
    const int32_t cycles = CPU.Cycles;
    Settings.CheatsEnabled = 1;
    Kq7ApplyEnabledCheats();
    // Applying cheats must cost the machine no time, even when the writes go through the bus.
    EXPECT_EQ(CPU.Cycles, cycles);
    EXPECT_EQ(Memory.RegisterShadow[0x4202], 6);
    EXPECT_EQ(Kq7BusReadByte(0x004216), 42);
    EXPECT_EQ(Kq7BusReadByte(0x004217), 0);
}

TEST_F(Cheats, EnabledCheatsAreAppliedAtEveryFrameEndWhileCheatsAreOn)
{
    Run(10);
    Set({{0x7FF010, 0x11}, {0x7FF011, 0x22}});
    CheatList.Entries[1].Enabled = 0;
    Memory.WorkRAM[0x1F010] = Memory.WorkRAM[0x1F011] = 0;

    Settings.CheatsEnabled = 0;
    Run(1);
    EXPECT_EQ(Memory.WorkRAM[0x1F010], 0);
    // Saved still being 0 shows that the cheat was not applied at all during this frame.
    EXPECT_EQ(CheatList.Entries[0].Saved, 0);

    Settings.CheatsEnabled = 1;
    for (int i = 0; i < 3; i++)
    {
        // The cheat's byte is overwritten before each frame, so finding 0x11 afterwards proves a
        // new application every time and not a leftover of the first.
        Memory.WorkRAM[0x1F010] = 0x99;
        Run(1);
        EXPECT_EQ(Memory.WorkRAM[0x1F010], 0x11);
    }
    EXPECT_EQ(CheatList.Entries[0].SavedByte, 0x99) << "the byte before the first application";
    EXPECT_EQ(Memory.WorkRAM[0x1F011], 0) << "a disabled cheat";
    EXPECT_EQ(CheatList.Entries[1].Saved, 0);
}

} // namespace
} // namespace movie_test
