// The SA-1's part of a snapshot: its blocks round trip with the bank and window maps the registers select,
// the flags bit carried over a load, a version-6 file's timer taken from the register file, and the
// refusal of a block whose indexes or modes are out of range.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/chips/sa1.h"
#include "core/cart/memmap.h"
#include "core/snapshot.h"
#include "core/snapshot_blocks.h"
#include "tests/core/chips/sa1_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/snapshot_bytes.h"

namespace sa1_test
{
namespace
{

// ---- Snapshots as bytes ----

struct RawBlock
{
    std::string name;
    size_t payload = 0; // offset in the uncompressed snapshot
    // Payload bytes only; the block's own header is not counted.
    size_t length = 0;
};

// Walks the snapshot from the end of the file header, stepping from one block header to the next
// by the length each one states. The walk ends when fewer bytes than a block header remain, so an
// empty body gives an empty list.
std::vector<RawBlock> Blocks(const std::string& bytes)
{
    std::vector<RawBlock> blocks;
    size_t at = kSnapshotHeaderBytes;
    while (at + kSnapshotBlockHeaderBytes <= bytes.size())
    {
        RawBlock b;
        b.name = bytes.substr(at, 3);
        size_t length = 0;
        // A length field has two forms. One that starts with '-' holds the length as four
        // big-endian binary bytes at offsets 6 to 9, so 00 01 02 03 reads as 0x10203, 66051.
        // Otherwise it is six decimal digits, and std::stoul throws if they don't start with a
        // number.
        if (bytes[at + 4] == '-')
            for (int i = 6; i < 10; i++)
                length = length << 8 | static_cast<uint8_t>(bytes[at + i]);
        else
            length = std::stoul(bytes.substr(at + 4, 6));
        b.payload = at + kSnapshotBlockHeaderBytes;
        b.length = length;
        blocks.push_back(b);
        at = b.payload + length;
    }
    return blocks;
}

// Writes the decimal form of a block header, which Blocks reads back: a three-letter name and
// length 60 give the name, then ":000060:". Lengths must stay at or below 999999, since a seventh
// digit would shift the payload against the fixed header size.
std::string Header(const std::string& name, size_t length)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s:%06zu:", name.c_str(), length);
    return text;
}

// The snapshot rebuilt block by block: each payload through edit (name, payload) -> new payload.
template <class Edit> std::string Rebuild(const std::string& bytes, const std::string& header, Edit edit)
{
    std::string out = header;
    for (const RawBlock& b : Blocks(bytes))
    {
        // A copy, so edit may change the size as well as the bytes.
        std::string payload = bytes.substr(b.payload, b.length);
        // False from edit leaves the whole block out of the result, header included.
        if (!edit(b.name, payload))
            continue;
        // The length is taken after the edit, so a payload that shrank or grew still leads the
        // reader to the next block.
        out += Header(b.name, payload.size()) + payload;
    }
    return out;
}

// The payload a version-6 writer would have made from a version-7 one: version-7-only rows dropped, rows
// that only version 6 held written as zeros.
std::string ToVersion6(const SnapshotField* table, int32_t rows, const std::string& payload)
{
    std::string out;
    // Position in the version-7 payload, which is the layout the input has whatever the output
    // becomes.
    size_t at = 0;
    for (int32_t i = 0; i < rows; i++)
    {
        const SnapshotField& f = table[i];
        const size_t size6 = static_cast<size_t>(SnapshotPayloadSize(&f, 1, 6));
        const size_t size7 = static_cast<size_t>(SnapshotPayloadSize(&f, 1, 7));
        if (SnapshotFieldInVersion(f, 6))
            out += SnapshotFieldInVersion(f, 7) ? payload.substr(at, size7) : std::string(size6, '\0');
        // Moves by the version-7 size even when the row was not copied; otherwise a row dropped
        // from version 6 would shift every later row onto the wrong bytes.
        at += size7;
    }
    return out;
}

// Fixture for snapshots of an SA-1 machine: each test gets its own temporary home, and Save and
// Load go through one file in it.
class Snapshot : public SA1Machine
{
protected:
    TempHome home;

    void SetUp() override
    {
        // The sound unit is created before the machine's own setup and destroyed after its
        // teardown, so it exists for as long as the machine does.
        ASSERT_EQ(Kq7CreateAPU(), 1); // the snapshot carries the sound unit's state
        Kq7OpenSoundOutput(2132, 0);
        SA1Machine::SetUp();
    }
    void TearDown() override
    {
        SA1Machine::TearDown();
        Kq7DestroyAPU();
    }

