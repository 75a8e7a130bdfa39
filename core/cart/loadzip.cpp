// ROM images inside zip archives: the member to read and its numbered parts.
#include <cstdint>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "core/kq7assert.h"
#include "core/cart/memmap.h"

namespace
{

// An image may occupy the whole ROM area plus one 512-byte copier header that is stripped after
// reading.
constexpr uint64_t kImageArea = CMemory::MAX_ROM_SIZE + 512;

struct MemberInfo
{
    std::string name;
    uint64_t size = 0;
};

// The current member's whole name and uncompressed size.
bool CurrentMember(unzFile zip, MemberInfo& member)
{
    unz_file_info64 info;
    // The first call only learns the name's length; the second fetches the name into a buffer with
    // room for the terminator.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    std::vector<char> name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    member.name.assign(name.data(), info.size_filename);
    member.size = info.uncompressed_size;
    return true;
}

// Needs at least one character before the suffix, so a member named just ".1" does not count.
bool EndsWithPartOne(const std::string& name)
{
    return name.size() >= 3 && name.compare(name.size() - 2, 2, ".1") == 0;
}

// Locates the member of that name (case-sensitive), reads its information and opens it.
bool OpenMember(unzFile zip, const std::string& name, MemberInfo& member)
{
    return unzLocateFile(zip, name.c_str(), 1) == UNZ_OK && CurrentMember(zip, member) &&
           unzOpenCurrentFile(zip) == UNZ_OK;
}

} // namespace

// Returns 1 on success and 0 on failure, when the destination and total may already hold earlier
// parts.
int LoadZip(const std::string& path, int32_t& total, uint32_t& headerCount, uint8_t* destination)
{
    total = 0;
    headerCount = 0;
    uint8_t* const areaEnd = Memory.ROMImage + kImageArea;
    KQ7_ASSERT(destination >= Memory.ROMImage && destination <= areaEnd);

    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return 0;

    // The largest member that fits, unless one named "*.1" comes first.
    std::string chosen;
    uint64_t best = 0;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK)
    {
        MemberInfo member;
        if (!CurrentMember(zip, member))
        {
            status = UNZ_BADZIPFILE;
            break;
        }
        if (member.size < kImageArea + 1)
        {
            // The strict comparison keeps the first of equally large members and does not pick an
            // empty one.
            if (member.size > best)
            {
                best = member.size;
                chosen = member.name;
            }
            if (EndsWithPartOne(member.name))
            {
                best = member.size;
                chosen = member.name;
                // Leaving here keeps status at UNZ_OK, which the check below accepts like a
                // completed listing.
                break;
            }
        }
        status = unzGoToNextFile(zip);
    }
    if ((status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE) || best == 0)
    {
        unzClose(zip);
        return 0;
    }

    // The split at the last dot gives Kq7NextPartName its two halves: "game.1" becomes "game" and
    // "1", so the next member sought is "game.2".
    std::string base = chosen, extension;
    if (size_t dot = chosen.rfind('.'); dot != std::string::npos)
    {
        base = chosen.substr(0, dot);
        extension = chosen.substr(dot + 1);
    }

    MemberInfo member;
    if (!OpenMember(zip, chosen, member))
    {
        unzClose(zip);
        return 0;
    }

    uint8_t* write = destination;
    for (;;)
    {
        // Checked against the remaining room before reading, as write has advanced by the parts
        // already kept.
        if (member.size > static_cast<uint64_t>(areaEnd - write))
        {
            unzCloseCurrentFile(zip);
            unzClose(zip);
            return 0;
        }
        const int32_t size = static_cast<int32_t>(member.size);
        int got = unzReadCurrentFile(zip, write, static_cast<unsigned>(size));
        int closed = unzCloseCurrentFile(zip);
        // The CRC result arrives only when a fully read member is closed, so the close status
        // counts along with the byte count.
        if (closed == UNZ_CRCERROR || got <= 0 || got != size)
        {
            unzClose(zip);
            return 0;
        }
        int32_t kept = Memory.StripCopierHeader(got, headerCount, write);
        write += kept;
        total += kept;

        // With the area full, no further part is looked for.
        if (write - Memory.ROMImage > static_cast<ptrdiff_t>(kImageArea - 1))
            break;
        if (!Kq7NextPartName(base, extension))
            break;
        // A missing later part ends the image with the parts read so far.
        if (!OpenMember(zip, extension.empty() ? base : base + "." + extension, member))
            break;
    }
    unzClose(zip);
    return 1;
}
