// The DSP-4's snapshot block: which decoded blocks are acceptable, the block's layout and round trip
// through the snapshot writer and reader (also in the middle of a road), and crafted blocks refused with
// the machine untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp4.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/core/chips/dsp_snapshot_fixture.h"
#include "tests/support/snapshot_bytes.h"

namespace dsp4_test
{
namespace
{

// Checks the DSP-4's saved state at two levels. The plain test hands hand-built records straight
// to Kq7DSP4SnapshotValid, while the machine tests save a real snapshot, edit or cut its bytes,
// and load it back. Fields gives the state to compare, and Payload finds where the block's data
// starts, so expected offsets are relative to that point. The tests that restore a state reset the
// chip between save and load, so a match can only come from the snapshot.
TEST(DSP4Snapshot, IndexesAndCountsMustStayInsideTheirBuffers)
{
    // Accepted and refused rows sit on both sides of each limit: result count 512 passes and 513
    // fails, high-table word 16 passes and 17 fails. A result index above its count is accepted,
    // but a negative one is not. With waiting at 0 the parameter index must be below the count, so
    // 20 of 44 passes and 4 of 4 fails.
    const struct
    {
        const char* what;
        uint8_t waiting;
        int32_t inIndex, inCount, outIndex, outCount;
        int16_t oamIndex, oamBits;
        bool accepted;
    } cases[] = {
        {"reset", 1, 0, 0, 0, 0, 0, 0, true},
        {"a step owed bytes", 0, 20, 44, 0, 0, 0, 0, true},
        {"a finished step", 1, 44, 44, 10, 10, 0, 0, true},
        {"results to the end", 1, 0, 0, 0, 512, 0, 0, true},
        {"results read past the count", 1, 0, 0, 900, 0, 0, 0, true},
        {"a full high table", 1, 0, 0, 0, 0, 16, 0, true},
        {"the last bits of a word", 1, 0, 0, 0, 0, 15, 14, true},
        {"parameter index 600", 1, 600, 600, 0, 0, 0, 0, false},
        {"parameter index past the count", 1, 10, 4, 0, 0, 0, 0, false},
        {"negative parameter index", 1, -2, 4, 0, 0, 0, 0, false},
        {"parameter count past the buffer", 0, 0, 513, 0, 0, 0, 0, false},
        {"a step owed no bytes", 0, 4, 4, 0, 0, 0, 0, false},
        {"result count past the buffer", 1, 0, 0, 0, 513, 0, 0, false},
        {"negative result count", 1, 0, 0, 0, -1, 0, 0, false},
        {"negative result index", 1, 0, 0, -1, 4, 0, 0, false},
        {"high-table word 17", 1, 0, 0, 0, 0, 17, 0, false},
        {"high-table word 20", 1, 0, 0, 0, 0, 20, 0, false},
        {"negative high-table word", 1, 0, 0, 0, 0, -1, 0, false},
        {"odd high-table bit", 1, 0, 0, 0, 0, 0, 3, false},
        {"high-table bit 16", 1, 0, 0, 0, 0, 0, 16, false},
        {"negative high-table bit", 1, 0, 0, 0, 0, 0, -2, false},
    };
    for (const auto& c : cases)
    {
        // The record starts zeroed, so a refusal can come only from the values set below.
        SDSP4 d{};
        d.waiting4command = c.waiting;
        d.in_index = c.inIndex;
        d.in_count = c.inCount;
        d.out_index = c.outIndex;
        d.out_count = c.outCount;
        d.OAM_index = c.oamIndex;
        d.OAM_bits = c.oamBits;
        EXPECT_EQ(Kq7DSP4SnapshotValid(d), c.accepted) << c.what;
    }
}

// The bytes of every field of the block, in table order: records compare by them, padding aside.
std::vector<uint8_t> Fields(const SDSP4& d)
{
    std::vector<uint8_t> bytes;
    const auto* raw = reinterpret_cast<const uint8_t*>(&d);
    for (int32_t i = 0; i < static_cast<int32_t>(SnapshotFields_DP4.size()); i++)
    {
        const SnapshotField& f = SnapshotFields_DP4.data()[i];
        // The size of a FieldInt entry is already in bytes. For the other types it is an element
        // count, one byte each for FieldBytes and two bytes otherwise.
        const int32_t width = f.type == FieldInt ? f.size : f.size * (f.type == FieldBytes ? 1 : 2);
        bytes.insert(bytes.end(), raw + f.offset, raw + f.offset + width);
    }
    return bytes;
}

// A machine with a DSP-4 whose snapshots are handled as uncompressed bytes.
class DSP4SnapshotMachine : public dsp_snapshot_test::DSPSnapshotMachine
{
  protected:
    void SetUp() override
    {
        DSPSnapshotMachine::SetUp();
        // This must follow the base SetUp, because Fit ends by resetting the chip through the
        // hooks it has just installed.
        Fit(4, {5, 0xC000}, Kq7DSP4Read, Kq7DSP4Write);
    }

