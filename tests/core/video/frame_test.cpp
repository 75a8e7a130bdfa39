// The frame driver: batches of latched lines around register writes, forced blank, wide output and interlace
// switched on in mid-frame, the sub-screen's operand marks across frames, skipped frames, the order of the
// hooks at frame end, the battery-RAM count-down, the per-second counters and the bounds of the latch.
#include <functional>

#include "core/cpu.h"
#include "core/video/overlay.h"
#include "tests/core/video/frame_hooks.h"
#include "tests/core/video/render_fixture.h"

namespace video_test
{
namespace
{

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00; // CGRAM order: red in the low bits

class FrameDriver : public Render
{
  protected:
    void SetUp() override
    {
        Render::SetUp();
        Kq7ResetPPUState();
        PPU.ForcedBlanking = 0;
        Write(0x2100, 0x0F);
        Memory.FramesPerSecond = 60;
        Settings.HiResOutput = 1;
        Settings.ShowOnScreenText = 0;
        DrawContext.OddField = 1; // the first frame is then an even one
        DrawContext.InterlaceFields = 0;
        SetColour(0, kRed);
        // BG1 in mode 1: rows of 8 lines in three colours, tile row r showing colour r % 3 + 1 everywhere.
        std::memset(Memory.VideoRAM, 0, 0x10000);
        PPU.BG[0].SCBase = 0x400;
        PPU.BG[0].NameBase = 0x4000;
        for (uint32_t v = 1; v <= 3; v++)
        {
            std::vector<uint8_t> pixels(64, static_cast<uint8_t>(v));
            PutTile(0x8000 + 32 * v, 4, pixels.data());
        }
        for (uint32_t r = 0; r < 32; r++)
            for (uint32_t c = 0; c < 32; c++)
                Memory.VideoRAM[0x800 + 2 * (32 * r + c)] = static_cast<uint8_t>(r % 3 + 1);
        SetColour(1, kGreen);
        SetColour(2, kBlue);
        SetColour(3, 0x7FFF);
        Write(0x2105, 0x01);
        Memory.RegisterShadow[0x212C] = 0x01;
        VideoState.PaletteDirty = 0;
        Hooks.Start();
    }

    void TearDown() override
    {
        Hooks = FrameHookLog{};
        Render::TearDown();
    }

    static void Write(uint16_t reg, uint8_t value) { Kq7WritePPUArea(value, reg); }

    static void SetColour(uint8_t index, uint16_t cgram)
    {
        Write(0x2121, index);
        Write(0x2122, static_cast<uint8_t>(cgram));
        Write(0x2122, static_cast<uint8_t>(cgram >> 8));
    }

    // One frame as the line events run it; `beforeLine` acts just before a line is latched.
    static void RunFrame(const std::function<void(uint32_t)>& beforeLine = {})
    {
        Kq7BeginFrame();
        for (uint32_t line = 0; line < PPU.ScreenHeight; line++)
        {
            if (beforeLine)
                beforeLine(line);
            Kq7LatchLineState(static_cast<uint8_t>(line));
        }
        Kq7FinishFrame();
    }

    // The host colour of CGRAM entry i.
    static uint16_t Host(uint32_t i) { return VideoState.HostPalette[i]; }

    // What BG1 shows on picture line y scrolled down by v: tile row (v + 1 + y) / 8.
    static uint16_t RowColour(uint32_t y, uint32_t v = 0) { return Host(((v + 1 + y) / 8) % 32 % 3 + 1); }

    uint16_t Pixel(uint32_t row, uint32_t x) const { return screen[row * kRow + x]; }