    std::string Path() const { return home.Path() + "/state.frz"; }

    std::string Save() { return snapshot_bytes::Save(Path()); }

    int Load(const std::string& bytes) { return snapshot_bytes::Load(Path(), bytes); }

    // A state worth saving: banks switched, both windows moved, the SA-1 running from a switched bank.
    static void BankSwitchedState()
    {
        Write(0x2220, 4);
        Write(0x2221, 5);
        Write(0x2222, 6);
        Write(0x2223, 7);
        Write(0x2224, 3);
        Write(0x2225, 0x85);
        // Selects the bitmap format that the round-trip test later expects as VirtualBitmapFormat
        // 2.
        Write(0x223F, 0x80);
        // Low and high byte of the horizontal timer position: 0x21 and 0x01 make the 0x0121
        // expected after the load.
        Write(0x2212, 0x21);
        Write(0x2213, 0x01);
        // Bank $C2 starts 0x20000 into the region at $C0:0000, so $C2:1234 is offset 0x21234 in
        // the selected 1 MB page. With page 4 that is 0x421234 in the ROM image.
        Memory.ROMImage[4 * 0x100000 + 0x21234] = kSTP; // $C2:1234 through page 4
        Kq7SA1SetProgramCounter(0xC21234);
        // Leaves a 16-bit accumulator with 8-bit index registers, the M0X1 tables that the load
        // has to select again.
        Mode(false, false, true);
        Run();
        SA1Registers.A.W = 0x8123;
        SA1Registers.DB = 0x7E;
        // Has to agree with DB: the same bank moved up 16 bits.
        SA1.ShiftedDB = 0x7E0000;
        SA1.Carry = 1;
        // Zero holds a result rather than the flag, so 0 here means the Z flag is set.
        SA1.Zero = 0;
        SA1.Negative = 0x80;
        SA1.Overflow = 1;
        // Wider than 32 bits, so a sum cut to 32 bits on the way through the file would show.
        SA1.sum = 0x12345678ABull;
        SA1.op1 = 0x1111;
        SA1.arithmetic_op = 2;
        SA1.variable_bit_pos = 9;
        SA1.in_char_dma = 3;
        SA1.Cycles = 345;
        SA1.PrevCycles = 300;
        SA1.HCounter = 901;
        SA1.VCounter = 77;
        SA1.PrevHCounter = 890;
        SA1.TimerIRQLastState = 1;
        // Bit 1 is clear on purpose: the flags test can then tell a bit kept from before the load
        // from one read out of the file.
        SA1.Flags = 0x1001;
    }
};

// Pins the byte layout of the SA1 block. Each offset is the sum of the version-7 sizes of the rows
// before it, so a row added, removed or resized in the middle moves the later ones and fails here.
TEST_F(Snapshot, TheBlocksHaveTheirRowsAtTheFormatsOffsets)
{
    struct Case
    {
        const char* name;
        int32_t offset;
    } cases[] = {{"ShiftedPB", 0}, {"Flags", 8},           {"WaitingForInterrupt", 12}, {"overflow", 13},
                 {"op1", 15},      {"arithmetic_op", 19},  {"sum", 23},                 {"VirtualBitmapFormat", 31},
                 {"Cycles", 33},   {"TimerIRQLastState", 41}, {"HTimerIRQPos", 42},    {"PrevHCounter", 50},
                 {"MemSpeed", 52}, {"MemSpeedx2", 56}};
    for (const Case& c : cases)
    {
        int32_t at = 0;
        // Stays -1 when no version-7 row has the name, which no expected offset matches.
        int32_t found = -1;
        for (int32_t i = 0; i < SnapshotFields_SA1.size(); i++)
        {
            const SnapshotField& f = SnapshotFields_SA1.data()[i];
            if (!SnapshotFieldInVersion(f, 7))
                continue;
            if (std::string(f.name.text) == c.name)
                found = at;
            at += SnapshotPayloadSize(&f, 1, 7);
        }
        EXPECT_EQ(found, c.offset) << c.name;
    }
}

TEST_F(Snapshot, ABankSwitchedStateLoadsToTheSameMapsAndFetchPointer)
{
    BankSwitchedState();
    // A full copy, pointers and maps included. They can be compared after the load because the
    // memory they point into belongs to the same running process.
    SSA1 saved = SA1;
    const SRegisters savedRegisters = SA1Registers;
    std::vector<uintptr_t> mainRead(Memory.ReadMap, Memory.ReadMap + kBlockCount);
    uint8_t* const mainWindow = Memory.BWRAM;
    const std::string bytes = Save();

    // Another state: the reset's maps, the SA-1 elsewhere.
    Kq7ResetMachine();
    Code(0x000300, {kNOP});
    // Block 0xC21 covers $C2:1000 to $C2:1FFF. It must differ after the reset, or the map
    // comparisons below would pass without the load doing anything.
    ASSERT_NE(SA1.ReadMap[0xC21], saved.ReadMap[0xC21]);

    ASSERT_EQ(Load(bytes), 1);
    EXPECT_EQ(0, std::memcmp(SA1.ReadMap, saved.ReadMap, sizeof SA1.ReadMap));
    EXPECT_EQ(0, std::memcmp(SA1.WriteMap, saved.WriteMap, sizeof SA1.WriteMap));
    EXPECT_EQ(std::vector<uintptr_t>(Memory.ReadMap, Memory.ReadMap + kBlockCount), mainRead);
    EXPECT_EQ(Memory.BWRAM, mainWindow);
    EXPECT_EQ(SA1.BWRAM, saved.BWRAM);
    EXPECT_EQ(SA1.FetchPointer, saved.FetchPointer);
    EXPECT_EQ(SA1.MemSpeed, saved.MemSpeed);
    // The tables are pointers chosen by the register widths, so they have to be derived again from
    // the loaded status.
    EXPECT_EQ(SA1.OpTable, SA1OpTableM0X1);
    EXPECT_EQ(SA1.OpLengths, OpLengthM0X1);
    EXPECT_EQ(SA1.VirtualBitmapFormat, 2);
    EXPECT_EQ(SA1Registers.FullPC, savedRegisters.FullPC);
    EXPECT_EQ(SA1Registers.A.W, 0x8123);
    // 0xD7 is N 0x80, V 0x40, X 0x10, I 0x04, Z 0x02 and C 0x01. N, V, Z and C come from the
    // separate flag fields set before the save, with Z set because Zero is 0; M, 0x20, is clear
    // for the 16-bit accumulator.
    EXPECT_EQ(SA1Registers.P.W, 0x00D7) << "the flag bytes packed in as it was written";
    EXPECT_EQ(SA1.Carry, 1);
    EXPECT_EQ(SA1.Zero, 0);
    EXPECT_EQ(SA1.Negative, 0x80);
    EXPECT_EQ(SA1.Overflow, 1);
    EXPECT_EQ(SA1.ShiftedPB, 0xC20000u);
    EXPECT_EQ(SA1.ShiftedDB, 0x7E0000u);
    EXPECT_EQ(SA1.sum, saved.sum);
    EXPECT_EQ(SA1.op1, saved.op1);
    EXPECT_EQ(SA1.arithmetic_op, 2u);
    EXPECT_EQ(SA1.variable_bit_pos, 9);
    EXPECT_EQ(SA1.in_char_dma, 3);
    EXPECT_EQ(SA1.Cycles, 345);
    EXPECT_EQ(SA1.PrevCycles, 300);
    EXPECT_EQ(SA1.HCounter, 901);
    EXPECT_EQ(SA1.VCounter, 77);
    EXPECT_EQ(SA1.PrevHCounter, 890);
    EXPECT_EQ(SA1.HTimerIRQPos, 0x0121);
    EXPECT_EQ(SA1.TimerIRQLastState, 1);
    EXPECT_EQ(Reg(0x2220), 4) << "the register file travels in the machine's own block";
    // Puts the restored fetch pointer and maps to use instead of only comparing them.
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.FullPC, 0xC21234u) << "the STP from page 4";
}

