// The Super FX register page as the main CPU sees it, the reset's bank maps and the line budget.
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "tests/core/chips/superfx_fixture.h"

namespace superfx_test
{
namespace
{

class SuperFXPage : public SuperFXCartridge
{
  protected:
    void SetUp() override
    {
        SuperFXCartridge::SetUp();
        Load();
        Give();
    }
};

// A program that never stops: INC R1 and a branch back to it. Each slice adds to R1.
const Bytes kCounting = {0xD1, 0x05, 0xFD, 0x01};

TEST_F(SuperFXPage, OnlyTheHighByteOfR15Starts)
{
    Code(0, 0x8000, kCounting);
    Write(0x301E, 0x00);
    EXPECT_EQ(Page()[0x30] & kGO, 0);
    EXPECT_EQ(PageReg(1), 0);
    Write(0x301F, 0x80);
    EXPECT_EQ(Page()[0x30] & kGO, kGO);
    EXPECT_GT(PageReg(1), 0);
    EXPECT_EQ(SuperFX.bLineRan, 1);
}

TEST_F(SuperFXPage, SettingGOAgainStartsNothing)
{
    Code(0, 0x8000, kCounting);
    SetReg(15, 0x8000);
    Write(0x3030, kGO);
    const uint16_t afterStart = PageReg(1);
    ASSERT_GT(afterStart, 0);
    SuperFX.bLineRan = 0;
    Write(0x3030, kGO); // GO did not change
    EXPECT_EQ(PageReg(1), afterStart);
    EXPECT_EQ(SuperFX.bLineRan, 0);
}

TEST_F(SuperFXPage, ClearingGODropsTheCacheInTheRecordOnly)
{
    // CACHE at $8000 makes $8000 the cache base; the program then counts.
    Code(0, 0x8000, {0x02, 0xD1, 0x05, 0xFD, 0x01});
    Start(0x8000);
    ASSERT_EQ(GSU.bCacheActive, 1);
    ASSERT_EQ(Page()[0x3E] | Page()[0x3F] << 8, 0x8000);
    GSU.vCacheFlags = 0x10000;

    Write(0x3030, 0x00);
    EXPECT_EQ(GSU.bCacheActive, 0);
    EXPECT_EQ(GSU.vCacheFlags, 0u);
    EXPECT_EQ(GSU.vCacheBaseReg, 0u);
    EXPECT_EQ(Page()[0x3E] | Page()[0x3F] << 8, 0x8000);
    Kq7SuperFXLoadRegisters();
    EXPECT_EQ(GSU.vCacheBaseReg, 0x8000u);
}

TEST_F(SuperFXPage, ReadingSFRHighAcknowledgesTheInterrupt)
{
    Code(0, 0x8000, {0x00}); // STOP, with CFGR bit 7 clear
    Start(0x8000);
    ASSERT_EQ(CPU.IRQExternal, 1);
    EXPECT_EQ(Read(0x3031) & 0x80, 0x80);
    EXPECT_EQ(CPU.IRQExternal, 0);
    EXPECT_EQ(Read(0x3031) & 0x80, 0);
}

TEST_F(SuperFXPage, CacheLinesAreMarkedByTheirLastByteCountedFromThePageStart)
{
    for (uint16_t a = 0x3100; a <= 0x310E; a++)
        Write(a, 0xEA);
    EXPECT_EQ(GSU.vCacheFlags, 0u);
    EXPECT_EQ(Page()[0x10E], 0xEA);
    struct Case
    {
        uint16_t address;
        uint32_t bit;
    };
    for (const Case& c : {Case{0x310F, 16}, Case{0x31FF, 31}, Case{0x320F, 0}, Case{0x32FF, 15}})
    {
        GSU.vCacheFlags = 0;
        Write(c.address, 0x01);
        EXPECT_EQ(GSU.vCacheFlags, 1u << c.bit) << std::hex << c.address;
    }
}

TEST_F(SuperFXPage, RegistersWithSideEffects)
{
    Write(0x3034, 0xF0);
    EXPECT_EQ(Read(0x3034), 0x70);
    Write(0x3036, 0xFF);
    EXPECT_EQ(Read(0x3036), 0x7F);

    const uint8_t version = Read(0x303B);
    EXPECT_EQ(version, 1); // chipset 0x13: the first chip
    Write(0x303B, 0x55);
    EXPECT_EQ(Read(0x303B), version);

    GSU.vSCBRDirty = 0;
    Write(0x3038, 0x12);
    EXPECT_EQ(GSU.vSCBRDirty, 1u);
    EXPECT_EQ(Read(0x3038), 0x12);

    Write(0x303C, 0xFD); // RAMBR takes effect at once, bank 1
    EXPECT_EQ(GSU.vRamBankReg, 1u);
    EXPECT_EQ(GSU.pvRamBank, SuperFX.pvRamBase + 0x10000);
    EXPECT_EQ(Read(0x303C), 0xFD);

    Write(0x3050, 0x9A); // plain storage
    EXPECT_EQ(Read(0x3050), 0x9A);
}

TEST_F(SuperFXPage, LaterChipsReportVersionFour)
{
    Memory.Release();
    Load(0x15);
    EXPECT_EQ(Read(0x303B), 4);
}

TEST_F(SuperFXPage, CellsAboveSixteenBitsReachThePageAsTheirLowHalf)
{
    // IWT R12, #0; LOOP (R12 goes to -1 and jumps to R13 = 0); STOP in the delay slot.
    SetReg(13, 0x8006);
    Code(0, 0x8000, {0xFC, 0x00, 0x00, 0x3C, 0x00, 0x01, 0x00});
    Start(0x8000);
    EXPECT_EQ(GSU.avReg[12], 0xFFFFFFFFu);
    EXPECT_EQ(PageReg(12), 0xFFFF);
}

struct BankCase
{
    uint32_t count; // nRomBanks from the loader
    uint32_t bank;
    uint32_t offset; // expected window, from the image start
};

class SuperFXBankMap : public SuperFXPage, public ::testing::WithParamInterface<BankCase>
{
};

TEST_P(SuperFXBankMap, WindowOfEachBank)
{
    const BankCase& c = GetParam();
    SuperFX.nRomBanks = c.count;
    Kq7SuperFXReset();
    EXPECT_EQ(GSU.apvRomBankMap[c.bank] - SuperFX.pvRomBase, static_cast<ptrdiff_t>(c.offset))
        << "count " << c.count << " bank " << std::hex << c.bank;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SuperFXBankMap,
    ::testing::Values(
        // Under 32 KiB counts as one piece: the doubled pieces alternate, the upper banks take bank & 1.
        BankCase{0, 0x00, 0x200000}, BankCase{0, 0x01, 0x210000}, BankCase{0, 0x02, 0x200000},
        BankCase{0, 0x40, 0x000000}, BankCase{0, 0x41, 0x010000}, BankCase{0, 0xC3, 0x010000},
        // 256 KiB: the lower banks repeat every 16, the upper every 8.
        BankCase{8, 0x0F, 0x2F0000}, BankCase{8, 0x10, 0x200000}, BankCase{8, 0x8F, 0x2F0000},
        BankCase{8, 0x47, 0x070000}, BankCase{8, 0x48, 0x000000}, BankCase{8, 0xC9, 0x010000},
        BankCase{16, 0x1F, 0x3F0000}, BankCase{16, 0x20, 0x200000}, BankCase{16, 0x4F, 0x0F0000},
        BankCase{16, 0x50, 0x000000},
        // 1 MiB and above (clamped to 32): the whole doubled area; the upper banks repeat every 32.
        BankCase{32, 0x3F, 0x5F0000}, BankCase{32, 0x5F, 0x1F0000}, BankCase{32, 0x60, 0x000000},
        BankCase{64, 0x3F, 0x5F0000}, BankCase{64, 0x60, 0x000000}, BankCase{64, 0x7F, 0x1F0000}));

TEST_F(SuperFXPage, BanksSeventyToSeventyThreeReachTheRam)
{
    for (uint32_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(GSU.apvRomBankMap[0x70 + i], SuperFX.pvRamBase + (i % 2) * 0x10000) << i;
        EXPECT_EQ(GSU.apvRamBank[i], GSU.apvRomBankMap[0x70 + i]);
    }
    EXPECT_EQ(GSU.apvRomBankMap[0xF0], SuperFX.pvRomBase + 0x10000 * (0x70 % 8)); // only 70-73 are the RAM
}

TEST_F(SuperFXPage, LineBudgetFollowsTheVideoStandard)
{
    EXPECT_EQ(SuperFX.nLineBudget, 278u);
    Memory.FramesPerSecond = 50;
    Timings.V_Max = 312;
    Kq7SuperFXReset();
    EXPECT_EQ(SuperFX.nLineBudget, 280u);
}

} // namespace
} // namespace superfx_test
