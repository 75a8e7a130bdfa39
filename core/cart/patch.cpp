/*
 * Looks for IPS and UPS patches that belong to a ROM and applies them to the image in memory.
 * CheckForAnyPatch builds a Target and a PatchSearch, whose Run tries loose files and zip members
 * in a fixed order; what it finds goes through Apply to ApplyIPS or ApplyUPS. The image size
 * travels by reference, so a patch that applies hands its new size to the next one and to the
 * caller. IPS saves pages as it goes, while UPS compares CRCs before and after. Memory.ROMImage
 * must be allocated first.
 */
#include "core/cart/patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/kq7assert.h"
#include "core/cart/memmap.h"
#include "core/cart/reader.h"
#include "core/settings.h"
#include "port/port.h"

namespace
{

// Where a patch writes: image[0 .. capacity - 1], inside the image area.
struct Target
{
    uint8_t* image;
    uint32_t capacity;
};

void CheckTarget(const Target& t, int32_t size)
{
    KQ7_ASSERT(t.image >= Memory.ROMImage && t.image + t.capacity <= Memory.ROMImage + CMemory::MAX_ROM_SIZE);
    KQ7_ASSERT(size >= 0 && static_cast<uint64_t>(size) <= uint64_t(t.capacity) + 512);
}

// The original bytes of every 4 KiB page a patch is about to change, so that a patch that breaks off can
// be taken back whole. It holds at most the image's capacity.
class PageUndo
{
  public:
    explicit PageUndo(const Target& t) : t_(t), saved_((t.capacity + kPage - 1) / kPage, 0) {}

    // Keeps the pages under [from, from + length) before they change.
    void Keep(uint32_t from, uint32_t length)
    {
        if (length == 0)
            return;
        // The last byte decides the last page: 4 bytes from 0x1FFE end at 0x2001, so pages 1 and 2
        // are kept. The caller must have checked the range against capacity.
        for (uint32_t page = from / kPage; page <= (from + length - 1) / kPage; page++)
        {
            // Only the first copy is the original; a later record on the same page would save
            // patched bytes.
            if (saved_[page])
                continue;
            saved_[page] = 1;
            pages_.push_back(page);
            const uint32_t start = page * kPage;
            const uint32_t bytes = std::min(kPage, t_.capacity - start);
            data_.insert(data_.end(), t_.image + start, t_.image + start + bytes);
        }
    }

    void Restore() const
    {
        // Pages come back in the order they were kept. The byte count must be worked out just as
        // in Keep, since data_ holds the pages end to end without their sizes.
        size_t at = 0;
        for (uint32_t page : pages_)
        {
            const uint32_t start = page * kPage;
            const uint32_t bytes = std::min(kPage, t_.capacity - start);
            std::memcpy(t_.image + start, data_.data() + at, bytes);
            at += bytes;
        }
    }

