// The DSP-1's snapshot block: which decoded blocks are acceptable (every index and count inside its buffer,
// a protocol state the chip can be in), and the block through the snapshot writer and reader of a machine
// with a DSP-1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp1.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/core/chips/dsp_snapshot_fixture.h"
#include "tests/support/snapshot_bytes.h"

namespace dsp1_test
{
namespace
{

// Runs the validity check on hand-filled records, without a machine. Index plus count may reach
// the end of a buffer but not pass it: 512 bytes for parameters and results, 2048 while the
// command is the dump 0x1F. So 504 + 8 is accepted and 2040 + 9 refused.
TEST(DSP1Snapshot, IndexesAndCountsMustStayInsideTheirBuffers)
{
    const struct
    {
        const char* what;
        uint8_t waiting, command;
        // Unsigned 32-bit, so a sum can wrap: 2 + 0xFFFFFFFF gives 1 and 0xFFFFFF00 + 0x100 gives
        // 0, which both look in range. An index past the end is refused even with a count of 0.
        uint32_t inIndex, inCount, outIndex, outCount;
        bool accepted;
    } cases[] = {
        {"reset", 1, 0x00, 0, 0, 0, 0, true},
        {"parameters to the end", 0, 0x02, 500, 12, 0, 0, true},
        {"every parameter byte written", 1, 0x02, 512, 0, 0, 0, true},
        {"results to the end", 1, 0x0A, 0, 0, 504, 8, true},
        {"dump to the end", 1, 0x1F, 0, 0, 2040, 8, true},
        {"dump read whole", 1, 0x1F, 0, 0, 2048, 0, true},
        {"parameter index past the buffer", 1, 0x00, 600, 0, 0, 0, false},
        {"parameters past the buffer", 0, 0x02, 510, 4, 0, 0, false},
        {"results past the buffer", 1, 0x00, 0, 0, 500, 13, false},
        {"results of a dump index past the buffer", 1, 0x00, 0, 0, 1000, 0, false},
        {"dump past the ROM", 1, 0x1F, 0, 0, 2040, 9, false},
        {"parameter count wrapping to fit", 0, 0x02, 2, 0xFFFFFFFFu, 0, 0, false},
        {"result index wrapping to fit", 1, 0x00, 0, 0, 0xFFFFFF00u, 0x100, false},
        {"owed no parameters yet not waiting", 0, 0x00, 4, 0, 0, 0, false},
        {"waiting neither 0 nor 1", 2, 0x00, 0, 4, 0, 0, false},
        {"an alias of the dump held as the command", 1, 0x17, 0, 0, 0, 2, false},
        {"an alias of the raster command held", 1, 0x3A, 0, 0, 0, 8, false},
        {"a byte of 0x40 or more as the command", 1, 0x40, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        SDSP1 d{};
        d.waiting4command = c.waiting;
        d.command = c.command;
        d.in_index = c.inIndex;
        d.in_count = c.inCount;
        d.out_index = c.outIndex;
        d.out_count = c.outCount;
        EXPECT_EQ(Kq7DSP1SnapshotValid(d), c.accepted) << c.what;
    }
}

// A machine with a DSP-1 whose snapshots are handled as uncompressed bytes.
class DSP1SnapshotMachine : public dsp_snapshot_test::DSPSnapshotMachine
{
  protected:
    void SetUp() override
    {
        DSPSnapshotMachine::SetUp();
        Fit(1, {0, 0xC000}, Kq7DSP1Read, Kq7DSP1Write);
    }

    void ClearChip() override { DSP1 = SDSP1{}; }

    // Offset of the first byte after the 11-character block header, or npos when the block is
    // absent; the header's 1449 is the payload length.
    static size_t Payload(const std::string& bytes) { return PayloadAfter(bytes, "DP1:001449:"); }

    // The record with its padding bytes cleared, so that records compare field by field.
    static SDSP1 Fields(const SDSP1& d)
    {
        SDSP1 copy = d;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&copy);
        // Padding holds arbitrary bytes that would upset memcmp. This clears everything between
        // command and in_count, and the next call everything after the two bytes of Op38D, so a
        // field added in either place would be wiped and escape the comparisons.
        std::memset(bytes + offsetof(SDSP1, command) + 1, 0,
                    offsetof(SDSP1, in_count) - offsetof(SDSP1, command) - 1);
        std::memset(bytes + offsetof(SDSP1, Op38D) + 2, 0, sizeof copy - offsetof(SDSP1, Op38D) - 2);
        return copy;
    }
};

// Every field survives a save and a load; the matrices lie row by row interleaved in the block.
TEST_F(DSP1SnapshotMachine, RoundTripKeepsEveryField)
{
    uint8_t* raw = reinterpret_cast<uint8_t*>(&DSP1);
    // The pattern repeats only every 256 bytes, so a field that is lost, shifted or swapped with a
    // neighbour shows up.
    for (size_t i = 0; i < sizeof DSP1; i++)
        raw[i] = static_cast<uint8_t>(i * 7 + 3);
    // The pattern would put the 32-bit indexes far past their buffers and the load would be
    // refused, so the protocol fields get a valid state: parameters 8 + 6, results 5 + 3, and
    // bytes still owed while not waiting.
    DSP1.waiting4command = 0;
    DSP1.command = 0x02;
    DSP1.in_count = 6;
    DSP1.in_index = 8;
    DSP1.out_count = 3;
    DSP1.out_index = 5;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            // Each value names its own place: 0xB012 is matrixB, row 1, column 2.
            DSP1.matrixA[r][c] = static_cast<int16_t>(0xA000 + r * 16 + c);
            DSP1.matrixB[r][c] = static_cast<int16_t>(0xB000 + r * 16 + c);
            DSP1.matrixC[r][c] = static_cast<int16_t>(0xC000 + r * 16 + c);
        }
    const SDSP1 saved = Fields(DSP1);

