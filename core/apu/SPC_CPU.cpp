// The SPC700 instruction interpreter: one function, registers in locals, threaded dispatch.
//
// Time: rel_time counts from the run's end time (negative while time remains). An instruction's
// cycles are added before it executes, so its data accesses are timed back from its last cycle:
// rel_time + 0 is the last cycle, rel_time - 1 the one before. Without time overflow, rel_time is kept
// one lower than that (time_bias), so that the end test is a sign test.
#include "core/apu/SNES_SPC.h"

#include <cstddef>
#include <cstring>

#include "core/apu/SPC_opcode_cycles.h"

// The interpreter and note_polling_loop both index this base directly, which skips the register
// handling and the timing that cpu_read and cpu_write_ram apply.
#define RAM (ram_base())

namespace
{
// Status bits
enum
{
    // The packing macros shift these bits into place, so the values matter: n80 << 4 is bit 11 of
    // nz, p20 << 3 is the $100 of dp, and c01 << 8 is the carry's bit 8.
    n80 = 0x80,
    v40 = 0x40,
    p20 = 0x20,
    b10 = 0x10,
    h08 = 0x08,
    i04 = 0x04,
    z02 = 0x02,
    c01 = 0x01,
};

// Marks a write whose byte reaches the timer outputs without clearing them.
constexpr int no_read_before_write = 0x2000;
} // namespace

