// The picture unit's register state, its two resets, the screen colours and the register window
// $2000-$3FFF (PPU registers, sound ports, work-RAM port and the chip windows in that range).
#pragma once

#include <array>
#include <cstdint>

// The VRAM port: address, step and the address translation of VMAIN bits 2-3.
struct SPPUVMA
{
    uint8_t High;      // the address steps after the high byte
    uint8_t Increment; // 1, 32 or 128
    uint16_t Address;  // word address
    uint16_t Mask1;    // translation mask: 8 x count - 1
    uint16_t FullGraphicCount; // translation count 32, 64 or 128; 0 for none
    uint16_t Shift;            // translation shift 5, 6 or 7
};

struct SPPUBG
{
    uint16_t SCBase; // tile-map word address
    uint16_t HOffset;
    uint16_t VOffset;
    uint8_t BGSize;    // 16 x 16 tiles
    uint16_t NameBase; // character word address
    uint16_t SCSize;   // map size 0-3
};

// A decoded sprite of the OAM.
struct SPPUOBJ
{
    int16_t HPos; // signed 9-bit X position
    uint16_t VPos;
    uint8_t HFlip;
    uint8_t VFlip;
    uint16_t Name; // 9-bit tile number
    uint8_t Priority;
    uint8_t Palette;
    uint8_t Size; // nonzero = large
};

constexpr int kOAMBytes = 544; // 512 of the low table, 32 of the high table
constexpr int kClipLayers = 6; // BG1-BG4, sprites, colour window
constexpr uint16_t kNoGunLatch = 1000;

struct SPPU
{
    SPPUVMA VMA;
    uint32_t WRAM; // work-RAM port address, 17 bits
    SPPUBG BG[4];
    uint8_t BGMode;
    uint8_t BG3Priority;
    uint8_t CGFLIP;     // the next CGRAM write is the high byte
    uint8_t CGFLIPRead; // the next CGRAM read is the high byte
    uint8_t CGADD;
    uint16_t CGDATA[256]; // red in bits 0-4, green 5-9, blue 10-14
    SPPUOBJ OBJ[128];
    uint8_t OBJThroughMain;
    uint8_t OBJThroughSub;
    uint8_t OBJAddition;
    uint16_t OBJNameBase;
    uint16_t OBJNameSelect;
    uint8_t OBJSizeSelect;
    uint16_t OAMAddr;      // 9-bit word address: 0-255 low table, 256 and up high table
    uint16_t SavedOAMAddr; // reloaded at V-blank start
    uint8_t OAMPriorityRotation;
    uint8_t OAMFlip; // bit 0: the next OAM access is the second byte of a word
    uint8_t OAMReadFlip;
    uint16_t OAMTileAddress;
    uint16_t OAMWriteRegister; // the low-table byte pair being assembled
    uint8_t OAMData[kOAMBytes];
    uint8_t FirstSprite;
    uint8_t LastSprite;
    uint8_t SpriteOverflowFlags; // 0x40 range over, 0x80 time over; not saved
    uint8_t HTimerEnabled;
    uint8_t VTimerEnabled;
    int16_t HTimerPosition; // master cycles from the line start
    int16_t VTimerPosition; // line
    uint16_t IRQHBeamPos;
    uint16_t IRQVBeamPos;
    uint8_t HBeamFlip; // the next $213C read gives the high bit
    uint8_t VBeamFlip;
    uint16_t HBeamPosLatched;
    uint16_t VBeamPosLatched;
    uint16_t GunHLatch;
    uint16_t GunVLatch; // kNoGunLatch when none is pending
    uint8_t HVBeamCounterLatched;
    uint8_t Mode7HFlip;
    uint8_t Mode7VFlip;
    uint8_t Mode7Repeat; // 0, 2 or 3
    int16_t MatrixA;
    int16_t MatrixB;
    int16_t MatrixC;
    int16_t MatrixD;
    int16_t CentreX;
    int16_t CentreY;
    int16_t M7HOFS;
    int16_t M7VOFS;
    uint8_t Mosaic;      // block size 1-16
    uint8_t MosaicStart; // line at which $2106 was written
    uint8_t BGMosaic[4];
    uint8_t Window1Left;
    uint8_t Window1Right;
    uint8_t Window2Left;
    uint8_t Window2Right;
    uint8_t RecomputeClipWindows;
    uint8_t ClipCounts[kClipLayers];
    uint8_t ClipWindowOverlapLogic[kClipLayers]; // 0 OR, 1 AND, 2 XOR, 3 XNOR
    uint8_t ClipWindow1Enable[kClipLayers];
    uint8_t ClipWindow2Enable[kClipLayers];
    uint8_t ClipWindow1Inside[kClipLayers]; // 1: the window is not inverted
    uint8_t ClipWindow2Inside[kClipLayers];
    uint8_t ForcedBlanking;
    uint8_t FixedColourRed;
    uint8_t FixedColourGreen;
    uint8_t FixedColourBlue;
    uint8_t Brightness;    // 0-15
    uint16_t ScreenHeight; // last visible line: 224 or 239
    uint8_t Need16x8Mulitply; // the $2134-$2136 product must be recomputed
    uint8_t BGnxOFSbyte;      // previous byte written to a scroll register
    uint8_t M7byte;           // previous byte written to a mode-7 register or to $210D/$210E
    uint8_t HDMA;             // HDMA channels active this frame
    uint8_t HDMAEnded;        // HDMA channels finished this frame
    uint8_t OpenBus1;         // the last values driven by the two PPU chips
    uint8_t OpenBus2;
};

