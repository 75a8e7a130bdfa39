// The screenshot block: capturing the screen and drawing it back, halved to fit when hi-res output is off.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/snapshot.h"

namespace
{

constexpr uint32_t kRowPixels = 512;
constexpr uint32_t kRows = 478;

// Packs 5 bits per channel, red on top: Colour(2, 3, 4) is 2 * 1024 + 3 * 32 + 4 = 2148. Channels
// must stay below 32, or they spill into their neighbour.
uint16_t Colour(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(r << 10 | g << 5 | b);
}

// Starts out filled with 0x7FFF, so a pixel that was cleared to 0 can be told from one that was
// not touched.
struct Screen
{
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kRowPixels * kRows, 0x7FFF);
    uint16_t& At(uint32_t x, uint32_t y) { return pixels[y * kRowPixels + x]; }
};

TEST(SnapshotScreenshot, CaptureStoresRowsOfTheFrameWidth)
{
    Screen screen;
    screen.At(0, 0) = Colour(31, 0, 1);
    screen.At(255, 0) = Colour(2, 3, 4) | 0x8000; // bit 15 is not a colour
    screen.At(0, 1) = Colour(5, 6, 7);
    auto shot = std::make_unique<SSnapshotScreenshot>();
    Kq7CaptureScreenshot(*shot, screen.pixels.data(), kRowPixels, 256, 224, 0);
    EXPECT_EQ(shot->Width, 256);
    EXPECT_EQ(shot->Height, 224);
    EXPECT_EQ(shot->Interlaced, 0);
    const uint8_t* d = shot->Data;
    EXPECT_EQ((std::vector<uint8_t>{d[0], d[1], d[2]}), (std::vector<uint8_t>{31, 0, 1}));
    // Three bytes per pixel: pixel 255 starts at 255 * 3 = 765, and row 1 follows at 768 although
    // the source rows are 512 pixels apart.
    EXPECT_EQ((std::vector<uint8_t>{d[765], d[766], d[767]}), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_EQ((std::vector<uint8_t>{d[768], d[769], d[770]}),
              (std::vector<uint8_t>{5, 6, 7})); // row 1, no padding
    EXPECT_EQ(d[256 * 224 * 3], 0);             // the rest is zero
    EXPECT_EQ(d[sizeof shot->Data - 1], 0);

    // A frame larger than the record is cut to 512 x 478.
    Kq7CaptureScreenshot(*shot, screen.pixels.data(), kRowPixels, 600, 500, 1);
    EXPECT_EQ(shot->Width, 512);
    EXPECT_EQ(shot->Height, 478);
    EXPECT_EQ(shot->Interlaced, 1);
}

// A frame and the size it should be drawn at. The limit is 512 x 478 with hiRes and 256 x 239
// without, and each axis is halved on its own: 512 x 224 becomes 256 x 224.
struct RestoreCase
{
    const char* what;
    uint32_t width, height;
    bool hiRes;
    uint32_t shownWidth, shownHeight;
};

TEST(SnapshotScreenshot, RestoreFitsTheLimits)
{
    const RestoreCase cases[] = {
        {"normal frame", 256, 224, false, 256, 224},
        {"tall frame", 256, 239, false, 256, 239},
        {"hi-res kept with hi-res output", 512, 478, true, 512, 478},
        {"hi-res halved both ways", 512, 478, false, 256, 239},
        {"interlaced 448 halved to the lines drawn", 512, 448, false, 256, 224},
        {"wide only", 512, 224, false, 256, 224},
        {"narrower than the limit", 200, 100, true, 200, 100},
    };
    for (const RestoreCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto shot = std::make_unique<SSnapshotScreenshot>();
        Screen source;
        // Red repeats after 32 columns, but blue then moves on by one, so no two pixels of a row
        // are equal and a wrong column shows.
        for (uint32_t y = 0; y < c.height; y++)
            for (uint32_t x = 0; x < c.width; x++)
                source.At(x, y) = Colour(x % 32, y % 32, (x / 32 + y) % 32);
        Kq7CaptureScreenshot(*shot, source.pixels.data(), kRowPixels, c.width, c.height, 1);

        Screen screen;
        uint32_t width = 0, height = 0;
        // Neither 0 nor 1, so the check below fails if the call leaves it unset.
        uint8_t interlaced = 9;
        Kq7RestoreScreenshot(*shot, screen.pixels.data(), kRowPixels, c.hiRes, width, height, interlaced);
        EXPECT_EQ(width, c.shownWidth);
        EXPECT_EQ(height, c.shownHeight);
        EXPECT_EQ(interlaced, c.hiRes ? 1 : 0);

        const bool halveX = c.shownWidth < c.width;
        const bool halveY = c.shownHeight < c.height;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
            {
                const uint32_t sy = halveY ? 2 * y : y;
                uint16_t expected = source.At(x, sy);
                if (halveX)
                {
                    // Halving the width averages two neighbours channel by channel, rounding down:
                    // reds 2 and 3 give 2. Averaging the packed values instead would let bits
                    // carry from one channel into the next.
                    const uint16_t a = source.At(2 * x, sy), b = source.At(2 * x + 1, sy);
                    expected = Colour(((a >> 10) + (b >> 10)) >> 1, (((a >> 5) & 31) + ((b >> 5) & 31)) >> 1,
                                      ((a & 31) + (b & 31)) >> 1);
                }
                ASSERT_EQ(screen.At(x, y), expected) << x << "," << y;
            }
        // Below the picture, every row up to the limit is cleared; the rows past the limit are not touched.
        const uint32_t limit = c.hiRes ? 478 : 239;
        for (uint32_t y = height; y < limit; y++)
        {
            // The OR is 0 just when both ends of the row are 0. Column 511 lies outside a
            // 256-pixel picture, so clearing must span the full row.
            ASSERT_EQ(screen.At(0, y) | screen.At(kRowPixels - 1, y), 0) << y;
        }
        if (!c.hiRes)
        {
            // Row 239 is the first past the limit and must keep its fill. With hi-res output the
            // limit equals the buffer's 478 rows, leaving none to check.
            EXPECT_EQ(screen.At(0, 239), 0x7FFF);
        }
    }
}

} // namespace
