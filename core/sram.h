// Battery RAM, clock files and two-cartridge sets.
// The record of a two-cartridge set; the loaders and the battery-RAM files land with the loading unit.
#pragma once

#include <cstdint>

struct SMultiCart
{
    int32_t Kind; // 0 single cartridge, 3 Same Game with add-on, 4 Sufami Turbo
    uint32_t SizeA;
    uint32_t SizeB;
    int32_t SRAMCodeA;
    int32_t SRAMCodeB;
    uint32_t SRAMMaskA;
    uint32_t SRAMMaskB;
    uint32_t OffsetA;
    uint32_t OffsetB;
    uint8_t* SRAMA;
    uint8_t* SRAMB;
    char PathA[1025];
    char PathB[1025];
};

extern SMultiCart MultiCart;
