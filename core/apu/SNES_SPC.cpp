// The sound CPU's register page: timers, the generator port, the control register and the
// boot-ROM area at $FFC0-$FFFF.
#include "core/apu/SNES_SPC.h"

#include <cstring>

#define RAM (ram_base())

// Generator port

void SNES_SPC::run_dsp_to(spc_time_t time)
{
    settle_dsp();
    int count = time - m.gen_time;
    KQ7_ASSERT(count > 0);
    m.gen_time = time;
    dsp.run(count);
}

void SNES_SPC::settle_dsp_()
{
    m.gen_owing = 0;
    const int count = m.gen_owed;
    if (count > 0)
    {
        m.gen_time += count;
        dsp.run(count);
    }
    if (m.out_start)
        save_extra();
}

void SNES_SPC::set_dsp_lag_allowed(bool allowed)
{
    settle_dsp();
    m.gen_lag_allowed = uint8_t(allowed);
}

int SNES_SPC::dsp_read(spc_time_t time)
{
    run_dsp_to(time);
    return dsp.read(m.reg_written[r_dspaddr] & 0x7F);
}

void SNES_SPC::dsp_write(int data, spc_time_t time)
{
    // A write that changes nothing leaves the generator where it is: it runs the same later.
    const int addr = m.reg_written[r_dspaddr];
    if (addr > 0x7F || dsp.write_changes_nothing(addr, data & 0xFF))
        return;
    run_dsp_to(time);
    dsp.write(addr, data & 0xFF);
}

// Boot ROM

void SNES_SPC::map_ipl_rom(int enable)
{
    enable = enable != 0;
    if (m.boot_rom_mapped == enable)
        return;
    m.boot_rom_mapped = enable;
    dsp.set_boot_rom_mapped(enable);
    if (enable)
    {
        std::memcpy(m.ram_under_rom, &RAM[rom_addr], rom_size);
        std::memcpy(&RAM[rom_addr], m.boot_rom, rom_size);
    }
    else
    {
        std::memcpy(&RAM[rom_addr], m.ram_under_rom, rom_size);
    }
}

// Writes at $FFC0 and above; i is the address less $FFC0. RAM[address] already holds the byte.
void SNES_SPC::cpu_write_high(int data, int i, spc_time_t time)
{
    if (i < rom_size)
    {
        m.ram_under_rom[i] = uint8_t(data);
        if (m.boot_rom_mapped)
            RAM[i + rom_addr] = m.boot_rom[i];
    }
    else
    {
        // A 16-bit write past $FFFF landed in the guard area: restore it and wrap.
        KQ7_ASSERT(*(&(RAM[0]) + i + rom_addr) == (uint8_t) data);
        RAM[i + rom_addr] = 0xFF;
        cpu_write_ram(data, i + rom_addr - 0x10000, time);
    }
}

// Register writes

void SNES_SPC::write_control(int data, spc_time_t time)
{
    if (data & 0x10)
    {
        m.reg_read[r_cpuio0] = 0;
        m.reg_read[r_cpuio1] = 0;
    }
    if (data & 0x20)
    {
        m.reg_read[r_cpuio2] = 0;
        m.reg_read[r_cpuio3] = 0;
    }

    for (int i = 0; i < timer_count; i++)
    {
        Timer* t = &m.timers[i];
        int enabled = data >> i & 1;
        if (t->running != enabled)
        {
            run_timer(t, time);
            t->running = enabled;
            if (enabled)
            {
                t->tick_count = 0;
                t->out_count = 0;
            }
        }
    }

    map_ipl_rom(data & 0x80);
}

// data may carry 0x2000 above the byte (writes that leave the timer outputs alone).
void SNES_SPC::cpu_write_reg(int data, int reg, spc_time_t time)
{
    m.reg_written[reg] = uint8_t(data);
    if (register_hook_)
    {
        register_hook_->write(register_hook_->context, data & 0xFF, reg + 0xF0, time);
        return;
    }

    switch (reg)
    {
    case r_test:
    case r_dspaddr:
    case r_cpuio0:
    case r_cpuio1:
    case r_cpuio2:
    case r_cpuio3:
        break;

    case r_control:
        write_control(data, time);
        break;

    case r_dspdata:
        dsp_write(data, time);
        break;

    case r_f8:
    case r_f9:
        m.reg_read[reg] = uint8_t(data);
        break;

    case r_t0target:
    case r_t1target:
    case r_t2target:
    {
        Timer* t = &m.timers[reg - r_t0target];
        int target = ((data - 1) & 0xFF) + 1;
        if (t->target != target)
        {
            run_timer(t, time);
            t->target = target;
        }
        break;
    }

    case r_t0out:
    case r_t1out:
    case r_t2out:
        if (data < 0x1000)
        {
            Timer* t = &m.timers[reg - r_t0out];
            run_timer(t, time - 1);
            t->out_count = 0;
        }
        break;
    }
}

// Register reads, and reads past $FFFF (addr is $F0-$FF or $10000-$100FF).
int SNES_SPC::cpu_read_reg(int addr, spc_time_t time)
{
    if (register_hook_ && addr < 0x100)
        return register_hook_->read(register_hook_->context, addr, time);
    int reg = addr - (r_t0out + 0xF0);
    if ((unsigned) reg < timer_count)
    {
        Timer* t = &m.timers[reg];
        run_timer(t, time);
        int result = t->out_count;
        t->out_count = 0;
        return result;
    }

    if (reg < 0)
    {
        reg = addr - 0xF0;
        if (reg == r_dspaddr)
            return m.reg_written[r_dspaddr];
        if (reg == r_dspdata)
            return dsp_read(time);
        return m.reg_read[reg];
    }

    // Past $FFFF: wraps to the zero page.
    KQ7_ASSERT(reg + (r_t0out + 0xF0 - 0x10000) < 0x100);
    return cpu_read(reg + (r_t0out + 0xF0 - 0x10000), time);
}
