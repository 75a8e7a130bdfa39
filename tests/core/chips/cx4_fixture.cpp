/*
 * Writes a LoROM image with a Cx4 header to a file, then loads it once the APU and memory exist.
 * Bus writes reach the chip's registers and can start commands, while ROM data goes straight into
 * the loaded image. Copies of the chip's RAM show what an operation changed.
 */
#include "tests/core/chips/cx4_fixture.h"

#include <cstring>
#include <fstream>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/chips/cx4.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/capture.h"

namespace cx4_test
{

void Cx4Cartridge::SetUp()
{
    ASSERT_EQ(Kq7CreateAPU(), 1);
    apu = true;
    std::vector<uint8_t> image(kImageSize, 0);
    uint8_t* h = image.data() + 0x7FB0;
    std::memcpy(h + 0x10, "CX4 FIXTURE          ", 21);
    h[0x25] = 0x20; // LoROM
    h[0x26] = 0xF3; // the Cx4
    h[0x27] = 0x08;
    h[0x29] = 0x01;
    h[0x2A] = 0x33;
    // This is image offset 0x7FFD, the vector's high byte; the low byte stays 0.
    h[0x4D] = 0x80; // reset vector $8000
    const std::string path = home.Path() + "/cx4.sfc";
    {
        // The stream's scope ends before the load, so the file is flushed and closed by then.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    CaptureOutput capture;
    ASSERT_EQ(Memory.LoadCartridge(path), 1);
    ASSERT_EQ(Settings.HasC4, 1);
}

void Cx4Cartridge::Put(uint32_t address, std::initializer_list<uint8_t> bytes)
{
    // Bytes go out in ascending order, so a register that starts something finds those below it
    // already set.
    for (uint8_t b : bytes)
        Write(address++, b);
}

void Cx4Cartridge::PutROM(uint32_t offset, std::initializer_list<uint8_t> bytes)
{
    std::memcpy(Memory.ROMImage + offset, bytes.begin(), bytes.size());
}

std::vector<uint8_t> Cx4Cartridge::Ram() const { return {Memory.C4RAM, Memory.C4RAM + kC4RAMSize}; }

std::vector<uint32_t> Cx4Cartridge::Changed(const std::vector<uint8_t>& before) const
{
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < kC4RAMSize; i++)
        if (Memory.C4RAM[i] != before[i])
            offsets.push_back(i);
    return offsets;
}

} // namespace cx4_test
