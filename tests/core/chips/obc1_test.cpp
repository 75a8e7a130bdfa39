// The OBC1 on a cartridge that carries it: the window registers through the bus, the pointer queries that
// keep the CPU from fetching the window as plain memory, the reset, and the snapshot blocks.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/obc1.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/chips/seta_fixture.h"

namespace seta_test
{
namespace
{

// Each test runs on a freshly loaded cartridge and compares two views of the same bytes: Read and
// Write go through the bus, while Ram() looks straight at the chip's memory. An address
// 0x6000-0x7FFF in a mapped bank is RAM offset address - 0x6000, so register 0x7FF0 has its own
// byte at 0x1FF0.
class OBC1Cartridge : public ChipCartridge
{
  protected:
    void SetUp() override
    {
        Load(0x25);
        // A fatal failure here keeps the test body from running, so no test checks OBC1 behaviour
        // on a cartridge that was not set up with the chip.
        ASSERT_EQ(Settings.HasOBC1, 1);
    }
    uint8_t* Ram() { return Memory.OBC1RAM; }
};

TEST_F(OBC1Cartridge, ResetFillsTheRamAndSelectsTheLastEntryOfTheFirstTable)
{
    for (uint32_t i = 0; i < 0x2000; i++)
        ASSERT_EQ(Ram()[i], 0xFF) << i;
    // These agree with the 0xFF fill: a 0xFF in 0x7FF5 has bit 0 set and selects 0x1800, and a
    // 0xFF in 0x7FF6 gives entry 0x7F and shift (0xFF & 3) * 2 = 6. Record and register bytes
    // therefore start out consistent.
    EXPECT_EQ(OBC1.basePtr, 0x1800);
    EXPECT_EQ(OBC1.address, 0x7F);
    EXPECT_EQ(OBC1.shift, 6);
    EXPECT_EQ(Read(0x007FF0), 0xFF);
    EXPECT_EQ(Read(0x007FF4), 0xFF);
    // Entry 127 of the table at 0x1800 and its high-table byte.
    Ram()[0x19FC] = 0x12;
    // An entry has four bytes, so entry 127 starts at 0x1800 + 4 * 127 = 0x19FC and its last byte
    // is at 0x19FF.
    Ram()[0x19FF] = 0x34;
    // Four entries share a high-table byte: 0x1800 + 0x200 + 127 / 4 = 0x1A1F.
    Ram()[0x1A1F] = 0x56;
    EXPECT_EQ(Read(0x007FF0), 0x12);
    EXPECT_EQ(Read(0x007FF3), 0x34);
    EXPECT_EQ(Read(0x007FF4), 0x56);
}

// The entry is the byte without bit 7, and the shift is twice its low two bits. 0x86 gives entry 6
// and shift 2 * 2 = 4; 0x80 gives entry 0 and shift 0.
TEST_F(OBC1Cartridge, EntrySelectTakesSevenBitsAndTheShiftFromTheLowTwo)
{
    struct Case
    {
        uint8_t byte;
        uint16_t address, shift;
    };
    for (const Case& c : {Case{0x05, 5, 2}, Case{0x86, 6, 4}, Case{0x00, 0, 0}, Case{0xFF, 127, 6},
                          Case{0x80, 0, 0}, Case{0x7B, 123, 6}})
    {
        Write(0x007FF6, c.byte);
        EXPECT_EQ(OBC1.address, c.address) << int(c.byte);
        EXPECT_EQ(OBC1.shift, c.shift) << int(c.byte);
        // The read returns the byte as written, with the bit 7 that the address field drops, so it
        // cannot be rebuilt from the record.
        EXPECT_EQ(Read(0x007FF6), c.byte) << "reads back";
    }
}

TEST_F(OBC1Cartridge, TableSelectTakesBitZeroOnly)
{
    struct Case
    {
        uint8_t byte;
        uint16_t base;
    };
    // 0x02 and 0xFF have other bits set to show that these do not matter: bit 0 clear selects
    // 0x1C00, bit 0 set selects 0x1800.
    for (const Case& c : {Case{0x02, 0x1C00}, Case{0x03, 0x1800}, Case{0x00, 0x1C00}, Case{0xFF, 0x1800}})
    {
        // The write goes through bank 0x80 and the read below through bank 0x00, so the register
        // is also shown to be the same one in both.
        Write(0x807FF5, c.byte);
        EXPECT_EQ(OBC1.basePtr, c.base) << int(c.byte);
        EXPECT_EQ(Read(0x007FF5), c.byte) << "reads back";
    }
}

TEST_F(OBC1Cartridge, EntryBytesGoToTheSelectedEntryAndStayAtTheWindowAddressToo)
{
    struct Case
    {
        uint8_t table, entry;
        uint32_t first; // RAM offset of the entry's first byte
    };
    // The offset is the table base plus four times the entry: entry 5 of the table at 0x1C00
    // starts at 0x1C00 + 0x14 = 0x1C14. Entries 0 and 127 are the two ends of a table.
    for (const Case& c : {Case{0x01, 0, 0x1800}, Case{0x00, 5, 0x1C14}, Case{0x01, 127, 0x19FC},
                          Case{0x00, 127, 0x1DFC}})
    {
        Write(0x007FF5, c.table);
        Write(0x007FF6, c.entry);
        for (uint8_t k = 0; k < 4; k++)
        {
            // The four bytes of an entry get different values, so a transfer to the wrong byte
            // shows. The sum is cut to eight bits: entry 127 starts with 0x11F, stored as 0x1F.
            const uint8_t value = static_cast<uint8_t>(0xA0 + c.entry + k);
            Write(0x007FF0 + k, value);
            EXPECT_EQ(Ram()[c.first + k], value) << int(c.entry) << "+" << int(k);
            EXPECT_EQ(Ram()[0x1FF0 + k], value) << "own byte";
            EXPECT_EQ(Read(0x807FF0 + k), value);
        }
    }
}

// The shift chosen by the entry says which two bits are replaced; the other six must survive.
// Entry 0x13 has shift 6, so writing 1 turns 0xA5 (10 10 01 01) into 0x65 (01 10 01 01). Entry
// 0x12 has shift 4, so writing 3 gives 0xB5.
TEST_F(OBC1Cartridge, HighBitsReplaceTheirTwoBitsAndReadAsTheWholeByte)
{
    struct Case
    {
        uint8_t entry;    // its low two bits give the shift
        uint8_t written;  // only the low two bits count
        uint8_t expected; // from 0xA5
    };
    // Entries 16-19 share the high-table byte 0x200 + 4 of the table at 0x1800.
    for (const Case& c : {Case{0x13, 0x01, 0x65}, Case{0x13, 0xFE, 0xA5}, Case{0x12, 0x03, 0xB5},
                          Case{0x11, 0x02, 0xA9}, Case{0x10, 0x02, 0xA6}, Case{0x10, 0xFC, 0xA4}})
    {
        Write(0x007FF5, 0x01);
        Write(0x007FF6, c.entry);
        // All the entries used here land on the same byte, for example 0x1A00 + 0x13 / 4 = 0x1A04.
        const uint32_t high = 0x1800 + 0x200 + (c.entry & 0x7F) / 4;
        // The byte is planted again for each case because the previous case changed it.
        Ram()[high] = 0xA5;
        Write(0x007FF4, c.written);
        EXPECT_EQ(Ram()[high], c.expected) << "entry " << int(c.entry) << " byte " << int(c.written);
        EXPECT_EQ(Read(0x007FF4), c.expected);
        EXPECT_EQ(Ram()[0x1FF4], c.written) << "own byte";
    }
}

// The addresses lie at the start of the RAM and on both sides of the registers, 0x7FEF and 0x7FF7.
// Writing through one bank and reading through another shows that the mirrors share one RAM.
TEST_F(OBC1Cartridge, PlainBytesAreRamThroughTheBusAndItsMirrors)
{
    Write(0x006000, 0x11);
    Write(0x3F7FEF, 0x22);
    Write(0xBF7FF7, 0x33);
    EXPECT_EQ(Ram()[0x0000], 0x11);
    EXPECT_EQ(Ram()[0x1FEF], 0x22);
    EXPECT_EQ(Ram()[0x1FF7], 0x33);
    EXPECT_EQ(Read(0x806000), 0x11);
    EXPECT_EQ(Read(0x207FEF), 0x22);
    EXPECT_EQ(Read(0x007FF7), 0x33);
}

TEST_F(OBC1Cartridge, PointerQueriesLeaveOutTheSevenWindowAddresses)
{
    // The range takes in two plain addresses on each side of the window, so a window that is one
    // address too wide or too narrow fails.
    for (uint32_t offset = 0x7FEE; offset <= 0x7FF8; offset++)
        for (uint32_t bank : {0x00u, 0x80u})
        {
            const uint32_t address = bank << 16 | offset;
            const bool window = offset >= 0x7FF0 && offset <= 0x7FF6;
            uint8_t* host = Kq7GetHostPointer(address);
            const uintptr_t base = Kq7GetFetchBase(address);
            if (window)
            {
                EXPECT_EQ(host, nullptr) << std::hex << address;
                EXPECT_EQ(base, 0u) << std::hex << address;
            }
            else
            {
                EXPECT_EQ(host, Ram() + (offset - 0x6000)) << std::hex << address;
                // The fetch base is meant to have the 16-bit offset added to it, so it lies 0x6000
                // below the RAM. The comparison is made on integers because that base is not a
                // pointer into the array.
                EXPECT_EQ(base + offset, reinterpret_cast<uintptr_t>(Ram() + (offset - 0x6000))) << std::hex << address;
            }
        }
}

// The OBC record as a big-endian payload.
std::string RecordPayload(uint16_t address, uint16_t basePtr, uint16_t shift)
{
    std::string s;
    // The order of the fields is the order in the block. Entry 41, table 0x1C00 and shift 2 become
    // the bytes 00 29 1C 00 00 02.
    for (uint16_t v : {address, basePtr, shift})
    {
        s += static_cast<char>(v >> 8);
        s += static_cast<char>(v);
    }
    return s;
}

TEST_F(OBC1Cartridge, SnapshotCarriesTheRecordAndTheRam)
{
    Write(0x007FF5, 0x00);
    Write(0x007FF6, 0x29); // entry 41, shift 2
    Write(0x007FF0, 0x5A);
    Write(0x006100, 0x77);
    const std::string snapshot = Save();
    EXPECT_EQ(BlockPayload(snapshot, "OBC"), RecordPayload(41, 0x1C00, 2));
    ASSERT_EQ(BlockPayload(snapshot, "OBM").size(), 8192u);

    // All three record fields and the RAM byte are changed after the save, so a load that restores
    // nothing cannot pass.
    Write(0x007FF5, 0x01);
    Write(0x007FF6, 0x03);
    Write(0x006100, 0x00);
    ASSERT_EQ(Load(snapshot), SnapshotLoaded);
    EXPECT_EQ(OBC1.address, 41);
    EXPECT_EQ(OBC1.basePtr, 0x1C00);
    EXPECT_EQ(OBC1.shift, 2);
    EXPECT_EQ(Ram()[0x0100], 0x77);
    EXPECT_EQ(Ram()[0x1C00 + 4 * 41], 0x5A);
    EXPECT_EQ(Read(0x007FF0), 0x5A);
    // The register's own byte lies in the RAM at 0x1FF6, so it comes back with the OBM block and
    // not with the record.
    EXPECT_EQ(Read(0x007FF6), 0x29);
}

TEST_F(OBC1Cartridge, SnapshotRecordsThatReachOutsideTheRamAreRefused)
{
    Write(0x007FF6, 0x29);
    const std::string snapshot = Save();
    const SOBC1 before = OBC1;
    std::string ram(reinterpret_cast<const char*>(Ram()), 0x2000);

    struct Case
    {
        uint16_t address, basePtr, shift;
        bool accepted;
    };
    // The first row breaks all three fields and the other refused rows break one each: an entry
    // above 127, a base that is neither table, or a shift other than 0, 2, 4 or 6. The accepted
    // rows are the two ends of the valid range.
    for (const Case& c : {Case{200, 0x1900, 3, false}, Case{128, 0x1800, 0, false}, Case{0, 0x1900, 0, false},
                          Case{0, 0x2000, 0, false}, Case{0, 0x1800, 3, false}, Case{0, 0x1800, 8, false},
                          Case{127, 0x1C00, 6, true}, Case{0, 0x1800, 0, true}})
    {
        Write(0x006000, 0xEE); // changed after the save: a refused load keeps it, an accepted one restores it
        const std::string crafted = ReplacePayload(snapshot, "OBC", RecordPayload(c.address, c.basePtr, c.shift));
        const int result = Load(crafted);
        if (c.accepted)
        {
            EXPECT_EQ(result, SnapshotLoaded) << c.address << " " << c.basePtr << " " << c.shift;
            EXPECT_EQ(OBC1.address, c.address);
            EXPECT_EQ(OBC1.basePtr, c.basePtr);
            EXPECT_EQ(OBC1.shift, c.shift);
            EXPECT_EQ(Ram()[0], 0xFF);
            // Puts the saved record back, so that a following refused row can still be compared
            // with the copy taken before the loop.
            Load(snapshot);
        }
        else
        {
            EXPECT_EQ(result, SnapshotWrongFormat) << c.address << " " << c.basePtr << " " << c.shift;
            EXPECT_EQ(std::memcmp(&OBC1, &before, sizeof OBC1), 0) << "record untouched";
            EXPECT_EQ(Ram()[0], 0xEE) << "RAM untouched";
        }
    }
}

TEST_F(OBC1Cartridge, SnapshotWithoutTheBlocksIsRefusedForAnOBC1Cartridge)
{
    const std::string snapshot = Save();
    std::string without = snapshot;
    size_t length = BlockPayload(snapshot, "OBM").size();
    const size_t at = snapshot.find("OBM:");
    ASSERT_NE(at, std::string::npos);
    // Header and payload go together, so the blocks that follow still begin where a reader expects
    // a header.
    without.erase(at, kSnapshotBlockHeaderBytes + length);
    EXPECT_EQ(Load(without), SnapshotWrongFormat);
}

} // namespace
} // namespace seta_test
