// Clip windows: the two windows and the colour window of the picture unit turned into short lists of
// horizontal spans, one list per screen and target, rebuilt only when a window register changes.
#pragma once

#include <array>
#include <cstdint>

#include "core/video/video.h"

// Flags of a span (ClipSpans SpanFlags).
constexpr uint8_t ClipShowColours = 1; // the target's colours are shown; clear: clipped to black
constexpr uint8_t ClipAllowMath = 2;   // colour math may apply

// SpanMask[s][c]: the spans s to s + c - 1 as bits of a span mask, 0 when they pass span 4.
constexpr std::array<std::array<uint8_t, 7>, 5> SpanMask = [] {
    std::array<std::array<uint8_t, 7>, 5> table{};
    for (unsigned s = 0; s < 5; s++)
        for (unsigned c = 0; c < 7; c++)
            table[s][c] = static_cast<uint8_t>(s + c <= 5 ? ((1u << c) - 1) << s : 0);
    return table;
}();

// Rebuilds the twelve span lists of VideoState.Clip from the window registers, $212E, $212F, $2130 and
// Settings.ClipWindowsOff. The caller clears PPU.RecomputeClipWindows.
void Kq7BuildClipSpans();
