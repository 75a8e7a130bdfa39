// The frame pacer on a fake clock: the first frame, exact and late frames, the forgiveness of a long stall,
// the automatic and fixed frame-skip patterns, the audio drift in the sleep, and a cleared state.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/video/video.h"
#include "port/audio.h"
#include "port/frames.h"
#include "port/port.h"
#include "port/run.h"
#include "tests/port/port_fixture.h"

namespace port_test
{
namespace
{

class Pacer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        clock.Install();
        Settings.FrameMicros = 16667;
        Settings.FrameSkip = kAutomaticFrameSkip;
        Settings.SoundSynchronised = 0;
        Settings.Sound16Bit = 1;
        Settings.StereoOutput = 1;
        Settings.OutputRate = 32000;
        ResetAudioDrift();
        VideoState.DrawThisFrame = 1;
        VideoState.FramesSkipped = 0;
        HJBeginFrameHandOff();
    }
    void TearDown() override
    {
        HJEndFrameHandOff();
        clock.Remove();
    }

    // One emulated frame that takes `work` microseconds, then the pacer. Returns 'D' when the next frame is
    // to be drawn, 'S' when it is skipped.
    char Frame(int64_t work)
    {
        clock.Advance(work);
        HJPaceFrame();
        return VideoState.DrawThisFrame ? 'D' : 'S';
    }

    std::string Frames(int count, int64_t work)
    {
        std::string pattern;
        for (int i = 0; i < count; i++)
            pattern += Frame(work);
        return pattern;
    }

    FakeClock clock;
};

TEST_F(Pacer, TheFirstFrameSleepsAFrameTimeAndOneMicrosecond)
{
    EXPECT_EQ(Frame(3000), 'D');
    ASSERT_EQ(clock.Sleeps(), (std::vector<int64_t>{16668}));
    EXPECT_EQ(HJCurrentPacing().lateness, 0);
    EXPECT_EQ(HJCurrentPacing().sleptLastFrame, 1);
    // The last frame time is read after the sleep.
    EXPECT_EQ(HJCurrentPacing().lastFrameMicros, clock.Now());
}

TEST_F(Pacer, AnExactFrameNeitherSleepsNorSkips)
{
    Frame(0);
    clock.ClearSleeps();
    EXPECT_EQ(Frames(5, 16667), "DDDDD");
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(HJCurrentPacing().lateness, 0);
}

TEST_F(Pacer, AFastFrameSleepsItsLead)
{
    Frame(0);
    clock.ClearSleeps();
    EXPECT_EQ(Frames(3, 10000), "DDD");
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{6667, 6667, 6667}));
}

TEST_F(Pacer, LateFramesInAutomaticModeDrawOneInThree)
{
    Frame(0);
    // The frame after a sleep is drawn; from then on two skips follow each drawn frame, the lateness being
    // dropped after the second skip.
    EXPECT_EQ(Frames(10, 16667 + 3000), "DSSDSSDSSD");
    EXPECT_EQ(HJCurrentPacing().lateness, 0);
    EXPECT_EQ(clock.Sleeps().size(), 1u);
}

