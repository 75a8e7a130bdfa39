// Reading cartridge image files: plain, gzip-compressed or zipped, in numbered parts, copier headers stripped.
#include <cstring>
#include <string>

#include <zlib.h>

#include "core/cart/image.h"
#include "core/cart/memmap.h"
#include "core/kq7assert.h"
#include "core/settings.h"
#include "port/port.h"

namespace
{

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace

// Steps the name in place to the next part and returns false when the naming scheme ends. An
// extension "1" becomes "2", and so on up to "9", which is outside the tested range; a base such
// as "sf1234a" becomes "sf1234b".
bool Kq7NextPartName(std::string& base, std::string& extension)
{
    if (extension.size() == 1 && extension[0] >= '0' && extension[0] <= '8')
    {
        extension[0]++;
        return true;
    }
    if ((base.size() == 7 || base.size() == 8) && Lower(base[0]) == 's' && Lower(base[1]) == 'f' &&
        IsDigit(base[2]) && IsDigit(base[3]) && IsDigit(base[4]) && IsDigit(base[5]) && IsLetter(base.back()))
    {
        // Stepping past 'z' or 'Z' leaves a character that is not a letter, so the following call
        // fails the IsLetter test and ends the series.
        base.back()++;
        return true;
    }
    return false;
}

int32_t CMemory::StripCopierHeader(int32_t size, uint32_t& count, uint8_t* data)
{
    // Too short to hold a header at all, whatever the overrides say.
    if (size < kCopierHeaderSize)
        return size;
    // A header shows as 512 bytes beyond a multiple of 8 KiB: 1049088 bytes is 128 * 8192 + 512.
    // OverrideHeader wins when both overrides are set.
    const bool strip =
        (size % 8192 == kCopierHeaderSize && !Settings.OverrideNoHeader) || Settings.OverrideHeader;
    if (!strip)
        return size;

    if (std::memcmp(data + 0x1E8, "NSRT", 4) == 0 && data[0x1EC] == 0x16)
    {
        // The sum covers its own two check bytes. Because they must add up to 0xFF, they
        // contribute a fixed amount whatever the sum is.
        uint8_t sum = 0;
        for (int i = 0x1D0; i < 0x1F0; i++)
            sum = static_cast<uint8_t>(sum + data[i]);
        const uint8_t kind = data[0x1D0];
        if (data[0x1EE] == sum && sum + data[0x1EF] == 0xFF && kind >= 0x10 && kind <= 0x3F && (kind & 0x0F) <= 0x0D)
            std::memcpy(CopierHeader, data + 0x1D0, sizeof CopierHeader);
    }
    // The regions overlap, hence memmove; the block is saved above first because this overwrites
    // it.
    std::memmove(data, data + kCopierHeaderSize, static_cast<size_t>(size - kCopierHeaderSize));
    count++;
    return size - kCopierHeaderSize;
}

int32_t CMemory::ReadImageFile(uint8_t* destination, const std::string& path, int32_t maxSize)
{
    KQ7_ASSERT(maxSize >= 0 && destination >= ROMImage &&
               destination + maxSize <= ROMImage + MAX_ROM_SIZE);
    // Cleared first so that nothing from an earlier image remains if this one has no such header.
    std::memset(CopierHeader, 0, sizeof CopierHeader);
    CopierHeaderCount = 0;

    HJPathParts parts = HJSplitPath(path);
    std::string name = HJJoinPath(parts.drive, parts.directory, parts.name, parts.extension);
    if (name.size() > kMaxROMPath)
    {
        HJPrintMessage(4, 0, "The ROM file's path is too long.");
        return 0;
    }

    int32_t total = 0;
    if (EqualsIgnoringCase(parts.extension, "zip"))
    {
        if (!LoadZip(name, total, CopierHeaderCount, destination))
        {
            HJPrintMessage(4, 0, "Invalid Zip archive.");
            return 0;
        }
        std::memcpy(ROMPath, name.c_str(), name.size() + 1);
    }
    else if (EqualsIgnoringCase(parts.extension, "jma"))
    {
        HJPrintMessage(4, 0, "This binary was not created with JMA support.");
        return 0;
    }
    else
    {
        gzFile file = gzopen(name.c_str(), "rb");
        if (!file)
            return 0;
        std::memcpy(ROMPath, name.c_str(), name.size() + 1);

        uint8_t* write = destination;
        // One header's worth beyond maxSize lets a full-size image with a header be read before
        // the header is stripped.
        uint8_t* const limit = destination + maxSize + kCopierHeaderSize;
        for (;;)
        {
            const unsigned room = static_cast<unsigned>(limit - write);
            int got = gzread(file, write, room);
            // A part that fills the room left and still has more is larger than the image area.
            bool more = false;
            if (got >= 0 && static_cast<unsigned>(got) == room)
            {
                uint8_t probe;
                more = gzread(file, &probe, 1) > 0;
            }
            int error = Z_OK;
            // The error must be fetched before gzclose, which frees the file state; a truncated
            // stream can still return data and be known only by this error.
            gzerror(file, &error);
            gzclose(file);
            // A damaged or cut-off compressed stream is refused rather than loaded in part.
            if (got < 0 || error != Z_OK)
                return 0;
            if (more)
            {
                HJPrintMessage(4, 0, "The ROM image is too large to load.");
                return 0;
            }
            // Each part is stripped on its own, so the next one lands directly behind the kept
            // bytes.
            int32_t kept = StripCopierHeader(got, CopierHeaderCount, write);
            write += kept;
            total += kept;
            if (!Kq7NextPartName(parts.name, parts.extension))
                break;
            // A later part that cannot be opened ends the series and keeps what was read, whereas
            // a read error in any part fails the whole load.
            file = gzopen(HJJoinPath(parts.drive, parts.directory, parts.name, parts.extension).c_str(), "rb");
            if (!file)
                break;
        }
    }

    if (CopierHeaderCount == 0)
        HJPrintMessage(3, 1, "No ROM file header found.");
    else if (CopierHeaderCount == 1)
        HJPrintMessage(3, 1, "Found ROM file header (and ignored it).");
    else
        HJPrintMessage(3, 1, "Found multiple ROM file headers (and ignored them).");
    return total;
}
