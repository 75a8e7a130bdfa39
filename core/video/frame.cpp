// The frame driver: frame start with its width, height and interlace decisions, the per-line latch of the
// scroll and mode-7 registers, the rendering of the latched lines in batches (forced blank, and wide output
// or interlace switched on or off in mid-frame), and frame end with its hand-over to the port.
#include <algorithm>
#include <cstring>

#include "core/cart/memmap.h"
#include "core/cheats.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/overlay.h"
#include "core/video/render_pass.h"
#include "core/video/sprites.h"
#include "core/video/video.h"
#include "core/video/windows.h"
#include "port/port.h"

namespace
{

inline bool GraphicsReady()
{
    const SDrawContext& d = DrawContext;
    return d.ScreenBuffer && d.SubScreenBuffer && d.DepthBuffer && d.SubDepthBuffer && d.AddClampTable &&
           d.SubClampTable;
}

// Whether the frame in progress is drawn, decided at its start. The pacer's choice for the next frame comes
// when the main loop returns, which an instruction running across the frame's start (a DMA) delays past that
// start: the choice must not turn the frame in progress drawn half-way.
bool FrameDrawn = false;

// A frame is drawn when the pacer asked for it at its start and graphics are set up (a machine run without a
// screen, as in the headless tests, keeps only the sprite flags and the end-of-frame services).
inline bool Drawing() { return FrameDrawn && GraphicsReady(); }

inline bool WideMode()
{
    return PPU.BGMode == 5 || PPU.BGMode == 6 || VideoState.PseudoHiresOn;
}

inline uint16_t* ScreenRow(uint32_t row) { return DrawContext.ScreenBuffer + row * DrawContext.RowPixels; }

inline void FillBlack(uint16_t* line, uint32_t pixels) { std::fill(line, line + pixels, uint16_t{0}); }

// The picture lines of the batch are black.
void RenderForcedBlank()
{
    SDrawContext& d = DrawContext;
    const SVideoState& v = VideoState;
    const uint32_t width = std::min(v.FrameWidth, d.RowPixels);
    uint16_t* line = d.ScreenBuffer + d.FirstLine * d.LineStride + ((d.InterlaceFields && d.OddField) ? d.RowPixels : 0);
    d.Target = line;
    for (uint32_t y = d.FirstLine; y <= d.LastLine; y++, line += d.LineStride)
        FillBlack(line, width);
    d.Target = line;
}

// Wide output or interlace starts, or interlace ends, in mid-frame: the lines drawn so far are moved to the
// new layout.
void SwitchLayout()
{
    SDrawContext& d = DrawContext;
    SVideoState& v = VideoState;
    if (!v.WidePixels && WideMode())
    {
        // Every line drawn so far, doubled in place.
        for (uint32_t y = 0; y < d.FirstLine; y++)
        {
            uint16_t* row = d.ScreenBuffer + y * d.LineStride;
            for (int32_t i = 255; i >= 0; i--)
                row[2 * i] = row[2 * i + 1] = row[i];
        }
        v.WidePixels = 1;
        v.FrameWidth = 512;
    }
    const uint32_t width = std::min(v.FrameWidth, d.RowPixels);
    if (!v.TallPixels && v.InterlaceOn)
    {
        v.TallPixels = 1;
        v.FrameHeight = 2u * PPU.ScreenHeight;
        d.LineStride = 2 * d.RowPixels;
        d.InterlaceFields = 2;
        for (uint32_t y = d.FirstLine; y-- > 0;)
            std::memmove(ScreenRow(2 * y), ScreenRow(y), width * sizeof(uint16_t));
    }
    else if (v.TallPixels && !v.InterlaceOn)
    {
        for (uint32_t y = 0; y < d.FirstLine; y++)
            std::memmove(ScreenRow(y), ScreenRow(2 * y), width * sizeof(uint16_t));
        v.TallPixels = 0;
        d.LineStride = d.RowPixels;
        v.FrameHeight = PPU.ScreenHeight;
        d.InterlaceFields = 0;
    }
}

// Every line of the frame starts with empty depth bytes on both screens: those of the batch's lines, as far
// across as the frame's lines reach, are cleared just before the batch is drawn. The sub-screen's are read
// only by its own pass and by colour math, and are left as they are for a batch that has neither.
void ClearDepths(bool subScreenRead)
{
    SDrawContext& d = DrawContext;
    const uint32_t width = std::min(VideoState.FrameWidth, d.RowPixels);
    for (uint32_t y = d.FirstLine; y <= d.LastLine; y++)
        std::memset(d.DepthBuffer + y * d.LineStride, 0, width);
    if (subScreenRead)
        for (uint32_t y = d.FirstLine; y <= d.LastLine; y++)
            std::memset(d.SubDepthBuffer + y * d.LineStride, 0, width);
}

} // namespace

