// The sound CPU: an SPC700 with 64 KiB of RAM, three timers, the I/O registers at $F0-$FF, four
// ports shared with the main CPU, the 64-byte boot ROM and the sound generator, which it reaches
// through $F2/$F3. Time is counted in sound clocks (32 per output sample), relative to the end of
// the last frame.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/apu/SPC_DSP.h"
#include "core/kq7assert.h"

// Division by a divisor fixed for a while, as a multiply: reciprocal_of(d) is 2^64 / d rounded up, and
// divide_by gives n / d exactly for every 32-bit n.
inline uint64_t reciprocal_of(uint32_t divisor)
{
    KQ7_ASSERT(divisor > 1);
    return UINT64_MAX / divisor + 1;
}
inline uint32_t divide_by(uint32_t n, uint64_t reciprocal) { return uint32_t((unsigned __int128) n * reciprocal >> 64); }

class SNES_SPC
{
  public:
    typedef int32_t spc_time_t;

    enum
    {
        port_count = 4,
        timer_count = 3,
        rom_addr = 0xFFC0,
        rom_size = 0x40,
        cpu_lag_max = 12 - 1, // the longest instruction (DIV) less one
        // How far a stopped timer's next tick may fall behind.
        stopped_timer_lag_max = 1 << 24,
        extra_size = 16,      // int16 values
        clocks_per_sample = 32,
        tempo_unit = 0x100,
    };

    // I/O registers, as offsets from $F0.
    enum
    {
        r_test = 0x0,
        r_control = 0x1,
        r_dspaddr = 0x2,
        r_dspdata = 0x3,
        r_cpuio0 = 0x4,
        r_cpuio1 = 0x5,
        r_cpuio2 = 0x6,
        r_cpuio3 = 0x7,
        r_f8 = 0x8,
        r_f9 = 0x9,
        r_t0target = 0xA,
        r_t1target = 0xB,
        r_t2target = 0xC,
        r_t0out = 0xD,
        r_t1out = 0xE,
        r_t2out = 0xF,
    };

    // Life cycle. The object is plain memory until init_state, which clears and resets it.
    void init_state();
    void load_ipl_rom(const uint8_t in[rom_size]); // takes effect when the ROM is next mapped
    void reset_state();                            // power-on reset
    void soft_reset_state();                       // reset keeping RAM

    // Timer speed in 256ths (256 = normal).
    void set_clock_tempo(int tempo);

    // Output buffer for the generator: an even number of int16 values, or null.
    void set_output(int16_t* out, int size);
    // int16 values made since the buffer was set.
    int sample_count() const { return (m.clocks_since_output >> 5) * 2; }

    // Runs the sound CPU to end_time and rebases every time by it. The generator is brought up to
    // end_time too, or, while lagging is allowed and it writes no RAM, left owing that time: what it
    // makes up to there is the same later as long as the sound RAM stays as it is, so it runs before
    // the RAM next changes, before its registers are reached and before anything reads its state or
    // output (settle_dsp).
    void end_frame(spc_time_t end_time);

    // Whether line ends may leave the generator owing time; turning it off settles.
    void set_dsp_lag_allowed(bool allowed);
    // Runs the generator up to the line end it owes, if any.
    void settle_dsp()
    {
        if (m.gen_owing)
            settle_dsp_();
    }

    // The main CPU's side of the four ports.
    int read_port(spc_time_t t, int port)
    {
        KQ7_ASSERT((unsigned) port < port_count);
        return run_until_(t)[port];
    }
    void write_port(spc_time_t t, int port, int data)
    {
        KQ7_ASSERT((unsigned) port < port_count);
        run_until_(t);
        settle_dsp();
        m.reg_read[r_cpuio0 + port] = uint8_t(data);
        ram_base()[0xF0 + r_cpuio0 + port] = uint8_t(data);
    }

    // Runs the interpreter up to end_time. The result points at what the sound CPU last wrote to
    // $F4-$F7.
    uint8_t* run_until_(spc_time_t end_time)
    {
        // A run whose first instruction would not start (time overflow) or end by the end time does nothing.
        const int first = m.overflow_allowed ? 1 : m.opcode_cycles[ram_base()[m.cpu_state.pc]];
        if (m.spc_time + first > end_time)
            return &m.reg_written[r_cpuio0];
        return m.overflow_allowed ? run_cpu<true>(end_time) : run_cpu<false>(end_time);
    }

    // Lets an instruction that starts before the end time complete past it.
    void set_time_overflow_allowed(int allowed) { m.overflow_allowed = uint8_t(allowed != 0); }

    // Forwarded to the generator.
    void set_key_on_callback(SPC_DSP::key_on_callback_t callback) { dsp.set_key_on_callback(callback); }
    void arm_key_on_dump()
    {
        settle_dsp();
        dsp.arm_key_on_dump();
    }
    void set_channel_mask(int mask)
    {
        settle_dsp();
        dsp.set_channel_mask(mask);
    }

    // The sound-state stream: RAM, registers, times, the generator and the timers (66,110 bytes when
    // saved). Loading takes the stream's values as they are; the caller checks them.
    void transfer_state(StateCopier& copier);

