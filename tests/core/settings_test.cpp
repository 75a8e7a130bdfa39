/*
 * Checks the default and an explicit sound input rate, resetting the shared Settings around both.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

TEST(Settings, InputRateZeroMeans32000)
{
    Settings = SSettings{};
    EXPECT_EQ(Kq7SoundInputRate(), 32000u);
    Settings.InputRate = 48000;
    EXPECT_EQ(Kq7SoundInputRate(), 48000u);
    Settings = SSettings{};
}
