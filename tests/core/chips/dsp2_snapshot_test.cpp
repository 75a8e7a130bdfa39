// Snapshots of DSP cartridges without a DSP-1: the DSP-2's block DP2 (which decoded blocks are acceptable,
// the block through the writer and the reader, crafted blocks refused with the machine untouched), and the
// DSP-3, which has no block and is idle after every load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp2.h"
#include "core/chips/dsp3.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/core/chips/dsp_snapshot_fixture.h"
#include "tests/support/snapshot_bytes.h"

namespace dsp2_test
{
namespace
{

TEST(DSP2Snapshot, IndexesCountsAndLengthsMustFit)
{
    const struct
    {
        const char* what;
        int32_t inIndex, inCount, outIndex, outCount, length;
        uint8_t hasLen;
        bool accepted;
    } cases[] = {
        {"reset", 0, 0, 0, 0, 0, 0, true},
        {"every parameter byte in", 512, 512, 0, 0, 0, 0, true},
        {"last result byte next", 0, 0, 511, 512, 255, 1, true},
        {"no result, any index", 0, 0, 9999, 0, 0, 0, true},
        {"parameter index 513", 513, 0, 0, 0, 0, 0, false},
        {"parameter index 600", 600, 0, 0, 0, 0, 0, false},
        {"negative parameter index", -1, 0, 0, 0, 0, 0, false},
        {"parameter count 513", 0, 513, 0, 0, 0, 0, false},
        {"negative parameter count", 0, -2, 0, 0, 0, 0, false},
        {"result count 513", 0, 0, 0, 513, 0, 0, false},
        {"result index at the count", 0, 0, 10, 10, 0, 0, false},
        {"negative result index", 0, 0, -1, 10, 0, 0, false},
        {"negative result count", 0, 0, 0, -4, 0, 0, false},
        {"length 256", 0, 0, 0, 0, 256, 0, false},
        {"length 1000", 0, 0, 0, 0, 1000, 0, false},
        {"negative length", 0, 0, 0, 0, -1, 0, false},
        {"phase flag 2", 0, 0, 0, 0, 0, 2, false},
    };
    for (const auto& c : cases)
    {
        SDSP2 base{};
        base.in_index = c.inIndex;
        base.in_count = c.inCount;
        base.out_index = c.outIndex;
        base.out_count = c.outCount;
        // The length and the flag go into each of their fields in turn.
        for (int field = 0; field < 4; field++)
        {
            SDSP2 d = base;
            int32_t* lengths[4] = {&d.Op05Len, &d.Op06Len, &d.Op0DOutLen, &d.Op0DInLen};
            uint8_t* flags[4] = {&d.Op05HasLen, &d.Op06HasLen, &d.Op0DHasLen, &d.Op0DHasLen};
            *lengths[field] = c.length;
            *flags[field] = c.hasLen;
            EXPECT_EQ(Kq7DSP2SnapshotValid(d), c.accepted) << c.what << ", field " << field;
        }
    }
}

// A machine with a DSP chip whose snapshots are handled as uncompressed bytes.
class DSPSnapshotMachine : public dsp_snapshot_test::DSPSnapshotMachine
{
  protected:
    void SetUp() override
    {
        dsp_snapshot_test::DSPSnapshotMachine::SetUp();
        Fit(2);
    }

    void ClearChip() override { Kq7DSPReset(); }

    static void Fit(uint8_t type)
    {
        if (type == 2)
            dsp_snapshot_test::DSPSnapshotMachine::Fit(2, {3, 0x10000}, Kq7DSP2Read, Kq7DSP2Write);
        else
            dsp_snapshot_test::DSPSnapshotMachine::Fit(type, {4, 0xC000}, Kq7DSP3Read, Kq7DSP3Write);
    }

    static size_t Payload(const std::string& bytes) { return PayloadAfter(bytes, "DP2:001066:"); }

    static uint32_t Big32(const std::string& bytes, size_t at)
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return v;
    }

