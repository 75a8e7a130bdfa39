// The Satellaview: detection and the BIOS file, the memory controller's registers, the map they build, the
// reset and the snapshot fix-up. Bank $C0 and the receiver registers are in bsx_pack.cpp.
#include "core/chips/bsx.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cart/memmap.h"
#include "core/settings.h"
#include "port/port.h"

SBSX BSX;
// The pack as currently mapped: FullRebuild points it at BSXRAM or at BSXPackImage, and sets
// BSXPackSize to match.
uint8_t* BSXPack = nullptr;
uint32_t BSXPackSize = 0x200000;
uint8_t* BSXPackImage = nullptr;
uint8_t BSXPackHiROM = 0;

namespace
{

constexpr uint32_t kBIOSSize = 0x100000;
constexpr uint32_t kFullPackSize = 0x200000;
constexpr uint32_t kSmallPackSize = 0x80000;
constexpr uint32_t kLoROMHeader = 0x7FC0;
constexpr uint32_t kHiROMHeader = 0xFFC0;
constexpr char kBIOSTitle[] = "Satellaview BS-X     "; // 21 bytes
constexpr uint32_t kBlocksPerBank = 16;

// A reference, not a copy: replacing BSX.MMC as a whole, as the reset and Kq7BSXPostLoad do,
// changes what the map builders below see.
uint8_t (&MMC)[16] = BSX.MMC;

// The entry that makes entry + (address & 0xFFFF) the byte at offset of base, for the block of address.
// Computed in integers: the bias may point before the buffer.
uintptr_t Biased(const uint8_t* base, uint32_t offset, uint32_t address)
{
    // For offset 0 at address $8000 the entry is base - 0x8000; adding $8123 later gives base +
    // 0x123.
    return reinterpret_cast<uintptr_t>(base) + offset - (address & 0xFFFF);
}

void SetBlock(uint32_t bank, uint32_t block, uintptr_t entry, bool ram, bool rom)
{
    const uint32_t i = bank * kBlocksPerBank + block;
    // The index equals the 24-bit address shifted right by 12: bank $70, block 5 is 0x705. Only
    // the read map and the two flags are set here, so both rebuilds finish with ProtectROMBlocks.
    Memory.ReadMap[i] = entry;
    Memory.BlockIsRAM[i] = ram ? 1 : 0;
    Memory.BlockIsROM[i] = rom ? 1 : 0;
}

// Blocks first-last of a bank (inclusive) as a register kind, neither RAM nor ROM.
void SetKind(uint32_t bank, uint32_t first, uint32_t last, BlockKind kind)
{
    for (uint32_t block = first; block <= last; block++)
        SetBlock(bank, block, kind, false, false);
}

// Blocks first-last of a bank over base, offsetOf giving the buffer offset of each block's start address.
template <class OffsetOf>
void SetMemory(uint32_t bank, uint32_t first, uint32_t last, const uint8_t* base, bool ram, OffsetOf offsetOf)
{
    for (uint32_t block = first; block <= last; block++)
    {
        const uint32_t address = block << kBlockShift;
        SetBlock(bank, block, Biased(base, offsetOf(address), address), ram, !ram);
    }
}

void Kq7BSXMapBIOS()
{
    for (uint32_t bank = 0; bank < 0x20; bank++)
    {
        // Each bank shows 32 KiB in its upper half: bank $01 at $8000 is offset 0x8000, and 32
        // banks cover the whole 0x100000 bytes.
        const auto offset = [bank](uint32_t address) { return bank * 0x8000 + address - 0x8000; };
        if (MMC[0x07])
            SetMemory(bank, 8, 15, Memory.BIOSImage, false, offset);
        if (MMC[0x08])
            SetMemory(bank + 0x80, 8, 15, Memory.BIOSImage, false, offset);
    }
}

void Kq7BSXMapPSRAM(uint32_t firstBank)
{
    for (uint32_t j = 0; j < 16; j++)
    {
        // Both layouts span 512 KiB. With $02 set, eight 64 KiB banks appear twice; otherwise
        // sixteen 32 KiB pieces each fill both halves of a bank, so j = 3 shows 0x18000 at $0000
        // and at $8000.
        if (MMC[0x02])
            SetMemory(firstBank + j, 0, 15, Memory.BSXRAM, true,
                      [j](uint32_t address) { return ((j & 7) << 16) + address; });
        else
            SetMemory(firstBank + j, 0, 15, Memory.BSXRAM, true,
                      [j](uint32_t address) { return j * 0x8000 + (address & 0x7FFF); });
    }
}

// Only $07/$08 changed: the pack again in banks $00-$1F/$80-$9F, then the BIOS over it.
void QuickRebuild()
{
    // Relies on BSXPack and BSXPackSize from the last full rebuild. They still hold, because a
    // change to $01 sets dirty and so leads to FullRebuild instead.
    const bool ram = BSX.write_enable != 0;
    for (uint32_t bank = 0; bank < 0x20; bank++)
    {
        for (uint32_t b : {bank, bank + 0x80})
        {
            if (MMC[0x02])
                SetMemory(b, 8, 15, BSXPack, ram,
                          [bank](uint32_t address) { return ((bank << 16) % BSXPackSize) + address; });
            else
                SetMemory(b, 8, 15, BSXPack, ram,
                          [bank](uint32_t address) { return ((bank << 15) % BSXPackSize) + address - 0x8000; });
        }
    }
    Kq7BSXMapBIOS();
    BSX.dirty2 = 0;
    Memory.ProtectROMBlocks();
}

void MapPack()
{
    const bool ram = BSX.write_enable != 0;
    // Works as a wrap because both pack sizes, 0x80000 and 0x200000, are powers of two.
    const uint32_t mask = BSXPackSize - 1;
    for (uint32_t bank = 0; bank < 0x100; bank++)
    {
        const uint32_t k = bank & 0x3F;
        const bool systemBank = (bank & 0x40) == 0; // $00-$3F, $80-$BF: only $8000-$FFFF
        const uint32_t first = systemBank ? 8 : 0;
        // With $02 set a bank is 64 KiB of the pack, otherwise 32 KiB seen in both halves. In the
        // second case k = 0x2A starts at 0x150000, which wraps to 0x50000 in a small pack.
        if (MMC[0x02])
            SetMemory(bank, first, 15, BSXPack, ram,
                      [k, mask](uint32_t address) { return ((k << 16) & mask) + address; });
        else
            SetMemory(bank, first, 15, BSXPack, ram,
                      [k, mask](uint32_t address) { return ((k << 15) & mask) + (address & 0x7FFF); });
    }
}

// Builds the map in layers, each replacing blocks of the ones before, so the order of the steps
// decides what is visible.
void FullRebuild()
{
    // With $01 set the pack is played from BSXRAM, where the reset copies a small pack.
    if (MMC[0x01])
    {
        BSXPack = Memory.BSXRAM;
        BSXPackSize = kSmallPackSize;
    }
    else
    {
        BSXPack = BSXPackImage;
        BSXPackSize = kFullPackSize;
    }

    for (uint32_t c = 0; c < 0x40; c++)
        for (uint32_t bank : {c, c + 0x80})
        {
            SetMemory(bank, 0, 1, Memory.WorkRAM, true, [](uint32_t address) { return address; });
            SetKind(bank, 2, 3, PPUArea);
            SetKind(bank, 4, 5, CPUArea);
            SetKind(bank, 6, 7, NoBlock);
        }

    MapPack();

    for (uint32_t bank = 0x70; bank <= 0x77; bank++)
        SetMemory(bank, 0, 15, Memory.BSXRAM, true,
                  [bank](uint32_t address) { return ((bank - 0x70) << 16) + address; });
    // Bank $23 at $6000 shows offset 0x36000, the same bytes as bank $73 at $6000.
    for (uint32_t bank = 0x20; bank <= 0x3F; bank++)
        SetMemory(bank, 6, 7, Memory.BSXRAM, true, [bank](uint32_t address) { return ((bank & 7) << 16) + address; });

    // A zero register puts BSXRAM over 16 banks; otherwise the pack laid down by MapPack stays
    // visible there.
    if (MMC[0x05] == 0)
        Kq7BSXMapPSRAM(0x40);
    if (MMC[0x06] == 0)
        Kq7BSXMapPSRAM(0x50);
    if (MMC[0x03] == 0)
        Kq7BSXMapPSRAM(0x60);

    // Eight 4 KiB pieces make 32 KiB: bank $12 at $5000 is offset 0x2000. They replace the CPUArea
    // block set above.
    for (uint32_t bank = 0x10; bank <= 0x17; bank++)
        SetMemory(bank, 5, 5, Memory.BatteryRAM, true,
                  [bank](uint32_t address) { return (bank - 0x10) * 0x1000 + address - 0x5000; });

    // Has to follow MapPack, which also fills banks $7E and $7F.
    for (uint32_t bank = 0x7E; bank <= 0x7F; bank++)
        SetMemory(bank, 0, 15, Memory.WorkRAM, true,
                  [bank](uint32_t address) { return (bank - 0x7E) * 0x10000 + address; });

    Kq7BSXMapBIOS();

    if (MMC[0x0C] || MMC[0x0D])
        SetKind(0xC0, 0, 15, BSXArea);
    // Takes block 5 from CPUArea so that accesses to $5000 in these banks can reach the
    // controller's registers.
    for (uint32_t bank = 0x01; bank <= 0x0E; bank++)
        SetKind(bank, 5, 5, BSXArea);

    BSX.dirty = BSX.dirty2 = 0;
    Memory.ProtectROMBlocks();
}

// Up to 0x100000 bytes of the BIOS file into BIOSImage; a missing or short file leaves it zero-filled and
// the machine starting in the pack.
void LoadBIOSFile()
{
    const std::string folder = HJDirectoryForFileType(HJFileTypeBIOS);
    FILE* file = std::fopen((folder + "/BS-X.bin").c_str(), "rb");
    if (!file)
        file = std::fopen((folder + "/BS-X.bios").c_str(), "rb");
    size_t got = 0;
    if (file)
    {
        got = std::fread(Memory.BIOSImage, 1, kBIOSSize, file);
        std::fclose(file);
    }
    // A short file counts as missing: a partial BIOS is wiped rather than started.
    if (got < kBIOSSize)
    {
        BSX.bootup = 0;
        std::memset(Memory.BIOSImage, 0, kBIOSSize);
    }
}

} // namespace

