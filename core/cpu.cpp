#include "core/cpu.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/apu/glue.h"
#include "core/chips/bsx.h"
#include "core/bus.h"
#include "core/chips/cx4.h"
#include "core/cheats.h"
#include "core/controls.h"
#include "core/cpuio.h"
#include "core/cpu65816/machine.h"
#include "core/cpu65816/main_cpu.h"
#include "core/dma.h"
#include "core/chips/dsp.h"
#include "core/logger.h"
#include "core/cart/memmap.h"
#include "core/chips/obc1.h"
#include "core/ppu.h"
#include "core/chips/sa1.h"
#include "core/chips/sdd1.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/chips/spc7110.h"
#include "core/chips/rtc.h"
#include "core/chips/superfx.h"
#include "core/video/video.h"
#include "port/port.h"

SCPU CPU;
SRegisters Registers;
STimings Timings;
SCPUInternals CPUInternals;
uint8_t OpenBus;

namespace
{

constexpr int32_t kResetCycles = 182;
constexpr int32_t kRefreshCycles = 40;
constexpr int32_t kNMITriggerCycles = 12;
constexpr int32_t kShortLine = 240;
constexpr int32_t kShortLineCycles = 4;


// The refresh alternates between these two positions on a version-2 CPU, and sits at the third on others.
constexpr int32_t kRefreshEarly = 534;
constexpr int32_t kRefreshLate = 538;
constexpr int32_t kRefreshOld = 530;

int32_t ResetRefreshPosition() { return ConsoleModel.CPU == 2 ? kRefreshLate : kRefreshOld; }

void ResetChips()
{
    if (Settings.DSPChipType)
        Kq7DSPReset();
    if (Settings.HasSuperFX)
        Kq7SuperFXReset();
    if (Settings.HasSA1)
        Kq7SA1Reset();
    if (Settings.HasSDD1)
        Kq7SDD1Reset();
    if (Settings.HasSPC7110)
        Kq7SPC7110Reset();
    if (Settings.HasC4)
        Kq7C4Reset();
    if (Settings.HasOBC1)
        Kq7OBC1Reset();
    if (Settings.HasSRTC)
        Kq7SRTCReset();
}

// Counts the lines ended, for the wait loop to see that a line end ran among the events it passed.
uint32_t LinesEnded;

[[gnu::noinline]] void EndLine()
{
    LinesEnded++;
    if (Settings.HasSuperFX)
    {
        if (!SuperFX.bLineRan)
            Kq7SuperFXRunLine();
        SuperFX.bLineRan = 0;
    }
    Kq7APUEndOfLine();

    CPU.Cycles -= Timings.H_Max;
    CPU.PrevCycles -= Timings.H_Max;
    Kq7SetAPUReferenceCycles(CPU.Cycles);
    if (Timings.NMITriggerPos != kNoNMITrigger && Timings.NMITriggerPos >= Timings.H_Max)
        Timings.NMITriggerPos -= Timings.H_Max;
    if (CPU.IRQHeldUntil)
        CPU.IRQHeldUntil = std::max(CPU.IRQHeldUntil - Timings.H_Max, 0);
    CPU.IRQSeesIClearAt = -1; // its boundary has passed

    uint8_t* shadow = Memory.RegisterShadow;
    CPU.V_Counter++;
    // Lines 2 to the screen's last (short of the frame's end and of the short line) have none of the marks below.
    const bool marked = static_cast<uint32_t>(CPU.V_Counter - 2) >= static_cast<uint32_t>(PPU.ScreenHeight - 1);
    if (marked && CPU.V_Counter >= Timings.V_Max)
    {
        CPU.V_Counter = 0;
        Timings.InterlaceField ^= 1;
        Timings.V_Max = Timings.V_Max_Master + ((VideoState.InterlaceOn && Timings.InterlaceField == 0) ? 1 : 0);
        shadow[0x213F] ^= 0x80;
        PPU.SpriteOverflowFlags = 0;
        shadow[0x4210] = ConsoleModel.CPU;
        Timings.NMITriggerPos = kNoNMITrigger;
        CPUInternals.FrameCounter++;
        CPU.NMILine = 0;
        PPU.HVBeamCounterLatched = 0;
        CPU.Flags |= kFlagFrameDone;
    }

    const bool shortLine =
        marked && !VideoState.InterlaceOn && CPU.V_Counter == kShortLine && Timings.InterlaceField == 1;
    const int32_t lineCycles = Timings.H_Max_Master - (shortLine ? kShortLineCycles : 0);
    if (lineCycles != Timings.H_Max)
    {
        // The timer positions past dot 322 follow the line's length.
        Timings.H_Max = lineCycles;
        Kq7UpdateIRQTimerPositions();
    }

    if (ConsoleModel.CPU != 2)
        Timings.WRAMRefreshPos = kRefreshOld;
    else if (!shortLine)
        Timings.WRAMRefreshPos = Timings.WRAMRefreshPos == kRefreshEarly ? kRefreshLate : kRefreshEarly;

    if (marked)
    {
        if (CPU.V_Counter == PPU.ScreenHeight + 1)
        {
            Kq7FinishFrame();
            PPU.HDMA = 0;
            VideoState.PeakBrightness = PPU.Brightness;
            PPU.ForcedBlanking = (shadow[0x2100] >> 7) & 1;
            if (!PPU.ForcedBlanking)
                Kq7ReloadOAMAddress();
            shadow[0x4210] = static_cast<uint8_t>(ConsoleModel.CPU | 0x80);
            if (shadow[0x4200] & 0x80)
            {
                CPU.NMILine = 1;
                Timings.NMITriggerPos = kNMITriggerCycles;
            }
        }

        if (CPU.V_Counter == PPU.ScreenHeight + 3 && (shadow[0x4200] & 0x01))
            Kq7AutoReadJoypads();

        if (CPU.V_Counter == 1)
            Kq7BeginFrame();
    }

    CPU.WhichEvent = EventHDMAInit;
    CPU.NextEvent = Timings.HDMAInit;
}

// Pushes the interrupt frame, then jumps through the vector (or the SA-1's vector registers).
void EnterInterrupt(uint16_t emulationVector, uint16_t nativeVector, uint8_t sa1Bit, uint16_t sa1Register)
{
    Kq7AddCycles(CPU.MemSpeed + OneCycle);

    if (Registers.P.W & kFlagE)
    {
        Registers.S.B.l--;
        Kq7BusWriteWord(Registers.PCw, Registers.S.W, WrapPage, 1);
        Registers.S.B.l--;
        Kq7PackStatus();
        Kq7BusWriteByte(Registers.P.B.l, Registers.S.W);
        Registers.S.B.l--;
    }
    else
    {
        Kq7BusWriteByte(Registers.PB, Registers.S.W);
        Registers.S.W--;
        Kq7BusWriteWord(Registers.PCw, static_cast<uint16_t>(Registers.S.W - 1), WrapBank, 1);
        Kq7PackStatus();
        Kq7BusWriteByte(Registers.P.B.l, static_cast<uint16_t>(Registers.S.W - 2));
        Registers.S.W -= 3;
    }

    OpenBus = Registers.P.B.l;
    Registers.P.B.l = static_cast<uint8_t>((Registers.P.B.l & 0xF3) | kFlagI);

    const uint8_t* shadow = Memory.RegisterShadow;
    uint16_t vector;
    if (Settings.HasSA1 && (shadow[0x2209] & sa1Bit))
    {
        OpenBus = shadow[sa1Register + 1];
        Kq7AddCycles(16);
        vector = static_cast<uint16_t>(shadow[sa1Register] | shadow[sa1Register + 1] << 8);
    }
    else
    {
        const uint16_t where = (Registers.P.W & kFlagE) ? emulationVector : nativeVector;
        vector = Kq7BusReadWord(where, WrapNone);
        OpenBus = static_cast<uint8_t>(vector >> 8);
    }
    Kq7SetProgramCounter(vector);
}

// Steps past a WAI that an interrupt releases; past a WAI at the end of a block, into the next block.
inline void ReleaseWait()
{
    if (CPU.WaitingForInterrupt)
    {
        CPU.WaitingForInterrupt = 0;
        Registers.PCw++;
        if ((Registers.PCw & 0xFFF) == 0)
            Kq7SetProgramCounter(Registers.FullPC);
    }
}

} // namespace

