// The host's wall clock and its replaceable source.
#include "core/hostclock.h"

#include <ctime>

namespace
{

HostClockSource Source{};

int64_t SystemSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

HostLocalTime SystemLocalTime(int64_t seconds)
{
    // A 64-bit second count goes in; whatever the C library cannot turn into a calendar date is
    // caught below.
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return HostLocalTime{1970, 1, 1, 4, 0, 0, 0};
    // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    return HostLocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

} // namespace

int64_t Kq7HostSeconds()
{
    return Source.Seconds ? Source.Seconds() : SystemSeconds();
}

HostLocalTime Kq7HostLocalTime()
{
    const int64_t now = Kq7HostSeconds();
    return Source.LocalTime ? Source.LocalTime(now) : SystemLocalTime(now);
}

void Kq7SetHostClock(const HostClockSource* source)
{
    // The struct is copied, so the caller's own may go away after the call.
    Source = source ? *source : HostClockSource{};
}
