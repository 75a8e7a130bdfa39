// Start-up and the application's delegate: the launch steps in a fresh home (also without the Defaults
// resource), the registered defaults, the launch argument (a cartridge or a URL), the relink question, the
// network activity indicator, the size texts, and the executable started without an argument.
#include <QProcess>
#include <QThread>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/AppDelegate.h"
#include "app/ConnectionViewController.h"
#include "frontend/emulator_controller.h"
#include "platform/services/rating_prompt.h"
#include "platform/ui/navigation_controller.h"
#include "port/run.h"
#include "tests/app/app_fixture.h"
#include "tests/app/dropbox/fake_dropbox_session.h"

namespace
{
// Fixture for tests that run the launch steps in this process. The fake session is installed
// through the session factory, so a test holds the same object the delegate works with: it can
// script its answers before Start() and read what it recorded afterwards.
class Launch : public AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        session = std::make_shared<FakeDropboxSession>();
        // The lambda owns its own reference to the session, which lasts until TearDown() installs
        // an empty factory.
        AppDelegate::setSessionFactory([s = session] { return s; });
        // The request count is static and the indicator belongs to the shared application, so both
        // outlive a delegate and must be cleared for each test.
        AppDelegate::resetNetworkRequestCountForTests();
        tb::Application::Shared().SetNetworkActivityIndicatorVisible(false);
    }
    void TearDown() override
    {
        // The delegate is null when a test never called Start(). Otherwise the window gives up its
        // controllers while the delegate still exists.
        if (delegate && delegate->window())
            delegate->window()->SetRootViewController(nullptr);
        delegate.reset();
        AppTest::TearDown();
        AppDelegate::setSessionFactory({});
        DropboxSession::setSharedSession(nullptr);
    }
    // Runs the launch in its required order: defaults first, then the delegate, then the launch
    // call. The launch's answer is kept across Settle(), so a test can assert on it once the
    // screens have come to rest.
    bool Start(LaunchOptions options = {}, const tb::Bundle& bundle = tb::Bundle::Main())
    {
        AppDelegate::initialize(bundle);
        delegate = std::make_shared<AppDelegate>();
        bool result = delegate->didFinishLaunchingWithOptions(options);
        Settle();
        return result;
    }

    std::shared_ptr<FakeDropboxSession> session;
    std::shared_ptr<AppDelegate> delegate;
};
} // namespace

TEST_F(Launch, ShowsTheConnectionListInAFreshHome)
{
    ASSERT_TRUE(Start());
    auto nav = delegate->navigationController();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(delegate->window()->RootViewController(), nav);
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
    EXPECT_EQ(nav->TopViewController(), delegate->rootViewController());
    EXPECT_TRUE(delegate->rootViewController()->IsVisible());
    EXPECT_EQ(tb::Application::Shared().KeyWindow(), delegate->window().get());
    EXPECT_EQ(delegate->rootViewController()->tableView()->NumberOfSections(), 0);

    const tb::Tracker& tracker = tb::Tracker::shared();
    EXPECT_TRUE(tracker.isStarted());
    EXPECT_EQ(tracker.settings().dispatchSeconds, 10);
    EXPECT_TRUE(tracker.settings().reportUncaught);
    EXPECT_EQ(tracker.screens(), (std::vector<std::string>{"Connections"}));

    EXPECT_EQ(DropboxSession::sharedSession(), session);
    // The delegate serves as two interfaces; each cast picks the base that the session or the
    // network code holds, so like pointers are compared.
    EXPECT_EQ(session->delegate().get(), static_cast<DropboxSessionDelegate*>(delegate.get()));
    EXPECT_EQ(DropboxSession::networkRequestDelegate().get(), static_cast<DropboxNetworkRequestDelegate*>(delegate.get()));
    EXPECT_GE(tb::RatingPrompt::shared().useCount(), 1);
    EXPECT_EQ(tb::UserDefaults::Standard().ObjectForKey("DropboxAppKey"), "");
}

TEST_F(Launch, StartsWithoutTheDefaultsResource)
{
    // An empty folder stands in as the bundle, so there is no Defaults.json to find.
    TempHome emptyBundle;
    // The standard defaults are shared by the whole process: they are reset before the launch so
    // nothing registered earlier hides the absent resource, and again at the end for later tests.
    tb::UserDefaults::ResetStandard();
    ASSERT_TRUE(Start({}, tb::Bundle(emptyBundle.Path())));
    EXPECT_EQ(delegate->navigationController()->TopViewController(), delegate->rootViewController());
    EXPECT_EQ(tb::Tracker::shared().screens(), (std::vector<std::string>{"Connections"}));
    tb::UserDefaults::ResetStandard();
}

