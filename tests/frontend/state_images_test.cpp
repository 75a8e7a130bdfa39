// Save states and battery RAM belong to one cartridge image: two different images of the same file name in
// two folders keep their own, a state written for another image is refused with a message on the game's
// screen (the machine as it was), the same image opened again finds its state, and files an earlier version
// named after the ROM file alone are taken over only by the image they were written for.
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "frontend/pause_menu.h"
#include "platform/services/dispatch.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "port/port.h"
#include "port/run.h"
#include "tests/frontend/screen_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/gzip.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace screen_test
{
namespace
{

class StateImagesTest : public ScreenTest
{
  protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Two different images, both named likemario.sfc, in two folders.
        romA = BatteryCartridge("roms/homebrew/sdk-examples/likemario.sfc", "a/likemario.sfc");
        romB = BatteryCartridge("roms/homebrew/sdk-examples/hello_world.sfc", "b/likemario.sfc");
    }
    void TearDown() override
    {
        Close();
        Settings.Paused = false;
        ScreenTest::TearDown();
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0) << "a game outlived its screen";
    }

    static uint32_t FramesRun() { return std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load(); }

    // The game's screen over another one, run until it draws (or a message holds it); the name its image's
    // files go by.
    std::string Open(const std::string& rom)
    {
        screen = std::make_shared<KPEmulatorController>();
        screen->SetRomFileName(rom);
        navigation = std::make_shared<tb::NavigationController>(std::make_shared<tb::ViewController>());
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        navigation->PushViewController(screen, false);
        Advance(1);
        const uint32_t start = FramesRun();
        EXPECT_TRUE(PumpUntil([&] { return FramesRun() > start + 5 || ShownAlert(); }))
            << "the game does not run";
        return HJImageName(rom, Memory.CRC32);
    }
    // Holds the game (the thread parks, having saved).
    void Hold()
    {
        HJSetPaused(1);
        HJWaitUntilPaused();
    }
    // Leaves the game: the stop saves its battery RAM and its running state.
    void Close()
    {
        window->SetRootViewController(nullptr);
        navigation.reset();
        screen.reset();
        HJSetPaused(0);
        tb::DrainMainQueue();
    }

    std::string State(const std::string& name, int slot) const
    {
        char number[16];
        std::snprintf(number, sizeof number, ".%03d.frz", slot);
        return home.Path() + "/data/States/" + name + number;
    }
    std::string Sram(const std::string& name) const { return home.Path() + "/data/SRAM/" + name + ".srm"; }

    // The pause menu's "Load State", confirmed.
    void LoadSlotOneFromTheMenu()
    {
        QWidget* w = screen->OptionsButton()->Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        HJWaitUntilPaused();
        ASSERT_TRUE(screen->PauseMenu() && screen->PauseMenu()->ActionSheet());
        screen->PauseMenu()->ActionSheet()->Press(KPPauseMenu::kLoadStateButton);
        Advance(1);
        ASSERT_TRUE(ShownAlert());
        ShownAlert()->Press(1);
        Advance(1);
    }

    // A state as an earlier version wrote it: the same blocks without the image's checksum.
    static void WriteWithoutChecksum(const std::string& from, const std::string& to)
    {
        std::string bytes = Gunzip(ReadWholeFile(from));
        const size_t at = bytes.find("CRC:000004:");
        ASSERT_NE(at, std::string::npos);
        bytes.erase(at, 11 + 4);
        std::ofstream(to, std::ios::binary) << Gzip(bytes);
    }

    std::string romA, romB;
    std::shared_ptr<KPEmulatorController> screen;
    std::shared_ptr<tb::NavigationController> navigation;
};

TEST_F(StateImagesTest, TwoImagesOfOneNameKeepTheirOwnStatesAndBatteryRAM)
{
    const std::string a = Open(romA);
    Hold();
    Memory.BatteryRAM[5] = 0xA1;
    Close();

    CaptureOutput capture;
    const std::string b = Open(romB);
    ASSERT_NE(a, b);
    EXPECT_EQ(a.substr(0, 10), "likemario-") << a;
    EXPECT_NE(capture.Err().find("Save file doesn't exist at: " + State(b, 0) + "\n"), std::string::npos)
        << "the other image's running state was offered: " << capture.Err();
    Hold();
    EXPECT_NE(Memory.BatteryRAM[5], 0xA1) << "the other image's battery RAM was loaded";
    Memory.BatteryRAM[5] = 0xB2;
    Close();

    for (const auto& [name, mark] : {std::pair{a, 0xA1}, std::pair{b, 0xB2}})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(State(name, 0)));
        const std::string sram = ReadWholeFile(Sram(name));
        ASSERT_EQ(sram.size(), 0x2000u);
        EXPECT_EQ(static_cast<uint8_t>(sram[5]), mark);
        SnapshotImage written;
        ASSERT_TRUE(Kq7ReadSnapshotImage(State(name, 0), written));
        EXPECT_EQ(written.romPath, name == a ? romA : romB);
        EXPECT_TRUE(written.hasChecksum);
    }

    // The same image opened again finds its state and its battery RAM.
    CaptureOutput again;
    Open(romA);
    EXPECT_NE(again.Err().find("Loaded from " + State(a, 0) + "\n"), std::string::npos) << again.Err();
    Hold();
    EXPECT_EQ(Memory.BatteryRAM[5], 0xA1);
}

