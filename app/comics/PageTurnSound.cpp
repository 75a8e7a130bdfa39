#include "app/comics/PageTurnSound.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/services/bundle.h"

struct SoundEffectPlayers::Players
{
    // Children of the application object: they go before it does.
    std::vector<QPointer<QSoundEffect>> effects;
};

SoundEffectPlayers::SoundEffectPlayers(std::string path) : path_(std::move(path)) {}

namespace
{
// Qt's sample cache deadlocks at exit when its loading thread is still reading a sample then, so players
// wait for their sound to be loaded (or to fail) before they go. The application tells them; without it
// there is nothing to wait with.
void WaitForTheLoad(const std::vector<QPointer<QSoundEffect>>& effects)
{
    const auto loading = [&effects] {
        return std::any_of(effects.begin(), effects.end(),
                           [](const QPointer<QSoundEffect>& e) { return e && e->status() == QSoundEffect::Loading; });
    };
    if (!QCoreApplication::instance() || !loading())
        return;
    QEventLoop loop;
    for (const auto& e : effects)
        if (e)
            QObject::connect(e, &QSoundEffect::statusChanged, &loop, [&] {
                if (!loading())
                    loop.quit();
            });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a load that never ends keeps no one waiting
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

SoundEffectPlayers::~SoundEffectPlayers()
{
    if (!players_)
        return;
    WaitForTheLoad(players_->effects);
    for (auto& e : players_->effects)
        delete e.data();
}

int SoundEffectPlayers::made() const { return players_ ? static_cast<int>(players_->effects.size()) : 0; }

void SoundEffectPlayers::play(int index)
{
    if (!players_)
    {
        players_ = std::make_unique<Players>();
        std::error_code ec;
        if (path_.empty() || !std::filesystem::is_regular_file(path_, ec) || !QCoreApplication::instance())
            return;
        for (int i = 0; i < kCount; ++i)
        {
            auto* effect = new QSoundEffect(QCoreApplication::instance());
            effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
            players_->effects.emplace_back(effect);
        }
    }
    if (index < 0 || index >= static_cast<int>(players_->effects.size()))
        return;
    QSoundEffect* effect = players_->effects[static_cast<size_t>(index)];
    if (effect && effect->status() != QSoundEffect::Error)
        effect->play();
}

namespace
{
std::shared_ptr<PageTurnPlayers>& current()
{
    static std::shared_ptr<PageTurnPlayers> players;
    return players;
}
} // namespace

PageTurnPlayers& pageTurnPlayers()
{
    auto& players = current();
    if (!players)
        players = std::make_shared<SoundEffectPlayers>(
            tb::Bundle::Main().PathForResource("page-turn", "wav", "sounds").value_or(std::string()));
    return *players;
}

void setPageTurnPlayers(std::shared_ptr<PageTurnPlayers> players) { current() = std::move(players); }
