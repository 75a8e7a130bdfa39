// A movie player for a local file: Qt Multimedia decodes it, a view of ours shows its frames scaled to fit
// on black, with a control bar over the picture (play/pause, a position slider, the elapsed and the
// remaining time). Space plays or pauses, Left and Right step 5 s back or on, Up and Down change the volume;
// the bar hides after 3 s without the mouse while the movie plays and comes back when the mouse moves. A
// file that cannot be played shows "This movie cannot be played." in the view.
//
// The frames are painted by our view rather than by a QVideoWidget: in Qt 6.4 that widget is a native window
// container, which stacks above every sibling widget and would hide the control bar.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace tb
{

class MoviePlayerController;
class Timer;

// The picture: the latest frame, aspect-fit on black.
class MovieSurfaceView : public View
{
  public:
    MovieSurfaceView();
    void SetFrameImage(QImage image);
    const QImage& FrameImage() const { return image_; }
    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    QImage image_;
};

// The player's view: the picture, the control bar and the message for a file that cannot be played.
class MoviePlayerView : public View
{
  public:
    MoviePlayerView();
    ~MoviePlayerView() override;

    const std::shared_ptr<MovieSurfaceView>& Surface() const { return surface_; }
    const std::shared_ptr<View>& ControlBar() const { return bar_; }
    const std::shared_ptr<Button>& PlayPauseButton() const { return playPause_; }
    const std::shared_ptr<Slider>& PositionSlider() const { return slider_; }
    const std::shared_ptr<Label>& ElapsedLabel() const { return elapsed_; }
    const std::shared_ptr<Label>& RemainingLabel() const { return remaining_; }
    const std::shared_ptr<Label>& MessageLabel() const { return message_; }

    void LayoutSubviews() override;
    bool KeyPressed(QKeyEvent& event) override;
    bool CanBecomeFirstResponder() const override { return true; }

  protected:
    void DidMoveToWindow() override;

  private:
    friend class MoviePlayerController;
    class MouseWatcher;
    void WatchMouse(QWidget* widget);
    void MouseMoved();

    MoviePlayerController* controller_ = nullptr; // cleared when the controller goes
    std::shared_ptr<MovieSurfaceView> surface_;
    std::shared_ptr<View> bar_;
    std::shared_ptr<Button> playPause_;
    std::shared_ptr<Slider> slider_;
    std::shared_ptr<Label> elapsed_;
    std::shared_ptr<Label> remaining_;
    std::shared_ptr<Label> message_;
    MouseWatcher* watcher_ = nullptr;
};

class MoviePlayerController
{
  public:
    // How long the control bar stays without the mouse while the movie plays.
    static constexpr double kControlsHideDelay = 3.0;
    // What Left and Right step, in seconds.
    static constexpr double kSeekStep = 5.0;

    // A player of the local file at the path (nothing is read until PrepareToPlay).
    explicit MoviePlayerController(std::string path);
    ~MoviePlayerController();
    MoviePlayerController(const MoviePlayerController&) = delete;
    MoviePlayerController& operator=(const MoviePlayerController&) = delete;

    const std::string& ContentPath() const { return path_; }
    const std::shared_ptr<MoviePlayerView>& GetView() const { return view_; }

    void PrepareToPlay();
    void Play();
    void Pause();
    bool IsPlaying() const;
    // Seconds.
    double CurrentPlaybackTime() const;
    void SetCurrentPlaybackTime(double seconds);
    double Duration() const;
    float Volume() const;
    void SetVolume(float volume);
    // The file could not be played (the view then shows its message).
    bool CannotPlay() const { return failed_; }

    // Where the frames arrive (tests read them).
    QVideoSink* VideoSink() const;

  private:
    friend class MoviePlayerView;
    void TogglePlayPause();
    void Fail();
    void Refresh();
    void ShowControls();
    void ArmHideTimer();

    std::string path_;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QMediaPlayer> player_;
    std::shared_ptr<MoviePlayerView> view_;
    std::shared_ptr<Timer> hideTimer_;
    bool sourceSet_ = false;
    bool failed_ = false;
};

} // namespace tb
