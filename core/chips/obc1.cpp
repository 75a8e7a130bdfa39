// The OBC1's window over its RAM. Every byte of $6000-$7FFF, the window registers included, is also a plain
// RAM byte: a write always lands at its own address, after whatever the register does.
#include "core/chips/obc1.h"

#include <cstring>

#include "core/cart/memmap.h"

// Redirects accesses at $7FF0-$7FF4 to the RAM bytes of the selected entry; other addresses reach
// their own byte. Selector writes update OBC1, from which later window accesses compute their
// offsets, so table and entry must be chosen before the data is touched. Direct pointers would
// bypass this translation and are refused for the whole window.
SOBC1 OBC1;

namespace
{

constexpr uint16_t kWindow = 0x7FF0;   // $7FF0-$7FF3 the entry, $7FF4 its bits
constexpr uint16_t kSelectTable = 0x7FF5;
constexpr uint16_t kSelectEntry = 0x7FF6;
constexpr uint16_t kHighTable = 0x200; // from the table base: two bits per entry

inline uint32_t Own(uint16_t offset) { return offset & (kOBC1RAMSize - 1); }

inline uint32_t EntryByte(uint16_t offset)
{
    return OBC1.basePtr + 4u * OBC1.address + (offset - kWindow);
}

// Four entries share a byte: entry 5 uses byte 1 at shift 2, mask 0x0C.
inline uint32_t HighByte() { return OBC1.basePtr + kHighTable + OBC1.address / 4u; }

void SelectTable(uint8_t byte) { OBC1.basePtr = (byte & 1) ? 0x1800 : 0x1C00; }

void SelectEntry(uint8_t byte)
{
    OBC1.address = byte & 0x7F;
    OBC1.shift = static_cast<uint16_t>((byte & 3) << 1);
}

} // namespace

uint8_t Kq7OBC1Read(uint16_t offset)
{
    uint8_t* ram = Memory.OBC1RAM;
    // Offsets below $7FF0 wrap to large values, so one comparison tests both ends.
    const uint16_t window = static_cast<uint16_t>(offset - kWindow);
    if (window < 5) [[unlikely]]
        return ram[window == 4 ? HighByte() : EntryByte(offset)];
    return ram[Own(offset)];
}

void Kq7OBC1Write(uint8_t byte, uint16_t offset)
{
    uint8_t* ram = Memory.OBC1RAM;
    const uint16_t window = static_cast<uint16_t>(offset - kWindow);
    if (window < 7) [[unlikely]]
    {
        if (window < 4)
            ram[EntryByte(offset)] = byte;
        else if (offset == kWindow + 4)
        {
            uint8_t& high = ram[HighByte()];
            const unsigned mask = 3u << OBC1.shift;
            // The merge keeps the bits of the three neighbouring entries.
            high = static_cast<uint8_t>((high & ~mask) | ((byte & 3u) << OBC1.shift));
        }
        else if (offset == kSelectTable)
            SelectTable(byte);
        else
            SelectEntry(byte);
    }
    ram[Own(offset)] = byte;
}

uintptr_t Kq7OBC1GetFetchBase(uint32_t address)
{
    if (static_cast<uint16_t>((address & 0xFFFF) - kWindow) < 7)
        return 0;
    return reinterpret_cast<uintptr_t>(Memory.OBC1RAM) - 0x6000;
}

uint8_t* Kq7OBC1GetHostPointer(uint16_t offset)
{
    // The byte behind $7FF0-$7FF4 moves with the selection, so no fixed pointer can stand for it.
    if (static_cast<uint16_t>(offset - kWindow) < 7)
        return nullptr;
    return Memory.OBC1RAM + Own(offset);
}

void Kq7OBC1Reset()
{
    // The fill comes first because the selectors are read from it: 0xFF gives table 0x1800, entry
    // 127, shift 6.
    std::memset(Memory.OBC1RAM, 0xFF, kOBC1RAMSize);
    SelectTable(Memory.OBC1RAM[Own(kSelectTable)]);
    SelectEntry(Memory.OBC1RAM[Own(kSelectEntry)]);
}

bool Kq7OBC1Valid(const SOBC1& record)
{
    // The highest offset allowed is 0x1C00 + 0x200 + 31 = 0x1E1F, inside the 0x2000 bytes.
    return (record.basePtr == 0x1800 || record.basePtr == 0x1C00) && record.address <= 127 &&
           (record.shift == 0 || record.shift == 2 || record.shift == 4 || record.shift == 6);
}