    std::vector<std::string> Passes() const
    {
        std::vector<std::string> passes;
        for (const std::string& c : Hooks.calls)
            if (c.rfind("pass", 0) == 0)
                passes.push_back(c);
        return passes;
    }
};

TEST_F(FrameDriver, AFrameWithoutChangesIsOneBatchAtItsEnd)
{
    RunFrame();
    const std::vector<std::string> expected = {"prepare", "pass 0 0-223", "controls", "finished 256x224", "cheats"};
    EXPECT_EQ(Hooks.calls, expected);
    EXPECT_EQ(VideoState.LineNext, 224u);
    EXPECT_EQ(VideoState.LineDone, 224u);
    for (uint32_t y = 0; y < 224; y += 7)
        EXPECT_EQ(Pixel(y, 100), RowColour(y)) << y;
}

TEST_F(FrameDriver, AScrollChangeTakesEffectFromItsLineWithoutABatch)
{
    RunFrame([](uint32_t line) {
        if (line == 100)
        {
            Write(0x210E, 8); // BG1 vertical scroll 8
            Write(0x210E, 0);
        }
    });
    EXPECT_EQ(Passes(), std::vector<std::string>{"pass 0 0-223"});
    for (uint32_t y = 90; y < 120; y++)
        EXPECT_EQ(Pixel(y, 0), RowColour(y, y < 100 ? 0 : 8)) << y;
}

TEST_F(FrameDriver, AChangeOfThePictureRendersTheLinesBeforeIt)
{
    RunFrame([](uint32_t line) {
        if (line == 100)
            SetColour(3, kBlue | kGreen);
        if (line == 150)
            Write(0x212C, 0x00); // BG1 off: the backdrop shows
    });
    const std::vector<std::string> expected = {"pass 0 0-99", "pass 0 100-149", "pass 0 150-223"};
    EXPECT_EQ(Passes(), expected);
    EXPECT_EQ(Pixel(149, 0), RowColour(149));
    EXPECT_EQ(Pixel(150, 0), Host(0));
}

TEST_F(FrameDriver, ForcedBlankLinesAreBlackAcrossTheFrame)
{
    RunFrame([](uint32_t line) {
        if (line == 50)
            Write(0x2100, 0x8F);
        if (line == 80)
            Write(0x2100, 0x0F);
    });
    EXPECT_EQ(Passes(), (std::vector<std::string>{"pass 0 0-49", "pass 0 80-223"}));
    for (uint32_t y = 40; y < 90; y++)
        for (uint32_t x : {0u, 128u, 255u})
            EXPECT_EQ(Pixel(y, x), y >= 50 && y < 80 ? 0 : RowColour(y)) << y << " " << x;
}

TEST_F(FrameDriver, ColourMathWithoutTheSubScreenSeesNoOperandOfAnEarlierFrame)
{
    // Frame 1 draws BG1 on the sub-screen as the operand of its addition; frame 2 adds the fixed colour
    // (red 8) with the same operation, the sub-screen no longer drawn.
    Write(0x2132, 0x20 | 8);
    Write(0x2131, 0x01);
    Write(0x212D, 0x01);
    Write(0x2130, 0x02);
    RunFrame();
    EXPECT_EQ(Passes(), (std::vector<std::string>{"pass 1 0-223", "pass 0 0-223"}));
    Hooks.Start();
    Write(0x2130, 0x00);
    RunFrame();
    EXPECT_EQ(Passes(), std::vector<std::string>{"pass 0 0-223"});
    ASSERT_EQ(RowColour(0), kGreen);
    for (uint32_t x : {0u, 128u, 255u})
        EXPECT_EQ(Pixel(0, x), kGreen | 8 << 10) << x;
}

TEST_F(FrameDriver, WideOutputFromLine100WidensTheLinesAbove)
{
    RunFrame();
    std::vector<uint16_t> line50(screen.begin() + 50 * kRow, screen.begin() + 50 * kRow + 256);
    Hooks.Start();
    Write(0x2132, 0xE0 | 4); // a fixed colour that is not black: the even columns over the empty sub-screen
    RunFrame([](uint32_t line) {
        if (line == 100)
            Write(0x2105, 0x05);
    });
    EXPECT_EQ(Hooks.calls.back(), "cheats");
    EXPECT_EQ(Hooks.calls[Hooks.calls.size() - 2], "finished 512x224");
    EXPECT_EQ(VideoState.FrameWidth, 512u);
    for (uint32_t i = 0; i < 256; i++)
    {
        ASSERT_EQ(Pixel(50, 2 * i), line50[i]) << i;
        ASSERT_EQ(Pixel(50, 2 * i + 1), line50[i]) << i;
    }
    // From line 100 on the lines are drawn 512 pixels wide (nothing was drawn past 256 before).
    for (uint32_t x : {300u, 511u})
        EXPECT_NE(Pixel(150, x), 0) << x;
}

TEST_F(FrameDriver, InterlaceFromLine50MovesTheLinesAboveToEvenRows)
{
    RunFrame([](uint32_t line) {
        if (line == 50)
            Write(0x2133, 0x01);
    });
    EXPECT_EQ(DrawContext.InterlaceFields, 2);
    EXPECT_EQ(VideoState.FrameHeight, 448u);
    // The even field ends as the first of a pair; the odd one completes the frame on the rows between.
    const std::vector<std::string> first = {"prepare", "pass 0 0-49", "pass 0 50-223", "controls", "field 256x448",
                                            "cheats"};
    EXPECT_EQ(Hooks.calls, first);
    for (uint32_t y = 0; y < 224; y += 5)
        ASSERT_EQ(Pixel(2 * y, 10), RowColour(y)) << y;

    std::fill(screen.begin(), screen.end(), 0);
    Hooks.Start();
    RunFrame();
    const std::vector<std::string> second = {"pass 0 0-223", "controls", "finished 256x448", "cheats"};
    EXPECT_EQ(Hooks.calls, second);
    for (uint32_t y = 0; y < 224; y += 5)
    {
        ASSERT_EQ(Pixel(2 * y + 1, 10), RowColour(y)) << y;
        ASSERT_EQ(Pixel(2 * y, 10), 0) << y;
    }
}

TEST_F(FrameDriver, ASkippedFrameKeepsTheLatchesButNotTheSpriteFlags)
{
    RunFrame();
    const SLineScroll before = LineScroll[10][0];
    // 33 sprites on line 10, then a frame that the port skips.
    for (uint32_t k = 0; k < 33; k++)
        PPU.OBJ[k] = SPPUOBJ{static_cast<int16_t>(k), 10, 0, 0, 0, 0, 0, 0};
    for (uint32_t k = 33; k < 128; k++)
        PPU.OBJ[k] = SPPUOBJ{0, 240, 0, 0, 0, 0, 0, 0};
    VideoState.SpritesDirty = 1;
    Write(0x210E, 40);
    Write(0x210E, 0);
    Hooks.Start();
    Hooks.prepareResult = 0;
    PPU.SpriteOverflowFlags = 0;
    uint8_t flagsAtLine9 = 0xFF;
    RunFrame([&](uint32_t line) {
        if (line == 10)
            flagsAtLine9 = PPU.SpriteOverflowFlags;
    });
    EXPECT_EQ(VideoState.DrawThisFrame, 0);
    EXPECT_EQ(Hooks.calls, (std::vector<std::string>{"prepare", "controls", "cheats"}));
    EXPECT_EQ(LineScroll[10][0].VOffsetPlus1, before.VOffsetPlus1);
    EXPECT_EQ(flagsAtLine9, 0);
    EXPECT_EQ(PPU.SpriteOverflowFlags, 0x40);
}

TEST_F(FrameDriver, AtFrameEndThePaletteHookScreenshotOverlayAndHandOverComeInOrder)
{
    Settings.TakeScreenshot = 1;
    Settings.ShowOnScreenText = 1;
    Settings.InfoTextFrames = 120;
    Settings.TextColour = 0x7FFF;
    Kq7SetInfoText("HI");
    VideoState.PaletteDirty = 1;
    PPU.CGDATA[0] = 0x0ABC;
    Hooks.Start();
    RunFrame();
    const std::vector<std::string> expected = {"prepare",           "pass 0 0-223",      "palette", "controls",
                                               "screenshot 256x224", "finished 256x224", "cheats"};
    EXPECT_EQ(Hooks.calls, expected);
    EXPECT_EQ(Hooks.colourZeroInHook, 0x0ABC);
    EXPECT_EQ(PPU.CGDATA[0], 0x0ABC); // what the hook did to colour 0 is undone
    EXPECT_EQ(VideoState.PaletteDirty, 0);
    // The info text is drawn on line 5 from the bottom: rows 224 - 45 on, white ink from column 1.
    size_t ink = 0;
    for (uint32_t y = 179; y < 188; y++)
        for (uint32_t x = 0; x < 20; x++)
            ink += Pixel(y, x) == 0x7FFF;
    EXPECT_GT(ink, 10u);
}

TEST_F(FrameDriver, BatteryRAMIsSavedWhenItsCountDownRunsOut)
{
    // Without a timed save the flag is dropped at every frame end and nothing is saved.
    Settings.AutoSaveSeconds = 0;
    CPU.SRAMModified = 1;
    CPU.AutoSaveCountdown = 0;
    Kq7FinishFrame();
    EXPECT_EQ(CPU.SRAMModified, 0);

    // One second at 60 frames a second: armed at the first frame end, saved at the 61st.
    Settings.AutoSaveSeconds = 1;
    CPU.SRAMModified = 1;
    Hooks.Start();
    int saves = 0;
    for (int frame = 1; frame <= 61; frame++)
    {
        Kq7FinishFrame();
        for (const std::string& c : Hooks.calls)
            saves += c == "autosave";
        Hooks.calls.clear();
        EXPECT_EQ(saves, frame == 61 ? 1 : 0) << frame;
    }
    EXPECT_EQ(CPU.SRAMModified, 0);
}

TEST_F(FrameDriver, CountersFollowTheSecondAndTheInfoTextRunsOut)
{
    Settings.InfoTextFrames = 3;
    Kq7SetInfoText("text");
    const uint32_t emulated = VideoState.FramesEmulated;
    for (int frame = 1; frame <= 61; frame++)
    {
        RunFrame();
        if (frame == 2)
        {
            EXPECT_NE(DrawContext.InfoText, nullptr);
        }
        if (frame == 3)
        {
            EXPECT_EQ(DrawContext.InfoText, nullptr);
        }
    }
    EXPECT_EQ(VideoState.FramesEmulated - emulated, 61u);
    EXPECT_EQ(VideoState.FramesDrawnLastSecond, 60u);
    EXPECT_EQ(VideoState.FramesThisSecond, 1u);
    // A frame rate of 0 (no cartridge) counts frames without dividing by it.
    Memory.FramesPerSecond = 0;
    RunFrame();
    EXPECT_EQ(VideoState.FramesThisSecond, 2u);
}

TEST_F(FrameDriver, TheLatchAndTheBatchStayInsideTheVisibleLines)
{
    Kq7BeginFrame();
    for (uint32_t line = 0; line < 256; line++)
        Kq7LatchLineState(static_cast<uint8_t>(line));
    EXPECT_EQ(VideoState.LineNext, 239u);
    Hooks.calls.clear();
    Kq7RenderPendingLines();
    EXPECT_EQ(Passes(), std::vector<std::string>{"pass 0 0-223"});
    EXPECT_EQ(VideoState.LineDone, 239u);

    // A screen height of 0 (a snapshot can hold one) draws no line at all.
    PPU.ScreenHeight = 0;
    Kq7BeginFrame();
    Kq7LatchLineState(0);
    Hooks.calls.clear();
    Kq7RenderPendingLines();
    EXPECT_TRUE(Passes().empty());
    EXPECT_EQ(VideoState.LineDone, 1u);
    PPU.ScreenHeight = 224;
}

TEST_F(FrameDriver, WithoutGraphicsFramesKeepOnlyTheirServices)
{
    Kq7TearDownGraphics();
    RunFrame();
    EXPECT_EQ(Hooks.calls, (std::vector<std::string>{"controls", "cheats"}));
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
}

} // namespace
} // namespace video_test
