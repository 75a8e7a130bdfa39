// The sound CPU's life cycle, timer speed, frame end, output-buffer hand-over, the sound-state stream
// and the ".spc" sound-file image.
#include "core/apu/SNES_SPC.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/apu/SPC_opcode_cycles.h"
#include "core/apu/vellum_endian.h"

#define RAM (ram_base())

const char SNES_SPC::halt_message[] = "SPC emulation error";

void SNES_SPC::init_state()
{
    // Everything from the timers to the end of RAM.
    std::memset(&m, 0, offsetof(state_t, ram) + sizeof m.ram);
    dsp.init_dsp(m.ram.ram);

    m.clock_tempo = tempo_unit;

    // A reset vector of $FFC0 until the real boot ROM is loaded.
    m.boot_rom[0x3E] = 0xFF;
    m.boot_rom[0x3F] = 0xC0;

    for (int i = 0; i < 0x100; i++)
        m.opcode_cycles[i] = uint8_t(spc_opcode_cycles(i));

    m.overflow_allowed = 0;

    dsp.set_boot_rom(m.boot_rom, m.ram_under_rom);

    reset_state();
}

void SNES_SPC::load_ipl_rom(const uint8_t in[rom_size])
{
    std::memcpy(m.boot_rom, in, rom_size);
}

void SNES_SPC::set_clock_tempo(int tempo)
{
    settle_stopped_timers();
    m.clock_tempo = tempo;
    if (!tempo)
        tempo = 1;
    int rate = ((tempo >> 1) + 4096) / tempo;
    if (rate < 4)
        rate = 4;
    m.timers[2].tick_clocks = rate;
    m.timers[1].tick_clocks = rate * 8;
    m.timers[0].tick_clocks = rate * 8;
}

void SNES_SPC::reset_time_regs()
{
    m.halt_text = nullptr;
    m.spc_time = 0;
    m.gen_time = 0;
    stopped_timers_owed_ = none_owed;

    for (int i = 0; i < timer_count; i++)
    {
        Timer* t = &m.timers[i];
        t->next_tick = 1;
        t->tick_count = 0;
    }

    map_ipl_rom(register_hook_ ? 0 : m.reg_written[r_control] & 0x80);

    for (int i = 0; i < timer_count; i++)
    {
        Timer* t = &m.timers[i];
        t->target = ((m.reg_written[r_t0target + i] - 1) & 0xFF) + 1;
        t->running = m.reg_written[r_control] >> i & 1;
        t->out_count = m.reg_read[r_t0out + i] & 0x0F;
    }
    set_clock_tempo(m.clock_tempo);

    m.clocks_since_output = 0;
    set_output(nullptr, 0);
}

// What both resets share: registers, CPU state and time.
void SNES_SPC::reset_common()
{
    m.cpu_state = cpu_regs_t{};
    m.cpu_state.pc = rom_addr;

    m.reg_written[r_test] = 0x0A;
    m.reg_written[r_control] = 0xB0; // boot ROM mapped, ports cleared, timers off
    for (int i = 0; i < port_count; i++)
        m.reg_read[r_cpuio0 + i] = 0;

    reset_time_regs();
}

void SNES_SPC::reset_state()
{
    settle_dsp();
    // Unmapping first puts the RAM under the ROM back, so that it is cleared with the rest.
    map_ipl_rom(0);
    std::memset(m.ram.ram, 0, sizeof m.ram.ram);
    std::memset(m.ram_under_rom, 0, sizeof m.ram_under_rom);

    std::memset(m.reg_written, 0, sizeof m.reg_written);
    std::memset(m.reg_read, 0, sizeof m.reg_read);

    std::memset(m.ram.padding1, 0xFF, sizeof m.ram.padding1);
    std::memset(m.ram.padding2, 0xFF, sizeof m.ram.padding2);

    for (int i = 0; i < timer_count; i++)
        m.reg_read[r_t0out + i] = 0x0F;

    reset_common();
    dsp.reset_dsp();
}

