// The sound CPU's memory map, timers, I/O registers, ports, resets, boot program and output
// hand-over, driven through small programs as a sound driver would.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apu/spc_fixture.h"

namespace spc_test
{
namespace
{

class SpcUnit : public Spc
{
  protected:
    // Loads the program at kCode after a fresh reset, runs it until it halts.
    void RunProgram(const std::vector<int>& code)
    {
        spc().reset_state();
        for (size_t i = 0; i < code.size(); i++)
            ram()[kCode + i] = uint8_t(code[i]);
        regs().pc = kCode;
        ASSERT_TRUE(RunUntilHalt());
    }

    // An echo buffer of varied bytes at $4000, read back through the filter and never written: a signal on
    // the output with no voice playing.
    void SetUpEchoReadBack()
    {
        for (int i = 0; i < 0x800; i++)
            ram()[0x4000 + i] = uint8_t(i * 37 + (i >> 3));
        spc().dsp.write(0x6C, 0x20); // FLG: sound on, echo writes off
        spc().dsp.write(0x6D, 0x40); // ESA
        spc().dsp.write(0x7D, 0x01); // EDL
        spc().dsp.write(0x7F, 0x7F); // FIR7
        spc().dsp.write(0x2C, 0x7F); // EVOLL
        spc().dsp.write(0x3C, 0x7F); // EVOLR
    }
};

// Timers

TEST_F(SpcUnit, TimerTargetCountsTicksBeforeEachOutput)
{
    struct Case
    {
        int written;
        int ticks; // per output count
    };
    for (const Case& c : {Case{0x00, 256}, Case{0x01, 1}, Case{0x02, 2}, Case{0xFF, 255}})
    {
        SCOPED_TRACE(testing::Message() << "target register " << c.written);
        // MOV $FC,#5; MOV $FC,#target; MOV $F1,#4 (timer 2 on at clock 15, first tick at 17); SLEEP
        spc().reset_state();
        Load({0x8F, 0x05, 0xFC, 0x8F, c.written, 0xFC, 0x8F, 0x04, 0xF1, 0xEF});
        spc().end_frame(15);
        ASSERT_NE(spc().m.halt_text, nullptr);
        SNES_SPC::Timer& t = spc().m.timers[2];
        EXPECT_EQ(t.target, c.ticks);
        ASSERT_EQ(t.out_count, 0);

        // Timer 2 ticks every 16 clocks: run up to one tick short of the target, then one more.
        spc().end_frame(16 * (c.ticks - 1 - t.tick_count));
        EXPECT_EQ(t.out_count, 0);
        EXPECT_EQ(t.tick_count, c.ticks - 1);
        spc().end_frame(16);
        EXPECT_EQ(t.out_count, 1);
        EXPECT_EQ(t.tick_count, 0);
    }
}

TEST_F(SpcUnit, TimerCounterIsClearedByReading)
{
    // Timer 0 (128 clocks a tick), target 1, on at clock 10; ticks at 129, 257 and 385.
    RunProgram({0x8F, 0x01, 0xFA, // MOV $FA,#1
                0x8F, 0x01, 0xF1, // MOV $F1,#1
                0x8D, 0x40,       // MOV Y,#$40
                0xFE, 0xFE,       // DBNZ Y,self: up to clock 394
                0xE4, 0xFD,       // MOV A,$FD (clock 397)
                0xF8, 0xFD,       // MOV X,$FD
                0xEF});
    EXPECT_EQ(regs().a, 3);
    EXPECT_EQ(regs().x, 0);
}

TEST_F(SpcUnit, TimerEnableRestartsCountsButAnUnchangedBitDoesNot)
{
    // Timer 2, target 4, on at clock 10; ticks every 16 clocks from clock 17.
    const std::vector<int> start = {0x8F, 0x04, 0xFC, // MOV $FC,#4
                                    0x8F, 0x04, 0xF1, // MOV $F1,#4
                                    0x8D, 0x1B,       // MOV Y,#27
                                    0xFE, 0xFE};      // DBNZ Y,self: up to clock 172

    // Writing the same enable bit again: 11 ticks by clock 180 make two outputs.
    std::vector<int> same = start;
    same.insert(same.end(), {0x8F, 0x04, 0xF1, // MOV $F1,#4 (unchanged)
                             0xE4, 0xFF,       // MOV A,$FF (clock 180)
                             0xEF});
    RunProgram(same);
    EXPECT_EQ(regs().a, 2);

    // Off and on again: both counts restart.
    std::vector<int> again = start;
    again.insert(again.end(), {0x8F, 0x00, 0xF1, // MOV $F1,#0 (clock 177: out 2, ticks 3)
                               0x8F, 0x04, 0xF1, // MOV $F1,#4 (clock 182)
                               0xF8, 0xFF,       // MOV X,$FF (clock 185): output restarted
                               0x8D, 0x07,       // MOV Y,#7
                               0xFE, 0xFE,       // DBNZ Y,self: three more ticks by clock 227
                               0xEB, 0xFF,       // MOV Y,$FF (clock 230): tick count restarted
                               0xEF});
    RunProgram(again);
    EXPECT_EQ(regs().x, 0);
    EXPECT_EQ(regs().y, 0);
}

TEST_F(SpcUnit, TimerOutputIsClearedByWritesExceptTheOnesWithoutARead)
{
    struct Case
    {
        const char* what;
        std::vector<int> write;
        int want;
    };
    const Case cases[] = {
        {"MOV dp,A", {0xC4, 0xFD}, 0},
        {"MOV !abs,A", {0xC5, 0xFD, 0x00}, 0},
        {"MOV dp,#imm", {0x8F, 0x00, 0xFD}, 0},
        {"INC dp", {0xAB, 0xFD}, 0},
        {"MOV dp,dp", {0xFA, 0x10, 0xFD}, 3},
        {"MOV (X)+,A", {0xAF}, 3},
        {"MOVW dp,YA (high byte)", {0xDA, 0xFC}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Timer 0 reaches 3 by clock 394 and 4 only at clock 513.
        std::vector<int> code = {0x8F, 0x01, 0xFA, 0x8F, 0x01, 0xF1, 0x8D, 0x40, 0xFE, 0xFE, 0xCD, 0xFD};
        code.insert(code.end(), c.write.begin(), c.write.end());
        code.insert(code.end(), {0xE4, 0xFD, 0xEF}); // MOV A,$FD; SLEEP
        RunProgram(code);
        EXPECT_EQ(regs().a, c.want);
    }
}

// Line ends leave stopped timers behind until their state is read; what a saved state holds must be what they
// would hold had every line end brought them up: their next tick keeps its phase through line ends, a run after
// the last one, tempo changes between line ends and stretches long enough to leave a lagging count's range.
// Timer 0 runs.
TEST_F(SpcUnit, StoppedTimersKeepTheirTickPhaseAcrossLineEnds)
{
    struct Stretch
    {
        int lines, clocks;
        int tempo;    // set halfway through
        int then_run; // clocks run after the last line end, as a port access runs them
    };
    const Stretch stretches[] = {{30, 65, 256, 20}, {7, 64, 128, 0}, {20, 65, 128, 33},
                                 {5, 1 << 22, 256, 7}, {3, 65, 512, 1}};
    spc().reset_state();
    Load({0x8F, 0x01, 0xF1, 0xEF}); // MOV $F1,#1: timer 0 on; SLEEP, after which runs end on time
    std::vector<uint8_t> saved;
    StateCopier saver(
        [](void* out, void* data, int length) {
            auto* bytes = static_cast<const uint8_t*>(data);
            static_cast<std::vector<uint8_t>*>(out)->insert(static_cast<std::vector<uint8_t>*>(out)->end(), bytes,
                                                            bytes + length);
        },
        &saved);
    int64_t next[3] = {1, 1, 1}; // each timer's next tick, counted from the reset
    int64_t line_end = 0;
    for (const Stretch& s : stretches)
    {
        SCOPED_TRACE(testing::Message() << s.lines << " lines of " << s.clocks << ", tempo " << s.tempo);
        for (int l = 0; l < s.lines; l++)
        {
            if (l == s.lines / 2)
                spc().set_clock_tempo(s.tempo);
            spc().end_frame(s.clocks);
            line_end += s.clocks;
            for (int i = 0; i < 3; i++)
                while (next[i] <= line_end)
                    next[i] += spc().m.timers[i].tick_clocks;
        }
        spc().run_until_(s.then_run);
        saved.clear();
        spc().transfer_state(saver);
        ASSERT_EQ(spc().m.timers[0].running, 1);
        // The timers close the stream: next tick (2 bytes), tick count, output count, extension count each.
        const uint8_t* timers = &saved[saved.size() - 16];
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(int16_t(timers[5 * i] | timers[5 * i + 1] << 8), next[i] - (line_end + s.then_run))
                << "timer " << i;
    }
}

TEST_F(SpcUnit, TempoSetsTheTimerClocks)
{
    struct Case
    {
        int tempo;
        int clocks; // timer 2; timers 0 and 1 take 8 times as long
    };
    for (const Case& c : {Case{256, 16}, Case{255, 16}, Case{252, 16}, Case{128, 32}, Case{512, 8},
                          Case{2048, 4}, Case{0, 4096}})
    {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo);
        spc().set_clock_tempo(c.tempo);
        EXPECT_EQ(spc().m.timers[2].tick_clocks, c.clocks);
        EXPECT_EQ(spc().m.timers[0].tick_clocks, c.clocks * 8);
        EXPECT_EQ(spc().m.timers[1].tick_clocks, c.clocks * 8);
    }
}

// Memory map and registers

TEST_F(SpcUnit, RegistersReadBackAsTheHardwareDoes)
{
    RunProgram({0x8F, 0x12, 0xF8, // MOV $F8,#$12
                0x8F, 0x34, 0xF9, // MOV $F9,#$34
                0x8F, 0x56, 0xFA, // MOV $FA,#$56
                0x8F, 0x9C, 0xF2, // MOV $F2,#$9C
                0xFA, 0xF8, 0x20, // MOV $20,$F8
                0xFA, 0xF9, 0x21, // MOV $21,$F9
                0xFA, 0xFA, 0x22, // MOV $22,$FA
                0xFA, 0xF0, 0x23, // MOV $23,$F0
                0xFA, 0xF1, 0x24, // MOV $24,$F1
                0xFA, 0xF2, 0x25, // MOV $25,$F2
                0xEF});
    const uint8_t want[] = {0x12, 0x34, 0x00, 0x00, 0x00, 0x9C};
    EXPECT_EQ(std::memcmp(&ram()[0x20], want, sizeof want), 0);
    // RAM under the registers holds what was written.
    EXPECT_EQ(ram()[0xF8], 0x12);
    EXPECT_EQ(ram()[0xFA], 0x56);
}

TEST_F(SpcUnit, GeneratorRegistersThroughAddressAndData)
{
    RunProgram({0x8F, 0x0C, 0xF2, // MOV $F2,#$0C
                0x8F, 0x12, 0xF3, // MOV $F3,#$12: main volume left
                0x8F, 0x8C, 0xF2, // MOV $F2,#$8C
                0x8F, 0x34, 0xF3, // MOV $F3,#$34: no effect above $7F
                0xE4, 0xF3,       // MOV A,$F3: register $0C
                0xEF});
    EXPECT_EQ(spc().dsp.read(0x0C), 0x12);
    EXPECT_EQ(regs().a, 0x12);
}

// After a reset the sound CPU and the generator both start at clock 0, the first clock of the generator's
// 32-clock schedule. A program writes FLG or EDL through $F3 at clock T (the last cycle of MOV $F3,#imm);
// the generator runs its clocks up to T first, so the write is seen from clock T of the schedule on, by
// each reader at its own clock: FLG's mute bit as the sample is output (clock 27), its echo-write-disable
// bit latched at clock 28 for the left echo write at clock 29 and again at clock 29 for the right one at
// clock 30, EDL at clock 29 and only while the echo position is 0. Every expected clock below follows from
// these: k is the sample, 32k + c its clock c.
TEST_F(SpcUnit, FlgAndEdlWritesTakeEffectAtTheGeneratorClockOfTheirReader)
{
    enum Kind
    {
        EchoWritesOn, // FLG $20 -> $00: the first left and right echo writes (clocks)
        Mute,         // FLG $20 -> $60: the first muted sample
        EchoLength,   // EDL 0 -> 1, FLG $00: the first echo write past the first four bytes (clock)
    };
    struct Case
    {
        const char* what;
        Kind kind;
        int t;           // clock of the write
        int want, want2; // what the kind observes
    };
    const Case cases[] = {
        {"FLG before clock 28: both echo writes of sample 0", EchoWritesOn, 27, 29, 30},
        {"FLG at clock 28: both of sample 0", EchoWritesOn, 28, 29, 30},
        {"FLG at clock 29: the right write of sample 0, the left of sample 1", EchoWritesOn, 29, 32 + 29, 30},
        {"FLG at clock 30: both of sample 1", EchoWritesOn, 30, 32 + 29, 32 + 30},
        {"mute at clock 26", Mute, 26, 0, 0},
        {"mute at clock 27", Mute, 27, 0, 0},
        {"mute at clock 28", Mute, 28, 1, 0},
        {"mute at clock 59", Mute, 59, 1, 0},
        {"mute at clock 60", Mute, 60, 2, 0},
        {"EDL at clock 29: taken by sample 0, written by sample 1", EchoLength, 29, 32 + 29, 0},
        {"EDL at clock 30: taken by sample 1, written by sample 2", EchoLength, 30, 64 + 29, 0},
    };
    constexpr int kEcho = 0x4000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        spc().reset_state();
        // Echo at $4000, 2 KiB of 0x55 that the generator reads through tap 7 into both outputs; no voice.
        uint8_t generator[SPC_DSP::register_count] = {};
        generator[SPC_DSP::r_flg] = c.kind == EchoLength ? 0x00 : 0x20;
        generator[SPC_DSP::r_esa] = kEcho >> 8;
        generator[7 * 0x10 + SPC_DSP::r_fir] = 0x7F;
        generator[SPC_DSP::r_evoll] = 0x7F;
        generator[SPC_DSP::r_evoll + 0x10] = 0x7F;
        spc().dsp.load_registers(generator);
        std::memset(&ram()[kEcho], 0x55, 0x800);
        // The generator's samples follow the four silent ones that a reset leaves for the first buffer.
        std::vector<int16_t> out(64);
        spc().set_output(out.data(), int(out.size()));

        // MOV $F2,#reg (clocks 0-5); filler; MOV $F3,#value (its last cycle ends at clock t); SLEEP.
        std::vector<int> code = {0x8F, c.kind == EchoLength ? SPC_DSP::r_edl : SPC_DSP::r_flg, 0xF2};
        int filler = c.t - 10;
        ASSERT_TRUE(filler >= 2);
        if (filler % 2)
        {
            code.insert(code.end(), {0xE4, 0x00}); // MOV A,$00: 3 cycles
            filler -= 3;
        }
        code.insert(code.end(), size_t(filler / 2), 0x00); // NOP: 2 cycles
        const int value = c.kind == EchoWritesOn ? 0x00 : c.kind == Mute ? 0x60 : 0x01;
        code.insert(code.end(), {0x8F, value, 0xF3, 0xEF});
        for (size_t i = 0; i < code.size(); i++)
            ram()[kCode + i] = uint8_t(code[i]);
        regs().pc = kCode;

        // Clock by clock: the clock during which each watched byte is first written (-1: not in 4 samples).
        int left = -1, right = -1, beyond = -1;
        for (int clock = 0; clock < 128; clock++)
        {
            spc().end_frame(1);
            if (left < 0 && ram()[kEcho] != 0x55)
                left = clock;
            if (right < 0 && ram()[kEcho + 2] != 0x55)
                right = clock;
            if (beyond < 0 && ram()[kEcho + 4] != 0x55)
                beyond = clock;
        }
        ASSERT_EQ(spc().m.cpu_state.pc, kCode + int(code.size()) - 1) << "parked on SLEEP";
        ASSERT_EQ(spc().sample_count(), 8);
        switch (c.kind)
        {
        case EchoWritesOn:
            EXPECT_EQ(left, c.want);
            EXPECT_EQ(right, c.want2);
            break;
        case Mute:
            for (int k = 0; k < 4; k++)
            {
                SCOPED_TRACE(testing::Message() << "sample " << k);
                const bool muted = out[8 + 2 * k] == 0 && out[8 + 2 * k + 1] == 0;
                EXPECT_EQ(muted, k >= c.want);
            }
            EXPECT_EQ(left, -1) << "echo writes stay off";
            break;
        case EchoLength:
            EXPECT_EQ(left, 29) << "the first four bytes are written from sample 0 on";
            EXPECT_EQ(beyond, c.want);
            break;
        }
    }
}

// Registers whose writes do more than store the byte do it when the byte is the one they hold.
TEST_F(SpcUnit, GeneratorWritesOfTheValueHeldStillTakeTheirEffect)
{
    using State = SPC_DSP::state_t;
    struct Case
    {
        const char* what;
        int reg, value;
        int (*effect)(const State&); // starts at 0 but for ENDX
        int want;
    };
    const Case cases[] = {
        {"KON keys on again", SPC_DSP::r_kon, 0x01, [](const State& g) { return int(g.kon_pending); }, 0x01},
        {"ENDX clears", SPC_DSP::r_endx, 0x80,
         [](const State& g) { return g.dsp_regs[SPC_DSP::r_endx] | g.endx_latch; }, 0x00},
        {"ENVX sets the latch", 7 * 0x10 + SPC_DSP::v_envx, 0x33,
         [](const State& g) { return int(g.envx_latch); }, 0x33},
        {"OUTX sets the latch", 7 * 0x10 + SPC_DSP::v_outx, 0x44,
         [](const State& g) { return int(g.outx_latch); }, 0x44},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        spc().reset_state();
        State& g = spc().dsp.m;
        g.dsp_regs[c.reg] = uint8_t(c.value);
        g.kon_pending = 0;
        g.envx_latch = 0;
        g.outx_latch = 0;
        g.dsp_regs[SPC_DSP::r_endx] = 0x80;
        g.endx_latch = 0x80;                                  // voice 0 stores it back at clock 2
        Load({0x8F, c.reg, 0xF2, 0x8F, c.value, 0xF3, 0xEF}); // MOV $F2,#reg; MOV $F3,#value (clocks 5-10)
        Steps(2);
        EXPECT_EQ(c.effect(g), c.want);
    }
}

TEST_F(SpcUnit, WritesUnderTheMappedBootRomLandInTheRamBelow)
{
    RunProgram({0xE8, 0x5A,       // MOV A,#$5A
                0xC5, 0xC0, 0xFF, // MOV !$FFC0,A
                0xE9, 0xC0, 0xFF, // MOV X,!$FFC0: the ROM
                0x8F, 0x00, 0xF1, // MOV $F1,#0: ROM off
                0xEC, 0xC0, 0xFF, // MOV Y,!$FFC0: the RAM
                0x8F, 0x80, 0xF1, // MOV $F1,#$80: ROM on
                0xE5, 0xC0, 0xFF, // MOV A,!$FFC0: the ROM again
                0xEF});
    EXPECT_EQ(regs().x, spc_boot_rom[0]);
    EXPECT_EQ(regs().y, 0x5A);
    EXPECT_EQ(regs().a, spc_boot_rom[0]);
    EXPECT_EQ(spc().m.ram_under_rom[0], 0x5A);
}

TEST_F(SpcUnit, AccessesPastFFFFWrapToTheZeroPage)
{
    struct Case
    {
        const char* what;
        std::vector<int> code;
        int x, y;
        int addr; // where the byte lands
    };
    const Case cases[] = {
        {"MOV !abs+X,A", {0xD5, 0xFF, 0xFF}, 0x01, 0, 0x0000},
        {"MOV !abs+Y,A", {0xD6, 0xF0, 0xFF}, 0, 0x20, 0x0010},
        {"MOV [dp]+Y,A", {0xD7, 0x30}, 0, 0x02, 0x0001}, // pointer at $30 holds $FFFF
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        spc().reset_state();
        ram()[0x30] = 0xFF;
        ram()[0x31] = 0xFF;
        std::vector<int> code = {0xE8, 0x77}; // MOV A,#$77
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.push_back(0xEF);
        for (size_t i = 0; i < code.size(); i++)
            ram()[kCode + i] = uint8_t(code[i]);
        regs().pc = kCode;
        regs().x = c.x;
        regs().y = c.y;
        ASSERT_TRUE(RunUntilHalt());
        EXPECT_EQ(ram()[c.addr], 0x77);
        for (uint8_t guard : spc().m.ram.padding2)
            ASSERT_EQ(guard, 0xFF);
    }

    // A wrapped read, and a wrapped write that reaches port 0.
    spc().reset_state();
    ram()[0x10] = 0x3C;
    Load({0xCD, 0x20,       // MOV X,#$20
          0xF5, 0xF0, 0xFF, // MOV A,!$FFF0+X: $0010
          0xCD, 0xF5,       // MOV X,#$F5
          0xD5, 0xFF, 0xFF, // MOV !$FFFF+X,A: $F4
          0xEF});
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x3C);
    EXPECT_EQ(spc().read_port(0, 0), 0x3C);
}

