// The cartridge clocks: the shared record, the catch-up with the host clock, the calendar, the S-RTC port
// and the SPC7110 clock port.
#include "core/chips/rtc.h"

#include <cstring>

#include "core/chips/spc7110.h"
#include "core/cpu.h"
#include "core/hostclock.h"

// Keeps two cartridge clocks current without a running timer: a catch-up takes the host seconds
// since the stamp in RTCData, carries them through a Calendar and writes the digits back. The
// layouts share the time and carry code and differ in month and year. Each port is a small state
// machine that steps through the registers by index. Both use the same RTCData, so a catch-up in
// the wrong layout would scramble the date.
uint8_t RTCData[kRTCDataSize];
SSRTC SRTC;
SSRTC SRTCSnapshot;

namespace
{

constexpr uint32_t kMaxElapsed = 0x40000000; // an elapsed time this long or longer counts as none
constexpr uint8_t kSRTCMarker = 0x0F;
constexpr int32_t kSRTCRegisters = 13;
constexpr uint8_t kTransferDone = 0x80;

constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(uint32_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint32_t MonthDays(uint32_t month0, uint32_t year)
{
    // The modulo keeps the table index in range when the month register holds 0 or 13-15.
    const uint32_t m = month0 % 12;
    return m == 1 && IsLeapYear(year) ? 29u : kMonthDays[m];
}

int32_t Stamp()
{
    const uint8_t* b = RTCData + kRTCStampOffset;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void SetStamp(uint32_t seconds)
{
    uint8_t* b = RTCData + kRTCStampOffset;
    for (int i = 0; i < 4; i++)
        b[i] = static_cast<uint8_t>(seconds >> (8 * i));
}

// The whole seconds since the stamp, `offset` seconds short of now; the stamp moves to that moment.
uint32_t TakeElapsed(uint32_t offset)
{
    const uint32_t now = static_cast<uint32_t>(Kq7HostSeconds()) - offset;
    const int32_t last = Stamp();
    uint32_t compared = now;
    // A host clock set back must add nothing: with last = 200 and now = 100, compared is
    // 0x80000064 and the difference 0x7FFFFF9C, which the limit below turns into 0.
    if (static_cast<int32_t>(now) < last)
        compared ^= 0x80000000u;
    uint32_t elapsed = compared - static_cast<uint32_t>(last);
    // A stamp cleared to 0 also ends here at any present-day host time, so a fresh record starts
    // from now instead of jumping decades.
    if (elapsed >= kMaxElapsed)
        elapsed = 0;
    SetStamp(now);
    return elapsed;
}

uint32_t TwoDigits(uint32_t units, uint32_t tens)
{
    return RTCData[units] + 10u * RTCData[tens];
}

void PutTwoDigits(uint32_t units, uint32_t value)
{
    RTCData[units] = static_cast<uint8_t>(value % 10);
    RTCData[units + 1] = static_cast<uint8_t>(value / 10 % 10);
}

// The fields of a clock, all unsigned: a day or month register of 0 makes its field 2^32 - 1.
struct Calendar
{
    uint32_t second, minute, hour, day0, month0, year, weekday;
};

// Adds the calendar's seconds (already counted into `second`) minute by minute; once every field is in its
// range, whole days at a time, which comes to the same.
void Advance(Calendar& c)
{
    while (c.second >= 60)
    {
        // Near the elapsed limit, minute steps would take almost 18 million passes, day steps
        // about 12,400. Out-of-range fields stay on the minute path, whose carries bring them back
        // into range.
        if (c.second >= 86400 && c.minute < 60 && c.hour < 24 && c.month0 <= 11 &&
            c.day0 < MonthDays(c.month0, c.year))
        {
            c.second -= 86400;
            c.weekday = (c.weekday + 1) % 7;
            if (++c.day0 >= MonthDays(c.month0, c.year))
            {
                c.day0 = 0;
                if (++c.month0 > 11)
                {
                    c.month0 = 0;
                    c.year++;
                }
            }
            continue;
        }
        c.second -= 60;
        if (++c.minute < 60)
            continue;
        c.minute = 0;
        if (++c.hour < 24)
            continue;
        c.hour = 0;
        c.weekday = (c.weekday + 1) % 7;
        // A day register of 0 arrives as 2^32 - 1; the increment wraps it to the first of the
        // month.
        if (++c.day0 < MonthDays(c.month0, c.year))
            continue;
        c.day0 = 0;
        if (++c.month0 > 11)
        {
            c.month0 = 0;
            c.year++;
        }
    }
}

// Seconds, minutes, hours and day in both layouts.
Calendar ReadTime(uint32_t elapsed)
{
    Calendar c{};
    // All the elapsed time goes into the seconds, for Advance to carry. The caller fills in month
    // and year.
    c.second = TwoDigits(0, 1) + elapsed;
    c.minute = TwoDigits(2, 3);
    c.hour = TwoDigits(4, 5);
    c.day0 = TwoDigits(6, 7) - 1;
    c.weekday = RTCData[12];
    return c;
}

void WriteTime(const Calendar& c)
{
    PutTwoDigits(0, c.second);
    PutTwoDigits(2, c.minute);
    PutTwoDigits(4, c.hour);
    PutTwoDigits(6, c.day0 + 1);
    RTCData[12] = static_cast<uint8_t>(c.weekday % 7);
}

void AdvanceSRTC(uint32_t elapsed)
{
    Calendar c = ReadTime(elapsed);
    c.month0 = RTCData[8] - 1u;
    // The hundreds register can exceed 9: 2024 is held as 4, 2, 10, since 1000 + 1000 + 20 + 4 =
    // 2024.
    c.year = 1000 + 100u * RTCData[11] + 10u * RTCData[10] + RTCData[9];
    Advance(c);
    WriteTime(c);
    RTCData[8] = static_cast<uint8_t>(c.month0 + 1);
    const uint32_t y = c.year - 1000;
    RTCData[9] = static_cast<uint8_t>(y % 10);
    RTCData[10] = static_cast<uint8_t>(y / 10 % 10);
    RTCData[11] = static_cast<uint8_t>(y / 100);
}

void AdvanceSPC7110(uint32_t elapsed)
{
    Calendar c = ReadTime(elapsed);
    c.month0 = TwoDigits(8, 9) - 1;
    const uint32_t yy = TwoDigits(10, 11);
    // 95 becomes 1995 and 24 becomes 2024; the century serves the leap-year rule and is dropped
    // again on writing.
    c.year = yy + (yy >= 90 && yy <= 99 ? 1900 : 2000);
    Advance(c);
    WriteTime(c);
    PutTwoDigits(8, c.month0 + 1);
    PutTwoDigits(10, c.year % 100);
}

bool SPC7110ClockHeld()
{
    return (RTCData[13] & 0x01) || (RTCData[15] & 0x03);
}

} // namespace

// ---- The S-RTC ----

void Kq7SRTCUpdateClock()
{
    if (const uint32_t elapsed = TakeElapsed(0))
        AdvanceSRTC(elapsed);
}

// Counts days with 1 January 1900, a Monday, as day 1. For 1 March 2000: 36500 + 24 leap days + 60
// + 1 = 36585, remainder 3, a Wednesday.
uint32_t Kq7SRTCDayOfWeek(uint32_t year, uint32_t month, uint32_t day)
{
    if (year < 1900) year = 1900;
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    if (day < 1) day = 1;
    if (day > 31) day = 31;
    // Leap years in [1, n].
    const auto leaps = [](uint64_t n) { return n / 4 - n / 100 + n / 400; };
    uint64_t days = 365ull * (year - 1900) + leaps(year - 1) - leaps(1899);
    for (uint32_t m = 0; m + 1 < month; m++)
        days += MonthDays(m, year);
    days += day;
    return static_cast<uint32_t>(days % 7);
}

// A full pass yields the marker, registers 0-12 and the marker again, then starts over. Only the
// opening marker catches the clock up here, so a pass shows a single moment.
uint8_t Kq7SRTCReadPort(SSRTC& port)
{
    if (port.rtc_mode != SRTCRead)
        return 0;
    if (port.rtc_index < 0)
    {
        Kq7SRTCUpdateClock();
        port.rtc_index = 0;
        return kSRTCMarker;
    }
    if (port.rtc_index < kSRTCRegisters)
        return RTCData[port.rtc_index++];
    port.rtc_index = -1;
    return kSRTCMarker;
}

void Kq7SRTCWritePort(SSRTC& port, uint8_t byte)
{
    const uint8_t v = byte & 0x0F;
    // 0xD-0xF act in every mode, so they can break off a write and are never stored as data.
    switch (v)
    {
    case 0x0F:
        return;
    case 0x0E:
        port.rtc_mode = SRTCCommand;
        return;
    case 0x0D:
        port.rtc_mode = SRTCRead;
        port.rtc_index = -1;
        return;
    default:
        break;
    }

    if (port.rtc_mode == SRTCCommand)
    {
        if (v == 0x0)
        {
            port.rtc_mode = SRTCWrite;
            port.rtc_index = 0;
        }
        else if (v == 0x4)
        {
            port.rtc_mode = SRTCIdle;
            port.rtc_index = -1;
            // The stamp lies beyond these registers and is kept.
            std::memset(RTCData, 0, kSRTCRegisters);
        }
        else
            port.rtc_mode = SRTCIdle;
        return;
    }

    if (port.rtc_mode == SRTCWrite && port.rtc_index >= 0 && port.rtc_index < 12)
    {
        RTCData[port.rtc_index++] = v;
        if (port.rtc_index == 12)
        {
            const uint32_t year = 1000 + 100u * RTCData[11] + 10u * RTCData[10] + RTCData[9];
            // The twelfth value completes the date, so the weekday is computed rather than sent.
            // Index 13 then makes further data ignored until a new write command.
            RTCData[12] = static_cast<uint8_t>(Kq7SRTCDayOfWeek(year, RTCData[8], RTCData[6] + 10u * RTCData[7]));
            port.rtc_index = 13;
        }
    }
}

uint8_t Kq7SRTCRead(uint16_t address)
{
    return address == 0x2800 ? Kq7SRTCReadPort(SRTC) : OpenBus;
}

void Kq7SRTCWrite(uint8_t byte, uint16_t address)
{
    if (address == 0x2801)
        Kq7SRTCWritePort(SRTC, byte);
}

void Kq7SRTCInit()
{
    SRTC.rtc_mode = SRTCRead;
    SRTC.rtc_index = -1;
    std::memset(RTCData, 0, sizeof RTCData);
}

void Kq7SRTCReset()
{
    SRTC.rtc_mode = SRTCRead;
    SRTC.rtc_index = -1;
    Kq7SRTCUpdateClock();
}

void Kq7SRTCPreSave()
{
    SRTCSnapshot = SRTC;
}

void Kq7SRTCPostLoad()
{
    SRTC = SRTCSnapshot;
    // The catch-up counts from the stamp in RTCData, so the loaded clock record must already be in
    // place.
    Kq7SRTCUpdateClock();
}

// ---- The SPC7110 clock ----

void Kq7SPC7110UpdateClock(uint32_t offset)
{
    // Taken before the hold test so that the stamp moves regardless: seconds found while held are
    // dropped, not saved up.
    const uint32_t elapsed = TakeElapsed(offset);
    if (elapsed && !SPC7110ClockHeld())
        AdvanceSPC7110(elapsed);
}

namespace
{

// The port's logic over the SPC7110 record's six clock members.
template <class Port> uint8_t ReadClockPort(Port& port, uint16_t address)
{
    switch (address)
    {
    case 0x4840:
        return port.r4840;
    case 0x4841:
    {
        if (port.rtc_state < 2)
            return 0;
        port.r4842 = kTransferDone;
        // Reading does not catch up, so a run of reads stays consistent; the masks wrap register
        // 15 to 0.
        const uint8_t value = RTCData[port.rtc_index & 15];
        port.rtc_index = (port.rtc_index + 1) & 15;
        return value;
    }
    case 0x4842:
    {
        const uint8_t status = port.r4842;
        port.r4842 &= 0x7F;
        return status;
    }
    default:
        return 0;
    }
}

// A session runs select, command, register number, then data. In read mode the state stays at 2,
// so another write picks a new register; in write mode later bytes are data until deselection,
// which catches the clock up.
template <class Port> void WriteClockPort(Port& port, uint8_t byte, uint16_t address)
{
    if (address == 0x4840)
    {
        port.r4840 = byte;
        if (byte & 0x01)
        {
            port.r4842 = kTransferDone;
            port.rtc_state = 1;
        }
        else
        {
            port.rtc_state = 0;
            Kq7SPC7110UpdateClock(0);
        }
        return;
    }
    if (address != 0x4841)
        return;

    port.r4841 = byte;
    switch (port.rtc_state)
    {
    case 1:
        if (byte == 0x03 || byte == 0x0C)
        {
            port.r4842 = kTransferDone;
            port.rtc_mode = byte;
            port.rtc_index = 0;
            port.rtc_state = 2;
        }
        break;
    case 2:
        port.r4842 = kTransferDone;
        port.rtc_index = byte & 0x0F;
        if (port.rtc_mode == 3)
            port.rtc_state = 3;
        break;
    case 3:
    {
        port.r4842 = kTransferDone;
        const int32_t index = port.rtc_index & 15;
        if (index == 13)
        {
            // If the stamp already equals now, nothing is added and it steps back a second, which
            // the next catch-up gains.
            if (byte & 0x02)
                Kq7SPC7110UpdateClock(1);
            if (byte & 0x08)
            {
                Kq7SPC7110UpdateClock(0);
                const uint32_t seconds = TwoDigits(0, 1);
                RTCData[0] = RTCData[1] = 0;
                // Rounds to the nearest minute: at 12:05:42 the seconds become 0 and the stamp
                // moves 60 seconds back, so an immediate catch-up, if not held, gives 12:06:00.
                if (seconds >= 30)
                    Kq7SPC7110UpdateClock(60);
            }
        }
        else if (index == 15)
        {
            // These catch-ups, made only when a bit goes from 0 to 1, must precede the store
            // below: once the bit is in RTCData the clock is held and the seconds up to now would
            // be lost.
            if ((byte & 0x01) && !(RTCData[15] & 0x01))
            {
                Kq7SPC7110UpdateClock(0);
                RTCData[0] = RTCData[1] = 0;
            }
            if ((byte & 0x02) && !(RTCData[15] & 0x02))
                Kq7SPC7110UpdateClock(0);
        }
        RTCData[index] = byte & 0x0F;
        port.rtc_index = (index + 1) & 15;
        break;
    }
    default:
        break;
    }
}

} // namespace

uint8_t SSPC7110::ReadClock(uint16_t address)
{
    return ReadClockPort(*this, address);
}

void SSPC7110::WriteClock(uint16_t address, uint8_t byte)
{
    // Byte and address swap places here; both are integers, so a mix-up would still compile.
    WriteClockPort(*this, byte, address);
}

void SSPC7110::UpdateClock(int32_t offset)
{
    Kq7SPC7110UpdateClock(static_cast<uint32_t>(offset));
}
