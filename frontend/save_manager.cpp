/*
 * Builds the path of a state file from a ROM name and a slot, and saves or loads the machine's
 * state through it. The name-based calls mix in Memory.CRC32, so their result belongs to the
 * cartridge loaded at that moment; ImageNameOfROMFile works the other way and finds an image from
 * the files on disk. The public slot calls end in one private save and one private load, and the
 * load also takes over files under the older name. An empty path means there is no usable place
 * for the file, and callers test for it before touching the disk.
 */
#include "frontend/save_manager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cart/memmap.h"
#include "core/snapshot.h"
#include "frontend/documents.h"
#include "frontend/log.h"
#include "port/audio.h"
#include "port/port.h"
#include "port/run.h"

namespace fs = std::filesystem;

namespace
{
// The last path component of a name.
std::string LastComponent(const std::string& name)
{
    // Trailing slashes are skipped first, so "roms/Game.smc/" still gives "Game.smc": end is 12,
    // slash is 4, and 8 characters are taken from position 5.
    size_t end = name.find_last_not_of('/');
    if (end == std::string::npos)
        return name.empty() ? std::string() : std::string("/");
    size_t slash = name.rfind('/', end);
    return name.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// A file name without its last extension (a leading dot does not start one).
std::string WithoutExtension(const std::string& file)
{
    // Only the last dot counts: "Game.001.frz" becomes "Game.001", which leaves the slot as the
    // new extension for ExtensionOf to pick out.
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
        // The limit is tested after each digit, so value never grows past about ten times INT_MAX
        // and a long run of digits cannot overflow the long long.
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string StatesFolder() { return HJDirectoryForFileType(HJFileTypeSnapshot); }

bool IsFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts as a file, while a folder of
    // that name does not.
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDigits(const std::string& text)
{
    // An empty text passes, here and in IsLowerHex; the caller checks the name's length first, so
    // both get pieces of a fixed size.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsLowerHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Renames source to target unless something is there already.
bool RenameWithoutReplacing(const std::string& source, const std::string& target)
{
    // The kernel checks the target and renames in one step, so a file already at the target is
    // never overwritten by this call.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace rename, and
    // only then is the plain way below tried. Other errors, such as an existing target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // lstat does not follow links, so even a dangling link at the target counts as something being
    // there.
    struct stat st;
    return lstat(target.c_str(), &st) != 0 && std::rename(source.c_str(), target.c_str()) == 0;
}

void LogRunState()
{
    KPLog("EmulationDidPause %i", static_cast<int>(HJEmulationDidPause.load()));
    KPLog("AudioIsOnHold %i", static_cast<int>(HJAudioIsOnHold.load()));
}
} // namespace

std::string KPSaveManager::PathForRunningStates() { return StatesFolder(); }
std::string KPSaveManager::PathForSaveStates() { return StatesFolder(); }

std::string KPSaveManager::PathForSaveOfImage(const std::string& imageName, int slot)
{
    // Slot 0 and below go to the running states' folder. Both folder functions return the same
    // one, so only the number in the name keeps the slots apart.
    std::string folder = slot <= 0 ? PathForRunningStates() : PathForSaveStates();
    if (folder.empty() || imageName.empty())
        return {};
    // Sixteen bytes hold any int with its sign and the closing zero. Slot 7 gives "007"; a number
    // of more than three digits is written in full.
    char number[16];
    std::snprintf(number, sizeof number, "%03d", slot);
    std::string path = folder + "/" + imageName + "." + number + ".frz";
    // A path over the limit is given up as empty rather than cut short, since a shortened name
    // could belong to another image or slot.
    return path.size() > kHJMaxPath ? std::string() : path;
}

// LastComponent drops the folders and the added slash makes a path again, so a full path and a
// bare file name lead to the same state file.
std::string KPSaveManager::PathForSaveOfROMName(const std::string& romName, int slot)
{
    // Named from the last component as the port names the battery RAM from the ROM's whole path.
    return PathForSaveOfImage(HJImageName("/" + LastComponent(romName), Memory.CRC32), slot);
}

std::string KPSaveManager::LegacyPathForSaveOfROMName(const std::string& romName, int slot)
{
    return PathForSaveOfImage(WithoutExtension(LastComponent(romName)), slot);
}

std::string KPSaveManager::ImageNameOfROMFile(const std::string& romPath)
{
    const std::string folder = StatesFolder();
    const std::string base = HJSplitPath(romPath).name; // as HJImageName takes it
    if (folder.empty())
        return {};
    std::string found;
    fs::file_time_type newest;
    std::set<std::string> seen;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop just ends
    // and what was found so far is returned. Each increment sets ec anew, so an error on one entry
    // does not stop the scan.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        // base, "-", eight hex digits (the image's name), ".", the slot's three digits, ".frz"
        const std::string name = it->path().filename().string();
        // For the base "Game" the image part is 4 + 9 = 13 characters and the whole name 21, as in
        // "Game-1a2b3c4d.000.frz". The length is compared first, which keeps every index and
        // substr after it within the name.
        const size_t imageLength = base.size() + 9;
        if (name.size() != imageLength + 8 || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '-' || !IsLowerHex(name.substr(base.size() + 1, 8)) ||
            name[imageLength] != '.' || !IsDigits(name.substr(imageLength + 1, 3)) ||
            name.substr(imageLength + 4) != ".frz")
            continue;
        const std::string image = name.substr(0, imageLength);
        if (seen.count(image) || !it->is_regular_file(ec))
            continue;
        SnapshotImage written;
        if (!Kq7ReadSnapshotImage(it->path().string(), written))
            continue;
        // Marked only after a successful read, so when one slot's file is unreadable the image's
        // other slots still get their turn.
        seen.insert(image); // one state tells for all slots of its image
        // The name is rebuilt from the checksum recorded inside the file and must match the one on
        // disk, so a state renamed to look like another image's is passed over.
        if (written.romPath != romPath || !written.hasChecksum ||
            HJImageName(romPath, written.checksum) != image)
            continue;
        const fs::file_time_type time = it->last_write_time(ec);
        if (found.empty() || time > newest)
        {
            found = image;
            newest = time;
        }
    }
    return found;
}

bool KPSaveManager::HasStateForROMNamed(const std::string& romName, int slot)
{
    // Looks only under the current name; a state still under the older name counts once a load has
    // renamed it.
    std::string path = PathForSaveOfROMName(romName, slot);
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool KPSaveManager::SaveRunningStateForROMNamed(const std::string& romName)
{
    return SaveStateForROMNameInSlot(romName, 0);
}

bool KPSaveManager::LoadRunningStateForROMNamed(const std::string& romName, std::string* refusal)
{
    return LoadStateForROMNameInSlot(romName, 0, refusal);
}

bool KPSaveManager::SaveStateForROMNamed(const std::string& romName, int slot)
{
    // Slot 0 is turned away here, so a user's save cannot replace the running state;
    // LoadStateForROMNamed keeps the same limit.
    return slot > 0 && SaveStateForROMNameInSlot(romName, slot);
}

bool KPSaveManager::LoadStateForROMNamed(const std::string& romName, int slot, std::string* refusal)
{
    return slot > 0 && LoadStateForROMNameInSlot(romName, slot, refusal);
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

bool KPSaveManager::LoadStateForROMNameInSlot(const std::string& romName, int slot, std::string* refusal)
{
    LogRunState();
    std::string path = PathForSaveOfROMName(romName, slot);
    // The older name is tried only when this image has no file in the slot, so an existing state
    // of the image takes precedence.
    if (!path.empty() && access(path.c_str(), F_OK) != 0)
    {
        // A file of an earlier version's name: taken over when it was written for this ROM file.
        const std::string legacy = LegacyPathForSaveOfROMName(romName, slot);
        SnapshotImage written;
        if (IsFile(legacy))
        {
            if (!Kq7ReadSnapshotImage(legacy, written))
                path = legacy; // not a state: loading it says so
            else if (written.hasChecksum ? written.checksum != Memory.CRC32
                                         : written.romPath != Memory.ROMPath)
            {
                const std::string text = Kq7SnapshotOtherImageText(legacy);
                HJPrintMessage(4, 16, text);
                KPLog("Failed to load from %s", legacy.c_str());
                if (refusal)
                    *refusal = text;
                return false;
            }
            else if (RenameWithoutReplacing(legacy, path))
                KPLog("Moved %s to %s", legacy.c_str(), path.c_str());
            else
                path = legacy;
        }
    }
    // Existence is tested again because the steps above may have moved a file to path or changed
    // path itself.
    if (path.empty() || access(path.c_str(), F_OK) != 0)
    {
        KPLog("Save file doesn't exist at: %s", path.empty() ? "(no folder for save states)" : path.c_str());
        return false;
    }
    int result = 0;
    if (Kq7LoadSnapshotFile(path, &result))
    {
        KPLog("Loaded from %s", path.c_str());
        return true;
    }
    KPLog("Failed to load from %s", path.c_str());
    // Only a state of another image fills refusal. After any other failure the string is
    // untouched, so a caller that reuses it must clear it first.
    if (refusal && result == SnapshotOtherImage)
        *refusal = Kq7SnapshotOtherImageText(path);
    return false;
}

std::string KPSaveManager::LegacyPathForRunningStates()
{
    // The empty test matters: without it a missing support folder would give "/Saves" at the root
    // of the file system. LegacyPathForSaveStates guards the same way.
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
    // Works from the inside out: "States/Game-1a2b3c4d.012.frz" loses its folder, then ".frz",
    // leaving "012" as the extension and 12 as the slot. "Game.frz" has no number left and gives
    // 0, the same answer as a real slot 0.
    return LeadingInteger(ExtensionOf(WithoutExtension(LastComponent(fileName))));
}
