// The services: user defaults on disk, the notification centre, the bundle's texts, images and
// interface files, timers on the injectable clock, and main-thread dispatch with weak targets.
#include <QPushButton>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <thread>

#include "platform/services/bundle.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_file.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace
{
// Each test gets a temporary home of its own, and the standard store, which outlives a single
// test, is dropped after it.
class DefaultsTest : public ::testing::Test
{
  protected:
    // TearDown runs before the fixture's members are destroyed, so the standard store goes while
    // its folder still exists.
    void TearDown() override { tb::UserDefaults::ResetStandard(); }
    TempHome home;
};

TEST_F(DefaultsTest, StoredValuesOutrankRegisteredOnesAndSurviveAReload)
{
    // Makes sure Standard() is opened afresh under this test's home rather than reused from an
    // earlier test.
    tb::UserDefaults::ResetStandard();
    auto& d = tb::UserDefaults::Standard();
    EXPECT_EQ(d.Path(), home.Path() + "/config/defaults.json");
    d.RegisterDefaults({{"Sound", true}, {"VormFrameskipValue", 0}, {"VormSmoothScaling", false}});
    EXPECT_TRUE(d.BoolForKey("Sound"));
    // A registered value answers a read but does not count as stored.
    EXPECT_FALSE(d.HasStoredObject("Sound"));
    d.SetBool("Sound", false);
    d.SetInteger("VormFrameskipValue", 3);
    // 0 and 255 check that arbitrary bytes survive the trip through a text file.
    d.SetData("ConnectionItems", {0, 1, 2, 255});
    EXPECT_FALSE(d.BoolForKey("Sound"));
    ASSERT_TRUE(d.Synchronize());

    tb::UserDefaults again(d.Path());
    // "Sound" is registered as true once more, but the false read from the file has to win.
    again.RegisterDefaults({{"Sound", true}, {"VormSmoothScaling", false}, {"Missing", "x"}});
    EXPECT_FALSE(again.BoolForKey("Sound"));
    EXPECT_EQ(again.IntegerForKey("VormFrameskipValue"), 3);
    EXPECT_EQ(again.DataForKey("ConnectionItems"), (std::vector<uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(again.StringForKey("Missing"), "x"); // only registered
    EXPECT_TRUE(again.ObjectForKey("Nothing").is_null());
    // Removing a stored value uncovers the registered one.
    again.RemoveObject("Sound");
    EXPECT_TRUE(again.BoolForKey("Sound"));
}

TEST_F(DefaultsTest, TheFileIsPrivateWhateverTheUmask)
{
    // umask can only be read by setting it, and it belongs to the whole process, so the old value
    // is kept and put back at the end.
    const mode_t saved = umask(0);
    // A file created with the usual 0666 would become 0644 under the first mask and stay 0666
    // under the second; both must give 0600.
    for (mode_t mask : {022, 000})
    {
        SCOPED_TRACE(mask);
        umask(mask);
        // Each mask gets a file name of its own, so the file is newly created and cannot inherit
        // the mode from the round before.
        tb::UserDefaults d(home.Path() + "/config/defaults-" + std::to_string(mask) + ".json");
        d.SetBool("Sound", true);
        ASSERT_TRUE(d.Synchronize());
        struct stat st{};
        ASSERT_EQ(stat(d.Path().c_str(), &st), 0);
        // The mask 07777 cuts off the file type and leaves the permission bits, the special ones
        // included.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    umask(saved);
}

// The store's file as the user is told of it (an alert names it): the home folder written "~".
TEST_F(DefaultsTest, TheStoreIsNamedAsTheUserFindsIt)
{
    // Read before the loop changes the environment.
    const std::string tallowboxHome = home.Path();
    // An empty optional records that a variable was not set, which differs from being set to an
    // empty text.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"TALLOWBOX_HOME", "HOME", "XDG_CONFIG_HOME"})
        saved.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    struct Case
    {
        // An empty optional means the variable is unset for that row. The rows check that
        // TALLOWBOX_HOME outranks the rest, that ~/.config is used without XDG_CONFIG_HOME, that a
        // slash at the end of HOME does no harm, and that HOME must match whole folder names:
        // ".../m" is a prefix of ".../me/cfg" as text, yet the path is not written "~e/cfg".
        std::optional<std::string> root, homeFolder, xdgConfig;
        std::string shown;
    } cases[] = {
        {tallowboxHome, "/nonexistent-home", std::nullopt, tallowboxHome + "/config/defaults.json"},
        {std::nullopt, tallowboxHome + "/me", std::nullopt, "~/.config/tallowbox/defaults.json"},
        {std::nullopt, tallowboxHome + "/me/", tallowboxHome + "/me/cfg", "~/cfg/tallowbox/defaults.json"},
        {std::nullopt, tallowboxHome + "/m", tallowboxHome + "/me/cfg",
         tallowboxHome + "/me/cfg/tallowbox/defaults.json"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown);
        for (auto [name, value] :
             {std::pair{"TALLOWBOX_HOME", c.root}, {"HOME", c.homeFolder}, {"XDG_CONFIG_HOME", c.xdgConfig}})
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        // Drops a store opened under the previous row's environment, so the path is worked out
        // from this row's.
        tb::UserDefaults::ResetStandard();
        EXPECT_EQ(tb::UserDefaults::StandardDisplayPath(), c.shown);
    }
    for (const auto& [name, value] : saved)
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
}

TEST_F(DefaultsTest, ReadingAcrossKinds)
{
    tb::UserDefaults d(home.Path() + "/d.json");
    struct Case
    {
        // One stored value and what each reader makes of it. 2.5 is cut to 2, "12abc" gives its
        // leading 12, "YES" is true but 0 as a number, and a stored true gives 1 but no text. Null
        // reads like a key that is not there.
        nlohmann::json value;
        bool asBool;
        int64_t asInteger;
        std::string asString;
    };
    const Case cases[] = {
        {true, true, 1, ""}, {0, false, 0, "0"}, {7, true, 7, "7"}, {2.5, true, 2, "2.5"},
        {"YES", true, 0, "YES"}, {"12abc", true, 12, "12abc"}, {"no", false, 0, "no"}, {nullptr, false, 0, ""},
    };
    for (const Case& c : cases)
    {
        d.SetObject("k", c.value);
        EXPECT_EQ(d.BoolForKey("k"), c.asBool) << c.value;
        EXPECT_EQ(d.IntegerForKey("k"), c.asInteger) << c.value;
        EXPECT_EQ(d.StringForKey("k"), c.asString) << c.value;
        // None of these kinds turns into bytes, not even the strings.
        EXPECT_FALSE(d.DataForKey("k")) << c.value;
    }
}

TEST_F(DefaultsTest, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    std::string path = home.WriteFile("config/defaults.json", "{ not json");
    tb::UserDefaults d(path);
    // Opening a broken file does not stop the store from working; the trouble is only reported
    // through LoadError.
    EXPECT_FALSE(d.LoadError().empty());
    EXPECT_EQ(ReadWholeFile(path + ".corrupt"), "{ not json");
    // This write puts a good file at the original path, and the copy set aside must come through
    // it unchanged.
    d.SetBool("Sound", true);
    ASSERT_TRUE(d.Synchronize());
    EXPECT_EQ(ReadWholeFile(path + ".corrupt"), "{ not json");
    EXPECT_TRUE(tb::UserDefaults(path).BoolForKey("Sound"));
}

TEST_F(DefaultsTest, AFailedWriteIsReportedAndTriedAgainLater)
{
    std::string path = home.Path() + "/config/defaults.json";
    tb::UserDefaults d(path);
    d.SetInteger("a", 1);
    ASSERT_TRUE(d.Synchronize());
    // A folder in the file's place: the new file cannot be put there, whoever runs the test.
    fs::remove(path);
    // A file cannot be renamed over a folder, least of all one with something in it. Taking away
    // write permission would not do, since root ignores it.
    fs::create_directories(path + "/in-the-way");
    d.SetInteger("a", 2);
    EXPECT_FALSE(d.Synchronize());
    EXPECT_TRUE(fs::is_directory(path));
    // The one entry is the folder in the way, so the failed write left no temporary file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.Path() + "/config"), fs::directory_iterator()), 1);
    fs::remove_all(path);
    // No value was set since the failure: the failed call must have kept the change marked as
    // unsaved, or this would succeed without writing the 2.
    EXPECT_TRUE(d.Synchronize()); // still marked, written now
    EXPECT_EQ(tb::UserDefaults(path).IntegerForKey("a"), 2);
}

TEST(NotificationCenter, DeliversByNameAndSenderAndStopsAfterRemoval)
{
    tb::NotificationCenter center;
    // The counters' addresses are the observers' identities, and those of the two integers below
    // are the senders'.
    int a = 0, b = 0, any = 0;
    int senderA = 0, senderB = 0;
    center.AddObserver(&a, "VormSettingsChanged", [&](const tb::Notification&) { ++a; });
    // With a sender given, only that sender's posts arrive: of the two posts below, a hears both
    // and b only the second.
    center.AddObserver(&b, "VormSettingsChanged", [&](const tb::Notification&) { ++b; }, &senderB);
    center.AddObserver(&any, "Other", [&](const tb::Notification& n) { any += std::any_cast<int>(n.userInfo.at("n")); });
    center.Post("VormSettingsChanged", &senderA);
    center.Post("VormSettingsChanged", &senderB);
    center.Post(tb::Notification{"Other", nullptr, {{"n", 5}}});
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(any, 5);
    // Removal by name ends this one subscription; the call without a name further down drops the
    // observer altogether.
    center.RemoveObserver(&a, "VormSettingsChanged");
    center.Post("VormSettingsChanged", &senderB);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    center.RemoveObserver(&b);
    EXPECT_EQ(center.ObserverCount("VormSettingsChanged"), 0u);
}

TEST(NotificationCenter, AnObserverRemovedByAnEarlierHandlerIsNotCalled)
{
    tb::NotificationCenter center;
    int second = 0;
    // The first handler runs while the post is still being delivered. Post therefore has to check
    // that an observer is still registered when its turn comes, not work through a list taken at
    // the start.
    center.AddObserver(&center, "n", [&](const tb::Notification&) { center.RemoveObserver(&second); });
    center.AddObserver(&second, "n", [&](const tb::Notification&) { ++second; });
    center.Post("n");
    EXPECT_EQ(second, 0);
}

TEST(Bundle, TextsImagesAndInterfaceFilesByName)
{
    tb::Bundle& b = tb::Bundle::Main();
    EXPECT_EQ(b.LocalizedString("MENU"), "Menu");
    EXPECT_EQ(b.LocalizedString("Connecting"), "Connecting"); // no entry: the key stands
    // A fallback, when one is given, stands in for a missing entry instead of the key.
    EXPECT_EQ(b.LocalizedString("X", "fallback"), "fallback");
    // An unknown table is no error: with an empty fallback the key comes back, "MENU" and not
    // "Menu".
    EXPECT_EQ(b.LocalizedString("MENU", "", "Missing"), "MENU");
    double scale = 0;
    // The last argument receives the scale of the file that was found, which the caller needs to
    // turn pixels into points.
    EXPECT_TRUE(b.ImagePath("folder.png", 1, &scale));
    EXPECT_EQ(scale, 1);
    // The name may also be given without its extension.
    auto twice = b.ImagePath("folder", 2, &scale);
    ASSERT_TRUE(twice);
    EXPECT_EQ(scale, 2);
    EXPECT_FALSE(b.ImagePath("pdf.png", 1, &scale));
    EXPECT_TRUE(tb::Image::Named("pdf.png").IsNull());
    tb::Image folder = tb::Image::Named("folder.png");
    ASSERT_FALSE(folder.IsNull());
    EXPECT_EQ(folder.GetSize(), (tb::Size{16, 12})); // in points at either scale
    EXPECT_TRUE(b.HasInterfaceFile("TestFormViewController"));
    EXPECT_FALSE(b.HasInterfaceFile("exe_ExtensionViewController"));
    // Names from outside (file extensions) cannot climb out of the folder.
    EXPECT_FALSE(b.HasInterfaceFile("../ui/TestFormViewController"));
    EXPECT_FALSE(b.PathForResource("..", "", "ui"));
}

// Adds nothing to UiTest; it gives these tests a suite name of their own, with the base's clock
// and window.
class InterfaceTest : public UiTest
{
};

TEST_F(InterfaceTest, AControllerLoadsItsViewsByName)
{
    auto c = std::make_shared<tb::ViewController>("TestFormViewController");
    auto v = c->GetView();
    EXPECT_EQ(v->Frame(), tb::Rect(0, 0, 320, 480));
    EXPECT_EQ(v->BackgroundColor(), tb::Color::White());
    auto label = c->Outlet<tb::Label>("titleLabel");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->Text(), "Connections");
    EXPECT_EQ(label->Frame(), tb::Rect(20, 10, 280, 30));
    auto table = c->Outlet<tb::TableView>("tableView");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Style(), tb::TableViewStyle::Grouped);
    EXPECT_EQ(table->Tag(), 5);
    // The same object is reached by outlet name and by tag.
    EXPECT_EQ(v->ViewWithTag(5), table);
    EXPECT_EQ(c->Outlet<tb::TextField>("nameField")->Placeholder(), "Name");
    EXPECT_FALSE(c->Outlet<tb::TextField>("titleLabel")); // the wrong class gives nothing
    // A Qt widget of the file is shown inside a view of its own.
    auto host = c->Outlet<tb::View>("plainButton");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->Frame(), tb::Rect(230, 440, 80, 30));
    EXPECT_TRUE(host->Widget()->findChild<QPushButton*>());
    // Bar button items have a lookup of their own, apart from the one for views.
    auto add = c->ItemOutlet("addButton");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->SystemItem(), tb::BarButtonSystemItem::Add);
    // Subviews keep the file's order; a resize follows the masks.
    EXPECT_EQ(v->Subviews().size(), 4u);
    v->SetFrame(tb::Rect(0, 0, 400, 600));
    // The view grew from 320 by 480 to 400 by 600. The table fills the new width and stays 50
    // below the top, and its height of 500 leaves 600 - 50 - 500 = 50 beneath it.
    EXPECT_EQ(table->Frame(), tb::Rect(0, 50, 400, 500));
}