// Ports

TEST_F(SpcUnit, PortsKeepTheTwoDirectionsApart)
{
    spc().reset_state();
    spc().write_port(0, 2, 0x77);
    EXPECT_EQ(ram()[0xF6], 0x77) << "the main CPU's byte is also stored in RAM";
    Load({0xE4, 0xF6,       // MOV A,$F6
          0x8F, 0x99, 0xF6, // MOV $F6,#$99
          0xF8, 0xF6,       // MOV X,$F6
          0xEF});
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x77);
    EXPECT_EQ(regs().x, 0x77) << "the sound CPU reads the main CPU's byte, not its own";
    EXPECT_EQ(spc().read_port(0, 2), 0x99);
    EXPECT_EQ(ram()[0xF6], 0x99);
}

TEST_F(SpcUnit, ControlClearsTheSoundCpuSideOfThePortPairs)
{
    struct Case
    {
        int control;
        uint8_t want[4]; // what the sound CPU reads at $F4-$F7 afterwards
    };
    for (const Case& c : {Case{0x10, {0x00, 0x00, 0x33, 0x44}}, Case{0x20, {0x11, 0x22, 0x00, 0x00}},
                          Case{0x30, {0x00, 0x00, 0x00, 0x00}}, Case{0x00, {0x11, 0x22, 0x33, 0x44}}})
    {
        SCOPED_TRACE(testing::Message() << "control " << c.control);
        spc().reset_state();
        for (int port = 0; port < 4; port++)
            spc().write_port(0, port, 0x11 * (port + 1));
        Load({0x8F, 0xAB, 0xF4,      // MOV $F4,#$AB
              0x8F, c.control, 0xF1, // MOV $F1,#control
              0xFA, 0xF4, 0x20,      // MOV $20,$F4
              0xFA, 0xF5, 0x21,      // MOV $21,$F5
              0xFA, 0xF6, 0x22,      // MOV $22,$F6
              0xFA, 0xF7, 0x23,      // MOV $23,$F7
              0xEF});
        ASSERT_TRUE(RunUntilHalt());
        EXPECT_EQ(std::memcmp(&ram()[0x20], c.want, 4), 0);
        EXPECT_EQ(spc().read_port(0, 0), 0xAB) << "the main CPU's side is untouched";
    }
}