    void ClearChip() override { DSP4 = SDSP4{}; }

    // The header is 11 characters long and carries the payload length, 1297. A change to the
    // block's size has to be made here and in the offsets used below.
    static size_t Payload(const std::string& bytes) { return PayloadAfter(bytes, "DP4:001297:"); }

    static void Write(uint8_t byte) { Kq7DSPWrite(byte, 0x8000); }
    static void WriteWord(int word)
    {
        // The chip takes words low byte first, whereas the snapshot block stores them high byte
        // first.
        Write(static_cast<uint8_t>(word));
        Write(static_cast<uint8_t>(word >> 8));
    }
    static std::vector<uint8_t> ReadAll()
    {
        std::vector<uint8_t> bytes;
        // Reading the last result byte must bring out_count to 0, or this loop would not end.
        while (DSP4.out_count != 0)
            bytes.push_back(Kq7DSPRead(0x8000));
        return bytes;
    }
};

// Every field survives a save and a load; the lanes' arrays lie interleaved by lane in the block.
TEST_F(DSP4SnapshotMachine, RoundTripKeepsEveryField)
{
    uint8_t* raw = reinterpret_cast<uint8_t*>(&DSP4);
    // Multiplying by 7 gives 256 different values before the pattern repeats, so a field restored
    // from a nearby wrong offset shows up.
    for (size_t i = 0; i < sizeof DSP4; i++)
        raw[i] = static_cast<uint8_t>(i * 7 + 3);
    // The pattern would leave these fields out of range and the load would be refused. The
    // replacements are valid but not zero; with waiting at 0, index 2 must stay below count 6.
    DSP4.waiting4command = 0;
    DSP4.in_count = 6;
    DSP4.in_index = 2;
    DSP4.out_count = 5;
    DSP4.out_index = 3;
    DSP4.OAM_index = 7;
    DSP4.OAM_bits = 6;
    int16_t(*lanes[])[2][2] = {&DSP4.poly_clipLf, &DSP4.poly_clipRt, &DSP4.poly_ptr, &DSP4.poly_raster,
                               &DSP4.poly_top,    &DSP4.poly_bottom, &DSP4.poly_cx};
    for (int f = 0; f < 7; f++)
        for (int i = 0; i < 2; i++)
            for (int k = 0; k < 2; k++)
                (*lanes[f])[i][k] = static_cast<int16_t>(0x1000 * (f + 1) + 0x10 * i + k);
    const std::vector<uint8_t> saved = Fields(DSP4);

    const std::string bytes = Save();
    const size_t payload = Payload(bytes);
    ASSERT_NE(payload, std::string::npos);
    for (int i = 0; i < 2; i++)
        for (int f = 0; f < 7; f++)
            for (int k = 0; k < 2; k++)
            {
                // A lane takes 28 bytes, which is seven fields of two 16-bit words. Field 2, lane
                // 1, element 1 is therefore at 1131 + 28 + 8 + 2 = 1169.
                const size_t at = payload + 1131 + static_cast<size_t>(28 * i + 4 * f + 2 * k);
                const unsigned word =
                    static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]);
                EXPECT_EQ(word, 0x1000u * (f + 1) + 0x10u * i + k) << "lane " << i << " field " << f;
            }
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1047]), static_cast<uint8_t>(DSP4.Logic));
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1228]), 7); // OAM_index, big-endian
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1296]), static_cast<uint8_t>(DSP4.OAM_Row[31]));

    Kq7DSPReset();
    ASSERT_EQ(Load(bytes), SnapshotLoaded);
    EXPECT_EQ(Fields(DSP4), saved);
}