// Returns 1 for a pack header, 2 when bytes 0x16 and 0x17 are both zero though the rest fits, and
// 0 otherwise. Kq7BSXInit accepts only 1.
int Kq7BSXCheckHeader(const uint8_t* h)
{
    if (h[0x1A] != 0x33 && h[0x1A] != 0xFF)
        return 0;
    if (h[0x15] != 0 && (h[0x15] & 0x83) != 0x80)
        return 0;
    if (h[0x18] != 0x20 && h[0x18] != 0x21 && h[0x18] != 0x30 && h[0x18] != 0x31)
        return 0;
    if (h[0x16] == 0)
        return h[0x17] == 0 ? 2 : 1;
    if (h[0x16] == 0xFF && h[0x17] == 0xFF)
        return 1;
    // The month is in the high four bits and the low four must be zero: 0x40 passes as month 4,
    // while 0xD0 fails as 13.
    const uint32_t month = h[0x16] >> 4;
    return (h[0x16] & 0x0F) == 0 && month >= 1 && month <= 12 ? 1 : 0;
}

void Kq7BSXInit()
{
    Settings.HasBSX = 0;
    const uint8_t* rom = Memory.ROMImage;
    if (std::memcmp(rom + kLoROMHeader, kBIOSTitle, 21) == 0)
    {
        Settings.HasBSX = 1;
        Settings.IsBSXBIOS = 1;
        Memory.IsLoROM = 1;
        Memory.IsHiROM = 0;
        // The BIOS needs a copy of its own, because the reset clears ROMImage to serve as an empty
        // pack.
        std::memcpy(Memory.BIOSImage, rom, kBIOSSize);
        BSXPackHiROM = 0;
        BSXPackSize = kFullPackSize;
        BSX.bootup = 1;
    }
    else
    {
        Settings.IsBSXBIOS = 0;
        const bool lo = Kq7BSXCheckHeader(rom + kLoROMHeader) == 1;
        const bool hi = Kq7BSXCheckHeader(rom + kHiROMHeader) == 1;
        if (!lo && !hi)
            return;
        Settings.HasBSX = 1;
        Memory.IsLoROM = lo ? 1 : 0;
        Memory.IsHiROM = hi ? 1 : 0;
        const uint8_t* header = rom + (lo ? kLoROMHeader : kHiROMHeader);
        // Bit 4 is ignored, so 0x20 and 0x30 give 0 while 0x21 and 0x31 give 1.
        BSXPackHiROM = (header[0x18] & ~0x10) != 0x20 ? 1 : 0;
        BSXPackSize = (header[0x19] & 0x20) ? kSmallPackSize : kFullPackSize;
        // Must be set before LoadBIOSFile, which puts it back to 0 when the BIOS cannot be read in
        // full.
        BSX.bootup = Settings.BSXBootBIOS;
        LoadBIOSFile();
    }

    // Stays null until the first full rebuild selects the pack.
    BSXPack = nullptr;
    BSXPackImage = Memory.ROMImage;
    Kq7BSXSetUpReceiver();
    TitleFixFlags.SRAMFillByte = 0;
}