TEST_F(SpcUnit, PortNumberAboveThreeIsAnInternalError)
{
    EXPECT_DEATH(spc().read_port(0, 4), "port < port_count");
    EXPECT_DEATH(spc().write_port(0, 4, 0), "port < port_count");
}

// Resets and the boot program

TEST_F(SpcUnit, PowerOnResetClearsRamAndRestoresPowerOnState)
{
    // Dirty everything a program can reach, with the ROM mapped and data under it.
    std::memset(ram(), 0x5A, 0x10000);
    std::memset(spc().m.ram_under_rom, 0xA5, sizeof spc().m.ram_under_rom);
    spc().m.boot_rom_mapped = 1;
    regs() = {0x1234, 1, 2, 3, 0xFF, 4};
    spc().dsp.write(0x6C, 0x00);

    spc().reset_state();
    EXPECT_EQ(regs().pc, 0xFFC0);
    EXPECT_EQ(regs().a | regs().x | regs().y | regs().psw | regs().sp, 0);
    for (int addr = 0; addr < 0xFFC0; addr++)
        ASSERT_EQ(ram()[addr], 0) << "address " << addr;
    EXPECT_EQ(std::memcmp(&ram()[0xFFC0], spc_boot_rom, 64), 0);
    for (uint8_t b : spc().m.ram_under_rom)
        ASSERT_EQ(b, 0);

    // Counters $F, generator registers at their power-on values, the RAM under the ROM zero.
    Load({0xE4, 0xFD,       // MOV A,$FD
          0x8F, 0x6C, 0xF2, // MOV $F2,#$6C
          0xF8, 0xF3,       // MOV X,$F3: FLG
          0x8F, 0x00, 0xF1, // MOV $F1,#0
          0xEC, 0xC0, 0xFF, // MOV Y,!$FFC0
          0xEF});
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x0F);
    EXPECT_EQ(regs().x, 0xE0);
    EXPECT_EQ(regs().y, 0x00);
    EXPECT_EQ(spc().dsp.read(0x00), 0x45);
    EXPECT_EQ(spc().dsp.read(0x4C), 0xD1);
}

