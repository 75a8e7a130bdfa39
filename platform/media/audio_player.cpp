#include "platform/media/audio_player.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QUrl>

namespace tb
{
namespace
{

// Qt Multimedia's player reading the bytes from a buffer it does not own: the buffer is the player's child,
// so it goes with the player. The sound goes to the default output device.
class QtAudioPlayer final : public AudioPlayer
{
  public:
    explicit QtAudioPlayer(std::string bytes)
    {
        buffer_ = new QBuffer(&player_);
        buffer_->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        buffer_->open(QIODevice::ReadOnly);
        player_.setAudioOutput(&output_);
        // Connected with the player as context: nothing arrives once this object is going.
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error error, const QString&) {
                             if (error != QMediaPlayer::NoError)
                                 Fail();
                         });
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::InvalidMedia)
                                 Fail();
                             else if (status == QMediaPlayer::EndOfMedia && !failed_)
                                 NotifyFinished(true);
                         });
    }
    ~QtAudioPlayer() override
    {
        // The player stops before its output and its buffer go.
        player_.stop();
    }

    bool PrepareToPlay() override
    {
        if (!sourceSet_)
        {
            sourceSet_ = true;
            // The name only hints at the format; the bytes come from the buffer.
            player_.setSourceDevice(buffer_, QUrl(QStringLiteral("memory.mp3")));
        }
        return !failed_;
    }
    bool Play() override
    {
        if (!PrepareToPlay())
            return false;
        if (!player_.audioOutput())
            player_.setAudioOutput(&output_);
        player_.play();
        return !failed_;
    }
    void Pause() override
    {
        if (!failed_)
            player_.pause();
    }
    void Stop() override
    {
        // QMediaPlayer::stop() goes back to the start; the current time stays where it was, as a pause
        // would leave it, while the output stream is closed.
        const qint64 at = player_.position();
        player_.stop();
        // The backend keeps its sound stream open while an output is attached: detach it until the next play.
        player_.setAudioOutput(nullptr);
        if (!failed_ && at > 0)
            player_.setPosition(at);
    }
    bool IsPlaying() const override { return !failed_ && player_.playbackState() == QMediaPlayer::PlayingState; }
    double CurrentTime() const override { return failed_ ? 0.0 : player_.position() / 1000.0; }
    void SetCurrentTime(double seconds) override
    {
        if (failed_ || !(seconds >= 0))
            return;
        player_.setPosition(static_cast<qint64>(seconds * 1000.0));
    }
    double Duration() const override { return failed_ ? 0.0 : player_.duration() / 1000.0; }
    bool CannotDecode() const override { return failed_; }

  private:
    void Fail()
    {
        if (failed_)
            return;
        failed_ = true;
        player_.stop();
    }

    QAudioOutput output_;
    QMediaPlayer player_;
    QBuffer* buffer_ = nullptr;
    bool sourceSet_ = false;
    bool failed_ = false;
};

AudioPlayer::Factory& InstalledFactory()
{
    static AudioPlayer::Factory factory;
    return factory;
}

} // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::WithData(std::string bytes)
{
    if (const Factory& factory = InstalledFactory())
        return factory(std::move(bytes));
    return std::make_shared<QtAudioPlayer>(std::move(bytes));
}

void AudioPlayer::SetFactory(Factory factory) { InstalledFactory() = std::move(factory); }

void AudioPlayer::NotifyFinished(bool successfully)
{
    if (auto delegate = delegate_.lock())
        delegate->audioPlayerDidFinishPlaying(*this, successfully);
}

} // namespace tb
