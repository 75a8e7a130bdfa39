// The SA-1's reset, run step, start and hold through $2200, interrupt sources and entry, WAI, the fetch
// pointer across block ends, and the machine resets putting the bank and window maps back.
#include <cstring>

#include <gtest/gtest.h>

#include "core/chips/sa1.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "tests/core/chips/sa1_fixture.h"

namespace sa1_test
{
namespace
{

using State = SA1Machine;

TEST_F(State, ResetClearsTheProcessorAndRegisterFileButKeepsAAndTheIndexLowBytes)
{
    SRegisters& r = SA1Registers;
    r.A.W = 0x1234;
    r.X.W = 0xABCD;
    r.Y.W = 0x5678;
    r.D.W = 0x4000;
    r.DB = 0x7E;
    r.S.W = 0x1FFF;
    r.P.W = 0x00C3;
    r.FullPC = 0x12ABCD;
    SA1.Flags = 0x1001;
    SA1.Cycles = SA1.PrevCycles = 500;
    SA1.WaitingForInterrupt = 1;
    SA1.in_char_dma = 5;
    SA1.HCounter = SA1.VCounter = SA1.PrevHCounter = 9;
    SA1.HTimerIRQPos = SA1.VTimerIRQPos = 3;
    SA1.TimerIRQLastState = 1;
    SA1.sum = 77;
    SA1.op1 = SA1.op2 = 5;
    SA1.arithmetic_op = 2;
    SA1.overflow = 1;
    SA1.VirtualBitmapFormat = 2;
    SA1.variable_bit_pos = 7;
    SA1.BWRAM = Memory.BatteryRAM + 0x4000;
    std::memset(Memory.RegisterShadow + 0x2200, 0xA5, 0x200);
    CPU.IRQExternal = 1;

    Kq7SA1Reset();

    EXPECT_EQ(r.A.W, 0x1234);
    EXPECT_EQ(r.X.W, 0x00CD);
    EXPECT_EQ(r.Y.W, 0x0078);
    EXPECT_EQ(r.D.W, 0);
    EXPECT_EQ(r.DB, 0);
    EXPECT_EQ(r.S.W, 0x01FF);
    EXPECT_EQ(r.P.W, 0x0134);
    EXPECT_EQ(r.FullPC, 0u);
    EXPECT_EQ(SA1.Flags, 0u);
    EXPECT_EQ(SA1.Cycles, 0);
    EXPECT_EQ(SA1.PrevCycles, 0);
    EXPECT_EQ(SA1.WaitingForInterrupt, 0);
    EXPECT_EQ(SA1.ShiftedPB | SA1.ShiftedDB, 0u);
    EXPECT_EQ(SA1.MemSpeed, 8);
    EXPECT_EQ(SA1.MemSpeedx2, 16);
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0]) << "address 0 is I-RAM";
    EXPECT_EQ(SA1.OpTable, SA1OpTableM1X1);
    EXPECT_EQ(SA1.OpLengths, OpLengthM1X1);
    EXPECT_EQ(SA1.Carry, 0);
    EXPECT_NE(SA1.Zero, 0);
    EXPECT_EQ(SA1.Negative & 0x80, 0);
    EXPECT_EQ(SA1.Overflow, 0);
    EXPECT_EQ(SA1.in_char_dma, 0);
    EXPECT_EQ(SA1.HCounter | SA1.VCounter | SA1.PrevHCounter | SA1.HTimerIRQPos | SA1.VTimerIRQPos, 0);
    EXPECT_EQ(SA1.TimerIRQLastState, 0);
    EXPECT_EQ(SA1.sum, 0u);
    EXPECT_EQ(SA1.op1 | SA1.op2, 0);
    EXPECT_EQ(SA1.arithmetic_op, 0u);
    EXPECT_EQ(SA1.overflow, 0);
    EXPECT_EQ(SA1.VirtualBitmapFormat, 0);
    EXPECT_EQ(SA1.variable_bit_pos, 0);
    EXPECT_EQ(SA1.BWRAM, Memory.BatteryRAM);
    EXPECT_EQ(CPU.IRQExternal, 0);
    for (uint32_t a = 0x2200; a <= 0x23FF; a++)
    {
        uint8_t expected = 0;
        switch (a)
        {
        case 0x2200: expected = 0x20; break;
        case 0x2221: expected = 1; break;
        case 0x2222: expected = 2; break;
        case 0x2223: expected = 3; break;
        case 0x2228: expected = 0x0F; break;
        default: break;
        }
        EXPECT_EQ(Reg(a), expected) << std::hex << a;
    }
}

