// The SA-1's fast tables against the main CPU's: every opcode in the four native widths, from random
// registers and operands, on two flat buses over the same memory contents. Registers, flag bytes and memory
// must come out the same; only the cycle counts and the open-bus byte are each processor's own.
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/chips/sa1.h"
#include "core/chips/sa1_cpu.h"
#include "core/cpu.h"
#include "core/cpu65816/machine.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"

namespace sa1_test
{
namespace
{

// Sixteen banks of memory for each processor: bank b of the bus is bank (b & 15), so that a carry into the
// next bank still reaches other bytes.
constexpr uint32_t kSpace = 16 * 0x10000;

// Each processor owns a full copy, so a store that goes astray on one side leaves the two vectors
// different instead of being shared by both.
struct Flat
{
    std::vector<uint8_t> main = std::vector<uint8_t>(kSpace);
    std::vector<uint8_t> sa1 = std::vector<uint8_t>(kSpace);
};

// The map entry for one 4 KiB block, folded into sixteen banks. Block 0x123 is address 0x123000;
// the masks keep 0x20000 and 0x3000, so it shows offset 0x23000, and banks $02, $12 and $F2 share
// the same bytes.
uintptr_t Entry(std::vector<uint8_t>& space, uint32_t block)
{
    const uint32_t address = block << kBlockShift;
    return Kq7HostEntry(space.data() + (address & 0xF0000) + (address & 0xF000), address);
}

class Differential : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = SSettings{};
        PPU.HTimerEnabled = PPU.VTimerEnabled = 0;
        CPU = SCPU{};
        // Puts the next event out of reach of the few cycles one handler adds, so the comparison
        // sees the instruction alone.
        CPU.NextEvent = INT_MAX;
        CPU.FastROMSpeed = SlowOneCycle;
        SA1 = SSA1{};
        for (uint32_t block = 0; block < kBlockCount; block++)
        {
            // Reads and writes share one entry, so every block is plain writable memory and a load
            // sees what a store left there.
            Memory.ReadMap[block] = Memory.WriteMap[block] = Entry(flat.main, block);
            SA1.ReadMap[block] = SA1.WriteMap[block] = Entry(flat.sa1, block);
        }
        // The fixed seed gives the same memory contents on each run, which keeps a failure
        // repeatable.
        std::mt19937 fill(7);
        for (uint32_t i = 0; i < kSpace; i++)
            flat.main[i] = static_cast<uint8_t>(fill());
        flat.sa1 = flat.main;
    }
    void TearDown() override
    {
        // The maps point into this fixture's vectors, which are freed with it, so they must not
        // outlive the test.
        std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
        std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
        SA1 = SSA1{};
    }
    Flat flat;
};

struct Widths
{
    // The widths must agree with the tables beside them: they set M and X in P, while the tables
    // decide how many bytes a handler moves.
    bool m8, x8;
    const OpHandler* main;
    const OpHandler* sa1;
};

