// A small LoROM cartridge carrying an OBC1 or a Seta chip, loaded from a real file as the program loads one,
// with the bus reached as the CPU reaches it, and snapshots saved and loaded through files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace seta_test
{

class ChipCartridge : public ::testing::Test
{
  protected:
    static constexpr uint32_t kImageSize = 0x40000;

    void TearDown() override;

    // Loads a 256 KiB image whose header names the chipset (map mode 0x30, fast LoROM); the machine is reset.
    void Load(uint8_t chipset, uint8_t romSizeCode = 0x08);

    uint8_t Read(uint32_t address);
    void Write(uint32_t address, uint8_t byte);

    // Snapshots as uncompressed bytes.
    std::string Save();
    int Load(const std::string& bytes);

    TempHome home;
    bool apu = false;
};

// One block's payload in uncompressed snapshot bytes, and the bytes with that payload replaced.
std::string BlockPayload(const std::string& snapshot, const std::string& name);
std::string ReplacePayload(const std::string& snapshot, const std::string& name, const std::string& payload);

} // namespace seta_test
