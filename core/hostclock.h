// The host's wall clock, as the cartridge clocks and the Satellaview receiver read it: whole seconds since
// 1970 and the host's local calendar time. It reads the system clock unless a test installs its own source.
#pragma once

#include <cstdint>

// A moment in the host's local time.
struct HostLocalTime
{
    int32_t year;    // e.g. 2026
    int32_t month;   // 1-12
    int32_t day;     // 1-31
    int32_t weekday; // 0 = Sunday
    int32_t hour;    // 0-23
    int32_t minute;  // 0-59
    int32_t second;  // 0-60
};

// Where the time comes from. A null member falls back to the system's own: the system clock for Seconds,
// the system's local-time conversion for LocalTime.
struct HostClockSource
{
    int64_t (*Seconds)();                              // wall-clock seconds since 1970
    HostLocalTime (*LocalTime)(int64_t seconds);       // that moment in the host's local time
};

// Seconds since 1970 now.
int64_t Kq7HostSeconds();
// The local time now (of Kq7HostSeconds()).
HostLocalTime Kq7HostLocalTime();
// Installs a source (null, or both members null: the system clock again). Not thread-safe: the emulation
// thread reads the clock, so a source is installed while no game runs.
void Kq7SetHostClock(const HostClockSource* source);
