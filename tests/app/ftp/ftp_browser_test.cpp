// The FTP screens offscreen against a real server on 127.0.0.1: the connection list's FTP row (the
// "Connecting" overlay, the browser titled with the name or the host, the refusal of a wrong password), the
// browser's listings and full paths, its file options, opening a cartridge through the cache into the
// emulator, cache names per server, deleting with and without the right, a failed listing, and a picture.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/AppDelegate.h"
#include "app/browsers/CacheNames.h"
#include "app/ConnectionViewController.h"
#include "app/ftp/FTPEntriesViewController.h"
#include "app/ftp/FTPFileLoader.h"
#include "app/mail/FileOptionsViewController.h"
#include "app/browsers/FileSystemEntriesViewController.h"
#include "app/viewers/smc_ExtensionViewController.h"
#include "app/browsers/UILoadingView.h"
#include "core/cpu.h"
#include "frontend/emulator_controller.h"
#include "platform/net/worker_pool.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/app_fixture.h"
#include "tests/app/dropbox/fake_dropbox_session.h"
#include "tests/support/ftp_server.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// The one account that Serve creates and Connection logs in with by default.
constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cr3t-Pa55word";

// Sets up a served folder and a clean session pool for each test. A test calls Serve for a server,
// then Browse or Show for a screen, and checks both the screen and the server's log.
class FtpScreens : public BrowserScreens
{
  protected:
    void SetUp() override
    {
        BrowserScreens::SetUp();
        tb::startTracker("", 10, false);
        // A new fake starts with linked false, so the connection list has no Dropbox rows to shift
        // the FTP ones.
        DropboxSession::setSharedSession(std::make_shared<FakeDropboxSession>());
        // The session pool is static and outlives a test, so it is emptied here and again in
        // TearDown; otherwise a session to an earlier server could linger.
        FTPClient::ResetForTests();
        root = home.Path() + "/served";
        fs::create_directories(root + "/pub/deeper");
        Write("a.txt", "hello\n");
        Write("pub/readme.txt", "read me");
        // A real cartridge, because one test runs it in the emulator and waits for frames. Its
        // 262144 bytes also appear in the expected cache name.
        Write("pub/GAME.SMC", ReadWholeFile(TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc")));
    }
    void TearDown() override
    {
        FTPClient::ResetForTests();
        // Serve changes the options for the whole client, so the defaults are put back for
        // whatever test runs next.
        FTPClient::SetSessionOptions({});
        // The window lets go of the screens before the navigation pointer is dropped and the base
        // fixture takes its own things down.
        if (window)
            window->SetRootViewController(nullptr);
        navigation.reset();
        BrowserScreens::TearDown();
        DropboxSession::setSharedSession(nullptr);
    }

    // Replaces the file under the served root. Binary mode keeps the byte count exact, as with the
    // 6 bytes of "hello\n". The parent folder must exist, since ofstream creates none.
    void Write(const std::string& relative, const std::string& contents)
    {
        std::ofstream(root + "/" + relative, std::ios::binary) << contents;
    }
    // A server over the tree; perm "elr" lets the user read only.
    std::unique_ptr<FtpTestServer> Serve(const std::string& perm = "elradfmwMT")
    {
        // The counter gives each server its own folder, server0, server1 and so on, so two can run
        // within one test.
        std::string scratch = home.Path() + "/server" + std::to_string(servers++);
        fs::create_directories(scratch);
        FtpTestServerOptions options;
        options.users.push_back({kUser, kPassword, root, perm, ""});
        auto server = std::make_unique<FtpTestServer>(scratch, options);
        tb::FtpSessionOptions generous;
        // The timeouts match the tests' own waiting limit, so a slow machine does not turn a good
        // connection into a timeout.
        generous.connectTimeout = generous.responseTimeout = generous.acceptTimeout = kEventWait;
        generous.stallTime = kEventWait;
        FTPClient::SetSessionOptions(generous);
        return server;
    }
    // Builds connection information for the given server. The port comes from the server itself,
    // so it must already be running; a test passes another password to be refused.
    static std::shared_ptr<FTPConnectionInformation> Connection(const FtpTestServer& server, std::string name = "",
                                                                std::string password = kPassword)
    {
        auto c = std::make_shared<FTPConnectionInformation>();
        c->name = std::move(name);
        c->host = "127.0.0.1";
        c->port = server.Port();
        c->username = kUser;
        c->password = std::move(password);
        c->passive = true;
        return c;
    }

    // Puts the controller at the bottom of a new navigation stack, dropping the previous one.
    // Tests with several cases call it again to start from a single screen.
    void Show(std::shared_ptr<tb::ViewController> rootController)
    {
        tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Phone);
        navigation = std::make_shared<tb::NavigationController>(std::move(rootController));
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        Settle();
    }
    // Opens a browser of the server's folder and waits for its listing.
    std::shared_ptr<FTPEntriesViewController> Browse(const FtpTestServer& server, const std::string& path = "/")
    {
        auto browser = std::make_shared<FTPEntriesViewController>();
        // Server and path are in place before Show, because the listing is made from them once the
        // screen comes up.
        browser->connectionInformation = Connection(server);
        browser->path = path;
        Show(browser);
        // A failed listing ends the loading as well, so this wait does not promise entries. A
        // timeout is recorded and the browser is returned all the same.
        EXPECT_TRUE(WaitFor([&] { return !Loading(*browser); }));
        return browser;
    }
    // Counts log lines that begin with the prefix; rfind with position 0 matches nowhere else in
    // the line. "DELE" thus counts deletions of any file, "DELE /a.txt" those whose path starts
    // that way.
    static int Lines(const FtpTestServer& server, const std::string& prefix)
    {
        std::istringstream lines(server.Log());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind(prefix, 0) == 0;
        return count;
    }

    std::string root;
    int servers = 0;
};

} // namespace

