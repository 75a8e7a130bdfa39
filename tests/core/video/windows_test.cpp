// Clip windows: span lists checked against cases worked by hand and against a pixel-by-pixel model of the
// window registers over random register values.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "core/video/windows.h"

namespace
{

// These tests set the window registers, call Kq7BuildClipSpans() and read back the span lists it
// leaves in VideoState.Clip. The hand-worked cases compare whole lists through SpansOf(), while
// the random test compares each pixel with what PixelFlags() computes from a plain copy of the
// same registers. Inputs come from three places: the PPU window fields, the register shadow at
// $212E, $212F and $2130, and Settings.ClipWindowsOff. All of these are global, so the fixture
// sets a known state before each test, and every change of input needs a new build before the
// lists are read.
constexpr uint8_t kBoth = ClipShowColours | ClipAllowMath;

// A span is half-open: start is drawn, end is not. The bounds are 16 bits wide because a span that
// reaches the right edge ends at 256, which does not fit in a byte.
struct Span
{
    uint16_t start;
    uint16_t end;
    uint8_t flags;
    bool operator==(const Span&) const = default;
};

// Copies the list's three parallel arrays into one vector, so that whole lists compare with ==.
// Entries past SpanCount are not read, so fill bytes left there do not affect a comparison.
std::vector<Span> SpansOf(const ClipSpans& list)
{
    std::vector<Span> spans;
    for (unsigned k = 0; k < list.SpanCount; k++)
        spans.push_back({list.SpanStart[k], list.SpanEnd[k], list.SpanFlags[k]});
    return spans;
}

// GoogleTest finds this function by argument lookup and uses it in failure messages. The cast
// matters because a uint8_t would be streamed as a character.
void PrintTo(const Span& s, std::ostream* os) { *os << "[" << s.start << "," << s.end << ") f" << int(s.flags); }

class ClipWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedShadow_ = Memory.RegisterShadow;
        // Redirects register reads to this fixture's own bytes, which start at zero for each test.
        Memory.RegisterShadow = shadow_.data();
        savedClipOff_ = Settings.ClipWindowsOff;
        Settings.ClipWindowsOff = 0;
        // Both windows empty and enabled nowhere, every target sees the inside, OR logic.
        PPU.Window1Left = PPU.Window2Left = 1;
        // Left 1 with right 0 contains no pixel, since no x satisfies 1 <= x <= 0. A test that
        // sets up one window therefore need not care about the other.
        PPU.Window1Right = PPU.Window2Right = 0;
        // Targets 0 to 4 are the layers, with bit t of $212E and $212F belonging to target t.
        // Target 5 is the colour window.
        for (int t = 0; t < 6; t++)
        {
            PPU.ClipWindow1Enable[t] = PPU.ClipWindow2Enable[t] = 0;
            PPU.ClipWindow1Inside[t] = PPU.ClipWindow2Inside[t] = 1;
            PPU.ClipWindowOverlapLogic[t] = 0;
        }
        // Stale lists must not survive a build.
        std::memset(&VideoState.Clip, 0xA5, sizeof VideoState.Clip);
    }
    // The shadow pointer has to be put back, because shadow_ is destroyed with the fixture and
    // Memory would otherwise keep pointing at freed storage.
    void TearDown() override
    {
        Memory.RegisterShadow = savedShadow_;
        Settings.ClipWindowsOff = savedClipOff_;
    }

    void SetRegister(uint16_t address, uint8_t value) { shadow_[address] = value; }
    // Both bounds are inclusive, so Window1(20, 40) covers 21 pixels and its span ends at 41. A
    // left above the right means an empty window.
    static void Window1(uint8_t left, uint8_t right)
    {
        PPU.Window1Left = left;
        PPU.Window1Right = right;
    }
    static void Window2(uint8_t left, uint8_t right)
    {
        PPU.Window2Left = left;
        PPU.Window2Right = right;
    }
    // The first index of Clip is the screen, 0 for main and 1 for sub; the second is the target.
    static std::vector<Span> Main(int target) { return SpansOf(VideoState.Clip[0][target]); }
    static std::vector<Span> Sub(int target) { return SpansOf(VideoState.Clip[1][target]); }

  private:
    // Indexed by the full register address rather than by an offset, so the size must exceed
    // 0x2130.
    std::vector<uint8_t> shadow_ = std::vector<uint8_t>(CMemory::kRegisterShadowSize, 0);
    uint8_t* savedShadow_ = nullptr;
    uint8_t savedClipOff_ = 0;
};