void SNES_SPC::soft_reset_state()
{
    settle_dsp();
    for (int i = 0; i < timer_count; i++)
        m.reg_read[r_t0out + i] = 0;

    reset_common();
    dsp.soft_reset_dsp();
}

void SNES_SPC::set_register_hook(const RegisterHook* hook)
{
    settle_dsp();
    register_hook_ = hook;
    map_ipl_rom(hook ? 0 : m.reg_written[r_control] & 0x80);
}

// Frame end

void SNES_SPC::settle_stopped_timers()
{
    if (stopped_timers_owed_ == none_owed)
        return;
    const int time = stopped_timers_owed_ - m.spc_time;
    stopped_timers_owed_ = none_owed;
    for (int i = 0; i < timer_count; i++)
    {
        Timer* t = &m.timers[i];
        if (!t->running)
            run_timer(t, time);
    }
}

// Runs the noted polling loop to end_time the way the interpreter does: each read passes the whole rounds
// that end by the end time, then instructions run while they fit.
[[gnu::always_inline]] inline bool SNES_SPC::pass_polling_loop(spc_time_t end_time)
{
    const PollingLoop& p = polling_;
    uint64_t code;
    std::memcpy(&code, &RAM[p.start], sizeof code);
    const cpu_regs_t& r = m.cpu_state;
    static_assert(offsetof(cpu_regs_t, pc) == 0 && sizeof(cpu_regs_t) == 6 * sizeof(int));
    if (register_hook_ || ((code ^ p.code) & p.code_mask) || *p.polled != p.value ||
        std::memcmp(&r.a, &p.regs.a, sizeof r - sizeof r.pc))
        return false;

    const int start_time = m.spc_time - end_time;
    int time = start_time;
    bool at_branch = r.pc == p.branch;
    if (!m.overflow_allowed)
    {
        // An instruction runs when it ends by the end time. After the read (and the branch before it, if it
        // fits), whole rounds pass: the time left after the read is less than a round, and the branch runs
        // in it when it fits; the read after it never does.
        if (at_branch && time + p.branch_cycles <= 0)
        {
            time += p.branch_cycles;
            at_branch = false;
        }
        const int left = -time - p.read_cycles;
        if (!at_branch && left >= 0)
        {
            const unsigned round = unsigned(p.read_cycles + p.branch_cycles);
            const unsigned rest =
                unsigned(left) - divide_by(unsigned(left), p.round_inverse) * round;
            at_branch = rest < unsigned(p.branch_cycles);
            time = at_branch ? -int(rest) : p.branch_cycles - int(rest);
        }
    }
    else
    {
        // Any instruction that starts before the end time runs.
        const int round = p.read_cycles + p.branch_cycles;
        for (;;)
        {
            if (!at_branch)
            {
                if (time >= 0)
                    break;
                time += p.read_cycles;
                if (time <= -round)
                    time += -time / round * round;
                at_branch = true;
            }
            if (time >= 0)
                break;
            time += p.branch_cycles;
            at_branch = false;
        }
    }

    m.cpu_state.pc = at_branch ? p.branch : p.start;
    pass_cpu_time(time - start_time);
    return true;
}

// The rest of a frame end, once the CPU has reached end_time. idle: the CPU sat in a polling loop, as it
// does while the generator may owe time.
template <bool idle>
[[gnu::always_inline]] inline void SNES_SPC::close_frame(spc_time_t end_time)
{
    m.spc_time -= end_time;
    m.clocks_since_output += end_time;
    KQ7_ASSERT(-cpu_lag_max <= m.spc_time && m.spc_time <= cpu_lag_max);

    // Timers and generator count from spc_time; bring them up to it. Stopped timers wait for
    // settle_stopped_timers unless their next tick falls far behind.
#pragma GCC unroll 3
    for (int i = 0; i < timer_count; i++)
    {
        Timer* t = &m.timers[i];
        // (Where the CPU idles, stopped timers are the common case: one comparison against either limit.)
        if (idle ? t->next_tick < (t->running ? 1 : -stopped_timer_lag_max)
                 : t->next_tick <= 0 && (t->running || t->next_tick < -stopped_timer_lag_max))
            catch_up_timer(t, 0);
    }
    stopped_timers_owed_ = m.spc_time;

    if (m.gen_time < 0)
    {
        // Owing already, it may still lag: whatever could end that settles first.
        if ((idle && m.gen_owing) || dsp_may_lag())
        {
            m.gen_owed = -m.gen_time;
            m.gen_owing = 1;
            return;
        }
        run_dsp_to(0);
    }

    if (m.out_start)
        save_extra();
}

