/*
 * Plays a local movie by joining Qt's media player to a view that paints the decoded frames
 * itself. Frames come from the video sink and become the surface view's image, while changes of
 * position, duration and playback state lead to Refresh, which rewrites the control bar from the
 * player. Input goes the other way: keys, buttons, slider and mouse reach the controller through
 * the view's raw pointer, which is null once the controller has gone. A failure is latched in
 * failed_; from then on play, pause and seek do nothing and the times read 0.
 */
#include "platform/media/movie_player.h"

#include <QAudioOutput>
#include <QEvent>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QPainter>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>

#include "platform/media/playback.h"
#include "platform/services/clock.h"

namespace tb
{

namespace
{
constexpr float kBarHeight = 44;
const char* const kCannotPlayMessage = "This movie cannot be played.";
const char* const kPlayTitle = "\u25B6";        // a right-pointing triangle
const char* const kPauseTitle = "\u275A\u275A"; // two bars
} // namespace

MovieSurfaceView::MovieSurfaceView() { SetBackgroundColor(Color::Black()); }

void MovieSurfaceView::SetFrameImage(QImage image)
{
    // A null image is allowed and is how Fail clears the picture: DrawRect then leaves just the
    // black background.
    image_ = std::move(image);
    SetNeedsDisplay();
}

void MovieSurfaceView::DrawRect(QPainter& painter, Rect)
{
    if (image_.isNull())
        return;
    const Rect b = Bounds();
    // The largest size of the image's own shape that fits, then centred: a 1920x1080 frame in a
    // 400x400 view becomes 400x225 and starts 87.5 down.
    QSizeF size = QSizeF(image_.size()).scaled(QSizeF(b.Width(), b.Height()), Qt::KeepAspectRatio);
    QRectF target((b.Width() - size.width()) / 2, (b.Height() - size.height()) / 2, size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image_);
}

// Mouse moves anywhere over the player (with or without a button held) bring the control bar back.
class MoviePlayerView::MouseWatcher : public QObject
{
  public:
    explicit MouseWatcher(MoviePlayerView* view) : view_(view) {}
    void Forget() { view_ = nullptr; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Enter:
            if (view_)
                view_->MouseMoved();
            break;
        default:
            break;
        }
        // The event is just observed: the base filter returns false, so the watched widget still
        // receives it.
        return QObject::eventFilter(watched, event);
    }

  private:
    MoviePlayerView* view_;
};

MoviePlayerView::MoviePlayerView()
{
    SetBackgroundColor(Color::Black());
    SetClipsToBounds(true);
    surface_ = Make<MovieSurfaceView>();
    AddSubview(surface_);

    message_ = Make<Label>();
    message_->SetText(kCannotPlayMessage);
    message_->SetTextColor(Color::White());
    message_->SetTextAlignment(TextAlignment::Center);
    message_->SetNumberOfLines(0);
    message_->SetHidden(true);
    AddSubview(message_);

    bar_ = Make<View>();
    bar_->SetBackgroundColor(Color::Black(0.6f));
    AddSubview(bar_);
    playPause_ = Make<Button>(ButtonType::Custom);
    playPause_->SetTitle(kPlayTitle, StateNormal);
    playPause_->SetTitle(kPauseTitle, StateSelected);
    // Selected and highlighted together is the state of the button while it is pressed during
    // playback.
    playPause_->SetTitle(kPauseTitle, StateSelected | StateHighlighted);
    playPause_->SetTitleColor(Color::White());
    bar_->AddSubview(playPause_);
    slider_ = Make<Slider>();
    bar_->AddSubview(slider_);
    for (auto* label : {&elapsed_, &remaining_})
    {
        *label = Make<Label>();
        (*label)->SetTextColor(Color::White());
        (*label)->SetFont(Font::System(13));
        (*label)->SetText(media::formatPlaybackTime(0));
        bar_->AddSubview(*label);
    }
    elapsed_->SetTextAlignment(TextAlignment::Right);

    // The handlers test controller_ because the view is shared and can outlive its controller.
    playPause_->AddTarget(TouchUpInside, [this](Control&, ControlEvent) {
        if (controller_)
            controller_->TogglePlayPause();
    });
    slider_->AddTarget(ValueChanged, [this](Control&, ControlEvent) {
        if (controller_)
        {
            // The slider holds a fraction of the movie, as Refresh writes it: 0.25 of a 200 s
            // movie seeks to 50 s.
            controller_->SetCurrentPlaybackTime(slider_->Value() * controller_->Duration());
            controller_->ShowControls();
        }
    });

    watcher_ = new MouseWatcher(this);
    // The null entry stands for this view itself, which has no shared pointer to give inside its
    // own constructor. The children are listed too, since an event filter sees just the events of
    // the widget it is installed on.
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             nullptr, surface_, message_, bar_, playPause_, slider_, elapsed_, remaining_})
        WatchMouse(v ? v->Widget() : Widget());
}

