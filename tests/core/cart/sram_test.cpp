// Battery RAM and clock files: headers, size limits, RAM without a battery, the Satellaview fallback,
// safe replacement of the files; two-cartridge sets: the Sufami Turbo adapter with its BIOS and the Same
// Game cartridge with its add-on, laid out in the image area and kept apart.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "core/cart/sram.h"
#include "core/chips/rtc.h"
#include "port/port.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace
{

namespace fs = std::filesystem;

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

// Byte i is the low byte of (i * 13 + seed) ^ (i >> 10). The product alone repeats every 256
// bytes; the shifted part makes neighbouring KiB differ, so data moved by one KiB shows. With seed
// 3, byte 0 is 3 and byte 1024 is 2.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 13 + seed) ^ (i >> 10));
    return s;
}

bool Exists(const std::string& path)
{
    return fs::exists(path);
}

// Memory, Settings, MultiCart, TitleFixFlags and RTCData are globals shared by the whole process,
// so SetUp puts them in a known condition before each test and TearDown releases the allocated
// memory.
class BatteryRAM : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        Settings = SSettings{};
        MultiCart = SMultiCart{};
        ASSERT_EQ(Memory.Allocate(), 1);
        // A non-zero fill byte lets a test tell RAM filled by a load from RAM that is merely
        // clear.
        TitleFixFlags.SRAMFillByte = 0x60;
        Memory.Chipset = 0x02;
        std::memset(RTCData, 0, sizeof RTCData);
        // SramFile() takes its name from ROMPath, so the path must be set before a test asks for
        // the battery-RAM file. The ROM itself is not created; its base name "game" is enough.
        UseROM(home.Path() + "/roms/game.smc");
        sram_ = home.Path() + "/data/SRAM/";
    }
    void TearDown() override
    {
        Memory.Release();
        MultiCart = SMultiCart{};
        Settings = SSettings{};
    }

    void UseROM(const std::string& path) { std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", path.c_str()); }
    // The battery-RAM file of the loaded ROM, as the port names it.
    std::string SramFile() const { return HJSramFileName(".srm"); }
    // A battery-RAM or clock file's name: the ROM file's name and the loaded image's checksum.
    static std::string Named(const std::string& base, const char* extension)
    {
        // Memory.CRC32 is read at the moment of the call. A name built before a load would carry
        // the earlier image's checksum, so the two-cartridge tests build their names after loading
        // the set.
        return HJImageName(base, Memory.CRC32) + extension;
    }
    std::string RAM(size_t from, size_t size) const
    {
        // The explicit length keeps zero bytes in the string; building it from the pointer alone
        // would stop at the first one.
        return std::string(reinterpret_cast<const char*>(Memory.BatteryRAM) + from, size);
    }
    std::string SRAMFolderFile(const std::string& name, const std::string& bytes)
    {
        return home.WriteFile("data/SRAM/" + name, bytes);
    }

    int Load(const std::string& path)
    {
        // The capture lasts for this one call and its text is taken before it ends, so Out()
        // returns what the latest Load printed, not a sum over several.
        CaptureOutput capture;
        int loaded = Memory.LoadBatteryRAM(path);
        out_ = capture.Out();
        return loaded;
    }
    const std::string& Out() const { return out_; }

    std::string sram_;

  private:
    std::string out_;
};