TEST(SpanMaskTable, BitsOfTheSpansWithinFiveSpans)
{
    // SpanMask[s][c] has c consecutive bits set from bit s upwards, and is 0 when s + c goes past
    // 5. Row 0 thus grows up to 0x1F for five spans and falls back to 0 for six, while row 4 has
    // room for one span only.
    const uint8_t row0[7] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x00};
    const uint8_t row4[7] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int c = 0; c < 7; c++)
    {
        EXPECT_EQ(SpanMask[0][c], row0[c]) << c;
        EXPECT_EQ(SpanMask[4][c], row4[c]) << c;
    }
    // Three spans from span 2 are bits 2, 3 and 4: 0x04 + 0x08 + 0x10 = 0x1C.
    EXPECT_EQ(SpanMask[2][3], 0x1C);
    EXPECT_EQ(SpanMask[1][4], 0x1E);
    EXPECT_EQ(SpanMask[2][4], 0x00); // would reach span 5
    EXPECT_EQ(SpanMask[3][6], 0x00);
}

TEST_F(ClipWindows, NoWindowGivesOneWholeSpanEverywhere)
{
    Kq7BuildClipSpans();
    for (int t = 0; t < 6; t++)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(Main(t), (std::vector<Span>{{0, 256, kBoth}}));
        EXPECT_EQ(Sub(t), (std::vector<Span>{{0, 256, kBoth}}));
    }
}

// BG1 masked on the main screen by window 1 alone, from left to right, inside or outside.
TEST_F(ClipWindows, SingleWindowEdges)
{
    struct Case
    {
        uint8_t left, right, inside;
        std::vector<Span> bg1;
    };
    const Case cases[] = {
        {0, 255, 1, {}},                // covers the line: nothing left
        {0, 255, 0, {{0, 256, kBoth}}}, // its outside is empty
        {10, 5, 1, {{0, 256, kBoth}}},  // empty window
        {10, 5, 0, {}},                 // inverted empty window covers the line
        {0, 9, 1, {{10, 256, kBoth}}},
        {246, 255, 1, {{0, 246, kBoth}}},
        {20, 20, 1, {{0, 20, kBoth}, {21, 256, kBoth}}},
        {20, 40, 0, {{20, 41, kBoth}}},
    };
    // Masking needs both settings: bit 0 of $212E lets windows hide BG1 on the main screen, and
    // the enable field says which window takes part. With either one at 0 the line would stay
    // whole.
    SetRegister(0x212E, 0x01);
    PPU.ClipWindow1Enable[0] = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.left) << ".." << int(c.right) << " inside " << int(c.inside));
        Window1(c.left, c.right);
        PPU.ClipWindow1Inside[0] = c.inside;
        Kq7BuildClipSpans();
        EXPECT_EQ(Main(0), c.bg1);
        // Not masked on the sub-screen, untouched elsewhere.
        EXPECT_EQ(Sub(0), (std::vector<Span>{{0, 256, kBoth}}));
        EXPECT_EQ(Main(1), (std::vector<Span>{{0, 256, kBoth}}));
    }
}

TEST_F(ClipWindows, OverlapLogicOfTwoWindows)
{
    // Points 0, 20, 30, 41, 61, 256: five spans.
    struct Case
    {
        uint8_t logic;
        std::vector<Span> bg2;
    };
    const Case cases[] = {
        {0, {{0, 20, kBoth}, {61, 256, kBoth}}},                  // spans 1-3 masked
        {1, {{0, 30, kBoth}, {41, 256, kBoth}}},                  // span 2
        {2, {{0, 20, kBoth}, {30, 41, kBoth}, {61, 256, kBoth}}}, // spans 1 and 3
        {3, {{20, 30, kBoth}, {41, 61, kBoth}}},                  // spans 0, 2 and 4
    };
    // The cut points are each left bound and each right bound plus one: 20 and 41 from window 1,
    // 30 and 61 from window 2. Spans 0 to 4 are then 0-20, 20-30, 30-41, 41-61 and 61-256.
    Window1(20, 40);
    Window2(30, 60);
    PPU.ClipWindow1Enable[1] = PPU.ClipWindow2Enable[1] = 1;
    // Bit 1 of $212F masks BG2 on the sub-screen only, so the main-screen list must stay whole
    // under all four logics.
    SetRegister(0x212F, 0x02);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.logic));
        PPU.ClipWindowOverlapLogic[1] = c.logic;
        Kq7BuildClipSpans();
        EXPECT_EQ(Main(1), (std::vector<Span>{{0, 256, kBoth}}));
        EXPECT_EQ(Sub(1), c.bg2);
    }
}

