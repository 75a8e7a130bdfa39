// Cheats: fixed bytes written over the console's address space. A cartridge's cheats come from its cheat
// file (28-byte records, read when it loads); while Settings.CheatsEnabled is on, every enabled cheat is
// written again after the load and at the end of every frame. The byte a cheat replaces is remembered the
// first time it is applied.
//
// Cheat file record: flags (bit 2 disabled, bit 3 saved byte valid), new byte, address bits 7-0, 15-8 and
// 23-16, saved byte, 2 unused bytes, a 20-byte name. A shorter tail is ignored.
//
// Emulation thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kMaxCheats = 150;
constexpr uint32_t kCheatRecordBytes = 28;
constexpr uint32_t kCheatNameBytes = 20;

struct CheatEntry
{
    uint32_t Address; // 24-bit bus address
    uint8_t NewByte;
    uint8_t SavedByte; // what the address held before the cheat was first applied
    uint8_t Enabled;
    uint8_t Saved; // SavedByte is valid
    char Name[kCheatNameBytes + 1];
};

struct SCheatList
{
    CheatEntry Entries[kMaxCheats];
    uint32_t Count;
    // The memory areas of the machine, bound at every reset.
    uint8_t* WorkRAM;
    uint8_t* BatteryRAM;
    uint8_t* RegisterShadow;
};

extern SCheatList CheatList;

// Caches the work RAM, battery RAM and register-shadow pointers.
void Kq7BindCheatMemory();
// Empties the list and reads the cheat file at path into it (at most 150 entries): 1, or 0 when it cannot be
// opened.
int Kq7ReadCheatFile(const std::string& path);
// Applies entry n: remembers the byte it replaces (once), then writes its byte; neither access takes time.
void Kq7ApplyOneCheat(uint32_t n);
// Applies every enabled entry, in list order, when cheats are switched on.
void Kq7ApplyEnabledCheats();
