// A small Super FX cartridge for the chip's tests: a 256 KiB LoROM image with a Super FX header, loaded from a
// real file, with helpers to lay down hand-assembled GSU (and 65c816) code and to start the GSU.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/superfx.h"
#include "tests/support/temp_home.h"

namespace superfx_test
{

using Bytes = std::vector<uint8_t>;

// SFR flag bits of the page's low byte.
constexpr uint8_t kZ = 0x02, kCY = 0x04, kS = 0x08, kOV = 0x10, kGO = 0x20;

class SuperFXCartridge : public ::testing::Test
{
  protected:
    static constexpr uint32_t kImageSize = 0x40000;

    void SetUp() override;
    void TearDown() override;

    // Image bytes at a LoROM address of banks 00-07 ($8000-$FFFF), before Load.
    void Put(uint32_t address, const Bytes& bytes);
    // Writes the image to a file and loads it as the program would; the machine is reset. chipset: header byte.
    void Load(uint8_t chipset = 0x13);

    // ---- The GSU, driven through its register page ----
    uint8_t* Page() { return SuperFX.pvRegisterWindow; }
    void Write(uint16_t address, uint8_t value) { Kq7SuperFXWrite(value, address); }
    uint8_t Read(uint16_t address) { return Kq7SuperFXRead(address); }
    void SetReg(int n, uint16_t value);
    uint16_t PageReg(int n) { return static_cast<uint16_t>(Page()[2 * n] | Page()[2 * n + 1] << 8); }
    // Gives the GSU its ROM and RAM (SCMR keeps the given mode and height bits) and sets PBR.
    void Give(uint8_t scmr = 0, uint8_t pbr = 0);
    // Starts at pc through R15's high byte; a slice runs at once unless one already ran in this line.
    void Start(uint16_t pc = 0x8000);
    // GSU code in the program bank's window (any bank, after Load).
    void Code(uint8_t bank, uint16_t address, const Bytes& bytes);
    // Byte of the GSU RAM.
    uint8_t& Ram(uint32_t offset) { return SuperFX.pvRamBase[offset]; }
    // Runs the line ends of the main loop until n lines have passed.
    void EndLines(int n);

    TempHome home;
    Bytes image;
};

} // namespace superfx_test
