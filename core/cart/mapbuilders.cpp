// The memory map builders: one per cartridge layout, composed of a few primitives that fill ReadMap
// with block kinds or biased host pointers; ProtectROMBlocks derives WriteMap at the end.
#include <cstdio>
#include <cstring>

#include "core/chips/dsp.h"
#include "core/cart/memmap.h"
#include "core/chips/sa1.h"
#include "core/settings.h"
#include "core/cart/sram.h"

namespace
{

constexpr uint32_t kExtendedPart = 0x400000; // the first (upper-bank) part of an extended image

// A host entry: base + bias is what entry + (address & 0xFFFF) must reach at address 0 of the bank.
// Done in integers, as the biased value may point before the buffer.
uintptr_t Entry(const uint8_t* base, uintptr_t add, uintptr_t subtract)
{
    return reinterpret_cast<uintptr_t>(base) + add - subtract;
}

// The index is bits 12-23 of the bus address: bank 0x7E, address 0x3000 gives block 0x7E3.
uint32_t BlockOf(uint32_t bank, uint32_t address) { return (bank << 4) | ((address >> 12) & 0xF); }

// Sets the entry and both flags together, so a later mapping fully replaces an earlier one; the
// builders rely on this to lay RAM and chips over ROM.
void SetBlock(uint32_t bank, uint32_t address, uintptr_t entry, bool ram, bool rom)
{
    const uint32_t block = BlockOf(bank, address);
    Memory.ReadMap[block] = entry;
    Memory.BlockIsRAM[block] = ram ? 1 : 0;
    Memory.BlockIsROM[block] = rom ? 1 : 0;
}

// One entry for every block of the banks and address range.
void MapRange(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
              uintptr_t entry, bool ram, bool rom = false)
{
    for (uint32_t bank = firstBank; bank <= lastBank; bank++)
        for (uint32_t a = firstAddress; a <= lastAddress; a += 0x1000)
            SetBlock(bank, a, entry, ram, rom);
}

void MapKind(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress, BlockKind kind,
             bool ram)
{
    // The kind takes the place of a host pointer in the map. Leaving rom false means
    // ProtectROMBlocks keeps the kind in WriteMap, so writes find it as well as reads.
    MapRange(firstBank, lastBank, firstAddress, lastAddress, kind, ram);
}

// The same range in both halves of the bus ($00-$3F and $80-$BF style pairs).
void MapKindMirrored(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                     BlockKind kind, bool ram)
{
    MapKind(firstBank, lastBank, firstAddress, lastAddress, kind, ram);
    MapKind(firstBank + 0x80, lastBank + 0x80, firstAddress, lastAddress, kind, ram);
}

// An image of 4 MiB or less yields 0, for which Kq7MirrorAddress returns 0 rather than looping.
uint32_t ExtendedRest(uint32_t size) { return size > kExtendedPart ? size - kExtendedPart : 0; }

void PrintName(const char* name)
{
    std::printf("%s\n", name);
    std::fflush(stdout);
}

} // namespace

// Folds an offset beyond the image back into it, dropping the highest set bit each round. For size
// 0x300000 and offset 0x380000, bit 0x200000 lies inside the image, so it goes to result, leaving
// size 0x100000 and offset 0x180000; bit 0x100000 is then dropped, and the answer is 0x200000 +
// 0x80000 = 0x280000.
uint32_t Kq7MirrorAddress(uint32_t size, uint32_t offset)
{
    if (size == 0)
        return 0;
    uint32_t result = 0;
    for (;;)
    {
        if (offset < size)
            return result + offset;
        uint32_t top = 0x80000000u;
        while (!(offset & top))
            top >>= 1;
        if (top < size)
        {
            // Past the largest power-of-two part: the rest repeats within itself.
            result += top;
            size -= top;
        }
        offset -= top;
    }
}

// ---- Primitives ----

void CMemory::MapLoROMBanks(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                            uint32_t size)
{
    for (uint32_t bank = firstBank; bank <= lastBank; bank++)
    {
        // Each bank holds one 32 KiB page, and bit 7 of the bank is ignored, so banks $01 and $81
        // both start at offset 0x8000.
        const uint32_t o = Kq7MirrorAddress(size, (bank & 0x7F) * 0x8000);
        // Subtracting address bit 15 cancels it in the later addition, so the lower and upper
        // halves of a bank show the same page.
        for (uint32_t a = firstAddress; a <= lastAddress; a += 0x1000)
            SetBlock(bank, a, Entry(ROMImage, o, a & 0x8000), false, true);
    }
}