// A load in the middle of a road, halfway through a slice's parameters, goes on as the chip would have.
TEST_F(DSP4SnapshotMachine, ARoadGoesOnAfterALoad)
{
    Write(0x01);
    Write(0x00);
    // These 22 words are the 44 parameter bytes of the opening step.
    for (int w :
         {0x0000, 394, 200, 100, 10, 20, 0x0000, 40, 128, 0x1000, 0, 0, 0, 0, 0, 0x4000, 0, 0, 0, 2, 1, 5})
        WriteWord(w);
    EXPECT_EQ(ReadAll().size(), 28u);
    WriteWord(0x3C00); // the next distance: from line 197 up to 184
    // Three of six bytes are sent, so the save falls between the two halves of the second word.
    Write(0x00);       // half of the slice's block
    Write(0x00);
    Write(0x00);
    const std::string bytes = Save();

    // Run once on the undisturbed chip and once after the load, so both get the same remaining
    // bytes: the second word's high half, then the word 5.
    auto finish = []
    {
        for (uint8_t b : {0x00, 0x05, 0x00})
            Write(b);
        return ReadAll();
    };
    const std::vector<uint8_t> expected = finish();
    // Ten fixed bytes plus six for each of the 13 lines from 197 to 184.
    ASSERT_EQ(expected.size(), 10u + 6u * 13u);
    const std::vector<uint8_t> after = Fields(DSP4);

    Kq7DSPReset();
    ASSERT_EQ(Load(bytes), SnapshotLoaded);
    EXPECT_EQ(DSP4.in_index, 3);
    EXPECT_EQ(finish(), expected);
    EXPECT_EQ(Fields(DSP4), after);
}

// Blocks whose indexes would run past an area are refused, and the machine stays as it was.
TEST_F(DSP4SnapshotMachine, CraftedBlocksAreRefused)
{
    const std::string good = Save();
    const size_t payload = Payload(good);
    ASSERT_NE(payload, std::string::npos);
    const struct
    {
        const char* what;
        size_t offset;
        int width;
        uint32_t value;
        int result;
    } cases[] = {
        {"parameter index 600", 8, 4, 600, SnapshotWrongFormat},
        {"parameter count 513", 4, 4, 513, SnapshotWrongFormat},
        {"result count 513", 12, 4, 513, SnapshotWrongFormat},
        {"negative result index", 16, 4, 0xFFFFFFFFu, SnapshotWrongFormat},
        {"high-table word 20", 1227, 2, 20, SnapshotWrongFormat},
        {"odd high-table bit", 1229, 2, 5, SnapshotWrongFormat},
        {"high-table word 16", 1227, 2, 16, SnapshotLoaded},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        PutBig(bytes, payload + c.offset, c.value, c.width);

        Kq7DSPReset();
        // Marks set after the good save: a load that copied anything over them before refusing
        // would be noticed.
        DSP4.world_x = 0x12345678;
        DSP4.OAM_Row[3] = 9;
        Memory.WorkRAM[0x100] = 0x5A;
        const std::vector<uint8_t> before = Fields(DSP4);
        EXPECT_EQ(Load(bytes), c.result);
        if (c.result == SnapshotLoaded)
        {
            EXPECT_EQ(DSP4.OAM_index, 16);
            continue;
        }
        EXPECT_EQ(Fields(DSP4), before);
        EXPECT_EQ(Memory.WorkRAM[0x100], 0x5A);
    }
}

// A DSP-4 cartridge needs the block; other cartridges write none.
TEST_F(DSP4SnapshotMachine, TheBlockBelongsToDSP4Cartridges)
{
    const std::string bytes = Save();
    const size_t payload = Payload(bytes);
    ASSERT_NE(payload, std::string::npos);
    // Cuts out the whole block, its 11 header bytes and 1297 payload bytes, and leaves the rest of
    // the snapshot joined up.
    const std::string without = bytes.substr(0, payload - 11) + bytes.substr(payload + 1297);
    EXPECT_EQ(Load(without), SnapshotWrongFormat);

    for (uint8_t type : {0, 1, 2, 3})
    {
        // Only the chip type changes here; the DSP-4 hooks stay installed, so the type alone
        // decides whether the block is written.
        Settings.DSPChipType = type;
        EXPECT_EQ(Payload(Save()), std::string::npos) << int{type};
    }
}

} // namespace
} // namespace dsp4_test