// A frame end that finds the CPU where the noted polling loop would have it. Apart from the other kind, so that
// each keeps what it needs in registers.
[[gnu::noinline]] void SNES_SPC::end_frame_in_polling_loop(spc_time_t end_time)
{
    if (m.spc_time < end_time && !pass_polling_loop(end_time))
        run_until_(end_time);
    close_frame<true>(end_time);
}

[[gnu::noinline]] void SNES_SPC::end_frame_running(spc_time_t end_time)
{
    if (m.spc_time < end_time)
        run_until_(end_time);
    close_frame<false>(end_time);
}

// Keeps what the generator made beyond the sample count, to hand it over with the next buffer.
void SNES_SPC::save_extra()
{
    int16_t* const dsp_end = dsp.out_pos();
    int16_t* const spare = dsp.extra();
    const bool in_spare = reinterpret_cast<uintptr_t>(dsp_end) >= reinterpret_cast<uintptr_t>(spare) &&
                          reinterpret_cast<uintptr_t>(dsp_end) <= reinterpret_cast<uintptr_t>(spare + SPC_DSP::extra_size);

    // Beyond the sample count in the main buffer. A run never makes more than the buffer keeps; a loaded state
    // whose generator lagged far behind can, and what does not fit is dropped.
    const int16_t* const in = m.out_start + sample_count();
    const int16_t* const main_end = in_spare ? m.out_limit : dsp_end;
    ptrdiff_t n = main_end > in ? main_end - in : 0;
    if (n > extra_size)
        n = extra_size;
    if (in + extra_size <= m.out_limit && n)
        std::memcpy(m.extra_buf, in, sizeof m.extra_buf); // whole, where the buffer has it: one block move
    else
    {
        for (ptrdiff_t i = 0; i < n; i++)
            m.extra_buf[i] = in[i];
    }

    // Then whatever went into the generator's own area.
    if (in_spare)
    {
        const ptrdiff_t room = extra_size - n;
        ptrdiff_t k = dsp_end - spare;
        if (k > room)
            k = room;
        for (ptrdiff_t i = 0; i < k; i++)
            m.extra_buf[n + i] = spare[i];
        n += k;
    }

    m.extra_end = m.extra_buf + n;
}

void SNES_SPC::set_output(int16_t* out, int size)
{
    settle_dsp();
    KQ7_ASSERT((size & 1) == 0);

    m.clocks_since_output &= clocks_per_sample - 1;

    if (!out)
    {
        for (int i = 0; i < 8; i++)
            m.extra_buf[i] = 0;
        m.extra_end = m.extra_buf + 8;
        m.out_start = nullptr;
        m.out_limit = nullptr;
        dsp.set_output(nullptr, 0);
        return;
    }

    int16_t* const out_end = out + size;
    m.out_start = out;
    m.out_limit = out_end;

    // Held samples first.
    const int16_t* in = m.extra_buf;
    while (in < m.extra_end && out < out_end)
        *out++ = *in++;

    if (in < m.extra_end)
    {
        // The buffer filled: the rest go into the generator's own area, which it continues.
        int16_t* spare = dsp.extra();
        int16_t* p = spare;
        while (in < m.extra_end)
            *p++ = *in++;
        dsp.set_output(p, int(spare + SPC_DSP::extra_size - p));
        return;
    }

    KQ7_ASSERT(out <= out_end);
    dsp.set_output(out, int(out_end - out));
}

// Sound-state stream