  private:
    static constexpr uint32_t kPage = 0x1000;
    Target t_;
    std::vector<uint8_t> saved_;
    std::vector<uint32_t> pages_;
    std::vector<uint8_t> data_;
};

// Big-endian numbers of an IPS patch; -1 at an early end.
int32_t ReadBigEndian(Reader& r, int bytes)
{
    int32_t value = 0;
    for (int i = 0; i < bytes; i++)
    {
        const int c = r.ReadChar();
        if (c < 0)
            return -1;
        value = value << 8 | c;
    }
    return value;
}

constexpr int32_t kIPSEnd = 0x454F46; // "EOF"

// Works through records of a 3-byte offset, a 2-byte length and that many bytes, until the end
// marker. size changes only when the marker is reached; each break out of the record loop leads to
// the undo and a result of 0.
int ApplyIPS(Reader& r, int32_t headerOffset, int32_t& size, const Target& t)
{
    CheckTarget(t, size);
    char magic[5];
    if (r.ReadBytes(magic, 5) != 5 || std::memcmp(magic, "PATCH", 5) != 0)
        return 0;

    PageUndo undo(t);
    int64_t newSize = size;
    for (;;)
    {
        const int32_t offset = ReadBigEndian(r, 3);
        if (offset < 0)
            break;
        if (offset == kIPSEnd)
        {
            // An optional truncation size; one that would be negative means nothing.
            const int32_t truncate = ReadBigEndian(r, 3);
            // The truncation size counts the copier header as well: 0x80200 with a headerOffset of
            // 0x200 means 0x80000. It can shrink the image but not enlarge it, and a missing one
            // reads as -1 and is passed over.
            if (truncate >= 0 && truncate - headerOffset >= 0 && truncate - headerOffset < newSize)
                newSize = truncate - headerOffset;
            size = static_cast<int32_t>(newSize);
            return 1;
        }
        const int32_t length = ReadBigEndian(r, 2);
        if (length < 0)
            break;
        // A patch made for an image with a copier header counts that header in its offsets: 0x210
        // less 0x200 gives 0x10. An offset inside the header gives a negative position, which ends
        // the patch below.
        const int64_t position = int64_t(offset) - headerOffset;

        int64_t end;
        if (length > 0)
        {
            end = position + length;
            if (position < 0 || end > t.capacity)
                break;
            // Kept before reading, because a short read may already have overwritten part of the
            // range.
            undo.Keep(static_cast<uint32_t>(position), static_cast<uint32_t>(length));
            if (r.ReadBytes(t.image + position, length) != length)
                break;
        }
        else
        {
            // Length 0 marks a run: a 2-byte count and one byte to repeat. 00 10 FF fills 16 bytes
            // with 0xFF.
            const int32_t run = ReadBigEndian(r, 2);
            const int value = r.ReadChar();
            if (run < 0 || value < 0)
                break;
            end = position + run;
            if (position < 0 || end > t.capacity)
                break;
            undo.Keep(static_cast<uint32_t>(position), static_cast<uint32_t>(run));
            std::memset(t.image + position, value, static_cast<size_t>(run));
        }
        newSize = std::max(newSize, end);
    }
    undo.Restore();
    return 0;
}

// A patch whose CRC covers it whole is held in memory, up to this size (exclusive).
constexpr size_t kMaxUPSPatch = 0x800000;
// Three little-endian CRC-32s: of the source image, of the target image and of the patch itself.
constexpr size_t kUPSFooter = 12;
constexpr uint64_t kMaxUPSNumber = uint64_t(1) << 32;

uint32_t LittleEndian32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A variable-length number of a UPS patch, read from patch[at .. end - 1]. False when it runs past the end
// or grows beyond any size a patch can mean.
bool ReadUPSNumber(const std::vector<uint8_t>& patch, size_t& at, size_t end, uint64_t& value)
{
    // Seven bits per byte, lowest first; a set top bit ends the number. Each continuation also
    // adds the new weight, so no value has two spellings: FF is 127, and 00 80 is 0 + 128 + 0 =
    // 128.
    value = 0;
    uint64_t weight = 1;
    while (at < end)
    {
        const uint8_t x = patch[at++];
        value += (x & 0x7F) * weight;
        if (x & 0x80)
            return value <= kMaxUPSNumber;
        weight <<= 7;
        value += weight;
        // value is at least weight here, so this limit also stops weight long before it could
        // overflow 64 bits.
        if (value > kMaxUPSNumber)
            return false;
    }
    return false;
}

// True when the data ends below the limit. A read error counts as the end too; the CRC test in
// ApplyUPS then decides whether the patch is whole.
bool ReadWholePatch(Reader& r, std::vector<uint8_t>& patch)
{
    constexpr size_t kChunk = 0x10000;
    while (patch.size() < kMaxUPSPatch)
    {
        const size_t had = patch.size();
        const size_t want = std::min(kChunk, kMaxUPSPatch - had);
        patch.resize(had + want);
        const int got = r.ReadBytes(patch.data() + had, static_cast<int>(want));
        patch.resize(had + static_cast<size_t>(std::max(got, 0)));
        if (got <= 0)
            return true;
    }
    return false; // as large as the limit or larger
}

// Checks the patch's own CRC, the image's CRC and the sizes before it touches the image. From the
// memset on, a failure goes through refuse, which puts the old bytes back.
int ApplyUPS(Reader& r, int32_t& size, const Target& t)
{
    CheckTarget(t, size);
    std::vector<uint8_t> patch;
    if (!ReadWholePatch(r, patch))
        return 0;
    const size_t length = patch.size();
    // 18 is the least a patch can have: 4 bytes of magic, two one-byte sizes and the 12-byte
    // footer.
    if (length < 18 || std::memcmp(patch.data(), "UPS1", 4) != 0)
        return 0;
    const uint8_t* footer = patch.data() + length - kUPSFooter;
    if (Kq7CRC32(patch.data(), static_cast<uint32_t>(length - 4)) != LittleEndian32(footer + 8))
        return 0;
    const uint32_t sourceCRC = LittleEndian32(footer);
    const uint32_t targetCRC = LittleEndian32(footer + 4);

    const uint32_t imageCRC = Kq7CRC32(t.image, static_cast<uint32_t>(size));
    // XOR undoes itself, so the patch works both ways: an image that already matches the target
    // CRC is turned back into the source.
    const bool forward = imageCRC == sourceCRC;
    if (!forward && imageCRC != targetCRC)
        return 0;

    const size_t end = length - kUPSFooter;
    size_t at = 4;
    uint64_t sourceSize, targetSize;
    if (!ReadUPSNumber(patch, at, end, sourceSize) || !ReadUPSNumber(patch, at, end, targetSize))
        return 0;
    const uint64_t newSize = uint64_t(size) == sourceSize ? targetSize : sourceSize;
    if (newSize > t.capacity)
        return 0;

    const uint32_t low = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(size), newSize));
    const uint32_t high = static_cast<uint32_t>(std::max<uint64_t>(uint64_t(size), newSize));
    // Covers the larger of the two sizes, so refuse can restore the tail that a shrink clears as
    // well as the area that a growth fills.
    std::vector<uint8_t> before(t.image, t.image + high);
    auto refuse = [&] {
        std::memcpy(t.image, before.data(), high);
        return 0;
    };
    // The shorter image counts as 0 beyond its end, so a growing image takes its new bytes
    // straight from the XOR. A shrinking one loses its tail here.
    std::memset(t.image + low, 0, high - low);

    // Each hunk: a skip, then bytes XORed in up to and including a 0. Bytes that fall beyond the new size
    // are not written; the result's CRC decides whether the patch held.
    uint64_t position = 0;
    while (at < end)
    {
        uint64_t skip;
        if (!ReadUPSNumber(patch, at, end, skip))
            return refuse();
        // From position 0, a skip of 3 and the bytes 05 01 00 change offsets 3 and 4, pass over 5
        // and leave position at 6, where the next skip starts.
        position += skip;
        for (;;)
        {
            if (at >= end)
                return refuse();
            const uint8_t x = patch[at++];
            if (position < newSize)
                t.image[position] ^= x;
            position++;
            if (x == 0)
                break;
        }
    }

    const uint32_t resultCRC = Kq7CRC32(t.image, static_cast<uint32_t>(newSize));
    if (resultCRC != (forward ? targetCRC : sourceCRC))
    {
        std::fputs("WARNING: UPS patching appears to have failed.\nThe image is left unpatched.\n", stderr);
        return refuse();
    }
    size = static_cast<int32_t>(newSize);
    return 1;
}