TEST_F(Launch, DefaultsResourceLeavesTheEmulatorSettingsAlone)
{
    std::ifstream in(std::string(TB_RESOURCES) + "/Defaults.json");
    const nlohmann::json registered = nlohmann::json::parse(in);
    ASSERT_TRUE(registered.is_object());
    for (auto it = registered.begin(); it != registered.end(); ++it)
    {
        // "Sound" is the sound switch's key, which the emulator owns; the resource must not supply
        // a value for it.
        EXPECT_NE(it.key(), "Sound");
        EXPECT_FALSE(it.key().starts_with("Vorm")) << it.key();
    }
    // The fallback is a JSON null, which equals no string, so a key absent from the resource fails
    // here too.
    for (const char* key : {"AnalyticsAccountId", "RatingStoreId", "DropboxAppKey"})
        EXPECT_EQ(registered.value(key, nlohmann::json()), "") << key << ": nothing is built in";
}

TEST_F(Launch, ArgumentIsAnOpenedURLUnlessItIsACartridge)
{
    // An argument that is not a cartridge goes to the session as a URL, and the list stays the
    // only screen.
    ASSERT_TRUE(Start({std::string("tallowbox-test://answer?code=1")}));
    EXPECT_EQ(session->openedUrls, (std::vector<std::string>{"tallowbox-test://answer?code=1"}));
    EXPECT_EQ(delegate->navigationController()->ViewControllers().size(), 1u);
    // Taken or not, the answer is yes.
    session->takesUrls = false;
    EXPECT_TRUE(delegate->handleOpenURL("x"));
    EXPECT_TRUE(delegate->openURL("y", "some.app", "note"));
    EXPECT_EQ(session->openedUrls.back(), "y");
}

TEST_F(Launch, CartridgeArgumentOpensTheEmulatorOverTheList)
{
    // A cartridge that cannot be read: the screen says so and goes back to the list.
    const std::string rom = home.Path() + "/Missing Game.SFC";
    ASSERT_TRUE(Start({rom}));
    auto nav = delegate->navigationController();
    // The list stays underneath, so there is a screen to go back to.
    ASSERT_EQ(nav->ViewControllers().size(), 2u);
    auto emulator = std::dynamic_pointer_cast<KPEmulatorController>(nav->TopViewController());
    ASSERT_NE(emulator, nullptr);
    EXPECT_EQ(emulator->RomFileName(), rom);
    EXPECT_TRUE(session->openedUrls.empty());
    // The load fails on the emulation thread, so the message arrives some time after Start() has
    // returned and has to be waited for.
    ASSERT_TRUE(PumpUntil([] { return !tb::ModalPanel::Shown().empty(); })) << "no message";
    tb::ModalPanel::Shown().back()->Press(0);
    // The stack can shrink before the animation is over, so both conditions must hold before the
    // bar and the top screen are checked.
    ASSERT_TRUE(PumpUntil([&] { return nav->ViewControllers().size() == 1 && !nav->IsTransitioning(); }));
    EXPECT_EQ(nav->TopViewController(), delegate->rootViewController());
    EXPECT_FALSE(nav->IsNavigationBarHidden());
    // HJRunRom clears this word only after it has released the run, so 0 means the failed start
    // left no thread at work.
    EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
}

