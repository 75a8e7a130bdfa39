// The Dropbox loader against the Dropbox client's fake service: a cartridge opens the emulator screen from its
// cache file, named by account, path and revision; a second opening makes no download; a new revision is
// downloaded again; a cut-short download and a refused revision say "Error Loading Files" and leave no cache
// file; going back mid-download cancels it and no file appears.
#include <atomic>

#include "app/browsers/CacheNames.h"
#include "app/dropbox/DropboxFileLoader.h"
#include "app/viewers/smc_ExtensionViewController.h"
#include "core/cpu.h"
#include "frontend/emulator_controller.h"
#include "platform/services/codecs.h"
#include "tests/app/dropbox/dropbox_screens.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace
{
class DropboxLoader : public DropboxScreens
{
  protected:
    // A linked application over the cartridge at /Games/GAME.SMC, showing the browser of /Games.
    std::shared_ptr<DropboxEntriesViewController> GamesFolder()
    {
        rom = ReadWholeFile(TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc"));
        StartFake({{"Games/GAME.SMC", rom}, {"Games/other.smc", rom}});
        Launch();
        LinkThroughTheList();
        auto root = OpenDropboxRow();
        if (!root)
            return nullptr;
        return OpenFolder(*root, "Games");
    }
    std::string CacheName(const std::string& path, const std::string& rev)
    {
        return dropboxCacheName(*tb::temporaryDirectory(), DropboxSession::sharedSession()->accountId(), path, rev);
    }
    static std::string Rev(BaseBrowserViewController& b, const std::string& name)
    {
        auto e = Named(b, name);
        return e ? std::static_pointer_cast<tb::DropboxMetadata>(e->rawObject)->rev : "";
    }
    int Downloads() { return fake->Count("/2/files/download"); }

    // Opens the cartridge and waits for the emulator screen (true) or an alert (false).
    bool OpenGame(DropboxEntriesViewController& games, const std::string& name = "GAME.SMC")
    {
        const size_t depth = navigation->ViewControllers().size();
        games.browserTableView()->UserSelectRow(RowOf(games, name));
        EXPECT_TRUE(WaitFor([&] { return navigation->ViewControllers().size() == depth + 2 || !Alerts().empty(); }));
        return navigation->ViewControllers().size() == depth + 2;
    }
    void ExpectFramesRun()
    {
        const uint32_t start = std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load();
        EXPECT_TRUE(WaitFor([&] { return std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load() > start + 5; }))
            << "no frames ran";
    }

    std::string rom;
};
} // namespace

TEST_F(DropboxLoader, ACartridgeOpensFromItsCacheFileOnceDownloadedAndANewRevisionIsDownloadedAgain)
{
    auto games = GamesFolder();
    ASSERT_NE(games, nullptr);
    std::string cache = CacheName("/Games/GAME.SMC", Rev(*games, "GAME.SMC"));
    for (int opening = 1; opening <= 3; opening++)
    {
        SCOPED_TRACE(opening);
        if (opening == 3)
        {
            // A new revision of the file: a new name, and a new download.
            fake->Control("put", {{"path", "/Games/GAME.SMC"}, {"base64", tb::base64Encode(rom)}});
            games->loadFiles();
            ASSERT_TRUE(WaitFor([&] { return !Loading(*games); }));
            const std::string renewed = CacheName("/Games/GAME.SMC", Rev(*games, "GAME.SMC"));
            EXPECT_NE(renewed, cache);
            cache = renewed;
        }
        ASSERT_TRUE(OpenGame(*games)) << (Alerts().empty() ? "" : Alerts()[0].first);
        auto viewer = std::dynamic_pointer_cast<smc_ExtensionViewController>(navigation->ViewControllers()[3]);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->fileLoader()->tempFile(), cache);
        EXPECT_EQ(ReadWholeFile(cache), rom);
        auto emulator = std::dynamic_pointer_cast<KPEmulatorController>(navigation->TopViewController());
        ASSERT_NE(emulator, nullptr);
        EXPECT_EQ(emulator->RomFileName(), cache);
        ExpectFramesRun();
        navigation->PopToViewController(games.get(), false);
        Settle();
        emulator.reset();
        EXPECT_EQ(Downloads(), opening == 1 ? 1 : opening == 2 ? 1 : 2);
    }
    // Another file of the folder with the same revision text would still have its own name.
    EXPECT_NE(CacheName("/Games/other.smc", Rev(*games, "GAME.SMC")), cache);
    EXPECT_EQ(CacheName("/games/game.smc", Rev(*games, "GAME.SMC")), cache) << "paths are case-insensitive";
}

