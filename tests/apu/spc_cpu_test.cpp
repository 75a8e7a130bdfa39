// The SPC700 interpreter: arithmetic corner cases, branch costs, run limits, halting, program
// counter wrap and the timing of data accesses.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apu/spc_fixture.h"

namespace spc_test
{
namespace
{

enum : int
{
    N = 0x80,
    V = 0x40,
    H = 0x08,
    Z = 0x02,
    C = 0x01,
};

class SpcCpu : public Spc
{
  protected:
    // Runs one instruction at kCode with the given registers.
    int Exec(std::initializer_list<int> code, int a, int x, int y, int psw)
    {
        Load(code);
        regs().a = a;
        regs().x = x;
        regs().y = y;
        regs().psw = psw;
        regs().sp = 0xEF;
        return Step();
    }

    // Turns the boot ROM off with MOV $F1,#$00, so that $FFC0-$FFFF are RAM.
    void UnmapBootRom()
    {
        Load({0x8F, 0x00, 0xF1});
        Step();
    }
};

TEST_F(SpcCpu, DivCoversBothResultFormsAndDivisionByZero)
{
    struct Case
    {
        int y, a, x;
        int want_a, want_y, want_flags;
    };
    const Case cases[] = {
        {0x12, 0x34, 0x56, 0x36, 0x10, 0},         // Y < 2X: plain quotient and remainder
        {0x12, 0x34, 0x00, 0xED, 0x34, V | H | N}, // X = 0: second form, no division by zero
        {0xFF, 0xFF, 0x01, 0x01, 0xFE, V | H},     // Y >= 2X: second form
        {0x00, 0x64, 0x0A, 0x0A, 0x00, 0},         // exact
        {0x00, 0x05, 0x0A, 0x00, 0x05, Z},         // quotient 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "YA=" << std::hex << (c.y << 8 | c.a) << " X=" << c.x);
        EXPECT_EQ(Exec({0x9E}, c.a, c.x, c.y, V | H | C), 12);
        EXPECT_EQ(regs().a, c.want_a);
        EXPECT_EQ(regs().y, c.want_y);
        EXPECT_EQ(regs().x, c.x);
        EXPECT_EQ(regs().psw & (N | V | H | Z), c.want_flags);
        EXPECT_EQ(regs().psw & C, C) << "carry untouched";
    }
}

// MUL sets N and Z from the high byte (the new Y) alone, as the chip does.
TEST_F(SpcCpu, MulSetsNegativeAndZeroFromTheHighByte)
{
    struct Case
    {
        int y, a;
        int want_ya, want_flags;
    };
    const Case cases[] = {
        {0x00, 0x10, 0x0000, Z},
        {0x01, 0x00, 0x0000, Z},
        {0x02, 0x80, 0x0100, 0},
        {0x01, 0x05, 0x0005, Z}, // high byte 0, product not: Z set all the same
        {0x02, 0x81, 0x0102, 0},
        {0xFF, 0xFF, 0xFE01, N},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "Y=" << c.y << " A=" << c.a);
        EXPECT_EQ(Exec({0xCF}, c.a, 0, c.y, Z | N), 9);
        EXPECT_EQ(regs().y << 8 | regs().a, c.want_ya);
        EXPECT_EQ(regs().psw & (N | Z), c.want_flags);
    }
}

TEST_F(SpcCpu, DecimalAdjustAfterAddAndSubtract)
{
    struct Case
    {
        int opcode, a, psw_in;
        int want_a, want_flags; // N, Z, C
    };
    const Case cases[] = {
        {0xDF, 0x9A, 0, 0x00, Z | C}, // +$60, then +$06 wraps to 0
        {0xDF, 0x11, H, 0x17, 0},     // half carry: +$06
        {0xDF, 0x45, C, 0xA5, N | C}, // carry: +$60
        {0xDF, 0x42, 0, 0x42, 0},     // valid BCD, nothing to do
        {0xBE, 0x0F, C | H, 0x09, C}, // low nibble above 9: -$06
        {0xBE, 0xF0, H, 0x90, N},     // borrow: -$60, carry stays clear
        {0xBE, 0x42, C | H, 0x42, C}, // valid BCD, nothing to do
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << c.opcode << " A=" << c.a);
        EXPECT_EQ(Exec({c.opcode}, c.a, 0, 0, c.psw_in), 3);
        EXPECT_EQ(regs().a, c.want_a);
        EXPECT_EQ(regs().psw & (N | Z | C), c.want_flags);
    }
}

