// The main CPU's 24-bit bus: byte and word accesses through the block maps with their access times, the
// fetch pointer of the program counter, and host pointers for HDMA.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/cart/memmap.h"

// Where the second byte of a word lies.
enum WrapMode : uint32_t
{
    WrapNone = 0, // address + 1, carrying into the bank
    WrapBank = 1, // within the bank
    WrapPage = 2, // within the 256-byte page
};

// Access time of a bus address in master cycles (the same for reads, writes and fetches).
[[gnu::always_inline]] inline int32_t Kq7AccessTime(uint32_t address)
{
    if (address & 0x408000)
        return (address & 0x800000) ? CPU.FastROMSpeed : SlowOneCycle;
    const uint32_t offset = address & 0xFFFF;
    if (offset < 0x2000)
        return SlowOneCycle;
    if (offset < 0x4000)
        return OneCycle;
    if (offset < 0x4200)
        return TwoCycles;
    if (offset < 0x6000)
        return OneCycle;
    return SlowOneCycle;
}

// True for a map entry that is a biased host pointer rather than a block kind.
inline bool Kq7IsHostEntry(uintptr_t entry) { return entry >= kBlockKindCount; }

// The block kinds, out of line.
uint8_t Kq7BusReadBlock(uintptr_t kind, uint32_t address);
void Kq7BusWriteBlock(uintptr_t kind, uint8_t byte, uint32_t address);

[[gnu::always_inline]] inline uint8_t Kq7BusReadByte(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> 12];
    const int32_t time = Kq7AccessTime(address);
    uint8_t byte;
    if (Kq7IsHostEntry(entry))
        byte = *reinterpret_cast<const uint8_t*>(entry + (address & 0xFFFF));
    else
        byte = Kq7BusReadBlock(entry, address);
    Kq7AddCycles(time);
    return byte;
}

[[gnu::always_inline]] inline void Kq7BusWriteByte(uint8_t byte, uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.WriteMap[address >> 12];
    const int32_t time = Kq7AccessTime(address);
    if (Kq7IsHostEntry(entry))
        *reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF)) = byte;
    else
        Kq7BusWriteBlock(entry, byte, address);
    Kq7AddCycles(time);
}

// Word accesses that are not two bytes of plain memory in one block, out of line.
uint16_t Kq7BusReadWordSlow(uint32_t address, uint32_t wrap);
void Kq7BusWriteWordSlow(uint16_t value, uint32_t address, uint32_t wrap, uint32_t order);

// The word at address, low byte first; wrap says where the high byte lies.
[[gnu::always_inline]] inline uint16_t Kq7BusReadWord(uint32_t address, uint32_t wrap)
{
    address &= 0xFFFFFF;
    const uint32_t edge = wrap == WrapPage ? 0xFF : 0xFFF;
    const uintptr_t entry = Memory.ReadMap[address >> 12];
    if ((address & edge) != edge && Kq7IsHostEntry(entry))
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(entry + (address & 0xFFFF));
        const uint16_t value = static_cast<uint16_t>(p[0] | p[1] << 8);
        Kq7AddCycles(Kq7AccessTime(address) * 2);
        return value;
    }
    return Kq7BusReadWordSlow(address, wrap);
}

// Writes a word; order 0 writes the low byte first, 1 the high byte first.
[[gnu::always_inline]] inline void Kq7BusWriteWord(uint16_t value, uint32_t address, uint32_t wrap, uint32_t order = 0)
{
    address &= 0xFFFFFF;
    const uint32_t edge = wrap == WrapPage ? 0xFF : 0xFFF;
    const uintptr_t entry = Memory.WriteMap[address >> 12];
    if ((address & edge) != edge && Kq7IsHostEntry(entry))
    {
        uint8_t* p = reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF));
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        Kq7AddCycles(Kq7AccessTime(address) * 2);
        return;
    }
    Kq7BusWriteWordSlow(value, address, wrap, order);
}

// The A bus as DMA and HDMA use it (CPU.InDMAorHDMA set): no time passes, and the PPU registers ($21xx) are out
// of reach (reads give the open bus, writes are dropped). Paths that reach the block kinds or the word paths
// still test the flag there.
[[gnu::always_inline]] inline uint8_t Kq7DMAReadByte(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> 12];
    if (Kq7IsHostEntry(entry))
        return *reinterpret_cast<const uint8_t*>(entry + (address & 0xFFFF));
    return Kq7BusReadBlock(entry, address);
}

[[gnu::always_inline]] inline void Kq7DMAWriteByte(uint8_t byte, uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.WriteMap[address >> 12];
    if (Kq7IsHostEntry(entry))
        *reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF)) = byte;
    else
        Kq7BusWriteBlock(entry, byte, address);
}

// The word at address and address + 1 (carrying into the bank).
inline uint16_t Kq7DMAReadWord(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> 12];
    if ((address & 0xFFF) != 0xFFF && Kq7IsHostEntry(entry))
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(entry + (address & 0xFFFF));
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    return Kq7BusReadWordSlow(address, WrapNone);
}

// A biased base B with B + (address & 0xFFFF) the byte at address, or 0 when the block has none.
uintptr_t Kq7GetFetchBase(uint32_t address);

// The fetch base of the program counter in a block of kind entry (not plain memory), out of line.
uintptr_t Kq7GetKindFetchBase(uintptr_t entry, uint32_t address);

// Sets PB:PCw with ShiftedPB, the fetch speeds and FetchPointer.
[[gnu::always_inline]] inline void Kq7SetProgramCounter(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> kBlockShift];
    const int32_t time = Kq7AccessTime(address);
    CPUInternals.ShiftedPB = address & 0xFF0000;
    Registers.FullPC = address;
    CPU.MemSpeed = time;
    CPU.MemSpeedx2 = time * 2;
    CPU.FetchPointer = Kq7IsHostEntry(entry) ? entry : Kq7GetKindFetchBase(entry, address);
}

// A pointer to the byte at address itself, or null.
uint8_t* Kq7GetHostPointer(uint32_t address);

// The byte at PB:offset through the fetch pointer; FetchPointer must be set.
[[gnu::always_inline]] inline uint8_t Kq7FetchByte(uint32_t offset)
{
    return *reinterpret_cast<const uint8_t*>(CPU.FetchPointer + (offset & 0xFFFF));
}

// The battery-RAM folds: the index into the RAM of a bus address, before its mask.
inline uint32_t Kq7LoROMSRAMFold(uint32_t address) { return ((address >> 1) & 0x7F8000) | (address & 0x7FFF); }
inline uint32_t Kq7HiROMSRAMFold(uint32_t address)
{
    return (address & 0x7FFF) - 0x6000 + ((address >> 3) & 0x1E000);
}