MoviePlayerView::~MoviePlayerView()
{
    watcher_->Forget();
    delete watcher_;
}

void MoviePlayerView::WatchMouse(QWidget* widget)
{
    if (!widget)
        return;
    // Without mouse tracking Qt sends move events only while a button is held.
    widget->setMouseTracking(true);
    widget->installEventFilter(watcher_);
}

void MoviePlayerView::MouseMoved()
{
    if (controller_)
        controller_->ShowControls();
}

void MoviePlayerView::DidMoveToWindow()
{
    // Taking the keyboard on entering a window is what brings the keys to KeyPressed; on leaving
    // one there is nothing to take.
    if (GetWindow())
        BecomeFirstResponder();
}

void MoviePlayerView::LayoutSubviews()
{
    const Rect b = Bounds();
    surface_->SetFrame(b);
    message_->SetFrame(Rect(20, b.Height() / 2 - 30, std::max(0.0f, b.Width() - 40), 60));
    bar_->SetFrame(Rect(0, b.Height() - kBarHeight, b.Width(), kBarHeight));
    const float w = b.Width();
    playPause_->SetFrame(Rect(6, 4, 36, 36));
    elapsed_->SetFrame(Rect(44, 12, 52, 20));
    remaining_->SetFrame(Rect(std::max(100.0f, w - 60), 12, 56, 20));
    // At a width of 400 the slider is 230 wide and ends at 334, just before the remaining time at
    // 340. The lower limits keep a narrow view from giving negative widths.
    slider_->SetFrame(Rect(104, 10, std::max(0.0f, w - 104 - 66), 24));
}

bool MoviePlayerView::KeyPressed(QKeyEvent& event)
{
    if (!controller_ || event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return View::KeyPressed(event);
    MoviePlayerController& c = *controller_;
    switch (event.key())
    {
    case Qt::Key_Space:
        c.TogglePlayPause();
        break;
    case Qt::Key_Left:
        // The limit matters because the controller ignores negative times: at 3 s, a step back
        // asks for -2 and goes to 0 instead of doing nothing.
        c.SetCurrentPlaybackTime(std::max(0.0, c.CurrentPlaybackTime() - MoviePlayerController::kSeekStep));
        break;
    case Qt::Key_Right:
        c.SetCurrentPlaybackTime(std::min(c.Duration(), c.CurrentPlaybackTime() + MoviePlayerController::kSeekStep));
        break;
    case Qt::Key_Up:
        c.SetVolume(c.Volume() + 0.1f);
        break;
    case Qt::Key_Down:
        c.SetVolume(c.Volume() - 0.1f);
        break;
    default:
        return View::KeyPressed(event);
    }
    // Reached just for the keys handled above; the others have returned through the base class.
    c.ShowControls();
    return true;
}

MoviePlayerController::MoviePlayerController(std::string path)
    : path_(std::move(path)), output_(std::make_unique<QAudioOutput>()), sink_(std::make_unique<QVideoSink>()),
      player_(std::make_unique<QMediaPlayer>())
{
    player_->setAudioOutput(output_.get());
    player_->setVideoSink(sink_.get());
    view_ = Make<MoviePlayerView>();
    view_->controller_ = this;

    // Everything is connected with the player as context: nothing arrives once the player is going.
    QMediaPlayer* p = player_.get();
    QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, p, [this](const QVideoFrame& frame) {
        // A frame that arrives after a failure must not cover the message.
        if (!failed_)
            view_->surface_->SetFrameImage(frame.toImage());
    });
    QObject::connect(p, &QMediaPlayer::positionChanged, p, [this] { Refresh(); });
    QObject::connect(p, &QMediaPlayer::durationChanged, p, [this] { Refresh(); });
    // Starting playback thus begins the countdown that hides the bar, and pausing brings the bar
    // back to stay.
    QObject::connect(p, &QMediaPlayer::playbackStateChanged, p, [this] {
        Refresh();
        ShowControls();
    });
    QObject::connect(p, &QMediaPlayer::errorOccurred, p, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError)
            Fail();
    });
    QObject::connect(p, &QMediaPlayer::mediaStatusChanged, p, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            Fail();
    });
}

