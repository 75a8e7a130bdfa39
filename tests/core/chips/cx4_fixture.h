// A LoROM cartridge carrying a Cx4, loaded from a real file, with the chip reached through the bus as the CPU
// reaches it. ROM data for a test is placed in the loaded image.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/core/chips/seta_fixture.h"

namespace cx4_test
{

class Cx4Cartridge : public seta_test::ChipCartridge
{
  protected:
    void SetUp() override;

    // Bus bytes and little-endian values at a bank-$00 address.
    uint8_t Get(uint32_t address) { return Read(address); }
    void Put(uint32_t address, std::initializer_list<uint8_t> bytes);
    void PutWord(uint32_t address, uint16_t value) { Put(address, {uint8_t(value), uint8_t(value >> 8)}); }
    uint16_t GetWord(uint32_t address) { return uint16_t(Read(address) | Read(address + 1) << 8); }
    uint32_t GetLong(uint32_t address) { return GetWord(address) | uint32_t(Read(address + 2)) << 16; }

    // Runs a command, or the graphics operation op through command 0.
    void Command(uint8_t command) { Write(0x7F4F, command); }
    void Operation(uint8_t op)
    {
        Write(0x7F4D, op);
        Command(0x00);
    }

    // Bytes of the loaded image from an offset, and the image offset of a LoROM address.
    void PutROM(uint32_t offset, std::initializer_list<uint8_t> bytes);
    static uint32_t ROMOffset(uint32_t address) { return (address >> 16) * 0x8000 + (address & 0x7FFF); }

    // The RAM as it is now, and the offsets (from $6000) where it differs from a copy.
    std::vector<uint8_t> Ram() const;
    std::vector<uint32_t> Changed(const std::vector<uint8_t>& before) const;
};

} // namespace cx4_test