void Kq7BSXReset()
{
    if (Settings.IsBSXBIOS)
        std::memset(Memory.ROMImage, 0, kFullPackSize);

    BSX.dirty = BSX.dirty2 = 0;
    BSX.flash_enable = BSX.write_enable = BSX.read_enable = 0;
    BSX.flash_command = BSX.old_write = BSX.new_write = 0;
    BSX.out_index = 0;
    std::memset(BSX.output, 0, sizeof BSX.output);
    std::memset(BSX.PPU, 0, sizeof BSX.PPU);
    std::memset(BSX.MMC, 0, sizeof BSX.MMC);
    std::memset(BSX.prevMMC, 0, sizeof BSX.prevMMC);

    // Starting in the BIOS maps it into both bank ranges; starting in the pack leaves $07 and $08
    // at zero, so the pack shows there.
    if (BSX.bootup)
        MMC[0x07] = MMC[0x08] = 0x80;
    else
    {
        MMC[0x02] = BSXPackHiROM ? 0x80 : 0;
        if (BSXPackSize == kSmallPackSize)
        {
            // The copy must be made before the remap below, since setting $01 maps BSXRAM as the
            // pack.
            std::memcpy(Memory.BSXRAM, BSXPackImage, kSmallPackSize);
            MMC[0x01] = MMC[0x03] = MMC[0x04] = MMC[0x0C] = MMC[0x0D] = 0x80;
        }
        else
            MMC[0x03] = MMC[0x05] = MMC[0x06] = 0x80;
        MMC[0x0E] = 0x80;
    }
    // Both dirty flags are clear at this point, which makes this a full rebuild.
    Kq7BSXRemap();
}

