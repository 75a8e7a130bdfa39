/*
 * Builds a small Super FX cartridge in memory, loads it through the ordinary cartridge path and
 * drives the chip by its registers. Data placed with Put must come before Load, which writes the
 * header and checksum and saves the image to a file. Code, SetReg, Give and Start work on the
 * loaded machine. Start comes last, as it sets the chip running.
 */
#include "tests/core/chips/superfx_fixture.h"

#include <cstring>
#include <fstream>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/capture.h"

namespace superfx_test
{

void SuperFXCartridge::SetUp() { image.assign(kImageSize, 0); }

void SuperFXCartridge::TearDown()
{
    Memory.Release();
    // The maps and settings are globals, so entries left from this cartridge would be seen by the
    // next test.
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    Memory.SRAMMask = 0;
    Settings = SSettings{};
}

void SuperFXCartridge::Put(uint32_t address, const Bytes& bytes)
{
    // LoROM layout: 0x018010 gives 1 * 0x8000 + 0x10 = 0x8010. Bit 23 is dropped, so bank 0x81
    // reaches the same bytes.
    const uint32_t offset = ((address >> 16) & 0x7F) * 0x8000 + (address & 0x7FFF);
    ASSERT_LE(offset + bytes.size(), image.size());
    std::memcpy(image.data() + offset, bytes.data(), bytes.size());
}

void SuperFXCartridge::Load(uint8_t chipset)
{
    uint8_t* h = image.data() + 0x7FB0;
    std::memcpy(h + 0x10, "SUPER FX FIXTURE     ", 21);
    h[0x25] = 0x20;    // LoROM
    h[0x26] = chipset; // Super FX
    h[0x27] = 0x08;    // 256 KiB
    h[0x28] = 0x00;
    h[0x29] = 0x01;
    h[0x2A] = 0x33; // extended header
    h[0x0D] = 0x05; // its RAM size: 32 KiB
    h[0x4C] = 0x00; // reset vector $8000
    h[0x4D] = 0x80;
    uint16_t sum = 0;
    // A byte and its complement add up to 255, so these placeholders contribute the same 510 as
    // the final four bytes, and the sum remains right after they are filled in.
    h[0x2C] = h[0x2D] = 0xFF;
    h[0x2E] = h[0x2F] = 0x00;
    for (uint8_t b : image)
        sum = static_cast<uint16_t>(sum + b);
    h[0x2C] = static_cast<uint8_t>(~sum);
    h[0x2D] = static_cast<uint8_t>(~sum >> 8);
    h[0x2E] = static_cast<uint8_t>(sum);
    h[0x2F] = static_cast<uint8_t>(sum >> 8);

    const std::string path = home.Path() + "/fixture.sfc";
    {
        // The inner scope closes the file, so all bytes are written out before LoadCartridge opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    CaptureOutput capture;
    ASSERT_EQ(Memory.LoadCartridge(path), 1);
    ASSERT_EQ(Settings.HasSuperFX, 1);
}

void SuperFXCartridge::SetReg(int n, uint16_t value)
{
    Write(static_cast<uint16_t>(0x3000 + 2 * n), static_cast<uint8_t>(value));
    if (n != 15)
        Write(static_cast<uint16_t>(0x3001 + 2 * n), static_cast<uint8_t>(value >> 8));
    else
        Page()[0x1F] = static_cast<uint8_t>(value >> 8); // without starting
}

void SuperFXCartridge::Give(uint8_t scmr, uint8_t pbr)
{
    // Bits 3 and 4 hand RAM and ROM to the chip, so this must precede Start.
    Write(0x303A, static_cast<uint8_t>(scmr | 0x18));
    Write(0x3034, pbr);
}

void SuperFXCartridge::Start(uint16_t pc)
{
    Write(0x301E, static_cast<uint8_t>(pc));
    // Writing the high byte starts the chip, hence the low byte first.
    Write(0x301F, static_cast<uint8_t>(pc >> 8));
}

void SuperFXCartridge::Code(uint8_t bank, uint16_t address, const Bytes& bytes)
{
    uint8_t* window = GSU.apvRomBankMap[bank];
    ASSERT_LE(address + bytes.size(), 0x10000u);
    std::memcpy(window + address, bytes.data(), bytes.size());
}

void SuperFXCartridge::EndLines(int n)
{
    for (int i = 0; i < n; i++)
    {
        const int32_t line = CPU.V_Counter;
        // Waits for a change rather than a higher number, so it also works when the counter wraps
        // to 0.
        while (CPU.V_Counter == line)
            Kq7AddCycles(8);
    }
}

} // namespace superfx_test
