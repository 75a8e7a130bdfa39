// The S-RTC's port: read sequences between start and end markers, setting the time, the commands, and the
// port on the bus of a machine with the chip.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/chips/rtc.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/core/chips/rtc_fixture.h"
#include "tests/support/machine_fixture.h"

namespace rtc_test
{
namespace
{

constexpr int64_t kNow = 1'700'000'000;
const ClockTime kSet{2023, 11, 14, 12, 34, 45, 2};

class SRTCPort : public HostClockTest
{
  protected:
    void SetUp() override
    {
        HostClockTest::SetUp();
        HostNow = kNow;
        PutTime(Layout::SRTC, kSet);
        PutStamp(static_cast<int32_t>(kNow));
    }

    static uint8_t Read() { return Kq7SRTCRead(0x2800); }
    static void Write(uint8_t v) { Kq7SRTCWrite(v, 0x2801); }
    static std::vector<uint8_t> Registers() { return {RTCData, RTCData + 13}; }
};

TEST_F(SRTCPort, ReadSequenceCatchesUpOnlyAtItsStartMarker)
{
    ASSERT_EQ(SRTC.rtc_mode, SRTCRead);
    HostNow = kNow + 10;
    EXPECT_EQ(Read(), 0x0F);
    EXPECT_EQ(GetTime(Layout::SRTC), (ClockTime{2023, 11, 14, 12, 34, 55, 2}));
    const std::vector<uint8_t> caught = Registers();
    for (int r = 0; r < 13; r++)
    {
        HostNow += 1; // seconds pass inside the sequence: the registers read stay as they were caught up
        EXPECT_EQ(Read(), caught[static_cast<size_t>(r)]) << "register " << r;
    }
    EXPECT_EQ(Read(), 0x0F);
    EXPECT_EQ(SRTC.rtc_index, -1);
    EXPECT_EQ(Registers(), caught) << "the end marker does not catch up";

    EXPECT_EQ(Read(), 0x0F);
    EXPECT_EQ(GetTime(Layout::SRTC), (ClockTime{2023, 11, 14, 12, 35, 8, 2})) << "the next start marker does";
    EXPECT_EQ(SRTC.rtc_index, 0);
}

TEST_F(SRTCPort, SettingTheTimeComputesTheDayOfWeekAndKeepsTheStamp)
{
    HostNow = kNow + 5;
    Write(0x0E);
    Write(0x00);
    ASSERT_EQ(SRTC.rtc_mode, SRTCWrite);
    // 1 January 2000, 00:00:00: seconds, minutes, hours, day, month, year units, tens, hundreds.
    for (uint8_t digit : {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 10})
        Write(digit);
    EXPECT_EQ(RTCData[12], 6) << "a Saturday";
    EXPECT_EQ(SRTC.rtc_index, 13);
    EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow));
    Write(0x03); // the write is complete: further digits do nothing
    EXPECT_EQ(RTCData[12], 6);
    EXPECT_EQ(RTCData[0], 0);

    // The next catch-up adds the time since the previous one to the new registers.
    Write(0x0D);
    EXPECT_EQ(Read(), 0x0F);
    EXPECT_EQ(GetTime(Layout::SRTC), (ClockTime{2000, 1, 1, 0, 0, 5, 6}));
}

TEST_F(SRTCPort, Commands)
{
    const struct
    {
        const char* what;
        std::vector<uint8_t> writes;
        int32_t mode, index;
        bool cleared;
    } cases[] = {
        {"clear", {0x0E, 0x04}, SRTCIdle, -1, true},
        {"clear with high bits set", {0xFE, 0x34}, SRTCIdle, -1, true},
        {"write", {0x0E, 0x00}, SRTCWrite, 0, false},
        {"unknown command", {0x0E, 0x07}, SRTCIdle, -1, false},
        {"0xF changes nothing", {0x0E, 0x0F}, SRTCCommand, -1, false},
        {"read", {0x0E, 0x0D}, SRTCRead, -1, false},
        {"command mode from write mode", {0x0E, 0x00, 0x01, 0x0E}, SRTCCommand, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SRTC = {SRTCRead, -1};
        PutTime(Layout::SRTC, kSet);
        for (uint8_t v : c.writes)
            Write(v);
        EXPECT_EQ(SRTC.rtc_mode, c.mode);
        EXPECT_EQ(SRTC.rtc_index, c.index);
        if (c.cleared)
            EXPECT_EQ(Registers(), std::vector<uint8_t>(13, 0));
        else
            EXPECT_EQ(GetTime(Layout::SRTC).year, kSet.year);
        EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow));
    }
}