void Kq7BSXRemap()
{
    // prevMMC keeps the registers the current map was built from, while MMC may go on to collect
    // writes not yet applied.
    std::memcpy(BSX.prevMMC, BSX.MMC, sizeof BSX.MMC);
    if (BSX.dirty2 && !BSX.dirty)
        QuickRebuild();
    else
        FullRebuild();
}

void Kq7BSXPostLoad()
{
    // A snapshot may hold register writes that were still waiting for $0E. The map is rebuilt from
    // prevMMC, the values in force at that time; then the waiting values and their dirty flags are
    // put back, so that a later write to $0E applies them.
    uint8_t pending[sizeof BSX.MMC];
    std::memcpy(pending, BSX.MMC, sizeof pending);
    const uint8_t dirty = BSX.dirty;
    const uint8_t dirty2 = BSX.dirty2;
    std::memcpy(BSX.MMC, BSX.prevMMC, sizeof BSX.MMC);
    // Always the full rebuild: the reset before the restore left its own layout in every bank, and the
    // quick one would only redo banks $00-$1F and $80-$9F.
    BSX.dirty = 1;
    Kq7BSXRemap();
    std::memcpy(BSX.MMC, pending, sizeof pending);
    BSX.dirty = dirty;
    BSX.dirty2 = dirty2;
}

bool Kq7BSXSnapshotValid(const SBSX& record)
{
    return record.out_index < sizeof record.test2192;
}

uint8_t Kq7BSXRead(uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0xFF;
    if (bank == 0xC0)
        return Kq7BSXPackRead(address);
    // Register n is read at $5000 of bank n and gives the last value written, even if the map does
    // not reflect it yet.
    if (bank >= 0x01 && bank <= 0x0E && (address & 0xFFFF) == 0x5000)
        return MMC[bank];
    return 0;
}

void Kq7BSXWrite(uint8_t byte, uint32_t address)
{
    const uint32_t bank = (address >> 16) & 0xFF;
    if (bank == 0xC0)
    {
        Kq7BSXPackWrite(byte, address);
        return;
    }
    if (bank < 0x01 || bank > 0x0E || (address & 0xFFFF) != 0x5000)
        return;
    // Writes only collect in MMC and mark what changed; a nonzero write to $0E applies them
    // together. $07 and $08 set dirty2, which alone allows the quick rebuild, and the default case
    // sets dirty, which forces the full one.
    switch (bank)
    {
    case 0x07:
    case 0x08:
        // Rewriting the same value marks nothing, so it causes no rebuild.
        if (MMC[bank] != byte)
        {
            MMC[bank] = byte;
            BSX.dirty2 = 1;
        }
        break;
    case 0x0E:
        MMC[bank] = byte;
        if (byte && (BSX.dirty || BSX.dirty2))
            Kq7BSXRemap();
        break;
    default:
        if (MMC[bank] != byte)
        {
            MMC[bank] = byte;
            BSX.dirty = 1;
        }
        break;
    }
}

uintptr_t Kq7BSXGetFetchBase(uint32_t)
{
    return reinterpret_cast<uintptr_t>(BSXPack);
}
