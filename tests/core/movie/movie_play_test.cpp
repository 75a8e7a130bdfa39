// Recording and playback on a running cartridge: samples per frame and per latch, the end of a replay, an
// exact replay, reset markers, the frame text and the controller set-up around a movie.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/movie.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "tests/core/movie/movie_support.h"
#include "tests/support/capture.h"

namespace movie_test
{
namespace
{

using MoviePlay = MovieMachine;

TEST_F(MoviePlay, JoypadsGiveOneSampleAFrameAndAMouseOneALatchAndOneAFrame)
{
    Run(20);
    Kq7AttachController(1, kAttachMouse, 0, -1, -1, -1);
    Run(1); // the mouse is read from the next strobe on
    const std::string path = Path("mouse.kzq");
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(path, 0x01, 0, nullptr, 0), 1);
    }
    MouseState& mouse = ControllerPorts.Mice[0];
    for (int i = 0; i < 10; i++)
    {
        mouse.CurX = static_cast<int16_t>(10 * i);
        mouse.CurY = static_cast<int16_t>(-i);
        mouse.Buttons = static_cast<uint8_t>((mouse.Buttons & ~kMouseLeft) | (i % 2 ? kMouseLeft : 0));
        Run(1, Walk);
    }
    EXPECT_EQ(MovieState.MaxFrame, 10u);
    EXPECT_EQ(MovieState.MaxSample, 20u);
    {
        CaptureOutput quiet;
        Kq7StopMovie(1);
    }
    const MovieFile m = ParseMovie(ReadWholeFile(path));
    EXPECT_EQ(m.portType[1], kAttachMouse);
    ASSERT_EQ(m.sampleSize, 7u);
    ASSERT_EQ(m.samples.size(), 21u);
    for (int i = 0; i < 10; i++)
    {
        SCOPED_TRACE(i);
        for (int n : {2 * i + 1, 2 * i + 2}) // the frame end's sample, then the joypad read's
        {
            const std::string& s = m.samples[n];
            EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(s[2]) | static_cast<uint8_t>(s[3]) << 8), 10 * i);
            EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(s[4]) | static_cast<uint8_t>(s[5]) << 8), -i);
            EXPECT_EQ((static_cast<uint8_t>(s[6]) & kMouseLeft) != 0, i % 2 == 1);
        }
    }

    // Played back, the mouse takes the movie's positions, and the movie's device needs only its master.
    Settings.SuperScopeMaster = Settings.JustifierMaster = Settings.MultiPlayer5Master = 1;
    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(path, 1), 1);
    EXPECT_EQ(Settings.MouseMaster, 1);
    EXPECT_EQ(Settings.SuperScopeMaster + Settings.JustifierMaster + Settings.MultiPlayer5Master, 0);
    mouse.CurX = 999;
    Run(4);
    EXPECT_EQ(mouse.CurX, 30);
    EXPECT_EQ(mouse.CurY, -3);
}

TEST_F(MoviePlay, PlaybackEndsOneStepAfterTheLastSample)
{
    Run(20);
    const std::string path = Record("five.kzq", 5, Walk);
    for (int lastStep : {0, 1})
    {
        SCOPED_TRACE(lastStep);
        CaptureOutput capture;
        ASSERT_EQ(Kq7StartMoviePlayback(path, 1), 1);
        for (int i = 0; i < 5; i++)
        {
            Kq7AdvanceMovie(0); // joypads alone: a latch plays nothing
            Kq7AdvanceMovie(1);
        }
        EXPECT_EQ(Kq7IsMoviePlaying(), 1);
        EXPECT_EQ(Kq7MovieFrameNumber(), 5u);
        EXPECT_EQ(Messages(capture.Out()), "Movie replay\n");
        Kq7AdvanceMovie(lastStep);
        EXPECT_EQ(Kq7IsMovieActive(), 0);
        EXPECT_EQ(Messages(capture.Out()), "Movie replay\nMovie end\n");
    }

    // In frames: the last sample is read by the fifth frame's joypad read, after which the movie ends.
    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(path, 1), 1);
    Run(4);
    EXPECT_EQ(Kq7IsMoviePlaying(), 1);
    Run(1);
    EXPECT_EQ(Kq7IsMovieActive(), 0);
}

