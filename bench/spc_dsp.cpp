// Sound generator speed: eight looping voices with echo, run a second of sound (32,000 samples) at a time
// in line-sized slices as the sound CPU runs it.
#include "core/apu/SPC_DSP.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

void BM_SpcDspEightVoicesWithEcho(benchmark::State& state)
{
    const int clocks_per_run = int(state.range(0));
    std::vector<uint8_t> ram(0x10000);
    std::vector<int16_t> out(2 * 32000);
    SPC_DSP dsp;
    dsp.init_dsp(ram.data());

    // One looping BRR block with filter 1 at $3000, directory at $2000.
    const uint8_t block[9] = {0xB7, 0x73, 0x2E, 0x81, 0x5C, 0x0F, 0x9A, 0x36, 0xE4};
    for (int i = 0; i < 9; i++)
        ram[0x3000 + i] = block[i];
    ram[0x2000] = 0x00;
    ram[0x2001] = 0x30;
    ram[0x2002] = 0x00;
    ram[0x2003] = 0x30;

    uint8_t regs[SPC_DSP::register_count] = {};
    for (int v = 0; v < 8; v++)
    {
        uint8_t* r = regs + v * 0x10;
        r[SPC_DSP::v_voll] = 0x30;
        r[SPC_DSP::v_volr] = 0x30;
        r[SPC_DSP::v_pitchl] = uint8_t(0x40 * v);
        r[SPC_DSP::v_pitchh] = uint8_t(0x08 + v);
        r[SPC_DSP::v_adsr1] = 0x8F;
        r[SPC_DSP::v_adsr2] = 0xE0;
        r[SPC_DSP::r_fir] = uint8_t(0x10 - v);
    }
    regs[SPC_DSP::r_mvoll] = regs[SPC_DSP::r_mvolr] = 0x60;
    regs[SPC_DSP::r_evoll] = regs[SPC_DSP::r_evolr] = 0x20;
    regs[SPC_DSP::r_efb] = 0x40;
    regs[SPC_DSP::r_eon] = 0xFF;
    regs[SPC_DSP::r_pmon] = 0x0A;
    regs[SPC_DSP::r_non] = 0x80;
    regs[SPC_DSP::r_flg] = 0x1A;
    regs[SPC_DSP::r_dir] = 0x20;
    regs[SPC_DSP::r_esa] = 0x80;
    regs[SPC_DSP::r_edl] = 0x05;
    regs[SPC_DSP::r_kon] = 0xFF;
    dsp.load_registers(regs);

    const int total = 32 * 32000;
    for (auto _ : state)
    {
        dsp.set_output(out.data(), int(out.size()));
        for (int done = 0; done < total; done += clocks_per_run)
            dsp.run(clocks_per_run);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 32000); // stereo samples
}

// 65 clocks is about one scanline; 7 a typical slice between two generator register accesses.
BENCHMARK(BM_SpcDspEightVoicesWithEcho)->Arg(65)->Arg(7)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
