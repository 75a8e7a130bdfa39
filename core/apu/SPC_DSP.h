// The sound generator: eight BRR voices with envelopes, Gaussian interpolation, noise and echo,
// run clock by clock on a 32-clock schedule that makes one 16-bit stereo sample at 32 kHz.
// It shares the sound CPU's 64 KiB RAM and lives as the first member of SNES_SPC.
#pragma once

#include <cstdint>

#include "core/apu/state_copier.h"
#include "core/kq7assert.h"

class SPC_DSP
{
  public:
    enum
    {
        register_count = 128,
        voice_count = 8,
        extra_size = 16, // int16 values in the generator's own overflow area
        brr_block_size = 9,
        echo_hist_size = 8,
        clocks_per_sample = 32,
        quiet_run_max = 64, // samples a quiet voice runs at once
    };

    // Global registers.
    enum
    {
        r_mvoll = 0x0C,
        r_mvolr = 0x1C,
        r_evoll = 0x2C,
        r_evolr = 0x3C,
        r_kon = 0x4C,
        r_koff = 0x5C,
        r_flg = 0x6C,
        r_endx = 0x7C,
        r_efb = 0x0D,
        r_pmon = 0x2D,
        r_non = 0x3D,
        r_eon = 0x4D,
        r_dir = 0x5D,
        r_esa = 0x6D,
        r_edl = 0x7D,
        r_fir = 0x0F, // tap x at x * 0x10 + 0x0F
    };

    // Voice registers, at voice * 0x10 + the offset.
    enum
    {
        v_voll = 0x00,
        v_volr = 0x01,
        v_pitchl = 0x02,
        v_pitchh = 0x03,
        v_srcn = 0x04,
        v_adsr1 = 0x05,
        v_adsr2 = 0x06,
        v_gain = 0x07,
        v_envx = 0x08,
        v_outx = 0x09,
    };

    enum env_mode_t
    {
        env_release = 0,
        env_attack = 1,
        env_decay = 2,
        env_sustain = 3,
    };

    typedef void (*key_on_callback_t)();

    struct voice_t
    {
        int32_t decoded[2 * 12]; // last 12 decoded samples, twice, so four in a row never wrap
        int32_t decode_pos;      // where the next four decoded samples go: 0, 4 or 8
        int32_t position;        // 12 fractional bits; bits 4-11 select the Gaussian offset
        int32_t block_addr;      // RAM address of the current BRR block
        int32_t brr_offset;      // offset of the next data byte pair in the block: 1, 3, 5, 7
        uint8_t* vregs;          // the voice's 16 registers
        int32_t bit;             // 1 << voice number
        int32_t start_delay;     // 5 at key-on, counting down to 0
        int32_t env_stage;       // env_mode_t
        int32_t env_level;       // 0 to 0x7FF
        int32_t env_raw;         // level of the last envelope step, let through by the counter or not
        uint8_t envx_value;      // env_level >> 4
        int32_t number;          // 0-7, selects the voice's bits in channel_mask
        int32_t out_mask[2];     // -1 where channel_mask lets the left and right output through, else 0
    };

    struct state_t
    {
        // Switches of the emulator around the generator.
        int32_t channel_mask; // bits 0-7 left output of voices 0-7, bits 8-15 their right output
        int32_t key_on_dump_armed;
        int32_t boot_rom_mapped;
        const uint8_t* boot_rom;
        uint8_t* ram_under_rom;
        key_on_callback_t key_on_callback;

        uint8_t dsp_regs[register_count];

        int32_t echo_history[2 * echo_hist_size][2]; // eight (left, right) entries, twice
        int32_t echo_history_at;                     // newest entry, 0-7
        int32_t odd_sample;
        int32_t kon_now;
        int32_t noise_lfsr;
        int32_t rate_counter;
        int32_t echo_pos;
        int32_t echo_size;
        int32_t clock_phase; // the next clock of the schedule, 0-31
        int32_t kon_pending;

        // Values latched for the sample in progress.
        int32_t cur_pmon;
        int32_t cur_non;
        int32_t cur_eon;
        int32_t cur_dir;
        int32_t cur_koff;
        int32_t cur_esa;
        int32_t cur_flg;
        int32_t cur_echo_addr;
        // What one voice step hands to the next, in the order of pipe_t: copied whole in and out.
        int32_t cur_dir_addr;
        int32_t cur_srcn;
        int32_t cur_next_addr;
        int32_t cur_adsr1;
        int32_t cur_pitch;
        int32_t cur_data;
        int32_t cur_header;
        int32_t cur_output;
        int32_t cur_looped;
        uint8_t endx_latch;
        uint8_t outx_latch;
        uint8_t envx_latch;
        int32_t main_sum[2];
        int32_t echo_sum[2];
        int32_t echo_in[2];

        voice_t voices[voice_count];

        uint8_t* ram; // the 64 KiB sound RAM

        int16_t* out_pos;
        int16_t* out_limit;
        int16_t* out_first;
        int16_t spare[extra_size];
    };

    // Life cycle
    void init_dsp(void* ram_64k); // whole state cleared, output to the spare area, full reset
    void reset_dsp();             // power-on register values
    void soft_reset_dsp();        // FLG = $E0; registers and voices kept
    void load_registers(const uint8_t regs[register_count]);
    void soft_reset_common();

    // Output: an even number of int16 values (left, right, ...); null means the spare area.
    void set_output(int16_t* out, int size);
    int16_t* out_pos() { return m.out_pos; }
    // Values written since set_output, while the generator still writes into that buffer.
    int sample_count() const { return int(m.out_pos - m.out_first); }
    // The generator's own overflow area, extra_size values.
    int16_t* extra() { return m.spare; }
    const int16_t* extra_end() const { return m.spare + extra_size; }