TEST_F(SpcCpu, ConditionalBranchesCostTwoCyclesLessWhenNotTaken)
{
    struct Case
    {
        const char* what;
        std::vector<int> code;
        int a, x, y, psw, dp10;
        int want_cycles, want_pc;
    };
    const Case cases[] = {
        {"BNE not taken", {0xD0, 0x10}, 0, 0, 0, Z, 0, 2, kCode + 2},
        {"BNE taken", {0xD0, 0x10}, 0, 0, 0, 0, 0, 4, kCode + 2 + 0x10},
        {"BNE taken backward", {0xD0, 0xFC}, 0, 0, 0, 0, 0, 4, kCode - 2},
        {"BCS not taken", {0xB0, 0x10}, 0, 0, 0, 0, 0, 2, kCode + 2},
        {"BRA", {0x2F, 0x10}, 0, 0, 0, 0, 0, 4, kCode + 2 + 0x10},
        {"BBS not taken", {0x03, 0x10, 0x05}, 0, 0, 0, 0, 0xFE, 5, kCode + 3},
        {"BBS taken", {0x03, 0x10, 0x05}, 0, 0, 0, 0, 0x01, 7, kCode + 3 + 5},
        {"BBC taken", {0xF3, 0x10, 0x05}, 0, 0, 0, 0, 0x7F, 7, kCode + 3 + 5},
        {"CBNE dp not taken", {0x2E, 0x10, 0x05}, 0x42, 0, 0, 0, 0x42, 5, kCode + 3},
        {"CBNE dp+X taken", {0xDE, 0x0F, 0x05}, 0x41, 1, 0, 0, 0x42, 8, kCode + 3 + 5},
        {"DBNZ Y not taken", {0xFE, 0x05}, 0, 0, 1, 0, 0, 4, kCode + 2},
        {"DBNZ Y taken", {0xFE, 0x05}, 0, 0, 2, 0, 0, 6, kCode + 2 + 5},
        {"DBNZ dp taken", {0x6E, 0x10, 0x05}, 0, 0, 0, 0, 0x02, 7, kCode + 3 + 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ram()[0x10] = uint8_t(c.dp10);
        for (size_t i = 0; i < c.code.size(); i++)
            ram()[kCode + i] = uint8_t(c.code[i]);
        regs().pc = kCode;
        regs().a = c.a;
        regs().x = c.x;
        regs().y = c.y;
        regs().psw = c.psw;
        EXPECT_EQ(Step(), c.want_cycles);
        EXPECT_EQ(regs().pc, c.want_pc);
    }
}

TEST_F(SpcCpu, RunStopsShortOfTheEndTimeUnlessOverflowIsAllowed)
{
    Load({0x2D}); // PUSH A, 4 cycles

    spc().set_time_overflow_allowed(0);
    spc().run_until_(3);
    EXPECT_EQ(regs().pc, kCode) << "a 4-cycle instruction does not start 3 clocks before the end";
    EXPECT_EQ(spc().m.spc_time, 0);

    spc().set_time_overflow_allowed(1);
    spc().run_until_(3);
    EXPECT_EQ(regs().pc, kCode + 1);
    EXPECT_EQ(spc().m.spc_time, 4) << "one clock past the end time";

    // The next run to an earlier time executes nothing.
    spc().run_until_(4);
    EXPECT_EQ(regs().pc, kCode + 1);
}

TEST_F(SpcCpu, SleepAndStopParkTheCpuUntilReset)
{
    for (int opcode : {0xEF, 0xFF})
    {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << opcode);
        spc().reset_state();
        // Timer 2 counts every tick, then the CPU halts.
        Load({0x8F, 0x01, 0xFC, 0x8F, 0x04, 0xF1, 0x00, opcode});

        spc().run_until_(100);
        EXPECT_EQ(regs().pc, kCode + 7) << "program counter stays on the instruction";
        EXPECT_EQ(spc().m.spc_time, 100) << "the rest of the time passes idle";
        EXPECT_NE(spc().m.halt_text, nullptr);

        spc().end_frame(200);
        EXPECT_EQ(regs().pc, kCode + 7);
        EXPECT_EQ(spc().m.spc_time, 0);

        // The timers go on while the CPU is parked.
        const int before = spc().m.timers[2].out_count;
        spc().end_frame(48);
        EXPECT_EQ(spc().m.timers[2].out_count, (before + 3) & 0x0F);

        spc().reset_state();
        EXPECT_EQ(regs().pc, SNES_SPC::rom_addr);
        EXPECT_EQ(spc().m.halt_text, nullptr);
    }
}

