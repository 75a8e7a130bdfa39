// Cartridge loading: image files (plain, gzip, zip, split parts), copier headers, header scores,
// interleaved and extended layouts, and images that are broken in every way a file can be.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "core/cart/memmap.h"
#include "core/cart/reader.h"
#include "core/settings.h"
#include "core/cart/sram.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace
{

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * 1024;

// An image held as a string of bytes, as the files are written.
using Image = std::string;

// Every 32 KiB page starts with its page number (two bytes) so that reordering can be followed.
Image NumberedImage(size_t size)
{
    Image image(size, '\0');
    for (size_t page = 0; page * 0x8000 < size; page++)
    {
        image[page * 0x8000] = static_cast<char>(page & 0xFF);
        if (page * 0x8000 + 1 < size)
            image[page * 0x8000 + 1] = static_cast<char>(page >> 8);
    }
    return image;
}

int PageAt(const uint8_t* data, size_t page) { return data[page * 0x8000] | data[page * 0x8000 + 1] << 8; }

// A cartridge header block written at the address of its $xFB0 byte.
struct Header
{
    uint8_t map = 0x20;
    std::string title = "TALLOWBOX TEST IMAGE."; // 21 characters, shorter ones are padded with spaces
    bool checksumPair = true;                    // checksum + complement = 0xFFFF
    uint16_t checksum = 0x1234;
    uint16_t reset = 0x8000;
    uint8_t maker = 0x01;
    uint8_t sizeCode = 10;
    std::string gameCode = "01TEST"; // the six bytes at $xFB0
};

void PutHeader(uint8_t* at, const Header& h)
{
    std::memcpy(at, h.gameCode.data(), 6);
    std::string title = h.title;
    title.resize(21, ' ');
    std::memcpy(at + 0x10, title.data(), 21);
    at[0x25] = h.map;
    at[0x26] = 0x00;
    at[0x27] = h.sizeCode;
    at[0x28] = 0x00;
    at[0x29] = 0x01;
    at[0x2A] = h.maker;
    uint16_t complement = h.checksumPair ? static_cast<uint16_t>(0xFFFF - h.checksum) : 0x1111;
    at[0x2C] = complement & 0xFF;
    at[0x2D] = complement >> 8;
    at[0x2E] = h.checksum & 0xFF;
    at[0x2F] = h.checksum >> 8;
    at[0x4C] = h.reset & 0xFF;
    at[0x4D] = h.reset >> 8;
}

void PutHeader(Image& image, size_t at, const Header& h) { PutHeader(reinterpret_cast<uint8_t*>(&image[at]), h); }

// Makes the checksums of the header blocks at these addresses match the byte sum of an image whose size
// is a power of two. A checksum and its complement always add 0x1FE to the sum, whatever their value.
void FixChecksums(Image& image, std::initializer_list<size_t> headers)
{
    uint16_t sum = 0;
    for (char c : image)
        sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
    for (size_t at : headers)
    {
        image[at + 0x2C] = static_cast<char>(~sum & 0xFF);
        image[at + 0x2D] = static_cast<char>(~sum >> 8);
        image[at + 0x2E] = static_cast<char>(sum & 0xFF);
        image[at + 0x2F] = static_cast<char>(sum >> 8);
    }
}

// The stored form of an interleaved image: the inverse of the de-interleave.
Image Interleave(const Image& plain)
{
    const size_t n = plain.size() / 0x10000;
    Image stored = plain;
    for (size_t i = 0; i < n; i++)
    {
        stored.replace((n + i) * 0x8000, 0x8000, plain, 2 * i * 0x8000, 0x8000);
        stored.replace(i * 0x8000, 0x8000, plain, (2 * i + 1) * 0x8000, 0x8000);
    }
    return stored;
}

// A 512-byte copier header whose bytes say where it is (0xCC), with an optional valid NSRT block.
std::string CopierHeader(bool nsrt = false)
{
    std::string header(512, '\xCC');
    if (nsrt)
    {
        std::fill(header.begin() + 0x1D0, header.begin() + 0x1F0, '\0');
        header[0x1D0] = 0x12;
        std::memcpy(&header[0x1E8], "NSRT", 4);
        header[0x1EC] = 0x16;
        // The sum over 0x1D0-0x1EF includes the two check bytes themselves: s = partial + s + (0xFF - s).
        uint8_t partial = 0;
        for (int i = 0x1D0; i < 0x1EE; i++)
            partial = static_cast<uint8_t>(partial + static_cast<uint8_t>(header[i]));
        // s = partial + s + 0xFF - s (mod 256) gives s = partial + 0xFF.
        uint8_t s = static_cast<uint8_t>(partial + 0xFF);
        header[0x1EE] = static_cast<char>(s);
        header[0x1EF] = static_cast<char>(0xFF - s);
    }
    return header;
}

class Load : public TempHomeTest
{
protected:
    void SetUp() override
    {
        Settings = SSettings{};
        ASSERT_EQ(Memory.Allocate(), 1);
    }
    void TearDown() override
    {
        Memory.Release();
        Settings = SSettings{};
    }

    std::string Write(const std::string& name, const std::string& bytes) { return home.WriteFile("roms/" + name, bytes); }

    std::string WriteGz(const std::string& name, const std::string& bytes)
    {
        std::string path = Write(name, "");
        gzFile f = gzopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())), int(bytes.size()));
        gzclose(f);
        return path;
    }

    struct Member
    {
        std::string name;
        std::string bytes;
        // A raw stored member whose recorded CRC or size may lie.
        bool raw = false;
        uint32_t crc = 0;
        uint64_t claimedSize = 0;
    };

    std::string WriteZip(const std::string& name, const std::vector<Member>& members)
    {
        std::string path = Write(name, "");
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        EXPECT_NE(zip, nullptr);
        for (const Member& m : members)
        {
            zip_fileinfo info{};
            if (m.raw)
            {
                EXPECT_EQ(zipOpenNewFileInZip2(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1),
                          ZIP_OK);
                zipWriteInFileInZip(zip, m.bytes.data(), static_cast<unsigned>(m.bytes.size()));
                EXPECT_EQ(zipCloseFileInZipRaw64(zip, m.claimedSize, m.crc), ZIP_OK);
            }
            else
            {
                EXPECT_EQ(zipOpenNewFileInZip64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                                Z_BEST_SPEED, 1),
                          ZIP_OK);
                zipWriteInFileInZip(zip, m.bytes.data(), static_cast<unsigned>(m.bytes.size()));
                EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
            }
        }
        EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
        return path;
    }

    // Reading and loading with the messages captured; Out() is what the last call printed.
    int32_t Read(const std::string& path)
    {
        CaptureOutput capture;
        int32_t size = Memory.ReadImageFile(Memory.ROMImage, path, CMemory::MAX_ROM_SIZE);
        text_ = capture.Out();
        return size;
    }
    int LoadCart(const std::string& path)
    {
        CaptureOutput capture;
        int loaded = Memory.LoadCartridge(path);
        text_ = capture.Out();
        return loaded;
    }
    const std::string& Out() const { return text_; }