TEST_F(InterfaceTest, AMissingFileIsReportedAbsentAndTheScreenStartsEmpty)
{
    EXPECT_FALSE(tb::LoadInterfaceFile("zzz_ExtensionViewController"));
    // A controller whose file is missing still gets a view, only without subviews, so callers need
    // not check for null.
    auto c = std::make_shared<tb::ViewController>("zzz_ExtensionViewController");
    EXPECT_TRUE(c->GetView()->Subviews().empty());
}

TEST_F(InterfaceTest, RepeatingTimersKeepTheirBeatAndSkipWhatWasMissed)
{
    std::vector<double> fired;
    double start = clock.Now();
    auto t = tb::Timer::Scheduled(0.1, true, [&](tb::Timer&) { fired.push_back(clock.Now() - start); });
    // Beats fall due at 0.1, 0.2 and 0.3; the next, at 0.4, is still ahead.
    clock.Advance(0.35);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_NEAR(fired[2], 0.3, 1e-9);
    fired.clear();
    // Fired by hand at 0.35, between two beats: the handler runs once and the next beat stays at
    // 0.4 instead of moving to 0.45.
    t->Fire();
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_NEAR(t->FireTime() - start, 0.4, 1e-9); // firing out of turn keeps the schedule
    t->Invalidate();
    // A full second would hold about ten beats, so any left after Invalidate would show.
    clock.Advance(1);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_FALSE(t->IsValid());
}