TEST_F(SpcCpu, ProgramCounterWrapsAtBothEndsOfMemory)
{
    UnmapBootRom();

    // Stepping on from $FFFF continues at $0000.
    Poke(0xFFFF, {0x00});             // NOP
    Poke(0x0000, {0xE8, 0x77, 0xEF}); // MOV A,#$77; SLEEP
    regs().pc = 0xFFFF;
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x77);
    EXPECT_EQ(regs().pc, 0x0002);

    // An instruction at $FFFF or $FFFE takes its operand bytes from $0000 on.
    spc().m.halt_text = nullptr;
    Poke(0xFFFF, {0xE8});             // MOV A,#imm
    Poke(0x0000, {0x55, 0xEF});       // the immediate; SLEEP
    regs().pc = 0xFFFF;
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x55);
    EXPECT_EQ(regs().pc, 0x0001);

    spc().m.halt_text = nullptr;
    Poke(0xFFFE, {0x5F, 0x00});       // JMP !$0300, its high byte at $0000
    Poke(0x0000, {0x03});
    Poke(0x0300, {0xE8, 0x44, 0xEF}); // MOV A,#$44; SLEEP
    regs().pc = 0xFFFE;
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x44);
    EXPECT_EQ(regs().pc, 0x0302);

    // A branch back from the bottom of memory lands near the top.
    spc().m.halt_text = nullptr;
    Poke(0x0000, {0x2F, 0xF0});       // BRA -16: to -14, that is $FFF2
    Poke(0xFFF2, {0xE8, 0x66, 0xEF}); // MOV A,#$66; SLEEP
    regs().pc = 0x0000;
    ASSERT_TRUE(RunUntilHalt());
    EXPECT_EQ(regs().a, 0x66);
    EXPECT_EQ(regs().pc, 0xFFF4);
}

