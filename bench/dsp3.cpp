// DSP-3 speed through the byte interface: the costs command on a 64 x 64 board (terrain and costs of 30
// rings handed in, spread and read back), and the unpacker on a stream of 4,096 values.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "core/chips/dsp.h"
#include "core/chips/dsp3.h"

namespace
{

constexpr uint16_t kData = 0x8000;
constexpr uint16_t kStatus = 0xC000;

void Fit()
{
    DSPLayout = {4, 0xC000};
    DSPReadHook = Kq7DSP3Read;
    DSPWriteHook = Kq7DSP3Write;
    Kq7DSPReset();
}

void WriteWord(uint16_t w)
{
    Kq7DSPWrite(static_cast<uint8_t>(w), kData);
    Kq7DSPWrite(static_cast<uint8_t>(w >> 8), kData);
}

uint16_t ReadWord()
{
    const uint8_t low = Kq7DSPRead(kData);
    return static_cast<uint16_t>(low | Kq7DSPRead(kData) << 8);
}

void BM_DSP3Costs(benchmark::State& state)
{
    Fit();
    Kq7DSPWrite(0x06, kData);
    WriteWord(0x4040);
    int64_t cells = 0;
    for (auto _ : state)
    {
        Kq7DSPWrite(0x3E, kData);
        WriteWord(0x2020);
        ReadWord();
        Kq7DSPWrite(0x1E, kData);
        WriteWord(0x1E00);
        for (uint16_t index = ReadWord(); index != 0xFFFF; index = ReadWord())
        {
            Kq7DSPWrite(static_cast<uint8_t>(index & 0x3E), kData);
            Kq7DSPWrite(static_cast<uint8_t>(1 + (index & 7)), kData);
            cells++;
        }
        WriteWord(0x1E00);
        uint32_t sum = 0;
        for (uint16_t index = ReadWord(); index != 0xFFFF; index = ReadWord())
            sum += Kq7DSPRead(kData);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(cells);
}
BENCHMARK(BM_DSP3Costs);

// A table of 256 entries of kind 1, four groups of 256, then values of group 0 (2 + 8 bits each).
void BM_DSP3Unpack(benchmark::State& state)
{
    Fit();
    constexpr int kValues = 4096;
    for (auto _ : state)
    {
        Kq7DSPWrite(0x38, kData);
        WriteWord(256);
        WriteWord(kValues);
        for (int i = 0; i < 32; i++)
            WriteWord(0x5555);
        WriteWord(0x7FF8); // 0 111 111 111 111 then group 0, entry 0...
        uint32_t sum = 0;
        uint16_t word = 0x1234;
        while (Kq7DSPRead(kStatus) != 0x84)
        {
            if (Kq7DSPRead(kStatus) & 0x40)
                WriteWord(word = static_cast<uint16_t>(word * 5 + 1) & 0x3FFF);
            else
                sum += ReadWord();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DSP3Unpack);

} // namespace

BENCHMARK_MAIN();
