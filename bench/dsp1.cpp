// DSP-1 speed through the chip front, byte by byte as the main CPU drives it: raster lines streamed by
// reads (a perspective ground plane takes one per screen line), and whole commands of each weight.
#include <cstdint>
#include <initializer_list>

#include <benchmark/benchmark.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp1.h"

namespace
{

constexpr uint16_t kData = 0x8000;

void Fit()
{
    DSPLayout = {0, 0xC000};
    DSPReadHook = Kq7DSP1Read;
    DSPWriteHook = Kq7DSP1Write;
    Kq7DSPReset();
}

void Command(uint8_t command, std::initializer_list<int16_t> parameters)
{
    Kq7DSPWrite(command, kData);
    for (int16_t p : parameters)
    {
        Kq7DSPWrite(static_cast<uint8_t>(p), kData);
        Kq7DSPWrite(static_cast<uint8_t>(static_cast<uint16_t>(p) >> 8), kData);
    }
}

uint32_t ReadBytes(int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; i++)
        sum += Kq7DSPRead(kData);
    return sum;
}

void Project()
{
    Command(0x02, {0x0100, -0x0200, 0x0800, 0x0100, 0x0200, 0x1234, 0x2000});
}

// One screen of raster lines: 224 lines of four words each, read as one stream.
void BM_DSP1RasterScreen(benchmark::State& state)
{
    Fit();
    Project();
    ReadBytes(8);
    for (auto _ : state)
    {
        Command(0x0A, {-112});
        benchmark::DoNotOptimize(ReadBytes(224 * 8));
        for (int i = 0; i < 8; i++)
            Kq7DSPWrite(0, kData); // skip the line computed ahead
    }
    state.SetItemsProcessed(state.iterations() * 224);
}
BENCHMARK(BM_DSP1RasterScreen);

void RunCommand(benchmark::State& state, uint8_t command, std::initializer_list<int16_t> parameters,
                int resultBytes)
{
    Fit();
    Project();
    ReadBytes(8);
    Command(0x01, {0x7FFF, 0x1234, 0x2345, 0x3456});
    for (auto _ : state)
    {
        Command(command, parameters);
        benchmark::DoNotOptimize(ReadBytes(resultBytes));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DSP1Multiply(benchmark::State& state)
{
    RunCommand(state, 0x00, {0x1234, 0x5678}, 2);
}
BENCHMARK(BM_DSP1Multiply);

void BM_DSP1Attitude(benchmark::State& state)
{
    RunCommand(state, 0x01, {0x7FFF, 0x1234, 0x2345, 0x3456}, 0);
}
BENCHMARK(BM_DSP1Attitude);

void BM_DSP1Objective(benchmark::State& state)
{
    RunCommand(state, 0x0D, {1000, -2000, 3000}, 6);
}
BENCHMARK(BM_DSP1Objective);

void BM_DSP1ProjectionParameters(benchmark::State& state)
{
    RunCommand(state, 0x02, {0x0100, -0x0200, 0x0800, 0x0100, 0x0200, 0x1234, 0x2000}, 8);
}
BENCHMARK(BM_DSP1ProjectionParameters);

void BM_DSP1ObjectProjection(benchmark::State& state)
{
    RunCommand(state, 0x06, {500, -300, 100}, 6);
}
BENCHMARK(BM_DSP1ObjectProjection);

} // namespace

BENCHMARK_MAIN();