void Kq7CompareTimerIRQ(int32_t previous, int32_t current)
{
    uint8_t t = 1;
    if (CPU.IRQLine)
        CPU.IRQTransition = 1;
    // A step that ran past the line's end (before the line-end event rebased Cycles) may reach the position
    // on this line and on the next one; the line after the frame's last is line 0.
    const bool pastLineEnd = current >= Timings.H_Max;
    int32_t line = CPU.V_Counter;
    if (PPU.HTimerEnabled)
    {
        const int32_t h = PPU.HTimerPosition;
        const int32_t next = h + Timings.H_Max;
        if (pastLineEnd && previous < next && next <= current)
            line++;
        else if (!(h < Timings.H_Max && previous < h && h <= current))
            t = 0;
    }
    else if (pastLineEnd)
        line++;
    if (PPU.VTimerEnabled)
    {
        if (line == Timings.V_Max)
            line = 0;
        if (line != PPU.VTimerPosition)
            t = 0;
    }
    if (!CPU.IRQLastState && t)
        CPU.IRQLine = 1;
    CPU.IRQLastState = t;
}

void Kq7EnterIRQ() { EnterInterrupt(0xFFFE, 0xFFEE, 0x40, 0x220E); }

void Kq7EnterNMI() { EnterInterrupt(0xFFFA, 0xFFEA, 0x10, 0x220C); }