private:
    std::string text_;

protected:

    bool ImageIs(const Image& expected) const
    {
        return std::memcmp(Memory.ROMImage, expected.data(), expected.size()) == 0;
    }
};

// ---- Copier headers ----

TEST_F(Load, CopierHeaderIsStrippedBySizeUnlessOverridden)
{
    struct Case
    {
        size_t size;
        bool noHeader, header;
        bool stripped;
    };
    const Case cases[] = {
        {MiB + 512, false, false, true},   {MiB, false, false, false},     {MiB + 512, true, false, false},
        {MiB, true, false, false},         {MiB + 512, false, true, true}, {MiB, false, true, true},
        {8 * KiB + 512, false, false, true}, {8 * KiB + 513, false, false, false},
        {MiB + 1000, false, true, true},     {8 * KiB + 513, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, no-header " << c.noHeader << ", header " << c.header);
        Settings.OverrideNoHeader = c.noHeader;
        Settings.OverrideHeader = c.header;
        Image file(c.size, '\0');
        for (size_t i = 0; i < c.size; i++)
            file[i] = static_cast<char>(i * 7 + (i >> 9));
        std::string path = Write("strip.smc", file);
        ASSERT_EQ(Read(path), int32_t(c.stripped ? c.size - 512 : c.size));
        EXPECT_EQ(Memory.CopierHeaderCount, c.stripped ? 1u : 0u);
        const size_t from = c.stripped ? 512 : 0;
        // Every byte after the header moved down, the tail of a size that is not a multiple of 8 KiB too.
        EXPECT_EQ(std::memcmp(Memory.ROMImage, file.data() + from, c.size - from), 0);
        EXPECT_NE(Out().find(c.stripped ? "Found ROM file header (and ignored it)." : "No ROM file header found."),
                  std::string::npos);
    }
}

TEST_F(Load, ForcedHeaderOnAFileShorterThanAHeaderKeepsItWhole)
{
    Settings.OverrideHeader = 1;
    for (size_t size : {1, 100, 511})
    {
        std::string path = Write("short.smc", std::string(size, 'x'));
        EXPECT_EQ(Read(path), int32_t(size));
        EXPECT_EQ(Memory.CopierHeaderCount, 0u);
    }
    // The whole load goes through as well.
    EXPECT_EQ(LoadCart(Write("short.smc", std::string(300, 'x'))), 1);
    EXPECT_EQ(Memory.ComputedSize, 0u);
}

TEST_F(Load, NSRTBlockOfAStrippedHeaderIsKeptOnlyWhenItChecks)
{
    Image rom(MiB, '\x11');
    std::string good = CopierHeader(true);
    ASSERT_GT(Read(Write("nsrt.smc", good + rom)), 0);
    EXPECT_EQ(std::memcmp(Memory.CopierHeader, good.data() + 0x1D0, 32), 0);

    std::string bad = good;
    bad[0x1D5] ^= 1; // the sum no longer matches
    ASSERT_GT(Read(Write("nsrt.smc", bad + rom)), 0);
    EXPECT_TRUE(std::all_of(Memory.CopierHeader, Memory.CopierHeader + 32, [](uint8_t b) { return b == 0; }));
}

TEST_F(Load, HeaderTheSizeRuleMissedIsRemovedWhenTheScoresReadBetterWithoutIt)
{
    // 1 MiB + 512 + 1 KiB: not 512 mod 8 KiB, so only the scores find the header.
    Image rom(MiB + KiB, '\0');
    PutHeader(rom, 0x7FB0, Header{});
    std::string file = CopierHeader() + rom;
    ASSERT_EQ(LoadCart(Write("late.smc", file)), 1);
    EXPECT_NE(Out().find("Try 'force no-header' option if the game doesn't work"), std::string::npos);
    EXPECT_EQ(Memory.ComputedSize, MiB);
    EXPECT_EQ(Memory.ROMImage[0x7FD5], 0x20);

    Settings.OverrideNoHeader = 1;
    Settings.OverrideNoInterleave = 1;
    ASSERT_EQ(LoadCart(Write("late.smc", file)), 1);
    EXPECT_EQ(Out().find("Try 'force no-header'"), std::string::npos);
    EXPECT_EQ(Memory.ROMImage[0], 0xCC);
}

// ---- Split parts, gzip and paths ----

TEST_F(Load, NextPartNames)
{
    struct Case
    {
        std::string base, extension;
        bool next;
        std::string nextBase, nextExtension;
    };
    const Case cases[] = {
        {"game", "1", true, "game", "2"},
        {"game", "0", true, "game", "1"},
        {"game", "8", true, "game", "9"},
        {"game", "9", false, "", ""},
        {"game", "10", false, "", ""},
        {"game", "a", false, "", ""},
        {"SF32001A", "078", true, "SF32001B", "078"},
        {"sf32001a", "078", true, "sf32001b", "078"},
        {"Sf3200z", "", true, "Sf3200{", ""},
        {"sf32001a", "1", true, "sf32001a", "2"}, // the digit rule comes first
        {"sf3x001a", "078", false, "", ""},
        {"sf320011", "078", false, "", ""},
        {"sf32001ab", "078", false, "", ""},
        {"sf3200", "078", false, "", ""},
        {"xf32001a", "078", false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base + "." + c.extension);
        std::string base = c.base, extension = c.extension;
        ASSERT_EQ(Kq7NextPartName(base, extension), c.next);
        if (c.next)
        {
            EXPECT_EQ(base, c.nextBase);
            EXPECT_EQ(extension, c.nextExtension);
        }
        else
        {
            EXPECT_EQ(base, c.base);
            EXPECT_EQ(extension, c.extension);
        }
    }
}

TEST_F(Load, NumberedPartsReadAsOneImageUpToTheNinth)
{
    std::string first;
    for (char part = '1'; part <= '9'; part++)
    {
        std::string path = Write(std::string("game.") + part, std::string(64 * KiB, part));
        if (part == '1')
            first = path;
    }
    Write("game.10", std::string(64 * KiB, 'X')); // no rule leads past the ninth
    ASSERT_EQ(Read(first), int32_t(9 * 64 * KiB));
    for (int part = 0; part < 9; part++)
        EXPECT_EQ(Memory.ROMImage[part * 64 * KiB + 100], '1' + part);
    EXPECT_STREQ(Memory.ROMPath, first.c_str());

    // A gap ends the chain; the parts before it are the image.
    std::remove((home.Path() + "/roms/game.3").c_str());
    ASSERT_EQ(Read(first), int32_t(2 * 64 * KiB));
}

TEST_F(Load, LetterPartsWithAHeaderEachCountEveryHeader)
{
    std::string a = Write("sf32001a.078", CopierHeader() + std::string(MiB, 'a'));
    Write("sf32001b.078", CopierHeader() + std::string(MiB, 'b'));
    ASSERT_EQ(Read(a), int32_t(2 * MiB));
    EXPECT_EQ(Memory.CopierHeaderCount, 2u);
    EXPECT_EQ(Memory.ROMImage[0], 'a');
    EXPECT_EQ(Memory.ROMImage[MiB], 'b');
    EXPECT_NE(Out().find("Found multiple ROM file headers (and ignored them)."), std::string::npos);
}

TEST_F(Load, GzipImageIsReadLikeAPlainOne)
{
    Image rom = NumberedImage(MiB);
    PutHeader(rom, 0x7FB0, Header{});
    ASSERT_EQ(LoadCart(WriteGz("packed.smc", CopierHeader() + rom)), 1);
    EXPECT_EQ(Memory.CopierHeaderCount, 1u);
    EXPECT_TRUE(ImageIs(rom));
    EXPECT_EQ(Memory.IsLoROM, 1);
}

TEST_F(Load, OverlongPathIsRefusedNotCut)
{
    std::string path = "/" + std::string(CMemory::kMaxROMPath, 'd') + ".smc";
    std::memcpy(Memory.ROMPath, "previous", 9);
    EXPECT_EQ(Read(path), 0);
    EXPECT_EQ(LoadCart(path), 0);
    EXPECT_STREQ(Memory.ROMPath, "previous");
    EXPECT_NE(Out().find("path is too long"), std::string::npos);
}

// ---- Zip archives ----

TEST_F(Load, ZipMemberChoice)
{
    const std::string text(2 * KiB, 't');
    const std::string big(MiB, 'B');
    const std::string small(64 * KiB, 's');
    struct Case
    {
        const char* what;
        std::vector<Member> members;
        int32_t size;
        char first;
    };
    const Case cases[] = {
        {"the largest member", {{"readme.txt", text}, {"game.smc", big}}, int32_t(MiB), 'B'},
        {"the first of two equal sizes", {{"a.smc", std::string(MiB, 'a')}, {"b.smc", big}}, int32_t(MiB), 'a'},
        {"a member named *.1, whatever its size", {{"game.smc", big}, {"x.1", small}, {"y.smc", big}},
         int32_t(64 * KiB), 's'},
        {"*.1 and its parts", {{"x.1", small}, {"x.2", std::string(64 * KiB, '2')}, {"x.3", std::string(KiB, '3')}},
         int32_t(129 * KiB), 's'},
        {"an oversized member skipped", {{"huge.smc", std::string(CMemory::MAX_ROM_SIZE + 513, 'H')}, {"g.smc", small}},
         int32_t(64 * KiB), 's'},
        // (its size is 512 mod 8 KiB, so it loses a header)
        {"the largest member that fits", {{"full.smc", std::string(CMemory::MAX_ROM_SIZE + 512, 'F')}},
         int32_t(CMemory::MAX_ROM_SIZE), 'F'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string path = WriteZip("choice.zip", c.members);
        ASSERT_EQ(Read(path), c.size);
        EXPECT_EQ(Memory.ROMImage[0], uint8_t(c.first));
        EXPECT_STREQ(Memory.ROMPath, path.c_str());
    }
}

TEST_F(Load, ZipPartsWithHeadersAreStrippedOneByOne)
{
    std::string path = WriteZip("parts.ZIP", {{"sf32001a.078", CopierHeader() + std::string(MiB, 'a')},
                                              {"sf32001b.078", CopierHeader() + std::string(MiB, 'b')}});
    ASSERT_EQ(Read(path), int32_t(2 * MiB));
    EXPECT_EQ(Memory.CopierHeaderCount, 2u);
    EXPECT_EQ(Memory.ROMImage[MiB - 1], 'a');
    EXPECT_EQ(Memory.ROMImage[MiB], 'b');
}

TEST_F(Load, UnusableZipFailsTheLoad)
{
    const std::string rom(64 * KiB, 'r');
    struct Case
    {
        const char* what;
        std::vector<Member> members;
        std::string raw; // written as the file itself when not empty
    };
    const Case cases[] = {
        {"no members", {}, ""},
        {"only an empty member", {{"empty.smc", ""}}, ""},
        {"only an oversized member", {{"huge.smc", std::string(CMemory::MAX_ROM_SIZE + 513, 'H')}}, ""},
        {"a *.1 member that is empty", {{"game.smc", rom}, {"game.1", ""}}, ""},
        {"a member whose CRC is wrong", {{"bad.smc", rom, true, 0x12345678, rom.size()}}, ""},
        {"a member shorter than it claims", {{"cut.smc", rom, true, 0, rom.size() * 2}}, ""},
        {"a later part that is empty", {{"x.1", rom}, {"x.2", ""}}, ""},
        {"not a zip at all", {}, std::string(4 * KiB, 'z')},
        {"a zip cut short", {}, "cut"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string path;
        if (c.raw == "cut")
        {
            path = WriteZip("bad.zip", {{"game.smc", std::string(MiB, 'g')}});
            std::string bytes = ReadWholeFile(path);
            path = Write("bad.zip", bytes.substr(0, bytes.size() / 2));
        }
        else if (!c.raw.empty())
            path = Write("bad.zip", c.raw);
        else
        {
            std::vector<Member> members = c.members;
            for (Member& m : members)
                if (m.raw && m.crc == 0)
                    m.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.bytes.data()),
                                                        static_cast<uInt>(m.bytes.size())));
            path = WriteZip("bad.zip", members);
        }
        EXPECT_EQ(LoadCart(path), 0);
        EXPECT_NE(Out().find("Invalid Zip archive."), std::string::npos);
    }
}

