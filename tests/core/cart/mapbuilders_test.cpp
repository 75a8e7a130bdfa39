// The memory map builders, checked block by block against maps written out from the layouts' tables, and
// the mirroring of images whose size is not a power of two.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/chips/dsp.h"
#include "core/cart/memmap.h"
#include "core/chips/sa1.h"
#include "core/settings.h"
#include "core/cart/sram.h"
#include "tests/support/cartridge_fixture.h"

namespace cartridge_test
{
namespace
{

// ---- Expected maps, written as rows ----

enum class To : uint8_t
{
    Kind,    // value is the block kind
    ROM,     // value is an offset into ROMImage
    WorkRAM, // ... into WorkRAM
    SRAM,    // ... into BatteryRAM
    Shadow,  // ... into RegisterShadow
};

// A row sets at most one of the two flags. NoFlag leaves the block out of both flag arrays, which
// suits chip windows and register areas.
enum Flag : uint8_t
{
    NoFlag,
    RAMFlag,
    ROMFlag,
};

// Banks first..last, addresses from..to. A pointer row shows, at address A of bank b, the byte
// value + ((b - first) x step, modulo wrap when wrap is set) + (A - from) of its buffer.
struct Row
{
    // Both ends of both ranges are inclusive. Expand walks addresses in steps of 0x1000 from the
    // lower end, so that end has to sit on a 4 KiB boundary for the row to describe whole blocks.
    uint8_t first, last;
    uint16_t from, to;
    To target;
    uint32_t value;
    // Bytes the buffer offset advances for each bank after the first; 0 shows the same bytes in
    // every bank of the row.
    uint32_t step;
    // Applies to the bank part alone and not to the starting offset, so an image placed at
    // 0x200000 repeats within itself instead of folding back to 0. Zero means no repetition.
    uint32_t wrap;
    Flag flag;
};

// Builds a row whose blocks hold a kind instead of a pointer. Step and wrap stay 0 because Expand
// stores the kind unchanged in each block.
Row K(uint8_t first, uint8_t last, uint16_t from, uint16_t to, BlockKind kind, Flag flag = NoFlag)
{
    return {first, last, from, to, To::Kind, kind, 0, 0, flag};
}

// Builds a row of ROM. The ROM flag it sets is what makes Expand refuse writes there. With offset
// 0x200000 and step 0x8000 from bank $40, bank $41 starts at 0x208000.
Row Rom(uint8_t first, uint8_t last, uint16_t from, uint16_t to, uint32_t offset, uint32_t step, uint32_t wrap = 0)
{
    return {first, last, from, to, To::ROM, offset, step, wrap, ROMFlag};
}

// Builds a row of writable memory in the given buffer. The default step of 0 repeats one area in
// every bank, as the low 8 KiB of work RAM in the system area needs.
Row Ram(uint8_t first, uint8_t last, uint16_t from, uint16_t to, To buffer, uint32_t offset, uint32_t step = 0,
        uint32_t wrap = 0)
{
    return {first, last, from, to, buffer, offset, step, wrap, RAMFlag};
}

using Rows = std::vector<Row>;

// Joins the parts in the order given. That order carries meaning, since Expand lets a later row
// replace an earlier one where they overlap.
Rows Cat(std::initializer_list<Rows> parts)
{
    Rows all;
    for (const Rows& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// These rows come first in a full map, so a layout can lay its own window over them. The ST018
// case, for example, replaces PPUArea at $3000-$3FFF with SetaRISC.
const Rows kSystemArea = {
    Ram(0x00, 0x3F, 0x0000, 0x1FFF, To::WorkRAM, 0), Ram(0x80, 0xBF, 0x0000, 0x1FFF, To::WorkRAM, 0),
    K(0x00, 0x3F, 0x2000, 0x3FFF, PPUArea),          K(0x80, 0xBF, 0x2000, 0x3FFF, PPUArea),
    K(0x00, 0x3F, 0x4000, 0x5FFF, CPUArea),          K(0x80, 0xBF, 0x4000, 0x5FFF, CPUArea),
};

// Goes after the layout's rows because many of those also cover $7E and $7F, such as the ROM rows
// for $40-$7F and the battery RAM rows for $70-$7F.
const Rows kWorkRAMBanks = {
    Ram(0x7E, 0x7E, 0x0000, 0xFFFF, To::WorkRAM, 0x00000),
    Ram(0x7F, 0x7F, 0x0000, 0xFFFF, To::WorkRAM, 0x10000),
};

// Has to follow the ROM rows, which also fill the lower halves of $70-$7F and $F0-$FF. Replacing
// them also turns the ROM flag into the RAM flag, so the expected write entry is the kind and not
// NoBlock.
const Rows kLoROMSRAM = {
    K(0x70, 0x7F, 0x0000, 0x7FFF, LoROMSRAM, RAMFlag),
    K(0xF0, 0xFF, 0x0000, 0x7FFF, LoROMSRAM, RAMFlag),
};

const Rows kHiROMSRAM = {
    K(0x20, 0x3F, 0x6000, 0x7FFF, HiROMSRAM, RAMFlag),
    K(0xA0, 0xBF, 0x6000, 0x7FFF, HiROMSRAM, RAMFlag),
};

// A 4 MiB LoROM image: 32 KiB a bank, both halves of $40-$7F and $C0-$FF showing the same page.
const Rows kLoROM4M = {
    Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0x000000, 0x8000), Rom(0x40, 0x7F, 0x0000, 0x7FFF, 0x200000, 0x8000),
    Rom(0x40, 0x7F, 0x8000, 0xFFFF, 0x200000, 0x8000), Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0x000000, 0x8000),
    Rom(0xC0, 0xFF, 0x0000, 0x7FFF, 0x200000, 0x8000), Rom(0xC0, 0xFF, 0x8000, 0xFFFF, 0x200000, 0x8000),
};

// The same layout over a 1 MiB image: every 32 banks repeat.
const Rows kLoROM1M = {
    Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0, 0x8000, 0x100000), Rom(0x40, 0x7F, 0x0000, 0x7FFF, 0, 0x8000, 0x100000),
    Rom(0x40, 0x7F, 0x8000, 0xFFFF, 0, 0x8000, 0x100000), Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0, 0x8000, 0x100000),
    Rom(0xC0, 0xFF, 0x0000, 0x7FFF, 0, 0x8000, 0x100000), Rom(0xC0, 0xFF, 0x8000, 0xFFFF, 0, 0x8000, 0x100000),
};

