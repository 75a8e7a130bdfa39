// The "mp3" viewer: a small audio player of its own with a play/pause button, a position slider that can
// be dragged, and two time labels (elapsed, and remaining with a minus sign) refreshed ten times a second
// while the file plays. The player is made on the first play from the whole file read into memory; leaving
// the viewer stops the sound and the refresh at once. A file that cannot be decoded plays nothing and shows
// 0:00 in both labels.
#pragma once

#include <memory>
#include <string>

#include "app/viewers/ExtensionViewController.h"
#include "platform/media/audio_player.h"

namespace tb
{
class Timer;
class Slider;
class Label;
class Button;
class Control;
} // namespace tb

class mp3_ExtensionViewController : public ExtensionViewController, public tb::AudioPlayerDelegate
{
  public:
    // The status refresh's period: the single-precision 0.1 widened to a double.
    static constexpr double kStatusInterval = static_cast<double>(0.1f);

    mp3_ExtensionViewController();
    ~mp3_ExtensionViewController() override;

    void ViewDidLoad() override;
    // Stops the timer and the player, then does the base's step.
    void ViewWillDisappear(bool animated) override;

    // Shows the artwork search, marks the button as playing, keeps the path and plays.
    void fileLoaded(const std::string& path) override;
    // Makes the player on the first call, then starts it and a new status timer.
    void play();
    // The button: plays, or stops the timer and pauses.
    void onPausePlay(tb::Control& sender);
    // The slider: moves the player to the slider's fraction of the duration, then refreshes both labels.
    void scrub(tb::Control& sender);
    // The slider (left alone while it is held) and both labels from the player's times.
    void updatePlayStatus();
    static std::string formatTime(int seconds);
    void audioPlayerDidFinishPlaying(tb::AudioPlayer& player, bool successfully) override;
    // Logs the artwork search request; nothing is sent.
    void downloadArtwork();

    const std::shared_ptr<tb::AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::string& audioFilePath() const { return audioFilePath_; }
    const std::shared_ptr<tb::Timer>& timer() const { return timer_; }
    const std::shared_ptr<tb::Slider>& slider() const { return slider_; }
    const std::shared_ptr<tb::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<tb::Label>& time2Label() const { return time2Label_; }
    const std::shared_ptr<tb::Button>& pausePlayButton() const { return pausePlayButton_; }

  private:
    void InvalidateTimer();
    void ShowTimes(double current, double duration);

    std::shared_ptr<tb::AudioPlayer> audioPlayer_;
    std::string audioFilePath_;
    std::shared_ptr<tb::Timer> timer_;
    std::shared_ptr<tb::Slider> slider_;
    std::shared_ptr<tb::Label> timeLabel_;
    std::shared_ptr<tb::Label> time2Label_;
    std::shared_ptr<tb::Button> pausePlayButton_;
};
