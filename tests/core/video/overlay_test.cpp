// On-screen text and crosshairs: the font's cells, where each overlay item lands (checked against the same
// text drawn by Kq7DrawTextLine), wrapping and clipping, the info text's copy and life, and the crosshairs'
// clipping, colours and scaling.
#include <string>

#include "core/controls.h"
#include "core/video/overlay.h"
#include "tests/core/video/frame_hooks.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

constexpr uint16_t kPaper = 0x1111; // what the screen holds before drawing
constexpr uint16_t kInk = 0x7FFF;

int64_t ClockNow = 0;
int64_t TestClock() { return ClockNow; }

class Overlay : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        VideoState.FrameWidth = 256;
        VideoState.FrameHeight = 224;
        VideoState.WidePixels = VideoState.TallPixels = 0;
        PPU.ScreenHeight = 224;
        Settings.TextColour = kInk;
        Settings.InfoTextFrames = 120;
        Memory.FramesPerSecond = 60;
        DrawContext.InfoText = nullptr;
        std::fill(screen.begin(), screen.end(), kPaper);
        Kq7OverlayClock = TestClock;
        Kq7ResetFrameRateMeter();
        for (WatchEntry& w : Watches)
            w = WatchEntry{};
        std::memset(WatchMemory, 0, sizeof WatchMemory);
        Hooks.Start();
    }

    void TearDown() override
    {
        Kq7OverlayClock = nullptr;
        Hooks = FrameHookLog{};
        Render::TearDown();
    }

    // The screen as drawing `texts` (text, line, x; no wrapping) on paper leaves it.
    std::vector<uint16_t> Expected(const std::vector<std::tuple<std::string, int, int>>& texts)
    {
        std::vector<uint16_t> saved = screen;
        std::fill(screen.begin(), screen.end(), kPaper);
        for (const auto& [text, line, x] : texts)
            Kq7DrawTextLine(text.c_str(), line, x, 0);
        std::vector<uint16_t> result = screen;
        screen = saved;
        return result;
    }

    // The first difference between the screen and `expected`, as "x,y", or "" when they are equal.
    std::string Difference(const std::vector<uint16_t>& expected) const
    {
        for (size_t i = 0; i < screen.size(); i++)
            if (screen[i] != expected[i])
                return std::to_string(i % kRow) + "," + std::to_string(i / kRow);
        return "";
    }

    size_t Changed(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
    {
        size_t n = 0;
        for (uint32_t y = y0; y < y1; y++)
            for (uint32_t x = x0; x < x1; x++)
                n += screen[y * kRow + x] != kPaper;
        return n;
    }
};

// The 8 x 9 cell of a character as 9 strings of 8.
std::vector<std::string> Cell(unsigned ch)
{
    std::vector<std::string> rows;
    for (int r = 0; r < 9; r++)
        rows.emplace_back(OverlayFont[9 * ((ch - 32) / 16) + r].data() + 8 * (ch & 15), 8);
    return rows;
}

TEST(OverlayFontTest, ZeroIsTheGivenGlyphAndEveryPrintableCharacterHasOne)
{
    const std::vector<std::string> zero = {"  .     ", " .#.    ", ".#.#.   ", ".#.#.   ", ".#.#.   ",
                                           ".#.#.   ", " .#.    ", "  .     ", "        "};
    EXPECT_EQ(Cell('0'), zero);
    for (unsigned ch = 32; ch < 256; ch++)
    {
        const std::vector<std::string> cell = Cell(ch);
        const bool printable = (ch >= 33 && ch <= 126) || (ch >= 161 && ch <= 223);
        int ink = 0;
        for (int r = 0; r < 9; r++)
            for (int c = 0; c < 8; c++)
            {
                const char p = cell[r][c];
                ASSERT_TRUE(p == '#' || p == '.' || p == ' ') << ch;
                if (p == '#')
                {
                    ink++;
                    EXPECT_TRUE(r >= 1 && r <= 7 && c >= 1 && c <= 5) << "ink of " << ch << " at " << r << "," << c;
                }
                // The outline is exactly what touches the ink across or down.
                auto inkAt = [&](int rr, int cc) { return rr >= 0 && rr < 9 && cc >= 0 && cc < 8 && cell[rr][cc] == '#'; };
                const bool touches = inkAt(r - 1, c) || inkAt(r + 1, c) || inkAt(r, c - 1) || inkAt(r, c + 1);
                if (p != '#')
                {
                    EXPECT_EQ(p == '.', touches) << ch << " at " << r << "," << c;
                }
            }
        EXPECT_EQ(ink > 0, printable) << ch;
    }
}