TEST_F(BatteryRAM, FileHeadersShortLongAndMissingFiles)
{
    struct Case
    {
        const char* what;
        uint8_t code;
        size_t fileSize; // 0: no file
        int loaded;
        size_t skipped; // bytes of the file dropped as a header
        size_t kept;    // bytes of the file found in the battery RAM
    };
    // A size code means 1024 << code bytes: 3 gives 8 KiB, 6 gives 64 KiB. A header is dropped
    // when the file is exactly 512 bytes longer than that, so 8 KiB + 513 keeps its first bytes.
    // Code 7 with 128 KiB + 512 has the matching length too, but reading stops at 128 KiB and the
    // first 512 bytes stay.
    const Case cases[] = {
        {"8 KiB + 512: a header", 3, 8 * KiB + 512, 1, 512, 8 * KiB},
        {"8 KiB: no header", 3, 8 * KiB, 1, 0, 8 * KiB},
        {"8 KiB + 513: read as it is", 3, 8 * KiB + 513, 1, 0, 8 * KiB + 513},
        {"a short file", 3, 3000, 1, 0, 3000},
        {"64 KiB + 512: a header", 6, 64 * KiB + 512, 1, 512, 64 * KiB},
        {"256 KiB by its code: read up to 128 KiB", 8, 200 * KiB, 1, 0, 128 * KiB},
        {"128 KiB + 512 is beyond what is read", 7, 128 * KiB + 512, 1, 0, 128 * KiB},
        {"no file", 3, 0, 0, 0, 0},
        {"no battery RAM: nothing read", 0, 4 * KiB, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The path is the same in each case, so a file left by the previous one would be found by
        // the "no file" case.
        fs::remove(SramFile());
        const std::string file = Pattern(c.fileSize, c.code);
        if (c.fileSize)
            SRAMFolderFile(Named("game", ".srm"), file);
        Memory.SRAMSizeCode = c.code;
        // 0x11 differs from the fill byte, so RAM that the load neither fills nor overwrites shows
        // up in the comparison below.
        std::memset(Memory.BatteryRAM, 0x11, CMemory::kBatteryRAMSize);
        EXPECT_EQ(Load(SramFile()), c.loaded);
        EXPECT_EQ(RAM(0, c.kept), file.substr(c.skipped, c.kept));
        // Everything the file did not reach holds the fill byte.
        const size_t reached = c.fileSize > 0 && c.code > 0 ? std::min<size_t>(c.fileSize, 128 * KiB) : 0;
        // The header counts as reached: for 8 KiB + 512 the fill check starts at byte 8704, not at
        // 8192 where the kept bytes end.
        EXPECT_EQ(RAM(reached, 128 * KiB - reached), std::string(128 * KiB - reached, '\x60'));
    }

    // Another fill byte.
    TitleFixFlags.SRAMFillByte = 0x00;
    // The last case left all of the RAM at 0x60, so the zeros expected here must come from this
    // load, which fills the RAM even though it finds no file.
    Memory.SRAMSizeCode = 3;
    fs::remove(SramFile());
    EXPECT_EQ(Load(SramFile()), 0);
    EXPECT_EQ(RAM(0, 128 * KiB), std::string(128 * KiB, '\0'));
}

TEST_F(BatteryRAM, SavedSizesAndARoundTrip)
{
    struct Case
    {
        uint8_t code;
        int saved;
        size_t fileSize; // 0: no file
    };
    // The saved size is 1024 << code, capped at 128 KiB: code 1 gives 2 KiB, code 5 gives 32 KiB,
    // and 8 and 200 both stop at the cap. Code 0 means no battery RAM, so the save returns 0 and
    // creates nothing.
    for (const Case& c : {Case{1, 1, 2 * KiB}, Case{3, 1, 8 * KiB}, Case{5, 1, 32 * KiB}, Case{7, 1, 128 * KiB},
                          Case{8, 1, 128 * KiB}, Case{200, 1, 128 * KiB}, Case{0, 0, 0}})
    {
        SCOPED_TRACE(int(c.code));
        fs::remove(SramFile());
        Memory.SRAMSizeCode = c.code;
        // The whole 128 KiB is filled, beyond what small codes save, so a file that is too long
        // differs from the expected prefix.
        const std::string ram = Pattern(128 * KiB, c.code + 1);
        std::memcpy(Memory.BatteryRAM, ram.data(), ram.size());
        EXPECT_EQ(Memory.SaveBatteryRAM(SramFile()), c.saved);
        if (c.fileSize == 0)
        {
            EXPECT_FALSE(Exists(SramFile()));
            continue;
        }
        EXPECT_EQ(ReadWholeFile(SramFile()), ram.substr(0, c.fileSize));
        // Once the RAM is cleared, the pattern compared below can only come from the file.
        std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
        EXPECT_EQ(Load(SramFile()), 1);
        EXPECT_EQ(RAM(0, c.fileSize), ram.substr(0, c.fileSize));
    }
    // The file lives in the data folder's SRAM folder.
    EXPECT_EQ(SramFile(), sram_ + Named("game", ".srm"));
}

TEST_F(BatteryRAM, RAMWithoutABatteryIsNeverSaved)
{
    struct Case
    {
        const char* what;
        bool superFX, sa1;
        uint8_t chipset;
        bool written;
    };
    // The chipset byte counts only together with its chip's flag: 0x13 suppresses the file for the
    // Super FX and 0x34 for the SA-1, while the same two values without a chip still produce one.
    const Case cases[] = {
        {"Super FX 0x13", true, false, 0x13, false}, {"Super FX 0x14", true, false, 0x14, false},
        {"Super FX 0x15", true, false, 0x15, true},  {"Super FX 0x1A", true, false, 0x1A, true},
        {"SA-1 0x34", false, true, 0x34, false},     {"SA-1 0x35", false, true, 0x35, true},
        {"no chip, 0x13", false, false, 0x13, true}, {"no chip, 0x34", false, false, 0x34, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(SramFile());
        Settings.HasSuperFX = c.superFX;
        Settings.HasSA1 = c.sa1;
        Memory.Chipset = c.chipset;
        Memory.SRAMSizeCode = 5;
        // Leaving the file out is not a failure. The save returns 1 either way, so only the file's
        // presence tells the two outcomes apart.
        EXPECT_EQ(Memory.SaveBatteryRAM(SramFile()), 1);
        EXPECT_EQ(Exists(SramFile()), c.written);
    }
}

TEST_F(BatteryRAM, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    Memory.SRAMSizeCode = 5;
    std::memset(Memory.BatteryRAM, 0xAA, 32 * KiB);
    const std::string old = SRAMFolderFile(Named("game", ".srm"), "the old battery RAM");

    // The file-size limit makes the write fail part-way, as a full disk would.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead, which the save can report. This has to happen
    // before the limit drops.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 4096 bytes is well below the 32 KiB of size code 5. Only the soft limit moves; the hard
    // limit stays, so the old value can be restored without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const int written = Memory.SaveBatteryRAM(old);
    // The limit applies to the whole process, so it is lifted before the checks run and before the
    // later save that must write 32 KiB. The signal's old handling returns after that, when the
    // small limit is gone.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ReadWholeFile(old), "the old battery RAM");

    // A clock file that cannot be replaced fails the save too; the old one stays.
    Settings.HasSRTC = 1;
    // A folder at the clock file's path cannot be replaced by a regular file, so just the clock
    // half of the save fails.
    fs::create_directories(sram_ + Named("game", ".rtc"));
    // The result covers both files. A 0 here does not mean that the battery RAM was held back: its
    // file has the new 32 KiB of 0xAA.
    EXPECT_EQ(Memory.SaveBatteryRAM(old), 0);
    EXPECT_TRUE(fs::is_directory(sram_ + Named("game", ".rtc")));
    EXPECT_EQ(ReadWholeFile(old), std::string(32 * KiB, '\xAA'));

    // No path, no file anywhere.
    Settings.HasSRTC = 0;
    // HasSRTC is cleared first, so the 0 comes from the empty path and not from the folder that
    // still blocks the clock file.
    EXPECT_EQ(Memory.SaveBatteryRAM(""), 0);
    EXPECT_EQ(Memory.LoadBatteryRAM(""), 0);
}

TEST_F(BatteryRAM, ClockFilesTravelWithTheBatteryRAM)
{
    struct Case
    {
        const char* what;
        bool srtc, spc7110Clock;
        bool clock;
    };
    const Case cases[] = {
        {"S-RTC", true, false, true},
        {"SPC7110 clock", false, true, true},
        {"no clock", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(SramFile());
        // A clock file left by an earlier case would make the case without a clock fail its check
        // for absence.
        fs::remove(sram_ + Named("game", ".rtc"));
        Settings.HasSRTC = c.srtc;
        Settings.HasSPC7110Clock = c.spc7110Clock;
        Memory.SRAMSizeCode = 3;
        // The clock bytes run from 1 to 20. None equals the 0xEE marker used below, and each value
        // shows its own position.
        for (uint32_t i = 0; i < kRTCDataSize; i++)
            RTCData[i] = static_cast<uint8_t>(i + 1);
        ASSERT_EQ(Memory.SaveBatteryRAM(SramFile()), 1);
        ASSERT_EQ(Exists(sram_ + Named("game", ".rtc")), c.clock);
        if (c.clock)
        {
            // The octal escapes spell the bytes 1 to 20 (octal 24 is 20): the file is the clock
            // data as it stands in memory, with nothing before or after it.
            EXPECT_EQ(ReadWholeFile(sram_ + Named("game", ".rtc")),
                      std::string("\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17\20\21\22\23\24"));
        }

        // The marker shows whether the load touched the clock: byte 19 returns as 20 with a clock
        // chip and stays 0xEE without one.
        std::memset(RTCData, 0xEE, sizeof RTCData);
        ASSERT_EQ(Load(SramFile()), 1);
        EXPECT_EQ(RTCData[19], c.clock ? 20 : 0xEE);
    }

    // The clock is read only after the battery RAM was; a missing clock file leaves the clock alone.
    Settings.HasSRTC = 1;
    std::memset(RTCData, 0xEE, sizeof RTCData);
    fs::remove(SramFile());
    EXPECT_EQ(Load(SramFile()), 0);
    EXPECT_EQ(RTCData[0], 0xEE);
    fs::remove(sram_ + Named("game", ".rtc"));
    SRAMFolderFile(Named("game", ".srm"), std::string(8 * KiB, 'x'));
    EXPECT_EQ(Load(SramFile()), 1);
    // The load above succeeds without a clock file; the clock's own loader is what reports the
    // absence, with 0, and it leaves RTCData unchanged.
    EXPECT_EQ(Kq7LoadClockFile(), 0);
    EXPECT_EQ(RTCData[0], 0xEE);
    // A short clock file fills what it has.
    SRAMFolderFile(Named("game", ".rtc"), "\x05\x06");
    // Two bytes are enough for a result of 1. They land in the first two clock bytes, and byte 2
    // keeps its earlier 0xEE.
    EXPECT_EQ(Kq7LoadClockFile(), 1);
    EXPECT_EQ(RTCData[0], 5);
    EXPECT_EQ(RTCData[2], 0xEE);
}

TEST_F(BatteryRAM, SatellaviewPacksFallBackToTheSharedFile)
{
    struct Case
    {
        const char* what;
        bool bios;       // the BIOS itself rather than a memory pack
        bool ownFile;    // game.srm exists
        bool sharedFile; // BS-X.srm exists
        int loaded;
        const char* message;
        char first; // the first battery-RAM byte afterwards
    };
    // A pack prefers its own file and turns to BS-X.srm when that is missing, printing a message
    // either way the second step ends. The BIOS skips that step, so its load fails silently even
    // with BS-X.srm in place.
    const Case cases[] = {
        {"the pack's own file", false, true, true, 1, nullptr, 'o'},
        {"the shared file instead", false, false, true, 1, "The SRAM file wasn't found: BS-X.srm was read instead.",
         's'},
        {"neither file", false, false, false, 0, "The SRAM file wasn't found, BS-X.srm wasn't found either.", '\x60'},
        {"the BIOS never falls back", true, false, true, 0, nullptr, '\x60'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(SramFile());
        fs::remove(sram_ + "BS-X.srm");
        // Each file is filled with one letter, so the first RAM byte names its source: 'o' for the
        // pack's own file, 's' for the shared one, and the fill byte 0x60 for neither.
        if (c.ownFile)
            SRAMFolderFile(Named("game", ".srm"), std::string(32 * KiB, 'o'));
        if (c.sharedFile)
            SRAMFolderFile("BS-X.srm", std::string(32 * KiB + 512, 's'));
        Settings.HasBSX = 1;
        Settings.IsBSXBIOS = c.bios;
        Memory.SRAMSizeCode = 5;
        EXPECT_EQ(Load(SramFile()), c.loaded);
        EXPECT_EQ(Memory.BatteryRAM[0], static_cast<uint8_t>(c.first));
        // The whole output is compared, so an extra line fails the case, and so does a message
        // where none is due.
        if (c.message)
            EXPECT_EQ(Out(), std::string(c.message) + "\n");
        else
            EXPECT_EQ(Out(), "");
    }
}

// ---- Two-cartridge sets ----

std::string SufamiTurboBIOS()
{
    // The image starts as zeros and gains two 14-byte signatures, at 0 and 16, and a LoROM header
    // at 0x7FC0. Both signatures matter: damage to the second alone gets the set refused.
    std::string bios(kSufamiTurboBIOSSize, '\0');
    std::memcpy(&bios[0], "BANDAI SFC-ADX", 14);
    std::memcpy(&bios[16], "SFC-ADX BACKUP", 14);
    std::string title = "ADD-ON BASE CASSETE";
    // The title field is 21 bytes wide. Without the padding, replace would put 19 bytes in place
    // of 21 and shift everything after the title.
    title.resize(21, ' ');
    bios.replace(0x7FC0, 21, title);
    bios[0x7FD5] = 0x20;
    // The reset vector is stored low byte first: 0x00, 0x80 gives $8000.
    bios[0x7FFC] = 0x00;
    bios[0x7FFD] = '\x80';
    bios[0x8000] = '\xEA'; // bank $01
    return bios;
}

// A game cartridge for the adapter: its signature, then bytes that show where they came from.
std::string SufamiTurboCart(size_t size, uint32_t seed)
{
    // The pattern goes in first and the signatures over it. The first signature equals the BIOS's;
    // the block at 16 sets a game apart from the BIOS.
    std::string cart = Pattern(size, seed);
    std::memcpy(&cart[0], "BANDAI SFC-ADX", 14);
    std::memcpy(&cart[16], "SFC-NTGAME     ", 14);
    return cart;
}

// Builds a 1 MiB HiROM image, with its header at 0xFFC0. The 3 at 0xFFD8 is the battery-RAM size
// code: 1024 << 3 is 8 KiB, which gives the mask 0x1FFF checked after loading.
std::string SameGameBase()
{
    std::string rom = Pattern(MiB, 21);
    std::string title = "Same Game Tsume Game";
    title.resize(21, ' ');
    rom.replace(0xFFC0, 21, title);
    rom[0xFFD5] = 0x21;
    rom[0xFFD6] = 0x02;
    rom[0xFFD8] = 3;
    rom[0xFFFC] = 0x00;
    rom[0xFFFD] = '\x80';
    return rom;
}

// LoadSet stores its output in an out_ of this class, separate from the base class's. SetOut()
// therefore belongs to the latest set load and Out() to the latest battery-RAM load.
class TwoCartridges : public BatteryRAM
{
  protected:
    std::string Rom(const std::string& name, const std::string& bytes) { return home.WriteFile("roms/" + name, bytes); }
    std::string PutBIOS(const std::string& bytes) { return home.WriteFile("data/BIOS/STBIOS.bin", bytes); }

    int LoadSet(const std::string& a, const std::string& b)
    {
        CaptureOutput capture;
        int loaded = Memory.LoadTwoCartridges(a, b);
        out_ = capture.Out();
        return loaded;
    }
    const std::string& SetOut() const { return out_; }
    std::string Image(size_t from, size_t size) const
    {
        return std::string(reinterpret_cast<const char*>(Memory.ROMImage) + from, size);
    }
    // The scan runs to the end of the image area, so it also finds bytes left behind by a set
    // loaded earlier in the same test.
    bool ClearFrom(size_t from) const
    {
        const uint8_t* p = Memory.ROMImage;
        return std::all_of(p + from, p + CMemory::MAX_ROM_SIZE, [](uint8_t b) { return b == 0; });
    }

  private:
    std::string out_;
};

TEST_F(TwoCartridges, SufamiTurboSetLayout)
{
    const std::string bios = SufamiTurboBIOS();
    const std::string biosPath = PutBIOS(bios);
    const std::string a = SufamiTurboCart(512 * KiB, 1);
    const std::string b = SufamiTurboCart(MiB, 2);
    const std::string pathA = Rom("first.st", a);
    const std::string pathB = Rom("second.st", b);

    ASSERT_EQ(LoadSet(pathA, pathB), 1);
    EXPECT_EQ(MultiCart.Kind, 4);
    EXPECT_EQ(Image(0, bios.size()), bios);
    // The cartridge slots are 1 MiB apart, A at 0x100000 and B at 0x200000. B fills its slot
    // exactly here, so the first byte past it, 0x300000, must already be clear.
    EXPECT_EQ(Image(0x100000, a.size()), a);
    EXPECT_EQ(Image(0x200000, b.size()), b);
    EXPECT_TRUE(ClearFrom(0x300000));
    EXPECT_EQ(Memory.ROMImage[0x40000], 0); // nothing of A's first reading is left under the BIOS
    EXPECT_EQ(MultiCart.SizeA, 512 * KiB);
    EXPECT_EQ(MultiCart.SizeB, MiB);
    EXPECT_EQ(MultiCart.OffsetA, 0x100000u);
    EXPECT_EQ(MultiCart.OffsetB, 0x200000u);
    EXPECT_EQ(MultiCart.SRAMA, Memory.BatteryRAM);
    // B's battery RAM starts 64 KiB after A's. Size code 4 means 16 KiB for each, so the address
    // mask is 0x4000 - 1, or 0x3FFF.
    EXPECT_EQ(MultiCart.SRAMB, Memory.BatteryRAM + 0x10000);
    EXPECT_EQ(MultiCart.SRAMCodeA, 4);
    EXPECT_EQ(MultiCart.SRAMCodeB, 4);
    EXPECT_EQ(MultiCart.SRAMMaskA, 0x3FFFu);
    EXPECT_EQ(MultiCart.SRAMMaskB, 0x3FFFu);
    EXPECT_STREQ(MultiCart.PathA, pathA.c_str());
    EXPECT_STREQ(MultiCart.PathB, pathB.c_str());
    EXPECT_STREQ(Memory.ROMPath, pathA.c_str());
    EXPECT_EQ(Memory.IsLoROM, 1);
    // The computed size is that of the BIOS alone, not of the set, although ROMPath names
    // cartridge A.
    EXPECT_EQ(Memory.ComputedSize, kSufamiTurboBIOSSize);
    EXPECT_EQ(Memory.SRAMSizeCode, 4);
    EXPECT_EQ(Settings.TextColour, 0x021F);
    EXPECT_NE(SetOut().find("Map_SufamiTurboLoROMMap"), std::string::npos);
    EXPECT_NE(SetOut().find("no checksum"), std::string::npos);
    // The bus sees the BIOS from bank $00, A from bank $20 and B from bank $40.
    EXPECT_EQ(Kq7BusReadByte(0x008000), 'B');
    EXPECT_EQ(Kq7BusReadByte(0x018000), 0xEA);
    // Each LoROM bank shows 32 KiB. Bank $21 is the second bank of A, so $218010 reads A's offset
    // 0x8000 + 0x10; $418010 does the same for B.
    EXPECT_EQ(Kq7BusReadByte(0x218010), static_cast<uint8_t>(a[0x8010]));
    EXPECT_EQ(Kq7BusReadByte(0x418010), static_cast<uint8_t>(b[0x8010]));

    // Each cartridge's battery RAM has its own file, named after its own image, in the SRAM folder.
    const std::string ramA = Pattern(16 * KiB, 3), ramB = Pattern(16 * KiB, 4);
    std::memcpy(MultiCart.SRAMA, ramA.data(), ramA.size());
    std::memcpy(MultiCart.SRAMB, ramB.data(), ramB.size());
    ASSERT_EQ(SramFile(), sram_ + Named("first", ".srm"));
    // One save call with A's path writes both files; B's name is derived inside the save.
    ASSERT_EQ(Memory.SaveBatteryRAM(SramFile()), 1);
    EXPECT_EQ(ReadWholeFile(sram_ + Named("first", ".srm")), ramA);
    EXPECT_EQ(ReadWholeFile(sram_ + Named("second", ".srm")), ramB);
    // ROMPath must still name A after B's file is handled, because SramFile() builds its name from
    // it. The load below has to keep the same rule.
    EXPECT_STREQ(Memory.ROMPath, pathA.c_str());

    std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
    ASSERT_EQ(Load(SramFile()), 1);
    EXPECT_EQ(RAM(0, 16 * KiB), ramA);
    EXPECT_EQ(RAM(0x10000, 16 * KiB), ramB);
    EXPECT_STREQ(Memory.ROMPath, pathA.c_str());

    // B's file with a header loses it; a long file of A's cannot reach B's battery RAM.
    SRAMFolderFile(Named("second", ".srm"), std::string(512, 'h') + ramA);
    // 100 KiB is more than the 64 KiB between the two battery RAMs. The first 0x10000 bytes are
    // read and the remaining 36 KiB dropped, or they would overwrite B's RAM.
    SRAMFolderFile(Named("first", ".srm"), std::string(100 * KiB, 'L'));
    ASSERT_EQ(Load(SramFile()), 1);
    // B held ramB before this load, so finding ramA proves that the new file was read and its 512
    // 'h' bytes were skipped.
    EXPECT_EQ(RAM(0x10000, 16 * KiB), ramA);
    EXPECT_EQ(RAM(0, 0x10000), std::string(0x10000, 'L'));
}

TEST_F(TwoCartridges, SufamiTurboSetsOfOneOrNoCartridge)
{
    const std::string biosPath = PutBIOS(SufamiTurboBIOS());
    const std::string b = SufamiTurboCart(512 * KiB, 7);
    const std::string pathB = Rom("only-b.st", b);

    // B alone lies in B's place and names the set.
    ASSERT_EQ(LoadSet("", pathB), 1);
    EXPECT_EQ(MultiCart.Kind, 4);
    EXPECT_EQ(MultiCart.SizeA, 0u);
    EXPECT_EQ(MultiCart.SizeB, 512 * KiB);
    EXPECT_EQ(Image(0x200000, b.size()), b);
    EXPECT_EQ(Memory.ROMImage[0x100000], 0);
    EXPECT_STREQ(Memory.ROMPath, pathB.c_str());
    // An absent cartridge has size code 0, while B keeps the same code as in a full set.
    EXPECT_EQ(MultiCart.SRAMCodeA, 0);
    EXPECT_EQ(MultiCart.SRAMCodeB, 4);

    // A missing first cartridge: the second one is read instead.
    ASSERT_EQ(LoadSet(home.Path() + "/roms/missing.st", pathB), 1);
    EXPECT_EQ(MultiCart.SizeB, 512 * KiB);

    // No cartridge at all: the BIOS alone.
    ASSERT_EQ(LoadSet("", ""), 1);
    EXPECT_EQ(MultiCart.Kind, 4);
    EXPECT_EQ(MultiCart.SizeA, 0u);
    EXPECT_EQ(MultiCart.SizeB, 0u);
    // With no cartridge to name the set, ROMPath is the BIOS file's path.
    EXPECT_STREQ(Memory.ROMPath, biosPath.c_str());
}

TEST_F(TwoCartridges, RefusedSets)
{
    const std::string bios = SufamiTurboBIOS();
    const std::string cart = Rom("cart.st", SufamiTurboCart(512 * KiB, 1));
    std::string badSignature = bios;
    // Index 20 lies in the second signature, bytes 16 to 29. The first stays intact, so the
    // refusal rests on the second.
    badSignature[20] = 'X';
    struct Case
    {
        const char* what;
        std::string biosBytes; // empty: no BIOS file
        std::string a, b;
    };
    // The size limits are tried from outside: one byte under 512 KiB and 8 KiB over 1 MiB. Exactly
    // 512 KiB and exactly 1 MiB are accepted in the layout test.
    const Case cases[] = {
        {"no BIOS", "", cart, ""},
        {"a short BIOS", bios.substr(0, bios.size() - 1), cart, ""},
        {"a BIOS without its second signature", badSignature, cart, ""},
        {"the BIOS as cartridge A", bios, Rom("bios-as-cart.st", bios + std::string(0x40000, '\0')), ""},
        {"A neither kind of set", bios, Rom("plain.smc", Pattern(MiB, 5)), ""},
        {"A too small for the adapter", bios, Rom("small.st", SufamiTurboCart(512 * KiB - 1, 1)), ""},
        {"A too large for the adapter", bios, Rom("large.st", SufamiTurboCart(MiB + 8 * KiB, 1)), ""},
        {"B alone and not for the adapter", bios, "", Rom("plain-b.smc", Pattern(MiB, 6))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(home.Path() + "/data/BIOS/STBIOS.bin");
        if (!c.biosBytes.empty())
            PutBIOS(c.biosBytes);
        // The marker shows that a refused load resets MultiCart itself instead of leaving the
        // values it found.
        MultiCart.Kind = 9;
        EXPECT_EQ(LoadSet(c.a, c.b), 0);
        EXPECT_EQ(MultiCart.Kind, 0);
        EXPECT_EQ(MultiCart.SizeA, 0u);
        EXPECT_EQ(MultiCart.SRAMB, nullptr);
        EXPECT_EQ(SetOut().find("Map_"), std::string::npos);
    }
}

TEST_F(TwoCartridges, CartridgesStayInTheirSlots)
{
    PutBIOS(SufamiTurboBIOS());
    const std::string a = SufamiTurboCart(512 * KiB, 1);
    const std::string b = SufamiTurboCart(512 * KiB, 2);
    const std::string pathA = Rom("a.st", a);

    struct Case
    {
        const char* what;
        std::string b;       // cartridge B's file
        std::string patchB;  // an IPS patch beside B, if any
        uint32_t sizeB;      // B's size afterwards
        std::string expectB; // what lies in B's slot
    };
    std::string headered = std::string(512, 'H') + b;
    std::string huge = SufamiTurboCart(3 * MiB, 3); // for the adapter by its signature, far too large
    // A patch record far beyond B's slot, the size growing to it.
    std::string growing = "PATCH";
    // An IPS record is a three-byte offset, a two-byte length and the data, high bytes first. This
    // one writes 4 bytes at 0x100000, making the image 1 MiB + 4 bytes long. The explicit lengths
    // keep the zero bytes that would otherwise end the strings.
    growing += std::string("\x10\x00\x00", 3) + std::string("\x00\x04", 2) + "grow" + "EOF";
    std::string patched = b;
    // The matching patch writes 2 bytes at offset 0x10, inside B's slot. They replace the start of
    // the second signature, and the patched cartridge is still accepted.
    patched.replace(0x10, 2, "PB");
    const Case cases[] = {
        {"B with a copier header", headered, "", 512 * KiB, b},
        {"B far too large to be B", huge, "", 0, ""},
        {"B patched where it lies", b, std::string("PATCH\x00\x00\x10\x00\x02PBEOF", 15), 512 * KiB, patched},
        {"B patched beyond its slot", b, growing, MiB, b},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string pathB = Rom("b.st", c.b);
        // Every case reuses the name b.st, so a patch left beside it would be applied to the next
        // case's file.
        fs::remove(home.Path() + "/roms/b.ips");
        if (!c.patchB.empty())
            Rom("b.ips", c.patchB);
        ASSERT_EQ(LoadSet(pathA, pathB), 1);
        EXPECT_EQ(Image(0x100000, a.size()), a); // A untouched
        EXPECT_EQ(MultiCart.SizeB, c.sizeB);
        EXPECT_EQ(Image(0x200000, c.expectB.size()), c.expectB);
        // Checked from the larger of the two sizes on. For the patch that grows B this is
        // 0x300000, where its 4 bytes would lie if B were not cut to 1 MiB; for the oversized B it
        // is the slot's first byte.
        EXPECT_TRUE(ClearFrom(0x200000 + std::max<size_t>(c.sizeB, c.expectB.size())));
    }

    // A patch that grows A past its slot: A is cut to its slot and B is read whole after it.
    Rom("a.ips", growing);
    ASSERT_EQ(LoadSet(pathA, Rom("b.st", b)), 1);
    // The patch's 4 bytes at A's offset 0x100000 would land at 0x200000, the first bytes of B, if
    // A were not cut.
    EXPECT_EQ(MultiCart.SizeA, MiB);
    EXPECT_EQ(Image(0x100000, a.size()), a);
    EXPECT_EQ(Image(0x200000, b.size()), b);
    EXPECT_TRUE(ClearFrom(0x200000 + b.size()));
}

TEST_F(TwoCartridges, SameGameWithItsAddOn)
{
    const std::string base = SameGameBase();
    const std::string addOn = Pattern(kSameGameAddOnSize, 33);
    const std::string pathA = Rom("samegame.sfc", base);

    struct Case
    {
        const char* what;
        std::string addOnFile; // empty: no path B
        uint32_t sizeB;
    };
    // The add-on must have exactly the expected length. One byte more or less does not refuse the
    // set: the base loads alone, with size B 0 and an empty path B.
    const Case cases[] = {
        {"with the add-on", addOn, kSameGameAddOnSize},
        {"an add-on one byte too long", addOn + "x", 0},
        {"an add-on one byte short", addOn.substr(1), 0},
        {"no add-on", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string pathB = c.addOnFile.empty() ? "" : Rom("addon.bin", c.addOnFile);
        ASSERT_EQ(LoadSet(pathA, pathB), 1);
        EXPECT_EQ(MultiCart.Kind, 3);
        EXPECT_EQ(MultiCart.SizeA, MiB);
        EXPECT_EQ(MultiCart.SizeB, c.sizeB);
        EXPECT_EQ(MultiCart.OffsetA, 0u);
        EXPECT_EQ(MultiCart.OffsetB, 0x200000u);
        EXPECT_EQ(MultiCart.SRAMA, Memory.BatteryRAM);
        EXPECT_EQ(MultiCart.SRAMB, nullptr);
        EXPECT_EQ(MultiCart.SRAMCodeA, 3);
        EXPECT_EQ(MultiCart.SRAMMaskA, 0x1FFFu);
        EXPECT_EQ(MultiCart.SRAMCodeB, 0);
        EXPECT_STREQ(MultiCart.PathA, pathA.c_str());
        EXPECT_STREQ(MultiCart.PathB, c.sizeB ? pathB.c_str() : "");
        EXPECT_STREQ(Memory.ROMPath, pathA.c_str());
        EXPECT_EQ(Memory.IsHiROM, 1);
        EXPECT_EQ(Memory.ComputedSize, MiB);
        EXPECT_EQ(Image(0, MiB), base);
        if (c.sizeB)
        {
            EXPECT_EQ(Image(0x200000, addOn.size()), addOn);
        }
        // The case with the add-on runs first, so in the later ones this also proves that its
        // bytes were cleared away.
        EXPECT_TRUE(ClearFrom(0x200000 + c.sizeB));
        EXPECT_NE(SetOut().find("Map_SameGameHiROMMap"), std::string::npos);
    }

    // Only the base cartridge has battery RAM.
    ASSERT_EQ(Memory.SaveBatteryRAM(SramFile()), 1);
    EXPECT_EQ(ReadWholeFile(sram_ + Named("samegame", ".srm")).size(), 8 * KiB);
    EXPECT_FALSE(Exists(sram_ + Named("addon", ".srm")));
}

} // namespace