    static void ExpectSameFields(const SDSP2& a, const SDSP2& b, const char* what)
    {
        EXPECT_EQ(a.waiting4command, b.waiting4command) << what;
        EXPECT_EQ(a.command, b.command) << what;
        EXPECT_EQ(a.in_count, b.in_count) << what;
        EXPECT_EQ(a.in_index, b.in_index) << what;
        EXPECT_EQ(a.out_count, b.out_count) << what;
        EXPECT_EQ(a.out_index, b.out_index) << what;
        EXPECT_EQ(std::memcmp(a.parameters, b.parameters, sizeof a.parameters), 0) << what;
        EXPECT_EQ(std::memcmp(a.output, b.output, sizeof a.output), 0) << what;
        EXPECT_EQ(a.Op05HasLen, b.Op05HasLen) << what;
        EXPECT_EQ(a.Op05Len, b.Op05Len) << what;
        EXPECT_EQ(a.Op05Transparent, b.Op05Transparent) << what;
        EXPECT_EQ(a.Op06HasLen, b.Op06HasLen) << what;
        EXPECT_EQ(a.Op06Len, b.Op06Len) << what;
        EXPECT_EQ(a.Op09Word1, b.Op09Word1) << what;
        EXPECT_EQ(a.Op09Word2, b.Op09Word2) << what;
        EXPECT_EQ(a.Op0DHasLen, b.Op0DHasLen) << what;
        EXPECT_EQ(a.Op0DOutLen, b.Op0DOutLen) << what;
        EXPECT_EQ(a.Op0DInLen, b.Op0DInLen) << what;
    }
};

// Every field survives a save and a load, at the offsets of the block's layout.
TEST_F(DSPSnapshotMachine, DP2RoundTripKeepsEveryField)
{
    for (int i = 0; i < 512; i++)
    {
        DSP2.parameters[i] = static_cast<uint8_t>(i * 7 + 3);
        DSP2.output[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    DSP2.waiting4command = 0;
    DSP2.command = 0x0D;
    DSP2.in_count = 128;
    DSP2.in_index = 5;
    DSP2.out_count = 200;
    DSP2.out_index = 17;
    DSP2.Op05HasLen = 1;
    DSP2.Op05Len = 200;
    DSP2.Op05Transparent = 0x3C;
    DSP2.Op06Len = 7;
    DSP2.Op09Word1 = 0xBEEF;
    DSP2.Op09Word2 = 0x1234;
    DSP2.Op0DHasLen = 1;
    DSP2.Op0DOutLen = 255;
    DSP2.Op0DInLen = 254;
    const SDSP2 saved = DSP2;

    const std::string bytes = Save();
    const size_t payload = Payload(bytes);
    ASSERT_NE(payload, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1]), 0x0D);
    EXPECT_EQ(Big32(bytes, payload + 2), 128u);
    EXPECT_EQ(Big32(bytes, payload + 14), 17u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 18]), saved.parameters[0]);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 530]), saved.output[0]);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1042]), 1);
    EXPECT_EQ(Big32(bytes, payload + 1043), 200u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1047]), 0x3C);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1053]), 0xBE);
    EXPECT_EQ(static_cast<uint8_t>(bytes[payload + 1056]), 0x34);
    EXPECT_EQ(Big32(bytes, payload + 1058), 255u);
    EXPECT_EQ(Big32(bytes, payload + 1062), 254u);

    Kq7DSPReset();
    ASSERT_EQ(Load(bytes), SnapshotLoaded);
    ExpectSameFields(DSP2, saved, "after the load");
    // The restored chip goes on where it was: the result continues from byte 17.
    EXPECT_EQ(Kq7DSPRead(0x8000), saved.output[17]);
}

// Blocks that would index past a buffer or hold impossible lengths are refused; the machine stays as it was.
TEST_F(DSPSnapshotMachine, CraftedDP2BlocksAreRefused)
{
    const std::string good = Save();
    const size_t payload = Payload(good);
    ASSERT_NE(payload, std::string::npos);
    const struct
    {
        const char* what;
        size_t at; // offset in the payload of a 32-bit field, or of a byte with byteValue
        uint32_t value;
        bool oneByte;
        int result;
    } cases[] = {
        {"in_index 600", 6, 600, false, SnapshotWrongFormat},
        {"Op05Len 1000", 1043, 1000, false, SnapshotWrongFormat},
        {"in_count 513", 2, 513, false, SnapshotWrongFormat},
        {"out_count 513", 10, 513, false, SnapshotWrongFormat},
        {"Op0DInLen negative", 1062, 0xFFFFFFFFu, false, SnapshotWrongFormat},
        {"Op06HasLen 2", 1048, 2, true, SnapshotWrongFormat},
        {"in_index 512", 6, 512, false, SnapshotLoaded},
        {"Op05Len 255", 1043, 255, false, SnapshotLoaded},
    };
    for (const auto& c : cases)
    {
        std::string bytes = good;
        if (c.oneByte)
            bytes[payload + c.at] = static_cast<char>(c.value);
        else
            PutBig32(bytes, payload + c.at, c.value);

        Kq7DSPReset();
        for (uint8_t b : {0x09, 0x34, 0x12})
            Kq7DSPWrite(b, 0x8000);
        Memory.WorkRAM[0x100] = 0x5A;
        const SDSP2 before = DSP2;
        EXPECT_EQ(Load(bytes), c.result) << c.what;
        if (c.result == SnapshotLoaded) continue;
        ExpectSameFields(DSP2, before, c.what);
        EXPECT_EQ(Memory.WorkRAM[0x100], 0x5A) << c.what;
    }
}

// A DSP-2 cartridge needs the block; only DSP-2 cartridges write it.
TEST_F(DSPSnapshotMachine, DP2BelongsToDSP2Cartridges)
{
    const std::string bytes = Save();
    const size_t payload = Payload(bytes);
    ASSERT_NE(payload, std::string::npos);
    const std::string without = bytes.substr(0, payload - 11) + bytes.substr(payload + 1066);
    EXPECT_EQ(Load(without), SnapshotWrongFormat);
    for (uint8_t type : {0, 1, 3, 4})
    {
        Settings.DSPChipType = type;
        EXPECT_EQ(Payload(Save()), std::string::npos) << int{type};
    }
}

// A DSP-3 cartridge's snapshot has no DSP block, and any load leaves the DSP-3 idle with a cleared board.
TEST_F(DSPSnapshotMachine, DSP3HasNoBlockAndIsIdleAfterALoad)
{
    Fit(3);
    Kq7DSPWrite(0x06, 0x8000); // a 32 x 16 board
    Kq7DSPWrite(0x20, 0x8000);
    Kq7DSPWrite(0x10, 0x8000);
    Kq7DSPWrite(0x10, 0x8000); // an echo under way, half a word written
    Kq7DSPWrite(0x34, 0x8000);
    ASSERT_EQ(Kq7DSPRead(0xC000), 0x90);
    const std::string bytes = Save();
    for (const char* block : {"DP1:", "DP2:", "DP4:"})
        EXPECT_EQ(bytes.find(block), std::string::npos) << block;

    ASSERT_EQ(Load(bytes), SnapshotLoaded);
    EXPECT_EQ(Kq7DSPRead(0xC000), 0x84);
    EXPECT_EQ(DSP3.DR, 0x0080);
    EXPECT_EQ(DSP3.BoardWidth, 0);
    EXPECT_EQ(DSP3Step, &Kq7DSP3Decode);
}

} // namespace
} // namespace dsp2_test
