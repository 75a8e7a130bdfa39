/*
 * Builds synthetic Satellaview images directly in Memory.ROMImage, fills them with marks that
 * depend on the position, and checks which stored byte a bus address reaches. A test first lays
 * out a BIOS or pack image and then calls PowerOn, which sets the controller registers and the
 * map; register access and map checks come after that. FixedTime, BSX and BSXPack are globals
 * shared by the tests, so SetUp and TearDown put them back.
 */
#include "tests/core/chips/bsx_fixture.h"

#include <cstring>
#include <fstream>
#include <cstdio>
#include <vector>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/bsx.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/capture.h"

namespace bsx_test
{

HostLocalTime FixedTime{2026, 12, 16, 3, 10, 20, 30};

namespace
{

int64_t FixedSeconds() { return 1'800'000'000; }
// Ignores its argument and reads FixedTime at the moment of the call, so a test that changes
// FixedTime before PowerOn gets its own starting time.
HostLocalTime FixedLocalTime(int64_t) { return FixedTime; }
const HostClockSource kFixedClock{FixedSeconds, FixedLocalTime};

} // namespace

void PutPackHeader(uint8_t* h, const PackHeader& spec)
{
    h[0x15] = spec.b15;
    h[0x16] = spec.b16;
    h[0x17] = spec.b17;
    h[0x18] = spec.b18;
    h[0x19] = spec.b19;
    h[0x1A] = spec.b1A;
}

uint8_t* AreaByte(Area area, uint32_t offset)
{
    switch (area)
    {
    case Area::BIOS:
        return Memory.BIOSImage + offset;
    case Area::PSRAM:
        return Memory.BSXRAM + offset;
    case Area::Pack:
        // BSXPack moves: a reset points it at ROMImage or, for a 512 KiB pack, at BSXRAM, so look
        // the byte up after PowerOn.
        return BSXPack + offset;
    case Area::WorkRAM:
        return Memory.WorkRAM + offset;
    case Area::BatteryRAM:
        return Memory.BatteryRAM + offset;
    }
    return nullptr;
}

::testing::AssertionResult Shows(uint32_t address, uint8_t* byte)
{
    const uint8_t saved = *byte;
    // Two complementary values are tried because a fixed wrong read could equal one by chance but
    // not both. The byte is changed in storage, not through the bus, so ROM can be tested too, and
    // both exits restore it.
    for (uint8_t value : {uint8_t{0x5A}, uint8_t{0xA5}})
    {
        *byte = value;
        const uint8_t got = Kq7BusReadByte(address);
        if (got != value)
        {
            *byte = saved;
            char text[64];
            std::snprintf(text, sizeof text, "$%06X read 0x%02X for 0x%02X", address, got, value);
            return ::testing::AssertionFailure() << text;
        }
    }
    *byte = saved;
    return ::testing::AssertionSuccess();
}

void Satellaview::SetUp()
{
    Cartridge::SetUp();
    FixedTime = {2026, 12, 16, 3, 10, 20, 30};
    Kq7SetHostClock(&kFixedClock);
    Settings.BSXBootBIOS = 0;
    BSX = SBSX{};
}

void Satellaview::TearDown()
{
    Kq7SetHostClock(nullptr);
    BSX = SBSX{};
    BSXPack = nullptr;
    Cartridge::TearDown();
}

std::string Satellaview::SetUpBIOSImage()
{
    for (uint32_t i = 0; i < 0x100000; i++)
        Memory.ROMImage[i] = BIOSMark(i);
    std::memcpy(Memory.ROMImage + 0x7FC0, "Satellaview BS-X     ", 21);
    return SetUpCartridge(0x100000, false);
}

std::string Satellaview::SetUpPack(bool hiROM, const PackHeader& spec) { return SetUpPack(hiROM, spec, hiROM); }

std::string Satellaview::SetUpPack(bool hiROM, const PackHeader& spec, bool loaderHiROM)
{
    const uint32_t size = (spec.b19 & 0x20) ? 0x80000 : 0x200000;
    for (uint32_t i = 0; i < size; i++)
        Memory.ROMImage[i] = PackMark(i);
    uint8_t* header = Memory.ROMImage + (hiROM ? 0xFFC0 : 0x7FC0);
    // The 16 title bytes end at header offset 0x0F, clear of the checked bytes from 0x15 on. The
    // fill has to come first or its marks would overwrite both.
    std::memcpy(header, "PACK FIXTURE    ", 16);
    PutPackHeader(header, spec);
    // The other header place fails the check.
    Memory.ROMImage[(hiROM ? 0x7FC0 : 0xFFC0) + 0x1A] = 0x00;
    return SetUpCartridge(size, loaderHiROM);
}

void Satellaview::PowerOn()
{
    CaptureOutput quiet;
    Kq7ResetMachine();
}

std::string Satellaview::WriteBIOSFile(const std::string& name, uint32_t size, uint8_t seed)
{
    std::vector<char> bytes(size);
    for (uint32_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>(BIOSMark(i) ^ seed);
    const std::string path = HJDirectoryForFileType(HJFileTypeBIOS) + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void Satellaview::SetRegister(uint32_t reg, uint8_t value) { Kq7BusWriteByte(value, reg << 16 | 0x5000); }

uint8_t Satellaview::Register(uint32_t reg) { return Kq7BusReadByte(reg << 16 | 0x5000); }

} // namespace bsx_test