TEST_F(DropboxLoader, ACutShortDownloadSaysSoAndLeavesNoCacheFile)
{
    auto games = GamesFolder();
    ASSERT_NE(games, nullptr);
    const std::string cache = CacheName("/Games/GAME.SMC", Rev(*games, "GAME.SMC"));
    const std::set<std::string> before = TemporaryFiles();
    fake->Control("download", {{"cut", 100000}});
    EXPECT_FALSE(OpenGame(*games));
    EXPECT_EQ(Alerts(), (std::vector<Alert>{{"Error Loading Files", "There was an error loading your files."}}));
    auto viewer = std::dynamic_pointer_cast<smc_ExtensionViewController>(navigation->TopViewController());
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->progressHUD() && viewer->progressHUD()->IsShowing()) << "\"Loading File\" has gone";
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(TemporaryFiles(), before);
    PressOnTop(0);
    navigation->PopToViewController(games.get(), false);
    Settle();

    // The whole file is loaded by the next opening.
    fake->Control("download", nlohmann::json::object());
    ASSERT_TRUE(OpenGame(*games));
    EXPECT_EQ(ReadWholeFile(cache), rom);
    EXPECT_EQ(Downloads(), 2);
}

TEST_F(DropboxLoader, GoingBackMidDownloadCancelsItAndNoFileAppears)
{
    auto games = GamesFolder();
    ASSERT_NE(games, nullptr);
    const std::string cache = CacheName("/Games/GAME.SMC", Rev(*games, "GAME.SMC"));
    const std::set<std::string> before = TemporaryFiles();
    fake->Control("download", {{"rate", 65536}}); // four seconds
    games->browserTableView()->UserSelectRow(RowOf(*games, "GAME.SMC"));
    Settle();
    auto viewer = std::dynamic_pointer_cast<smc_ExtensionViewController>(navigation->TopViewController());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Downloads() == 1 && AppDelegate::networkRequestCount() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return viewer->progressHUD() && viewer->progressHUD()->Progress() > 0; }));
    navigation->PopViewController(false);
    Settle();
    // The request ends once its worker has (a download that went on would have filled the cache by then).
    EXPECT_TRUE(WaitFor([] { return AppDelegate::networkRequestCount() == 0; })) << "the download goes on";
    Advance(5);
    Advance(1);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(TemporaryFiles(), before);
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(navigation->TopViewController(), games);
}

TEST_F(DropboxLoader, ARevisionThatIsNotAPlainWordIsRefusedWithoutARequest)
{
    auto games = GamesFolder();
    ASSERT_NE(games, nullptr);
    struct Case
    {
        std::string rev;
        bool refused;
    };
    const Case cases[] = {{"../../x", true}, {"", true}, {"a b", true}, {std::string(65, 'a'), true}, {"0A1b2C", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rev);
        auto entry = std::make_shared<BrowserTableEntry>(*Named(*games, "GAME.SMC"));
        auto item = std::make_shared<tb::DropboxMetadata>(*std::static_pointer_cast<tb::DropboxMetadata>(entry->rawObject));
        item->rev = c.rev;
        entry->rawObject = item;
        auto loader = games->generateFileLoader(entry);
        EXPECT_EQ(loader->tempFile().empty(), c.refused);
        if (!c.refused)
        {
            EXPECT_EQ(loader->tempFile(), CacheName("/Games/GAME.SMC", c.rev));
            continue;
        }
        std::string failure;
        bool finished = false;
        loader->BeginLoading([&](const std::string&) { finished = true; }, {},
                             [&](const std::string& reason) { failure = reason; });
        ASSERT_TRUE(WaitFor([&] { return !failure.empty(); }));
        EXPECT_FALSE(finished);
    }
    EXPECT_EQ(Downloads(), 0);
}

TEST_F(DropboxLoader, ACachedFileCompletesBeforeBeginLoadingReturnsAndACancelledLoadReportsNothing)
{
    auto games = GamesFolder();
    ASSERT_NE(games, nullptr);
    auto loader = games->generateFileLoader(Named(*games, "GAME.SMC"));
    std::vector<std::string> events;
    loader->BeginLoading([&](const std::string& path) { events.push_back("finished " + path); },
                         [&](float) {}, [&](const std::string& reason) { events.push_back("failed " + reason); });
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"finished " + loader->tempFile()}));

    // From the cache: at once, without a request.
    events.clear();
    auto again = games->generateFileLoader(Named(*games, "GAME.SMC"));
    again->BeginLoading([&](const std::string& path) { events.push_back("finished " + path); }, {}, {});
    EXPECT_EQ(events, (std::vector<std::string>{"finished " + loader->tempFile()}));
    EXPECT_EQ(Downloads(), 1);

    // Cancelled at once: nothing is reported, and the other file is not cached.
    events.clear();
    auto other = games->generateFileLoader(Named(*games, "other.smc"));
    other->BeginLoading([&](const std::string&) { events.push_back("finished"); },
                        [&](float) { events.push_back("progress"); }, [&](const std::string&) { events.push_back("failed"); });
    other->cancel();
    EXPECT_TRUE(WaitFor([] { return AppDelegate::networkRequestCount() == 0; }));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(other->tempFile()));
    other->cancel(); // harmless again
}
