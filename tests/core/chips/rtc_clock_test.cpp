// The clocks' catch-up with the host clock in both register layouts, and the calendar against the standard
// library's civil calendar.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/chips/rtc.h"
#include "tests/core/chips/rtc_fixture.h"

namespace rtc_test
{
namespace
{

using namespace std::chrono;

// A fixed host time in seconds. It fits the record's 32-bit stamp, and it is larger than 2^30,
// which the rows with a stamp of 0 depend on.
constexpr int64_t kNow = 1'700'000'000;

class ClockCatchUp : public HostClockTest
{
};

// Each row goes through the same steps: registers and stamp are planted, the host clock is set,
// the layout's catch-up runs, and both are read back. The stamp ends at the host time in every
// row, also where no time is added, so a span that was ignored once is not counted later.
TEST_F(ClockCatchUp, AddsTheSecondsSinceTheStamp)
{
    const struct
    {
        const char* what;
        // A year such as 1900 does not fit the SPC7110's two digits, which read as 1990-2089. The
        // cleared record needs a row for each layout because zero registers read as year 1000 in
        // one and 2000 in the other.
        bool srtc, spc7110; // the layouts the case applies to
        ClockTime before;
        int64_t stamp, now;
        ClockTime after;
        // Spans of 2^30 s (1,073,741,824) or more and negative spans add nothing. A stamp of 0
        // lies 1,700,000,000 s back and falls under that rule. The 90000 s row is 25 hours: 30
        // June 23:30 becomes 2 July 00:30, and weekday 3 becomes 5.
        int64_t stampAfter;
    } cases[] = {
        {"30 s at seconds 45", true, true, {2023, 11, 14, 12, 34, 45, 2}, kNow - 30, kNow,
         {2023, 11, 14, 12, 35, 15, 2}, kNow},
        {"leap day of 2000", true, true, {2000, 2, 28, 23, 59, 59, 1}, kNow - 1, kNow, {2000, 2, 29, 0, 0, 0, 2},
         kNow},
        {"1900 has no leap day", true, false, {1900, 2, 28, 23, 59, 59, 3}, kNow - 1, kNow,
         {1900, 3, 1, 0, 0, 0, 4}, kNow},
        {"1999 into 2000", true, true, {1999, 12, 31, 23, 59, 59, 5}, kNow - 1, kNow, {2000, 1, 1, 0, 0, 0, 6},
         kNow},
        {"an hour and a day", true, true, {2021, 6, 30, 23, 30, 0, 3}, kNow - 90000, kNow,
         {2021, 7, 2, 0, 30, 0, 5}, kNow},
        {"host clock gone back", true, true, {2023, 11, 14, 12, 34, 45, 2}, kNow, kNow - 100,
         {2023, 11, 14, 12, 34, 45, 2}, kNow - 100},
        {"cleared record", true, false, {1000, 0, 0, 0, 0, 0, 0}, 0, kNow, {1000, 0, 0, 0, 0, 0, 0}, kNow},
        {"cleared record", false, true, {2000, 0, 0, 0, 0, 0, 0}, 0, kNow, {2000, 0, 0, 0, 0, 0, 0}, kNow},
        {"2^30 s count as none", true, true, {2023, 11, 14, 12, 34, 45, 2}, kNow - 0x40000000, kNow,
         {2023, 11, 14, 12, 34, 45, 2}, kNow},
        {"2^30 - 1 s count", true, true, {2023, 11, 14, 12, 34, 45, 2}, kNow - 0x3FFFFFFF, kNow,
         {2057, 11, 23, 2, 11, 48, 5}, kNow},
        {"same second", true, true, {2023, 11, 14, 12, 34, 45, 2}, kNow, kNow, {2023, 11, 14, 12, 34, 45, 2},
         kNow},
        // Registers that are not valid digits go through the same arithmetic.
        {"day 0 stays 0 within the day", true, true, {2000, 5, 0, 10, 0, 0, 3}, kNow - 3600, kNow,
         {2000, 5, 0, 11, 0, 0, 3}, kNow},
        {"day 0 at midnight becomes day 1", true, true, {2000, 5, 0, 23, 59, 59, 3}, kNow - 1, kNow,
         {2000, 5, 1, 0, 0, 0, 4}, kNow},
        {"month 0 has the 30 days of its month mod 12", true, true, {2000, 0, 30, 23, 59, 59, 0}, kNow - 1, kNow,
         {2000, 1, 1, 0, 0, 0, 1}, kNow},
        {"minute 75 wraps at the first minute carry", true, true, {2000, 1, 1, 10, 75, 59, 6}, kNow - 1, kNow,
         {2000, 1, 1, 11, 0, 0, 6}, kNow},
        {"weekday 9 is written back mod 7", true, true, {2000, 1, 1, 10, 0, 0, 9}, kNow - 1, kNow,
         {2000, 1, 1, 10, 0, 1, 2}, kNow},
        {"a stamp far ahead counts as none", true, true, {2023, 11, 14, 12, 34, 45, 2}, -100, kNow,
         {2023, 11, 14, 12, 34, 45, 2}, kNow},
    };
    for (const auto& c : cases)
        for (Layout layout : {Layout::SRTC, Layout::SPC7110})
        {
            if (!(layout == Layout::SRTC ? c.srtc : c.spc7110)) continue;
            SCOPED_TRACE(std::string(c.what) + " in the " + Name(layout) + " layout");
            // Clears the control registers too. PutTime leaves them alone, and in the SPC7110
            // layout a leftover bit in register 13 or 15 would hold the clock in the next case.
            std::memset(RTCData, 0, sizeof RTCData);
            PutTime(layout, c.before);
            PutStamp(static_cast<int32_t>(c.stamp));
            HostNow = c.now;
            CatchUp(layout);
            EXPECT_EQ(GetTime(layout), c.after);
            // Both sides are compared as the 32 bits the record keeps, which also covers the host
            // time that lies before the stamp.
            EXPECT_EQ(GetStamp(), static_cast<int32_t>(c.stampAfter));
        }
}

// The hundreds register of the S-RTC counts from 1000; the SPC7110 keeps two digits.
TEST_F(ClockCatchUp, YearRegistersAtTheCentury)
{
    PutTime(Layout::SRTC, {1999, 12, 31, 23, 59, 59, 5});
    PutStamp(static_cast<int32_t>(kNow - 1));
    HostNow = kNow;
    Kq7SRTCUpdateClock();
    EXPECT_EQ(RTCData[9], 0);
    EXPECT_EQ(RTCData[10], 0);
    // The register holds (2000 - 1000) / 100 = 10, so it goes past a decimal digit. Treating it as
    // one and wrapping at 10 would turn 2000 into 1000.
    EXPECT_EQ(RTCData[11], 10);

    std::memset(RTCData, 0, sizeof RTCData);
    PutTime(Layout::SPC7110, {1999, 12, 31, 23, 59, 59, 5});
    PutStamp(static_cast<int32_t>(kNow - 1));
    // HostNow is still kNow from the first half, so one second passes here as well.
    Kq7SPC7110UpdateClock(0);
    EXPECT_EQ(RTCData[10], 0);
    EXPECT_EQ(RTCData[11], 0);
    // The month takes registers 8 and 9 in this layout, units first, so the year starts at
    // register 10. January is 1 and 0.
    EXPECT_EQ(RTCData[8], 1);
    EXPECT_EQ(RTCData[9], 0);
}

// Register 13 bit 0 and register 15 bits 0-1 hold the SPC7110 clock; the stamp moves all the same.
TEST_F(ClockCatchUp, SPC7110ClockHeldByItsControlBits)
{
    const ClockTime start{2023, 11, 14, 12, 34, 45, 2};
    const struct
    {
        uint8_t r13, r15;
        // The rows with 0xE and 0xC set the remaining bits of both registers and still run, so the
        // hold must test single bits and not the whole register.
        bool held;
    } cases[] = {{0x1, 0x0, true}, {0x0, 0x1, true}, {0x0, 0x2, true}, {0xE, 0xC, false}, {0x0, 0x0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "r13 " << int{c.r13} << " r15 " << int{c.r15});
        std::memset(RTCData, 0, sizeof RTCData);
        PutTime(Layout::SPC7110, start);
        RTCData[13] = c.r13;
        RTCData[15] = c.r15;
        PutStamp(static_cast<int32_t>(kNow - 3600));
        HostNow = kNow;
        Kq7SPC7110UpdateClock(0);
        const ClockTime later{2023, 11, 14, 13, 34, 45, 2};
        EXPECT_EQ(GetTime(Layout::SPC7110), c.held ? start : later);
        // Because the stamp moves even while the clock is held, the held hour is dropped and does
        // not appear in one jump after the release.
        EXPECT_EQ(GetStamp(), static_cast<int32_t>(kNow));
        EXPECT_EQ(RTCData[13], c.r13);
        EXPECT_EQ(RTCData[15], c.r15);
    }
}

uint32_t Weekday(const year_month_day& date)
{
    // c_encoding counts from Sunday as 0, the same numbering as the weekday register. A day past
    // the end of its month is carried into the next one by sys_days.
    return weekday(sys_days(date)).c_encoding();
}

TEST(ClockCalendar, DayOfWeekOfEveryDayFrom1900To2099)
{
    // Two known weekdays, a Monday and a Saturday, tie the function to fixed values before the
    // loop compares it with the library.
    EXPECT_EQ(Kq7SRTCDayOfWeek(1900, 1, 1), 1u);
    EXPECT_EQ(Kq7SRTCDayOfWeek(2000, 1, 1), 6u);
    // The range includes 1900, which is not a leap year, and 2000, which is one, so both century
    // rules are crossed.
    for (sys_days day = sys_days(1900y / January / 1); day <= sys_days(2099y / December / 31); day += days(1))
    {
        const year_month_day date(day);
        const auto y = static_cast<uint32_t>(static_cast<int>(date.year()));
        const auto m = static_cast<uint32_t>(date.month());
        const auto d = static_cast<uint32_t>(date.day());
        // Stops at the first wrong day; a mistake in the leap rule would otherwise report
        // thousands of days.
        ASSERT_EQ(Kq7SRTCDayOfWeek(y, m, d), weekday(day).c_encoding()) << y << "-" << m << "-" << d;
    }
}

TEST(ClockCalendar, DayOfWeekClampsItsArguments)
{
    const struct
    {
        uint32_t year, month, day;
        // The real date whose weekday is expected. Years below 1900 become 1900, months are
        // limited to 1-12 and days to 1-31, so 2000-99-40 counts as 31 December. The day is not
        // limited to the month's length: 31 February 2001 counts as 3 March.
        year_month_day as;
    } cases[] = {
        {1899, 1, 1, 1900y / 1 / 1},      {1066, 10, 14, 1900y / 10 / 14}, {0, 0, 0, 1900y / 1 / 1},
        {2000, 0, 5, 2000y / 1 / 5},      {2000, 13, 5, 2000y / 12 / 5},   {2000, 99, 40, 2000y / 12 / 31},
        {2000, 3, 0, 2000y / 3 / 1},      {2000, 3, 32, 2000y / 3 / 31},
        {2001, 2, 31, 2001y / 3 / 3}, // the days run on past the month's end
        {2000, 2, 30, 2000y / 3 / 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kq7SRTCDayOfWeek(c.year, c.month, c.day), Weekday(c.as))
            << c.year << "-" << c.month << "-" << c.day;
}

// From random valid times, random elapsed times below 2^30 s land where the civil calendar says.
TEST_F(ClockCatchUp, RandomSpansAgreeWithTheCivilCalendar)
{
    // The fixed seed gives the same engine sequence in each run, so a failing case can be
    // repeated.
    std::mt19937 random(20261216);
    for (Layout layout : {Layout::SRTC, Layout::SPC7110})
    {
        // The SPC7110's two-digit year reads 1990-2089.
        const int firstYear = layout == Layout::SRTC ? 1900 : 1990;
        const int lastYear = layout == Layout::SRTC ? 2099 : 2089;
        const sys_seconds first = sys_days(year(firstYear) / January / 1);
        const sys_seconds last = sys_days(year(lastYear) / December / 31) + hours(23) + minutes(59) + seconds(59);
        std::uniform_int_distribution<int64_t> start(0, (last - first).count());
        // The upper bound is 2^30 - 1, the longest span that still counts. One second more would
        // be ignored and the calendar's answer would no longer apply.
        std::uniform_int_distribution<uint32_t> span(1, 0x3FFFFFFF);
        for (int i = 0; i < 1500; i++)
        {
            const sys_seconds from = first + seconds(start(random));
            // The first two rounds use the longest and the shortest span, which random draws would
            // hardly ever hit.
            const uint32_t elapsed = i == 0 ? 0x3FFFFFFF : i == 1 ? 1 : span(random);
            const auto toTime = [](sys_seconds t) {
                // floor rounds down for times before 1970 as well, so the time of day left over is
                // never negative. A truncating cast would round those up to the next midnight.
                const sys_days day = floor<days>(t);
                const year_month_day date(day);
                const hh_mm_ss<seconds> clock(t - day);
                return ClockTime{static_cast<uint32_t>(static_cast<int>(date.year())),
                                 static_cast<uint32_t>(date.month()),
                                 static_cast<uint32_t>(date.day()),
                                 static_cast<uint32_t>(clock.hours().count()),
                                 static_cast<uint32_t>(clock.minutes().count()),
                                 static_cast<uint32_t>(clock.seconds().count()),
                                 weekday(day).c_encoding()};
            };
            std::memset(RTCData, 0, sizeof RTCData);
            const ClockTime before = toTime(from);
            PutTime(layout, before);
            // The stamp is placed the elapsed time before the host clock, so the catch-up sees
            // exactly that span.
            PutStamp(static_cast<int32_t>(kNow - elapsed));
            HostNow = kNow;
            CatchUp(layout);
            ClockTime expected = toTime(from + seconds(elapsed));
            ClockTime got = GetTime(layout);
            if (layout == Layout::SPC7110)
            {
                // The span can carry the time beyond 2089, where GetTime would put the two digits
                // into another century: 2095 is stored as 95 and read as 1995. Only the digits the
                // chip keeps are compared.
                expected.year %= 100;
                got.year %= 100;
            }
            ASSERT_EQ(got, expected) << Name(layout) << " from " << before << " + " << elapsed << " s";
        }
    }
}

} // namespace
} // namespace rtc_test