TEST_F(ClipWindows, EqualWindowsAddNoPointTwice)
{
    // The colour window clips colours outside it: three spans with two flag values, none empty.
    Window1(20, 40);
    Window2(20, 40);
    PPU.ClipWindow1Enable[5] = PPU.ClipWindow2Enable[5] = 1;
    PPU.ClipWindowOverlapLogic[5] = 2; // XOR: the two equal windows cancel
    SetRegister(0x2130, 0x40);
    Kq7BuildClipSpans();
    // With XOR the colour window is empty, so the whole line lies outside it. $2130 = 0x40
    // blackens the outside, which leaves the maths flag alone, and the pieces with equal flags
    // merge into one span.
    EXPECT_EQ(Main(5), (std::vector<Span>{{0, 256, ClipAllowMath}}));
    PPU.ClipWindowOverlapLogic[5] = 0;
    Kq7BuildClipSpans();
    // With OR the colour window is 20..40. Colours show inside it and are black outside, so
    // neighbouring flags differ and the three spans stay apart.
    EXPECT_EQ(Main(5), (std::vector<Span>{{0, 20, ClipAllowMath}, {20, 41, kBoth}, {41, 256, ClipAllowMath}}));
    // Sub-screen colours are never clipped, so its spans merge.
    EXPECT_EQ(Sub(5), (std::vector<Span>{{0, 256, kBoth}}));
}

TEST_F(ClipWindows, AlwaysBlackAndNoMath)
{
    // Both two-bit fields are 3, meaning "always": the main screen is black everywhere and colour
    // maths is off everywhere.
    SetRegister(0x2130, 0xF0);
    Kq7BuildClipSpans();
    for (int t = 0; t < 5; t++)
    {
        SCOPED_TRACE(t);
        EXPECT_TRUE(Main(t).empty());
        EXPECT_EQ(Sub(t), (std::vector<Span>{{0, 256, ClipShowColours}}));
    }
    // Target 5 keeps its span even with flags 0, whereas the layers drop such spans. The
    // sub-screen lists keep their colours, so they lose just the maths flag.
    EXPECT_EQ(Main(5), (std::vector<Span>{{0, 256, 0}}));
    EXPECT_EQ(Sub(5), (std::vector<Span>{{0, 256, ClipShowColours}}));
}

TEST_F(ClipWindows, ColourWindowSelectsBlackAndMathRegions)
{
    // Colour window = window 1 at 100..199; $2130 bits 7-6 and 5-4 pick never / outside / inside / always.
    Window1(100, 199);
    PPU.ClipWindow1Enable[5] = 1;
    struct Case
    {
        uint8_t cgwsel;
        std::vector<Span> colour;
    };
    // In 0x60, bits 7-6 are 1 (black outside) and bits 5-4 are 2 (no maths inside). Pixels outside
    // 100..199 thus keep only the maths flag, and pixels inside keep only the colour flag.
    const Case cases[] = {
        {0x00, {{0, 256, kBoth}}},
        {0x40, {{0, 100, ClipAllowMath}, {100, 200, kBoth}, {200, 256, ClipAllowMath}}},
        {0x80, {{0, 100, kBoth}, {100, 200, ClipAllowMath}, {200, 256, kBoth}}},
        {0x10, {{0, 100, ClipShowColours}, {100, 200, kBoth}, {200, 256, ClipShowColours}}},
        {0x20, {{0, 100, kBoth}, {100, 200, ClipShowColours}, {200, 256, kBoth}}},
        {0x60, {{0, 100, ClipAllowMath}, {100, 200, ClipShowColours}, {200, 256, ClipAllowMath}}},
        {0x30, {{0, 256, ClipShowColours}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.cgwsel));
        SetRegister(0x2130, c.cgwsel);
        Kq7BuildClipSpans();
        EXPECT_EQ(Main(5), c.colour);
        // The layers carry the same flags where the colour shows, and lose black spans on the main screen.
        std::vector<Span> layer;
        // No layer is masked here, so a layer's list is the colour list without its spans of flags
        // 0.
        for (const Span& s : c.colour)
            if (s.flags != 0)
                layer.push_back(s);
        EXPECT_EQ(Main(0), layer);
    }
}

