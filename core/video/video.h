// The video unit's records: frame-level state, the drawing context, the layer being drawn, the per-line
// latches and the constant and derived tables; graphics set-up and tear-down; the frame and line hooks.
// One instance of each record, plain global data owned by the core for the whole run.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------------
// Clip spans and sprite lines (built by the clip-window and sprite-list units, held in the records below)

// One target's clip span list on one screen: SpanCount spans in increasing order, SpanEnd exclusive.
struct ClipSpans
{
    uint8_t SpanCount;
    uint8_t SpanFlags[6];
    uint16_t SpanStart[6];
    uint16_t SpanEnd[6];
};

struct SpriteLineEntry
{
    uint8_t Sprite; // object number 0-127; 0xFF ends the list
    uint8_t Line;   // line within the sprite, vertical flip applied
};

// The sprites on one picture line, in drawing order.
struct SpriteLine
{
    uint8_t OverflowFlags; // 0x40 range over, 0x80 time over; carries the flags of the lines above
    int16_t TilesLeft;     // 34 minus the tiles listed; negative: time over by that many
    SpriteLineEntry Entries[32];
};

// ---------------------------------------------------------------------------------------------------------
// Renderers. Offsets are indexes in target pixels from DrawContext.Target (the same index serves TargetDepth,
// SubScreenBuffer and SubDepthBuffer), with the horizontal part already doubled on wide output.

using TileRenderer = void (*)(uint32_t tileWord, int32_t offset, uint32_t tileRowOffset, int32_t lineCount);
// Whole tiles side by side: entry k (tile word in bits 0-15, depth value in bits 16-23) drawn as Tile draws
// it at offset + 8 k picture pixels, with its depth value as DepthTest and DepthWrite.
using TileRunRenderer = void (*)(const uint32_t* entries, uint32_t count, int32_t offset,
                                 uint32_t tileRowOffset, int32_t lineCount);
using ClippedTileRenderer = void (*)(uint32_t tileWord, int32_t offset, uint32_t firstPixel,
                                     uint32_t pixelCount, uint32_t tileRowOffset, int32_t lineCount);
using MosaicPixelRenderer = void (*)(uint32_t tileWord, int32_t offset, uint32_t tileRowOffset,
                                     uint32_t pixelInRow, int32_t width, int32_t lineCount);
using BackdropRenderer = void (*)(int32_t offset, uint32_t left, uint32_t right);
using Mode7Renderer = void (*)(uint32_t left, uint32_t right, int32_t depthBase);

// A tile decoder fills the 64-byte cache entry from the tile at VRAM byte address and returns its state:
// 1 decoded with pixels, 2 decoded and blank. tile (0-1023) is read by the hi-res decoders only.
using TileDecoder = uint8_t (*)(uint8_t* entry, uint32_t address, uint32_t tile);

// ---------------------------------------------------------------------------------------------------------
// VideoState

constexpr int kTileCaches = 7;
// Tile caches (64 bytes a tile) and their state arrays (one byte a tile), in the order 2 bpp, 4 bpp, 8 bpp,
// 2 bpp hi-res even and odd pixels, 4 bpp hi-res even and odd pixels.
constexpr uint32_t kTileCacheBytes[kTileCaches] = {0x40000, 0x20000, 0x10000, 0x40000,
                                                   0x40000, 0x20000, 0x20000};
constexpr uint32_t kTileCacheStateBytes[kTileCaches] = {4096, 2048, 1024, 4096, 4096, 2048, 2048};

// Tile cache states.
constexpr uint8_t TileNotDecoded = 0;
constexpr uint8_t TileHasPixels = 1;
constexpr uint8_t TileBlank = 2;

