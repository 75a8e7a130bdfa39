// Golden pictures: each picture-unit test cartridge and each SDK example runs to a fixed frame through the
// driver, and its screenshot must equal the frozen picture in tests/goldens exactly. On a mismatch the actual
// picture and a difference picture (unchanged pixels dimmed, changed ones red) are written beside the build.
// With KUMREL_UPDATE_GOLDENS=1 in the environment the goldens are written instead; look at every picture so
// written before committing it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace
{

struct Golden
{
    const char* set;  // folder under roms/
    const char* name; // cartridge name without ".sfc"
    int frames;
    std::vector<const char*> presses; // kumrel-run --press arguments
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.set << "/" << g.name << " at frame " << g.frames; }

const std::vector<Golden>& Goldens()
{
    static const std::vector<Golden> goldens = {
        {"colormath", "brightness-steps", 300, {}},
        {"colormath", "cm-add-clamp", 120, {}},
        {"colormath", "cm-add-half", 120, {}},
        {"colormath", "cm-fixed-add", 120, {}},
        {"colormath", "cm-fixed-sub-half", 120, {}},
        {"colormath", "cm-obj-palettes", 120, {}},
        {"colormath", "cm-sub-backdrop", 120, {}},
        {"colormath", "cm-sub-floor", 120, {}},
        {"colormath", "cm-sub-half", 120, {}},
        {"colormath", "cm-window-clip", 120, {}},
        {"colormath", "win-layer-masks", 120, {}},
        {"obj", "first-sprite-rotation", 120, {}},
        {"obj", "oam-x8", 120, {}},
        {"obj", "obj-bg-priority", 120, {}},
        {"obj", "obj-palettes", 120, {}},
        {"obj", "obj-priority", 120, {}},
        {"obj", "obj-size-grid-0", 120, {}},
        {"obj", "obj-size-grid-1", 120, {}},
        {"obj", "obj-size-grid-2", 120, {}},
        {"obj", "obj-size-grid-3", 120, {}},
        {"obj", "obj-size-grid-4", 120, {}},
        {"obj", "obj-size-grid-5", 120, {}},
        {"obj", "obj-size-grid-6", 120, {}},
        {"obj", "obj-size-grid-7", 120, {}},
        {"obj", "obj-y-wrap", 120, {}},
        {"ppu-bg", "inidisp_fadein_fadeout", 120, {}},
        {"ppu-bg", "object-dropout-test", 120, {}},
        {"ppu-bg", "textbuffer-hello-world", 120, {}},
        {"ppu-bg", "vmain-1bpp-no-remapping", 120, {}},
        {"ppu-bg", "vmain-1bpp-tiles-0", 120, {}},
        {"ppu-bg", "vmain-1bpp-tiles-1", 120, {}},
        {"ppu-bg", "vmain-1bpp-with-remapping", 120, {}},
        {"ppu-bg", "vmain-2bpp-no-remapping", 120, {}},
        {"ppu-bg", "vmain-2bpp-split-with-remapping", 120, {}},
        {"ppu-bg", "vmain-2bpp-with-remapping", 120, {}},
        {"ppu-bg", "vmain-4bpp-no-remapping-word", 120, {}},
        {"ppu-bg", "vmain-4bpp-no-remapping", 120, {}},
        {"ppu-bg", "vmain-4bpp-with-remapping-word", 120, {}},
        {"ppu-bg", "vmain-4bpp-with-remapping", 120, {}},
        {"ppu-bg", "vmain-8bpp-no-remapping", 120, {}},
        {"ppu-bg", "vmain-8bpp-with-remapping", 120, {}},
        {"ppu-bg", "vmain-horizontal-scrolling", 120, {}},
        {"ppu-bg", "vmain-vertical-scrolling-2-rows", 120, {}},
        {"ppu-bg", "vmain-vertical-scrolling", 120, {}},
        {"ppu-bg", "vram-writes-without-dma", 120, {}},
        {"ppu-bg", "window-mask-logic", 120, {}},
        {"ppu-bg", "window-precalculated-single", 120, {}},
        {"ppu-bg", "window-precalculated-symmetrical", 120, {}},
        {"ppu-bg", "window-shapes-single", 120, {}},
        // The SDK examples, driven where they wait for the pad: a walk, a scroll, a turn of the mode-7 plane.
        {"homebrew/sdk-examples", "AnimatedSprite", 120, {"Right@30-110"}},
        {"homebrew/sdk-examples", "DynamicSprite", 120, {"Right@30-110"}},
        {"homebrew/sdk-examples", "Mode1ContinuosScroll", 200, {"Right@30-190"}},
        {"homebrew/sdk-examples", "Mode3", 120, {}},
        {"homebrew/sdk-examples", "Mode7", 120, {"A@30-90"}},
        {"homebrew/sdk-examples", "hello_world", 60, {}},
        {"homebrew/sdk-examples", "likemario", 240, {"Right@60-200"}},
        {"homebrew/sdk-examples", "music", 120, {}},
        {"homebrew/sdk-examples", "sram", 120, {"A@60"}},
        // The Super FX pair: the GSU's 128-line bitmap over the top of the screen, the cartridge's tile map
        // repeating tile 0 below it. The set is complete from frame 70; superfx_3d draws one static rectangle
        // outline, not a turning cube.
        {"homebrew/superfx", "superfx_3d", 120, {}},
        {"homebrew/superfx", "superfx_mandelbrot", 120, {}},
    };
    return goldens;
}

std::string TestName(const Golden& g)
{
    std::string name = std::string(g.set) + "_" + g.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::string GoldenPath(const Golden& g) { return std::string(KUMREL_GOLDENS) + "/" + g.set + "/" + g.name + ".png"; }

bool UpdatingGoldens()
{
    const char* update = std::getenv("KUMREL_UPDATE_GOLDENS");
    return update && std::string(update) == "1";
}

// The golden dimmed where the pictures agree, red where they differ (the actual size where they differ).
RGBImage Difference(const RGBImage& golden, const RGBImage& actual, size_t& differing, std::string& first)
{
    RGBImage diff;
    diff.width = actual.width;
    diff.height = actual.height;
    diff.rgb.assign(actual.rgb.size(), 0);
    differing = 0;
    for (uint32_t y = 0; y < actual.height; y++)
        for (uint32_t x = 0; x < actual.width; x++)
        {
            uint8_t* d = diff.At(x, y);
            const bool inside = x < golden.width && y < golden.height;
            const uint8_t* a = actual.At(x, y);
            if (inside && std::equal(a, a + 3, golden.At(x, y)))
            {
                for (int c = 0; c < 3; c++)
                    d[c] = static_cast<uint8_t>(a[c] / 4);
                continue;
            }
            if (differing++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
            d[0] = 255;
        }
    return diff;
}

class GoldenPicture : public ::testing::TestWithParam<Golden>
{
  protected:
    TempHome home;
};

TEST_P(GoldenPicture, Matches)
{
    const Golden& g = GetParam();
    const std::string rom = TestDataPath(std::string("roms/") + g.set + "/" + g.name + ".sfc");
    const std::string shot = home.Path() + "/shot.png";
    std::vector<std::string> arguments = {rom, "--frames", std::to_string(g.frames), "--screenshot", shot};
    for (const char* press : g.presses)
    {
        arguments.push_back("--press");
        arguments.push_back(press);
    }
    const ToolResult r = RunTool(KUMREL_RUN, arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    RGBImage actual;
    ASSERT_TRUE(ReadPNG(shot, actual)) << "no screenshot";

    const std::string goldenPath = GoldenPath(g);
    if (UpdatingGoldens())
    {
        fs::create_directories(fs::path(goldenPath).parent_path());
        ASSERT_TRUE(WritePNG(goldenPath, actual)) << goldenPath;
        return;
    }
    RGBImage golden;
    ASSERT_TRUE(ReadPNG(goldenPath, golden)) << "no golden picture " << goldenPath;
    if (golden.width == actual.width && golden.height == actual.height && golden.rgb == actual.rgb)
        return;

    size_t differing = 0;
    std::string first;
    const RGBImage diff = Difference(golden, actual, differing, first);
    const fs::path out = fs::path(KUMREL_GOLDEN_MISMATCHES) / g.set;
    fs::create_directories(out);
    const std::string actualPath = (out / (std::string(g.name) + ".actual.png")).string();
    const std::string diffPath = (out / (std::string(g.name) + ".diff.png")).string();
    WritePNG(actualPath, actual);
    WritePNG(diffPath, diff);
    ADD_FAILURE() << g.set << "/" << g.name << ": " << actual.width << "x" << actual.height << " against "
                  << golden.width << "x" << golden.height << ", " << differing << " pixels differ, the first at "
                  << first << "; see " << actualPath << " and " << diffPath;
}

INSTANTIATE_TEST_SUITE_P(Cartridges, GoldenPicture, ::testing::ValuesIn(Goldens()),
                         [](const ::testing::TestParamInfo<Golden>& info) { return TestName(info.param); });

// A cartridge added to one of the sets needs its golden: the table names every cartridge there.
TEST(GoldenPictures, EveryCartridgeOfTheSetsHasOne)
{
    std::set<std::string> listed;
    for (const Golden& g : Goldens())
        listed.insert(std::string(g.set) + "/" + g.name);
    for (const char* set : {"colormath", "obj", "ppu-bg", "homebrew/sdk-examples", "homebrew/superfx"})
    {
        const fs::path folder = fs::path(TestDataFolder()) / "roms" / set;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const auto& entry : fs::directory_iterator(folder))
        {
            if (entry.path().extension() != ".sfc")
                continue;
            EXPECT_TRUE(listed.count(std::string(set) + "/" + entry.path().stem().string()))
                << entry.path() << " has no golden picture";
        }
    }
}

} // namespace
