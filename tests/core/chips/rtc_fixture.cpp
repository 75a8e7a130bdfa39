/*
 * Turns calendar times and stamps into bytes of the global RTCData and back, and replaces the host
 * clock with a variable. A test plants a time and a stamp, sets HostNow, runs CatchUp and reads
 * the time back. The two layouts share the seconds, minutes, hours, day and weekday registers and
 * differ from register 8 on. Record, S-RTC port and host clock are globals, so the fixtures set
 * them before a test and restore them after it.
 */
#include "tests/core/chips/rtc_fixture.h"

#include <cstring>


#include "core/apu/glue.h"
#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/snapshot_bytes.h"

namespace rtc_test
{

int64_t HostNow = 0;

std::ostream& operator<<(std::ostream& out, const ClockTime& t)
{
    return out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second
               << " weekday " << t.weekday;
}

const char* Name(Layout layout)
{
    return layout == Layout::SRTC ? "S-RTC" : "SPC7110";
}

namespace
{

// The tens go into the register after the units: 45 is stored as 5 and then 4. Hundreds are
// dropped, so the value must be below 100 to come back unchanged.
void PutDigits(uint32_t units, uint32_t value)
{
    RTCData[units] = static_cast<uint8_t>(value % 10);
    RTCData[units + 1] = static_cast<uint8_t>(value / 10 % 10);
}

uint32_t Digits(uint32_t units)
{
    // The digits are not checked, so invalid register contents come back as plain arithmetic and a
    // test can see them.
    return RTCData[units] + 10u * RTCData[units + 1];
}

} // namespace

void PutTime(Layout layout, const ClockTime& t)
{
    PutDigits(0, t.second);
    PutDigits(2, t.minute);
    PutDigits(4, t.hour);
    PutDigits(6, t.day);
    RTCData[12] = static_cast<uint8_t>(t.weekday);
    if (layout == Layout::SRTC)
    {
        RTCData[8] = static_cast<uint8_t>(t.month);
        RTCData[9] = static_cast<uint8_t>(t.year % 10);
        RTCData[10] = static_cast<uint8_t>(t.year / 10 % 10);
        // The year must be at least 1000, since the subtraction is unsigned. 2023 gives 10 here
        // and the digits 2 and 3 in registers 10 and 9.
        RTCData[11] = static_cast<uint8_t>((t.year - 1000) / 100);
    }
    else
    {
        PutDigits(8, t.month);
        PutDigits(10, t.year % 100);
    }
}

ClockTime GetTime(Layout layout)
{
    ClockTime t{};
    t.second = Digits(0);
    t.minute = Digits(2);
    t.hour = Digits(4);
    t.day = Digits(6);
    t.weekday = RTCData[12];
    if (layout == Layout::SRTC)
    {
        t.month = RTCData[8];
        t.year = 1000 + 100u * RTCData[11] + 10u * RTCData[10] + RTCData[9];
    }
    else
    {
        t.month = Digits(8);
        const uint32_t yy = Digits(10);
        // 90-99 belong to the 1900s and 00-89 to the 2000s.
        t.year = yy + (yy >= 90 ? 1900 : 2000);
    }
    return t;
}

int32_t GetStamp()
{
    const uint8_t* b = RTCData + kRTCStampOffset;
    // The top byte is made unsigned before the shift, because shifting it into the sign bit of an
    // int could overflow.
    return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Stores the low byte first, as GetStamp reads it. A negative stamp keeps its two's complement
// bits: -100 becomes 9C FF FF FF.
void PutStamp(int32_t seconds)
{
    for (int i = 0; i < 4; i++)
        RTCData[kRTCStampOffset + i] = static_cast<uint8_t>(static_cast<uint32_t>(seconds) >> (8 * i));
}

void UseTestHostClock(bool use)
{
    // The object is static so that its address stays valid after this function returns. HostNow is
    // read at each call, so a test moves time by assigning to it.
    static const HostClockSource source{[] { return HostNow; }, nullptr};
    Kq7SetHostClock(use ? &source : nullptr);
}

void HostClockTest::SetUp()
{
    HostNow = 0;
    // The test clock goes in before the S-RTC is initialised, so nothing in the setup can depend
    // on the system's time.
    UseTestHostClock(true);
    Kq7SRTCInit();
}

void HostClockTest::TearDown()
{
    UseTestHostClock(false);
    std::memset(RTCData, 0, sizeof RTCData);
    SRTC = SSRTC{};
}

void CatchUp(Layout layout)
{
    if (layout == Layout::SRTC)
        Kq7SRTCUpdateClock();
    else
        Kq7SPC7110UpdateClock(0);
}

void SnapshotMachine::SetUp()
{
    HostNow = 0;
    UseTestHostClock(true);
    ASSERT_EQ(Kq7CreateAPU(), 1);
    {
        // Keeps the output of opening the sound device out of the test log, for this block only.
        CaptureOutput quiet;
        Kq7OpenSoundOutput(2132, 0);
    }
    Machine::SetUp();
    Kq7ResetOopsTimer();
}

void SnapshotMachine::TearDown()
{
    Kq7ResetOopsTimer();
    // The machine is taken down before the sound unit, the reverse of the order in SetUp.
    Machine::TearDown();
    Kq7DestroyAPU();
    UseTestHostClock(false);
    std::memset(RTCData, 0, sizeof RTCData);
    SRTC = SRTCSnapshot = SSRTC{};
}

std::string SnapshotMachine::Save() { return snapshot_bytes::Save(home.Path() + "/save.frz"); }

int SnapshotMachine::Load(const std::string& bytes)
{
    return snapshot_bytes::Load(home.Path() + "/load.frz", bytes);
}

} // namespace rtc_test
