/*
 * Builds a cartridge image in memory, writes it to a file in the test's home directory and loads
 * it through the program's own loader, so a test starts from a mapped, reset machine. Insert has
 * to run first, because FillData and StartEntry write into the ROM image that the load filled.
 * SetPort and StartEntry go through the bus registers, while Decode drives the chip's one
 * decompressor directly and so replaces a running stream.
 */
#include "tests/core/chips/spc7110_fixture.h"

#include <cstring>
#include <fstream>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/capture.h"

namespace spc7110_test
{

void SPC7110Cartridge::Insert(uint32_t size, bool clock)
{
    ASSERT_EQ(Kq7CreateAPU(), 1);
    apu = true;
    std::vector<uint8_t> image(size, 0);
    uint8_t* h = image.data() + 0xFFB0;
    std::memcpy(h + 0x10, "SPC7110 FIXTURE      ", 21);
    h[0x25] = 0x3A;
    h[0x26] = clock ? 0xF9 : 0xF5;
    h[0x27] = 0x0C;
    h[0x28] = 0x03;
    h[0x29] = 0x01;
    h[0x2A] = 0x33;
    h[0x2C] = h[0x2D] = 0xFF;
    h[0x4C] = 0x00; // reset vector $8000
    h[0x4D] = 0x80;
    const std::string path = home.Path() + "/spc7110.sfc";
    {
        // The inner block closes the stream, so the image is on disk before LoadCartridge opens
        // the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    CaptureOutput capture;
    ASSERT_EQ(Memory.LoadCartridge(path), 1);
    ASSERT_EQ(Settings.HasSPC7110, 1);
    ASSERT_EQ(Settings.HasSPC7110Clock, clock ? 1 : 0);
    ASSERT_EQ(Memory.ComputedSize, size);
}

void SPC7110Cartridge::FillData(uint32_t seed)
{
    // The low bit is forced on because an all-zero state would stay zero in the shifts below.
    uint32_t x = seed | 1;
    for (uint32_t i = 0; i < Kq7SPC7110DataROMSize(); i++)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        Data(i) = static_cast<uint8_t>(x >> 24);
    }
}

void SPC7110Cartridge::SetPort(uint32_t pointer, uint8_t mode)
{
    WriteRegister(0x4811, static_cast<uint8_t>(pointer));
    WriteRegister(0x4812, static_cast<uint8_t>(pointer >> 8));
    WriteRegister(0x4813, static_cast<uint8_t>(pointer >> 16));
    // The mode goes last, since 4818 is ignored until the pointer is complete.
    WriteRegister(0x4818, mode);
}

void SPC7110Cartridge::StartEntry(uint32_t base, uint8_t entry, uint8_t mode, uint32_t start, uint16_t k)
{
    const uint32_t e = base + 4u * entry;
    Data(e) = mode;
    Data(e + 1) = static_cast<uint8_t>(start >> 16);
    Data(e + 2) = static_cast<uint8_t>(start >> 8);
    Data(e + 3) = static_cast<uint8_t>(start);
    WriteRegister(0x4801, static_cast<uint8_t>(base));
    WriteRegister(0x4802, static_cast<uint8_t>(base >> 8));
    WriteRegister(0x4803, static_cast<uint8_t>(base >> 16));
    WriteRegister(0x4804, entry);
    WriteRegister(0x4805, static_cast<uint8_t>(k));
    // Writing 4806 starts the decompression, so base, entry and the low byte of K must be in
    // place.
    WriteRegister(0x4806, static_cast<uint8_t>(k >> 8));
}

std::vector<uint8_t> Decode(uint32_t mode, uint32_t offset, uint32_t skip, size_t count)
{
    SPC7110Decomp& d = SPC7110.decomp;
    d.Start(mode, offset, skip);
    std::vector<uint8_t> out(count);
    for (uint8_t& b : out)
        b = d.ReadByte();
    return out;
}

} // namespace spc7110_test
