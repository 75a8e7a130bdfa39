// The launch argument's local cases: a folder opens in the local browser, another file goes through the
// viewer lookup with a local loader; and the program started on a folder shows its browser.
#include <QProcess>
#include <QUrl>
#include <csignal>
#include <filesystem>

#include "app/AppDelegate.h"
#include "app/viewers/archives/ArchiveExtensionViewController.h"
#include "app/browsers/FileSystemEntriesViewController.h"
#include "frontend/emulator_controller.h"
#include "tests/app/app_fixture.h"
#include "tests/app/dropbox/fake_dropbox_session.h"
#include "platform/ui/navigation_controller.h"
#include "tests/support/capture.h"

namespace
{
// Runs the application delegate inside the test process with a fake Dropbox session. A test passes
// a launch argument to Start, then inspects the navigation stack and checks that
// session->openedUrls stayed empty, so the local path was not handed to the session as a URL.
class LaunchRoute : public AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        session = std::make_shared<FakeDropboxSession>();
        // The lambda holds its own reference to the fake, so repeated Starts in one test share it
        // and openedUrls adds up over all of them.
        AppDelegate::setSessionFactory([s = session] { return s; });
    }
    void TearDown() override
    {
        // The checks cover a test that stopped before Start. The window lets go of its screens
        // before the delegate is released.
        if (delegate && delegate->window()) delegate->window()->SetRootViewController(nullptr);
        delegate.reset();
        AppTest::TearDown();
        // The factory and the shared session are static and outlive the fixture. Clearing them
        // keeps this test's fake from reaching the next one.
        AppDelegate::setSessionFactory({});
        DropboxSession::setSharedSession(nullptr);
    }
    // May be called several times in one test. The new delegate is built before the old one is
    // released, so callers first detach the old window's root controller.
    void Start(const std::string& argument)
    {
        AppDelegate::initialize();
        delegate = std::make_shared<AppDelegate>();
        delegate->didFinishLaunchingWithOptions({argument});
        Settle();
    }
    // Returns the absolute path without a trailing slash. A folder that exists already is kept.
    std::string Folder(const std::string& relative) const
    {
        std::string path = home.Path() + "/" + relative;
        std::filesystem::create_directories(path);
        return path;
    }

    std::shared_ptr<FakeDropboxSession> session;
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(LaunchRoute, AFolderOpensInTheLocalBrowserOverTheList)
{
    const std::string folder = Folder("My Games");
    home.WriteFile("My Games/a.txt", "a");
    Folder("My Games/saves");
    // Three spellings of one folder: plain, with a trailing slash, and as a file URL. Each must
    // give the same fileSystemPath, without the slash.
    const std::vector<std::string> arguments = {
        folder, folder + "/", QUrl::fromLocalFile(QString::fromStdString(folder)).toString().toStdString()};
    for (const std::string& argument : arguments)
    {
        Start(argument);
        auto nav = delegate->navigationController();
        // The list is at the bottom and the browser on top of it.
        ASSERT_EQ(nav->ViewControllers().size(), 2u) << argument;
        auto browser = std::dynamic_pointer_cast<FileSystemEntriesViewController>(nav->TopViewController());
        ASSERT_TRUE(browser) << argument;
        EXPECT_EQ(browser->fileSystemPath(), folder) << argument;
        EXPECT_EQ(browser->Title(), "My Games");
        EXPECT_EQ(browser->browserEntries().size(), 2u);
        EXPECT_TRUE(session->openedUrls.empty());
        delegate->window()->SetRootViewController(nullptr);
    }
}

TEST_F(LaunchRoute, AnotherFileGoesThroughTheViewerLookup)
{
    // A file with a viewer opens it over the list; an extension without one is refused, and the list stays.
    for (const std::string name : {"notes.txt", "x.qqq"})
    {
        const bool viewer = name == "notes.txt";
        const std::string file = home.WriteFile(name, "text");
        CaptureOutput log;
        Start(file);
        // The match stops after "Extension: ", so the test does not fix how the extension itself
        // is printed. The line is expected for the refused file too.
        EXPECT_NE(log.Err().find("Open file called with path: " + file + ". Extension: "), std::string::npos)
            << name;
        ASSERT_EQ(Alerts().size(), viewer ? 0u : 1u) << name;
        if (!viewer)
        {
            EXPECT_EQ(Alerts()[0].first, "Extension unsupported");
        }
        EXPECT_EQ(delegate->navigationController()->ViewControllers().size(), viewer ? 2u : 1u);
        EXPECT_TRUE(session->openedUrls.empty());
        // Button 0 answers the alert of the refused file, so that it is not left standing. With no
        // panel shown the loop does nothing.
        for (auto& p : tb::ModalPanel::Shown())
            p->Press(0);
        Settle();
        delegate->window()->SetRootViewController(nullptr);
    }
}

