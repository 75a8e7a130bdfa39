// Save-state files: their names and folder, the slot rules, and what a missing or unwritable file logs.
// Saving and loading a running game are tested with the pause menu (pause_menu_test.cpp).
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/save_manager.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace
{
class SaveManagerTest : public TempHomeTest
{
  protected:
    std::string States() const { return home.Path() + "/data/States"; }
};

TEST_F(SaveManagerTest, StateFilesAreNamedAfterTheRomFileAlone)
{
    struct Case
    {
        const char* rom;
        int slot;
        const char* file;
    };
    const Case cases[] = {
        {"Game_1234.smc", 0, "Game_1234.000.frz"},
        {"Game_1234.smc", 1, "Game_1234.001.frz"},
        {"/some/cache/Game_1234.smc", 1, "Game_1234.001.frz"},
        {"/other/folder/Game_1234.smc", 1, "Game_1234.001.frz"}, // same name, same files
        {"Game.rev.sfc", 12, "Game.rev.012.frz"},
        {"NoExtension", 3, "NoExtension.003.frz"},
        {"dir.v2/Game", 2, "Game.002.frz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KPSaveManager::PathForSaveOfROMName(c.rom, c.slot), States() + "/" + c.file) << c.rom << " " << c.slot;
    EXPECT_TRUE(fs::is_directory(States())) << "the folder is made when a path is asked for";
    EXPECT_EQ(KPSaveManager::PathForRunningStates(), States());
    EXPECT_EQ(KPSaveManager::PathForSaveStates(), States());
    EXPECT_EQ(KPSaveManager::LegacyPathForRunningStates(), home.Path() + "/data/Saves");
    EXPECT_EQ(KPSaveManager::LegacyPathForSaveStates(), home.Path() + "/data/Documents/Saves");
}

TEST_F(SaveManagerTest, HasStateLooksForThatSlotsFile)
{
    std::ofstream(KPSaveManager::PathForSaveOfROMName("Game.smc", 1)) << "x";
    EXPECT_TRUE(KPSaveManager::HasStateForROMNamed("/anywhere/Game.smc", 1));
    EXPECT_FALSE(KPSaveManager::HasStateForROMNamed("Game.smc", 0));
    EXPECT_FALSE(KPSaveManager::HasStateForROMNamed("Game.smc", 2));
}

TEST_F(SaveManagerTest, SlotCallsWithSlotZeroOrBelowDoNothing)
{
    std::ofstream(KPSaveManager::PathForSaveOfROMName("Game.smc", 0)) << "running state";
    CaptureOutput capture;
    for (int slot : {0, -1})
    {
        EXPECT_FALSE(KPSaveManager::SaveStateForROMNamed("Game.smc", slot));
        EXPECT_FALSE(KPSaveManager::LoadStateForROMNamed("Game.smc", slot));
    }
    EXPECT_EQ(capture.Err(), "");
    EXPECT_EQ(capture.Out(), "");
    std::ifstream in(States() + "/Game.000.frz");
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(contents, "running state");
}

TEST_F(SaveManagerTest, LoadingAMissingFileLogsItsPathAndLoadsNothing)
{
    CaptureOutput capture;
    EXPECT_FALSE(KPSaveManager::LoadStateForROMNamed("Game.smc", 1));
    EXPECT_FALSE(KPSaveManager::LoadRunningStateForROMNamed("Game.smc"));
    std::string log = capture.Err();
    EXPECT_NE(log.find("Save file doesn't exist at: " + States() + "/Game.001.frz\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Save file doesn't exist at: " + States() + "/Game.000.frz\n"), std::string::npos) << log;
    EXPECT_NE(log.find("EmulationDidPause "), std::string::npos) << log;
    EXPECT_NE(log.find("AudioIsOnHold "), std::string::npos) << log;
}

TEST_F(SaveManagerTest, ASaveThatCannotBeWrittenSaysSo)
{
    fs::create_directories(States() + "/Game.001.frz/in-the-way"); // a folder where the file would go
    CaptureOutput capture;
    EXPECT_FALSE(KPSaveManager::SaveStateForROMNamed("Game.smc", 1));
    std::string log = capture.Err();
    EXPECT_NE(log.find("Failed to save to " + States() + "/Game.001.frz\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Saved to"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(States() + "/Game.001.frz/in-the-way"));
}

TEST(StateFileSlots, SlotIsTheNumberBeforeTheLastExtension)
{
    const std::pair<const char*, int> cases[] = {
        {"Game.001.frz", 1}, {"Game.000.frz", 0},   {"Game.frz", 0},   {"Game.abc.frz", 0},
        {"Game.12x.frz", 12}, {"a.b/Game.007.frz", 7}, {"Game.-2.frz", -2}, {"", 0},
    };
    for (auto& [name, slot] : cases)
        EXPECT_EQ(KPSaveManager::SlotOfStateFileName(name), slot) << name;
}

} // namespace
