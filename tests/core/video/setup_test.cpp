// Graphics set-up and tear-down, the tables it builds and the direct-colour palettes.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"

namespace
{

// Checks graphics set-up and tear-down, the lookup tables set-up builds and the direct-colour
// palettes. The code under test works on globals, so the fixture gives them a known start: default
// settings, full brightness and a screen owned by the fixture. Most tests call Kq7SetUpGraphics
// and then inspect the tables, buffers or state it leaves. Tear-down frees the buffers and puts
// back the allocator, which one test swaps for a failing one.
class GraphicsSetUp : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Settings = SSettings{};
        // The pitch counts bytes: 1024 is 512 pixels of 16 bits, the row length of the vector
        // screen, which holds 478 such rows.
        DrawContext.PitchBytes = 1024;
        DrawContext.ScreenBuffer = screen.data();
        PPU.Brightness = 15;
    }
    void TearDown() override
    {
        Kq7TearDownGraphics();
        Kq7GraphicsAllocator = savedAllocator;
        Settings = SSettings{};
    }

    static bool NothingAllocated()
    {
        // Set-up allocates these five buffers; a null pointer in each is how the tests recognise
        // the released state.
        return !DrawContext.AddClampTable && !DrawContext.SubClampTable && !DrawContext.SubScreenBuffer &&
               !DrawContext.DepthBuffer && !DrawContext.SubDepthBuffer;
    }

    std::vector<uint16_t> screen = std::vector<uint16_t>(512 * 478);
    // Initialised when the fixture is built, before a test body can replace the global.
    GraphicsAllocator savedAllocator = Kq7GraphicsAllocator;
};

TEST_F(GraphicsSetUp, ClampTablesDoubleOrLessenEveryComponentAndLeaveTheUpperHalfZero)
{
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
    struct Case
    {
        // The index is a 15-bit colour of three 5-bit components. Addition doubles each and stops
        // at 31; subtraction takes 16 off and stops at 0. So 0x4631, with 17 in each, gives 0x7FFF
        // and 0x0421. 0x7C0F holds 31, 0 and 15 and gives 31, 0, 30 and 15, 0, 0, which shows that
        // no component spills into its neighbour.
        uint32_t index;
        uint16_t add, sub;
    };
    for (const Case& c :
         {Case{0x7FFF, 0x7FFF, 0x3DEF}, Case{0x4210, 0x7FFF, 0x0000}, Case{0x3DEF, 0x7BDE, 0x0000},
          Case{0x0000, 0x0000, 0x0000}, Case{0x4631, 0x7FFF, 0x0421}, Case{0x0C63, 0x18C6, 0x0000},
          Case{0x7C0F, 0x7C1E, 0x3C00}})
    {
        EXPECT_EQ(DrawContext.AddClampTable[c.index], c.add) << std::hex << c.index;
        EXPECT_EQ(DrawContext.SubClampTable[c.index], c.sub) << std::hex << c.index;
    }
    for (uint32_t i = 0x8000; i < 0x10000; i++)
    {
        ASSERT_EQ(DrawContext.AddClampTable[i], 0) << i;
        ASSERT_EQ(DrawContext.SubClampTable[i], 0) << i;
    }
}

TEST_F(GraphicsSetUp, BitplaneAndNibbleTables)
{
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
    EXPECT_EQ(BitplaneSpread[0][8], 0x00000001u); // top bit of the nibble: pixel 0, byte 0
    // Plane 3 sets bit 3 of a pixel's byte, and the nibble's lowest bit is pixel 3, so 0x08 lands
    // in byte 3.
    EXPECT_EQ(BitplaneSpread[3][1], 0x08000000u);
    EXPECT_EQ(BitplaneSpread[7][15], 0x80808080u);
    EXPECT_EQ(BitplaneSpread[5][0], 0u);
    EXPECT_EQ(BitplaneSpread[1][6], 0x00020200u); // pixels 1 and 2
    // 0xAA has bits 7, 5, 3 and 1 set, which are pixels 0, 2, 4 and 6: all four even ones and no
    // odd one.
    EXPECT_EQ(EvenPixelNibbles[0xAA], 0x0F);
    EXPECT_EQ(OddPixelNibbles[0xAA], 0x00);
    EXPECT_EQ(OddPixelNibbles[0x55], 0x0F);
    EXPECT_EQ(EvenPixelNibbles[0x80], 0x08); // pixel 0 is the nibble's top bit
    EXPECT_EQ(OddPixelNibbles[0x01], 0x01);  // pixel 7 the bottom one
    EXPECT_EQ(EvenPixelNibbles[0x24], 0x04); // pixel 2
    EXPECT_EQ(OddPixelNibbles[0x24], 0x02);  // pixel 5
}

