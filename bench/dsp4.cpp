// DSP-4 speed through the chip front, byte by byte as the main CPU drives it: a road drawn slice by slice
// over a whole screen, a frame of sprites, and the multiply.
#include <cstdint>
#include <initializer_list>

#include <benchmark/benchmark.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp4.h"

namespace
{

constexpr uint16_t kData = 0x8000;

void Fit()
{
    DSPLayout = {5, 0xC000};
    DSPReadHook = Kq7DSP4Read;
    DSPWriteHook = Kq7DSP4Write;
    Kq7DSPReset();
}

void Words(std::initializer_list<int> words)
{
    for (int w : words)
    {
        Kq7DSPWrite(static_cast<uint8_t>(w), kData);
        Kq7DSPWrite(static_cast<uint8_t>(w >> 8), kData);
    }
}

uint32_t ReadPending()
{
    uint32_t sum = 0;
    while (DSP4.out_count != 0)
        sum += Kq7DSPRead(kData);
    return sum;
}

// The distance that puts world line 400 on screen line y.
int DistanceFor(int y)
{
    return y * 32768 / 400;
}

// One road (0001) from the screen's bottom line 224 up to line 24, 8 lines a slice: 25 slices, 200 lines.
void BM_DSP4RoadScreen(benchmark::State& state)
{
    Fit();
    for (auto _ : state)
    {
        Words({0x0001,           0, 400, 224, 16, 10, 20, 0, 40, 128, 0x1000, 0, 0, 0, 0, 0,
               DistanceFor(224), 0, 0,   0,   1,  1,  5});
        uint32_t sum = ReadPending();
        for (int y = 216; y >= 24; y -= 8)
        {
            Words({DistanceFor(y)});
            Words({1, 1, 5});
            sum += ReadPending();
        }
        Words({0x8000});
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DSP4RoadScreen);

// A frame of 64 sprites through 000B, then the high table.
void BM_DSP4SpriteFrame(benchmark::State& state)
{
    Fit();
    for (auto _ : state)
    {
        Words({0x0003, 0x0005});
        uint32_t sum = 0;
        for (int i = 0; i < 64; i++)
        {
            Words({0x000B, i * 5, (i * 3) & 0xFF, 0x3000 + i});
            sum += ReadPending();
        }
        Words({0x0006});
        sum += ReadPending();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DSP4SpriteFrame);

void BM_DSP4Multiply(benchmark::State& state)
{
    Fit();
    for (auto _ : state)
    {
        Words({0x0000, 0x1234, -0x5678});
        benchmark::DoNotOptimize(ReadPending());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DSP4Multiply);

} // namespace

BENCHMARK_MAIN();
