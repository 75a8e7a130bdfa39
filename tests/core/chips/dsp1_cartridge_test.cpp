// A DSP-1 cartridge set up as the loader leaves it: the machine's resets reach the chip, and the main CPU's
// bus reaches its data and status registers where each layout places them.
#include <cstdint>

#include "core/bus.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp1.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/support/cartridge_fixture.h"

namespace dsp1_test
{
namespace
{

using cartridge_test::HeaderSpec;

class DSP1Cartridge : public cartridge_test::Cartridge
{
  protected:
    void TearDown() override
    {
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        DSPLayout = {};
        DSP1 = SDSP1{};
        Cartridge::TearDown();
    }

    void Insert(uint32_t size, bool hiROM)
    {
        HeaderSpec h;
        h.chipset = 0x03;
        h.mapMode = hiROM ? 0x21 : 0x20;
        cartridge_test::WriteHeader(hiROM ? cartridge_test::kHiROMHeader : cartridge_test::kLoROMHeader, h);
        SetUpCartridge(size, hiROM);
        ASSERT_EQ(Settings.DSPChipType, 1);
    }

    static void Command(uint32_t data, uint8_t command, int16_t a, int16_t b)
    {
        Kq7BusWriteByte(command, data);
        for (int16_t w : {a, b})
        {
            Kq7BusWriteByte(static_cast<uint8_t>(w), data);
            Kq7BusWriteByte(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8), data);
        }
    }
};

TEST_F(DSP1Cartridge, TheBusReachesTheRegistersOfEachLayout)
{
    const struct
    {
        uint32_t size;
        bool hiROM;
        uint32_t data, dataMirror, status;
    } cases[] = {
        {0x100000, false, 0x208000, 0xBFA000, 0x20C000}, // an image of exactly 1 MiB keeps the small layout
        {0x200000, false, 0x600000, 0xEF2000, 0x604000},
        {0x200000, true, 0x006000, 0x9F6800, 0x007000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "size " << c.size << " HiROM " << c.hiROM);
        Insert(c.size, c.hiROM);
        Kq7ResetMachine();
        EXPECT_EQ(DSP1.waiting4command, 1);

        Command(c.data, 0x00, 0x4000, 0x4000);
        Kq7BusWriteByte(0x20, c.status); // never reaches the chip
        EXPECT_EQ(Kq7BusReadByte(c.status), 0x80);
        EXPECT_EQ(Kq7BusReadWord(c.dataMirror, WrapNone), 0x2000);
        EXPECT_EQ(Kq7BusReadByte(c.data), 0xFF);
    }
}

// Both resets clear the chip in the middle of a command.
TEST_F(DSP1Cartridge, ResetsClearTheChip)
{
    Insert(0x100000, false);
    for (void (*reset)() : {Kq7ResetMachine, Kq7WarmResetMachine})
    {
        Kq7ResetMachine();
        Command(0x208000, 0x00, 0x4000, 0x4000);
        Kq7BusWriteByte(0x02, 0x208000);
        reset();
        EXPECT_EQ(DSP1.waiting4command, 1);
        EXPECT_EQ(DSP1.in_count, 0u);
        EXPECT_EQ(Kq7BusReadByte(0x208000), 0xFF);
    }
}

} // namespace
} // namespace dsp1_test