// Both appliers hold copies of what they change; without the memory for them nothing is changed.
template <typename Apply>
int Guarded(Apply apply)
{
    try
    {
        return apply();
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size())
        return false;
    const size_t from = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); i++)
        if (Lower(text[from + i]) != Lower(suffix[i]))
            return false;
    return true;
}

// ---- The search ----

enum class Kind
{
    IPS,
    UPS
};

enum class Outcome
{
    // Run and Families only ask for Applied, so after Failed the search goes on just as after
    // Absent.
    Absent,
    Applied,
    Failed
};

// A numbered family: suffixes made from a printf form with the numbers 0 .. last (last < 0: no limit).
struct Family
{
    const char* form;
    int last;
};
// One below INT32_MAX, so that number++ in the loops cannot overflow after the last number.
constexpr int LastNumber(const Family& f) { return f.last < 0 ? INT32_MAX - 1 : f.last; }
// Tried in this order, with numbers from 0, so the first suffixes are 000.ips, ips0 and ip0. The
// second table has the leading dot because ByPortName is given the extension with it and Beside
// without.
constexpr Family kFamilies[] = {{"%03d.ips", 999}, {"ips%d", -1}, {"ip%d", 9}};
constexpr Family kPortNameFamilies[] = {{".%03d.ips", 999}, {".ips%d", -1}, {".ip%d", 9}};

std::string Numbered(const char* form, int number)
{
    char text[32];
    std::snprintf(text, sizeof text, form, number);
    return text;
}