MoviePlayerController::~MoviePlayerController()
{
    // The timer's callback holds a bare pointer to this controller, so it must not fire after this
    // point.
    if (hideTimer_)
        hideTimer_->Invalidate();
    view_->controller_ = nullptr;
    view_->RemoveFromSuperview();
    // Stopping may still run the handlers above, which need view_. The player is then destroyed
    // ahead of the audio output and the sink it points to.
    player_->stop();
    player_.reset();
}

// Sets the source once, however often it is called. Loading goes on after the return, so a bad
// file usually shows up later, through the signals that call Fail.
void MoviePlayerController::PrepareToPlay()
{
    if (sourceSet_)
        return;
    sourceSet_ = true;
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
}

void MoviePlayerController::Play()
{
    PrepareToPlay();
    if (!failed_)
        player_->play();
}

void MoviePlayerController::Pause()
{
    if (!failed_)
        player_->pause();
}

bool MoviePlayerController::IsPlaying() const
{
    return !failed_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

double MoviePlayerController::CurrentPlaybackTime() const { return failed_ ? 0.0 : player_->position() / 1000.0; }

void MoviePlayerController::SetCurrentPlaybackTime(double seconds)
{
    // Written as a negated comparison so that NaN is refused along with negative times.
    if (failed_ || !(seconds >= 0))
        return;
    player_->setPosition(static_cast<qint64>(seconds * 1000.0));
    Refresh();
}

double MoviePlayerController::Duration() const { return failed_ ? 0.0 : player_->duration() / 1000.0; }

float MoviePlayerController::Volume() const { return output_->volume(); }

void MoviePlayerController::SetVolume(float volume) { output_->setVolume(std::clamp(volume, 0.0f, 1.0f)); }

QVideoSink* MoviePlayerController::VideoSink() const { return sink_.get(); }

void MoviePlayerController::TogglePlayPause()
{
    if (IsPlaying())
        Pause();
    else
        Play();
}

void MoviePlayerController::Fail()
{
    if (failed_)
        return;
    // Set before stop(), whose state change can call Refresh and ShowControls: both then return at
    // once and the bar stays hidden.
    failed_ = true;
    player_->stop();
    if (hideTimer_)
        hideTimer_->Invalidate();
    view_->surface_->SetFrameImage({});
    view_->bar_->SetHidden(true);
    view_->message_->SetHidden(false);
}

// Rewrites the bar from the player's state. At 65.4 s of 200 s the labels read "1:05" and "-2:14"
// (-134.6 cut toward zero) and the slider stands at 0.327.
void MoviePlayerController::Refresh()
{
    if (failed_)
        return;
    const double t = CurrentPlaybackTime();
    const double d = Duration();
    view_->elapsed_->SetText(media::formatPlaybackTime(media::wholeSeconds(t)));
    view_->remaining_->SetText(media::formatPlaybackTime(media::wholeSeconds(t - d)));
    // While the user drags the slider its value is theirs; writing the position would pull it
    // back.
    if (!view_->slider_->IsTracking())
        view_->slider_->SetValue(d > 0 ? static_cast<float>(t / d) : 0.0f);
    view_->playPause_->SetSelected(IsPlaying());
}

void MoviePlayerController::ShowControls()
{
    if (failed_)
        return;
    view_->bar_->SetHidden(false);
    ArmHideTimer();
}

// Restarts the countdown: the old timer is dropped first, so repeated mouse moves keep pushing the
// hiding back.
void MoviePlayerController::ArmHideTimer()
{
    if (hideTimer_)
        hideTimer_->Invalidate();
    hideTimer_.reset();
    if (!IsPlaying())
        return; // a paused movie keeps its controls
    hideTimer_ = Timer::After(kControlsHideDelay, [this] {
        // Checked again when the timer fires, as the movie may have paused or the slider may be
        // held. The bar then stays, and the next ShowControls arms a new timer.
        if (IsPlaying() && !view_->slider_->IsTracking())
            view_->bar_->SetHidden(true);
    });
}

} // namespace tb