TEST_F(SpcUnit, SoftResetKeepsRamAndClearsTheCounters)
{
    Load({0x8F, 0x42, 0x10, 0xEF}); // MOV $10,#$42; SLEEP
    ASSERT_TRUE(RunUntilHalt());
    spc().soft_reset_state();
    EXPECT_EQ(regs().pc, 0xFFC0);
    EXPECT_EQ(spc().m.halt_text, nullptr);
    EXPECT_EQ(ram()[0x10], 0x42);

    Load({0xE4, 0xFD, 0xEF}); // MOV A,$FD
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0);
    EXPECT_EQ(spc().dsp.read(0x6C), 0xE0) << "generator muted";
}

// The main CPU's side of the boot protocol: wait for $AA/$BB, upload a program, start it.
class BootUpload : public SpcUnit
{
  protected:
    int Read(int port)
    {
        Advance();
        return spc().read_port(time_, port);
    }
    void Write(int port, int data)
    {
        Advance();
        spc().write_port(time_, port, data);
    }
    bool WaitFor(int port, int value)
    {
        for (int i = 0; i < 2000; i++)
            if (Read(port) == value)
                return true;
        return false;
    }

  private:
    // 32 clocks between accesses; a frame ends every 2,048 clocks, as the line ends would.
    void Advance()
    {
        time_ += 32;
        if (time_ >= 2048)
        {
            spc().end_frame(time_);
            time_ = 0;
        }
    }
    int time_ = 0;
};

