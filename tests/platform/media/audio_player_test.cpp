// The Qt audio player on the private null sink: a 3 s tone of 440 Hz plays, pauses, seeks and ends once;
// its stream is in the sound server only while it plays; random bytes are found undecodable.
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/media/audio_player.h"
#include "tests/platform/media/media_fixture.h"

namespace
{

class CountingDelegate : public tb::AudioPlayerDelegate
{
  public:
    void audioPlayerDidFinishPlaying(tb::AudioPlayer&, bool successfully) override
    {
        finished++;
        allSuccessful = allSuccessful && successfully;
    }
    int finished = 0;
    bool allSuccessful = true;
};

class AudioPlayerTest : public MediaTest
{
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        delegate = std::make_shared<CountingDelegate>();
    }
    void TearDown() override
    {
        player.reset();
        PumpFor(0.05);
        MediaTest::TearDown();
    }
    void Load(const std::string& name)
    {
        std::ifstream in(File(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        player = tb::AudioPlayer::WithData(bytes.str());
        ASSERT_NE(player, nullptr);
        player->SetDelegate(delegate);
    }
    // Plays until the position has passed 0.5 s.
    void PlayPastHalfASecond()
    {
        ASSERT_TRUE(player->PrepareToPlay());
        ASSERT_TRUE(player->Play());
        ASSERT_TRUE(PumpUntil([&] { return player->CurrentTime() > 0.5; })) << player->CurrentTime();
    }

    std::shared_ptr<CountingDelegate> delegate;
    std::shared_ptr<tb::AudioPlayer> player;
};

TEST_F(AudioPlayerTest, ToneHasItsDurationPausesHoldsAndSeeks)
{
    Load("tone.mp3");
    PlayPastHalfASecond();
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_NEAR(player->Duration(), 3.0, 0.1);
    EXPECT_FALSE(player->CannotDecode());

    player->Pause();
    EXPECT_FALSE(player->IsPlaying());
    const double held = player->CurrentTime();
    PumpFor(0.5);
    EXPECT_NEAR(player->CurrentTime(), held, 0.02);

    player->SetCurrentTime(1.5);
    EXPECT_TRUE(PumpUntil([&] { return std::abs(player->CurrentTime() - 1.5) <= 0.2; })) << player->CurrentTime();
    EXPECT_EQ(delegate->finished, 0);
}

TEST_F(AudioPlayerTest, EndArrivesOnceAndStopLetsTheStreamGo)
{
    Load("tone.mp3");
    PlayPastHalfASecond();
    EXPECT_EQ(SharedPulseServer().SinkInputCount(), 1);

    player->SetCurrentTime(2.5); // the last half second
    ASSERT_TRUE(PumpUntil([&] { return delegate->finished > 0; }));
    PumpFor(0.5);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(delegate->allSuccessful);
    EXPECT_FALSE(player->IsPlaying());

    // Played again from where it stands, then stopped: the stream leaves the server.
    player->SetCurrentTime(1.0);
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(PumpUntil([&] { return SharedPulseServer().SinkInputCount() == 1; }));
    player->Stop();
    EXPECT_TRUE(PumpUntil([&] { return SharedPulseServer().SinkInputCount() == 0; }));
    EXPECT_FALSE(player->IsPlaying());
}

TEST_F(AudioPlayerTest, TheNullSinkHearsTheTone)
{
    Load("tone.mp3");
    PlayPastHalfASecond();
    // The recording runs beside the event loop: the player goes on feeding the server meanwhile, and plays the
    // tone again should it end first.
    const std::string wav = files->Path() + "/heard.wav";
    std::atomic<bool> done{false};
    bool recorded = false;
    std::thread recorder([&] {
        recorded = SharedPulseServer().RecordMonitor(wav, 1.0);
        done = true;
    });
    PumpUntil([&] {
        if (!player->IsPlaying() && !done)
        {
            player->SetCurrentTime(0);
            player->Play();
        }
        return done.load();
    });
    recorder.join();
    ASSERT_TRUE(recorded);
    EXPECT_NEAR(RoughFrequency(wav), 440, 25);
}

TEST_F(AudioPlayerTest, RandomBytesCannotBeDecoded)
{
    Load("random.mp3");
    player->PrepareToPlay();
    player->Play();
    ASSERT_TRUE(PumpUntil([&] { return player->CannotDecode(); }));
    EXPECT_FALSE(player->Play());
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->Duration(), 0.0);
    EXPECT_EQ(player->CurrentTime(), 0.0);
    player->SetCurrentTime(1.0);
    EXPECT_EQ(player->CurrentTime(), 0.0);
    PumpFor(0.3);
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(SharedPulseServer().SinkInputCount(), 0);
}

TEST_F(AudioPlayerTest, ADelegateThatHasGoneIsNotCalled)
{
    Load("tone.mp3");
    PlayPastHalfASecond();
    player->SetCurrentTime(2.7);
    delegate.reset();
    // Reaching the end with the delegate gone calls nothing (ASan would see a call into freed memory).
    EXPECT_TRUE(PumpUntil([&] { return !player->IsPlaying(); }));
}

} // namespace
