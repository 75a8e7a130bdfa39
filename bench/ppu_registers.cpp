// Speed of the PPU register window on the B-bus paths that DMA drives hardest: VRAM, CGRAM and OAM data
// ports, and a display register written with an unchanged value.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"

#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"

namespace
{

struct Machine : BenchMachine
{
    Machine()
    {
        Kq7ResetPPUState();
        CPU.V_Counter = 230; // V-blank
    }
};

// A word-wide VRAM transfer: $2118/$2119 pairs with the step after the high byte.
void BM_VRAMPortWrites(benchmark::State& state)
{
    Machine machine;
    Kq7WritePPUArea(0x80, 0x2115);
    uint8_t byte = 0;
    for (auto _ : state)
    {
        Kq7WritePPUArea(byte, 0x2118);
        Kq7WritePPUArea(byte, 0x2119);
        byte += 3;
    }
    state.SetBytesProcessed(state.iterations() * 2);
}
BENCHMARK(BM_VRAMPortWrites);

// A palette upload: every colour changes.
void BM_CGRAMPortWrites(benchmark::State& state)
{
    Machine machine;
    Kq7WritePPUArea(0x0F, 0x2100);
    uint8_t byte = 1;
    for (auto _ : state)
    {
        Kq7WritePPUArea(byte, 0x2122);
        Kq7WritePPUArea(byte, 0x2122);
        byte += 5;
    }
    state.SetBytesProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CGRAMPortWrites);

// A sprite-table upload: low and high tables, 544 bytes a pass.
void BM_OAMPortWrites(benchmark::State& state)
{
    Machine machine;
    uint8_t byte = 0;
    for (auto _ : state)
    {
        Kq7WritePPUArea(0, 0x2102);
        Kq7WritePPUArea(0, 0x2103);
        for (int i = 0; i < kOAMBytes; i++)
            Kq7WritePPUArea(static_cast<uint8_t>(byte + i), 0x2104);
        byte++;
    }
    state.SetBytesProcessed(state.iterations() * kOAMBytes);
}
BENCHMARK(BM_OAMPortWrites);

// HDMA rewriting a window edge with the value it already holds.
void BM_UnchangedRegisterWrite(benchmark::State& state)
{
    Machine machine;
    Kq7WritePPUArea(0x40, 0x2126);
    for (auto _ : state)
        Kq7WritePPUArea(0x40, 0x2126);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedRegisterWrite);

} // namespace

BENCHMARK_MAIN();
