// The audio and movie viewers. The mp3 viewer runs on a fake player and the manual clock for its time
// display, buttons, timer and log lines, then on the real player and the private null sink; the movie viewers
// open real files made by ffmpeg.
#include <QTest>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/media/avi_ExtensionViewController.h"
#include "app/viewers/media/mov_ExtensionViewController.h"
#include "app/viewers/media/mp3_ExtensionViewController.h"
#include "app/viewers/media/mp4_ExtensionViewController.h"
#include "platform/services/dispatch.h"
#include "platform/ui/controls.h"
#include "tests/app/viewer_fixture.h"
#include "tests/support/media_files.h"
#include "tests/support/pulse_server.h"

namespace
{

// A player whose times the test sets; it counts what it is asked.
class FakeAudioPlayer : public tb::AudioPlayer
{
  public:
    explicit FakeAudioPlayer(std::string b) : bytes(std::move(b)) {}
    bool PrepareToPlay() override
    {
        prepares++;
        return true;
    }
    // Playing does not move the time by itself. It changes only when a test, a scrub or Finish
    // sets it, which makes the label texts exact.
    bool Play() override
    {
        plays++;
        playing = true;
        return true;
    }
    void Pause() override
    {
        pauses++;
        playing = false;
    }
    void Stop() override
    {
        stops++;
        playing = false;
    }
    bool IsPlaying() const override { return playing; }
    // The tests take one read as one refresh of the display and count timers that way. The counter
    // is mutable because the method is const.
    double CurrentTime() const override
    {
        timeReads++;
        return current;
    }
    void SetCurrentTime(double seconds) override { current = seconds; }
    double Duration() const override { return duration; }
    bool CannotDecode() const override { return false; }
    // Playback reaches the end.
    void Finish()
    {
        // The state is brought up to date before the notification, because the viewer reads the
        // time while it handles it. In the other order it would show the old position.
        playing = false;
        current = duration;
        NotifyFinished(true);
    }

    std::string bytes;
    double current = 0, duration = 0;
    bool playing = false;
    int prepares = 0, plays = 0, pauses = 0, stops = 0;
    mutable int timeReads = 0;
};

class MediaViewerTest : public ViewerAppTest
{
  protected:
    void SetUp() override
    {
        ViewerAppTest::SetUp();
        root = std::make_shared<tb::ViewController>();
        Show(root);
    }
    void TearDown() override
    {
        // The factory set by the mp3 fixture captures that fixture's address, so it must not stay
        // registered once the test object is gone. It is removed before the base class tears down
        // the rest.
        tb::AudioPlayer::SetFactory({});
        ViewerAppTest::TearDown();
    }

    // Opens the file as the browser does (a local file: it is there at once).
    template <typename Viewer>
    std::shared_ptr<Viewer> Open(const std::string& path)
    {
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(path);
        EXPECT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), path, loader));
        Advance(1);
        // If the registry chose another class, the cast gives null and the check fails here, under
        // the type the test asked for.
        auto viewer = std::dynamic_pointer_cast<Viewer>(navigation->TopViewController());
        EXPECT_NE(viewer, nullptr);
        return viewer;
    }
    // Only the main queue is drained and the clock does not move. Whatever a test checks right
    // after this must therefore happen at once, not after a delay.
    void GoBack()
    {
        navigation->PopViewController(false);
        tb::DrainMainQueue();
    }

    // The made media files: one folder per process, beside the tests' homes (a TempHome would move
    // TALLOWBOX_HOME away from the test's own).
    static std::string MediaFolder()
    {
        // The folder is made on the first call and shared by all later ones. The static is a plain
        // pointer to a string that is never deleted, so the exit handler can still read it.
        static const std::string* folder = [] {
            // mkdtemp replaces the six X's in the buffer itself, so it needs a writable string. On
            // failure it returns null and the folder name is left empty.
            std::string pattern = (std::filesystem::temp_directory_path() / "tallowbox-media-XXXXXX").string();
            auto* made = new std::string(mkdtemp(pattern.data()) ? pattern : std::string());
            std::atexit([] {
                // The error code form of remove_all does not throw for a file system error, which
                // matters in an exit handler. The check for an empty name skips the removal when
                // no folder was made.
                std::error_code ec;
                if (!folder->empty())
                    std::filesystem::remove_all(*folder, ec);
            });
            return made;
        }();
        return *folder;
    }

    std::shared_ptr<tb::ViewController> root;
};

