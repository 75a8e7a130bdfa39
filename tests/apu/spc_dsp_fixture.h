// A sound generator on its own 64 KiB RAM, with a quiet register set and helpers to lay out BRR
// samples, so that each test states only the registers it cares about.
#pragma once

#include "core/apu/SPC_DSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace spc_dsp_test
{

constexpr int kDirPage = 0x20; // sample directory at $2000
constexpr int kBlock = 0x3000; // default place of the first BRR block

// One BRR block: a header byte and 16 nibbles (-8..7), high nibble first.
inline std::vector<uint8_t> brr_block(int header, std::initializer_list<int> nibbles)
{
    std::vector<uint8_t> b(9, 0);
    b[0] = uint8_t(header);
    int i = 0;
    for (int n : nibbles)
    {
        const int byte = 1 + i / 2;
        b[byte] |= (i & 1) ? (n & 0x0F) : (n & 0x0F) << 4;
        i++;
    }
    return b;
}

class DspTest : public ::testing::Test
{
  protected:
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
    std::vector<int16_t> out = std::vector<int16_t>(2 * 40000);
    SPC_DSP dsp;

    void SetUp() override { reset(); }

    // Fresh RAM and generator: phase 0, first sample odd.
    void reset()
    {
        std::fill(ram.begin(), ram.end(), 0);
        std::fill(out.begin(), out.end(), 0);
        dsp.init_dsp(ram.data());
        // All registers 0: no key-on pending, not muted, echo writes enabled, echo at $0000 with EDL 0.
        const uint8_t zeros[SPC_DSP::register_count] = {};
        dsp.load_registers(zeros);
        dsp.set_output(out.data(), int(out.size()));
        w(SPC_DSP::r_dir, kDirPage);
    }

    void w(int addr, int value) { dsp.write(addr, value); }
    int r(int addr) const { return dsp.read(addr); }
    void vw(int voice, int reg, int value) { dsp.write(voice * 0x10 + reg, value); }
    int vr(int voice, int reg) const { return dsp.read(voice * 0x10 + reg); }
    SPC_DSP::voice_t& voice(int v) { return dsp.m.voices[v]; }

    void samples(int n)
    {
        if (n > 0)
            dsp.run(SPC_DSP::clocks_per_sample * n);
    }
    // Stereo samples written since the output was set.
    int written() const { return dsp.sample_count() / 2; }
    std::pair<int, int> sample_at(int k) const { return {out[2 * k], out[2 * k + 1]}; }

    void put(int addr, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            ram[(addr + i) & 0xFFFF] = bytes[i];
    }
    void put16(int addr, int value)
    {
        ram[addr & 0xFFFF] = uint8_t(value);
        ram[(addr + 1) & 0xFFFF] = uint8_t(value >> 8);
    }
    int get16s(int addr) const { return int16_t(ram[addr & 0xFFFF] | ram[(addr + 1) & 0xFFFF] << 8); }

    // Directory entry srcn of the page kDirPage.
    void set_sample(int srcn, int start, int loop)
    {
        put16(kDirPage * 0x100 + srcn * 4, start);
        put16(kDirPage * 0x100 + srcn * 4 + 2, loop);
    }

    // Voice v plays sample srcn at the given pitch with GAIN (ADSR off).
    void set_voice(int v, int srcn, int pitch, int gain, int voll = 0x40, int volr = 0x40)
    {
        vw(v, SPC_DSP::v_voll, voll);
        vw(v, SPC_DSP::v_volr, volr);
        vw(v, SPC_DSP::v_pitchl, pitch & 0xFF);
        vw(v, SPC_DSP::v_pitchh, pitch >> 8);
        vw(v, SPC_DSP::v_srcn, srcn);
        vw(v, SPC_DSP::v_adsr1, 0);
        vw(v, SPC_DSP::v_gain, gain);
    }

    // A looping square wave at kBlock: four samples of +7 and four of -7 at shift 11
    // (stored as +-14336), twice per block.
    void square_wave_sample(int srcn = 0)
    {
        put(kBlock, brr_block(0xB3, {7, 7, 7, 7, -7, -7, -7, -7, 7, 7, 7, 7, -7, -7, -7, -7}));
        set_sample(srcn, kBlock, kBlock);
    }
};

} // namespace spc_dsp_test
