// The audio queue's buffer fill with a fake sample source: what is written and padded, the drift and its
// clamps, silence while paused or stopped; and the sound switches.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "port/audio.h"
#include "port/port.h"
#include "port/run.h"
#include "tests/port/port_fixture.h"

namespace port_test
{
namespace
{

// Fixture for the fill tests. The settings, the run and pause flags and the drift are global, so
// SetUp puts them all in a known state: running, not paused, 16-bit stereo at 32,000 Hz, drift 0.
class AudioFill : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Settings.Sound16Bit = 1;
        Settings.StereoOutput = 1;
        Settings.OutputRate = 32000;
        source.Install();
        HJSetRunning(1);
        HJSetPaused(0);
        ResetAudioDrift();
    }
    void TearDown() override
    {
        // The eight-bit test clears this setting, and it would otherwise carry over into later
        // tests.
        Settings.Sound16Bit = 1;
        source.Remove();
        HJSetRunning(0);
        HJSetPaused(0);
    }

    FakeSampleSource source;
    // The size is in bytes: 1,066 values of 16 bits, or 533 stereo frames. With 8-bit output the
    // same buffer holds 2,132 values.
    AudioBuffer buffer{2132};
};

TEST_F(AudioFill, TheDriftFollowsTheSoundReadyAgainstABuffersWorth)
{
    struct Case
    {
        const char* what;
        int ready;
        int callbacks;
        int32_t drift; // after the callbacks, from 0
    };
    // The expected steps fit (2666 - ready) / 32 milliseconds-style units of 1000 / 32,000, cut
    // toward zero: 1,066 ready gives 50, and 0 ready gives 83.3, kept as 83. Three such callbacks
    // make 249, not 250, because the fraction is dropped each time.
    const Case cases[] = {
        {"exactly a buffer's worth: +50 a callback", 1066, 3, 150},
        {"1,600 values more: unchanged", 1066 + 1600, 4, 0},
        {"3,200 values more: -50 a callback", 1066 + 3200, 2, -100},
        {"nothing ready: +83.3, truncated each time", 0, 3, 249},
        {"one value short: truncation toward zero", 1065, 1, 50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetAudioDrift();
        source.ready = c.ready;
        for (int i = 0; i < c.callbacks; i++)
            buffer.Fill();
        // The extra sleep is the drift with its sign turned, so a positive drift shortens the
        // sleep.
        EXPECT_EQ(HJAudioExtraSleep(), -c.drift);
    }
}

TEST_F(AudioFill, ADriftPastEightThousandComesBackToFourThousand)
{
    // Nothing ready: +83 a callback. The callback that would pass 8,000 sets 4,000.
    source.ready = 0;
    int32_t drift = 0;
    int callbacks = 0;
    // Stops while one more step still has to cross the limit: 96 fills of 83 reach 7,968, and the
    // next would make 8,051.
    while (drift <= 8000 - 84)
    {
        buffer.Fill();
        drift = -HJAudioExtraSleep();
        // Ends the test if the drift stops growing, which would otherwise loop forever.
        ASSERT_LT(++callbacks, 200);
    }
    buffer.Fill();
    EXPECT_EQ(HJAudioExtraSleep(), -4000);

    // A huge lead of sound: 1000 x 320,000 / 32,000 = 10,000 less at once, past -8,000: -4,000.
    ResetAudioDrift();
    source.ready = 1066 + 320000;
    buffer.Fill();
    EXPECT_EQ(HJAudioExtraSleep(), 4000);
}

TEST_F(AudioFill, AShortFillIsPaddedWithItsLastWholeFrame)
{
    source.ready = 100;
    buffer.Fill();
    EXPECT_EQ(source.Fills(), (std::vector<int>{100}));
    EXPECT_EQ(buffer.buffer.length, 2132u);
    // Values 1..100, then the last stereo frame (values 99 and 100) to the end.
    for (uint32_t v = 0; v < 100; v++)
        ASSERT_EQ(buffer.storage[v], v + 1) << v;
    // Steps by whole frames from an even index, so the even values repeat 99 and the odd ones 100;
    // a padding that repeated only the last value would fail here.
    for (uint32_t v = 100; v < 1066; v += 2)
    {
        ASSERT_EQ(buffer.storage[v], 99) << v;
        ASSERT_EQ(buffer.storage[v + 1], 100) << v;
    }
}

TEST_F(AudioFill, AnOddCountIsCutToWholeFrames)
{
    // The 101st value is half a stereo frame. Taking it would swap left and right from then on, so
    // only 100 are asked for.
    source.ready = 101;
    buffer.Fill();
    EXPECT_EQ(source.Fills(), (std::vector<int>{100}));
    EXPECT_EQ(buffer.storage[1064], 99);
    EXPECT_EQ(buffer.storage[1065], 100);
}

TEST_F(AudioFill, MoreThanABufferFillsItWhole)
{
    source.ready = 5000;
    buffer.Fill();
    EXPECT_EQ(source.Fills(), (std::vector<int>{1066}));
    EXPECT_EQ(buffer.storage[1065], 1066);
}

TEST_F(AudioFill, WithNothingReadyTheBufferPlaysAgainAsItWas)
{
    source.ready = 1066;
    buffer.Fill();
    const std::vector<uint16_t> before = buffer.storage;
    // One value is less than a frame and is cut to 0, so it must behave just like nothing ready.
    for (int ready : {0, 1})
    {
        SCOPED_TRACE(ready);
        source.ready = ready;
        buffer.Fill();
        EXPECT_EQ(buffer.storage, before);
        EXPECT_EQ(buffer.buffer.length, 2132u);
    }
    // Only the first fill reached the source; the two empty ones did not call it.
    EXPECT_EQ(source.Fills().size(), 1u);
}

TEST_F(AudioFill, WhilePausedOrStoppedEveryBufferIsSilentAndTheOutputOnHold)
{
    struct Case
    {
        const char* what;
        int running, paused;
    };
    const Case cases[] = {{"paused", 1, 1}, {"stopped", 0, 0}, {"stopped while paused", 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a live fill with a drift other than 0, so that the change to hold
        // and the cleared drift can be seen.
        source.ready = 0;
        buffer.Fill(); // drift +83, on hold cleared
        ASSERT_EQ(HJAudioIsOnHold.load(), 0);
        ASSERT_NE(HJAudioExtraSleep(), 0);
        // A pattern other than zero shows that the silence is really written, not left over.
        std::memset(buffer.storage.data(), 0x5A, 2132);

        HJSetRunning(c.running);
        HJSetPaused(c.paused);
        // A full buffer is ready, yet none of it may be taken while on hold.
        source.ready = 1066;
        for (int i = 0; i < 2; i++)
        {
            buffer.Fill();
            EXPECT_EQ(HJAudioIsOnHold.load(), 1);
            EXPECT_EQ(HJAudioExtraSleep(), 0);
            EXPECT_EQ(buffer.storage, std::vector<uint16_t>(1066, 0));
        }
        EXPECT_TRUE(source.Fills().empty());
        HJSetRunning(1);
        HJSetPaused(0);
    }
}

TEST_F(AudioFill, EightBitOutputCountsBytes)
{
    Settings.Sound16Bit = 0;
    // An even count, so nothing is cut and the last frame is bytes 98 and 99.
    source.ready = 100;
    buffer.Fill();
    // 2,132 values are a buffer's worth; 100 values are 100 bytes, padded with the last frame of two bytes.
    EXPECT_EQ(source.Fills(), (std::vector<int>{100}));
    EXPECT_EQ(buffer.Byte(98), 99);
    EXPECT_EQ(buffer.Byte(99), 100);
    for (uint32_t at = 100; at < 2132; at += 2)
    {
        ASSERT_EQ(buffer.Byte(at), buffer.Byte(98)) << at;
        ASSERT_EQ(buffer.Byte(at + 1), buffer.Byte(99)) << at;
    }
}

TEST(SoundSwitches, ChannelToggles)
{
    // The mask is global with one bit per channel, and the test relies on finding all eight on.
    // Toggling channel 3 flips bit 3: 0xFF becomes 0xF7.
    ASSERT_EQ(HJSoundChannelMask(), 0xFFu);
    HJToggleSoundChannel(3);
    EXPECT_EQ(HJSoundChannelMask(), 0xF7u);
    HJToggleSoundChannel(3);
    EXPECT_EQ(HJSoundChannelMask(), 0xFFu);
    HJToggleSoundChannel(0);
    HJToggleSoundChannel(7);
    EXPECT_EQ(HJSoundChannelMask(), 0x7Eu);
    HJToggleSoundChannel(9); // no such channel
    HJToggleSoundChannel(-1);
    EXPECT_EQ(HJSoundChannelMask(), 0x7Eu);
    // Channel 8 stands for all of them: it turns every channel back on, which also leaves the mask
    // as the test found it.
    HJToggleSoundChannel(8);
    EXPECT_EQ(HJSoundChannelMask(), 0xFFu);
}

TEST(SoundSwitches, TheSoundSwitchIsClamped)
{
    // Pairs of the value set and the value read back: anything above 0 reads as 1, anything below
    // as 0.
    const int cases[][2] = {{0, 0}, {1, 1}, {7, 1}, {-3, 0}};
    for (const auto& c : cases)
    {
        HJSetSoundEnabled(c[0]);
        EXPECT_EQ(HJIsSoundEnabled(), c[1]) << c[0];
    }
    HJSetSoundEnabled(1);
}

} // namespace
} // namespace port_test