// --- The mp3 viewer on the fake player -------------------------------------------------------------------

class Mp3ViewerTest : public MediaViewerTest
{
  protected:
    void SetUp() override
    {
        MediaViewerTest::SetUp();
        // The lambda reads noPlayer when a player is asked for, so a test can still set it after
        // SetUp, as long as it does so before opening the song. Each player made is also kept in
        // the list, which lets a test examine it after its viewer has gone.
        tb::AudioPlayer::SetFactory([this](std::string bytes) -> std::shared_ptr<tb::AudioPlayer> {
            if (noPlayer)
                return nullptr;
            auto p = std::make_shared<FakeAudioPlayer>(std::move(bytes));
            p->duration = 180;
            players.push_back(p);
            return p;
        });
        song = home.WriteFile("Music/song.mp3", "ID3 not really a song");
    }
    // Opens the song; the system log's lines meanwhile are kept in `log`.
    std::shared_ptr<mp3_ExtensionViewController> OpenSong()
    {
        // The output is read before the capture goes out of scope at the end of the method, so
        // tests can search it later.
        CaptureOutput capture;
        auto viewer = Open<mp3_ExtensionViewController>(song);
        log = capture.Err();
        return viewer;
    }
    // at() throws if no player was made, so a wrong use fails plainly instead of reading past the
    // list.
    FakeAudioPlayer& Player() { return *players.at(0); }
    void TapButton(mp3_ExtensionViewController& v) { v.pausePlayButton()->SendActions(tb::TouchUpInside); }

    std::string song;
    bool noPlayer = false;
    std::vector<std::shared_ptr<FakeAudioPlayer>> players;
    std::string log;
};

TEST_F(Mp3ViewerTest, FormatTime)
{
    // Minutes are never turned into hours: 3725 seconds are 62 x 60 + 5, so 62:05. The sign goes
    // in front even when the minutes are zero, as in -0:05. INT_MIN has a magnitude of 2147483648,
    // which is 35791394 minutes and 8 seconds, and simply negating it would overflow.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "0:00"},      {5, "0:05"},          {59, "0:59"},    {60, "1:00"},
        {75, "1:15"},     {-75, "-1:15"},       {3725, "62:05"}, {-3725, "-62:05"},
        {-5, "-0:05"},    {INT_MIN, "-35791394:08"}, // no positive counterpart in an int
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(mp3_ExtensionViewController::formatTime(seconds), text) << seconds;
}

TEST_F(Mp3ViewerTest, OpeningPlaysTheWholeFileAndLogs)
{
    auto viewer = OpenSong();
    // This is asserted first because the lines below reach for the first player.
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(Player().bytes, "ID3 not really a song");
    EXPECT_EQ(viewer->audioFilePath(), song);
    EXPECT_GE(Player().prepares, 1);
    EXPECT_EQ(Player().plays, 1);
    EXPECT_TRUE(viewer->pausePlayButton()->IsSelected());
    ASSERT_NE(viewer->timer(), nullptr);
    EXPECT_TRUE(viewer->timer()->IsValid());
    // The interval is a float constant widened to double, which is slightly more than 0.1. The
    // exact comparison therefore needs the same cast.
    EXPECT_EQ(viewer->timer()->Interval(), static_cast<double>(0.1f));

    EXPECT_NE(log.find("Search for: https://images.invalid/search/images?v=1.0&q=album%20cover%20art\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Playing temp sound\n"), std::string::npos);
    // The positions also give the order: the search line is written before the playing line. Both
    // were found above, so neither is npos here.
    EXPECT_LT(log.find("Search for: "), log.find("Playing temp sound"));
}