TEST_F(ClipWindows, ClipWindowsOffIgnoresMaskingButKeepsDroppingEmptyFlags)
{
    Window1(100, 199);
    PPU.ClipWindow1Enable[0] = 1;
    SetRegister(0x212E, 0x01);
    // The setting switches off the hiding of layers by windows, though BG1 is enabled for masking
    // at 100..199.
    Settings.ClipWindowsOff = 1;
    Kq7BuildClipSpans();
    EXPECT_EQ(Main(0), (std::vector<Span>{{0, 256, kBoth}}));

    SetRegister(0x2130, 0xF0); // every main-screen span has flags 0
    Kq7BuildClipSpans();
    // The setting does not touch $2130, so spans that show no colour and allow no maths are still
    // dropped.
    EXPECT_TRUE(Main(0).empty());
    EXPECT_EQ(Sub(0), (std::vector<Span>{{0, 256, ClipShowColours}}));

    SetRegister(0x2130, 0x00);
    Settings.ClipWindowsOff = 0;
    Kq7BuildClipSpans();
    EXPECT_EQ(Main(0), (std::vector<Span>{{0, 100, kBoth}, {200, 256, kBoth}}));
}

// ---- Pixel-by-pixel model ----

struct Registers
{
    uint8_t w1l, w1r, w2l, w2r;
    uint8_t enable1[6], enable2[6], inside1[6], inside2[6], logic[6];
    uint8_t tmw, tsw, cgwsel, clipOff;
};

// Tells whether pixel x lies in the combined window region of target t. With both windows enabled
// the logic field joins them, with one enabled that window decides alone, and with none the region
// is empty, not the whole line.
bool Region(const Registers& r, int t, int x)
{
    // A left bound above the right makes this false for every x, so an empty window needs no
    // special case. Inverted below, it covers the line.
    const bool in1 = r.w1l <= x && x <= r.w1r;
    const bool in2 = r.w2l <= x && x <= r.w2r;
    const bool a = r.inside1[t] ? in1 : !in1;
    const bool b = r.inside2[t] ? in2 : !in2;
    if (r.enable1[t] && r.enable2[t])
    {
        switch (r.logic[t])
        {
        case 0:
            return a || b;
        case 1:
            return a && b;
        case 2:
            return a != b;
        default:
            // Logic 3 is XNOR: pixels in both windows or in neither.
            return a == b;
        }
    }
    if (r.enable1[t])
        return a;
    if (r.enable2[t])
        return b;
    return false;
}

bool Selected(unsigned field, bool inColourWindow)
{
    // The mask matters for the maths field, because cgwsel >> 4 still carries the two upper bits.
    // For 0x40 the shift gives 4, and 4 & 3 is 0, so maths is never prevented.
    switch (field & 3)
    {
    case 0:
        return false;
    case 1:
        return !inColourWindow;
    case 2:
        return inColourWindow;
    default:
        return true;
    }
}

// Flags of pixel x for screen s and target t; -1 where the target is not drawn.
int PixelFlags(const Registers& r, int s, int t, int x)
{
    const bool cw = Region(r, 5, x);
    int flags = (Selected(r.cgwsel >> 6, cw) ? 0 : ClipShowColours) | (Selected(r.cgwsel >> 4, cw) ? 0 : ClipAllowMath);
    // The black regions of $2130 apply to the main screen alone, so the sub-screen gets its colour
    // flag back.
    if (s == 1)
        flags |= ClipShowColours;
    // The colour target returns before the masking test and before flags 0 turn into -1, so it
    // covers all 256 pixels.
    if (t == 5)
        return flags;
    const uint8_t reg = s ? r.tsw : r.tmw;
    if (!r.clipOff && ((reg >> t) & 1) && Region(r, t, x))
        return -1;
    // A layer pixel with no flag left counts as not drawn, and this holds with clipOff set too.
    return flags == 0 ? -1 : flags;
}

