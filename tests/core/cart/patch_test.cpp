// ROM patches: IPS records, runs, bounds and truncation; UPS forward and reverse with its checks; the
// search order beside the ROM, by the port's name and inside the ROM's zip archive. A patch that fails
// leaves the image and its size as they were.
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "core/cart/memmap.h"
#include "core/cart/patch.h"
#include "core/cart/reader.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace
{

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;
constexpr uint32_t kLimit = CMemory::MAX_ROM_SIZE;

// A patch held in memory, read as a file would be.
class StringReader : public Reader
{
  public:
    explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
    // The cast keeps a byte of 0xFF apart from the end: it comes back as 255, while -1 is returned
    // only once the bytes are used up.
    int ReadChar() override { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : -1; }
    char* ReadLineInto(char*, int) override { return nullptr; }
    int ReadBytes(void* buffer, int length) override
    {
        // A negative length counts as 0 and a request past the end gets just what is left, so a
        // patch cut short shows up as a short count and not as an overrun.
        size_t n = std::min(bytes_.size() - at_, static_cast<size_t>(std::max(length, 0)));
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<int>(n);
    }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

// ---- IPS patches ----

std::string BigEndian(uint32_t value, int bytes)
{
    // The most significant byte comes first, as IPS stores its numbers: BigEndian(0x1234, 3) gives
    // 00 12 34. Bits above the requested bytes are dropped, so the value has to fit.
    std::string out;
    for (int i = bytes - 1; i >= 0; i--)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

struct IPSRecord
{
    uint32_t offset;
    std::string data; // empty: a run
    uint16_t run = 0;
    uint8_t value = 0;
};

// Builds a whole IPS patch: the magic, the records in the given order, the end mark and, if asked
// for, a three-byte truncation size behind it. Passing end as false leaves the mark out, which
// makes a patch that breaks off.
std::string IPS(const std::vector<IPSRecord>& records, std::optional<uint32_t> truncate = std::nullopt, bool end = true)
{
    std::string out = "PATCH";
    for (const IPSRecord& r : records)
    {
        out += BigEndian(r.offset, 3);
        // A length of 0 is what tells a run from data, so a run needs that zero before its own
        // count and byte. {0x1000, "", 0x300, 0xAB} becomes 00 10 00, 00 00, 03 00, AB. Data must
        // stay below 64 KiB to fit the two-byte length.
        if (!r.data.empty())
            out += BigEndian(static_cast<uint32_t>(r.data.size()), 2) + r.data;
        else
            out += BigEndian(0, 2) + BigEndian(r.run, 2) + static_cast<char>(r.value);
    }
    if (end)
        out += "EOF";
    if (truncate)
        out += BigEndian(*truncate, 3);
    return out;
}

// A one-record patch that writes text at offset.
std::string IPSWriting(uint32_t offset, const std::string& text)
{
    return IPS({{offset, text}});
}

// ---- UPS patches ----

void PutNumber(std::string& out, uint64_t value)
{
    // Writes a UPS number, seven bits a byte with the lowest first; the top bit marks the last
    // byte. 127 gives FF, 128 gives 00 80 and 300 gives 2C 81.
    for (;;)
    {
        uint8_t x = value & 0x7F;
        value >>= 7;
        if (value == 0)
        {
            out += static_cast<char>(x | 0x80);
            return;
        }
        out += static_cast<char>(x);
        // A further byte already stands for at least 1, so that 1 is taken off here. For 300 the
        // rest is 300 >> 7 = 2, stored as 1; without this step a reader of the format would land
        // 128 too high.
        value--;
    }
}

std::string LittleEndian32(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

uint32_t CRC(const std::string& s)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Closes a patch body with the three CRCs.
std::string WithFooter(std::string body, uint32_t sourceCRC, uint32_t targetCRC)
{
    // The order matters: the patch's own CRC covers the body and the two image CRCs, so those are
    // appended before it is computed. The footer is 12 bytes long.
    body += LittleEndian32(sourceCRC) + LittleEndian32(targetCRC);
    return body + LittleEndian32(CRC(body));
}

// The hunks that turn source into target (bytes beyond an image's end count as 0).
std::string UPSHunks(const std::string& source, const std::string& target)
{
    // Walks both images up to the longer size. Each hunk is a skip, the XOR of the differing bytes
    // and a zero; a differing pair never XORs to zero, so a zero among them can only mean the end.
    std::string out;
    const size_t n = std::max(source.size(), target.size());
    auto at = [](const std::string& s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; };
    size_t position = 0;
    for (size_t i = 0; i < n;)
    {
        if (at(source, i) == at(target, i))
        {
            i++;
            continue;
        }
        PutNumber(out, i - position);
        for (; i < n && at(source, i) != at(target, i); i++)
            out += static_cast<char>(at(source, i) ^ at(target, i));
        out += '\0';
        // The closing zero stands for the equal byte at i, so the next skip starts one further on.
        // With "abcdef" and "abXdeg" the hunks are 82 3B 00 and 81 01 00: the second skip is 5 - 4
        // = 1.
        position = ++i;
    }
    return out;
}

std::string UPSHeader(uint64_t sourceSize, uint64_t targetSize)
{
    std::string out = "UPS1";
    PutNumber(out, sourceSize);
    PutNumber(out, targetSize);
    return out;
}

std::string UPS(const std::string& source, const std::string& target)
{
    return WithFooter(UPSHeader(source.size(), target.size()) + UPSHunks(source, target), CRC(source), CRC(target));
}

// Zeros with reset vectors at both header positions, so that a load takes the image as it is.
std::string PlausibleImage(size_t size)
{
    // size must be above 0x7FFD, the first byte set. Each 0x80 is the high byte of a little-endian
    // vector whose low byte stays 0, so the vector reads 0x8000.
    std::string s(size, '\0');
    s[0x7FFD] = '\x80';
    if (size > 0xFFFD)
        s[0xFFFD] = '\x80';
    return s;
}

// Repeatable filler for comparing whole images. The shifted index changes the sequence every 2
// KiB, so data moved by that much is noticed: with seed 3, byte 0 is 3 and byte 2048 is 3 ^ 1 = 2.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 31 + seed) ^ (i >> 11));
    return s;
}

// Gives each test a fresh Memory and default Settings, both globals, and wraps the patch functions
// so that a case needs little more than a patch and a size. The image lies in Memory.ROMImage; its
// size travels separately, as an argument that the patch functions update.
class Patches : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        Settings = SSettings{};
        ASSERT_EQ(Memory.Allocate(), 1);
    }
    void TearDown() override
    {
        HJSetRomFolder("");
        Memory.Release();
        Settings = SSettings{};
    }

    void PutImage(const std::string& bytes)
    {
        // Clearing up to the limit wipes what an earlier case wrote past its image. The checks for
        // zeros behind the image rely on it.
        std::memset(Memory.ROMImage, 0, kLimit);
        std::memcpy(Memory.ROMImage, bytes.data(), bytes.size());
    }
    std::string ImageBytes(size_t size) const { return std::string(reinterpret_cast<char*>(Memory.ROMImage), size); }

    int IPSApply(const std::string& patch, int32_t headerOffset, int32_t& size)
    {
        StringReader reader(patch);
        return Kq7ApplyIPSPatch(reader, headerOffset, size);
    }
    // Standard error is captured during the call and kept for Err(), which therefore tells only of
    // the latest application.
    int UPSApply(const std::string& patch, int32_t& size)
    {
        CaptureOutput capture;
        StringReader reader(patch);
        int applied = Kq7ApplyUPSPatch(reader, size);
        err_ = capture.Err();
        return applied;
    }
    const std::string& Err() const { return err_; }

    std::string Write(const std::string& relative, const std::string& bytes) { return home.WriteFile(relative, bytes); }
    std::string WriteGz(const std::string& relative, const std::string& bytes)
    {
        std::string path = Write(relative, "");
        gzFile f = gzopen(path.c_str(), "wb");
        gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(f);
        return path;
    }
    // The members are stored in the order given, which the searches through an archive depend on.
    // A function that returns a value cannot use ASSERT_ macros, so failures are recorded with
    // EXPECT_ and the run goes on.
    std::string WriteZip(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& members)
    {
        std::string path = Write(relative, "");
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        EXPECT_NE(zip, nullptr);
        for (const auto& [name, bytes] : members)
        {
            zip_fileinfo info{};
            EXPECT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_BEST_SPEED, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
            EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
        return path;
    }

    // The patch lines printed by a search or a load: each "Using ..." line and each warning.
    static std::vector<std::string> PatchLines(const std::string& out)
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Using ", 0) == 0 || line.rfind("WARNING", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Runs the search straight on the image in memory, without a load, and returns what it
    // reported. A caller that cares about the patched bytes looks at Memory.ROMImage afterwards.
    std::vector<std::string> Search(const std::string& romPath, bool header, int32_t& size)
    {
        CaptureOutput capture;
        CheckForAnyPatch(romPath, header, size);
        return PatchLines(capture.Out());
    }

  private:
    std::string err_;
};

TEST_F(Patches, IPSRecordsRunsAndBounds)
{
    struct Case
    {
        const char* what;
        std::string patch;
        int32_t headerOffset;
        int32_t size;
        int applied;
        int32_t newSize;
        std::vector<std::pair<uint32_t, std::string>> expect; // bytes found afterwards
    };
    // Offsets in the patches count the header and those in expect do not: with a header offset of
    // 512, a record at 517 is found at 5. A record may end exactly at kLimit, but one byte more
    // refuses the patch. A record past the end sets the size to its own end, MiB + 10 + 4 = MiB +
    // 14.
    const Case cases[] = {
        {"a data record", IPSWriting(0x10, "abc"), 0, MiB, 1, MiB, {{0x10, "abc"}}},
        {"a run record", IPS({{0x1000, "", 0x300, 0xAB}}), 0, MiB, 1, MiB, {{0x1000, std::string(0x300, '\xAB')}}},
        {"records in order, the later one wins", IPS({{0x20, "xxxx"}, {0x22, "YY"}}), 0, MiB, 1, MiB, {{0x20, "xxYY"}}},
        {"a record past the end grows the image",
         IPSWriting(MiB + 10, "tail"),
         0,
         MiB,
         1,
         MiB + 14,
         {{MiB + 10, "tail"}}},
        {"a run past the end grows the image",
         IPS({{2 * MiB, "", 16, 0x5A}}),
         0,
         MiB,
         1,
         2 * MiB + 16,
         {{2 * MiB, std::string(16, '\x5A')}}},
        {"a record ending exactly at the limit",
         IPSWriting(kLimit - 2, "zz"),
         0,
         MiB,
         1,
         int32_t(kLimit),
         {{kLimit - 2, "zz"}}},
        {"a run ending exactly at the limit",
         IPS({{kLimit - 4, "", 4, 0x77}}),
         0,
         MiB,
         1,
         int32_t(kLimit),
         {{kLimit - 4, "wwww"}}},
        {"a record crossing the limit", IPSWriting(kLimit - 1, "zz"), 0, MiB, 0, MiB, {}},
        {"a run crossing the limit", IPS({{kLimit - 4, "", 5, 0x77}}), 0, MiB, 0, MiB, {}},
        {"the header offset counts", IPSWriting(512 + 5, "hdr"), 512, MiB, 1, MiB, {{5, "hdr"}}},
        {"an offset inside the header", IPSWriting(100, "no"), 512, MiB, 0, MiB, {}},
        {"a zero-length run", IPS({{0x40, "", 0, 0x11}}), 0, MiB, 1, MiB, {}},
        {"the end mark alone", IPS({}), 0, MiB, 1, MiB, {}},
        {"wrong magic", "PATCX" + IPS({{0, "no"}}).substr(5), 0, MiB, 0, MiB, {}},
        {"only the magic", "PATCH", 0, MiB, 0, MiB, {}},
        {"a short magic", "PAT", 0, MiB, 0, MiB, {}},
    };
    const std::string original = Pattern(MiB, 3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PutImage(original);
        int32_t size = c.size;
        ASSERT_EQ(IPSApply(c.patch, c.headerOffset, size), c.applied);
        EXPECT_EQ(size, c.newSize);
        // A refused patch must not leave a partial write either: the record crossing the limit has
        // its first byte at kLimit - 1, so that byte is looked at as well.
        if (!c.applied)
        {
            EXPECT_EQ(ImageBytes(MiB), original);
            EXPECT_EQ(Memory.ROMImage[kLimit - 1], 0);
        }
        for (const auto& [at, bytes] : c.expect)
            EXPECT_EQ(ImageBytes(at + bytes.size()).substr(at), bytes) << "at " << at;
    }
}

TEST_F(Patches, IPSTruncation)
{
    struct Case
    {
        const char* what;
        std::string patch;
        int32_t headerOffset;
        int32_t size;
        int32_t newSize;
    };
    const std::string endOnly = IPS({});
    // A truncation size can only shrink the image, and the header offset comes off it first:
    // 0x100000 + 512 - 512 is 1 MiB, while 0x100 - 512 is negative and ignored. It is applied
    // after the records, so an image grown to 3 MiB + 1 still ends at 0x180000. An incomplete size
    // does not make the patch fail.
    const Case cases[] = {
        {"2 MiB cut to 1 MiB", IPS({}, 0x100000), 0, 2 * int32_t(MiB), int32_t(MiB)},
        {"512 KiB left as it is", IPS({}, 0x100000), 0, 512 * KiB, 512 * KiB},
        {"the header offset counts", IPS({}, 0x100000 + 512), 512, 2 * int32_t(MiB), int32_t(MiB)},
        {"a size that would be negative is ignored", IPS({}, 0x100), 512, int32_t(MiB), int32_t(MiB)},
        {"a record growing the image, then a cut", IPS({{3 * MiB, "x"}}, 0x180000), 0, int32_t(MiB), 0x180000},
        {"a truncation size cut short", endOnly + "\x10", 0, 2 * int32_t(MiB), 2 * int32_t(MiB)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PutImage(Pattern(MiB, 1));
        int32_t size = c.size;
        EXPECT_EQ(IPSApply(c.patch, c.headerOffset, size), 1);
        EXPECT_EQ(size, c.newSize);
    }
}

TEST_F(Patches, BrokenIPSPatchLeavesTheImageAsItWas)
{
    // Good records first (one of them growing the image), then the patch breaks off.
    const std::string good =
        IPS({{0x10, "first"}, {0x8000, "", 0x2000, 0xEE}, {MiB + 100, "grown"}}, std::nullopt, false);
    struct Case
    {
        const char* what;
        std::string patch;
    };
    const Case cases[] = {
        {"no end mark", good},
        {"an offset cut short", good + "\x01\x02"},
        {"a length cut short", good + BigEndian(0x50, 3) + "\x00"},
        {"data cut short", good + BigEndian(0x50, 3) + BigEndian(10, 2) + "short"},
        {"a run cut short", good + BigEndian(0x50, 3) + BigEndian(0, 2) + BigEndian(4, 2)},
        {"a record out of bounds", good + BigEndian(0xFFFFFF, 3) + BigEndian(2, 2) + "zz"},
    };
    const std::string original = Pattern(MiB, 9);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PutImage(original);
        int32_t size = MiB;
        EXPECT_EQ(IPSApply(c.patch, 0, size), 0);
        EXPECT_EQ(size, int32_t(MiB));
        // The 4 KiB behind the image take in the record at MiB + 100, so a write there that
        // outlived the failure would show.
        EXPECT_EQ(ImageBytes(MiB + 4 * KiB), original + std::string(4 * KiB, '\0'));
    }
}

TEST_F(Patches, UPSForwardAndReverse)
{
    std::string source = Pattern(MiB, 5);
    struct Case
    {
        const char* what;
        std::string target;
    };
    std::string changed = source;
    changed[0] ^= 1;
    changed[0x1234] = 'Q';
    changed.replace(0x8000, 7, "CHANGED");
    changed[MiB - 1] ^= 0x80; // a hunk that runs to the very end
    std::string grown = source + Pattern(100 * KiB, 77);
    grown[10] = 'g';
    const Case cases[] = {
        {"the same size", changed},
        {"grown", grown},
        {"shrunk", source.substr(0, 700 * KiB) + "end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One patch serves both directions: XOR undoes itself, and the footer names the CRC of
        // either image, which tells the direction and so which of the two sizes the result gets.
        const std::string patch = UPS(source, c.target);
        PutImage(source);
        int32_t size = MiB;
        ASSERT_EQ(UPSApply(patch, size), 1);
        ASSERT_EQ(size, int32_t(c.target.size()));
        EXPECT_EQ(ImageBytes(c.target.size()), c.target);
        // What lay beyond a shrunk image is cleared.
        EXPECT_EQ(Memory.ROMImage[std::max(source.size(), c.target.size())], 0);
        // The last byte of the source is 0x19, not 0, so reading 0 here proves that the tail was
        // cleared rather than empty from the start.
        if (c.target.size() < source.size())
        {
            EXPECT_EQ(Memory.ROMImage[source.size() - 1], 0);
        }

        // The same patch on the patched image takes it back.
        ASSERT_EQ(UPSApply(patch, size), 1);
        ASSERT_EQ(size, int32_t(MiB));
        EXPECT_EQ(ImageBytes(MiB), source);
        EXPECT_EQ(Memory.ROMImage[MiB], 0);
        EXPECT_EQ(Err(), "");
    }
}

TEST_F(Patches, UPSRefusalsLeaveTheImageUnpatched)
{
    const std::string source = Pattern(256 * KiB, 2);
    std::string target = source + "more";
    target[50] = 'T';
    const std::string good = UPS(source, target);
    const std::string hunks = UPSHunks(source, target);
    const std::string header = UPSHeader(source.size(), target.size());

    std::string badPatchCRC = good;
    badPatchCRC.back() ^= 1;
    std::string wrongHunk = header + hunks;
    // The first hunk, at byte 50, takes three bytes, so index 3 is the start of the second skip.
    // 0x4C becomes 0x0C, the skip falls from 262092 to 262028 and the bytes for "more" land 64 too
    // early: a well-formed patch with a wrong result.
    wrongHunk[header.size() + 3] ^= 0x40; // the result will not be the target
    std::string noTerminator = header + hunks;
    noTerminator.pop_back(); // the last hunk runs into the checks
    std::string hugeSkip = header;
    // 2^40 does not fit in 32 bits and its low 32 bits are all 0, so a skip cut to that width
    // would look like a harmless 0.
    PutNumber(hugeSkip, uint64_t(1) << 40);
    hugeSkip += "x";
    hugeSkip += '\0';
    std::string cutNumber = "UPS1";
    cutNumber += '\x01'; // a source size whose last byte never comes

    struct Case
    {
        const char* what;
        std::string patch;
        bool warns;
    };
    // The bodies spoilt above go through WithFooter, so the patch CRC fits and cannot be what
    // refuses them. Only the result that does not check is expected to warn. 18 bytes is the least
    // a patch can have: 4 of magic, 2 one-byte sizes and 12 of CRCs.
    const Case cases[] = {
        {"the patch CRC does not match", badPatchCRC, false},
        {"the image matches neither CRC", WithFooter(header + hunks, CRC("other"), CRC("another")), false},
        {"the result does not check", WithFooter(wrongHunk, CRC(source), CRC(target)), true},
        {"a hunk without its end", WithFooter(noTerminator, CRC(source), CRC(target)), false},
        {"a skip beyond any size", WithFooter(hugeSkip, CRC(source), CRC(target)), false},
        {"a size number cut short", WithFooter(cutNumber, CRC(source), CRC(target)), false},
        {"a target beyond the limit",
         WithFooter(UPSHeader(source.size(), kLimit + 1) + hunks, CRC(source), CRC(target)), false},
        {"wrong magic", "UPS2" + good.substr(4), false},
        {"shorter than 18 bytes", good.substr(0, 17), false},
        {"as large as the limit", std::string(kLimit, 'U'), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PutImage(source);
        int32_t size = static_cast<int32_t>(source.size());
        EXPECT_EQ(UPSApply(c.patch, size), 0);
        EXPECT_EQ(size, int32_t(source.size()));
        EXPECT_EQ(ImageBytes(source.size() + 8), source + std::string(8, '\0'));
        EXPECT_EQ(Err().find("UPS patching appears to have failed") != std::string::npos, c.warns);
    }
}

// ---- The search ----

class PatchSearch : public Patches
{
  protected:
    void SetUp() override
    {
        Patches::SetUp();
        roms_ = home.Path() + "/roms/";
        // The port's folder for the ROM's companion files differs here from the ROM's own folder, so that
        // the two kinds of name can be told apart.
        ASSERT_TRUE(HJSetRomFolder(home.Path() + "/port"));
        PutImage(std::string(64 * KiB, '\0'));
    }

    // Puts a file beside the ROM.
    std::string Beside(const std::string& name, const std::string& bytes) { return Write("roms/" + name, bytes); }
    // The ROM file itself need not exist, since the tests that call this have put the image in
    // memory already. No load runs to fill Memory.ROMPath, so it is set here by hand.
    std::string RomPath(const std::string& name)
    {
        const std::string path = roms_ + name;
        std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", path.c_str());
        return path;
    }

    std::string roms_;
};

TEST_F(PatchSearch, OrderBesideTheROMAndByThePortsName)
{
    const std::string bad = "not a patch";
    struct File
    {
        std::string name;
        std::string bytes;
        bool inPortFolder = false;
    };
    struct Case
    {
        const char* what;
        std::vector<File> files;
        std::vector<std::string> lines; // R: the ROM's folder, P: the port's folder
    };
    // Each patch marks its own place: ips('a') writes the byte 'a' at offset 0x61, so differently
    // marked patches do not overwrite one another.
    auto ips = [](char mark) { return IPSWriting(static_cast<uint32_t>(mark), std::string(1, mark)); };
    // The cases pin down these rules: the ROM's folder comes before the port's, UPS comes before
    // IPS, and a numbered family counts up from 0 until a number is missing or a patch fails. Once
    // a family has applied a patch, no other is tried; one that fails at its first number leaves
    // the search open.
    const Case cases[] = {
        {".ips before .000.ips", {{"game.ips", ips('a')}, {"game.000.ips", ips('b')}}, {"Using IPS patch R/game.ips!"}},
        {"a family applies in order and stops at the first missing number",
         {{"game.000.ips", ips('a')}, {"game.001.ips", ips('b')}, {"game.003.ips", ips('c')}},
         {"Using IPS patch R/game.000.ips!", "Using IPS patch R/game.001.ips!"}},
        {"a family failing at once lets the next one try",
         {{"game.000.ips", bad}, {"game.ips0", ips('a')}, {"game.ips1", ips('b')}},
         {"Using IPS patch R/game.000.ips failed!", "Using IPS patch R/game.ips0!", "Using IPS patch R/game.ips1!"}},
        {"a failure after a success ends the search",
         {{"game.000.ips", ips('a')}, {"game.001.ips", bad}, {"game.002.ips", ips('b')}, {"game.ips0", ips('c')}},
         {"Using IPS patch R/game.000.ips!", "Using IPS patch R/game.001.ips failed!"}},
        {"a family starts at its first number",
         {{"game.ips1", ips('a')}, {"game.ip0", ips('b')}},
         {"Using IPS patch R/game.ip0!"}},
        {"a failing single patch does not stop the search",
         {{"game.ips", bad}, {"game.000.ips", ips('a')}},
         {"Using IPS patch R/game.ips failed!", "Using IPS patch R/game.000.ips!"}},
        {"UPS before IPS",
         {{"game.ups", UPS(std::string(64 * KiB, '\0'), "u")}, {"game.ips", ips('a')}},
         {"Using UPS patch R/game.ups!"}},
        {"a failing UPS lets IPS try",
         {{"game.ups", bad}, {"game.ups", bad, true}, {"game.ips", ips('a')}},
         {"Using UPS patch R/game.ups failed!", "Using UPS patch P/game.ups failed!", "Using IPS patch R/game.ips!"}},
        {"beside the ROM before the port's name",
         {{"game.ips", ips('a')}, {"game.ips", ips('b'), true}},
         {"Using IPS patch R/game.ips!"}},
        {"by the port's name", {{"game.ips", ips('a'), true}}, {"Using IPS patch P/game.ips!"}},
        {"families by the port's name",
         {{"game.000.ips", bad, true}, {"game.ips0", ips('a'), true}, {"game.ips1", ips('b'), true}},
         {"Using IPS patch P/game.000.ips failed!", "Using IPS patch P/game.ips0!", "Using IPS patch P/game.ips1!"}},
        {"UPS by the port's name",
         {{"game.ups", UPS(std::string(64 * KiB, '\0'), "u"), true}},
         {"Using UPS patch P/game.ups!"}},
        {"nothing at all", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempHome fresh; // a clean folder per case
        roms_ = fresh.Path() + "/roms/";
        ASSERT_TRUE(HJSetRomFolder(fresh.Path() + "/port"));
        for (const File& f : c.files)
            fresh.WriteFile((f.inPortFolder ? "port/" : "roms/") + f.name, f.bytes);
        // The image goes back to zeros for each case, since the UPS patches carry the CRC of 64
        // KiB of zeros and would be refused on an image marked by the case before.
        PutImage(std::string(64 * KiB, '\0'));
        int32_t size = 64 * KiB;
        std::vector<std::string> expected;
        for (std::string line : c.lines)
        {
            if (line.find(" R/") != std::string::npos)
                line.replace(line.find(" R/"), 3, " " + fresh.Path() + "/roms/");
            if (line.find(" P/") != std::string::npos)
                line.replace(line.find(" P/"), 3, " " + fresh.Path() + "/port/");
            expected.push_back(line);
        }
        EXPECT_EQ(Search(RomPath("game.smc"), false, size), expected);
    }
}

TEST_F(PatchSearch, TheShortFamilyEndsAtNine)
{
    // The digit serves as both offset and data: '0' goes to 0x30 and '9' to 0x39, so the ten
    // patches spell out a row if all were applied.
    for (char n = '0'; n <= '9'; n++)
        Beside(std::string("game.ip") + n, IPSWriting(static_cast<uint32_t>(n), std::string(1, n)));
    Beside("game.ip10", IPSWriting(0x100, "X"));
    int32_t size = 64 * KiB;
    const auto lines = Search(RomPath("game.smc"), false, size);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "Using IPS patch " + roms_ + "game.ip9!");
    EXPECT_EQ(ImageBytes(0x3A).substr(0x30), "0123456789");
    EXPECT_EQ(Memory.ROMImage[0x100], 0);
}

TEST_F(PatchSearch, AppliedPatchesChangeTheImageAndTheGzipLayerReadsThem)
{
    // Plain and gzip-compressed members of one family, applied in turn to the same image.
    Beside("game.000.ips", IPSWriting(0x100, "zero"));
    // Starts at 0x104, right behind the four bytes of "zero", so both patches together read
    // "zeroone". The run's 0x31 is the character '1'.
    WriteGz("roms/game.001.ips", IPS({{0x104, "one"}, {0x2000, "", 8, 0x31}}));
    int32_t size = 64 * KiB;
    const auto lines = Search(RomPath("game.smc"), false, size);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(ImageBytes(0x107).substr(0x100), "zeroone");
    EXPECT_EQ(ImageBytes(0x2008).substr(0x2000), "11111111");

    // Skipping patches changes nothing.
    Settings.SkipPatches = 1;
    // Clears the marks of the first search, which would otherwise still be at 0x100 and hide
    // whether anything was applied.
    PutImage(std::string(64 * KiB, '\0'));
    EXPECT_TRUE(Search(RomPath("game.smc"), false, size).empty());
    EXPECT_EQ(Memory.ROMImage[0x100], 0);
}

TEST_F(PatchSearch, ZipMembers)
{
    // These cases go through LoadCartridge, so the image has to look like a ROM. It must also
    // reach memory unchanged, as the UPS members carry its CRC.
    const std::string rom = PlausibleImage(64 * KiB);
    auto ips = [](char mark) { return IPSWriting(static_cast<uint32_t>(mark), std::string(1, mark)); };
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
        std::vector<std::pair<std::string, std::string>> beside;
        std::vector<std::string> lines; // Z: the archive's path, R: its folder
    };
    const Case cases[] = {
        {"an IPS member", {{"game.sfc", rom}, {"game.ips", ips('a')}}, {}, {"Using IPS or UPS patch game.ips in Z!"}},
        {"a UPS member, any case",
         {{"game.sfc", rom}, {"GAME.UPS", UPS(rom, "u")}},
         {},
         {"Using IPS or UPS patch GAME.UPS in Z!"}},
        {"every IPS member in archive order, failures too",
         {{"game.sfc", rom}, {"b.ips", ips('b')}, {"a.ips", "broken"}, {"c.IPS", ips('c')}},
         {},
         {"Using IPS or UPS patch b.ips in Z!", "Using IPS or UPS patch a.ips in Z failed!",
          "Using IPS or UPS patch c.IPS in Z!"}},
        {"a second member of a number is ignored",
         {{"game.sfc", rom}, {"game.ips0", ips('a')}, {"other.ips0", ips('b')}, {"game.ips1", ips('c')}},
         {},
         {"Using IPS or UPS patch game.ips0 in Z!", "WARNING: Ignoring extra .ips0 files!",
          "Using IPS or UPS patch game.ips1 in Z!"}},
        {"patches beside the archive come first",
         {{"game.sfc", rom}, {"game.ips", ips('a')}},
         {{"game.ips", ips('b')}},
         {"Using IPS patch R/game.ips!"}},
        {"a UPS member before IPS beside",
         {{"game.sfc", rom}, {"game.ups", UPS(rom, "u")}},
         {{"game.ips", ips('b')}},
         {"Using IPS or UPS patch game.ups in Z!"}},
        {"a member that is a UPS in name only",
         {{"game.sfc", rom}, {"game.ups", "junk"}, {"game.ip0", ips('a')}},
         {},
         {"Using IPS or UPS patch game.ups in Z failed!", "Using IPS or UPS patch game.ip0 in Z!"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempHome fresh;
        ASSERT_TRUE(HJSetRomFolder(fresh.Path() + "/port"));
        const std::string zipPath = fresh.Path() + "/roms/game.zip";
        for (const auto& [name, bytes] : c.beside)
            fresh.WriteFile("roms/" + name, bytes);
        {
            // WriteZip writes below home, whereas each case here has its own folder, so the
            // archive is built in place.
            fresh.WriteFile("roms/game.zip", "");
            zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
            ASSERT_NE(zip, nullptr);
            for (const auto& [name, bytes] : c.members)
            {
                zip_fileinfo info{};
                ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                                Z_BEST_SPEED, 0),
                          ZIP_OK);
                zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
                zipCloseFileInZip(zip);
            }
            // Closing writes the archive's directory, without which the load below could not list
            // the members.
            zipClose(zip, nullptr);
        }
        std::vector<std::string> expected;
        for (std::string line : c.lines)
        {
            if (size_t z = line.find(" in Z"); z != std::string::npos)
                line.replace(z, 5, " in " + zipPath);
            if (size_t r = line.find(" R/"); r != std::string::npos)
                line.replace(r, 3, " " + fresh.Path() + "/roms/");
            expected.push_back(line);
        }
        CaptureOutput capture;
        ASSERT_EQ(Memory.LoadCartridge(zipPath), 1);
        EXPECT_EQ(PatchLines(capture.Out()), expected);
    }
}

TEST_F(PatchSearch, LoadAppliesTheZipMemberAndCountsTheCopierHeader)
{
    // A headered image beside a patch whose offsets count the header.
    const std::string rom = PlausibleImage(MiB);
    // The header is 512 bytes of 0xCC with rom behind it. After the load rom starts at the
    // beginning of the image, so the patch offset 512 + 0x40 turns into 0x40.
    Beside("headered.smc", std::string(512, '\xCC') + rom);
    Beside("headered.ips", IPSWriting(512 + 0x40, "HDR"));
    CaptureOutput capture;
    ASSERT_EQ(Memory.LoadCartridge(roms_ + "headered.smc"), 1);
    EXPECT_EQ(ImageBytes(0x43).substr(0x40), "HDR");

    // A zip holding game.sfc and game.ips: the member is applied.
    const std::string zip = WriteZip("roms/game.zip", {{"game.sfc", rom}, {"game.ips", IPSWriting(0x50, "zip")}});
    CaptureOutput second;
    ASSERT_EQ(Memory.LoadCartridge(zip), 1);
    EXPECT_EQ(ImageBytes(0x53).substr(0x50), "zip");
    // The text runs to the "!" and the line end; a failed patch prints " failed!" instead and
    // would not match.
    EXPECT_NE(second.Out().find("Using IPS or UPS patch game.ips in " + zip + "!\n"), std::string::npos);
}

TEST_F(PatchSearch, FindZipMemberWalksOnFromTheCurrentMember)
{
    const std::string zip =
        WriteZip("roms/set.zip", {{"a.txt", "x"}, {"one.IPS", "1"}, {"dir/two.ips", "2"}, {"three.ipsx", "3"}});
    unzFile archive = unzOpen64(zip.c_str());
    ASSERT_NE(archive, nullptr);
    CaptureOutput capture;
    char byte = 0;
    // The first flag starts the walk at the archive's first member instead of after the current
    // one; the second prints the name. A member that is found is left open, so it can be read at
    // once and has to be closed before the walk goes on.
    ASSERT_EQ(Kq7FindZipMember(archive, "ips", true, true), UNZ_OK);
    ASSERT_EQ(unzReadCurrentFile(archive, &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    unzCloseCurrentFile(archive);
    ASSERT_EQ(Kq7FindZipMember(archive, "ips", false, false), UNZ_OK);
    ASSERT_EQ(unzReadCurrentFile(archive, &byte, 1), 1);
    EXPECT_EQ(byte, '2');
    unzCloseCurrentFile(archive);
    // Only three.ipsx is left, and its suffix is longer than the one asked for. Although printing
    // is on, a search that finds nothing prints nothing.
    EXPECT_NE(Kq7FindZipMember(archive, "ips", false, true), UNZ_OK);
    // From the first again; a suffix of a longer name is not a match.
    EXPECT_EQ(Kq7FindZipMember(archive, "ipsx", true, false), UNZ_OK);
    unzCloseCurrentFile(archive);
    EXPECT_NE(Kq7FindZipMember(archive, "ups", true, true), UNZ_OK);
    unzClose(archive);
    // Three of the five calls had printing on, and only the first of them found a member. The text
    // stops after the name because the outcome of applying the patch completes the line.
    EXPECT_EQ(capture.Out(), "Using IPS or UPS patch one.IPS");
}

} // namespace
