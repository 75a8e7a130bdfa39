// An SA-1 cartridge's machine: the memory object with an 8 MiB image and 128 KiB of BW-RAM, the SA-1 maps
// of the cartridge set-up, NTSC timings and a power-on reset. The SA-1 is left held, as the reset leaves it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/chips/sa1.h"
#include "core/cpu.h"

namespace sa1_test
{

// Opcodes the tests assemble by hand.
constexpr uint8_t kNOP = 0xEA;
constexpr uint8_t kSTP = 0xDB;
constexpr uint8_t kWAI = 0xCB;

class SA1Machine : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static uint8_t* IRAM(uint32_t offset) { return Memory.RegisterShadow + 0x3000 + offset; }
    static uint8_t& Reg(uint32_t address) { return Memory.RegisterShadow[address]; }
    static void Write(uint16_t address, uint8_t value) { Kq7SA1Write(value, address); }
    static uint8_t Read(uint16_t address) { return Kq7SA1Read(address); }

    // Bytes at an SA-1 bus address: through the SA-1's read map where it holds a pointer (ROM included),
    // else through its bus.
    static void Poke(uint32_t address, std::initializer_list<uint8_t> bytes);
    // Code at an SA-1 bus address; the SA-1 runs from there.
    static void Code(uint32_t address, std::initializer_list<uint8_t> bytes);
    // The SA-1 runs (bits 5 and 6 of $2200 clear) from its program counter as it stands.
    static void Run() { Reg(0x2200) &= 0x9F; }
    // Sets the SA-1's E, M and X and the tables they select.
    static void Mode(bool e, bool m8, bool x8);
};

} // namespace sa1_test
