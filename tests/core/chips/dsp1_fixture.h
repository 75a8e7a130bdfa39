// A DSP-1 on its data and status registers as a small LoROM cartridge places them ($8000-$BFFF and
// $C000-$FFFF), reached through the chip front; each test starts from a reset chip.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp1.h"

namespace dsp1_test
{

constexpr uint16_t kData = 0x8000;
constexpr uint16_t kStatus = 0xC000;

class DSP1Chip : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    static void Write(uint8_t byte) { Kq7DSPWrite(byte, kData); }
    static uint8_t Read() { return Kq7DSPRead(kData); }
    // Writes a parameter word, low byte first.
    static void WriteWord(int16_t word);
    static int16_t ReadWord();
    // A command byte and its parameter words.
    static void Command(uint8_t command, std::initializer_list<int16_t> parameters);
    // A command, then count result words read back.
    static std::vector<int16_t> Run(uint8_t command, std::initializer_list<int16_t> parameters, int count);
};

} // namespace dsp1_test