void CMemory::MapLoROMBanksAt(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                              uint32_t size, uint32_t offset)
{
    for (uint32_t bank = firstBank; bank <= lastBank; bank++)
    {
        // Pages count from firstBank, so a window can start anywhere on the bus; the mask keeps
        // the offset within 4 MiB before mirroring.
        const uint32_t o = Kq7MirrorAddress(size, ((bank - firstBank) * 0x8000) & 0x3F8000);
        for (uint32_t a = firstAddress; a <= lastAddress; a += 0x1000)
            SetBlock(bank, a, Entry(ROMImage, offset + o, a & 0x8000), false, true);
    }
}

void CMemory::MapHiROMBanks(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                            uint32_t size)
{
    for (uint32_t bank = firstBank; bank <= lastBank; bank++)
    {
        // The full bank number forms the offset and mirroring folds it: with a 4 MiB image, bank
        // $C0 gives 0xC00000, which loses 0x800000 and then 0x400000 and ends at 0.
        const uint32_t o = Kq7MirrorAddress(size, bank * 0x10000);
        // A bank spans 64 KiB, so no address bit is cancelled: $00:8000 reads offset 0x8000, not
        // 0.
        for (uint32_t a = firstAddress; a <= lastAddress; a += 0x1000)
            SetBlock(bank, a, Entry(ROMImage, o, 0), false, true);
    }
}

void CMemory::MapHiROMBanksAt(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                              uint32_t size, uint32_t offset)
{
    for (uint32_t bank = firstBank; bank <= lastBank; bank++)
    {
        // Mirroring works within size alone and offset is added afterwards, so the window repeats
        // its own part of the image and not its neighbours.
        const uint32_t o = Kq7MirrorAddress(size, (bank - firstBank) * 0x10000);
        for (uint32_t a = firstAddress; a <= lastAddress; a += 0x1000)
            SetBlock(bank, a, Entry(ROMImage, offset + o, 0), false, true);
    }
}

// Lays the first 8 KiB of work RAM and the register areas into banks $00-$3F and $80-$BF.
// $6000-$7FFF is not touched here, which leaves it to the individual builders.
void CMemory::MapSystemArea()
{
    for (uint32_t half : {0x00u, 0x80u})
    {
        MapRange(half, half + 0x3F, 0x0000, 0x1FFF, Entry(WorkRAM, 0, 0), true);
        MapKind(half, half + 0x3F, 0x2000, 0x3FFF, PPUArea, false);
        MapKind(half, half + 0x3F, 0x4000, 0x5FFF, CPUArea, false);
    }
}

// Builders call this after their ROM and save RAM ranges, because those can also cover banks $7E
// and $7F and the last mapping wins.
void CMemory::MapWorkRAM()
{
    MapRange(0x7E, 0x7E, 0x0000, 0xFFFF, Entry(WorkRAM, 0, 0), true);
    MapRange(0x7F, 0x7F, 0x0000, 0xFFFF, Entry(WorkRAM, 0x10000, 0), true);
}

// Replaces ROM in the lower half of these banks, so it has to follow the ROM mapping; in $7E and
// $7F MapWorkRAM then replaces it in turn.
void CMemory::MapLoROMSRAM()
{
    MapKind(0x70, 0x7F, 0x0000, 0x7FFF, LoROMSRAM, true);
    MapKind(0xF0, 0xFF, 0x0000, 0x7FFF, LoROMSRAM, true);
}

void CMemory::MapHiROMSRAM() { MapKindMirrored(0x20, 0x3F, 0x6000, 0x7FFF, HiROMSRAM, true); }

