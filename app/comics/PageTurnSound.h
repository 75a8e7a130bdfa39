// The page-turn sound of the comic pages: ten players of one short sound, played in turn so that quick
// turns overlap. The players sit behind a small interface so that tests can count what is played.
#pragma once

#include <memory>
#include <string>

class PageTurnPlayers
{
  public:
    static constexpr int kCount = 10;
    virtual ~PageTurnPlayers() = default;
    // Plays player `index` (0 to kCount - 1) from its start.
    virtual void play(int index) = 0;
};

// Ten QSoundEffects of one WAV file, made on the first play and owned by the application object. A missing
// or unreadable file (or no sound server) leaves them silent. Going while the application is there, they
// first wait for their sound's load to end: the program lets them go before the application does.
class SoundEffectPlayers final : public PageTurnPlayers
{
  public:
    explicit SoundEffectPlayers(std::string path);
    ~SoundEffectPlayers() override;
    void play(int index) override;
    // How many players were made (0 before the first play, or when the file is missing).
    int made() const;

  private:
    struct Players;
    std::string path_;
    std::unique_ptr<Players> players_;
};

// The players the pages use: by default the bundle's "page-turn.wav" in sounds/; tests put in their own
// (nullptr restores the default).
PageTurnPlayers& pageTurnPlayers();
void setPageTurnPlayers(std::shared_ptr<PageTurnPlayers> players);
