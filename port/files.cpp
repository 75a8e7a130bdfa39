// File names and folders of everything the core reads and writes, and the battery-RAM save and load.
#include "port/port.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cart/memmap.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "port/folders.h"

namespace
{
std::string RomFolder;
std::string SramFolder;

std::string DataSubfolder(const char* sub)
{
    std::string data = HJDataFolder();
    if (data.empty())
        return {};
    return folders::PrivateSubfolder(data, sub);
}

// The folder that holds the loaded ROM.
std::string FolderOfRom()
{
    if (!RomFolder.empty())
        return RomFolder;
    return HJSplitPath(Memory.ROMPath).directory;
}

std::string RomBaseName() { return HJSplitPath(Memory.ROMPath).name; }

std::string RomImageName() { return HJImageName(Memory.ROMPath, Memory.CRC32); }

int FileTypeForExtension(std::string_view extension)
{
    if (extension == ".srm" || extension == ".rtc")
        return HJFileTypeSRAM;
    if (extension == ".frz" || extension == ".oops")
        return HJFileTypeSnapshot;
    if (extension == ".png")
        return HJFileTypeScreenshot;
    if (extension == ".spc")
        return HJFileTypeSPC;
    if (extension == ".bio")
        return HJFileTypeBIOS;
    if (extension == ".log")
        return HJFileTypeLog;
    // Cheats, patches and anything else live beside the ROM.
    return HJFileTypeROM;
}

std::string InFolder(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return {};
    std::string path = folder + "/" + std::string(name);
    return path.size() > kHJMaxPath ? std::string() : path;
}

// Whether the running state an earlier version left under the ROM file's name alone was written by another
// image: that image ran last, and the battery RAM of that name, saved with the state at every pause, is its.
bool BareRunningStateIsAnotherImages()
{
    const std::string states = HJDirectoryForFileType(HJFileTypeSnapshot);
    const std::string state = InFolder(states, RomBaseName() + ".000.frz");
    SnapshotImage written;
    if (state.empty() || !Kq7ReadSnapshotImage(state, written))
        return false;
    return written.hasChecksum ? written.checksum != Memory.CRC32 : written.romPath != Memory.ROMPath;
}

// Earlier versions named battery RAM and clock files after the ROM file alone: such a file becomes the
// loaded image's when the image has no file of its own yet, unless another image ran last under that name.
// Renamed, never copied, so that another image of the same file name cannot take it too; a file of the
// image's name is never replaced.
void AdoptBareNamedFile(std::string_view extension)
{
    const std::string folder = HJDirectoryForFileType(HJFileTypeSRAM);
    const std::string bare = InFolder(folder, RomBaseName() + std::string(extension));
    const std::string own = InFolder(folder, RomImageName() + std::string(extension));
    struct stat st;
    if (bare.empty() || own.empty() || lstat(own.c_str(), &st) == 0 || lstat(bare.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || BareRunningStateIsAnotherImages())
        return;
    bool moved = renameat2(AT_FDCWD, bare.c_str(), AT_FDCWD, own.c_str(), RENAME_NOREPLACE) == 0;
    // A file system that cannot refuse to replace: the image's name was free a moment ago.
    if (!moved && (errno == EINVAL || errno == ENOSYS))
        moved = std::rename(bare.c_str(), own.c_str()) == 0;
    if (moved)
        HJPrintMessage(3, 0, HJSafeBaseName(bare) + " is now " + HJSafeBaseName(own));
}
} // namespace

HJPathParts HJSplitPath(std::string_view path)
{
    HJPathParts parts;
    size_t separator = path.rfind('/');
    if (separator == std::string_view::npos)
        separator = path.rfind('\\');
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && separator != std::string_view::npos && dot < separator)
        dot = std::string_view::npos;

    std::string_view name = path;
    if (separator != std::string_view::npos)
    {
        parts.directory = std::string(path.substr(0, separator));
        name = path.substr(separator + 1);
        if (dot != std::string_view::npos)
            dot -= separator + 1;
    }
    if (dot != std::string_view::npos)
    {
        parts.extension = std::string(name.substr(dot + 1));
        name = name.substr(0, dot);
    }
    parts.name = std::string(name);
    return parts;
}

