// The usage tracker with its tracked screens, the rating prompt's counters, the system log, other programs
// and the in-memory secret store that tests use in place of the keychain.
#include <QDesktopServices>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/services/dispatch.h"
#include "platform/services/external_programs.h"
#include "platform/services/notification_center.h"
#include "platform/services/rating_prompt.h"
#include "platform/services/secret_store.h"
#include "platform/services/system_log.h"
#include "platform/services/tracker.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

// runProgram takes its limit as a plain int of milliseconds, so the shared event wait is converted
// once here.
constexpr int kWaitMs = static_cast<int>(std::chrono::milliseconds(kEventWait).count());

namespace
{
// The name is set in the constructor, so it is in place before the controller can appear on any
// window.
class Screen : public tb::TrackedViewController
{
  public:
    explicit Screen(const std::string& name) { setScreenName(name); }
};

// The tracker is one object for the whole process, so it is reset on both sides of each test:
// before, to drop what another suite left, and after, so that neither settings nor recorded
// screens reach the next one.
class TrackerTest : public ::testing::Test
{
  protected:
    void SetUp() override { tb::Tracker::shared().reset(); }
    void TearDown() override { tb::Tracker::shared().reset(); }
};
} // namespace

TEST_F(TrackerTest, StartRecordsItsSettingsOnly)
{
    // The three arguments are read back below as accountId, dispatchSeconds and reportUncaught.
    tb::startTracker("UA-TEST-1", 10, false);
    const auto& t = tb::Tracker::shared();
    EXPECT_TRUE(t.isStarted());
    EXPECT_EQ(t.settings().accountId, "UA-TEST-1");
    EXPECT_EQ(t.settings().dispatchSeconds, 10);
    EXPECT_FALSE(t.settings().reportUncaught);
    // Starting is not itself a screen: the list fills only as controllers appear.
    EXPECT_TRUE(t.screens().empty());
}

TEST_F(TrackerTest, ScreensAreRecordedEachTimeTheyAppear)
{
    // Before the tracker starts nothing is recorded.
    tb::Tracker::shared().trackScreen("Early");
    // "Early" was sent before this call and is missing from the list expected at the end, so early
    // screens are dropped, not queued until the start.
    tb::startTracker("UA-TEST-1", 10, false);

    auto window = tb::Make<tb::Window>(tb::Rect(0, 0, 768, 1024));
    auto root = std::make_shared<Screen>("Connections");
    auto nav = tb::Make<tb::NavigationController>(root);
    window->SetRootViewController(nav);
    // Showing the window makes the root controller appear, which gives the first "Connections".
    window->MakeKeyAndVisible();
    // Each round adds two records, "File Options" on the push and "Connections" when the pop
    // uncovers the root again: 1 + 2 * 2 = 5 entries in all.
    for (int i = 0; i < 2; i++)
    {
        nav->PushViewController(std::make_shared<Screen>("File Options"), false);
        nav->PopViewController(false);
    }
    // An empty name leaves no record: this push makes a sixth appearance, yet the list still has
    // five entries.
    auto unnamed = std::make_shared<Screen>("");
    nav->PushViewController(unnamed, false);
    // Work that the transitions may have queued for the main thread has to run before the list is
    // compared.
    tb::DrainMainQueue();
    EXPECT_EQ(tb::Tracker::shared().screens(),
              (std::vector<std::string>{"Connections", "File Options", "Connections", "File Options", "Connections"}));
}

TEST(TrackerDeathTest, UncaughtExceptionsWriteTheirReason)
{
    // The threadsafe style starts the test program afresh for the dying child instead of only
    // forking, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process alone, so the tracker of this process is not started.
    // The exception leaves the thread's function, which ends in std::terminate, so join() never
    // returns; the test then matches the child's standard error against the text.
    EXPECT_DEATH(
        {
            tb::startTracker("UA-TEST-1", 10, true);
            std::thread([] { throw std::runtime_error("Cannot call 'cancel' method of base class"); }).join();
        },
        "Uncaught exception: Cannot call 'cancel' method of base class");
}