// The result is the file's flags with bit 1 replaced by the one held before the load: 0x1001
// loaded over 0x05 stays 0x1001, and over 0xFFFFFFFF becomes 0x1003.
TEST_F(Snapshot, OnlyBit1OfTheFlagsBeforeALoadIsKept)
{
    struct Case
    {
        uint32_t before; // SA1.Flags when the file is loaded
        uint32_t after;
    } cases[] = {{0x02, 0x1003}, {0x05, 0x1001}, {0xFFFFFFFF, 0x1003}};
    BankSwitchedState();
    const std::string bytes = Save();
    for (const Case& c : cases)
    {
        SA1.Flags = c.before;
        ASSERT_EQ(Load(bytes), 1);
        EXPECT_EQ(SA1.Flags, c.after) << std::hex << c.before;
    }
}

TEST_F(Snapshot, AVersion6FileTakesItsTimerPositionsFromTheRegisterFile)
{
    BankSwitchedState();
    // Reg changes the stored byte without going through Write, so the latched positions don't
    // follow it.
    Reg(0x2212) = 0x34; // as stored, apart from the position a $2302 read latched
    Reg(0x2213) = 0x02;
    Reg(0x2214) = 0x0B;
    Reg(0x2215) = 0x01;
    // Differs from the registers' 0x0234, so the check after the load shows which of the two was
    // used.
    SA1.HTimerIRQPos = 0x0005;
    const std::string v7 = Save();
    std::string header = v7.substr(0, kSnapshotHeaderBytes);
    // The version is the four digits at offset 9 of the file header.
    header.replace(9, 4, "0006");
    // Blocks described by a field table are cut down to their version-6 rows; the others pass
    // through unchanged. Returning true keeps every block.
    const std::string v6 = Rebuild(v7, header, [](const std::string& name, std::string& payload) {
        for (const SnapshotBlock& b : Kq7SnapshotBlocks())
            if (b.fields && name == b.name)
                payload = ToVersion6(b.fields, b.rows, payload);
        return true;
    });
    // Confirms that the rebuilt file still parses from the first block on.
    ASSERT_EQ(Blocks(v6).front().name, "NAM");

    ASSERT_EQ(Load(v6), 1);
    EXPECT_EQ(SA1.HTimerIRQPos, 0x0234);
    EXPECT_EQ(SA1.VTimerIRQPos, 0x010B);
    // An OR is zero only when each of its operands is, so one check covers them all.
    EXPECT_EQ(SA1.Cycles | SA1.PrevCycles, 0);
    EXPECT_EQ(SA1.HCounter | SA1.VCounter | SA1.PrevHCounter, 0);
    EXPECT_EQ(SA1.TimerIRQLastState, 0);
    EXPECT_EQ(SA1.MemSpeed, CPU.FastROMSpeed) << "the post-load takes the speeds of the program counter";
    EXPECT_EQ(SA1.sum, 0x12345678ABull) << "the rows of version 6 are read";
    EXPECT_EQ(SA1.variable_bit_pos, 9);
    EXPECT_EQ(SA1Registers.FullPC, 0xC21234u);
}