    const std::string bytes = Save();
    const size_t payload = Payload(bytes);
    ASSERT_NE(payload, std::string::npos);
    for (int r = 0; r < 3; r++)
        for (int m = 0; m < 3; m++)
            for (int c = 0; c < 3; c++)
            {
                // A row takes 18 bytes, 6 from each matrix in turn, and words are stored high byte
                // first. Row 1, column 2 of matrixB lies at 1091 + 18 + 6 + 4 = 1119.
                const size_t at = payload + 1091 + static_cast<size_t>(18 * r + 6 * m + 2 * c);
                const unsigned word =
                    static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]);
                EXPECT_EQ(word, 0xA000u + 0x1000u * m + 16u * r + c) << "row " << r << " matrix " << m;
            }
    // The three matrices fill 54 bytes, so the next field starts at 1091 + 54 = 1145.
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1145]),
              static_cast<uint16_t>(saved.Op00Multiplicand) >> 8);
    // Op38D takes the last two bytes of the 1449.
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1447]), static_cast<uint16_t>(saved.Op38D) >> 8);

    // Wipes the chip first, so that matching fields can only come from the load.
    Kq7DSPReset();
    ASSERT_EQ(Load(bytes), SnapshotLoaded);
    const SDSP1 loaded = Fields(DSP1);
    EXPECT_EQ(std::memcmp(&loaded, &saved, sizeof saved), 0);
}

// Blocks whose indexes would run past a buffer are refused, and the machine stays as it was.
TEST_F(DSP1SnapshotMachine, CraftedBlocksAreRefused)
{
    Kq7DSPWrite(0x1F, 0x8000); // a dump command waiting for its parameter
    const std::string good = Save();
    const size_t payload = Payload(good);
    ASSERT_NE(payload, std::string::npos);
    const struct
    {
        const char* what;
        uint8_t command;
        uint32_t inIndex, outCount, outIndex;
        int result;
    } cases[] = {
        {"parameter index 600", 0x00, 600, 0, 0, SnapshotWrongFormat},
        {"results past 512", 0x00, 0, 13, 500, SnapshotWrongFormat},
        {"dump past 2048", 0x1F, 0, 9, 2040, SnapshotWrongFormat},
        {"dump to 2048", 0x1F, 0, 8, 2040, SnapshotLoaded},
    };
    for (const auto& c : cases)
    {
        std::string bytes = good;
        // Only these four fields are patched, the last three as big-endian 32-bit values. The
        // waiting flag and the owed parameter count stay as saved, so a refusal comes from the
        // patched values.
        bytes[payload + 2] = static_cast<char>(c.command);
        PutBig32(bytes, payload + 7, c.inIndex);
        PutBig32(bytes, payload + 11, c.outCount);
        PutBig32(bytes, payload + 15, c.outIndex);

        Kq7DSPReset();
        // Marks set after the snapshot was taken, to reveal a refused load that had already
        // written to the chip or to RAM.
        DSP1.Op00Result = 0x1234;
        Memory.WorkRAM[0x100] = 0x5A;
        const SDSP1 before = Fields(DSP1);
        EXPECT_EQ(Load(bytes), c.result) << c.what;
        if (c.result == SnapshotLoaded)
        {
            EXPECT_EQ(DSP1.out_index, c.outIndex);
            continue;
        }
        const SDSP1 after = Fields(DSP1);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0) << c.what;
        EXPECT_EQ(Memory.WorkRAM[0x100], 0x5A) << c.what;
    }
}

// A DSP-1 cartridge needs the block; other cartridges write none.
TEST_F(DSP1SnapshotMachine, TheBlockBelongsToDSP1Cartridges)
{
    const std::string bytes = Save();
    const size_t payload = Payload(bytes);
    ASSERT_NE(payload, std::string::npos);
    // Cuts out the whole block, its 11 header bytes as well as its payload.
    const std::string without = bytes.substr(0, payload - 11) + bytes.substr(payload + 1449);
    EXPECT_EQ(Load(without), SnapshotWrongFormat);

    for (uint8_t type : {0, 2, 3, 4})
    {
        // Only the type changes and the hooks stay fitted, so the setting alone decides whether
        // the block is written.
        Settings.DSPChipType = type;
        EXPECT_EQ(Payload(Save()), std::string::npos) << int{type};
    }
}

} // namespace
} // namespace dsp1_test