namespace
{
// Members are built in the order written, after the base's home: defaults needs the home's path
// and prompt needs the address of defaults. Reordering them would hand out objects not yet built.
class RatingTest : public TempHomeTest
{
  protected:
    // The prompt's clock, in seconds. The lambda below reads it through this, so a test moves time
    // by changing the number, without waiting.
    double now = 1.7e9;
    tb::UserDefaults defaults{home.Path() + "/defaults.json"};
    tb::RatingPrompt prompt{&defaults, [this] { return now; }};
};
} // namespace

TEST_F(RatingTest, DueAtTheFifteenthUseAfterFiveDaysLoggedOnce)
{
    // Five days and fifteen uses; both have to be reached before the prompt is due.
    prompt.configure(5, 15, "store-id");
    CaptureOutput capture;
    // After the fifth pass the clock is 5 * 86400 seconds past the first use, so from there on
    // only the use count holds the prompt back.
    for (int use = 1; use <= 14; use++)
    {
        prompt.appLaunched();
        now += 86400; // a day between uses: the days are reached long before the uses
        EXPECT_FALSE(prompt.isDue()) << use;
    }
    prompt.appLaunched();
    EXPECT_TRUE(prompt.isDue());
    // Two launches after the prompt fell due still count, 14 + 1 + 2 = 17, but must not log again.
    prompt.appLaunched();
    prompt.appLaunched();
    EXPECT_EQ(prompt.useCount(), 17);
    std::string log = capture.Err();
    // The whole captured text is compared, so a second line or any other message would fail the
    // test too.
    EXPECT_EQ(log, "Rating prompt due\n");
}

TEST_F(RatingTest, UsesAloneAreNotEnough)
{
    prompt.configure(5, 15, "store-id");
    // All thirty launches happen at the same instant: twice the uses needed, but no days.
    for (int use = 1; use <= 30; use++)
        prompt.appLaunched();
    EXPECT_FALSE(prompt.isDue());
    // One second short of five days, 431999 of 432000 seconds.
    now += 5 * 86400 - 1;
    EXPECT_FALSE(prompt.isDue());
    // The limit itself counts as reached. No launch happens in between, so isDue has to look at
    // the clock when it is asked.
    now += 1;
    EXPECT_TRUE(prompt.isDue());
}

TEST_F(RatingTest, CountersLiveInTheDefaults)
{
    prompt.configure(5, 15, "store-id");
    prompt.appLaunched();
    // The gap makes the first use's date differ from the second's, so the check below can tell
    // which one was stored.
    now += 100;
    prompt.appLaunched();
    EXPECT_EQ(defaults.IntegerForKey("RatingUseCount"), 2);
    EXPECT_EQ(defaults.DoubleForKey("RatingFirstUseDate"), 1.7e9); // the first use only
    // The second store reads the file, so the counters must be on disk before it is opened.
    ASSERT_TRUE(defaults.Synchronize());

    // A later run goes on counting.
    tb::UserDefaults again(home.Path() + "/defaults.json");
    // Six days on, the five days are already met. With the limit lowered to 3 and two uses stored,
    // one more launch makes it due, which would fail had the count begun again at zero.
    tb::RatingPrompt later(&again, [this] { return now + 6 * 86400; });
    later.configure(5, 3, "store-id");
    EXPECT_FALSE(later.isDue());
    later.appLaunched();
    EXPECT_TRUE(later.isDue());
    // Unconfigured, it is never due.
    tb::RatingPrompt unset(&again, [this] { return now + 60 * 86400; });
    // The store holds three uses by now and the clock stands sixty days on; only the call to
    // configure is lacking.
    EXPECT_FALSE(unset.isDue());
}

TEST(SystemLog, OneLineEachOnStandardError)
{
    CaptureOutput capture;
    tb::systemLog("FTPFileLoader - Using cached file.");
    // A line break inside the text comes out as a space, so one call stays one line in the log.
    tb::systemLog("Going to dlete: /a\nb");
    // Empty text still gives a line of its own, hence the second line break at the end of the
    // expected output.
    tb::systemLog("");
    EXPECT_EQ(capture.Err(), "FTPFileLoader - Using cached file.\nGoing to dlete: /a b\n\n");
}