// A loop that polls a port or RAM byte is passed whole rounds at a time, and line ends that find the CPU in it
// pass it without the interpreter while the byte, the code and the registers stay as they were. Each line
// must end where a run that executes every instruction ends: the same program under a register hook, which
// turns both off and reads the same bytes. Midway a register changes from outside, then the loop is left
// through a new byte or through its branch rewritten to the opposite condition.
TEST_F(SpcCpu, PolledLoopsEndEachLineWhereInstructionByInstructionRunsEnd)
{
    struct Case
    {
        const char* loop;
        std::vector<int> code; // the read, then a branch back to it
        int addr;              // the byte polled: a port or RAM
        int looping, leaving;  // its values
        int a, y, psw;
    };
    const Case cases[] = {
        {"CMP $F4,#$CC; BNE", {0x78, 0xCC, 0xF4, 0xD0, 0xFB}, 0xF4, 0x00, 0xCC, 0, 0, 0},
        {"MOV A,$F5; BEQ", {0xE4, 0xF5, 0xF0, 0xFC}, 0xF5, 0x00, 0x01, 0, 0, 0},
        {"MOV X,$10; BPL", {0xF8, 0x10, 0x10, 0xFC}, 0x10, 0x00, 0x80, 0, 0, 0},
        {"CMP Y,$F6; BCC", {0x7E, 0xF6, 0x90, 0xFC}, 0xF6, 0x05, 0x00, 0, 0, 0},
        {"MOV Y,$F7; BNE", {0xEB, 0xF7, 0xD0, 0xFC}, 0xF7, 0x01, 0x00, 0, 0, 0},
        {"CMP A,$11 in page 1; BNE", {0x64, 0x11, 0xD0, 0xFC}, 0x111, 0x00, 0x03, 3, 0, 0x20},
    };
    const int line_clocks[] = {65, 64, 1, 9, 13, 2, 65, 130};

    auto ref = std::make_unique<SNES_SPC>();
    ref->init_state();
    ref->load_ipl_rom(spc_boot_rom);
    const SNES_SPC::RegisterHook hook{
        [](void* context, int addr, SNES_SPC::spc_time_t) -> int {
            return static_cast<SNES_SPC*>(context)->m.reg_read[addr - 0xF0];
        },
        [](void*, int, int, SNES_SPC::spc_time_t) {}, ref.get()};
    ref->set_register_hook(&hook);
    // Registers, times, and how far the timers and the generator have come.
    auto state = [](const SNES_SPC& s) {
        const SNES_SPC::cpu_regs_t& r = s.m.cpu_state;
        return std::vector<int>{r.pc,
                                r.a,
                                r.x,
                                r.y,
                                r.psw,
                                r.sp,
                                s.m.spc_time,
                                s.m.gen_time,
                                s.m.timers[0].next_tick,
                                s.m.timers[2].next_tick,
                                s.dsp.m.clock_phase,
                                s.dsp.m.rate_counter};
    };

    for (const Case& c : cases)
        for (int overflow : {0, 1})
            for (bool by_code : {false, true})
            {
                SCOPED_TRACE(testing::Message() << c.loop << (overflow ? ", time overflow" : "")
                                                << (by_code ? ", left by its branch" : ", left by its byte"));
                const int branch_at = kCode + int(c.code.size()) - 2;
                // Sets the byte polled in both.
                auto poll = [&](SNES_SPC& s, int value) {
                    if (unsigned(c.addr - 0xF4) < 4)
                        s.write_port(0, c.addr - 0xF4, value);
                    else
                        s.m.ram.ram[c.addr] = uint8_t(value);
                };
                for (SNES_SPC* s : {&spc(), ref.get()})
                {
                    s->reset_state();
                    s->set_time_overflow_allowed(overflow);
                    uint8_t* mem = s->m.ram.ram;
                    for (size_t i = 0; i < c.code.size(); i++)
                        mem[kCode + i] = uint8_t(c.code[i]);
                    const int after[] = {0xE8, 0x77, 0xEF}; // MOV A,#$77; SLEEP
                    for (size_t i = 0; i < 3; i++)
                        mem[kCode + c.code.size() + i] = uint8_t(after[i]);
                    s->m.cpu_state = {kCode, c.a, 0, c.y, c.psw, 0xEF};
                    poll(*s, c.looping);
                }
                for (int line = 0; line < 40; line++)
                {
                    for (SNES_SPC* s : {&spc(), ref.get()})
                    {
                        if (line == 20)
                            s->m.cpu_state.psw ^= V;
                        if (line == 25 && by_code)
                            s->m.ram.ram[branch_at] ^= 0x20;
                        if (line == 25 && !by_code)
                            poll(*s, c.leaving);
                        s->end_frame(line_clocks[line % 8]);
                    }
                    ASSERT_EQ(state(spc()), state(*ref)) << "after line " << line;
                }
                EXPECT_EQ(regs().a, 0x77) << "the loop was left";
            }
}

