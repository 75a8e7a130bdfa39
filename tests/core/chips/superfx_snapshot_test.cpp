// What a Super FX snapshot block may carry, and what the post-load re-derives instead of taking from it.
#include <cstdint>

#include "tests/core/chips/superfx_fixture.h"

namespace superfx_test
{
namespace
{

class SuperFXSnapshot : public SuperFXCartridge
{
  protected:
    void SetUp() override
    {
        SuperFXCartridge::SetUp();
        Load();
    }

    // A decoded copy of the record whose selections lie at the given byte offsets from its start.
    static bool Accepts(intptr_t dreg, intptr_t sreg, uint32_t mode)
    {
        static SGSU copy;
        copy = GSU;
        const uintptr_t self = reinterpret_cast<uintptr_t>(&copy);
        copy.pvRecordBase = reinterpret_cast<uint8_t*>(self);
        copy.pvDreg = reinterpret_cast<uint32_t*>(self + static_cast<uintptr_t>(dreg));
        copy.pvSreg = reinterpret_cast<uint32_t*>(self + static_cast<uintptr_t>(sreg));
        copy.vMode = mode;
        return Kq7SuperFXSnapshotValid(copy);
    }
};

TEST_F(SuperFXSnapshot, SelectionsMustNameACellAndTheModeBeKnown)
{
    struct Case
    {
        intptr_t dreg, sreg;
        uint32_t mode;
        bool accepted;
    };
    for (const Case& c : {Case{0, 0, 0, true}, Case{60, 4, 3, true}, Case{64, 0, 0, false}, Case{0, 64, 0, false},
                          Case{2, 0, 0, false}, Case{-4, 0, 0, false}, Case{0, 0, 4, false}})
        EXPECT_EQ(Accepts(c.dreg, c.sreg, c.mode), c.accepted)
            << "Dreg " << c.dreg << " Sreg " << c.sreg << " mode " << c.mode;
}

TEST_F(SuperFXSnapshot, PostLoadRederivesWhatTheBlockMustNotDecide)
{
    // What a restored block could hold: other bank counts, stale windows and pointers, old screen tables.
    GSU.nRamBanks = 7;
    GSU.nRomBanks = 999;
    GSU.vRamBankReg = 1;
    GSU.vRomBankReg = 0x85;
    GSU.vPrgBankReg = 0x03;
    GSU.vMode = 3;
    GSU.vPrevMode = 3;
    GSU.vPrevScreenHeight = 128;
    for (uint8_t*& bank : GSU.apvRamBank)
        bank = nullptr;
    GSU.pvCache = nullptr;
    GSU.pvRamBank = GSU.pvRomBank = GSU.pvPrgBank = nullptr;
    GSU.pvDreg = &GSU.avReg[7];

    Kq7SuperFXPostLoad();

    EXPECT_EQ(GSU.nRamBanks, 2u);
    EXPECT_EQ(GSU.nRomBanks, 8u); // the 256 KiB fixture
    EXPECT_EQ(GSU.apvRamBank[3], SuperFX.pvRamBase + 0x10000);
    EXPECT_EQ(GSU.pvRamBank, SuperFX.pvRamBase + 0x10000);
    EXPECT_EQ(GSU.pvRomBank, GSU.apvRomBankMap[0x05]);
    EXPECT_EQ(GSU.pvPrgBank, SuperFX.pvRomBase + 0x230000);
    EXPECT_EQ(GSU.pvCache, SuperFX.pvRegisterWindow + 0x100);
    EXPECT_EQ(GSU.pfnPlot, &GSUPlot8bpp);
    EXPECT_EQ(GSU.pfnReadPixel, &GSURpix8bpp);
    EXPECT_EQ(GSU.vPrevMode, -1);
    EXPECT_EQ(GSU.vPrevScreenHeight, -1);
    EXPECT_EQ(GSU.pvDreg, &GSU.avReg[7]);
}

// A restored machine plots where the page says, whatever screen tables the block held.
TEST_F(SuperFXSnapshot, TheFirstPlotAfterALoadUsesRebuiltTables)
{
    Give(0x01);
    GSU.vMode = 1;
    Kq7SuperFXPostLoad();
    std::fill(SuperFX.pvRamBase, SuperFX.pvRamBase + 0x20000, 0);
    Code(0, 0x8000, {0xA0, 0x01, 0x4E, 0xA1, 0x08, 0x4C, 0x00}); // colour 1 at (8, 0)
    Start(0x8000);
    EXPECT_EQ(Ram(16 * 32), 0x80); // the second column of a 128-line 4-bit screen
}

} // namespace
} // namespace superfx_test