TEST(ExternalPrograms, ArgumentsReachTheProgramAsTheyStand)
{
    TempHome home;
    tb::DesktopPrograms programs;
    // This file would come into being only if a shell ran the $(touch ...) argument.
    std::string marker = home.Path() + "/touched";
    // Text that a shell would act on is only text.
    tb::ProgramResult r = programs.runProgram("/bin/echo", {"a b", "$(touch " + marker + ")", ";", "*"}, kWaitMs);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    // echo joins its arguments with single spaces, so a bare "*" and ";" in the output show that
    // nothing expanded or split them.
    EXPECT_EQ(r.output, "a b $(touch " + marker + ") ; *\n");
    EXPECT_FALSE(fs::exists(marker));

    // Here the shell is the program asked for, so it does act on its text. Its standard error is
    // kept apart from its output, and its exit status is handed on.
    r = programs.runProgram("/bin/sh", {"-c", "echo oops >&2; exit 3"}, kWaitMs);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.errors, "oops\n");
}

TEST(ExternalPrograms, FailuresAreTold)
{
    tb::DesktopPrograms programs;
    tb::ProgramResult missing = programs.runProgram("/nonexistent/program", {}, kWaitMs);
    EXPECT_FALSE(missing.started);

    // One limit covers the start and the run: a start that a busy machine makes late is tried again with a
    // longer one.
    tb::ProgramResult slow;
    // The limits run 200, 400, 800 and so on up to kWaitMs, stopping at the first try that starts.
    // The sleep of 600 seconds is there to outlast the limit, so a try that starts has to end as
    // timed out.
    for (int limit = 200; !slow.started && limit <= kWaitMs; limit *= 2)
        slow = programs.runProgram("/bin/sleep", {"600"}, limit);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timedOut);

    // $$ is the shell's own process number and signal 9 cannot be caught, so the program ends by a
    // signal rather than by exiting.
    tb::ProgramResult killed = programs.runProgram("/bin/sh", {"-c", "kill -9 $$"}, kWaitMs);
    EXPECT_TRUE(killed.crashed);

    // Only web and mail addresses are handed on: a server's text must not start other handlers.
    for (const char* refused : {"not a url", "", "file:///etc/passwd", "javascript:alert(1)", "ssh://host",
                                "/etc/passwd"})
        EXPECT_FALSE(programs.openUrl(refused)) << refused;
}

