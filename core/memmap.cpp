/*
 * Obtains and frees the machine's memory blocks and points the Super FX state into them. The ROM,
 * BIOS, C4, OBC1 and BSX pointers are places within the one block that RegisterShadow owns, so
 * they live and die with it. If a block cannot be had, Allocate gives everything back through
 * Release and returns 0.
 */
#include "core/memmap.h"

#include <cstdlib>

#include "core/superfx.h"
#include "core/video.h"

CMemory Memory;

namespace
{

constexpr uint32_t kImageOffset = 0x8000;    // ROMImage within the ROM block
constexpr uint32_t kBIOSOffset = 0x308000;   // BIOSImage
constexpr uint32_t kOBC1Offset = 0x408000;   // OBC1RAM and BSXRAM
constexpr uint32_t kC4Offset = 0x418000;     // C4RAM
constexpr uint32_t kSuperFXRegisters = 0x3000; // the Super FX register page in the register shadow

uint8_t* Obtain(size_t size) { return static_cast<uint8_t*>(std::calloc(size, 1)); }

// Nulls the caller's pointer, so Release may run twice or after a partly failed Allocate: free
// does nothing on null.
void Free(uint8_t*& p)
{
    std::free(p);
    p = nullptr;
}

} // namespace

int CMemory::Allocate()
{
    WorkRAM = Obtain(kWorkRAMSize);
    BatteryRAM = Obtain(kBatteryRAMSize);
    VideoRAM = Obtain(kVideoRAMSize);
    RegisterShadow = Obtain(kROMBlockSize);
    bool ok = WorkRAM && BatteryRAM && VideoRAM && RegisterShadow;
    // Runs to its end even after a failure, so that Release finds each entry either fresh or null.
    for (int i = 0; i < 7; i++)
    {
        VideoState.TileCache[i] = Obtain(kTileCacheBytes[i]);
        ok = ok && VideoState.TileCache[i];
    }
    for (int i = 0; i < 7; i++)
    {
        VideoState.TileCacheState[i] = Obtain(kTileCacheStateBytes[i]);
        ok = ok && VideoState.TileCacheState[i];
    }
    if (!ok)
    {
        Release();
        return 0;
    }

    ROMImage = RegisterShadow + kImageOffset;
    C4RAM = RegisterShadow + kC4Offset;
    OBC1RAM = RegisterShadow + kOBC1Offset;
    // Shares its address with OBC1RAM: a write through one shows in the other.
    BSXRAM = RegisterShadow + kOBC1Offset;
    BIOSImage = RegisterShadow + kBIOSOffset;

    SuperFX.pvRegisterWindow = RegisterShadow + kSuperFXRegisters;
    SuperFX.nRamBanks = 2;
    SuperFX.pvRamBase = BatteryRAM;
    SuperFX.nRomBanks = 64;
    SuperFX.pvRomBase = ROMImage;

    AfterLoadHook = nullptr;
    return 1;
}

void CMemory::Release()
{
    Free(WorkRAM);
    Free(BatteryRAM);
    Free(VideoRAM);
    Free(RegisterShadow); // the ROM block
    // These point into the block just freed, so they are cleared and not freed.
    ROMImage = nullptr;
    C4RAM = nullptr;
    OBC1RAM = nullptr;
    BSXRAM = nullptr;
    BIOSImage = nullptr;
    for (int i = 0; i < 7; i++)
    {
        Free(VideoState.TileCache[i]);
        Free(VideoState.TileCacheState[i]);
    }
}