TEST_F(BootUpload, BootProgramAnswersAndRunsAnUploadedProgram)
{
    spc().reset_state();
    EXPECT_EQ(spc().read_port(0, 0), 0) << "nothing written yet";

    ASSERT_TRUE(WaitFor(0, 0xAA));
    EXPECT_EQ(Read(1), 0xBB);
    EXPECT_EQ(Read(0), 0xAA) << "the answer stays";

    // MOV $F7,#$5A; MOV $F6,#$A5; BRA self
    const uint8_t program[] = {0x8F, 0x5A, 0xF7, 0x8F, 0xA5, 0xF6, 0x2F, 0xFE};
    const int dest = 0x0300;
    Write(2, dest & 0xFF);
    Write(3, dest >> 8);
    Write(1, 1);
    Write(0, 0xCC);
    ASSERT_TRUE(WaitFor(0, 0xCC));
    for (int i = 0; i < int(sizeof program); i++)
    {
        Write(1, program[i]);
        Write(0, i);
        ASSERT_TRUE(WaitFor(0, i)) << "byte " << i;
    }
    EXPECT_EQ(std::memcmp(&ram()[dest], program, sizeof program), 0);

    // Start it: the execution address, port 1 zero, port 0 past the last index.
    Write(2, dest & 0xFF);
    Write(3, dest >> 8);
    Write(1, 0);
    Write(0, int(sizeof program) + 1);
    ASSERT_TRUE(WaitFor(3, 0x5A));
    EXPECT_EQ(Read(2), 0xA5);
}