// A zip is a cartridge when it holds one (the emulator reads zipped cartridges) and an archive otherwise.
TEST_F(LaunchRoute, AZipOpensTheEmulatorOnlyWhenItHoldsACartridge)
{
    // The members are a Python list pasted into the script below; null means a file that is no zip
    // at all. "Game.SFC" shows that case does not matter, and the unreadable zip goes to the
    // emulator, not to the archive viewer.
    const struct
    {
        const char* name;
        const char* members;
        bool cartridge;
    } cases[] = {
        {"photos.zip", "['2012/a.jpg', 'notes.txt']", false},
        {"Game.ZIP", "['readme.txt', 'Game.SFC']", true},
        {"parts.zip", "['game.1', 'game.2']", true},
        {"broken.zip", nullptr, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = home.Path() + "/" + c.name;
        if (c.members)
        {
            // Every member is written empty, so the routing can depend on the names alone.
            const std::string script =
                std::string("import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n") +
                "    for n in " + c.members + ": z.writestr(n, b'')\n";
            // A missing or failing python3 stops the test here instead of showing up later as a
            // wrong route.
            ASSERT_EQ(QProcess::execute("python3",
                                        {"-c", QString::fromStdString(script), QString::fromStdString(file)}),
                      0);
        }
        else
            home.WriteFile(c.name, "not a zip");
        {
            CaptureOutput log;
            Start(file);
        }
        auto nav = delegate->navigationController();
        ASSERT_EQ(nav->ViewControllers().size(), 2u);
        auto emulator = std::dynamic_pointer_cast<KPEmulatorController>(nav->TopViewController());
        if (c.cartridge)
        {
            ASSERT_TRUE(emulator);
            EXPECT_EQ(emulator->RomFileName(), file);
            // The empty or damaged image cannot be loaded: the screen says so and goes back.
            ASSERT_TRUE(PumpUntil([] { return !tb::ModalPanel::Shown().empty(); })) << "no message";
            // Answering the message pops the emulator. The wait also asks for the transition to be
            // over, so the root is not detached in the middle of it.
            tb::ModalPanel::Shown().back()->Press(0);
            ASSERT_TRUE(
                PumpUntil([&] { return nav->ViewControllers().size() == 1 && !nav->IsTransitioning(); }));
        }
        else
        {
            EXPECT_FALSE(emulator);
            // The archive viewer unpacks on a worker and then replaces itself by the browser of the contents.
            EXPECT_TRUE(std::dynamic_pointer_cast<ArchiveExtensionViewController>(nav->TopViewController()) ||
                        std::dynamic_pointer_cast<FileSystemEntriesViewController>(nav->TopViewController()));
            ASSERT_TRUE(PumpUntil([&] {
                return std::dynamic_pointer_cast<FileSystemEntriesViewController>(nav->TopViewController()) !=
                       nullptr;
            }));
            EXPECT_EQ(nav->TopViewController()->Title(), c.name);
            // Still two: the browser took the archive viewer's place and was not pushed above it.
            EXPECT_EQ(nav->ViewControllers().size(), 2u);
        }
        delegate->window()->SetRootViewController(nullptr);
    }
}

// Runs the real program as a child process and judges it by its output and by how it ends.
TEST(LaunchExecutable, StartedOnAFolderItShowsTheFolderUntilAskedToQuit)
{
    TempHome home;
    // The folder holds "sub" and ".hidden", so the two entries expected below include the hidden
    // file.
    const std::string folder = home.Path() + "/shown";
    std::filesystem::create_directories(folder + "/sub");
    home.WriteFile("shown/.hidden", "h");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TALLOWBOX_HOME", QString::fromStdString(home.Path()));
    env.insert("TALLOWBOX_RESOURCES", TB_RESOURCES);
    program.setProcessEnvironment(env);
    // Both output streams are read as one, so it does not matter which of them a message is
    // written to.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(TALLOWBOX, {QString::fromStdString(folder)});
    const int limit = static_cast<int>(std::chrono::milliseconds(kEventWait).count());
    ASSERT_TRUE(program.waitForStarted(limit));
    QByteArray output;
    // Output arrives in pieces. The limit applies to each wait for more, not to the whole loop,
    // which also ends when nothing more comes.
    while (!output.contains("entries") && program.waitForReadyRead(limit))
        output += program.readAll();
    EXPECT_TRUE(output.contains(QByteArray::fromStdString("Loading files for: " + folder + "\n")))
        << output.toStdString();
    EXPECT_TRUE(output.contains("We have 2 entries\n")) << output.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(limit));
    // A process killed by the signal's default action would count as a crash exit, so this shows
    // that the program caught SIGTERM and quit by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
} // namespace