std::string HJJoinPath(std::string_view, std::string_view directory, std::string_view name,
                       std::string_view extension)
{
    std::string out;
    if (!directory.empty())
    {
        out = directory;
        out += '/';
    }
    out += name;
    if (!extension.empty())
    {
        out += '.';
        out += extension;
    }
    return out;
}

std::string HJSafeBaseName(std::string_view path)
{
    std::string safe(path);
    for (char& c : safe)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126)
            c = '_';
    }
    // The last component, as a base-name function gives it: trailing slashes ignored, "/" stays "/".
    if (safe.empty())
        return ".";
    size_t end = safe.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    safe.erase(end + 1);
    size_t slash = safe.rfind('/');
    return slash == std::string::npos ? safe : safe.substr(slash + 1);
}

std::string HJDataFolder() { return folders::UserFolder(folders::Kind::Data); }
std::string HJCacheFolder() { return folders::UserFolder(folders::Kind::Cache); }
std::string HJConfigFolder() { return folders::UserFolder(folders::Kind::Config); }

std::string HJDirectoryForFileType(int type)
{
    switch (type)
    {
    case HJFileTypeROM:
    case HJFileTypeCheat:
    case HJFileTypePatch:
        return FolderOfRom();
    case HJFileTypeSRAM:
        return SramFolder.empty() ? DataSubfolder("SRAM") : SramFolder;
    case HJFileTypeSnapshot:
        return DataSubfolder("States");
    case HJFileTypeScreenshot:
        return DataSubfolder("Screenshots");
    case HJFileTypeSPC:
        return DataSubfolder("Sound");
    case HJFileTypeBIOS:
        return DataSubfolder("BIOS");
    case HJFileTypeLog:
        return DataSubfolder("Logs");
    default:
        return HJDataFolder();
    }
}

std::string HJImageName(std::string_view romPath, uint32_t checksum)
{
    char hex[12];
    std::snprintf(hex, sizeof hex, "-%08x", checksum);
    return HJSplitPath(romPath).name + hex;
}

std::string HJRomFileNameWithExtension(std::string_view extension)
{
    const int type = FileTypeForExtension(extension);
    const std::string name = type == HJFileTypeSRAM ? RomImageName() : RomBaseName();
    return InFolder(HJDirectoryForFileType(type), name + std::string(extension));
}

std::string HJSramFileName(std::string_view extension)
{
    return InFolder(HJDirectoryForFileType(HJFileTypeSRAM), RomImageName() + std::string(extension));
}

std::string HJNumberedFileName(std::string_view extension)
{
    std::puts("get filename inc");
    std::string folder = HJDirectoryForFileType(FileTypeForExtension(extension));
    std::string base = RomBaseName();
    char number[8];
    for (int i = 0; i < 1000; i++)
    {
        std::snprintf(number, sizeof number, ".%03d", i);
        std::string path = InFolder(folder, base + number + std::string(extension));
        if (path.empty())
            return {};
        if (access(path.c_str(), F_OK) != 0)
            return path;
    }
    return {};
}

std::string HJResolveRomPath(std::string_view path)
{
    std::string resolved;
    if (path.empty())
        return resolved;
    if (path.front() == '/' || RomFolder.empty())
        resolved = path;
    else
        resolved = RomFolder + "/" + std::string(path);
    return resolved.size() > kHJMaxPath ? std::string() : resolved;
}

bool HJSetRomFolder(std::string_view path)
{
    if (path.size() > kHJMaxPath)
        return false;
    RomFolder = path;
    return true;
}

bool HJSetSramFolder(std::string_view path)
{
    if (path.size() > kHJMaxPath)
        return false;
    SramFolder = path;
    return true;
}

void HJSaveSram()
{
    std::string path = HJSramFileName(".srm");
    if (!path.empty())
        Memory.SaveBatteryRAM(path);
}

void HJLoadSram()
{
    if (Memory.SRAMSizeCode != 0)
        AdoptBareNamedFile(".srm");
    if (Settings.HasSRTC || Settings.HasSPC7110Clock)
        AdoptBareNamedFile(".rtc");
    std::string path = HJSramFileName(".srm");
    if (!path.empty())
        Memory.LoadBatteryRAM(path);
}

void HJAutoSaveSram() { HJSaveSram(); }