struct SVideoState
{
    ClipSpans Clip[2][6]; // screen (0 main, 1 sub) x target (BG1-BG4, sprites, colour window)
    uint8_t PaletteDirty;
    uint8_t SpritesDirty;
    uint8_t DirectColourStale;
    uint8_t* TileCache[kTileCaches];
    uint8_t* TileCacheState[kTileCaches];
    uint16_t VramPrefetch;
    uint8_t InterlaceOn;          // $2133 bit 0
    uint8_t InterlaceSprites;     // $2133 bit 1
    uint8_t PseudoHiresOn;        // $2133 bit 3
    uint8_t WidePixels;           // this frame's lines are 512 pixels wide
    uint8_t TallPixels;           // this frame is drawn interlaced, two buffer rows a picture line
    uint32_t LineNext;            // lines latched this frame
    uint32_t LineDone;            // lines rendered this frame
    const uint8_t* BrightnessRow; // BrightnessTable row of the current brightness
    int32_t PaletteRed[256];
    int32_t PaletteGreen[256];
    int32_t PaletteBlue[256];
    uint16_t HostPalette[256]; // CGRAM colours as RGB555 at the current brightness
    uint8_t PeakBrightness;
    uint8_t DrawThisFrame;
    uint32_t FrameWidth;  // 256 or 512
    uint32_t FrameHeight; // the screen height, doubled when interlaced
    uint32_t FramesThisSecond;
    uint32_t FramesDrawnThisSecond;
    uint32_t FramesDrawnLastSecond;
    uint32_t FramesEmulated;
    uint32_t FramesSkipped;
};

extern SVideoState VideoState;

// ---------------------------------------------------------------------------------------------------------
// DrawContext

constexpr uint32_t kSpriteLines = 239;

struct SDrawContext
{
    uint16_t* ScreenBuffer;        // the port's screen buffer
    uint16_t* SubScreenBuffer;     // BufferPixels entries, laid out like the screen
    uint8_t* DepthBuffer;          // one depth byte a main-screen pixel
    uint8_t* SubDepthBuffer;       // one depth byte a sub-screen pixel
    uint32_t PitchBytes;           // bytes a row of the screen buffer, set by the port
    uint32_t BufferPixels;         // entries of the sub-screen and depth buffers
    uint16_t* Target;              // the buffer the current pass draws into
    uint8_t* TargetDepth;          // its depth buffer
    uint16_t* AddClampTable;       // 65,536 entries: components doubled and clamped at 31 (upper half 0)
    uint16_t* SubClampTable;       // 65,536 entries: components less 16, floored at 0 (upper half 0)
    uint32_t RowPixels;            // PitchBytes / 2
    uint32_t LineStride;           // pixels from one picture line to the next
    uint32_t LinesPerTile;         // screen lines of one tile band: 8, or 4 for interlaced tile rows
    const uint16_t* ActivePalette; // palette pixels are written from (BlackPalette while colours are clipped)
    const uint16_t* TruePalette;   // the tile's real palette
    uint8_t DepthTest;             // a pixel is drawn only where the depth byte is below this
    uint8_t DepthWrite;            // depth byte written with each drawn pixel
    uint32_t FixedColour;          // $2132 as RGB555 at the current brightness
    uint8_t InterlaceFields;
    uint8_t OddField;
    uint32_t FirstLine; // the batch being rendered, inclusive
    uint32_t LastLine;
    uint8_t ColoursClipped;
    uint8_t SpriteWidth[128];
    uint8_t SpriteTiles[128];
    ClipSpans* PassClip; // the six lists of VideoState.Clip[screen] of the pass
    SpriteLine SpriteLines[kSpriteLines];
    BackdropRenderer BackdropBlend;
    BackdropRenderer BackdropPlain;
    TileRenderer TileBlend;
    TileRenderer TilePlain;
    TileRunRenderer TileRunBlend;
    TileRunRenderer TileRunPlain;
    ClippedTileRenderer ClippedTileBlend;
    ClippedTileRenderer ClippedTilePlain;
    MosaicPixelRenderer MosaicPixelBlend;
    MosaicPixelRenderer MosaicPixelPlain;
    Mode7Renderer Mode7Bg1Blend;
    Mode7Renderer Mode7Bg1Plain;
    Mode7Renderer Mode7Bg2Blend;
    Mode7Renderer Mode7Bg2Plain;
    const char* InfoText;
    uint32_t InfoTextTimeout;
    char MovieFrameText[256];
};

extern SDrawContext DrawContext;

// ---------------------------------------------------------------------------------------------------------
// LayerContext: the tile format and drawing parameters of the one layer or sprite set being drawn

