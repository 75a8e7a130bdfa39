// The Cx4: a geometry and graphics coprocessor whose 8 KiB RAM fills $6000-$7FFF of banks $00-$3F and
// $80-$BF. Bytes $7F40-$7F5E are registers as well as RAM: $7F47 starts a ROM-to-RAM transfer and $7F4F runs
// a command whose operands and results sit in the RAM. Every command finishes inside the write that starts it.
// The whole state is the RAM (snapshot block "CX4"); cx4_math.cpp holds the tables, the geometry routines and
// the numeric commands, cx4_gfx.cpp the sprite, wireframe and bitmap operations.
#pragma once

#include <array>
#include <cstdint>

#include "core/cart/memmap.h"

constexpr uint32_t kC4RAMSize = 0x2000;

uint8_t Kq7C4Read(uint16_t offset);
void Kq7C4Write(uint8_t byte, uint16_t offset);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0 inside the registers $7F40-$7F5E.
uintptr_t Kq7C4GetFetchBase(uint32_t address);
uint8_t* Kq7C4GetHostPointer(uint16_t offset);
// Clears the RAM.
void Kq7C4Reset();

// Scratch cells through which the geometry routines pass operands and results; nothing lives here between
// commands.
struct SCx4Math
{
    int16_t X, Y, Z;
    int16_t AngleX, AngleY, AngleZ; // also the second point and the step count of Kq7C4LineSteps
    int16_t Scale;
    int16_t VectorX, VectorY;
    int16_t AngleOut, DistanceOut, Length;
};
extern SCx4Math Cx4Math;

// 512-step circle: entry i of the cosine table is 32768 cos(2 pi i / 512) toward zero, within +-32767; the
// sine table is the cosine table a quarter turn back.
extern const std::array<int16_t, 512> Cx4CosineTable;
extern const std::array<int16_t, 512> Cx4SineTable;
// The 48 bytes that command 0x5C copies to $6000.
extern const std::array<uint8_t, 48> Cx4ConstantTable;

// Geometry routines on Cx4Math. Byte angles (AngleX, AngleY, AngleZ) are 128 steps a turn.
void Kq7C4TransformPoint(); // rotate (X, Y, Z), project with perspective into X, Y
void Kq7C4RotatePoint();    // rotate (X, Y, Z), scale by Scale / 256 into X, Y
void Kq7C4LineSteps();      // (X, Y) to (AngleX, AngleY): count in AngleZ, 8.8 steps in X, Y
void Kq7C4Arctan();         // angle of (VectorX, VectorY) into AngleOut, 0-511
void Kq7C4ScaleVector();    // (VectorX, VectorY) to length Length

// The numeric commands by number (0x05 ... 0x5C); false for a number that is not one of them.
bool Kq7C4MathCommand(uint8_t command);

// The graphics operations.
void Kq7C4BuildSprites();
void Kq7C4ScaleRotateBitmap(uint32_t extraBytes);
void Kq7C4SetUpWireframe();
void Kq7C4DrawWireframe();
void Kq7C4ScatterBitmap();
void Kq7C4WaveBitmap();

// RAM and ROM access for the commands, by cartridge address: reads outside the RAM give 0 and writes there
// are dropped, so no command size can reach past the 8 KiB. ROM reads outside the image area give 0.
namespace cx4
{

inline uint8_t Byte(uint32_t address)
{
    const uint32_t at = address - 0x6000;
    return at < kC4RAMSize ? Memory.C4RAM[at] : 0;
}

inline void SetByte(uint32_t address, uint8_t value)
{
    const uint32_t at = address - 0x6000;
    if (at < kC4RAMSize)
        Memory.C4RAM[at] = value;
}

inline uint16_t Word(uint32_t address) { return static_cast<uint16_t>(Byte(address) | Byte(address + 1) << 8); }
inline int16_t SignedWord(uint32_t address) { return static_cast<int16_t>(Word(address)); }

inline void SetWord(uint32_t address, uint32_t value)
{
    SetByte(address, static_cast<uint8_t>(value));
    SetByte(address + 1, static_cast<uint8_t>(value >> 8));
}

inline uint32_t Long(uint32_t address) { return Word(address) | static_cast<uint32_t>(Byte(address + 2)) << 16; }

inline void SetLong(uint32_t address, uint32_t value)
{
    SetWord(address, value);
    SetByte(address + 2, static_cast<uint8_t>(value >> 16));
}

// Bytes from ROMImage to the end of the ROM block (the image and the areas carved after it).
inline uint32_t ImageAreaSize()
{
    return CMemory::kROMBlockSize - static_cast<uint32_t>(Memory.ROMImage - Memory.RegisterShadow);
}

inline uint8_t ROMByte(uint32_t offset) { return offset < ImageAreaSize() ? Memory.ROMImage[offset] : 0; }

// The image offset of a 24-bit cartridge address by the LoROM rule.
inline uint32_t LoROM(uint8_t low, uint8_t high, uint8_t bank)
{
    return bank * 0x8000u + (high & 0x7Fu) * 0x100u + low;
}

} // namespace cx4