// A pointer device gives a sample at every latch and every frame end, so a recording stopped after the
// latches of a frame that never ended holds samples past its last frame. Playback ends at the first step
// once either the frames or the samples are used up, whichever comes first, and a sample past that point
// is never applied.
TEST_F(MoviePlay, PointerMoviesEndAtTheirLastFrameOrSample)
{
    struct Device
    {
        const char* what;
        int type;
        size_t size;
        int (*get)(int, uint8_t*);
        int (*set)(int, const uint8_t*);
    };
    const Device devices[] = {
        {"mouse", kAttachMouse, 5, Kq7GetMouseState,
         [](int port, const uint8_t* in) { return Kq7SetMouseState(port, in, 0); }},
        {"Super Scope", kAttachSuperScope, 6, Kq7GetScopeState, Kq7SetScopeState},
        {"Justifier", kAttachJustifier, 11, Kq7GetJustifierState, Kq7SetJustifierState},
    };
    Run(20);
    for (const Device& d : devices)
    {
        SCOPED_TRACE(d.what);
        Kq7AttachController(1, d.type, 0, -1, -1, -1);
        Run(1); // the device is read from the next strobe on
        const std::string path = Path("pointer.kzq");
        {
            CaptureOutput quiet;
            ASSERT_EQ(Kq7StartMovieRecording(path, 0x01, 0, nullptr, 0), 1);
        }
        // Sample n + 1 holds states[n]: four frames of a latch and a frame end, then two latches.
        std::vector<std::vector<uint8_t>> states;
        auto step = [&](int frameEnd) {
            std::vector<uint8_t> state(d.size);
            for (size_t i = 0; i < d.size; i++)
                state[i] = static_cast<uint8_t>(17 * states.size() + 3 * i + 1);
            ASSERT_EQ(d.set(1, state.data()), 1);
            ASSERT_EQ(d.get(1, state.data()), 1);
            states.push_back(state);
            Kq7AdvanceMovie(frameEnd);
        };
        for (int f = 0; f < 4; f++)
        {
            step(0);
            step(1);
        }
        step(0);
        step(0);
        ASSERT_EQ(MovieState.MaxFrame, 4u);
        ASSERT_EQ(MovieState.MaxSample, 10u);
        {
            CaptureOutput quiet;
            Kq7StopMovie(1);
        }
        // The same movie with its sample count cut to 7: the samples run out in the fourth frame.
        std::string cut = ReadWholeFile(path);
        Put32(cut, 32, 7);
        std::ofstream(Path("cut.kzq"), std::ios::binary | std::ios::trunc) << cut;

        struct Case
        {
            const char* what;
            std::string file;
            int steps; // steps played before the one that ends the movie
        };
        for (const Case& c :
             {Case{"frames run out first", path, 8}, Case{"samples run out first", Path("cut.kzq"), 7}})
        {
            SCOPED_TRACE(c.what);
            CaptureOutput capture;
            ASSERT_EQ(Kq7StartMoviePlayback(c.file, 1), 1);
            for (int i = 0; i < c.steps; i++)
                Kq7AdvanceMovie(i % 2);
            EXPECT_EQ(Kq7IsMoviePlaying(), 1);
            std::vector<uint8_t> state(d.size);
            ASSERT_EQ(d.get(1, state.data()), 1);
            EXPECT_EQ(state, states[c.steps - 1]);

            Kq7AdvanceMovie(c.steps % 2);
            EXPECT_EQ(Kq7IsMovieActive(), 0);
            EXPECT_EQ(Messages(capture.Out()), "Movie replay\nMovie end\n");
            ASSERT_EQ(d.get(1, state.data()), 1);
            EXPECT_EQ(state, states[c.steps - 1]) << "no sample past the end is applied";
        }
    }
}

class ExactReplay : public MovieMachine, public ::testing::WithParamInterface<uint8_t>
{
};

TEST_P(ExactReplay, ARecordedRunPlaysBackToTheSameMemoryEveryFrame)
{
    const uint8_t options = GetParam();
    constexpr int kFrames = 400;
    Run(15);
    std::vector<std::vector<uint8_t>> recorded;
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7SaveSnapshotFile(Path("start.frz")), 1);
        ASSERT_EQ(Kq7StartMovieRecording(Path("run.kzq"), 0x01, options, nullptr, 0), 1);
        for (int i = 0; i < kFrames; i++)
        {
            Run(1, Walk);
            recorded.push_back(WorkRAM());
        }
        Kq7StopMovie(1);
    }
    // Other input from the same start leads elsewhere: the game follows the joypad.
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7LoadSnapshotFile(Path("start.frz")), 1);
        frame = 15;
        ASSERT_EQ(Kq7StartMovieRecording(Path("other.kzq"), 0x01, options, nullptr, 0), 1);
        Run(kFrames, Other);
        Kq7StopMovie(1);
    }
    EXPECT_NE(WorkRAM(), recorded.back());

    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(Path("run.kzq"), 1), 1);
    for (int i = 0; i < kFrames; i++)
    {
        Run(1);
        ASSERT_TRUE(WorkRAM() == recorded[i]) << "frame " << i << " differs";
    }
    EXPECT_EQ(Kq7IsMovieActive(), 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, ExactReplay, ::testing::Values(uint8_t{0}, kMovieStartsFromReset),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return info.param ? "FromReset" : "FromSnapshot";
                         });

