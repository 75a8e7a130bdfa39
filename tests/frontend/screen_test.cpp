// The emulator screen with a game: it starts on showing, its frames reach the screen view (the pixels on
// screen are the core's), it pauses and waits when the application stops being active, closing the window
// stops the game and saves its battery RAM, a ROM that cannot be loaded is reported and the screen left; the
// flip and the settings.
#include <QImage>
#include <atomic>
#include <filesystem>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/video/video.h"
#include "frontend/pause_menu.h"
#include "frontend/settings_controller.h"
#include "platform/services/dispatch.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "port/frames.h"
#include "port/port.h"
#include "port/run.h"
#include "tests/frontend/screen_fixture.h"
#include "tests/support/testdata.h"

namespace screen_test
{
namespace
{

QRgb Expected(uint16_t pixel)
{
    auto wide = [](int c) { return (c << 3) | (c >> 2); };
    return qRgb(wide((pixel >> 10) & 31), wide((pixel >> 5) & 31), wide(pixel & 31));
}

class GameTest : public ScreenTest
{
  protected:
    void TearDown() override
    {
        navigation.reset();
        screen.reset();
        ScreenTest::TearDown();
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0) << "a game outlived its screen";
    }

    // The screen as the application opens it: pushed on a navigation controller over the screen before.
    void Open(const std::string& rom, bool overAnotherScreen = false)
    {
        screen = std::make_shared<KPEmulatorController>();
        screen->SetRomFileName(rom);
        if (overAnotherScreen)
        {
            navigation = std::make_shared<tb::NavigationController>(std::make_shared<tb::ViewController>());
            window->SetRootViewController(navigation);
            window->MakeKeyAndVisible();
            navigation->PushViewController(screen, false);
        }
        else
        {
            navigation = std::make_shared<tb::NavigationController>(screen);
            window->SetRootViewController(navigation);
            window->MakeKeyAndVisible();
        }
        Advance(1);
    }

    // Frames the core has run (read while it runs them).
    static uint32_t FramesRun() { return std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load(); }

    // The buffer the screen view shows now.
    const uint16_t* Shown() const { return reinterpret_cast<const uint16_t*>(screen->ScreenView()->CurrentImage().constBits()); }

    bool ShowsAPicture() const
    {
        const uint16_t* p = Shown();
        if (!p)
            return false;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x)
                if (p[y * 512 + x] & 0x7FFF)
                    return true;
        return false;
    }

    void Pause()
    {
        HJSetPaused(1);
        HJWaitUntilPaused();
        tb::DrainMainQueue(); // a flip that was on its way
    }

    std::shared_ptr<KPEmulatorController> screen;
    std::shared_ptr<tb::NavigationController> navigation;
    const std::string helloWorld = TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc");
};

TEST_F(GameTest, AGameStartsOnShowingAndItsFramesAreWhatTheScreenViewShows)
{
    Open(helloWorld);
    EXPECT_TRUE(screen->HasEmulationThread());
    EXPECT_TRUE(tb::Application::Shared().IsStatusBarHidden());
    EXPECT_TRUE(navigation->IsNavigationBarHidden());
    ASSERT_TRUE(PumpUntil([&] { return ShowsAPicture(); })) << "no picture reached the screen";
    Pause();
    EXPECT_EQ(screen->ScreenView()->ShownWidth(), 256);
    EXPECT_EQ(screen->ScreenView()->ShownHeight(), 224);
    // The normal layout shows the picture at its own size: every pixel on screen is the buffer's.
    ASSERT_EQ(screen->ScreenView()->Frame().size, (tb::Size{256, 224}));
    QImage grabbed = screen->ScreenView()->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grabbed.size(), QSize(256, 224));
    const uint16_t* shown = Shown();
    int mismatches = 0;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x)
            mismatches += (grabbed.pixel(x, y) & 0xFFFFFF) != (Expected(shown[y * 512 + x]) & 0xFFFFFF);
    EXPECT_EQ(mismatches, 0);
    // The shown buffer is one of the screen's own, the one the core finished last.
    EXPECT_TRUE(shown == screen->ImageBuffer() || shown == screen->AltImageBuffer());
    HJSetPaused(0);

    // Leaving for good stops the game.
    window->SetRootViewController(nullptr);
    navigation.reset();
    std::weak_ptr<KPEmulatorController> gone = screen;
    screen.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
}

TEST_F(GameTest, AScreenThatGoesWhileItsGameIsStillStartingStopsIt)
{
    for (int i = 0; i < 3; ++i)
    {
        screen = std::make_shared<KPEmulatorController>();
        screen->SetRomFileName(helloWorld);
        window->SetRootViewController(screen);
        window->MakeKeyAndVisible(); // the thread starts here
        window->SetRootViewController(nullptr);
        screen.reset();
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
        EXPECT_EQ(HJEmulationRunning.load(), 0);
    }
}