TEST_F(Mp3ViewerTest, StatusShowsCutTimesAndTheFraction)
{
    struct Case
    {
        double current, duration;
        const char* elapsed;
        const char* remaining;
        float slider;
    };
    // The remaining time is the position less the duration, cut toward zero. For 75.4 of 180 that
    // is -104.6, so -104 seconds and -1:44, where rounding would give -1:45. For 179.9 it is -0.1,
    // which is cut to zero and shows no sign.
    const std::vector<Case> cases = {
        {75.4, 180, "1:15", "-1:44", 0.41888f}, // cut toward zero, not rounded
        {0, 180, "0:00", "-3:00", 0},
        {179.9, 180, "2:59", "0:00", 0.99944f},
        {180, 180, "3:00", "0:00", 1},
        {3725.9, 7200, "62:05", "-57:54", 0.51749f},
    };
    auto viewer = OpenSong();
    for (const Case& c : cases)
    {
        Player().current = c.current;
        Player().duration = c.duration;
        // The display changes on the timer's tick, so each case sets both times first and then
        // lets one interval pass.
        Advance(0.1);
        EXPECT_EQ(viewer->timeLabel()->Text(), c.elapsed) << c.current;
        EXPECT_EQ(viewer->time2Label()->Text(), c.remaining) << c.current;
        EXPECT_NEAR(viewer->slider()->Value(), c.slider, 1e-4) << c.current;
    }
}

TEST_F(Mp3ViewerTest, WithoutAPlayerTheTimerShowsZero)
{
    // This has to come before the song is opened, since opening is what asks the factory for a
    // player.
    noPlayer = true;
    auto viewer = OpenSong();
    ASSERT_EQ(viewer->audioPlayer(), nullptr);
    // The slider and label are given wrong values first, so the zeros below prove that the timer
    // wrote them and are not just left from the start.
    viewer->slider()->SetValue(0.7f);
    viewer->timeLabel()->SetText("x");
    ASSERT_NE(viewer->timer(), nullptr);
    Advance(0.1);
    EXPECT_TRUE(viewer->timer()->IsValid());
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:00");
    EXPECT_EQ(viewer->time2Label()->Text(), "0:00");
    EXPECT_EQ(viewer->slider()->Value(), 0.0f);
    // A scrub without a player only shows zero too.
    viewer->slider()->SetValue(0.5f);
    // The action is sent by hand, as a drag would do. With no duration to take a fraction of, the
    // display must fall back to zero.
    viewer->slider()->SendActions(tb::ValueChanged);
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:00");
}

TEST_F(Mp3ViewerTest, PauseStopsTheRefreshAndResumeStartsOneNewTimer)
{
    auto viewer = OpenSong();
    auto first = viewer->timer();
    // Opening may read the time as well, so the count is taken afterwards and only the difference
    // is used.
    const int opened = Player().timeReads;
    Advance(1.0);
    // A second holds ten intervals of 0.1. The tolerance of one allows for a tick that falls right
    // at the edge.
    EXPECT_NEAR(Player().timeReads - opened, 10, 1);

    TapButton(*viewer);
    EXPECT_FALSE(viewer->pausePlayButton()->IsSelected());
    EXPECT_EQ(Player().pauses, 1);
    EXPECT_FALSE(first->IsValid());
    const int before = Player().timeReads;
    // The time is moved while paused. The label must keep the old text until the resumed timer
    // reads the new one and shows 0:42.
    Player().current = 42;
    Advance(1.0);
    EXPECT_EQ(Player().timeReads, before) << "no refresh while paused";
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:00");

    TapButton(*viewer);
    EXPECT_TRUE(viewer->pausePlayButton()->IsSelected());
    EXPECT_EQ(Player().plays, 2);
    EXPECT_EQ(players.size(), 1u) << "the player is made once";
    // The first timer is still held here, so the new one cannot reuse its address and the
    // comparison is reliable.
    ASSERT_NE(viewer->timer(), first);
    EXPECT_TRUE(viewer->timer()->IsValid());
    const int resumed = Player().timeReads;
    Advance(1.0);
    EXPECT_NEAR(Player().timeReads - resumed, 10, 1) << "one timer, not two";
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:42");

    // A second play while playing replaces the timer rather than adding one.
    viewer->play();
    // The count is taken after the call, so a refresh made by play() itself is left out. Two
    // running timers would give about 20 reads in the next second instead of 10.
    const int again = Player().timeReads;
    Advance(1.0);
    EXPECT_NEAR(Player().timeReads - again, 10, 1);
}