TEST_F(Snapshot, BlocksOutOfRangeOrMissingAreRefusedAndNothingChanges)
{
    BankSwitchedState();
    const std::string bytes = Save();
    struct Case
    {
        const char* name;
        // Offsets follow the layout pinned by the first test. Numbers are stored high byte first:
        // arithmetic_op fills bytes 19 to 22, so 4 in byte 22 makes the value 4, while 1 in byte
        // 19 makes at least 0x1000000.
        size_t at;     // byte of the SA1 payload changed
        uint8_t value;
        bool drop;     // the block left out instead
        const char* block;
    } cases[] = {
        {"in_char_dma 8", 14, 8, false, "SA1"},
        {"variable_bit_pos 16", 32, 16, false, "SA1"},
        {"arithmetic_op 4", 22, 4, false, "SA1"},
        {"arithmetic_op above 0xFFFFFF", 19, 1, false, "SA1"},
        {"VirtualBitmapFormat 3", 31, 3, false, "SA1"},
        {"no SA1 block", 0, 0, true, "SA1"},
        {"no SAR block", 0, 0, true, "SAR"},
    };
    // Another state the refused files must leave alone.
    Kq7ResetMachine();
    Code(0x000300, {kNOP});
    // Whole structures are kept as raw bytes, so a refused load that touched any field, pointer or
    // map entry is noticed. One copy serves all the cases because none of them may change
    // anything.
    std::vector<uint8_t> before(sizeof SA1), registersBefore(sizeof SA1Registers);
    std::memcpy(before.data(), &SA1, sizeof SA1);
    std::memcpy(registersBefore.data(), &SA1Registers, sizeof SA1Registers);
    for (const Case& c : cases)
    {
        const std::string edited = Rebuild(bytes, bytes.substr(0, kSnapshotHeaderBytes),
                                           [&c](const std::string& name, std::string& payload) {
                                               if (name != c.block)
                                                   return true;
                                               if (c.drop)
                                                   return false;
                                               payload[c.at] = static_cast<char>(c.value);
                                               return true;
                                           });
        EXPECT_EQ(Load(edited), -1) << c.name;
        EXPECT_EQ(0, std::memcmp(&SA1, before.data(), sizeof SA1)) << c.name;
        EXPECT_EQ(0, std::memcmp(&SA1Registers, registersBefore.data(), sizeof SA1Registers)) << c.name;
    }
    // The control: the same rebuild without an edit loads, so the refusals above come from the
    // edits and not from Rebuild.
    EXPECT_EQ(Load(Rebuild(bytes, bytes.substr(0, kSnapshotHeaderBytes),
                           [](const std::string&, std::string&) { return true; })),
              1)
        << "the file as written loads";
}

