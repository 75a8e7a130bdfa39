/*
 * Checks how the port layer names, places and replaces files, and the fixed answers of its
 * front-end hooks. Pure path functions are run on tables of cases, while the folder tests work in
 * a temporary home and look at what is on disk. Names are derived from global state: the ROM path
 * and checksum in Memory, and the chosen ROM and battery RAM folders. The tests set that state
 * before each call, and those that change the folders clear them again, because it outlives a
 * single test.
 */
#include "port/port.h"

#include <cstring>
#include <optional>
#include <tuple>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/settings.h"
#include "tests/support/capture.h"
#include "tests/support/image_files.h"
#include "tests/support/temp_home.h"

namespace
{
// The length check keeps strcpy inside the fixed array, with room for the terminator. A failed
// ASSERT only returns from this helper; the calling test goes on with the former path.
void SetRomPath(const std::string& path)
{
    ASSERT_LT(path.size(), sizeof Memory.ROMPath);
    std::strcpy(Memory.ROMPath, path.c_str());
}

// The directory is given without its trailing separator and the extension without its dot.
struct SplitCase
{
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};
} // namespace

TEST(PortPaths, SplitPath)
{
    // Only the last dot of the last component starts an extension: the dot in "/a.b/c" belongs to
    // the directory, and "c.tar.gz" keeps "c.tar" as its name. A leading dot counts too, so
    // ".hidden" has an empty name.
    const SplitCase cases[] = {
        {"/a.b/c", "/a.b", "c", ""},
        {"c.tar.gz", "", "c.tar", "gz"},
        {"dir\\x.smc", "dir", "x", "smc"},
        {"/x/.hidden", "/x", "", "hidden"},
        {"/var/x/Game.rev.smc", "/var/x", "Game.rev", "smc"},
        {"plain", "", "plain", ""},
        {"/", "", "", ""},
        {"", "", "", ""},
        {"a/b\\c.d", "a", "b\\c", "d"}, // "/" wins over a later backslash
    };
    for (const SplitCase& c : cases)
    {
        HJPathParts parts = HJSplitPath(c.path);
        EXPECT_EQ(parts.drive, "") << c.path;
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
}

TEST(PortPaths, JoinPath)
{
    // The separator appears only after a directory and the dot only before an extension. A drive
    // is dropped, as the "C:" case shows.
    EXPECT_EQ(HJJoinPath("", "", "n", ""), "n");
    EXPECT_EQ(HJJoinPath("", "d", "n", "e"), "d/n.e");
    EXPECT_EQ(HJJoinPath("C:", "d", "n", ""), "d/n");
    EXPECT_EQ(HJJoinPath("", "", "", "e"), ".e");
    // Split and join give the path back.
    for (const char* path : {"/var/x/Game.rev.smc", "dir/x", "x.smc"})
    {
        // This holds for paths with forward slashes; "dir\x.smc" would come back as "dir/x.smc".
        HJPathParts p = HJSplitPath(path);
        EXPECT_EQ(HJJoinPath(p.drive, p.directory, p.name, p.extension), path);
    }
}

TEST(PortPaths, SafeBaseName)
{
    // The directory part is dropped first, then control characters and bytes outside ASCII each
    // become an underscore. Trailing slashes are ignored, and "/" and the empty path give "/" and
    // "." as POSIX basename does.
    EXPECT_EQ(HJSafeBaseName("a/b\tc"), "b_c");
    EXPECT_EQ(HJSafeBaseName("dir/caf\xc3\xa9.smc"), "caf__.smc"); // each byte of a UTF-8 character
    EXPECT_EQ(HJSafeBaseName("x\x7f"), "x_");
    EXPECT_EQ(HJSafeBaseName("/a/b/"), "b");
    EXPECT_EQ(HJSafeBaseName("name"), "name");
    EXPECT_EQ(HJSafeBaseName("/"), "/");
    EXPECT_EQ(HJSafeBaseName(""), ".");
    // A newline cannot turn into a second path component.
    EXPECT_EQ(HJSafeBaseName("a\n/b"), "b");
}

// Fixture for names that depend on the loaded ROM. No ROM file exists at the path; only its text
// is used.
class PortFolders : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        // Empty strings clear any chosen folder, so each test starts with the default places.
        HJSetRomFolder("");
        HJSetSramFolder("");
        SetRomPath("/roms/x/Game.rev.smc");
        Memory.CRC32 = 0x1A2B3C4D; // the image's checksum as the loader computes it
    }
    void TearDown() override { SetRomPath(""); }
};