TEST_F(Load, JMAImagesAreRefused)
{
    EXPECT_EQ(LoadCart(Write("game.JMA", std::string(MiB, 'j'))), 0);
    EXPECT_NE(Out().find("This binary was not created with JMA support."), std::string::npos);
}

// ---- Broken plain and gzip images ----

TEST_F(Load, BrokenImagesFailTheLoadCleanly)
{
    Image rom(MiB, '\0');
    PutHeader(rom, 0x7FB0, Header{});
    std::string packed = ReadWholeFile(WriteGz("whole.smc.gz", rom));
    std::string corrupt = packed;
    for (size_t i = 100; i < 200; i++)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    struct Case
    {
        const char* what;
        std::string name, bytes;
    };
    const Case cases[] = {
        {"an empty file", "empty.smc", ""},
        {"a gzip stream cut short", "cut.smc", packed.substr(0, packed.size() / 2)},
        {"a corrupt gzip stream", "corrupt.smc", corrupt},
        {"a gzip header and nothing more", "header.smc", packed.substr(0, 10)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadCart(Write(c.name, c.bytes)), 0);
    }
    EXPECT_EQ(LoadCart(home.Path() + "/roms/missing.smc"), 0);
    EXPECT_EQ(LoadCart(""), 0);
}

TEST_F(Load, OversizedAndTinyImagesStayInsideTheImageArea)
{
    // A plain file that fills the image area exactly is read whole; 512 mod 8 KiB long, its first 512
    // bytes go as a header.
    Image huge(CMemory::MAX_ROM_SIZE + 512, '\0');
    for (size_t i = 0; i < huge.size(); i++)
        huge[i] = static_cast<char>(i * 7 + (i >> 13));
    std::string path = Write("huge.smc", huge);
    ASSERT_EQ(Read(path), int32_t(CMemory::MAX_ROM_SIZE));
    EXPECT_EQ(std::memcmp(Memory.ROMImage, huge.data() + 512, CMemory::MAX_ROM_SIZE), 0);
    ASSERT_EQ(LoadCart(path), 1);
    EXPECT_EQ(Memory.ComputedSize, CMemory::MAX_ROM_SIZE);

    // Images far smaller than a header block still load, read against the cleared image area.
    // A file of exactly 512 bytes is all header: nothing is left to load.
    for (auto [size, loaded] : std::vector<std::pair<size_t, int>>{{1, 1}, {512, 0}, {513, 1}, {8 * KiB, 1}, {40 * KiB, 1}})
    {
        SCOPED_TRACE(size);
        EXPECT_EQ(LoadCart(Write("tiny.smc", std::string(size, '\xEA'))), loaded);
    }
}