TEST_F(Overlay, FrameRateIsRightAlignedAboveTheDrawnCount)
{
    Settings.ShowFPS = 1;
    VideoState.FramesDrawnLastSecond = 58;
    ClockNow = 100;
    VideoState.FramesEmulated = 1000;
    Kq7DrawStatusOverlay(); // the first drawing takes the meter's first second
    EXPECT_EQ(Difference(Expected({{"0 fps", 2, 256 - 35 - 1}, {"58/60", 1, 220}})), "");

    // Two seconds and 120 frames later: 60 a second; "60 fps" is six characters, from column 213.
    std::fill(screen.begin(), screen.end(), kPaper);
    ClockNow = 102;
    VideoState.FramesEmulated = 1120;
    Kq7DrawStatusOverlay();
    EXPECT_EQ(Difference(Expected({{"60 fps", 2, 213}, {"58/60", 1, 220}})), "");

    // Within the same second the rate is not measured again; a count that did not grow keeps it.
    for (const auto& [second, frames] : {std::pair<int64_t, uint32_t>{102, 1400}, {103, 1100}})
    {
        std::fill(screen.begin(), screen.end(), kPaper);
        ClockNow = second;
        VideoState.FramesEmulated = frames;
        Kq7DrawStatusOverlay();
        EXPECT_EQ(Difference(Expected({{"60 fps", 2, 213}, {"58/60", 1, 220}})), "") << second;
    }
}

TEST_F(Overlay, TextLinesWrapStopAndClip)
{
    struct Case
    {
        std::string text;
        int line, x, wrap;
        std::vector<std::tuple<std::string, int, int>> drawn;
    };
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    const std::string long200 = std::string(36, 'a') + std::string(36, 'b') + std::string(36, 'c') +
                                std::string(36, 'd') + std::string(36, 'e') + std::string(20, 'f');
    for (const Case& c : {
             Case{forty, 5, 1, 1, {{forty.substr(0, 36), 5, 1}, {forty.substr(36), 4, 1}}},
             Case{forty, 5, 1, 0, {{forty.substr(0, 36), 5, 1}}},
             Case{long200, 5, 1, 1,
                  {{long200.substr(0, 36), 5, 1},
                   {long200.substr(36, 36), 4, 1},
                   {long200.substr(72, 36), 3, 1},
                   {long200.substr(108, 36), 2, 1},
                   {long200.substr(144, 36), 1, 1}}},
             Case{"AB\nCD", 5, 1, 0, {{"AB", 5, 1}}},
             Case{"AB\nCD", 5, 1, 1, {{"AB", 5, 1}, {"CD", 4, 1}}},
             Case{"line", 0, 3, 0, {{"line", 1, 3}}},
             Case{"", 3, 1, 1, {}},
         })
    {
        std::fill(screen.begin(), screen.end(), kPaper);
        Kq7DrawTextLine(c.text.c_str(), c.line, c.x, c.wrap);
        EXPECT_EQ(Difference(Expected(c.drawn)), "") << c.text << " line " << c.line << " wrap " << c.wrap;
    }

    // Glyphs are cut at the frame's right edge and top; the rest of the buffer row stays as it was.
    std::fill(screen.begin(), screen.end(), kPaper);
    Kq7DrawTextLine("WXYZ", 1, 240, 0);
    Kq7DrawTextLine("top", 25, 1, 0); // its first row lies above the picture
    EXPECT_GT(Changed(240, 215, 256, 224), 0u);
    EXPECT_EQ(Changed(256, 0, kRow, 478), 0u);
    EXPECT_GT(Changed(0, 0, 30, 4), 0u);
    // A glyph given a place outside the screen buffer draws nothing.
    std::vector<uint16_t> before = screen;
    Kq7DrawGlyph(DrawContext.ScreenBuffer + kRow * 478, 'A');
    Kq7DrawGlyph(nullptr, 'A');
    EXPECT_EQ(screen, before);
}