// A 4 MiB HiROM image: 64 KiB a bank, the upper half of each bank in $00-$3F and $80-$BF.
const Rows kHiROM4M = {
    Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0x8000, 0x10000),
    Rom(0x40, 0x7F, 0x0000, 0xFFFF, 0x0000, 0x10000),
    Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0x8000, 0x10000),
    Rom(0xC0, 0xFF, 0x0000, 0xFFFF, 0x0000, 0x10000),
};

// The map in the form the comparisons use, with one entry per 4 KiB block, indexed by the bank in
// the upper bits and the top address digit in the lowest four.
struct Expected
{
    uintptr_t read[kBlockCount];  // block kind, or the host address of the block's first byte
    uintptr_t write[kBlockCount];
    // Expand stores exactly 0 or 1 here and CompareFlags tests for equality, so a builder that
    // marked a block with another nonzero value would fail.
    uint8_t ram[kBlockCount];
    uint8_t rom[kBlockCount];
};

// Looks the buffer up when a map is expanded. The row tables are namespace constants and hold
// offsets only, so they do not depend on when the buffers come to exist.
uintptr_t BufferOf(To target)
{
    switch (target)
    {
    case To::ROM:
        return reinterpret_cast<uintptr_t>(Memory.ROMImage);
    case To::WorkRAM:
        return reinterpret_cast<uintptr_t>(Memory.WorkRAM);
    case To::SRAM:
        return reinterpret_cast<uintptr_t>(Memory.BatteryRAM);
    case To::Shadow:
        return reinterpret_cast<uintptr_t>(Memory.RegisterShadow);
    case To::Kind:
        // Kinds have no buffer. Expand handles them before it asks for one, so the 0 below does
        // not enter a map.
        break;
    }
    return 0;
}

// Expands the rows over the whole bus, later rows over earlier ones, starting from NoBlock everywhere.
// Writes go where reads go, except that ROM blocks take no writes.
void Expand(const Rows& rows, Expected& e)
{
    for (uint32_t b = 0; b < kBlockCount; b++)
    {
        // The write entries are not set here; the last loop fills all of them once the rows have
        // settled.
        e.read[b] = NoBlock;
        e.ram[b] = e.rom[b] = 0;
    }
    // The bank and address counters are 32 bits wide although the row's bounds are narrower. A
    // 16-bit address would wrap from 0xF000 to 0 and never pass 0xFFFF, and an 8-bit bank would
    // likewise never pass 0xFF.
    for (const Row& r : rows)
        for (uint32_t bank = r.first; bank <= r.last; bank++)
            for (uint32_t a = r.from; a <= r.to; a += 0x1000)
            {
                // The shifts bind tighter than the OR: bank $41, address $8000 gives 0x410 | 0x8 =
                // 0x418.
                const uint32_t block = bank << 4 | a >> 12;
                if (r.target == To::Kind)
                    e.read[block] = r.value;
                else
                {
                    // Offset of this bank relative to the row's first. In a row from bank $00 with
                    // step 0x8000 and wrap 0x40000, bank $08 reaches 0x40000 and folds to 0, so
                    // the image repeats every eight banks.
                    uint32_t bankPart = (bank - r.first) * r.step;
                    // Without this test a row that does not repeat would divide by zero.
                    if (r.wrap)
                        bankPart %= r.wrap;
                    // Subtracting the row's start address makes its first byte show the starting
                    // offset. For a row from $00:8000 with offset 0x8000 and step 0x10000, address
                    // $02:9000 shows 0x8000 + 0x20000 + 0x1000 = 0x29000.
                    e.read[block] = BufferOf(r.target) + r.value + bankPart + (a - r.from);
                }
                // Both flags are written for every row, so a later row also clears what an earlier
                // one set. A DSP window laid over ROM thereby loses the ROM flag and accepts
                // writes.
                e.ram[block] = r.flag == RAMFlag;
                e.rom[block] = r.flag == ROMFlag;
            }
    // Runs after all rows because only the final flag of a block counts. Kinds that carry the ROM
    // flag, such as SPC7110ROM, end up with NoBlock for writes as well.
    for (uint32_t b = 0; b < kBlockCount; b++)
        e.write[b] = e.rom[b] ? uintptr_t{NoBlock} : e.read[b];
}

// What an entry shows: its kind, or the host address of its block's first byte.
uintptr_t Resolve(uintptr_t entry, uint32_t block)
{
    // A pointer entry is biased so that the full 16-bit address within the bank is added to it.
    // For $00:9000 showing image offset 0x1000 the entry is ROMImage - 0x8000, and adding 0x9000
    // gives ROMImage + 0x1000. Values below kBlockKindCount are kinds and must stay as they are.
    return entry < kBlockKindCount ? entry : entry + ((block << kBlockShift) & 0xFFFF);
}

