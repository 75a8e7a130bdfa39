// Addressing modes: effective addresses, wraps, internal cycles and the page-crossing rule, in native and
// emulation mode, checked by where the operand comes from and by the cycles after the opcode fetch.
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/core/cpu65816/cpu_fixture.h"

namespace cpu_test
{
namespace
{

// Code sits at $7E:8000 and every access in these cases takes 8 master cycles, an internal cycle 6.
constexpr uint32_t kCode = 0x7E8000;

// A row holds a whole starting state and the outcome of running its code. Where a wrong wrap would
// land on another address, some rows also place a different byte there, so the mistake shows up as
// a wrong value.
struct ModeCase
{
    const char* name;
    // Passed straight to Mode: emulation, 8-bit accumulator, 8-bit index. Rows with e set also set
    // m8 and x8, because the 65816 has no 16-bit widths in emulation mode.
    bool e, m8, x8;
    // s matters only to the two stack-relative rows, which use $01F0; the others carry $1FF as a
    // filler.
    uint16_t d, x, y, s;
    uint8_t db;
    // Usually one instruction. The AND rows put LDA #$FFFF first, so that the AND leaves its
    // operand unchanged in A and the result shows which bytes were read.
    std::vector<uint8_t> code;
    // Pairs of 24-bit address and byte, written before the run. With $CD at $7E:FFFF, $AB at
    // $7F:0000 and $11 at $7E:0000, a read that stays in the bank gives $11CD instead of $ABCD.
    std::vector<std::pair<uint32_t, uint8_t>> memory;
    char target; // 'A', 'X' or 'Y': the register loaded; 'C': a compare that found its operand equal
    // Compared with all 16 bits of the register, so an 8-bit row also requires the high byte to be
    // 0. Compare rows put 0 here and do not use it.
    uint16_t value;
    // Written as a sum in bus order, without the opcode fetch. In the first row, 8 + 6 + 8 is the
    // operand byte, the index cycle and the data byte.
    int32_t cycles;
    // The last byte moved on the bus; for a 16-bit read that is the high byte. The type is int so
    // that -1 stays distinct from all 256 byte values.
    int openBus; // -1: not checked
};

// Direct-page wrapping depends on both the mode and the low byte of D. $0100 + $F0 + $20 gives
// $0210 in native mode but $0110 in emulation mode with DL 0. The (d,x) pointer differs: with D
// $011A, d $F7 and X $EE it starts at $02FF, and its high byte comes from $0200 although DL is not
// 0; the $56 at $0300 would expose a plain increment. Indexed loads pay 6 cycles on a page
// crossing, as in $10F8 + $10 = $1108, or whenever the index is 16-bit.
const ModeCase kCases[] = {
    {"d,x native: D $0100 + d $F0 + X $20 is $0210", false, true, true, 0x0100, 0x20, 0, 0x1FF, 0,
     {0xB5, 0xF0}, {{0x000210, 0xAB}}, 'A', 0xAB, 8 + 6 + 8, 0xAB},
    {"d,x emulation, DL 0: wraps within the page to $0110", true, true, true, 0x0100, 0x20, 0, 0x1FF, 0,
     {0xB5, 0xF0}, {{0x000110, 0xAB}}, 'A', 0xAB, 8 + 6 + 8, 0xAB},
    {"d,x emulation, DL not 0: no page wrap, two internal cycles", true, true, true, 0x0101, 0x20, 0, 0x1FF, 0,
     {0xB5, 0xF0}, {{0x000211, 0xAB}}, 'A', 0xAB, 8 + 6 + 6 + 8, 0xAB},
    {"(d) emulation, DL 0: pointer $02FF/$0200", true, true, true, 0x0200, 0, 0, 0x1FF, 0,
     {0xB2, 0xFF}, {{0x0002FF, 0x34}, {0x000200, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 8 + 8 + 8, 0xAB},
    {"(d) native: pointer $02FF/$0300", false, true, true, 0x0200, 0, 0, 0x1FF, 0,
     {0xB2, 0xFF}, {{0x0002FF, 0x34}, {0x000300, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 16 + 8, 0xAB},
    {"(d) emulation, DL not 0: pointer $02FF/$0300", true, true, true, 0x0201, 0, 0, 0x1FF, 0,
     {0xB2, 0xFE}, {{0x0002FF, 0x34}, {0x000300, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 6 + 16 + 8, 0xAB},
    {"16-bit d at $FFFF: high byte from $00:0000", false, false, false, 0xFF00, 0, 0, 0x1FF, 0,
     {0xA5, 0xFF}, {{0x00FFFF, 0xCD}, {0x000000, 0xAB}}, 'A', 0xABCD, 8 + 8 + 8, 0xAB},
    {"(d) at $FFFF: pointer high byte from $01:0000", false, true, true, 0xFF00, 0, 0, 0x1FF, 0,
     {0xB2, 0xFF}, {{0x00FFFF, 0x34}, {0x010000, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 8 + 8 + 8, 0xAB},
    {"[d] at $FFFF: pointer high byte $01:0000, bank $01:0001", false, true, true, 0xFF00, 0, 0, 0x1FF, 0,
     {0xA7, 0xFF}, {{0x00FFFF, 0x34}, {0x010000, 0x12}, {0x010001, 0x7F}, {0x7F1234, 0xAB}}, 'A', 0xAB,
     8 + 16 + 8 + 8, 0xAB},
    {"a,x carries into the next bank; the crossing costs a cycle", false, true, true, 0, 0x01, 0, 0x1FF, 0x7E,
     {0xBD, 0xFF, 0xFF}, {{0x7F0000, 0xAB}}, 'A', 0xAB, 16 + 6 + 8, 0xAB},
    {"16-bit LDA a at DB:$FFFF: high byte from the next bank", false, false, false, 0, 0, 0, 0x1FF, 0x7E,
     {0xAD, 0xFF, 0xFF}, {{0x7EFFFF, 0xCD}, {0x7F0000, 0xAB}, {0x7E0000, 0x11}}, 'A', 0xABCD, 16 + 16, 0xAB},
    {"16-bit LDX a at DB:$FFFF: high byte from the next bank", false, false, false, 0, 0, 0, 0x1FF, 0x7E,
     {0xAE, 0xFF, 0xFF}, {{0x7EFFFF, 0xCD}, {0x7F0000, 0xAB}, {0x7E0000, 0x11}}, 'X', 0xABCD, 16 + 16, 0xAB},
    {"16-bit LDY a,x at DB:$FFFE + 1: high byte from the next bank", false, false, false, 0, 0x01, 0, 0x1FF,
     0x7E, {0xBC, 0xFE, 0xFF}, {{0x7EFFFF, 0xCD}, {0x7F0000, 0xAB}, {0x7E0000, 0x11}}, 'Y', 0xABCD,
     16 + 6 + 16, 0xAB},
    {"16-bit AND a at DB:$FFFF: high byte from the next bank", false, false, false, 0, 0, 0, 0x1FF, 0x7E,
     {0xA9, 0xFF, 0xFF, 0x2D, 0xFF, 0xFF}, {{0x7EFFFF, 0xCD}, {0x7F0000, 0xAB}, {0x7E0000, 0x11}}, 'A',
     0xABCD, 16 + 16, 0xAB},
    {"16-bit AND d at $FFFF: high byte from $00:0000", false, false, false, 0xFF00, 0, 0, 0x1FF, 0,
     {0xA9, 0xFF, 0xFF, 0x25, 0xFF}, {{0x00FFFF, 0xCD}, {0x000000, 0xAB}}, 'A', 0xABCD, 8 + 16, 0xAB},
    {"16-bit CPX a at DB:$FFFF: high byte from the next bank", false, false, false, 0, 0xABCD, 0, 0x1FF, 0x7E,
     {0xEC, 0xFF, 0xFF}, {{0x7EFFFF, 0xCD}, {0x7F0000, 0xAB}}, 'C', 0, 16 + 16, 0xAB},
    {"16-bit CPX d at $FFFF: high byte from $00:0000", false, false, false, 0xFF00, 0xABCD, 0, 0x1FF, 0,
     {0xE4, 0xFF}, {{0x00FFFF, 0xCD}, {0x000000, 0xAB}}, 'C', 0, 8 + 16, 0xAB},
    {"al,x past bank $FF lands in bank $00", false, true, true, 0, 0x02, 0, 0x1FF, 0,
     {0xBF, 0xFF, 0xFF, 0xFF}, {{0x000001, 0xAB}}, 'A', 0xAB, 24 + 8, 0xAB},
    {"(d,s),y past $FFFFFF wraps to bank $00, two internal cycles", false, true, true, 0, 0, 0x20, 0x01F0, 0xFF,
     {0xB3, 0x02}, {{0x0001F2, 0xF0}, {0x0001F3, 0xFF}, {0x000010, 0xAB}}, 'A', 0xAB, 8 + 6 + 16 + 6 + 8, 0xAB},
    {"LDA a,x in M1X1 without a crossing: no index cycle", false, true, true, 0, 0x01, 0, 0x1FF, 0,
     {0xBD, 0x00, 0x10}, {{0x001001, 0xAB}}, 'A', 0xAB, 16 + 8, 0xAB},
    {"LDA a,x in M1X0: always the index cycle", false, true, false, 0, 0x01, 0, 0x1FF, 0,
     {0xBD, 0x00, 0x10}, {{0x001001, 0xAB}}, 'A', 0xAB, 16 + 6 + 8, 0xAB},
    {"LDA a,x in emulation mode crossing a page", true, true, true, 0, 0x10, 0, 0x1FF, 0,
     {0xBD, 0xF8, 0x10}, {{0x001108, 0xAB}}, 'A', 0xAB, 16 + 6 + 8, 0xAB},
    {"LDA [d],y: no index cycle", false, true, true, 0, 0, 0xFF, 0x1FF, 0,
     {0xB7, 0x10}, {{0x000010, 0x00}, {0x000011, 0x12}, {0x000012, 0x7E}, {0x7E12FF, 0xAB}}, 'A', 0xAB,
     8 + 16 + 8 + 8, 0xAB},
    {"[d],y with pointer $FFFFFF and Y 2 reads $00:0001", false, true, true, 0, 0, 0x02, 0x1FF, 0,
     {0xB7, 0x10}, {{0x000010, 0xFF}, {0x000011, 0xFF}, {0x000012, 0xFF}, {0x000001, 0xAB}}, 'A', 0xAB,
     8 + 16 + 8 + 8, 0xAB},
    {"(d,x) emulation, D 0, d $FF, X 2: pointer $0001/$0002", true, true, true, 0, 0x02, 0, 0x1FF, 0,
     {0xA1, 0xFF}, {{0x000001, 0x34}, {0x000002, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 6 + 16 + 8, 0xAB},
    {"(d,x) emulation, D $0100: pointer $0101/$0102", true, true, true, 0x0100, 0x02, 0, 0x1FF, 0,
     {0xA1, 0xFF}, {{0x000101, 0x34}, {0x000102, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 6 + 16 + 8, 0xAB},
    {"(d,x) emulation, D $0001, d $FF, X 0: pointer $0100/$0101", true, true, true, 0x0001, 0, 0, 0x1FF, 0,
     {0xA1, 0xFF}, {{0x000100, 0x34}, {0x000101, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 6 + 6 + 16 + 8,
     0xAB},
    {"(d,x) emulation, D $011A, d $F7, X $EE: pointer $02FF/$0200", true, true, true, 0x011A, 0xEE, 0, 0x1FF,
     0, {0xA1, 0xF7}, {{0x0002FF, 0x34}, {0x000200, 0x12}, {0x000300, 0x56}, {0x001234, 0xAB}}, 'A', 0xAB,
     8 + 6 + 6 + 16 + 8, 0xAB},
    {"(d,x) native: pointer at d + D + X in bank 0", false, true, true, 0x0100, 0x02, 0, 0x1FF, 0,
     {0xA1, 0xFF}, {{0x000201, 0x34}, {0x000202, 0x12}, {0x001234, 0xAB}}, 'A', 0xAB, 8 + 6 + 16 + 8, 0xAB},
    {"(d),y emulation crossing a page: index cycle", true, true, true, 0, 0, 0x10, 0x1FF, 0,
     {0xB1, 0x20}, {{0x000020, 0xF8}, {0x000021, 0x12}, {0x001308, 0xAB}}, 'A', 0xAB, 8 + 16 + 6 + 8, 0xAB},
    {"(d),y emulation without a crossing: none", true, true, true, 0, 0, 0x10, 0x1FF, 0,
     {0xB1, 0x20}, {{0x000020, 0xE0}, {0x000021, 0x12}, {0x0012F0, 0xAB}}, 'A', 0xAB, 8 + 16 + 8, 0xAB},
    {"(d),y in M0X0: always the index cycle", false, false, false, 0, 0, 0x10, 0x1FF, 0,
     {0xB1, 0x20}, {{0x000020, 0xE0}, {0x000021, 0x12}, {0x0012F0, 0xCD}, {0x0012F1, 0xAB}}, 'A', 0xABCD,
     8 + 16 + 6 + 16, 0xAB},
    {"(d),y pointer plus Y carries into the next bank", false, true, true, 0, 0, 0x10, 0x1FF, 0x7E,
     {0xB1, 0x20}, {{0x000020, 0xF8}, {0x000021, 0xFF}, {0x7F0008, 0xAB}}, 'A', 0xAB, 8 + 16 + 6 + 8, 0xAB},
    {"d,s: the stack offset in bank 0", false, true, true, 0, 0, 0, 0x01F0, 0,
     {0xA3, 0x05}, {{0x0001F5, 0xAB}}, 'A', 0xAB, 8 + 6 + 8, 0xAB},
    {"d with DL not 0: the direct-page cycle", false, true, true, 0x0001, 0, 0, 0x1FF, 0,
     {0xA5, 0x10}, {{0x000011, 0xAB}}, 'A', 0xAB, 8 + 6 + 8, 0xAB},
    {"al: bank, high, low", false, true, true, 0, 0, 0, 0x1FF, 0,
     {0xAF, 0x34, 0x12, 0x7F}, {{0x7F1234, 0xAB}}, 'A', 0xAB, 24 + 8, 0xAB},
};

// Each row is loaded into a fresh machine and stepped to the end of its code. Only then are the
// register or flags, the cycle count and the bus compared.
TEST_F(Cpu, AddressingModes)
{
    for (const ModeCase& c : kCases)
    {
        // Adds the row's name to each failure in this iteration; without it a failure would give
        // only the line shared by all rows.
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once per test, not once per row. Without this call a row would
        // inherit registers: after a row that loads $ABCD, an 8-bit load would leave $ABAB in A
        // instead of the expected $00AB.
        SetUp();
        // Mode comes before the register writes, so the row's own values are the last to be
        // stored.
        Mode(c.e, c.m8, c.x8);
        Registers.D.W = c.d;
        Registers.X.W = c.x;
        Registers.Y.W = c.y;
        Registers.S.W = c.s;
        Registers.DB = c.db;
        // The data bank exists twice, as a byte and shifted to bits 16-23, and a direct write to
        // DB does not update the other. For $7E this is $7E0000, ready for a 16-bit address to be
        // added. Set both together.
        CPUInternals.ShiftedDB = static_cast<uint32_t>(c.db) << 16;
        for (const auto& [address, byte] : c.memory)
            Poke(address, {byte});
        // Poke returns the address after the bytes it wrote, so this ends one past the code:
        // $7E:8003 for a three-byte instruction.
        uint32_t at = kCode;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        Kq7SetProgramCounter(kCode);
        int32_t cycles = 0;
        // PCw holds only 16 bits, hence the mask on the end address. In an AND row the first Step
        // stops at $8003, below $8006, and the second runs the AND. The loop depends on
        // straight-line code: a row with a branch or jump could end too early or never.
        while (Registers.PCw < (at & 0xFFFF))
            cycles = Step(); // the last instruction's cycles
        if (c.target == 'A')
        {
            EXPECT_EQ(Registers.A.W, c.value);
        }
        else if (c.target == 'X')
        {
            EXPECT_EQ(Registers.X.W, c.value);
        }
        else if (c.target == 'Y')
        {
            EXPECT_EQ(Registers.Y.W, c.value);
        }
        else
        {
            // The Zero byte is 0 when Z is set, and Carry is 1 when the register is not below the
            // operand. CPX with X $ABCD gives this pair only if both operand bytes came from the
            // right addresses; $11CD, for instance, would leave Zero nonzero.
            EXPECT_EQ(CPUInternals.Zero, 0);
            EXPECT_EQ(CPUInternals.Carry, 1);
        }
        EXPECT_EQ(cycles, c.cycles);
        // A negative value switches the bus check off for that row.
        if (c.openBus >= 0)
        {
            EXPECT_EQ(OpenBus, c.openBus);
        }
    }
}

// The counterpart of ModeCase for writes: the outcome is read from memory instead of a register.
// There is no stack pointer, since none of these rows addresses through it.
struct StoreCase
{
    const char* name;
    bool e, m8, x8;
    uint16_t d, x, y;
    uint8_t db;
    std::vector<uint8_t> code;
    // A byte of 0 has two meanings, decided by its address in the check after the Step: a zero
    // that the store must write, or a place that it must leave alone.
    std::vector<std::pair<uint32_t, uint8_t>> expected; // bytes written
    int32_t cycles;
    // The last byte written. Word stores write the low byte first, so $12AB leaves $12 here.
    uint8_t openBus;
};

// Stores pay the index cycle without a crossing too: STA a,x to $1001 costs 16 + 6 + 8, where the
// matching load costs 16 + 8. [d],y is the exception, with no index cycle for loads or stores. In
// the (d,x) row $FF + 2 wraps to $0001, where the pointer to $1234 lies.
const StoreCase kStores[] = {
    {"STA a,x in M1X1 without a crossing: index cycle all the same", false, true, true, 0, 0x01, 0, 0,
     {0x9D, 0x00, 0x10}, {{0x001001, 0xAB}}, 16 + 6 + 8, 0xAB},
    {"16-bit STA a at DB:$FFFF: high byte in the next bank", false, false, false, 0, 0, 0, 0x7E,
     {0x8D, 0xFF, 0xFF}, {{0x7EFFFF, 0xAB}, {0x7F0000, 0x12}, {0x7E0000, 0x00}}, 16 + 16, 0x12},
    {"16-bit STX a at DB:$FFFF: high byte in the next bank", false, false, false, 0, 0x12AB, 0, 0x7E,
     {0x8E, 0xFF, 0xFF}, {{0x7EFFFF, 0xAB}, {0x7F0000, 0x12}, {0x7E0000, 0x00}}, 16 + 16, 0x12},
    {"16-bit STY a at DB:$FFFF: high byte in the next bank", false, false, false, 0, 0, 0x12AB, 0x7E,
     {0x8C, 0xFF, 0xFF}, {{0x7EFFFF, 0xAB}, {0x7F0000, 0x12}, {0x7E0000, 0x00}}, 16 + 16, 0x12},
    {"16-bit STA d at $FFFF: high byte at $00:0000", false, false, false, 0xFF00, 0, 0, 0,
     {0x85, 0xFF}, {{0x00FFFF, 0xAB}, {0x000000, 0x12}, {0x010000, 0x00}}, 8 + 16, 0x12},
    {"16-bit STZ a writes two zero bytes and leaves 0 on the bus", false, false, false, 0, 0, 0, 0,
     {0x9C, 0x00, 0x10}, {{0x001000, 0x00}, {0x001001, 0x00}}, 16 + 16, 0x00},
    {"STA (d),y in emulation mode: operand through the bus, index cycle always", true, true, true, 0, 0, 0x01, 0,
     {0x91, 0x20}, {{0x001201, 0xAB}}, 8 + 16 + 6 + 8, 0xAB},
    {"STA (d,x) in emulation mode through the shared routine", true, true, true, 0, 0x02, 0, 0,
     {0x81, 0xFF}, {{0x001234, 0xAB}}, 8 + 6 + 16 + 8, 0xAB},
    {"STA [d],y", false, true, true, 0, 0, 0x01, 0,
     {0x97, 0x20}, {{0x7E1201, 0xAB}}, 8 + 16 + 8 + 8, 0xAB},
    {"STY d,x in emulation mode wraps within the page", true, true, true, 0x0100, 0x20, 0xAB, 0,
     {0x94, 0xF0}, {{0x000110, 0xAB}}, 8 + 6 + 8, 0xAB},
};

// Each row is a single instruction, so one Step is enough, and its return value is the cost of the
// store itself.
TEST_F(Cpu, Stores)
{
    for (const StoreCase& c : kStores)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(c.e, c.m8, c.x8);
        // The two halves differ, so swapped or missing bytes are visible. Rows with an 8-bit
        // accumulator must write only $AB. The STX and STY word rows carry the same $12AB in their
        // own register.
        Registers.A.W = 0x12AB;
        Registers.D.W = c.d;
        Registers.X.W = c.x;
        Registers.Y.W = c.y;
        Registers.DB = c.db;
        CPUInternals.ShiftedDB = static_cast<uint32_t>(c.db) << 16;
        // Pointers used by the pointer modes: $0020 -> $1200 and bank $7E; $0001 -> $1234.
        Poke(0x000020, {0x00, 0x12, 0x7E});
        // With these bytes, operand $20 leads to $1200 through a two-byte pointer and to $7E:1200
        // through a three-byte one.
        Poke(0x000001, {0x34, 0x12});
        // Addresses listed with 0 start as $5A. A zero found there later must have been written by
        // the store, and a $5A still there proves that the address was not touched.
        for (const auto& [address, byte] : c.expected)
            if (byte == 0)
                Poke(address, {0x5A});
        // The four flag values are nonzero and differ from the stored bytes. A store that wrongly
        // set flags from $AB would leave $AB in Zero instead of $77.
        CPUInternals.Zero = 0x77;
        CPUInternals.Negative = 0x66;
        CPUInternals.Carry = 1;
        CPUInternals.Overflow = 1;
        Code(kCode, {});
        Poke(kCode, {});
        uint32_t at = kCode;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        EXPECT_EQ(Step(), c.cycles);
        for (const auto& [address, byte] : c.expected)
        {
            // These bank starts are where a wrong wrap or carry would put the high byte, so a 0
            // listed for them means that $5A must survive. Anywhere else, as in the STZ row at
            // $1000, 0 is the expected data. A new row that really stores a zero has to use
            // another address.
            if (byte == 0 && (address == 0x7E0000 || address == 0x7F0000 || address == 0x010000))
            {
                EXPECT_EQ(Peek(address), 0x5A) << "written at " << std::hex << address;
            }
            else
            {
                EXPECT_EQ(Peek(address), byte) << "at " << std::hex << address;
            }
        }
        EXPECT_EQ(OpenBus, c.openBus);
        // Stores set no flag.
        EXPECT_EQ(CPUInternals.Zero, 0x77);
        EXPECT_EQ(CPUInternals.Negative, 0x66);
        EXPECT_EQ(CPUInternals.Carry, 1);
        EXPECT_EQ(CPUInternals.Overflow, 1);
    }
}

// 16-bit read-modify-write on absolute data at DB:$FFFF: the second byte is in the next bank, for TSB and TRB
// as for the shifts and steps; the high byte is written first.
TEST_F(Cpu, ModifyAtTheBankEdge)
{
    struct ModifyCase
    {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t low, high; // written back at $7E:FFFF and $7F:0000
    };
    // All rows start from the word $9234. INC gives $9235 and ASL gives $2468, with the top bit
    // shifted out. TSB gives $9234 OR $1630 = $9634, and TRB clears the same bits to leave $8004.
    const ModifyCase cases[] = {
        {"INC a", {0xEE, 0xFF, 0xFF}, 0x35, 0x92},
        {"ASL a", {0x0E, 0xFF, 0xFF}, 0x68, 0x24},
        {"TSB a: A $1630", {0x0C, 0xFF, 0xFF}, 0x34, 0x96},
        {"TRB a: A $1630", {0x1C, 0xFF, 0xFF}, 0x04, 0x80},
    };
    for (const ModifyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        Mode(false, false, false);
        // Only TSB and TRB use A. $1630 has bits both shared with $9234 and absent from it, so
        // setting and clearing give different words.
        Registers.A.W = 0x1630;
        Registers.DB = 0x7E;
        CPUInternals.ShiftedDB = 0x7E0000;
        Poke(0x7EFFFF, {0x34});
        Poke(0x7F0000, {0x92});
        // A second byte taken from the same bank would be read and written here, so this value has
        // to survive.
        Poke(0x7E0000, {0x5A});
        uint32_t at = kCode;
        for (uint8_t b : c.code)
            at = Poke(at, {b});
        Kq7SetProgramCounter(kCode);
        // Two operand bytes, the word read, one internal cycle and the word written back: 54
        // master cycles.
        EXPECT_EQ(Step(), 16 + 16 + 6 + 16);
        EXPECT_EQ(Peek(0x7EFFFF), c.low);
        EXPECT_EQ(Peek(0x7F0000), c.high);
        EXPECT_EQ(Peek(0x7E0000), 0x5A);
        // The low byte is written last and so stays on the bus: $35 after INC.
        EXPECT_EQ(OpenBus, c.low);
    }
}

} // namespace
} // namespace cpu_test
