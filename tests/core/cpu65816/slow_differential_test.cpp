// The slow table against the fast tables: every opcode that has a slow handler of its own runs from the same
// machine state once through the current fast table and once through the slow table, in emulation mode and
// in the four native widths, over states with the stack, direct page, program counter and operands at their
// edges; the registers, flags, open bus, cycles, fetch state, current tables and memory must come out the
// same, apart from the differences that the slow table has by design (listed below).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/cpu65816/machine.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"

namespace
{

// Memory holds only these bytes, so that every bank that a pointer, an operand or a bank register names is
// one of them or the one after it; only those banks are mapped.
constexpr uint8_t kBankBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
constexpr uint8_t kBanks[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFF};
constexpr size_t kBankCount = sizeof kBanks;
// Code runs in banks whose every address has one access time.
constexpr uint8_t kCodeBanks[] = {0x7F, 0xFF};

constexpr unsigned kStatesPerCase = 6;

struct Start
{
    unsigned table; // 0 emulation; native 1 M1X1, 2 M1X0, 3 M0X0, 4 M0X1
    uint16_t a, x, y, s, d, pc;
    uint8_t db, pb, flags, openBus;
    uint8_t operand[3];
};

struct Outcome
{
    uint16_t a, x, y, s, d, pc, p;
    uint8_t db, pb, openBus, waiting;
    int32_t cycles, memSpeed;
    uintptr_t fetchPointer;
    uint32_t shiftedDB, shiftedPB;
    const OpHandler* table;
    const uint8_t* lengths;
};

const char* const kTableNames[] = {"E1", "M1X1", "M1X0", "M0X0", "M0X1"};

class Differential : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = SSettings{};
        PPU.HTimerEnabled = PPU.VTimerEnabled = 0;
        memory_.assign(kBankCount << 16, 0);
        pristine_.resize(memory_.size());
        std::mt19937 rng(0x816);
        for (uint8_t& b : pristine_)
            b = kBankBytes[rng() % sizeof kBankBytes];
        for (uint32_t block = 0; block < kBlockCount; block++)
            Memory.ReadMap[block] = Memory.WriteMap[block] = NoBlock;
        for (size_t i = 0; i < kBankCount; i++)
            for (uint32_t block = 0; block < 16; block++)
            {
                const uint32_t address = static_cast<uint32_t>(kBanks[i]) << 16 | block << kBlockShift;
                Memory.ReadMap[address >> kBlockShift] = Memory.WriteMap[address >> kBlockShift] =
                    Kq7HostEntry(memory_.data() + (i << 16) + (block << kBlockShift), address);
            }
    }

    uint8_t& At(uint32_t address)
    {
        for (size_t i = 0; i < kBankCount; i++)
            if (kBanks[i] == ((address >> 16) & 0xFF))
                return memory_[(i << 16) | (address & 0xFFFF)];
        ADD_FAILURE() << "address outside the mapped banks";
        static uint8_t none;
        return none;
    }

    // Loads the state and memory and runs one instruction as the main loop does, through the current table
    // or the slow table.
    Outcome Run(uint8_t op, const Start& s, bool slow)
    {
        std::memcpy(memory_.data(), pristine_.data(), memory_.size());
        const uint32_t pc = static_cast<uint32_t>(s.pb) << 16;
        At(pc | s.pc) = op;
        for (unsigned i = 0; i < 3; i++)
            At(pc | ((s.pc + 1 + i) & 0xFFFF)) = s.operand[i];

        CPU = SCPU{};
        CPU.NextEvent = INT_MAX;
        CPU.FastROMSpeed = OneCycle;
        constexpr uint16_t kModeBits[] = {0x0130, 0x0030, 0x0020, 0x0000, 0x0010};
        Registers = SRegisters{};
        Registers.P.W = static_cast<uint16_t>(kModeBits[s.table] | (s.flags & 0xCF));
        Registers.A.W = s.a;
        Registers.X.W = s.x;
        Registers.Y.W = s.y;
        if (Registers.P.B.l & 0x10)
            Registers.X.B.h = Registers.Y.B.h = 0;
        Registers.S.W = s.s;
        if (s.table == 0)
            Registers.S.B.h = 0x01;
        Registers.D.W = s.d;
        Registers.DB = s.db;
        CPUInternals = SCPUInternals{};
        CPUInternals.ShiftedDB = static_cast<uint32_t>(s.db) << 16;
        Kq7SetProgramCounter(pc | s.pc);
        Kq7UnpackStatus();
        Kq7SelectOpTable();
        OpenBus = s.openBus;

        const int32_t start = CPU.Cycles;
        const uint8_t fetched = Kq7FetchByte(Registers.PCw);
        Kq7AddCyclesInEvent(CPU.MemSpeed);
        Registers.PCw++;
        (slow ? OpTableSlow : CPUInternals.OpTable)[fetched]();
        Kq7PackStatus();

        Outcome o;
        o.a = Registers.A.W;
        o.x = Registers.X.W;
        o.y = Registers.Y.W;
        o.s = Registers.S.W;
        o.d = Registers.D.W;
        o.pc = Registers.PCw;
        o.p = Registers.P.W;
        o.db = Registers.DB;
        o.pb = Registers.PB;
        o.openBus = OpenBus;
        o.waiting = CPU.WaitingForInterrupt;
        o.cycles = CPU.Cycles - start;
        o.memSpeed = CPU.MemSpeed;
        o.fetchPointer = CPU.FetchPointer;
        o.shiftedDB = CPUInternals.ShiftedDB;
        o.shiftedPB = CPUInternals.ShiftedPB;
        o.table = CPUInternals.OpTable;
        o.lengths = CPUInternals.OpLengths;
        return o;
    }

    std::vector<uint8_t> memory_;
    std::vector<uint8_t> pristine_;
};

