// The OBC1: a sprite-attribute helper whose 8 KiB RAM fills $6000-$7FFF; the CPU selects a table and an
// entry through $7FF5/$7FF6 and reaches the entry's four bytes at $7FF0-$7FF3 and its two extra bits at $7FF4.
// Its snapshot blocks are "OBC" (the record) and "OBM" (the RAM, raw).
#pragma once

#include <cstdint>

#include "core/snapshot.h"

struct SOBC1
{
    uint16_t address; // selected entry, 0-127
    uint16_t basePtr; // RAM offset of the selected table: 0x1800 or 0x1C00
    uint16_t shift;   // position of the entry's two bits in its high-table byte: 0, 2, 4 or 6
};
extern SOBC1 OBC1;

uint8_t Kq7OBC1Read(uint16_t offset);
void Kq7OBC1Write(uint8_t byte, uint16_t offset);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0 inside the window $7FF0-$7FF6.
uintptr_t Kq7OBC1GetFetchBase(uint32_t address);
uint8_t* Kq7OBC1GetHostPointer(uint16_t offset);
// Fills the RAM with 0xFF and derives the record from the bytes at $7FF5 and $7FF6.
void Kq7OBC1Reset();

// A record that keeps every window access inside the RAM.
bool Kq7OBC1Valid(const SOBC1& record);

inline constexpr auto SnapshotFields_OBC = []
{
    SnapshotTable<3> t;
    t.Int(KQ7_SNAP(SOBC1, address));
    t.Int(KQ7_SNAP(SOBC1, basePtr));
    t.Int(KQ7_SNAP(SOBC1, shift));
    return t.Done();
}();
constexpr int32_t kOBC1RAMSize = 0x2000;
