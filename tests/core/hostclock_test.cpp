// The host clock service: the system clock by default, a test's source once installed, and back.
#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

#include "core/hostclock.h"

namespace
{

// The constant lets the tests below expect exact values. They install it in a HostClockSource,
// once beside FixedLocalTime and once alone, and read it back through Kq7HostSeconds and
// Kq7HostLocalTime. The installed source outlives a call, so a test that installs one must end
// with Kq7SetHostClock(nullptr).
int64_t FixedSeconds()
{
    return 1'234'567'890;
}

// Only the second depends on the argument: 1,234,567,890 % 60 is 30, which shows that the service
// passed the source's own seconds on.
HostLocalTime FixedLocalTime(int64_t seconds)
{
    return HostLocalTime{2009, 2, 13, 5, 23, 31, static_cast<int32_t>(seconds % 60)};
}

TEST(HostClock, SystemClockByDefault)
{
    Kq7SetHostClock(nullptr);
    // Reading the system clock on both sides brackets the service's value, so a second that ticks
    // over in between does no harm.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = Kq7HostSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<int64_t>(std::time(nullptr)));

    const std::time_t t = static_cast<std::time_t>(Kq7HostSeconds());
    std::tm tm{};
    ASSERT_NE(localtime_r(&t, &tm), nullptr);
    const HostLocalTime local = Kq7HostLocalTime();
    EXPECT_EQ(local.year, tm.tm_year + 1900);
    EXPECT_EQ(local.month, tm.tm_mon + 1);
    EXPECT_EQ(local.weekday, tm.tm_wday);
    EXPECT_GE(local.day, 1);
    EXPECT_LE(local.day, 31);
    EXPECT_GE(local.hour, 0);
    EXPECT_LE(local.hour, 23);
}

TEST(HostClock, InstalledSourceAndBack)
{
    const HostClockSource both{FixedSeconds, FixedLocalTime};
    Kq7SetHostClock(&both);
    EXPECT_EQ(Kq7HostSeconds(), 1'234'567'890);
    const HostLocalTime local = Kq7HostLocalTime();
    EXPECT_EQ(local.year, 2009);
    EXPECT_EQ(local.hour, 23);
    EXPECT_EQ(local.second, 30) << "the local time of the source's seconds";

    // Seconds only: the system converts them. 1,234,567,890 is 13 February 2009 in every time zone.
    const HostClockSource secondsOnly{FixedSeconds, nullptr};
    Kq7SetHostClock(&secondsOnly);
    const HostLocalTime converted = Kq7HostLocalTime();
    EXPECT_EQ(converted.year, 2009);
    EXPECT_EQ(converted.month, 2);
    // The instant is 23:31:30 UTC, so zones 29 minutes or more ahead are already on the 14th.
    EXPECT_TRUE(converted.day == 13 || converted.day == 14) << converted.day;

    Kq7SetHostClock(nullptr);
    // The bound lies above the fixed 1,234,567,890, so a source still installed would fail here.
    EXPECT_GT(Kq7HostSeconds(), 1'700'000'000);
}

} // namespace