    // The ".spc" sound-file image: spc_file_size bytes.
    enum
    {
        spc_file_size = 0x10200,
        spc_signature_size = 35,
    };
    // The signature, the version bytes and the zeroed rest of the header.
    static void init_spc_header(void* spc_out);
    // The registers as stored at the end of the last run, RAM, generator registers and boot ROM.
    void save_spc_image(void* spc_out) const;

    // Test support: a replacement for the register page $F0-$FF. While one is installed, the page's
    // reads return what `read` returns, its writes (already stored in RAM) reach only `write`, and
    // the boot ROM stays unmapped. Times are the interpreter's, relative to the run's end time.
    // It is not part of the state; nullptr removes it.
    struct RegisterHook
    {
        int (*read)(void* context, int addr, spc_time_t time);
        void (*write)(void* context, int data, int addr, spc_time_t time);
        void* context;
    };
    void set_register_hook(const RegisterHook* hook);

    struct Timer
    {
        int32_t next_tick;   // time of the next prescaler tick
        int32_t tick_clocks; // sound clocks per tick
        int32_t target;      // 1 to 256
        int32_t tick_count;  // ticks counted toward the target
        int32_t running;
        int32_t out_count; // the 4-bit output counter
    };

    struct cpu_regs_t
    {
        int pc; // 16-bit
        int a;
        int x;
        int y;
        int psw;
        int sp;
    };

    struct state_t
    {
        Timer timers[timer_count];
        uint8_t reg_written[0x10]; // $F0-$FF as last written by the sound CPU
        uint8_t reg_read[0x10];    // what reads back where a register does not read as written
        cpu_regs_t cpu_state;
        // Times: spc_time counts from the end of the last frame; gen_time and every timer's
        // next_tick count from spc_time.
        int32_t gen_time;
        int32_t spc_time;
        int32_t gen_owed;  // with gen_owing: clocks from gen_time to the line end the generator owes
        uint8_t gen_owing;
        uint8_t gen_lag_allowed;
        int32_t clock_tempo;
        const char* halt_text; // set when the CPU stops on SLEEP or STOP
        int32_t clocks_since_output;
        int16_t* out_start;
        int16_t* out_limit;
        int16_t* extra_end;
        int16_t extra_buf[extra_size];
        int32_t boot_rom_mapped;
        uint8_t boot_rom[rom_size];
        uint8_t ram_under_rom[rom_size];
        uint8_t opcode_cycles[0x100];
        struct
        {
            // Guards of STOP opcodes: a program counter running off either end of RAM stops,
            // and a 16-bit access past $FFFF lands in the upper one, from where it is wrapped.
            uint8_t padding1[0x100];
            uint8_t ram[0x10000];
            uint8_t padding2[0x100];
        } ram;
        uint8_t overflow_allowed;
    };

    SPC_DSP dsp;
    // The whole state; read by the state stream and by tests.
    state_t m;

  private:
    static const char halt_message[];
    const RegisterHook* register_hook_ = nullptr;

    // The polling loop the interpreter last stopped in: a read of a port or RAM byte that sets registers
    // or flags from that byte alone, and a taken branch back to it. As long as the byte, the two
    // instructions and the registers are as they were then, a run only moves the time and the program
    // counter between the two, which pass_polling_loop does without the interpreter. Not part of the
    // state: it checks everything it relies on.
    struct PollingLoop
    {
        int start = -1;  // address of the read; -1: none
        int branch = -1; // address of the branch
        uint64_t code;   // the two instructions' bytes (under code_mask)
        uint64_t code_mask;
        const uint8_t* polled; // the byte read
        int value;
        int read_cycles;
        int branch_cycles;
        uint64_t round_inverse; // 2^64 / (read_cycles + branch_cycles), rounded up: a division by the round
        cpu_regs_t regs;        // all but pc
    };
    PollingLoop polling_;
    void note_polling_loop(int start);
    bool pass_polling_loop(spc_time_t end_time);
    void end_frame_in_polling_loop(spc_time_t end_time);
    void end_frame_running(spc_time_t end_time);
    template <bool idle>
    void close_frame(spc_time_t end_time);
    // Moves the sound CPU's time on by `passed` clocks; the generator's and the timers' times count from it.
    [[gnu::always_inline]] void pass_cpu_time(int passed)
    {
        m.spc_time += passed;
        m.gen_time -= passed;
        for (int i = 0; i < timer_count; i++)
            m.timers[i].next_tick -= passed;
    }

    // A stopped timer only moves its next tick. Line ends leave that to settle_stopped_timers, which brings
    // stopped timers up to the last line end (counted as spc_time, none: nothing owed) before their state is
    // read or their clocks change; the register accesses bring a timer up to their own time anyway.
    static constexpr int32_t none_owed = INT32_MIN;
    int32_t stopped_timers_owed_ = none_owed;
    void settle_stopped_timers();

    // RAM with its guard areas around it: indexes -$100 to $100FF are valid.
    uint8_t* ram_base() { return reinterpret_cast<uint8_t*>(&m.ram) + sizeof m.ram.padding1; }

