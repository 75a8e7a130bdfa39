// The main CPU's run state, registers, line geometry and handler state; the machine resets, the main loop,
// the cycle step with its line events, and interrupt entry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ppu.h"

// Master cycles of an internal CPU cycle and of the two slower bus access times.
constexpr int32_t OneCycle = 6;
constexpr int32_t SlowOneCycle = 8;
constexpr int32_t TwoCycles = 12;

// CPU Flags bits (the SA-1's Flags too).
constexpr uint32_t kFlagFrameDone = 0x10;
constexpr uint32_t kFlagStopped = 0x1001; // set by STP; nothing reads it
constexpr uint32_t kFlagSelfLoop = 0x20;   // the instruction just run jumps to itself; the main loop clears it
constexpr uint32_t kFlagPolled = 0x40;     // the instruction just run read $4210; the main loop clears it

// Bits of P, for both 65c816 processors: E above the status byte, M, X, D and I kept in it; C, Z, V and N
// live in the four flag bytes while a processor runs.
constexpr uint16_t kFlagE = 0x0100;
constexpr uint8_t kFlagM = 0x20;
constexpr uint8_t kFlagX = 0x10;
constexpr uint8_t kFlagD = 0x08;
constexpr uint8_t kFlagI = 0x04;

// The status byte from P's kept bits and the flag bytes (Zero is 0 exactly when Z is set).
constexpr uint8_t Kq7StatusByte(uint8_t p, uint8_t carry, uint8_t zero, uint8_t overflow, uint8_t negative)
{
    return static_cast<uint8_t>((p & 0x3C) | carry | (zero == 0 ? 0x02 : 0) | (overflow << 6) | (negative & 0x80));
}

// The flag bytes from a status byte.
inline void Kq7StatusFlags(uint8_t p, uint8_t& carry, uint8_t& zero, uint8_t& overflow, uint8_t& negative)
{
    carry = p & 0x01;
    zero = (p & 0x02) ? 0 : 1;
    negative = p & 0x80;
    overflow = (p >> 6) & 1;
}

// The line events, in the order they fall within a line.
enum LineEvent : uint8_t
{
    EventHBlankStart = 1,
    EventHDMA = 2,
    EventLineEnd = 3,
    EventHDMAInit = 4,
    EventRender = 5,
    EventWRAMRefresh = 6,
};

struct SCPU
{
    // What the main loop tests before every instruction, in one eight-byte word.
    uint32_t Flags;
    uint8_t NMILine;
    uint8_t IRQTransition;
    uint8_t IRQExternal;
    uint8_t WaitingForInterrupt;
    int32_t Cycles;         // master cycles since the start of the current line
    int32_t PrevCycles;     // Cycles before the last cycle step
    uintptr_t FetchPointer; // biased: FetchPointer + PCw is the byte at PB:PCw; 0 when there is none
    int32_t V_Counter;
    uint8_t IRQLine;
    uint8_t IRQLastState;
    int32_t IRQPending;
    int32_t MemSpeed;
    int32_t MemSpeedx2;
    int32_t FastROMSpeed;
    uint8_t InDMA;
    uint8_t InHDMA;
    uint8_t InDMAorHDMA;
    uint8_t InWRAMDMAorHDMA;
    uint8_t HDMARanInDMA;
    int32_t CurrentDMAChannel;
    uint8_t WhichEvent;
    int32_t NextEvent;
    int32_t AutoSaveCountdown;
    uint8_t SRAMModified;
    int32_t IRQHeldUntil;    // no IRQ is entered at a boundary before this Cycles value; 0 when none
    int32_t IRQSeesIClearAt; // the boundary (Cycles value) at which an IRQ is entered though I is set; -1 none
};

// A 16-bit register with its two bytes.
union SPair
{
    uint16_t W;
    struct
    {
        uint8_t l;
        uint8_t h;
    } B;
};

struct SRegisters
{
    uint8_t DB;
    SPair P; // N V M X D I Z C in bits 7-0, E in bit 8
    SPair A;
    SPair D;
    SPair S;
    SPair X;
    SPair Y;
    union
    {
        uint32_t FullPC; // PCw in bits 0-15, PB in bits 16-23, bits 24-31 zero
        struct
        {
            uint16_t PCw;
            uint8_t PB;
            uint8_t PCHighZero;
        };
    };
};

struct STimings
{
    int32_t H_Max_Master;
    int32_t H_Max;
    int32_t V_Max_Master;
    int32_t V_Max;
    int32_t HBlankStart;
    int32_t HBlankEnd;
    int32_t HDMAInit;
    int32_t HDMAStart;
    int32_t NMITriggerPos;
    int32_t IRQTriggerCycles;
    int32_t WRAMRefreshPos;
    int32_t RenderPos;
    uint8_t InterlaceField;
    int32_t DMACPUSync;
    int32_t NMIDMADelay;
    int32_t IRQPendCount;
    int32_t APUSpeedup;
    uint8_t APUAllowTimeOverflow;
};

constexpr int32_t kNoNMITrigger = 0xFFFF;

// The longest instruction in bytes, opcode included.
constexpr uint32_t kMaxOpLength = 4;

// An instruction handler; the tables hold 256 of them, indexed by opcode.
using OpHandler = void (*)();

