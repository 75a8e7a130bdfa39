// A sound CPU with the real boot ROM, just reset, and helpers to load and run small programs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

#include "core/apu/SNES_SPC.h"
#include "core/apu/SPC_boot_rom.h"

namespace spc_test
{

// Where test programs go: above the stack page, far from the boot ROM.
constexpr int kCode = 0x0200;

class Spc : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        spc_ = std::make_unique<SNES_SPC>();
        spc().init_state();
        spc().load_ipl_rom(spc_boot_rom);
        spc().reset_state();
    }

    SNES_SPC& spc() { return *spc_; }
    uint8_t* ram() { return spc_->m.ram.ram; }
    SNES_SPC::cpu_regs_t& regs() { return spc_->m.cpu_state; }

    // Copies code into RAM at addr.
    void Poke(int addr, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            ram()[addr++] = uint8_t(b);
    }

    // Copies code to kCode and points the CPU at it; the other registers are left as they are.
    void Load(std::initializer_list<int> code)
    {
        Poke(kCode, code);
        regs().pc = kCode;
    }

    // Executes exactly one instruction; returns its cycles.
    int Step()
    {
        const uint8_t allowed = spc().m.overflow_allowed;
        spc().set_time_overflow_allowed(1);
        const int start = spc().m.spc_time;
        spc().run_until_(start + 1);
        spc().set_time_overflow_allowed(allowed);
        return spc().m.spc_time - start;
    }

    void Steps(int n)
    {
        for (int i = 0; i < n; i++)
            Step();
    }

    // Runs frames of 1,000 clocks until the CPU parks on SLEEP or STOP (at most max_frames).
    bool RunUntilHalt(int max_frames = 100)
    {
        for (int i = 0; i < max_frames && !spc().m.halt_text; i++)
            spc().end_frame(1000);
        return spc().m.halt_text != nullptr;
    }

  private:
    std::unique_ptr<SNES_SPC> spc_;
};

} // namespace spc_test
