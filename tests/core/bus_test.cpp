/*
 * Checks the emulated memory bus: what each access costs in cycles, which byte or register it
 * reaches, and what it leaves on the open bus. The tests set up the shared CPU, Memory and OpenBus
 * state, make accesses through the Kq7 functions, and compare the clock and the backing buffers
 * afterwards. The block maps hold one entry per 4 KiB, indexed by address >> 12, and several tests
 * replace entries to put special memory at an address.
 */
#include <cstring>

#include "core/cart/sram.h"
#include "tests/support/machine_fixture.h"

namespace machine_test
{
namespace
{

class Bus : public Machine
{
protected:
    // The base class goes first, because the clock and event values set here must override
    // whatever it leaves. The next event lies 800 cycles ahead, so the short accesses in these
    // tests stay clear of it.
    void SetUp() override
    {
        Machine::SetUp();
        // Far from any line event.
        CPU.Cycles = 200;
        CPU.WhichEvent = EventWRAMRefresh;
        CPU.NextEvent = 1000;
    }

    // Cycles an access takes.
    template <typename F> static int32_t Time(F access)
    {
        // The result is the change in the shared clock, so everything done inside the callable is
        // counted together.
        const int32_t before = CPU.Cycles;
        access();
        return CPU.Cycles - before;
    }
};

TEST_F(Bus, AccessTimes)
{
    struct Case
    {
        uint32_t address;
        int32_t fastROMSpeed;
        int32_t expected;
    };
    // The ROM speed setting matters only for ROM in banks $80 and up: $80:8000 costs 6 or 8 as
    // set, while $00:8000 stays at 8 even with the setting at 6. The last two rows show that
    // registers and work RAM in bank $80 ignore it too.
    const Case cases[] = {
        {0x004016, 8, 12}, {0x004100, 8, 12}, {0x004200, 8, 6}, {0x005FFF, 8, 6}, {0x002100, 8, 6},
        {0x000000, 8, 8},  {0x001FFF, 8, 8},  {0x006000, 8, 8}, {0x808000, 6, 6}, {0x808000, 8, 8},
        {0x008000, 6, 8},  {0x3FFFFF, 6, 8},  {0x7E0000, 6, 8}, {0x400000, 6, 8}, {0xC00000, 6, 6},
        {0xFFFFFF, 8, 8},  {0x804200, 6, 6},  {0x800000, 6, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        CPU.FastROMSpeed = c.fastROMSpeed;
        // The computed time, a real read, a real write and the speed stored for instruction
        // fetches must all agree, or code timing would depend on the path taken.
        EXPECT_EQ(Kq7AccessTime(c.address), c.expected);
        EXPECT_EQ(Time([&] { Kq7BusReadByte(c.address); }), c.expected);
        EXPECT_EQ(Time([&] { Kq7BusWriteByte(0, c.address); }), c.expected);
        Kq7SetProgramCounter(c.address);
        EXPECT_EQ(CPU.MemSpeed, c.expected);
        EXPECT_EQ(CPU.MemSpeedx2, 2 * c.expected);
    }
}

TEST_F(Bus, ROMWriteIsDroppedButTimed)
{
    *LoROMByte(0x008000) = 0x12;
    for (const int32_t fast : {6, 8})
    {
        CPU.FastROMSpeed = fast;
        EXPECT_EQ(Time([] { Kq7BusWriteByte(0x99, 0x008000); }), 8);
        // $80:8000 reaches the same ROM byte as $00:8000, but at the selectable speed.
        EXPECT_EQ(Time([] { Kq7BusWriteByte(0x99, 0x808000); }), fast);
        EXPECT_EQ(Time([] { Kq7BusWriteWord(0x9999, 0x808000, WrapNone); }), 2 * fast);
        EXPECT_EQ(*LoROMByte(0x008000), 0x12);
        // The word write above would have put 0x99 here if its high byte had got through.
        EXPECT_EQ(*LoROMByte(0x008001), 0x00);
    }
}

TEST_F(Bus, WordInOneBlockIsOneStepAndAtTheBlockEndTwo)
{
    // The three bytes straddle a 4 KiB block boundary: $1FFF ends one block and $2000 starts the
    // next.
    Memory.WorkRAM[0x1FFE] = 0x11;
    Memory.WorkRAM[0x1FFF] = 0x22;
    Memory.WorkRAM[0x2000] = 0x33;
    OpenBus = 0;

    CPU.Cycles = 200;
    EXPECT_EQ(Kq7BusReadWord(0x7E1FFE, WrapNone), 0x2211);
    EXPECT_EQ(CPU.Cycles, 216);
    // Both bytes lie in one block, so the clock moves once, from 200 to 216, and PrevCycles keeps
    // the time before the whole word.
    EXPECT_EQ(CPU.PrevCycles, 200);
    EXPECT_EQ(OpenBus, 0);

    CPU.Cycles = 200;
    EXPECT_EQ(Kq7BusReadWord(0x7E1FFF, WrapNone), 0x3322);
    EXPECT_EQ(CPU.Cycles, 216);
    // Here each byte is its own 8-cycle step, so PrevCycles is the time at which the second one
    // began.
    EXPECT_EQ(CPU.PrevCycles, 208);
    EXPECT_EQ(OpenBus, 0x22); // the low byte crossed the bus between the two reads

    CPU.Cycles = 200;
    Kq7BusWriteWord(0xBEEF, 0x7E2FFF, WrapNone);
    EXPECT_EQ(CPU.PrevCycles, 208);
    EXPECT_EQ(Memory.WorkRAM[0x2FFF], 0xEF);
    EXPECT_EQ(Memory.WorkRAM[0x3000], 0xBE);
}

TEST_F(Bus, WordWraps)
{
    // Distinct buffers behind $00:0000, $00:1000, $00:F000 and $01:0000.
    static uint8_t low[0x1000], page[0x1000], top[0x1000], next[0x1000];
    // The index is the address without its low 12 bits, so $00:F000 is entry 0x00F. The buffers
    // are static because the maps still point at them after the test returns.
    Memory.ReadMap[0x000] = Memory.WriteMap[0x000] = Kq7HostEntry(low, 0x000000);
    Memory.ReadMap[0x001] = Memory.WriteMap[0x001] = Kq7HostEntry(page, 0x001000);
    Memory.ReadMap[0x00F] = Memory.WriteMap[0x00F] = Kq7HostEntry(top, 0x00F000);
    Memory.ReadMap[0x010] = Memory.WriteMap[0x010] = Kq7HostEntry(next, 0x010000);
    struct Case
    {
        uint32_t address;
        uint32_t wrap;
        uint8_t* lowByte;
        uint8_t* highByte;
    };
    // The wrap mode decides where the high byte goes. From $00:FFFF it is $01:0000 without
    // wrapping, $00:0000 within the bank and $00:FF00 within the page. From $00:12FF only the page
    // mode differs, going back to $00:1200.
    const Case cases[] = {
        {0x00FFFF, WrapNone, &top[0xFFF], &next[0]},
        {0x00FFFF, WrapBank, &top[0xFFF], &low[0]},
        {0x00FFFF, WrapPage, &top[0xFFF], &top[0xF00]},
        {0x0012FF, WrapPage, &page[0x2FF], &page[0x200]},
        {0x0012FF, WrapNone, &page[0x2FF], &page[0x300]},
        {0x0012FF, WrapBank, &page[0x2FF], &page[0x300]},
        {0x0010FF, WrapPage, &page[0x0FF], &page[0x000]},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.wrap);
        // Clearing all four buffers keeps bytes from an earlier case from satisfying this one.
        std::memset(low, 0, sizeof low);
        std::memset(page, 0, sizeof page);
        std::memset(top, 0, sizeof top);
        std::memset(next, 0, sizeof next);
        *c.lowByte = 0x34;
        *c.highByte = 0x12;
        EXPECT_EQ(Kq7BusReadWord(c.address, c.wrap), 0x1234);
        // The order argument must not change where the bytes land: 0xAB goes to the address and
        // 0xCD to the wrapped one after it.
        for (const uint32_t order : {0u, 1u})
        {
            *c.lowByte = *c.highByte = 0;
            Kq7BusWriteWord(0xCDAB, c.address, c.wrap, order);
            EXPECT_EQ(*c.lowByte, 0xAB);
            EXPECT_EQ(*c.highByte, 0xCD);
        }
    }
}

TEST_F(Bus, OpenBusWhereNothingAnswers)
{
    Memory.ReadMap[0x401] = BitmapRAM;
    Memory.ReadMap[0x402] = BitmapRAM2;
    // The last expression comes to $80:7FFE, whose word still ends inside its block. $40:1000 and
    // $40:2000 use the two bitmap RAM entries set above, which also read as open bus here.
    for (const uint32_t address : {0x006000u, 0x400000u, 0x401000u, 0x402000u, 0xFF7FFEu - 0x7F0000u})
    {
        SCOPED_TRACE(address);
        OpenBus = 0x5A;
        EXPECT_EQ(Kq7BusReadByte(address), 0x5A);
        EXPECT_EQ(Kq7BusReadWord(address, WrapNone), 0x5A5A);
        EXPECT_EQ(OpenBus, 0x5A);
    }
    // A word that starts in plain memory and ends in an unmapped block.
    Memory.WorkRAM[0x10FFF] = 0x77;
    Memory.ReadMap[0x7F1] = NoBlock;
    OpenBus = 0x00;
    // The low byte 0x77 goes onto the open bus before the unmapped high byte is read, so it comes
    // back twice although the bus started at 0.
    EXPECT_EQ(Kq7BusReadWord(0x7F0FFF, WrapNone), 0x7777);
}

TEST_F(Bus, ReadsDoNotSetOpenBus)
{
    Memory.WorkRAM[0x10] = 0x99;
    OpenBus = 0x42;
    EXPECT_EQ(Kq7BusReadByte(0x7E0010), 0x99);
    // A single byte read leaves OpenBus alone, unlike a word split across two blocks, which puts
    // its low byte there.
    EXPECT_EQ(OpenBus, 0x42);
}

TEST_F(Bus, TransfersTakeNoTimeAndKeepThePPUPortsAway)
{
    // While this flag is set, the ordinary bus functions charge no time either; the transfer is
    // expected to account for its own.
    CPU.InDMAorHDMA = 1;
    Memory.RegisterShadow[0x2118] = 0x00;
    Memory.RegisterShadow[0x2200] = 0x00;
    // The transfers' own accessors, and the word paths that serve both.
    EXPECT_EQ(Time([] { Kq7DMAReadByte(0x004210); }), 0);
    EXPECT_EQ(Time([] { Kq7DMAReadWord(0x7E0000); }), 0);
    EXPECT_EQ(Time([] { Kq7DMAReadWord(0x7E0FFF); }), 0);
    EXPECT_EQ(Time([] { Kq7DMAReadWord(0x00213F); }), 0);
    EXPECT_EQ(Time([] { Kq7DMAWriteByte(0x12, 0x002118); }), 0);
    EXPECT_EQ(Time([] { Kq7BusReadWord(0x7E0FFF, WrapNone); }), 0);
    // The two bytes aim at $2119's neighbours further up, $211F and $2120, and neither may reach
    // the PPU; the check on $2120 below would see 0x34.
    EXPECT_EQ(Time([] { Kq7BusWriteWord(0x3412, 0x00211F, WrapNone, 1); }), 0);
    EXPECT_EQ(Time([] { Kq7BusWriteWord(0x3412, 0x7E0FFF, WrapNone, 1); }), 0);
    EXPECT_EQ(Memory.RegisterShadow[0x2118], 0x00);
    EXPECT_EQ(Memory.RegisterShadow[0x2120], 0x00);
    OpenBus = 0x3D;
    EXPECT_EQ(Kq7DMAReadByte(0x002139), 0x3D) << "PPU registers read as the open bus";
    // Outside $21xx the PPU area still answers; during a transfer it folds the address onto $21xx.
    Kq7DMAWriteByte(0x56, 0x002200);
    // $2200 keeps only its low byte, 0x00, and so lands on $2100.
    EXPECT_EQ(Memory.RegisterShadow[0x2100], 0x56);
    Kq7BusWriteWord(0x7856, 0x0021FF, WrapNone);
    EXPECT_EQ(Memory.RegisterShadow[0x21FF], 0x00);
    // The low byte for $21FF is dropped, but the high byte goes to $2200, which folds onto $2100
    // as above.
    EXPECT_EQ(Memory.RegisterShadow[0x2100], 0x78);
    CPU.InDMAorHDMA = 0;
    // The same kind of write that was dropped during the transfer gets through once the flag is
    // clear.
    Kq7BusWriteByte(0x12, 0x002118);
    EXPECT_EQ(Memory.RegisterShadow[0x2118], 0x12);
}

TEST_F(Bus, RegisterWordIsTwoSteps)
{
    EXPECT_EQ(Time([] { Kq7BusReadWord(0x004016, WrapNone); }), 24);
    // Each half takes 12 cycles at $4016, so PrevCycles marks the start of the second; at $2116
    // each half takes 6.
    EXPECT_EQ(CPU.PrevCycles, CPU.Cycles - 12);
    EXPECT_EQ(Time([] { Kq7BusWriteWord(0x1234, 0x002116, WrapNone, 1); }), 12);
    EXPECT_EQ(CPU.PrevCycles, CPU.Cycles - 6);
    EXPECT_EQ(Memory.RegisterShadow[0x2116], 0x34);
    EXPECT_EQ(Memory.RegisterShadow[0x2117], 0x12);
}

// ---------------------------------------------------------------------------------------------------------
// Battery RAM.

TEST_F(Bus, LoROMBatteryRAM)
{
    struct Case
    {
        const char* name;
        uint32_t mask;
        uint32_t address;
        uint32_t lowIndex;
        uint32_t highIndex;
    };
    // Each bank supplies 32 KiB, and the mask then cuts the index. $71:0010 becomes 0x8000 + 0x10
    // = 0x8010. With mask 0x7FF, the byte after $70:07FF is 0x800 & 0x7FF = 0, while mask 0x7FFF
    // keeps it at 0x800.
    const Case cases[] = {
        {"2 KiB: a word at the last byte wraps", 0x7FF, 0x7007FF, 0x7FF, 0x000},
        {"32 KiB: the next byte", 0x7FFF, 0x7007FF, 0x7FF, 0x800},
        {"bank $71 follows bank $70", 0x1FFFF, 0x710010, 0x8010, 0x8011},
        {"a header mask past the buffer stays inside it", 0xFFFFFF, 0x7D7FFE, 0xFFFE, 0xFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
        Memory.SRAMMask = c.mask;
        // Cleared for each case so that the check below proves this write set it.
        CPU.SRAMModified = 0;
        Kq7BusWriteWord(0x2211, c.address, WrapNone);
        EXPECT_EQ(Memory.BatteryRAM[c.lowIndex], 0x11);
        EXPECT_EQ(Memory.BatteryRAM[c.highIndex], 0x22);
        EXPECT_EQ(CPU.SRAMModified, 1);
        EXPECT_EQ(Kq7BusReadWord(c.address, WrapNone), 0x2211);
        Kq7BusWriteByte(0x33, c.address);
        EXPECT_EQ(Kq7BusReadByte(c.address), 0x33);
        EXPECT_EQ(Memory.BatteryRAM[c.lowIndex], 0x33);
    }
}

TEST_F(Bus, NoBatteryRAMDropsWrites)
{
    Memory.SRAMMask = 0;
    // Masking with 0 would turn any address into index 0, so a marker there reveals a write that
    // was not dropped.
    Memory.BatteryRAM[0] = 0x60;
    CPU.SRAMModified = 0;
    EXPECT_EQ(Time([] { Kq7BusWriteByte(0x12, 0x700000); }), 8);
    Kq7BusWriteWord(0x1234, 0x700000, WrapNone);
    EXPECT_EQ(Memory.BatteryRAM[0], 0x60);
    EXPECT_EQ(CPU.SRAMModified, 0);
    EXPECT_EQ(Kq7GetFetchBase(0x700000), 0u);
    EXPECT_EQ(Kq7GetHostPointer(0x700000), nullptr);
}

TEST_F(Bus, HiROMBatteryRAMTakesEightKiBABank)
{
    Memory.SRAMMask = 0xFFFF;
    // The entry for bank $31 is 0x316, which covers $31:6000 to $31:6FFF.
    for (uint32_t bank = 0x30; bank < 0x34; bank++)
        Memory.ReadMap[(bank << 4) | 6] = Memory.WriteMap[(bank << 4) | 6] = HiROMSRAM;
    Memory.ReadMap[0x336] = ReadOnlyHiROMSRAM;
    Memory.WriteMap[0x336] = ReadOnlyHiROMSRAM;
    Kq7BusWriteByte(0xA0, 0x306000);
    Kq7BusWriteByte(0xA1, 0x316001);
    Kq7BusWriteByte(0xA2, 0x336002); // read-only: dropped
    EXPECT_EQ(Memory.BatteryRAM[0x0000], 0xA0);
    // Each bank adds 0x2000 to the index: $31:6001 gives 0x2000 + 1, and $33:6002 gives 3 * 0x2000
    // + 2 = 0x6002.
    EXPECT_EQ(Memory.BatteryRAM[0x2001], 0xA1);
    EXPECT_EQ(Memory.BatteryRAM[0x6002], 0x00);
    // Stored directly, since this block drops bus writes; reads must still see the byte.
    Memory.BatteryRAM[0x6003] = 0xA3;
    EXPECT_EQ(Kq7BusReadByte(0x336003), 0xA3);
    EXPECT_EQ(Kq7GetHostPointer(0x316001), &Memory.BatteryRAM[0x2001]);
}

TEST_F(Bus, SecondCartridgeRAM)
{
    MultiCart = SMultiCart{};
    // The second cartridge's RAM borrows the part of the battery buffer from 64 KiB on, with its
    // own 1 KiB mask, so a word at 0x3FF wraps its high byte to index 0.
    MultiCart.SRAMB = Memory.BatteryRAM + 0x10000;
    MultiCart.SRAMMaskB = 0x3FF;
    Memory.ReadMap[0x700] = Memory.WriteMap[0x700] = SecondSRAM;
    Kq7BusWriteWord(0x5566, 0x7003FF, WrapNone);
    EXPECT_EQ(MultiCart.SRAMB[0x3FF], 0x66);
    EXPECT_EQ(MultiCart.SRAMB[0x000], 0x55);
    EXPECT_EQ(Kq7BusReadWord(0x7003FF, WrapNone), 0x5566);
    // MultiCart is shared state, so the borrowed pointer is cleared again.
    MultiCart = SMultiCart{};
}

TEST_F(Bus, FetchBases)
{
    Memory.SRAMMask = 0x1FFF;
    struct Case
    {
        const char* name;
        uint32_t address;
        const uint8_t* byte; // what base + offset reaches, null for no base
    };
    const Case cases[] = {
        {"work RAM", 0x001234, Memory.WorkRAM + 0x1234},
        {"high work RAM", 0x7F8001, Memory.WorkRAM + 0x18001},
        {"LoROM", 0x818123, LoROMByte(0x018123)},
        {"HiROM", 0xC1ABCD, Memory.ROMImage + 0x1ABCD},
        {"PPU area", 0x002100, nullptr},
        {"CPU area", 0x004200, nullptr},
        {"unmapped", 0x006000, nullptr},
        {"battery RAM covering a block", 0x701234, Memory.BatteryRAM + 0x1234},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The base is shifted so that adding the 16-bit offset gives the host byte. For $7F:8001
        // it is WorkRAM + 0x10000, and adding 0x8001 reaches 0x18001. Zero means that no such
        // pointer exists.
        const uintptr_t base = Kq7GetFetchBase(c.address);
        if (!c.byte)
        {
            EXPECT_EQ(base, 0u);
            EXPECT_EQ(Kq7GetHostPointer(c.address), nullptr);
            continue;
        }
        ASSERT_NE(base, 0u);
        EXPECT_EQ(base + (c.address & 0xFFFF), reinterpret_cast<uintptr_t>(c.byte));
        EXPECT_EQ(Kq7GetHostPointer(c.address), c.byte);
        Kq7SetProgramCounter(c.address);
        // Setting the program counter must keep every copy of the address in step: $C1:ABCD gives
        // PCw 0xABCD, PB 0xC1 and ShiftedPB 0xC10000.
        EXPECT_EQ(CPU.FetchPointer, base);
        EXPECT_EQ(Registers.PCw, c.address & 0xFFFF);
        EXPECT_EQ(Registers.PB, c.address >> 16);
        EXPECT_EQ(CPUInternals.ShiftedPB, c.address & 0xFF0000);
        EXPECT_EQ(Registers.FullPC, c.address);
    }
    // A battery RAM smaller than a block has no base.
    Memory.SRAMMask = 0x7FF;
    // With 2 KiB the contents repeat within the 4 KiB block, which a single base plus offset
    // cannot express.
    EXPECT_EQ(Kq7GetFetchBase(0x700000), 0u);
}

} // namespace
} // namespace machine_test
