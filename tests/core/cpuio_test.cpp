/*
 * Checks how reads and writes of the CPU-side registers from $4000 to $5FFF act on the emulated
 * machine. Tests drive the handlers through Read and Write, then compare what comes back with the
 * register shadow and with the CPU, PPU, Timings and dma state behind it. That state is global, so
 * a test first places the beam and plants the flags it depends on, and table-driven tests put back
 * what the previous row changed. A few tests also run the clock or a whole DMA transfer, and there
 * the pending event decides what happens along the way.
 */
#include <cstring>

#include "core/cpuio.h"
#include "core/dma.h"
#include "tests/support/machine_fixture.h"

namespace machine_test
{
namespace
{

class CPUArea : public Machine
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the beam position chosen next is the one a test starts
        // with.
        Machine::SetUp();
        AwayFromEvents(100, 200);
    }

    // Puts the beam on a line at a cycle with no line event due for a while.
    static void AwayFromEvents(int32_t line, int32_t cycles)
    {
        CPU.V_Counter = line;
        // Both cycle counters get the same value, so no elapsed time is pending between them.
        CPU.Cycles = CPU.PrevCycles = cycles;
        CPU.WhichEvent = EventWRAMRefresh;
        CPU.NextEvent = 100000;
    }

    static uint8_t Read(uint16_t address) { return Kq7ReadCPUArea(address); }
    // The write handler takes the value before the address; this wrapper turns the order round so
    // that tests read as address, value.
    static void Write(uint16_t address, uint8_t value) { Kq7WriteCPUArea(value, address); }
    static uint8_t* Shadow() { return Memory.RegisterShadow; }

    // Low byte first, then bit 8. Each write can recompute the timer position by itself, so
    // between the two the position belongs to a mix of the old and new dot.
    static void SetHTimer(uint16_t dot)
    {
        Write(0x4207, static_cast<uint8_t>(dot));
        Write(0x4208, static_cast<uint8_t>(dot >> 8));
    }
    static void SetVTimer(uint16_t line)
    {
        Write(0x4209, static_cast<uint8_t>(line));
        Write(0x420A, static_cast<uint8_t>(line >> 8));
    }
};

TEST_F(CPUArea, MultiplyLeavesTheQuotientBytes)
{
    struct Case
    {
        uint8_t a, b;
        uint16_t product;
    };
    const Case cases[] = {{0xFF, 0xFF, 0xFE01}, {0x00, 0x7F, 0x0000}, {0x12, 0x10, 0x0120}, {0x01, 0xFF, 0x00FF}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.a) << " x " << int(c.b));
        // Marker bytes in the quotient registers: a multiplication puts its product in $4216/$4217
        // only, so these must survive it. For example $12 x $10 = $0120 reads back as $20 and $01.
        Shadow()[0x4214] = 0xAB;
        Shadow()[0x4215] = 0xCD;
        Write(0x4202, c.a);
        Write(0x4203, c.b);
        EXPECT_EQ(Read(0x4216), c.product & 0xFF);
        EXPECT_EQ(Read(0x4217), c.product >> 8);
        EXPECT_EQ(Read(0x4214), 0xAB);
        EXPECT_EQ(Read(0x4215), 0xCD);
    }
}

TEST_F(CPUArea, DivideIncludingByZero)
{
    struct Case
    {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t quotient, remainder;
    };
    // Dividing by zero gives quotient $FFFF and leaves the dividend as the remainder. An ordinary
    // row: $1234 / $10 is $0123 with remainder 4.
    const Case cases[] = {
        {0x1234, 0x00, 0xFFFF, 0x1234}, {0x0000, 0x00, 0xFFFF, 0x0000}, {0x1234, 0x10, 0x0123, 0x0004},
        {0xFFFF, 0x01, 0xFFFF, 0x0000}, {0xFFFF, 0xFF, 0x0101, 0x0000}, {0x0005, 0x07, 0x0000, 0x0005},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.dividend << " / " << int(c.divisor));
        Write(0x4204, static_cast<uint8_t>(c.dividend));
        Write(0x4205, static_cast<uint8_t>(c.dividend >> 8));
        // Writing the divisor starts the division, so both dividend bytes have to be in place
        // before it.
        Write(0x4206, c.divisor);
        EXPECT_EQ(Read(0x4214), c.quotient & 0xFF);
        EXPECT_EQ(Read(0x4215), c.quotient >> 8);
        EXPECT_EQ(Read(0x4216), c.remainder & 0xFF);
        EXPECT_EQ(Read(0x4217), c.remainder >> 8);
    }
}

