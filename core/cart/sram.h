// Battery RAM, clock files and two-cartridge sets (a Sufami Turbo adapter with its BIOS and one or two
// cartridges, or the Same Game cartridge with its add-on).
#pragma once

#include <cstdint>

// The state of a two-cartridge set; cleared by every load.
struct SMultiCart
{
    int32_t Kind; // 0 single cartridge, 3 Same Game with add-on, 4 Sufami Turbo
    uint32_t SizeA;
    uint32_t SizeB;
    int32_t SRAMCodeA; // battery RAM is 1 KiB << code; 0 = none
    int32_t SRAMCodeB;
    uint32_t SRAMMaskA;
    uint32_t SRAMMaskB;
    uint32_t OffsetA; // where each image lies in ROMImage
    uint32_t OffsetB;
    uint8_t* SRAMA;
    uint8_t* SRAMB;
    char PathA[1025];
    char PathB[1025];
};

extern SMultiCart MultiCart;

constexpr int32_t kMultiCartSameGame = 3;
constexpr int32_t kMultiCartSufamiTurbo = 4;

// Where the cartridges of a set lie in ROMImage, and the most each may occupy.
constexpr uint32_t kSufamiTurboOffsetA = 0x100000;
constexpr uint32_t kSufamiTurboOffsetB = 0x200000;
constexpr uint32_t kSameGameAddOnOffset = 0x200000;
constexpr uint32_t kCartridgeSlotSize = 0x100000;
constexpr uint32_t kSameGameAddOnSize = 0x80000;
// The Sufami Turbo BIOS: its size, and where cartridge B's battery RAM lies in BatteryRAM.
constexpr uint32_t kSufamiTurboBIOSSize = 0x40000;
constexpr uint32_t kSecondSRAMOffset = 0x10000;

// The clock file (".rtc") of the loaded ROM into and out of RTCData; 1 when the file was opened (and, for
// saving, written whole and in place), else 0 with RTCData or the old file unchanged.
int Kq7LoadClockFile();
int Kq7SaveClockFile();

// A Sufami Turbo game cartridge (not the BIOS itself): 512 KiB to 1 MiB, beginning "BANDAI SFC-ADX".
bool Kq7IsSufamiTurboCart(const uint8_t* data, uint32_t size);