namespace
{

// The line events other than the line's end: each schedules the one after it.
inline void HBlankStartEvent()
{
    CPU.WhichEvent = EventHDMA;
    CPU.NextEvent = Timings.HDMAStart;
}

// Whether the HDMA event transfers: HDMA is on and the line is one of the screen's.
inline bool HDMALineRuns() { return PPU.HDMA && CPU.V_Counter <= PPU.ScreenHeight; }

inline void HDMAEvent()
{
    CPU.WhichEvent = EventLineEnd;
    CPU.NextEvent = Timings.H_Max;
    if (HDMALineRuns())
        PPU.HDMA = Kq7RunHDMALine(PPU.HDMA);
}

inline void HDMAInitEvent()
{
    CPU.WhichEvent = EventRender;
    CPU.NextEvent = Timings.RenderPos;
    if (CPU.V_Counter == 0)
        Kq7StartHDMAFrame();
}

inline void RenderEvent()
{
    CPU.WhichEvent = EventWRAMRefresh;
    CPU.NextEvent = Timings.WRAMRefreshPos;
    if (CPU.V_Counter >= 1 && CPU.V_Counter <= PPU.ScreenHeight)
        Kq7LatchLineState(static_cast<uint8_t>(CPU.V_Counter - 1));
}

// Kq7AdvanceLineEvent, for the wait loop to have it in place.
inline void AdvanceLineEvent()
{
    switch (CPU.WhichEvent)
    {
    case EventHBlankStart:
        HBlankStartEvent();
        break;
    case EventHDMA:
        HDMAEvent();
        break;
    case EventLineEnd:
        EndLine();
        break;
    case EventHDMAInit:
        HDMAInitEvent();
        break;
    case EventRender:
        RenderEvent();
        break;
    case EventWRAMRefresh:
        Kq7AddCyclesInEvent(kRefreshCycles);
        CPU.WhichEvent = EventHBlankStart;
        CPU.NextEvent = Timings.HBlankStart;
        break;
    default: // no other value is ever stored (snapshots are checked)
        __builtin_unreachable();
    }
}

} // namespace

// Out of line: the main loop keeps its registers for the instructions.
[[gnu::noinline]] void Kq7AdvanceLineEvent() { AdvanceLineEvent(); }

bool Kq7CrossesBlock(uint8_t op)
{
    if (CPUInternals.OpLengths[op] + (Registers.PCw & 0xFFF) < 0x1000)
        return false;
    const uintptr_t old = CPU.FetchPointer;
    CPU.FetchPointer = Kq7GetFetchBase(CPUInternals.ShiftedPB + ((Registers.PCw + 4) & 0xFFFF));
    return CPU.FetchPointer != old || Registers.PCw >= 0xF000;
}

