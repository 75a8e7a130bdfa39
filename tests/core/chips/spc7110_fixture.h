// SPC7110 cartridges for the tests: a HiROM image of a chosen size loaded from a real file as the program
// loads one (so the set-up, the map and the reset are the machine's own), and a data ROM filled in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/memmap.h"
#include "core/chips/spc7110.h"
#include "tests/core/chips/seta_fixture.h"

namespace spc7110_test
{

constexpr uint32_t MiB = 0x100000;

class SPC7110Cartridge : public seta_test::ChipCartridge
{
  protected:
    // Loads an image of size bytes (all zero but its header) as an SPC7110 cartridge, with the clock when
    // clock is set; the machine is reset.
    void Insert(uint32_t size, bool clock = false);

    // Data-ROM byte x, in place in the image.
    uint8_t& Data(uint32_t x) { return Memory.ROMImage[kSPC7110DataROMStart + x]; }
    // Fills the data ROM from a seed (a fixed pseudo-random sequence).
    void FillData(uint32_t seed);

    void WriteRegister(uint16_t address, uint8_t byte) { Write(address, byte); }
    uint8_t ReadRegister(uint16_t address) { return Read(address); }
    // Writes the three pointer bytes (4811-4813) and the port mode (4818).
    void SetPort(uint32_t pointer, uint8_t mode);
    // A directory at base with entry number 4804 = entry holding mode and start; starts it with skip count K.
    void StartEntry(uint32_t base, uint8_t entry, uint8_t mode, uint32_t start, uint16_t k);
};

// The first count bytes a fresh decompression in mode from offset gives.
std::vector<uint8_t> Decode(uint32_t mode, uint32_t offset, uint32_t skip, size_t count);

} // namespace spc7110_test