TEST_F(InterfaceTest, DelaysRunOnceAndATimerMayStopItself)
{
    int once = 0, ticks = 0;
    tb::Timer::After(1.0, [&] { ++once; });
    // The handle that Scheduled returns is not kept, so the timer has to stay alive without it. It
    // stops itself from inside its own handler at the third tick, at 0.75 seconds.
    tb::Timer::Scheduled(0.25, true, [&](tb::Timer& t) {
        if (++ticks == 3)
            t.Invalidate();
    });
    // Just short of the delay, then at 1.01 just past it, so the call is pinned to the one second
    // mark.
    clock.Advance(0.99);
    EXPECT_EQ(once, 0);
    clock.Advance(0.02);
    EXPECT_EQ(once, 1);
    clock.Advance(5);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(ticks, 3);
}

TEST_F(InterfaceTest, AnimationsMoveWithTheClockAndTellTheirEnd)
{
    auto v = tb::Make<tb::View>(tb::Rect(0, 0, 100, 100));
    window->AddSubview(v);
    std::vector<bool> ends;
    // The linear curve makes the halfway values predictable: x = 50 and alpha = 0.5 after half of
    // the one second.
    tb::View::Animate(
        1.0, [&] {
            v->SetFrame(tb::Rect(100, 0, 100, 100));
            v->SetAlpha(0);
        },
        [&](bool finished) { ends.push_back(finished); }, 0, {tb::AnimationCurve::Linear});
    // The model changes at once; the screen follows the clock.
    EXPECT_EQ(v->Frame().X(), 100);
    EXPECT_EQ(v->PresentationFrame().X(), 0);
    clock.Advance(0.5);
    EXPECT_NEAR(v->PresentationFrame().X(), 50, 2);
    EXPECT_NEAR(v->PresentationAlpha(), 0.5, 0.02);
    // The widget sits on whole pixels, so the fractional position is rounded, not cut.
    EXPECT_EQ(v->Widget()->x(), static_cast<int>(std::lround(v->PresentationFrame().X())));
    EXPECT_TRUE(ends.empty());
    // The clock now stands at 1.1, past the end, so the completion has run, once and with true.
    clock.Advance(0.6);
    EXPECT_EQ(ends, (std::vector<bool>{true}));
    EXPECT_EQ(v->PresentationFrame().X(), 100);
    // The count covers every view, so a finished animation must be taken off the list of running
    // ones.
    EXPECT_EQ(tb::View::RunningAnimationCount(), 0u);
}