TEST_F(PortFolders, UserFoldersLiveUnderTheHomeAndArePrivate)
{
    for (auto [folder, sub] : {std::pair{HJDataFolder(), "data"}, {HJCacheFolder(), "cache"},
                               {HJConfigFolder(), "config"}})
    {
        EXPECT_EQ(folder, home.Path() + "/" + sub);
        struct stat st;
        // The stat comes right after the folder functions, so the folders must exist by the time
        // those return.
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(PortFolders, XdgFoldersWithoutTheHome)
{
    std::string root = home.Path();
    // This variable takes precedence over the XDG ones, so it has to go before they have any
    // effect.
    unsetenv("TALLOWBOX_HOME");
    setenv("XDG_DATA_HOME", (root + "/xdg-data").c_str(), 1);
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (root + "/h").c_str(), 1);
    // Without the XDG variable the cache falls back to .cache under HOME.
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(HJDataFolder(), root + "/xdg-data/tallowbox");
    EXPECT_EQ(HJCacheFolder(), root + "/h/.cache/tallowbox");
    // The XDG rules accept absolute paths only, so a relative value counts as unset and .config
    // under HOME is used.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(HJConfigFolder(), root + "/h/.config/tallowbox");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(PortFolders, FileNamesOfEachTypeInTheirFolders)
{
    const std::string data = home.Path() + "/data";
    // Battery RAM and clock names carry the image's checksum, so two images with the same file
    // name do not share a save. The other types use the ROM's name alone, and cheats, patches and
    // extensions with no folder of their own go next to the ROM.
    struct
    {
        const char* extension;
        std::string path;
    } cases[] = {
        {".srm", data + "/SRAM/Game.rev-1a2b3c4d.srm"}, // battery RAM and clock by the image
        {".rtc", data + "/SRAM/Game.rev-1a2b3c4d.rtc"},
        {".frz", data + "/States/Game.rev.frz"},
        {".png", data + "/Screenshots/Game.rev.png"},
        {".spc", data + "/Sound/Game.rev.spc"},
        {".bio", data + "/BIOS/Game.rev.bio"},
        {".log", data + "/Logs/Game.rev.log"},
        {".cht", "/roms/x/Game.rev.cht"},
        {".ips", "/roms/x/Game.rev.ips"},
        {".ups", "/roms/x/Game.rev.ups"},
        {".000", "/roms/x/Game.rev.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HJRomFileNameWithExtension(c.extension), c.path) << c.extension;
    EXPECT_EQ(HJSramFileName(".srm"), data + "/SRAM/Game.rev-1a2b3c4d.srm");

    EXPECT_EQ(HJDirectoryForFileType(HJFileTypeBIOS), data + "/BIOS");
    EXPECT_EQ(HJDirectoryForFileType(HJFileTypeSRAM), data + "/SRAM");
    EXPECT_EQ(HJDirectoryForFileType(HJFileTypeCheat), "/roms/x");
    // A type number with no folder of its own gets the data folder itself.
    EXPECT_EQ(HJDirectoryForFileType(42), data);
}

TEST_F(PortFolders, ChosenFoldersTakePrecedence)
{
    ASSERT_TRUE(HJSetSramFolder(home.Path() + "/saves"));
    ASSERT_TRUE(HJSetRomFolder("/elsewhere"));
    // Choosing a folder changes only the place; the name with its checksum stays the same.
    EXPECT_EQ(HJSramFileName(".srm"), home.Path() + "/saves/Game.rev-1a2b3c4d.srm");
    EXPECT_EQ(HJRomFileNameWithExtension(".ips"), "/elsewhere/Game.rev.ips");
    HJSetRomFolder("");
    HJSetSramFolder("");
}

TEST_F(PortFolders, OverLongPathsAreRefusedNotTruncated)
{
    // With the leading slash this is one character more than kHJMaxPath.
    std::string longFolder = "/" + std::string(kHJMaxPath, 'f');
    EXPECT_FALSE(HJSetSramFolder(longFolder));
    EXPECT_FALSE(HJSetRomFolder(longFolder));
    // A refused folder leaves the earlier setting in force, here the default one.
    EXPECT_EQ(HJSramFileName(".srm"), home.Path() + "/data/SRAM/Game.rev-1a2b3c4d.srm");

    // A ROM whose companion name would exceed the limit gets no name at all.
    std::string longRom = "/" + std::string(1000, 'r') + ".smc";
    SetRomPath(longRom);
    // The folder alone fits, at kHJMaxPath - 899 characters with its slash. A separator, the
    // 1,000-character name and ".ips" add 1,005, which is 106 over the limit.
    std::string folder = std::string(kHJMaxPath - 900, 'd');
    ASSERT_TRUE(HJSetRomFolder("/" + folder));
    EXPECT_EQ(HJRomFileNameWithExtension(".ips"), "");
    HJSetRomFolder("");
}

TEST(PortPaths, TheRunEntryOpensTheRomInTheRomFolderOnlyForARelativePath)
{
    struct Case
    {
        const char* folder;
        std::string path;
        std::string opened;
    };
    // An absolute path ignores the folder, and a relative one is joined to it with a slash. In the
    // last case the path fits alone, but "/roms/" adds 6 characters to kHJMaxPath - 5 and takes it
    // one over, so the result is empty.
    const Case cases[] = {
        {"", "/games/a.smc", "/games/a.smc"},
        {"/roms", "/games/a.smc", "/games/a.smc"},
        {"/roms", "a.smc", "/roms/a.smc"},
        {"/roms", "sub/a.smc", "/roms/sub/a.smc"},
        {"", "a.smc", "a.smc"}, // the working folder, never the file-system root
        {"/roms", "", ""},
        {"", "/" + std::string(kHJMaxPath, 'x'), ""},
        {"/roms", std::string(kHJMaxPath - 5, 'x'), ""},
    };
    for (const Case& c : cases)
    {
        // Cut to 40 characters so that the over-long paths do not flood a failure message.
        SCOPED_TRACE(c.path.substr(0, 40));
        ASSERT_TRUE(HJSetRomFolder(c.folder));
        EXPECT_EQ(HJResolveRomPath(c.path), c.opened);
    }
    HJSetRomFolder("");
}

TEST(PortPaths, ImageNamesAreTheFileNameAndTheImagesChecksum)
{
    // The checksum is always eight lower-case hex digits, padded with zeros: 0xBEEF becomes
    // 0000beef.
    const std::tuple<const char*, uint32_t, const char*> cases[] = {
        {"/roms/a/likemario.smc", 0x1A2B3C4D, "likemario-1a2b3c4d"},
        {"/roms/b/likemario.smc", 0x0000BEEF, "likemario-0000beef"}, // same name, another image
        {"Game.rev.sfc", 0xFFFFFFFF, "Game.rev-ffffffff"},
        {"/a.b/NoExtension", 0, "NoExtension-00000000"},
    };
    for (const auto& [path, checksum, name] : cases)
        EXPECT_EQ(HJImageName(path, checksum), name) << path;
}

TEST_F(PortFolders, BareNamedBatteryRAMBecomesTheImagesUnlessAnotherImageRanLast)
{
    // Battery RAM and clock files an earlier version named after the ROM file alone.
    const std::string sram = home.Path() + "/data/SRAM/";
    const std::string states = home.Path() + "/data/States/";
    auto writeBare = [&] {
        // 0x2000 bytes are the 8 KiB that size code 3 stands for.
        home.WriteFile("data/SRAM/Game.rev.srm", std::string(0x2000, 'b'));
        home.WriteFile("data/SRAM/Game.rev.rtc", std::string(20, 'c'));
    };
    // One situation on disk and whether the bare-named files are expected to be renamed. The two
    // files are judged separately, since a cartridge may have battery RAM without a clock.
    struct Case
    {
        const char* what;
        const char* ranLast;           // the ROM path of the running state left under the bare name
        std::optional<uint32_t> image; // and the image it names, if it does
        bool ownAlready;               // the image has a battery-RAM file of its own
        uint8_t sizeCode;              // the cartridge's battery RAM
        uint8_t clock;                 // a clock chip
        bool sramTaken, clockTaken;
    };
    // When the running state names an image, that decides: a matching checksum wins over a
    // different path, and a different checksum over a matching path. With no image named the ROM
    // path decides, and with no running state at all the files are taken.
    const Case cases[] = {
        {"no running state", nullptr, {}, false, 3, 1, true, true},
        {"the running state is this ROM's", "/roms/x/Game.rev.smc", {}, false, 3, 0, true, false},
        {"the running state is this image's", "/elsewhere/Game.rev.smc", 0x1A2B3C4D, false, 3, 1, true, true},
        {"another ROM file ran last", "/roms/y/Game.rev.smc", {}, false, 3, 1, false, false},
        {"another image ran last", "/roms/x/Game.rev.smc", 0x0BADBEEF, false, 3, 1, false, false},
        {"no battery RAM, no clock", nullptr, {}, false, 0, 0, false, false},
        {"the image has its own already", nullptr, {}, true, 3, 0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts each case from empty folders, so a renamed file or running state from the case
        // before cannot affect it.
        std::filesystem::remove_all(sram);
        std::filesystem::remove_all(states);
        writeBare();
        if (c.ranLast)
            home.WriteFile("data/States/Game.rev.000.frz", StateBeginning(c.ranLast, c.image));
        if (c.ownAlready)
            home.WriteFile("data/SRAM/Game.rev-1a2b3c4d.srm", "own");
        // Size code 0 means no battery RAM, and then the bare .srm must stay where it is; the
        // clock flag does the same for the .rtc.
        Memory.SRAMSizeCode = c.sizeCode;
        Settings.HasSRTC = c.clock;
        CaptureOutput capture;
        HJLoadSram(); // only the names are at stake
        // Taken means renamed, not copied: the bare name must be gone.
        EXPECT_EQ(std::filesystem::exists(sram + "Game.rev.srm"), !c.sramTaken);
        EXPECT_EQ(std::filesystem::exists(sram + "Game.rev.rtc"), !c.clockTaken);
        if (c.sramTaken)
        {
            EXPECT_EQ(ReadWholeFile(sram + "Game.rev-1a2b3c4d.srm"), std::string(0x2000, 'b'));
        }
        if (c.clockTaken)
        {
            EXPECT_EQ(ReadWholeFile(sram + "Game.rev-1a2b3c4d.rtc"), std::string(20, 'c'));
        }
        if (c.ownAlready)
        {
            EXPECT_EQ(ReadWholeFile(sram + "Game.rev-1a2b3c4d.srm"), "own") << "the image's own file stays";
        }
    }
    // Both are global and would make later tests see a cartridge with battery RAM and a clock.
    Memory.SRAMSizeCode = 0;
    Settings.HasSRTC = 0;
}

TEST_F(PortFolders, NumberedFileNamesSkipTakenNumbers)
{
    CaptureOutput capture;
    std::string first = HJNumberedFileName(".spc");
    EXPECT_EQ(first, home.Path() + "/data/Sound/Game.rev.000.spc");
    home.WriteFile("data/Sound/Game.rev.000.spc", "x");
    home.WriteFile("data/Sound/Game.rev.001.spc", "x");
    // The first free number is given: 000 and 001 exist, so 002 comes next.
    EXPECT_EQ(HJNumberedFileName(".spc"), home.Path() + "/data/Sound/Game.rev.002.spc");
    // One line per call, however many taken numbers the call passes over.
    EXPECT_EQ(capture.Out(), "get filename inc\nget filename inc\n");
}

TEST_F(PortFolders, SnapshotStreamReplacesItsFileOnlyWhenClosed)
{
    std::string path = home.WriteFile("data/States/Game.rev.000.frz", "old");
    gzFile out = nullptr;
    // The second argument selects the direction: 0 opens for writing, 1 for reading.
    ASSERT_EQ(HJOpenSnapshotStream(path, 0, &out), 1);
    gzputs(out, "#!kq7snp:0007\n");
    // The new data must go somewhere else until the close, so an interrupted save leaves the old
    // state whole.
    EXPECT_EQ(ReadWholeFile(path), "old"); // untouched while the stream is open
    EXPECT_EQ(HJCloseSnapshotStream(out), 1);

    gzFile in = nullptr;
    ASSERT_EQ(HJOpenSnapshotStream(path, 1, &in), 1);
    char line[32] = {};
    ASSERT_NE(gzgets(in, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "#!kq7snp:0007\n");
    EXPECT_EQ(HJCloseSnapshotStream(in), 1);

    gzFile missing = nullptr;
    EXPECT_EQ(HJOpenSnapshotStream(home.Path() + "/none.frz", 1, &missing), 0);
    EXPECT_EQ(missing, nullptr);
    // No temporary files are left behind.
    int files = 0;
    // Counts what remains beside the finished state, so a leftover working file would make it 2.
    for (auto& e : std::filesystem::directory_iterator(home.Path() + "/data/States"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(PortMessages, PrintMessageWritesTheTextAndANewline)
{
    CaptureOutput capture;
    // The two leading numbers do not show up in the output.
    HJPrintMessage(3, 21, "Loaded ROM");
    HJPrintMessage(4, 0, std::string("second"));
    EXPECT_EQ(capture.Out(), "Loaded ROM\nsecond\n");
    EXPECT_EQ(capture.Err(), "");
}

TEST(PortHooks, FixedAnswers)
{
    EXPECT_EQ(HJExitEmulator(7), 7);
    EXPECT_EQ(HJPromptForString("frame?"), nullptr);
    EXPECT_EQ(HJExecutePortCommand(5), 5);
    EXPECT_EQ(HJChooseFreezeFileName(1), nullptr);
    EXPECT_EQ(HJChooseMovieFileName(0), nullptr);
    // Starts at a value other than 0 so that the hook's write can be seen.
    uint8_t pressed = 9;
    EXPECT_EQ(HJReadButtonState(1, &pressed), 1);
    EXPECT_EQ(pressed, 0);
    int16_t x = 5, y = 6, v = 77;
    EXPECT_EQ(HJReadPointerPosition(1, &x, &y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Unlike the button and pointer hooks, this one reports 0 and leaves the caller's value alone,
    // so 77 must survive.
    EXPECT_EQ(HJReadAxisValue(1, &v), 0);
    EXPECT_EQ(v, 77);
}