TEST_F(SRTCPort, DigitsOutsideWriteModeDoNothing)
{
    const std::vector<uint8_t> before = Registers();
    for (int32_t mode : {int32_t{SRTCIdle}, int32_t{SRTCRead}})
    {
        SRTC = {mode, 3};
        for (uint8_t v = 0; v <= 0x0C; v++)
            Write(v);
        EXPECT_EQ(SRTC.rtc_mode, mode);
        EXPECT_EQ(SRTC.rtc_index, 3);
    }
    // Write mode with an index outside 0-11 (as a snapshot may hold).
    for (int32_t index : {-1, 12, 13, 1000})
    {
        SRTC = {SRTCWrite, index};
        Write(0x05);
        EXPECT_EQ(SRTC.rtc_index, index);
    }
    EXPECT_EQ(Registers(), before);
}

TEST_F(SRTCPort, ReadsOutsideReadModeGiveZero)
{
    for (int32_t mode : {int32_t{SRTCIdle}, int32_t{SRTCCommand}, int32_t{SRTCWrite}, int32_t{7}, int32_t{-3}})
    {
        SRTC = {mode, -1};
        HostNow += 100;
        EXPECT_EQ(Read(), 0) << mode;
        EXPECT_EQ(SRTC.rtc_index, -1);
    }
    EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow)) << "no catch-up";
    // Any index a snapshot may hold: past the registers it ends the sequence.
    SRTC = {SRTCRead, 500};
    EXPECT_EQ(Read(), 0x0F);
    EXPECT_EQ(SRTC.rtc_index, -1);
}

TEST_F(SRTCPort, InitClearsTheRecordAndResetCatchesUp)
{
    SRTC = {SRTCWrite, 4};
    HostNow = kNow + 61;
    Kq7SRTCReset();
    EXPECT_EQ(SRTC.rtc_mode, SRTCRead);
    EXPECT_EQ(SRTC.rtc_index, -1);
    EXPECT_EQ(GetTime(Layout::SRTC), (ClockTime{2023, 11, 14, 12, 35, 46, 2}));

    Kq7SRTCInit();
    EXPECT_EQ(SRTC.rtc_mode, SRTCRead);
    EXPECT_EQ(SRTC.rtc_index, -1);
    for (uint8_t b : RTCData)
        EXPECT_EQ(b, 0);
}

// The port as the CPU reaches it: $2800 and $2801 of the PPU area, only on a cartridge with the chip.
class SRTCMachine : public machine_test::Machine
{
  protected:
    void SetUp() override
    {
        UseTestHostClock(true);
        HostNow = kNow;
        Machine::SetUp();
    }
    void TearDown() override
    {
        Machine::TearDown();
        UseTestHostClock(false);
        std::memset(RTCData, 0, sizeof RTCData);
        SRTC = SSRTC{};
    }
};

TEST_F(SRTCMachine, PortOnTheBus)
{
    Kq7SRTCInit();
    PutTime(Layout::SRTC, kSet);
    PutStamp(static_cast<int32_t>(kNow));
    OpenBus = 0x5A;
    EXPECT_EQ(Kq7BusReadByte(0x002800), 0x5A) << "no chip";
    Kq7BusWriteByte(0x0E, 0x002801);
    EXPECT_EQ(SRTC.rtc_mode, SRTCRead);

    Settings.HasSRTC = 1;
    HostNow = kNow + 2;
    Kq7ResetMachine();
    EXPECT_EQ(RTCData[0], 7) << "the reset caught up";
    EXPECT_EQ(Kq7BusReadByte(0x802800), 0x0F);
    EXPECT_EQ(Kq7BusReadByte(0x002800), 7);
    EXPECT_EQ(Kq7BusReadByte(0x002800), 4);
    Kq7BusWriteByte(0x0E, 0x002801);
    Kq7BusWriteByte(0x04, 0x802801);
    EXPECT_EQ(SRTC.rtc_mode, SRTCIdle);
    EXPECT_EQ(RTCData[0], 0);
    OpenBus = 0x33;
    EXPECT_EQ(Kq7BusReadByte(0x002801), 0x33) << "$2801 is write-only";
}

} // namespace
} // namespace rtc_test