TEST_F(CPUArea, ResultAndStatusRegistersIgnoreWrites)
{
    // Fills the result registers with known values: $1234 / 0 leaves $FFFF and $1234, and the
    // write to $4201 shows up in $4213.
    Write(0x4204, 0x34);
    Write(0x4205, 0x12);
    Write(0x4206, 0x00);
    Write(0x4201, 0x5A);
    uint8_t before[16];
    // The snapshot is taken from the shadow and not through Read, because reading $4210 or $4211
    // clears their flags.
    for (int i = 0; i < 16; i++)
        before[i] = Shadow()[0x4210 + i];
    for (uint16_t a = 0x4210; a <= 0x421F; a++)
        Write(a, 0x99);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(Shadow()[0x4210 + i], before[i]) << std::hex << 0x4210 + i;
    EXPECT_EQ(Read(0x4213), 0x5A);
    EXPECT_EQ(Read(0x4214), 0xFF);
    EXPECT_EQ(Read(0x4216), 0x34);
}

TEST_F(CPUArea, RDNMIReportsTheFlagOnceWithOpenBusBits)
{
    OpenBus = 0xFF;
    Shadow()[0x4210] = 0x82;
    // Bit 7 is the NMI flag and the low nibble comes from the stored byte, while bits 4-6 are open
    // bus: $82 with $70 from the bus gives $F2. The read clears bit 7, so the next one gives $72.
    EXPECT_EQ(Read(0x4210), 0xF2);
    EXPECT_EQ(Read(0x4210), 0x72);
    OpenBus = 0x00;
    EXPECT_EQ(Read(0x4210), 0x02);
}

TEST_F(CPUArea, TIMEUPReportsAndClearsTheTimerFlag)
{
    // Bit 7 is set on the bus too, so the $01 from the second read shows that bit 7 comes from the
    // timer flag alone and only the low seven bits from the bus.
    OpenBus = 0x81;
    CPU.IRQLine = 1;
    CPU.IRQTransition = 1;
    EXPECT_EQ(Read(0x4211), 0x81);
    EXPECT_EQ(CPU.IRQLine, 0);
    EXPECT_EQ(CPU.IRQTransition, 0);
    EXPECT_EQ(Read(0x4211), 0x01);
}

TEST_F(CPUArea, HVBJOYByLineAndCycle)
{
    const int32_t vblank = PPU.ScreenHeight + 1;
    struct Case
    {
        int32_t line, cycles;
        uint8_t expected;
    };
    // Bit 7 is V-blank, bit 6 H-blank (cycle below 4 or from 1096 on) and bit 0 the joypad read,
    // which is busy for the first three V-blank lines. On the first V-blank line at cycle 1200 all
    // three are set: $80 + $40 + $01 = $C1.
    const Case cases[] = {
        {vblank, 600, 0x81},  {vblank + 2, 600, 0x81}, {vblank + 3, 600, 0x80}, {vblank - 1, 600, 0x00},
        {100, 3, 0x40},       {100, 4, 0x00},          {100, 1095, 0x00},       {100, 1096, 0x40},
        {vblank, 1200, 0xC1}, {0, 600, 0x00},          {261, 600, 0x80},
    };
    OpenBus = 0x00;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " cycle " << c.cycles);
        AwayFromEvents(c.line, c.cycles);
        EXPECT_EQ(Read(0x4212), c.expected);
    }
    OpenBus = 0xFF;
    AwayFromEvents(100, 600);
    // No status bit is set at this position, so what remains is bits 1-5 from the bus: $3E.
    EXPECT_EQ(Read(0x4212), 0x3E);
}

