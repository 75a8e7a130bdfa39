// A DSP-3 on its data and status registers as its cartridge places them ($8000-$BFFF and $C000-$FFFF),
// reached through the chip front; each test starts from a reset chip, idle in 8-bit mode.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp3.h"

namespace dsp3_test
{

constexpr uint16_t kData = 0x8000;
constexpr uint16_t kStatus = 0xC000;

// Status values: idle (ready, 8-bit mode), a word transfer (ready, 16-bit mode), input wanted.
constexpr uint8_t kIdle = 0x84;
constexpr uint8_t kWords = 0x80;
constexpr uint8_t kWantsInput = 0xC0;

class DSP3Chip : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    static uint8_t Status() { return Kq7DSPRead(kStatus); }
    static void WriteByte(uint8_t byte) { Kq7DSPWrite(byte, kData); }
    static uint8_t ReadByte() { return Kq7DSPRead(kData); }
    // A word, low byte first.
    static void WriteWord(uint16_t word);
    static uint16_t ReadWord();
    // A 16-bit board size w x h.
    static void SetBoard(uint8_t width, uint8_t height);
};

} // namespace dsp3_test