// Turns a resolved value into text for failure messages: a kind number, a buffer name with an
// offset, or the bare host address when no listed buffer contains it.
std::string Describe(uintptr_t shown)
{
    char text[64];
    if (shown < kBlockKindCount)
        std::snprintf(text, sizeof text, "kind %u", static_cast<unsigned>(shown));
    else
    {
        struct
        {
            const char* name;
            const uint8_t* base;
            uint32_t size;
        } const buffers[] = {
            {"RegisterShadow", Memory.RegisterShadow, CMemory::kRegisterShadowSize},
            {"ROMImage", Memory.ROMImage, CMemory::MAX_ROM_SIZE + 0x200},
            {"WorkRAM", Memory.WorkRAM, CMemory::kWorkRAMSize},
            {"BatteryRAM", Memory.BatteryRAM, CMemory::kBatteryRAMSize},
        };
        // Written first as the fallback; a matching buffer below overwrites it.
        std::snprintf(text, sizeof text, "host %#lx", static_cast<unsigned long>(shown));
        for (const auto& b : buffers)
            if (shown >= reinterpret_cast<uintptr_t>(b.base) && shown < reinterpret_cast<uintptr_t>(b.base) + b.size)
                std::snprintf(text, sizeof text, "%s+%#lx", b.name,
                              static_cast<unsigned long>(shown - reinterpret_cast<uintptr_t>(b.base)));
    }
    return text;
}

// True when the 4 KiB a host entry shows lie inside one buffer.
bool InsideABuffer(uintptr_t first)
{
    // Address of the block's last byte. Testing it as well as the first catches an entry that
    // starts inside a buffer and runs past its end.
    const uintptr_t last = first + 0xFFF;
    auto inside = [&](const uint8_t* base, uint32_t size) {
        const uintptr_t b = reinterpret_cast<uintptr_t>(base);
        return first >= b && last < b + size;
    };
    // ROM has no test of its own here. A ROM entry passes because the first range starts at
    // RegisterShadow and spans kROMBlockSize bytes, so this relies on ROMImage lying within that
    // range.
    return inside(Memory.RegisterShadow, CMemory::kROMBlockSize) || inside(Memory.WorkRAM, CMemory::kWorkRAMSize) ||
           inside(Memory.BatteryRAM, CMemory::kBatteryRAMSize);
}

// Compares one map with its expectation after resolving each entry, so biased pointers and plain
// host addresses can be matched directly. Both arrays need kBlockCount entries.
void CompareMap(const char* which, const uintptr_t* actual, const uintptr_t* expected)
{
    int reported = 0;
    for (uint32_t block = 0; block < kBlockCount; block++)
    {
        const uintptr_t shown = Resolve(actual[block], block);
        // Kinds are not addresses, so the bounds check is for pointer entries only. It runs even
        // where the entry matches, which also guards against a row table that itself points
        // outside the buffers.
        if (shown >= kBlockKindCount)
        {
            EXPECT_TRUE(InsideABuffer(shown)) << which << " block $" << std::hex << (block >> 4) << ":"
                                              << ((block & 0xF) << 12) << " points outside every buffer";
        }
        // The counter rises for every differing block, but only the first eight are described.
        // With 20 differences the test prints eight of them, and the final check reports 20.
        if (shown != expected[block] && reported++ < 8)
            ADD_FAILURE() << which << " $" << std::hex << (block >> 4) << ":" << ((block & 0xF) << 12)
                          << ": expected " << Describe(expected[block]) << ", got " << Describe(shown);
    }
    EXPECT_EQ(reported, 0) << which << ": blocks that differ";
}

// Same reporting limit as CompareMap. The flags are widened to int because a uint8_t would be
// printed as a character.
void CompareFlags(const char* which, const uint8_t* actual, const uint8_t* expected)
{
    int reported = 0;
    for (uint32_t block = 0; block < kBlockCount; block++)
        if (actual[block] != expected[block] && reported++ < 8)
            ADD_FAILURE() << which << " $" << std::hex << (block >> 4) << ":" << ((block & 0xF) << 12)
                          << ": expected " << int{expected[block]} << ", got " << int{actual[block]};
    EXPECT_EQ(reported, 0) << which << ": blocks that differ";
}

// ---- The builders ----

struct BuilderCase
{
    // Looked for in the text SetUpCartridge returns, and also used by the SA-1 test to find its
    // rows.
    const char* builder;
    uint32_t size;
    // Passed to SetUpCartridge and also decides which header position the test writes to.
    bool hiROM;
    // Passed to SetUpCartridge; the value 2 also moves the header up by 4 MiB.
    uint8_t extendedLayout;
    HeaderSpec header;
    std::function<void()> prepare; // anything beyond the header (a second cartridge ...)
    Rows rows;                     // the builder's own rows, between the system area and the work RAM
};

// Leaves the remaining header fields at the defaults of HeaderSpec. A test that needs another one,
// such as the battery RAM size, changes it on the result.
HeaderSpec Header(uint8_t chipset, uint8_t mapMode, const char* title = "SYNTHETIC CARTRIDGE")
{
    HeaderSpec h;
    h.chipset = chipset;
    h.mapMode = mapMode;
    h.title = title;
    return h;
}

// Stands in where a case needs no setup, so the test can call prepare unconditionally; calling an
// empty std::function would throw.
void NoPreparation() {}

