#include <algorithm>
#include <vector>

#include "core/dma.h"
#include "tests/core/machine_fixture.h"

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
    // The render event of line 0 passed during the vector read; the refresh comes next, at 538.
    EXPECT_EQ(CPU.WhichEvent, EventWRAMRefresh);
    EXPECT_EQ(CPU.NextEvent, 538);
    while (CPU.Cycles < 537)
        Kq7AddCycles(1);
    EXPECT_EQ(CPU.Cycles, 537);
    Kq7AddCycles(1);
    EXPECT_EQ(CPU.Cycles, 538 + 40);
    EXPECT_EQ(CPU.WhichEvent, EventHBlankStart);
}

} // namespace
} // namespace machine_test