void CMemory::MapDSPArea()
{
    // Overlays the chip on banks that may already be filled with ROM, so the ROM has to be mapped
    // first. Case 3 uses two separate ranges with $7000-$7FFF left out between them; an unlisted
    // type maps nothing.
    switch (DSPLayout.maptype)
    {
    case 0:
        MapKindMirrored(0x20, 0x3F, 0x8000, 0xFFFF, DSPChip, false);
        break;
    case 1:
        MapKindMirrored(0x60, 0x6F, 0x0000, 0x7FFF, DSPChip, false);
        break;
    case 2:
        MapKindMirrored(0x00, 0x1F, 0x6000, 0x7FFF, DSPChip, false);
        break;
    case 3:
        MapKindMirrored(0x20, 0x3F, 0x6000, 0x6FFF, DSPChip, false);
        MapKindMirrored(0x20, 0x3F, 0x8000, 0xBFFF, DSPChip, false);
        break;
    case 4:
        MapKindMirrored(0x20, 0x3F, 0x8000, 0xFFFF, DSPChip, false);
        break;
    case 5:
        MapKindMirrored(0x30, 0x3F, 0x8000, 0xFFFF, DSPChip, false);
        break;
    default:
        break;
    }
}

void CMemory::MapC4Area() { MapKindMirrored(0x00, 0x3F, 0x6000, 0x7FFF, C4Chip, false); }

void CMemory::MapOBC1Area() { MapKindMirrored(0x00, 0x3F, 0x6000, 0x7FFF, OBC1Chip, false); }

void CMemory::MapSetaRISCArea() { MapKindMirrored(0x00, 0x3F, 0x3000, 0x3FFF, SetaRISC, false); }

void CMemory::MapSetaDSPArea()
{
    MapKind(0x68, 0x6F, 0x0000, 0x7FFF, SetaDSP, true);
    MapKind(0x60, 0x67, 0x0000, 0x3FFF, SetaDSP, false);
}

void CMemory::ProtectROMBlocks()
{
    // WriteMap is a snapshot, so this comes after every ReadMap change: a range mapped later would
    // be readable but keep its old write entry. Overlaid ROM blocks have lost their ROM flag and
    // stay writable.
    std::memcpy(WriteMap, ReadMap, sizeof WriteMap);
    for (uint32_t block = 0; block < kBlockCount; block++)
        if (BlockIsROM[block])
            WriteMap[block] = NoBlock;
}

// ---- Builders ----

