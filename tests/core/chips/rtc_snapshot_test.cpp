// Snapshot blocks SRT (the S-RTC port) and CLK (the clock record): what they hold, the catch-up after a load,
// and the files that lack them.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/chips/rtc.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/chips/rtc_fixture.h"
#include "tests/core/chips/seta_fixture.h"

namespace rtc_test
{
namespace
{

constexpr int64_t kNow = 1'700'000'000;
const ClockTime kSet{2023, 11, 14, 12, 34, 45, 2};

using seta_test::BlockPayload;

std::string Record()
{
    // The bytes include control registers and stamp, so comparing two records covers more than the
    // time.
    return std::string(reinterpret_cast<const char*>(RTCData), kRTCDataSize);
}

TEST_F(SnapshotMachine, SRTCBlocksRoundTripAndTheClockCatchesUp)
{
    Settings.HasSRTC = 1;
    Kq7SRTCInit();
    HostNow = kNow;
    PutTime(Layout::SRTC, kSet);
    PutStamp(static_cast<int32_t>(kNow));
    SRTC = {SRTCWrite, 5};
    const std::string saved = Save();
    // The block is two 32-bit numbers, high byte first: mode 3 and index 5. The length is given
    // because the text contains zero bytes and would otherwise end at the first.
    EXPECT_EQ(BlockPayload(saved, "SRT"), std::string("\0\0\0\3\0\0\0\5", 8));
    EXPECT_EQ(BlockPayload(saved, "CLK"), Record());

    // Port and time are changed so that the values checked below can only come from the file.
    SRTC = {SRTCIdle, -1};
    PutTime(Layout::SRTC, {1999, 1, 1, 0, 0, 0, 5});
    // Setting the host clock ahead before the load makes the catch-up visible: 12:34:45 plus 42 s
    // is 12:35:27.
    HostNow = kNow + 42;
    ASSERT_EQ(Load(saved), SnapshotLoaded);
    EXPECT_EQ(SRTC.rtc_mode, SRTCWrite);
    EXPECT_EQ(SRTC.rtc_index, 5);
    EXPECT_EQ(GetTime(Layout::SRTC), (ClockTime{2023, 11, 14, 12, 35, 27, 2})) << "caught up by 42 s";
    EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow + 42));
}

// Every mode and index a file may hold is one the port handles, so none is refused.
TEST_F(SnapshotMachine, AnySRTCPortStateLoads)
{
    Settings.HasSRTC = 1;
    HostNow = kNow;
    const std::string saved = Save();
    // The payload holds mode 0x80000007, which is negative as a signed number, and the largest
    // positive index.
    const std::string crafted =
        seta_test::ReplacePayload(saved, "SRT", std::string("\x80\0\0\x07\x7F\xFF\xFF\xFF", 8));
    ASSERT_EQ(Load(crafted), SnapshotLoaded);
    EXPECT_EQ(SRTC.rtc_mode, static_cast<int32_t>(0x80000007));
    EXPECT_EQ(SRTC.rtc_index, 0x7FFFFFFF);
    // In a mode the port does not know, a read returns 0 and does not use the index. The write
    // after it must cope with the same state.
    EXPECT_EQ(Kq7SRTCRead(0x2800), 0);
    Kq7SRTCWrite(0x05, 0x2801);
    SRTC.rtc_mode = SRTCRead;
    // In read mode an index beyond the digits gives the 0x0F marker and returns to -1, so the huge
    // index never reaches the record.
    EXPECT_EQ(Kq7SRTCRead(0x2800), 0x0F);
    EXPECT_EQ(SRTC.rtc_index, -1);
}

TEST_F(SnapshotMachine, SPC7110ClockRecordTravelsRaw)
{
    Settings.HasSPC7110Clock = 1;
    HostNow = kNow;
    PutTime(Layout::SPC7110, kSet);
    RTCData[13] = 0x1;
    RTCData[14] = 0xF;
    // The stamp is 7 s behind the host clock on purpose. The whole record, stamp included, must
    // come back unchanged, which shows that neither saving nor loading catches this clock up.
    PutStamp(static_cast<int32_t>(kNow - 7));
    const std::string record = Record();
    const std::string saved = Save();
    EXPECT_EQ(BlockPayload(saved, "CLK"), record);
    EXPECT_EQ(BlockPayload(saved, "SRT"), "") << "no S-RTC";

    std::memset(RTCData, 0x09, sizeof RTCData);
    ASSERT_EQ(Load(saved), SnapshotLoaded);
    EXPECT_EQ(Record(), record);
}

TEST_F(SnapshotMachine, ClockCartridgesRefuseFilesWithoutTheirBlocks)
{
    const struct
    {
        const char* what;
        bool srtc, spc7110Clock;
        const char* removed;
    } cases[] = {
        {"S-RTC without CLK", true, false, "CLK"},
        {"S-RTC without SRT", true, false, "SRT"},
        {"SPC7110 clock without CLK", false, true, "CLK"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both flags are set in each row, so the chip of the row before is switched off again.
        Settings.HasSRTC = c.srtc;
        Settings.HasSPC7110Clock = c.spc7110Clock;
        HostNow = kNow;
        PutTime(Layout::SRTC, kSet);
        const std::string saved = Save();
        const size_t at = saved.find(std::string(c.removed) + ":");
        // Without this check a missing block would make the erase below throw.
        ASSERT_NE(at, std::string::npos);
        std::string without = saved;
        without.erase(at, kSnapshotBlockHeaderBytes + BlockPayload(saved, c.removed).size());

        // Record and port are changed after the save. A load that applied one block before
        // noticing that the other is absent would overwrite these values and fail the checks.
        std::memset(RTCData, 0x03, sizeof RTCData);
        SRTC = {SRTCCommand, 7};
        const std::string before = Record();
        EXPECT_EQ(Load(without), SnapshotWrongFormat);
        EXPECT_EQ(Record(), before);
        EXPECT_EQ(SRTC.rtc_mode, SRTCCommand);
        EXPECT_EQ(SRTC.rtc_index, 7);
    }
}

} // namespace
} // namespace rtc_test