void Kq7BeginFrame()
{
    SVideoState& v = VideoState;
    SDrawContext& d = DrawContext;
    FrameDrawn = v.DrawThisFrame && GraphicsReady();
    if (FrameDrawn)
    {
        d.OddField = static_cast<uint8_t>(1 - d.OddField);
        // The second field of an interlaced pair goes on with the decisions of the first.
        if (!(d.InterlaceFields && d.OddField))
        {
            if (!HJPrepareFrame())
            {
                v.DrawThisFrame = 0;
                FrameDrawn = false;
                return;
            }
            uint8_t fields = 1;
            if (d.InterlaceFields)
                fields = d.InterlaceFields--;
            v.PeakBrightness = PPU.Brightness;
            const uint8_t setini = Memory.RegisterShadow[0x2133];
            v.InterlaceOn = setini & 0x01;
            v.InterlaceSprites = setini & 0x02;
            v.PseudoHiresOn = setini & 0x08;
            if (Settings.HiResOutput && WideMode())
            {
                v.WidePixels = 1;
                v.FrameWidth = 512;
            }
            else
            {
                v.WidePixels = 0;
                v.FrameWidth = 256;
            }
            d.RowPixels = d.PitchBytes / 2;
            if (Settings.HiResOutput && v.InterlaceOn)
            {
                d.LineStride = 2 * d.RowPixels;
                v.TallPixels = 1;
                v.FrameHeight = 2u * PPU.ScreenHeight;
                d.InterlaceFields = fields;
            }
            else
            {
                d.LineStride = d.RowPixels;
                v.TallPixels = 0;
                v.FrameHeight = PPU.ScreenHeight;
            }
            v.FramesDrawnThisSecond++;
        }
        // The depth bytes of a line are cleared when its batch is drawn (below), which is all a renderer of
        // this frame can see of them.
        v.LineNext = 0;
        v.LineDone = 0;
        PPU.MosaicStart = 0;
        PPU.RecomputeClipWindows = 1;
    }

    v.FramesThisSecond++;
    if (Memory.FramesPerSecond && v.FramesThisSecond % Memory.FramesPerSecond == 0)
    {
        v.FramesDrawnLastSecond = v.FramesDrawnThisSecond;
        v.FramesThisSecond = 0;
        v.FramesDrawnThisSecond = 0;
    }
    if (d.InfoTextTimeout && --d.InfoTextTimeout == 0)
        d.InfoText = nullptr;
    v.FramesEmulated++;
}

void Kq7LatchLineState(uint8_t line)
{
    // Lines past the tallest screen have no latch.
    if (line >= kSpriteLines)
        return;
    if (Drawing())
    {
        SLineScroll* scroll = LineScroll[line];
        auto latch = [scroll](int n) {
            scroll[n] = SLineScroll{static_cast<uint16_t>(PPU.BG[n].VOffset + 1), PPU.BG[n].HOffset};
        };
        latch(0);
        latch(1);
        if (PPU.BGMode == 7)
            Mode7Lines[line] = SMode7Line{PPU.MatrixA, PPU.MatrixB, PPU.MatrixC, PPU.MatrixD,
                                          PPU.CentreX, PPU.CentreY, PPU.M7HOFS,  PPU.M7VOFS};
        else
        {
            latch(2);
            latch(3);
        }
        VideoState.LineNext = line + 1u;
    }
    else
    {
        if (VideoState.SpritesDirty)
            Kq7BuildSpriteLines();
        PPU.SpriteOverflowFlags |= DrawContext.SpriteLines[line].OverflowFlags;
    }
}