// Bit 5 (reset) or bit 6 (wait) of $2200 holds the SA-1: each run step counts 6 cycles and nothing else,
// not even a pending NMI.
TEST_F(State, HeldStepsOnlyCountSixCycles)
{
    for (uint8_t held : {0x20, 0x40, 0x60, 0x30, 0xF0})
    {
        Kq7SA1Reset();
        Poke(0x000000, {kNOP, kNOP, kNOP});
        Reg(0x2200) = held;
        SA1Registers.P.B.l &= 0xFB;
        for (int i = 0; i < 3; i++)
            Kq7SA1RunSlice();
        EXPECT_EQ(SA1.Cycles, 18) << std::hex << int(held);
        EXPECT_EQ(SA1Registers.FullPC, 0u) << std::hex << int(held);
        EXPECT_EQ(Reg(0x2301), 0) << std::hex << int(held);
    }
}

TEST_F(State, TheMainCPUStartsAndHoldsTheSA1ThroughTheResetVector)
{
    struct Case
    {
        uint8_t before; // $2200 as stored
        uint8_t write;
        bool reloads;   // FullPC comes from $2203/$2204
        bool held;
    } cases[] = {
        {0x20, 0x00, true, false},  // started from reset
        {0x20, 0x80, false, false}, // an IRQ request never loads the vector
        {0x20, 0x20, true, true},   // held again: the vector is reloaded, still held
        {0x20, 0x40, true, true},   // into wait
        {0x00, 0x00, false, false}, // already running
        {0x40, 0x00, false, false}, // out of wait: the program counter stands
    };
    for (const Case& c : cases)
    {
        Kq7SA1Reset();
        Kq7SA1SetProgramCounter(0x001234);
        Reg(0x2203) = 0x00;
        Reg(0x2204) = 0x02;
        Reg(0x2200) = c.before;
        Write(0x2200, c.write);
        EXPECT_EQ(SA1Registers.FullPC, c.reloads ? 0x000200u : 0x001234u) << std::hex << int(c.before) << "/"
                                                                          << int(c.write);
        EXPECT_EQ(Reg(0x2200), c.write);
        EXPECT_EQ((Reg(0x2200) & 0x60) != 0, c.held);
    }
}

TEST_F(State, RunStepRunsThreeInstructionsThenTheTimer)
{
    Code(0x000100, {kNOP, kNOP, kNOP, kNOP});
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.PCw, 0x0103);
    EXPECT_EQ(SA1.Cycles, 18);
    EXPECT_EQ(SA1.PrevCycles, 18) << "the timer has taken the cycles";
    EXPECT_EQ(SA1.HCounter, 18);
    EXPECT_EQ(SA1OpenBus, kNOP) << "the fetch pointer's opcode is left on the bus";
}

TEST_F(State, AnInstructionThatHoldsTheSA1EndsTheStep)
{
    // STA $2200 with $20: the SA-1 holds itself; the NOP after it waits.
    Code(0x000100, {0xA9, 0x20, 0x8D, 0x00, 0x22, kNOP});
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.PCw, 0x0105);
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.PCw, 0x0105);
}

// ---- Interrupts ----

class Interrupts : public SA1Machine
{
protected:
    void SetUp() override
    {
        SA1Machine::SetUp();
        // NMI handler at $0400, IRQ handler at $0500, both STP; the program NOPs at $0100.
        Poke(0x000400, {kSTP});
        Poke(0x000500, {kSTP});
        Reg(0x2205) = 0x00;
        Reg(0x2206) = 0x04;
        Reg(0x2207) = 0x00;
        Reg(0x2208) = 0x05;
        Code(0x000100, {kNOP, kNOP, kNOP, kNOP, kNOP, kNOP, kNOP, kNOP});
        SA1Registers.P.B.l &= 0xFB; // I clear
    }
    static uint16_t Where() { return SA1Registers.PCw; }
    // Back in the program with I clear, as an RTI would leave it.
    static void Resume()
    {
        Kq7SA1SetProgramCounter(0x000100);
        SA1Registers.P.B.l &= 0xFB;
    }
};

