// The movie player on real files: each container's first frame is red at its centre and blue after a seek
// to 1.5 s; a file that cannot be played shows its message; the control bar follows the player (play/pause,
// the keys, the times) and hides after 3 s without the mouse while the movie plays.
#include <QKeyEvent>
#include <QTest>

#include "platform/media/movie_player.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/media/media_fixture.h"

namespace
{

class MoviePlayerTest : public MediaTest
{
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        root = std::make_shared<tb::ViewController>();
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        Advance(1);
    }
    void TearDown() override
    {
        player.reset();
        PumpFor(0.05);
        window->SetRootViewController(nullptr);
        MediaTest::TearDown();
    }
    // A player of the file over the root's view, started.
    void Open(const std::string& name)
    {
        player = std::make_unique<tb::MoviePlayerController>(File(name));
        player->PrepareToPlay();
        player->GetView()->SetFrame(root->GetView()->Bounds());
        root->GetView()->AddSubview(player->GetView());
        player->Play();
    }
    QImage Picture() const { return player->GetView()->Surface()->FrameImage(); }
    void Press(Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        player->GetView()->KeyPressed(event);
    }

    std::shared_ptr<tb::ViewController> root;
    std::unique_ptr<tb::MoviePlayerController> player;
};

TEST_F(MoviePlayerTest, EachContainerShowsRedThenBlueAfterASeek)
{
    for (const char* name : {"movie.mp4", "movie.avi", "movie.mov"})
    {
        SCOPED_TRACE(name);
        Open(name);
        EXPECT_TRUE(PumpUntil([&] { return CentreIs(Picture(), Qt::red); }));
        EXPECT_NEAR(player->Duration(), 2.0, 0.15); // the avi's MP3 track runs a little longer
        EXPECT_FALSE(player->CannotPlay());
        player->SetCurrentPlaybackTime(1.5);
        EXPECT_TRUE(PumpUntil([&] { return CentreIs(Picture(), Qt::blue); }));
        EXPECT_TRUE(player->GetView()->MessageLabel()->IsHidden());
        player.reset();
        EXPECT_TRUE(root->GetView()->Subviews().empty()) << "the player's view goes with the player";
    }
}

TEST_F(MoviePlayerTest, AFileThatCannotBePlayedShowsTheMessage)
{
    Open("random.mp4");
    ASSERT_TRUE(PumpUntil([&] { return player->CannotPlay(); }));
    auto view = player->GetView();
    EXPECT_FALSE(view->MessageLabel()->IsHidden());
    EXPECT_EQ(view->MessageLabel()->Text(), "This movie cannot be played.");
    EXPECT_TRUE(view->ControlBar()->IsHidden());
    EXPECT_TRUE(Picture().isNull());
    EXPECT_FALSE(player->IsPlaying());
    // The controls do nothing more.
    Press(Qt::Key_Space);
    Advance(4);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(view->ControlBar()->IsHidden());
}

TEST_F(MoviePlayerTest, ControlBarFollowsThePlayerAndTheKeys)
{
    Open("movie.mp4");
    auto view = player->GetView();
    ASSERT_TRUE(PumpUntil([&] { return player->CurrentPlaybackTime() > 0.3; }));
    EXPECT_TRUE(view->PlayPauseButton()->IsSelected());

    Press(Qt::Key_Space);
    ASSERT_TRUE(PumpUntil([&] { return !player->IsPlaying(); }));
    EXPECT_TRUE(PumpUntil([&] { return !view->PlayPauseButton()->IsSelected(); }));
    // Held at a time of its own: how far the movie got before the pause depends on the machine.
    player->SetCurrentPlaybackTime(0.5);
    const double t = player->CurrentPlaybackTime();
    EXPECT_NEAR(view->PositionSlider()->Value(), t / player->Duration(), 0.01);
    EXPECT_EQ(view->ElapsedLabel()->Text(), "0:00");
    EXPECT_EQ(view->RemainingLabel()->Text(), "-0:01");

    Press(Qt::Key_Right); // 5 s on, held at the end
    EXPECT_NEAR(player->CurrentPlaybackTime(), 2.0, 0.05);
    EXPECT_EQ(view->ElapsedLabel()->Text(), "0:02");
    EXPECT_EQ(view->RemainingLabel()->Text(), "0:00");
    Press(Qt::Key_Left); // 5 s back, held at the start
    EXPECT_NEAR(player->CurrentPlaybackTime(), 0.0, 0.05);

    const float volume = player->Volume();
    Press(Qt::Key_Down);
    EXPECT_NEAR(player->Volume(), std::max(0.0f, volume - 0.1f), 1e-4);
    Press(Qt::Key_Up);
    Press(Qt::Key_Up);
    EXPECT_NEAR(player->Volume(), std::min(1.0f, volume + 0.1f), 1e-4);

    Press(Qt::Key_Space);
    ASSERT_TRUE(PumpUntil([&] { return player->IsPlaying(); }));
    EXPECT_TRUE(view->PlayPauseButton()->IsSelected());
}

TEST_F(MoviePlayerTest, ControlsHideAfterThreeSecondsWithoutTheMouseWhilePlaying)
{
    Open("movie.mp4");
    auto view = player->GetView();
    ASSERT_TRUE(PumpUntil([&] { return player->IsPlaying(); }));
    PumpFor(0.05);
    EXPECT_FALSE(view->ControlBar()->IsHidden());
    Advance(2.9);
    EXPECT_FALSE(view->ControlBar()->IsHidden());
    Advance(0.2);
    EXPECT_TRUE(view->ControlBar()->IsHidden());

    // A mouse move brings them back for another 3 s.
    QTest::mouseMove(view->Surface()->Widget(), QPoint(40, 40));
    PumpFor(0.02);
    EXPECT_FALSE(view->ControlBar()->IsHidden());
    Advance(2.0);
    QTest::mouseMove(view->Surface()->Widget(), QPoint(60, 60));
    PumpFor(0.02);
    Advance(2.0);
    EXPECT_FALSE(view->ControlBar()->IsHidden()) << "each move starts the 3 s again";

    // A paused movie keeps them.
    player->Pause();
    ASSERT_TRUE(PumpUntil([&] { return !player->IsPlaying(); }));
    Advance(5);
    EXPECT_FALSE(view->ControlBar()->IsHidden());
}

} // namespace