TEST_F(FtpScreens, TheConnectionListConnectsBehindAnOverlayAndOpensTheRootTitledByNameOrHost)
{
    auto server = Serve();
    struct Case
    {
        std::string name, password;
        // Empty when the connection is to be refused; the loop below takes that as the sign that
        // no browser opens.
        std::string title;                                 // of the browser pushed
        std::vector<std::pair<std::string, std::string>> alerts; // shown instead
    };
    const Case cases[] = {
        {"Home server", kPassword, "Home server", {}},
        {"", kPassword, "127.0.0.1", {}},
        {"Home server", "wrong", "", {{"Unable to connect", "login failure."}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + "/" + c.password);
        // The connections are a shared static list, so each case leaves exactly one row in it.
        FTPConnectionInformation::connectionItems().clear();
        FTPConnectionInformation::connectionItems().push_back(Connection(*server, c.name, c.password));
        auto list = std::make_shared<ConnectionViewController>();
        Show(list);
        auto& table = *list->tableView();
        table.UserSelectRow({1, 0}); // the Dropbox section stays empty: the fake session is not linked
        // With no Dropbox section, FTP is the first section and its row is {0, 0}.
        if (list->sectionNames().size() == 1)
            table.UserSelectRow({0, 0});
        // Checked before the event loop runs again: the connection's outcome is delivered there
        // and takes the overlay away.
        ASSERT_NE(list->progressHUD(), nullptr);
        EXPECT_EQ(list->progressHUD()->LabelText(), "Connecting");
        EXPECT_EQ(list->progressHUD()->Mode(), tb::ProgressHUDMode::Indeterminate);
        EXPECT_TRUE(list->progressHUD()->IsShowing());
        // Success pushes a second screen and a refusal shows an alert. Waiting for either lets the
        // wrong-password case end without running into the time limit.
        ASSERT_TRUE(WaitFor([&] { return navigation->ViewControllers().size() == 2 || !Alerts().empty(); }));
        EXPECT_FALSE(list->progressHUD()->IsShowing());
        EXPECT_EQ(Alerts(), c.alerts);
        if (c.title.empty())
        {
            EXPECT_EQ(navigation->ViewControllers().size(), 1u);
            // Dismisses the alert, which would otherwise still be counted by Alerts() in a later
            // case.
            tb::ModalPanel::Shown().back()->Press(0);
            Settle();
            continue;
        }
        auto browser = std::dynamic_pointer_cast<FTPEntriesViewController>(navigation->TopViewController());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->Title(), c.title);
        EXPECT_EQ(browser->path, "/");
        EXPECT_EQ(browser->screenName(), "FTP Entries");
        ASSERT_TRUE(WaitFor([&] { return !Loading(*browser); }));
        EXPECT_EQ(Names(*browser), (std::vector<std::string>{"a.txt", "pub"}));
    }
}

