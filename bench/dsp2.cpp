// DSP-2 speed through the chip front, byte by byte as the main CPU drives it: a tile converted, a row
// mirrored, overlaid and scaled at the largest lengths.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp2.h"

namespace
{

constexpr uint16_t kData = 0x8000;

void Fit()
{
    DSPLayout = {3, 0x10000};
    DSPReadHook = Kq7DSP2Read;
    DSPWriteHook = Kq7DSP2Write;
    Kq7DSPReset();
}

uint32_t ReadBytes(int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; i++)
        sum += Kq7DSPRead(kData);
    return sum;
}

void WriteBytes(int count, uint8_t seed)
{
    for (int i = 0; i < count; i++)
        Kq7DSPWrite(static_cast<uint8_t>(seed + i * 37), kData);
}

void BM_DSP2Tile(benchmark::State& state)
{
    Fit();
    for (auto _ : state)
    {
        Kq7DSPWrite(0x01, kData);
        WriteBytes(32, 0x15);
        benchmark::DoNotOptimize(ReadBytes(32));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DSP2Tile);

// A command with a length (05, 06 or 0D's two lengths) and its data, the result read back.
void RunRow(benchmark::State& state, uint8_t command, int lengthBytes, int dataBytes, int resultBytes)
{
    Fit();
    for (auto _ : state)
    {
        Kq7DSPWrite(command, kData);
        for (int i = 0; i < lengthBytes; i++)
            Kq7DSPWrite(0xFF, kData);
        WriteBytes(dataBytes, 0x3C);
        benchmark::DoNotOptimize(ReadBytes(resultBytes));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DSP2Overlay255(benchmark::State& state)
{
    RunRow(state, 0x05, 1, 510, 255);
}
BENCHMARK(BM_DSP2Overlay255);

void BM_DSP2Mirror255(benchmark::State& state)
{
    RunRow(state, 0x06, 1, 255, 255);
}
BENCHMARK(BM_DSP2Mirror255);

void BM_DSP2Scale255(benchmark::State& state)
{
    RunRow(state, 0x0D, 2, 128, 255);
}
BENCHMARK(BM_DSP2Scale255);

} // namespace

BENCHMARK_MAIN();