TEST_F(StateImagesTest, AStateOfAnotherImageIsRefusedWithAMessageAndTheMachineKept)
{
    const std::string a = Open(romA);
    Close();
    const std::string b = Open(romB);
    fs::copy_file(State(a, 0), State(b, 1)); // image A's state where B's slot 1 would be

    // The machine stays still between the menu's entries, so that it can be compared.
    Hold();
    Settings.Paused = true;
    const std::vector<uint8_t> ram(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
    HJSetPaused(0);
    CaptureOutput capture;
    LoadSlotOneFromTheMenu();
    const std::string message = "Snapshot " + fs::path(State(b, 1)).filename().string() +
                                " belongs to another ROM image and was not loaded";
    auto alert = ShownAlert();
    ASSERT_TRUE(alert) << "the refusal is not shown";
    EXPECT_EQ(alert->Title(), "State Not Loaded");
    EXPECT_EQ(alert->Message(), message);
    EXPECT_NE(capture.Out().find(message + "\n"), std::string::npos) << capture.Out();
    EXPECT_EQ(HJEmulationPaused.load(), 1) << "the game waits while the message shows";
    HJWaitUntilPaused();
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), Memory.WorkRAM)) << "the machine changed";
    EXPECT_TRUE(fs::exists(State(b, 1))) << "the refused file is kept";
    alert->Press(0);
    Advance(1);
    EXPECT_EQ(HJEmulationPaused.load(), 0) << "answering the message resumes";
    Settings.Paused = false;
}

TEST_F(StateImagesTest, FilesOfEarlierNamesAreTakenOverOnlyByTheirOwnImage)
{
    // Image A's files as an earlier version named them: after the ROM file alone, the state without the
    // image's checksum.
    const std::string a = Open(romA);
    Hold();
    Memory.BatteryRAM[6] = 0x5C;
    Close();
    const std::string bareState = State("likemario", 0);
    const std::string bareSram = Sram("likemario");
    WriteWithoutChecksum(State(a, 0), bareState);
    fs::rename(Sram(a), bareSram);
    fs::remove(State(a, 0));
    SnapshotImage old;
    ASSERT_TRUE(Kq7ReadSnapshotImage(bareState, old));
    EXPECT_FALSE(old.hasChecksum);

    // Image B is refused the state, which stays for its own image; the message shows on B's screen.
    {
        CaptureOutput capture;
        const std::string b = Open(romB);
        ASSERT_TRUE(PumpUntil([] { return ShownAlert() != nullptr; })) << "the refusal is not shown";
        EXPECT_EQ(ShownAlert()->Message(),
                  "Snapshot likemario.000.frz belongs to another ROM image and was not loaded");
        EXPECT_EQ(capture.Err().find("Loaded from"), std::string::npos) << capture.Err();
        ShownAlert()->Press(0);
        Advance(1);
        Close();
        EXPECT_TRUE(fs::exists(bareState));
        EXPECT_TRUE(fs::exists(State(b, 0))) << "B keeps a running state of its own";
        // A ran last under that name: the battery RAM saved with its state is A's, and stays for it.
        EXPECT_TRUE(fs::exists(bareSram));
        const std::string sram = ReadWholeFile(Sram(b));
        ASSERT_EQ(sram.size(), 0x2000u);
        EXPECT_NE(static_cast<uint8_t>(sram[6]), 0x5C);
    }

    // Image A takes both over under its own name and plays on from them.
    CaptureOutput capture;
    Open(romA);
    EXPECT_NE(capture.Err().find("Loaded from " + State(a, 0) + "\n"), std::string::npos) << capture.Err();
    EXPECT_FALSE(ShownAlert());
    EXPECT_FALSE(fs::exists(bareState));
    EXPECT_FALSE(fs::exists(bareSram));
    Hold();
    EXPECT_EQ(Memory.BatteryRAM[6], 0x5C);
    EXPECT_TRUE(fs::exists(Sram(a)));
}

} // namespace
} // namespace screen_test