TEST_F(Interrupts, NMIIsTakenOnceAndReArmedThroughTheAcknowledgeByte)
{
    Write(0x2200, 0x10); // request, $220A bit 4 clear
    Kq7SA1RunSlice();
    EXPECT_EQ(Where(), 0x0400);
    EXPECT_EQ(Reg(0x2301) & 0x10, 0x10);
    EXPECT_EQ(Reg(0x220B) & 0x10, 0x10);

    Resume();
    Kq7SA1RunSlice();
    EXPECT_EQ(Where(), 0x0103) << "the same request is not taken twice";

    // Three ways to re-arm while $2200 bit 4 stays set.
    struct ReArm
    {
        const char* name;
        void (*act)();
    } ways[] = {
        {"$220B written without bit 4", [] { Write(0x220B, 0x00); }},
        {"another source acknowledged", [] { Write(0x220B, 0x40); }},
        {"$220A bit 4 turned on while pending", [] {
             Reg(0x2301) |= 0x10;
             Write(0x220A, 0x10);
         }},
    };
    for (const ReArm& w : ways)
    {
        Reg(0x220A) = 0;
        Resume();
        w.act();
        Kq7SA1RunSlice();
        EXPECT_EQ(Where(), 0x0400) << w.name;
        EXPECT_EQ(Reg(0x220B) & 0x10, 0x10) << w.name;
    }
}

TEST_F(Interrupts, NMIComesBeforeAnIRQWhichFollowsOnceIIsClear)
{
    Reg(0x220A) = 0x80;
    Write(0x2200, 0x90);
    Kq7SA1RunSlice();
    EXPECT_EQ(Where(), 0x0400);
    EXPECT_EQ(Reg(0x2301) & 0x80, 0x80) << "the request is pending";
    Kq7SA1RunSlice();
    EXPECT_EQ(Where(), 0x0400) << "the NMI entry set I";
    Resume();
    Kq7SA1RunSlice();
    EXPECT_EQ(Where(), 0x0500);
}

TEST_F(Interrupts, IRQSourcesAreTakenTimerFirstThenDMAThenTheMainCPU)
{
    struct Case
    {
        uint8_t enable;  // $220A
        uint8_t mask;    // $220B
        uint8_t request; // $2200 bit 7
        uint8_t pending; // the $2301 bit the entry sets, 0 for none
    } cases[] = {
        {0x60, 0x00, 0x80, 0x40}, // timer enabled: taken though it never matched
        {0x20, 0x00, 0x80, 0x20},
        {0x00, 0x00, 0x80, 0x80}, // the request test does not look at $220A
        {0x60, 0x40, 0x80, 0x20},
        {0x60, 0x60, 0x80, 0x80},
        {0x60, 0xE0, 0x80, 0x00}, // all blocked
        {0x00, 0x00, 0x00, 0x00}, // nothing enabled or requested
    };
    for (const Case& c : cases)
    {
        Resume();
        Reg(0x220A) = c.enable;
        Reg(0x220B) = c.mask;
        Reg(0x2200) = c.request;
        Reg(0x2301) = 0;
        Kq7SA1RunSlice();
        EXPECT_EQ(Where(), c.pending ? 0x0500 : 0x0103) << std::hex << int(c.enable) << " " << int(c.mask);
        EXPECT_EQ(Reg(0x2301), c.pending) << std::hex << int(c.enable) << " " << int(c.mask);
        EXPECT_EQ(Reg(0x220B), c.mask) << "an IRQ entry leaves the mask";
    }
}

TEST_F(Interrupts, NoIRQWhileIIsSet)
{
    SA1Registers.P.B.l |= 0x04;
    Reg(0x220A) = 0x20;
    Kq7SA1RunSlice();
    EXPECT_EQ(Where(), 0x0103);
    EXPECT_EQ(Reg(0x2301), 0);
}