// Each data access sees the timers at its own cycle: the last cycle for most reads, the one before
// for MOV A,(X)+. Timer 2 (16 clocks a tick, target 1) is enabled at clock 10 and first counts at
// clock 17; a read at clock 16 sees 0, a read at clock 17 sees 1.
TEST_F(SpcCpu, DataAccessesAreTimedAtTheirOwnCycle)
{
    struct Case
    {
        const char* what;
        std::vector<int> filler;
        std::vector<int> read;
        int want;
    };
    const Case cases[] = {
        {"MOV A,dp read at clock 15", {0x00}, {0xE4, 0xFF}, 0},
        {"MOV A,dp read at clock 17", {0x00, 0x00}, {0xE4, 0xFF}, 1},
        {"MOV A,!abs read at clock 16", {0x00}, {0xE5, 0xFF, 0x00}, 0},
        {"MOV A,!abs read at clock 17", {0xE4, 0x10}, {0xE5, 0xFF, 0x00}, 1},
        {"MOV A,(X)+ read at clock 16", {0xE4, 0x10}, {0xBF}, 0},
        {"MOV A,(X)+ read at clock 17", {0x00, 0x00}, {0xBF}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        spc().reset_state();
        std::vector<int> code = {0x8F, 0x01, 0xFC,  // MOV $FC,#1 (clocks 0-5)
                                 0x8F, 0x04, 0xF1}; // MOV $F1,#4: timer 2 on (clocks 5-10)
        code.insert(code.end(), c.filler.begin(), c.filler.end());
        code.insert(code.end(), c.read.begin(), c.read.end());
        code.push_back(0xEF);
        for (size_t i = 0; i < code.size(); i++)
            ram()[kCode + i] = uint8_t(code[i]);
        regs().pc = kCode;
        regs().x = 0xFF;
        ASSERT_TRUE(RunUntilHalt());
        EXPECT_EQ(regs().a, c.want);
    }
}

// The cycle of every data access the interpreter makes, for each form that has one, as the hardware makes
// it (counted from the opcode fetch, cycle 0). The operands point into the register page, where a hook records
// the accesses; a read that the hardware makes only before overwriting the byte is not an access here.
struct Access
{
    char kind; // 'r' or 'w'
    int addr;
    int cycle;
    bool operator==(const Access&) const = default;
};

void PrintTo(const Access& a, std::ostream* os)
{
    *os << a.kind << " $" << std::hex << a.addr << std::dec << " @" << a.cycle;
}

class SpcAccessTimes : public SpcCpu
{
  protected:
    static int Read(void* context, int addr, SNES_SPC::spc_time_t time)
    {
        static_cast<std::vector<Access>*>(context)->push_back({'r', addr, time});
        return 0;
    }
    static void Write(void* context, int data, int addr, SNES_SPC::spc_time_t time)
    {
        static_cast<std::vector<Access>*>(context)->push_back({'w', addr, time});
    }
};

TEST_F(SpcAccessTimes, EveryDataAccessLandsOnItsCycle)
{
    struct Case
    {
        const char* form;
        std::vector<int> code;
        std::vector<Access> accesses;
    };
    const Case cases[] = {
        {"OR dp,dp", {0x09, 0xF5, 0xF4}, {{'r', 0xF5, 2}, {'r', 0xF4, 4}, {'w', 0xF4, 5}}},
        {"OR (X),(Y)", {0x19}, {{'r', 0xF5, 2}, {'r', 0xF4, 3}, {'w', 0xF4, 4}}},
        {"OR dp,#imm", {0x18, 0x12, 0xF4}, {{'r', 0xF4, 3}, {'w', 0xF4, 4}}},
        {"CMP dp,dp (no write)", {0x69, 0xF5, 0xF4}, {{'r', 0xF5, 2}, {'r', 0xF4, 4}}},
        {"MOV dp,dp", {0xFA, 0xF5, 0xF4}, {{'r', 0xF5, 2}, {'w', 0xF4, 4}}},
        {"MOV dp,#imm", {0x8F, 0x12, 0xF4}, {{'w', 0xF4, 4}}},
        {"MOV A,dp", {0xE4, 0xF4}, {{'r', 0xF4, 2}}},
        {"MOV A,(X)", {0xE6}, {{'r', 0xF4, 2}}},
        {"MOV A,(X)+", {0xBF}, {{'r', 0xF4, 2}}},
        {"MOV A,!abs+X", {0xF5, 0x00, 0x00}, {{'r', 0xF4, 4}}},
        {"CMP X,dp", {0x3E, 0xF4}, {{'r', 0xF4, 2}}},
        {"MOV (X)+,A", {0xAF}, {{'w', 0xF4, 3}}},
        {"MOV (X),A", {0xC6}, {{'w', 0xF4, 3}}},
        {"MOV dp,A", {0xC4, 0xF4}, {{'w', 0xF4, 3}}},
        {"MOV !abs,A", {0xC5, 0xF4, 0x00}, {{'w', 0xF4, 4}}},
        {"MOV dp,X", {0xD8, 0xF4}, {{'w', 0xF4, 3}}},
        {"MOV !abs,Y", {0xCC, 0xF4, 0x00}, {{'w', 0xF4, 4}}},
        {"ASL dp", {0x0B, 0xF4}, {{'r', 0xF4, 2}, {'w', 0xF4, 3}}},
        {"ASL dp+X", {0x1B, 0x00}, {{'r', 0xF4, 3}, {'w', 0xF4, 4}}},
        {"ASL !abs", {0x0C, 0xF4, 0x00}, {{'r', 0xF4, 3}, {'w', 0xF4, 4}}},
        {"DEC dp", {0x8B, 0xF4}, {{'r', 0xF4, 2}, {'w', 0xF4, 3}}},
        {"MOVW YA,dp", {0xBA, 0xF4}, {{'r', 0xF4, 2}, {'r', 0xF5, 4}}},
        {"MOVW dp,YA", {0xDA, 0xF4}, {{'w', 0xF4, 3}, {'w', 0xF5, 4}}},
        {"INCW dp", {0x3A, 0xF4}, {{'r', 0xF4, 2}, {'w', 0xF4, 3}, {'r', 0xF5, 4}, {'w', 0xF5, 5}}},
        {"DECW dp", {0x1A, 0xF4}, {{'r', 0xF4, 2}, {'w', 0xF4, 3}, {'r', 0xF5, 4}, {'w', 0xF5, 5}}},
        {"ADDW YA,dp", {0x7A, 0xF4}, {{'r', 0xF4, 2}, {'r', 0xF5, 4}}},
        {"CMPW YA,dp", {0x5A, 0xF4}, {{'r', 0xF4, 2}, {'r', 0xF5, 3}}},
        {"BBS dp.0,rel", {0x03, 0xF4, 0x10}, {{'r', 0xF4, 2}}},
        {"CBNE dp,rel", {0x2E, 0xF4, 0x10}, {{'r', 0xF4, 2}}},
        {"CBNE dp+X,rel", {0xDE, 0x00, 0x10}, {{'r', 0xF4, 3}}},
        {"DBNZ dp,rel", {0x6E, 0xF4, 0x10}, {{'r', 0xF4, 2}, {'w', 0xF4, 3}}},
        {"SET1 dp.0", {0x02, 0xF4}, {{'r', 0xF4, 2}, {'w', 0xF4, 3}}},
        {"TSET1 !abs", {0x0E, 0xF4, 0x00}, {{'r', 0xF4, 3}, {'w', 0xF4, 5}}},
        {"TCLR1 !abs", {0x4E, 0xF4, 0x00}, {{'r', 0xF4, 3}, {'w', 0xF4, 5}}},
        {"OR1 C,mem.bit", {0x0A, 0xF4, 0x00}, {{'r', 0xF4, 3}}},
        {"OR1 C,/mem.bit", {0x2A, 0xF4, 0x00}, {{'r', 0xF4, 3}}},
        {"AND1 C,mem.bit", {0x4A, 0xF4, 0x00}, {{'r', 0xF4, 3}}},
        {"AND1 C,/mem.bit", {0x6A, 0xF4, 0x00}, {{'r', 0xF4, 3}}},
        {"EOR1 C,mem.bit", {0x8A, 0xF4, 0x00}, {{'r', 0xF4, 3}}},
        {"MOV1 C,mem.bit", {0xAA, 0xF4, 0x00}, {{'r', 0xF4, 3}}},
        {"MOV1 mem.bit,C", {0xCA, 0xF4, 0x00}, {{'r', 0xF4, 3}, {'w', 0xF4, 5}}},
        {"NOT1 mem.bit", {0xEA, 0xF4, 0x00}, {{'r', 0xF4, 3}, {'w', 0xF4, 4}}},
    };
    std::vector<Access> seen;
    const SNES_SPC::RegisterHook hook{Read, Write, &seen};
    spc().set_register_hook(&hook);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.form);
        for (size_t i = 0; i < c.code.size(); i++)
            ram()[kCode + i] = uint8_t(c.code[i]);
        regs().pc = kCode;
        regs().x = 0xF4;
        regs().y = 0xF5;
        regs().psw = 0;
        seen.clear();
        Step();
        EXPECT_EQ(seen, c.accesses);
    }
    spc().set_register_hook(nullptr);
}

} // namespace
} // namespace spc_test