void CMemory::Map_LoROMMap()
{
    PrintName("Map_LoROMMap");
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x40, 0x7F, 0x0000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize);
    // At most one chip is mapped, the first match winning. This sits after the ROM ranges so the
    // chip replaces ROM.
    if (Settings.DSPChipType)
        MapDSPArea();
    else if (Settings.HasC4)
        MapC4Area();
    else if (Settings.HasOBC1)
        MapOBC1Area();
    else if (Settings.SetaChip == 3)
        MapSetaRISCArea();
    MapLoROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_HiROMMap()
{
    PrintName("Map_HiROMMap");
    MapSystemArea();
    MapHiROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapHiROMBanks(0x40, 0x7F, 0x0000, 0xFFFF, ComputedSize);
    MapHiROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapHiROMBanks(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize);
    if (Settings.DSPChipType)
        MapDSPArea();
    MapHiROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_ExtendedHiROMMap()
{
    PrintName("Map_ExtendedHiROMMap");
    MapSystemArea();
    // The upper banks show the first 4 MiB and the lower banks what follows. For a 6 MiB image
    // rest is 0x200000, so $40:0000 reads offset 0x400000 and $60:0000, 2 MiB further on, wraps to
    // the same place.
    const uint32_t rest = ExtendedRest(ComputedSize);
    MapHiROMBanksAt(0x00, 0x3F, 0x8000, 0xFFFF, rest, kExtendedPart);
    MapHiROMBanksAt(0x40, 0x7F, 0x0000, 0xFFFF, rest, kExtendedPart);
    MapHiROMBanksAt(0x80, 0xBF, 0x8000, 0xFFFF, kExtendedPart, 0);
    MapHiROMBanksAt(0xC0, 0xFF, 0x0000, 0xFFFF, kExtendedPart, 0);
    MapHiROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_JumboLoROMMap()
{
    PrintName("Map_JumboLoROMMap");
    MapSystemArea();
    const uint32_t rest = ExtendedRest(ComputedSize);
    MapLoROMBanksAt(0x00, 0x3F, 0x8000, 0xFFFF, rest, kExtendedPart);
    MapLoROMBanksAt(0x40, 0x7F, 0x0000, 0xFFFF, rest, kExtendedPart);
    MapLoROMBanksAt(0x80, 0xBF, 0x8000, 0xFFFF, kExtendedPart, 0);
    // Continues where the line above ends: 64 banks of 32 KiB cover 2 MiB, so $C0 starts at
    // 0x200000.
    MapLoROMBanksAt(0xC0, 0xFF, 0x0000, 0xFFFF, kExtendedPart, 0x200000);
    MapLoROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SPC7110HiROMMap()
{
    PrintName("Map_SPC7110HiROMMap");
    MapSystemArea();
    MapKind(0x00, 0x00, 0x6000, 0x7FFF, HiROMSRAM, true);
    MapHiROMBanks(0x00, 0x0F, 0x8000, 0xFFFF, ComputedSize);
    MapKind(0x30, 0x30, 0x6000, 0x7FFF, HiROMSRAM, true);
    // Marked as ROM although it is a port, so ProtectROMBlocks gives it NoBlock in WriteMap.
    MapRange(0x50, 0x50, 0x0000, 0xFFFF, SPC7110DataPort, false, true);
    MapHiROMBanks(0x80, 0x8F, 0x8000, 0xFFFF, ComputedSize);
    MapHiROMBanksAt(0xC0, 0xCF, 0x0000, 0xFFFF, ComputedSize, 0);
    MapRange(0xD0, 0xFF, 0x0000, 0xFFFF, SPC7110ROM, false, true);
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SameGameHiROMMap()
{
    PrintName("Map_SameGameHiROMMap");
    MapSystemArea();
    // The two images alternate in groups of 32 banks. A group of full 64 KiB banks spans 2 MiB,
    // and a smaller image repeats within its own group.
    const uint32_t sizeA = MultiCart.SizeA, offsetA = MultiCart.OffsetA;
    const uint32_t sizeB = MultiCart.SizeB, offsetB = MultiCart.OffsetB;
    MapHiROMBanksAt(0x00, 0x1F, 0x8000, 0xFFFF, sizeA, offsetA);
    MapHiROMBanksAt(0x20, 0x3F, 0x8000, 0xFFFF, sizeB, offsetB);
    MapHiROMBanksAt(0x40, 0x5F, 0x0000, 0xFFFF, sizeA, offsetA);
    MapHiROMBanksAt(0x60, 0x7F, 0x0000, 0xFFFF, sizeB, offsetB);
    MapHiROMBanksAt(0x80, 0x9F, 0x8000, 0xFFFF, sizeA, offsetA);
    MapHiROMBanksAt(0xA0, 0xBF, 0x8000, 0xFFFF, sizeB, offsetB);
    MapHiROMBanksAt(0xC0, 0xDF, 0x0000, 0xFFFF, sizeA, offsetA);
    MapHiROMBanksAt(0xE0, 0xFF, 0x0000, 0xFFFF, sizeB, offsetB);
    MapHiROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SetaDSPLoROMMap()
{
    PrintName("Map_SetaDSPLoROMMap");
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x40, 0x7F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0xC0, 0xFF, 0x8000, 0xFFFF, ComputedSize);
    MapSetaDSPArea();
    MapLoROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SuperFXLoROMMap()
{
    PrintName("Map_SuperFXLoROMMap");
    // The Super FX reads 64 KiB banks: each 32 KiB page twice, above the first 2 MiB.
    for (uint32_t k = 0; k < 64; k++)
    {
        // The copies run from 0x200000 to 0x600000, clear of the source pages below 0x200000, so
        // no page is overwritten before it is read.
        const uint8_t* page = ROMImage + k * 0x8000;
        uint8_t* bank = ROMImage + 0x200000 + k * 0x10000;
        std::memcpy(bank, page, 0x8000);
        std::memcpy(bank + 0x8000, page, 0x8000);
    }
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapHiROMBanksAt(0x40, 0x7F, 0x0000, 0xFFFF, ComputedSize, 0);
    MapHiROMBanksAt(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize, 0);
    // The window shows the first 8 KiB of battery RAM in each bank: subtracting 0x6000 makes $6000
    // land on its byte 0. Banks $70 and $71 reach the same bytes linearly, together 128 KiB.
    for (uint32_t half : {0x00u, 0x80u})
        MapRange(half, half + 0x3F, 0x6000, 0x7FFF, Entry(BatteryRAM, 0, 0x6000), true);
    MapRange(0x70, 0x70, 0x0000, 0xFFFF, Entry(BatteryRAM, 0, 0), true);
    MapRange(0x71, 0x71, 0x0000, 0xFFFF, Entry(BatteryRAM, 0x10000, 0), true);
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SA1LoROMMap()
{
    PrintName("Map_SA1LoROMMap");
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapHiROMBanksAt(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize, 0);
    for (uint32_t half : {0x00u, 0x80u})
    {
        // No bias is applied, so address $3000 reaches RegisterShadow + 0x3000, the same bytes the
        // SA-1 map places at $0000 below.
        MapRange(half, half + 0x3F, 0x3000, 0x3FFF, Entry(RegisterShadow, 0, 0), true);
        MapKind(half, half + 0x3F, 0x6000, 0x7FFF, BWRAMWindow, false);
    }
    // Bit 0 of the bank picks one of two 64 KiB halves, so $40, $42 and so on show the same half.
    for (uint32_t bank = 0x40; bank <= 0x7F; bank++)
        MapRange(bank, bank, 0x0000, 0xFFFF, Entry(BatteryRAM, 0x10000 * (bank & 1), 0), true);
    MapWorkRAM();
    ProtectROMBlocks();

    // The SA-1's own view: its I-RAM at $0000, nothing at $1000, the bitmap view of BW-RAM at $60-$6F.
    std::memcpy(SA1.ReadMap, ReadMap, sizeof SA1.ReadMap);
    // Copied after ProtectROMBlocks, so the SA-1 inherits the ROM write protection; the changes
    // below affect its own tables only.
    std::memcpy(SA1.WriteMap, WriteMap, sizeof SA1.WriteMap);
    for (uint32_t half : {0x00u, 0x80u})
        for (uint32_t bank = half; bank <= half + 0x3F; bank++)
        {
            const uintptr_t iram = Entry(RegisterShadow, 0x3000, 0);
            SA1.ReadMap[BlockOf(bank, 0x0000)] = SA1.WriteMap[BlockOf(bank, 0x0000)] = iram;
            SA1.ReadMap[BlockOf(bank, 0x1000)] = SA1.WriteMap[BlockOf(bank, 0x1000)] = NoBlock;
        }
    for (uint32_t block = BlockOf(0x60, 0); block <= BlockOf(0x6F, 0xF000); block++)
        SA1.ReadMap[block] = SA1.WriteMap[block] = BitmapRAM;
    BWRAM = BatteryRAM;
}

void CMemory::Map_SDD1LoROMMap()
{
    PrintName("Map_SDD1LoROMMap");
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapHiROMBanksAt(0x40, 0x7F, 0x0000, 0xFFFF, ComputedSize, 0);
    MapHiROMBanksAt(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize, 0);
    // Save RAM goes in the low banks only; $F0-$FF keep showing ROM.
    MapKind(0x70, 0x7F, 0x0000, 0x7FFF, LoROMSRAM, true);
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_NoMAD1LoROMMap()
{
    PrintName("Map_NoMAD1LoROMMap");
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x40, 0x7F, 0x0000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize);
    // Unlike MapLoROMSRAM, this covers whole banks, so no ROM stays visible in their upper halves.
    MapKind(0x70, 0x7F, 0x0000, 0xFFFF, LoROMSRAM, true);
    MapKind(0xF0, 0xFF, 0x0000, 0xFFFF, LoROMSRAM, true);
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_ROM24MBSLoROMMap()
{
    PrintName("Map_ROM24MBSLoROMMap");
    MapSystemArea();
    // Each group of 32 banks shows exactly one 1 MiB piece. The piece at 0x100000 appears twice,
    // at $20 and $A0, and the one at 0x200000 only from $80.
    MapLoROMBanksAt(0x00, 0x1F, 0x8000, 0xFFFF, 0x100000, 0);
    MapLoROMBanksAt(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x100000);
    MapLoROMBanksAt(0x80, 0x9F, 0x8000, 0xFFFF, 0x100000, 0x200000);
    MapLoROMBanksAt(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x100000);
    MapLoROMSRAM();
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SRAM512KLoROMMap()
{
    PrintName("Map_SRAM512KLoROMMap");
    MapSystemArea();
    MapLoROMBanks(0x00, 0x3F, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x40, 0x7F, 0x0000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0x80, 0xBF, 0x8000, 0xFFFF, ComputedSize);
    MapLoROMBanks(0xC0, 0xFF, 0x0000, 0xFFFF, ComputedSize);
    // Banks $70-$73 step through the battery RAM 32 KiB at a time, each showing 64 KiB; the upper half of
    // $73 would run past the end of the buffer and stays unmapped.
    MapRange(0x70, 0x70, 0x0000, 0xFFFF, Entry(BatteryRAM, 0x0000, 0), true);
    // The 32 KiB step makes neighbours overlap: $70:8000 and $71:0000 are the same byte, 0x8000.
    MapRange(0x71, 0x71, 0x0000, 0xFFFF, Entry(BatteryRAM, 0x8000, 0), true);
    MapRange(0x72, 0x72, 0x0000, 0xFFFF, Entry(BatteryRAM, 0x10000, 0), true);
    MapRange(0x73, 0x73, 0x0000, 0x7FFF, Entry(BatteryRAM, 0x18000, 0), true);
    // Needed because the ROM mapping above already filled this range; NoBlock removes it.
    MapKind(0x73, 0x73, 0x8000, 0xFFFF, NoBlock, false);
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SufamiTurboLoROMMap()
{
    PrintName("Map_SufamiTurboLoROMMap");
    MapSystemArea();
    // The 256 KiB base image repeats four times over these 32 banks, so $08 shows offset 0 again.
    MapLoROMBanksAt(0x00, 0x1F, 0x8000, 0xFFFF, 0x40000, 0);
    MapLoROMBanksAt(0x20, 0x3F, 0x8000, 0xFFFF, MultiCart.SizeA, MultiCart.OffsetA);
    MapLoROMBanksAt(0x40, 0x5F, 0x8000, 0xFFFF, MultiCart.SizeB, MultiCart.OffsetB);
    MapLoROMBanksAt(0x80, 0x9F, 0x8000, 0xFFFF, 0x40000, 0);
    MapLoROMBanksAt(0xA0, 0xBF, 0x8000, 0xFFFF, MultiCart.SizeA, MultiCart.OffsetA);
    MapLoROMBanksAt(0xC0, 0xDF, 0x8000, 0xFFFF, MultiCart.SizeB, MultiCart.OffsetB);
    if (MultiCart.SRAMCodeA)
    {
        MapKind(0x60, 0x63, 0x8000, 0xFFFF, LoROMSRAM, true);
        MapKind(0xE0, 0xE3, 0x8000, 0xFFFF, LoROMSRAM, true);
    }
    if (MultiCart.SRAMCodeB)
    {
        MapKind(0x70, 0x73, 0x8000, 0xFFFF, SecondSRAM, true);
        MapKind(0xF0, 0xF3, 0x8000, 0xFFFF, SecondSRAM, true);
    }
    MapWorkRAM();
    ProtectROMBlocks();
}

void CMemory::Map_SufamiTurboPseudoLoROMMap()
{
    PrintName("Map_SufamiTurboPseudoLoROMMap");
    MapSystemArea();
    MapLoROMBanksAt(0x00, 0x1F, 0x8000, 0xFFFF, 0x40000, 0);
    MapLoROMBanksAt(0x20, 0x3F, 0x8000, 0xFFFF, 0x100000, 0x100000);
    MapLoROMBanksAt(0x40, 0x5F, 0x8000, 0xFFFF, 0x100000, 0x200000);
    MapLoROMBanksAt(0x80, 0x9F, 0x8000, 0xFFFF, 0x40000, 0);
    MapLoROMBanksAt(0xA0, 0xBF, 0x8000, 0xFFFF, 0x100000, 0x100000);
    MapLoROMBanksAt(0xC0, 0xDF, 0x8000, 0xFFFF, 0x100000, 0x200000);
    for (uint32_t half : {0x00u, 0x80u})
    {
        // All four banks show the same 32 KiB, as one entry serves the whole range: $60:8000 and
        // $63:8000 both reach byte 0.
        MapRange(half + 0x60, half + 0x63, 0x8000, 0xFFFF, Entry(BatteryRAM, 0, 0x8000), true);
        MapRange(half + 0x70, half + 0x73, 0x8000, 0xFFFF, Entry(BatteryRAM, 0, 0x4000), true);
    }
    MapWorkRAM();
    ProtectROMBlocks();
}