// Chip versions of the console.
struct SConsoleModel
{
    uint8_t PPU1;
    uint8_t PPU2;
    uint8_t CPU;
};

extern SPPU PPU;
inline constexpr SConsoleModel ConsoleModel = {1, 3, 2};

// Brightness b scales a 5-bit colour component v to BrightnessTable[b][v] (v x b / 15, rounded).
extern const std::array<std::array<uint8_t, 32>, 16> BrightnessTable;

// Power-on reset (also runs the warm reset) and reset-button reset.
void Kq7ResetPPUState();
void Kq7WarmResetPPUState();

// The 256 CGRAM colours as host colours at the current brightness.
void Kq7RebuildScreenColours();
// The OAM address goes back to the one last written (at V-blank start, and on $2100 writes).
void Kq7ReloadOAMAddress();
// The VRAM data port ($2118 with high false, $2119 with high true): the write guard, the byte stored at the
// word address (translated as $2115 says when remapped), the tiles marked for decoding again, the step.
void Kq7WriteVRAMData(uint8_t byte, bool high, bool remapped);

// The OAM and CGRAM data ports ($2104, $2122) as a register write reaches them, for the transfers that feed
// them (the register shadow is left as it is).
void Kq7WriteOAMData(uint8_t byte);
void Kq7WriteCGRAMData(uint8_t byte);

// The same ports fed count bytes src[0], src[stride], src[2 x stride] ... in a stretch of a transfer in which
// nothing else happens: as count single writes. The VRAM bytes go to the high half when high, and to low and
// high in turn from there when alternate.
void Kq7WriteOAMDataRun(const uint8_t* src, int32_t stride, uint32_t count);
void Kq7WriteCGRAMDataRun(const uint8_t* src, int32_t stride, uint32_t count);
void Kq7WriteVRAMDataRun(const uint8_t* src, int32_t stride, uint32_t count, bool alternate, bool high);

// The register window $2000-$3FFF; address is the offset within the bank. DMA and HDMA call these for
// the B-bus side of a transfer.
uint8_t Kq7ReadPPUArea(uint16_t address);
void Kq7WritePPUArea(uint8_t byte, uint16_t address);
// Register $2100 + offset written by a transfer that writes the B bus: Kq7WritePPUArea of such a transfer.
// The writers' table is here so that HDMA's units call the writer directly.
using Kq7BRegisterWriter = void (*)(uint8_t);
extern const std::array<Kq7BRegisterWriter, 256> Kq7BRegisterWriters;
inline void Kq7WriteBRegister(uint8_t byte, uint8_t offset)
{
    Kq7BRegisterWriters[offset](byte);
}
