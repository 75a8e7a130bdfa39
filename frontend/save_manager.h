// Save-state files: where the state of a ROM lives for each slot, and saving and loading it with the core's
// snapshot functions. Slot 0 holds the running state (saved at every pause and at exit, loaded when a game
// starts); slot 1 and up hold the states the user saves from the pause menu.
//
// A state file is named after the cartridge image (HJImageName: the ROM file's last path component without
// its extension, "-" and the image's CRC-32), then the slot in three digits and "frz": Game_1234.smc gives
// Game_1234-1a2b3c4d.000.frz and Game_1234-1a2b3c4d.001.frz. The files live in the data folder's States/;
// two different images never share them, whatever their file names, and each state records the image it was
// written for (a load refuses another image's).
//
// Earlier versions named the files after the ROM file alone (Game_1234.000.frz). Such a file is taken over by
// the image when the image has no file of that slot yet and the file was written for this ROM file (its ROM
// path is the loaded one's): it is renamed to the image's name. One written for another ROM file is refused
// with a message and left where it is.
//
// Saving and loading touch the machine and name the files of the loaded image: call them on the emulation
// thread, or on the main thread while the emulation thread is parked (HJWaitUntilPaused has returned). A save
// replaces its file only once the whole state has been written.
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
    // The state file of a ROM (a path or a file name) for a slot, for the loaded image (its checksum); its
    // folder is created when missing. Empty when there is no folder for it.
    static std::string PathForSaveOfROMName(const std::string& romName, int slot);
    // The state file of an image (HJImageName) for a slot.
    static std::string PathForSaveOfImage(const std::string& imageName, int slot);
    // Where earlier versions kept the slot: named after the ROM file alone.
    static std::string LegacyPathForSaveOfROMName(const std::string& romName, int slot);
    static bool HasStateForROMNamed(const std::string& romName, int slot);
    // The image whose states were written for the ROM file at romPath (the newest when several were), found
    // by the states' names and contents without loading the ROM; empty when none was.
    static std::string ImageNameOfROMFile(const std::string& romPath);

    // Slot 0. True when the state was written or read. A load that refuses a state of another image gives
    // its message in refusal.
    static bool SaveRunningStateForROMNamed(const std::string& romName);
    static bool LoadRunningStateForROMNamed(const std::string& romName, std::string* refusal = nullptr);
    // Slots above 0; a slot of 0 or below does nothing (false).
    static bool SaveStateForROMNamed(const std::string& romName, int slot);
    static bool LoadStateForROMNamed(const std::string& romName, int slot, std::string* refusal = nullptr);

    // The folders states were kept in by earlier versions; only the ROM browser's one-time move reads them.
    static std::string LegacyPathForRunningStates();
    static std::string LegacyPathForSaveStates();

    // The slot a state file's name stands for: the number before its last extension ("Game.001.frz" gives 1);
    // 0 when there is none.
    static int SlotOfStateFileName(const std::string& fileName);

  private:
    static bool SaveStateForROMNameInSlot(const std::string& romName, int slot);
    static bool LoadStateForROMNameInSlot(const std::string& romName, int slot, std::string* refusal);
};
