/*
 * Plays one audio file from memory and keeps a button, a slider and two time labels in step with
 * it. fileLoaded stores the path and calls play, which makes the player if there is none and
 * starts a timer whose ticks run updatePlayStatus. The button and the slider act on the same
 * player through onPausePlay and scrub. The button's selected state stands for playing. Pausing,
 * the end of the sound, leaving the view and destruction all end the timer.
 */
#include "app/viewers/media/mp3_ExtensionViewController.h"

#include <QUrl>
#include <QUrlQuery>
#include <fstream>
#include <iterator>

#include "platform/media/playback.h"
#include "platform/services/clock.h"
#include "platform/services/system_log.h"
#include "platform/ui/controls.h"

namespace
{
// The image search the artwork would come from: a reserved name that never resolves.
const char* const kArtworkSearchUrl = "https://images.invalid/search/images";
const char* const kArtworkQuery = "album cover art";

// The whole file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    // Binary mode keeps the audio bytes free of line-ending conversion.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
} // namespace

mp3_ExtensionViewController::mp3_ExtensionViewController() : ExtensionViewController("mp3_ExtensionViewController")
{
}

mp3_ExtensionViewController::~mp3_ExtensionViewController()
{
    // Covers a viewer that is destroyed without ViewWillDisappear having run.
    InvalidateTimer();
    if (audioPlayer_)
        audioPlayer_->Stop();
}

void mp3_ExtensionViewController::ViewDidLoad()
{
    ExtensionViewController::ViewDidLoad();
    // Any outlet may be null, so each use here and in the later methods checks it first.
    slider_ = Outlet<tb::Slider>("slider");
    timeLabel_ = Outlet<tb::Label>("timeLabel");
    time2Label_ = Outlet<tb::Label>("time2Label");
    pausePlayButton_ = Outlet<tb::Button>("pausePlayButton");
    for (const auto& label : {timeLabel_, time2Label_})
        if (label)
            label->SetTextColor(tb::Color::White());
    if (time2Label_)
        time2Label_->SetTextAlignment(tb::TextAlignment::Right);
    if (pausePlayButton_)
    {
        // The title shows what a tap will do: the play sign while unselected, the pause sign while
        // selected.
        pausePlayButton_->SetTitle("\u25B6", tb::StateNormal);                              // play
        pausePlayButton_->SetTitle("\u275A\u275A", tb::StateSelected);                      // pause
        // The combined state needs its own title so that the pause sign stays while a playing
        // button is held down.
        pausePlayButton_->SetTitle("\u275A\u275A", tb::StateSelected | tb::StateHighlighted);
    }
    // Targets hold the viewer weakly: the controls live in the viewer's view.
    std::weak_ptr<mp3_ExtensionViewController> self =
        std::static_pointer_cast<mp3_ExtensionViewController>(shared_from_this());
    if (pausePlayButton_)
        pausePlayButton_->AddTarget(tb::TouchUpInside, [self](tb::Control& sender, tb::ControlEvent) {
            if (auto viewer = self.lock())
                viewer->onPausePlay(sender);
        });
    if (slider_)
        slider_->AddTarget(tb::ValueChanged, [self](tb::Control& sender, tb::ControlEvent) {
            if (auto viewer = self.lock())
                viewer->scrub(sender);
        });
}

void mp3_ExtensionViewController::ViewWillDisappear(bool animated)
{
    InvalidateTimer();
    if (audioPlayer_)
        audioPlayer_->Stop();
    ExtensionViewController::ViewWillDisappear(animated);
}

void mp3_ExtensionViewController::fileLoaded(const std::string& path)
{
    downloadArtwork();
    if (pausePlayButton_)
        pausePlayButton_->SetSelected(true);
    // The path must be set before play, which reads the file from it.
    audioFilePath_ = path;
    play();
}

