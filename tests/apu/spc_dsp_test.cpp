#include "core/apu/SPC_DSP.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(SpcDspLifecycle, InitLoadsPowerOnRegisters)
{
    std::vector<uint8_t> ram(0x10000);
    SPC_DSP dsp;
    dsp.init_dsp(ram.data());
    EXPECT_EQ(dsp.read(0x00), 0x45);
    EXPECT_EQ(dsp.read(0x7F), 0xFF);
    EXPECT_EQ(dsp.m.channel_mask, 0xFFFF);
    EXPECT_EQ(dsp.m.noise_lfsr, 0x4000);
}

} // namespace