TEST_F(InterfaceTest, ALaterAnimationOvertakesAnEarlierOne)
{
    auto v = tb::Make<tb::View>(tb::Rect(0, 0, 100, 100));
    window->AddSubview(v);
    std::vector<std::string> ends;
    tb::View::Animate(1.0, [&] { v->SetAlpha(0); }, [&](bool f) { ends.push_back(f ? "first done" : "first overtaken"); });
    clock.Advance(0.5);
    // Animates the same property while the first is halfway. The first is told false at once, and
    // the second ends at 0.8 seconds, before the first would have.
    tb::View::Animate(0.3, [&] { v->SetAlpha(1); }, [&](bool f) { ends.push_back(f ? "second done" : "second overtaken"); });
    clock.Advance(1);
    EXPECT_EQ(ends, (std::vector<std::string>{"first overtaken", "second done"}));
    EXPECT_EQ(v->PresentationAlpha(), 1);
    // A change outside any animation stops the running one where the model says.
    tb::View::Animate(1.0, [&] { v->SetFrame(tb::Rect(50, 50, 10, 10)); });
    // Set outside Animate, so it applies at once and cancels the move to (50, 50).
    v->SetFrame(tb::Rect(5, 5, 10, 10));
    EXPECT_EQ(v->PresentationFrame(), tb::Rect(5, 5, 10, 10));
    // Longer than the cancelled animation's one second, so it would show if that animation still
    // wrote its end value.
    clock.Advance(2);
    EXPECT_EQ(v->PresentationFrame(), tb::Rect(5, 5, 10, 10));
}