void mp3_ExtensionViewController::play()
{
    // A pause keeps the player, so the file is not read again on resuming. If reading or decoding
    // failed, the pointer is still null and the next play tries again.
    if (!audioPlayer_)
    {
        // The phone's audio session and its speaker route have no desktop counterpart: the sound goes to the
        // desktop's default output.
        std::string bytes;
        if (ReadWholeFile(audioFilePath_, bytes))
        {
            audioPlayer_ = tb::AudioPlayer::WithData(std::move(bytes));
            if (audioPlayer_)
                audioPlayer_->SetDelegate(
                    std::static_pointer_cast<mp3_ExtensionViewController>(shared_from_this()));
        }
        tb::systemLog("Playing temp sound");
    }
    if (audioPlayer_)
    {
        audioPlayer_->PrepareToPlay();
        audioPlayer_->Play();
    }
    // One refresh timer at a time.
    InvalidateTimer();
    // The viewer owns the timer, so a strong pointer in the callback would form a cycle and keep
    // both alive.
    std::weak_ptr<mp3_ExtensionViewController> self =
        std::static_pointer_cast<mp3_ExtensionViewController>(shared_from_this());
    timer_ = tb::Timer::Scheduled(kStatusInterval, true, [self](tb::Timer&) {
        if (auto viewer = self.lock())
            viewer->updatePlayStatus();
    });
}

void mp3_ExtensionViewController::onPausePlay(tb::Control& sender)
{
    // The flip comes first, so the branch below acts on the new state. fileLoaded leaves the
    // button selected, so the first tap clears it and pauses.
    sender.SetSelected(!sender.IsSelected());
    if (sender.IsSelected())
    {
        play();
    }
    else
    {
        InvalidateTimer();
        if (audioPlayer_)
            audioPlayer_->Pause();
    }
}

void mp3_ExtensionViewController::scrub(tb::Control&)
{
    // The slider's value is a fraction of the duration: 0.25 of a 200 second file moves the player
    // to 50, and the labels get 50 and -150. Without a player both times are zero.
    double duration = audioPlayer_ ? audioPlayer_->Duration() : 0.0;
    double current = 0.0;
    if (audioPlayer_ && slider_)
    {
        current = static_cast<double>(slider_->Value()) * duration;
        audioPlayer_->SetCurrentTime(current);
    }
    ShowTimes(current, duration);
}

void mp3_ExtensionViewController::updatePlayStatus()
{
    // Without a player both times are zero, and the zero duration then sets the slider to 0
    // instead of dividing by it. At 30 of 120 seconds the slider gets 0.25.
    const double current = audioPlayer_ ? audioPlayer_->CurrentTime() : 0.0;
    const double duration = audioPlayer_ ? audioPlayer_->Duration() : 0.0;
    // A held slider is the user's: the refresh would make the thumb jump under the mouse.
    if (slider_ && !slider_->IsTracking())
        slider_->SetValue(duration != 0 ? static_cast<float>(current / duration) : 0.0f);
    ShowTimes(current, duration);
}

void mp3_ExtensionViewController::ShowTimes(double current, double duration)
{
    if (timeLabel_)
        timeLabel_->SetText(formatTime(tb::media::wholeSeconds(current)));
    // Subtracting the duration from the position gives the remaining time as a negative number: 30
    // of 100 seconds gives -70.
    if (time2Label_)
        time2Label_->SetText(formatTime(tb::media::wholeSeconds(current - duration)));
}

std::string mp3_ExtensionViewController::formatTime(int seconds) { return tb::media::formatPlaybackTime(seconds); }

void mp3_ExtensionViewController::audioPlayerDidFinishPlaying(tb::AudioPlayer&, bool)
{
    // The player is kept. Clearing the selection makes the next tap select the button and play
    // again.
    InvalidateTimer();
    if (pausePlayButton_)
        pausePlayButton_->SetSelected(false);
    // The timer is gone, so this last refresh is what brings the slider and labels to the player's
    // final times.
    updatePlayStatus();
}

void mp3_ExtensionViewController::downloadArtwork()
{
    QUrl url(QString::fromUtf8(kArtworkSearchUrl));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("1.0"));
    query.addQueryItem(QStringLiteral("q"), QString::fromUtf8(kArtworkQuery));
    url.setQuery(query);
    // The encoded form writes the spaces of the query as %20, as in album%20cover%20art.
    tb::systemLog("Search for: " + url.toString(QUrl::FullyEncoded).toStdString());
}

void mp3_ExtensionViewController::InvalidateTimer()
{
    // May be called with no timer running, as on the first play.
    if (timer_)
        timer_->Invalidate();
    timer_.reset();
}