namespace
{

// Whether an instruction of length bytes at PB:PCw that repeats itself may be passed round by round: no
// timer can raise an IRQ, and the instruction is fetched through FetchPointer and lies within its block.
// Only an instruction or a frame's end (whose commands may reset the machine or load a state) changes these.
inline bool RoundsMayPass(int32_t length)
{
    return !Kq7TimerIRQEnabled() && CPU.FetchPointer && (Registers.PCw & 0xFFF) + length <= 0x1000;
}

// Whether an interrupt is pending: NMILine, IRQTransition or IRQExternal, in one load of the word they share
// with WaitingForInterrupt.
inline bool InterruptPending()
{
    static_assert(offsetof(SCPU, NMILine) + 1 == offsetof(SCPU, IRQTransition) &&
                  offsetof(SCPU, IRQTransition) + 1 == offsetof(SCPU, IRQExternal) &&
                  offsetof(SCPU, IRQExternal) + 1 == offsetof(SCPU, WaitingForInterrupt));
    constexpr uint32_t kInterrupts = std::endian::native == std::endian::little ? 0x00FFFFFF : 0xFFFFFF00;
    uint32_t word;
    std::memcpy(&word, &CPU.NMILine, sizeof word);
    return word & kInterrupts;
}

// Moves time on by the rounds of round master cycles that end before the next line event; returns the
// cycles passed.
int32_t PassRoundsBeforeEvent(int32_t round)
{
    const int32_t gap = CPU.NextEvent - CPU.Cycles - 1;
    if (gap < round)
        return 0;
    const int32_t passed = gap / round * round;
    CPU.Cycles += passed;
    return passed;
}

// Runs the line events next due that do nothing tied to the time they run (they neither move time on nor
// act on anything but the line state and the video latch), while the one after each falls no earlier than
// it: they then change nothing of what the waiting rounds see, and the round that reaches the next event
// with an effect is the one it would be with them run in their own rounds.
inline void RunQuietEvents()
{
    for (;;)
    {
        const int32_t at = CPU.NextEvent;
        switch (CPU.WhichEvent)
        {
        case EventHBlankStart:
            if (Timings.HDMAStart < at)
                return;
            HBlankStartEvent();
            break;
        case EventHDMA:
            if (HDMALineRuns() || Timings.H_Max < at)
                return;
            HDMAEvent();
            break;
        case EventHDMAInit:
            if (CPU.V_Counter == 0 || Timings.RenderPos < at)
                return;
            HDMAInitEvent();
            break;
        case EventRender:
            if (Timings.WRAMRefreshPos < at)
                return;
            RenderEvent();
            break;
        default:
            return;
        }
    }
}

// A WAI that nothing can release fetches itself again and again, each round only moving time on by its
// fetch and its two cycles; a JMP to itself (Op 0x4C) does the same with its fetch and its operand, which it
// leaves on the bus. The rounds that end before the next line event pass at once, as they would one by one;
// the round that reaches it runs here as the main loop would run it, and so on from event to event while
// the loop cannot end (no interrupt pending, the instruction still there) and the frame goes on. The quiet
// events run as soon as the loop is known to reach them, without rounds of their own. True when rounds ran
// here: the main loop then starts over with its checks; false when none did and the instruction is to be
// run as usual. Kept out of the main loop, whose registers it would cost.
template <uint8_t Op> [[gnu::noinline]] bool PassRepeatedRounds()
{
    constexpr bool kJump = Op == 0x4C;
    constexpr int32_t kLength = kJump ? 3 : 1;
    uint8_t bytes[kLength] = {Op};
    if constexpr (kJump)
    {
        bytes[1] = static_cast<uint8_t>(Registers.PCw);
        bytes[2] = static_cast<uint8_t>(Registers.PCw >> 8);
    }
    bool ran = false;
    uint32_t lines = LinesEnded - 1;
    const uint8_t* code = nullptr;
    int32_t round = 0;
    int32_t last = TwoCycles; // the step of the round that runs the events
    for (;;)
    {
        if (InterruptPending())
            break;
        if (lines != LinesEnded)
        {
            if (!RoundsMayPass(kLength))
                break;
            code = reinterpret_cast<const uint8_t*>(CPU.FetchPointer + Registers.PCw);
            if constexpr (kJump)
                last = CPU.MemSpeedx2;
            round = CPU.MemSpeed + last;
            lines = LinesEnded;
        }
        if (std::memcmp(code, bytes, kLength) != 0)
            break;
        RunQuietEvents();
        PassRoundsBeforeEvent(round);
        // The round that reaches the event: the fetch, then the last step with the events due, the first of
        // them always (the rounds passed end before it, this one at or after it).
        if constexpr (kJump)
            OpenBus = bytes[2];
        CPU.Cycles += round - last;
        Kq7AddCyclesInEvent(last);
        do
            AdvanceLineEvent();
        while (CPU.Cycles >= CPU.NextEvent);
        ran = true;
        if (CPU.Flags & kFlagFrameDone)
            break;
    }
    return ran;
}

// Whether the main loop has more to do before an instruction than to fetch it: the frame is done, the last
// instruction jumped to itself or read $4210, or one of NMILine, IRQTransition, IRQExternal and
// WaitingForInterrupt is set. One load of the word they share.
inline bool LoopHasWork()
{
    static_assert(offsetof(SCPU, NMILine) == 4 && offsetof(SCPU, IRQTransition) == 5 &&
                  offsetof(SCPU, IRQExternal) == 6 && offsetof(SCPU, WaitingForInterrupt) == 7);
    constexpr uint64_t kBytes = std::endian::native == std::endian::little ? 0xFFFFFFFF00000000 : 0xFFFFFFFF;
    constexpr uint32_t kLoopFlags = kFlagFrameDone | kFlagSelfLoop | kFlagPolled;
    constexpr uint64_t kFrameDone =
        std::endian::native == std::endian::little ? kLoopFlags : static_cast<uint64_t>(kLoopFlags) << 32;
    uint64_t word;
    std::memcpy(&word, &CPU, sizeof word);
    return word & (kBytes | kFrameDone);
}

// Whether the branch of opcode op is taken with the flags as they are; false for any other opcode.
bool BranchTaken(uint8_t op)
{
    using cpu65816::In;
    switch (op)
    {
    case 0x10: return cpu65816::BranchTaken<MainCPU, In::BPL>();
    case 0x30: return cpu65816::BranchTaken<MainCPU, In::BMI>();
    case 0x50: return cpu65816::BranchTaken<MainCPU, In::BVC>();
    case 0x70: return cpu65816::BranchTaken<MainCPU, In::BVS>();
    case 0x80: return true;
    case 0x90: return cpu65816::BranchTaken<MainCPU, In::BCC>();
    case 0xB0: return cpu65816::BranchTaken<MainCPU, In::BCS>();
    case 0xD0: return cpu65816::BranchTaken<MainCPU, In::BNE>();
    case 0xF0: return cpu65816::BranchTaken<MainCPU, In::BEQ>();
    default: return false;
    }
}

// A poll of the NMI flag, BIT $4210 at 8 bits and then a branch back to it, with the program counter at the
// branch after a read of $4210: the master cycles of one round (the branch, then the BIT), or 0 when its
// rounds may not pass. They may when the read just made finds on a further read what it found (the flag
// byte as it left it, the operand's high byte on the bus), so that each reads the same byte, whose BIT leaves
// the state as it is, and the branch is taken.
int32_t PollRound()
{
    const uint32_t pc = Registers.PCw;
    if (!RoundsMayPass(2) || (pc & 0xFFF) < 3)
        return 0;
    const uint8_t* code = reinterpret_cast<const uint8_t*>(CPU.FetchPointer + pc);
    const uint32_t address = CPUInternals.ShiftedDB | 0x4210;
    if (code[-3] != 0x2C || code[-2] != 0x10 || code[-1] != 0x42 || code[1] != 0xFB ||
        Memory.ReadMap[address >> kBlockShift] != CPUArea || !(Registers.P.B.l & kFlagM))
        return 0;
    const SPolledRead& read = PolledRead;
    const uint8_t v = read.Value;
    if (Memory.RegisterShadow[0x4210] != read.Found || read.Bus != code[-1] || OpenBus != v ||
        CPUInternals.Negative != v || CPUInternals.Overflow != ((v >> 6) & 1) ||
        CPUInternals.Zero != (Registers.A.B.l & v) || !BranchTaken(code[0]))
        return 0;
    const bool crossing = (Registers.P.W & kFlagE) && (((pc - 3) ^ (pc + 2)) & 0xFF00);
    return 2 * CPU.MemSpeed + OneCycle + (crossing ? OneCycle : 0) + CPU.MemSpeed + CPU.MemSpeedx2 +
           Kq7AccessTime(address);
}

// An instruction that jumps to itself (JMP or a taken branch to its own address) runs again and again, each
// round only moving time on; so does a poll of the NMI flag (PollRound) while the flag stays clear. Where
// nothing can break the loop before the next line event (no interrupt pending or raised by the timers, no
// SA-1 stepping with it) and the loop lies within its block, the quiet events run at once (the loop sees
// none of what they change) and the rounds that end before the next event pass at once, as they would one
// by one; the round that reaches it runs as usual.
[[gnu::noinline]] void PassLoopRounds()
{
    const uint32_t flags = CPU.Flags;
    CPU.Flags &= ~(kFlagSelfLoop | kFlagPolled);
    if (LoopHasWork() || Settings.HasSA1)
        return;
    int32_t round;
    if (flags & kFlagSelfLoop)
    {
        // A JMP's rounds run in place; its pass makes the block test itself.
        if (*reinterpret_cast<const uint8_t*>(CPU.FetchPointer + Registers.PCw) == 0x4C)
        {
            PassRepeatedRounds<0x4C>();
            return;
        }
        if (!RoundsMayPass(SelfLoop.Length))
            return;
        round = SelfLoop.Round;
    }
    else if (!(round = PollRound()))
        return;
    RunQuietEvents();
    CPU.PrevCycles += PassRoundsBeforeEvent(round);
}

// The main loop up to the frame's end; an SA-1 cartridge's loop runs the SA-1's slice after each instruction.
template <bool WithSA1> void RunFrameLoop()
{
    for (;;)
    {
        // A pending interrupt, the frame's end or a WAI: each tested on its own only when one of them is set.
        if (LoopHasWork()) [[unlikely]]
        {
            if (CPU.Flags & (kFlagSelfLoop | kFlagPolled))
                PassLoopRounds();

            if (CPU.NMILine && Timings.NMITriggerPos <= CPU.Cycles)
            {
                CPU.NMILine = 0;
                Timings.NMITriggerPos = kNoNMITrigger;
                ReleaseWait();
                Kq7EnterNMI();
            }

            // A held IRQ stays signalled for a later boundary.
            if ((CPU.IRQTransition || CPU.IRQExternal) && CPU.Cycles >= CPU.IRQHeldUntil)
            {
                if (CPU.IRQPending > 0)
                    CPU.IRQPending--;
                else
                {
                    ReleaseWait();
                    CPU.IRQTransition = 0;
                    CPU.IRQPending = Timings.IRQPendCount;
                    if (!(Registers.P.B.l & kFlagI) || CPU.Cycles == CPU.IRQSeesIClearAt)
                        Kq7EnterIRQ();
                }
            }

            if (CPU.Flags & kFlagFrameDone)
                break;

            if constexpr (!WithSA1)
                if (CPU.WaitingForInterrupt && PassRepeatedRounds<0xCB>())
                    continue;
        }

        uint8_t op;
        const OpHandler* table;
        if (CPU.FetchPointer)
        {
            op = Kq7FetchByte(Registers.PCw);
            Kq7AddCyclesInEvent(CPU.MemSpeed);
            table = CPUInternals.OpTable;
        }
        else
        {
            op = Kq7BusReadByte(Registers.FullPC);
            OpenBus = op;
            table = OpTableSlow;
        }

        // An instruction that reaches the end of its block (only one that starts in the block's last bytes
        // can) runs with FetchPointer that of the next block; one that then leaves the program counter in its
        // own block (a block move, WAI, STP) takes that block's fetch state back.
        const uint32_t inBlock = Registers.PCw & 0xFFF;
        if (inBlock >= 0x1000 - kMaxOpLength && CPUInternals.OpLengths[op] + inBlock >= 0x1000) [[unlikely]]
        {
            const uint32_t crossedBlock = Registers.FullPC & 0xFFF000;
            if (Kq7CrossesBlock(op))
                table = OpTableSlow;
            Registers.PCw++;
            table[op]();
            if ((Registers.FullPC & 0xFFF000) == crossedBlock)
                Kq7SetProgramCounter(Registers.FullPC);
        }
        else
        {
            Registers.PCw++;
            table[op]();
        }

        // A handler that added no time (STP) still lets the line events due after its fetch run, so that
        // a stopped CPU keeps lines and frames going.
        while (CPU.Cycles >= CPU.NextEvent)
            Kq7AdvanceLineEvent();

        if constexpr (WithSA1)
            Kq7SA1RunSlice();
    }
}

} // namespace

