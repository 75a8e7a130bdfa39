// SPC7110 decompressor speed: 64 KiB decoded in each mode from a pseudo-random data ROM, byte by byte as
// the 4800 port and DMA take it.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "core/cart/memmap.h"
#include "core/chips/spc7110.h"

namespace
{

constexpr uint32_t kDataROMSize = 0x100000;
constexpr uint32_t kBytes = 0x10000;

bool FillDataROM()
{
    if (!Memory.ROMImage && !Memory.Allocate())
        return false;
    Memory.ComputedSize = kSPC7110DataROMStart + kDataROMSize;
    uint32_t x = 0x2545F491;
    for (uint32_t i = 0; i < kDataROMSize; i++)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        Memory.ROMImage[kSPC7110DataROMStart + i] = static_cast<uint8_t>(x >> 24);
    }
    return true;
}

void BM_SPC7110Decode(benchmark::State& state)
{
    if (!FillDataROM())
    {
        state.SkipWithError("no memory");
        return;
    }
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    SPC7110Decomp& d = SPC7110.decomp;
    for (auto _ : state)
    {
        d.Start(mode, 0x1234, 0);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBytes; i++)
            sum += d.ReadByte();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_SPC7110Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The bank windows as the bus reads them: a 64 KiB bank, byte by byte.
void BM_SPC7110WindowRead(benchmark::State& state)
{
    if (!FillDataROM())
    {
        state.SkipWithError("no memory");
        return;
    }
    SPC7110.Reset();
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (uint32_t a = 0xE00000; a < 0xE10000; a++)
            sum += Kq7SPC7110ReadDataROM(a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_SPC7110WindowRead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