TEST_F(Launch, RelinkQuestionAfterAnAuthorisationFailure)
{
    ASSERT_TRUE(Start());
    struct Case
    {
        int button;
        std::vector<std::string> relinked;
    };
    // Button 0 (Cancel) relinks nobody; button 1 (Relink) relinks the user whose authorisation
    // failed.
    const Case cases[] = {{0, {}}, {1, {"u1"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        // Both cases share one session, so the first case's record must not count for the second.
        session->relinkedUserIds.clear();
        session->failAuthorization("u1");
        EXPECT_EQ(delegate->relinkUserId(), "u1");
        auto shown = tb::ModalPanel::Shown();
        ASSERT_EQ(shown.size(), 1u);
        auto alert = std::dynamic_pointer_cast<tb::AlertView>(shown[0]);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->Title(), "Dropbox Session Ended");
        EXPECT_EQ(alert->Message(), "Do you want to relink?");
        EXPECT_EQ(alert->Buttons().titles, (std::vector<std::string>{"Cancel", "Relink"}));
        alert->Press(c.button);
        Settle();
        EXPECT_EQ(session->relinkedUserIds, c.relinked);
        // Either answer forgets the user. Relinking is also kept apart from a new link, whose
        // count stays 0.
        EXPECT_EQ(delegate->relinkUserId(), "");
        EXPECT_EQ(session->links, 0);
    }
}

TEST_F(Launch, ActivityIndicatorStaysOnWhileAnyRequestRuns)
{
    ASSERT_TRUE(Start());
    auto requests = DropboxSession::networkRequestDelegate();
    ASSERT_NE(requests, nullptr);
    const auto visible = [] { return tb::Application::Shared().IsNetworkActivityIndicatorVisible(); };
    EXPECT_FALSE(visible());
    requests->networkRequestStarted();
    EXPECT_TRUE(visible());
    requests->networkRequestStarted();
    // Two starts and one stop leave a count of 1. A plain on/off flag would already have gone dark
    // here.
    requests->networkRequestStopped();
    EXPECT_TRUE(visible()) << "the second request still runs";
    EXPECT_EQ(AppDelegate::networkRequestCount(), 1);
    requests->networkRequestStopped();
    EXPECT_FALSE(visible());
    EXPECT_EQ(AppDelegate::networkRequestCount(), 0);
}

TEST(SizeText, ThresholdsAndFormats)
{
    // Each unit takes over at 1023 of the one below, not 1024: 1022 prints as bytes, while 1023 /
    // 1024 = 0.99902 rounds to "1.00 KB". Likewise 1023 * 1024 = 1047552 is the first size in MB
    // (0.999), and one byte less still reads "1023.00 KB". Decimals grow with the unit: two,
    // three, four. GB is the last unit, so 2^50 bytes give 1048576 GB.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1022, "1022 B"},
        {1023, "1.00 KB"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1047551, "1023.00 KB"},
        {1047552, "0.999 MB"},
        {1048576, "1.000 MB"},
        {1072693247, "1023.000 MB"},
        {1072693248, "0.9990 GB"},
        {4294967295ull, "4.0000 GB"},
        {5ull << 30, "5.0000 GB"},
        {1ull << 50, "1048576.0000 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(AppDelegate::stringFromFileSize(bytes), text) << bytes;
}

TEST(SizeText, UsesAPointWhateverTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    // A German locale, made in a private folder when the system has none installed.
    TempHome locales;
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    {
        QProcess make;
        make.start("localedef", {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString(locales.Path() + "/de_DE.UTF-8")});
        ASSERT_TRUE(make.waitForFinished(60000));
        // The C library looks in LOCPATH for compiled locales, so it must be set before the second
        // attempt.
        setenv("LOCPATH", locales.Path().c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "no German locale";
    }
    // Proves that the locale really changes printf output; without this the size checks could pass
    // under a locale that uses a point.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%1.2f", 1.0);
    EXPECT_STREQ(printed, "1,00") << "the locale writes a decimal comma";
    EXPECT_EQ(AppDelegate::stringFromFileSize(1024), "1.00 KB");
    EXPECT_EQ(AppDelegate::stringFromFileSize(5ull << 30), "5.0000 GB");
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
}

TEST(Executable, WithoutAnArgumentShowsTheListUntilAskedToQuit)
{
    TempHome home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets Qt run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TALLOWBOX_HOME", QString::fromStdString(home.Path()));
    env.insert("TALLOWBOX_RESOURCES", TB_RESOURCES);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(TALLOWBOX, {});
    // QProcess takes its time limits as an int in milliseconds.
    const int limit = static_cast<int>(std::chrono::milliseconds(kEventWait).count());
    ASSERT_TRUE(program.waitForStarted(limit));
    // Up once its main loop has turned: the rating prompt has counted one use in the user defaults of that
    // home.
    const std::string defaults = home.Path() + "/config/defaults.json";
    // Waiting 10 ms for the program between looks at the file paces the loop and also notices an
    // early exit, which the state check below reports with the program's output.
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(defaults).find("RatingUseCount") != std::string::npos; },
                          kEventWait, [&] { program.waitForFinished(10); }));
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(limit));
    // An unhandled SIGTERM would count as a crash exit. A normal exit with code 0 shows that the
    // program caught the signal and ended by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

}
