// Clip windows: boundary points of the two windows, a span mask per window and target, and the span lists
// of every target on both screens.
#include "core/video/windows.h"

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"

namespace
{

constexpr int kColourWindow = 5;

// The boundary points of a line: 0, the window edges, 256. n + 1 points make n spans.
struct Points
{
    uint16_t At[6];
    unsigned Count;

    // Inserts value in ascending order unless it is there already, searching from index from; returns its
    // index.
    unsigned Insert(uint16_t value, unsigned from)
    {
        unsigned i = from;
        while (i < Count && At[i] < value)
            i++;
        if (i < Count && At[i] == value)
            return i;
        for (unsigned j = Count; j > i; j--)
            At[j] = At[j - 1];
        At[i] = value;
        Count++;
        return i;
    }

    unsigned IndexOf(uint16_t value) const
    {
        unsigned i = 0;
        while (At[i] != value)
            i++;
        return i;
    }

    // The spans covered by a window from left to right inclusive; 0 for an empty window.
    uint8_t WindowMask(uint8_t left, uint8_t right) const
    {
        if (left > right)
            return 0;
        const unsigned s = IndexOf(left);
        const unsigned c = IndexOf(static_cast<uint16_t>(right + 1)) - s;
        return SpanMask[s][c];
    }
};

// The spans where the windows act on target t.
uint8_t TargetMask(int t, uint8_t mask1, uint8_t mask2)
{
    const uint8_t w1 = PPU.ClipWindow1Inside[t] ? mask1 : static_cast<uint8_t>(~mask1);
    const uint8_t w2 = PPU.ClipWindow2Inside[t] ? mask2 : static_cast<uint8_t>(~mask2);
    const bool on1 = PPU.ClipWindow1Enable[t] != 0;
    const bool on2 = PPU.ClipWindow2Enable[t] != 0;
    if (on1 && on2)
    {
        switch (PPU.ClipWindowOverlapLogic[t])
        {
        case 0:
            return w1 | w2;
        case 1:
            return w1 & w2;
        case 2:
            return w1 ^ w2;
        case 3:
            return static_cast<uint8_t>(~(w1 ^ w2));
        default:
            return 0;
        }
    }
    if (on1)
        return w1;
    if (on2)
        return w2;
    return 0;
}

// The mask that a two-bit field of $2130 selects: never, outside the colour window, inside it, always.
uint8_t RegionMask(unsigned field, uint8_t colourWindow)
{
    switch (field & 3)
    {
    case 3:
        return 0xFF;
    case 2:
        return colourWindow;
    case 1:
        return static_cast<uint8_t>(~colourWindow);
    default:
        return 0;
    }
}

// Appends a span, merging it into the last one when they touch and carry equal flags.
void Append(ClipSpans& list, uint16_t start, uint16_t end, uint8_t flags)
{
    if (list.SpanCount > 0)
    {
        const unsigned last = list.SpanCount - 1u;
        if (list.SpanEnd[last] == start && list.SpanFlags[last] == flags)
        {
            list.SpanEnd[last] = end;
            return;
        }
    }
    list.SpanStart[list.SpanCount] = start;
    list.SpanEnd[list.SpanCount] = end;
    list.SpanFlags[list.SpanCount] = flags;
    list.SpanCount++;
}

} // namespace

void Kq7BuildClipSpans()
{
    Points points{};
    points.At[points.Count++] = 0;
    if (PPU.Window1Left <= PPU.Window1Right)
    {
        if (PPU.Window1Left != 0)
            points.At[points.Count++] = PPU.Window1Left;
        if (PPU.Window1Right != 255)
            points.At[points.Count++] = static_cast<uint16_t>(PPU.Window1Right + 1);
    }
    points.At[points.Count++] = 256;
    if (PPU.Window2Left <= PPU.Window2Right)
    {
        const unsigned at = points.Insert(PPU.Window2Left, 0);
        points.Insert(static_cast<uint16_t>(PPU.Window2Right + 1), at);
    }
    const unsigned spans = points.Count - 1;

    const uint8_t mask1 = points.WindowMask(PPU.Window1Left, PPU.Window1Right);
    const uint8_t mask2 = points.WindowMask(PPU.Window2Left, PPU.Window2Right);

    const uint8_t cgwsel = Memory.RegisterShadow[0x2130];
    const uint8_t colourWindow = TargetMask(kColourWindow, mask1, mask2);
    const uint8_t black = RegionMask(cgwsel >> 6, colourWindow);
    const uint8_t prevent = RegionMask(cgwsel >> 4, colourWindow);
    uint8_t flags[5];
    for (unsigned k = 0; k < spans; k++)
        flags[k] = static_cast<uint8_t>(((black >> k) & 1 ? 0 : ClipShowColours) |
                                        ((prevent >> k) & 1 ? 0 : ClipAllowMath));

    for (int screen = 0; screen < 2; screen++)
        for (ClipSpans& list : VideoState.Clip[screen])
            list.SpanCount = 0;

    for (unsigned k = 0; k < spans; k++)
    {
        Append(VideoState.Clip[0][kColourWindow], points.At[k], points.At[k + 1], flags[k]);
        Append(VideoState.Clip[1][kColourWindow], points.At[k], points.At[k + 1],
               static_cast<uint8_t>(flags[k] | ClipShowColours));
    }

    for (int t = 0; t < kColourWindow; t++)
    {
        const uint8_t mask = Settings.ClipWindowsOff ? 0 : TargetMask(t, mask1, mask2);
        for (int screen = 0; screen < 2; screen++)
        {
            const bool masked = (Memory.RegisterShadow[0x212E + screen] >> t) & 1;
            const uint8_t shown = screen ? ClipShowColours : 0;
            ClipSpans& list = VideoState.Clip[screen][t];
            for (unsigned k = 0; k < spans; k++)
            {
                const uint8_t flag = masked && ((mask >> k) & 1) ? 0 : static_cast<uint8_t>(flags[k] | shown);
                if (flag != 0)
                    Append(list, points.At[k], points.At[k + 1], flag);
            }
        }
    }
}
