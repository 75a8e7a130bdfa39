/*
 * Hooks the DSP-3 handlers into the chip front for each test, unhooks them afterwards, and builds
 * word transfers from single bytes.
 */
#include "tests/core/chips/dsp3_fixture.h"

#include <cstring>

namespace dsp3_test
{

void DSP3Chip::SetUp()
{
    DSPLayout = {4, 0xC000};
    DSPReadHook = Kq7DSP3Read;
    DSPWriteHook = Kq7DSP3Write;
    Kq7DSPReset();
}

void DSP3Chip::TearDown()
{
    DSPReadHook = nullptr;
    DSPWriteHook = nullptr;
    DSPLayout = {};
    std::memset(&DSP3, 0, sizeof DSP3);
    Kq7DSP3Reset();
}

void DSP3Chip::WriteWord(uint16_t word)
{
    WriteByte(static_cast<uint8_t>(word));
    WriteByte(static_cast<uint8_t>(word >> 8));
}

uint16_t DSP3Chip::ReadWord()
{
    // Read in its own statement because the operands of | have no fixed order, and the low byte
    // must come first.
    const uint8_t low = ReadByte();
    return static_cast<uint16_t>(low | ReadByte() << 8);
}

void DSP3Chip::SetBoard(uint8_t width, uint8_t height)
{
    WriteByte(0x06);
    WriteWord(static_cast<uint16_t>(width | height << 8));
}

} // namespace dsp3_test