    // Registers, as the sound CPU reaches them through $F2/$F3.
    int read(int addr) const;
    void write(int addr, int data);

    // Whether writing data to addr changes nothing: the register holds it already and its writes have no
    // other effect.
    bool write_changes_nothing(int addr, int data) const
    {
        const int low = addr & 0x0F;
        return m.dsp_regs[addr] == data && low != v_envx && low != v_outx && addr != r_kon && addr != r_endx;
    }

    // Runs the schedule for clocks > 0 clocks from the current phase.
    void run(int clocks);

    // Whether running on, with the registers as they are, writes nothing outside the generator but its
    // output: no echo writes into RAM and no key-on dump.
    bool writes_no_ram() const
    {
        return (m.cur_flg & m.dsp_regs[r_flg] & 0x20) && !m.key_on_dump_armed;
    }

    // Emulator switches
    void set_channel_mask(int mask);
    void set_key_on_callback(key_on_callback_t callback) { m.key_on_callback = callback; }
    void arm_key_on_dump() { m.key_on_dump_armed = 1; }
    // The sound CPU's boot ROM image and the RAM under it; echo writes at $FFC0 and above land in
    // ram_under_rom while the ROM is mapped.
    void set_boot_rom(const uint8_t* boot_rom, uint8_t* ram_under_rom)
    {
        m.boot_rom = boot_rom;
        m.ram_under_rom = ram_under_rom;
    }
    void set_boot_rom_mapped(int mapped) { m.boot_rom_mapped = mapped; }

    // Saves or loads the generator's part of the sound-state stream (514 bytes when saved).
    void transfer_state(StateCopier& copier);

    // The whole state; read by the state stream and by tests.
    state_t m;

  private:
    uint8_t& reg(int addr) { return m.dsp_regs[addr]; }
    static uint8_t& vreg(voice_t* v, int offset) { return v->vregs[offset]; }

    // The values one step hands to the next (the cur_ fields and the latches of the state): held in locals
    // on whole samples, worked on in place in the state on the clock schedule (so its accesses may alias the
    // state's fields).
    struct [[gnu::may_alias]] pipe_t
    {
        int32_t dir_addr, srcn, next_addr, adsr1, pitch, data, header, output, looped;
        uint8_t endx_latch, outx_latch, envx_latch;
    };
    pipe_t load_pipe() const;
    void store_pipe(const pipe_t& p);
    pipe_t& pipe_in_state();

    bool read_counter(int rate) const;
    void run_envelope(voice_t* v, int adsr1);
    int interpolate(const voice_t* v) const;
    void decode_brr(voice_t* v, int nybbles, int header);
    void voice_output(int output, const voice_t* v, int ch);

    void voice_V1(pipe_t& p, int voice);
    void voice_V1_reg(pipe_t& p, unsigned srcn_reg); // srcn_reg: the voice's source number register
    void voice_V2(pipe_t& p, voice_t* v);
    void voice_V2_where_used(pipe_t& p, voice_t* v);
    void voice_V2_clocked(pipe_t& p, voice_t* v, bool near_end);
    void voice_V3a(pipe_t& p, voice_t* v);
    void voice_V3b(pipe_t& p, voice_t* v);
    // Last stage of V3: output, key-on/off, envelope; audible where the caller knows the voice is not
    // released at level 0 without a key-on.
    template <bool audible = false>
    void voice_output_stage(pipe_t& p, voice_t* v);
    void voice_V3(pipe_t& p, voice_t* v);
    void voice_V4(pipe_t& p, voice_t* v);
    // V4 without the left output; read_data reads the data byte from RAM instead of the pipe.
    template <bool read_data>
    void voice_V4_advance(pipe_t& p, voice_t* v);
    void voice_V5(pipe_t& p, voice_t* v);
    void voice_V5_endx(pipe_t& p, voice_t* v); // V5 without the right output
    void voice_V6(pipe_t& p, voice_t* v);
    void voice_V7(pipe_t& p, voice_t* v);
    void voice_V8(pipe_t& p, voice_t* v);
    void voice_V9(pipe_t& p, voice_t* v);
    void voice_quiet_sample(pipe_t& p, voice_t* v); // V2-V9 of a silent voice

    int echo_read(int addr) const;
    void echo_write(int addr, int sample);
    int echo_fir(int tap, int ch) const;
    int echo_output(int ch) const;
    void echo_next_entry();
    void echo_read_entry(int ch);
    void echo_22();
    void echo_23();
    void echo_24();
    void echo_25();
    void echo_22_to_25();
    void echo_filter();
    void echo_26();
    void echo_27();
    void put_output(int l, int r);
    void put_silence(int n);
    void echo_advance();
    void echo_29();
    void echo_30();

    void run_quiet_voice(voice_t* v, int n, int first_dir, int dir);
    bool silent(int output) const;
    void run_silent_samples(int n);
    int run_silent_stretches(int count);
    void run_samples(int count);            // whole samples from clock 0
    void run_clocks(int phase, int clocks); // clocks from phase, within one sample

    void misc_27();
    void misc_28();
    void misc_29();
    void misc_30();
    void step_counter();
};

inline int SPC_DSP::read(int addr) const
{
    // The sound CPU masks the address to 7 bits before it asks.
    KQ7_ASSERT((unsigned) addr < register_count);
    return m.dsp_regs[addr];
}
