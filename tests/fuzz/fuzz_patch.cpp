// IPS and UPS patches, read through both readers (a file of the gzip layer and a zip member), applied to a
// fitted image directly or found by the search beside the ROM. A patch that is refused or broken off must
// leave the image and its size exactly as they were.
//
// Input: one byte (bit 0 a copier header was stripped, bit 1 UPS rather than IPS, bit 2 the patch file is
// gzipped, bit 3 it is a member of the ROM's zip archive, bit 4 the search finds it rather than a direct
// call), then the patch.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "core/cart/memmap.h"
#include "core/cart/patch.h"
#include "core/cart/reader.h"
#include "tests/fuzz/support.h"

namespace
{

bool WriteZipMember(const std::string& path, const char* member, const std::vector<uint8_t>& bytes)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip, member, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0) == ZIP_OK &&
              zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
              zipCloseFileInZip(zip) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The whole image area as it was before the patch, restored after each input.
std::vector<uint8_t> Pristine;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    fuzz::FitCartridge(fuzz::Fittings()[0]);
    Pristine.assign(Memory.ROMImage, Memory.ROMImage + CMemory::MAX_ROM_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const bool header = mode & 0x01;
    const bool ups = mode & 0x02;
    const bool zipped = mode & 0x08;
    const bool search = mode & 0x10;
    std::vector<uint8_t> patch = in.Rest();
    if (mode & 0x04)
        patch = fuzz::Gzip(patch.data(), patch.size());

    const std::string extension = ups ? "ups" : "ips";
    const std::string romPath = fuzz::InHome(zipped ? "Game.zip" : "Game.smc");
    const std::string patchPath = fuzz::InHome("Game." + extension);
    fuzz::RemoveFile(fuzz::InHome("Game.ips"));
    fuzz::RemoveFile(fuzz::InHome("Game.ups"));
    fuzz::RemoveFile(fuzz::InHome("Game.zip"));
    const bool written = zipped ? WriteZipMember(romPath, ("Game." + extension).c_str(), patch)
                                : fuzz::WriteFile(patchPath, patch);
    if (!written)
        fuzz::Fail("cannot write the patch");

    int32_t imageSize = static_cast<int32_t>(fuzz::ImageSize());
    if (search)
    {
        CheckForAnyPatch(romPath, header, imageSize);
    }
    else
    {
        int applied = 0;
        if (zipped)
        {
            unzFile zip = unzOpen64(romPath.c_str());
            if (!zip || Kq7FindZipMember(zip, extension.c_str(), true, false) != UNZ_OK)
                fuzz::Fail("cannot open the patch member");
            {
                unzReader reader(zip);
                applied = ups ? Kq7ApplyUPSPatch(reader, imageSize) : Kq7ApplyIPSPatch(reader, header ? 512 : 0, imageSize);
            }
            unzCloseCurrentFile(zip);
            unzClose(zip);
        }
        else
        {
            gzFile file = gzopen(patchPath.c_str(), "rb");
            if (!file)
                fuzz::Fail("cannot open the patch file");
            {
                fReader reader(file);
                applied = ups ? Kq7ApplyUPSPatch(reader, imageSize) : Kq7ApplyIPSPatch(reader, header ? 512 : 0, imageSize);
            }
            gzclose(file);
        }
        if (!applied && (imageSize != static_cast<int32_t>(fuzz::ImageSize()) ||
                         std::memcmp(Memory.ROMImage, Pristine.data(), Pristine.size()) != 0))
            fuzz::Fail("a refused patch changed the image or its size");
    }
    if (imageSize < 0 || imageSize > static_cast<int32_t>(CMemory::MAX_ROM_SIZE) + 512)
        fuzz::Fail("a patch left an impossible image size");
    std::memcpy(Memory.ROMImage, Pristine.data(), Pristine.size());
    return 0;
}
