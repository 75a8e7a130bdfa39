#include "frontend/save_manager.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <unistd.h>

#include "core/snapshot.h"
#include "frontend/documents.h"
#include "frontend/log.h"
#include "port/audio.h"
#include "port/port.h"
#include "port/run.h"

namespace
{
// The last path component of a name.
std::string LastComponent(const std::string& name)
{
    size_t end = name.find_last_not_of('/');
    if (end == std::string::npos)
        return name.empty() ? std::string() : std::string("/");
    size_t slash = name.rfind('/', end);
    return name.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// A file name without its last extension (a leading dot does not start one).
std::string WithoutExtension(const std::string& file)
{
    size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The last extension of a file name, without its dot.
std::string ExtensionOf(const std::string& file)
{
    size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : file.substr(dot + 1);
}

// The leading whole number of a text (after blanks, with an optional sign), 0 when there is none.
int LeadingInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); i++)
    {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string StatesFolder() { return HJDirectoryForFileType(HJFileTypeSnapshot); }

void LogRunState()
{
    KPLog("EmulationDidPause %i", static_cast<int>(HJEmulationDidPause.load()));
    KPLog("AudioIsOnHold %i", static_cast<int>(HJAudioIsOnHold.load()));
}
} // namespace

std::string KPSaveManager::PathForRunningStates() { return StatesFolder(); }
std::string KPSaveManager::PathForSaveStates() { return StatesFolder(); }

std::string KPSaveManager::PathForSaveOfROMName(const std::string& romName, int slot)
{
    std::string folder = slot <= 0 ? PathForRunningStates() : PathForSaveStates();
    if (folder.empty())
        return {};
    char number[16];
    std::snprintf(number, sizeof number, "%03d", slot);
    std::string path = folder + "/" + WithoutExtension(LastComponent(romName)) + "." + number + ".frz";
    return path.size() > kHJMaxPath ? std::string() : path;
}

bool KPSaveManager::HasStateForROMNamed(const std::string& romName, int slot)
{
    std::string path = PathForSaveOfROMName(romName, slot);
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool KPSaveManager::SaveRunningStateForROMNamed(const std::string& romName)
{
    return SaveStateForROMNameInSlot(romName, 0);
}

bool KPSaveManager::LoadRunningStateForROMNamed(const std::string& romName)
{
    return LoadStateForROMNameInSlot(romName, 0);
}

bool KPSaveManager::SaveStateForROMNamed(const std::string& romName, int slot)
{
    return slot > 0 && SaveStateForROMNameInSlot(romName, slot);
}

bool KPSaveManager::LoadStateForROMNamed(const std::string& romName, int slot)
{
    return slot > 0 && LoadStateForROMNameInSlot(romName, slot);
}

bool KPSaveManager::SaveStateForROMNameInSlot(const std::string& romName, int slot)
{
    LogRunState();
    std::string path = PathForSaveOfROMName(romName, slot);
    if (!path.empty() && Kq7SaveSnapshotFile(path))
    {
        KPLog("Saved to %s", path.c_str());
        return true;
    }
    KPLog("Failed to save to %s", path.empty() ? "(no folder for save states)" : path.c_str());
    return false;
}

bool KPSaveManager::LoadStateForROMNameInSlot(const std::string& romName, int slot)
{
    LogRunState();
    std::string path = PathForSaveOfROMName(romName, slot);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
    {
        KPLog("Save file doesn't exist at: %s", path.empty() ? "(no folder for save states)" : path.c_str());
        return false;
    }
    if (Kq7LoadSnapshotFile(path))
    {
        KPLog("Loaded from %s", path.c_str());
        return true;
    }
    KPLog("Failed to load from %s", path.c_str());
    return false;
}

std::string KPSaveManager::LegacyPathForRunningStates()
{
    std::string support = KPApplicationSupportFolder();
    return support.empty() ? std::string() : support + "/Saves";
}

std::string KPSaveManager::LegacyPathForSaveStates()
{
    std::string documents = KPDocumentsFolder();
    return documents.empty() ? std::string() : documents + "/Saves";
}

int KPSaveManager::SlotOfStateFileName(const std::string& fileName)
{
    return LeadingInteger(ExtensionOf(WithoutExtension(LastComponent(fileName))));
}
