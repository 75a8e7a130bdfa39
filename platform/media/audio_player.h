// An audio player over the whole bytes of a file: prepare, play, pause, stop, the current time and the
// duration in seconds, a settable current time, and one call to its delegate when playback reaches the end.
// The program's players are Qt Multimedia players with their own audio output; tests install a factory of
// their own. A file that cannot be decoded is not refused when the player is made: the player finds it out
// later, then reports CannotDecode, plays nothing and gives 0 for its times.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tb
{

class AudioPlayer;

class AudioPlayerDelegate
{
  public:
    virtual ~AudioPlayerDelegate() = default;
    // Playback reached the end of the file (once per play through).
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
};

class AudioPlayer
{
  public:
    using Factory = std::function<std::shared_ptr<AudioPlayer>(std::string bytes)>;

    // A player for the bytes of a whole file, from the installed factory (else a Qt Multimedia player).
    static std::shared_ptr<AudioPlayer> WithData(std::string bytes);
    // Replaces the factory (tests); an empty one restores the Qt Multimedia player.
    static void SetFactory(Factory factory);

    virtual ~AudioPlayer() = default;

    // Readies the player to start without delay; false when it cannot decode the file.
    virtual bool PrepareToPlay() = 0;
    // Starts or resumes playback from the current time; false when it cannot decode the file.
    virtual bool Play() = 0;
    // Holds playback at the current time.
    virtual void Pause() = 0;
    // Ends playback and lets the sound output go; the current time stays.
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    // Seconds from the start of the file; 0 when the file cannot be decoded.
    virtual double CurrentTime() const = 0;
    virtual void SetCurrentTime(double seconds) = 0;
    // The file's length in seconds; 0 until it is known and when the file cannot be decoded.
    virtual double Duration() const = 0;
    virtual bool CannotDecode() const = 0;

    void SetDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }

  protected:
    // Tells the delegate, if it is still there, that playback has ended.
    void NotifyFinished(bool successfully);

  private:
    std::weak_ptr<AudioPlayerDelegate> delegate_;
};

} // namespace tb
