// The pause menu over a running game: it holds the game, its entries by sheet index and their confirmations,
// saving to slot 1 and loading it back (the machine's RAM as it was saved), reset, exit (the game stops and
// saves, the screen goes back past the one that opened it), the settings screen reached from it (without the
// sound row, its changes reaching the game, the menu shown again), coming back to the foreground, and the
// game's keys reaching it after every way back from the menu.
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "frontend/pause_menu.h"
#include "frontend/save_manager.h"
#include "frontend/settings_controller.h"
#include "frontend/table_view_cells.h"
#include "platform/services/dispatch.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "port/frames.h"
#include "port/port.h"
#include "port/run.h"
#include "tests/frontend/screen_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace screen_test
{
namespace
{

using PauseMenu = KPPauseMenu;

class PauseMenuTest : public ScreenTest
{
  protected:
    void TearDown() override
    {
        Settings.Paused = false;
        window->SetRootViewController(nullptr);
        navigation.reset();
        screen.reset();
        ScreenTest::TearDown();
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0) << "a game outlived its screen";
    }

    // The game's screen on top of a navigation stack of `depth` controllers (the screen is the last), shown,
    // and run until it has drawn some frames.
    void Open(const std::string& rom, size_t depth = 3)
    {
        screen = std::make_shared<KPEmulatorController>();
        screen->SetRomFileName(rom);
        std::vector<std::shared_ptr<tb::ViewController>> stack;
        for (size_t i = 1; i < depth; ++i)
            stack.push_back(std::make_shared<tb::ViewController>());
        stack.push_back(screen);
        navigation = std::make_shared<tb::NavigationController>(stack.front());
        navigation->SetViewControllers(stack, false);
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        Advance(1);
        const uint32_t start = FramesRun();
        ASSERT_TRUE(PumpUntil([&] { return FramesRun() > start + 5; })) << "the game does not run";
    }

    static uint32_t FramesRun() { return std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load(); }

    // Whether the game runs on (frames go by).
    bool Runs()
    {
        const uint32_t frame = FramesRun();
        return PumpUntil([&] { return FramesRun() > frame + 2; });
    }

    // The menu, as the menu button opens it; the thread has parked when this returns.
    std::shared_ptr<tb::ActionSheet> OpenMenu()
    {
        QWidget* w = screen->OptionsButton()->Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        HJWaitUntilPaused();
        return screen->PauseMenu() ? screen->PauseMenu()->ActionSheet() : nullptr;
    }

    // Picks an entry of the menu and, when it asks, answers the confirmation (after its fade).
    void Choose(int sheetIndex, std::optional<int> alertIndex = std::nullopt)
    {
        auto sheet = OpenMenu();
        ASSERT_TRUE(sheet);
        sheet->Press(sheetIndex);
        Advance(1);
        if (!alertIndex)
            return;
        auto alert = ShownAlert();
        ASSERT_TRUE(alert);
        alert->Press(*alertIndex);
        Advance(1);
    }

    // Clicks a button of an alert or sheet once it has come in, as the user does (the button takes the
    // keyboard from the game).
    void Click(tb::ModalPanel& panel, int index)
    {
        Advance(1);
        ASSERT_TRUE(panel.ButtonView(index));
        QWidget* w = panel.ButtonView(index)->Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // Joypad 1 as the game sees it now: the game is held while it is read, then goes on.
    uint16_t HeldByTheGame()
    {
        HJSetPaused(1);
        HJWaitUntilPaused();
        const uint16_t pad = Joypad();
        HJSetPaused(0);
        return pad;
    }

    // A state of the cartridge loaded last, whose file name is base (named after its image).
    std::string StateFile(const std::string& base, int slot) const
    {
        char name[32];
        std::snprintf(name, sizeof name, ".%03d.frz", slot);
        return home.Path() + "/data/States/" + HJImageName(base, Memory.CRC32) + name;
    }

    std::shared_ptr<KPEmulatorController> screen;
    std::shared_ptr<tb::NavigationController> navigation;
    const std::string helloWorld = TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc");
};

TEST_F(PauseMenuTest, TheMenuHoldsTheGameAndItsEntriesGoByIndex)
{
    Open(helloWorld);
    auto sheet = OpenMenu();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(screen->IsPauseMenuShowing());
    EXPECT_EQ(HJEmulationPaused.load(), 1);
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    EXPECT_EQ(sheet->Title(), "");
    EXPECT_EQ(sheet->Buttons().titles, (std::vector<std::string>{"Exit Game", "Reset", "Load State", "Save State",
                                                                  "Settings", "Back to Game"}));
    EXPECT_EQ(sheet->DestructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->CancelButtonIndex(), 5);
    // The menu button again does not stack a second menu.
    OpenMenu();
    EXPECT_EQ(tb::ModalPanel::Shown().size(), 1u);
    sheet->Press(5);
    Advance(1);
    EXPECT_FALSE(screen->IsPauseMenuShowing());
    EXPECT_EQ(HJEmulationPaused.load(), 0);
    EXPECT_TRUE(Runs());

    struct Case
    {
        int index;
        const char* title; // of the confirmation; null: none, the game goes on
        const char* message;
        const char* action;
        int tag;
    };
    const Case cases[] = {
        {1, "Reset the game?", "The game starts again from the beginning. Progress that the game has not saved "
                               "itself is lost.", "Reset", 0},
        {2, "Load the saved state?", "The game goes back to the state you saved. Progress since then is lost.",
         "Load", 2},
        {3, "Save the state?", "The state saved before is replaced.", "Save", 1},
        {5, nullptr, nullptr, nullptr, 0},
        {17, nullptr, nullptr, nullptr, 0}, // any other answer resumes too
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        sheet = OpenMenu();
        ASSERT_TRUE(sheet);
        sheet->DismissWithClickedButtonIndex(c.index, true);
        EXPECT_FALSE(screen->IsPauseMenuShowing()) << "the sheet is forgotten as it goes";
        Advance(1);
        auto alert = ShownAlert();
        if (!c.title)
        {
            EXPECT_FALSE(alert);
            EXPECT_EQ(HJEmulationPaused.load(), 0);
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->Title(), c.title);
        EXPECT_EQ(alert->Message(), c.message);
        EXPECT_EQ(alert->Buttons().titles, (std::vector<std::string>{"Cancel", c.action}));
        EXPECT_EQ(alert->Tag(), c.tag);
        EXPECT_EQ(HJEmulationPaused.load(), 1) << "the game waits for the answer";
        alert->Press(alert->CancelButtonIndex());
        Advance(1);
        EXPECT_EQ(HJEmulationPaused.load(), 0) << "cancelling resumes";
    }
    EXPECT_TRUE(Runs());
}

TEST_F(PauseMenuTest, SavingToSlotOneAndLoadingItBackRestoresTheGame)
{
    Open(helloWorld);
    const std::string slot1 = StateFile("hello_world", 1);
    {
        // Nothing saved yet: the load says so and the game goes on.
        CaptureOutput capture;
        Choose(PauseMenu::kLoadStateButton, 1);
        EXPECT_NE(capture.Err().find("Save file doesn't exist at: " + slot1 + "\n"), std::string::npos)
            << capture.Err();
        EXPECT_EQ(HJEmulationPaused.load(), 0);
    }
    EXPECT_TRUE(Runs());
    EXPECT_TRUE(fs::exists(StateFile("hello_world", 0))) << "every pause saves the running state";
    EXPECT_FALSE(fs::exists(slot1));

    // The core's own pause switch keeps the machine still after each entry resumes, so that its RAM can be
    // read as it was saved and as it was loaded.
    OpenMenu();
    Settings.Paused = true;
    tb::ModalPanel::Shown().front()->DismissWithClickedButtonIndex(PauseMenu::kBackToGameButton, false);
    Choose(PauseMenu::kSaveStateButton, 1);
    ASSERT_TRUE(fs::exists(slot1));
    const std::vector<uint8_t> savedRam(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
    const std::vector<uint8_t> savedVram(Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize);
    const auto firstWrite = fs::last_write_time(slot1);

    // A second save replaces the same file.
    std::this_thread::sleep_for(20ms);
    Choose(PauseMenu::kSaveStateButton, 1);
    EXPECT_GT(fs::last_write_time(slot1), firstWrite);
    std::vector<std::string> states;
    for (auto& entry : fs::directory_iterator(home.Path() + "/data/States"))
        states.push_back(entry.path().filename().string());
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states, (std::vector<std::string>{fs::path(StateFile("hello_world", 0)).filename().string(),
                                                 fs::path(slot1).filename().string()}));

    // The machine changes (the thread is parked while the menu is open), then the state comes back.
    OpenMenu();
    std::fill_n(Memory.WorkRAM, CMemory::kWorkRAMSize, uint8_t(0xA5));
    std::fill_n(Memory.VideoRAM, CMemory::kVideoRAMSize, uint8_t(0x5A));
    tb::ModalPanel::Shown().front()->DismissWithClickedButtonIndex(PauseMenu::kBackToGameButton, false);
    Choose(PauseMenu::kLoadStateButton, 1);
    EXPECT_TRUE(std::equal(savedRam.begin(), savedRam.end(), Memory.WorkRAM)) << "RAM differs from the saved state";
    EXPECT_TRUE(std::equal(savedVram.begin(), savedVram.end(), Memory.VideoRAM)) << "VRAM differs from the saved state";

    // And the game goes on from there.
    Settings.Paused = false;
    HJSetPaused(1); // the switch is read again once the pause word changes
    HJSetPaused(0);
    EXPECT_TRUE(Runs());
}

TEST_F(PauseMenuTest, AConfirmedResetSavesTheBatteryRAMAndResumes)
{
    const std::string rom = BatteryCartridge("roms/homebrew/sdk-examples/sram.sfc", "battery.sfc");
    Open(rom);
    const std::string srm = SramFile("battery");
    auto sheet = OpenMenu();
    ASSERT_TRUE(sheet);
    fs::remove(srm); // the pause saved it
    Memory.BatteryRAM[7] = 0x3C; // parked: the battery RAM may be touched
    sheet->Press(PauseMenu::kResetButton);
    Advance(1);
    ASSERT_TRUE(ShownAlert());
    EXPECT_FALSE(fs::exists(srm)) << "nothing is saved before the answer";
    ShownAlert()->Press(1);
    Advance(1);
    const std::string saved = ReadWholeFile(srm);
    ASSERT_EQ(saved.size(), 0x2000u) << "the battery RAM was not saved before the reset";
    EXPECT_EQ(static_cast<uint8_t>(saved[7]), 0x3C);
    EXPECT_EQ(HJEmulationPaused.load(), 0);
    EXPECT_TRUE(Runs());
}

TEST_F(PauseMenuTest, ExitStopsTheGameWhichSavesAndGoesBackPastTheScreenThatOpenedIt)
{
    const std::string rom = BatteryCartridge("roms/homebrew/sdk-examples/sram.sfc", "battery.sfc");
    struct Case
    {
        size_t depth;    // controllers on the stack, the game's screen the last
        size_t expected; // how many stay; 0: the window closes
    };
    for (const Case c : {Case{4, 2}, Case{3, 1}, Case{2, 1}, Case{1, 0}})
    {
        SCOPED_TRACE(c.depth);
        Open(rom, c.depth);
        const std::string srm = SramFile("battery");
        // Paused by the menu (whose pause saved both): the stop still saves both.
        auto sheet = OpenMenu();
        ASSERT_TRUE(sheet);
        fs::remove(srm);
        fs::remove(StateFile("battery", 0));
        Memory.BatteryRAM[9] = 0x77;
        bool quit = false;
        tb::Application::Shared().SetQuitHandler([&] { quit = true; });
        tb::Application::Shared().SetStatusBarHidden(true);
        sheet->Press(PauseMenu::kExitButton);
        Advance(1);
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0);
        const std::string saved = ReadWholeFile(srm);
        ASSERT_EQ(saved.size(), 0x2000u);
        EXPECT_EQ(static_cast<uint8_t>(saved[9]), 0x77);
        EXPECT_TRUE(fs::exists(StateFile("battery", 0)));
        EXPECT_FALSE(tb::Application::Shared().IsStatusBarHidden());
        if (c.expected)
        {
            EXPECT_FALSE(quit);
            EXPECT_EQ(navigation->ViewControllers().size(), c.expected);
            EXPECT_FALSE(navigation->IsNavigationBarHidden());
        }
        else
            EXPECT_TRUE(quit) << "a screen with nothing under it closes the window";
        tb::Application::Shared().SetQuitHandler([] {});
        window->SetRootViewController(nullptr);
        navigation.reset();
        screen.reset();
        window = tb::Make<tb::Window>(tb::Rect(0, 0, 1024, 768));
    }
}

TEST_F(PauseMenuTest, SettingsFromTheMenuReachTheGameAndBringTheMenuBack)
{
    Open(helloWorld);
    auto& defaults = tb::UserDefaults::Standard();
    ASSERT_FALSE(defaults.BoolForKey(kp::kSmoothScalingKey));
    ASSERT_FALSE(defaults.BoolForKey(kp::kFullScreenKey));
    const tb::Rect normalFrame = screen->ScreenView()->Frame();
    HJSetAutoFrameSkip(0);
    HJSetFrameSkipValue(0);

    Choose(PauseMenu::kSettingsButton);
    auto presented = std::dynamic_pointer_cast<tb::NavigationController>(navigation->PresentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->PresentationStyle(), tb::ModalPresentationStyle::FormSheet);
    auto settings = std::dynamic_pointer_cast<KPSettingsController>(presented->TopViewController());
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->SoundIndexPath()) << "the sound switch needs a new game";
    EXPECT_EQ(settings->GetTableView()->NumberOfRowsInSection(1), 2);
    EXPECT_EQ(HJEmulationPaused.load(), 1) << "the game stays paused under the settings";
    EXPECT_FALSE(screen->IsPauseMenuShowing());

    auto flip = [&](tb::IndexPath path) {
        auto cell = std::dynamic_pointer_cast<KPTableViewSwitchCell>(settings->GetTableView()->CellForRow(path));
        ASSERT_TRUE(cell);
        QWidget* w = cell->SwitchView()->Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    };
    flip(*settings->SmoothScalingIndexPath());
    flip(*settings->FullScreenIndexPath());
    auto skip = std::dynamic_pointer_cast<KPTableViewNumberCell>(
        settings->GetTableView()->CellForRow(*settings->FrameskipValueIndexPath()));
    ASSERT_TRUE(skip);
    QWidget* plus = skip->PlusButton()->Widget();
    QTest::mouseClick(plus, Qt::LeftButton, {}, plus->rect().center());
    QTest::mouseClick(plus, Qt::LeftButton, {}, plus->rect().center());
    settings->Done();
    Advance(2);

    EXPECT_FALSE(navigation->PresentedViewController());
    EXPECT_EQ(screen->ScreenView()->MagnificationFilter(), tb::ScalingFilter::Linear);
    EXPECT_NE(screen->ScreenView()->Frame(), normalFrame) << "full screen lays the picture out again";
    EXPECT_EQ(HJFrameSkipSetting(), 2u);
    EXPECT_TRUE(screen->IsPauseMenuShowing()) << "the menu comes back";
    EXPECT_EQ(HJEmulationPaused.load(), 1);
    screen->PauseMenu()->ActionSheet()->Press(PauseMenu::kBackToGameButton);
    Advance(1);
    EXPECT_TRUE(Runs());
    HJSetAutoFrameSkip(1);
    HJSetFrameSkipValue(0);
    HJApplyFrameSkip();
}