void Kq7RenderPendingLines()
{
    SVideoState& v = VideoState;
    SDrawContext& d = DrawContext;
    if (!Drawing())
    {
        v.LineDone = v.LineNext;
        return;
    }
    if (v.SpritesDirty || v.InterlaceSprites)
        Kq7BuildSpriteLines();
    d.FirstLine = v.LineDone;
    // The flags are cumulative down the frame: the last line of the previous batch holds those above it.
    PPU.SpriteOverflowFlags |= d.SpriteLines[std::min(d.LastLine, kSpriteLines - 1)].OverflowFlags;
    const uint32_t height = std::min<uint32_t>(PPU.ScreenHeight, kSpriteLines);
    d.LastLine = v.LineNext - 1;
    if (d.LastLine >= height)
        d.LastLine = height - 1;
    if (height == 0 || d.FirstLine > d.LastLine)
    {
        v.LineDone = v.LineNext;
        return;
    }

    if (PPU.ForcedBlanking)
    {
        RenderForcedBlank();
        v.LineDone = v.LineNext;
        return;
    }
    if (PPU.RecomputeClipWindows)
    {
        Kq7BuildClipSpans();
        PPU.RecomputeClipWindows = 0;
    }
    if (Settings.HiResOutput)
        SwitchLayout();

    const uint8_t* shadow = Memory.RegisterShadow;
    const uint8_t cgwsel = shadow[0x2130];
    const uint8_t cgadsub = shadow[0x2131];
    const bool mathAnywhere = (cgwsel & 0x30) != 0x30;
    // The fixed colour: the colour-math operand, and the sub-screen's backdrop on wide lines.
    if ((mathAnywhere && (cgadsub & 0x3F)) || v.WidePixels)
    {
        const uint8_t* row = v.BrightnessRow;
        d.FixedColour = static_cast<uint32_t>(row[PPU.FixedColourRed & 31]) << 10 |
                        static_cast<uint32_t>(row[PPU.FixedColourGreen & 31]) << 5 | row[PPU.FixedColourBlue & 31];
    }
    const bool subScreenFirst =
        PPU.BGMode == 5 || PPU.BGMode == 6 || v.PseudoHiresOn ||
        (mathAnywhere && (cgwsel & 0x02) && (cgadsub & 0x3F) && (shadow[0x212D] & 0x1F));
    // Without a layer or the backdrop in colour math, the main screen's renderers read no sub-screen depth.
    ClearDepths(subScreenFirst || (cgadsub & 0x3F));
    if (subScreenFirst)
        Kq7RenderScreenPass(1);
    Kq7RenderScreenPass(0);
    v.LineDone = v.LineNext;
}

void Kq7FinishFrame()
{
    SVideoState& v = VideoState;
    SDrawContext& d = DrawContext;
    if (Drawing())
    {
        if (v.LineNext != v.LineDone)
            Kq7RenderPendingLines();
        if (d.InterlaceFields && !d.OddField)
        {
            Kq7ControlsEndOfFrame();
            HJInterlaceFieldFinished(static_cast<int>(v.FrameWidth), static_cast<int>(v.FrameHeight));
        }
        else
        {
            if (v.PaletteDirty)
            {
                v.PaletteDirty = 0;
                const uint16_t colour0 = PPU.CGDATA[0];
                HJApplyPalette(0);
                PPU.CGDATA[0] = colour0;
            }
            Kq7ControlsEndOfFrame();
            if (Settings.TakeScreenshot)
                HJTakeScreenshot(static_cast<int>(v.FrameWidth), static_cast<int>(v.FrameHeight));
            if (Settings.ShowOnScreenText)
                Kq7DrawStatusOverlay();
            HJFrameFinished(static_cast<int>(v.FrameWidth), static_cast<int>(v.FrameHeight));
        }
    }
    else
        Kq7ControlsEndOfFrame();

    Kq7ApplyEnabledCheats();

    if (CPU.SRAMModified)
    {
        if (CPU.AutoSaveCountdown)
        {
            if (--CPU.AutoSaveCountdown == 0)
            {
                HJAutoSaveSram();
                CPU.SRAMModified = 0;
            }
        }
        else
        {
            CPU.AutoSaveCountdown = static_cast<int32_t>(Memory.FramesPerSecond * Settings.AutoSaveSeconds);
            if (CPU.AutoSaveCountdown == 0)
                CPU.SRAMModified = 0;
        }
    }
}
