// Hi-res colour math on whole pictures: a small cartridge (cartridges/hires_colour_math.s, assembled here
// once per setting) shows a BG mode 5 or pseudo hi-res picture with distinct main and sub-screen layers, a
// colour window and the fixed colour; its screenshot must equal, pixel for pixel, the picture computed here
// from the console's rule: the even column of each pair is the sub-screen pixel (the fixed colour where
// the sub-screen has no layer pixel), black where the colour window clips colours to black; the odd one is
// the main-screen pixel with colour math applied.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"

namespace
{

struct Setting
{
    std::string name;
    int mode; // 1 (shown in pseudo hi-res) or 5
    uint8_t setini, cgwsel, cgadsub;
    bool colour0Apart = false; // colour 0 differs from the fixed colour
    uint8_t subScreen = 0x02;  // $212D
};

void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.name;
}

std::vector<Setting> Settings()
{
    // Every operation with the sub-screen or the fixed colour as operand, math on BG1 or the backdrop
    // alone, and the colour window clipping to black or keeping math out.
    struct Math
    {
        const char* name;
        uint8_t cgwsel, cgadsub;
    };
    const Math maths[] = {
        {"plain", 0x00, 0x00},
        {"add", 0x02, 0x21},
        {"add_half", 0x02, 0x61},
        {"add_fixed", 0x00, 0x21},
        {"add_fixed_half", 0x00, 0x61},
        {"subtract", 0x02, 0xA1},
        {"subtract_half", 0x02, 0xE1},
        {"subtract_fixed", 0x00, 0xA1},
        {"subtract_fixed_half", 0x00, 0xE1},
        {"bg1_only", 0x02, 0x41},
        {"backdrop_only", 0x02, 0xE0},
        {"black_inside", 0x82, 0x61},
        {"black_always", 0xC2, 0x21},
        {"math_inside_only", 0x12, 0x61},
        {"black_outside_math_outside_only", 0x62, 0x21},
    };
    std::vector<Setting> settings;
    for (const Math& m : maths)
    {
        settings.push_back({std::string("pseudo_") + m.name, 1, 0x08, m.cgwsel, m.cgadsub});
        settings.push_back({std::string("mode5_") + m.name, 5, 0x00, m.cgwsel, m.cgadsub});
    }
    // Interlaced hi-res: the same picture on 448 rows.
    settings.push_back({"mode5_interlace_add_half", 5, 0x01, 0x02, 0x61});
    settings.push_back({"mode5_interlace_black_inside", 5, 0x01, 0x82, 0xE1});
    // Colour 0 apart from the fixed colour: the main screen's backdrop shows colour 0, the sub-screen's the
    // fixed colour; over a partly transparent sub-screen (BG2 on the top rows) and an empty one.
    for (const Math& m : maths)
        for (const std::string apart :
             {"plain", "add_half", "subtract", "add_fixed_half", "black_inside", "black_outside_math_outside_only"})
            if (apart == m.name)
            {
                settings.push_back({"pseudo_colour0_" + apart, 1, 0x08, m.cgwsel, m.cgadsub, true});
                settings.push_back({"mode5_colour0_" + apart, 5, 0x00, m.cgwsel, m.cgadsub, true});
            }
    settings.push_back({"mode5_interlace_colour0_add_half", 5, 0x01, 0x02, 0x61, true});
    settings.push_back({"pseudo_colour0_no_subscreen_add_half", 1, 0x08, 0x02, 0x61, true, 0x00});
    settings.push_back({"mode5_colour0_no_subscreen_subtract", 5, 0x00, 0x02, 0xA1, true, 0x00});
    settings.push_back({"mode5_interlace_colour0_no_subscreen_black_inside", 5, 0x01, 0x82, 0x21, true, 0x00});
    return settings;
}

struct Colour
{
    int r, g, b;
    bool operator==(const Colour&) const = default;
};

// The cartridge's colours (see the source).
constexpr Colour kFixed{6, 16, 10}; // also colour 0 unless the setting moves it apart
constexpr Colour kColour0Apart{27, 5, 1};
constexpr Colour kBg1Even{21, 3, 7}, kBg1Odd{25, 13, 30};
constexpr Colour kBg2Even{14, 20, 18}, kBg2Odd{10, 28, 2};

// A region field of $2130 (bits 7-6 or 5-4): 0 nowhere, 1 outside the colour window, 2 inside, 3 everywhere.
bool InRegion(int field, bool inside)
{
    return field == 3 || (field == 2 && inside) || (field == 1 && !inside);
}

int Component(const Colour& c, int k)
{
    return k == 0 ? c.r : k == 1 ? c.g : c.b;
}