// The states of one opcode and table: fields at their edges half of the time, else anything.
class States
{
public:
    explicit States(uint32_t seed) : rng_(seed) {}

    Start Next(uint8_t op, unsigned table)
    {
        Start s{};
        s.table = table;
        s.a = Pick({0x0000, 0x0001, 0x00FF, 0x7FFF, 0x8000, 0x9999, 0xFFFF});
        s.x = Pick({0x0000, 0x0001, 0x00FE, 0x00FF, 0x8000, 0xFFFF});
        s.y = Pick({0x0000, 0x0001, 0x00FE, 0x00FF, 0x8000, 0xFFFF});
        s.s = table == 0 ? static_cast<uint16_t>(0x0100 | (Pick({0x00, 0x01, 0xFE, 0xFF}) & 0xFF))
                         : Pick({0x0000, 0x0001, 0x00FF, 0x0100, 0x01FF, 0xFFFE, 0xFFFF});
        s.d = Pick({0x0000, 0x0001, 0x0100, 0x01FF, 0xFF00, 0xFFF0, 0xFFFF});
        s.pc = Pick({0x0000, 0x0FFE, 0x0FFF, 0x8000, 0xFFFD, 0xFFFE, 0xFFFF});
        s.db = kBankBytes[rng_() % sizeof kBankBytes];
        s.pb = kCodeBanks[rng_() % sizeof kCodeBanks];
        s.flags = static_cast<uint8_t>(rng_());
        s.openBus = static_cast<uint8_t>(rng_());
        for (uint8_t& b : s.operand)
            b = static_cast<uint8_t>(Pick({0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}));
        // Banks named by the operand are among the mapped ones.
        const bool longOperand = (op & 0x0F) == 0x0F || op == 0x22 || op == 0x5C;
        if (longOperand)
            s.operand[2] = kBankBytes[rng_() % sizeof kBankBytes];
        if (op == 0x44 || op == 0x54)
        {
            s.operand[0] = kBankBytes[rng_() % sizeof kBankBytes];
            s.operand[1] = kBankBytes[rng_() % sizeof kBankBytes];
        }
        return s;
    }

private:
    uint16_t Pick(std::initializer_list<uint16_t> edges)
    {
        if (rng_() & 1)
            return edges.begin()[rng_() % edges.size()];
        return static_cast<uint16_t>(rng_());
    }

    std::mt19937 rng_;
};

// The slow table reads the direct-page pointers of (d), (d,x), (d),y and PEI with the wrap of bank 0, where
// the fast handlers continue into bank 1: they differ when the pointer's low byte is at $00:FFFF (in native
// mode; PEI in emulation mode too).
bool PointerAtBankEnd(uint8_t op, const Start& s)
{
    const cpu65816::AM mode = cpu65816::Decode(op).mode;
    const uint8_t d = s.operand[0];
    const bool native = s.table != 0;
    if (op == 0xD4)
        return ((s.d + d) & 0xFFFF) == 0xFFFF;
    if (native && (mode == cpu65816::AM::Ind || mode == cpu65816::AM::IndY))
        return ((s.d + d) & 0xFFFF) == 0xFFFF;
    if (native && mode == cpu65816::AM::IndX)
        return ((s.d + d + s.x) & 0xFFFF) == 0xFFFF;
    return false;
}

