// A main CPU over a flat bus: every one of the 4,096 blocks maps into one 16 MiB buffer, so that every
// 24-bit address is its own writable byte. No line events run; the access times are those of the address.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/cpu65816/main_cpu.h"

namespace cpu_test
{

class Cpu : public ::testing::Test
{
protected:
    void SetUp() override;

    // Register widths and mode; selects the tables (index high bytes cleared when x8).
    static void Mode(bool e, bool m8, bool x8);
    // Writes bytes at a 24-bit address and returns the address after them.
    static uint32_t Poke(uint32_t address, std::initializer_list<uint8_t> bytes);
    static void PokeWord(uint32_t address, uint16_t value);
    static uint8_t Peek(uint32_t address);
    // Puts code at address and points the program counter at it.
    static void Code(uint32_t address, std::initializer_list<uint8_t> bytes);
    // Runs one instruction as the main loop does (opcode fetch at MemSpeed, then the current table's
    // handler) and returns the master cycles it took after the opcode fetch.
    static int32_t Step();

    static std::vector<uint8_t>& Space();
};

} // namespace cpu_test