SSelfLoop SelfLoop;
SPolledRead PolledRead;

// The loop's cycle steps store PrevCycles and Cycles as two plain stores: paired into one vector store they
// cost more instructions on every instruction run.
[[gnu::optimize("no-tree-slp-vectorize")]] void Kq7RunFrame()
{
    Kq7BeginAPUFrame();
    if (Settings.HasSA1)
        RunFrameLoop<true>();
    else
        RunFrameLoop<false>();
    Kq7EndAPUFrame();

    Kq7PackStatus();
    HJPaceFrame();
    CPU.Flags &= ~kFlagFrameDone;
}

void Kq7ResetMainCPU()
{
    CPU.Cycles = CPU.PrevCycles = kResetCycles;
    CPU.V_Counter = 0;
    CPU.Flags &= 3;
    CPU.IRQExternal = CPU.NMILine = CPU.IRQLine = CPU.IRQTransition = CPU.IRQLastState = 0;
    CPU.FetchPointer = 0;
    CPU.IRQPending = Timings.IRQPendCount;
    CPU.MemSpeed = SlowOneCycle;
    CPU.MemSpeedx2 = SlowOneCycle * 2;
    CPU.FastROMSpeed = SlowOneCycle;
    CPU.InDMA = CPU.InHDMA = CPU.InDMAorHDMA = CPU.InWRAMDMAorHDMA = CPU.HDMARanInDMA = 0;
    CPU.CurrentDMAChannel = -1;
    CPU.WhichEvent = EventRender;
    CPU.NextEvent = Timings.RenderPos;
    CPU.WaitingForInterrupt = 0;
    CPU.AutoSaveCountdown = 0;
    CPU.SRAMModified = 0;
    CPU.IRQHeldUntil = 0;
    CPU.IRQSeesIClearAt = -1;

    // The line geometry is settled before the vector read, whose time may already run the line events.
    Timings.InterlaceField = 0;
    Timings.H_Max = Timings.H_Max_Master;
    Timings.V_Max = Timings.V_Max_Master;
    Timings.NMITriggerPos = kNoNMITrigger;
    Timings.WRAMRefreshPos = ResetRefreshPosition();

    Registers.FullPC = 0;
    Registers.PCw = Kq7BusReadWord(0x00FFFC, WrapNone);
    OpenBus = static_cast<uint8_t>(Registers.PCw >> 8);

    Registers.D.W = 0;
    Registers.DB = 0;
    Registers.S.B.h = 0x01;
    Registers.S.B.l -= 3;
    Registers.X.B.h = 0;
    Registers.Y.B.h = 0;

    Registers.P.W = static_cast<uint16_t>((Registers.P.W & ~0x013C) | 0x0134);

    CPUInternals.ShiftedPB = 0;
    CPUInternals.ShiftedDB = 0;

    Kq7SetProgramCounter(Registers.FullPC);

    CPUInternals.OpTable = OpTableE1;
    CPUInternals.OpLengths = OpLengthM1X1;

    Kq7UnpackStatus();
}

