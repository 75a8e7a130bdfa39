// Speed of the sound CPU: a driver-like loop (direct-page arithmetic, a timer poll, a generator
// register write, a copy loop) run line by line, 65 sound clocks a line as the main loop calls it.
// The generator runs along, so this is the whole sound unit's cost per second of sound time.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "core/apu/SNES_SPC.h"
#include "core/apu/SPC_boot_rom.h"

namespace
{

const uint8_t kLoop[] = {
    0xE4, 0x10,       // $0200 MOV A,$10
    0x88, 0x01,       //       ADC A,#1
    0xC4, 0x10,       //       MOV $10,A
    0xF8, 0xFD,       //       MOV X,$FD
    0x8F, 0x0C, 0xF2, //       MOV $F2,#$0C
    0xC4, 0xF3,       //       MOV $F3,A
    0x8D, 0x08,       //       MOV Y,#8
    0xF6, 0x00, 0x04, // $020F MOV A,!$0400+Y
    0xD6, 0x00, 0x05, //       MOV !$0500+Y,A
    0xFE, 0xF8,       //       DBNZ Y,$020F
    0x2F, 0xE7,       //       BRA $0200
};

void BM_SoundUnitDriverLoop(benchmark::State& state)
{
    auto spc = std::make_unique<SNES_SPC>();
    spc->init_state();
    spc->load_ipl_rom(spc_boot_rom);
    spc->reset_state();
    for (size_t i = 0; i < sizeof kLoop; i++)
        spc->m.ram.ram[0x0200 + i] = kLoop[i];
    spc->m.cpu_state.pc = 0x0200;

    const int line = 65;
    int64_t clocks = 0;
    for (auto _ : state)
    {
        spc->end_frame(line);
        clocks += line;
    }
    benchmark::DoNotOptimize(spc->m.ram.ram[0x10]);
    // One second of sound is 1,024,000 clocks.
    state.counters["sound_seconds_per_second"] =
        benchmark::Counter(double(clocks) / 1024000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundUnitDriverLoop);

} // namespace

BENCHMARK_MAIN();
