// Speed of the machine core's main loop, cycle step and bus, with a small instruction table of its own:
// frames of a program that loops on one instruction, and bursts of bus reads.
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"

#include "core/bus.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"

namespace
{

OpHandler gTable[256];
uint8_t gLengths[256];

// An instruction that reads a work-RAM byte and a register byte, then branches back to itself.
void LoopHandler()
{
    Kq7AddCycles(CPU.MemSpeed);
    benchmark::DoNotOptimize(Kq7BusReadByte(0x7E0010));
    benchmark::DoNotOptimize(Kq7BusReadWord(0x000020, WrapBank));
    Kq7AddCycles(OneCycle);
    Registers.PCw--;
}

struct Machine : BenchMachine
{
    Machine()
    {
        for (uint32_t block = 0; block < kBlockCount; block++)
        {
            const uint32_t address = block << kBlockShift;
            const uint32_t offset = address & 0xFFFF;
            Memory.ReadMap[block] = Memory.WriteMap[block] =
                offset < 0x2000 ? Kq7HostEntry(Memory.WorkRAM + offset, address) : uintptr_t{NoBlock};
        }
        Memory.ReadMap[0x7E0] = Memory.WriteMap[0x7E0] = Kq7HostEntry(Memory.WorkRAM, 0x7E0000);
        for (uint32_t bank = 0; bank < 0x40; bank++)
            for (uint32_t b = 8; b < 16; b++)
                Memory.ReadMap[(bank << 4) | b] = Kq7HostEntry(Memory.ROMImage + bank * 0x8000 + (b - 8) * 0x1000,
                                                               (bank << 16) | (b << 12));
        std::memset(Memory.ROMImage, 0xEA, 0x8000);
        Memory.ROMImage[0x7FFC] = 0x00;
        Memory.ROMImage[0x7FFD] = 0x80;
        for (int op = 0; op < 256; op++)
        {
            gTable[op] = LoopHandler;
            gLengths[op] = 1;
        }
        Kq7ResetMachine();
        CPUInternals.OpTable = gTable;
        CPUInternals.OpLengths = gLengths;
    }
};

void BM_Frame(benchmark::State& state)
{
    Machine machine;
    for (auto _ : state)
        Kq7RunFrame();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_Frame);

void BM_BusReadByte(benchmark::State& state)
{
    Machine machine;
    uint32_t address = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Kq7BusReadByte(0x7E0000 | (address & 0x1FFF)));
        address += 7;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusReadByte);

} // namespace

BENCHMARK_MAIN();
