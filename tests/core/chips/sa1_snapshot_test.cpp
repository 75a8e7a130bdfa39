// The SA-1's part of a snapshot: the check of a decoded block and the conversion of a version-6 file.
#include <gtest/gtest.h>

#include "core/chips/sa1.h"
#include "core/cart/memmap.h"
#include "tests/core/chips/sa1_fixture.h"

namespace sa1_test
{
namespace
{

using Snapshot = SA1Machine;

TEST_F(Snapshot, ADecodedBlockIsCheckedForItsIndexesAndModes)
{
    struct Case
    {
        const char* name;
        void (*change)(SSA1&);
        bool valid;
    } cases[] = {
        {"as saved", [](SSA1&) {}, true},
        {"seven buffered loads", [](SSA1& s) { s.in_char_dma = 7; }, true},
        {"eight buffered loads", [](SSA1& s) { s.in_char_dma = 8; }, false},
        {"bit position 15", [](SSA1& s) { s.variable_bit_pos = 15; }, true},
        {"bit position 16", [](SSA1& s) { s.variable_bit_pos = 16; }, false},
        {"arithmetic mode 3", [](SSA1& s) { s.arithmetic_op = 3; }, true},
        {"arithmetic mode 4", [](SSA1& s) { s.arithmetic_op = 4; }, false},
        {"arithmetic mode from a negative number", [](SSA1& s) { s.arithmetic_op = 0xFFFFFFFF; }, false},
        {"bitmap format 0", [](SSA1& s) { s.VirtualBitmapFormat = 0; }, true},
        {"bitmap format 2", [](SSA1& s) { s.VirtualBitmapFormat = 2; }, true},
        {"bitmap format 4", [](SSA1& s) { s.VirtualBitmapFormat = 4; }, true},
        {"bitmap format 3", [](SSA1& s) { s.VirtualBitmapFormat = 3; }, false},
        {"bitmap format 8", [](SSA1& s) { s.VirtualBitmapFormat = 8; }, false},
    };
    for (const Case& c : cases)
    {
        SSA1 decoded = SA1;
        decoded.VirtualBitmapFormat = 4;
        c.change(decoded);
        EXPECT_EQ(Kq7SA1SnapshotValid(decoded), c.valid) << c.name;
    }
}

TEST_F(Snapshot, AVersion6FileTakesItsTimerFromTheRegisterFile)
{
    SA1.Cycles = SA1.PrevCycles = 900;
    SA1.TimerIRQLastState = 1;
    SA1.HCounter = SA1.VCounter = SA1.PrevHCounter = 77;
    SA1.MemSpeed = 6;
    SA1.MemSpeedx2 = 12;
    Reg(0x2212) = 0x34;
    Reg(0x2213) = 0x01;
    Reg(0x2214) = 0x0A;
    Reg(0x2215) = 0x00;
    Kq7SA1ConvertVersion6();
    EXPECT_EQ(SA1.Cycles, 0);
    EXPECT_EQ(SA1.PrevCycles, 0);
    EXPECT_EQ(SA1.TimerIRQLastState, 0);
    EXPECT_EQ(SA1.HCounter | SA1.VCounter | SA1.PrevHCounter, 0);
    EXPECT_EQ(SA1.HTimerIRQPos, 0x0134);
    EXPECT_EQ(SA1.VTimerIRQPos, 0x000A);
    EXPECT_EQ(SA1.MemSpeed, 8);
    EXPECT_EQ(SA1.MemSpeedx2, 16);
}

} // namespace
} // namespace sa1_test