struct SCPUInternals
{
    const OpHandler* OpTable;
    const uint8_t* OpLengths;
    uint8_t Carry;    // 0 or 1
    uint8_t Zero;     // 0 exactly when Z is set
    uint8_t Negative; // N in bit 7
    uint8_t Overflow; // 0 or 1
    uint32_t ShiftedPB;
    uint32_t ShiftedDB;
    uint32_t FrameCounter;
};

extern SCPU CPU;
extern SRegisters Registers;
extern STimings Timings;
extern SCPUInternals CPUInternals;
extern uint8_t OpenBus;

// The handler tables and the instruction lengths (opcode included) at each register width.
extern const OpHandler OpTableE1[256];
extern const OpHandler OpTableM1X1[256];
extern const OpHandler OpTableM1X0[256];
extern const OpHandler OpTableM0X0[256];
extern const OpHandler OpTableM0X1[256];
extern const OpHandler OpTableSlow[256];
extern const uint8_t OpLengthM1X1[256];
extern const uint8_t OpLengthM1X0[256];
extern const uint8_t OpLengthM0X0[256];
extern const uint8_t OpLengthM0X1[256];

// Resets of the whole machine: power-on (also after every load) and the reset button.
void Kq7ResetMachine();
void Kq7WarmResetMachine();
void Kq7ResetMainCPU();

// Runs the main CPU until the current frame is complete.
void Kq7RunFrame();

// Processes the line event in CPU.WhichEvent and schedules the next one.
void Kq7AdvanceLineEvent();

// The main CPU has just run an instruction of length bytes that jumps to itself and took round master cycles:
// the main loop may pass its further rounds at once.
struct SSelfLoop
{
    int32_t Round;
    int32_t Length;
};
extern SSelfLoop SelfLoop;
inline void Kq7NoteSelfLoop(int32_t round, int32_t length)
{
    CPU.Flags |= kFlagSelfLoop;
    SelfLoop = {round, length};
}

// The last read of $4210 (the NMI flag): the byte it returned, and the flag byte and the bus it found. The
// main loop may pass the further rounds of a loop that polls it while each would read the same.
struct SPolledRead
{
    uint8_t Value;
    uint8_t Found;
    uint8_t Bus;
};
extern SPolledRead PolledRead;

// Interrupt entry: pushes the interrupt frame and jumps through the vector.
void Kq7EnterIRQ();
void Kq7EnterNMI();

// The H/V timer check of every cycle step; previous and current are Cycles before and after the step.
// The comparison itself, for when a timer is on, is out of line.
void Kq7CompareTimerIRQ(int32_t previous, int32_t current);
// Whether the H or the V timer is on: HTimerEnabled and VTimerEnabled in one load. While neither is, a cycle
// step's timer check only clears IRQLastState.
[[gnu::always_inline]] inline bool Kq7TimerIRQEnabled()
{
    static_assert(offsetof(SPPU, VTimerEnabled) == offsetof(SPPU, HTimerEnabled) + 1);
    uint16_t timers;
    std::memcpy(&timers, &PPU.HTimerEnabled, sizeof timers);
    return timers != 0;
}
[[gnu::always_inline]] inline void Kq7CheckTimerIRQ(int32_t previous, int32_t current)
{
    if (Kq7TimerIRQEnabled())
        Kq7CompareTimerIRQ(previous, current);
    else
        CPU.IRQLastState = 0;
}

// The cycle step: advances time by n master cycles, checks the timer IRQ and runs the line events due.
[[gnu::always_inline]] inline void Kq7AddCycles(int32_t n)
{
    CPU.PrevCycles = CPU.Cycles;
    CPU.Cycles += n;
    Kq7CheckTimerIRQ(CPU.PrevCycles, CPU.Cycles);
    while (CPU.Cycles >= CPU.NextEvent)
        Kq7AdvanceLineEvent();
}

// The cycle step without line events, for the code that runs inside a line event.
[[gnu::always_inline]] inline void Kq7AddCyclesInEvent(int32_t n)
{
    CPU.PrevCycles = CPU.Cycles;
    CPU.Cycles += n;
    Kq7CheckTimerIRQ(CPU.PrevCycles, CPU.Cycles);
}

// An instruction changed I in its last cycle, after the processor polled its interrupts: the boundary that
// follows still sees the I of before. A cleared I lets a pending IRQ in only after the next instruction; a set
// one still lets it in at that boundary.
inline void Kq7ChangedIAfterThePoll(uint8_t before)
{
    if (before & kFlagI)
        CPU.IRQHeldUntil = std::max(CPU.IRQHeldUntil, CPU.Cycles + 1);
    else
        CPU.IRQSeesIClearAt = CPU.Cycles;
}

// The status flags live unpacked while instructions run; these merge them into P and take them out again.
inline void Kq7PackStatus()
{
    Registers.P.B.l = Kq7StatusByte(Registers.P.B.l, CPUInternals.Carry, CPUInternals.Zero, CPUInternals.Overflow,
                                    CPUInternals.Negative);
}

inline void Kq7UnpackStatus()
{
    Kq7StatusFlags(Registers.P.B.l, CPUInternals.Carry, CPUInternals.Zero, CPUInternals.Overflow,
                   CPUInternals.Negative);
}

// The block-crossing rule of the main loop, for opcode op at PB:PCw: when the instruction reaches the end of
// its 4 KiB block, FetchPointer is taken for the block after it. True when the instruction must then run
// through the slow table (the fetch base changed, or the block is the last of the bank).
bool Kq7CrossesBlock(uint8_t op);
