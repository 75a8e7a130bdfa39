// The SPC7110's clock port at $4840-$4842: selecting the chip, commands, register transfers, the control
// registers' adjustments, and the status bit.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/chips/rtc.h"
#include "core/chips/spc7110.h"
#include "tests/core/chips/rtc_fixture.h"

namespace rtc_test
{
namespace
{

constexpr int64_t kNow = 1'700'000'000;
const ClockTime kSet{2023, 11, 14, 12, 34, 45, 2};

// The tests call the clock port directly, without the bus. Its rtc_state runs from 0 (not
// selected) through 1 (waiting for a command) to 2 (waiting for an index). After a write command
// the index leads on to 3, where bytes go to registers; after a read command the port stays in 2.
class SPC7110Clock : public HostClockTest
{
  protected:
    // The port as the chip's reset leaves it with the clock fitted.
    static void ResetPort()
    {
        SPC7110.r4840 = SPC7110.r4841 = SPC7110.r4842 = 0;
        SPC7110.rtc_state = 0;
        // 3 is also the value of the write command.
        SPC7110.rtc_mode = 3;
        SPC7110.rtc_index = 0;
    }

    void SetUp() override
    {
        HostClockTest::SetUp();
        ResetPort();
        HostNow = kNow;
        PutTime(Layout::SPC7110, kSet);
        PutStamp(static_cast<int32_t>(kNow));
    }

    static void Write(uint16_t address, uint8_t byte) { SPC7110.WriteClock(address, byte); }
    static uint8_t Read(uint16_t address) { return SPC7110.ReadClock(address); }

    // Selects the chip and starts a write at the register.
    void StartWrite(uint8_t index)
    {
        // The order matters because the meaning of a byte sent to 0x4841 depends on the state: the
        // first is taken as the command and the second as the register index.
        Write(0x4840, 0x01);
        Write(0x4841, 0x03);
        Write(0x4841, index);
    }
    // Besides returning the port to state 0, deselecting catches the clock up, so tests use it to
    // make elapsed time visible.
    void Deselect() { Write(0x4840, 0x00); }
};

TEST_F(SPC7110Clock, ReadCommandReadsTheSixteenRegistersAndWraps)
{
    RTCData[13] = 0x4; // no bit that holds the clock
    RTCData[14] = 0x5;
    RTCData[15] = 0x8;
    // Three seconds pass before the transfer starts; they must not show until the chip is
    // deselected.
    HostNow = kNow + 3;
    Write(0x4840, 0x01);
    EXPECT_EQ(SPC7110.rtc_state, 1);
    Write(0x4841, 0x0C);
    EXPECT_EQ(SPC7110.rtc_state, 2);
    Write(0x4841, 0x00);
    EXPECT_EQ(SPC7110.rtc_state, 2) << "a read command stays in state 2";
    for (int r = 0; r < 16; r++)
        EXPECT_EQ(Read(0x4841), RTCData[r]) << "register " << r;
    // Sixteen reads step the index from 0 to 15 and back to 0.
    EXPECT_EQ(SPC7110.rtc_index, 0) << "the index wraps";
    EXPECT_EQ(Read(0x4841), RTCData[0]);
    EXPECT_EQ(GetTime(Layout::SPC7110), kSet) << "reading does not catch up";
    EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow));

    // A new index in state 2, then deselecting catches up.
    Write(0x4841, 0x1C);
    // Only the low four bits of the byte form the index, so 0x1C selects register 12.
    EXPECT_EQ(SPC7110.rtc_index, 0x0C);
    EXPECT_EQ(Read(0x4841), RTCData[12]);
    Deselect();
    EXPECT_EQ(SPC7110.rtc_state, 0);
    EXPECT_EQ(GetTime(Layout::SPC7110), (ClockTime{2023, 11, 14, 12, 34, 48, 2}));
    EXPECT_EQ(Read(0x4841), 0) << "not selected";
}

