// A machine with allocated memory, a hand-filled LoROM-style map and a test instruction table.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"

// The map of the fixture, by bank:
//   $00-$3F, $80-$BF: $0000-$1FFF work RAM, $2000-$3FFF PPU area, $4000-$5FFF CPU area, $6000-$7FFF none,
//                     $8000-$FFFF ROM (32 KiB a bank, LoROM order); ROM blocks are NoBlock for writes
//   $40-$6F: none;  $70-$7D: $0000-$7FFF LoROM battery RAM, $8000-$FFFF none;  $7E-$7F: work RAM
//   $C0-$FF: ROM, 64 KiB a bank from the image start
namespace machine_test
{

// ROM address of bus address bank:offset in the fixture's map.
inline uint8_t* LoROMByte(uint32_t address)
{
    return Memory.ROMImage + ((address >> 16) & 0x7F) * 0x8000 + ((address & 0xFFFF) - 0x8000);
}

// The test instruction table: every opcode is a one-byte instruction of one internal cycle unless a test
// installs its own handler.
extern OpHandler TestTable[256];
extern uint8_t TestLengths[256];

void NopHandler();

class Machine : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // NTSC timings of a cartridge without title fixes.
    static void SetNTSCTimings();
    static void BuildMap();
    // Points the reset vector at the address and runs the power-on reset; then installs the test table.
    void PowerOn(uint16_t resetVector = 0x8000);
    static void InstallTestTable();
};

} // namespace machine_test
