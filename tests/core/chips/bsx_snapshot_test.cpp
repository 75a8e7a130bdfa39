// Snapshot block "BSX": the map after a load shows the registers as last applied while written ones stay
// pending, and a stream position outside the stream is refused.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/bsx.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/chips/bsx_fixture.h"
#include "tests/core/chips/seta_fixture.h"
#include "tests/support/snapshot_bytes.h"

namespace bsx_test
{
namespace
{

class BSXSnapshot : public Satellaview
{
  protected:
    void SetUp() override
    {
        Satellaview::SetUp();
        ASSERT_EQ(Kq7CreateAPU(), 1);
        SetUpBIOSImage();
        PowerOn();
    }
    void TearDown() override
    {
        Satellaview::TearDown();
        Kq7DestroyAPU();
    }
    std::string Save() { return snapshot_bytes::Save(home.Path() + "/save.frz"); }
    int Load(const std::string& bytes) { return snapshot_bytes::Load(home.Path() + "/load.frz", bytes); }
};

struct PendingCase
{
    const char* what;
    uint32_t reg;
    uint8_t value;
    uint32_t address; // where the change shows once applied
    Area before;
    uint32_t beforeOffset;
    Area after;
    uint32_t afterOffset;
};

const PendingCase kPending[] = {
    {"a full rebuild pending", 0x06, 0x80, 0x501234, Area::PSRAM, 0x001234, Area::Pack, 0x081234},
    {"a quick rebuild pending", 0x07, 0x00, 0x008000, Area::BIOS, 0x000000, Area::Pack, 0x000000},
};

TEST_F(BSXSnapshot, RoundTripKeepsChangesPending)
{
    for (const PendingCase& c : kPending)
    {
        SCOPED_TRACE(c.what);
        // The reads of $2192 below must end at index 3 in both rows, so each starts from a new
        // power-on and not from the stream position the row before left.
        PowerOn();
        // Applied: $05 set, so bank $40 shows the pack.
        SetRegister(0x05, 0x80);
        // Writing 0x80 to $0E applies the registers set so far; the write to c.reg comes after it
        // and so stays pending.
        SetRegister(0x0E, 0x80);
        // Pending.
        SetRegister(c.reg, c.value);
        Kq7WritePPUArea(0x12, 0x2188);
        for (int i = 0; i < 3; i++)
            Kq7ReadPPUArea(0x2192);
        const SBSX saved = BSX;
        const std::string bytes = Save();
        const std::string payload = seta_test::BlockPayload(bytes, "BSX");
        ASSERT_EQ(payload.size(), 147u);
        EXPECT_EQ(payload[18], 3) << "out_index";
        // MMC starts at payload byte 83 and prevMMC at 99, one byte a register: the written $06 is
        // at 89 and the applied $05 at 104.
        EXPECT_EQ(static_cast<uint8_t>(payload[83 + c.reg]), c.value) << "MMC";
        EXPECT_EQ(static_cast<uint8_t>(payload[99 + 0x05]), 0x80) << "prevMMC";

        // Changed and applied after the save; the load undoes it.
        SetRegister(0x05, 0x00);
        // Flipping bit 7 turns 0x80 into 0x00 and 0x00 into 0x80, so the value applied here
        // differs from the saved one in both rows.
        SetRegister(c.reg, static_cast<uint8_t>(c.value ^ 0x80));
        SetRegister(0x0E, 0x80);
        Kq7WritePPUArea(0x00, 0x2188);

        ASSERT_EQ(Load(bytes), SnapshotLoaded);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&BSX), sizeof BSX),
                  std::string(reinterpret_cast<const char*>(&saved), sizeof saved));
        // $05 was cleared and applied after the save, so the pack shows here only if the load
        // rebuilds the map from the applied registers. Building it from the written ones would
        // fail the next check.
        EXPECT_TRUE(Shows(0x401234, AreaByte(Area::Pack, 0x001234))) << "applied before the save";
        EXPECT_TRUE(Shows(c.address, AreaByte(c.before, c.beforeOffset))) << "still pending";
        EXPECT_EQ(Register(c.reg), c.value);
        EXPECT_EQ(Kq7ReadPPUArea(0x2188), 0x12);
        EXPECT_EQ(Kq7ReadPPUArea(0x2192), 0x00) << "byte 3 of the stream";

        SetRegister(0x0E, 0x80);
        EXPECT_TRUE(Shows(c.address, AreaByte(c.after, c.afterOffset))) << "applied";
    }
}

TEST_F(BSXSnapshot, StreamPositionOutsideTheStreamIsRefused)
{
    const std::string bytes = Save();
    std::string payload = seta_test::BlockPayload(bytes, "BSX");
    ASSERT_EQ(payload.size(), 147u);

    // Index 31 is the highest accepted, the end of a 32-byte stream. Loading it also sets the
    // value that the refused loads must leave alone.
    payload[18] = 31;
    ASSERT_EQ(Load(seta_test::ReplacePayload(bytes, "BSX", payload)), SnapshotLoaded) << "the last byte";
    EXPECT_EQ(BSX.out_index, 31);

    // Marks made after the good load: a refused load that first restored or reset the registers or
    // work RAM would lose them.
    SetRegister(0x03, 0x80);
    Memory.WorkRAM[0x10] = 0x12;
    // 32 is the first index past the end; 0xFF would be -1 as a signed byte, which an upper bound
    // alone would let through.
    for (uint8_t bad : {uint8_t{32}, uint8_t{40}, uint8_t{0xFF}})
    {
        payload[18] = static_cast<char>(bad);
        EXPECT_EQ(Load(seta_test::ReplacePayload(bytes, "BSX", payload)), SnapshotWrongFormat) << int(bad);
        EXPECT_EQ(BSX.out_index, 31);
        EXPECT_EQ(Register(0x03), 0x80);
        EXPECT_EQ(Memory.WorkRAM[0x10], 0x12) << "no reset ran";
    }
}

TEST_F(BSXSnapshot, AFileWithoutTheBlockIsRefused)
{
    const std::string bytes = Save();
    // With HasBSX at 0 the save leaves the block out. The flag returns to 1 before the load,
    // because the refusal is to come from a machine that has the chip.
    Settings.HasBSX = 0;
    const std::string without = Save();
    Settings.HasBSX = 1;
    ASSERT_TRUE(seta_test::BlockPayload(without, "BSX").empty());
    EXPECT_EQ(Load(without), SnapshotWrongFormat);
    EXPECT_EQ(Load(bytes), SnapshotLoaded);
}

} // namespace
} // namespace bsx_test
