// Super FX speed: GSU instructions per second in line slices (a tight arithmetic loop, a plotting loop), and
// emulated frames per second of the two Super FX cartridges while their GSU programs run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "core/chips/superfx.h"
#include "port/port.h"

namespace
{

// A Super FX with its code at 00:8000, running, RON and RAN given.
struct GSUMachine : BenchMachine
{
    GSUMachine(const uint8_t* code, size_t size, uint8_t scmr)
    {
        Settings.HasSuperFX = 1;
        Memory.FramesPerSecond = 60;
        SuperFX.nRomBanks = 8;
        Kq7SuperFXInit();
        Kq7SuperFXReset();
        std::memcpy(GSU.apvRomBankMap[0] + 0x8000, code, size);
        uint8_t* page = SuperFX.pvRegisterWindow;
        page[0x3A] = static_cast<uint8_t>(scmr | 0x18);
        page[0x1F] = 0x80;
        page[0x30] = 0x20;
        GSU.vColorReg = 5;
    }
};

void RunSlices(benchmark::State& state, const uint8_t* code, size_t size, uint8_t scmr)
{
    GSUMachine machine(code, size, scmr);
    for (auto _ : state)
        Kq7SuperFXRunLine();
    if (!(SuperFX.pvRegisterWindow[0x30] & 0x20))
        state.SkipWithError("the GSU stopped");
    state.SetItemsProcessed(state.iterations() * SuperFX.nLineBudget);
}

// ADD R1; INC R2; BRA back with a NOP in the delay slot.
void BM_GSUArithmeticLoop(benchmark::State& state)
{
    static const uint8_t kLoop[] = {0x51, 0xD2, 0x05, 0xFC, 0x01};
    RunSlices(state, kLoop, sizeof kLoop, 0x00);
}
BENCHMARK(BM_GSUArithmeticLoop);

// PLOT on a 4-bit screen (R1 wraps at 256) and a branch back.
void BM_GSUPlotLoop(benchmark::State& state)
{
    static const uint8_t kLoop[] = {0x4C, 0x05, 0xFD, 0x01};
    RunSlices(state, kLoop, sizeof kLoop, 0x01);
}
BENCHMARK(BM_GSUPlotLoop);

std::string TestData()
{
    const char* env = std::getenv("KUMREL_TESTDATA");
    return (env && *env) ? env : KUMREL_TESTDATA_DEFAULT;
}

bool LoadQuietly(const std::string& path)
{
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    bool loaded = Memory.LoadCartridge(path) != 0;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return loaded;
}

// The frames from power-on while the GSU draws (the Mandelbrot set takes about 63, superfx_3d's one static
// rectangle 3).
void RunCartridge(benchmark::State& state, const char* name, int frames)
{
    BenchMachine machine;
    HJPrepareSettings(kAutomaticFrameSkip);
    if (!LoadQuietly(TestData() + "/roms/homebrew/superfx/" + name))
    {
        state.SkipWithError("the cartridge does not load");
        return;
    }
    for (auto _ : state)
    {
        Kq7ResetMachine();
        for (int i = 0; i < frames; i++)
            Kq7RunFrame();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
}

void BM_SuperFXMandelbrot(benchmark::State& state) { RunCartridge(state, "superfx_mandelbrot.sfc", 64); }
BENCHMARK(BM_SuperFXMandelbrot)->Unit(benchmark::kMillisecond);

void BM_SuperFX3D(benchmark::State& state) { RunCartridge(state, "superfx_3d.sfc", 8); }
BENCHMARK(BM_SuperFX3D)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