// Builds the table anew on each call. Within a case the rows run from general to specific: ROM
// first, then chip windows, then battery RAM. In the small DSP-1 case $20:8000 first shows ROM
// offset 0 (0x20 x 0x8000 modulo 0x100000) and is then replaced by DSPChip.
std::vector<BuilderCase> BuilderCases()
{
    return {
        {"Map_LoROMMap", 0x400000, false, 0, Header(0x02, 0x20), NoPreparation, Cat({kLoROM4M, kLoROMSRAM})},
        {"Map_LoROMMap", 0x100000, false, 0, Header(0x03, 0x20), NoPreparation, // DSP-1, small image
         Cat({kLoROM1M,
              {K(0x20, 0x3F, 0x8000, 0xFFFF, DSPChip), K(0xA0, 0xBF, 0x8000, 0xFFFF, DSPChip)},
              kLoROMSRAM})},
        {"Map_LoROMMap", 0x400000, false, 0, Header(0x03, 0x20), NoPreparation, // DSP-1, large image
         Cat({kLoROM4M,
              {K(0x60, 0x6F, 0x0000, 0x7FFF, DSPChip), K(0xE0, 0xEF, 0x0000, 0x7FFF, DSPChip)},
              kLoROMSRAM})},
        {"Map_LoROMMap", 0x400000, false, 0, Header(0xF3, 0x20), NoPreparation, // Cx4
         Cat({kLoROM4M,
              {K(0x00, 0x3F, 0x6000, 0x7FFF, C4Chip), K(0x80, 0xBF, 0x6000, 0x7FFF, C4Chip)},
              kLoROMSRAM})},
        {"Map_LoROMMap", 0x400000, false, 0, Header(0x25, 0x30), NoPreparation, // OBC1
         Cat({kLoROM4M,
              {K(0x00, 0x3F, 0x6000, 0x7FFF, OBC1Chip), K(0x80, 0xBF, 0x6000, 0x7FFF, OBC1Chip)},
              kLoROMSRAM})},
        {"Map_LoROMMap", 0x400000, false, 0, Header(0xF5, 0x30), NoPreparation, // ST018
         Cat({kLoROM4M,
              {K(0x00, 0x3F, 0x3000, 0x3FFF, SetaRISC), K(0x80, 0xBF, 0x3000, 0x3FFF, SetaRISC)},
              kLoROMSRAM})},
        {"Map_HiROMMap", 0x400000, true, 0, Header(0x02, 0x21), NoPreparation, Cat({kHiROM4M, kHiROMSRAM})},
        {"Map_HiROMMap", 0x400000, true, 0, Header(0x03, 0x21), NoPreparation, // DSP-1
         Cat({kHiROM4M,
              {K(0x00, 0x1F, 0x6000, 0x7FFF, DSPChip), K(0x80, 0x9F, 0x6000, 0x7FFF, DSPChip)},
              kHiROMSRAM})},
        {"Map_ExtendedHiROMMap", 0x600000, true, 2, Header(0x02, 0x25), NoPreparation,
         {Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0x408000, 0x10000, 0x200000),
          Rom(0x40, 0x7F, 0x0000, 0xFFFF, 0x400000, 0x10000, 0x200000),
          Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0x008000, 0x10000), Rom(0xC0, 0xFF, 0x0000, 0xFFFF, 0x000000, 0x10000),
          kHiROMSRAM[0], kHiROMSRAM[1]}},
        {"Map_JumboLoROMMap", 0x600000, false, 3, Header(0x02, 0x20), NoPreparation,
         Cat({{Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0x400000, 0x8000), Rom(0x40, 0x7F, 0x0000, 0x7FFF, 0x400000, 0x8000),
               Rom(0x40, 0x7F, 0x8000, 0xFFFF, 0x400000, 0x8000), Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0x000000, 0x8000),
               Rom(0xC0, 0xFF, 0x0000, 0x7FFF, 0x200000, 0x8000), Rom(0xC0, 0xFF, 0x8000, 0xFFFF, 0x200000, 0x8000)},
              kLoROMSRAM})},
        {"Map_SPC7110HiROMMap", 0x400000, true, 0, Header(0xF5, 0x3A), NoPreparation,
         {K(0x00, 0x00, 0x6000, 0x7FFF, HiROMSRAM, RAMFlag), Rom(0x00, 0x0F, 0x8000, 0xFFFF, 0x8000, 0x10000),
          K(0x30, 0x30, 0x6000, 0x7FFF, HiROMSRAM, RAMFlag), K(0x50, 0x50, 0x0000, 0xFFFF, SPC7110DataPort, ROMFlag),
          Rom(0x80, 0x8F, 0x8000, 0xFFFF, 0x8000, 0x10000), Rom(0xC0, 0xCF, 0x0000, 0xFFFF, 0x0000, 0x10000),
          K(0xD0, 0xFF, 0x0000, 0xFFFF, SPC7110ROM, ROMFlag)}},
        {"Map_SameGameHiROMMap", 0x300000, true, 0, Header(0x02, 0x21),
         [] {
             // Two images back to back, 2 MiB at 0 and 1 MiB at 0x200000, together the 0x300000
             // bytes of the case. The second fills 16 banks of 64 KiB, so bank $30 shows 0x208000
             // again, just as bank $20 does.
             MultiCart.Kind = 3;
             MultiCart.SizeA = 0x200000;
             MultiCart.OffsetA = 0;
             MultiCart.SizeB = 0x100000;
             MultiCart.OffsetB = 0x200000;
         },
         Cat({{Rom(0x00, 0x1F, 0x8000, 0xFFFF, 0x008000, 0x10000),
               Rom(0x20, 0x3F, 0x8000, 0xFFFF, 0x208000, 0x10000, 0x100000),
               Rom(0x40, 0x5F, 0x0000, 0xFFFF, 0x000000, 0x10000),
               Rom(0x60, 0x7F, 0x0000, 0xFFFF, 0x200000, 0x10000, 0x100000),
               Rom(0x80, 0x9F, 0x8000, 0xFFFF, 0x008000, 0x10000),
               Rom(0xA0, 0xBF, 0x8000, 0xFFFF, 0x208000, 0x10000, 0x100000),
               Rom(0xC0, 0xDF, 0x0000, 0xFFFF, 0x000000, 0x10000),
               Rom(0xE0, 0xFF, 0x0000, 0xFFFF, 0x200000, 0x10000, 0x100000)},
              kHiROMSRAM})},
        {"Map_SetaDSPLoROMMap", 0x100000, false, 0, Header(0xF6, 0x30), NoPreparation,
         Cat({{Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0, 0x8000, 0x100000), Rom(0x40, 0x7F, 0x8000, 0xFFFF, 0, 0x8000, 0x100000),
               Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0, 0x8000, 0x100000), Rom(0xC0, 0xFF, 0x8000, 0xFFFF, 0, 0x8000, 0x100000),
               K(0x68, 0x6F, 0x0000, 0x7FFF, SetaDSP, RAMFlag), K(0x60, 0x67, 0x0000, 0x3FFF, SetaDSP)},
              kLoROMSRAM})},
        {"Map_SuperFXLoROMMap", 0x200000, false, 0, Header(0x13, 0x20), NoPreparation,
         {Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0, 0x8000), Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0, 0x8000),
          Rom(0x40, 0x7F, 0x0000, 0xFFFF, 0, 0x10000, 0x200000), Rom(0xC0, 0xFF, 0x0000, 0xFFFF, 0, 0x10000, 0x200000),
          Ram(0x00, 0x3F, 0x6000, 0x7FFF, To::SRAM, 0), Ram(0x80, 0xBF, 0x6000, 0x7FFF, To::SRAM, 0),
          Ram(0x70, 0x70, 0x0000, 0xFFFF, To::SRAM, 0x00000), Ram(0x71, 0x71, 0x0000, 0xFFFF, To::SRAM, 0x10000)}},
        {"Map_SA1LoROMMap", 0x400000, false, 0, Header(0x34, 0x23), NoPreparation,
         {Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0, 0x8000), Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0, 0x8000),
          Rom(0xC0, 0xFF, 0x0000, 0xFFFF, 0, 0x10000), Ram(0x00, 0x3F, 0x3000, 0x3FFF, To::Shadow, 0x3000),
          Ram(0x80, 0xBF, 0x3000, 0x3FFF, To::Shadow, 0x3000), K(0x00, 0x3F, 0x6000, 0x7FFF, BWRAMWindow),
          K(0x80, 0xBF, 0x6000, 0x7FFF, BWRAMWindow), Ram(0x40, 0x7F, 0x0000, 0xFFFF, To::SRAM, 0, 0x10000, 0x20000)}},
        {"Map_SDD1LoROMMap", 0x400000, false, 0, Header(0x43, 0x32), NoPreparation,
         {Rom(0x00, 0x3F, 0x8000, 0xFFFF, 0, 0x8000), Rom(0x80, 0xBF, 0x8000, 0xFFFF, 0, 0x8000),
          Rom(0x40, 0x7F, 0x0000, 0xFFFF, 0, 0x10000), Rom(0xC0, 0xFF, 0x0000, 0xFFFF, 0, 0x10000),
          K(0x70, 0x7F, 0x0000, 0x7FFF, LoROMSRAM, RAMFlag)}},
        {"Map_NoMAD1LoROMMap", 0x400000, false, 0, Header(0x02, 0x20, "WANDERERS FROM YS"), NoPreparation,
         Cat({kLoROM4M,
              {K(0x70, 0x7F, 0x0000, 0xFFFF, LoROMSRAM, RAMFlag), K(0xF0, 0xFF, 0x0000, 0xFFFF, LoROMSRAM, RAMFlag)}})},
        {"Map_ROM24MBSLoROMMap", 0x300000, false, 0, Header(0x02, 0x20, "DERBY STALLION 96"), NoPreparation,
         Cat({{Rom(0x00, 0x1F, 0x8000, 0xFFFF, 0x000000, 0x8000), Rom(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x8000),
               Rom(0x80, 0x9F, 0x8000, 0xFFFF, 0x200000, 0x8000), Rom(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x8000)},
              kLoROMSRAM})},
        {"Map_ROM24MBSLoROMMap", 0x300000, false, 0, Header(0x02, 0x20, "SOUND NOVEL-TCOOL"), NoPreparation,
         Cat({{Rom(0x00, 0x1F, 0x8000, 0xFFFF, 0x000000, 0x8000), Rom(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x8000),
               Rom(0x80, 0x9F, 0x8000, 0xFFFF, 0x200000, 0x8000), Rom(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x8000)},
              kLoROMSRAM})},
        // Banks $70-$73 step through the battery RAM by 32 KiB; the upper half of $73 would lie past its end.
        {"Map_SRAM512KLoROMMap", 0x400000, false, 0, Header(0x02, 0x20, "RPG-TCOOL 2"), NoPreparation,
         Cat({kLoROM4M,
              {Ram(0x70, 0x70, 0x0000, 0xFFFF, To::SRAM, 0x00000), Ram(0x71, 0x71, 0x0000, 0xFFFF, To::SRAM, 0x08000),
               Ram(0x72, 0x72, 0x0000, 0xFFFF, To::SRAM, 0x10000), Ram(0x73, 0x73, 0x0000, 0x7FFF, To::SRAM, 0x18000),
               K(0x73, 0x73, 0x8000, 0xFFFF, NoBlock)}})},
        {"Map_SRAM512KLoROMMap", 0x400000, false, 0, Header(0x02, 0x20, "THOROUGHBRED BREEDER3"), NoPreparation,
         Cat({kLoROM4M,
              {Ram(0x70, 0x70, 0x0000, 0xFFFF, To::SRAM, 0x00000), Ram(0x71, 0x71, 0x0000, 0xFFFF, To::SRAM, 0x08000),
               Ram(0x72, 0x72, 0x0000, 0xFFFF, To::SRAM, 0x10000), Ram(0x73, 0x73, 0x0000, 0x7FFF, To::SRAM, 0x18000),
               K(0x73, 0x73, 0x8000, 0xFFFF, NoBlock)}})},
        {"Map_SufamiTurboLoROMMap", 0x300000, false, 0, Header(0x02, 0x20, "ADD-ON BASE CASSETE"),
         [] {
             // The offsets and sizes reappear in the rows: the first cartridge repeats every 16
             // banks from $20 (0x80000 / 0x8000), the second every 8 banks from $40 (0x40000 /
             // 0x8000).
             MultiCart.Kind = 4;
             MultiCart.SizeA = 0x80000;
             MultiCart.OffsetA = 0x100000;
             MultiCart.SizeB = 0x40000;
             MultiCart.OffsetB = 0x200000;
             // With both codes set, the rows expect LoROMSRAM at $60-$63 and SecondSRAM at
             // $70-$73, with copies at $E0 and $F0.
             MultiCart.SRAMCodeA = 1;
             MultiCart.SRAMCodeB = 1;
         },
         {Rom(0x00, 0x1F, 0x8000, 0xFFFF, 0x000000, 0x8000, 0x40000),
          Rom(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x8000, 0x80000),
          Rom(0x40, 0x5F, 0x8000, 0xFFFF, 0x200000, 0x8000, 0x40000),
          Rom(0x80, 0x9F, 0x8000, 0xFFFF, 0x000000, 0x8000, 0x40000),
          Rom(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x8000, 0x80000),
          Rom(0xC0, 0xDF, 0x8000, 0xFFFF, 0x200000, 0x8000, 0x40000), K(0x60, 0x63, 0x8000, 0xFFFF, LoROMSRAM, RAMFlag),
          K(0xE0, 0xE3, 0x8000, 0xFFFF, LoROMSRAM, RAMFlag), K(0x70, 0x73, 0x8000, 0xFFFF, SecondSRAM, RAMFlag),
          K(0xF0, 0xF3, 0x8000, 0xFFFF, SecondSRAM, RAMFlag)}},
        {"Map_SufamiTurboLoROMMap", 0x300000, false, 0, Header(0x02, 0x20, "ADD-ON BASE CASSETE"),
         [] { // without battery RAM on either cartridge
             // Same images as the case before, but the codes are left as the reset of MultiCart
             // set them. The rows then name no battery RAM, so those banks are expected to be
             // NoBlock.
             MultiCart.Kind = 4;
             MultiCart.SizeA = 0x80000;
             MultiCart.OffsetA = 0x100000;
             MultiCart.SizeB = 0x40000;
             MultiCart.OffsetB = 0x200000;
         },
         {Rom(0x00, 0x1F, 0x8000, 0xFFFF, 0x000000, 0x8000, 0x40000),
          Rom(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x8000, 0x80000),
          Rom(0x40, 0x5F, 0x8000, 0xFFFF, 0x200000, 0x8000, 0x40000),
          Rom(0x80, 0x9F, 0x8000, 0xFFFF, 0x000000, 0x8000, 0x40000),
          Rom(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x8000, 0x80000),
          Rom(0xC0, 0xDF, 0x8000, 0xFFFF, 0x200000, 0x8000, 0x40000)}},
        {"Map_SufamiTurboPseudoLoROMMap", 0x300000, false, 0, Header(0x02, 0x20, "ADD-ON BASE CASSETE"),
         NoPreparation,
         {Rom(0x00, 0x1F, 0x8000, 0xFFFF, 0x000000, 0x8000, 0x40000), Rom(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x8000),
          Rom(0x40, 0x5F, 0x8000, 0xFFFF, 0x200000, 0x8000), Rom(0x80, 0x9F, 0x8000, 0xFFFF, 0x000000, 0x8000, 0x40000),
          Rom(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x8000), Rom(0xC0, 0xDF, 0x8000, 0xFFFF, 0x200000, 0x8000),
          Ram(0x60, 0x63, 0x8000, 0xFFFF, To::SRAM, 0x0000), Ram(0xE0, 0xE3, 0x8000, 0xFFFF, To::SRAM, 0x0000),
          Ram(0x70, 0x73, 0x8000, 0xFFFF, To::SRAM, 0x4000), Ram(0xF0, 0xF3, 0x8000, 0xFFFF, To::SRAM, 0x4000)}},
    };
}