    void reset_common();
    void reset_time_regs();
    void map_ipl_rom(int enable);

    void catch_up_timer(Timer* t, spc_time_t time)
    {
        int elapsed = (time - t->next_tick) / t->tick_clocks + 1;
        t->next_tick += elapsed * t->tick_clocks;

        if (t->running)
        {
            int remain = ((t->target - t->tick_count - 1) & 0xFF) + 1; // 0 counts as 256
            int over = elapsed - remain;
            if (over < 0)
            {
                t->tick_count = (t->tick_count + elapsed) & 0xFF;
            }
            else
            {
                int n = over / t->target;
                t->out_count = (t->out_count + 1 + n) & 0x0F;
                t->tick_count = (over - n * t->target) & 0xFF;
            }
        }
    }
    void run_timer(Timer* t, spc_time_t time)
    {
        if (time >= t->next_tick)
            catch_up_timer(t, time);
    }

    int dsp_read(spc_time_t time);
    void dsp_write(int data, spc_time_t time);
    void run_dsp_to(spc_time_t time);
    void settle_dsp_();
    bool dsp_may_lag() const { return m.gen_lag_allowed && !register_hook_ && dsp.writes_no_ram(); }

    void cpu_write_reg(int data, int reg, spc_time_t time);
    void cpu_write_high(int data, int i, spc_time_t time);
    int cpu_read_reg(int addr, spc_time_t time);
    void write_control(int data, spc_time_t time);

    // The interpreter's data accesses (fast paths in the interpreter's unit).
    int cpu_read(int addr, spc_time_t time);
    void cpu_write_ram(int data, int addr, spc_time_t time);
    int read_dp(std::ptrdiff_t addr, spc_time_t time);
    void write_dp(int data, std::ptrdiff_t addr, spc_time_t time);
    // The register page, with the ports and the registers that only store what is written inline.
    int read_reg(int addr, spc_time_t time);
    void write_reg(int data, int reg, spc_time_t time);

    void save_extra();

    // The interpreter, one copy per time-overflow setting (both instantiated in its unit). A run starts only
    // where its first instruction runs (run_until_ checks).
    template <bool time_overflow>
    uint8_t* run_cpu(spc_time_t end_time);
};

inline void SNES_SPC::end_frame(spc_time_t end_time)
{
    // Line ends find an idle sound CPU in a polling loop most of the time.
    const int pc = m.cpu_state.pc;
    if (pc == polling_.start || pc == polling_.branch)
        end_frame_in_polling_loop(end_time);
    else
        end_frame_running(end_time);
}

// Data accesses of the interpreter. Everything but the register page $F0-$FF, the boot-ROM area
// $FFC0-$FFFF and addresses past $FFFF is plain RAM.

// Reads of the register page (addr $F0-$FF) and past $FFFF (addr $10000-$100FF).
[[gnu::always_inline]] inline int SNES_SPC::read_reg(int addr, spc_time_t time)
{
    // The ports read what the main CPU wrote.
    if (unsigned(addr - (0xF0 + r_cpuio0)) < port_count && !register_hook_)
        return m.reg_read[addr - 0xF0];
    return cpu_read_reg(addr, time);
}

// Writes of the register page; RAM already holds the byte.
[[gnu::always_inline]] inline void SNES_SPC::write_reg(int data, int reg, spc_time_t time)
{
    // The test register, the generator address and the ports only keep the byte.
    constexpr int stored_only = 1 << r_test | 1 << r_dspaddr | 0xF << r_cpuio0;
    if ((stored_only >> reg & 1) && !register_hook_)
        m.reg_written[reg] = uint8_t(data);
    else
        cpu_write_reg(data, reg, time);
}

[[gnu::always_inline]] inline int SNES_SPC::cpu_read(int addr, spc_time_t time)
{
    if (addr < 0xF0 || unsigned(addr - 0x100) < 0xFF00)
        return ram_base()[addr];
    return read_reg(addr, time);
}

[[gnu::always_inline]] inline void SNES_SPC::cpu_write_ram(int data, int addr, spc_time_t time)
{
    settle_dsp();
    ram_base()[addr] = uint8_t(data);
    if (unsigned(addr - 0x100) >= rom_addr - 0x100 && addr >= 0xF0)
    {
        if (addr < 0x100)
            write_reg(data, addr - 0xF0, time);
        else
            cpu_write_high(data, addr - rom_addr, time);
    }
}

// Direct-page addresses ($0000-$01FF) reach no boot-ROM area and never wrap past $FFFF.
[[gnu::always_inline]] inline int SNES_SPC::read_dp(std::ptrdiff_t addr, spc_time_t time)
{
    if (unsigned(addr - 0xF0) >= 0x10)
        return ram_base()[addr];
    return read_reg(int(addr), time);
}

[[gnu::always_inline]] inline void SNES_SPC::write_dp(int data, std::ptrdiff_t addr, spc_time_t time)
{
    settle_dsp();
    ram_base()[addr] = uint8_t(data);
    if (unsigned(addr - 0xF0) < 0x10)
        write_reg(data, int(addr) - 0xF0, time);
}
