// BRK, COP and RTI in both modes; WAI and STP, and a small program run through the main loop in every
// register width, with BRK/RTI, an NMI and a WAI released by an IRQ.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/cpu65816/main_cpu.h"
#include "tests/core/cpu65816/cpu_fixture.h"
#include "tests/support/machine_fixture.h"

namespace cpu_test
{
namespace
{

struct InterruptCase
{
    const char* name;
    bool e;
    uint8_t op;
    uint16_t s;
    uint32_t at; // address of the opcode
    std::vector<std::pair<uint32_t, uint8_t>> pushed;
    uint16_t sAfter;
    uint16_t vector;
};

TEST_F(Cpu, SoftwareInterrupts)
{
    const InterruptCase cases[] = {
        {"BRK in emulation mode", true, 0x00, 0x01FF, 0x008000,
         {{0x0001FF, 0x80}, {0x0001FE, 0x02}, {0x0001FD, 0x39}}, 0x01FC, 0xFFFE},
        {"COP in emulation mode", true, 0x02, 0x01FF, 0x008000,
         {{0x0001FF, 0x80}, {0x0001FE, 0x02}, {0x0001FD, 0x39}}, 0x01FC, 0xFFF4},
        {"BRK in emulation mode at S $0100 stays in page 1", true, 0x00, 0x0100, 0x008000,
         {{0x000100, 0x80}, {0x0001FF, 0x02}, {0x0001FE, 0x39}}, 0x01FD, 0xFFFE},
        {"BRK in native mode pushes PB", false, 0x00, 0x01FF, 0x128000,
         {{0x0001FF, 0x12}, {0x0001FE, 0x80}, {0x0001FD, 0x02}, {0x0001FC, 0x39}}, 0x01FB, 0xFFE6},
        {"COP in native mode", false, 0x02, 0x01FF, 0x128000,
         {{0x0001FF, 0x12}, {0x0001FE, 0x80}, {0x0001FD, 0x02}, {0x0001FC, 0x39}}, 0x01FB, 0xFFE4},
        {"BRK in native mode at S $0001 wraps in bank 0", false, 0x00, 0x0001, 0x128000,
         {{0x000001, 0x12}, {0x000000, 0x80}, {0x00FFFF, 0x02}, {0x00FFFE, 0x39}}, 0xFFFD, 0xFFE6},
    };
    for (const InterruptCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, true, true);
        Registers.P.B.l |= 0x08; // D set before, cleared by the interrupt
        Registers.S.W = c.s;
        CPUInternals.Carry = 1;
        for (uint16_t v : {0xFFE4, 0xFFE6, 0xFFF4, 0xFFFE})
            PokeWord(v, static_cast<uint16_t>(0x9000 + (v & 0xFF)));
        Code(c.at, {c.op, 0xEE});
        Step();
        for (const auto& [address, byte] : c.pushed)
        {
            EXPECT_EQ(Peek(address), byte) << "at " << std::hex << address;
        }
        EXPECT_EQ(Registers.S.W, c.sAfter);
        EXPECT_EQ(Registers.FullPC, 0x9000u + (c.vector & 0xFF));
        EXPECT_EQ(Registers.P.B.l & 0x0C, 0x04); // I set, D clear
        EXPECT_EQ(OpenBus, 0x90);
    }
}

TEST_F(Cpu, ReturnFromInterrupt)
{
    // Emulation mode: P from $01FD, PC from $01FE-$01FF; PB stays; M and X set again.
    Mode(true, true, true);
    Registers.S.W = 0x01FC;
    Poke(0x0001FD, {0xC3, 0x34, 0x12});
    Code(0x7E8000, {0x40});
    EXPECT_EQ(Step(), 12 + 8 + 16);
    EXPECT_EQ(Registers.S.W, 0x01FF);
    EXPECT_EQ(Registers.FullPC, 0x7E1234u);
    EXPECT_EQ(Registers.P.W, 0x01F3);
    EXPECT_EQ(CPUInternals.Carry, 1);
    EXPECT_EQ(CPUInternals.Zero, 0);
    EXPECT_EQ(CPUInternals.Overflow, 1);
    EXPECT_EQ(OpenBus, 0x12);
    EXPECT_EQ(CPUInternals.OpTable, OpTableE1);

    // Native mode at S $FFFE: P from $FFFF, PC from $0000-$0001, PB from $0002; X set clears the index high
    // bytes and selects the table.
    SetUp();
    Mode(false, false, false);
    Registers.S.W = 0xFFFE;
    Registers.X.W = 0x1234;
    Poke(0x00FFFF, {0x10});
    Poke(0x000000, {0x78, 0x56, 0x34});
    Code(0x7E8000, {0x40});
    Step();
    EXPECT_EQ(Registers.S.W, 0x0002);
    EXPECT_EQ(Registers.FullPC, 0x345678u);
    EXPECT_EQ(CPUInternals.ShiftedPB, 0x340000u);
    EXPECT_EQ(OpenBus, 0x34);
    EXPECT_EQ(Registers.X.W, 0x0034);
    EXPECT_EQ(CPUInternals.OpTable, OpTableM0X1);
}

TEST_F(Cpu, WaitAndStopHoldTheProgramCounter)
{
    Code(0x7E8000, {0xCB});
    EXPECT_EQ(Step(), 12);
    EXPECT_EQ(Registers.PCw, 0x8000);
    EXPECT_EQ(CPU.WaitingForInterrupt, 1);

    SetUp();
    Code(0x7E8000, {0xDB});
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(Registers.PCw, 0x8000);
    EXPECT_EQ(CPU.Flags & kFlagStopped, kFlagStopped);

    // WDM at $FFFF reads its signature byte and the first byte of the next bank, and steps one byte.
    SetUp();
    OpenBus = 0x5A;
    Code(0x7EFFFF, {0x42});
    Poke(0x7F0000, {0xAA});
    Registers.PCw = 0xFFFF;
    Kq7AddCyclesInEvent(CPU.MemSpeed);
    const int32_t start = CPU.Cycles;
    Registers.PCw++;
    CPUInternals.OpTable[0x42]();
    EXPECT_EQ(CPU.Cycles - start, 16);
    EXPECT_EQ(Registers.PCw, 0x0001);
}

} // namespace
} // namespace cpu_test