class MapBuilders : public Cartridge
{
};

// Runs each case through the whole setup, checks which builder was chosen, and then compares both
// maps and both flag arrays. A wrong choice does not stop the case, so the map differences are
// reported too.
TEST_F(MapBuilders, EveryBuilderBuildsItsLayoutBlockByBlock)
{
    for (const BuilderCase& c : BuilderCases())
    {
        SCOPED_TRACE(std::string(c.builder) + " for " + c.header.title + " chip type " +
                     std::to_string(c.header.chipset));
        // All cases share one fixture, so the header and data of the previous case would otherwise
        // remain in the image, possibly at the other header position.
        std::memset(Memory.ROMImage, 0, CMemory::MAX_ROM_SIZE);
        // Keeps one case's second cartridge from reaching the next. It has to come before prepare,
        // which fills the structure in.
        MultiCart = SMultiCart{};
        uint32_t base = c.hiROM ? kHiROMHeader : kLoROMHeader;
        // For this layout the header sits in the part above 4 MiB, the same part the rows show in
        // banks $00-$7F. Layout 3 keeps the ordinary LoROM position.
        if (c.extendedLayout == 2)
            base += 0x400000;
        WriteHeader(base, c.header);
        c.prepare();
        const std::string out = SetUpCartridge(c.size, c.hiROM, c.extendedLayout);
        // The newline ties the match to the end of a line, so a longer name that merely begins
        // with this one does not count.
        EXPECT_NE(out.find(std::string(c.builder) + "\n"), std::string::npos) << out;

        auto expected = std::make_unique<Expected>();
        // System area, then layout, then work RAM: each group may cover the one before it.
        Expand(Cat({kSystemArea, c.rows, kWorkRAMBanks}), *expected);
        CompareMap("read", Memory.ReadMap, expected->read);
        CompareMap("write", Memory.WriteMap, expected->write);
        CompareFlags("RAM flag", Memory.BlockIsRAM, expected->ram);
        CompareFlags("ROM flag", Memory.BlockIsROM, expected->rom);
    }
}

