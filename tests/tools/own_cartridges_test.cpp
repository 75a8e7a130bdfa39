// Cartridges of our own (tests/tools/cartridges, assembled at build time) through the headless driver, their
// pictures computed here from the rules their sources state.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/png_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"

namespace
{

// 5-bit components widened to 8 bits by repeating their top bits, as screenshots store them.
uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

} // namespace

// Mode 3 with every colour of the 8-bit palette on screen: tile n, pixel (x, y) has colour n ^ (37x mod 256)
// ^ (32y mod 256), the map shows tile (32 row + column) mod 256, and colour i is red i mod 32, green 4 (i / 32)
// and blue 7i mod 32. Every bit plane of the tiles decides which colour a pixel shows. With a vertical scroll of
// 0, screen line y shows line y + 1 of the layer.
TEST_F(TempHomeTest, EightPlanePictureShowsEveryColourWhereItsBitsSay)
{
    const std::string shot = home.Path() + "/shot.png";
    const ToolResult r = RunTool(KUMREL_RUN, {std::string(KUMREL_TEST_CARTRIDGES) + "/eight_planes.sfc", "--frames",
                                              "10", "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    RGBImage actual;
    ASSERT_TRUE(ReadPNG(shot, actual)) << "no screenshot";
    ASSERT_EQ(actual.width, 256u);
    ASSERT_EQ(actual.height, 224u);

    int wrong = 0;
    std::string first;
    for (uint32_t y = 0; y < actual.height; y++)
        for (uint32_t x = 0; x < actual.width; x++)
        {
            const uint32_t row = y + 1;
            const uint32_t tile = ((row / 8) * 32 + x / 8) & 0xFF;
            const uint32_t colour = tile ^ ((37 * (x % 8)) & 0xFF) ^ ((32 * (row % 8)) & 0xFF);
            const uint8_t expected[3] = {Widen5(colour & 31), Widen5(4 * (colour >> 5)), Widen5((7 * colour) & 31)};
            const uint8_t* got = actual.At(x, y);
            if ((got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2]) && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + ": colour " + std::to_string(colour) +
                        " expected " + std::to_string(expected[0]) + "/" + std::to_string(expected[1]) + "/" +
                        std::to_string(expected[2]) + ", got " + std::to_string(got[0]) + "/" +
                        std::to_string(got[1]) + "/" + std::to_string(got[2]);
        }
    EXPECT_EQ(wrong, 0) << "first at " << first;
}