// Covers two things that depend on an entry: the path its folder opens with, and which file
// options it is offered.
TEST_F(FtpScreens, SubfoldersOpenAsBrowsersOfTheirDoubleSlashPathsAndOptionsFollowTheEntry)
{
    auto server = Serve();
    auto browser = Browse(*server);
    auto pub = Named(*browser, "pub");
    ASSERT_NE(pub, nullptr);
    // A slash and the name are added to the browser's path even when that path is already "/", so
    // "/" and "pub" give "//pub". The next level adds one slash more: "//pub/readme.txt".
    EXPECT_EQ(pub->fullPath, "//pub");
    EXPECT_TRUE(pub->isDirectory);
    EXPECT_EQ(Named(*browser, "a.txt")->fullPath, "//a.txt");
    // 6 is the length of "hello\n" in bytes.
    EXPECT_EQ(Named(*browser, "a.txt")->humanReadableSize, AppDelegate::stringFromFileSize(6));

    browser->browserTableView()->UserSelectRow(RowOf(*browser, "pub"));
    Settle();
    auto sub = std::dynamic_pointer_cast<FTPEntriesViewController>(navigation->TopViewController());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Title(), "pub");
    EXPECT_EQ(sub->path, "//pub");
    ASSERT_TRUE(WaitFor([&] { return !Loading(*sub); }));
    // The order ignores case: GAME.SMC stands between deeper and readme.txt, where a comparison by
    // bytes would put it first.
    EXPECT_EQ(Names(*sub), (std::vector<std::string>{"deeper", "GAME.SMC", "readme.txt"}));
    EXPECT_EQ(Named(*sub, "readme.txt")->fullPath, "//pub/readme.txt");
    // Back to the FTP browser as the top screen, which the first option cases below start from.
    navigation->PopViewController(false);
    Settle();

    // Options by the entry's flags; a local file may be shared but not deleted.
    struct Case
    {
        std::shared_ptr<BaseBrowserViewController> browser;
        std::string name;
        std::vector<std::string> actions;
    };
    fs::create_directories(home.Path() + "/local/folder");
    std::ofstream(home.Path() + "/local/file.txt") << "x";
    auto local = std::make_shared<FileSystemEntriesViewController>();
    local->setFileSystemPath(home.Path() + "/local");
    const Case cases[] = {
        {browser, "pub", {"Open"}},
        {browser, "a.txt", {"Open", "Delete", "Share"}},
        {local, "folder", {"Open"}},
        {local, "file.txt", {"Open", "Share"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first two cases share the FTP browser already at the bottom of the stack; the stack
        // is rebuilt only when a case moves to the local browser.
        if (navigation->ViewControllers()[0] != c.browser)
            Show(c.browser);
        auto options = Options(*c.browser, c.name);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->actions(), c.actions);
        EXPECT_EQ(options->Title(), c.name);
        EXPECT_EQ(options->screenName(), "File Options");
        EXPECT_EQ(options->fileOptionsTableView()->NumberOfRowsInSection(0), static_cast<int>(c.actions.size()));
        navigation->PopViewController(false);
        Settle();
    }
}