TEST_F(Differential, EveryOpcodeInEveryNativeWidthMatchesTheMainCPU)
{
    const Widths widths[] = {
        {true, true, OpTableM1X1, SA1OpTableM1X1},
        {true, false, OpTableM1X0, SA1OpTableM1X0},
        {false, false, OpTableM0X0, SA1OpTableM0X0},
        {false, true, OpTableM0X1, SA1OpTableM0X1},
    };
    std::mt19937 rng(20240601);
    // Half the values from the edges where addresses and data wrap.
    auto r16 = [&rng] {
        static constexpr uint16_t kEdges[] = {0x0000, 0x0001, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFF00, 0xFFFE, 0xFFFF};
        const uint32_t v = rng();
        // Bit 0 chooses between an edge and a random value. With v = 0x0D the bit is set and 6 % 9
        // picks 0xFF00; with it clear, bits 8 to 23 are the value.
        return (v & 1) ? kEdges[(v >> 1) % 9] : static_cast<uint16_t>(v >> 8);
    };
    // Counts failures over all widths and opcodes. At 20 the trial loop's condition stops any
    // further trial, which bounds the output.
    int failures = 0;
    for (const Widths& w : widths)
        for (unsigned op = 0; op < 256; op++)
            for (int trial = 0; trial < 12 && failures < 20; trial++)
            {
                SRegisters start{};
                start.A.W = r16();
                start.X.W = r16();
                start.Y.W = r16();
                start.S.W = r16();
                // The direct page starts on a page boundary in half the trials.
                start.D.W = static_cast<uint16_t>(r16() & (trial & 1 ? 0xFFFF : 0xFF00));
                start.DB = static_cast<uint8_t>(rng());
                // The mask 0xCF drops random M and X bits before the table's own widths go in. The
                // high byte stays 0, so E is clear, and the decimal flag stays random, so decimal
                // arithmetic is covered too.
                start.P.W = static_cast<uint16_t>((rng() & 0xCF) | (w.m8 ? 0x20 : 0) | (w.x8 ? 0x10 : 0));
                if (w.x8)
                    start.X.B.h = start.Y.B.h = 0;
                // The instruction lies wholly in its 4 KiB block, as the fast tables require.
                const uint32_t pc = static_cast<uint32_t>(rng() & 0xFF0000) | (rng() & 0xF000) | (rng() & 0xFEF);
                // The low two operand bytes come from the edge-weighted generator, so absolute
                // addresses often sit where a page or bank wraps.
                const uint16_t word = r16();
                const uint8_t operands[3] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                             static_cast<uint8_t>(rng())};
                for (std::vector<uint8_t>* space : {&flat.main, &flat.sa1})
                {
                    // Folds the bank as Entry does: pc 0x12F234 is stored at 0x2F234, the byte
                    // that the map shows there.
                    const uint32_t at = (pc & 0xF0000) | (pc & 0xFFFF);
                    (*space)[at] = static_cast<uint8_t>(op);
                    for (uint32_t i = 0; i < 3; i++)
                        (*space)[(at & 0xF0000) | ((at + 1 + i) & 0xFFFF)] = operands[i];
                }

                // P has to be loaded before the unpack, which spreads it into the separate flag
                // bytes that the handlers work on.
                Registers = start;
                Kq7UnpackStatus();
                CPUInternals.ShiftedDB = static_cast<uint32_t>(start.DB) << 16;
                Kq7SetProgramCounter(pc);
                CPUInternals.OpTable = w.main;
                // Handlers expect the program counter just past the opcode, at the first operand
                // byte.
                Registers.PCw++;
                w.main[op]();
                // Gathers the flag bytes back into P, so that P can be compared as well.
                Kq7PackStatus();

                SA1Registers = start;
                cpu65816::UnpackStatus<SA1CPU>();
                SA1.ShiftedDB = static_cast<uint32_t>(start.DB) << 16;
                Kq7SA1SetProgramCounter(pc);
                SA1.OpTable = w.sa1;
                SA1Registers.PCw++;
                w.sa1[op]();
                cpu65816::PackStatus<SA1CPU>();

                const SRegisters& m = Registers;
                const SRegisters& s = SA1Registers;
                // Flag bytes are compared as stored, which is stricter than P alone: two different
                // nonzero Zero bytes give the same Z flag but still fail here.
                const bool same = m.A.W == s.A.W && m.X.W == s.X.W && m.Y.W == s.Y.W && m.S.W == s.S.W &&
                                  m.D.W == s.D.W && m.DB == s.DB && m.P.W == s.P.W && m.FullPC == s.FullPC &&
                                  CPUInternals.Carry == SA1.Carry && CPUInternals.Zero == SA1.Zero &&
                                  CPUInternals.Negative == SA1.Negative && CPUInternals.Overflow == SA1.Overflow &&
                                  CPUInternals.ShiftedDB == SA1.ShiftedDB && CPUInternals.ShiftedPB == SA1.ShiftedPB;
                EXPECT_TRUE(same) << std::hex << "op " << op << " m8 " << w.m8 << " x8 " << w.x8 << ": A " << m.A.W
                                  << "/" << s.A.W << " X " << m.X.W << "/" << s.X.W << " Y " << m.Y.W << "/" << s.Y.W
                                  << " S " << m.S.W << "/" << s.S.W << " D " << m.D.W << "/" << s.D.W << " DB "
                                  << int(m.DB) << "/" << int(s.DB) << " P " << m.P.W << "/" << s.P.W << " PC "
                                  << m.FullPC << "/" << s.FullPC;
                // Comparing the whole 1 MiB catches a store at any address. Memory is not refilled
                // between trials, so later ones run on what earlier ones wrote.
                const bool memory = flat.main == flat.sa1;
                EXPECT_TRUE(memory) << std::hex << "op " << op << " m8 " << w.m8 << " x8 " << w.x8
                                    << ": memory differs";
                if (!same || !memory)
                {
                    failures++;
                    // Copies the main CPU's memory over, so that one wrong store is not reported
                    // again by each trial after it.
                    flat.sa1 = flat.main;
                }
            }
}

} // namespace
} // namespace sa1_test
