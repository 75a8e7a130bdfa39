// Save-state files: their names and folder, the slot rules, and what a missing or unwritable file logs.
// Saving and loading a running game are tested with the pause menu (pause_menu_test.cpp).
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/cart/memmap.h"
#include "frontend/save_manager.h"
#include "tests/support/capture.h"
#include "tests/support/image_files.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace
{
// These tests call the static functions of KPSaveManager without a running game and look at the
// paths they return, the files they leave and the text they log. A state's path depends on the
// ROM's name, the slot and the global checksum in Memory, so that checksum is set before each
// test. Several tests first ask for a path because this also creates the states folder, into which
// they can then write. Loads and saves are expected to fail throughout, so the log and the disk
// tell how far each call came.
class SaveManagerTest : public TempHomeTest
{
  protected:
    void SetUp() override { Memory.CRC32 = 0x1A2B3C4D; } // the loaded image's checksum
    std::string States() const { return home.Path() + "/data/States"; }
};

TEST_F(SaveManagerTest, StateFilesAreNamedAfterTheRomFileAndItsImage)
{
    struct Case
    {
        const char* rom;
        int slot;
        uint32_t checksum;
        const char* file;
        const char* legacy; // the name earlier versions gave it
    };
    // The name is built in steps: the folder is dropped, then the last extension, then come the
    // checksum as eight lower-case hex digits and the slot as at least three digits. So
    // Game.rev.sfc keeps ".rev", 0x00C0FFEE keeps its leading zeros and slot 12 becomes 012. The
    // dot in "dir.v2" belongs to the folder and must not be taken for an extension.
    const Case cases[] = {
        {"Game_1234.smc", 0, 0x1A2B3C4D, "Game_1234-1a2b3c4d.000.frz", "Game_1234.000.frz"},
        {"Game_1234.smc", 1, 0x1A2B3C4D, "Game_1234-1a2b3c4d.001.frz", "Game_1234.001.frz"},
        {"/some/cache/Game_1234.smc", 1, 0x1A2B3C4D, "Game_1234-1a2b3c4d.001.frz", "Game_1234.001.frz"},
        // Same name, another image: files of its own.
        {"/other/folder/Game_1234.smc", 1, 0x00C0FFEE, "Game_1234-00c0ffee.001.frz", "Game_1234.001.frz"},
        {"Game.rev.sfc", 12, 0x1A2B3C4D, "Game.rev-1a2b3c4d.012.frz", "Game.rev.012.frz"},
        {"NoExtension", 3, 0x1A2B3C4D, "NoExtension-1a2b3c4d.003.frz", "NoExtension.003.frz"},
        {"dir.v2/Game", 2, 0x1A2B3C4D, "Game-1a2b3c4d.002.frz", "Game.002.frz"},
        {"a\\b.smc", 1, 0x1A2B3C4D, "a\\b-1a2b3c4d.001.frz", "a\\b.001.frz"}, // a backslash is no folder
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.rom) + " " + std::to_string(c.slot));
        // The checksum is read from Memory when the path is asked for and is not an argument, so
        // it has to be in place before the calls.
        Memory.CRC32 = c.checksum;
        EXPECT_EQ(KPSaveManager::PathForSaveOfROMName(c.rom, c.slot), States() + "/" + c.file);
        EXPECT_EQ(KPSaveManager::LegacyPathForSaveOfROMName(c.rom, c.slot), States() + "/" + c.legacy);
    }
    EXPECT_TRUE(fs::is_directory(States())) << "the folder is made when a path is asked for";
    EXPECT_EQ(KPSaveManager::PathForRunningStates(), States());
    EXPECT_EQ(KPSaveManager::PathForSaveStates(), States());
    EXPECT_EQ(KPSaveManager::LegacyPathForRunningStates(), home.Path() + "/data/Saves");
    EXPECT_EQ(KPSaveManager::LegacyPathForSaveStates(), home.Path() + "/data/Documents/Saves");
}

TEST_F(SaveManagerTest, HasStateLooksForThatSlotsFile)
{
    // Asking for the path also makes the states folder, without which the stream could not create
    // the file.
    std::ofstream(KPSaveManager::PathForSaveOfROMName("Game.smc", 1)) << "x";
    // The folder of the ROM plays no part in the name, so the file written for the bare name is
    // found from any path.
    EXPECT_TRUE(KPSaveManager::HasStateForROMNamed("/anywhere/Game.smc", 1));
    EXPECT_FALSE(KPSaveManager::HasStateForROMNamed("Game.smc", 0));
    EXPECT_FALSE(KPSaveManager::HasStateForROMNamed("Game.smc", 2));
}

TEST_F(SaveManagerTest, SlotCallsWithSlotZeroOrBelowDoNothing)
{
    // Gives slot 0 a file, so a call that did not stop early would have something to load or
    // overwrite.
    std::ofstream(KPSaveManager::PathForSaveOfROMName("Game.smc", 0)) << "running state";
    CaptureOutput capture;
    for (int slot : {0, -1})
    {
        EXPECT_FALSE(KPSaveManager::SaveStateForROMNamed("Game.smc", slot));
        EXPECT_FALSE(KPSaveManager::LoadStateForROMNamed("Game.smc", slot));
    }
    // A load that goes ahead logs that emulation paused, even if the file is missing. An empty log
    // therefore shows that the calls returned before doing anything.
    EXPECT_EQ(capture.Err(), "");
    EXPECT_EQ(capture.Out(), "");
    std::ifstream in(States() + "/Game-1a2b3c4d.000.frz");
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(contents, "running state");
}

