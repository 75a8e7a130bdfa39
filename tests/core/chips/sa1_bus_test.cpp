// The SA-1's bus and maps: word wraps, what the register and CPU areas give it, the bitmap views of
// BW-RAM, the BW-RAM windows of both CPUs, the ROM bank registers and the program-counter set-up.
#include <cstring>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/chips/sa1.h"
#include "core/cart/memmap.h"
#include "tests/core/chips/sa1_fixture.h"

namespace sa1_test
{
namespace
{

using Bus = SA1Machine;

// Takes an offset into BW-RAM rather than a bus address and does no range check; offset 0x10000 is
// what the SA-1 sees at $410000. Going through it bypasses the maps and windows under test.
uint8_t* BWRAM(uint32_t offset) { return Memory.BatteryRAM + offset; }

// With 0x11 at $40FFFF, no wrap takes the high byte from $410000 (0x22), while bank wrap goes back
// to $400000 (0x33). Page wrap at $4012FF goes back to $401200 (0x66) instead of on to $401300.
TEST_F(Bus, WordReadsTakeTheirSecondByteByWrapMode)
{
    // Banks $40 and $41 are the two halves of BW-RAM.
    *BWRAM(0xFFFF) = 0x11;
    *BWRAM(0x10000) = 0x22;
    *BWRAM(0x0000) = 0x33;
    *BWRAM(0x12FF) = 0x44;
    *BWRAM(0x1300) = 0x55;
    *BWRAM(0x1200) = 0x66;
    struct Case
    {
        uint32_t address;
        uint32_t wrap;
        uint16_t value;
    } cases[] = {
        {0x40FFFF, WrapNone, 0x2211}, {0x40FFFF, WrapBank, 0x3311}, {0x4012FF, WrapNone, 0x5544},
        {0x4012FF, WrapBank, 0x5544}, {0x4012FF, WrapPage, 0x6644},
    };
    for (const Case& c : cases)
    {
        // Every expected low byte is non-zero, so the check below cannot pass on this cleared
        // value.
        SA1OpenBus = 0;
        EXPECT_EQ(Kq7SA1BusReadWord(c.address, c.wrap), c.value) << std::hex << c.address << " " << c.wrap;
        EXPECT_EQ(SA1OpenBus, c.value & 0xFF) << "the word read leaves its low byte";
    }
}

TEST_F(Bus, WordWritesFollowTheirWrapAndOrder)
{
    // The low byte 0xAA stays at $40FFFF and 0xBB crosses into bank $41. In the page-wrapped write
    // below, 0xDD returns to $401200.
    Kq7SA1BusWriteWord(0xBBAA, 0x40FFFF, WrapNone, 0);
    EXPECT_EQ(*BWRAM(0xFFFF), 0xAA);
    EXPECT_EQ(*BWRAM(0x10000), 0xBB);
    Kq7SA1BusWriteWord(0xDDCC, 0x4012FF, WrapPage, 1);
    EXPECT_EQ(*BWRAM(0x12FF), 0xCC);
    EXPECT_EQ(*BWRAM(0x1200), 0xDD);
}

TEST_F(Bus, ByteAccessesLeaveTheOpenBusAlone)
{
    // Differs from both bytes transferred below, so a byte access that touched the open bus, as
    // word reads do, would show.
    SA1OpenBus = 0x5A;
    *BWRAM(0x10) = 0x77;
    EXPECT_EQ(Kq7SA1BusReadByte(0x400010), 0x77);
    Kq7SA1BusWriteByte(0x12, 0x400011);
    EXPECT_EQ(SA1OpenBus, 0x5A);
}

TEST_F(Bus, RegisterAndCPUAreasSeenFromTheSA1)
{
    Reg(0x2100) = 0x0F;
    Reg(0x4200) = 0x81;
    Reg(0x2209) = 0x4F;
    // Unlike any byte stored above, so a read that returns 0x3C came from the open bus and not
    // from the register shadow.
    SA1OpenBus = 0x3C;
    EXPECT_EQ(Kq7SA1BusReadByte(0x002300), 0x4F) << "the computed status";
    EXPECT_EQ(Kq7SA1BusReadByte(0x80230E), 0x01);
    EXPECT_EQ(Kq7SA1BusReadByte(0x002100), 0x0F) << "the stored byte, no PPU register";
    EXPECT_EQ(Kq7SA1BusReadByte(0x004200), 0x3C) << "CPU area: open bus";
    EXPECT_EQ(Kq7SA1BusReadByte(0x001000), 0x3C) << "nothing at $1000";

    Kq7SA1BusWriteByte(0x80, 0x002100);
    Kq7SA1BusWriteByte(0x00, 0x004200);
    EXPECT_EQ(Reg(0x2100), 0x0F);
    EXPECT_EQ(Reg(0x4200), 0x81);
    EXPECT_EQ(Kq7SA1BusReadByte(0x00C000), Memory.ROMImage[0x4000]) << "ROM reads";
    const uint8_t rom = Memory.ROMImage[0x4000];
    // The complement differs from the old byte whatever the image holds, so a write that got
    // through could not go unnoticed.
    Kq7SA1BusWriteByte(static_cast<uint8_t>(~rom), 0x00C000);
    EXPECT_EQ(Memory.ROMImage[0x4000], rom) << "ROM writes are dropped";
    Kq7SA1BusWriteByte(0x99, 0x000005);
    EXPECT_EQ(*IRAM(5), 0x99) << "I-RAM at $0000";
    Kq7SA1BusWriteByte(0x98, 0x3F3005);
    EXPECT_EQ(*IRAM(5), 0x98) << "and at $3000";
}

// Each address is one pixel. At 2 bpp pixel n lies in byte n / 4, shifted by 2 * (n % 4); at 4 bpp
// in byte n / 2, shifted by 4 * (n % 2). So $600007 at 2 bpp is byte 1, bits 6-7, and the value 2
// becomes 0x80. Values are cut to the pixel's width: 0x1F at 4 bpp stores and reads back as 0xF.
TEST_F(Bus, BitmapViewsShowPixelsOfBWRAM)
{
    struct Case
    {
        uint8_t format;    // VirtualBitmapFormat
        uint8_t window;    // $2225 before (0 for the bank view)
        uint32_t address;
        uint8_t value;     // written
        uint32_t byte;     // BW-RAM offset changed
        uint8_t after;     // its value (from 0)
        uint8_t read;      // the pixel read back
    } cases[] = {
        {2, 0, 0x600001, 0xFF, 0x0000, 0x0C, 3},    // 2 bpp: pixel 1 in bits 2-3
        {2, 0, 0x600007, 0x02, 0x0001, 0x80, 2},
        {4, 0, 0x600001, 0x1F, 0x0000, 0xF0, 0xF}, // 4 bpp: pixel 1 in bits 4-7
        {0, 0, 0x600002, 0x05, 0x0001, 0x05, 5},    // format 0 acts as 4
        {4, 0, 0x640003, 0x07, 0x0001, 0x70, 7},    // the view repeats after 64 KiB of BW-RAM
        {2, 0, 0x6FFFFF, 0x01, 0xFFFF, 0x40, 1},
        {2, 0x81, 0x006005, 0x02, 0x0801, 0x08, 2}, // the window from BW-RAM 2048
        {4, 0x81, 0x806003, 0x0A, 0x0801, 0xA0, 0xA},
        {0, 0x83, 0x007FFF, 0x09, 0x1800 + 0xFFF, 0x90, 9},
    };
    for (const Case& c : cases)
    {
        std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
        // $2225 ignores a value it already holds, so going through 0 makes the next write set the
        // window up again even when two cases share a value.
        Write(0x2225, 0);
        if (c.window)
            Write(0x2225, c.window);
        // Set directly rather than through $223F, so that format 0 can be tried as well.
        SA1.VirtualBitmapFormat = c.format;
        Kq7SA1BusWriteByte(c.value, c.address);
        EXPECT_EQ(*BWRAM(c.byte), c.after) << std::hex << c.address;
        EXPECT_EQ(Kq7SA1BusReadByte(c.address), c.read) << std::hex << c.address;
        // The memory started at zero and each case leaves a non-zero byte, so a count of one
        // proves that no neighbouring byte was written.
        uint32_t changed = 0;
        for (uint32_t i = 0; i < CMemory::kBatteryRAMSize; i++)
            changed += Memory.BatteryRAM[i] != 0;
        EXPECT_EQ(changed, 1u) << std::hex << c.address;
    }
}

// $223F bit 7 picks 2 bits a pixel for both bitmap views, clear 4; the other bits do not count.
TEST_F(Bus, TheFormatRegisterPicksTheBitmapDepth)
{
    struct Case
    {
        uint8_t value; // written to $223F
        // Pixel 1 filled with ones tells the depths apart: 3 << 2 is 0x0C at 2 bpp, 15 << 4 is
        // 0xF0 at 4 bpp.
        uint8_t after; // BW-RAM byte 0 after 0xFF is written to the second pixel
    } cases[] = {{0x80, 0x0C}, {0x00, 0xF0}, {0xFF, 0x0C}, {0x7F, 0xF0}};
    for (uint8_t window : {0x00, 0x80})
    {
        Write(0x2225, 0);
        if (window)
            Write(0x2225, window);
        // Window value 0x80 has base 0, so both addresses name the second pixel of BW-RAM byte 0.
        const uint32_t address = window ? 0x006001 : 0x600001;
        for (const Case& c : cases)
        {
            *BWRAM(0) = 0;
            Write(0x223F, c.value);
            Kq7SA1BusWriteByte(0xFF, address);
            EXPECT_EQ(*BWRAM(0), c.after) << std::hex << int{c.value} << " at " << address;
            EXPECT_EQ(Kq7SA1BusReadByte(address), c.after == 0x0C ? 3 : 15) << std::hex << int{c.value};
        }
    }
}

TEST_F(Bus, ABitmapWindowPastTheEndOfBWRAMWrapsToItsStart)
{
    // $2225 = $FF puts the window's base at 0x3F800; at 4 bpp its last byte lies 0xFFF further on.
    std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
    Write(0x2225, 0xFF);
    SA1.VirtualBitmapFormat = 4;
    // 0x3F800 + 0xFFF is 0x407FF, which wraps at 128 KiB to 0x7FF. The window's first byte wraps
    // likewise, from 0x3F800 to 0x1F800. The bank view differs: it repeats after 64 KiB.
    Kq7SA1BusWriteByte(0x0F, 0x007FFF);
    Kq7SA1BusWriteByte(0x01, 0x006000);
    EXPECT_EQ(*BWRAM(0x07FF), 0xF0);
    EXPECT_EQ(*BWRAM(0x1F800), 0x01);
    Write(0x2225, 0xC0); // base 0x20000: the start of BW-RAM
    EXPECT_EQ(Kq7SA1BusReadByte(0x006000), 0x0);
    Kq7SA1BusWriteByte(0x03, 0x006001);
    EXPECT_EQ(*BWRAM(0), 0x30);
}

// Bit 7 picks the bitmap window, whose base is the low seven bits times 2048. The linear window
// counts three bits in steps of 0x2000: 0x0B gives 3 * 0x2000 = 24576, and 0x7F gives 7 * 0x2000 =
// 0xE000.
TEST_F(Bus, TheSA1WindowRegisterSelectsTheLinearOrBitmapWindow)
{
    struct Case
    {
        uint8_t value;
        uintptr_t kind;
        uint32_t base; // BW-RAM offset of SA1.BWRAM
    } cases[] = {
        {0x81, BitmapRAM2, 2048}, {0x0B, BWRAMWindow, 24576}, {0x7F, BWRAMWindow, 0xE000}, {0x80, BitmapRAM2, 0},
    };
    for (const Case& c : cases)
    {
        // The complement flips bit 7, so the other kind of window is mapped first and the write
        // under test has to change every entry.
        Write(0x2225, static_cast<uint8_t>(~c.value));
        Write(0x2225, c.value);
        // A block number is the address shifted right by 12, so these are $6000-$7FFF in bank $00
        // and samples of its mirrors in banks $80, $3F and $BF.
        for (uint32_t block : {0x006u, 0x007u, 0x806u, 0x3F7u, 0xBF6u})
        {
            EXPECT_EQ(SA1.ReadMap[block], c.kind) << std::hex << int(c.value) << " " << block;
            EXPECT_EQ(SA1.WriteMap[block], c.kind) << std::hex << int(c.value) << " " << block;
            EXPECT_EQ(Memory.ReadMap[block], uintptr_t{BWRAMWindow}) << "the main CPU's map is not touched";
        }
        EXPECT_EQ(SA1.BWRAM - Memory.BatteryRAM, c.base) << std::hex << int(c.value);
    }
    // The linear window reads BW-RAM from its base.
    Write(0x2225, 0x0B);
    *BWRAM(24576 + 0x123) = 0x5E;
    EXPECT_EQ(Kq7SA1BusReadByte(0x006123), 0x5E);
}

TEST_F(Bus, WritingTheWindowValueItAlreadyHoldsChangesNothing)
{
    Write(0x2225, 0x81);
    // Changes the stored byte without going through the register write, so the maps still show the
    // bitmap window while the register reads 0. The write of 0 then matches the stored byte and
    // leaves them; 1 differs and remaps.
    Reg(0x2225) = 0; // as after a reset that left the maps
    Write(0x2225, 0);
    EXPECT_EQ(SA1.ReadMap[0x006], uintptr_t{BitmapRAM2});
    Write(0x2225, 1);
    EXPECT_EQ(SA1.ReadMap[0x006], uintptr_t{BWRAMWindow});
}

TEST_F(Bus, TheMainCPUWindowRegisterMovesItsWindowOnly)
{
    *BWRAM(5 * 0x2000 + 0x10) = 0xA7;
    // 0x0D & 7 is 5, which gives the window base 5 * 0x2000.
    Write(0x2224, 0x0D); // only the low three bits count
    EXPECT_EQ(Memory.BWRAM, BWRAM(5 * 0x2000));
    EXPECT_EQ(Kq7BusReadByte(0x006010), 0xA7);
    EXPECT_EQ(SA1.BWRAM, BWRAM(0)) << "the SA-1's window stays";
}

TEST_F(Bus, ROMBankRegistersMapAMegabyteIntoBothReadMaps)
{
    // $2222 = 5: banks $E0-$EF show ROM 5-6 MiB 64 KiB a bank, and the LoROM banks $80-$9F 32 KiB a bank.
    const uintptr_t rom = reinterpret_cast<uintptr_t>(Memory.ROMImage);
    Write(0x2222, 0x85); // bit 7 and the others do not count
    for (uint32_t k = 0; k < 16; k++)
        for (uint32_t b : {0u, 7u, 15u})
        {
            const uint32_t block = ((0xE0 + k) << 4) | b;
            // Map entries are biased so that adding the low 16 bits of an address gives the host
            // byte; hence all blocks of one bank hold the same value.
            EXPECT_EQ(SA1.ReadMap[block], rom + 5 * 0x100000 + k * 0x10000) << std::hex << block;
            EXPECT_EQ(Memory.ReadMap[block], SA1.ReadMap[block]) << std::hex << block;
        }
    for (uint32_t k = 0; k < 32; k++)
        for (uint32_t b : {8u, 15u})
        {
            const uint32_t block = ((0x80 + k) << 4) | b;
            // The LoROM half starts at $8000, so that much is taken off. For $838123: 3 * 0x8000 -
            // 0x8000 + 0x8123 is 3 * 0x8000 + 0x123 within the page, the byte set at the end of
            // this test.
            EXPECT_EQ(SA1.ReadMap[block], rom + 5 * 0x100000 + k * 0x8000 - 0x8000) << std::hex << block;
            EXPECT_EQ(Memory.ReadMap[block], SA1.ReadMap[block]) << std::hex << block;
        }
    EXPECT_EQ(Memory.WriteMap[0xE00], uintptr_t{NoBlock}) << "the write maps stay";
    EXPECT_EQ(SA1.WriteMap[0x808], uintptr_t{NoBlock});
    EXPECT_EQ(SA1.ReadMap[0xA08], rom + 3 * 0x100000 - 0x8000) << "the next register's banks stay";
    EXPECT_EQ(SA1.ReadMap[0x807], uintptr_t{BWRAMWindow}) << "below $8000 stays";
    Memory.ROMImage[5 * 0x100000 + 3 * 0x8000 + 0x123] = 0x6D;
    EXPECT_EQ(Kq7SA1BusReadByte(0x838123), 0x6D);
}

TEST_F(Bus, AROMSmallerThanAPageRepeatsInTheBankWindows)
{
    // Set before the register write, which lays out the banks for this size. Page 1 starts at
    // 0x100000, a multiple of 0x80000, so $D01234 falls back to offset 0x1234; $D81234 lies one
    // more image length on.
    Memory.ComputedSize = 0x80000; // 512 KiB
    Memory.ROMImage[0x1234] = 0x4B;
    Write(0x2221, 1);
    EXPECT_EQ(Kq7SA1BusReadByte(0xD01234), 0x4B) << "page 1 of a 512 KiB image is its start";
    EXPECT_EQ(Kq7SA1BusReadByte(0xD81234), 0x4B);
    EXPECT_EQ(Kq7SA1BusReadByte(0x209234), 0x4B);
}

TEST_F(Bus, ProgramCounterSetUpGivesSpeedsAndFetchPointers)
{
    // Lets the table tell fast ROM from slow: $808000 and $C01234 take this speed, while $008000
    // stays at 8.
    CPU.FastROMSpeed = 6;
    Write(0x2225, 0x02); // linear window at BW-RAM 0x4000
    const uintptr_t window = reinterpret_cast<uintptr_t>(Memory.BatteryRAM + 0x4000);
    struct Case
    {
        uint32_t address;
        int32_t speed;
        // 0 means that the area has no fetch pointer. Other values are compared as they stand; the
        // window's are biased by -0x6000 so that the 16-bit program counter can be added directly.
        uintptr_t fetch; // 1: the read map's entry
    } cases[] = {
        {0x000123, 8, 1},          {0x001000, 8, 0},          {0x002200, 6, 0},
        {0x003000, 6, 1},          {0x004100, 12, 0},         {0x004200, 6, 0},
        {0x006000, 8, window - 0x6000},                       {0x807FFF, 8, window - 0x6000},
        {0x008000, 8, 1},          {0x808000, 6, 1},          {0x400000, 8, 1},
        {0x600000, 8, 0},          {0xC01234, 6, 1},          {0x7E0000, 8, 1},
    };
    for (const Case& c : cases)
    {
        // The set top byte must be dropped: the checks below expect a plain 24-bit address.
        Kq7SA1SetProgramCounter(c.address | 0xFF000000);
        EXPECT_EQ(SA1Registers.FullPC, c.address) << std::hex << c.address;
        EXPECT_EQ(SA1.ShiftedPB, c.address & 0xFF0000) << std::hex << c.address;
        EXPECT_EQ(SA1.MemSpeed, c.speed) << std::hex << c.address;
        EXPECT_EQ(SA1.MemSpeedx2, 2 * c.speed) << std::hex << c.address;
        EXPECT_EQ(SA1.FetchPointer, c.fetch == 1 ? SA1.ReadMap[c.address >> 12] : c.fetch) << std::hex << c.address;
    }
    // Bytes in this window are single pixels unpacked from BW-RAM, so there is no run of host
    // memory to fetch from.
    Write(0x2225, 0x80);
    Kq7SA1SetProgramCounter(0x006000);
    EXPECT_EQ(SA1.FetchPointer, 0u) << "the bitmap window has no pointer";
}

} // namespace
} // namespace sa1_test