TEST_F(MoviePlay, AResetMarkerReplaysAsAWarmResetThatKeepsTheJoypads)
{
    Run(20);
    const std::string path = Path("reset.kzq");
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(path, 0x03, 0, nullptr, 0), 1);
        Run(10, Walk);
        Kq7RunCommand(Kq7ParseCommand("SoftReset"), 1, 0);
        Run(5, Walk);
        Kq7StopMovie(1);
    }
    const MovieFile m = ParseMovie(ReadWholeFile(path));
    EXPECT_EQ(m.maxFrame, 16u);
    ASSERT_EQ(m.samples.size(), 17u);
    EXPECT_EQ(m.samples[11], std::string(4, '\xFF'));
    EXPECT_NE(m.samples[10], std::string(4, '\xFF'));

    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(path, 1), 1);
    for (int i = 0; i < 10; i++)
        Kq7AdvanceMovie(1);
    const uint16_t pads[2] = {Kq7GetJoypadState(0), Kq7GetJoypadState(1)};
    EXPECT_EQ(pads[0], m.Pad(10));
    const uintptr_t entry = Memory.ReadMap[0x00F];
    ASSERT_TRUE(Kq7IsHostEntry(entry));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entry + 0xFFFC);
    const uint16_t vector = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    Registers.PCw = static_cast<uint16_t>(vector + 0x123);
    Memory.RegisterShadow[0x4200] = 0x81;
    Kq7AdvanceMovie(1);
    EXPECT_EQ(Registers.PCw, vector);
    EXPECT_EQ(Memory.RegisterShadow[0x4200], 0); // the warm reset clears the registers
    EXPECT_EQ(Kq7GetJoypadState(0), pads[0]);
    EXPECT_EQ(Kq7GetJoypadState(1), pads[1]);
    EXPECT_EQ(Kq7MovieFrameNumber(), 11u);
}

TEST_F(MoviePlay, TheFrameText)
{
    Run(20);
    const std::string path = Record("text.kzq", 5, Walk);
    struct Case
    {
        const char* what;
        uint8_t show;
        bool play;
        int frames;
        const char* text;
    };
    const Case cases[] = {
        {"recording, at the start", 1, false, 0, "Recording frame: 0"},
        {"recording, two frames on", 1, false, 2, "Recording frame: 2"},
        {"playing, at the start", 1, true, 0, "Playing frame: 0 / 5"},
        {"playing, three frames on", 1, true, 3, "Playing frame: 3 / 5"},
        {"recording, not shown", 0, false, 2, ""},
        {"playing, not shown", 0, true, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Settings.ShowMovieFrame = c.show;
        std::strcpy(DrawContext.MovieFrameText, "stale");
        CaptureOutput quiet;
        ASSERT_EQ(c.play ? Kq7StartMoviePlayback(path, 1) : Kq7StartMovieRecording(Path("t2.kzq"), 1, 0, nullptr, 0),
                  1);
        Run(c.frames);
        EXPECT_STREQ(DrawContext.MovieFrameText, c.text);
        Kq7StopMovie(1);
    }
    // Without a movie the text stays as it is while shown.
    Settings.ShowMovieFrame = 1;
    std::strcpy(DrawContext.MovieFrameText, "kept");
    Run(1);
    EXPECT_STREQ(DrawContext.MovieFrameText, "kept");
}

TEST_F(MoviePlay, AMovieTakesOverTheControllersAndGivesThemBackWhenItStops)
{
    Run(20);
    const std::string path = Record("pads.kzq", 3, Walk); // joypad 1, nothing in port 2
    Kq7AttachController(1, kAttachMouse, 1, -1, -1, -1);
    const ControllerSetup before = CurrentSetup();
    ASSERT_EQ(before.type[1], kAttachMouse);

    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(path, 1), 1);
    const ControllerSetup during = CurrentSetup();
    EXPECT_EQ(during.type[0], kAttachJoypad);
    EXPECT_EQ(during.type[1], kAttachNone);
    EXPECT_EQ(during.masters[0] + during.masters[1] + during.masters[2] + during.masters[3], 0);
    Kq7StopMovie(1);
    EXPECT_TRUE(CurrentSetup() == before);

    // A recording keeps the set-up it found, and joypads outside its mask read 0 while it records.
    ASSERT_EQ(Kq7StartMovieRecording(Path("mask.kzq"), 0x01, 0, nullptr, 0), 1);
    Kq7SetJoypadState(1, kPadA);
    Run(1);
    EXPECT_EQ(Kq7GetJoypadState(1), 0);
    Kq7StopMovie(1);
    EXPECT_TRUE(CurrentSetup() == before);
}

TEST_F(MoviePlay, StoppingWithoutAMovieSaysNothing)
{
    CaptureOutput capture;
    EXPECT_EQ(Kq7StopMovie(0), 0);
    EXPECT_EQ(capture.Out(), "");
    EXPECT_EQ(Kq7MovieFrameNumber(), 0u);
    EXPECT_EQ(Kq7IsMovieReadOnly(), 0);
}

} // namespace
} // namespace movie_test
