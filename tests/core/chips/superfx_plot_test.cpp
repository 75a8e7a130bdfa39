// The Super FX plot unit: screen geometry from SCMR, SCBR and POR, PLOT in each colour mode with its
// transparency and dither, RPIX, and the colour instructions. Each case runs a short GSU program:
// COLOR, CMODE, the coordinates, PLOT, STOP.
#include <map>
#include <string>

#include "tests/core/chips/superfx_fixture.h"

namespace superfx_test
{
namespace
{

uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }

struct PlotCase
{
    const char* name;
    uint8_t scmr; // mode and height bits; RON and RAN are added
    uint8_t scbr;
    uint8_t por;
    uint8_t colr;
    uint16_t x, y;
    std::map<uint32_t, uint8_t> drawn; // every non-zero RAM byte afterwards
    uint32_t height = 0, size = 0;     // expected geometry; 0: not checked
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

const PlotCase kPlots[] = {
    {"Mode1Height192Origin", 0x21, 0, 0, 1, 0, 0, {{0, 0x80}}, 192, 24576},
    {"Mode1Height192NextColumnIs768BytesOn", 0x21, 0, 0, 1, 8, 0, {{768, 0x80}}, 192, 24576},
    {"Height256TakesTheObjLayoutByColumn", 0x24, 0, 0, 1, 128, 0, {{4096, 0x80}}, 256, 0x8000},
    {"Height256TakesTheObjLayoutByRow", 0x24, 0, 0, 1, 0, 128, {{8192, 0x80}}, 256, 0x8000},
    {"ScreenPulledBackToTheRamEnd", 0x03, 0x7F, 0, 1, 0, 0, {{0x18000, 0x80}}, 128, 0x8000},
    {"RowTakesTheLowByteOfY", 0x00, 0, 0, 1, 0, 0x0105, {{10, 0x80}}},
    {"YPastTheHeightDrawsNothing", 0x00, 0, 0, 1, 0, 0x0080, {}},
    {"XWrapsAt256", 0x00, 0, 0, 1, 0x0100, 0, {{0, 0x80}}},
    {"ColourWithAnEmptyLowNibbleIsTransparent", 0x00, 0, 0, 0x30, 1, 0, {}},
    {"DitherTakesTheHighNibbleOnOddPixels", 0x00, 0, 0x02, 0x30, 1, 0, {{0, 0x40}, {1, 0x40}}},
    {"DitherKeepsTheLowNibbleOnEvenPixels", 0x00, 0, 0x02, 0x31, 0, 0, {{0, 0x80}}},
    // The dither follows x ^ y: on an odd row even columns take the high nibble, odd ones the low.
    {"DitherTakesTheHighNibbleOnEvenColumnsOfOddRows", 0x00, 0, 0x02, 0x31, 0, 1, {{2, 0x80}, {3, 0x80}}},
    {"DitherKeepsTheLowNibbleOnOddColumnsOfOddRows", 0x00, 0, 0x02, 0x31, 1, 1, {{2, 0x40}}},
    {"FourBitDitherOnRowThree", 0x01, 0, 0x02, 0x5A, 2, 3, {{6, 0x20}, {22, 0x20}}},
    {"EightBitColourNeedsItsLowNibbleWithoutObj", 0x03, 0, 0, 0x10, 0, 0, {}},
    {"EightBitColourIsWholeWithObj", 0x03, 0, 0x10, 0x10, 0, 0, {{32, 0x80}}, 256, 0x8000},
    {"FourBitPlanes", 0x01, 0, 0, 0x0F, 7, 1, {{2, 0x01}, {3, 0x01}, {18, 0x01}, {19, 0x01}}},
    // Layouts that reach past the RAM's end wrap inside it.
    {"ObjLayoutPastTheRamEndWraps", 0x03, 0x60, 0x10, 0xFF, 255, 255,
     {{0x7FCE, 1}, {0x7FCF, 1}, {0x7FDE, 1}, {0x7FDF, 1}, {0x7FEE, 1}, {0x7FEF, 1}, {0x7FFE, 1}, {0x7FFF, 1}}},
    {"Mode2TileSpacingPastTheRamEndWraps", 0x02, 0x7F, 0, 0x0F, 255, 0,
     {{0x3C00, 1}, {0x3C01, 1}, {0x3C10, 1}, {0x3C11, 1}}, 128, 0x4000},
};

class SuperFXPlot : public SuperFXCartridge, public ::testing::WithParamInterface<PlotCase>
{
};

TEST_P(SuperFXPlot, Plots)
{
    const PlotCase& c = GetParam();
    Load();
    Give(c.scmr);
    Write(0x3038, c.scbr);
    std::fill(SuperFX.pvRamBase, SuperFX.pvRamBase + 0x20000, 0);
    Code(0, 0x8000, {0xA0, c.colr, 0x4E,           // IBT R0; COLOR
                     0xA0, c.por, 0x3D, 0x4E,      // IBT R0; CMODE
                     0xF1, Lo(c.x), Hi(c.x),       // IWT R1
                     0xF2, Lo(c.y), Hi(c.y),       // IWT R2
                     0x4C, 0x00});                 // PLOT; STOP
    Start(0x8000);
    ASSERT_EQ(Page()[0x30] & kGO, 0);

    std::map<uint32_t, uint8_t> drawn;
    for (uint32_t i = 0; i < 0x20000; i++)
        if (Ram(i))
            drawn[i] = Ram(i);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(GSU.avReg[1], c.x + 1u); // R1 advances whether or not a pixel was drawn
    if (c.height)
    {
        EXPECT_EQ(GSU.vScreenHeight, c.height);
        EXPECT_EQ(GSU.vScreenSize, c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Pixels, SuperFXPlot, ::testing::ValuesIn(kPlots),
                         [](const ::testing::TestParamInfo<PlotCase>& info) { return std::string(info.param.name); });

class SuperFXColour : public SuperFXCartridge
{
  protected:
    void SetUp() override
    {
        SuperFXCartridge::SetUp();
        Load();
    }
};

TEST_F(SuperFXColour, ReadPixelAlwaysWritesR0)
{
    // 4-bit screen: plot colour 5 at (3, 4), then TO R5 and RPIX there.
    Give(0x01);
    SetReg(5, 0x1234);
    Code(0, 0x8000, {0xA0, 0x05, 0x4E, 0xA1, 0x03, 0xA2, 0x04, 0x4C, 0xE1, 0x15, 0x3D, 0x4C, 0x00});
    Start(0x8000);
    EXPECT_EQ(GSU.avReg[0], 5u);
    EXPECT_EQ(GSU.avReg[5], 0x1234u);
    EXPECT_EQ(GSU.avReg[1], 3u);
}

TEST_F(SuperFXColour, OnlyTheEightBitReadPixelSetsZ)
{
    // An empty pixel read after DEC R3 (which leaves Z clear): Z only from the 8-bit read.
    struct Case
    {
        uint8_t scmr;
        uint8_t z;
    };
    for (const Case& c : {Case{0x01, 0}, Case{0x03, kZ}})
    {
        Give(c.scmr);
        SetReg(3, 5);
        SuperFX.bLineRan = 0;
        Code(0, 0x8000, {0xE3, 0x3D, 0x4C, 0x00});
        Start(0x8000);
        EXPECT_EQ(Page()[0x30] & kZ, c.z) << "SCMR " << int{c.scmr};
    }
}

TEST_F(SuperFXColour, ColorWithHighNibbleAndFreeze)
{
    // COLR = 0xA5; CMODE 0x0C; COLOR 0x3C: the high nibble copied down, COLR's own high nibble kept.
    Give();
    Code(0, 0x8000, {0xA0, 0xA5, 0x4E, 0xA0, 0x0C, 0x3D, 0x4E, 0xA0, 0x3C, 0x4E, 0x00});
    Start(0x8000);
    EXPECT_EQ(GSU.vColorReg, 0xA3u);
    EXPECT_EQ(GSU.vPlotOptionReg, 0u); // STOP clears POR
}

TEST_F(SuperFXColour, GetcTakesTheRomBuffer)
{
    Give();
    Code(0, 0x8000, {0xFE, 0x10, 0x80, 0xDF, 0x00});
    Code(0, 0x8010, {0x7E});
    Start(0x8000);
    EXPECT_EQ(GSU.vColorReg, 0x7Eu);
}

TEST_F(SuperFXColour, CmodeRebuildsTheTablesButNotTheScreenSize)
{
    // Mode 1, 128 lines (0x4000 bytes); CMODE with the OBJ bit, then a loop without end (STOP would clear POR).
    Give(0x01);
    Code(0, 0x8000, {0xA0, 0x10, 0x3D, 0x4E, 0x05, 0xFE, 0x01});
    Start(0x8000);
    EXPECT_EQ(GSU.vScreenHeight, 256u);
    EXPECT_EQ(GSU.vScreenSize, 0x4000u);
    EXPECT_EQ(GSU.x[1], 32u); // the OBJ layout: the next column is the next tile
    // The next slice's register load takes the size from SCMR and the height from POR.
    EndLines(2);
    EXPECT_EQ(GSU.vScreenHeight, 256u);
    EXPECT_EQ(GSU.vScreenSize, 0x4000u);
}

} // namespace
} // namespace superfx_test