// Runs the main thread's event loop until done holds; false after kEventWait.
bool RunUntil(const std::function<bool()>& done)
{
    // Answers arrive through the main thread's queue, and nothing else runs that queue in a test,
    // so the wait has to drain it itself. The 2 ms sleep keeps the loop from spinning.
    return WaitUntil(done, kEventWait, [] {
        tb::DrainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

TEST(ExternalPrograms, ProgramsRunWithoutWaitingAndAnswerOnTheEventLoop)
{
    struct Case
    {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        // 5000 ms leaves room for programs that end at once; the 200 ms case pairs with a 30
        // second sleep, so it must run out.
        int limitMs;
        // Filled in the order started, timedOut, crashed, exitCode, output, errors. The exit code
        // is -1 whenever the program did not exit by itself, and a program stopped for its time
        // limit counts as timed out, not as crashed.
        tb::ProgramResult expected;
    } cases[] = {
        {"ends", "/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, 5000, {true, false, false, 3, "out\n", "err\n"}},
        {"missing", "/nonexistent/program", {}, 5000, {false, false, false, -1, "", ""}},
        {"too slow", "/bin/sleep", {"30"}, 200, {true, true, false, -1, "", ""}},
        {"killed", "/bin/sh", {"-c", "kill -9 $$"}, 5000, {true, false, true, -1, "", ""}},
    };
    tb::DesktopPrograms programs;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int answers = 0;
        tb::ProgramResult got;
        programs.runProgramAsync(c.program, c.arguments, c.limitMs, [&](const tb::ProgramResult& r) {
            ++answers;
            got = r;
        });
        ASSERT_TRUE(RunUntil([&] { return answers > 0; }));
        // Drained once more so that a second answer already queued would be counted before the
        // check for exactly one.
        tb::DrainMainQueue();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(got.started, c.expected.started);
        EXPECT_EQ(got.timedOut, c.expected.timedOut);
        EXPECT_EQ(got.crashed, c.expected.crashed);
        EXPECT_EQ(got.exitCode, c.expected.exitCode);
        EXPECT_EQ(got.output, c.expected.output);
        EXPECT_EQ(got.errors, c.expected.errors);
    }
}

// The desktop's opener is heard out: xdg-open failing (no browser) is a URL nobody took.
TEST(ExternalPrograms, OpeningAUrlWithoutWaitingHearsWhetherTheOpenerTookIt)
{
    TempHome home;
    const std::string bin = home.Path() + "/bin";
    fs::create_directories(bin);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    tb::DesktopPrograms programs;
    for (int status : {0, 3})
    {
        SCOPED_TRACE(status);
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. The second round truncates and replaces the first one's script.
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit " << status << "\n";
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        // Empty means no answer yet, which a plain bool could not tell from a refusal.
        std::optional<bool> taken;
        programs.openUrlAsync("https://example.com/a?b=c", [&](bool t) { taken = t; });
        ASSERT_TRUE(RunUntil([&] { return taken.has_value(); }));
        EXPECT_EQ(*taken, status == 0);
    }
    for (const char* refused : {"file:///etc/passwd", "not a url"})
    {
        std::optional<bool> taken;
        programs.openUrlAsync(refused, [&](bool t) { taken = t; });
        // Checked without running the event loop: a refused address has to be answered before
        // openUrlAsync returns.
        EXPECT_EQ(taken, std::optional<bool>(false)) << refused;
    }
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(ExternalPrograms, OpenUrlReachesTheDesktopBrowser)
{
    // xdg-open outside a known desktop hands the URL to $BROWSER: a script that writes down what it got.
    TempHome home;
    std::string got = home.Path() + "/got";
    // The script writes to a ".part" file and then renames it, so once the final name exists its
    // content is whole and can be read without a race.
    std::string browser = home.WriteFile("browser", "#!/bin/sh\nprintf '%s' \"$1\" > '" + got + ".part' && mv '" +
                                                        got + ".part' '" + got + "'\n");
    ASSERT_EQ(chmod(browser.c_str(), 0700), 0);
    // No desktop is found (not even through the session bus), so that a developer's own browser never opens.
    const char* names[] = {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                           "GNOME_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS"};
    // Values are copied into strings because a pointer from getenv may not outlive a later setenv
    // or unsetenv.
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : names)
        if (const char* v = getenv(name))
            saved.emplace_back(name, v);
    for (const char* name : names)
        unsetenv(name);
    setenv("BROWSER", browser.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallowbox-no-bus", 1);
    tb::DesktopPrograms programs;
    EXPECT_TRUE(programs.openUrl("https://example.com/a?b=c&d=e f"));
    // openUrl may return before the script has written its file, so the file is waited for.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(got); }));
    // Only the space is changed, to %20; the "?", "=" and "&" of the query arrive as given.
    EXPECT_EQ(ReadWholeFile(got), "https://example.com/a?b=c&d=e%20f");
    // Everything is unset first, so a variable that did not exist before the test is left unset
    // rather than keeping the test's value.
    for (const char* name : names)
        unsetenv(name);
    for (const auto& [name, value] : saved)
        setenv(name, value.c_str(), 1);
}

TEST(ExternalPrograms, TestsInstallTheirOwn)
{
    // Records the addresses and takes each one, so code that opens URLs can be tested without
    // starting a program.
    struct Fake : tb::ExternalPrograms
    {
        std::vector<std::string> urls;
        bool openUrl(const std::string& url) override
        {
            urls.push_back(url);
            return true;
        }
        tb::ProgramResult runProgram(const std::string&, const std::vector<std::string>&, int) override { return {}; }
    };
    auto fake = std::make_shared<Fake>();
    // The test keeps its own pointer to read the recorded URLs afterwards.
    tb::ExternalPrograms::setShared(fake);
    EXPECT_TRUE(tb::ExternalPrograms::shared().openUrl("mailto:someone@example.com"));
    EXPECT_EQ(fake->urls, std::vector<std::string>{"mailto:someone@example.com"});
    // Null brings the desktop's own programs back, as the cast below checks; otherwise later tests
    // would go on talking to the fake.
    tb::ExternalPrograms::setShared(nullptr);
    EXPECT_NE(dynamic_cast<tb::DesktopPrograms*>(&tb::ExternalPrograms::shared()), nullptr);
}

TEST(MemorySecretStore, KeepsTextsByKey)
{
    tb::MemorySecretStore store;
    EXPECT_TRUE(store.available());
    EXPECT_EQ(store.read("A").status, tb::SecretStatus::NotFound);
    EXPECT_TRUE(store.write("A", "first"));
    EXPECT_TRUE(store.write("A", "second"));
    EXPECT_TRUE(store.write("B", "p\xc3\xa4ss"));
    tb::SecretRead a = store.read("A");
    EXPECT_EQ(a.status, tb::SecretStatus::Found);
    EXPECT_EQ(a.text, "second");
    // Removing "A" must leave "B" as it was, which is read again below.
    EXPECT_TRUE(store.remove("A"));
    EXPECT_TRUE(store.remove("A")); // nothing left is no failure
    EXPECT_EQ(store.read("A").status, tb::SecretStatus::NotFound);
    EXPECT_EQ(store.read("B").text, "p\xc3\xa4ss");
    // An empty key is refused even though the store is available.
    EXPECT_FALSE(store.write("", "x"));
}

TEST(MemorySecretStore, UnavailableRefusesEverythingAndTellsOnce)
{
    tb::MemorySecretStore store;
    ASSERT_TRUE(store.write("A", "secret"));
    // Its address also serves as the observer's identity, for adding and for removing.
    int told = 0;
    std::string title, message;
    tb::NotificationCenter::Default().AddObserver(&told, tb::kSecretStoreUnavailableNotification,
                                                  [&](const tb::Notification& n) {
                                                      told++;
                                                      // any_cast throws unless the value was stored as
                                                      // exactly std::string, so a poster that put in a
                                                      // character pointer would fail here.
                                                      title = std::any_cast<std::string>(n.userInfo.at("title"));
                                                      message = std::any_cast<std::string>(n.userInfo.at("message"));
                                                  });
    store.makeUnavailable();
    EXPECT_FALSE(store.available());
    EXPECT_FALSE(store.write("A", "new"));
    EXPECT_EQ(store.read("A").status, tb::SecretStatus::Unavailable);
    // The text stored before the service went away is not handed out with the status.
    EXPECT_EQ(store.read("A").text, "");
    EXPECT_FALSE(store.remove("A"));
    // The handler refers to this function's locals and the centre outlives them, so it has to be
    // removed before the test returns.
    tb::NotificationCenter::Default().RemoveObserver(&told);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(title, "Passwords not remembered");
    EXPECT_EQ(message, "No keyring service is available, so passwords are kept only until Tallowbox quits.");
    // Neither the earlier "secret" nor the refused "new" is held any longer.
    EXPECT_EQ(store.size(), 0u);
}

TEST(MemorySecretStore, TestsInstallItAsTheSharedStore)
{
    auto fake = std::make_shared<tb::MemorySecretStore>();
    tb::SecretStore::setShared(fake);
    EXPECT_TRUE(tb::SecretStore::shared().write("K", "v"));
    EXPECT_EQ(fake->read("K").text, "v");
    // Takes the fake out again, so the next test does not find its contents in the shared store.
    tb::SecretStore::setShared(nullptr);
}