TEST_F(InterfaceTest, ADelayedAnimationWaitsAndAnEmptyOneStillCompletes)
{
    auto v = tb::Make<tb::View>(tb::Rect(0, 0, 100, 100));
    window->AddSubview(v);
    // With a delay of 0.5 and a length of 0.2 the scaling runs from 0.5 to 0.7: untouched at 0.4,
    // finished at 0.9.
    tb::View::Animate(0.2, [&] { v->SetScale(2); }, {}, 0.5);
    clock.Advance(0.4);
    EXPECT_EQ(v->PresentationScale(), 1);
    clock.Advance(0.5);
    // At scale 2 the 100 by 100 view covers 200 by 200 about its centre (50, 50), so its corner
    // lies at 50 - 100 = -50.
    EXPECT_EQ(v->PresentationScale(), 2);
    // Scaling about the anchor point: the centre stays.
    EXPECT_EQ(v->Widget()->geometry(), QRect(-50, -50, 200, 200));
    bool done = false;
    // There is no function with changes to call here, yet the completion still comes after the 0.3
    // seconds.
    tb::View::Animate(0.3, {}, [&](bool) { done = true; });
    clock.Advance(0.31);
    EXPECT_TRUE(done);
}

TEST_F(InterfaceTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadWhileItsTargetLives)
{
    // The values 1 and 2 tell in seen which of the two targets was reached.
    auto alive = std::make_shared<int>(1);
    auto gone = std::make_shared<int>(2);
    std::atomic<int> ranOn{0};
    std::vector<int> seen;
    std::thread worker([&] {
        tb::DispatchToMain<int>(alive, [&](int& v) {
            seen.push_back(v);
            // 1 for the main thread and 2 for another, so that 0 still means the work never ran.
            ranOn = tb::IsMainThread() ? 1 : 2;
        });
        tb::DispatchToMain<int>(gone, [&](int& v) { seen.push_back(v); });
    });
    worker.join();
    // The order matters: the join makes sure both pieces of work were queued while their targets
    // lived, and the last reference goes before the queue is drained. Only a weak hold on the
    // target lets the second piece be skipped.
    gone.reset();
    tb::DrainMainQueue();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(ranOn, 1);
    // Waiting for the main thread from a worker.
    int result = 0;
    // The worker blocks until the main thread has run its work. Joining it straight away would
    // leave both threads waiting for each other, so the queue is drained until the result is
    // there. The -1 ends the loop too, and then fails the check, should the work run on the wrong
    // thread.
    std::thread waiter([&] { tb::DispatchToMainAndWait([&] { result = tb::IsMainThread() ? 7 : -1; }); });
    while (result == 0)
        tb::DrainMainQueue();
    waiter.join();
    EXPECT_EQ(result, 7);
}

} // namespace