TEST_F(Load, ImageLargerThanTheImageAreaFailsTheLoad)
{
    // More than the area holds: plain, gzip-compressed, far larger, or spread over numbered parts (sizes
    // that no header rule strips), the last of them after parts that filled the area exactly.
    const size_t area = CMemory::MAX_ROM_SIZE + 512;
    Image over(area + 1, '\0');
    for (size_t i = 0; i < over.size(); i++)
        over[i] = static_cast<char>(i * 5 + (i >> 12));
    const Image firstPart = over.substr(0, area - KiB);
    struct Case
    {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"one byte more, plain", Write("over.smc", over)},
        {"one byte more, gzip", WriteGz("overgz.smc", over)},
        {"far larger", Write("far.smc", over + Image(3 * MiB, 'z'))},
        {"a second part too long", [&] {
             Write("parts.2", Image(2 * KiB, 'p'));
             return Write("parts.1", firstPart);
         }()},
        {"a third part after a full image", [&] {
             Write("full.2", Image(KiB, 'q'));
             Write("full.3", "r");
             return Write("full.1", firstPart);
         }()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.path), 0);
        EXPECT_NE(Out().find("The ROM image is too large to load."), std::string::npos);
        EXPECT_EQ(Out().find("ROM file header"), std::string::npos);
        EXPECT_EQ(LoadCart(c.path), 0);
        EXPECT_NE(Out().find("The ROM image is too large to load."), std::string::npos);
        EXPECT_EQ(Out().find("Map_"), std::string::npos); // never set up
    }

    // Parts that fill the area exactly, then an empty one: the whole image, nothing refused.
    Write("edge.2", Image(KiB, 'q'));
    Write("edge.3", "");
    EXPECT_EQ(Read(Write("edge.1", firstPart)), int32_t(area));
    EXPECT_EQ(Memory.ROMImage[area - 1], 'q');
}

// ---- De-interleave ----

