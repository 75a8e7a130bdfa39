// Speed of the SA-1: instructions per second of a loop in ROM and of the same loop in I-RAM, through the run
// step the main loop calls after every main-CPU instruction; frames per second of an SA-1 test cartridge.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"

#include "core/chips/sa1.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "port/port.h"

namespace
{

std::string TestData()
{
    const char* env = std::getenv("KUMREL_TESTDATA");
    return (env && *env) ? env : KUMREL_TESTDATA_DEFAULT;
}

// Runs f with standard output sent nowhere (the loaders print what they found).
bool Quietly(const std::function<bool()>& f)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    const bool result = f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return result;
}

// LDA $10 / ADC #1 / STA $10 / INX / BNE loop / BRA loop: loads, a store, arithmetic and a branch.
constexpr uint8_t kLoop[] = {0xA5, 0x10, 0x69, 0x01, 0x85, 0x10, 0xE8, 0xD0, 0xF7, 0x80, 0xF5};

struct SA1Bench : BenchMachine
{
    SA1Bench()
    {
        Settings.HasSA1 = 1;
        Memory.ComputedSize = CMemory::MAX_ROM_SIZE;
        Memory.SRAMMask = CMemory::kMaxSRAMMask;
        Quietly([] {
            Memory.Map_SA1LoROMMap();
            return true;
        });
        Kq7ResetMachine();
    }
    // The loop at an SA-1 address whose block holds a pointer into `where`; the SA-1 running there.
    static void Start(uint32_t address, uint8_t* where)
    {
        std::memcpy(where, kLoop, sizeof kLoop);
        Kq7SA1SetProgramCounter(address);
        Memory.RegisterShadow[0x2200] = 0;
    }
};

void RunLoop(benchmark::State& state, uint32_t address, bool inIRAM)
{
    SA1Bench machine;
    SA1Bench::Start(address, inIRAM ? Memory.RegisterShadow + 0x3000 + (address & 0x7FF)
                                    : Memory.ROMImage + (address & 0xFFFF));
    for (auto _ : state)
        for (int i = 0; i < 1000; i++)
            Kq7SA1RunSlice();
    state.SetItemsProcessed(state.iterations() * 3000);
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 3000), benchmark::Counter::kIsRate);
}

void BM_SA1LoopInROM(benchmark::State& state) { RunLoop(state, 0xC01000, false); }
void BM_SA1LoopInIRAM(benchmark::State& state) { RunLoop(state, 0x000100, true); }

// The version-code cartridge ends with its SA-1 in a loop of register stores and its main CPU waiting for
// interrupts: the SA-1's share of a frame.
void BM_SA1CartridgeFrames(benchmark::State& state)
{
    const std::string rom = TestData() + "/roms/sa1/SA1VersionCodeTest.sfc";
    Settings = SSettings{};
    HJPrepareSettings(kAutomaticFrameSkip);
    if (!Memory.Allocate() || !Quietly([&rom] { return Memory.LoadCartridge(rom) != 0; }))
    {
        state.SkipWithError("the cartridge does not load");
        return;
    }
    for (int i = 0; i < 60; i++)
        Kq7RunFrame();
    for (auto _ : state)
        Kq7RunFrame();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    Memory.Release();
}

} // namespace

BENCHMARK(BM_SA1LoopInROM);
BENCHMARK(BM_SA1LoopInIRAM);
BENCHMARK(BM_SA1CartridgeFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