std::string Describe(uint8_t op, const Start& s)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "opcode $%02X in %s: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB:PC=%02X:%04X flags=%02X "
                  "operand %02X %02X %02X",
                  op, kTableNames[s.table], s.a, s.x, s.y, s.s, s.d, s.db, s.pb, s.pc, s.flags, s.operand[0],
                  s.operand[1], s.operand[2]);
    return text;
}

TEST_F(Differential, SlowTableDoesWhatTheFastTablesDo)
{
    States states(0x65C816);
    unsigned compared = 0;
    unsigned pointerCases = 0;
    std::vector<uint8_t> afterFast(memory_.size());
    for (unsigned op = 0; op < 256; op++)
    {
        if (OpTableSlow[op] == OpTableE1[op])
            continue; // a handler that every table holds
        for (unsigned table = 0; table < 5; table++)
            for (unsigned n = 0; n < kStatesPerCase; n++)
            {
                const Start s = states.Next(static_cast<uint8_t>(op), table);
                if (PointerAtBankEnd(static_cast<uint8_t>(op), s))
                {
                    pointerCases++;
                    continue;
                }
                SCOPED_TRACE(Describe(static_cast<uint8_t>(op), s));
                const Outcome fast = Run(static_cast<uint8_t>(op), s, false);
                afterFast = memory_;
                Outcome slow = Run(static_cast<uint8_t>(op), s, true);
                compared++;

                // JMP (a,x) and JSR (a,x) take an internal cycle for the indexing in the slow table.
                if (op == 0x7C || op == 0xFC)
                    slow.cycles -= OneCycle;
                // JSL leaves the program bank on the bus in the slow table; the fast table leaves the bus.
                if (op == 0x22)
                {
                    EXPECT_EQ(slow.openBus, s.pb);
                    slow.openBus = fast.openBus;
                }
                // The slow table reads a word operand through the bus, which leaves its low byte on the bus
                // when the word straddles a block edge; JSR a sets nothing on the bus itself.
                if (op == 0x20 && ((s.pc + 1) & 0xFFF) == 0xFFF)
                {
                    EXPECT_EQ(slow.openBus, s.operand[0]);
                    slow.openBus = fast.openBus;
                }

                EXPECT_EQ(slow.a, fast.a);
                EXPECT_EQ(slow.x, fast.x);
                EXPECT_EQ(slow.y, fast.y);
                EXPECT_EQ(slow.s, fast.s);
                EXPECT_EQ(slow.d, fast.d);
                EXPECT_EQ(slow.pc, fast.pc);
                EXPECT_EQ(slow.p, fast.p);
                EXPECT_EQ(slow.db, fast.db);
                EXPECT_EQ(slow.pb, fast.pb);
                EXPECT_EQ(slow.openBus, fast.openBus);
                EXPECT_EQ(slow.waiting, fast.waiting);
                EXPECT_EQ(slow.cycles, fast.cycles);
                EXPECT_EQ(slow.memSpeed, fast.memSpeed);
                EXPECT_EQ(slow.fetchPointer, fast.fetchPointer);
                EXPECT_EQ(slow.shiftedDB, fast.shiftedDB);
                EXPECT_EQ(slow.shiftedPB, fast.shiftedPB);
                EXPECT_EQ(slow.table, fast.table);
                EXPECT_EQ(slow.lengths, fast.lengths);
                if (memory_ != afterFast)
                    for (size_t i = 0; i < memory_.size(); i++)
                        if (memory_[i] != afterFast[i])
                        {
                            const uint32_t bank = kBanks[i >> 16];
                            const uint32_t address = bank << 16 | (i & 0xFFFF);
                            ADD_FAILURE() << "memory differs first at $" << std::hex << address << ": slow "
                                          << unsigned{memory_[i]} << ", fast " << unsigned{afterFast[i]};
                            break;
                        }
                if (HasFailure())
                    return;
            }
    }
    EXPECT_EQ(compared + pointerCases, 235u * 5 * kStatesPerCase);
}

} // namespace