TEST_F(MapBuilders, TheSA1SeesItsIRAMAtZeroAndTheBitmapViewOfItsBWRAM)
{
    WriteHeader(kLoROMHeader, Header(0x35, 0x23));
    SetUpCartridge(0x400000, false);
    // Stops here if the chip was not recognised, since comparing its maps would then only produce
    // noise.
    ASSERT_EQ(Settings.HasSA1, 1);

    Rows main;
    // Reuses the main CPU's rows, so the two expectations cannot drift apart. If several cases
    // named this builder, the last one would be taken.
    for (const BuilderCase& c : BuilderCases())
        if (std::string(c.builder) == "Map_SA1LoROMMap")
            main = c.rows;
    // Catches a renamed builder, which would otherwise leave the expectation without any layout
    // rows.
    ASSERT_FALSE(main.empty());
    auto expected = std::make_unique<Expected>();
    // The extra rows come last to override the main CPU's view. $00:0000 now shows RegisterShadow
    // + 0x3000, the same bytes as $00:3000, in place of work RAM, and $60-$6F become BitmapRAM in
    // place of battery RAM.
    Expand(Cat({kSystemArea, main, kWorkRAMBanks,
                {Ram(0x00, 0x3F, 0x0000, 0x0FFF, To::Shadow, 0x3000), Ram(0x80, 0xBF, 0x0000, 0x0FFF, To::Shadow, 0x3000),
                 K(0x00, 0x3F, 0x1000, 0x1FFF, NoBlock), K(0x80, 0xBF, 0x1000, 0x1FFF, NoBlock),
                 K(0x60, 0x6F, 0x0000, 0xFFFF, BitmapRAM)}}),
           *expected);
    CompareMap("SA-1 read", SA1.ReadMap, expected->read);
    CompareMap("SA-1 write", SA1.WriteMap, expected->write);
    EXPECT_EQ(Memory.BWRAM, Memory.BatteryRAM);
}

