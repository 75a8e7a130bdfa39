// What a Super FX snapshot block may carry, and what the post-load re-derives instead of taking from it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "port/port.h"
#include "tests/core/chips/superfx_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/testdata.h"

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

// ---- Through snapshot files ----

// What a frame leaves behind on a Super FX cartridge.
struct Frame
{
    std::vector<uint8_t> ram, vram, page;
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> RunFrames(int count)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; i++)
    {
        Kq7RunFrame();
        frames.push_back({{Memory.BatteryRAM, Memory.BatteryRAM + 0x20000},
                          {Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize},
                          {SuperFX.pvRegisterWindow, SuperFX.pvRegisterWindow + 0x300}});
    }
    return frames;
}

class SuperFXSnapshotFile : public SuperFXCartridge
{
  protected:
    void SetUp() override
    {
        SuperFXCartridge::SetUp();
        ASSERT_EQ(Kq7CreateAPU(), 1);
    }
    void TearDown() override
    {
        SuperFXCartridge::TearDown();
        Kq7DestroyAPU();
    }
    std::string path() const { return home.Path() + "/state.frz"; }
};

// Saved while the Mandelbrot set is half drawn (it takes about 63 frames), the next 60 frames replay exactly.
TEST_F(SuperFXSnapshotFile, ARoundTripMidRunReplaysTheNextSixtyFrames)
{
    const std::string rom = TestDataPath("roms/homebrew/superfx/superfx_mandelbrot.sfc");
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    int loaded, saved, restored;
    std::vector<Frame> reference, replay;
    {
        CaptureOutput quiet;
        loaded = Memory.LoadCartridge(rom);
        RunFrames(30);
        saved = Kq7SaveSnapshotFile(path());
        reference = RunFrames(60);
        restored = Kq7LoadSnapshotFile(path());
        replay = RunFrames(60);
    }
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(saved, 1);
    ASSERT_EQ(restored, 1);
    ASSERT_NE(reference.front().ram, reference.back().ram); // the GSU was drawing
    for (size_t i = 0; i < reference.size(); i++)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(replay[i] == reference[i]);
    }
}

TEST_F(SuperFXSnapshotFile, SelectionsComeBackAsTheSameRegisters)
{
    Load();
    GSU.pvDreg = &GSU.avReg[5];
    GSU.pvSreg = &GSU.avReg[15];
    CaptureOutput quiet;
    ASSERT_EQ(Kq7SaveSnapshotFile(path()), 1);
    GSU.pvDreg = GSU.pvSreg = &GSU.avReg[0];
    ASSERT_EQ(Kq7LoadSnapshotFile(path()), 1);
    EXPECT_EQ(GSU.pvDreg, &GSU.avReg[5]);
    EXPECT_EQ(GSU.pvSreg, &GSU.avReg[15]);
    EXPECT_EQ(GSU.pvRecordBase, reinterpret_cast<uint8_t*>(&GSU));
}

TEST_F(SuperFXSnapshotFile, ABadSelectionOrColourModeRefusesTheFile)
{
    Load();
    struct Case
    {
        const char* what;
        void (*spoil)();
    };
    const Case cases[] = {
        {"Dreg past the cells", [] { GSU.pvDreg = &GSU.avReg[0] + 16; }},
        {"Sreg between cells", [] { GSU.pvSreg = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&GSU.avReg[1]) + 2); }},
        {"colour mode 4", [] { GSU.vMode = 4; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SGSU good = GSU;
        c.spoil();
        CaptureOutput quiet;
        ASSERT_EQ(Kq7SaveSnapshotFile(path()), 1);
        GSU = good;
        GSU.avReg[3] = 0x1234; // the machine is left as it was
        EXPECT_EQ(Kq7LoadSnapshotFile(path()), 0);
        EXPECT_EQ(GSU.avReg[3], 0x1234u);
        EXPECT_EQ(GSU.pvDreg, &GSU.avReg[0]);
    }
}

} // namespace
} // namespace superfx_test