TEST_F(Overlay, InfoTextIsACopyShownOnLineFiveUntilItsTimeRunsOut)
{
    char text[8] = "SAVED";
    Kq7SetInfoText(text);
    std::strcpy(text, "XXXXX"); // the caller's buffer changes; the shown text does not
    Kq7DrawStatusOverlay();
    EXPECT_EQ(Difference(Expected({{"SAVED", 5, 1}})), "");
    EXPECT_EQ(DrawContext.InfoTextTimeout, 120u);

    // With no frames to show it for, a new text changes nothing.
    Settings.InfoTextFrames = 0;
    Kq7SetInfoText("other");
    EXPECT_STREQ(DrawContext.InfoText, "SAVED");

    // A long text is kept up to 511 characters.
    Settings.InfoTextFrames = 5;
    const std::string long600(600, 'q');
    Kq7SetInfoText(long600.c_str());
    EXPECT_EQ(std::string(DrawContext.InfoText), long600.substr(0, 511));
    EXPECT_EQ(DrawContext.InfoTextTimeout, 5u);

    // While paused the frame is handed over again at once.
    EXPECT_TRUE(Hooks.calls.empty());
    Settings.Paused = 1;
    Kq7SetInfoText("paused");
    EXPECT_EQ(Hooks.calls, std::vector<std::string>{"finished 256x224"});
    Settings.Paused = 0;
}

TEST_F(Overlay, WatchesShowTheirValuesInTheirFormats)
{
    Settings.ShowWatches = 1;
    Watches[0] = WatchEntry{1, 2, 3, 0x7E0010, "hp"};
    Watches[1] = WatchEntry{1, 1, 0, 0x7E0020, "d"};
    Watches[2] = WatchEntry{1, 3, 2, 0x7E0030, "s3"};
    Watches[3] = WatchEntry{1, 4, 1, 0x7FFFFE, "edge"}; // two bytes inside the memory, two past it
    Watches[4] = WatchEntry{0, 1, 1, 0x7E0010, "off"};  // ends the list
    Watches[5] = WatchEntry{1, 1, 1, 0x7E0010, "never"};
    WatchMemory[0x10] = 0x34;
    WatchMemory[0x11] = 0x12;
    WatchMemory[0x20] = 0xFF;
    WatchMemory[0x30] = 0x00;
    WatchMemory[0x31] = 0x00;
    WatchMemory[0x32] = 0x80;
    WatchMemory[0x1FFFE] = 0x01;
    WatchMemory[0x1FFFF] = 0x02;
    Kq7DrawStatusOverlay();
    EXPECT_EQ(Difference(Expected({{"hp,2x = 1234", 6, 1},
                                   {"d,1s = -1", 7, 1},
                                   {"s3,3s = -8388608", 8, 1},
                                   {"edge,4u = 513", 9, 1}})),
              "");
}

TEST_F(Overlay, ControllerLinesShowEachPortsDevice)
{
    Settings.ShowButtons = 1;
    Kq7ResetControllerPorts();
    Kq7AttachController(0, kAttachJoypad, 0, 0, 0, 0);
    Kq7AttachController(1, kAttachNone, 0, 0, 0, 0);
    Kq7SetJoypadState(0, 0x0200 | 0x0080 | 0x1000); // left, A, Start
    Kq7DrawStatusOverlay();
    // Positions 6-20: < ^ > v 0 A B Y X 1 L R 2 S s.
    std::string pad = "#0 0:                  ";
    pad[6] = '<';
    pad[11] = 'A';
    pad[19] = 'S';
    EXPECT_EQ(Difference(Expected({{pad, 1, 1}, {"#1 -", 2, 1}})), "");
}

