// Tile formats: the seven tile decoders that fill the tile caches (one byte a pixel, 8 rows of 8) from the
// bit-planes in VRAM, and the choice of a layer's decoders, caches and palette addressing.
#pragma once

#include <cstdint>

#include "core/video/video.h"

uint8_t Kq7DecodeTile2bpp(uint8_t* entry, uint32_t address, uint32_t tile);
uint8_t Kq7DecodeTile4bpp(uint8_t* entry, uint32_t address, uint32_t tile);
uint8_t Kq7DecodeTile8bpp(uint8_t* entry, uint32_t address, uint32_t tile);
// Hi-res tiles: each row holds four even (or odd) pixels of this tile's row, then four of the next tile's
// (tile 1023 is followed by tile 0).
uint8_t Kq7DecodeTile2bppHiresEven(uint8_t* entry, uint32_t address, uint32_t tile);
uint8_t Kq7DecodeTile2bppHiresOdd(uint8_t* entry, uint32_t address, uint32_t tile);
uint8_t Kq7DecodeTile4bppHiresEven(uint8_t* entry, uint32_t address, uint32_t tile);
uint8_t Kq7DecodeTile4bppHiresOdd(uint8_t* entry, uint32_t address, uint32_t tile);

// Sets the LayerContext decoders, caches, states, TileShift, palette addressing and DirectColour for tiles
// of `depth` bits a pixel (2, 4 or 8; any other value changes nothing). hires: the tiles of BG modes 5 and 6,
// whose main screen shows the odd pixels and whose sub-screen (and mosaic) the even ones.
void Kq7PickTileFormat(uint32_t depth, uint32_t hires, uint32_t subScreen, uint32_t mosaic);
