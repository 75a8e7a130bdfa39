// On-screen text and crosshairs: the status overlay (frame rate, watched values, the controllers, the movie
// frame and a timed info text) drawn into a finished frame with the built-in 8 x 9 font, and the light-gun
// and mouse crosshairs with their 15 x 15 pictures and colour table.
#pragma once

#include <array>
#include <cstdint>

#include "core/video/video.h" // Kq7SetInfoText, Kq7FindCrosshairPicture and Kq7PlotCrosshair

// 14 groups of 9 pixel rows, each row 16 cells of 8 columns: character ch (32-255) is the cell at columns
// 8 (ch & 15) .. + 7 of rows 9 ((ch - 32) / 16) .. + 8. '#' ink, '.' outline (black), ' ' unchanged.
constexpr int kFontRows = 126;
constexpr int kFontRowChars = 128;
extern const std::array<std::array<char, kFontRowChars + 1>, kFontRows> OverlayFont;

// 32 slots of 15 x 15 pictures, row-major: '#' foreground, '.' background, others transparent. Slots 0 and
// 17-31 are empty.
constexpr int kCrosshairSlots = 32;
constexpr int kCrosshairSide = 15;
extern const std::array<std::array<char, kCrosshairSide * kCrosshairSide + 1>, kCrosshairSlots> CrosshairPictures;

// Trans, Black, 25Grey, 50Grey, 75Grey, White, Red, Orange, Yellow, Green, Cyan, Sky, Blue, Violet,
// MagicPink, Purple. A colour argument is an index, plus 0x10 for the half-transparent variant.
extern const std::array<uint16_t, 16> CrosshairColours;

// The joypad buttons in display order: indexes into "012RLXA><v^SsYB", letter k standing for bit k + 1.
extern const char ButtonLetters[16];
extern const std::array<uint8_t, 15> ButtonLetterOrder;

struct WatchEntry
{
    uint8_t WatchActive; // nonzero: in use; the list ends at the first entry not in use
    int32_t WatchSize;   // bytes, 1-4
    int32_t WatchFormat; // 1 unsigned decimal, 3 hexadecimal, else signed decimal
    int32_t WatchAddress; // a bus address from $7E0000 on
    char WatchName[32];
};
extern WatchEntry Watches[16];

// The watched memory that the watch item reads at WatchAddress - 0x7E0000. Zero-filled and written by
// nothing until the cheat list holds it.
constexpr uint32_t kWatchMemoryBytes = 0x20000;
extern uint8_t WatchMemory[kWatchMemoryBytes];

// The wall clock of the frame-rate meter, in whole seconds; tests replace it.
using OverlayClock = int64_t (*)();
extern OverlayClock Kq7OverlayClock;
// Forgets the frame-rate meter's last measurement (the next drawing takes a new first second).
void Kq7ResetFrameRateMeter();

// Draws the enabled overlay items into the screen buffer: once per drawn frame, at its end.
void Kq7DrawStatusOverlay();
// One line of text: line counts 9-pixel text rows up from the bottom of the picture (1 the bottom row, 0 or
// less taken as 1); x is the first pixel column; wrap 1 continues a long text on the rows below.
void Kq7DrawTextLine(const char* text, int32_t line, int32_t x, int32_t wrap);
// The 8 x 9 cell of character ch with its top-left pixel at dest, a pixel of the screen buffer; what falls
// outside the frame is not drawn.
void Kq7DrawGlyph(uint16_t* dest, uint8_t ch);