TEST_F(Load, DeinterleaveTakesEachBankFromBothHalves)
{
    struct Case
    {
        size_t size;
        std::vector<int> firstPages; // input pages found at output pages 0, 1, 2 ...
    };
    const Case cases[] = {
        {0x10000, {1, 0}},
        {3 * MiB, {48, 0, 49, 1, 50, 2}},
        {0x18000, {1, 0, 2}}, // the remainder beyond whole 64 KiB units does not move
        {8 * MiB, {128, 0, 129, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        Image image = NumberedImage(c.size);
        std::memcpy(Memory.ROMImage, image.data(), image.size());
        Settings.TextColour = 0x7FFF;
        Kq7Deinterleave(static_cast<uint32_t>(c.size), Memory.ROMImage);
        EXPECT_EQ(Settings.TextColour, 0x03E0);
        for (size_t page = 0; page < c.firstPages.size(); page++)
            EXPECT_EQ(PageAt(Memory.ROMImage, page), c.firstPages[page]) << "page " << page;
        // And the whole of it is the inverse of interleaving.
        const size_t whole = c.size / 0x10000 * 0x10000;
        Image plain(image.size(), '\0');
        std::memcpy(plain.data(), Memory.ROMImage, image.size());
        EXPECT_EQ(Interleave(plain.substr(0, whole)), image.substr(0, whole));
    }
}

// ---- Header scores ----

TEST_F(Load, HeaderScoresOfTheTwoPositions)
{
    // A plain LoROM header scores 3 + 3 + 2 + 2; a HiROM one in a 1 MiB image 2 + 3 + 2.
    Memory.ComputedSize = MiB;
    PutHeader(Memory.ROMImage + 0x7FB0, Header{});
    Header hi;
    hi.map = 0x21;
    PutHeader(Memory.ROMImage + 0xFFB0, hi);
    EXPECT_EQ(Memory.ScoreLoROMHeader(false), 10);
    EXPECT_EQ(Memory.ScoreHiROMHeader(false), 7);

    // Changes to that LoROM header (or the HiROM one) and what they are worth.
    struct Case
    {
        const char* what;
        void (*change)(Header&);
        int lo;
    };
    const Case cases[] = {
        {"map byte bit 0 set", [](Header& h) { h.map = 0x21; }, 7},
        {"map byte 0x23", [](Header& h) { h.map = 0x23; }, 9},
        {"map byte with bits 2-3", [](Header& h) { h.map = 0x30 | 0x04; }, 8},
        {"checksum 0 with complement 0xFFFF", [](Header& h) { h.checksum = 0; }, 9},
        {"no checksum pair", [](Header& h) { h.checksumPair = false; }, 7},
        {"extended maker byte", [](Header& h) { h.maker = 0x33; }, 12},
        {"reset vector below $8000", [](Header& h) { h.reset = 0x7FFF; }, 4},
        {"reset vector above $FFB0", [](Header& h) { h.reset = 0xFFB1; }, 8},
        {"reset vector at $FFB0", [](Header& h) { h.reset = 0xFFB0; }, 10},
        {"unprintable game code", [](Header& h) { h.gameCode[3] = '\x7F'; }, 9},
        {"unprintable title", [](Header& h) { h.title[20] = '\x1F'; }, 9},
        {"both unprintable", [](Header& h) { h.title[0] = '\x80', h.gameCode[0] = '\0'; }, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Header h;
        c.change(h);
        PutHeader(Memory.ROMImage + 0x7FB0, h);
        EXPECT_EQ(Memory.ScoreLoROMHeader(false), c.lo);
    }

    // Sizes over 48 Mbit cost a point; codes outside 13-38 are never read as a shift.
    for (auto [code, penalty] : std::vector<std::pair<int, int>>{
             {0, 0}, {6, 0}, {7, 0}, {12, 0}, {13, 1}, {20, 1}, {38, 1}, {39, 0}, {64, 0}, {255, 0}})
    {
        SCOPED_TRACE(code);
        Header h;
        h.sizeCode = static_cast<uint8_t>(code);
        PutHeader(Memory.ROMImage + 0x7FB0, h);
        EXPECT_EQ(Memory.ScoreLoROMHeader(false), 10 - penalty);
    }

    // The HiROM side: a title ending in a space and an image over 3 MiB; the LoROM side loses its size
    // point only over 16 MiB.
    hi.title = "SHORT TITLE";
    PutHeader(Memory.ROMImage + 0xFFB0, hi);
    EXPECT_EQ(Memory.ScoreHiROMHeader(false), 9);
    Memory.ComputedSize = 0x300001;
    EXPECT_EQ(Memory.ScoreHiROMHeader(false), 13);
    hi.map = 0x23;
    PutHeader(Memory.ROMImage + 0xFFB0, hi);
    EXPECT_EQ(Memory.ScoreHiROMHeader(false), 11);

    // With a header the block is read 512 bytes further on; an offset moves it as well.
    std::memset(Memory.ROMImage, 0, 0x20000);
    PutHeader(Memory.ROMImage + 512 + 0x7FB0, Header{});
    PutHeader(Memory.ROMImage + 0x400000 + 0x7FB0, Header{});
    Memory.ComputedSize = MiB;
    EXPECT_EQ(Memory.ScoreLoROMHeader(true), 10);
    EXPECT_EQ(Memory.ScoreLoROMHeader(false, 0x400000), 10);
    EXPECT_LT(Memory.ScoreLoROMHeader(false), 10);
}

TEST_F(Load, LayoutFollowsTheBetterScoreWithTiesToLoROM)
{
    struct Case
    {
        const char* what;
        Header lo, hi;
        bool loROM;
    };
    Header lo10, lo9, hi9;
    lo9.checksum = 0; // 3 + 2 + 2 + 2
    hi9.map = 0x21;
    hi9.title = "SPACE AT THE END"; // 2 + 3 + 2 + 2
    const Case cases[] = {
        {"LoROM 10 against HiROM 9", lo10, hi9, true},
        {"a tie, 9 and 9", lo9, hi9, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Image rom(MiB, '\0');
        PutHeader(rom, 0x7FB0, c.lo);
        PutHeader(rom, 0xFFB0, c.hi);
        std::string path = Write("layout.smc", rom);
        std::memcpy(Memory.ROMImage, rom.data(), rom.size());
        Memory.ComputedSize = MiB;
        EXPECT_EQ(Memory.ScoreLoROMHeader(false), c.lo.checksum ? 10 : 9);
        EXPECT_EQ(Memory.ScoreHiROMHeader(false), 9);
        ASSERT_EQ(LoadCart(path), 1);
        EXPECT_EQ(Memory.IsLoROM, c.loROM ? 1 : 0);
        EXPECT_EQ(Memory.IsHiROM, c.loROM ? 0 : 1);
    }

    // More on the HiROM side turns it.
    Image rom(MiB, '\0');
    PutHeader(rom, 0x7FB0, lo9);
    Header hi11 = hi9;
    hi11.maker = 0x33;
    PutHeader(rom, 0xFFB0, hi11);
    ASSERT_EQ(LoadCart(Write("layout.smc", rom)), 1);
    EXPECT_EQ(Memory.IsHiROM, 1);
    EXPECT_EQ(Memory.IsLoROM, 0);
}

// ---- Extended images ----

TEST_F(Load, ExtendedLayoutOnlyOverFourMiB)
{
    Header exHi;
    exHi.map = 0x25;
    Header hi;
    hi.map = 0x21;

    // Exactly 4 MiB with a header in its upper half is an ordinary image.
    Image four(4 * MiB, '\0');
    PutHeader(four, 0xFFB0, hi);
    ASSERT_EQ(LoadCart(Write("four.smc", four)), 1);
    EXPECT_EQ(Memory.ExtendedLayout, 0);
    EXPECT_EQ(Memory.ComputedSize, 4 * MiB);

    // 6 MiB with the only plausible header in the upper 4 MiB: extended, header read there.
    Image six = NumberedImage(6 * MiB);
    PutHeader(six, 0x400000 + 0xFFB0, exHi);
    ASSERT_EQ(LoadCart(Write("six.smc", six)), 1);
    EXPECT_EQ(Memory.ExtendedLayout, 2);
    EXPECT_EQ(Memory.IsHiROM, 1);
    EXPECT_TRUE(ImageIs(six));
    EXPECT_EQ(std::string(Memory.Title).substr(0, 21), "TALLOWBOX TEST IMAGE.");
    EXPECT_EQ(Memory.MapMode, 0x25);

    // 6 MiB with its header in the first 4 MiB: the two parts were stored swapped.
    Image swapped = NumberedImage(6 * MiB);
    PutHeader(swapped, 0xFFB0, hi);
    ASSERT_EQ(LoadCart(Write("swapped.smc", swapped)), 1);
    EXPECT_EQ(Memory.ExtendedLayout, 3);
    EXPECT_NE(Out().find("Fixing swapped ExHiROM..."), std::string::npos);
    EXPECT_EQ(PageAt(Memory.ROMImage, 0), 64);   // the last 4 MiB come first
    EXPECT_EQ(PageAt(Memory.ROMImage, 127), 191);
    EXPECT_EQ(PageAt(Memory.ROMImage, 128), 0);  // then the first 2 MiB
    EXPECT_EQ(PageAt(Memory.ROMImage, 191), 63);
    // The header moved with them, to where the extended map shows bank $00.
    EXPECT_EQ(std::string(Memory.Title).substr(0, 21), "TALLOWBOX TEST IMAGE.");
    EXPECT_EQ(Memory.MapMode, 0x21);
    const uint8_t* vector = reinterpret_cast<const uint8_t*>(Memory.ReadMap[0x00F] + 0xFFFC);
    EXPECT_EQ(vector[0] | vector[1] << 8, 0x8000);
}

TEST_F(Load, ChipImagesOverFourMiBAreNotExtended)
{
    struct Case
    {
        const char* what;
        size_t at;
        uint8_t map, type;
    };
    const Case cases[] = {{"S-DD1", 0x7FB0, 0x32, 0x43}, {"S-DD1", 0x7FB0, 0x32, 0x45},
                          {"SPC7110", 0xFFB0, 0x3A, 0xF5}, {"SPC7110 with clock", 0xFFB0, 0x3A, 0xF9}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Image rom(5 * MiB, '\0');
        Header h;
        h.map = c.map;
        PutHeader(rom, c.at, h);
        rom[c.at + 0x26] = static_cast<char>(c.type);
        ASSERT_EQ(LoadCart(Write("chip.smc", rom)), 1);
        EXPECT_EQ(Memory.ExtendedLayout, 0);
    }
}

TEST_F(Load, SwappedExtendedMarkOnASmallImageChangesNothing)
{
    // A LoROM header whose map byte claims a swapped extended HiROM, in images of up to 4 MiB.
    for (size_t size : {size_t(32 * KiB), size_t(MiB), size_t(4 * MiB)})
    {
        for (uint8_t map : {0x25, 0x35})
        {
            SCOPED_TRACE(testing::Message() << size << " bytes, map " << int(map));
            Image rom = NumberedImage(size);
            Header h;
            h.map = map;
            h.maker = 0x33;
            PutHeader(rom, 0x7FB0, h);
            ASSERT_EQ(LoadCart(Write("crafted.smc", rom)), 1);
            EXPECT_EQ(Memory.IsLoROM, 1);
            EXPECT_TRUE(ImageIs(rom));
            EXPECT_EQ(Out().find("converting"), std::string::npos);
            EXPECT_EQ(Out().find("Fixing swapped"), std::string::npos);
        }
    }
}

// ---- Interleaved images ----

TEST_F(Load, ImageWithoutAPlausibleResetVectorIsDeinterleavedSilently)
{
    Image plain = NumberedImage(MiB);
    Header h;
    h.map = 0x21;
    PutHeader(plain, 0xFFB0, h);
    Image stored = Interleave(plain);
    // Neither header position of the stored image holds a vector of $8000 or above.
    stored[0x7FFD] = 0x12;
    stored[0xFFFD] = 0x34;
    FixChecksums(stored, {0x7FB0});
    // What to expect: each 64 KiB bank is a page of the second half, then the same page of the first.
    Image expected(MiB, '\0');
    const size_t n = MiB / 0x10000;
    for (size_t i = 0; i < n; i++)
    {
        expected.replace(2 * i * 0x8000, 0x8000, stored, (n + i) * 0x8000, 0x8000);
        expected.replace((2 * i + 1) * 0x8000, 0x8000, stored, i * 0x8000, 0x8000);
    }
    ASSERT_EQ(LoadCart(Write("silent.smc", stored)), 1);
    EXPECT_TRUE(ImageIs(expected));
    EXPECT_EQ(Settings.TextColour, 0x03E0);
    EXPECT_EQ(Out().find("interleaved format"), std::string::npos);

    // Forced not interleaved, it stays as stored; forced interleaved, it is converted openly instead.
    Settings.OverrideNoInterleave = 1;
    ASSERT_EQ(LoadCart(Write("silent.smc", stored)), 1);
    EXPECT_TRUE(ImageIs(stored));
    EXPECT_EQ(Settings.TextColour, 0x7FFF);
    Settings.OverrideNoInterleave = 0;
    Settings.OverrideInterleave = 1;
    ASSERT_EQ(LoadCart(Write("silent.smc", stored)), 1);
    EXPECT_NE(Out().find("ROM image is in interleaved format - converting..."), std::string::npos);
}

TEST_F(Load, InterleavedHiROMIsConvertedToHiROM)
{
    Image plain = NumberedImage(MiB);
    Header h;
    h.map = 0x21;
    PutHeader(plain, 0xFFB0, h);
    FixChecksums(plain, {0xFFB0});
    Image stored = Interleave(plain);
    ASSERT_EQ(stored[0x7FD5], 0x21); // the header now sits where a LoROM header would
    ASSERT_EQ(LoadCart(Write("interleaved.smc", stored)), 1);
    EXPECT_NE(Out().find("ROM image is in interleaved format - converting..."), std::string::npos);
    EXPECT_EQ(Out().find("lied"), std::string::npos);
    EXPECT_EQ(Memory.IsHiROM, 1);
    EXPECT_EQ(Memory.IsLoROM, 0);
    EXPECT_TRUE(ImageIs(plain));
    EXPECT_EQ(Settings.TextColour, 0x03E0);
}

TEST_F(Load, ImageThatLiesAboutItsLayoutIsReadAgainOnce)
{
    // Stored in plain LoROM order, but its header's map byte says interleaved; de-interleaving it would
    // bring a better LoROM header (from the second half) to the front, so the conversion is undone.
    Image rom = NumberedImage(MiB);
    Header claim;
    claim.map = 0x21;
    PutHeader(rom, 0x7FB0, claim);
    rom[0xFFFD] = '\x80';
    Header better;
    better.maker = 0x33;
    PutHeader(rom, MiB / 2 + 0x7FB0, better);
    FixChecksums(rom, {0x7FB0, MiB / 2 + 0x7FB0});
    ASSERT_EQ(LoadCart(Write("liar.smc", rom)), 1);
    const std::string text = Out();
    EXPECT_NE(text.find("ROM image is in interleaved format - converting..."), std::string::npos);
    size_t lied = text.find("ROM lied about its type! Trying again.");
    ASSERT_NE(lied, std::string::npos);
    EXPECT_EQ(text.find("ROM lied", lied + 1), std::string::npos);
    EXPECT_EQ(text.find("converting", lied), std::string::npos); // the second reading is not converted
    EXPECT_TRUE(ImageIs(rom));
    EXPECT_EQ(Memory.IsLoROM, 1);
    EXPECT_EQ(Settings.TextColour, 0x7FFF);
}

TEST_F(Load, ExemptTitlesAreNeverConverted)
{
    struct Case
    {
        const char* title;
        size_t at;
        uint8_t map;
    };
    const Case cases[] = {
        // Its LoROM header says interleaved (map 0x21); the 22nd character is the map byte itself.
        {"YUYU NO QUIZ DE GO!GO", 0x7FB0, '!'},
        // Its HiROM header outscores the LoROM one and says interleaved (map 0x20).
        {"BATMAN--REVENGE JOKER", 0xFFB0, 0x20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        Image rom = NumberedImage(MiB);
        Header h;
        h.title = c.title;
        h.map = c.map;
        h.maker = 0x33;
        PutHeader(rom, c.at, h);
        rom[0x7FFD] = rom[0xFFFD] = '\x80';
        ASSERT_EQ(LoadCart(Write("exempt.smc", rom)), 1);
        EXPECT_EQ(Memory.IsLoROM, 1);
        EXPECT_EQ(Out().find("converting"), std::string::npos);
        EXPECT_TRUE(ImageIs(rom));

        // A layout override lifts the exemption.
        Settings.OverrideLoROM = 1;
        Settings.OverrideInterleave = 1;
        ASSERT_EQ(LoadCart(Write("exempt.smc", rom)), 1);
        EXPECT_NE(Out().find("converting"), std::string::npos);
        Settings.OverrideLoROM = Settings.OverrideInterleave = 0;
    }
}

TEST_F(Load, ForcedConversionsOfTheOtherInterleaves)
{
    // GD24: output bank j comes from input bank j with the two bit pairs of its low nibble exchanged, for
    // twice the largest power of two below the bank count; banks past a small image come from the cleared
    // area beyond it.
    struct Case
    {
        size_t banks;
        std::vector<int> from; // input bank of each output bank, -1 for one beyond the image
    };
    const Case cases[] = {
        {16, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}},
        {5, {0, 4, -1, -1, 1}},
        {20, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 16, -1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.banks);
        Image rom(c.banks * 0x10000, '\0');
        for (size_t bank = 0; bank < c.banks; bank++)
            rom[bank * 0x10000 + 0x100] = static_cast<char>(0x40 + bank);
        PutHeader(rom, 0x7FB0, Header{}); // in bank 0, which stays where it is
        Settings.OverrideInterleaveGD24 = 1;
        ASSERT_EQ(LoadCart(Write("gd24.smc", rom)), 1);
        EXPECT_NE(Out().find("ROM image is in interleaved format - converting..."), std::string::npos);
        EXPECT_EQ(Out().find("lied"), std::string::npos);
        EXPECT_EQ(Memory.IsLoROM, 1);
        for (size_t j = 0; j < c.from.size(); j++)
            EXPECT_EQ(Memory.ROMImage[j * 0x10000 + 0x100], c.from[j] < 0 ? 0 : 0x40 + c.from[j]) << "bank " << j;
    }

    // The 3 MiB second interleave: stored as an interleaved image whose 512 KiB pieces at 1.5, 2 and
    // 2.5 MiB were rotated up by one; it comes out in plain order with the layout exchanged.
    Image plain = NumberedImage(3 * MiB);
    Header hi;
    hi.map = 0x21;
    PutHeader(plain, 0xFFB0, hi);
    const Image interleaved = Interleave(plain);
    Image stored = interleaved;
    stored.replace(0x200000, 0x80000, interleaved, 0x180000, 0x80000);
    stored.replace(0x280000, 0x80000, interleaved, 0x200000, 0x80000);
    stored.replace(0x180000, 0x80000, interleaved, 0x280000, 0x80000);
    Settings.OverrideInterleave2 = 1;
    Settings.OverrideLoROM = 1;
    ASSERT_EQ(LoadCart(Write("second.smc", stored)), 1);
    EXPECT_NE(Out().find("ROM image is in interleaved format - converting..."), std::string::npos);
    EXPECT_EQ(Out().find("lied"), std::string::npos);
    EXPECT_EQ(Memory.IsHiROM, 1);
    EXPECT_TRUE(ImageIs(plain));
}

// ---- The load as a whole ----

TEST_F(Load, LoadClearsThePreviousCartridge)
{
    MultiCart.Kind = 4;
    MultiCart.SizeA = 123;
    Image big(2 * MiB, '\x55');
    ASSERT_EQ(LoadCart(Write("big.smc", big)), 1);
    Image small(64 * KiB, '\x66');
    ASSERT_EQ(LoadCart(Write("small.smc", small)), 1);
    EXPECT_EQ(Memory.ROMImage[64 * KiB], 0); // nothing of the larger image is left
    EXPECT_EQ(Memory.ROMImage[2 * MiB - 1], 0);
    EXPECT_EQ(MultiCart.Kind, 0);
    EXPECT_EQ(MultiCart.SizeA, 0u);
    EXPECT_EQ(Memory.ComputedSize, 64 * KiB);
}

// ---- Titles ----

TEST_F(Load, PrintableTitleCopies)
{
    EXPECT_STREQ(Kq7CopyPrintable("PLAIN TITLE ~"), "PLAIN TITLE ~");
    EXPECT_STREQ(Kq7CopyPrintable("A\x1F\x7F\x80\xB1\xFFZ"), "A_____Z");
    EXPECT_STREQ(Kq7CopyPrintable(""), "");
    // The buffer grows for a longer title.
    std::string longer(300, 'L');
    EXPECT_EQ(std::string(Kq7CopyPrintable(longer.c_str())), longer);

    struct Case
    {
        uint8_t region;
        const char* out;
    };
    for (const Case& c : {Case{0, "\xB1\xA0\xDF___"}, Case{1, "______"}})
    {
        Memory.Region = c.region;
        EXPECT_STREQ(Kq7CopyPrintableKana("\xB1\xA0\xDF\xE0\x9F\x01"), c.out) << "region " << int(c.region);
    }
    EXPECT_EQ(Kq7CopyPrintable(nullptr), nullptr);
    EXPECT_EQ(Kq7CopyPrintableKana(nullptr), nullptr);
}

// ---- Stream readers ----

class Readers : public Load
{
protected:
    // The same text through each kind of reader.
    enum Kind
    {
        Plain,
        Gzip,
        Zip
    };
    struct Open
    {
        gzFile file = nullptr;
        unzFile zip = nullptr;
        std::unique_ptr<Reader> reader;
        ~Open()
        {
            reader.reset();
            if (file)
                gzclose(file);
            if (zip)
            {
                unzCloseCurrentFile(zip);
                unzClose(zip);
            }
        }
    };
    void OpenReader(Kind kind, const std::string& text, Open& open)
    {
        if (kind == Zip)
        {
            std::string path = WriteZip("text.zip", {{"patch.ips", text}});
            open.zip = unzOpen64(path.c_str());
            ASSERT_NE(open.zip, nullptr);
            ASSERT_EQ(unzGoToFirstFile(open.zip), UNZ_OK);
            ASSERT_EQ(unzOpenCurrentFile(open.zip), UNZ_OK);
            open.reader = std::make_unique<unzReader>(open.zip);
            return;
        }
        std::string path = kind == Gzip ? WriteGz("text.gz", text) : Write("text.txt", text);
        open.file = gzopen(path.c_str(), "rb");
        ASSERT_NE(open.file, nullptr);
        open.reader = std::make_unique<fReader>(open.file);
    }
};

TEST_F(Readers, BytesLinesAndTheEnd)
{
    // A short line, one longer than the line buffers, one without a newline at the end.
    const std::string longLine = std::string(3000, 'x') + "\n";
    std::string binary;
    for (int i = 0; i < 2500; i++)
        binary += static_cast<char>(i * 13);
    const std::string text = "AB\n" + longLine + binary + "last";

    for (Kind kind : {Plain, Gzip, Zip})
    {
        SCOPED_TRACE(kind);
        Open open;
        ASSERT_NO_FATAL_FAILURE(OpenReader(kind, text, open));
        Reader& r = *open.reader;
        EXPECT_EQ(r.ReadChar(), 'A');
        char small[4];
        ASSERT_EQ(r.ReadLineInto(small, sizeof small), small);
        EXPECT_STREQ(small, "B\n");
        bool end = true;
        EXPECT_EQ(r.ReadLineString(end), longLine);
        EXPECT_FALSE(end);
        // Bytes across the reader's buffer: a few, then more than a buffer holds.
        std::string got(2500, '\0');
        ASSERT_EQ(r.ReadBytes(got.data(), 5), 5);
        ASSERT_EQ(r.ReadBytes(got.data() + 5, 2495), 2495);
        EXPECT_EQ(got, binary);
        EXPECT_EQ(r.ReadBytes(got.data(), 0), 0);
        char* last = r.ReadLineCopy(end);
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last, "last");
        EXPECT_TRUE(end);
        std::free(last);
        // At the end everything says so, again and again.
        EXPECT_EQ(r.ReadChar(), -1);
        EXPECT_EQ(r.ReadChar(), -1);
        EXPECT_EQ(r.ReadLineInto(small, sizeof small), nullptr);
        EXPECT_EQ(r.ReadLineCopy(end), nullptr);
        EXPECT_TRUE(end);
        EXPECT_EQ(r.ReadBytes(got.data(), 10), 0);
    }
}

TEST_F(Readers, CharactersOneByOneGiveEveryByteValue)
{
    std::string text;
    for (int i = 0; i < 3 * 1024 + 7; i++)
        text += static_cast<char>(255 - (i & 0xFF));
    for (Kind kind : {Plain, Gzip, Zip})
    {
        SCOPED_TRACE(kind);
        Open open;
        ASSERT_NO_FATAL_FAILURE(OpenReader(kind, text, open));
        std::string got;
        for (int c; (c = open.reader->ReadChar()) != -1;)
        {
            ASSERT_GE(c, 0);
            ASSERT_LE(c, 255);
            got += static_cast<char>(c);
        }
        EXPECT_EQ(got, text);
    }
}

} // namespace