class PatchSearch
{
  public:
    // Keeps references to romPath and size, so both must outlive the object. The header flag
    // matters to IPS alone, whose offsets it shifts by 512.
    PatchSearch(const std::string& romPath, bool header, int32_t& size, const Target& t)
        : romPath_(romPath), headerOffset_(header ? 512 : 0), size_(size), t_(t)
    {
        HJPathParts parts = HJSplitPath(romPath);
        directory_ = parts.directory;
        name_ = parts.name;
        zip_ = parts.extension.size() == 3 && EndsWithIgnoringCase(parts.extension, "zip");
    }

    // The first step that applies something ends the search, and the UPS places all come before
    // the IPS ones. Numbered files and zip members of the IPS kind may be applied several in a
    // row, each on top of the last.
    void Run()
    {
        if (TryFile(Beside("ups"), Kind::UPS) == Outcome::Applied)
            return;
        if (zip_ && ZipUPS())
            return;
        if (TryFile(ByPortName(".ups"), Kind::UPS) == Outcome::Applied)
            return;
        if (TryFile(Beside("ips"), Kind::IPS) == Outcome::Applied)
            return;
        if (Families(kFamilies, [this](const std::string& s) { return Beside(s); }))
            return;
        if (zip_ && ZipIPS())
            return;
        if (TryFile(ByPortName(".ips"), Kind::IPS) == Outcome::Applied)
            return;
        Families(kPortNameFamilies, [this](const std::string& s) { return ByPortName(s); });
    }

  private:
    std::string Beside(const std::string& suffix) const { return HJJoinPath("", directory_, name_, suffix); }
    // The port's name of the ROM with another extension; empty when it has none.
    static std::string ByPortName(const std::string& extension) { return HJRomFileNameWithExtension(extension); }

    int Apply(Reader& r, Kind kind)
    {
        return Guarded([&] {
            return kind == Kind::UPS ? ApplyUPS(r, size_, t_) : ApplyIPS(r, headerOffset_, size_, t_);
        });
    }

    static void EndLine(int applied)
    {
        std::fputs(applied ? "!\n" : " failed!\n", stdout);
        std::fflush(stdout);
    }

    Outcome TryFile(const std::string& path, Kind kind)
    {
        if (path.empty())
            return Outcome::Absent;
        // gzopen also reads files that are not compressed, so a plain patch needs no branch of its
        // own.
        gzFile file = gzopen(path.c_str(), "rb");
        if (!file)
            return Outcome::Absent;
        std::printf("Using %s patch %s", kind == Kind::UPS ? "UPS" : "IPS", path.c_str());
        int applied;
        {
            // The inner block ends the reader's life before its file is closed.
            fReader reader(file);
            applied = Apply(reader, kind);
        }
        gzclose(file);
        EndLine(applied);
        return applied ? Outcome::Applied : Outcome::Failed;
    }

    // Applies the member Kq7FindZipMember has just opened, and closes it.
    bool TryOpenMember(unzFile zip, Kind kind)
    {
        std::printf(" in %s", romPath_.c_str());
        int applied;
        {
            unzReader reader(zip);
            applied = Apply(reader, kind);
        }
        unzCloseCurrentFile(zip);
        EndLine(applied);
        return applied != 0;
    }

    // The three numbered families, one after another while none has applied anything. Within a family a
    // missing file or a failing patch ends it.
    template <typename PathOf>
    bool Families(const Family (&families)[3], PathOf pathOf)
    {
        for (const Family& family : families)
        {
            bool any = false;
            // With ips0, ips1 and ips3 present, 0 and 1 are applied, the missing 2 ends the family
            // and ips3 is not tried. Families after it are then skipped, as something has been
            // applied.
            for (int number = 0; number <= LastNumber(family); number++)
            {
                if (TryFile(pathOf(Numbered(family.form, number)), Kind::IPS) != Outcome::Applied)
                    break;
                any = true;
            }
            if (any)
                return true;
        }
        return false;
    }

    bool ZipUPS()
    {
        unzFile zip = unzOpen64(romPath_.c_str());
        if (!zip)
            return false;
        bool applied = false;
        if (Kq7FindZipMember(zip, "ups", true, true) == UNZ_OK)
            applied = TryOpenMember(zip, Kind::UPS);
        unzClose(zip);
        return applied;
    }