TEST_F(CPUArea, NMIEnableInVBlankDependsOnTheUnreadFlag)
{
    const int32_t line = PPU.ScreenHeight + 5;
    struct Case
    {
        const char* name;
        int32_t line;
        uint8_t previous;
        bool readFirst;
        bool raised;
    };
    // Enabling NMI late still raises one if the enable bit goes from 0 to 1 during V-blank while
    // the flag in $4210 is unread. V-blank starts at ScreenHeight + 1, so line ScreenHeight is
    // still too early.
    const Case cases[] = {
        {"in V-blank, flag unread", line, 0x00, false, true},
        {"after $4210 was read", line, 0x00, true, false},
        {"already enabled", line, 0x80, false, false},
        {"before V-blank", PPU.ScreenHeight, 0x00, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AwayFromEvents(c.line, 500);
        Shadow()[0x4200] = c.previous;
        Shadow()[0x4210] = 0x82;
        CPU.NMILine = 0;
        Timings.NMITriggerPos = kNoNMITrigger;
        if (c.readFirst)
            Read(0x4210);
        Write(0x4200, 0x80);
        EXPECT_EQ(CPU.NMILine, c.raised ? 1 : 0);
        // The NMI is due 12 cycles after the write: 500 + 12 = 512.
        EXPECT_EQ(Timings.NMITriggerPos, c.raised ? 512 : kNoNMITrigger);
        EXPECT_EQ(Shadow()[0x4200], 0x80);
    }
}

TEST_F(CPUArea, NMITIMENTimerBits)
{
    struct Case
    {
        uint8_t value;
        uint8_t irqLine;
        uint8_t hEnabled, vEnabled, lineAfter, transitionAfter;
    };
    const Case cases[] = {
        {0x30, 1, 1, 1, 1, 0}, // both on: the flag stays, nothing new is asked
        {0x20, 1, 0, 1, 1, 1}, // V only while the flag is set: asks for an IRQ again
        {0x10, 1, 1, 0, 1, 0},
        {0x00, 1, 0, 0, 0, 0}, // both off: flag and request are dropped
        {0x81, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.value));
        // The IRQ flag and request are set afresh for each row, but the timer enables are not: a
        // row starts with those the row before it left.
        CPU.IRQLine = c.irqLine;
        CPU.IRQTransition = 0;
        Write(0x4200, c.value);
        EXPECT_EQ(PPU.HTimerEnabled, c.hEnabled);
        EXPECT_EQ(PPU.VTimerEnabled, c.vEnabled);
        EXPECT_EQ(CPU.IRQLine, c.lineAfter);
        EXPECT_EQ(CPU.IRQTransition, c.transitionAfter);
    }
}

TEST_F(CPUArea, TimerPositions)
{
    struct Case
    {
        uint16_t dot, line;
        int32_t hMax;
        int16_t h, v;
    };
    const Case cases[] = {
        {0, 10, 1364, 10, 10},     {322, 10, 1364, 1298, 10}, {323, 10, 1364, 1304, 10},
        {327, 10, 1364, 1322, 10}, {339, 20, 1364, 6, 21},    {339, 261, 1364, 6, 0},
        {340, 20, 1364, 1374, 20}, {511, 20, 1364, 2058, 20}, {338, 20, 1360, 2, 21},
        {327, 20, 1360, 1318, 20}, {339, 300, 1364, 6, 301},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dot " << c.dot << " line " << c.line << " H_Max " << c.hMax);
        Timings.H_Max = c.hMax;
        SetHTimer(0x1FF ^ c.dot); // a different value first, so that the real one recomputes
        SetHTimer(c.dot);
        SetVTimer(c.line);
        EXPECT_EQ(PPU.IRQHBeamPos, c.dot);
        EXPECT_EQ(PPU.IRQVBeamPos, c.line);
        EXPECT_EQ(PPU.HTimerPosition, c.h);
        EXPECT_EQ(PPU.VTimerPosition, c.v);
    }
}

TEST_F(CPUArea, TimerPositionHighBitsAndUnchangedWrites)
{
    SetHTimer(0x0FF);
    // Only bit 0 of the high byte counts: $FE leaves bit 8 clear, and the $03 below sets it.
    Write(0x4208, 0xFE);
    EXPECT_EQ(PPU.IRQHBeamPos, 0x0FF);
    Write(0x420A, 0x03);
    EXPECT_EQ(PPU.IRQVBeamPos & 0x100, 0x100);

    // The same 9-bit value again leaves the computed positions alone.
    PPU.HTimerPosition = 1234;
    // Marker positions that no computation here would give; they last only as long as the writes
    // are recognised as unchanged.
    PPU.VTimerPosition = 77;
    Write(0x4207, 0xFF);
    Write(0x4208, 0x00);
    Write(0x420A, 0x01);
    EXPECT_EQ(PPU.HTimerPosition, 1234);
    EXPECT_EQ(PPU.VTimerPosition, 77);
    // A changed low byte recomputes the position. Dot $FE lies before the long dots, so the plain
    // formula holds: 10 + 4 * 254 = 1026.
    Write(0x4207, 0xFE);
    EXPECT_EQ(PPU.HTimerPosition, 10 + 4 * 0xFE);
}