// Output hand-over

// The samples the generator makes reach the sequence of buffers in order, none lost or doubled,
// however the frames and the hand-overs fall.
TEST_F(SpcUnit, OutputBuffersCarryEverySampleAcrossHandOvers)
{
    const int frames[] = {65, 66, 65, 65, 66, 65, 70, 31, 1, 97, 64, 65, 66, 65, 33};

    auto produce = [&](bool hand_over, std::vector<int16_t>& stream) {
        spc().reset_state();
        Load({0x2F, 0xFE}); // BRA self
        SetUpEchoReadBack();

        std::vector<int16_t> buf(4096);
        spc().set_output(buf.data(), int(buf.size()));
        for (int round = 0; round < 6; round++)
        {
            for (int clocks : frames)
            {
                spc().end_frame(clocks);
                if (hand_over && spc().sample_count() >= 8)
                {
                    int n = spc().sample_count();
                    stream.insert(stream.end(), buf.begin(), buf.begin() + n);
                    spc().set_output(buf.data(), int(buf.size()));
                }
            }
        }
        int n = spc().sample_count();
        stream.insert(stream.end(), buf.begin(), buf.begin() + n);
    };

    std::vector<int16_t> whole, pieces;
    produce(false, whole);
    produce(true, pieces);

    int total = 0;
    for (int clocks : frames)
        total += clocks;
    EXPECT_EQ(int(whole.size()), 6 * total / 32 * 2);
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_EQ(pieces, whole);
    int nonzero = 0;
    for (int16_t s : whole)
        nonzero += s != 0;
    EXPECT_GT(nonzero, int(whole.size()) / 2) << "the stream must carry a signal to compare";
}