// Without time overflow an instruction runs only when it ends by the end time; with it, any instruction
// that starts before the end time runs.
template <bool time_overflow>
uint8_t* SNES_SPC::run_cpu(spc_time_t end_time)
{
    // With 5 cycles left, the biased rel_time is -6. A 5-cycle instruction brings it to -1 and
    // runs; a 6-cycle one brings it to 0 and is held back. With time overflow the bias is 0, and
    // the test falls before the instruction's cycles are added.
    constexpr int time_bias = time_overflow ? 0 : 1;
    // Zero or negative: minus the number of cycles this run may use. With m.spc_time at 100 and
    // end_time at 132 it is -32.
    const int start_time = m.spc_time - end_time;
    int rel_time = start_time - time_bias;
    // For the length of the run, the CPU, the generator and the timers all count from end_time.
    // The data accesses pass their times in that base, so these values must be moved before the
    // first instruction.
    m.spc_time = end_time;
    // The generator's time is kept relative to the CPU's. Moving the CPU's base on by 32 clocks
    // therefore takes 32 from it. The timers' next ticks move alike: one due at 1 is then due at
    // -31. The pass_cpu_time call at the end accounts for what was left or overrun.
    m.gen_time += start_time;
    for (int i = 0; i < timer_count; i++)
        m.timers[i].next_tick += start_time;

    // Kept in a local of its own so that opcode fetches, the stack and pointer bytes index it
    // without going through the object.
    uint8_t* const ram = RAM;

    // a, x and y hold 0 to 255 between instructions. Expressions such as y << 8 | a and the index
    // sums depend on it, so a handler whose arithmetic can leave that range masks its result.
    // m.cpu_state is out of date until the run stops.
    int a = m.cpu_state.a;
    int x = m.cpu_state.x;
    int y = m.cpu_state.y;
    std::ptrdiff_t pc = m.cpu_state.pc; // an index, wide so that it needs no widening
    std::ptrdiff_t sp = m.cpu_state.sp;
    // After the first flag change the N, Z, C and P bits in here are stale. GET_PSW masks them off
    // and takes them from nz, c and dp instead.
    int psw; // V, B, H and I; the others are kept unpacked
    // The other bits are leftovers of whatever arithmetic set the carry, so it has to be tested
    // with & 0x100 and never as a whole number.
    int c;   // carry in bit 8
    // An 8-bit result cannot be zero and negative at once, but a status word popped from the stack
    // can claim both. Bit 11 carries N for that case, outside the byte that decides Z.
    int nz;  // Z when the low byte is 0; N when bit 7 or bit 11 is set
    std::ptrdiff_t dp; // direct-page base: 0 or $100 (wide, as an index)

// Packing and unpacking of the status word.
#define SET_PSW(in)                                                                                                \
    do                                                                                                             \
    {                                                                                                              \
        psw = (in);                                                                                                \
        c = psw << 8;                                                                                              \
        dp = psw << 3 & 0x100;                                                                                     \
        nz = (psw << 4 & 0x800) | (~psw & z02);                                                                    \
    } while (0)

// Rebuilds the status byte without changing the unpacked flags, so it may be used in mid-run, as
// BRK and PUSH PSW do. Shifting nz right by 4 brings bit 11 down onto bit 7, and either position
// then gives N.
#define GET_PSW(out)                                                                                               \
    do                                                                                                             \
    {                                                                                                              \
        out = (psw & (v40 | b10 | h08 | i04)) | (c >> 8 & c01) | (dp >> 3 & p20);                                   \
        out |= ((nz >> 4) | nz) & n80;                                                                             \
        if (!uint8_t(nz))                                                                                          \
            out |= z02;                                                                                            \
    } while (0)

    // A status of 0x82 (N and Z) gives nz = 0x800: the low byte is 0, so Z holds, and bit 11 gives
    // N. A status of 0x21 gives c = 0x2100, whose bit 8 is the carry, dp = 0x100 and nz = 2,
    // neither zero nor negative.
    SET_PSW(m.cpu_state.psw);

// Data accesses, timed relative to the instruction's last cycle.
#define READ(t, addr) cpu_read((addr), rel_time + time_bias + (t))
// The data may be larger than a byte: some stores add no_read_before_write to it. Such a value
// must reach the write function whole, not cut to 8 bits first.
#define WRITE(t, addr, data) cpu_write_ram((data), (addr), rel_time + time_bias + (t))
// The offset wraps inside the direct page and never carries into the next one. With dp at 0x100,
// an operand of 0xF5 and X = 0x20, the address is 0x115, not 0x215.
#define READ_DP(t, off) read_dp(dp + std::ptrdiff_t((off) & 0xFF), rel_time + time_bias + (t))
// The offset wraps as in READ_DP, so a read and a write given the same offset reach the same byte.
#define WRITE_DP(t, off, data) write_dp((data), dp + std::ptrdiff_t((off) & 0xFF), rel_time + time_bias + (t))

// The stack is page $01 and the pointer wraps within it: a push at sp = 0 writes $0100 and leaves
// sp at 0xFF. This store does not go through cpu_write_ram, so the generator, which works from the
// same RAM and may lag, has to be settled before the byte changes.
#define PUSH(v)                                                                                                    \
    do                                                                                                             \
    {                                                                                                              \
        settle_dsp();                                                                                              \
        ram[0x100 + sp] = uint8_t(v);                                                                              \
        sp = (sp - 1) & 0xFF;                                                                                      \
    } while (0)
// The pointer moves before the read, the reverse of PUSH. At sp = 0xFF it wraps to 0 and the byte
// comes from $0100. Reading changes nothing in RAM, so the generator need not be settled.
#define POP(out)                                                                                                   \
    do                                                                                                             \
    {                                                                                                              \
        sp = (sp + 1) & 0xFF;                                                                                      \
        out = ram[0x100 + sp];                                                                                     \
    } while (0)

    // Operand helpers: data is the byte after the opcode, pc points at it.
    auto abs_operand = [&] [[gnu::always_inline]] () { return ram[pc + 1] << 8 | ram[pc]; };
    // Both bytes of the pointer come from the direct page: with off = 0xFF the low byte is at dp +
    // 0xFF and the high byte at dp + 0. Callers may pass a sum above 0xFF, as data + x, since each
    // byte's offset is masked here.
    auto dp_word_addr = [&] [[gnu::always_inline]] (int off) {
        return ram[dp + ((off + 1) & 0xFF)] << 8 | ram[dp + (off & 0xFF)];
    };

    // ALU operations; each sets the flags and returns the 8-bit result.
    auto adc = [&] [[gnu::always_inline]] (int l, int r) {
        // The sum keeps its ninth bit, which becomes the new carry: 0xFF + 0x01 gives 0x100, a
        // result of 0 with bit 8 set.
        int t = l + r + (c >> 8 & 1);
        // l ^ r ^ t shows the carry into each bit, and the one into bit 4 is H. V is set when both
        // operands have the same sign and the sum has the other. For 0x7F + 0x01 = 0x80 both are
        // set. The old carry must be used up before the next line replaces it.
        psw = (psw & ~(v40 | h08)) | ((l ^ r ^ t) >> 1 & h08) | ((~(l ^ r) & (l ^ t)) >> 1 & v40);
        c = t;
        nz = t & 0xFF;
        return nz;
    };
    // Subtracts by adding the complement, with the carry meaning "no borrow". 5 - 3 with carry set
    // becomes 5 + 0xFC + 1 = 0x102: the result is 2 and the carry stays set. H and V come out of
    // adc by the same rule.
    auto sbc = [&] [[gnu::always_inline]] (int l, int r) { return adc(l, r ^ 0xFF); };
    // Unlike sbc this takes no borrow in and leaves V and H alone, so it cannot be built on adc.
    auto cmp = [&] [[gnu::always_inline]] (int l, int r) {
        int t = l - r;
        // For l >= r the difference is 0 to 255, bit 8 is clear and its complement sets the carry.
        // For 3 - 5 = -2 bit 8 is set, so the carry comes out clear: a borrow.
        c = ~t;
        nz = t & 0xFF;
    };
    // No mask is needed, as OR, AND and EOR of two bytes stay within a byte. Carry, V and H keep
    // their values.
    auto logic = [&] [[gnu::always_inline]] (int t) {
        nz = t;
        return t;
    };
    // Folds a 16-bit result into the form nz uses: bit 15 lands on bit 7, and a nonzero low byte
    // sets bit 0, so that Z needs all 16 bits clear. 0x0034 gives 1, 0x8000 gives 0x80, 0x0000
    // gives 0. w must already be cut to 16 bits.
    auto nz16 = [] [[gnu::always_inline]] (int w) { return (w >> 8) | ((w & 0xFF) != 0); };

    // Shifts and rotates through the carry; each returns the 8-bit result.
    auto asl = [&] [[gnu::always_inline]] (int v) {
        // Bit 7 moves to bit 8, where the carry lives: 0x81 gives 0x102, a result of 2 with carry
        // set.
        c = v << 1;
        return nz = c & 0xFF;
    };
    auto rol = [&] [[gnu::always_inline]] (int v) {
        // The old carry enters at bit 0 in the same expression that replaces it, so it is read
        // before it is lost.
        c = v << 1 | (c >> 8 & 1);
        return nz = c & 0xFF;
    };
    auto lsr = [&] [[gnu::always_inline]] (int v) {
        // Bit 0, the one shifted out, lands on bit 8. The bits of v above it land higher, where no
        // carry test looks.
        c = v << 8;
        return nz = v >> 1;
    };
    auto ror = [&] [[gnu::always_inline]] (int v) {
        // The result is formed first because it needs the old carry as its new bit 7: carry set
        // and v = 0x02 give 0x102 >> 1 = 0x81. Setting c before this would rotate in the bit just
        // shifted out.
        nz = ((c & 0x100) | v) >> 1;
        c = v << 8;
        return nz;
    };

    // Called after an instruction at `start` that read only `addr` and set registers or flags from it.
    // When the next instruction branches back to it and will be taken, the two repeat with the same
    // result until the end time, for a port ($F4-$F7: the main CPU writes them only between runs) or RAM
    // is not written meanwhile; whole rounds of the two are passed over at once.
    // next_pc is the program counter after the instruction; returns the time after the rounds passed over.
    // A loop found is noted when the run stops (the run cannot leave it: nothing in it writes).
    int loop_start = -1;
    auto skip_polling_rounds = [this, ram, &loop_start] [[gnu::always_inline]] (
                                   int start, std::ptrdiff_t addr, int next_pc, int nz_flags, int carry, int time) {
        // Registers other than the four ports are refused, since their values can change as time
        // passes or by being read. The unsigned differences make each range test one comparison:
        // $FD gives 0x0D and 9 and is refused, $20 wraps to a huge number and passes as RAM. The
        // limit on next_pc keeps the branch's two bytes, and the eight that note_polling_loop
        // copies, inside RAM.
        if ((unsigned(addr - 0xF0) < 0x10 && unsigned(addr - 0xF4) >= 4) || register_hook_ || next_pc >= 0xFFF0)
            return time;
        // Read straight from RAM: this looks ahead at the next instruction without executing it or
        // charging its cycles.
        const int branch = ram[next_pc];
        // The displacement counts from the end of the two-byte branch. A read at $0800 with its
        // branch at $0802 needs 0xFC, for 0x0802 + 2 - 4 = 0x0800. A branch to anywhere else is no
        // loop of just these two instructions.
        if (next_pc + 2 + int8_t(ram[next_pc + 1]) != start)
            return time;
        // These conditions have to stay the same as those in the branch handlers below. If they
        // differed, time would be passed over for a branch that then falls through. Opcodes not
        // listed, BVC and BVS among them, simply run round by round.
        bool taken;
        switch (branch)
        {
        case 0x10: // BPL
            taken = !(nz_flags & 0x880);
            break;
        case 0x30: // BMI
            taken = nz_flags & 0x880;
            break;
        case 0x90: // BCC
            taken = !(carry & 0x100);
            break;
        case 0xB0: // BCS
            taken = carry & 0x100;
            break;
        case 0xD0: // BNE
            taken = uint8_t(nz_flags);
            break;
        case 0xF0: // BEQ
            taken = !uint8_t(nz_flags);
            break;
        default:
            return time;
        }
        // A branch that falls through ends the wait, so neither time nor loop_start may change
        // here.
        if (!taken)
            return time;
        // Noted even when less than a whole round remains, because the next run may well begin in
        // the same loop.
        loop_start = start;
        // Both costs come from the table, which counts the branch as taken; that is right here, as
        // an untaken one has returned already.
        const int round = m.opcode_cycles[branch] + m.opcode_cycles[ram[start]];
        // With rounds of 7 cycles and 20 cycles left, 20 / 7 * 7 = 14 are passed over and 6
        // remain. The rest, less than a round, runs instruction by instruction, so the run stops
        // at the same place and time as it would without the skip.
        if (time + time_bias <= -round)
            time += -(time + time_bias) / round * round;
        return time;
    };

    // Threaded dispatch: every handler ends in its own copy of the fetch and jump to the next
    // handler, which lets the indirect jumps be predicted per opcode. Opcodes that share code have
    // one copy each, so that the opcode need not be kept.
#define HANDLER_ROW(h)                                                                                             \
    &&op_0x##h##0, &&op_0x##h##1, &&op_0x##h##2, &&op_0x##h##3, &&op_0x##h##4, &&op_0x##h##5, &&op_0x##h##6,       \
        &&op_0x##h##7, &&op_0x##h##8, &&op_0x##h##9, &&op_0x##h##A, &&op_0x##h##B, &&op_0x##h##C,                  \
        &&op_0x##h##D, &&op_0x##h##E, &&op_0x##h##F
    // Holds label addresses, a GNU extension. Each of the 256 opcodes must have a handler
    // somewhere below, or its name here does not compile.
    static const void* const handlers[0x100] = {
        HANDLER_ROW(0), HANDLER_ROW(1), HANDLER_ROW(2), HANDLER_ROW(3), HANDLER_ROW(4), HANDLER_ROW(5),
        HANDLER_ROW(6), HANDLER_ROW(7), HANDLER_ROW(8), HANDLER_ROW(9), HANDLER_ROW(A), HANDLER_ROW(B),
        HANDLER_ROW(C), HANDLER_ROW(D), HANDLER_ROW(E), HANDLER_ROW(F),
    };
#undef HANDLER_ROW

    // It is already fetched, so direct-page handlers may step pc before using it. abs_operand
    // instead reads at pc and has to be called before pc moves on.
    std::ptrdiff_t data; // the byte after the opcode (wide, as an index); pc points at it

// Fetches the next opcode and goes to its handler, or, with time overflow, stops at the end time. Past
// $FFFF the program counter wraps to $0000. An instruction at $FFFE or $FFFF takes its operand bytes from
// $0000 on: the guard bytes after RAM mirror them while it runs (the guard's value matters only to a
// program counter below $0000 and to wrapped writes, which put it back). The run's first instruction
// needs no time check: run_until_ starts a run only when it runs.
#define FETCH(check_time)                                                                                          \
    do                                                                                                             \
    {                                                                                                              \
        if (pc >= 0xFFFE) [[unlikely]]                                                                             \
        {                                                                                                          \
            pc &= 0xFFFF;                                                                                          \
            ram[0x10000] = ram[0];                                                                                 \
            ram[0x10001] = ram[1];                                                                                 \
        }                                                                                                          \
        const int opcode = ram[pc];                                                                                \
        if (time_overflow && (check_time) && rel_time >= 0)                                                        \
            goto stop;                                                                                             \
        pc++;                                                                                                      \
        data = ram[pc];                                                                                            \
        goto* handlers[opcode];                                                                                    \
    } while (0)
// With time overflow the stop happens before pc is stepped, so pc is left on the instruction that
// has not run. Without it the stop comes from a handler's entry, after the step, and stop_before
// takes that step back.
#define DISPATCH() FETCH(true)

// A handler's entry adds its opcode's cycles, a constant there; without time overflow, an instruction that
// would not end by the end time stops the run before it.
#define HANDLER(opcode)                                                                                            \
    op_##opcode:                                                                                                   \
    rel_time += spc_opcode_cycles(opcode);                                                                         \
    if (!time_overflow && rel_time >= 0)                                                                           \
        goto stop_before;

    // From here on control moves only by jumps: each handler ends in a dispatch or a goto, except
    // where STOP comes on into SLEEP.
    FETCH(false);

// 8-bit ALU operations into A, in their eight addressing modes. OP(l, r) is the operation,
// STORE whether the result goes back into A (CMP keeps A).
#define ALU_A_MODES(even, odd, OP, STORE)                                                                          \
    HANDLER(0x##even##4) /* dp */                                                                                  \
    {                                                                                                              \
        int r = READ_DP(0, data);                                                                                  \
        pc++;                                                                                                      \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        else                                                                                                       \
            rel_time = skip_polling_rounds(pc - 2, dp + data, pc, nz, c, rel_time);                                \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##even##5) /* !abs */                                                                                \
    {                                                                                                              \
        int r = READ(0, abs_operand());                                                                            \
        pc += 2;                                                                                                   \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##even##6) /* (X) */                                                                                 \
    {                                                                                                              \
        int r = READ_DP(0, x);                                                                                     \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##even##7) /* [dp+X] */                                                                              \
    {                                                                                                              \
        int r = READ(0, dp_word_addr(data + x));                                                                   \
        pc++;                                                                                                      \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##even##8) /* #imm */                                                                                \
    {                                                                                                              \
        pc++;                                                                                                      \
        int t = OP(a, data);                                                                                       \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##4) /* dp+X */                                                                                 \
    {                                                                                                              \
        int r = READ_DP(0, data + x);                                                                              \
        pc++;                                                                                                      \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##5) /* !abs+X */                                                                               \
    {                                                                                                              \
        int r = READ(0, abs_operand() + x);                                                                        \
        pc += 2;                                                                                                   \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##6) /* !abs+Y */                                                                               \
    {                                                                                                              \
        int r = READ(0, abs_operand() + y);                                                                        \
        pc += 2;                                                                                                   \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##7) /* [dp]+Y */                                                                               \
    {                                                                                                              \
        int r = READ(0, dp_word_addr(data) + y);                                                                   \
        pc++;                                                                                                      \
        int t = OP(a, r);                                                                                          \
        if (STORE)                                                                                                 \
            a = t;                                                                                                 \
        DISPATCH();                                                                                                \
    }

// 8-bit ALU operations on memory: dp,dp; (X),(Y); dp,#imm.
#define ALU_MEM_MODES(even, odd, OP, STORE)                                                                        \
    HANDLER(0x##even##9) /* dp,dp: source first, then destination */                                               \
    {                                                                                                              \
        int r = READ_DP(-3, data);                                                                                 \
        int dst = ram[pc + 1];                                                                                     \
        pc += 2;                                                                                                   \
        int t = OP(READ_DP(-1, dst), r);                                                                           \
        if (STORE)                                                                                                 \
            WRITE_DP(0, dst, t);                                                                                   \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##9) /* (X),(Y) */                                                                              \
    {                                                                                                              \
        int r = READ_DP(-2, y);                                                                                    \
        int t = OP(READ_DP(-1, x), r);                                                                             \
        if (STORE)                                                                                                 \
            WRITE_DP(0, x, t);                                                                                     \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##8) /* dp,#imm: immediate first, then destination */                                           \
    {                                                                                                              \
        int dst = ram[pc + 1];                                                                                     \
        pc += 2;                                                                                                   \
        int t = OP(READ_DP(-1, dst), data);                                                                        \
        if (STORE)                                                                                                 \
            WRITE_DP(0, dst, t);                                                                                   \
        else                                                                                                       \
            rel_time = skip_polling_rounds(pc - 3, dp + dst, pc, nz, c, rel_time);                                 \
        DISPATCH();                                                                                                \
    }

// The ALU macros pass a timed read straight in as l, so each of these must use its arguments
// exactly once. A second use would repeat the read, which can have effects of its own on a
// register.
#define OP_OR(l, r) logic((l) | (r))
#define OP_AND(l, r) logic((l) & (r))
#define OP_EOR(l, r) logic((l) ^ (r))
// The comma gives the macro the value 0, so that it fits where the others return a result. STORE
// is false for it, and the 0 goes nowhere.
#define OP_CMP(l, r) (cmp((l), (r)), 0)
#define OP_ADC(l, r) adc((l), (r))
#define OP_SBC(l, r) sbc((l), (r))

        // The two digits are the high halves of the opcodes: OR takes 04 to 08 from the even row
        // and 14 to 17 from the odd one. Only CMP, with STORE false, is tried as a polling loop,
        // since the others write A and a repeat could start from a different value.
        ALU_A_MODES(0, 1, OP_OR, true)
        ALU_A_MODES(2, 3, OP_AND, true)
        ALU_A_MODES(4, 5, OP_EOR, true)
        ALU_A_MODES(6, 7, OP_CMP, false)
        ALU_A_MODES(8, 9, OP_ADC, true)
        ALU_A_MODES(A, B, OP_SBC, true)

        ALU_MEM_MODES(0, 1, OP_OR, true)
        ALU_MEM_MODES(2, 3, OP_AND, true)
        ALU_MEM_MODES(4, 5, OP_EOR, true)
        ALU_MEM_MODES(6, 7, OP_CMP, false)
        ALU_MEM_MODES(8, 9, OP_ADC, true)
        ALU_MEM_MODES(A, B, OP_SBC, true)

    // Compares with X and Y
    HANDLER(0xC8) // CMP X,#imm
        pc++;
        // An immediate compare reads no memory, so it can wait for nothing and is not tried as a
        // polling loop.
        cmp(x, data);
        DISPATCH();
    HANDLER(0x3E) // CMP X,dp
        pc++;
        // The flags are the only thing this sets. Repeating it on an unchanged byte therefore
        // gives the same flags, which is what the next step relies on.
        cmp(x, READ_DP(0, data));
        // pc is past both bytes by now, so pc - 2 is the compare's own address. The call has to
        // come after cmp, because it judges the branch by the new flags.
        rel_time = skip_polling_rounds(pc - 2, dp + data, pc, nz, c, rel_time);
        DISPATCH();
    HANDLER(0x1E) // CMP X,!abs
        cmp(x, READ(0, abs_operand()));
        // Stepped only after the read, because abs_operand takes the address bytes from pc and pc
        // + 1.
        pc += 2;
        DISPATCH();
    HANDLER(0xAD) // CMP Y,#imm
        pc++;
        cmp(y, data);
        DISPATCH();
    HANDLER(0x7E) // CMP Y,dp
        pc++;
        cmp(y, READ_DP(0, data));
        // The address is dp + data without a mask, since data is a single byte and cannot leave
        // the page.
        rel_time = skip_polling_rounds(pc - 2, dp + data, pc, nz, c, rel_time);
        DISPATCH();
    HANDLER(0x5E) // CMP Y,!abs
        cmp(y, READ(0, abs_operand()));
        pc += 2;
        DISPATCH();

    // Loads
    HANDLER(0xE8) // MOV A,#imm
        pc++;
        // A load sets N and Z from the value and leaves carry, V and H as they were.
        a = nz = data;
        DISPATCH();
    HANDLER(0xE4) // MOV A,dp
        pc++;
        a = nz = READ_DP(0, data);
        // Loading A counts as a repeatable read: while the byte stays the same, each round puts
        // the same value in A and the same flags in nz. This is the common wait on a port, MOV
        // A,dp followed by BEQ or BNE.
        rel_time = skip_polling_rounds(pc - 2, dp + data, pc, nz, c, rel_time);
        DISPATCH();
    HANDLER(0xF4) // MOV A,dp+X
        pc++;
        // data + x can reach 0x1FE; READ_DP brings it back into the page.
        a = nz = READ_DP(0, data + x);
        DISPATCH();
    HANDLER(0xE5) // MOV A,!abs
        a = nz = READ(0, abs_operand());
        pc += 2;
        DISPATCH();
    HANDLER(0xF5) // MOV A,!abs+X
        a = nz = READ(0, abs_operand() + x);
        pc += 2;
        DISPATCH();
    HANDLER(0xF6) // MOV A,!abs+Y
        a = nz = READ(0, abs_operand() + y);
        pc += 2;
        DISPATCH();
    HANDLER(0xE6) // MOV A,(X)
        a = nz = READ_DP(0, x);
        DISPATCH();
    // The read is one cycle before the instruction's last. N and Z come from the byte loaded, not
    // from the incremented X, and X wraps from 0xFF to 0.
    HANDLER(0xBF) // MOV A,(X)+
        a = nz = READ_DP(-1, x);
        x = (x + 1) & 0xFF;
        DISPATCH();
    HANDLER(0xE7) // MOV A,[dp+X]
        pc++;
        a = nz = READ(0, dp_word_addr(data + x));
        DISPATCH();
    HANDLER(0xF7) // MOV A,[dp]+Y
        pc++;
        // Y is added to the finished pointer, after the indirection, so it can carry into the next
        // page. In [dp+X] above, X selects the pointer and wraps inside the direct page.
        a = nz = READ(0, dp_word_addr(data) + y);
        DISPATCH();

    HANDLER(0xCD) // MOV X,#imm
        pc++;
        x = nz = data;
        DISPATCH();
    HANDLER(0xF8) // MOV X,dp
        pc++;
        x = nz = READ_DP(0, data);
        // X is loaded from a fixed address that does not depend on X, so the repeat reads the same
        // place. The dp+Y form below is not tried.
        rel_time = skip_polling_rounds(pc - 2, dp + data, pc, nz, c, rel_time);
        DISPATCH();
    HANDLER(0xF9) // MOV X,dp+Y
        pc++;
        x = nz = READ_DP(0, data + y);
        DISPATCH();
    HANDLER(0xE9) // MOV X,!abs
        x = nz = READ(0, abs_operand());
        pc += 2;
        DISPATCH();

    HANDLER(0x8D) // MOV Y,#imm
        pc++;
        y = nz = data;
        DISPATCH();
    HANDLER(0xEB) // MOV Y,dp
        pc++;
        y = nz = READ_DP(0, data);
        rel_time = skip_polling_rounds(pc - 2, dp + data, pc, nz, c, rel_time);
        DISPATCH();
    HANDLER(0xFB) // MOV Y,dp+X
        pc++;
        y = nz = READ_DP(0, data + x);
        DISPATCH();
    HANDLER(0xEC) // MOV Y,!abs
        y = nz = READ(0, abs_operand());
        pc += 2;
        DISPATCH();

    // Stores
    HANDLER(0xC4) // MOV dp,A
        pc++;
        // Stores leave every flag alone, so none of them touches nz.
        WRITE_DP(0, data, a);
        DISPATCH();
    HANDLER(0xD4) // MOV dp+X,A
        pc++;
        WRITE_DP(0, data + x, a);
        DISPATCH();
    HANDLER(0xC5) // MOV !abs,A
        WRITE(0, abs_operand(), a);
        pc += 2;
        DISPATCH();
    HANDLER(0xD5) // MOV !abs+X,A
        WRITE(0, abs_operand() + x, a);
        pc += 2;
        DISPATCH();
    HANDLER(0xD6) // MOV !abs+Y,A
        WRITE(0, abs_operand() + y, a);
        pc += 2;
        DISPATCH();
    HANDLER(0xC6) // MOV (X),A
        WRITE_DP(0, x, a);
        DISPATCH();
    // The store uses X before the increment, and the marker tells the write that no read came
    // before it. Neither the store nor the increment changes N or Z.
    HANDLER(0xAF) // MOV (X)+,A
        WRITE_DP(0, x, a + no_read_before_write);
        x = (x + 1) & 0xFF;
        DISPATCH();
    HANDLER(0xC7) // MOV [dp+X],A
        pc++;
        WRITE(0, dp_word_addr(data + x), a);
        DISPATCH();
    HANDLER(0xD7) // MOV [dp]+Y,A
        pc++;
        // Only the two pointer bytes are confined to the direct page; the sum with Y is a plain
        // address, so this can store outside the page.
        WRITE(0, dp_word_addr(data) + y, a);
        DISPATCH();

    HANDLER(0xD8) // MOV dp,X
        pc++;
        WRITE_DP(0, data, x);
        DISPATCH();
    HANDLER(0xD9) // MOV dp+Y,X
        pc++;
        WRITE_DP(0, data + y, x);
        DISPATCH();
    HANDLER(0xC9) // MOV !abs,X
        WRITE(0, abs_operand(), x);
        pc += 2;
        DISPATCH();

    HANDLER(0xCB) // MOV dp,Y
        pc++;
        WRITE_DP(0, data, y);
        DISPATCH();
    HANDLER(0xDB) // MOV dp+X,Y
        pc++;
        WRITE_DP(0, data + x, y);
        DISPATCH();
    HANDLER(0xCC) // MOV !abs,Y
        WRITE(0, abs_operand(), y);
        pc += 2;
        DISPATCH();

    // The bytes stand in the order immediate, address: 8F 12 F4 writes 0x12 to offset 0xF4 of the
    // direct page. data is therefore the value here, not the address.
    HANDLER(0x8F) // MOV dp,#imm (immediate first)
        WRITE_DP(0, ram[pc + 1], data);
        pc += 2;
        DISPATCH();
    HANDLER(0xFA) // MOV dp,dp (source first)
    {
        // FA 20 30 copies offset 0x20 to offset 0x30. The read is timed two cycles before the
        // write, so a timer or port is sampled at that earlier moment. No flag changes.
        int t = READ_DP(-2, data);
        WRITE_DP(0, ram[pc + 1], t + no_read_before_write);
        pc += 2;
        DISPATCH();
    }

    // Register moves
    HANDLER(0x7D) // MOV A,X
        a = nz = x;
        DISPATCH();
    HANDLER(0xDD) // MOV A,Y
        a = nz = y;
        DISPATCH();
    HANDLER(0x5D) // MOV X,A
        x = nz = a;
        DISPATCH();
    HANDLER(0xFD) // MOV Y,A
        y = nz = a;
        DISPATCH();
    HANDLER(0x9D) // MOV X,SP
        x = nz = int(sp);
        DISPATCH();
    // Moving X into the stack pointer sets no flags, unlike the move the other way. x is already a
    // byte, so sp stays within its page.
    HANDLER(0xBD) // MOV SP,X
        sp = x;
        DISPATCH();

    // Shifts and rotates
#define SHIFT_MODES(even, odd, OP)                                                                                 \
    HANDLER(0x##even##B) /* dp */                                                                                  \
        pc++;                                                                                                      \
        WRITE_DP(0, data, OP(READ_DP(-1, data)));                                                                  \
        DISPATCH();                                                                                                \
    HANDLER(0x##odd##B) /* dp+X */                                                                                 \
        pc++;                                                                                                      \
        WRITE_DP(0, data + x, OP(READ_DP(-1, data + x)));                                                          \
        DISPATCH();                                                                                                \
    HANDLER(0x##even##C) /* !abs */                                                                                \
    {                                                                                                              \
        int addr = abs_operand();                                                                                  \
        pc += 2;                                                                                                   \
        WRITE(0, addr, OP(READ(-1, addr)));                                                                        \
        DISPATCH();                                                                                                \
    }                                                                                                              \
    HANDLER(0x##odd##C) /* A */                                                                                    \
        a = OP(a);                                                                                                 \
        DISPATCH();

        // ASL, ROL, LSR and ROR share the layout. The memory forms read one cycle before they
        // write, and the write carries no marker because a read did come first. The operation
        // updates c and nz while the argument is being worked out.
        SHIFT_MODES(0, 1, asl)
        SHIFT_MODES(2, 3, rol)
        SHIFT_MODES(4, 5, lsr)
        SHIFT_MODES(6, 7, ror)

    // Increments and decrements
    HANDLER(0x8B) // DEC dp
        pc++;
        // nz takes the masked result inside the argument, so the flags and the stored byte agree:
        // 0 - 1 becomes 0xFF, negative and not zero. The carry is not involved.
        WRITE_DP(0, data, nz = (READ_DP(-1, data) - 1) & 0xFF);
        DISPATCH();
    HANDLER(0x9B) // DEC dp+X
        pc++;
        WRITE_DP(0, data + x, nz = (READ_DP(-1, data + x) - 1) & 0xFF);
        DISPATCH();
    HANDLER(0x8C) // DEC !abs
    {
        // Kept, because the read and the write both need the address, and abs_operand would give
        // another one once pc has moved.
        int addr = abs_operand();
        pc += 2;
        WRITE(0, addr, nz = (READ(-1, addr) - 1) & 0xFF);
        DISPATCH();
    }
    HANDLER(0xAB) // INC dp
        pc++;
        WRITE_DP(0, data, nz = (READ_DP(-1, data) + 1) & 0xFF);
        DISPATCH();
    HANDLER(0xBB) // INC dp+X
        pc++;
        // The same wrapped offset goes to the read and the write, so both fall on one byte even
        // where data + x passes 0xFF.
        WRITE_DP(0, data + x, nz = (READ_DP(-1, data + x) + 1) & 0xFF);
        DISPATCH();
    HANDLER(0xAC) // INC !abs
    {
        int addr = abs_operand();
        pc += 2;
        WRITE(0, addr, nz = (READ(-1, addr) + 1) & 0xFF);
        DISPATCH();
    }
    HANDLER(0x9C) // DEC A
        a = nz = (a - 1) & 0xFF;
        DISPATCH();
    HANDLER(0xBC) // INC A
        a = nz = (a + 1) & 0xFF;
        DISPATCH();
    HANDLER(0x1D) // DEC X
        x = nz = (x - 1) & 0xFF;
        DISPATCH();
    HANDLER(0x3D) // INC X
        x = nz = (x + 1) & 0xFF;
        DISPATCH();
    HANDLER(0xDC) // DEC Y
        y = nz = (y - 1) & 0xFF;
        DISPATCH();
    HANDLER(0xFC) // INC Y
        y = nz = (y + 1) & 0xFF;
        DISPATCH();

    // 16-bit operations on YA and direct-page words (high byte at the next address in the page)
    HANDLER(0xBA) // MOVW YA,dp
    {
        pc++;
        // The low byte is read two cycles before the high one. On a pair of ports or timers the
        // halves thus belong to different moments.
        a = READ_DP(-2, data);
        // READ_DP masks the offset, so a word at offset 0xFF has its high byte at offset 0 of the
        // same page.
        y = READ_DP(0, data + 1);
        // The flags cover all 16 bits: Z needs both A and Y to be 0, and N is bit 7 of Y.
        nz = nz16(y << 8 | a);
        DISPATCH();
    }
    HANDLER(0xDA) // MOVW dp,YA
        pc++;
        // The low byte goes out one cycle before the high byte. Only the second write carries the
        // marker, and no flag changes.
        WRITE_DP(-1, data, a);
        WRITE_DP(0, data + 1, y + no_read_before_write);
        DISPATCH();
// lo is left unmasked so that its carry or borrow flows into the high byte. INCW on 0x12FF has lo
// = 0x100, writes 0x00, and 0x1200 + 0x100 gives a high byte of 0x13. DECW on 0x1200 has lo = -1,
// writes 0xFF, and the word becomes 0x11FF. The low byte is written before the high byte is read.
#define INCW_DECW(opcode, delta)                                                                                   \
    HANDLER(opcode)                                                                                                \
    {                                                                                                              \
        pc++;                                                                                                      \
        int lo = READ_DP(-3, data) + (delta);                                                                      \
        WRITE_DP(-2, data, lo & 0xFF);                                                                             \
        int w = ((READ_DP(-1, data + 1) << 8) + lo) & 0xFFFF;                                                      \
        WRITE_DP(0, data + 1, w >> 8);                                                                             \
        nz = nz16(w);                                                                                              \
        DISPATCH();                                                                                                \
    }

        // The delta is the only difference between the two. The word wraps from 0x0000 to 0xFFFF
        // and back, and the carry flag stays as it was.
        INCW_DECW(0x1A, -1) // DECW dp
        INCW_DECW(0x3A, 1)  // INCW dp
#define ADDW_SUBW(opcode, subtract)                                                                                \
    HANDLER(opcode)                                                                                                \
    {                                                                                                              \
        pc++;                                                                                                      \
        int lo = READ_DP(-2, data);                                                                                \
        int r = READ_DP(0, data + 1) << 8 | lo;                                                                    \
        int ya = y << 8 | a;                                                                                       \
        int t;                                                                                                     \
        if (subtract)                                                                                              \
        {                                                                                                          \
            r ^= 0xFFFF;                                                                                           \
            t = ya + r + 1; /* no borrow sets bit 16 */                                                            \
        }                                                                                                          \
        else                                                                                                       \
        {                                                                                                          \
            t = ya + r;                                                                                            \
        }                                                                                                          \
        psw = (psw & ~(v40 | h08)) | ((ya ^ r ^ t) >> 9 & h08) | ((~(ya ^ r) & (ya ^ t)) >> 9 & v40);              \
        c = t >> 8;                                                                                                \
        a = t & 0xFF;                                                                                              \
        y = t >> 8 & 0xFF;                                                                                         \
        nz = nz16(t & 0xFFFF);                                                                                     \
        DISPATCH();                                                                                                \
    }

        ADDW_SUBW(0x7A, false) // ADDW YA,dp
        ADDW_SUBW(0x9A, true)  // SUBW YA,dp
    HANDLER(0x5A) // CMPW YA,dp
    {
        pc++;
        int lo = READ_DP(-1, data);
        int r = READ_DP(0, data + 1) << 8 | lo;
        // The difference stays signed and unmasked, since its sign is the borrow that the next
        // line needs.
        int t = (y << 8 | a) - r;
        // The 16-bit form of the rule in cmp. A difference of 0 or more has bit 16 clear, so the
        // complement shifted down sets bit 8. For -1 the complement is 0 and the carry is clear. V
        // and H are left alone.
        c = ~t >> 8;
        nz = nz16(t & 0xFFFF);
        DISPATCH();
    }

    HANDLER(0xCF) // MUL YA
    {
        // At most 255 * 255 = 0xFE01, so the high byte in Y needs no mask. A product of 0x0080
        // leaves Y = 0 and sets Z although the product is not 0.
        int t = y * a;
        a = t & 0xFF;
        y = t >> 8;
        nz = y; // N and Z from the high byte alone, as the chip sets them
        DISPATCH();
    }
    HANDLER(0x9E) // DIV YA,X
    {
        int ya = y << 8 | a;
        psw &= ~(v40 | h08);
        // V marks a quotient that does not fit in 8 bits, which is the case exactly when Y >= X.
        // Both tests use Y and X as they were, so they must come before the division replaces Y.
        if (y >= x)
            psw |= v40;
        if ((y & 15) >= (x & 15))
            psw |= h08;
        // Below this limit the quotient is less than 512. With YA = 0x0364 and X = 2 it is 434 =
        // 0x1B2: A keeps 0xB2 and V stands for the ninth bit. X = 0 cannot pass the test, so there
        // is no division by zero.
        if (y < 2 * x)
        {
            a = ya / x;
            y = ya % x;
        }
        else
        {
            // Past the range of a plain division (X = 0 included): the hardware's result.
            int rest = ya - 512 * x;
            // X is at most 255, so the divisor is at least 1. With YA = 0x0500 and X = 0, rest is
            // 1280, A becomes 255 - 5 = 250 and Y becomes 0.
            a = 255 - rest / (256 - x);
            y = x + rest % (256 - x);
        }
        // Cuts the ninth bit off a quotient from the plain division. N and Z then follow the 8-bit
        // quotient alone, not the remainder.
        a &= 0xFF;
        y &= 0xFF;
        nz = a;
        DISPATCH();
    }

    // Decimal adjust, nibble exchange
    HANDLER(0xDF) // DAA A
        if (a > 0x99 || (c & 0x100))
        {
            a += 0x60;
            c = 0x100;
        }
        if ((a & 0x0F) > 9 || (psw & h08))
            a += 0x06;
        a = nz = a & 0xFF;
        DISPATCH();
    // The counterpart after a subtraction, where a clear carry or a clear H means that a borrow
    // took place. 0x42 - 0x15 = 0x2D with H clear loses 0x06 and becomes 0x27. a may go below 0 on
    // the way; the final mask brings it back.
    HANDLER(0xBE) // DAS A
        if (a > 0x99 || !(c & 0x100))
        {
            a -= 0x60;
            c = 0;
        }
        if ((a & 0x0F) > 9 || !(psw & h08))
            a -= 0x06;
        a = nz = a & 0xFF;
        DISPATCH();
    // Shifting left moves the old high digit above bit 7, and the mask removes it: 0x3C becomes
    // 0xC3.
    HANDLER(0x9F) // XCN A
        a = nz = (a >> 4 | a << 4) & 0xFF;
        DISPATCH();

    // Branches: the table counts them taken; not taken gives 2 cycles back.
#define BRANCH(cond)                                                                                               \
    {                                                                                                              \
        pc++;                                                                                                      \
        if (cond)                                                                                                  \
            pc += int8_t(data);                                                                                    \
        else                                                                                                       \
            rel_time -= 2;                                                                                         \
        DISPATCH();                                                                                                \
    }

    // pc is on the displacement, so the 1 steps over it and the jump counts from the next
    // instruction. 2F FE jumps to itself. It is always taken, so no cycles are given back.
    HANDLER(0x2F) // BRA
        pc += 1 + int8_t(data);
        DISPATCH();
    // Testing both N positions is needed because nz may come from a result (bit 7) or from an
    // unpacked status word (bit 11). The entry has already charged the taken cost, so close to the
    // end time a conditional branch waits for the next run even when it will fall through.
    HANDLER(0x10) // BPL
        BRANCH(!(nz & 0x880))
    HANDLER(0x30) // BMI
        BRANCH(nz & 0x880)
    HANDLER(0x50) // BVC
        BRANCH(!(psw & v40))
    HANDLER(0x70) // BVS
        BRANCH(psw & v40)
    HANDLER(0x90) // BCC
        BRANCH(!(c & 0x100))
    HANDLER(0xB0) // BCS
        BRANCH(c & 0x100)
    HANDLER(0xD0) // BNE
        BRANCH(uint8_t(nz))
    HANDLER(0xF0) // BEQ
        BRANCH(!uint8_t(nz))

// The bit number is in the opcode's top three bits.
#define BIT_BRANCH(opcode)                                                                                         \
    HANDLER(opcode)                                                                                                \
    {                                                                                                              \
        int bit = READ_DP(-4, data) >> ((opcode) >> 5) & 1;                                                        \
        data = ram[pc + 1];                                                                                        \
        pc++;                                                                                                      \
        BRANCH(bit != ((opcode) >> 4 & 1))                                                                         \
    }

        // BBS dp.bit,rel
        BIT_BRANCH(0x03) BIT_BRANCH(0x23) BIT_BRANCH(0x43) BIT_BRANCH(0x63)
        BIT_BRANCH(0x83) BIT_BRANCH(0xA3) BIT_BRANCH(0xC3) BIT_BRANCH(0xE3)
        // BBC dp.bit,rel
        BIT_BRANCH(0x13) BIT_BRANCH(0x33) BIT_BRANCH(0x53) BIT_BRANCH(0x73)
        BIT_BRANCH(0x93) BIT_BRANCH(0xB3) BIT_BRANCH(0xD3) BIT_BRANCH(0xF3)

    HANDLER(0x2E) // CBNE dp,rel
    {
        // Read four cycles before the last, counted as though the branch is taken. The comparison
        // goes straight into the branch, and no flag changes.
        int t = READ_DP(-4, data);
        // BRANCH expects the displacement in data with pc on it. This three-byte instruction has
        // it one byte further on, so data is used for the address first and then replaced.
        data = ram[pc + 1];
        pc++;
        BRANCH(t != a)
    }
    HANDLER(0xDE) // CBNE dp+X,rel
    {
        // The indexed offset wraps in the page like that of other direct-page operands.
        int t = READ_DP(-4, data + x);
        data = ram[pc + 1];
        pc++;
        BRANCH(t != a)
    }
    HANDLER(0x6E) // DBNZ dp,rel
    {
        // The mask makes 0 count down to 0xFF, which is not 0, so a counter that starts at 0 loops
        // 256 times.
        int t = (READ_DP(-4, data) - 1) & 0xFF;
        // Written back whether or not the branch is taken, and before data is replaced, since data
        // is still the counter's address here.
        WRITE_DP(-3, data, t);
        data = ram[pc + 1];
        pc++;
        BRANCH(t != 0)
    }
    // Two bytes long, so the displacement is already in data. The flags stay as they were,
    // although Y changes.
    HANDLER(0xFE) // DBNZ Y,rel
        y = (y - 1) & 0xFF;
        BRANCH(y != 0)

    // Jumps and calls
    HANDLER(0x5F) // JMP !abs
        pc = abs_operand();
        DISPATCH();
    HANDLER(0x1F) // JMP [!abs+X]
    {
        int addr = abs_operand() + x;
        // The two byte addresses are wrapped separately: a pointer at $FFFF takes its high byte
        // from $0000. The table is read directly from RAM, without the register handling of READ.
        pc = ram[(addr + 1) & 0xFFFF] << 8 | ram[addr & 0xFFFF];
        DISPATCH();
    }
    HANDLER(0x3F) // CALL !abs
    {
        // The target has to be read before pc steps past it, and pc has to step before it is
        // pushed, so that RET comes back to the next instruction.
        int target = abs_operand();
        pc += 2;
        // The high byte goes first, which leaves the low byte on top for RET and RETI to take off
        // first.
        PUSH(pc >> 8);
        PUSH(pc);
        pc = target;
        DISPATCH();
    }
    // The operand is the low byte of a target in page $FF. pc steps over it first, so the return
    // address is the next instruction.
    HANDLER(0x4F) // PCALL up
        pc++;
        PUSH(pc >> 8);
        PUSH(pc);
        pc = 0xFF00 | data;
        DISPATCH();
// The vectors run downwards from $FFDE, two bytes for each call. Opcode 0x01 gives 0xFFDE - 0,
// 0x11 gives 0xFFDE - 2 = 0xFFDC, and 0xF1 gives 0xFFDE - 30 = 0xFFC0. The instruction is one byte
// long, so pc is already the return address.
#define TCALL(opcode)                                                                                              \
    HANDLER(opcode)                                                                                                \
    {                                                                                                              \
        PUSH(pc >> 8);                                                                                             \
        PUSH(pc);                                                                                                  \
        int addr = 0xFFDE - ((opcode) >> 3);                                                                       \
        pc = ram[addr + 1] << 8 | ram[addr];                                                                       \
        DISPATCH();                                                                                                \
    }

        // TCALL n
        TCALL(0x01) TCALL(0x11) TCALL(0x21) TCALL(0x31) TCALL(0x41) TCALL(0x51) TCALL(0x61) TCALL(0x71)
        TCALL(0x81) TCALL(0x91) TCALL(0xA1) TCALL(0xB1) TCALL(0xC1) TCALL(0xD1) TCALL(0xE1) TCALL(0xF1)
    HANDLER(0x0F) // BRK
    {
        PUSH(pc >> 8);
        PUSH(pc);
        int t;
        GET_PSW(t);
        PUSH(t);
        psw = (psw | b10) & ~i04;
        // The same vector as that of TCALL opcode 0x01, at $FFDE.
        pc = ram[0xFFDF] << 8 | ram[0xFFDE];
        DISPATCH();
    }
    HANDLER(0x6F) // RET
    {
        int lo, hi;
        POP(lo);
        POP(hi);
        pc = hi << 8 | lo;
        DISPATCH();
    }
    HANDLER(0x7F) // RETI
    {
        int t, lo, hi;
        POP(t);
        // Sets c, nz and dp along with psw, so the restored P bit already applies to the next
        // instruction's direct-page accesses.
        SET_PSW(t);
        POP(lo);
        POP(hi);
        pc = hi << 8 | lo;
        DISPATCH();
    }

    // Stack
    HANDLER(0x0D) // PUSH PSW
    {
        int t;
        GET_PSW(t);
        PUSH(t);
        DISPATCH();
    }
    HANDLER(0x2D) // PUSH A
        PUSH(a);
        DISPATCH();
    HANDLER(0x4D) // PUSH X
        PUSH(x);
        DISPATCH();
    HANDLER(0x6D) // PUSH Y
        PUSH(y);
        DISPATCH();
    HANDLER(0x8E) // POP PSW
    {
        int t;
        POP(t);
        SET_PSW(t);
        DISPATCH();
    }
    // The pops of A, X and Y set no flags; only POP PSW does, by replacing them all.
    HANDLER(0xAE) // POP A
        POP(a);
        DISPATCH();
    HANDLER(0xCE) // POP X
        POP(x);
        DISPATCH();
    HANDLER(0xEE) // POP Y
        POP(y);
        DISPATCH();

    // Memory bits: dp.bit (bit number in the opcode's top three bits)
#define SET1_CLR1(opcode)                                                                                          \
    HANDLER(opcode)                                                                                                \
    {                                                                                                              \
        int mask = 1 << ((opcode) >> 5);                                                                           \
        int t = READ_DP(-1, data);                                                                                 \
        t = ((opcode) & 0x10) ? t & ~mask : t | mask;                                                              \
        pc++;                                                                                                      \
        WRITE_DP(0, data, t);                                                                                      \
        DISPATCH();                                                                                                \
    }

        // SET1 dp.bit
        SET1_CLR1(0x02) SET1_CLR1(0x22) SET1_CLR1(0x42) SET1_CLR1(0x62)
        SET1_CLR1(0x82) SET1_CLR1(0xA2) SET1_CLR1(0xC2) SET1_CLR1(0xE2)
        // CLR1 dp.bit
        SET1_CLR1(0x12) SET1_CLR1(0x32) SET1_CLR1(0x52) SET1_CLR1(0x72)
        SET1_CLR1(0x92) SET1_CLR1(0xB2) SET1_CLR1(0xD2) SET1_CLR1(0xF2)

#define TEST_AND_SET(opcode, result)                                                                               \
    HANDLER(opcode)                                                                                                \
    {                                                                                                              \
        int addr = abs_operand();                                                                                  \
        pc += 2;                                                                                                   \
        int t = READ(-2, addr);                                                                                    \
        nz = (a - t) & 0xFF;                                                                                       \
        WRITE(0, addr, result);                                                                                    \
        DISPATCH();                                                                                                \
    }
        TEST_AND_SET(0x0E, t | a)  // TSET1 !abs
        TEST_AND_SET(0x4E, t & ~a) // TCLR1 !abs

    // Memory bits: aaa.b (13-bit address, bit number in the top three bits)
#define MEM_BIT_OPERAND()                                                                                          \
    int operand = abs_operand();                                                                                   \
    int addr = operand & 0x1FFF;                                                                                   \
    int bit = operand >> 13;                                                                                       \
    pc += 2

    HANDLER(0x0A) // OR1 C,mem.bit
    {
        // Declares addr and bit and steps pc past both operand bytes. An operand of 0x6123 means
        // bit 3 of address $0123.
        MEM_BIT_OPERAND();
        // Shifting left by 8 - bit brings the chosen bit onto the carry's place: bit 3, 0x08,
        // moves by 5 to 0x100. The mask keeps the neighbouring bits out of c.
        c |= READ(-1, addr) << (8 - bit) & 0x100;
        DISPATCH();
    }
    HANDLER(0x2A) // OR1 C,/mem.bit
    {
        MEM_BIT_OPERAND();
        // The complement is cut to a byte before the shift, so the value shifted is never
        // negative.
        c |= (~READ(-1, addr) & 0xFF) << (8 - bit) & 0x100;
        DISPATCH();
    }
    HANDLER(0x4A) // AND1 C,mem.bit
    {
        MEM_BIT_OPERAND();
        // No mask is needed: bit 8 survives only if it is set in both, and the other bits of c
        // carry no meaning.
        c &= READ(0, addr) << (8 - bit);
        DISPATCH();
    }
    HANDLER(0x6A) // AND1 C,/mem.bit
    {
        MEM_BIT_OPERAND();
        c &= ~(READ(0, addr) << (8 - bit));
        DISPATCH();
    }
    HANDLER(0x8A) // EOR1 C,mem.bit
    {
        MEM_BIT_OPERAND();
        // The carry flips only when the memory bit is set. Other flags are untouched by this and
        // the other carry-bit instructions.
        c ^= READ(-1, addr) << (8 - bit) & 0x100;
        DISPATCH();
    }
    HANDLER(0xAA) // MOV1 C,mem.bit
    {
        MEM_BIT_OPERAND();
        c = READ(0, addr) << (8 - bit);
        DISPATCH();
    }
    HANDLER(0xCA) // MOV1 mem.bit,C
    {
        MEM_BIT_OPERAND();
        // The whole byte is read and written back, with only the chosen bit cleared and then
        // filled from the carry. The seven others keep what they held at the time of the read.
        int t = READ(-2, addr) & ~(1 << bit);
        t |= (c >> 8 & 1) << bit;
        WRITE(0, addr, t + no_read_before_write);
        DISPATCH();
    }
    HANDLER(0xEA) // NOT1 mem.bit
    {
        MEM_BIT_OPERAND();
        // The read is an argument of the write, so it is done first, one cycle earlier. No flag
        // changes, the carry included.
        WRITE(0, addr, READ(-1, addr) ^ (1 << bit));
        DISPATCH();
    }

    // Status flags
    HANDLER(0x60) // CLRC
        c = 0;
        DISPATCH();
    HANDLER(0x80) // SETC
        c = 0x100;
        DISPATCH();
    HANDLER(0xED) // NOTC
        c ^= 0x100;
        DISPATCH();
    // Clears H along with V, so a DAS straight after this sees a half borrow.
    HANDLER(0xE0) // CLRV
        psw &= ~(v40 | h08);
        DISPATCH();
    // P exists only as dp during a run. The old P bit still in psw is not used, because GET_PSW
    // takes it from dp.
    HANDLER(0x20) // CLRP
        dp = 0;
        DISPATCH();
    HANDLER(0x40) // SETP
        dp = 0x100;
        DISPATCH();
    // Only recorded: nothing in this function tests I, which shows up again just in the packed
    // status word.
    HANDLER(0xA0) // EI
        psw |= i04;
        DISPATCH();
    HANDLER(0xC0) // DI
        psw &= ~i04;
        DISPATCH();

    HANDLER(0x00) // NOP
        DISPATCH();

    // The guard areas around RAM are filled with 0xFF, this opcode, so a program counter that runs
    // outside arrives here instead of reading on. The opcode's address is pc - 1, and the unsigned
    // test catches a negative one as well as one above 0xFFFF.
    HANDLER(0xFF) // STOP
        // Run off either end of RAM into a guard area: wrap and go on.
        if (unsigned(pc - 1) > 0xFFFF)
        {
            // Goes back to the opcode's own address and wraps it, so an opcode address of -3
            // continues at $FFFD. The instruction there is then fetched in the usual way.
            pc = (pc - 1) & 0xFFFF;
            DISPATCH();
        }
    HANDLER(0xEF) // SLEEP (STOP comes on here; neither counts cycles)
        // The CPU stops on the instruction; the rest of the time passes idle.
        pc--;
        // Adding time_bias at the end makes this 0, so the CPU's time ends exactly at end_time. pc
        // is back on the instruction, so the next run arrives here again at once, and the halt
        // lasts until something changes pc, such as a reset.
        rel_time = -time_bias;
        m.halt_text = halt_message;
    goto stop;
#undef DISPATCH
#undef FETCH
#undef HANDLER
stop_before:
    // The instruction at pc - 1 does not end by the end time: its cycles go back.
    pc--;
    // Takes the cycles from the table by the opcode still in RAM. That has to equal the constant
    // added at the handler's entry, and it does because init_state fills the table from the same
    // function. Nothing has been executed or written since that entry.
    rel_time -= m.opcode_cycles[ram[pc]];
stop:

    // A branch may have left pc outside 16 bits, as the wrap is otherwise left to the next fetch
    // or the STOP handler.
    m.cpu_state.pc = pc & 0xFFFF;
    m.cpu_state.sp = sp & 0xFF;
    m.cpu_state.a = a;
    m.cpu_state.x = x;
    m.cpu_state.y = y;
    {
        int t;
        GET_PSW(t);
        m.cpu_state.psw = t;
    }
    // Comes after the registers are stored, since the note is taken from m.cpu_state and not from
    // the locals here.
    if (loop_start >= 0)
        note_polling_loop(loop_start);

    // m.spc_time already stands at end_time, so this is a correction. With 3 cycles unused it is
    // -3, and the next run starts 3 cycles earlier than end_time. With time overflow it can be
    // positive, by as much as the last instruction ran over.
    pass_cpu_time(rel_time + time_bias);

    // Points at what the sound CPU last wrote to its four ports, which is kept apart from the
    // values it reads from them in m.reg_read.
    return &m.reg_written[r_cpuio0];
}

// Takes a picture of the loop the run stopped in, so that pass_polling_loop can later work out a
// frame by arithmetic alone. That is allowed only while the loop's code, the polled byte and the
// registers other than pc still match what is stored here.
void SNES_SPC::note_polling_loop(int start)
{
    const uint8_t* const ram = RAM;
    const int length = ram[start] == 0x78 ? 3 : 2; // CMP dp,#imm has its immediate before the address
    const int branch = start + length;
    PollingLoop& p = polling_;
    // Clears the older note first. If the function returns early, no program counter can equal -1,
    // and half an old loop is never mixed with a new one.
    p.start = p.branch = -1;
    // Inside the loop a run can stop in front of the read or in front of the branch. At any other
    // place the CPU is not waiting, and there is nothing to note.
    if (m.cpu_state.pc != start && m.cpu_state.pc != branch)
        return;
    // Bit 5 of the status word shifted left by 3 is the page base. With P set and an operand of
    // 0x40 the address is 0x140. The operand is the byte just before the branch in both
    // instruction lengths.
    const int addr = (m.cpu_state.psw << 3 & 0x100) + ram[branch - 1];
    // A port is read from m.reg_read, not from the RAM beneath it. Of the 16 register addresses
    // only the four ports can come up, because skip_polling_rounds refuses the others.
    p.polled = unsigned(addr - 0xF0) < 0x10 ? &m.reg_read[addr - 0xF0] : &ram[addr];
    // The loop keeps waiting only while this value stands, so a write of a different value to the
    // port is enough to send the CPU back to the interpreter.
    p.value = *p.polled;
    // Eight bytes are copied at once although the loop has four or five; code_mask removes the
    // rest. The limit on next_pc in skip_polling_rounds keeps the copy inside RAM.
    std::memcpy(&p.code, &ram[start], sizeof p.code);
    // The mask covers the read and its two-byte branch: length 2 keeps 4 bytes, a shift by 32, and
    // length 3 keeps 5, a shift by 24. The low bytes are the first in memory on a little-endian
    // machine.
    p.code_mask = ~uint64_t(0) >> (64 - 8 * (length + 2));
    p.read_cycles = m.opcode_cycles[ram[start]];
    p.branch_cycles = m.opcode_cycles[ram[branch]];
    // Lets pass_polling_loop divide by the length of a round with divide_by instead of a real
    // division at each frame end.
    p.round_inverse = reciprocal_of(unsigned(p.read_cycles + p.branch_cycles));
    // Includes pc, which the later comparison leaves out. The other registers are the same in
    // front of the read and in front of the branch, since one more round changes none of them.
    p.regs = m.cpu_state;
    // Set last together with branch, once everything they vouch for is filled in.
    p.start = start;
    p.branch = branch;
}

// The template's body is in this file alone, so both forms have to be instantiated here for
// callers elsewhere to link.
template uint8_t* SNES_SPC::run_cpu<false>(spc_time_t end_time);
template uint8_t* SNES_SPC::run_cpu<true>(spc_time_t end_time);