TEST_F(PauseMenuTest, TheGameHoldsTheKeyboardAfterEveryWayBackFromTheMenuAndAfterTab)
{
    Open(helloWorld);
    QWindow* desktop = window->Widget()->windowHandle();
    ASSERT_TRUE(desktop);
    struct Case
    {
        const char* way;
        std::function<void()> go;
    };
    const Case cases[] = {
        {"Tab while playing", [&] { QTest::keyClick(desktop, Qt::Key_Tab); }},
        {"Back to Game", [&] { Click(*OpenMenu(), PauseMenu::kBackToGameButton); }},
        {"Escape", [&] {
             OpenMenu();
             QTest::keyClick(desktop, Qt::Key_Escape);
         }},
        {"Save State, confirmed", [&] {
             Click(*OpenMenu(), PauseMenu::kSaveStateButton);
             Click(*ShownAlert(), 1);
         }},
        {"Load State, confirmed", [&] {
             Click(*OpenMenu(), PauseMenu::kLoadStateButton);
             Click(*ShownAlert(), 1);
         }},
        {"Settings, Done, then Back to Game", [&] {
             Click(*OpenMenu(), PauseMenu::kSettingsButton);
             Advance(1);
             auto presented = std::dynamic_pointer_cast<tb::NavigationController>(navigation->PresentedViewController());
             ASSERT_TRUE(presented);
             std::dynamic_pointer_cast<KPSettingsController>(presented->TopViewController())->Done();
             Advance(2);
             ASSERT_TRUE(screen->IsPauseMenuShowing());
             Click(*screen->PauseMenu()->ActionSheet(), PauseMenu::kBackToGameButton);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.way);
        // Each case starts with the keyboard where the game's screen puts it when it appears.
        screen->ICadeReader()->BecomeFirstResponder();
        c.go();
        Advance(1);
        ASSERT_TRUE(tb::ModalPanel::Shown().empty());
        ASSERT_EQ(HJEmulationPaused.load(), 0);
        QTest::keyPress(desktop, Qt::Key_X);
        EXPECT_EQ(HeldByTheGame(), PadBit(HJButtonA)) << "the game's key went elsewhere";
        QTest::keyRelease(desktop, Qt::Key_X);
        EXPECT_EQ(HeldByTheGame(), 0);
    }
    EXPECT_TRUE(fs::exists(StateFile("hello_world", 1)));
    EXPECT_TRUE(Runs());
}

TEST_F(PauseMenuTest, ComingBackToTheForegroundShowsTheMenuOnce)
{
    Open(helloWorld);
    tb::Application::Shared().SetActive(false);
    EXPECT_EQ(HJEmulationDidPause.load(), 1);
    tb::Application::Shared().SetActive(true);
    EXPECT_TRUE(screen->IsPauseMenuShowing());
    EXPECT_EQ(HJEmulationPaused.load(), 1) << "the game waits for the menu";
    // Already showing: leaving and coming back again keeps that one menu.
    tb::Application::Shared().SetActive(false);
    tb::Application::Shared().SetActive(true);
    EXPECT_EQ(tb::ModalPanel::Shown().size(), 1u);
    screen->PauseMenu()->ActionSheet()->Press(PauseMenu::kBackToGameButton);
    Advance(1);
    EXPECT_TRUE(Runs());

    // A confirmation or the settings screen holds the game already: no menu opens over them, so answering
    // them lets the game go on without a menu left behind.
    for (int entry : {PauseMenu::kSaveStateButton, PauseMenu::kSettingsButton})
    {
        SCOPED_TRACE(entry);
        Choose(entry);
        tb::Application::Shared().SetActive(false);
        tb::Application::Shared().SetActive(true);
        Advance(1);
        EXPECT_FALSE(screen->IsPauseMenuShowing());
        EXPECT_EQ(HJEmulationPaused.load(), 1);
        if (entry == PauseMenu::kSaveStateButton)
        {
            ASSERT_TRUE(ShownAlert());
            ShownAlert()->Press(ShownAlert()->CancelButtonIndex());
        }
        else
        {
            auto presented = std::dynamic_pointer_cast<tb::NavigationController>(navigation->PresentedViewController());
            ASSERT_TRUE(presented);
            std::dynamic_pointer_cast<KPSettingsController>(presented->TopViewController())->Done();
            Advance(2);
            ASSERT_TRUE(screen->IsPauseMenuShowing()) << "the settings screen gives way to the menu";
            EXPECT_EQ(tb::ModalPanel::Shown().size(), 1u);
            screen->PauseMenu()->ActionSheet()->Press(PauseMenu::kBackToGameButton);
        }
        Advance(1);
        EXPECT_TRUE(tb::ModalPanel::Shown().empty());
        EXPECT_EQ(HJEmulationPaused.load(), 0);
    }
    EXPECT_TRUE(Runs());
}

} // namespace
} // namespace screen_test