struct SLayerContext
{
    TileDecoder Decode;        // for tiles drawn unflipped
    TileDecoder DecodeFlipped; // for horizontally flipped tiles
    uint32_t TileWidth;
    uint32_t TileHeight;
    uint32_t OffsetTileWidth; // BG3's tile size when it supplies offset-per-tile entries
    uint32_t OffsetTileHeight;
    uint32_t TileShift;    // log2 of the bytes a tile: 4, 5 or 6
    uint32_t TileBase;     // VRAM byte address of tile 0
    uint32_t NameSelect;   // added for sprite tiles of the second name table
    uint32_t FirstPalette; // first HostPalette entry of the layer
    uint32_t PaletteShift;
    uint32_t PaletteMask;
    uint8_t BlendOn;   // the layer takes part in colour math on this pass
    uint8_t FieldLine; // 0 or 8: byte offset of the second decoded row when tile rows are interlaced
    uint8_t* Cache;
    uint8_t* CacheFlipped;
    uint8_t* CacheState;
    uint8_t* CacheStateFlipped;
    uint8_t DirectColour; // 8-bpp tiles use direct colour
};

extern SLayerContext LayerContext;

// ---------------------------------------------------------------------------------------------------------
// Per-line latches

constexpr uint32_t kLatchedLines = 240;

struct SLineScroll
{
    uint16_t VOffsetPlus1; // vertical offset + 1
    uint16_t HOffset;
};

// Line x background.
extern SLineScroll LineScroll[kLatchedLines][4];

struct SMode7Line
{
    int16_t MatrixA;
    int16_t MatrixB;
    int16_t MatrixC;
    int16_t MatrixD;
    int16_t CentreX;
    int16_t CentreY;
    int16_t M7HOFS;
    int16_t M7VOFS;
};

extern SMode7Line Mode7Lines[kLatchedLines];

// ---------------------------------------------------------------------------------------------------------
// Tables

// All 0: the palette of spans whose colours are clipped to black.
extern uint16_t BlackPalette[256];
// Palette p, entry c (bbgggrrr): the colour of an 8-bit direct-colour pixel at the current brightness.
extern uint16_t DirectColourPalettes[8][256];
// [plane][nibble]: bit `plane` of byte k set when bit 3 - k of the nibble is set (byte 0 = leftmost pixel).
extern uint32_t BitplaneSpread[8][16];
// A bit-plane byte's even pixels (bits 7, 5, 3, 1) or odd pixels (bits 6, 4, 2, 0) packed into a nibble.
extern uint8_t EvenPixelNibbles[256];
extern uint8_t OddPixelNibbles[256];

// ---------------------------------------------------------------------------------------------------------
// Set-up

// With DrawContext PitchBytes and ScreenBuffer set: builds the tables and allocates the sub-screen and depth
// buffers and the clamp tables. 1 on success; 0 when an allocation fails (nothing stays allocated) or when
// the pitch cannot hold a line of the output (256 pixels, or 512 while Settings HiResOutput is set).
int Kq7SetUpGraphics();
// Frees what set-up allocated; safe to call more than once and after a failed set-up.
void Kq7TearDownGraphics();
void Kq7BuildBitplaneTables();
// Rebuilds DirectColourPalettes for the current brightness and clears DirectColourStale.
void Kq7RebuildDirectColourPalettes();

// The allocator of the set-up's buffers (calloc semantics); tests replace it to make allocations fail.
using GraphicsAllocator = void* (*)(uint32_t count, uint32_t size);
extern GraphicsAllocator Kq7GraphicsAllocator;

// ---------------------------------------------------------------------------------------------------------
// Frame and line hooks, called by the line-event machine and the register writers

void Kq7BeginFrame();
void Kq7FinishFrame();
void Kq7LatchLineState(uint8_t line);
// Draws the lines latched but not drawn yet.
void Kq7RenderPendingLines();

// Shows a copy of text (cut at 511 characters) on screen for Settings.InfoTextFrames frames; nothing when
// that is 0. While paused, the current frame is handed to the port again so that the text shows at once.
void Kq7SetInfoText(const char* text);
// The 15 x 15 crosshair picture of an index 0-31, or nullptr for an empty slot.
const char* Kq7FindCrosshairPicture(uint32_t index);
// Draws a crosshair picture centred on the screen point (x, y), coordinates used in 16 bits; colours are
// crosshair colour indexes (+ 0x10 half-transparent). Nothing for no picture.
void Kq7PlotCrosshair(const char* picture, int foreground, int background, int x, int y);