TEST_F(SPC7110Clock, OnlyCommands3And0x0CAreTakenInState1)
{
    Write(0x4840, 0x01);
    // 0x13 and 0x8C have the low four bits of the valid commands and are still ignored, so the
    // whole byte is compared. An ignored byte stays in r4841 but does not change the state, and
    // the valid command after the loop is still taken.
    for (uint8_t command : {0x00, 0x01, 0x04, 0x0D, 0x13, 0x8C, 0xFF})
    {
        Write(0x4841, command);
        EXPECT_EQ(SPC7110.rtc_state, 1) << int{command};
        EXPECT_EQ(SPC7110.r4841, command);
        EXPECT_EQ(Read(0x4841), 0);
    }
    Write(0x4841, 0x03);
    EXPECT_EQ(SPC7110.rtc_state, 2);
    EXPECT_EQ(SPC7110.rtc_mode, 3);
    Write(0x4841, 0x05);
    EXPECT_EQ(SPC7110.rtc_state, 3);
    EXPECT_EQ(SPC7110.rtc_index, 5);
}

TEST_F(SPC7110Clock, WriteTransfersStoreLowNibblesAndWrap)
{
    StartWrite(14);
    Write(0x4841, 0xA7); // register 14 is stored only
    Write(0x4841, 0x00); // register 15
    Write(0x4841, 0x38); // register 0
    EXPECT_EQ(RTCData[14], 0x07);
    EXPECT_EQ(RTCData[15], 0x00);
    EXPECT_EQ(RTCData[0], 0x08);
    // Three transfers from register 14 go to 14, 15 and 0, which leaves the index at 1.
    EXPECT_EQ(SPC7110.rtc_index, 1);
    Write(0x4842, 0x55);
    // The 0x80 is the status bit left by the transfers before, not a part of the 0x55 written.
    EXPECT_EQ(SPC7110.r4842, 0x80) << "4842 ignores writes";
}

TEST_F(SPC7110Clock, StatusBitIsSetByEachTransferAndClearedByItsRead)
{
    Write(0x4840, 0x01);
    // Selecting the chip already sets the bit. The second read returns 0 because the first one
    // cleared it.
    EXPECT_EQ(Read(0x4842), 0x80);
    EXPECT_EQ(Read(0x4842), 0x00);
    Write(0x4841, 0x42); // ignored command: no transfer
    EXPECT_EQ(Read(0x4842), 0x00);
    Write(0x4841, 0x0C);
    EXPECT_EQ(Read(0x4842), 0x80);
    Write(0x4841, 0x02);
    EXPECT_EQ(Read(0x4842), 0x80);
    // Reading a register counts as a transfer too, so the bit is set again although nothing was
    // written.
    Read(0x4841);
    EXPECT_EQ(Read(0x4842), 0x80);
    EXPECT_EQ(Read(0x4842), 0x00);
    EXPECT_EQ(Read(0x4840), 0x01);
}

TEST_F(SPC7110Clock, Register13Bit0HoldsTheTimeOverAnHour)
{
    StartWrite(13);
    Write(0x4841, 0x01);
    Deselect();
    HostNow = kNow + 3600;
    // Selecting and deselecting once more, an hour later, runs a catch-up while the hold bit is
    // set.
    Write(0x4840, 0x01);
    Deselect();
    EXPECT_EQ(GetTime(Layout::SPC7110), kSet);
    EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow + 3600)) << "the stamp moves while held";

    StartWrite(13);
    Write(0x4841, 0x00);
    HostNow += 10;
    Deselect();
    // The stamp already stood at the end of the held hour, so only the 10 s after the release are
    // added: 45 becomes 55.
    EXPECT_EQ(GetTime(Layout::SPC7110), (ClockTime{2023, 11, 14, 12, 34, 55, 2})) << "time held is lost";
}