// Opens the same cartridge twice and follows it from server to cache to emulator; the second round
// must be served from the cache file of the first.
TEST_F(FtpScreens, ACartridgeOpensThroughTheCacheIntoTheEmulatorAndTheSecondOpeningRetrievesNothing)
{
    auto server = Serve();
    auto browser = Browse(*server, "//pub");
    auto game = Named(*browser, "GAME.SMC");
    ASSERT_NE(game, nullptr);
    for (int opening = 1; opening <= 2; opening++)
    {
        SCOPED_TRACE(opening);
        browser->browserTableView()->UserSelectRow(RowOf(*browser, "GAME.SMC"));
        // The full stack is the browser, the viewer that loads the file and the emulator on top of
        // it.
        ASSERT_TRUE(WaitFor([&] { return navigation->ViewControllers().size() == 3; }));
        auto viewer = std::dynamic_pointer_cast<smc_ExtensionViewController>(navigation->ViewControllers()[1]);
        ASSERT_NE(viewer, nullptr);
        const std::string cache = viewer->fileLoader()->tempFile();
        // The name is built from user, host, port, full path and size, so a change in any of them
        // leads to another file. The path here starts with "//pub" because the browser was opened
        // with it.
        EXPECT_EQ(cache, ftpCacheName(FTPFileLoader::FTPTempDirectory(), kUser, "127.0.0.1", server->Port(),
                                      "//pub/GAME.SMC", 262144, "GAME.SMC"));
        EXPECT_EQ(ReadWholeFile(cache), ReadWholeFile(root + "/pub/GAME.SMC"));
        auto emulator = std::dynamic_pointer_cast<KPEmulatorController>(navigation->TopViewController());
        ASSERT_NE(emulator, nullptr);
        EXPECT_EQ(emulator->RomFileName(), cache);
        // The counter moves on while this thread waits, so it is read through atomic_ref. Passing
        // start by more than 5 shows that the cartridge is running, not merely loaded.
        const uint32_t start = std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load();
        EXPECT_TRUE(WaitFor([&] { return std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load() > start + 5; }))
            << "no frames ran";
        navigation->PopToViewController(browser.get(), false);
        Settle();
        // Lets go of this round's emulator before the next opening makes another.
        emulator.reset();
        // Expected in both rounds: the first retrieves the file, the second must leave the count
        // at 1.
        EXPECT_EQ(Lines(*server, "RETR "), 1);
    }
}

TEST_F(FtpScreens, TwoServersWithTheSamePathAndSizeHaveTwoCacheFiles)
{
    auto first = Serve();
    auto firstBrowser = Browse(*first);
    auto firstLoader = firstBrowser->generateFileLoader(Named(*firstBrowser, "a.txt"));
    auto second = Serve();
    auto secondBrowser = Browse(*second);
    auto secondLoader = secondBrowser->generateFileLoader(Named(*secondBrowser, "a.txt"));
    EXPECT_NE(firstLoader->tempFile(), secondLoader->tempFile());
    for (auto& loader : {firstLoader, secondLoader})
    {
        // One number records both outcomes: success adds 1 and failure adds 100. Exactly 1
        // therefore means one success and no failure, while 2 would mean success reported twice.
        int done = 0;
        loader->BeginLoading([&](const std::string&) { done++; }, {}, [&](const std::string&) { done += 100; });
        ASSERT_TRUE(WaitFor([&] { return done != 0; }));
        EXPECT_EQ(done, 1);
    }
    // One retrieval on each server shows that the second loader did not take the first one's
    // cached copy for its own.
    EXPECT_EQ(Lines(*first, "RETR "), 1);
    EXPECT_EQ(Lines(*second, "RETR "), 1);
    EXPECT_TRUE(fs::exists(firstLoader->tempFile()));
    EXPECT_TRUE(fs::exists(secondLoader->tempFile()));
}