TEST_F(Mp3ViewerTest, TheEndClearsTheButtonAndRefreshesOnce)
{
    auto viewer = OpenSong();
    Player().current = 100;
    Advance(0.1);
    const int before = Player().timeReads;
    Player().Finish();
    // Exactly one more read, with no step of the clock, shows that the notification itself
    // refreshes the display.
    EXPECT_EQ(Player().timeReads, before + 1);
    EXPECT_FALSE(viewer->pausePlayButton()->IsSelected());
    EXPECT_EQ(viewer->timer(), nullptr);
    EXPECT_EQ(viewer->timeLabel()->Text(), "3:00");
    EXPECT_EQ(viewer->time2Label()->Text(), "0:00");
    EXPECT_EQ(viewer->slider()->Value(), 1.0f);
    Advance(1.0);
    // A timer that had survived the end would have added about ten reads in this second.
    EXPECT_EQ(Player().timeReads, before + 1);

    // The button plays again from where the player stands.
    TapButton(*viewer);
    // The fake still stands at its end, and nothing here expects it to be rewound. Only the play
    // call and the button's state are checked.
    EXPECT_EQ(Player().plays, 2);
    EXPECT_TRUE(viewer->pausePlayButton()->IsSelected());
}

TEST_F(Mp3ViewerTest, LeavingStopsThePlayerAndTheTimerAtOnce)
{
    auto viewer = OpenSong();
    // The timer is held separately so that it can still be asked after the viewer has let go of
    // it.
    auto timer = viewer->timer();
    std::string err;
    {
        CaptureOutput capture;
        GoBack();
        err = capture.Err();
    }
    EXPECT_EQ(Player().stops, 1);
    EXPECT_FALSE(Player().playing);
    EXPECT_FALSE(timer->IsValid());
    EXPECT_NE(err.find("Extension view has had the back button pressed.\n"), std::string::npos);
    // The count after leaving is the base. A second later it must be the same, so nothing is still
    // ticking for a viewer that is off the stack.
    const int reads = Player().timeReads;
    Advance(1.0);
    EXPECT_EQ(Player().timeReads, reads);
}

TEST_F(Mp3ViewerTest, ScrubMovesThePlayerAndRefreshesBothLabels)
{
    auto viewer = OpenSong();
    // Half of 180 seconds is 90, so the labels read 1:30 and -1:30. The clock does not move in
    // this test, so the scrub has to refresh them itself.
    viewer->slider()->SetValue(0.5f);
    viewer->slider()->SendActions(tb::ValueChanged);
    EXPECT_DOUBLE_EQ(Player().current, 90.0);
    EXPECT_EQ(viewer->timeLabel()->Text(), "1:30");
    EXPECT_EQ(viewer->time2Label()->Text(), "-1:30");
}

TEST_F(Mp3ViewerTest, AHeldSliderIsLeftAloneByTheRefresh)
{
    auto viewer = OpenSong();
    auto slider = viewer->slider();
    Player().current = 18; // 0.1 of the file
    Advance(0.1);
    ASSERT_NEAR(slider->Value(), 0.1f, 1e-4);
    // Hold the thumb and drag it to the middle.
    const int y = static_cast<int>(slider->Bounds().Height() / 2);
    // The press lands on the centre of the thumb, at half the slider's height, so it takes hold of
    // the thumb and does not hit the empty track.
    QTest::mousePress(slider->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(int(slider->ThumbCenterX()), y));
    QTest::mouseMove(slider->Widget(), QPoint(int(slider->Bounds().Width() / 2), y));
    // The rest of the test means nothing unless the thumb is really held, hence the ASSERT.
    ASSERT_TRUE(slider->IsTracking());
    const float held = slider->Value();
    // 36 of 180 seconds is 0.2. The next 0.3 seconds give about three refreshes, each of which
    // could pull the thumb away from the pointer.
    Player().current = 36; // the refresh would say 0.2
    Advance(0.3);
    EXPECT_EQ(slider->Value(), held);
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:36") << "the labels still follow the player";
    QTest::mouseRelease(slider->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(int(slider->Bounds().Width() / 2), y));
    // Moving the slider by hand scrubs the player, so its time is set again before the first
    // refresh after the release is checked.
    Player().current = 36;
    Advance(0.1);
    EXPECT_NEAR(slider->Value(), 0.2f, 1e-4);
}