// A write of register 13 or 15 catches up and adjusts; the adjustment shows at the next catch-up, 5 s later
// (registers 13 and 15 are cleared before it, since their bits hold the clock).
TEST_F(SPC7110Clock, AdjustmentsThroughRegisters13And15)
{
    // Bit 3 of register 13 rounds to the nearest minute: 29 s drops to 0 in the same minute, 30 s
    // moves to the next. Bit 0 of register 15 clears the seconds without rounding, so 45 s stays
    // in minute 34. With bit 1 of register 13, the time 5 s later is 45 + 1 + 5 = 51.
    const struct
    {
        const char* what;
        uint32_t seconds;   // the seconds before the write
        int64_t stampAge;   // seconds since the last catch-up
        // r15 is what register 15 holds before the write. Its bits act when they change from 0 to
        // 1, so the rows where the bit is already set expect the seconds to stay at 45.
        uint8_t r15, index, value;
        uint32_t secondsAfterWrite;
        ClockTime afterNextCatchUp;
    } cases[] = {
        {"13 bit 1 adds a second", 45, 0, 0, 13, 0x02, 45, {2023, 11, 14, 12, 34, 51, 2}},
        {"13 bit 1 after a while", 45, 100, 0, 13, 0x02, 24, {2023, 11, 14, 12, 36, 30, 2}},
        {"13 bit 3 clears the seconds", 29, 0, 0, 13, 0x08, 0, {2023, 11, 14, 12, 34, 5, 2}},
        {"13 bit 3 at 30 s adds a minute", 30, 0, 0, 13, 0x08, 0, {2023, 11, 14, 12, 35, 5, 2}},
        {"13 bit 3 at 59 s adds a minute", 59, 0, 0, 13, 0x08, 0, {2023, 11, 14, 12, 35, 5, 2}},
        {"13 bit 3 after a while", 45, 100, 0, 13, 0x08, 0, {2023, 11, 14, 12, 36, 5, 2}},
        {"15 bit 0 clears the seconds", 45, 0, 0, 15, 0x01, 0, {2023, 11, 14, 12, 34, 5, 2}},
        {"15 bit 0 already set", 45, 0, 1, 15, 0x01, 45, {2023, 11, 14, 12, 34, 50, 2}},
        {"15 bit 1 catches up", 45, 100, 0, 15, 0x02, 25, {2023, 11, 14, 12, 36, 30, 2}},
        {"15 bit 1 already set", 45, 100, 2, 15, 0x02, 45, {2023, 11, 14, 12, 36, 30, 2}},
        {"15 with nothing set", 45, 0, 0, 15, 0x00, 45, {2023, 11, 14, 12, 34, 50, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::memset(RTCData, 0, sizeof RTCData);
        ClockTime start = kSet;
        start.second = c.seconds;
        PutTime(Layout::SPC7110, start);
        RTCData[15] = c.r15;
        PutStamp(static_cast<int32_t>(kNow - c.stampAge));
        HostNow = kNow;
        ResetPort();
        StartWrite(c.index);
        // This shows that any catch-up seen afterwards comes from the register write and not from
        // the selection.
        EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow - c.stampAge)) << "selecting does not catch up";
        Write(0x4841, c.value);
        EXPECT_EQ(RTCData[c.index], c.value);
        // With 100 s outstanding, a write that catches up moves 12:34:45 to 12:36:25, so the
        // seconds read 25 in the row for bit 1 of register 15.
        EXPECT_EQ(GetTime(Layout::SPC7110).second, c.secondsAfterWrite);
        RTCData[13] = RTCData[15] = 0;
        HostNow = kNow + 5;
        Deselect();
        // When the write did not catch up, the outstanding time is still added here: 45 s plus 100
        // s plus 5 s gives 12:36:30.
        EXPECT_EQ(GetTime(Layout::SPC7110), c.afterNextCatchUp);
    }
}

} // namespace
} // namespace rtc_test