    bool ZipIPS()
    {
        unzFile zip = unzOpen64(romPath_.c_str());
        if (!zip)
            return false;
        bool any = false;
        // Applies the .ips members in archive order. TryOpenMember stands left of || so that it
        // runs, and closes its member, even when an earlier one has applied.
        for (int found = Kq7FindZipMember(zip, "ips", true, true); found == UNZ_OK;
             found = Kq7FindZipMember(zip, "ips", false, true))
            any = TryOpenMember(zip, Kind::IPS) || any;

        // Nothing applied: the numbered families as member suffixes, one member per number.
        for (const Family& family : kFamilies)
        {
            if (any)
                break;
            for (int number = 0; number <= LastNumber(family); number++)
            {
                const std::string suffix = Numbered(family.form, number);
                if (Kq7FindZipMember(zip, suffix.c_str(), true, true) != UNZ_OK)
                    break;
                if (!TryOpenMember(zip, Kind::IPS))
                    break;
                any = true;
                // Searches on from the member just applied for another with the same suffix. The
                // search opens what it finds, so that member has to be closed although it is not
                // used.
                if (Kq7FindZipMember(zip, suffix.c_str(), false, false) == UNZ_OK)
                {
                    std::printf("WARNING: Ignoring extra .%s files!\n", suffix.c_str());
                    unzCloseCurrentFile(zip);
                }
            }
        }
        unzClose(zip);
        std::fflush(stdout);
        return any;
    }

    const std::string& romPath_;
    int32_t headerOffset_;
    int32_t& size_;
    Target t_;
    std::string directory_;
    std::string name_;
    bool zip_;
};

// Built at each call, because Memory.ROMImage is set by Allocate and null again after Release.
Target WholeImage() { return Target{Memory.ROMImage, CMemory::MAX_ROM_SIZE}; }

} // namespace

// On UNZ_OK the archive stands at the match with that member open, and the caller must close it.
// With fromFirst false the search goes on after the current member. A match that does not open is
// passed over.
int Kq7FindZipMember(unzFile archive, const char* suffix, bool fromFirst, bool announce)
{
    const std::string wanted = std::string(".") + suffix;
    int status = fromFirst ? unzGoToFirstFile(archive) : unzGoToNextFile(archive);
    while (status == UNZ_OK)
    {
        unz_file_info64 info;
        // Asked twice: first for the length of the name, then for the name itself.
        status = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (status != UNZ_OK)
            return status;
        std::vector<char> name(info.size_filename + 1, '\0');
        status = unzGetCurrentFileInfo64(archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                         nullptr, 0);
        if (status != UNZ_OK)
            return status;
        const std::string member(name.data(), info.size_filename);
        if (EndsWithIgnoringCase(member, wanted) && unzOpenCurrentFile(archive) == UNZ_OK)
        {
            if (announce)
                std::printf("Using IPS or UPS patch %s", member.c_str());
            return UNZ_OK;
        }
        status = unzGoToNextFile(archive);
    }
    return status;
}

// For a target that is only part of the image area; CheckTarget asserts that it lies inside. The
// overload without image and capacity takes the whole area.
int Kq7ApplyIPSPatch(Reader& reader, int32_t headerOffset, int32_t& size, uint8_t* image, uint32_t capacity)
{
    return Guarded([&] { return ApplyIPS(reader, headerOffset, size, Target{image, capacity}); });
}

int Kq7ApplyIPSPatch(Reader& reader, int32_t headerOffset, int32_t& size)
{
    const Target t = WholeImage();
    return Kq7ApplyIPSPatch(reader, headerOffset, size, t.image, t.capacity);
}

int Kq7ApplyUPSPatch(Reader& reader, int32_t& size, uint8_t* image, uint32_t capacity)
{
    return Guarded([&] { return ApplyUPS(reader, size, Target{image, capacity}); });
}

int Kq7ApplyUPSPatch(Reader& reader, int32_t& size)
{
    const Target t = WholeImage();
    return Kq7ApplyUPSPatch(reader, size, t.image, t.capacity);
}

void CheckForAnyPatch(const std::string& romPath, bool header, int32_t& size, uint8_t* image, uint32_t capacity)
{
    if (Settings.SkipPatches)
        return;
    const Target t{image, capacity};
    CheckTarget(t, size);
    PatchSearch(romPath, header, size, t).Run();
}

void CheckForAnyPatch(const std::string& romPath, bool header, int32_t& size)
{
    const Target t = WholeImage();
    CheckForAnyPatch(romPath, header, size, t.image, t.capacity);
}
