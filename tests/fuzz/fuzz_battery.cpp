// Battery RAM and clock files: the cartridge's file (with or without its 512-byte header), a second
// cartridge's file, the shared Satellaview file and the clock file, with each chip fitted. The loaded machine
// runs a frame.
//
// Input: the fitting (byte 0), the header's battery-RAM code (byte 1), the set-up (byte 2: bit 0 a second
// cartridge with its own battery RAM, bit 1 a Satellaview memory pack, whose fallback is BS-X.srm), then
// three files, each a 3-byte length and its bytes (battery RAM, the second cartridge's or BS-X.srm, the
// clock file); a length of 0xFFFFFF means the file is absent.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/memmap.h"
#include "core/cart/sram.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/fuzz/support.h"

namespace
{

constexpr uint32_t kAbsent = 0xFFFFFF;

void PlaceFile(fuzz::Input& in, const std::string& path)
{
    fuzz::RemoveFile(path);
    const uint32_t length = in.Byte() | in.Byte() << 8 | in.Byte() << 16;
    if (length == kAbsent || path.empty())
        return;
    if (!fuzz::WriteFile(path, in.Bytes(length)))
        fuzz::Fail("cannot write a battery-RAM file");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const fuzz::Fitting& fitting = fuzz::FittingAt(in.Byte());
    const uint8_t sramCode = in.Byte();
    const uint8_t setUp = in.Byte();
    fuzz::FitCartridge(fitting, sramCode);

    const std::string folder = HJDirectoryForFileType(HJFileTypeSRAM);
    if (setUp & 0x01)
    {
        MultiCart.SRAMCodeB = 4;
        MultiCart.SRAMMaskB = 0x3FFF;
        MultiCart.SRAMB = Memory.BatteryRAM + kSecondSRAMOffset;
        std::snprintf(MultiCart.PathB, sizeof MultiCart.PathB, "%s", fuzz::InHome("GameB.smc").c_str());
    }
    if (setUp & 0x02)
    {
        Settings.HasBSX = 1;
        Settings.IsBSXBIOS = 0;
    }

    PlaceFile(in, HJSramFileName(".srm"));
    // The second cartridge's file is named after it and the loaded image's checksum.
    const std::string secondFile = folder + "/" + HJImageName("GameB", Memory.CRC32) + ".srm";
    PlaceFile(in, (setUp & 0x01) ? secondFile : folder + "/BS-X.srm");
    PlaceFile(in, HJRomFileNameWithExtension(".rtc"));

    HJLoadSram();
    Settings.HasBSX = 0;
    MultiCart = SMultiCart{};
    fuzz::RunFrames(1);
    return 0;
}
