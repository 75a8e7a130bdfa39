// The cartridge clocks: the S-RTC on $2800/$2801 and the clock behind the SPC7110's registers $4840-$4842.
// Neither runs by itself: at fixed moments each catches up with the host's wall clock (core/hostclock.h) by
// the whole seconds passed since the time stamp kept in the clock record.
#pragma once

#include <cstdint>

// The clock record shared by both clocks: 16 four-bit registers (one a byte) and, in bytes 16-19, the host
// time of the last catch-up (signed 32-bit seconds since 1970, little-endian). It is also the ".rtc" clock
// file and snapshot block CLK, byte for byte.
constexpr uint32_t kRTCDataSize = 20;
constexpr uint32_t kRTCStampOffset = 16;
extern uint8_t RTCData[kRTCDataSize];

// S-RTC register layout (registers 0-12): seconds, minutes, hours and day as units then tens, the month in one
// register, the year's units, tens and hundreds counted from 1000, the day of the week (0 = Sunday).
// SPC7110 layout (registers 0-15): seconds, minutes, hours, day, month and a two-digit year (90-99: 1990s,
// 00-89: 2000s) as units then tens, the day of the week, control registers 13 and 15, register 14 stored.

// ---- The S-RTC ----

enum SRTCMode : int32_t
{
    SRTCIdle = 0,
    SRTCCommand = 1,
    SRTCRead = 2,
    SRTCWrite = 3,
};

// The S-RTC port: rtc_mode (an SRTCMode) and rtc_index (the next register, -1 before the start marker).
// SRTCSnapshot, the same two fields, is what block SRT carries; every value of either is safe.
struct SSRTC
{
    int32_t rtc_mode;
    int32_t rtc_index;
};
extern SSRTC SRTC;
extern SSRTC SRTCSnapshot;

// Cartridge set-up: read mode, index -1, the whole record cleared.
void Kq7SRTCInit();
// Machine reset: read mode, index -1, and a catch-up.
void Kq7SRTCReset();
// $2800 reads and $2801 writes, from the PPU area; other addresses read the open bus or do nothing.
uint8_t Kq7SRTCRead(uint16_t address);
void Kq7SRTCWrite(uint8_t byte, uint16_t address);
uint8_t Kq7SRTCReadPort(SSRTC& port);
void Kq7SRTCWritePort(SSRTC& port, uint8_t byte);
// Catches the record up in the S-RTC layout.
void Kq7SRTCUpdateClock();
// The day of the week (0 = Sunday) of a date from 1900 on; out-of-range years, months and days are clamped.
uint32_t Kq7SRTCDayOfWeek(uint32_t year, uint32_t month, uint32_t day);
// Snapshots: SRTCSnapshot from the port before a save; the port from it after a load, then a catch-up.
void Kq7SRTCPreSave();
void Kq7SRTCPostLoad();

// ---- The SPC7110 clock ----

// The clock port, registers $4840-$4842 of the SPC7110's register file (with the clock fitted), is the
// SPC7110 record's ReadClock, WriteClock and UpdateClock (core/chips/spc7110.h), defined with the clock in
// rtc.cpp over the record's members r4840 (chip select, bit 0), r4841 (the last byte written), r4842 (status:
// bit 7 set by each transfer, cleared by its read), rtc_state (0 idle, 1 selected, 2 command received,
// 3 writing), rtc_mode (3 write, 0x0C read) and rtc_index (the register, 0-15).

// Catches the record up in the SPC7110 layout to `offset` seconds before now, and stamps it there: the next
// catch-up adds those seconds. Held (no advance, the stamp still moves) while register 13 bit 0 or
// register 15 bit 0 or 1 is set.
void Kq7SPC7110UpdateClock(uint32_t offset);
