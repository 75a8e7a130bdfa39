// Satellaview images laid out in the image area as the loader leaves them, a private data folder for the
// BIOS file, the receiver clock on a fixed local time, and the bus reached as the CPU reaches it.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/hostclock.h"
#include "tests/support/cartridge_fixture.h"
#include "tests/support/temp_home.h"

namespace bsx_test
{

// The local time the receiver clock starts from while a test runs.
extern HostLocalTime FixedTime;

// The pack header bytes the check reads (offsets from $7FC0 or $FFC0).
struct PackHeader
{
    uint8_t b15 = 0x00; // 0, or 0x80 with bits 0-1 clear
    uint8_t b16 = 0x10; // month in the high nibble
    uint8_t b17 = 0x00;
    uint8_t b18 = 0x20; // 0x20/0x30 LoROM, 0x21/0x31 HiROM
    uint8_t b19 = 0x00; // bit 5: a 512 KiB pack
    uint8_t b1A = 0x33;
};

// Writes the check's bytes into the 32 bytes at h (the rest untouched).
void PutPackHeader(uint8_t* h, const PackHeader& spec);

// Where a bus address should land.
enum class Area
{
    BIOS,
    PSRAM,
    Pack,
    WorkRAM,
    BatteryRAM,
};
uint8_t* AreaByte(Area area, uint32_t offset);

// Success when the bus read of address returns what is stored at byte (tried with two values).
::testing::AssertionResult Shows(uint32_t address, uint8_t* byte);

class Satellaview : public cartridge_test::Cartridge
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // The BIOS image: its title at $7FC0 and byte i of the first MiB = BIOSMark(i). Set up, not reset.
    std::string SetUpBIOSImage();
    // A pack image with its header at $7FC0 (LoROM) or $FFC0 (HiROM), byte i of the pack = PackMark(i)
    // outside the header; loaderHiROM is the layout the loader guessed (by default the header's). Set up,
    // not reset.
    std::string SetUpPack(bool hiROM, const PackHeader& spec);
    std::string SetUpPack(bool hiROM, const PackHeader& spec, bool loaderHiROM);
    // The power-on reset of the set-up machine.
    void PowerOn();
    // The BIOS file name in the data folder's BIOS folder, size bytes, byte i = BIOSMark(i) ^ seed.
    std::string WriteBIOSFile(const std::string& name, uint32_t size, uint8_t seed);

    static uint8_t BIOSMark(uint32_t i) { return static_cast<uint8_t>(i >> 12 ^ i ^ 0x3C); }
    static uint8_t PackMark(uint32_t i) { return static_cast<uint8_t>(i >> 11 ^ i ^ 0xC3); }

    // A controller register write at $5000 of bank register, through the bus.
    static void SetRegister(uint32_t reg, uint8_t value);
    static uint8_t Register(uint32_t reg);

    TempHome home;
};

} // namespace bsx_test