void SNES_SPC::transfer_state(StateCopier& copier)
{
    settle_dsp();
    settle_stopped_timers();
    // RAM as it lies under the boot ROM.
    const int was_mapped = m.boot_rom_mapped;
    map_ipl_rom(0);
    copier.copy_bytes(m.ram.ram, 0x10000);
    copier.copy_bytes(m.reg_written, sizeof m.reg_written);
    copier.copy_bytes(m.reg_read, sizeof m.reg_read);
    // The control register says whether the ROM is mapped (after a save it still says what it said).
    map_ipl_rom(register_hook_ ? was_mapped : m.reg_written[r_control] & 0x80);

    m.cpu_state.pc = copier.copy_int(m.cpu_state.pc, 2);
    m.cpu_state.a = copier.copy_int(m.cpu_state.a, 1);
    m.cpu_state.x = copier.copy_int(m.cpu_state.x, 1);
    m.cpu_state.y = copier.copy_int(m.cpu_state.y, 1);
    m.cpu_state.psw = copier.copy_int(m.cpu_state.psw, 1);
    m.cpu_state.sp = copier.copy_int(m.cpu_state.sp, 1);
    copier.copy_extra();

    m.spc_time = int16_t(copier.copy_int(m.spc_time, 2));
    m.gen_time = int16_t(copier.copy_int(m.gen_time, 2));

    dsp.transfer_state(copier);

    for (int i = 0; i < timer_count; i++)
    {
        Timer* t = &m.timers[i];
        t->target = ((m.reg_written[r_t0target + i] - 1) & 0xFF) + 1;
        t->running = m.reg_written[r_control] >> i & 1;
        t->next_tick = int16_t(copier.copy_int(t->next_tick, 2));
        t->tick_count = copier.copy_int(t->tick_count, 1);
        t->out_count = copier.copy_int(t->out_count, 1);
        copier.copy_extra();
    }
    copier.copy_extra();

    set_clock_tempo(m.clock_tempo);
}

// ".spc" sound file

void SNES_SPC::init_spc_header(void* spc_out)
{
    static const char signature[spc_signature_size + 1] = "SNES-SPC700 Sound File Data v0.30\x1A\x1A";
    uint8_t* out = static_cast<uint8_t*>(spc_out);
    std::memcpy(out, signature, spc_signature_size);
    out[0x23] = 26;
    out[0x24] = 30;
    std::memset(out + 0x2C, 0, 0x100 - 0x2C);
}

void SNES_SPC::save_spc_image(void* spc_out) const
{
    uint8_t* out = static_cast<uint8_t*>(spc_out);

    vellum_set_le16(out + 0x25, unsigned(m.cpu_state.pc));
    out[0x27] = uint8_t(m.cpu_state.a);
    out[0x28] = uint8_t(m.cpu_state.x);
    out[0x29] = uint8_t(m.cpu_state.y);
    out[0x2A] = uint8_t(m.cpu_state.psw);
    out[0x2B] = uint8_t(m.cpu_state.sp);

    uint8_t* ram = out + 0x100;
    std::memcpy(ram, m.ram.ram, 0x10000);
    if (m.boot_rom_mapped)
        std::memcpy(ram + rom_addr, m.ram_under_rom, rom_size);
    for (int i = 0; i < timer_count; i++)
        ram[0xF0 + r_t0out + i] = uint8_t(m.timers[i].out_count);
    for (int reg : {r_test, r_control, r_dspaddr, r_dspdata, r_f8, r_f9, r_t0target, r_t1target, r_t2target})
        ram[0xF0 + reg] = m.reg_written[reg];
    for (int i = 0; i < port_count; i++)
        ram[0xF0 + r_cpuio0 + i] = m.reg_read[r_cpuio0 + i];

    std::memcpy(out + 0x10100, dsp.m.dsp_regs, SPC_DSP::register_count);
    std::memset(out + 0x10180, 0, 0x40);
    std::memcpy(out + 0x101C0, m.boot_rom, rom_size);
}
