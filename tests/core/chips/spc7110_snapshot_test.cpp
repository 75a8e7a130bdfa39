// Block "S71": every field saved and restored, the decompressor's ring across a save and a load, and crafted
// blocks that would take the chip outside its tables or the image refused with the machine untouched.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/rtc.h"
#include "core/chips/spc7110.h"
#include "core/snapshot.h"
#include "tests/core/chips/rtc_fixture.h"
#include "tests/core/chips/spc7110_fixture.h"

namespace spc7110_test
{
namespace
{

using Bytes = std::vector<uint8_t>;

class SPC7110State : public SPC7110Cartridge
{
  protected:
    void SetUp() override
    {
        Insert(4 * MiB, true);
        FillData(77);
    }
    std::string S71(const std::string& snapshot) { return seta_test::BlockPayload(snapshot, "S71"); }
    // The chip's state as the block codes it.
    std::string ChipState()
    {
        // The encoder reads SPC7110Snapshot, not the live chip, so this call must come first to
        // bring that copy up to date.
        Kq7SPC7110PreSave();
        std::string out(static_cast<size_t>(SnapshotPayloadSize(SnapshotFields_S71.data(), SnapshotFields_S71.size(), 7)), '\0');
        EncodeSnapshotFields(&SPC7110Snapshot, SnapshotFields_S71.data(), SnapshotFields_S71.size(),
                             reinterpret_cast<uint8_t*>(out.data()));
        return out;
    }
    Bytes ReadPort(size_t count)
    {
        Bytes out(count);
        for (uint8_t& b : out)
            b = ReadRegister(0x4800);
        return out;
    }
    static void Put32(std::string& payload, size_t at, uint32_t v)
    {
        // Multi-byte fields are stored high byte first, so 64 becomes 00 00 00 40.
        for (int i = 0; i < 4; i++)
            payload[at + i] = static_cast<char>(v >> (24 - 8 * i));
    }
};

TEST_F(SPC7110State, EveryFieldComesBack)
{
    SSPC7110& c = SPC7110;
    // The registers get different values, none of them 0, so a field that is dropped or swapped
    // with another shows in the comparison.
    uint8_t n = 1;
    for (uint8_t* r : {&c.r4801, &c.r4802, &c.r4803, &c.r4804, &c.r4805, &c.r4806, &c.r4807, &c.r4808, &c.r4809,
                       &c.r480a, &c.r480b, &c.r480c, &c.r4811, &c.r4812, &c.r4813, &c.r4814, &c.r4815, &c.r4816,
                       &c.r4817, &c.r4818, &c.r481x, &c.r4820, &c.r4821, &c.r4822, &c.r4823, &c.r4824, &c.r4825,
                       &c.r4826, &c.r4827, &c.r4828, &c.r4829, &c.r482a, &c.r482b, &c.r482c, &c.r482d, &c.r482e,
                       &c.r482f, &c.r4830, &c.r4831, &c.r4832, &c.r4833, &c.r4834, &c.r4840, &c.r4841, &c.r4842})
        *r = n++;
    // The two latches are set opposite ways, so exchanging them would be noticed.
    c.r4814_latch = true;
    c.r4815_latch = false;
    // Several values sit at the top of what a load accepts: this window is at the last data-ROM
    // byte, the clock index is 15, the read position 63 and the highest context row 52.
    c.dx_offset = 0x100000 + 0x2FFFFF;
    c.ex_offset = 0x123456;
    c.fx_offset = 0x100000;
    c.rtc_state = 3;
    c.rtc_mode = 0x0C;
    c.rtc_index = 15;
    SPC7110Decomp& d = c.decomp;
    d.decomp_mode = 2;
    d.decomp_offset = 0xFEDCBA98;
    for (int i = 0; i < SPC7110Decomp::kRingSize; i++)
        d.decomp_buffer[i] = static_cast<uint8_t>(0xC0 ^ i);
    // The three ring values agree with each other: from read position 63 round to write position
    // 17 in a ring of 64 is 18 bytes.
    d.decomp_buffer_rdoffset = 63;
    d.decomp_buffer_wroffset = 17;
    d.decomp_buffer_length = 18;
    for (int i = 0; i < SPC7110Decomp::kContexts; i++)
        d.context[i] = {static_cast<uint8_t>(52 - i), static_cast<uint8_t>(i & 1)};
    const std::string before = ChipState();

    const std::string saved = Save();
    EXPECT_EQ(S71(saved), before);
    // The chip is moved well away from the saved state first; if the state did not differ, a load
    // that did nothing would pass.
    Kq7SPC7110Reset();
    d.Start(0, 0, 0);
    ASSERT_NE(ChipState(), before);
    ASSERT_EQ(Load(saved), SnapshotLoaded);
    EXPECT_EQ(ChipState(), before);
    EXPECT_TRUE(c.r4814_latch);
    EXPECT_FALSE(c.r4815_latch);
    EXPECT_EQ(d.context[7].index, 45);
    EXPECT_EQ(d.decomp_buffer[5], 0xC5);
}

TEST_F(SPC7110State, ImmediateLoadContinuesTheStreamUnchanged)
{
    for (uint8_t mode : {0, 1, 2})
    {
        SCOPED_TRACE(int(mode));
        // Taken in one run before the stream starts, since Decode uses the same decompressor. The
        // save and load after 10 bytes must leave no seam in it.
        const Bytes reference = Decode(mode, 0x2345, 0, 10 + 256);
        StartEntry(0x0400, 0, mode, 0x2345, 0);
        EXPECT_EQ(ReadPort(10), Bytes(reference.begin(), reference.begin() + 10));
        ASSERT_EQ(Load(Save()), SnapshotLoaded);
        EXPECT_EQ(ReadPort(256), Bytes(reference.begin() + 10, reference.end()));
    }
}

// After reading on, a load serves the saved ring first; the next refill decodes with the restored contexts and
// stream position, and the coder as the running program left it (the coder is not saved).
TEST_F(SPC7110State, LoadServesTheSavedRingThenTheRunningCoder)
{
    for (uint8_t mode : {0, 1, 2})
    {
        SCOPED_TRACE(int(mode));
        const Bytes reference = Decode(mode, 0x8888, 0, 32);
        StartEntry(0x0400, 0, mode, 0x8888, 0);
        // Ten bytes out of a refill of 32 leave 22 in the ring, and those are what the load has to
        // bring back.
        ReadPort(10);
        const std::string saved = Save();
        SPC7110Decomp::Context savedContexts[SPC7110Decomp::kContexts];
        std::memcpy(savedContexts, SPC7110.decomp.context, sizeof savedContexts);
        const uint32_t savedOffset = SPC7110.decomp.decomp_offset;
        ReadPort(100); // the coder has now made 128 bytes
        ASSERT_EQ(Load(saved), SnapshotLoaded);
        EXPECT_EQ(ReadPort(22), Bytes(reference.begin() + 10, reference.end()));
        const Bytes tail = ReadPort(32);

        // The same coder state, the saved contexts and stream position, an empty ring.
        SPC7110Decomp& d = SPC7110.decomp;
        // Skipping 128 bytes brings the coder to where the 110 bytes read above had left it, four
        // refills of 32. It also changes the contexts and the stream position, so the saved ones
        // are put in afterwards.
        d.Start(mode, 0x8888, 128);
        std::memcpy(d.context, savedContexts, sizeof savedContexts);
        d.decomp_offset = savedOffset;
        // An empty ring makes the next ReadByte refill with the values just put in; leftover bytes
        // would come from the old ones.
        EXPECT_EQ(d.decomp_buffer_length, 0);
        Bytes expected(32);
        for (uint8_t& b : expected)
            b = d.ReadByte();
        EXPECT_EQ(tail, expected);
    }
}

TEST_F(SPC7110State, CraftedBlocksAreRefusedWithTheMachineUntouched)
{
    StartEntry(0x0400, 0, 1, 0x1111, 0);
    ReadPort(5);
    const std::string saved = Save();
    const std::string good = S71(saved);
    // The offsets below hold only for this layout, so the size is pinned first. The 32 contexts
    // are the last 64 bytes: the row of context n is at 155 + 2n and its invert byte at 156 + 2n,
    // which ends at 219.
    ASSERT_EQ(good.size(), 219u);
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        bool word; // a 4-byte field, else 1 byte
    };
    const Case cases[] = {
        {"read position 64", 143, 64, true},
        {"read position -1", 143, 0xFFFFFFFF, true},
        {"write position 64", 147, 64, true},
        {"ring length 33", 151, 33, true},
        {"ring length -1", 151, 0xFFFFFFFF, true},
        {"context 0 row 53", 155, 53, false},
        {"context 31 row 255", 155 + 62, 255, false},
        {"context 3 invert 2", 156 + 6, 2, false},
        {"D0 window past the data ROM", 44, 0x100000 + 3 * MiB, true},
        {"E0 window before it", 48, 0x0FFFFF, true},
        {"F0 window negative", 52, 0x80000000, true},
        {"clock index 16", 67, 16, true},
        {"clock index -1", 67, 0xFFFFFFFF, true},
    };
    // The chip now differs from the saved block, so even a refused load that had copied only some
    // fields would change ChipState.
    ReadPort(40);
    SPC7110.r4820 = 0x99;
    const std::string state = ChipState();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string payload = good;
        if (c.word)
            Put32(payload, c.at, c.value);
        else
            payload[c.at] = static_cast<char>(c.value);
        EXPECT_EQ(Load(seta_test::ReplacePayload(saved, "S71", payload)), SnapshotWrongFormat);
        EXPECT_EQ(ChipState(), state);
    }
    // The edges that are allowed.
    std::string payload = good;
    // Each value is the last one inside a limit tested above: 63 against 64, 32 against 33, row 52
    // against 53, index 15 against 16. The window goes to 0x3FFFFF, the last byte of the data ROM.
    Put32(payload, 143, 63);
    Put32(payload, 151, 32);
    payload[155] = 52;
    Put32(payload, 44, 0x100000 + 3 * MiB - 1);
    Put32(payload, 67, 15);
    EXPECT_EQ(Load(seta_test::ReplacePayload(saved, "S71", payload)), SnapshotLoaded);
    EXPECT_EQ(SPC7110.dx_offset, 0x100000 + 3 * MiB - 1);
}

