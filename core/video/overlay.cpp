// The status overlay, text lines and glyphs, the info text, and the crosshairs.
#include "core/video/overlay.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/movie.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "port/port.h"

// Draws text and markers straight into the 16-bit screen buffer that DrawContext points to, after
// the picture is there. Kq7DrawStatusOverlay picks the parts that the settings ask for; each
// formats a short string and passes it to Kq7DrawTextLine, which places characters and has
// DrawGlyphAt copy them from OverlayFont, clipped to the current frame. Crosshairs take their own
// path: Kq7FindCrosshairPicture yields a picture and Kq7PlotCrosshair scales and plots it. The
// parts share VideoState's frame size, the frame-rate meter and the stored info text, and without
// a screen buffer nothing is drawn.
const std::array<uint16_t, 16> CrosshairColours = {0x0000, 0x0000, 0x2108, 0x4210, 0x5EF7, 0x7FFF, 0x7C00, 0x7E00,
                                                   0x7FE0, 0x03E0, 0x03FF, 0x02FF, 0x001F, 0x5C1F, 0x7C1F, 0x7C10};

// Entry n belongs to bit n + 1 of the joypad word, so 'B' at 14 is bit 15 and 'R' at 3 is bit 4;
// bit 0 has no letter.
const char ButtonLetters[16] = "012RLXA><v^SsYB";
// Indexes into ButtonLetters from left to right on screen: 8, 10, 7, 9 come out as "<^>v". Both
// tables must change together.
const std::array<uint8_t, 15> ButtonLetterOrder = {8, 10, 7, 9, 0, 6, 14, 13, 5, 1, 4, 3, 2, 11, 12};

WatchEntry Watches[16];
// Element 0 stands for address 0x7E0000; WatchValue does the translation.
uint8_t WatchMemory[kWatchMemoryBytes];

namespace
{

int64_t WallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The frame-rate meter: the frame count and second of its last measurement, and the rate measured then.
struct
{
    uint32_t Frames;
    uint32_t Rate;
    int64_t Second;
    bool Started;
} FrameRateMeter;

// The info text's own copy.
constexpr size_t kInfoTextChars = 511;
char InfoTextCopy[kInfoTextChars + 1];

// One less than the 8 cells of a glyph, so each character's first column lands on its left
// neighbour's last one and the later glyph wins where its cell is not blank.
constexpr int kGlyphAdvance = 7;
constexpr int kTextRowHeight = 9;
// Rows that the clipping takes the screen buffer to have: it must hold at least this many rows of
// RowPixels pixels.
constexpr uint32_t kBufferRows = 478;

// The part of the screen buffer that a frame covers: text and glyphs are clipped to it.
struct Frame
{
    int32_t Width;
    int32_t Height;

