// The stand-ins of fake_host.cpp must be the ones the controls reach: a wrapped name that no longer matches
// its function leaves the real one in place, and every test that relies on it would prove nothing.
#include "tests/core/controls/fake_host.h"

#include "core/apu/glue.h"
#include "core/cpu.h"
#include "core/movie.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/port.h"

// Calls the wrapped functions by their ordinary names and checks that the call arrived in Host or
// that the answer came from it.
TEST_F(ControlsTest, FakeHostStandsInForEveryWrappedCall)
{
    // Keeps the two resets at the end to their controller-port part.
    Host.RealResets = false;
    Host.MovieMode = 1;
    Host.MovieFrame = 7;
    Host.PromptReply = "reply";
    Host.FreezeName = "freeze";
    Host.MovieName = "movie";
    Host.ButtonStates[1] = 1;
    Host.AxisValues[2] = -5;
    Host.Pointers[3] = {10, 20};

    Kq7SetInfoText("text");
    EXPECT_EQ(Host.InfoTexts, std::vector<std::string>{"text"});
    // The index passes through two wrappers: the lookup turns 3 into a pointer 6 bytes into the
    // table, and the plot turns it back into 3.
    Kq7PlotCrosshair(Kq7FindCrosshairPicture(3), 1, 2, 4, 5);
    EXPECT_EQ(Host.Crosshairs, (std::vector<CrosshairCall>{{3, 1, 2, 4, 5}}));
    // 7 and 8 differ from the default 1 and from each other, so two swapped wrappers would show.
    Host.SaveResult = 7;
    Host.LoadResult = 8;
    EXPECT_EQ(Kq7SaveSnapshotFile("s"), 7);
    EXPECT_EQ(Kq7LoadSnapshotFile("l"), 8);
    EXPECT_EQ(Kq7IsMovieActive(), 1);
    EXPECT_EQ(Kq7IsMoviePlaying(), 1);
    EXPECT_EQ(Kq7MovieFrameNumber(), 7u);
    Kq7AdvanceMovie(1);
    EXPECT_EQ(Host.MovieSteps, std::vector<int>{1});
    // From here the order matters, as MovieMode goes from 1 to 0, then 2, then 1. The stop returns
    // 1 because a movie was playing, and the reset marker is noted because recording has just
    // begun.
    EXPECT_EQ(Kq7StopMovie(1), 1);
    EXPECT_EQ(Kq7StartMovieRecording("m", 0xFF, 1, nullptr, 0), 1);
    Kq7RecordMovieReset();
    EXPECT_EQ(Kq7StartMoviePlayback("p", 1), 1);
    EXPECT_EQ(Host.MovieCalls,
              (std::vector<std::string>{"stop quiet", "record m 255 1", "reset marker", "play p 1"}));
    Kq7ArmKeyOnSPCDump();
    EXPECT_EQ(Host.SPCDumpsArmed, 1);
    HJToggleSoundChannel(3);
    EXPECT_EQ(Host.SoundChannels, std::vector<int>{3});
    HJExitEmulator(0);
    EXPECT_EQ(Host.Exits, 1);
    EXPECT_EQ(HJExecutePortCommand(250), 250);
    EXPECT_EQ(Host.PortCommands, std::vector<int>{250});
    EXPECT_STREQ(HJPromptForString("q"), "reply");
    EXPECT_STREQ(HJChooseFreezeFileName(0), "freeze");
    EXPECT_STREQ(HJChooseMovieFileName(0), "movie");
    uint8_t pressed = 0;
    int16_t value = 0, x = 0, y = 0;
    EXPECT_EQ(HJReadButtonState(1, &pressed), 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(HJReadAxisValue(2, &value), 1);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(HJReadPointerPosition(3, &x, &y), 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    Kq7ResetMachine();
    // The two resets have separate counters, so a call that reached the wrong wrapper would leave
    // one at 0 and the other at 2.
    Kq7WarmResetMachine();
    EXPECT_EQ(Host.Resets, 1);
    EXPECT_EQ(Host.WarmResets, 1);
}