uint8_t Edge(std::mt19937& rng)
{
    // Edge values turn up often: 0, 255 and a few shared points.
    static const uint8_t special[] = {0, 1, 254, 255, 20, 40, 41};
    // About one draw in three takes a special value, so equal bounds, touching windows and line
    // edges come up far more often than with uniform bytes.
    if (rng() % 3 == 0)
        return special[rng() % std::size(special)];
    return static_cast<uint8_t>(rng());
}

TEST_F(ClipWindows, MatchesThePixelModelOverRandomRegisters)
{
    // The fixed seed gives the same registers in every run, so a failing round can be repeated.
    // Adding, removing or reordering a draw changes the rounds that follow.
    std::mt19937 rng(0x5EED);
    for (int round = 0; round < 4000; round++)
    {
        Registers r{};
        r.w1l = Edge(rng);
        r.w1r = Edge(rng);
        r.w2l = Edge(rng);
        r.w2r = Edge(rng);
        for (int t = 0; t < 6; t++)
        {
            r.enable1[t] = rng() & 1;
            r.enable2[t] = rng() & 1;
            r.inside1[t] = rng() & 1;
            r.inside2[t] = rng() & 1;
            r.logic[t] = rng() & 3;
        }
        r.tmw = static_cast<uint8_t>(rng());
        r.tsw = static_cast<uint8_t>(rng());
        r.cgwsel = static_cast<uint8_t>(rng());
        r.clipOff = rng() % 8 == 0;

        // From here the same values go to the real inputs, while r stays as the model's copy. A
        // field set on one side only would show up as a false mismatch.
        Window1(r.w1l, r.w1r);
        Window2(r.w2l, r.w2r);
        for (int t = 0; t < 6; t++)
        {
            PPU.ClipWindow1Enable[t] = r.enable1[t];
            PPU.ClipWindow2Enable[t] = r.enable2[t];
            PPU.ClipWindow1Inside[t] = r.inside1[t];
            PPU.ClipWindow2Inside[t] = r.inside2[t];
            PPU.ClipWindowOverlapLogic[t] = r.logic[t];
        }
        SetRegister(0x212E, r.tmw);
        SetRegister(0x212F, r.tsw);
        SetRegister(0x2130, r.cgwsel);
        Settings.ClipWindowsOff = r.clipOff;
        Kq7BuildClipSpans();

        for (int s = 0; s < 2; s++)
            for (int t = 0; t < 6; t++)
            {
                const ClipSpans& list = VideoState.Clip[s][t];
                const std::string where = "round " + std::to_string(round) + " screen " + std::to_string(s) +
                                          " target " + std::to_string(t);
                // Checked before the loop, since a bad count would send the reads below past the
                // valid entries.
                ASSERT_LE(list.SpanCount, 6) << where;
                int covered[256];
                // -1 marks a pixel that no span covers. It has to differ from 0, which is a valid
                // flag value for target 5.
                std::fill(std::begin(covered), std::end(covered), -1);
                for (unsigned k = 0; k < list.SpanCount; k++)
                {
                    ASSERT_LT(list.SpanStart[k], list.SpanEnd[k]) << where;
                    // Keeps the writes to covered[] below within its 256 entries.
                    ASSERT_LE(list.SpanEnd[k], 256) << where;
                    if (k > 0)
                    {
                        ASSERT_LE(list.SpanEnd[k - 1], list.SpanStart[k]) << where;
                        // Touching neighbours with equal flags are merged.
                        ASSERT_FALSE(list.SpanEnd[k - 1] == list.SpanStart[k] &&
                                     list.SpanFlags[k - 1] == list.SpanFlags[k])
                            << where;
                    }
                    if (t < 5)
                    {
                        // Target 5 is exempt because its spans may carry flags 0.
                        ASSERT_NE(list.SpanFlags[k], 0) << where;
                    }
                    for (unsigned x = list.SpanStart[k]; x < list.SpanEnd[k]; x++)
                        covered[x] = list.SpanFlags[k];
                }
                // Comparing all 256 pixels catches gaps as well as wrong flags, while the checks
                // above catch overlaps and unmerged neighbours that this array cannot show.
                for (int x = 0; x < 256; x++)
                    ASSERT_EQ(covered[x], PixelFlags(r, s, t, x)) << where << " x " << x;
            }
    }
}

} // namespace