TEST_F(Interrupts, EntryPushesTheFrameInBothModes)
{
    struct Case
    {
        bool emulation;
        uint16_t s;
        uint16_t endS;
        uint32_t pcHigh, pcLow, p, pb; // where the bytes land (pb in native mode only)
    } cases[] = {
        {true, 0x0100, 0x01FD, 0x0100, 0x01FF, 0x01FE, 0},      // S wraps in page 1, no bank pushed
        {false, 0x0100, 0x00FC, 0x00FF, 0x00FE, 0x00FD, 0x0100}, // PB, PCw, P
        {false, 0x0000, 0xFFFC, 0xFFFF, 0xFFFE, 0xFFFD, 0x0000}, // bank 0 wrap
    };
    for (const Case& c : cases)
    {
        SRegisters& r = SA1Registers;
        std::memset(IRAM(0), 0xEE, 0x800);
        Kq7SA1SetProgramCounter(0x3F0234);
        r.P.W = static_cast<uint16_t>((c.emulation ? 0x0100 : 0) | 0x08 | 0x10); // D and X set, I clear
        SA1.Carry = 1;
        SA1.Zero = 0;
        SA1.Negative = 0x80;
        SA1.Overflow = 1;
        r.S.W = c.s;
        SA1.Cycles = 0;
        // The stack lies in I-RAM ($0000-$07FF) or, at $FFxx of bank 0, in ROM where writes are dropped:
        // look through the SA-1 bus.
        Kq7SA1EnterIRQ();
        EXPECT_EQ(r.S.W, c.endS);
        if (c.s != 0)
        {
            EXPECT_EQ(Kq7SA1BusReadByte(c.pcHigh), 0x02);
            EXPECT_EQ(Kq7SA1BusReadByte(c.pcLow), 0x34);
            EXPECT_EQ(Kq7SA1BusReadByte(c.p), 0xDB) << "N V X D Z C, I as held";
        }
        if (!c.emulation)
        {
            EXPECT_EQ(Kq7SA1BusReadByte(c.pb), 0x3F);
        }
        EXPECT_EQ(*IRAM(0x1FC), 0xEE) << "four bytes at most";
        EXPECT_EQ(r.P.B.l & 0x0C, 0x04) << "I set, D clear";
        EXPECT_EQ(r.FullPC, 0x000500u);
        EXPECT_EQ(SA1.Cycles, 8 + 22) << "MemSpeed of $0234 plus 22";
        EXPECT_EQ(SA1OpenBus, 0x05) << "the vector's high byte";
    }
}

TEST_F(Interrupts, NMIEntryUsesItsOwnVector)
{
    Kq7SA1EnterNMI();
    EXPECT_EQ(SA1Registers.FullPC, 0x000400u);
}

TEST_F(Interrupts, AWaitIsReleasedPastTheWAI)
{
    Code(0x000200, {kWAI, kNOP});
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1.WaitingForInterrupt, 1);
    EXPECT_EQ(Where(), 0x0200);
    EXPECT_EQ(SA1.Cycles, 36) << "WAI costs 12 each time it runs";
    Reg(0x220A) = 0x20;
    SA1.Cycles = 0;
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1.WaitingForInterrupt, 0);
    EXPECT_EQ(Where(), 0x0500);
    // Emulation mode (the reset's): the return address at $01FE-$01FF.
    EXPECT_EQ(IRAM(0x1FE)[0], 0x01) << "the pushed return address is past the WAI";
    EXPECT_EQ(IRAM(0x1FF)[0], 0x02);
}

// ---- Fetch pointer at block ends ----

TEST_F(State, AfterBankOffsetFFFFTheNextOpcodeComesFromOffset0OfTheSameBank)
{
    // $00:FFFF is ROM, $00:0000 the SA-1's I-RAM: the NOP at the end of the bank runs through the bus, and the
    // LDA after it must come from I-RAM, not from the ROM block's pointer.
    Memory.ROMImage[0x7FFF] = kNOP;
    Poke(0x000000, {0xA9, 0x42, kSTP});
    std::memset(Memory.RegisterShadow, 0xEA, 0x10); // what the ROM pointer would show at $00:0000
    Kq7SA1SetProgramCounter(0x00FFFF);
    Run();
    SA1Registers.A.W = 0;
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.A.B.l, 0x42);
    EXPECT_EQ(SA1Registers.FullPC, 0x000002u);
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0]);
}

TEST_F(State, ABlockEndInstructionThatStaysInItsBlockKeepsFetching)
{
    // A one-byte instruction at block offset $FFF runs through the bus, and a WAI there repeats in place.
    Code(0x000FFF, {kWAI});
    Kq7SA1RunSlice();
    EXPECT_EQ(SA1Registers.FullPC, 0x000FFFu);
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0]);
    EXPECT_EQ(SA1.Cycles, 36);
}

// ---- Machine resets and the maps ----

