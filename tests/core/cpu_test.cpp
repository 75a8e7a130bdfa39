#include <algorithm>
#include <vector>

#include "core/cpuio.h"
#include "core/dma.h"
#include "tests/support/machine_fixture.h"

namespace machine_test
{
namespace
{

using Reset = Machine;

TEST_F(Reset, PowerOnState)
{
    // The fixture's reset ran with the vector at $8000 in ROM: two vector bytes at 8 cycles each.
    EXPECT_EQ(Registers.PCw, 0x8000);
    EXPECT_EQ(Registers.PB, 0);
    EXPECT_EQ(Registers.S.W, 0x01FF);
    EXPECT_EQ(Registers.P.W, 0x0134);
    EXPECT_EQ(Registers.D.W, 0);
    EXPECT_EQ(Registers.DB, 0);
    EXPECT_EQ(Registers.A.W, 0);
    EXPECT_EQ(Registers.X.W, 0);
    EXPECT_EQ(Registers.Y.W, 0);
    EXPECT_EQ(CPU.Cycles, 182 + 16);
    EXPECT_EQ(CPU.V_Counter, 0);
    EXPECT_EQ(OpenBus, 0x80);
    EXPECT_EQ(CPU.CurrentDMAChannel, -1);
    EXPECT_NE(CPU.FetchPointer, 0u);
    EXPECT_EQ(CPU.MemSpeed, 8);
    EXPECT_EQ(CPU.MemSpeedx2, 16);
    EXPECT_EQ(Kq7FetchByte(0x8000), *LoROMByte(0x008000));
    EXPECT_TRUE(std::all_of(Memory.WorkRAM, Memory.WorkRAM + 0x20000, [](uint8_t b) { return b == 0x55; }));
    EXPECT_TRUE(std::all_of(Memory.VideoRAM, Memory.VideoRAM + 0x10000, [](uint8_t b) { return b == 0; }));
}

TEST_F(Reset, TableIsEmulationMode)
{
    Kq7ResetMachine();
    EXPECT_EQ(CPUInternals.OpTable, OpTableE1);
    EXPECT_EQ(CPUInternals.OpLengths, OpLengthM1X1);
}

TEST_F(Reset, FirstEventIsTheRefreshAt538)
{
    // Whatever position the last line left, the render event of line 0 passes during the vector read and
    // the refresh comes next, at 538.
    Timings.WRAMRefreshPos = 534;
    PowerOn();
    EXPECT_EQ(CPU.WhichEvent, EventWRAMRefresh);
    EXPECT_EQ(CPU.NextEvent, 538);
    while (CPU.Cycles < 537)
        Kq7AddCycles(1);
    EXPECT_EQ(CPU.Cycles, 537);
    Kq7AddCycles(1);
    EXPECT_EQ(CPU.Cycles, 538 + 40);
    EXPECT_EQ(CPU.WhichEvent, EventHBlankStart);
}


// Warm reset: the stack moves to page 1 three bytes down, and work RAM, A and the index low bytes stay.
TEST_F(Reset, WarmReset)
{
    struct Case
    {
        uint16_t s;
        uint16_t p;
        uint16_t expectedS;
    };
    const Case cases[] = {
        {0x0100, 0x0134, 0x01FD}, // emulation mode, low byte wraps
        {0x1234, 0x0000, 0x0131}, // native mode
        {0x01FF, 0x00C3, 0x01FC},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        Memory.WorkRAM[0x1234] = 0xAB;
        Memory.RegisterShadow[0x2100] = 0x8F;
        Registers.S.W = c.s;
        Registers.P.W = c.p;
        Registers.A.W = 0x1357;
        Registers.X.W = 0x2468;
        Registers.Y.W = 0xFF99;
        Registers.D.W = 0x4000;
        Registers.DB = 0x7E;
        CPU.InDMA = CPU.InHDMA = CPU.InDMAorHDMA = CPU.InWRAMDMAorHDMA = CPU.HDMARanInDMA = 1;
        CPU.CurrentDMAChannel = 3;
        CPU.V_Counter = 100;
        CPU.Flags = 0x1013;

        Kq7WarmResetMachine();

        EXPECT_EQ(Registers.S.W, c.expectedS);
        EXPECT_EQ(Memory.WorkRAM[0x1234], 0xAB);
        EXPECT_EQ(Memory.RegisterShadow[0x2100], 0);
        EXPECT_EQ(Registers.A.W, 0x1357);
        EXPECT_EQ(Registers.X.W, 0x0068);
        EXPECT_EQ(Registers.Y.W, 0x0099);
        EXPECT_EQ(Registers.D.W, 0);
        EXPECT_EQ(Registers.DB, 0);
        // E, M, X and I set, D clear; carry, zero, overflow and negative kept and unpacked.
        EXPECT_EQ(Registers.P.W, (c.p & 0xC3) | 0x0134);
        EXPECT_EQ(CPUInternals.Carry, c.p & 1);
        EXPECT_EQ(CPUInternals.Zero == 0, (c.p & 2) != 0);
        EXPECT_EQ(CPUInternals.Negative & 0x80, c.p & 0x80);
        EXPECT_EQ(CPUInternals.Overflow, (c.p >> 6) & 1);
        EXPECT_EQ(Registers.FullPC, 0x8000u);
        EXPECT_EQ(CPU.V_Counter, 0);
        EXPECT_EQ(CPU.Flags, 3u);
        EXPECT_EQ(CPU.InDMA | CPU.InHDMA | CPU.InDMAorHDMA | CPU.InWRAMDMAorHDMA | CPU.HDMARanInDMA, 0);
        EXPECT_EQ(CPU.CurrentDMAChannel, -1);
        EXPECT_EQ(CPUInternals.OpTable, OpTableE1);
    }
}

TEST_F(Reset, PowerOnKeepsTheUnpackedFlagsOfTheOldStatus)
{
    Registers.P.W = 0x00C3;
    Kq7ResetMachine();
    EXPECT_EQ(Registers.P.W, 0x0134);
    EXPECT_EQ(CPUInternals.Carry, 1);
    EXPECT_EQ(CPUInternals.Zero, 0);
    EXPECT_EQ(CPUInternals.Overflow, 1);
    EXPECT_EQ(CPUInternals.Negative & 0x80, 0x80);
}

// ---------------------------------------------------------------------------------------------------------
// Frames and lines through the main loop, with a program that jumps to itself.

// Lengths of the lines of each frame, as the loop saw them.
std::vector<std::vector<int32_t>> gFrames;
int32_t gLastLine = -1;

void SelfLoopHandler()
{
    Kq7AddCycles(OneCycle);
    Registers.PCw--;
    if (CPU.V_Counter != gLastLine)
    {
        if (CPU.V_Counter == 0 || gFrames.empty())
            gFrames.emplace_back();
        gFrames.back().push_back(Timings.H_Max);
        gLastLine = CPU.V_Counter;
    }
}

class Frames : public Machine
{
protected:
    void SetUp() override
    {
        Machine::SetUp();
        gFrames.clear();
        gLastLine = -1;
        TestTable[0x80] = SelfLoopHandler;
        std::fill(Memory.ROMImage, Memory.ROMImage + 0x8000, 0x80);
    }
};

TEST_F(Frames, LinesPerFrameAndTheShortLine)
{
    struct Case
    {
        const char* name;
        int32_t lines;
        uint8_t interlace;
        size_t expected[4];    // lines of frames 1 to 4 after the reset
        bool shortLine240[4];  // line 240 of that frame is 4 cycles short
    };
    const Case cases[] = {
        {"NTSC", 262, 0, {262, 262, 262, 262}, {false, true, false, true}},
        {"NTSC interlaced", 262, 1, {262, 262, 263, 262}, {false, false, false, false}},
        {"PAL", 312, 0, {312, 312, 312, 312}, {false, true, false, true}},
        {"PAL interlaced", 312, 1, {312, 312, 313, 312}, {false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Timings.V_Max_Master = c.lines;
        PowerOn();
        VideoState.InterlaceOn = c.interlace; // the PPU reset turns interlace off
        gFrames.clear();
        gLastLine = -1;
        for (int frame = 0; frame < 4; frame++)
        {
            const uint32_t before = CPUInternals.FrameCounter;
            Kq7RunFrame();
            EXPECT_EQ(CPUInternals.FrameCounter, before + 1);
            EXPECT_EQ(CPU.Flags & kFlagFrameDone, 0u);
        }
        ASSERT_GE(gFrames.size(), 4u);
        for (int frame = 0; frame < 4; frame++)
        {
            SCOPED_TRACE(frame);
            const std::vector<int32_t>& lines = gFrames[frame];
            EXPECT_EQ(lines.size(), c.expected[frame]);
            for (size_t line = 0; line < lines.size(); line++)
            {
                const bool isShort = line == 240 && c.shortLine240[frame];
                EXPECT_EQ(lines[line], isShort ? 1360 : 1364) << "line " << line;
            }
        }
    }
}

TEST_F(Frames, FrameEndsAtTheFirstBoundaryOfLineZero)
{
    Kq7RunFrame();
    EXPECT_EQ(CPU.V_Counter, 0);
    // A pass costs 8 + 6 cycles; the frame ends at the boundary after the line-end event.
    EXPECT_GE(CPU.Cycles, 0);
    EXPECT_LT(CPU.Cycles, 14);
    // Flags were packed into P at the frame end.
    CPUInternals.Carry = 1;
    CPUInternals.Zero = 0;
    CPUInternals.Overflow = 1;
    CPUInternals.Negative = 0x80;
    Kq7RunFrame();
    EXPECT_EQ(Registers.P.W, 0x0134 | 0xC3);
}

// ---------------------------------------------------------------------------------------------------------
// The line events, stepped one cycle at a time.

class LineEvents : public Machine
{
};

TEST_F(LineEvents, SixEventsInOrderAtTheirPositions)
{
    struct Seen
    {
        uint8_t event;
        int32_t position;
        int32_t line;
    };
    std::vector<Seen> seen;
    // Start at the next line's HBlank start, with the refresh of line 0 behind us.
    while (CPU.WhichEvent != EventHBlankStart)
        Kq7AddCycles(1);
    for (int steps = 0; steps < 3 * 1364; steps++)
    {
        const uint8_t event = CPU.WhichEvent;
        const int32_t position = CPU.NextEvent;
        const int32_t line = CPU.V_Counter;
        const int32_t before = CPU.Cycles;
        Kq7AddCycles(1);
        if (CPU.WhichEvent != event)
        {
            seen.push_back({event, position, line});
            if (event == EventLineEnd)
                EXPECT_EQ(CPU.Cycles, before + 1 - position);
            else if (event == EventWRAMRefresh)
                EXPECT_EQ(CPU.Cycles, position + 40);
            else
                EXPECT_EQ(CPU.Cycles, position);
        }
    }
    ASSERT_GE(seen.size(), 12u);
    const uint8_t order[] = {EventHBlankStart, EventHDMA, EventLineEnd, EventHDMAInit, EventRender,
                             EventWRAMRefresh};
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_EQ(seen[i].event, order[i % 6]) << i;
    // Positions: 1096, 1106, 1364, then on the next line 20, 192 and the refresh, which alternates.
    EXPECT_EQ(seen[0].position, 1096);
    EXPECT_EQ(seen[1].position, 1106);
    EXPECT_EQ(seen[2].position, 1364);
    EXPECT_EQ(seen[3].position, 20);
    EXPECT_EQ(seen[4].position, 192);
    EXPECT_EQ(seen[5].position, 534);
    EXPECT_EQ(seen[11].position, 538);
    EXPECT_EQ(seen[3].line, 1);
}

TEST_F(LineEvents, RefreshAddsFortyCyclesOncePerLine)
{
    int refreshes = 0;
    int32_t lastLine = CPU.V_Counter;
    int lines = 0;
    while (lines < 20)
    {
        const int32_t before = CPU.Cycles;
        const uint8_t event = CPU.WhichEvent;
        Kq7AddCycles(2);
        if (event == EventWRAMRefresh && CPU.WhichEvent != event)
        {
            refreshes++;
            EXPECT_EQ(CPU.Cycles - before, 42);
        }
        if (CPU.V_Counter != lastLine)
        {
            lastLine = CPU.V_Counter;
            lines++;
            EXPECT_EQ(refreshes, lines);
        }
    }
}

TEST_F(LineEvents, VBlankSetsTheNMIFlagAndRaisesTheNMIOnlyWhenEnabled)
{
    for (const uint8_t enable : {uint8_t{0x00}, uint8_t{0x80}})
    {
        SCOPED_TRACE(enable);
        PowerOn();
        Memory.RegisterShadow[0x4200] = enable;
        while (CPU.V_Counter != 225)
            Kq7AddCycles(4);
        EXPECT_EQ(Memory.RegisterShadow[0x4210], 0x82);
        EXPECT_EQ(CPU.NMILine, enable ? 1 : 0);
        EXPECT_EQ(Timings.NMITriggerPos, enable ? 12 : 0xFFFF);
        while (CPU.V_Counter != 0)
            Kq7AddCycles(4);
        EXPECT_EQ(Memory.RegisterShadow[0x4210], 0x02);
        EXPECT_EQ(CPU.NMILine, 0);
    }
}

// The frame starts on line 1 and V-blank on the line after the screen's last, at either height.
TEST_F(LineEvents, FrameStartAndVBlankLinesFollowTheScreenHeight)
{
    for (const uint16_t height : {uint16_t{224}, uint16_t{239}})
    {
        SCOPED_TRACE(height);
        PowerOn();
        PPU.ScreenHeight = height;
        std::vector<int32_t> starts;
        std::vector<int32_t> vblanks;
        uint32_t frames = VideoState.FramesEmulated;
        // From the reset on line 0 to line 1 of the third frame.
        int32_t line = CPU.V_Counter;
        for (int lines = 0, steps = 0; lines < 2 * 262 + 1 && steps < 1000000; steps++)
        {
            const bool flag = Memory.RegisterShadow[0x4210] & 0x80;
            Kq7AddCycles(4);
            if (CPU.V_Counter != line)
            {
                line = CPU.V_Counter;
                lines++;
            }
            if (VideoState.FramesEmulated != frames)
            {
                frames = VideoState.FramesEmulated;
                starts.push_back(CPU.V_Counter);
            }
            if (!flag && (Memory.RegisterShadow[0x4210] & 0x80))
                vblanks.push_back(CPU.V_Counter);
        }
        EXPECT_EQ(starts, (std::vector<int32_t>{1, 1, 1}));
        EXPECT_EQ(vblanks, (std::vector<int32_t>{height + 1, height + 1}));
    }
}

TEST_F(LineEvents, VBlankReloadsTheOAMAddressWhileTheDisplayIsOn)
{
    struct Case
    {
        uint8_t inidisp;
        uint8_t rotation;
        uint16_t saved;
        uint16_t expectedAddr;
        uint8_t expectedFirst;
    };
    const Case cases[] = {
        {0x0F, 0, 0x0042, 0x0042, 0},
        {0x0F, 1, 0x0042, 0x0042, 0x21},
        {0x8F, 1, 0x0042, 0x0010, 0x05}, // forced blanking: nothing reloaded
    };
    for (const Case& c : cases)
    {
        PowerOn();
        Memory.RegisterShadow[0x2100] = c.inidisp;
        PPU.OAMAddr = 0x0010;
        PPU.FirstSprite = 0x05;
        PPU.SavedOAMAddr = c.saved;
        PPU.OAMPriorityRotation = c.rotation;
        PPU.OAMFlip = 1;
        while (CPU.V_Counter != 225)
            Kq7AddCycles(4);
        EXPECT_EQ(PPU.ForcedBlanking, c.inidisp >> 7);
        EXPECT_EQ(PPU.OAMAddr, c.expectedAddr);
        EXPECT_EQ(PPU.FirstSprite, c.expectedFirst);
        EXPECT_EQ(PPU.OAMFlip, c.inidisp & 0x80 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Interrupts through the main loop.

struct Boundary
{
    int32_t line;
    int32_t cycles;
};
std::vector<Boundary> gBoundaries;
std::vector<Boundary> gMarks;
int gLoopRuns; // rounds of the instruction a case counts

// Jumps to itself and records the instruction boundary it ends on.
void TracedLoopHandler()
{
    Kq7AddCycles(OneCycle);
    Registers.PCw--;
    gBoundaries.push_back({CPU.V_Counter, CPU.Cycles});
}

// The first instruction of the interrupt routine, which then loops at the next byte: records that it ran.
void MarkHandler()
{
    gMarks.push_back({CPU.V_Counter, CPU.Cycles});
    Kq7AddCycles(OneCycle);
    gBoundaries.push_back({CPU.V_Counter, CPU.Cycles});
}

class Interrupts : public Machine
{
protected:
    void SetUp() override
    {
        Machine::SetUp();
        gBoundaries.clear();
        gMarks.clear();
        TestTable[0x80] = TracedLoopHandler;
        TestTable[0x42] = MarkHandler;
        std::fill(Memory.ROMImage, Memory.ROMImage + 0x8000, 0x80);
        // Both routines at $9000 (emulation-mode vectors).
        *LoROMByte(0x009000) = 0x42;
        *LoROMByte(0x009001) = 0x80;
        for (uint32_t vector : {0x00FFFAu, 0x00FFFEu})
        {
            LoROMByte(vector)[0] = 0x00;
            LoROMByte(vector)[1] = 0x90;
        }
    }

    // A fresh machine for one run of a case: powered on, no marks, no rounds counted.
    void StartRun()
    {
        PowerOn();
        gMarks.clear();
        gBoundaries.clear();
        gLoopRuns = 0;
    }
};

TEST_F(Interrupts, NMIAtTheFirstBoundaryAtOrAfterCycle12OfVBlank)
{
    Memory.RegisterShadow[0x4200] = 0x80;
    Kq7RunFrame();
    ASSERT_EQ(gMarks.size(), 1u);
    // The last boundary before the routine ran.
    auto entry = std::find_if(gBoundaries.begin(), gBoundaries.end(),
                              [](const Boundary& b) { return b.line == 225 && b.cycles >= 12; });
    ASSERT_NE(entry, gBoundaries.end());
    ASSERT_NE(entry, gBoundaries.begin());
    const Boundary before = *(entry - 1);
    EXPECT_TRUE(before.line == 224 || before.cycles < 12);
    // The routine's boundary follows that one directly: no other instruction ran between.
    const size_t routine = static_cast<size_t>(entry - gBoundaries.begin()) + 1;
    ASSERT_LT(routine, gBoundaries.size());
    EXPECT_EQ(gMarks[0].line, 225);
    EXPECT_GT(gMarks[0].cycles, entry->cycles);
    EXPECT_EQ(gBoundaries[routine].cycles, gMarks[0].cycles + OneCycle);
}

TEST_F(Interrupts, NoNMIWhenDisabled)
{
    Memory.RegisterShadow[0x4200] = 0x00;
    Kq7RunFrame();
    Kq7RunFrame();
    EXPECT_TRUE(gMarks.empty());
}

TEST_F(Interrupts, IRQEnteredOnlyWithIClear)
{
    for (const uint8_t p : {uint8_t{0x30}, uint8_t{0x34}})
    {
        SCOPED_TRACE(p);
        PowerOn();
        gMarks.clear();
        Registers.P.B.l = p;
        CPU.IRQExternal = 1;
        Kq7RunFrame();
        CPU.IRQExternal = 0;
        EXPECT_EQ(gMarks.size(), (p & 0x04) ? 0u : 1u);
    }
}

TEST_F(Interrupts, IRQWaitsForThePendingCountAndCostsItsFrame)
{
    Timings.IRQPendCount = 2;
    CPU.IRQPending = 2;
    Registers.P.B.l = 0x30;
    CPU.IRQExternal = 1;
    Kq7RunFrame();
    CPU.IRQExternal = 0;
    ASSERT_FALSE(gMarks.empty());
    ASSERT_GE(gBoundaries.size(), 3u);
    // Two instructions ran first; the entry then costs 8 + 6, the pushes 16 + 8 (work RAM), the vector
    // 16 (ROM), and the routine's opcode fetch 8.
    EXPECT_EQ(gMarks[0].cycles, gBoundaries[1].cycles + 14 + 24 + 16 + 8);
    EXPECT_EQ(gBoundaries[2].cycles, gMarks[0].cycles + OneCycle);
}

// A WAI: waits, 12 cycles a pass, until an interrupt signal releases it.
void WaitHandler()
{
    CPU.WaitingForInterrupt = 1;
    Registers.PCw--;
    Kq7AddCycles(12);
}

// Stops the frame at the next boundary.
void EndFrameHandler() { CPU.Flags |= kFlagFrameDone; }

TEST_F(Interrupts, SignalledIRQReleasesAWaitEvenWithISet)
{
    for (const uint8_t p : {uint8_t{0x34}, uint8_t{0x30}})
    {
        SCOPED_TRACE(p);
        PowerOn();
        gMarks.clear();
        TestTable[0xCB] = WaitHandler;
        TestTable[0x01] = EndFrameHandler;
        *LoROMByte(0x008000) = 0xCB;
        *LoROMByte(0x008001) = 0x01;
        *LoROMByte(0x009000) = 0x42;
        Registers.P.B.l = p;
        Kq7RunFrame(); // the wait lasts the whole frame
        EXPECT_EQ(Registers.PCw, 0x8000);
        EXPECT_EQ(CPU.WaitingForInterrupt, 1);
        CPU.IRQExternal = 1;
        Kq7RunFrame();
        CPU.IRQExternal = 0;
        if (p & 0x04)
        {
            // Execution goes on after the WAI, with no interrupt frame pushed.
            EXPECT_TRUE(gMarks.empty());
            EXPECT_EQ(Registers.PCw, 0x8002);
            EXPECT_EQ(Registers.S.W, 0x01FF);
        }
        else
        {
            // The return address pushed is the instruction after the WAI.
            ASSERT_EQ(gMarks.size(), 1u);
            EXPECT_EQ(Memory.WorkRAM[0x1FF], 0x80);
            EXPECT_EQ(Memory.WorkRAM[0x1FE], 0x01);
        }
        EXPECT_EQ(CPU.WaitingForInterrupt, 0);
    }
}

TEST_F(Interrupts, HeldIRQWaitsForItsPositionAcrossTheLineEnd)
{
    struct Case
    {
        int32_t start, heldUntil;
        int32_t enteredLine, enteredAfter; // the boundary it is entered at: the first at or after the position
    };
    // Each instruction costs 8 + 6 cycles; the fixture's first boundary is at the start position.
    const Case cases[] = {
        {100, 0, 0, 100},
        {100, 124, 0, 128},
        {100, 128, 0, 128},
        {1350, 1370, 1, 14}, // rebased with the line: position 6 of the next line
        {1350, 1360, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.heldUntil);
        PowerOn();
        gBoundaries.clear();
        gMarks.clear();
        CPU.V_Counter = 0;
        CPU.Cycles = CPU.PrevCycles = c.start;
        CPU.WhichEvent = EventLineEnd;
        CPU.NextEvent = Timings.H_Max;
        Registers.P.B.l = 0x30;
        CPU.IRQHeldUntil = c.heldUntil;
        CPU.IRQExternal = 1;
        TestTable[0x01] = EndFrameHandler;
        *LoROMByte(0x009001) = 0x01;
        Kq7RunFrame();
        CPU.IRQExternal = 0;
        ASSERT_EQ(gMarks.size(), 1u);
        // The routine's first instruction ran after the entry from the last boundary before it.
        const Boundary last = gBoundaries.size() > 1 ? gBoundaries[gBoundaries.size() - 2] : Boundary{0, c.start};
        EXPECT_EQ(last.line, c.enteredLine);
        EXPECT_EQ(last.cycles, c.enteredAfter);
    }
}

TEST_F(Interrupts, NMIAndIRQAtOneBoundary)
{
    // The NMI is entered; its entry sets I, so the IRQ signal of the same boundary is consumed without an
    // interrupt frame. A timer flag that stays set signals again later.
    Memory.RegisterShadow[0x4200] = 0x80;
    CPU.NMILine = 1;
    Timings.NMITriggerPos = 0;
    CPU.IRQTransition = 1;
    Registers.P.B.l = 0x30;
    TestTable[0x01] = EndFrameHandler;
    *LoROMByte(0x009000) = 0x01;
    Kq7RunFrame();
    EXPECT_EQ(CPU.NMILine, 0);
    EXPECT_EQ(CPU.IRQTransition, 0);
    EXPECT_EQ(Timings.NMITriggerPos, 0xFFFF);
    EXPECT_EQ(Registers.S.W, 0x01FC); // one frame of three bytes
    EXPECT_EQ(Registers.PCw, 0x9001);
}

// A STP: back onto itself, no time of its own.
void StopHandler()
{
    Registers.PCw--;
    CPU.Flags |= kFlagStopped;
}

TEST_F(Interrupts, StoppedCPUStillEndsFrames)
{
    TestTable[0xDB] = StopHandler;
    *LoROMByte(0x008000) = 0xDB;
    for (int frame = 0; frame < 3; frame++)
    {
        const uint32_t before = CPUInternals.FrameCounter;
        Kq7RunFrame();
        EXPECT_EQ(CPUInternals.FrameCounter, before + 1);
        EXPECT_EQ(Registers.PCw, 0x8000);
        EXPECT_EQ(CPU.V_Counter, 0);
        EXPECT_LT(CPU.Cycles, Timings.H_Max);
    }
    EXPECT_EQ(CPU.Flags & kFlagStopped, kFlagStopped);
    // V-blank still comes: the NMI flag was raised during each frame.
    EXPECT_EQ(Memory.RegisterShadow[0x213F] & 0x80, 0x80);
}

// ---------------------------------------------------------------------------------------------------------
// Interrupt entry: the frame pushed and the vector taken, in both modes.

TEST_F(Interrupts, EntryFrames)
{
    struct Case
    {
        const char* name;
        bool nmi;
        bool native;
        uint16_t s;
        uint16_t vector; // where the routine's address is read
        uint16_t expectedS;
        uint16_t pb;     // at which S offset PB lies, native only
    };
    const Case cases[] = {
        {"IRQ emulation", false, false, 0x01FF, 0xFFFE, 0x01FC, 0},
        {"NMI emulation", true, false, 0x01FF, 0xFFFA, 0x01FC, 0},
        {"NMI emulation, stack wraps in page 1", true, false, 0x0101, 0xFFFA, 0x01FE, 0},
        {"IRQ native", false, true, 0x1FF0, 0xFFEE, 0x1FEC, 0},
        {"NMI native", true, true, 0x1FF0, 0xFFEA, 0x1FEC, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PowerOn();
        LoROMByte(c.vector)[0] = 0x34;
        LoROMByte(c.vector)[1] = 0x92;
        Registers.P.W = c.native ? 0x000B : 0x013B; // D, carry and Z set
        Registers.S.W = c.s;
        Registers.PB = c.native ? 0x12 : 0;
        Registers.PCw = 0x5678;
        CPUInternals.Carry = 1;
        CPUInternals.Zero = 0;
        CPUInternals.Overflow = 1;
        CPUInternals.Negative = 0;
        const int32_t start = CPU.Cycles;
        if (c.nmi)
            Kq7EnterNMI();
        else
            Kq7EnterIRQ();
        const uint8_t packed = c.native ? 0x4B : 0x7B;
        auto stack = [](uint16_t a) { return Memory.WorkRAM[a & 0x1FFF]; };
        if (c.native)
        {
            EXPECT_EQ(stack(c.s), 0x12);
            EXPECT_EQ(stack(c.s - 1), 0x56);
            EXPECT_EQ(stack(c.s - 2), 0x78);
            EXPECT_EQ(stack(c.s - 3), packed);
        }
        else
        {
            // PC high, PC low and P, each a byte lower within page 1.
            EXPECT_EQ(stack(0x0100 | ((c.s) & 0xFF)), 0x56);
            EXPECT_EQ(stack(0x0100 | ((c.s - 1) & 0xFF)), 0x78);
            EXPECT_EQ(stack(0x0100 | ((c.s - 2) & 0xFF)), packed);
        }
        EXPECT_EQ(Registers.S.W, c.expectedS);
        EXPECT_EQ(Registers.FullPC, 0x9234u);
        EXPECT_EQ(CPUInternals.ShiftedPB, 0u);
        EXPECT_EQ(Registers.P.B.l, (packed & 0xF3) | 0x04);
        EXPECT_EQ(Registers.P.W & 0x100, c.native ? 0 : 0x100);
        EXPECT_EQ(OpenBus, 0x92);
        EXPECT_EQ(CPU.Cycles - start, 8 + 6 + (c.native ? 8 : 0) + 16 + 8 + 16);
    }
}

TEST_F(Interrupts, SA1VectorOverride)
{
    struct Case
    {
        bool nmi;
        uint8_t control;
        uint16_t expected;
    };
    const Case cases[] = {
        {true, 0x10, 0xC0DE},  // NMI from $220C/$220D
        {false, 0x40, 0xBEEF}, // IRQ from $220E/$220F
        {true, 0x40, 0x9234},  // the other bit: the cartridge's vector
        {false, 0x10, 0x9234},
    };
    for (const Case& c : cases)
    {
        PowerOn();
        Settings.HasSA1 = 1;
        uint8_t* shadow = Memory.RegisterShadow;
        shadow[0x2209] = c.control;
        shadow[0x220C] = 0xDE;
        shadow[0x220D] = 0xC0;
        shadow[0x220E] = 0xEF;
        shadow[0x220F] = 0xBE;
        for (uint16_t vector : {0xFFFA, 0xFFFE})
        {
            LoROMByte(vector)[0] = 0x34;
            LoROMByte(vector)[1] = 0x92;
        }
        if (c.nmi)
            Kq7EnterNMI();
        else
            Kq7EnterIRQ();
        EXPECT_EQ(Registers.PCw, c.expected);
        EXPECT_EQ(OpenBus, c.expected >> 8);
        Settings.HasSA1 = 0;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The H/V timer, stepped two cycles at a time; a rise is acknowledged as a $4211 read would.

class TimerIRQ : public Machine
{
protected:
    // Steps through the given number of lines and returns (line, cycles after the step) of every rise.
    static std::vector<Boundary> Rises(int lines)
    {
        std::vector<Boundary> rises;
        int seen = 0;
        int32_t line = CPU.V_Counter;
        while (seen < lines)
        {
            Kq7AddCycles(2);
            if (CPU.IRQLine)
            {
                rises.push_back({CPU.V_Counter, CPU.Cycles});
                CPU.IRQLine = 0;
                CPU.IRQTransition = 0;
            }
            if (CPU.V_Counter != line)
            {
                line = CPU.V_Counter;
                seen++;
            }
        }
        return rises;
    }
};

TEST_F(TimerIRQ, HOnlyRisesOncePerLineAtItsPosition)
{
    PPU.HTimerEnabled = 1;
    PPU.HTimerPosition = 700;
    const std::vector<Boundary> rises = Rises(5);
    ASSERT_GE(rises.size(), 5u);
    for (size_t i = 1; i < rises.size(); i++)
    {
        EXPECT_EQ(rises[i].line, rises[i - 1].line + 1);
        EXPECT_GE(rises[i].cycles, 700);
        EXPECT_LT(rises[i].cycles, 702);
    }
}

TEST_F(TimerIRQ, VOnlyRisesAtTheFirstStepOfItsLine)
{
    PPU.VTimerEnabled = 1;
    PPU.VTimerPosition = 100;
    const std::vector<Boundary> rises = Rises(300);
    ASSERT_EQ(rises.size(), 1u);
    // The step that ran past the end of line 99.
    EXPECT_EQ(rises[0].line, 100);
    EXPECT_LT(rises[0].cycles, 2);
}

TEST_F(TimerIRQ, HAndVRiseOncePerFrame)
{
    PPU.HTimerEnabled = 1;
    PPU.VTimerEnabled = 1;
    PPU.HTimerPosition = 300;
    PPU.VTimerPosition = 50;
    const std::vector<Boundary> rises = Rises(300);
    ASSERT_EQ(rises.size(), 1u);
    EXPECT_EQ(rises[0].line, 50);
    EXPECT_GE(rises[0].cycles, 300);
    EXPECT_LT(rises[0].cycles, 302);
}

TEST_F(TimerIRQ, PositionPastTheLineEndIsCaughtByTheCrossingStep)
{
    // A step from 1363 to 1367 crosses the line end before the rebase: position 2 of the next line lies in
    // its window.
    PPU.HTimerEnabled = 1;
    PPU.HTimerPosition = 2;
    while (CPU.WhichEvent != EventLineEnd)
        Kq7AddCycles(1);
    while (CPU.Cycles < 1363)
        Kq7AddCycles(1);
    CPU.IRQLine = 0;
    Kq7AddCycles(4);
    EXPECT_EQ(CPU.IRQLine, 1);
}

TEST_F(TimerIRQ, StepsThatCrossTheLineEnd)
{
    struct Case
    {
        const char* name;
        bool h, v;
        int16_t position, line;
        int32_t from; // the line of the step from cycle 1355 to 1367
        bool rises;
    };
    const Case cases[] = {
        {"H 1358: this line's position", true, false, 1358, 0, 10, true},
        {"H 1358 on its V line", true, true, 1358, 10, 10, true},
        {"H 1358 with the V timer on the next line", true, true, 1358, 11, 10, false},
        {"H 1374 lies past the line's end", true, false, 1374, 0, 10, false},
        {"H 2 on its V line, the next one", true, true, 2, 11, 10, true},
        {"H 2 of line 0 after the frame's last line", true, true, 2, 0, 261, true},
        {"V 0 after the frame's last line", false, true, 0, 0, 261, true},
        {"V 262 is no line", false, true, 0, 262, 261, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PPU.HTimerEnabled = c.h;
        PPU.VTimerEnabled = c.v;
        PPU.HTimerPosition = c.position;
        PPU.VTimerPosition = c.line;
        CPU.V_Counter = c.from;
        CPU.Cycles = CPU.PrevCycles = 1355;
        CPU.WhichEvent = EventLineEnd;
        CPU.NextEvent = Timings.H_Max;
        CPU.IRQLine = 0;
        CPU.IRQLastState = 0;
        Kq7AddCycles(12);
        EXPECT_EQ(CPU.IRQLine, c.rises ? 1 : 0);
    }
}

TEST_F(TimerIRQ, PositionsFollowTheShortLine)
{
    // Dot 337 is cycle 1362 of a line of 1364 cycles and 1358 of the short line of 1360, line 240 of field 1.
    PPU.HTimerEnabled = 1;
    PPU.IRQHBeamPos = 337;
    Kq7UpdateIRQTimerPositions();
    Timings.InterlaceField = 1;
    while (CPU.V_Counter != 238)
        Kq7AddCycles(2);
    CPU.IRQLine = 0;
    const std::vector<Boundary> rises = Rises(4);
    ASSERT_EQ(rises.size(), 4u);
    for (const Boundary& r : rises)
    {
        SCOPED_TRACE(r.line);
        const int32_t position = r.line == 240 ? 1358 : 1362;
        EXPECT_GE(r.cycles, position);
        EXPECT_LT(r.cycles, position + 2);
    }
    EXPECT_EQ(rises[2].line, 240);
}

TEST_F(TimerIRQ, RefreshCanRaiseIt)
{
    PPU.HTimerEnabled = 1;
    PPU.HTimerPosition = 560; // inside the refresh of line 1 (534 + 40)
    while (CPU.V_Counter != 1)
        Kq7AddCycles(2);
    CPU.IRQLine = 0;
    while (CPU.Cycles < 532)
    {
        Kq7AddCycles(2);
        ASSERT_EQ(CPU.IRQLine, 0);
    }
    Kq7AddCycles(2);
    EXPECT_EQ(CPU.Cycles, 534 + 40);
    EXPECT_EQ(CPU.IRQLine, 1);
}

TEST_F(TimerIRQ, HeldFlagAsksAgainAtEveryStep)
{
    PPU.HTimerEnabled = 1;
    PPU.HTimerPosition = 1000;
    CPU.IRQLine = 1;
    CPU.IRQTransition = 0;
    Kq7AddCycles(2);
    EXPECT_EQ(CPU.IRQTransition, 1);
    // With the timers off, the held flag asks nothing.
    PPU.HTimerEnabled = 0;
    CPU.IRQTransition = 0;
    Kq7AddCycles(2);
    EXPECT_EQ(CPU.IRQTransition, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Block crossing: which instructions leave the fast table.

class BlockCrossing : public Machine
{
};

TEST_F(BlockCrossing, Rule)
{
    static uint8_t other[0x1000];
    struct Case
    {
        const char* name;
        uint32_t pc;
        uint8_t length;
        bool crosses;      // FetchPointer is taken again
        bool slow;         // the instruction runs through the slow table
        bool nextHasBase;  // the new FetchPointer is set
    };
    const Case cases[] = {
        {"inside a block", 0x7E0FFC, 3, false, false, true},
        {"ends at the block edge, same buffer", 0x7E0FFD, 3, true, false, true},
        {"one byte at the block end, same buffer", 0x7E0FFF, 1, true, false, true},
        {"last block of the bank", 0x7FF800, 1, false, false, true},
        {"last bytes of the bank", 0x7FFFFE, 2, true, true, true},
        {"ROM, contiguous blocks", 0x008FFE, 3, true, false, true},
        {"work RAM into the PPU area", 0x001FFF, 1, true, true, false},
        {"into a block of another buffer", 0x400FFE, 2, true, true, true},
        {"HiROM bank, contiguous", 0xC00FFF, 4, true, false, true},
    };
    Memory.ReadMap[0x400] = Kq7HostEntry(Memory.VideoRAM, 0x400000);
    Memory.ReadMap[0x401] = Kq7HostEntry(other, 0x401000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Kq7SetProgramCounter(c.pc);
        const uintptr_t before = CPU.FetchPointer;
        ASSERT_NE(before, 0u);
        TestLengths[0x10] = c.length;
        EXPECT_EQ(Kq7CrossesBlock(0x10), c.slow);
        if (!c.crosses)
        {
            EXPECT_EQ(CPU.FetchPointer, before);
        }
        EXPECT_EQ(CPU.FetchPointer != 0, c.nextHasBase);
        if (c.crosses && !c.slow)
        {
            EXPECT_EQ(CPU.FetchPointer, before);
        }
    }
}

// An instruction of three bytes whose operand runs into the next block of the same buffer.
uint32_t gFastRuns;
void ThreeByteHandler()
{
    gFastRuns++;
    EXPECT_EQ(Kq7FetchByte(Registers.PCw + 1), 0xA5);
    Kq7AddCycles(CPU.MemSpeedx2);
    Registers.PCw += 2;
}

TEST_F(BlockCrossing, StraddlingInstructionRunsFromTheFastTable)
{
    gFastRuns = 0;
    TestTable[0x10] = ThreeByteHandler;
    TestLengths[0x10] = 3;
    TestTable[0x01] = EndFrameHandler;
    Memory.WorkRAM[0x10FFE] = 0x10;
    Memory.WorkRAM[0x11000] = 0xA5;
    Memory.WorkRAM[0x11001] = 0x01;
    Kq7SetProgramCounter(0x7F0FFE);
    Kq7RunFrame();
    EXPECT_EQ(gFastRuns, 1u);
    EXPECT_EQ(Registers.FullPC, 0x7F1002u);
}


// A loop on itself run by the real handlers: passing its rounds at once reaches every interrupt, line and
// frame at the same boundary as running them one by one.
// Each mark of a passed run at the line and cycle of the step-by-step run's mark of the same rank.
void ExpectSameMarks(const std::vector<Boundary>& passed, const std::vector<Boundary>& stepped)
{
    for (size_t i = 0; i < passed.size(); i++)
    {
        EXPECT_EQ(passed[i].line, stepped[i].line);
        EXPECT_EQ(passed[i].cycles, stepped[i].cycles);
    }
}

template <uint8_t Op> void CountedHandler()
{
    OpTableE1[Op]();
    gLoopRuns++;
}
template <uint8_t Op> void StepByStepHandler()
{
    OpTableE1[Op]();
    CPU.Flags &= ~kFlagSelfLoop;
    gLoopRuns++;
}

TEST_F(Interrupts, ALoopOnItselfReachesEveryInterruptAsStepByStep)
{
    struct Case
    {
        const char* name;
        uint16_t at;
        std::vector<uint8_t> code;
        bool timers; // the V timer raises an IRQ (I set: not taken)
        bool passes; // its rounds may pass at once
    };
    const Case cases[] = {
        {"JMP", 0x8000, {0x4C, 0x00, 0x80}, false, true},
        {"BRA", 0x8000, {0x80, 0xFE}, false, true},
        {"BNE, Z clear", 0x8000, {0xD0, 0xFE}, false, true},
        {"BRA crossing a page", 0x80FF, {0x80, 0xFE}, false, true},
        {"JMP ending its block", 0x8FFD, {0x4C, 0xFD, 0x8F}, false, true},
        {"JMP across blocks", 0x8FFE, {0x4C, 0xFE, 0x8F}, false, false},
        {"JMP, V timer on", 0x8000, {0x4C, 0x00, 0x80}, true, false},
    };
    // Enough frames for the loop to meet the NMI at many places in its round.
    constexpr int kFrames = 40;
    struct Outcome
    {
        std::vector<Boundary> marks;
        int32_t cycles, line, pc, runs;
        uint8_t openBus;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto run = [this, &c](bool stepByStep) {
            StartRun();
            TestTable[0x4C] = stepByStep ? StepByStepHandler<0x4C> : CountedHandler<0x4C>;
            TestTable[0x80] = stepByStep ? StepByStepHandler<0x80> : CountedHandler<0x80>;
            TestTable[0xD0] = stepByStep ? StepByStepHandler<0xD0> : CountedHandler<0xD0>;
            // The NMI routine at $A000 marks its entry and jumps back into the loop.
            const uint8_t routine[] = {0x42, 0x4C, uint8_t(c.at), uint8_t(c.at >> 8)};
            std::copy(std::begin(routine), std::end(routine), LoROMByte(0x00A000));
            LoROMByte(0x00FFFA)[1] = 0xA0;
            std::copy(c.code.begin(), c.code.end(), LoROMByte(c.at));
            Kq7SetProgramCounter(c.at);
            CPUInternals.Zero = 1;
            Memory.RegisterShadow[0x4200] = 0x80;
            PPU.VTimerEnabled = c.timers;
            PPU.VTimerPosition = 100;
            for (int frame = 0; frame < kFrames; frame++)
                Kq7RunFrame();
            PPU.VTimerEnabled = 0;
            return Outcome{gMarks, CPU.Cycles, CPU.V_Counter, Registers.PCw, gLoopRuns, OpenBus};
        };
        const Outcome passed = run(false);
        const Outcome stepped = run(true);
        ASSERT_EQ(passed.marks.size(), size_t(kFrames));
        ExpectSameMarks(passed.marks, stepped.marks);
        EXPECT_EQ(passed.cycles, stepped.cycles);
        EXPECT_EQ(passed.line, stepped.line);
        EXPECT_EQ(passed.pc, c.at);
        EXPECT_EQ(passed.pc, stepped.pc);
        EXPECT_EQ(passed.openBus, stepped.openBus);
        if (c.passes)
            EXPECT_LT(passed.runs * 4, stepped.runs);
        else
            EXPECT_EQ(passed.runs, stepped.runs);
    }
}

// A poll of the NMI flag, BIT $4210 and a branch back to it, run by the real handlers with a mark after it
// and a jump back: passing its rounds at once leaves the loop, and reaches every interrupt, line and frame,
// at the same boundary as running them one by one. The one-by-one run has the V timer on at a line it never
// reaches, which keeps the rounds from being passed and changes nothing else.
OpHandler CountedPollHandler(uint8_t op)
{
    switch (op)
    {
    case 0x2C: return CountedHandler<0x2C>;
    case 0x10: return CountedHandler<0x10>;
    case 0x70: return CountedHandler<0x70>;
    case 0xD0: return CountedHandler<0xD0>;
    default: return CountedHandler<0xF0>;
    }
}

TEST_F(Interrupts, APollOfTheNMIFlagEndsAsStepByStep)
{
    struct Case
    {
        const char* name;
        uint16_t at;
        uint8_t branch;
        uint8_t a;     // A's low byte, for BIT's Z
        uint8_t nmi;   // $4200: NMI on
        bool timers;   // the V timer raises an IRQ (I set: not taken)
        bool native;   // native mode with a 16-bit A: the BIT reads $4211 too
        bool passes;   // its rounds may pass at once (the uncounted native case has no runs to compare)
    };
    const Case cases[] = {
        {"BPL", 0x8000, 0x10, 0x00, 0x00, false, false, true},
        {"BPL crossing a page", 0x80FD, 0x10, 0x00, 0x00, false, false, true},
        {"BPL, NMI on", 0x8000, 0x10, 0x00, 0x80, false, false, true},
        {"BVS, never left but by the NMI", 0x8000, 0x70, 0x00, 0x80, false, false, true},
        {"BNE, A sees bit 6", 0x8000, 0xD0, 0x40, 0x80, false, false, true},
        {"BEQ until the flag", 0x8000, 0xF0, 0x80, 0x00, false, false, true},
        {"BPL ending its block", 0x8FFB, 0x10, 0x00, 0x00, false, false, true},
        {"BPL across blocks", 0x8FFC, 0x10, 0x00, 0x00, false, false, false},
        {"BPL, V timer on", 0x8000, 0x10, 0x00, 0x00, true, false, false},
        {"BPL, 16-bit A", 0x8000, 0x10, 0x00, 0x80, false, true, false},
    };
    constexpr int kFrames = 12;
    struct Outcome
    {
        std::vector<Boundary> marks;
        int32_t cycles, prevCycles, line, pc, runs;
        uint8_t openBus, negative, overflow, zero, flag;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto run = [this, &c](bool stepByStep) {
            StartRun();
            TestTable[0x2C] = CountedPollHandler(0x2C);
            TestTable[c.branch] = CountedPollHandler(c.branch);
            TestTable[0x4C] = OpTableE1[0x4C];
            TestLengths[0x2C] = TestLengths[0x4C] = 3;
            TestLengths[c.branch] = 2;
            if (c.native) // uncounted
            {
                for (int op : {0x2C, 0x4C, int(c.branch)})
                    TestTable[op] = OpTableM0X1[op];
                Registers.P.W = 0x0014;
            }
            // The loop, then a mark and a jump back into it; the NMI routine at $A000 does the same.
            const uint8_t loop[] = {0x2C, 0x10, 0x42, c.branch, 0xFB, 0x42, 0x4C, uint8_t(c.at), uint8_t(c.at >> 8)};
            std::copy(std::begin(loop), std::end(loop), LoROMByte(c.at));
            const uint8_t routine[] = {0x42, 0x4C, uint8_t(c.at), uint8_t(c.at >> 8)};
            std::copy(std::begin(routine), std::end(routine), LoROMByte(0x00A000));
            LoROMByte(0x00FFFA)[1] = 0xA0;
            LoROMByte(0x00FFEA)[0] = 0x00;
            LoROMByte(0x00FFEA)[1] = 0xA0;
            Kq7SetProgramCounter(c.at);
            Registers.A.B.l = c.a;
            Memory.RegisterShadow[0x4200] = c.nmi;
            PPU.VTimerEnabled = c.timers || stepByStep;
            PPU.VTimerPosition = c.timers ? 100 : 0x1FF;
            for (int frame = 0; frame < kFrames; frame++)
                Kq7RunFrame();
            PPU.VTimerEnabled = 0;
            return Outcome{gMarks,
                           CPU.Cycles,
                           CPU.PrevCycles,
                           CPU.V_Counter,
                           Registers.PCw,
                           gLoopRuns,
                           OpenBus,
                           CPUInternals.Negative,
                           CPUInternals.Overflow,
                           CPUInternals.Zero,
                           Memory.RegisterShadow[0x4210]};
        };
        const Outcome passed = run(false);
        const Outcome stepped = run(true);
        ASSERT_EQ(passed.marks.size(), stepped.marks.size());
        EXPECT_GE(passed.marks.size(), size_t(kFrames - 1));
        ExpectSameMarks(passed.marks, stepped.marks);
        EXPECT_EQ(passed.cycles, stepped.cycles);
        EXPECT_EQ(passed.prevCycles, stepped.prevCycles);
        EXPECT_EQ(passed.line, stepped.line);
        EXPECT_EQ(passed.pc, stepped.pc);
        EXPECT_EQ(passed.openBus, stepped.openBus);
        EXPECT_EQ(passed.negative, stepped.negative);
        EXPECT_EQ(passed.overflow, stepped.overflow);
        EXPECT_EQ(passed.zero, stepped.zero);
        EXPECT_EQ(passed.flag, stepped.flag);
        if (c.passes)
            EXPECT_LT(passed.runs * 4, stepped.runs);
        else
            EXPECT_EQ(passed.runs, stepped.runs);
    }
}

// A WAI in work RAM that nothing can release, or a JMP to itself there, overwritten mid-line by HDMA: passing
// its rounds stops at the first round after the change, as running them one by one does. The one-by-one run
// has the V timer on at a line it never reaches, which keeps the rounds from being passed and changes nothing
// else.
TEST_F(Interrupts, AWaitOverwrittenByHDMAEndsAsStepByStep)
{
    struct Case
    {
        const char* name;
        bool reverse; // B to A from the $2134 product, else A to B through the $2180 port
        int line;     // the line of the second frame whose HDMA writes the new byte
        uint8_t byte;
        bool jump;       // JMP to itself (its operand bytes run as one-byte test instructions), else WAI
        uint16_t offset; // of the byte written, from the instruction's start
    };
    const Case cases[] = {
        {"port, NOP, line 1", false, 1, 0xEA, false, 0},
        {"port, marker, line 37", false, 37, 0x42, false, 0},
        {"port, NOP, line 200", false, 200, 0xEA, false, 0},
        {"B to A, NOP, line 1", true, 1, 0xEA, false, 0},
        {"B to A, marker, line 90", true, 90, 0x42, false, 0},
        {"B to A, NOP, line 224", true, 224, 0xEA, false, 0},
        {"port, WAI again, line 5", false, 5, 0xCB, false, 0}, // the wait goes on
        {"JMP, port, NOP, line 37", false, 37, 0xEA, true, 0},
        {"JMP, B to A, marker, line 90", true, 90, 0x42, true, 0},
        {"JMP, port, WAI, line 200", false, 200, 0xCB, true, 0},
        {"JMP, B to A, to the mark, line 12", true, 12, 0x03, true, 1}, // JMP $0203
    };
    constexpr uint16_t kWait = 0x0200;
    constexpr uint16_t kSpare = 0x0300; // where the reverse transfers before the change go
    // The first frame has no HDMA: the wait lasts all of it.
    constexpr int kFrames = 2;
    struct Outcome
    {
        std::vector<Boundary> marks;
        int32_t cycles, line, pc, runs;
        uint8_t openBus, waiting;
        uint32_t flags;
        std::vector<uint8_t> ram;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto run = [this, &c](bool stepByStep) {
            StartRun();
            TestTable[0xCB] = CountedHandler<0xCB>;
            TestTable[0x4C] = CountedHandler<0x4C>;
            TestLengths[0x4C] = 3;
            TestTable[0xEA] = OpTableE1[0xEA];
            TestTable[0xDB] = OpTableE1[0xDB];
            // WAI or the JMP, then a mark and STP for when it is gone.
            const std::vector<uint8_t> program =
                c.jump ? std::vector<uint8_t>{0x4C, uint8_t(kWait), uint8_t(kWait >> 8), 0x42, 0xDB}
                       : std::vector<uint8_t>{0xCB, 0x42, 0xDB};
            std::copy(program.begin(), program.end(), Memory.WorkRAM + kWait);
            Kq7SetProgramCounter(kWait);

            // Channel 0's table at $00:CFFE: entries of up to 127 lines whose transfer on their first line
            // leaves the instruction alone, then one of a line that writes the new byte. The first entry's
            // indirect address straddles a block edge: its read leaves the low byte on the bus.
            std::vector<uint8_t> table;
            int spares = 0;
            for (int left = c.line; left > 0; left -= 127, spares++)
            {
                table.push_back(uint8_t(std::min(left, 127)));
                if (c.reverse)
                    table.insert(table.end(), {uint8_t(kSpare), uint8_t(kSpare >> 8)});
                else
                    table.push_back(0x00);
            }
            table.push_back(1);
            if (c.reverse)
                table.insert(table.end(), {uint8_t(kWait + c.offset), uint8_t((kWait + c.offset) >> 8)});
            else
                table.push_back(c.byte);
            table.push_back(0);
            std::copy(table.begin(), table.end(), LoROMByte(0x00CFFE));
            SDMAChannel& ch = dma[0];
            ch.ReverseTransfer = c.reverse;
            ch.HDMAIndirectAddressing = c.reverse;
            ch.AAddressFixed = ch.AAddressDecrement = 0;
            ch.TransferMode = 0;
            ch.BAddress = c.reverse ? 0x34 : 0x80;
            ch.ABank = 0x00;
            ch.AAddress = 0xCFFE;
            ch.IndirectBank = 0x7E;
            Kq7ForgetHDMASource(0);
            // The port writes the spare entries' bytes below the written one; the product is the new byte.
            PPU.WRAM = kWait + c.offset - spares;
            PPU.MatrixA = c.byte;
            PPU.MatrixB = 0x0100;
            PPU.Need16x8Mulitply = 1;
            Memory.RegisterShadow[0x420C] = 0x01;

            PPU.VTimerEnabled = stepByStep;
            PPU.VTimerPosition = 0x1FF;
            for (int frame = 0; frame < kFrames; frame++)
                Kq7RunFrame();
            PPU.VTimerEnabled = 0;
            Memory.RegisterShadow[0x420C] = 0;
            return Outcome{gMarks,
                           CPU.Cycles,
                           CPU.V_Counter,
                           Registers.PCw,
                           gLoopRuns,
                           OpenBus,
                           CPU.WaitingForInterrupt,
                           CPU.Flags,
                           std::vector<uint8_t>(Memory.WorkRAM, Memory.WorkRAM + 0x20000)};
        };
        const Outcome passed = run(false);
        const Outcome stepped = run(true);
        EXPECT_EQ(Memory.WorkRAM[kWait + c.offset], c.byte);
        ASSERT_EQ(passed.marks.size(), stepped.marks.size());
        EXPECT_EQ(passed.marks.size(), c.byte == 0xCB ? 0u : c.byte == 0x42 ? 2u : 1u);
        ExpectSameMarks(passed.marks, stepped.marks);
        EXPECT_EQ(passed.cycles, stepped.cycles);
        EXPECT_EQ(passed.line, stepped.line);
        EXPECT_EQ(passed.pc, stepped.pc);
        EXPECT_EQ(passed.openBus, stepped.openBus);
        EXPECT_EQ(passed.waiting, stepped.waiting);
        EXPECT_EQ(passed.flags, stepped.flags);
        EXPECT_TRUE(passed.ram == stepped.ram);
        EXPECT_LT(passed.runs * 4, stepped.runs);
    }
}

} // namespace
} // namespace machine_test