TEST_F(CPUArea, TimerAtDot339FiresAtTheStartOfTheNextLine)
{
    SetHTimer(339);
    SetVTimer(20);
    Write(0x4200, 0x30);
    AwayFromEvents(20, 1000);
    CPU.WhichEvent = EventHDMA;
    CPU.NextEvent = Timings.HDMAStart;
    Shadow()[0x420C] = 0;
    PPU.HDMA = 0;
    CPU.IRQLine = 0;
    // Steps of 2 cycles allow the exact cycle 6 to be checked; the line limit ends the loop if the
    // timer stays silent.
    while (!CPU.IRQLine && CPU.V_Counter < 23)
        Kq7AddCycles(2);
    EXPECT_EQ(CPU.V_Counter, 21);
    EXPECT_EQ(CPU.Cycles, 6);
}

TEST_F(CPUArea, TimerAtDot340NeverFires)
{
    // Dot 340 maps to cycle 1374, which a 1364-cycle line never reaches. With only the H timer on,
    // a reachable dot would match on every line.
    SetHTimer(340);
    Write(0x4200, 0x10);
    AwayFromEvents(20, 0);
    CPU.WhichEvent = EventHDMAInit;
    CPU.NextEvent = Timings.HDMAInit;
    CPU.IRQLine = 0;
    while (CPU.V_Counter < 24)
        Kq7AddCycles(6);
    EXPECT_EQ(CPU.IRQLine, 0);
}

