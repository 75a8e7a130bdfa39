// Save-state files: where the state of a ROM lives for each slot, and saving and loading it with the core's
// snapshot functions. Slot 0 holds the running state (saved at every pause and at exit, loaded when a game
// starts); slot 1 and up hold the states the user saves from the pause menu.
//
// A state file is named after the ROM file alone (its last path component without its extension), then the
// slot in three digits and "frz": Game_1234.smc gives Game_1234.000.frz and Game_1234.001.frz. The files
// live in the data folder's States/, so two ROM files of the same name in different folders share them.
//
// Saving and loading touch the machine: call them on the emulation thread, or on the main thread while the
// emulation thread is parked (HJWaitUntilPaused has returned). A save replaces its file only once the whole
// state has been written.
#pragma once

#include <string>

class KPSaveManager
{
  public:
    KPSaveManager() = delete;

    // The folders of running states (slot 0) and of saved states (slots 1 and up); empty when the data folder
    // cannot be made.
    static std::string PathForRunningStates();
    static std::string PathForSaveStates();
    // The state file of a ROM (a path or a file name) for a slot; its folder is created when missing. Empty
    // when there is no folder for it.
    static std::string PathForSaveOfROMName(const std::string& romName, int slot);
    static bool HasStateForROMNamed(const std::string& romName, int slot);

    // Slot 0. True when the state was written or read.
    static bool SaveRunningStateForROMNamed(const std::string& romName);
    static bool LoadRunningStateForROMNamed(const std::string& romName);
    // Slots above 0; a slot of 0 or below does nothing (false).
    static bool SaveStateForROMNamed(const std::string& romName, int slot);
    static bool LoadStateForROMNamed(const std::string& romName, int slot);

    // The folders states were kept in by earlier versions; only the ROM browser's one-time move reads them.
    static std::string LegacyPathForRunningStates();
    static std::string LegacyPathForSaveStates();

    // The slot a state file's name stands for: the number before its last extension ("Game.001.frz" gives 1);
    // 0 when there is none.
    static int SlotOfStateFileName(const std::string& fileName);

  private:
    static bool SaveStateForROMNameInSlot(const std::string& romName, int slot);
    static bool LoadStateForROMNameInSlot(const std::string& romName, int slot);
};