TEST_F(Overlay, TheMovieFrameTextIsBoundedByItsField)
{
    Settings.ShowMovieFrame = 1;
    std::memset(DrawContext.MovieFrameText, 'M', sizeof DrawContext.MovieFrameText); // no end mark
    Kq7DrawStatusOverlay();
    EXPECT_EQ(Difference(Expected({})), ""); // no movie: nothing
    Hooks.movieActive = true;
    Kq7DrawStatusOverlay();
    EXPECT_EQ(Difference(Expected({{std::string(36, 'M'), 1, 1}})), "");
}

TEST_F(Overlay, CrosshairsAreClippedToTheScreen)
{
    const char* plus = Kq7FindCrosshairPicture(3); // lines across the whole picture through its centre
    ASSERT_NE(plus, nullptr);
    Kq7PlotCrosshair(plus, 5, 0, 3, 100);
    // Picture columns 0-3 would lie left of the screen: the arm covers x 0-10 of row 100.
    for (uint32_t x = 0; x < 14; x++)
        EXPECT_EQ(screen[100 * kRow + x], x <= 10 ? 0x7FFF : kPaper) << x;
    // At y 220 the rows from 224 down are not drawn.
    std::fill(screen.begin(), screen.end(), kPaper);
    Kq7PlotCrosshair(plus, 5, 0, 50, 220);
    for (uint32_t y = 210; y < 230; y++)
        EXPECT_EQ(screen[y * kRow + 50], y >= 213 && y < 224 ? 0x7FFF : kPaper) << y;

    // Empty slots and indexes past the table have no picture; plotting none draws nothing.
    EXPECT_EQ(Kq7FindCrosshairPicture(0), nullptr);
    EXPECT_EQ(Kq7FindCrosshairPicture(17), nullptr);
    EXPECT_EQ(Kq7FindCrosshairPicture(40), nullptr);
    for (uint32_t slot = 1; slot <= 16; slot++)
        EXPECT_NE(Kq7FindCrosshairPicture(slot), nullptr) << slot;
    std::fill(screen.begin(), screen.end(), kPaper);
    Kq7PlotCrosshair(nullptr, 5, 5, 100, 100);
    EXPECT_EQ(Changed(0, 0, kRow, 478), 0u);
}

TEST_F(Overlay, CrosshairColoursAndHalfTransparency)
{
    const char* dot = Kq7FindCrosshairPicture(1); // foreground at the centre, background right of it
    ASSERT_NE(dot, nullptr);
    struct Case
    {
        int foreground, background;
        uint16_t centre, right;
    };
    const uint16_t grey = 0x4210; // (16, 16, 16)
    for (const Case& c : {
             Case{5, 6, 0x7FFF, 0x7C00},
             Case{0x15, 0, 0x5EF7, grey},      // halfway to white: (16 + 31) / 2 = 23
             Case{0x10, 0x11, 0x2108, 0x2108}, // towards black: 8
             Case{0, 0, grey, grey},
         })
    {
        for (uint32_t i = 0; i < 3; i++)
            screen[50 * kRow + 49 + i] = grey;
        Kq7PlotCrosshair(dot, c.foreground, c.background, 50, 50);
        EXPECT_EQ(screen[50 * kRow + 50], c.centre) << c.foreground;
        EXPECT_EQ(screen[50 * kRow + 51], c.right) << c.background;
        EXPECT_EQ(screen[50 * kRow + 49], grey);
    }
}

TEST_F(Overlay, CrosshairPixelsCoverTwoColumnsWideAndTwoRowsTall)
{
    const char* dot = Kq7FindCrosshairPicture(1);
    VideoState.WidePixels = 1;
    VideoState.TallPixels = 1;
    Kq7PlotCrosshair(dot, 5, 12, 50, 60);
    for (uint32_t y = 119; y < 123; y++)
        for (uint32_t x = 99; x < 105; x++)
        {
            uint16_t expected = kPaper;
            if (y == 120 || y == 121)
                expected = (x == 100 || x == 101) ? 0x7FFF : (x == 102 || x == 103) ? 0x001F : kPaper;
            EXPECT_EQ(screen[y * kRow + x], expected) << x << "," << y;
        }
}

} // namespace
} // namespace video_test