namespace machine_test
{
namespace
{

class Program : public Machine
{
protected:
    // Writes code at a bank-0 ROM address of the fixture's map.
    static void Rom(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            *LoROMByte(address++) = b;
    }
    static void RomWord(uint16_t address, uint16_t value)
    {
        Rom(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    static void UseRealTables()
    {
        CPUInternals.OpTable = OpTableE1;
        CPUInternals.OpLengths = OpLengthM1X1;
    }
};

// A program that visits every register width, takes BRK in native and emulation mode, an NMI, and waits
// for an IRQ with I set, run by frames through the main loop.
TEST_F(Program, RunsThroughTheMainLoopInEveryWidth)
{
    Rom(0x8000, {
        0x18, 0xFB,             // CLC; XCE: native, M1X1
        0xC2, 0x30,             // REP #$30: M0X0
        0xA9, 0x34, 0x12,       // LDA #$1234
        0x8D, 0x10, 0x00,       // STA $0010
        0xA2, 0x00, 0x01,       // LDX #$0100
        0xE2, 0x20,             // SEP #$20: M1X0
        0xA9, 0x56,             // LDA #$56
        0x9D, 0x12, 0xFF,       // STA $FF12,X: $0012
        0xE2, 0x10,             // SEP #$10: M1X1
        0xC2, 0x20,             // REP #$20: M0X1
        0xA9, 0xCD, 0xAB,       // LDA #$ABCD
        0x85, 0x14,             // STA $14
        0xE2, 0x30,             // SEP #$30: M1X1
        0xA9, 0x80,             // LDA #$80
        0x8D, 0x00, 0x42,       // STA $4200: NMI on
        0x00, 0x00,             // BRK (native)
        0x38, 0xFB,             // SEC; XCE: emulation
        0x00, 0x00,             // BRK (emulation)
        0xCB,                   // WAI: released by the V-blank NMI
        0x78,                   // SEI
        0xCB,                   // WAI: released by the IRQ
        0xA9, 0x77,             // LDA #$77
        0x85, 0x22,             // STA $22
        0x80, 0xFE,             // BRA *
    });
    Rom(0x9000, {0xEE, 0x20, 0x00, 0x40}); // native BRK: INC $0020; RTI
    Rom(0x9100, {0xEE, 0x21, 0x00, 0x40}); // emulation BRK: INC $0021; RTI
    Rom(0x9300, {0xEE, 0x24, 0x00, 0x9C, 0x00, 0x42, 0x40}); // emulation NMI: INC $0024; STZ $4200; RTI
    RomWord(0xFFE6, 0x9000);
    RomWord(0xFFFE, 0x9100);
    RomWord(0xFFFA, 0x9300);
    PowerOn(0x8000);
    UseRealTables();
    for (uint32_t a = 0x10; a < 0x30; a++)
        Memory.WorkRAM[a] = 0;

    // The IRQ comes from the V timer on a line the frame never reaches: the second WAI holds.
    PPU.VTimerEnabled = 1;
    PPU.VTimerPosition = 400;
    Kq7RunFrame();
    EXPECT_EQ(Memory.WorkRAM[0x10], 0x34);
    EXPECT_EQ(Memory.WorkRAM[0x11], 0x12);
    EXPECT_EQ(Memory.WorkRAM[0x12], 0x56);
    EXPECT_EQ(Memory.WorkRAM[0x14], 0xCD);
    EXPECT_EQ(Memory.WorkRAM[0x15], 0xAB);
    EXPECT_EQ(Memory.WorkRAM[0x20], 1);
    EXPECT_EQ(Memory.WorkRAM[0x21], 1);
    EXPECT_EQ(Memory.WorkRAM[0x22], 0);
    EXPECT_EQ(CPU.WaitingForInterrupt, 1);
    EXPECT_EQ(Registers.S.W, 0x01FF);
    // The V-blank NMI released the first WAI and returned after it.
    EXPECT_EQ(Memory.WorkRAM[0x24], 1);
    EXPECT_EQ(Registers.PCw, 0x802C);

    // Now the IRQ line rises on line 50: with I set it releases the WAI without entering the routine.
    // (The program's writes of $4200 turned the timer off; it is turned on again here.)
    PPU.VTimerEnabled = 1;
    PPU.VTimerPosition = 50;
    Kq7RunFrame();
    EXPECT_EQ(Memory.WorkRAM[0x22], 0x77);
    EXPECT_EQ(CPU.WaitingForInterrupt, 0);
    EXPECT_EQ(Registers.S.W, 0x01FF);
    EXPECT_EQ(Memory.WorkRAM[0x24], 1);
    EXPECT_EQ(Registers.PCw, 0x8031);
    EXPECT_EQ(Registers.P.W & 0x0104, 0x0104);
    EXPECT_EQ(CPUInternals.OpTable, OpTableE1);
}

// An IRQ pending from the start while I is set, and the instructions that change I. The processor polls its
// interrupts before an instruction's last cycle: CLI, SEI, PLP, REP and SEP change I after the poll, so the
// IRQ is entered one instruction after the I is cleared and still right after it is set; RTI restores P
// before the poll. The routine stores X, counted up by the INX that follow the instruction.
TEST_F(Program, IRQAfterTheInstructionsThatChangeI)
{
    struct Case
    {
        const char* name;
        std::initializer_list<uint8_t> code; // at $8000, then eight INX
        uint8_t pulled;                      // the byte PLP and RTI pull at $0100
        uint8_t count;                       // X in the routine; $FF: not entered
        uint8_t pushedI;                     // the I bit of the P it pushed
    };
    const Case cases[] = {
        {"CLI", {0x58}, 0, 1, 0},
        {"PLP", {0x28}, 0x30, 1, 0},
        {"REP #$04", {0xC2, 0x04}, 0, 1, 0},
        {"REP #$00 leaves I set", {0xC2, 0x00}, 0, 0xFF, 0},
        {"RTI", {0x40}, 0x30, 0, 0},
        {"CLI; SEI", {0x58, 0x78}, 0, 0, 0x04},
        {"CLI; INX; SEI", {0x58, 0xE8, 0x78}, 0, 1, 0},
        {"CLI; SEP #$04", {0x58, 0xE2, 0x04}, 0, 0, 0x04},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint16_t at = 0x8000;
        for (uint8_t b : c.code)
            Rom(at++, {b});
        for (int i = 0; i < 8; i++)
            Rom(at++, {0xE8});
        Rom(at, {0x80, 0xFE});
        Rom(0x9000, {0x8E, 0x30, 0x00, 0x80, 0xFE}); // STX $0030; BRA *
        RomWord(0xFFFE, 0x9000);
        PowerOn(0x8000);
        UseRealTables();
        Memory.WorkRAM[0x30] = 0xFF;
        Memory.WorkRAM[0x100] = c.pulled;
        Memory.WorkRAM[0x101] = 0x01; // RTI returns to $8001
        Memory.WorkRAM[0x102] = 0x80;
        CPU.IRQExternal = 1;
        Kq7RunFrame();
        CPU.IRQExternal = 0;
        EXPECT_EQ(Memory.WorkRAM[0x30], c.count);
        if (c.count != 0xFF)
        {
            EXPECT_EQ(Memory.WorkRAM[0x100 | ((Registers.S.W + 1) & 0xFF)] & 0x04, c.pushedI);
        }
    }
}

// STP holds the CPU on its opcode, and frames still end.
TEST_F(Program, StoppedCPUKeepsEndingFrames)
{
    Rom(0x8000, {0xDB});
    PowerOn(0x8000);
    UseRealTables();
    const uint32_t frames = CPUInternals.FrameCounter;
    Kq7RunFrame();
    Kq7RunFrame();
    EXPECT_EQ(CPUInternals.FrameCounter, frames + 2);
    EXPECT_EQ(Registers.PCw, 0x8000);
    EXPECT_EQ(CPU.Flags & kFlagStopped, kFlagStopped);
}

} // namespace
} // namespace machine_test
