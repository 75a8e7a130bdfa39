// A DSP-4 cartridge set up as the loader leaves it: the machine's resets reach the chip, and the main CPU's
// bus reaches its data and status registers in banks $30-$3F and $B0-$BF.
#include <cstdint>

#include "core/bus.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp4.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/support/cartridge_fixture.h"

namespace dsp4_test
{
namespace
{

class DSP4Cartridge : public cartridge_test::Cartridge
{
  protected:
    void SetUp() override
    {
        Cartridge::SetUp();
        cartridge_test::HeaderSpec h;
        h.chipset = 0x03;
        h.mapMode = 0x30;
        cartridge_test::WriteHeader(cartridge_test::kLoROMHeader, h);
        SetUpCartridge(0x100000, false);
        ASSERT_EQ(Settings.DSPChipType, 4);
        Kq7ResetMachine();
    }

    void TearDown() override
    {
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        DSPLayout = {};
        DSP4 = SDSP4{};
        Cartridge::TearDown();
    }

    // Command 0000 with 3 and -2 through the bus at the address.
    static void Multiply(uint32_t data)
    {
        for (uint8_t b : {0x00, 0x00, 0x03, 0x00, 0xFE, 0xFF})
            Kq7BusWriteByte(b, data);
    }
};

TEST_F(DSP4Cartridge, TheBusReachesBothRegisters)
{
    const struct
    {
        uint32_t data, mirror, status;
    } cases[] = {
        {0x308000, 0x3FBFFE, 0x30C000},
        {0xB09000, 0xBFA000, 0xBFFFFF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.data);
        Multiply(c.data);
        Kq7BusWriteByte(0x05, c.status); // never reaches the chip
        EXPECT_EQ(Kq7BusReadByte(c.status), 0x80);
        EXPECT_EQ(Kq7BusReadWord(c.mirror, WrapNone), 0xFFFA);
        EXPECT_EQ(Kq7BusReadWord(c.data, WrapNone), 0xFFFF);
        EXPECT_EQ(Kq7BusReadByte(c.data), 0xFF);
    }
    // Banks outside the chip's do not reach it.
    Multiply(0x2F8000);
    EXPECT_EQ(DSP4.waiting4command, 1);
    EXPECT_EQ(DSP4.half_command, 0);
}

TEST_F(DSP4Cartridge, ResetsClearTheChip)
{
    for (void (*reset)() : {Kq7ResetMachine, Kq7WarmResetMachine})
    {
        Kq7ResetMachine();
        Multiply(0x308000);
        EXPECT_EQ(Kq7BusReadWord(0x308000, WrapNone), 0xFFFA);
        EXPECT_EQ(Kq7BusReadWord(0x308000, WrapNone), 0xFFFF);
        for (uint8_t b : {0x01, 0x00, 0x09}) // a road command and one byte of its parameters
            Kq7BusWriteByte(b, 0x308000);
        ASSERT_EQ(DSP4.in_index, 1);
        reset();
        EXPECT_EQ(DSP4.waiting4command, 1);
        EXPECT_EQ(DSP4.half_command, 0);
        EXPECT_EQ(DSP4.in_count, 0);
        EXPECT_EQ(DSP4.in_index, 0);
        EXPECT_EQ(DSP4.out_count, 0);
        EXPECT_EQ(Kq7BusReadByte(0x308000), 0xFF);
    }
}

} // namespace
} // namespace dsp4_test
