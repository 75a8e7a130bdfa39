#include "port/port.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/settings.h"

TEST(PortRun, PrepareSettingsClearsAndFills)
{
    std::memset(&Settings, 0xAB, sizeof Settings);
    CPU.Flags = 0x1011;
    HJPrepareSettings(kAutomaticFrameSkip);

    EXPECT_EQ(CPU.Flags, 0u);
    EXPECT_EQ(Settings.MouseMaster + Settings.SuperScopeMaster + Settings.JustifierMaster +
                  Settings.MultiPlayer5Master, 4);
    EXPECT_EQ(Settings.PALFrameMicros, 20000u);
    EXPECT_EQ(Settings.NTSCFrameMicros, 16667u);
    EXPECT_EQ(Settings.OutputRate, 32000u);
    EXPECT_EQ(Settings.InputRate, 32000u);
    EXPECT_EQ(Settings.Sound16Bit, 1);
    EXPECT_EQ(Settings.StereoOutput, 1);
    EXPECT_EQ(Settings.HiResOutput, 1);
    EXPECT_EQ(Settings.TransparencyOn, 1);
    EXPECT_EQ(Settings.InfoTextFrames, 120u);
    EXPECT_EQ(Settings.HBlankTimingOffset, 100);
    EXPECT_EQ(Settings.GuardVRAMWritesDefault, 1);
    EXPECT_EQ(Settings.FrameSkip, 200u);
    EXPECT_EQ(Settings.TurboFrameSkip, 15u);
    // What the port does not set is clear: no overrides, no pause, no paths.
    EXPECT_EQ(Settings.OverrideHeader | Settings.OverridePAL | Settings.NoTitleFixes | Settings.SkipPatches |
                  Settings.Paused | Settings.IsPAL | Settings.SoundSynchronised | Settings.LoadTwoCarts, 0);
    EXPECT_EQ(Settings.CartPathA[0], 0);

    HJPrepareSettings(3);
    EXPECT_EQ(Settings.FrameSkip, 3u);
}