TEST_F(GameTest, LeavingTheForegroundPausesAndWaitsForTheThread)
{
    Open(helloWorld);
    ASSERT_TRUE(PumpUntil([&] { return ShowsAPicture(); }));
    tb::Application::Shared().SetActive(false);
    // Returned only once the thread has parked (it saved on the way) and the sound has gone quiet.
    EXPECT_EQ(HJEmulationPaused.load(), 1);
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    EXPECT_EQ(tb::Application::Shared().RunningBackgroundTaskCount(), 0u);
    const uint32_t frame = FramesRun();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(FramesRun(), frame) << "frames ran while paused";
    // Coming back shows the pause menu, which holds the game until an entry is picked.
    tb::Application::Shared().SetActive(true);
    EXPECT_TRUE(screen->IsPauseMenuShowing());
    EXPECT_EQ(HJEmulationPaused.load(), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(FramesRun(), frame) << "frames ran under the menu";
    screen->PauseMenu()->ActionSheet()->Press(screen->PauseMenu()->ActionSheet()->CancelButtonIndex());
    EXPECT_EQ(HJEmulationPaused.load(), 0);
    ASSERT_TRUE(PumpUntil([&] { return FramesRun() > frame + 2; }));
}

TEST_F(GameTest, AGameTheMenuButtonHoldsStaysHeldWhenTheApplicationComesBack)
{
    Open(helloWorld);
    ASSERT_TRUE(PumpUntil([&] { return ShowsAPicture(); }));
    auto clickMenu = [&] {
        QWidget* w = screen->OptionsButton()->Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    };
    clickMenu();
    ASSERT_EQ(HJEmulationPaused.load(), 1);
    ASSERT_TRUE(screen->IsPauseMenuShowing());
    HJWaitUntilPaused();
    tb::Application::Shared().SetActive(false);
    tb::Application::Shared().SetActive(true);
    EXPECT_EQ(HJEmulationPaused.load(), 1) << "coming back let go of a game the menu held";
    EXPECT_EQ(tb::ModalPanel::Shown().size(), 1u) << "coming back opened a second menu";
    const uint32_t frame = FramesRun();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(FramesRun(), frame);
    auto sheet = screen->PauseMenu()->ActionSheet();
    sheet->Press(sheet->CancelButtonIndex());
    EXPECT_EQ(HJEmulationPaused.load(), 0);
    ASSERT_TRUE(PumpUntil([&] { return FramesRun() > frame + 2; }));
}

TEST_F(GameTest, ClosingTheWindowStopsTheGameAndSavesItsBatteryRAM)
{
    const std::string rom = BatteryCartridge("roms/homebrew/sdk-examples/sram.sfc", "battery.sfc");
    const uint32_t before = FramesRun();
    Open(rom);
    ASSERT_TRUE(PumpUntil([&] { return FramesRun() > before + 10; }));
    Pause();
    const std::string srm = SramFile("battery");
    std::filesystem::remove(srm);
    Memory.BatteryRAM[5] = 0xC3; // the thread is parked: the battery RAM may be touched
    bool quit = false;
    tb::Application::Shared().SetQuitHandler([&] { quit = true; });
    window->Widget()->close();
    EXPECT_TRUE(quit);
    EXPECT_EQ(HJEmulationThreadAlive.load(), 0) << "the game still runs";
    const std::string saved = ReadWholeFile(srm);
    ASSERT_EQ(saved.size(), 0x2000u) << "the battery RAM was not saved";
    EXPECT_EQ(static_cast<uint8_t>(saved[5]), 0xC3);
    HJSetPaused(0);
}

TEST_F(GameTest, AROMThatCannotBeLoadedIsReportedAndTheScreenLeft)
{
    Open(home.Path() + "/missing.smc", true);
    ASSERT_TRUE(PumpUntil([] { return !tb::ModalPanel::Shown().empty(); })) << "no message";
    auto shown = tb::ModalPanel::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->Title(), "Error opening the ROM file.");
    EXPECT_FALSE(screen->HasEmulationThread());
    EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
    shown[0]->Press(0);
    Advance(2);
    EXPECT_EQ(navigation->ViewControllers().size(), 1u) << "the screen is still shown";
    EXPECT_FALSE(tb::Application::Shared().IsStatusBarHidden());
    EXPECT_FALSE(navigation->IsNavigationBarHidden());

    // A thread that has ended leaves room for the next start.
    const uint32_t before = FramesRun();
    screen->StartWithROM(helloWorld);
    EXPECT_TRUE(screen->HasEmulationThread());
    ASSERT_TRUE(PumpUntil([&] { return FramesRun() > before + 2; }));
}