    // Takes the smaller of frame and buffer in each direction, so a frame size larger than the
    // buffer cannot lead to writes beyond it.
    static Frame Current()
    {
        const uint32_t w = VideoState.FrameWidth < DrawContext.RowPixels ? VideoState.FrameWidth : DrawContext.RowPixels;
        const uint32_t h = VideoState.FrameHeight < kBufferRows ? VideoState.FrameHeight : kBufferRows;
        return Frame{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    }
};

// The glyph of ch with its top-left pixel at buffer column x of buffer row y, clipped to the frame.
void DrawGlyphAt(int32_t x, int32_t y, uint8_t ch)
{
    uint16_t* screen = DrawContext.ScreenBuffer;
    // Codes below 32 have no glyph, and their negative offset could index before the font table.
    if (!screen || ch < 32)
        return;
    const Frame f = Frame::Current();
    const uint16_t ink = Settings.TextColour;
    // The font sheet has 16 glyphs a row, each 8 cells wide and 9 high, starting at code 32. 'A'
    // (65) gives (65 - 32) / 16 = 2, so sheet row 18, and 65 & 15 = 1, so column 8.
    const int32_t row0 = 9 * ((ch - 32) / 16);
    const int32_t column0 = 8 * (ch & 15);
    for (int32_t r = 0; r < 9; r++)
    {
        const int32_t yy = y + r;
        if (yy < 0 || yy >= f.Height)
            continue;
        const char* cells = OverlayFont[row0 + r].data() + column0;
        uint16_t* line = screen + static_cast<size_t>(yy) * DrawContext.RowPixels;
        for (int32_t c = 0; c < 8; c++)
        {
            const int32_t xx = x + c;
            if (xx < 0 || xx >= f.Width)
                continue;
            // '#' is ink and '.' black; with any other cell the picture shows through.
            if (cells[c] == '#')
                line[xx] = ink;
            else if (cells[c] == '.')
                line[xx] = 0;
        }
    }
}

void DrawText(const char* text, int32_t line, int32_t x) { Kq7DrawTextLine(text, line, x, 0); }

// Measures over whole clock seconds: the rate is recomputed only when the second changes, as
// frames since the last measurement over seconds passed. 120 frames in 2 seconds give 60. The
// first call only sets the starting point and shows 0.
void DrawFrameRate()
{
    const int64_t now = Kq7OverlayClock();
    const uint32_t frames = VideoState.FramesEmulated;
    if (!FrameRateMeter.Started)
        FrameRateMeter = {frames, 0, now, true};
    else if (now != FrameRateMeter.Second)
    {
        // If the frame count did not grow or the clock went back, the unsigned difference or the
        // division would give nonsense; the old rate stays, while the starting point below still
        // moves to the new values.
        if (frames > FrameRateMeter.Frames && now > FrameRateMeter.Second)
            FrameRateMeter.Rate = static_cast<uint32_t>((frames - FrameRateMeter.Frames) / (now - FrameRateMeter.Second));
        FrameRateMeter.Second = now;
        FrameRateMeter.Frames = frames;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%u fps", FrameRateMeter.Rate);
    const int32_t width = static_cast<int32_t>(VideoState.FrameWidth);
    DrawText(text, 2, width - kGlyphAdvance * static_cast<int32_t>(std::strlen(text)) - 1);
    std::snprintf(text, sizeof text, "%02d/%02d", static_cast<int>(VideoState.FramesDrawnLastSecond),
                  static_cast<int>(Memory.FramesPerSecond));
    // The same right alignment as above for five characters: 5 * 7 + 1 = 36. In a 256-pixel frame
    // the last glyph then covers columns 248 to 255.
    DrawText(text, 1, width - 36);
}

// Builds the value from the lowest address up, low byte first: bytes 0x34, 0x12 with size 2 give
// 0x1234. At most four bytes are read, and those outside WatchMemory count as 0.
uint32_t WatchValue(const WatchEntry& w)
{
    uint32_t value = 0;
    const int32_t size = w.WatchSize > 4 ? 4 : w.WatchSize;
    for (int32_t i = 0; i < size; i++)
    {
        // Worked out in 64 bits, so an address below 0x7E0000 turns negative and fails the range
        // test instead of wrapping.
        const int64_t at = static_cast<int64_t>(w.WatchAddress) - 0x7E0000 + i;
        const uint8_t byte = (at >= 0 && at < kWatchMemoryBytes) ? WatchMemory[at] : 0;
        value |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return value;
}

void DrawWatches()
{
    char text[96];
    // The first inactive entry ends the list, so active watches after a gap are not shown.
    for (int i = 0; i < 16 && Watches[i].WatchActive; i++)
    {
        const WatchEntry& w = Watches[i];
        // The name field may fill its array without a terminator, hence the copy with one byte
        // more.
        char name[sizeof w.WatchName + 1];
        std::memcpy(name, w.WatchName, sizeof w.WatchName);
        name[sizeof w.WatchName] = '\0';
        const uint32_t v = w.WatchSize < 1 ? 0 : WatchValue(w);
        if (w.WatchFormat == 3)
            std::snprintf(text, sizeof text, "%s,%dx = %X", name, static_cast<int>(w.WatchSize), v);
        else if (w.WatchFormat == 1)
            std::snprintf(text, sizeof text, "%s,%du = %u", name, static_cast<int>(w.WatchSize), v);
        else
        {
            // Sizes 1 to 3 need their sign extended to 32 bits; three bytes have no integer type,
            // so 2^24 is subtracted: 0xFFFFFE becomes -2. Size 4 is already complete.
            int32_t s = static_cast<int32_t>(v);
            if (w.WatchSize == 3 && v >= 0x800000)
                s = static_cast<int32_t>(v) - 0x1000000;
            else if (w.WatchSize == 2)
                s = static_cast<int16_t>(v);
            else if (w.WatchSize == 1)
                s = static_cast<int8_t>(v);
            std::snprintf(text, sizeof text, "%s,%ds = %d", name, static_cast<int>(w.WatchSize), s);
        }
        DrawText(text, i + 6, 1);
    }
}

// Low byte first and signed: the bytes FF FF read as -1.
int16_t Word(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// A joypad line: the 15 buttons in display order over characters 6 to 20.
void JoypadLine(char* text, size_t size, int port, int pad)
{
    // The blanks after the colon must reach past character 20: the loop below overwrites
    // characters in place and adds no terminator.
    std::snprintf(text, size, "#%d %d:                  ", port, pad);
    const uint16_t buttons = Kq7GetJoypadState(pad);
    for (int i = 0; i < 15 && 6 + i < static_cast<int>(size) - 1; i++)
    {
        const int letter = ButtonLetterOrder[i];
        text[6 + i] = (buttons & (1u << (letter + 1))) ? ButtonLetters[letter] : ' ';
    }
}

// `line` runs on across both ports and moves only when a line is drawn, so port 0 is at the bottom
// and a multitap takes one line per connected pad.
void DrawControllers()
{
    int line = 1;
    char text[96];
    for (int port = 0; port < 2; port++)
    {
        const ControllerQuery q = Kq7QueryController(port);
        switch (q.Type)
        {
        case kAttachJoypad:
            JoypadLine(text, sizeof text, port, q.Ids[0]);
            DrawText(text, line++, 1);
            break;
        case kAttachMultitap:
            for (int id : q.Ids)
                if (id != -1)
                {
                    JoypadLine(text, sizeof text, port, id);
                    DrawText(text, line++, 1);
                }
            break;
        case kAttachMouse:
        {
            uint8_t s[5] = {};
            Kq7GetMouseState(port, s);
            std::snprintf(text, sizeof text, "#%d %d: (%03d,%03d) %c%c", port, q.Ids[0], Word(s), Word(s + 2),
                          (s[4] & 0x40) ? 'L' : ' ', (s[4] & 0x80) ? 'R' : ' ');
            DrawText(text, line++, 1);
            break;
        }
        case kAttachSuperScope:
        {
            uint8_t s[6] = {};
            Kq7GetScopeState(port, s);
            std::snprintf(text, sizeof text, "#%d %d: (%03d,%03d) %c%c%c%c", port, q.Ids[0], Word(s), Word(s + 2),
                          (s[4] & 0x80) ? 'F' : ' ', (s[4] & 0x40) ? 'C' : ' ', (s[4] & 0x20) ? 'T' : ' ',
                          (s[4] & 0x10) ? 'P' : ' ');
            DrawText(text, line++, 1);
            break;
        }
        case kAttachJustifier:
        {
            // Two positions interleaved: the first has its coordinates at bytes 0 and 4, the
            // second at 2 and 6. Bytes 8 to 10 form one flag word whose upper two bytes are the
            // 'O' mark of the first and the second.
            uint8_t s[11] = {};
            Kq7GetJustifierState(port, s);
            const uint32_t flags = s[8] | s[9] << 8 | s[10] << 16;
            std::snprintf(text, sizeof text, "#%d %d: (%03d,%03d) %c%c%c / (%03d,%03d) %c%c%c", port, q.Ids[0],
                          Word(s), Word(s + 4), (flags & 0x80) ? 'T' : ' ', (flags & 0x20) ? 'S' : ' ',
                          (flags & 0xFF00) ? 'O' : ' ', Word(s + 2), Word(s + 6), (flags & 0x40) ? 'T' : ' ',
                          (flags & 0x10) ? 'S' : ' ', (flags & 0xFF0000) ? 'O' : ' ');
            DrawText(text, line++, 1);
            break;
        }
        default:
            std::snprintf(text, sizeof text, "#%d -", port);
            DrawText(text, line++, 1);
            break;
        }
    }
}

} // namespace

// The meter's only source of time, in whole seconds.
OverlayClock Kq7OverlayClock = WallClockSeconds;

// Clears Started too, so the next drawing sets a new starting point and shows 0 until the second
// changes.
void Kq7ResetFrameRateMeter() { FrameRateMeter = {}; }

void Kq7DrawGlyph(uint16_t* dest, uint8_t ch)
{
    // Where dest lies in the screen buffer; a pointer outside it draws nothing.
    const uint16_t* screen = DrawContext.ScreenBuffer;
    const uint32_t rowPixels = DrawContext.RowPixels;
    if (!screen || !dest || rowPixels == 0)
        return;
    const uintptr_t from = reinterpret_cast<uintptr_t>(screen);
    const uintptr_t at = reinterpret_cast<uintptr_t>(dest);
    // Compared as integers because dest may point into unrelated memory, where pointer subtraction
    // has no defined result.
    if (at < from || (at - from) / sizeof(uint16_t) >= static_cast<uintptr_t>(rowPixels) * kBufferRows)
        return;
    const uintptr_t index = (at - from) / sizeof(uint16_t);
    // Recovering row and column lets a glyph at the right edge be clipped instead of running on
    // into the next row: with 512 pixels a row, index 1034 is column 10 of row 2.
    DrawGlyphAt(static_cast<int32_t>(index % rowPixels), static_cast<int32_t>(index / rowPixels), ch);
}

void Kq7DrawTextLine(const char* text, int32_t line, int32_t x, int32_t wrap)
{
    if (!text || !*text || !DrawContext.ScreenBuffer)
        return;
    if (line < 1)
        line = 1;
    const Frame f = Frame::Current();
    const int32_t rowLength = static_cast<int32_t>(VideoState.FrameWidth) / kGlyphAdvance;
    int32_t y = static_cast<int32_t>(VideoState.FrameHeight) - kTextRowHeight * line;
    int32_t column = x;
    int32_t count = 0;
    // Read as unsigned, so that bytes from 128 up are not negative and taken for control
    // characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    {
        // A full row or a control character breaks the line, or ends the text without wrap. When
        // both meet, as with a newline right after a full row, there is still one break.
        if (count >= rowLength || *p < 32)
        {
            if (!wrap)
                return;
            column = x;
            y += kTextRowHeight;
            count = 0;
            if (y >= f.Height)
                return;
            // The control character is used up by the break, while a printable one goes on to be
            // drawn first in the new row.
            if (*p < 32)
                continue;
        }
        DrawGlyphAt(column, y, *p);
        column += kGlyphAdvance;
        count++;
    }
}

void Kq7DrawStatusOverlay()
{
    if (!DrawContext.ScreenBuffer)
        return;
    if (Settings.ShowFPS)
        DrawFrameRate();
    if (Settings.ShowWatches)
        DrawWatches();
    if (Settings.ShowButtons)
        DrawControllers();
    if (Settings.ShowMovieFrame && Kq7IsMovieActive())
    {
        // The movie code's text, bounded by its field.
        char text[sizeof DrawContext.MovieFrameText + 1];
        std::memcpy(text, DrawContext.MovieFrameText, sizeof DrawContext.MovieFrameText);
        text[sizeof DrawContext.MovieFrameText] = '\0';
        DrawText(text, 1, 1);
    }
    if (DrawContext.InfoText && *DrawContext.InfoText)
        Kq7DrawTextLine(DrawContext.InfoText, 5, 1, 1);
}

// Keeps its own copy, cut to 511 characters, so the caller's buffer need not outlive the call. A
// null text removes the current one; with InfoTextFrames at 0 the call changes nothing, not even a
// text already set.
void Kq7SetInfoText(const char* text)
{
    if (Settings.InfoTextFrames == 0)
        return;
    if (text)
    {
        const size_t n = strnlen(text, kInfoTextChars);
        std::memcpy(InfoTextCopy, text, n);
        InfoTextCopy[n] = '\0';
        DrawContext.InfoText = InfoTextCopy;
    }
    else
        DrawContext.InfoText = nullptr;
    DrawContext.InfoTextTimeout = Settings.InfoTextFrames;
    if (Settings.Paused)
        HJFrameFinished(static_cast<int>(VideoState.FrameWidth), static_cast<int>(VideoState.FrameHeight));
}

const char* Kq7FindCrosshairPicture(uint32_t index)
{
    // Index 0 and out-of-range indexes give null, which Kq7PlotCrosshair accepts and draws nothing
    // for.
    if (index >= static_cast<uint32_t>(kCrosshairSlots) || index == 0 || index > 16)
        return nullptr;
    return CrosshairPictures[index].data();
}

// Puts picture cell (7, 7) on (x, y), given in unscaled pixels. A colour of 0 leaves its cells
// undrawn; otherwise the low four bits select the colour and bit 4 blends it half and half with
// the screen, so opaque black is 1 and not 0.
void Kq7PlotCrosshair(const char* picture, int foreground, int background, int x, int y)
{
    uint16_t* screen = DrawContext.ScreenBuffer;
    if (!picture || !screen)
        return;
    const SVideoState& v = VideoState;
    const int32_t hScale = v.WidePixels ? 2 : 1;
    const int32_t vScale = v.TallPixels ? 2 : 1;
    // The top-left corner, in 16 bits.
    int32_t left = static_cast<int16_t>(static_cast<uint16_t>(x - 7));
    int32_t top = static_cast<int16_t>(static_cast<uint16_t>(y - 7));
    // Scaled after the offset of 7 is taken, so the centre stays put: at double width x = 100
    // gives left 186, and cell 7 covers columns 200 and 201.
    left *= hScale;
    top *= vScale;
    int32_t widthLimit = v.WidePixels ? 512 : 256;
    int32_t heightLimit = static_cast<int32_t>(PPU.ScreenHeight) * vScale;
    // The buffer's own bounds.
    if (widthLimit > static_cast<int32_t>(DrawContext.RowPixels))
        widthLimit = static_cast<int32_t>(DrawContext.RowPixels);
    if (heightLimit > static_cast<int32_t>(kBufferRows))
        heightLimit = static_cast<int32_t>(kBufferRows);
    const uint16_t fg = CrosshairColours[foreground & 15];
    const uint16_t bg = CrosshairColours[background & 15];
    const bool fgHalf = (foreground & 0x10) != 0;
    const bool bgHalf = (background & 0x10) != 0;
    const int32_t rows = kCrosshairSide * vScale;
    const int32_t columns = kCrosshairSide * hScale;
    for (int32_t r = 0; r < rows; r++)
    {
        const int32_t yy = top + r;
        if (yy < 0)
            continue;
        if (yy >= heightLimit)
            break;
        uint16_t* line = screen + static_cast<size_t>(yy) * DrawContext.RowPixels;
        const char* pictureRow = picture + (r / vScale) * kCrosshairSide;
        for (int32_t c = 0; c < columns; c++)
        {
            const int32_t xx = left + c;
            if (xx < 0)
                continue;
            if (xx >= widthLimit)
                break;
            const char ch = pictureRow[c / hScale];
            uint16_t colour;
            bool half;
            if (ch == '#' && foreground != 0)
            {
                colour = fg;
                half = fgHalf;
            }
            else if (ch == '.' && background != 0)
            {
                colour = bg;
                half = bgHalf;
            }
            else
                continue;
            const uint16_t screenPixel = line[xx];
            // Averages the three 5-bit channels at once. Clearing each channel's lowest bit keeps
            // the shift from spilling into the neighbour; the last term gives back the 1 lost when
            // both low bits were set: 5 and 3 give (4 + 2) / 2 + 1 = 4.
            line[xx] = half ? static_cast<uint16_t>((((screenPixel & 0xFBDE) + (colour & 0xFBDE)) >> 1) +
                                                    (screenPixel & colour & 0x0421))
                            : colour;
        }
    }
}
