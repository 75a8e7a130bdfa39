// Speed of the renderer families at normal width, in picture pixels a second, for the plain member and for
// blending members (the sub-screen marked as operand on half the pixels). The tiles are 4 bpp, a quarter of
// their pixels transparent and one tile in eight blank, decoded into the cache before timing starts.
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
    std::vector<uint16_t> buffer = std::vector<uint16_t>(kWidth * 478);
    std::vector<uint32_t> words; // one tile word a tile of the screen

    Screen()
    {
        DrawContext.PitchBytes = 2 * kWidth;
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
        DrawContext.LineStride = kWidth;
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
void BM_Mode7(benchmark::State& state)
{
    Screen screen;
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
    PPU.Mode7Repeat = static_cast<uint8_t>(state.range(1));
    const Mode7Renderer render = RendererTable[RowMode7Bg1Normal][state.range(0)].Mode7;
    for (auto _ : state)
    {
        std::memset(DrawContext.DepthBuffer, 0, kWidth * kLines);
        render(0, kWidth, 0x20);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

void Operations(benchmark::internal::Benchmark* b)
{
    b->ArgName("op");
    for (int column : {ColumnPlain, ColumnAdd, ColumnAddSubHalf, ColumnSubtract, ColumnSubtractSubHalf})
        b->Arg(column);
}

BENCHMARK(BM_Tile)->Apply(Operations);
BENCHMARK(BM_ClippedTile)->Apply(Operations);
BENCHMARK(BM_MosaicPixel)->Apply(Operations);
BENCHMARK(BM_Backdrop)->Apply(Operations);
BENCHMARK(BM_Mode7)->ArgNames({"op", "repeat"})->ArgsProduct({{ColumnPlain, ColumnAdd, ColumnSubtractSubHalf}, {0, 2}});

} // namespace

BENCHMARK_MAIN();