TEST_F(SaveManagerTest, LoadingAMissingFileLogsItsPathAndLoadsNothing)
{
    CaptureOutput capture;
    EXPECT_FALSE(KPSaveManager::LoadStateForROMNamed("Game.smc", 1));
    // The running state is the file of slot 0, so the second message must name .000.frz. It has
    // its own call because the slot call refuses 0.
    EXPECT_FALSE(KPSaveManager::LoadRunningStateForROMNamed("Game.smc"));
    std::string log = capture.Err();
    EXPECT_NE(log.find("Save file doesn't exist at: " + States() + "/Game-1a2b3c4d.001.frz\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Save file doesn't exist at: " + States() + "/Game-1a2b3c4d.000.frz\n"), std::string::npos)
        << log;
    // The load pauses emulation and puts audio on hold even though there is nothing to read.
    EXPECT_NE(log.find("EmulationDidPause "), std::string::npos) << log;
    EXPECT_NE(log.find("AudioIsOnHold "), std::string::npos) << log;
}

TEST_F(SaveManagerTest, ASaveThatCannotBeWrittenSaysSo)
{
    // The folder has an entry inside, so it can neither be opened as a file nor be removed like an
    // empty folder. That makes the write fail without depending on permissions.
    fs::create_directories(States() + "/Game-1a2b3c4d.001.frz/in-the-way"); // a folder where the file would go
    CaptureOutput capture;
    EXPECT_FALSE(KPSaveManager::SaveStateForROMNamed("Game.smc", 1));
    std::string log = capture.Err();
    EXPECT_NE(log.find("Failed to save to " + States() + "/Game-1a2b3c4d.001.frz\n"), std::string::npos) << log;
    // A failed write must not be followed by the message of a successful one.
    EXPECT_EQ(log.find("Saved to"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(States() + "/Game-1a2b3c4d.001.frz/in-the-way"));
}

TEST_F(SaveManagerTest, AFileOfTheEarlierNameIsTakenOverOnlyWhenWrittenForThisRomOrImage)
{
    // The path of the loaded ROM, with which the path inside an older state is compared. The
    // bounded print keeps it within the array and terminates it.
    std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", "/roms/a/Game.smc");
    const std::string legacy = States() + "/Game.001.frz";
    const std::string own = States() + "/Game-1a2b3c4d.001.frz";
    const auto state = StateBeginning;
    struct Case
    {
        const char* what;
        std::string legacy;     // its contents
        bool ownToo;            // the image has a file of its own already
        bool moved;             // renamed to the image's name
        // The call hands back a message and also prints it to standard output. A file that is no
        // state at all is not refused in this sense; it just fails to load.
        bool refused;
    };
    const std::string refusal = "Snapshot Game.001.frz belongs to another ROM image and was not loaded";
    // A checksum in the state decides over the path: the second state comes from another folder
    // but matches the image and is taken over, while the fourth has the right path but another
    // checksum and is refused. Without a checksum the path decides, as in the first and third. In
    // the last case the image's own file exists, so the older one is neither moved nor reported.
    const Case cases[] = {
        {"this ROM file's", state("/roms/a/Game.smc", std::nullopt), false, true, false},
        {"this image's, from elsewhere", state("/roms/old/Game.smc", 0x1A2B3C4D), false, true, false},
        {"another ROM file's", state("/roms/b/Game.smc", std::nullopt), false, false, true},
        {"another image's", state("/roms/a/Game.smc", 0x00C0FFEE), false, false, true},
        {"not a state", "x", false, false, false},
        {"the image has its own", state("/roms/b/Game.smc", std::nullopt), true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The file renamed in one case would count as the image's own file in the next, so each
        // case starts with an empty folder.
        fs::remove_all(States());
        fs::create_directories(States());
        std::ofstream(legacy, std::ios::binary) << c.legacy;
        if (c.ownToo)
            std::ofstream(own) << "own";
        std::string text;
        CaptureOutput capture;
        // The result is false in each case and tells them apart no further. The files, the message
        // and the log have to do that.
        EXPECT_FALSE(KPSaveManager::LoadStateForROMNamed("Game.smc", 1, &text)); // none of them loads whole
        EXPECT_EQ(fs::exists(legacy), !c.moved);
        if (c.moved)
        {
            // The takeover is a rename, so the contents arrive unchanged under the new name.
            EXPECT_EQ(ReadWholeFile(own), c.legacy);
        }
        EXPECT_EQ(text, c.refused ? refusal : "");
        EXPECT_EQ(capture.Out().find(refusal) != std::string::npos, c.refused) << capture.Out();
        const std::string log = capture.Err();
        // What was tried: the image's file, or the earlier one when it is no state at all.
        const std::string tried = c.refused ? legacy : c.legacy == "x" ? legacy : own;
        EXPECT_NE(log.find("Failed to load from " + tried + "\n"), std::string::npos) << log;
    }
    // The path is global and would otherwise still name this test's ROM in the tests that follow.
    Memory.ROMPath[0] = '\0';
}

TEST(StateFileSlots, SlotIsTheNumberBeforeTheLastExtension)
{
    // The number is read as far as its digits go, so "12x" gives 12 and "abc" gives 0. A name
    // without a number gives 0 as well, so 0 can mean the running state or no slot at all. A sign
    // is kept: "-2" gives -2, which the slot calls ignore like any slot below 1.
    const std::pair<const char*, int> cases[] = {
        {"Game.001.frz", 1}, {"Game.000.frz", 0},   {"Game.frz", 0},   {"Game.abc.frz", 0},
        {"Game.12x.frz", 12}, {"a.b/Game.007.frz", 7}, {"Game.-2.frz", -2}, {"", 0},
    };
    for (auto& [name, slot] : cases)
        EXPECT_EQ(KPSaveManager::SlotOfStateFileName(name), slot) << name;
}

} // namespace