// Runs the same deletion as a user with the right and as one without it, and checks that screen,
// disk and server log agree.
TEST_F(FtpScreens, DeletingKeepsTheEntryUntilTheServerConfirms)
{
    struct Case
    {
        std::string perm;
        bool deleted;
    };
    // The second user's "elr" lacks the "d" of the first, and the server refuses the deletion.
    const Case cases[] = {{"elradfmwMT", true}, {"elr", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.perm);
        // Written again for each case, since the first one really deletes it.
        Write("a.txt", "hello\n");
        auto server = Serve(c.perm);
        auto browser = Browse(*server);
        auto entry = Named(*browser, "a.txt");
        // Cached by the remote object's own path, deleted by the entry's.
        auto loader = browser->generateFileLoader(entry);
        EXPECT_EQ(loader->tempFile(), ftpCacheName(FTPFileLoader::FTPTempDirectory(), kUser, "127.0.0.1",
                                                   server->Port(), "/a.txt", 6, "a.txt"));
        auto options = Options(*browser, "a.txt");
        ASSERT_NE(options, nullptr);
        options->fileOptionsTableView()->UserSelectRow({0, 1}); // Delete
        Settle();
        ASSERT_EQ(Alerts().size(), 1u);
        EXPECT_EQ(Alerts()[0], std::make_pair(std::string("Delete 'a.txt'?"),
                                              std::string("Are you sure that you would like to delete 'a.txt'?")));
        // Button 1 confirms; button 0 cancels, as the next test uses it.
        tb::ModalPanel::Shown().back()->Press(1);
        Settle();
        EXPECT_EQ(navigation->TopViewController(), browser) << "the options leave at once";
        ASSERT_TRUE(WaitFor([&] { return !Loading(*browser); }));
        // The reloaded table has to match the server: the entry is gone after a confirmed deletion
        // and still there after a refusal.
        EXPECT_EQ(Named(*browser, "a.txt") == nullptr, c.deleted);
        EXPECT_EQ(fs::exists(root + "/a.txt"), !c.deleted);
        EXPECT_EQ(Lines(*server, "DELE /a.txt"), 1) << server->Log();
        if (c.deleted)
            EXPECT_TRUE(Alerts().empty());
        else
        {
            ASSERT_EQ(Alerts().size(), 1u);
            EXPECT_EQ(Alerts()[0].first, "Unable to delete");
            // The alert carries the server's reply, of which just the code 550 is checked, not the
            // wording.
            EXPECT_NE(Alerts()[0].second.find("550"), std::string::npos) << Alerts()[0].second;
            tb::ModalPanel::Shown().back()->Press(0);
            Settle();
        }
    }
}

TEST_F(FtpScreens, CancellingTheConfirmationKeepsTheEntryAndTheScreen)
{
    auto server = Serve();
    auto browser = Browse(*server);
    auto options = Options(*browser, "a.txt");
    ASSERT_NE(options, nullptr);
    options->fileOptionsTableView()->UserSelectRow({0, 1});
    Settle();
    tb::ModalPanel::Shown().back()->Press(0);
    Settle();
    // Proving that nothing was sent needs the network workers to finish first; a deletion still on
    // its way would otherwise reach the log after the count.
    tb::WorkerPool::Network().JoinAll();
    Settle();
    // Cancelling leaves the options screen up, whereas confirming takes it away at once.
    EXPECT_EQ(navigation->TopViewController(), options);
    EXPECT_NE(Named(*browser, "a.txt"), nullptr);
    EXPECT_TRUE(fs::exists(root + "/a.txt"));
    EXPECT_EQ(Lines(*server, "DELE"), 0);
}

// The folder does not exist on the server. The loading view must still go away, leaving no
// sections at all and one alert.
TEST_F(FtpScreens, AFailedListingKeepsTheTableEmptyAndSaysSo)
{
    auto server = Serve();
    auto browser = Browse(*server, "/no/such/folder");
    EXPECT_TRUE(browser->browserEntries().empty());
    EXPECT_EQ(browser->NumberOfSections(*browser->browserTableView()), 0);
    EXPECT_EQ(Alerts(), (std::vector<std::pair<std::string, std::string>>{
                            {"Error Loading Files", "There was an error loading your files."}}));
}

TEST_F(FtpScreens, PictureOfABrowser)
{
    auto server = Serve();
    // Written before Browse, since the listing is taken when the screen opens; the larger file
    // gives the picture a size worth showing.
    Write("pub/Report.pdf", std::string(123456, 'p'));
    window->SetFrame(tb::Rect(0, 0, 320, 480));
    auto browser = Browse(*server, "//pub");
    browser->SetTitle("pub");
    Settle();
    QImage picture = window->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // Relative to the working directory of the test run, where the picture is left for a person to
    // look at.
    fs::create_directories("app-pictures");
    ASSERT_TRUE(picture.save("app-pictures/ftp-browser.png"));
    // A saved image could still be blank, so the first row is checked for actual drawing.
    EXPECT_TRUE(FirstRowDrawn(*browser->browserTableView())) << "the first row is not drawn";
}
