// Synthetic cartridges: a header block written straight into the image area, then the set-up after load.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace cartridge_test
{

// Header block bases ($xFB0 of the image).
constexpr uint32_t kLoROMHeader = 0x7FB0;
constexpr uint32_t kHiROMHeader = 0xFFB0;

struct HeaderSpec
{
    // Up to 21 characters, padded with spaces; exactly the 21 bytes when it is that long.
    std::string title = "SYNTHETIC CARTRIDGE";
    uint8_t mapMode = 0x20;
    uint8_t chipset = 0x02;
    uint8_t sizeCode = 0x0A;
    uint8_t sramCode = 0x03;
    uint8_t region = 0x01;
    uint8_t oldMaker = 0x33;
    std::string maker = "01";
    std::string gameCode = "TBXE";
    uint16_t checksum = 0x0000;
    uint16_t complement = 0xFFFF;
    uint16_t resetVector = 0x8000;
};

// Writes the header block at base, with the reset vector at base + 0x4C.
void WriteHeader(uint32_t base, const HeaderSpec& spec);

// Byte sum of the first size bytes of the image, 16 bits.
uint16_t ImageSum(uint32_t size);

// Makes the header's checksum pair right for an image whose checksum is its plain byte sum (a size that is
// a power of two).
void MakeChecksumGood(uint32_t base, uint32_t size);

class Cartridge : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays the image out as the loader would leave it and runs the set-up; returns what it printed.
    std::string SetUpCartridge(uint32_t size, bool hiROM, uint8_t extendedLayout = 0);
};

} // namespace cartridge_test
