// The Satellaview's memory controller: its registers at $5000 of banks $01-$0E, the map after each kind of
// reset, the rebuilds that register $0E starts, and the pack as RAM or ROM.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/bsx.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/core/chips/bsx_fixture.h"
#include "tests/support/capture.h"

namespace bsx_test
{
namespace
{

struct Where
{
    uint32_t address;
    Area area;
    uint32_t offset;
};

// Looks each row up with AreaByte inside the loop, so Area::Pack follows BSXPack as it stands now.
// EXPECT_TRUE lets the remaining rows run after a failure.
void ExpectMap(std::initializer_list<Where> cases)
{
    for (const Where& w : cases)
        EXPECT_TRUE(Shows(w.address, AreaByte(w.area, w.offset)))
            << "offset 0x" << std::hex << w.offset;
}

uint32_t Block(uint32_t address) { return address >> kBlockShift; }

// A map entry a rebuild would replace; the test sees whether one ran.
constexpr uint32_t kSentinel = 0x000000;
// A full rebuild fills this entry again, so the mark works once: plant it anew before the next
// write to $0E that is to be judged.
void PlantSentinel() { Memory.ReadMap[Block(kSentinel)] = NoBlock; }
bool SentinelKept() { return Memory.ReadMap[Block(kSentinel)] == NoBlock; }

using Controller = Satellaview;

TEST_F(Controller, BIOSImageReset)
{
    SetUpBIOSImage();
    PowerOn();
    // $07 puts the BIOS in banks $00-$1F and $08 in $80-$9F, so a BIOS image starts with both set.
    for (uint32_t reg = 0x01; reg <= 0x0E; reg++)
        EXPECT_EQ(Register(reg), reg == 0x07 || reg == 0x08 ? 0x80 : 0x00) << "register " << reg;
    // The BIOS was set up in ROMImage, the same memory the pack now uses. The reset therefore has
    // to copy it to BIOSImage before it clears the 2 MiB for a blank pack.
    EXPECT_EQ(BSXPack, Memory.ROMImage);
    for (uint32_t i : {0u, 0x7FC0u, 0x1FFFFFu})
        EXPECT_EQ(Memory.ROMImage[i], 0) << "the blank pack";
    EXPECT_EQ(Memory.BIOSImage[0x7FC0], 'S') << "the BIOS kept its copy";

    // LoROM rows use 32 KiB per bank: $5F9234 gives 0x5F << 15 = 0x2F8000, plus 0x1234, and modulo
    // the 512 KiB PSRAM that is 0x079234. The $6000-$7FFF windows of banks $20-$3F use 64 KiB per
    // bank instead: $236000 modulo 0x80000 is 0x036000.
    ExpectMap({
        // The BIOS in banks $00-$1F and $80-$9F.
        {0x008000, Area::BIOS, 0x000000},
        {0x808000, Area::BIOS, 0x000000},
        {0x01C123, Area::BIOS, 0x00C123},
        {0x1FFFFF, Area::BIOS, 0x0FFFFF},
        {0x9FFFFF, Area::BIOS, 0x0FFFFF},
        // The PSRAM in banks $40-$6F, LoROM layout, and in $70-$77.
        {0x400000, Area::PSRAM, 0x000000},
        {0x408000, Area::PSRAM, 0x000000},
        {0x411234, Area::PSRAM, 0x009234},
        {0x5F9234, Area::PSRAM, 0x079234},
        {0x6FFFFF, Area::PSRAM, 0x07FFFF},
        {0x700000, Area::PSRAM, 0x000000},
        {0x77FFFF, Area::PSRAM, 0x07FFFF},
        {0x236000, Area::PSRAM, 0x036000},
        {0x3F7FFF, Area::PSRAM, 0x077FFF},
        // The pack, LoROM layout.
        {0x208000, Area::Pack, 0x100000},
        {0x3FFFFF, Area::Pack, 0x1FFFFF},
        {0xA08000, Area::Pack, 0x100000},
        {0xBFFFFF, Area::Pack, 0x1FFFFF},
        {0x780000, Area::Pack, 0x1C0000},
        {0x7D8000, Area::Pack, 0x1E8000},
        {0xC00000, Area::Pack, 0x000000},
        {0xC08000, Area::Pack, 0x000000},
        {0xC1FFFF, Area::Pack, 0x00FFFF},
        {0xFFFFFF, Area::Pack, 0x1FFFFF},
        // Work RAM and the battery RAM.
        {0x001234, Area::WorkRAM, 0x001234},
        {0xBF1FFF, Area::WorkRAM, 0x001FFF},
        {0x7E0000, Area::WorkRAM, 0x000000},
        {0x7FFFFF, Area::WorkRAM, 0x01FFFF},
        {0x105000, Area::BatteryRAM, 0x0000},
        {0x175FFF, Area::BatteryRAM, 0x7FFF},
    });
    // These entries are markers, not pointers to memory, so Shows cannot test them; the map is
    // compared directly.
    EXPECT_EQ(Memory.ReadMap[Block(0x002000)], PPUArea);
    EXPECT_EQ(Memory.ReadMap[Block(0x804000)], CPUArea);
    EXPECT_EQ(Memory.ReadMap[Block(0x006000)], NoBlock);
    EXPECT_EQ(Memory.ReadMap[Block(0x005000)], CPUArea) << "bank $00 has no register";
    EXPECT_EQ(Memory.ReadMap[Block(0x0E5000)], BSXArea);
    EXPECT_EQ(Memory.ReadMap[Block(0x0F5000)], CPUArea);
    EXPECT_NE(Memory.ReadMap[Block(0xC00000)], BSXArea) << "$0C and $0D are clear";

    // The BIOS and the pack are ROM, the PSRAM RAM.
    Kq7BusWriteByte(0x99, 0x208000);
    Kq7BusWriteByte(0x99, 0x008000);
    // 0x99 differs from the stored 0 and from BIOSMark(0), which is 0x3C, so a write that got
    // through would show.
    EXPECT_EQ(BSXPack[0x100000], 0);
    EXPECT_EQ(Memory.BIOSImage[0], BIOSMark(0));
    Kq7BusWriteByte(0x99, 0x700010);
    EXPECT_EQ(Memory.BSXRAM[0x10], 0x99);
    // A register address other than $5000 reads 0 and takes nothing.
    Kq7BusWriteByte(0x42, 0x035001);
    EXPECT_EQ(Kq7BusReadByte(0x035001), 0);
    EXPECT_EQ(Register(0x03), 0);
}

TEST_F(Controller, LoROMPackOf512KiB)
{
    SetUpPack(false, {.b19 = 0x20});
    PowerOn();
    // Indexed by register number; entries 0 and 15 only pad the table. $01 set selects the PSRAM
    // and $02 clear the LoROM layout.
    const uint8_t expected[16] = {0, 0x80, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0};
    for (uint32_t reg = 0x01; reg <= 0x0E; reg++)
        EXPECT_EQ(Register(reg), expected[reg]) << "register " << reg;
    EXPECT_EQ(BSXPack, Memory.BSXRAM) << "the pack runs from its copy in the PSRAM";
    EXPECT_EQ(BSXPackSize, 0x80000u);
    for (uint32_t i : {0u, 0x12345u, 0x7FFFFu})
        EXPECT_EQ(Memory.BSXRAM[i], Memory.ROMImage[i]);
    // BSXPack equals BSXRAM here, so the Pack and PSRAM rows name the same memory and check the
    // offset alone. $9FFFFF gives 0x1F << 15 | 0x7FFF = 0x0FFFFF, which wraps at 0x80000 to
    // 0x07FFFF.
    ExpectMap({
        {0x008000, Area::Pack, 0x000000},
        {0x0FFFFF, Area::Pack, 0x07FFFF},
        {0x108000, Area::Pack, 0x000000}, // the 512 KiB repeat
        {0x9FFFFF, Area::Pack, 0x07FFFF},
        {0x608000, Area::Pack, 0x000000},
        {0x400000, Area::PSRAM, 0x000000},
    });
    EXPECT_EQ(Memory.ReadMap[Block(0xC01000)], BSXArea);
    EXPECT_EQ(Kq7BusReadByte(0xC01234), Memory.BSXRAM[0x1234]);
}

TEST_F(Controller, HiROMPackOf2MiB)
{
    SetUpPack(true, {.b18 = 0x21});
    PowerOn();
    const uint8_t expected[16] = {0, 0, 0x80, 0x80, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0};
    for (uint32_t reg = 0x01; reg <= 0x0E; reg++)
        EXPECT_EQ(Register(reg), expected[reg]) << "register " << reg;
    EXPECT_EQ(BSXPack, Memory.ROMImage);
    // PackMark(0x12345) is 0x24 ^ 0x45 ^ 0xC3 = 0xA2, so a cleared byte could not pass.
    EXPECT_EQ(BSXPack[0x12345], PackMark(0x12345)) << "a pack image is not cleared";
    ExpectMap({
        {0x008000, Area::Pack, 0x008000},
        {0x01FFFF, Area::Pack, 0x01FFFF},
        {0x9F8000, Area::Pack, 0x1F8000},
        {0x400000, Area::Pack, 0x000000},
        {0x5F1234, Area::Pack, 0x1F1234},
        {0x601234, Area::Pack, 0x001234}, // $03 set: the pack, offset 0x200000 AND mask
        {0xC01234, Area::Pack, 0x001234},
        {0xFFFFFF, Area::Pack, 0x1FFFFF},
        {0x700000, Area::PSRAM, 0x000000},
    });

    // $03 = 0: bank $60 becomes PSRAM, HiROM layout.
    SetRegister(0x03, 0x00);
    SetRegister(0x0E, 0x01);
    ExpectMap({
        {0x601234, Area::PSRAM, 0x001234},
        {0x671234, Area::PSRAM, 0x071234},
        {0x681234, Area::PSRAM, 0x001234},
        {0x701234, Area::PSRAM, 0x001234},
    });
}

TEST_F(Controller, RegisterWritesAndRebuilds)
{
    SetUpPack(true, {.b18 = 0x21});
    PowerOn();

    // The same value again marks nothing.
    SetRegister(0x03, 0x80);
    EXPECT_EQ(BSX.dirty, 0);
    // A new one is pending, readable at once, and $0E = 0 never applies it.
    SetRegister(0x03, 0x00);
    EXPECT_EQ(BSX.dirty, 1);
    EXPECT_EQ(Register(0x03), 0x00);
    PlantSentinel();
    SetRegister(0x0E, 0x00);
    EXPECT_TRUE(SentinelKept());
    EXPECT_EQ(Register(0x0E), 0x00) << "$0E always stores";
    EXPECT_TRUE(Shows(0x601234, BSXPack + 0x1234));
    SetRegister(0x0E, 0x01);
    EXPECT_FALSE(SentinelKept());
    EXPECT_EQ(BSX.dirty, 0);
    EXPECT_EQ(BSX.prevMMC[0x03], 0x00);
    EXPECT_TRUE(Shows(0x601234, Memory.BSXRAM + 0x1234));

    // $0E = 1 with nothing pending does not rebuild.
    PlantSentinel();
    SetRegister(0x0E, 0x01);
    SetRegister(0x0E, 0x02);
    EXPECT_TRUE(SentinelKept());

    // $07 and $08 mark dirty2, the others dirty.
    for (uint32_t reg = 0x01; reg <= 0x0D; reg++)
    {
        // The flags stay set until a rebuild, so each pass clears them first. Flipping bit 7
        // guarantees a new value, as writing the same one marks nothing. $0E is left out of the
        // loop because it starts the rebuild.
        BSX.dirty = BSX.dirty2 = 0;
        SetRegister(reg, static_cast<uint8_t>(Register(reg) ^ 0x80));
        EXPECT_EQ(BSX.dirty2, reg == 0x07 || reg == 0x08 ? 1 : 0) << "register " << reg;
        EXPECT_EQ(BSX.dirty, reg == 0x07 || reg == 0x08 ? 0 : 1) << "register " << reg;
    }
}

TEST_F(Controller, PendingRegisterReadsBeforeItApplies)
{
    SetUpBIOSImage();
    PowerOn();
    SetRegister(0x05, 0x80);
    EXPECT_EQ(Register(0x05), 0x80);
    EXPECT_TRUE(Shows(0x401234, Memory.BSXRAM + 0x1234)) << "not applied yet";
    SetRegister(0x0E, 0x80);
    EXPECT_TRUE(Shows(0x401234, BSXPack + 0x1234)) << "$40 shows the pack, LoROM layout";
}

TEST_F(Controller, QuickRebuildForTheBIOSRegisters)
{
    SetUpPack(true, {.b18 = 0x21});
    PowerOn();
    // The BIOS in $00-$1F only; nothing outside those banks is rebuilt.
    Memory.ReadMap[Block(0x400000)] = NoBlock;
    SetRegister(0x07, 0x80);
    EXPECT_EQ(BSX.dirty2, 1);
    SetRegister(0x0E, 0x80);
    EXPECT_EQ(BSX.dirty2, 0);
    // A full rebuild would have mapped the pack at $400000 again; the planted NoBlock shows that
    // only the BIOS banks were touched.
    EXPECT_EQ(Memory.ReadMap[Block(0x400000)], NoBlock);
    // The BIOS keeps its 32 KiB per bank even beside a HiROM pack: $1FFFFF is 0x1F << 15 | 0x7FFF
    // = 0x0FFFFF. Banks $80-$9F still show the pack, as $08 is clear.
    ExpectMap({
        {0x008000, Area::BIOS, 0x000000},
        {0x1FFFFF, Area::BIOS, 0x0FFFFF},
        {0x808000, Area::Pack, 0x008000},
    });
    // Both off again: the pack comes back, HiROM layout, the offsets within the pack.
    SetRegister(0x07, 0x00);
    SetRegister(0x0E, 0x80);
    ExpectMap({
        {0x008000, Area::Pack, 0x008000},
        {0x1FFFFF, Area::Pack, 0x1FFFFF},
    });
    EXPECT_TRUE(Memory.BlockIsROM[Block(0x008000)]);
    EXPECT_EQ(Memory.WriteMap[Block(0x008000)], NoBlock);
}

TEST_F(Controller, QuickRebuildWrapsAtTheSmallPack)
{
    SetUpPack(false, {.b19 = 0x20});
    PowerOn();
    // Switching the BIOS on and off again makes the quick rebuild, not the reset, place the pack
    // in $80-$9F, so its own wrap at 512 KiB is tested.
    SetRegister(0x08, 0x80);
    SetRegister(0x0E, 0x80);
    SetRegister(0x08, 0x00);
    SetRegister(0x0E, 0x80);
    ExpectMap({
        {0x808000, Area::Pack, 0x000000},
        {0x908000, Area::Pack, 0x000000}, // (0x10 << 15) mod 0x80000
        {0x9FFFFF, Area::Pack, 0x07FFFF},
    });
}

TEST_F(Controller, PackSizeSurvivesTheReset)
{
    SetUpPack(true, {.b18 = 0x21});
    PowerOn();
    // The program switches to the PSRAM copy of a 512 KiB pack; the next reset follows it.
    SetRegister(0x01, 0x80);
    SetRegister(0x0E, 0x80);
    EXPECT_EQ(BSXPackSize, 0x80000u);
    Memory.ROMImage[0x4321] = 0x77;
    PowerOn();
    // The header has bit 5 of b19 clear, which means 2 MiB and would leave $01 and $0C at 0. Both
    // are set because BSXPackSize kept the 512 KiB across the reset.
    EXPECT_EQ(Register(0x01), 0x80);
    EXPECT_EQ(Register(0x0C), 0x80);
    EXPECT_EQ(Memory.BSXRAM[0x4321], 0x77) << "the reset copied the pack into the PSRAM";
}

TEST_F(Controller, WriteEnableMakesThePackRAM)
{
    SetUpBIOSImage();
    PowerOn();
    // Setting the flag does not touch the map. The change of $04 from 0 to 0x80 makes a rebuild
    // pending, since $0E rebuilds nothing without one.
    BSX.write_enable = 1;
    SetRegister(0x04, 0x80);
    SetRegister(0x0E, 0x80);
    for (uint32_t address : {0x208000u, 0xBF8000u, 0x780000u, 0xC00000u})
    {
        EXPECT_TRUE(Memory.BlockIsRAM[Block(address)]) << std::hex << address;
        EXPECT_FALSE(Memory.BlockIsROM[Block(address)]) << std::hex << address;
    }
    Kq7BusWriteByte(0x99, 0x208000);
    // $0C is clear after a BIOS image's reset, so bank $C0 is plain pack memory and a single write
    // stores; the command interface would need two.
    Kq7BusWriteByte(0x98, 0xC01234);
    EXPECT_EQ(BSXPack[0x100000], 0x99);
    EXPECT_EQ(BSXPack[0x1234], 0x98);
    EXPECT_TRUE(Memory.BlockIsROM[Block(0x008000)]) << "the BIOS stays ROM";
}

TEST_F(Controller, CodeInARegisterBlockRunsFromThePack)
{
    SetUpPack(false, {.b19 = 0x20});
    PowerOn();
    ASSERT_EQ(Memory.ReadMap[Block(0xC01234)], BSXArea);
    Kq7SetProgramCounter(0xC01234);
    // FetchPointer is a base to which the 16-bit program counter is added, so for $C01234 it is
    // the start of the pack and not the byte itself. ReadMap holds only the BSXArea marker for
    // this block and gives no address to fetch from.
    EXPECT_EQ(CPU.FetchPointer, reinterpret_cast<uintptr_t>(BSXPack));
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(CPU.FetchPointer + 0x1234), BSXPack[0x1234]);
    // A register block in the low banks gives the same base, though data reads at $035000 return
    // the register.
    EXPECT_EQ(Kq7BSXGetFetchBase(0x035000), reinterpret_cast<uintptr_t>(BSXPack));
}

TEST_F(Controller, TheResetButtonRestoresTheDefaults)
{
    SetUpBIOSImage();
    PowerOn();
    // The values set here all differ from the defaults, so the checks below fail unless the reset
    // puts them back. With $07 clear and applied, $008000 no longer shows the BIOS.
    SetRegister(0x07, 0x00);
    SetRegister(0x03, 0x80);
    SetRegister(0x0E, 0x80);
    BSX.PPU[0x10] = 0x80;
    Memory.ROMImage[0x1234] = 0x55;
    {
        CaptureOutput quiet;
        Kq7WarmResetMachine();
    }
    EXPECT_EQ(Register(0x07), 0x80);
    EXPECT_EQ(Register(0x03), 0x00);
    EXPECT_EQ(BSX.PPU[0x10], 0);
    EXPECT_EQ(Memory.ROMImage[0x1234], 0) << "the blank pack again";
    EXPECT_TRUE(Shows(0x008000, Memory.BIOSImage));
}

} // namespace
} // namespace bsx_test