TEST_F(MapBuilders, TheSuperFXGetsEachPageTwiceAboveTheFirstTwoMegabytes)
{
    // Marks the first and last byte of each 32 KiB page with values unique to the page, 1 to 64
    // and 0x80 to 0xBF, so a swapped, shifted or missing copy shows up in the comparison.
    for (uint32_t page = 0; page < 64; page++)
    {
        Memory.ROMImage[page * 0x8000] = static_cast<uint8_t>(page + 1);
        Memory.ROMImage[page * 0x8000 + 0x7FFF] = static_cast<uint8_t>(0x80 | page);
    }
    // Written after the marks so that they cannot damage the header. Both sides are compared after
    // setup, so a mark the header replaces does no harm.
    WriteHeader(kLoROMHeader, Header(0x13, 0x20));
    SetUpCartridge(0x200000, false);
    for (uint32_t page = 0; page < 64; page++)
    {
        // Every page gets a 64 KiB slot above 2 MiB. Page 3 comes from 0x18000 and is expected at
        // 0x230000 and again at 0x238000; the last slot ends at 0x600000.
        const uint8_t* bank = Memory.ROMImage + 0x200000 + page * 0x10000;
        const uint8_t* source = Memory.ROMImage + page * 0x8000;
        EXPECT_EQ(std::memcmp(bank, source, 0x8000), 0) << "page " << page;
        EXPECT_EQ(std::memcmp(bank + 0x8000, source, 0x8000), 0) << "page " << page;
    }
}