// The pair of console column x on a line, given whether the sub-screen's BG2 covers it.
std::pair<Colour, Colour> ExpectedPair(const Setting& s, int x, bool subLayer)
{
    // Mode 5 shows the odd pixels of each tile row on the main screen and the even ones on the sub-screen;
    // pseudo hi-res shows every pixel on both.
    const bool even = s.mode == 5 ? false : x % 2 == 0;
    const bool mainLayer = x < 128;
    const Colour main = mainLayer ? (even ? kBg1Even : kBg1Odd) : s.colour0Apart ? kColour0Apart : kFixed;
    // The sub-screen's backdrop is the fixed colour.
    const Colour sub = subLayer ? (s.mode == 5 || x % 2 == 0 ? kBg2Even : kBg2Odd) : kFixed;
    const bool inside = x >= 80 && x <= 207;
    const bool black = InRegion(s.cgwsel >> 6, inside);
    const bool mathWindow = !InRegion((s.cgwsel >> 4) & 3, inside);
    const bool layerMath = (s.cgadsub >> (mainLayer ? 0 : 5)) & 1;

    const Colour evenColumn = black ? Colour{} : sub;
    Colour odd = black ? Colour{} : main;
    if (mathWindow && layerMath)
    {
        const bool subOperand = (s.cgwsel & 0x02) && subLayer;
        const Colour operand = subOperand ? sub : kFixed;
        // Halving: not where colours are clipped, nor where the sub-screen is the operand but shows its
        // backdrop.
        const bool half = (s.cgadsub & 0x40) && !black && (subOperand || !(s.cgwsel & 0x02));
        int v[3];
        for (int k = 0; k < 3; k++)
        {
            const int m = Component(odd, k), o = Component(operand, k);
            v[k] = (s.cgadsub & 0x80) ? std::max(m - o, 0) : m + o;
            v[k] = half ? v[k] / 2 : std::min(v[k], 31);
        }
        odd = Colour{v[0], v[1], v[2]};
    }
    return {evenColumn, odd};
}

Colour PixelAt(const RGBImage& image, uint32_t x, uint32_t y)
{
    const uint8_t* p = image.At(x, y);
    return Colour{p[0] >> 3, p[1] >> 3, p[2] >> 3};
}

bool ExactWidening(const RGBImage& image, uint32_t x, uint32_t y)
{
    const uint8_t* p = image.At(x, y);
    return std::all_of(p, p + 3, [](uint8_t v) { return (v & 7) == (v >> 5); });
}

std::string Describe(const Colour& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

class HiresColourMath : public ::testing::TestWithParam<Setting>
{
  protected:
    TempHome home;

    // Assembles the cartridge for the setting; its path.
    std::string Assemble(const Setting& s)
    {
        const std::string object = home.Path() + "/cart.o", rom = home.Path() + "/cart.sfc";
        std::vector<std::string> arguments;
        const int colour0 = s.colour0Apart ? kColour0Apart.r | kColour0Apart.g << 5 | kColour0Apart.b << 10
                                           : kFixed.r | kFixed.g << 5 | kFixed.b << 10;
        for (const auto& [name, value] :
             {std::pair{"BGMODE_V", s.mode}, std::pair{"SETINI_V", int{s.setini}},
              std::pair{"CGWSEL_V", int{s.cgwsel}}, std::pair{"CGADSUB_V", int{s.cgadsub}},
              std::pair{"SUBSCREEN_V", int{s.subScreen}}, std::pair{"COLOUR0_V", colour0}})
        {
            arguments.push_back("-D");
            arguments.push_back(std::string(name) + "=" + std::to_string(value));
        }
        arguments.insert(arguments.end(), {"-o", object, KUMREL_CARTRIDGES "/hires_colour_math.s"});
        const ToolResult as = RunTool(KUMREL_CA65, arguments);
        EXPECT_EQ(as.status, 0) << as.out << as.err;
        const ToolResult ld = RunTool(KUMREL_LD65, {"-C", KUMREL_CARTRIDGES "/lorom.cfg", "-o", rom, object});
        EXPECT_EQ(ld.status, 0) << ld.out << ld.err;
        return rom;
    }
};

TEST_P(HiresColourMath, ScreenshotShowsTheSubScreenEvenAndTheBlendedMainScreenOdd)
{
    const Setting& s = GetParam();
    const std::string rom = Assemble(s);
    ASSERT_FALSE(HasFailure());
    const std::string shot = home.Path() + "/shot.png";
    const ToolResult r = RunTool(KUMREL_RUN, {rom, "--frames", "10", "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    RGBImage picture;
    ASSERT_TRUE(ReadPNG(shot, picture));
    const bool interlace = s.setini & 0x01;
    ASSERT_EQ(picture.width, 512u);
    ASSERT_EQ(picture.height, interlace ? 448u : 224u);

    size_t wrong = 0;
    std::string first;
    for (uint32_t y = 0; y < picture.height; y++)
    {
        // BG2 covers the first 112 rows of its map, which repeats every 256 rows (reached only when
        // interlaced); the rows near its edges, whose place depends on the vertical scroll's line offset,
        // are not checked.
        const uint32_t mapRow = y % 256;
        if ((mapRow >= 106 && mapRow <= 116) || (interlace && (mapRow >= 250 || (y >= 256 && mapRow <= 5))))
            continue;
        const bool subLayer = mapRow < 111 && s.subScreen != 0;
        for (uint32_t x = 0; x < 256; x++)
        {
            const auto [even, odd] = ExpectedPair(s, static_cast<int>(x), subLayer);
            for (uint32_t column : {2 * x, 2 * x + 1})
            {
                const Colour expected = column & 1 ? odd : even;
                const Colour actual = PixelAt(picture, column, y);
                if ((actual != expected || !ExactWidening(picture, column, y)) && wrong++ < 8)
                    first += "\n  column " + std::to_string(column) + " row " + std::to_string(y) + ": " +
                             Describe(actual) + ", expected " + Describe(expected);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << s.name << ": " << wrong << " pixels differ" << first;
}

INSTANTIATE_TEST_SUITE_P(Settings, HiresColourMath, ::testing::ValuesIn(Settings()),
                         [](const ::testing::TestParamInfo<Setting>& info)
                         { return std::string(info.param.name); });

} // namespace