// A cartridge without a data ROM accepts only windows at its start.
class SPC7110StateNoDataROM : public SPC7110State
{
  protected:
    void SetUp() override { Insert(MiB); }
};

TEST_F(SPC7110StateNoDataROM, WindowsMustBeAtTheStart)
{
    const std::string saved = Save();
    std::string payload = S71(saved);
    EXPECT_EQ(Load(saved), SnapshotLoaded);
    // Offset 48 is the E0 window. With no data ROM even one byte past 0x100000 is refused, while
    // the unchanged block loads.
    Put32(payload, 48, 0x100001);
    EXPECT_EQ(Load(seta_test::ReplacePayload(saved, "S71", payload)), SnapshotWrongFormat);
}

// The clock record travels in block CLK, which catches nothing up itself: loading the chip's block brings the
// clock up to the host's time, as a game sees after a load.
class SPC7110ClockState : public SPC7110State
{
  protected:
    void SetUp() override
    {
        // The test clock is set before the cartridge goes in, so the load in Insert already runs
        // on it and not on the host's real time.
        rtc_test::HostNow = kNow;
        rtc_test::UseTestHostClock(true);
        SPC7110State::SetUp();
    }
    void TearDown() override
    {
        rtc_test::UseTestHostClock(false);
        // RTCData is shared by the whole process, so it is cleared to keep this time out of later
        // tests.
        std::memset(RTCData, 0, sizeof RTCData);
        SPC7110State::TearDown();
    }
    static constexpr int64_t kNow = 1'700'000'000;
};

TEST_F(SPC7110ClockState, LoadCatchesTheClockUp)
{
    using rtc_test::ClockTime;
    using rtc_test::Layout;
    rtc_test::PutTime(Layout::SPC7110, {2023, 11, 14, 12, 34, 45, 2});
    rtc_test::PutStamp(static_cast<int32_t>(kNow));
    const std::string saved = Save();

    // A different time is put in after the save, so the result can only come from the loaded
    // record plus the elapsed time: 12:34:45 and 75 s make 12:36:00.
    rtc_test::PutTime(Layout::SPC7110, {1999, 1, 1, 0, 0, 0, 5});
    rtc_test::HostNow = kNow + 75;
    ASSERT_EQ(Load(saved), SnapshotLoaded);
    EXPECT_EQ(rtc_test::GetTime(Layout::SPC7110), (ClockTime{2023, 11, 14, 12, 36, 0, 2})) << "75 s later";
    // The stamp has to move along with the time, or the next catch-up would add the same 75 s
    // again.
    EXPECT_EQ(rtc_test::GetStamp(), static_cast<int32_t>(kNow + 75));
}

} // namespace
} // namespace spc7110_test