TEST_F(GameTest, ARunThatFailsForMemoryOrGraphicsShowsItsOwnText)
{
    // The graphics buffers cannot be had: the run ends as a memory failure, and says so.
    const GraphicsAllocator normal = Kq7GraphicsAllocator;
    Kq7GraphicsAllocator = [](uint32_t, uint32_t) -> void* { return nullptr; };
    Open(helloWorld, true);
    const bool shown = PumpUntil([] { return !tb::ModalPanel::Shown().empty(); });
    Kq7GraphicsAllocator = normal;
    ASSERT_TRUE(shown) << "no message";
    auto alert = tb::ModalPanel::Shown().front();
    EXPECT_EQ(alert->Title(), "Kumrel: Memory allocation failure - not enough RAM/virtual memory available.");
    auto* asAlert = dynamic_cast<tb::AlertView*>(alert.get());
    ASSERT_TRUE(asAlert);
    EXPECT_EQ(asAlert->Message(), "Exiting...");
    alert->Press(0);
    Advance(2);
    EXPECT_EQ(navigation->ViewControllers().size(), 1u) << "the screen is still shown";
}

TEST_F(GameTest, AFailureWithNothingToGoBackToClosesTheWindow)
{
    bool quit = false;
    tb::Application::Shared().SetQuitHandler([&] { quit = true; });
    Open(home.Path() + "/missing.smc");
    ASSERT_TRUE(PumpUntil([] { return !tb::ModalPanel::Shown().empty(); }));
    tb::ModalPanel::Shown()[0]->Press(0);
    Advance(2);
    EXPECT_TRUE(quit);
    EXPECT_FALSE(window->Widget()->isVisible());
}

TEST_F(GameTest, TheFlipShowsTheFinishedBufferAndHandsTheCoreTheOther)
{
    screen = std::make_shared<KPEmulatorController>();
    screen->GetView(); // loaded, not shown: no game
    uint16_t* main = screen->ImageBuffer();
    uint16_t* alt = screen->AltImageBuffer();
    ASSERT_TRUE(main && alt);
    auto& view = *screen->ScreenView();
    EXPECT_TRUE(view.DisplayMainBuffer());
    EXPECT_EQ(view.ShownWidth(), 256);
    EXPECT_EQ(view.ShownHeight(), 224);
    struct Case
    {
        bool finishedMain;
        int width, height;
    };
    for (const Case& c : {Case{true, 256, 224}, Case{false, 512, 448}, Case{true, 256, 478}, Case{false, 512, 239}})
    {
        screen->flipFrontbuffer({c.finishedMain ? main : alt, c.width, c.height});
        EXPECT_EQ(view.DisplayMainBuffer(), c.finishedMain);
        EXPECT_EQ(view.ShownWidth(), c.width);
        EXPECT_EQ(view.ShownHeight(), c.height);
        // The core's next frame goes into the other buffer.
        HJBeginFrameHandOff();
        EXPECT_EQ(DrawContext.ScreenBuffer, c.finishedMain ? alt : main);
        HJEndFrameHandOff();
    }
    // A buffer that is not the screen's changes nothing.
    std::vector<uint16_t> foreign(512 * 478);
    screen->flipFrontbuffer({foreign.data(), 256, 224});
    EXPECT_FALSE(view.DisplayMainBuffer());
    EXPECT_EQ(view.ShownHeight(), 239);
    HJSetScreenBuffer(nullptr);
}

TEST_F(GameTest, SettingsAreAppliedWhenTheyChange)
{
    screen = std::make_shared<KPEmulatorController>();
    screen->GetView();
    auto& defaults = tb::UserDefaults::Standard();
    KPSettingsController::SetDefaultsIfNotDefined();
    EXPECT_TRUE(defaults.BoolForKey(kp::kSoundKey));
    EXPECT_FALSE(defaults.BoolForKey(kp::kFullScreenKey));
    defaults.SetBool(kp::kSmoothScalingKey, true);
    defaults.SetBool(kp::kSoundKey, false);
    defaults.SetBool(kp::kAutoFrameskipKey, false);
    defaults.SetInteger(kp::kFrameskipValueKey, 3);
    tb::NotificationCenter::Default().Post(kp::kSettingsChangedNotification);
    EXPECT_EQ(screen->ScreenView()->MagnificationFilter(), tb::ScalingFilter::Linear);
    EXPECT_EQ(screen->ScreenView()->MinificationFilter(), tb::ScalingFilter::Linear);
    EXPECT_EQ(HJIsSoundEnabled(), 0);
    EXPECT_EQ(HJFrameSkipSetting(), 3u);
    defaults.SetBool(kp::kSmoothScalingKey, false);
    defaults.SetBool(kp::kSoundKey, true);
    defaults.SetBool(kp::kAutoFrameskipKey, true);
    tb::NotificationCenter::Default().Post(kp::kSettingsChangedNotification);
    EXPECT_EQ(screen->ScreenView()->MagnificationFilter(), tb::ScalingFilter::Nearest);
    EXPECT_EQ(HJIsSoundEnabled(), 1);
    EXPECT_EQ(HJFrameSkipSetting(), 200u);
    // Stored values are kept: the defaults fill only what is missing.
    KPSettingsController::SetDefaultsIfNotDefined();
    EXPECT_EQ(defaults.IntegerForKey(kp::kFrameskipValueKey), 3);
    HJSetAutoFrameSkip(1);
    HJSetFrameSkipValue(0);
}

} // namespace
} // namespace screen_test