TEST_F(Pacer, LatenessBeyondTenFramesIsForgiven)
{
    struct Case
    {
        const char* what;
        int64_t late;
        char next;
        int64_t lateness;
    };
    // 10 x 16,667 = 166,670 microseconds of lateness are kept (and the frame skipped); one more is dropped and
    // the next frame drawn.
    const Case cases[] = {
        {"at the limit", 165670, 'S', 166670},
        {"past the limit", 165671, 'D', 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HJClearPacing();
        Frame(0);
        EXPECT_EQ(Frame(16667 + 1000), 'D'); // drawn: the previous frame slept
        EXPECT_EQ(Frame(16667 + c.late), c.next);
        EXPECT_EQ(HJCurrentPacing().lateness, c.lateness);
        VideoState.FramesSkipped = 0;
    }
}

TEST_F(Pacer, FixedFrameSkipDrawsOneInNPlusOneAndSleepsOnlyAfterDrawnFrames)
{
    struct Case
    {
        uint32_t skip;
        const char* pattern;
    };
    const Case cases[] = {
        {0, "DDDDDDDD"},
        {1, "SDSDSDSD"},
        {3, "SSSDSSSD"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.skip);
        Settings.FrameSkip = c.skip;
        VideoState.FramesSkipped = 0;
        HJClearPacing();
        clock.ClearSleeps();
        // Fast frames: every drawn frame has a lead to sleep away.
        std::string pattern;
        std::vector<bool> sleptAfter;
        for (int i = 0; i < 8; i++)
        {
            const bool drawn = VideoState.FramesSkipped == 0;
            const size_t before = clock.Sleeps().size();
            pattern += Frame(1000);
            sleptAfter.push_back(clock.Sleeps().size() > before);
            EXPECT_EQ(sleptAfter.back(), drawn) << "frame " << i;
        }
        EXPECT_EQ(pattern, c.pattern);
    }
}

TEST_F(Pacer, SynchronisedSoundUsesTheFixedRule)
{
    Settings.SoundSynchronised = 1;
    // FrameSkip 200 taken as a fixed value: two hundred skips after the first drawn frame.
    EXPECT_EQ(Frames(3, 1000), "SSS");
    EXPECT_EQ(VideoState.FramesSkipped, 3u);
}

TEST_F(Pacer, TheAudioDriftShortensOrLengthensTheSleep)
{
    // Every callback that finds exactly a buffer's worth ready adds 50 to the drift.
    FakeSampleSource source;
    source.Install();
    HJSetRunning(1);
    HJSetPaused(0);
    AudioBuffer buffer(2132);
    source.ready = 1066;
    buffer.Fill();
    buffer.Fill();
    EXPECT_EQ(HJAudioExtraSleep(), -100);
    Frame(0);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{16668 - 100}));

    // A large lead of sound lengthens it (but a drift never passes 8,000).
    source.ready = 1066 + 32 * 200;
    buffer.Fill();
    EXPECT_EQ(HJAudioExtraSleep(), 150 - 100);
    clock.ClearSleeps();
    Frame(0);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{16667 + 50}));
    source.Remove();
    HJSetRunning(0);
}

TEST_F(Pacer, ClearingStartsAfreshAtTheNextFrame)
{
    Frame(0);
    Frame(16667 + 5000);
    ASSERT_EQ(HJCurrentPacing().lateness, 5000);
    HJClearPacing();
    clock.ClearSleeps();
    clock.Advance(1000000); // a long pause
    EXPECT_EQ(Frame(0), 'D');
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{16668}));
}

TEST_F(Pacer, PalFramesArePacedToTheirOwnTime)
{
    Settings.FrameMicros = 20000;
    Frame(0);
    clock.ClearSleeps();
    EXPECT_EQ(Frames(3, 5000), "DDD");
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{15000, 15000, 15000}));
}

TEST_F(Pacer, OutsideARunEveryFrameIsDrawnAndNoneSleeps)
{
    HJEndFrameHandOff();
    Settings.FrameSkip = 3;
    VideoState.DrawThisFrame = 0;
    VideoState.FramesSkipped = 2;
    EXPECT_EQ(Frames(4, 0), "DDDD");
    EXPECT_EQ(Frames(2, 100000), "DD");
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(VideoState.FramesSkipped, 0u);
}

TEST_F(Pacer, FrameSkipSwitchesReachTheRunningGameThroughItsThread)
{
    Settings.FrameSkip = 7;
    HJSetAutoFrameSkip(0);
    HJSetFrameSkipValue(4);
    EXPECT_EQ(HJFrameSkipSetting(), 4u);
    EXPECT_EQ(Settings.FrameSkip, 7u); // nothing applied yet
    HJApplyFrameSkip();
    HJTakeFrameSkipRequest();
    EXPECT_EQ(Settings.FrameSkip, 4u);
    Settings.FrameSkip = 9;
    HJTakeFrameSkipRequest(); // taken once
    EXPECT_EQ(Settings.FrameSkip, 9u);

    HJSetAutoFrameSkip(5); // clamped to 1
    EXPECT_EQ(HJFrameSkipSetting(), kAutomaticFrameSkip);
    HJSetAutoFrameSkip(-2);
    EXPECT_EQ(HJFrameSkipSetting(), 4u);
    HJSetFrameSkipValue(0);
    HJSetAutoFrameSkip(1);
}

} // namespace
} // namespace port_test
