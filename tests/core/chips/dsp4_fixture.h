// A DSP-4 on its data and status registers as its cartridge places them ($8000-$BFFF and $C000-$FFFF of
// banks $30-$3F), reached through the chip front; each test starts from a reset chip.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp4.h"

namespace dsp4_test
{

constexpr uint16_t kData = 0x8000;
constexpr uint16_t kStatus = 0xC000;

// Parameter values: a word, or a 32-bit value sent as two words (low first).
struct Param
{
    uint32_t value;
    int bytes;
    Param(int word) : value(static_cast<uint32_t>(word)), bytes(2) {}
    static Param Long(int32_t value)
    {
        Param p(0);
        p.value = static_cast<uint32_t>(value);
        p.bytes = 4;
        return p;
    }
};

class DSP4Chip : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    static void Write(uint8_t byte) { Kq7DSPWrite(byte, kData); }
    static uint8_t Read() { return Kq7DSPRead(kData); }
    // The command word, low byte first.
    static void Command(uint16_t command);
    // Parameter words and longs, low byte first.
    static void Send(std::initializer_list<Param> parameters);
    // Every pending result byte, read until nothing is pending.
    static std::vector<uint8_t> ReadAll();
    // A command with its first step's parameters, then its results.
    static std::vector<uint8_t> Run(uint16_t command, std::initializer_list<Param> parameters);
    // A further step's parameters, then its results.
    static std::vector<uint8_t> Step(std::initializer_list<Param> parameters);
    // The words of a run of result bytes, low byte first.
    static std::vector<int16_t> Words(const std::vector<uint8_t>& bytes);
    // The step the chip waits in: Logic and the bytes it wants; Logic -1 when it waits for a command.
    static std::pair<int, int> Waiting();
};

} // namespace dsp4_test