TEST_F(State, MachineResetsPutTheBankAndWindowMapsBack)
{
    for (bool warm : {false, true})
    {
        // Page 3 carries another reset vector than page 0.
        Memory.ROMImage[3 * 0x100000 + 0x7FFC] = 0x34;
        Memory.ROMImage[3 * 0x100000 + 0x7FFD] = 0x92;
        Write(0x2220, 3);
        Write(0x2223, 0);
        Write(0x2224, 5);
        Write(0x2225, 0x81);
        ASSERT_EQ(Kq7BusReadWord(0x00FFFC, WrapNone), 0x9234);

        if (warm)
            Kq7WarmResetMachine();
        else
            Kq7ResetMachine();

        EXPECT_EQ(Registers.PCw, 0x8000) << warm;
        EXPECT_EQ(Kq7SA1BusReadByte(0xC00000), Memory.ROMImage[0]) << warm;
        EXPECT_EQ(SA1.ReadMap[0xF00], reinterpret_cast<uintptr_t>(Memory.ROMImage) + 3 * 0x100000) << warm;
        EXPECT_EQ(Memory.ReadMap[0xF00], SA1.ReadMap[0xF00]) << warm;
        EXPECT_EQ(Memory.BWRAM, Memory.BatteryRAM) << warm;
        EXPECT_EQ(SA1.ReadMap[0x006], uintptr_t{BWRAMWindow}) << warm;
        EXPECT_EQ(SA1.BWRAM, Memory.BatteryRAM) << warm;
        EXPECT_EQ(Reg(0x2225), 0) << warm;
    }
}

// ---- Post-load ----

TEST_F(State, PostLoadRebuildsTheDerivedStateFromTheRegisters)
{
    // A state as the snapshot reader leaves it: machine reset, records and register file restored.
    const uintptr_t rom = reinterpret_cast<uintptr_t>(Memory.ROMImage);
    SRegisters& r = SA1Registers;
    r.PB = 0xC2;
    r.PCw = 0x1234;
    r.DB = 0x7E;
    r.P.W = 0x00C3 | 0x10; // N V X C Z, native
    Reg(0x2220) = 4;
    Reg(0x2221) = 5;
    Reg(0x2222) = 6;
    Reg(0x2223) = 7;
    Reg(0x2224) = 3;
    Reg(0x2225) = 0x85;
    Reg(0x223F) = 0x80;
    Registers.FullPC = 0x00C000; // the main CPU in bank $00's ROM

    Kq7SA1PostLoad();

    EXPECT_EQ(SA1.ShiftedPB, 0xC20000u);
    EXPECT_EQ(SA1.ShiftedDB, 0x7E0000u);
    EXPECT_EQ(SA1.ReadMap[0xC21], rom + 4 * 0x100000 + 2 * 0x10000) << "its own ROM banks";
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0xC21]);
    EXPECT_EQ(SA1.MemSpeed, CPU.FastROMSpeed);
    EXPECT_EQ(SA1.Carry, 1);
    EXPECT_EQ(SA1.Zero, 0);
    EXPECT_EQ(SA1.Negative, 0x80);
    EXPECT_EQ(SA1.Overflow, 1);
    EXPECT_EQ(SA1.OpTable, SA1OpTableM0X1);
    EXPECT_EQ(SA1.OpLengths, OpLengthM0X1);
    EXPECT_EQ(SA1.VirtualBitmapFormat, 2);
    EXPECT_EQ(Memory.BWRAM, Memory.BatteryRAM + 3 * 0x2000);
    EXPECT_EQ(SA1.ReadMap[0x006], uintptr_t{BitmapRAM2});
    EXPECT_EQ(SA1.BWRAM, Memory.BatteryRAM + 5 * 0x800);
    for (uint32_t n = 0; n < 4; n++)
    {
        const uint32_t lo = (n < 2 ? n * 0x20 : 0x80 + (n - 2) * 0x20) << 4 | 8;
        EXPECT_EQ(Memory.ReadMap[lo], rom + (4 + n) * 0x100000 - 0x8000) << n;
        EXPECT_EQ(Memory.ReadMap[(0xC0 + 16 * n) << 4], rom + (4 + n) * 0x100000) << n;
    }
    EXPECT_EQ(CPU.FetchPointer, Memory.ReadMap[0x00C]) << "the main CPU fetches from the restored banks";
}

TEST_F(State, PostLoadInEmulationModeTakesTheEightBitTable)
{
    SA1Registers.P.W = 0x0100;
    SA1Registers.FullPC = 0x000200;
    Kq7SA1PostLoad();
    EXPECT_EQ(SA1.OpTable, SA1OpTableM1X1);
    EXPECT_EQ(SA1.FetchPointer, SA1.ReadMap[0]);
    EXPECT_EQ(SA1.VirtualBitmapFormat, 4);
}

} // namespace
} // namespace sa1_test