// Each DSP layout's window, over otherwise empty maps.
TEST_F(MapBuilders, TheDSPWindowFollowsTheLayout)
{
    const struct
    {
        // Set directly in DSPLayout, so each layout can be tried without a cartridge that would
        // select it.
        uint32_t maptype;
        Rows window;
    } cases[] = {
        {0, {K(0x20, 0x3F, 0x8000, 0xFFFF, DSPChip), K(0xA0, 0xBF, 0x8000, 0xFFFF, DSPChip)}},
        {1, {K(0x60, 0x6F, 0x0000, 0x7FFF, DSPChip), K(0xE0, 0xEF, 0x0000, 0x7FFF, DSPChip)}},
        {2, {K(0x00, 0x1F, 0x6000, 0x7FFF, DSPChip), K(0x80, 0x9F, 0x6000, 0x7FFF, DSPChip)}},
        {3,
         {K(0x20, 0x3F, 0x6000, 0x6FFF, DSPChip), K(0xA0, 0xBF, 0x6000, 0x6FFF, DSPChip),
          K(0x20, 0x3F, 0x8000, 0xBFFF, DSPChip), K(0xA0, 0xBF, 0x8000, 0xBFFF, DSPChip)}},
        {4, {K(0x20, 0x3F, 0x8000, 0xFFFF, DSPChip), K(0xA0, 0xBF, 0x8000, 0xFFFF, DSPChip)}},
        {5, {K(0x30, 0x3F, 0x8000, 0xFFFF, DSPChip), K(0xB0, 0xBF, 0x8000, 0xFFFF, DSPChip)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("maptype " + std::to_string(c.maptype));
        // MapDSPArea is called without SetUpCartridge, so the maps have to be emptied by hand;
        // otherwise the windows of the previous layout would remain and count as differences.
        for (uint32_t b = 0; b < kBlockCount; b++)
            Memory.ReadMap[b] = NoBlock;
        std::memset(Memory.BlockIsRAM, 0, sizeof Memory.BlockIsRAM);
        std::memset(Memory.BlockIsROM, 0, sizeof Memory.BlockIsROM);
        DSPLayout.maptype = c.maptype;
        Memory.MapDSPArea();
        auto expected = std::make_unique<Expected>();
        // Only the window's rows are expanded, so a block the function touches outside them fails
        // against NoBlock.
        Expand(c.window, *expected);
        CompareMap("read", Memory.ReadMap, expected->read);
        CompareFlags("RAM flag", Memory.BlockIsRAM, expected->ram);
    }
}

// ---- Mirroring ----

TEST(MirrorAddress, ImagesThatAreNoPowerOfTwoRepeatTheirRest)
{
    const struct
    {
        // Size 0x300000 is 2 MiB plus a 1 MiB rest. Offset 0x380000 lies past the end, so the rest
        // repeats and gives 0x280000; offset 0x500000 first folds at 4 MiB to 0x100000. An empty
        // image is expected to give 0 for every offset.
        uint32_t size, offset, expected;
    } cases[] = {
        {0x300000, 0x300000, 0x200000}, {0x300000, 0x380000, 0x280000}, {0x300000, 0x400000, 0x000000},
        {0x300000, 0x500000, 0x100000}, {0x300000, 0x2FFFFF, 0x2FFFFF}, {0x300000, 0x7F8000, 0x2F8000},
        {0x180000, 0x180000, 0x100000}, {0x180000, 0x1C0000, 0x140000}, {0x180000, 0x200000, 0x000000},
        {0x140000, 0x1C0000, 0x100000}, // 1.25 MiB: the 256 KiB rest repeats in every 256 KiB above 1 MiB
        {0x100000, 0x3F8000, 0x0F8000}, {0x100000, 0x100000, 0x000000}, {0x000000, 0x123456, 0x000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kq7MirrorAddress(c.size, c.offset), c.expected)
            << std::hex << "size " << c.size << " offset " << c.offset;
}

TEST_F(MapBuilders, AOneAndAHalfMegabyteLoROMRepeatsItsLastHalfMegabyte)
{
    WriteHeader(kLoROMHeader, Header(0x02, 0x20));
    SetUpCartridge(0x180000, false);
    const struct
    {
        // Bus address and the image offset it must show. Bank $30 asks for 0x30 x 0x8000 =
        // 0x180000, just past the end, and gets 0x100000. Bank $F0 counts as $70, asks for
        // 0x380000, folds at 2 MiB to 0x180000 and gets the same page.
        uint32_t address, image;
    } cases[] = {
        {0x308000, 0x100000}, {0x388000, 0x140000}, {0x2F8000, 0x178000}, {0x3F8000, 0x178000},
        {0xB08000, 0x100000}, {0xC00000, 0x000000}, {0xF08000, 0x100000}, {0xF88000, 0x140000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(Memory.ReadMap[c.address >> 12], c.address >> 12),
                  reinterpret_cast<uintptr_t>(Memory.ROMImage) + c.image)
            << std::hex << "$" << c.address;
}

// ---- Through the bus ----

TEST_F(MapBuilders, ROMTakesNoWritesAndBatteryRAMDoes)
{
    HeaderSpec h = Header(0x02, 0x20);
    h.sramCode = 3;
    WriteHeader(kLoROMHeader, h);
    // Image offset 0x1234 is visible at $00:9234, $80:9234 and $C0:1234 in this 1 MiB layout. The
    // value differs from the 0x5A written below, so a write that got through would be noticed.
    Memory.ROMImage[0x1234] = 0xAB;
    SetUpCartridge(0x100000, false);
    Kq7ResetMachine();

    Kq7BusWriteByte(0x5A, 0x009234);
    // Tries the lower half of a bank as well: $C0 asks for 0x200000, which folds to 0 in a 1 MiB
    // image, so this aims at the same byte as the write before.
    Kq7BusWriteByte(0x5A, 0xC01234);
    EXPECT_EQ(Memory.ROMImage[0x1234], 0xAB);
    EXPECT_EQ(Kq7BusReadByte(0x809234), 0xAB);

    Kq7BusWriteByte(0x77, 0x700000);
    EXPECT_EQ(Memory.BatteryRAM[0], 0x77);
    EXPECT_EQ(Kq7BusReadByte(0x700000), 0x77);
    Kq7BusWriteByte(0x66, 0xF01FFF); // the 8 KiB mask folds $F0:1FFF onto the last byte
    EXPECT_EQ(Memory.BatteryRAM[0x1FFF], 0x66);
}

TEST_F(MapBuilders, AnSA1CartridgeShowsItsBatteryRAMInBanks40To7FInTwo64KiBHalves)
{
    WriteHeader(kLoROMHeader, Header(0x34, 0x23));
    SetUpCartridge(0x400000, false);
    // Gives the host address a bus address resolves to; the addresses passed below all start a
    // block, as Resolve yields only a block's first byte.
    const auto shown = [](uint32_t address) { return Resolve(Memory.ReadMap[address >> 12], address >> 12); };
    const uintptr_t sram = reinterpret_cast<uintptr_t>(Memory.BatteryRAM);
    EXPECT_EQ(shown(0x400000), sram);
    EXPECT_EQ(shown(0x410000), sram + 0x10000);
    // The third bank is back at the start, since 2 x 0x10000 modulo 0x20000 is 0.
    EXPECT_EQ(shown(0x420000), sram);
    EXPECT_EQ(shown(0x41F000), sram + 0x1F000);
    // The raw entries are compared without Resolve because both belong to the same block. Equal
    // entries mean that writes land where reads come from.
    EXPECT_EQ(Memory.WriteMap[0x41F], Memory.ReadMap[0x41F]);
}

} // namespace
} // namespace cartridge_test