TEST_F(CPUArea, WRIOLatchesTheCountersOnAFallingBit7)
{
    struct Case
    {
        int32_t cycles, hMax;
        uint16_t dot;
    };
    // The latched dot is the cycle divided by 4, after taking off the extra cycles of the long
    // dots: 1300 gives (1300 - 2) / 4 = 324 on a 1364-cycle line, but 325 on a 1360-cycle line.
    const Case cases[] = {{200, 1364, 50}, {1291, 1364, 322}, {1300, 1364, 324},
                          {1320, 1364, 329}, {1300, 1360, 325}, {3, 1364, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cycle " << c.cycles << " H_Max " << c.hMax);
        Timings.H_Max = c.hMax;
        PPU.HVBeamCounterLatched = 0;
        Shadow()[0x213F] = 0;
        AwayFromEvents(30, 100);
        Write(0x4201, 0x80);
        EXPECT_EQ(PPU.HVBeamCounterLatched, 0);
        AwayFromEvents(40, c.cycles);
        Write(0x4201, 0x00);
        EXPECT_EQ(PPU.HVBeamCounterLatched, 1);
        EXPECT_EQ(PPU.VBeamPosLatched, 40);
        EXPECT_EQ(PPU.HBeamPosLatched, c.dot);
        // Bit 6 of $213F reports that the counters were latched.
        EXPECT_EQ(Shadow()[0x213F], 0x40);
        EXPECT_EQ(Read(0x4213), 0x00);
        EXPECT_EQ(Shadow()[0x4201], 0x00);
    }

    // $80 twice: no falling edge, nothing latched.
    Timings.H_Max = 1364;
    PPU.HVBeamCounterLatched = 0;
    Shadow()[0x213F] = 0;
    Write(0x4201, 0x80);
    Write(0x4201, 0x80);
    EXPECT_EQ(PPU.HVBeamCounterLatched, 0);
    EXPECT_EQ(Shadow()[0x213F], 0);
}

TEST_F(CPUArea, WRIOAndAPendingGunLatch)
{
    struct Case
    {
        const char* name;
        uint8_t previous, value;
        uint16_t gunH, gunV;
        bool latched;
        uint16_t h, v;
        uint16_t gunVAfter;
    };
    // The beam is on line 50 at cycle 400 (dot 100).
    const Case cases[] = {
        {"passed, bit 7 set", 0x00, 0x80, 80, 50, true, 80, 50, 1000},
        {"passed on an earlier line", 0x80, 0x80, 200, 49, true, 200, 49, 1000},
        {"passed, bit 7 clear", 0x00, 0x00, 80, 50, false, 0, 0, 1000},
        {"not yet reached", 0x00, 0x80, 120, 50, false, 0, 0, 50},
        {"falling edge wins", 0x80, 0x00, 80, 50, true, 100, 50, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AwayFromEvents(50, 400);
        // Planted directly, since setting it through $4201 would already run the latch logic under
        // test.
        Shadow()[0x4213] = c.previous;
        PPU.HVBeamCounterLatched = 0;
        PPU.HBeamPosLatched = PPU.VBeamPosLatched = 0;
        PPU.GunHLatch = c.gunH;
        PPU.GunVLatch = c.gunV;
        Write(0x4201, c.value);
        EXPECT_EQ(PPU.HVBeamCounterLatched, c.latched ? 1 : 0);
        EXPECT_EQ(PPU.HBeamPosLatched, c.h);
        EXPECT_EQ(PPU.VBeamPosLatched, c.v);
        EXPECT_EQ(PPU.GunVLatch, c.gunVAfter);
    }
}

TEST_F(CPUArea, MEMSELChangesTheFastROMSpeed)
{
    Write(0x420D, 0x01);
    EXPECT_EQ(CPU.FastROMSpeed, 6);
    EXPECT_EQ(CPU.MemSpeed, 8); // the fetch speed follows at the next jump
    // Only bit 0 selects the speed, so the extra bit 1 changes nothing.
    Write(0x420D, 0x03);
    EXPECT_EQ(CPU.FastROMSpeed, 6);
    Write(0x420D, 0x00);
    EXPECT_EQ(CPU.FastROMSpeed, 8);
    EXPECT_EQ(Shadow()[0x420D], 0x00);
}

TEST_F(CPUArea, SerialPortsAndOpenBusReads)
{
    OpenBus = 0xA7;
    // The two lowest bits belong to the controller and are masked out. The rest is open bus,
    // except that $4017 reads bits 2-4 as ones: $A4 with $1C gives $BC.
    EXPECT_EQ(Read(0x4016) & 0xFC, 0xA4);
    EXPECT_EQ(Read(0x4017) & 0xFC, 0xBC);
    for (const uint16_t a : {0x4000, 0x41FF, 0x4200, 0x420B, 0x420F, 0x4220, 0x42FF, 0x4380, 0x47FF, 0x4800, 0x5FFF})
        EXPECT_EQ(Read(a), 0xA7) << std::hex << a;

    Write(0x4017, 0x12);
    EXPECT_EQ(Shadow()[0x4017], 0x00);
    Write(0x4100, 0x34);
    EXPECT_EQ(Shadow()[0x4100], 0x34);
}

TEST_F(CPUArea, SDD1RegisterWindow)
{
    // The write is stored even without the chip. HasSDD1 only decides whether reads return the
    // stored byte or open bus, and $4808 lies past the window either way.
    Write(0x4801, 0x44);
    OpenBus = 0x11;
    EXPECT_EQ(Read(0x4801), 0x11);
    Settings.HasSDD1 = 1;
    EXPECT_EQ(Read(0x4801), 0x44);
    EXPECT_EQ(Read(0x4808), 0x11);
}

TEST_F(CPUArea, ChannelRegistersReadBack)
{
    const uint8_t shadowBefore = Shadow()[0x4302];
    for (uint32_t n = 0; n < 8; n++)
    {
        SCOPED_TRACE(n);
        const uint16_t base = static_cast<uint16_t>(0x4300 + 16 * n);
        const uint8_t values[12] = {0xFF, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x7F, 0xBC, 0x9A, 0x85, 0x3C};
        // Adding n gives each channel its own bytes, so a write landing in the wrong channel shows
        // up. The low address bytes do not carry, which makes each 16-bit value grow by $101 per
        // channel.
        for (int r = 0; r < 12; r++)
            Write(base + r, static_cast<uint8_t>(values[r] + n));
        // $43xB and $43xF are one and the same byte, so this replaces the $3C written to $43xB.
        Write(base + 0xF, 0x99);
        for (int r = 0; r < 10; r++)
            EXPECT_EQ(Read(base + r), static_cast<uint8_t>(values[r] + n)) << r;
        EXPECT_EQ(Read(base + 0xF), 0x99);
        EXPECT_EQ(Read(base + 0xB), 0x99);
        EXPECT_EQ(dma[n].AAddress, 0x1234 + 0x101 * n);
        EXPECT_EQ(dma[n].DMACount_Or_HDMAIndirectAddress, 0x5678 + 0x101 * n);
        EXPECT_EQ(dma[n].Address, 0x9ABC + 0x101 * n);
    }
    // Channel 0 got $FF as its control byte, so each field decoded from it must have all its bits
    // set.
    EXPECT_EQ(dma[0].ReverseTransfer, 1);
    EXPECT_EQ(dma[0].HDMAIndirectAddressing, 1);
    EXPECT_EQ(dma[0].AAddressDecrement, 1);
    EXPECT_EQ(dma[0].AAddressFixed, 1);
    EXPECT_EQ(dma[0].TransferMode, 7);
    // Values in the channel record are not in the shadow; $43xC-$43xE are only there.
    EXPECT_EQ(Shadow()[0x4302], shadowBefore);
    Write(0x430C, 0x66);
    OpenBus = 0x21;
    EXPECT_EQ(Read(0x430C), 0x21);
    EXPECT_EQ(Shadow()[0x430C], 0x66);
}

TEST_F(CPUArea, LineCountRegister)
{
    struct Case
    {
        uint8_t value;
        uint8_t lineCount, repeat;
    };
    // The low seven bits are the count, with 0 meaning 128. Repeat is bit 7 inverted for a nonzero
    // count but bit 7 as it stands for zero, and reading has to undo both: 5 with Repeat 1 gives
    // $05, 128 with Repeat 1 gives $80.
    const Case cases[] = {{0x00, 128, 0}, {0x80, 128, 1}, {0x05, 5, 1}, {0x85, 5, 0}, {0x7F, 127, 1}, {0xFF, 127, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.value));
        Write(0x432A, c.value);
        EXPECT_EQ(dma[2].LineCount, c.lineCount);
        EXPECT_EQ(dma[2].Repeat, c.repeat);
        EXPECT_EQ(Read(0x432A), c.value);
    }
}

TEST_F(CPUArea, ChannelRegistersAreClosedDuringATransfer)
{
    Write(0x4311, 0x22);
    const uint8_t kept = Shadow()[0x431C];
    // While this is set, channel registers and $420C drop writes, and channel reads return open
    // bus.
    CPU.InDMAorHDMA = 1;
    OpenBus = 0x5C;
    Write(0x4311, 0x33);
    Write(0x431C, 0x33);
    EXPECT_EQ(Read(0x4311), 0x5C);
    Write(0x420C, 0x0F);
    CPU.InDMAorHDMA = 0;
    EXPECT_EQ(Read(0x4311), 0x22);
    EXPECT_EQ(Shadow()[0x431C], kept);
    EXPECT_EQ(Shadow()[0x420C], 0x00);
    EXPECT_EQ(PPU.HDMA, 0x00);
}

TEST_F(CPUArea, HDMAENDoesNotRestartAnEndedChannel)
{
    PPU.HDMAEnded = 0x05;
    Write(0x420C, 0x0F);
    // Channels 0 and 2 have ended, so $0F without $05 leaves $0A active, while the shadow keeps
    // the byte as written.
    EXPECT_EQ(PPU.HDMA, 0x0A);
    EXPECT_EQ(Shadow()[0x420C], 0x0F);
}

TEST_F(CPUArea, MDMAENCosts)
{
    // Channel 0: 3 bytes and channel 2: 5 bytes of ROM to a plain register.
    for (const uint32_t n : {0u, 2u})
    {
        dma[n] = SDMAChannel{};
        dma[n].BAddress = 0xF0;
        dma[n].ABank = 0xC0;
        dma[n].DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(n + 3);
    }
    const int32_t before = CPU.Cycles;
    Write(0x420B, 0x00);
    EXPECT_EQ(CPU.Cycles, before);
    Write(0x420B, 0x05);
    // One start cost of 18 cycles, then 8 per channel and 8 per byte: 18 + 32 + 48 = 98. Writing
    // zero costs nothing.
    EXPECT_EQ(CPU.Cycles - before, 18 + (8 + 8 * 3) + (8 + 8 * 5));
    EXPECT_EQ(dma[0].DMACount_Or_HDMAIndirectAddress, 0);
    EXPECT_EQ(dma[2].DMACount_Or_HDMAIndirectAddress, 0);
    EXPECT_EQ(Shadow()[0x420B], 0x05);
}

TEST_F(CPUArea, MDMAENSkipsAChannelWhoseHDMARanDuringAnEarlierTransfer)
{
    struct Case
    {
        uint8_t hdmaMask; // the channels of the HDMA line that falls inside channel 0's transfer
        uint16_t countLeft0, countLeft1;
    };
    // Channel 0 moves 1000 bytes from cycle 1000 of line 10: the HDMA event at 1106 falls inside its 13th
    // byte. Channel 1 would move 9 bytes after it.
    const Case cases[] = {
        {0x02, 0, 9},          // channel 1's HDMA ran: its DMA does not start
        {0x04, 0, 0},          // another channel's HDMA: channel 1 runs
        {0x01, 1000 - 13, 0},  // channel 0 cut short by its own HDMA: channel 1 runs
        {0x03, 1000 - 13, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.hdmaMask));
        // The 18 start cycles lead to cycle 1000 and the channel's own 8 to 1008. The 13th byte
        // then spans 1104 to 1112, around the event at 1106, so 1000 - 13 bytes are left if the
        // channel is cut short.
        AwayFromEvents(10, 1000 - 18);
        CPU.WhichEvent = EventHDMA;
        CPU.NextEvent = Timings.HDMAStart;
        PPU.HDMA = c.hdmaMask;
        for (uint32_t n = 0; n < 8; n++)
        {
            dma[n] = SDMAChannel{};
            dma[n].BAddress = 0xF0;
            dma[n].ABank = 0xC0;
            // 1000 bytes take about 8000 cycles, nearly six lines, so a count of 100 does not run
            // out during the transfer.
            dma[n].LineCount = 100;
        }
        dma[0].DMACount_Or_HDMAIndirectAddress = 1000;
        dma[1].AAddress = 0x1234;
        dma[1].DMACount_Or_HDMAIndirectAddress = 9;
        Write(0x420B, 0x03);
        EXPECT_EQ(dma[0].DMACount_Or_HDMAIndirectAddress, c.countLeft0);
        EXPECT_EQ(dma[1].DMACount_Or_HDMAIndirectAddress, c.countLeft1);
        // A skipped channel keeps its address $1234; one that ran has moved on by 9 to $123D.
        EXPECT_EQ(dma[1].AAddress, 0x1234 + 9 - c.countLeft1);
        PPU.HDMA = 0;
    }
    // In a later write the channel runs again.
    AwayFromEvents(20, 200);
    // The last row left channel 1 with its 9 bytes unsent, so reaching zero here shows that the
    // skip held for that one write only.
    Write(0x420B, 0x02);
    EXPECT_EQ(dma[1].DMACount_Or_HDMAIndirectAddress, 0);
}

TEST_F(CPUArea, MDMAENWrittenByATransferIsIgnored)
{
    // Channel 0 copies one B-bus byte onto $420B; the byte names channel 1, which must not start.
    dma[0] = SDMAChannel{};
    dma[0].ReverseTransfer = 1;
    dma[0].AAddressFixed = 1;
    dma[0].BAddress = 0xF0;
    dma[0].ABank = 0x00;
    dma[0].AAddress = 0x420B;
    dma[0].DMACount_Or_HDMAIndirectAddress = 1;
    dma[1] = SDMAChannel{};
    dma[1].BAddress = 0xF0;
    dma[1].ABank = 0xC0;
    dma[1].DMACount_Or_HDMAIndirectAddress = 9;
    // Nothing drives the B-bus register read here, so the byte transferred is this open bus value,
    // $02.
    OpenBus = 0x02;
    Write(0x420B, 0x01);
    EXPECT_EQ(dma[1].DMACount_Or_HDMAIndirectAddress, 9);
    // The shadow still holds the CPU's own $01: the transfer's write did not get that far either.
    EXPECT_EQ(Shadow()[0x420B], 0x01);
}

} // namespace
} // namespace machine_test