// --- The mp3 viewer on the real player -------------------------------------------------------------------

class Mp3RealPlayerTest : public MediaViewerTest
{
  protected:
    // No factory is set here, so the viewers get the real player. It needs the sound server, and
    // the server's own error is printed if that is not ready.
    void SetUp() override
    {
        MediaViewerTest::SetUp();
        ASSERT_TRUE(SharedPulseServer().Ready()) << SharedPulseServer().Error();
    }
    // Copies the made file into this test's home under the name.
    std::string Copy(const std::string& made, const std::string& name)
    {
        std::string source = MakeMediaFile(MediaFolder(), made);
        EXPECT_FALSE(source.empty());
        std::string path = home.Path() + "/" + name;
        // Without an overwrite option this throws if the target exists, so each name can be used
        // only once in a test. That is why the movie tests put different prefixes before the
        // names.
        std::filesystem::copy_file(source, path);
        return path;
    }
    // Runs the event loop in real time while the manual clock follows it, so the status timer runs.
    bool PlayUntil(const std::function<bool()>& condition)
    {
        // Each pass moves the manual clock by 0.01, so the 0.1 second timer fires about once in
        // ten passes. The player itself runs in real time, and the two are not exactly in step.
        return PumpUntil([&] {
            clock.Advance(0.01);
            return condition();
        });
    }
};

TEST_F(Mp3RealPlayerTest, ToneScrubsAndStopsWhenLeft)
{
    auto viewer = Open<mp3_ExtensionViewController>(Copy("tone.mp3", "tone.mp3"));
    ASSERT_NE(viewer->audioPlayer(), nullptr);
    ASSERT_TRUE(PlayUntil([&] { return viewer->audioPlayer()->CurrentTime() > 0.5; }));
    EXPECT_NEAR(viewer->audioPlayer()->Duration(), 3.0, 0.1);
    // One stream on the server's sink shows that the sound really goes out, and through a single
    // player.
    EXPECT_EQ(SharedPulseServer().SinkInputCount(), 1);
    EXPECT_NE(viewer->slider()->Value(), 0.0f);

    viewer->slider()->SetValue(0.5f);
    viewer->slider()->SendActions(tb::ValueChanged);
    // Half of about 3 seconds is 1.5, which is cut to 0:01. The 0.1 allowed in the duration does
    // not change that.
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:01");
    // Playing on from there: how far depends on the machine.
    EXPECT_TRUE(PlayUntil([&] { return std::abs(viewer->audioPlayer()->CurrentTime() - 1.5) <= 0.2; }))
        << viewer->audioPlayer()->CurrentTime();

    GoBack();
    // The stream is closed on the server some time after the player stops, so the count is waited
    // for.
    EXPECT_TRUE(PumpUntil([] { return SharedPulseServer().SinkInputCount() == 0; }));
}

TEST_F(Mp3RealPlayerTest, RandomBytesShowZeroTwice)
{
    auto viewer = Open<mp3_ExtensionViewController>(Copy("random.mp3", "noise.mp3"));
    ASSERT_NE(viewer->audioPlayer(), nullptr);
    // A player is made even for bytes it cannot read, and it finds that out only while running.
    // The 0.1 seconds that follow give the display a refresh after the failure.
    ASSERT_TRUE(PlayUntil([&] { return viewer->audioPlayer()->CannotDecode(); }));
    Advance(0.1);
    EXPECT_EQ(viewer->timeLabel()->Text(), "0:00");
    EXPECT_EQ(viewer->time2Label()->Text(), "0:00");
    EXPECT_EQ(viewer->slider()->Value(), 0.0f);
    EXPECT_NE(viewer->timer(), nullptr);
}

// --- The movie viewers -----------------------------------------------------------------------------------