void Kq7ResetMachine()
{
    Kq7CheckOopsTimer(0);
    Kq7ResetStreamLogger();

    std::memset(Memory.WorkRAM, 0x55, CMemory::kWorkRAMSize);
    std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
    std::memset(Memory.RegisterShadow, 0, CMemory::kRegisterShadowSize);

    if (Settings.HasBSX)
        Kq7BSXReset();
    // The reset vector is read through the ROM banks that the cleared SA-1 registers select.
    if (Settings.HasSA1)
        Kq7SA1ResetMaps();

    Kq7ResetMainCPU();

    Registers.S.B.l = 0xFF;
    Registers.A.W = Registers.X.W = Registers.Y.W = 0;
    Registers.P.W = 0x0134;

    Kq7ResetPPUState();
    Kq7ResetDMAChannels();
    Kq7ResetAPU();
    ResetChips();
    Kq7BindCheatMemory();
}

void Kq7WarmResetMachine()
{
    Kq7CheckOopsTimer(0);
    std::memset(Memory.RegisterShadow, 0, CMemory::kRegisterShadowSize);

    if (Settings.HasBSX)
        Kq7BSXReset();
    // The reset vector is read through the ROM banks that the cleared SA-1 registers select.
    if (Settings.HasSA1)
        Kq7SA1ResetMaps();

    Kq7ResetMainCPU();
    Kq7WarmResetPPUState();
    Kq7ResetDMAChannels();
    Kq7SoftResetAPU();
    ResetChips();
    Kq7BindCheatMemory();
}