TEST_F(GraphicsSetUp, DirectColourPalettesFollowTheBrightness)
{
    struct Case
    {
        uint8_t brightness;
        // An entry holds red in bits 0-2, green in bits 3-5 and blue in bits 6-7; the palette
        // number adds a low bit to each. Entry 0xFF gives 28, 28, 24 in palette 0, or 0x7398, and
        // 30, 30, 28 in palette 7, or 0x7BDC.
        int palette, entry;
        uint16_t colour;
    };
    for (const Case& c : {Case{15, 0, 0xFF, 0x7398}, Case{15, 7, 0xFF, 0x7BDC}, Case{15, 1, 0x07, 0x7800},
                          Case{15, 2, 0x00, 0x0040}, Case{15, 4, 0x00, 0x0004}, Case{0, 7, 0xFF, 0x0000},
                          Case{0, 0, 0x5A, 0x0000}, Case{7, 0, 0x07, uint16_t(BrightnessTable[7][28] << 10)},
                          // Only the low four bits of the brightness choose the row.
                          Case{0x17, 0, 0x07, uint16_t(BrightnessTable[7][28] << 10)}})
    {
        PPU.Brightness = c.brightness;
        VideoState.DirectColourStale = 1;
        Kq7RebuildDirectColourPalettes();
        EXPECT_EQ(DirectColourPalettes[c.palette][c.entry], c.colour)
            << int(c.brightness) << " " << c.palette << " " << c.entry;
        EXPECT_EQ(VideoState.DirectColourStale, 0);
        EXPECT_EQ(VideoState.BrightnessRow, BrightnessTable[c.brightness & 15].data());
    }
    // The stale flag is already 0 here, yet the direct call must still rebuild: the last case left
    // colours that were not black.
    PPU.Brightness = 0;
    Kq7RebuildDirectColourPalettes();
    for (const auto& palette : DirectColourPalettes)
        for (uint16_t colour : palette)
            ASSERT_EQ(colour, 0);
}

TEST_F(GraphicsSetUp, BufferSizesFollowThePitchAndRefuseRowsTooShortForTheOutput)
{
    struct Case
    {
        uint32_t pitch;
        uint8_t hires;
        int result;
        // A row is half the pitch in pixels, and the buffers hold 239 rows, or 478 with hi-res
        // output: 515 x 478 = 246170.
        uint32_t rowPixels, bufferPixels;
    };
    for (const Case& c : {Case{512, 0, 1, 256, 61184}, Case{1024, 0, 1, 512, 122368},
                          Case{1024, 1, 1, 512, 244736}, Case{1030, 1, 1, 515, 246170},
                          // Wide lines would run into the next row, the odd field past the buffer.
                          Case{512, 1, 0, 0, 0}, Case{1022, 1, 0, 0, 0},
                          // Too short even for a normal line.
                          Case{510, 0, 0, 0, 0}, Case{0, 0, 0, 0, 0},
                          // More pixels than a signed 32-bit offset reaches.
                          Case{0xFFFFFFFE, 0, 0, 0, 0}})
    {
        Settings.HiResOutput = c.hires;
        DrawContext.PitchBytes = c.pitch;
        ASSERT_EQ(Kq7SetUpGraphics(), c.result) << c.pitch << " " << int(c.hires);
        if (!c.result)
        {
            EXPECT_TRUE(NothingAllocated());
            continue;
        }
        EXPECT_EQ(DrawContext.RowPixels, c.rowPixels);
        EXPECT_EQ(DrawContext.BufferPixels, c.bufferPixels);
        // The last entries of every buffer are there (ASan checks the reach).
        DrawContext.SubScreenBuffer[c.bufferPixels - 1] = 1;
        DrawContext.DepthBuffer[c.bufferPixels - 1] = 1;
        DrawContext.SubDepthBuffer[c.bufferPixels - 1] = 1;
        Kq7TearDownGraphics();
    }
}

TEST_F(GraphicsSetUp, SetsTheDrawingStateAndRebuildsTheScreenColours)
{
    // Every value is first set to something set-up has to change, so that none passes by being
    // right already.
    Settings.HiddenLayers = 0x1F;
    DrawContext.InterlaceFields = 2;
    DrawContext.OddField = 1;
    VideoState.SpritesDirty = VideoState.DirectColourStale = 0;
    BlackPalette[17] = 0x1234;
    PPU.CGDATA[5] = 0x001F; // red
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
    EXPECT_EQ(Settings.HiddenLayers, 0);
    EXPECT_EQ(DrawContext.InterlaceFields, 0);
    EXPECT_EQ(DrawContext.OddField, 0);
    EXPECT_EQ(VideoState.SpritesDirty, 1);
    EXPECT_EQ(VideoState.DirectColourStale, 1);
    EXPECT_EQ(BlackPalette[17], 0);
    // CGDATA keeps red in the low five bits, the host palette in bits 10-14, so 0x001F becomes
    // 0x7C00 at full brightness.
    EXPECT_EQ(VideoState.HostPalette[5], 0x7C00);
    EXPECT_EQ(VideoState.BrightnessRow, BrightnessTable[15].data());
}

// Fails the allocation numbered `failing` (0-4) of each set-up.
int allocationsLeft;
void* FailingAllocator(uint32_t count, uint32_t size)
{
    // The count drops after the comparison. Starting from 2, two calls succeed, the third sees 0
    // and fails, and later ones see negative numbers and succeed again.
    return allocationsLeft-- == 0 ? nullptr : std::calloc(count, size);
}

TEST_F(GraphicsSetUp, AFailedAllocationFreesEverythingAndTearDownIsSafeToRepeat)
{
    Kq7GraphicsAllocator = FailingAllocator;
    for (int failing = 0; failing < 5; failing++)
    {
        allocationsLeft = failing;
        EXPECT_EQ(Kq7SetUpGraphics(), 0) << failing;
        EXPECT_TRUE(NothingAllocated()) << failing;
        Kq7TearDownGraphics(); // after a failed set-up
        EXPECT_TRUE(NothingAllocated());
    }
    // Five grants must be enough, while the loop showed that four are not: set-up makes exactly
    // five allocations.
    allocationsLeft = 5;
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
    EXPECT_FALSE(NothingAllocated());
    // A second set-up releases the first one's buffers (the leak checker watches).
    allocationsLeft = 5;
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
    Kq7TearDownGraphics();
    EXPECT_TRUE(NothingAllocated());
    Kq7TearDownGraphics();
    EXPECT_TRUE(NothingAllocated());
}

} // namespace
