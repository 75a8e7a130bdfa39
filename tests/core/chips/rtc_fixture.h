// The cartridge clocks on a host clock the test sets, and clock times written into and read out of the
// record in either register layout.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/chips/rtc.h"
#include "core/hostclock.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/temp_home.h"

namespace rtc_test
{

// A calendar time as the registers hold it (year in full, month 1-12, weekday 0 = Sunday).
struct ClockTime
{
    uint32_t year, month, day, hour, minute, second, weekday;
    bool operator==(const ClockTime&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ClockTime& t);

enum class Layout
{
    SRTC,
    SPC7110,
};
const char* Name(Layout layout);

// Writes the time into RTCData's registers in the layout (other registers untouched).
void PutTime(Layout layout, const ClockTime& t);
// Reads the registers of the layout back as a time.
ClockTime GetTime(Layout layout);

int32_t GetStamp();
void PutStamp(int32_t seconds);

// The host clock, set by the test: HostNow is what Kq7HostSeconds returns while a HostClockTest runs.
extern int64_t HostNow;

// Installs the host clock that returns HostNow (null: the system clock again).
void UseTestHostClock(bool use);

// Each test starts with a cleared record, an idle S-RTC and the test's host clock installed.
class HostClockTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Catches the record up the layout's way.
void CatchUp(Layout layout);

// A machine with the sound unit, whose snapshots are saved and loaded as uncompressed bytes, on the test's
// host clock. Tests set the chip bytes of Settings.
class SnapshotMachine : public machine_test::Machine
{
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string Save();
    int Load(const std::string& bytes);

    TempHome home;
};

} // namespace rtc_test