class MovieViewerTest : public Mp3RealPlayerTest
{
};

TEST_F(MovieViewerTest, EachMovieFillsItsViewerAndPlays)
{
    // All three viewers are reached through their common base class, so the same checks cover each
    // of them.
    for (const char* name : {"movie.mp4", "movie.avi", "movie.mov"})
    {
        SCOPED_TRACE(name);
        auto viewer = Open<MovieExtensionViewController>(Copy(name, std::string("film-") + name));
        ASSERT_NE(viewer, nullptr);
        ASSERT_NE(viewer->player(), nullptr);
        auto view = viewer->player()->GetView();
        EXPECT_EQ(view->Superview(), viewer->GetView());
        EXPECT_EQ(view->Frame(), viewer->GetView()->Bounds());
        // A frame that is not null proves decoding. IsPlaying alone would only show that playback
        // was asked for.
        EXPECT_TRUE(PumpUntil([&] { return !view->Surface()->FrameImage().isNull(); }));
        EXPECT_TRUE(viewer->player()->IsPlaying());
        GoBack();
        // After the pop the test's own pointer should be the last one. Letting go of it must
        // destroy the viewer, so a cycle or a leftover owner shows up here.
        std::weak_ptr<MovieExtensionViewController> gone = viewer;
        viewer.reset();
        EXPECT_TRUE(gone.expired()) << "the player goes with its viewer";
        EXPECT_TRUE(PumpUntil([] { return SharedPulseServer().SinkInputCount() == 0; }));
    }
}

TEST_F(MovieViewerTest, OnlyTheMp4ViewerTurnsAndFitsItsPlayerToEveryResize)
{
    auto mp4 = Open<mp4_ExtensionViewController>(Copy("movie.mp4", "a.mp4"));
    EXPECT_TRUE(mp4->ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation::LandscapeLeft));
    // The window becomes wider than tall, which is what turns the viewer. The player's view must
    // then follow the new bounds.
    window->SetFrame(tb::Rect(0, 0, 1024, 600));
    Advance(1);
    EXPECT_EQ(mp4->GetInterfaceOrientation(), tb::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(mp4->player()->GetView()->Frame(), mp4->GetView()->Bounds());
    EXPECT_EQ(mp4->GetView()->Bounds().Width(), 1024);
    window->SetFrame(tb::Rect(0, 0, 900, 500)); // a resize within one orientation
    Advance(1);
    EXPECT_EQ(mp4->player()->GetView()->Frame(), mp4->GetView()->Bounds());
    GoBack();
    // The window goes back to its upright shape so that the next viewers open in portrait.
    window->SetFrame(tb::Rect(0, 0, 768, 1024));
    Advance(1);

    for (const char* name : {"movie.avi", "movie.mov"})
    {
        SCOPED_TRACE(name);
        // The same resize is applied to the viewers that refuse to turn, and they must still
        // report portrait.
        auto viewer = Open<MovieExtensionViewController>(Copy(name, std::string("b-") + name));
        EXPECT_FALSE(viewer->ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation::LandscapeLeft));
        window->SetFrame(tb::Rect(0, 0, 1024, 600));
        Advance(1);
        EXPECT_EQ(viewer->GetInterfaceOrientation(), tb::InterfaceOrientation::Portrait);
        GoBack();
        // The upright size is restored at the end of the pass, since the next movie has to start
        // from it too.
        window->SetFrame(tb::Rect(0, 0, 768, 1024));
        Advance(1);
    }
}

TEST_F(MovieViewerTest, AMovieThatCannotBePlayedShowsItsMessage)
{
    auto viewer = Open<mp4_ExtensionViewController>(Copy("random.mp4", "broken.mp4"));
    auto view = viewer->player()->GetView();
    // The player learns that the file is unreadable only after it has tried, so the failure is
    // waited for before the label is checked.
    ASSERT_TRUE(PumpUntil([&] { return viewer->player()->CannotPlay(); }));
    EXPECT_FALSE(view->MessageLabel()->IsHidden());
    EXPECT_EQ(view->MessageLabel()->Text(), "This movie cannot be played.");
}

} // namespace
