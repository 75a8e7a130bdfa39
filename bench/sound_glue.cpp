// Speed of the sound unit's glue: a line of main-CPU time with port polls (the sound CPU catching up at
// each poll and at the line end, samples queued in blocks), and the audio thread's fill of one 2,132-byte
// buffer at a ratio of 1 and at the speed-up ratio that needs interpolation.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/apu/SNES_SPC.h"
#include "core/apu/glue.h"
#include "core/apu/resampler.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "port/port.h"

namespace
{

// A sound driver's idle loop: poll port 0, bump a counter, write the generator's volume.
const uint8_t kLoop[] = {
    0xE4, 0xF4,       // $0200 MOV A,$F4
    0xC4, 0xF4,       //       MOV $F4,A
    0xAB, 0x10,       //       INC $10
    0x8F, 0x0C, 0xF2, //       MOV $F2,#$0C
    0xFA, 0x10, 0xF3, //       MOV $F3,$10
    0x2F, 0xF2,       //       BRA $0200
};

// Runs f with what the sound unit prints kept off the report.
template <typename F>
void Quietly(F f)
{
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

struct SoundUnit
{
    SoundUnit()
    {
        HJPrepareSettings(kAutomaticFrameSkip);
        Kq7CreateAPU();
        Quietly([] { Kq7OpenSoundOutput(2132, 0); });
        Kq7ResetAPU();
        Kq7SetSoundMute(0);
        for (size_t i = 0; i < sizeof kLoop; i++)
            SPCObject->m.ram.ram[0x0200 + i] = kLoop[i];
        SPCObject->m.cpu_state.pc = 0x0200;
        CPU.Cycles = 0;
    }
    ~SoundUnit()
    {
        Quietly([] { Kq7SetAPUSpeedup(0); });
        Kq7DestroyAPU();
    }
};

void BM_LineWithPortPolls(benchmark::State& state)
{
    SoundUnit unit;
    const int polls = int(state.range(0));
    const int32_t step = 1364 / (polls + 1);
    int64_t lines = 0;
    std::vector<int16_t> drained(1 << 16);
    for (auto _ : state)
    {
        for (int p = 0; p < polls; p++)
        {
            CPU.Cycles += step;
            benchmark::DoNotOptimize(Kq7APUReadPort(0));
        }
        CPU.Cycles = 1364;
        Kq7APUEndOfLine();
        CPU.Cycles -= 1364;
        Kq7SetAPUReferenceCycles(CPU.Cycles);
        if (++lines % 4096 == 0)
            APUState.OutputResampler->clear(); // the audio thread's part, kept out of the figure
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineWithPortPolls)->Arg(0)->Arg(4)->Arg(32);

void BM_FillOneBuffer(benchmark::State& state)
{
    SoundUnit unit;
    if (state.range(0))
        Quietly([] { Kq7SetAPUSpeedup(1); }); // ratio 256/255: interpolated
    HermiteResampler& ring = *APUState.OutputResampler;
    std::vector<int16_t> block(2 * 1024);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = int16_t(i * 37);
    std::vector<int16_t> out(1066);
    for (auto _ : state)
    {
        if (Kq7ReadySampleCount() < 1066)
        {
            state.PauseTiming();
            while (ring.space_empty() >= int(block.size() * 2))
                ring.push(block.data(), int(block.size() * 2));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(Kq7FillSoundBuffer(reinterpret_cast<uint8_t*>(out.data()), 1066));
    }
    state.SetItemsProcessed(state.iterations() * 533);
}
BENCHMARK(BM_FillOneBuffer)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