// While lagging is allowed, line ends leave the generator owing and runs of the CPU move every time on; what it
// makes once it settles must be what it makes brought up at each line end, whether the CPU idles in a polling
// loop, stays busy, or reads a generator register (which settles) between line ends.
TEST_F(SpcUnit, GeneratorLeftOwingAtLineEndsMakesTheSameSamples)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> code;
    };
    const Case cases[] = {
        {"polling loop", {0xE4, 0x10, 0xF0, 0xFC}},             // MOV A,$10; BEQ -4 ($10 stays 0)
        {"busy loop", {0x1D, 0xD0, 0xFD, 0x2F, 0xFB}},           // DEC X; BNE -3; BRA -5
        // MOV $F2,#$6C; loop: INC X; BNE -3; MOV A,$F3; BRA -7
        {"generator reads", {0x8F, 0x6C, 0xF2, 0x3D, 0xD0, 0xFD, 0xE4, 0xF3, 0x2F, 0xF9}},
    };
    const int lines[] = {65, 66, 65, 65, 66, 65, 70, 31, 1, 97};

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto produce = [&](bool lag, std::vector<int16_t>& stream) {
            spc().reset_state();
            Load(c.code);
            ram()[0x10] = 0;
            SetUpEchoReadBack();

            std::vector<int16_t> buf(8192);
            spc().set_output(buf.data(), int(buf.size()));
            spc().set_dsp_lag_allowed(lag);
            for (int round = 0; round < 8; round++)
            {
                for (int clocks : lines)
                {
                    // The main CPU reads a port mid-line, which runs the CPU while the generator owes.
                    spc().read_port(clocks / 2, 0);
                    spc().end_frame(clocks);
                }
            }
            spc().set_dsp_lag_allowed(false);
            stream.assign(buf.begin(), buf.begin() + spc().sample_count());
        };

        std::vector<int16_t> level, lagging;
        produce(false, level);
        produce(true, lagging);
        ASSERT_EQ(lagging.size(), level.size());
        EXPECT_EQ(lagging, level);
        int nonzero = 0;
        for (int16_t s : level)
            nonzero += s != 0;
        EXPECT_GT(nonzero, int(level.size()) / 2) << "the stream must carry a signal to compare";
    }
}

} // namespace
} // namespace spc_test
