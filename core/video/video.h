// The video unit's state and its frame and line hooks.
// Placeholder: the VideoState fields that the machine core and the PPU registers touch, and hooks that draw
// nothing.
#pragma once

#include <cstdint>

// One target's clip span list on one screen.
struct SClipSpans
{
    uint8_t SpanCount;
    uint8_t SpanFlags[6];
    uint16_t SpanStart[6];
    uint16_t SpanEnd[6];
};

struct SVideoState
{
    SClipSpans Clip[2][6]; // screen (main, sub) x target (BG1-BG4, sprites, colour window)
    uint8_t PaletteDirty;
    uint8_t SpritesDirty;
    uint8_t DirectColourStale;
    uint8_t* TileCache[7];
    uint8_t* TileCacheState[7]; // one byte a tile; 0 = must be decoded again
    uint16_t VramPrefetch;
    uint8_t InterlaceOn;
    uint8_t InterlaceSprites;
    uint8_t PseudoHiresOn;
    uint8_t WidePixels;
    uint8_t TallPixels;
    uint32_t LineNext; // lines latched this frame
    uint32_t LineDone; // lines rendered this frame
    const uint8_t* BrightnessRow;
    int32_t PaletteRed[256];
    int32_t PaletteGreen[256];
    int32_t PaletteBlue[256];
    uint16_t HostPalette[256]; // RGB555, red in bits 10-14
    uint8_t PeakBrightness;
    uint8_t DrawThisFrame;
    uint32_t FrameWidth;
    uint32_t FrameHeight;
    uint32_t FramesThisSecond;
    uint32_t FramesDrawnThisSecond;
    uint32_t FramesDrawnLastSecond;
    uint32_t FramesEmulated;
    uint32_t FramesSkipped;
};

extern SVideoState VideoState;

// Sizes of the tile caches and of their state arrays (one byte a tile): 2, 4 and 8 bits a pixel, then the
// hi-res 2 bpp even and odd and 4 bpp even and odd caches.
constexpr uint32_t kTileCacheBytes[7] = {0x40000, 0x20000, 0x10000, 0x40000, 0x40000, 0x20000, 0x20000};
constexpr uint32_t kTileCacheStateBytes[7] = {4096, 2048, 1024, 4096, 4096, 2048, 2048};

void Kq7BeginFrame();
void Kq7FinishFrame();
void Kq7LatchLineState(uint8_t line);
// Draws the lines latched but not drawn yet.
void Kq7RenderPendingLines();
