#include "core/cheats.h"

#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"

SCheatList CheatList;

namespace
{

uint8_t* HostByte(uintptr_t entry, uint32_t address)
{
    return reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF));
}

// A bus read and write that take no time: cheats run between the CPU's accesses (at the end of a frame,
// inside the line events), where a timed access would start line events of its own.
uint8_t ReadUntimed(uint32_t address)
{
    const uintptr_t entry = Memory.ReadMap[address >> 12];
    return Kq7IsHostEntry(entry) ? *HostByte(entry, address) : Kq7BusReadBlock(entry, address);
}

void WriteUntimed(uint8_t byte, uint32_t address)
{
    const uintptr_t entry = Memory.WriteMap[address >> 12];
    if (Kq7IsHostEntry(entry))
        *HostByte(entry, address) = byte;
    else
        Kq7BusWriteBlock(entry, byte, address);
}

} // namespace

void Kq7BindCheatMemory()
{
    CheatList.WorkRAM = Memory.WorkRAM;
    CheatList.BatteryRAM = Memory.BatteryRAM;
    CheatList.RegisterShadow = Memory.RegisterShadow;
}

int Kq7ReadCheatFile(const std::string& path)
{
    CheatList.Count = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    uint8_t record[kCheatRecordBytes];
    while (CheatList.Count < kMaxCheats && std::fread(record, 1, sizeof record, file) == sizeof record)
    {
        CheatEntry& c = CheatList.Entries[CheatList.Count++];
        c.Address = static_cast<uint32_t>(record[4]) << 16 | static_cast<uint32_t>(record[3]) << 8 | record[2];
        c.NewByte = record[1];
        c.SavedByte = record[5];
        c.Enabled = (record[0] & 0x04) ? 0 : 1;
        c.Saved = (record[0] & 0x08) ? 1 : 0;
        std::memcpy(c.Name, record + 8, kCheatNameBytes);
        c.Name[kCheatNameBytes] = '\0';
    }
    std::fclose(file);
    return 1;
}

void Kq7ApplyOneCheat(uint32_t n)
{
    if (n >= CheatList.Count)
        return;
    CheatEntry& c = CheatList.Entries[n];
    const uint32_t address = c.Address & 0xFFFFFF;
    const int32_t cycles = CPU.Cycles;
    if (!c.Saved)
    {
        c.SavedByte = ReadUntimed(address);
        c.Saved = 1;
    }
    const uintptr_t entry = Memory.ReadMap[address >> 12];
    if (Kq7IsHostEntry(entry))
        *HostByte(entry, address) = c.NewByte; // whatever the memory is, ROM included
    else
        WriteUntimed(c.NewByte, address);
    // A register write may start work that counts time (a DMA); the cheat itself takes none.
    CPU.Cycles = cycles;
}

void Kq7ApplyEnabledCheats()
{
    if (!Settings.CheatsEnabled)
        return;
    for (uint32_t n = 0; n < CheatList.Count; n++)
        if (CheatList.Entries[n].Enabled)
            Kq7ApplyOneCheat(n);
}
