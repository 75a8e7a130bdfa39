// S-DD1 decompression speed: one DMA's worth (64 KiB of output) decoded from a random stream, in each plane
// mode. A random stream is the worst case: short runs, a code read for nearly every bit.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/chips/sdd1.h"

namespace
{

void BM_SDD1Decompress64KiB(benchmark::State& state)
{
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    std::mt19937 random(1);
    std::vector<uint8_t> stream(0x80000);
    for (uint8_t& b : stream)
        b = static_cast<uint8_t>(random());
    stream[0] = static_cast<uint8_t>(mode << 6 | (stream[0] & 0x3F));
    std::vector<uint8_t> out(0x10000);
    for (auto _ : state)
    {
        Kq7SDD1Decompress(out.data(), stream.data(), 0, static_cast<uint32_t>(stream.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_SDD1Decompress64KiB)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
