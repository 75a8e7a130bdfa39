// The cartridge loader: plain, gzip and zip images, split parts, copier headers, interleaved and extended
// layouts, the loader's switches and two-cartridge sets. A loaded image runs a few frames.
//
// Input: the form (byte 0: 0 plain, 1 gzip, 2 the rest is a zip archive as it is, 3 a zip of parts, 4 split
// files, 5 two cartridges), the loader's switches (byte 1, a bit each), the image size (byte 2: 32 KiB units,
// byte 3: 512-byte units), then the image's contents as chunks (a 3-byte offset, a 2-byte length, the
// bytes) over zeros. A size of zero is the extent of the chunks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "core/cart/memmap.h"
#include "core/settings.h"
#include "tests/fuzz/support.h"

namespace
{

constexpr size_t kLargestImage = CMemory::MAX_ROM_SIZE + 0x20000; // over the limit, to reach its refusal

void SetSwitches(uint8_t bits)
{
    Settings.OverrideInterleave = bits & 0x01;
    Settings.OverrideInterleaveGD24 = (bits >> 1) & 1;
    Settings.OverrideInterleave2 = (bits >> 2) & 1;
    Settings.OverrideNoInterleave = (bits >> 3) & 1;
    Settings.OverrideLoROM = (bits >> 4) & 1;
    Settings.OverrideHiROM = (bits >> 5) & 1;
    Settings.OverrideHeader = (bits >> 6) & 1;
    Settings.OverrideNoHeader = (bits >> 7) & 1;
}

// The image is built in memory kept from one input to the next (a fresh mapping of megabytes costs more than
// the load itself).
const std::vector<uint8_t>& BuildImage(fuzz::Input& in, size_t size)
{
    static std::vector<uint8_t> image;
    image.assign(size, 0);
    while (in.Left() >= 5)
    {
        const uint32_t offset = in.Byte() | in.Byte() << 8 | in.Byte() << 16;
        const std::vector<uint8_t> bytes = in.Bytes(in.Word());
        if (size == 0 && offset + bytes.size() > image.size())
            image.resize(std::min(offset + bytes.size(), kLargestImage));
        for (size_t i = 0; i < bytes.size() && offset + i < image.size(); i++)
            image[offset + i] = bytes[i];
    }
    return image;
}

// Parts of about equal size, at least one.
std::vector<std::vector<uint8_t>> Parts(const std::vector<uint8_t>& image, size_t count)
{
    std::vector<std::vector<uint8_t>> parts;
    const size_t step = (image.size() + count - 1) / count;
    for (size_t at = 0; at < image.size() || parts.empty(); at += step)
        parts.emplace_back(image.begin() + at, image.begin() + std::min(image.size(), at + std::max<size_t>(step, 1)));
    return parts;
}

bool WriteZip(const std::string& path, const std::vector<std::vector<uint8_t>>& parts)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (size_t n = 0; n < parts.size(); n++)
    {
        const std::string name = parts.size() == 1 ? "Game.smc" : "Game." + std::to_string(n + 1);
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1,
                                         1) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, parts[n].data(), static_cast<unsigned>(parts[n].size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

void WriteSufamiTurboBIOS()
{
    std::vector<uint8_t> bios(0x40000);
    std::memcpy(bios.data(), "BANDAI SFC-ADX", 14);
    std::memcpy(bios.data() + 16, "SFC-ADX BACKUP", 14);
    fuzz::WriteFile(fuzz::InHome("data/BIOS/STBIOS.bin"), bios);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    WriteSufamiTurboBIOS();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t form = in.Byte() % 6;
    const uint8_t switches = in.Byte();
    const size_t units = in.Byte();
    const size_t pages = in.Byte() & 0x7F;
    const size_t imageSize = std::min(units * 0x8000 + pages * 0x200, kLargestImage);

    fuzz::FreshMachine();
    const std::string folder = fuzz::InHome("roms");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    std::string path = folder + "/Game.smc";
    std::string second;
    bool written = true;
    if (form == 2)
    {
        path = folder + "/Game.zip";
        written = fuzz::WriteFile(path, in.Rest());
    }
    else
    {
        const std::vector<uint8_t>& image = BuildImage(in, imageSize);
        switch (form)
        {
        case 0:
            written = fuzz::WriteFile(path, image);
            break;
        case 1:
            written = fuzz::WriteFile(path, fuzz::Gzip(image.data(), image.size()));
            break;
        case 3:
            path = folder + "/Game.zip";
            written = WriteZip(path, Parts(image, 1 + (switches & 3)));
            break;
        case 4:
        {
            const auto parts = Parts(image, 2 + (switches & 1));
            path = folder + "/Game.1";
            for (size_t n = 0; n < parts.size() && written; n++)
                written = fuzz::WriteFile(folder + "/Game." + std::to_string(n + 1), parts[n]);
            break;
        }
        default:
        {
            const auto parts = Parts(image, 2);
            second = folder + "/GameB.smc";
            written = fuzz::WriteFile(path, parts[0]) &&
                      fuzz::WriteFile(second, parts.size() > 1 ? parts[1] : std::vector<uint8_t>{});
            break;
        }
        }
    }
    if (!written)
        fuzz::Fail("cannot write the image");

    SetSwitches(form == 4 || form == 5 ? switches & 0xF0 : switches);
    const int loaded = form == 5 ? Memory.LoadTwoCartridges(path, second) : Memory.LoadCartridge(path);
    if (loaded)
        fuzz::RunFrames(2);
    return 0;
}
