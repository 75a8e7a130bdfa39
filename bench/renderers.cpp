// Speed of the renderer families, in picture pixels a second, for the plain member and for blending members
// (the sub-screen marked as operand on half the pixels): at normal width, and at the wide widths (double
// width, hi-res and interlaced) over 512-pixel lines. The tiles are 4 bpp, a quarter of their pixels
// transparent and one tile in eight blank, decoded into the cache before timing starts.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"

#include "core/ppu.h"
#include "core/video/renderer_table.h"
#include "core/video/tiles.h"
#include "core/video/video.h"

namespace
{

constexpr uint32_t kWidth = 256, kLines = 224, kColumns = kWidth / 8, kBands = kLines / 8;

struct Screen : BenchMachine
{
    std::vector<uint16_t> buffer = std::vector<uint16_t>(2 * kWidth * 478);
    std::vector<uint32_t> words; // one tile word a tile of the screen

    // wide: 512-pixel rows, twice as many of them.
    explicit Screen(bool wide = false)
    {
        Settings.HiResOutput = wide;
        DrawContext.PitchBytes = (wide ? 4 : 2) * kWidth;
        DrawContext.ScreenBuffer = buffer.data();
        PPU.Brightness = 15;
        Kq7SetUpGraphics();
        std::mt19937 random(1);
        for (int i = 0; i < 256; i++)
            VideoState.HostPalette[i] = static_cast<uint16_t>(random() & 0x7FFF);
        // 512 tiles of 4 bpp: random bit-planes, AND-ed so that about a quarter of the pixels are 0.
        for (uint32_t t = 0; t < 512; t++)
            for (uint32_t b = 0; b < 32; b++)
                Memory.VideoRAM[t * 32 + b] =
                    t % 8 == 7 ? 0 : static_cast<uint8_t>((random() | random()) & (random() | random()));
        for (uint32_t i = 0; i < kColumns * kBands; i++)
            words.push_back((random() % 512) | (random() % 8) << 10 | (random() & 3) << 14);
        for (uint32_t i = 0; i < DrawContext.BufferPixels; i++)
        {
            DrawContext.SubScreenBuffer[i] = static_cast<uint16_t>(random() & 0x7FFF);
            DrawContext.SubDepthBuffer[i] = (random() & 1) ? 0x25 : 0x01;
        }
        Kq7PickTileFormat(4, 0, 0, 0);
        LayerContext.TileBase = 0;
        LayerContext.NameSelect = 0;
        LayerContext.FirstPalette = 0;
        DrawContext.Target = DrawContext.ScreenBuffer;
        DrawContext.TargetDepth = DrawContext.DepthBuffer;
        DrawContext.LineStride = DrawContext.PitchBytes / 2;
        // Every pass draws again over the last one.
        DrawContext.DepthTest = 0x30;
        DrawContext.DepthWrite = 0x20;
        DrawContext.ColoursClipped = 0;
        DrawContext.FixedColour = 0x2108;
        DrawContext.FirstLine = 0;
        DrawContext.LastLine = kLines - 1;
    }
    ~Screen() { Kq7TearDownGraphics(); }
};

// Whole tiles: one call a tile column and band of 8 lines.
void BM_Tile(benchmark::State& state)
{
    Screen screen;
    const TileRenderer render = RendererTable[RowTileNormal][state.range(0)].Tile;
    for (auto _ : state)
        for (uint32_t band = 0; band < kBands; band++)
            for (uint32_t column = 0; column < kColumns; column++)
                render(screen.words[band * kColumns + column], band * 8 * kWidth + column * 8, 0, 8);
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

// Whole tiles as runs: one call a band of 32 tiles, each entry with depth value 0x20. A run's depth value is
// its test too, so the depth buffer is cleared in each pass (timed too) for every pass to draw.
void BM_TileRun(benchmark::State& state)
{
    Screen screen;
    const TileRunRenderer render = RendererTable[RowTileRunNormal][state.range(0)].TileRun;
    std::vector<uint32_t> entries(screen.words);
    for (uint32_t& e : entries)
        e |= 0x20 << 16;
    for (auto _ : state)
    {
        std::memset(DrawContext.DepthBuffer, 0, kWidth * kLines);
        for (uint32_t band = 0; band < kBands; band++)
            render(&entries[band * kColumns], kColumns, band * 8 * kWidth, 0, 8);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

// Cut tiles: columns 2-7 of every tile, one call a tile column and band.
void BM_ClippedTile(benchmark::State& state)
{
    Screen screen;
    const ClippedTileRenderer render = RendererTable[RowClippedTileNormal][state.range(0)].ClippedTile;
    for (auto _ : state)
        for (uint32_t band = 0; band < kBands; band++)
            for (uint32_t column = 0; column < kColumns; column++)
                render(screen.words[band * kColumns + column], band * 8 * kWidth + column * 8, 2, 6, 0, 8);
    state.SetItemsProcessed(state.iterations() * kColumns * 6 * kLines);
}

// Mosaic blocks of 4 x 4 pixels.
void BM_MosaicPixel(benchmark::State& state)
{
    Screen screen;
    const MosaicPixelRenderer render = RendererTable[RowMosaicPixelNormal][state.range(0)].MosaicPixel;
    for (auto _ : state)
        for (uint32_t y = 0; y < kLines; y += 4)
            for (uint32_t x = 0; x < kWidth; x += 4)
                render(screen.words[(y / 8) * kColumns + x / 8], y * kWidth + x, (y & 7) * 8, x & 7, 4, 4);
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

// The backdrop over an empty screen (the depth buffer is cleared in each pass, which is timed too).
void BM_Backdrop(benchmark::State& state)
{
    Screen screen;
    const BackdropRenderer render = RendererTable[RowBackdropNormal][state.range(0)].Backdrop;
    for (auto _ : state)
    {
        std::memset(DrawContext.DepthBuffer, 0, kWidth * kLines);
        render(0, 0, kWidth);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

// Mode 7 over the whole screen: a plane of random tiles (a quarter of the pixels transparent), turned and
// scaled differently on every line about the plane's corner; the plane repeating, or with nothing outside it
// (then about three quarters of the screen fall outside). The depth buffer is cleared in each pass, which is
// timed too.
void Mode7Screen(benchmark::State& state, int row, bool wide, uint8_t repeat)
{
    Screen screen(wide);
    std::mt19937 random(2);
    for (uint32_t i = 0; i < 0x8000; i += 2)
    {
        Memory.VideoRAM[i] = static_cast<uint8_t>(random());
        Memory.VideoRAM[i + 1] = random() % 4 ? static_cast<uint8_t>(random() | 1) : 0;
    }
    for (uint32_t line = 0; line < kLines; line++)
    {
        const double angle = 0.3 + line * 0.002, scale = 160.0 + line;
        const auto a = static_cast<int16_t>(std::lround(std::cos(angle) * scale));
        const auto b = static_cast<int16_t>(std::lround(std::sin(angle) * scale));
        Mode7Lines[line] = SMode7Line{a, b, static_cast<int16_t>(-b), a, 0, 0, -128, -112};
    }
    PPU.Mode7HFlip = PPU.Mode7VFlip = 0;
    PPU.Mode7Repeat = repeat;
    const Mode7Renderer render = RendererTable[row][state.range(0)].Mode7;
    for (auto _ : state)
    {
        std::memset(DrawContext.DepthBuffer, 0, (wide ? 2 : 1) * kWidth * kLines);
        render(0, kWidth, 0x20);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

void BM_Mode7(benchmark::State& state)
{
    Mode7Screen(state, RowMode7Bg1Normal, false, static_cast<uint8_t>(state.range(1)));
}

// The wide widths. A tile band is 8 lines, or for the interlaced rows 4 lines of one field with lines two
// buffer rows apart (112 lines a pass); offsets double the column.
enum WideWidth
{
    kDoubleWidth,
    kHires,
    kHiresInterlace,
    kInterlace
};

struct WideRows
{
    int tile, backdrop, mode7Bg1;
    uint32_t bandLines, stride, lines;
};

WideRows RowsOf(int64_t width)
{
    switch (width)
    {
    case kHires:
        return {RowTileHires, RowBackdropHires, RowMode7Bg1Hires, 8, 2 * kWidth, kLines};
    case kHiresInterlace:
        return {RowTileHiresInterlace, RowBackdropHires, RowMode7Bg1Hires, 4, 4 * kWidth, kLines / 2};
    case kInterlace:
        return {RowTileInterlace, RowBackdropDoubleWidth, RowMode7Bg1DoubleWidth, 4, 4 * kWidth, kLines / 2};
    default:
        return {RowTileDoubleWidth, RowBackdropDoubleWidth, RowMode7Bg1DoubleWidth, 8, 2 * kWidth, kLines};
    }
}

void BM_WideTile(benchmark::State& state)
{
    Screen screen(true);
    const WideRows r = RowsOf(state.range(0));
    DrawContext.LineStride = r.stride;
    const TileRenderer render = RendererTable[r.tile][state.range(1)].Tile;
    const uint32_t bands = r.lines / r.bandLines;
    for (auto _ : state)
        for (uint32_t band = 0; band < bands; band++)
        {
            LayerContext.FieldLine = static_cast<uint8_t>(8 * (band & 1));
            for (uint32_t column = 0; column < kColumns; column++)
                render(screen.words[(band % kBands) * kColumns + column],
                       static_cast<int32_t>(band * r.bandLines * r.stride + column * 16), 0,
                       static_cast<int32_t>(r.bandLines));
        }
    state.SetItemsProcessed(state.iterations() * kWidth * r.lines);
}

// As BM_TileRun on the wide widths.
void BM_WideTileRun(benchmark::State& state)
{
    Screen screen(true);
    const WideRows r = RowsOf(state.range(0));
    DrawContext.LineStride = r.stride;
    constexpr int kRunRows[] = {RowTileRunDoubleWidth, RowTileRunHires, RowTileRunHiresInterlace,
                                RowTileRunInterlace}; // in WideWidth order
    const TileRunRenderer render = RendererTable[kRunRows[state.range(0)]][state.range(1)].TileRun;
    const uint32_t bands = r.lines / r.bandLines;
    std::vector<uint32_t> entries(screen.words);
    for (uint32_t& e : entries)
        e |= 0x20 << 16;
    for (auto _ : state)
    {
        std::memset(DrawContext.DepthBuffer, 0, 2 * kWidth * kLines);
        for (uint32_t band = 0; band < bands; band++)
        {
            LayerContext.FieldLine = static_cast<uint8_t>(8 * (band & 1));
            render(&entries[(band % kBands) * kColumns], kColumns,
                   static_cast<int32_t>(band * r.bandLines * r.stride), 0, static_cast<int32_t>(r.bandLines));
        }
    }
    state.SetItemsProcessed(state.iterations() * kWidth * r.lines);
}

void BM_WideClippedTile(benchmark::State& state)
{
    Screen screen(true);
    const WideRows r = RowsOf(state.range(0));
    DrawContext.LineStride = r.stride;
    const ClippedTileRenderer render = RendererTable[r.tile + 1][state.range(1)].ClippedTile;
    const uint32_t bands = r.lines / r.bandLines;
    for (auto _ : state)
        for (uint32_t band = 0; band < bands; band++)
            for (uint32_t column = 0; column < kColumns; column++)
                render(screen.words[(band % kBands) * kColumns + column],
                       static_cast<int32_t>(band * r.bandLines * r.stride + column * 16), 2, 6, 0,
                       static_cast<int32_t>(r.bandLines));
    state.SetItemsProcessed(state.iterations() * kColumns * 6 * r.lines);
}

void BM_WideMosaicPixel(benchmark::State& state)
{
    Screen screen(true);
    const WideRows r = RowsOf(state.range(0));
    DrawContext.LineStride = r.stride;
    const MosaicPixelRenderer render = RendererTable[r.tile + 2][state.range(1)].MosaicPixel;
    for (auto _ : state)
        for (uint32_t y = 0; y < r.lines; y += 4)
            for (uint32_t x = 0; x < kWidth; x += 4)
                render(screen.words[((y / 8) % kBands) * kColumns + x / 8],
                       static_cast<int32_t>(y * r.stride + 2 * x), (y & 4) * 2, x & 7, 4, 4);
    state.SetItemsProcessed(state.iterations() * kWidth * r.lines);
}

void BM_WideBackdrop(benchmark::State& state)
{
    Screen screen(true);
    const WideRows r = RowsOf(state.range(0));
    const BackdropRenderer render = RendererTable[r.backdrop][state.range(1)].Backdrop;
    for (auto _ : state)
    {
        std::memset(DrawContext.DepthBuffer, 0, 2 * kWidth * kLines);
        render(0, 0, kWidth);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

void BM_WideMode7(benchmark::State& state)
{
    Mode7Screen(state, RowsOf(state.range(1)).mode7Bg1, true, 0);
}

void WideWidths(benchmark::internal::Benchmark* b, std::vector<int64_t> widths)
{
    b->ArgNames({"width", "op"});
    for (int64_t width : widths)
        for (int column : {ColumnPlain, ColumnAdd, ColumnAddSubHalf, ColumnSubtractSubHalf})
            b->Args({width, column});
}

void Operations(benchmark::internal::Benchmark* b)
{
    b->ArgName("op");
    for (int column : {ColumnPlain, ColumnAdd, ColumnAddSubHalf, ColumnSubtract, ColumnSubtractSubHalf})
        b->Arg(column);
}

BENCHMARK(BM_Tile)->Apply(Operations);
BENCHMARK(BM_TileRun)->Apply(Operations);
BENCHMARK(BM_ClippedTile)->Apply(Operations);
BENCHMARK(BM_MosaicPixel)->Apply(Operations);
BENCHMARK(BM_Backdrop)->Apply(Operations);
BENCHMARK(BM_Mode7)
    ->ArgNames({"op", "repeat"})
    ->ArgsProduct({{ColumnPlain, ColumnAdd, ColumnSubtractSubHalf}, {0, 2}});
BENCHMARK(BM_WideTile)
    ->Apply(
        [](auto* b) {
            WideWidths(b, {kDoubleWidth, kInterlace, kHires, kHiresInterlace});
        });
BENCHMARK(BM_WideTileRun)
    ->Apply(
        [](auto* b) {
            WideWidths(b, {kDoubleWidth, kInterlace, kHires, kHiresInterlace});
        });
BENCHMARK(BM_WideClippedTile)
    ->Apply(
        [](auto* b) {
            WideWidths(b, {kDoubleWidth, kInterlace, kHires, kHiresInterlace});
        });
BENCHMARK(BM_WideMosaicPixel)
    ->Apply(
        [](auto* b) {
            WideWidths(b, {kDoubleWidth, kInterlace, kHires, kHiresInterlace});
        });
BENCHMARK(BM_WideBackdrop)->Apply([](auto* b) { WideWidths(b, {kDoubleWidth, kHires}); });
BENCHMARK(BM_WideMode7)
    ->ArgNames({"op", "width"})
    ->ArgsProduct({{ColumnPlain, ColumnAdd, ColumnSubtractSubHalf}, {kDoubleWidth, kHires}});

} // namespace

BENCHMARK_MAIN();
