// The video unit's state and its frame and line hooks.
// Placeholder: the VideoState fields the machine core touches and hooks that draw nothing.
#pragma once

#include <cstdint>

struct SVideoState
{
    uint8_t* TileCache[7];
    uint8_t* TileCacheState[7];
    uint8_t SpritesDirty;
    uint8_t InterlaceOn;
    uint32_t LineNext;
    uint32_t LineDone;
    uint8_t PeakBrightness;
    uint8_t DrawThisFrame;
};

extern SVideoState VideoState;

// Sizes of the tile caches and of their state arrays (one byte a tile): 2, 4 and 8 bits a pixel, then the
// hi-res 2 bpp even and odd and 4 bpp even and odd caches.
constexpr uint32_t kTileCacheBytes[7] = {0x40000, 0x20000, 0x10000, 0x40000, 0x40000, 0x20000, 0x20000};
constexpr uint32_t kTileCacheStateBytes[7] = {4096, 2048, 1024, 4096, 4096, 2048, 2048};

void Kq7BeginFrame();
void Kq7FinishFrame();
void Kq7LatchLineState(uint8_t line);
void Kq7RenderPendingLines();