// Calls the check directly on a decoded structure, trying both sides of each limit: 7 and 8, 15
// and 16, 3 and 4. Bitmap formats are a set rather than a range, so 3 is refused although 2 and 4
// pass.
TEST_F(Snapshot, ADecodedBlockIsCheckedForItsIndexesAndModes)
{
    struct Case
    {
        const char* name;
        void (*change)(SSA1&);
        bool valid;
    } cases[] = {
        {"as saved", [](SSA1&) {}, true},
        {"seven buffered loads", [](SSA1& s) { s.in_char_dma = 7; }, true},
        {"eight buffered loads", [](SSA1& s) { s.in_char_dma = 8; }, false},
        {"bit position 15", [](SSA1& s) { s.variable_bit_pos = 15; }, true},
        {"bit position 16", [](SSA1& s) { s.variable_bit_pos = 16; }, false},
        {"arithmetic mode 3", [](SSA1& s) { s.arithmetic_op = 3; }, true},
        {"arithmetic mode 4", [](SSA1& s) { s.arithmetic_op = 4; }, false},
        {"arithmetic mode from a negative number", [](SSA1& s) { s.arithmetic_op = 0xFFFFFFFF; }, false},
        {"bitmap format 0", [](SSA1& s) { s.VirtualBitmapFormat = 0; }, true},
        {"bitmap format 2", [](SSA1& s) { s.VirtualBitmapFormat = 2; }, true},
        {"bitmap format 4", [](SSA1& s) { s.VirtualBitmapFormat = 4; }, true},
        {"bitmap format 3", [](SSA1& s) { s.VirtualBitmapFormat = 3; }, false},
        {"bitmap format 8", [](SSA1& s) { s.VirtualBitmapFormat = 8; }, false},
    };
    for (const Case& c : cases)
    {
        SSA1 decoded = SA1;
        // Starts each case from an accepted format, so only the case's own change decides the
        // outcome.
        decoded.VirtualBitmapFormat = 4;
        c.change(decoded);
        EXPECT_EQ(Kq7SA1SnapshotValid(decoded), c.valid) << c.name;
    }
}

TEST_F(Snapshot, AVersion6ConversionResetsTheTimerFields)
{
    // Nonzero start values, so the zeros expected below can only come from the conversion.
    SA1.Cycles = SA1.PrevCycles = 900;
    SA1.TimerIRQLastState = 1;
    SA1.HCounter = SA1.VCounter = SA1.PrevHCounter = 77;
    SA1.MemSpeed = 6;
    SA1.MemSpeedx2 = 12;
    Reg(0x2212) = 0x34;
    Reg(0x2213) = 0x01;
    Reg(0x2214) = 0x0A;
    Reg(0x2215) = 0x00;
    // Called without a load, so the results are those of the conversion alone, before any
    // post-load step.
    Kq7SA1ConvertVersion6();
    EXPECT_EQ(SA1.Cycles, 0);
    EXPECT_EQ(SA1.PrevCycles, 0);
    EXPECT_EQ(SA1.TimerIRQLastState, 0);
    EXPECT_EQ(SA1.HCounter | SA1.VCounter | SA1.PrevHCounter, 0);
    // High byte from $2213 and low byte from $2212: 0x01 and 0x34 give 0x0134. The vertical
    // position pairs $2215 and $2214 the same way.
    EXPECT_EQ(SA1.HTimerIRQPos, 0x0134);
    EXPECT_EQ(SA1.VTimerIRQPos, 0x000A);
    // Both speeds are replaced, 6 by 8 and 12 by 16, and the second stays twice the first.
    EXPECT_EQ(SA1.MemSpeed, 8);
    EXPECT_EQ(SA1.MemSpeedx2, 16);
}

} // namespace
} // namespace sa1_test
