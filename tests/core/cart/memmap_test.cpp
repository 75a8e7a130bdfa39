/*
 * Exercises how the global Memory object takes and gives back its buffers. One test checks the
 * addresses handed out, namely the parts of the one big block, the tables in VideoState and the
 * pointers lent to SuperFX, then releases them and looks for nulls. The other fills the block
 * maps, releases the memory and allocates it anew, because the reset that follows must run on maps
 * that hold no old address. Both work on the same globals, so each ends with Memory.Release().
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/chips/superfx.h"
#include "core/video/video.h"

namespace
{

TEST(MemoryObject, AllocateLaysOutTheROMBlockAndReleaseNullsEverything)
{
    ASSERT_EQ(Memory.Allocate(), 1);
    uint8_t* block = Memory.RegisterShadow;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory.ROMImage, block + 0x8000);
    EXPECT_EQ(Memory.BIOSImage, block + 0x308000);
    // OBC1RAM and BSXRAM share one address, 0x400000 past ROMImage, so they lie inside the area
    // checked for zeros below.
    EXPECT_EQ(Memory.OBC1RAM, block + 0x408000);
    EXPECT_EQ(Memory.BSXRAM, block + 0x408000);
    EXPECT_EQ(Memory.C4RAM, block + 0x418000);
    EXPECT_EQ(Memory.AfterLoadHook, nullptr);
    EXPECT_EQ(SuperFX.pvRegisterWindow, block + 0x3000);
    EXPECT_EQ(SuperFX.pvRamBase, Memory.BatteryRAM);
    EXPECT_EQ(SuperFX.pvRomBase, Memory.ROMImage);
    EXPECT_EQ(SuperFX.nRamBanks, 2u);
    EXPECT_EQ(SuperFX.nRomBanks, 64u);
    // Everything is zero-filled, to the last byte of the image area (an image with a copier header fits).
    EXPECT_TRUE(std::all_of(block, block + 0x808200, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(Memory.BatteryRAM, Memory.BatteryRAM + 0x20000, [](uint8_t b) { return b == 0; }));
    for (int i = 0; i < 7; i++)
    {
        ASSERT_NE(VideoState.TileCache[i], nullptr);
        ASSERT_NE(VideoState.TileCacheState[i], nullptr);
        // The last byte is the one that a fill falling short would miss.
        EXPECT_EQ(VideoState.TileCacheState[i][kTileCacheStateBytes[i] - 1], 0);
        EXPECT_EQ(VideoState.TileCache[i][kTileCacheBytes[i] - 1], 0);
    }

    Memory.Release();
    for (uint8_t* p : {Memory.WorkRAM, Memory.ROMImage, Memory.BatteryRAM, Memory.VideoRAM, Memory.RegisterShadow,
                       Memory.C4RAM, Memory.OBC1RAM, Memory.BSXRAM, Memory.BIOSImage})
        EXPECT_EQ(p, nullptr);
    for (int i = 0; i < 7; i++)
    {
        EXPECT_EQ(VideoState.TileCache[i], nullptr);
        EXPECT_EQ(VideoState.TileCacheState[i], nullptr);
    }
    Memory.Release(); // a second release is harmless
}

TEST(MemoryObject, ReleaseLeavesNoMapEntryIntoTheFreedBuffers)
{
    // A game's maps, then the memory released and made again for the next game: the reset before that game's
    // load reads its vector through the maps.
    ASSERT_EQ(Memory.Allocate(), 1);
    for (uint32_t block = 0; block < kBlockCount; block++)
    {
        // The low 16 bits of the block's address are taken off beforehand: block 0x12 gives
        // 0x2000, so the entry plus 0x2000 is ROMImage again.
        Memory.ReadMap[block] = reinterpret_cast<uintptr_t>(Memory.ROMImage) - ((block << 12) & 0xF000);
        Memory.WriteMap[block] = reinterpret_cast<uintptr_t>(Memory.WorkRAM);
        Memory.BlockIsROM[block] = 1;
    }
    // BWRAM is a second pointer to BatteryRAM here, so it would dangle unless Release cleared it
    // too.
    Memory.BWRAM = Memory.BatteryRAM;
    Memory.Release();
    EXPECT_TRUE(std::all_of(std::begin(Memory.ReadMap), std::end(Memory.ReadMap),
                            [](uintptr_t e) { return e == NoBlock; }));
    EXPECT_TRUE(std::all_of(std::begin(Memory.WriteMap), std::end(Memory.WriteMap),
                            [](uintptr_t e) { return e == NoBlock; }));
    EXPECT_TRUE(std::all_of(std::begin(Memory.BlockIsROM), std::end(Memory.BlockIsROM),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Memory.BWRAM, nullptr);

    ASSERT_EQ(Memory.Allocate(), 1);
    Kq7ResetMachine();
    Memory.Release();
}

} // namespace
