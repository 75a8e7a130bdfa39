// The ST010 on a cartridge that carries it: its registers through the bus, its tables against the rules
// they were built by, the arctangent, and each command worked out by hand over the shared battery RAM.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/chips/seta.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/chips/seta_fixture.h"

namespace seta_test
{
namespace
{

// Tests place operands straight into the battery RAM with Put and PutLong, start a command through
// the bus with Run, and read the results back with Word and Long. Going round the bus matters
// because writes to 0x680020 and 0x680021 act on the chip's registers once it is enabled.
class ST010Cartridge : public ChipCartridge
{
  protected:
    void SetUp() override
    {
        ST010 = SST010{}; // the chip is never reset: each test starts from a fresh one
        Load(0xF6);
        // Chip number 1 and a 4 KiB mask are preconditions for the whole suite: the offsets used
        // below are positions within that 0x1000-byte RAM.
        ASSERT_EQ(Settings.SetaChip, 1);
        ASSERT_EQ(Memory.SRAMMask, 0xFFFu);
    }

    uint8_t* Ram() { return Memory.BatteryRAM; }
    // Stores little-endian: Put(0x10, 0xBEEF) leaves 0xEF at 0x10 and 0xBE at 0x11, the byte order
    // Word puts together again.
    void Put(uint32_t offset, uint16_t value)
    {
        Ram()[offset] = static_cast<uint8_t>(value);
        Ram()[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    // Low word first, so 0x01002000 at 0xC4 becomes 0x2000 at 0xC4 and 0x0100 at 0xC6. A course
    // position therefore has its whole units in the word at offset + 2.
    void PutLong(uint32_t offset, uint32_t value)
    {
        Put(offset, static_cast<uint16_t>(value));
        Put(offset + 2, static_cast<uint16_t>(value >> 16));
    }
    uint16_t Word(uint32_t offset) { return static_cast<uint16_t>(Ram()[offset] | Ram()[offset + 1] << 8); }
    uint32_t Long(uint32_t offset) { return Word(offset) | static_cast<uint32_t>(Word(offset + 2)) << 16; }

    // Starts a command as the game does: enable once, then the number and the start bit.
    void Run(uint8_t command)
    {
        // The order matters: before the enable the next two writes would merely store RAM, and the
        // start bit runs whatever number op_reg holds at that moment. Since a finished command
        // clears op_reg, the number has to be written again for each run. That write also lands in
        // RAM at 0x20, so no operand may be kept there.
        Write(0x600000, 0);
        Write(0x680020, command);
        Write(0x680021, 0x80);
    }
};

// ---- Registers ----

TEST_F(ST010Cartridge, BeforeTheEnableTheRegisterAddressesOnlyStoreRam)
{
    // Valid operands for command 3, whose first result would be 2 * 3 * 5 = 30 at 0x10. The zero
    // found there later shows that the start bit had no effect.
    Put(0x00, 3);
    Put(0x04, 5);
    Write(0x680020, 0x03);
    Write(0x680021, 0x80);
    EXPECT_EQ(ST010.op_reg, 0);
    EXPECT_EQ(ST010.execute, 0);
    EXPECT_EQ(Ram()[0x20], 0x03);
    EXPECT_EQ(Ram()[0x21], 0x80);
    EXPECT_EQ(Long(0x10), 0u) << "nothing ran";
    EXPECT_EQ(Read(0x680021), 0) << "execute, not the RAM byte";
    EXPECT_EQ(Read(0x680020), 0) << "op_reg, not the RAM byte";
    EXPECT_EQ(ST010.control_enable, 0);
}

TEST_F(ST010Cartridge, AfterTheEnableTheStartBitRunsTheCommandAndClearsBothRegisters)
{
    Put(0x00, 3);
    Put(0x04, 5);
    Write(0x600000, 0x00);
    EXPECT_EQ(ST010.control_enable, 1);
    Write(0x680020, 0x03);
    EXPECT_EQ(ST010.op_reg, 3);
    EXPECT_EQ(Ram()[0x20], 0x03) << "the command number lands in RAM too";
    EXPECT_EQ(Read(0x680020), 0x03);
    // A value different from the start byte, planted directly in RAM, so that the check below can
    // tell "not written" from "written with 0x80".
    Ram()[0x21] = 0x44;
    Write(0x680021, 0x80);
    EXPECT_EQ(Long(0x10), 30u) << "command 3 ran";
    EXPECT_EQ(ST010.op_reg, 0);
    EXPECT_EQ(ST010.execute, 0);
    EXPECT_EQ(Ram()[0x21], 0x44) << "the start bit does not land in RAM";
    EXPECT_EQ(Read(0x680021), 0);
}

TEST_F(ST010Cartridge, AStartWithoutBitSevenWaitsAndUnknownCommandsStillClear)
{
    // The enable is not tied to 0x600000: this address in another bank and at another offset works
    // as well, or the number below would not reach op_reg.
    Write(0x640123, 0x00);
    Write(0x680020, 0x06);
    // With bit 7 clear the byte is kept in execute and command 6 stays pending, so both registers
    // can be read back with nonzero values.
    Write(0x680021, 0x01);
    EXPECT_EQ(ST010.execute, 0x01);
    EXPECT_EQ(ST010.op_reg, 0x06);
    EXPECT_EQ(Read(0x6F1021), 0x01) << "the registers repeat every 4 KiB of every bank";
    for (uint8_t command : {0, 9, 0x7F, 0xFF})
    {
        // 0x10 is where commands 1, 3, 4, 6 and 8 put their result, so a number wrongly taken for
        // one of them would overwrite this marker.
        Put(0x10, 0xBEEF);
        Write(0x680020, command);
        Write(0x680021, 0x80);
        // The cast makes a failure print the number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ST010.op_reg, 0) << int(command);
        EXPECT_EQ(ST010.execute, 0) << int(command);
        EXPECT_EQ(Word(0x10), 0xBEEF) << int(command);
    }
}

TEST_F(ST010Cartridge, TheEnableGroupReadsAsABusyFlagAndStoresNothing)
{
    Ram()[0x100] = 0x12;
    // The addresses include the register offsets 0x20 and 0x21 and two that would fold to RAM
    // offset 0x100 under the 4 KiB mask. They all read 0x80 in place of the 0x55 just written, and
    // the RAM checks after the loop show that this byte went nowhere.
    for (uint32_t address : {0x600000u, 0x600020u, 0x600021u, 0x633FFFu, 0x670100u, 0x671100u})
    {
        Write(address, 0x55);
        EXPECT_EQ(Read(address), 0x80) << std::hex << address;
    }
    EXPECT_EQ(Ram()[0x100], 0x12);
    EXPECT_EQ(Ram()[0x000], 0x00);
}

TEST_F(ST010Cartridge, RamIsReachedThroughTheFourKilobyteMask)
{
    Write(0x680005, 0x11);
    // 0x6D7FFF & 0xFFF is 0xFFF, the last byte of the RAM. The reads below reach the same two
    // bytes through other banks and offsets, and no enable is needed for that.
    Write(0x6D7FFF, 0x22);
    EXPECT_EQ(Ram()[0x005], 0x11);
    EXPECT_EQ(Ram()[0xFFF], 0x22);
    EXPECT_EQ(Read(0x6F3005), 0x11);
    EXPECT_EQ(Read(0x680FFF), 0x22);
}

TEST_F(ST010Cartridge, SnapshotCarriesTheRegisters)
{
    Write(0x600000, 0);
    Write(0x680020, 0x07);
    // Bit 7 is clear, so command 7 does not run and op_reg and execute are still nonzero when the
    // snapshot is taken.
    Write(0x680021, 0x01);
    std::memset(ST010.input_params, 0x11, sizeof ST010.input_params);
    std::memset(ST010.output_params, 0x22, sizeof ST010.output_params);
    const std::string snapshot = Save();
    const std::string payload = BlockPayload(snapshot, "ST0");
    // 16 input bytes, 16 output bytes and one byte each for op_reg, execute and control_enable, in
    // that order. A change to this layout changes what older snapshots mean.
    ASSERT_EQ(payload.size(), 35u);
    EXPECT_EQ(payload.substr(0, 16), std::string(16, '\x11'));
    EXPECT_EQ(payload.substr(16, 16), std::string(16, '\x22'));
    EXPECT_EQ(payload.substr(32), std::string("\x07\x01\x01", 3));

    // Wipes the chip first, so the values checked below can have come from the snapshot alone.
    ST010 = SST010{};
    ASSERT_EQ(Load(snapshot), SnapshotLoaded);
    EXPECT_EQ(ST010.op_reg, 7);
    EXPECT_EQ(ST010.execute, 1);
    EXPECT_EQ(ST010.control_enable, 1);
    // The last input byte and the first output byte sit on either side of the border between the
    // two blocks, so an offset wrong by one would show here.
    EXPECT_EQ(ST010.input_params[15], 0x11);
    EXPECT_EQ(ST010.output_params[0], 0x22);
}

TEST_F(ST010Cartridge, TheChipSurvivesAMachineReset)
{
    Write(0x600000, 0);
    // Selects a command without starting it, which leaves a nonzero op_reg for the reset to lose.
    Write(0x680020, 0x02);
    Kq7ResetMachine();
    EXPECT_EQ(ST010.control_enable, 1);
    EXPECT_EQ(ST010.op_reg, 2);
}

// ---- Tables ----

TEST(ST010Tables, ArctangentFollowsItsRuleWithTwoExceptions)
{
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
        {
            // The arguments of atan2 are swapped on purpose: the angle is measured from the y
            // axis, with 128 steps to a half turn. For x = y = 1 that is an eighth of a turn, 32
            // steps, giving 160. Row 0 is 128 throughout, where the formula would give 192 for x
            // above 0.
            int expected = y == 0 ? 128 : 128 + static_cast<int>(std::lround(std::atan2(x, y) * 128 / std::numbers::pi));
            // The rule gives 182 here and 162 for the next entry. The table holds other values,
            // and these must stay as they are for the chip's results to match.
            if (y == 8 && x == 31) expected = 181;
            if (y == 9 && x == 10) expected = 160;
            EXPECT_EQ(ST010ArctanTable[y * 32 + x], expected) << "y " << y << " x " << x;
        }
    // Fixed numbers beside the formula, so that a mistake in the formula above cannot go along
    // unnoticed with the same mistake in the table.
    EXPECT_EQ(ST010ArctanTable[1 * 32 + 1], 160);
    EXPECT_EQ(ST010ArctanTable[1 * 32 + 31], 191);
    EXPECT_EQ(ST010ArctanTable[31 * 32 + 1], 129);
}

TEST(ST010Tables, SineFollowsItsRuleWithSixteenExceptions)
{
    struct Exception
    {
        // The index is the high byte of an angle, the value is what the table holds in place of
        // the rounded sine. At index 252 the rule gives -3212 and the table has -3211.
        int index, value;
    };
    const Exception exceptions[] = {{120, 6392},    {131, -2411},   {147, -14733}, {163, -24812},
                                    {206, -30851},  {227, -21402},  {231, -18867}, {234, -16845},
                                    {238, -14009},  {239, -13278},  {241, -11792}, {244, -9511},
                                    {246, -7961},   {248, -6392},   {252, -3211},  {254, -1607}};
    for (int i = 0; i < 256; i++)
    {
        int expected = static_cast<int>(std::lround(32767 * std::sin(2 * std::numbers::pi * i / 256)));
        for (const Exception& e : exceptions)
            if (e.index == i) expected = e.value;
        EXPECT_EQ(ST010SineTable[i], expected) << i;
    }
    // The low byte of the angle is ignored: 0x40FF selects entry 0x40, a quarter turn and the
    // peak. The cosine looks 0x40 entries further on and wraps at 256, so 0xFFFF leads from 0xFF
    // to 0x13F and thus to 0x3F.
    EXPECT_EQ(Kq7ST010Sine(0x40FF), 32767);
    EXPECT_EQ(Kq7ST010Cosine(0x0000), 32767);
    EXPECT_EQ(Kq7ST010Cosine(0xC000), 0) << "entry 0 after the wrap";
    EXPECT_EQ(Kq7ST010Cosine(0xFFFF), ST010SineTable[0x3F]);
}

TEST(ST010Tables, RowScalesFallFromTheNearestRowToTheFarthest)
{
    EXPECT_EQ(ST010RowScaleTable[0], 896);
    EXPECT_EQ(ST010RowScaleTable[1], 805);
    EXPECT_EQ(ST010RowScaleTable[53], 128);
    EXPECT_EQ(ST010RowScaleTable[89], 81);
    EXPECT_EQ(ST010RowScaleTable[175], 43);
    long sum = 0;
    for (int i = 0; i < 176; i++)
    {
        sum += ST010RowScaleTable[i];
        if (i > 0)
        {
            // Equal neighbours are allowed and unavoidable: from entry 89 to entry 175 the scale
            // drops by only 38 over 86 steps.
            EXPECT_LE(ST010RowScaleTable[i], ST010RowScaleTable[i - 1]) << i;
        }
    }
    // The sum guards the entries not named above: changing a single one would keep the order in
    // many cases but not the total.
    EXPECT_EQ(sum, 24441);
}

// ---- Arctangent ----

TEST(ST010Arctan, FoldsReducesAndLooksUp)
{
    struct Case
    {
        // The signed input vector. Folding turns it into a pair without negative parts, and the
        // quadrant records which turn was applied.
        int16_t x, y;
        // rx is the column and ry the row of the 32 by 32 table, so halving goes on until both are
        // below 32. The angle is the entry shifted into the high byte and XORed with the quadrant:
        // for (4, -3) entry 154 is 0x9A00, and with 0x4000 that makes 0xDA00.
        uint16_t rx, ry, quadrant, angle;
    };
    const Case cases[] = {
        {0, 5, 0, 5, 0x0000, 0x8000},
        {5, 0, 5, 0, 0x4000, 0xC000},                                   // ry 0 moves to the next quadrant
        {100, 40, 25, 10, 0x0000, static_cast<uint16_t>(176 << 8)},     // halved twice
        {3, 4, 3, 4, 0x0000, 0x9A00},                                   // entry (y 4, x 3) = 154
        {-4, -3, 4, 3, 0x8000, 0xA600 ^ 0x8000},                        // both negative; entry (y 3, x 4) = 166
        {-3, 4, 4, 3, 0xC000, 0xA600 ^ 0xC000},                         // x negative: (y, -x)
        {4, -3, 3, 4, 0x4000, 0x9A00 ^ 0x4000},                         // y negative: (-y, x)
        {1, 1000, 1, 31, 0x0000, static_cast<uint16_t>(129 << 8)},      // rx below 2: ry alone halves
        {0, 0, 0, 0, 0x4000, 0xC000},
        {-32768, 0, 0, 16, 0xC000, 0x4000},                             // 32768 halves like any value
        {0, -32768, 16, 0, 0x8000, 0x0000},
        {-32768, -32768, 16, 16, 0x8000, static_cast<uint16_t>(0x8000 ^ (160 << 8))},
        {32767, 32767, 31, 31, 0x0000, static_cast<uint16_t>(160 << 8)},
        {-32768, 1, 1, 16, 0xC000, 0x4300},                             // entry (16, 1) = 131
    };
    for (const Case& c : cases)
    {
        const ST010Angle a = Kq7ST010Arctan(c.x, c.y);
        EXPECT_EQ(a.rx, c.rx) << c.x << "," << c.y;
        EXPECT_EQ(a.ry, c.ry) << c.x << "," << c.y;
        EXPECT_EQ(a.quadrant, c.quadrant) << c.x << "," << c.y;
        EXPECT_EQ(a.angle, c.angle) << c.x << "," << c.y;
    }
}

// ---- Commands ----

TEST_F(ST010Cartridge, Command1GivesTheAngleAndItsParts)
{
    Put(0x00, 3);
    // With y negative the pair folds to (-y, x) = (4, 3) in quadrant 0x4000. Entry (y 3, x 4) is
    // 166, or 0xA6, which gives the 0xE600 expected at 0x10.
    Put(0x02, static_cast<uint16_t>(-4));
    Run(1);
    // The command overwrites its own operands: 0x00 and 0x02 end up holding the reduced pair, and
    // the original y survives at 0x06. Whoever runs it twice must store x and y again.
    EXPECT_EQ(Word(0x06), 0xFFFC) << "y copied";
    EXPECT_EQ(Word(0x00), 4);
    EXPECT_EQ(Word(0x02), 3);
    EXPECT_EQ(Word(0x04), 0x4000);
    EXPECT_EQ(Word(0x10), 0x4000 ^ 0xA600);
}

TEST_F(ST010Cartridge, Command2SortsDescendingWithTheCompanionWords)
{
    struct Case
    {
        // Values go to 0x40 and companions to 0x80. A companion tells which slot its value came
        // from, which makes the order of equal values visible.
        std::initializer_list<uint16_t> values, companions;
        // How many leading words take part: with a count of 2, {1, 3, 2} becomes {3, 1, 2} and the
        // third word stays where it is.
        uint16_t count;
        std::initializer_list<uint16_t> sorted, moved;
    };
    const Case cases[] = {
        {{1, 3, 2}, {10, 30, 20}, 3, {3, 2, 1}, {30, 20, 10}},
        {{1, 3, 2}, {10, 30, 20}, 0, {1, 3, 2}, {10, 30, 20}},
        {{1, 3, 2}, {10, 30, 20}, 1, {1, 3, 2}, {10, 30, 20}},
        {{1, 3, 2}, {10, 30, 20}, 2, {3, 1, 2}, {30, 10, 20}},
        {{5, 0xFFFF, 5, 0x8000}, {1, 2, 3, 4}, 4, {0xFFFF, 0x8000, 5, 5}, {2, 4, 1, 3}}, // unsigned, equal kept
    };
    for (const Case& c : cases)
    {
        uint32_t i = 0;
        for (uint16_t v : c.values) Put(0x40 + 2 * i++, v);
        i = 0;
        for (uint16_t v : c.companions) Put(0x80 + 2 * i++, v);
        // The count has its own word at 0x24, clear of the register offsets 0x20 and 0x21 that Run
        // writes to.
        Put(0x24, c.count);
        Run(2);
        i = 0;
        for (uint16_t v : c.sorted) EXPECT_EQ(Word(0x40 + 2 * i++), v) << "count " << c.count << " at " << i;
        i = 0;
        for (uint16_t v : c.moved) EXPECT_EQ(Word(0x80 + 2 * i++), v) << "count " << c.count << " at " << i;
    }
}

TEST_F(ST010Cartridge, Command2CountsAbove32As32)
{
    // 32 values fill 0x40-0x7F up to the companions; the words after the 32 companions stay.
    for (uint16_t count : {33, 1000, 0xFFFF})
    {
        for (uint32_t i = 0; i < 40; i++)
        {
            // The values stop at 32 because word 32 would be at 0x80, the first companion. They
            // ascend, so sorting all 32 reverses them: slot 0 gets 31 with companion 131.
            if (i < 32) Put(0x40 + 2 * i, static_cast<uint16_t>(i));
            Put(0x80 + 2 * i, static_cast<uint16_t>(100 + i));
        }
        Put(0x24, count);
        Run(2);
        for (uint32_t i = 0; i < 32; i++)
        {
            EXPECT_EQ(Word(0x40 + 2 * i), 31 - i) << count;
            EXPECT_EQ(Word(0x80 + 2 * i), 131 - i) << count;
        }
        // These eight companions at 0xC0-0xCF would move if the command sorted even one pair more
        // than 32.
        for (uint32_t i = 32; i < 40; i++)
            EXPECT_EQ(Word(0x80 + 2 * i), 100 + i) << count << " untouched";
    }
}

TEST_F(ST010Cartridge, Commands3And6AreWrappingProducts)
{
    struct Case
    {
        uint8_t command;
        // a, b and f go to 0x00, 0x02 and 0x04. Command 3 gives 2 * a * f at 0x10 and 2 * b * f at
        // 0x14: 2 * 1000 * -7 = -14000 and 2 * -3 * -7 = 42. Command 6 gives 2 * a * b at 0x10.
        int16_t a, b, f;
        // The results are unsigned 32-bit words because the doubled product can leave the signed
        // range: 2 * -32768 * -32768 is 2^31 and is stored as 0x80000000.
        uint32_t at10, at14;
    };
    const Case cases[] = {
        {3, 1000, -3, -7, static_cast<uint32_t>(-14000), 42},
        {3, -32768, 32767, -32768, 0x80000000u, 0x80010000u},
        {3, 32767, -32768, 32767, 0x7FFE0002u, 0x80010000u},
        {6, 300, -7, 0, static_cast<uint32_t>(-4200), 0},
        {6, -32768, -32768, 0, 0x80000000u, 0},
        {6, -32768, 32767, 0, static_cast<uint32_t>(-2 * 32768 * 32767), 0},
    };
    for (const Case& c : cases)
    {
        Put(0x00, static_cast<uint16_t>(c.a));
        Put(0x02, static_cast<uint16_t>(c.b));
        Put(0x04, static_cast<uint16_t>(c.f));
        // Removes the second product of an earlier command 3, so the zero expected after command 6
        // does not depend on the order of the cases.
        PutLong(0x14, 0);
        Run(c.command);
        EXPECT_EQ(Long(0x10), c.at10) << int(c.command) << ": " << c.a << " " << c.b << " " << c.f;
        EXPECT_EQ(Long(0x14), c.at14) << int(c.command) << ": " << c.a << " " << c.b << " " << c.f;
    }
}

TEST_F(ST010Cartridge, Command4GivesTheTruncatedLength)
{
    struct Case
    {
        int16_t x, y;
        // Unsigned, as the length can pass 32767: the vector (-32768, -32768) is 46340.95 long and
        // gives 46340. The fraction is dropped, so (100, 100) gives 141.
        uint16_t length;
    };
    for (const Case& c : {Case{3, 4, 5}, Case{0, 0, 0}, Case{1, 1, 1}, Case{-5, 12, 13}, Case{-32768, 0, 0x8000},
                          Case{-32768, -32768, 46340}, Case{32767, -32768, 46340}, Case{100, 100, 141}})
    {
        Put(0x00, static_cast<uint16_t>(c.x));
        Put(0x02, static_cast<uint16_t>(c.y));
        // A marker right behind the result, which a 32-bit store at 0x10 would overwrite.
        Put(0x12, 0xABCD);
        Run(4);
        EXPECT_EQ(Word(0x10), c.length) << c.x << "," << c.y;
        EXPECT_EQ(Word(0x12), 0xABCD) << "16 bits stored";
    }
}

TEST_F(ST010Cartridge, Command7BuildsTheRowTables)
{
    struct Case
    {
        uint16_t angle;
        // Entries 0 and 175 of the cosine and sine tables, each the product of trigonometric value
        // and row scale shifted right by 15. 23170 * 896 >> 15 is 633. The shift rounds down, so
        // -32767 * 896 gives -896, which is 0xFC80, and not -895.
        uint16_t cos0, sin0, cos175, sin175;
    };
    // cosine and sine at 0xC000 are 0 and -32767; at 0x2000 both 23170; at 0x0000 32767 and 0.
    for (const Case& c : {Case{0xC0AB, 0, 0xFC80, 0, 0xFFD5}, Case{0x2000, 633, 633, 30, 30},
                          Case{0x0000, 895, 0, 42, 0}})
    {
        // Has to be stored anew for each run, since the command replaces the angle with its own
        // high byte: 0xC0AB becomes 0x00C0.
        Put(0x00, c.angle);
        Run(7);
        // Four tables of 176 words lie end to end: cosine at 0xF0, sine at 0x250, the inverted
        // sine at 0x3B0 and the cosine again at 0x510. One entry too many in a table would run
        // into the next.
        EXPECT_EQ(Word(0xF0), c.cos0) << std::hex << c.angle;
        EXPECT_EQ(Word(0x250), c.sin0) << std::hex << c.angle;
        EXPECT_EQ(Word(0xF0 + 2 * 175), c.cos175) << std::hex << c.angle;
        EXPECT_EQ(Word(0x250 + 2 * 175), c.sin175) << std::hex << c.angle;
        for (uint32_t i = 0; i < 176; i++)
        {
            const uint16_t sine = Word(0x250 + 2 * i);
            // This is the bitwise complement, one less than the negative: a sine of 633 is stored
            // as 0xFD86, which is -634. A zero sine is the exception and stays 0.
            EXPECT_EQ(Word(0x3B0 + 2 * i), sine ? static_cast<uint16_t>(~sine) : 0) << i;
            EXPECT_EQ(Word(0x510 + 2 * i), Word(0xF0 + 2 * i)) << i;
        }
        EXPECT_EQ(Ram()[0x00], c.angle >> 8) << "the old high byte moves down";
        EXPECT_EQ(Ram()[0x01], 0);
    }
    // Relies on angle 0x0000 being the last case of the loop, as its sine is zero in all rows.
    EXPECT_EQ(Word(0x3B0), 0) << "zero stays zero, not 0xFFFF";
}

TEST_F(ST010Cartridge, Command8RotatesAVector)
{
    struct Case
    {
        int16_t x, y;
        uint16_t angle;
        // rx is x * cosine + y * sine and ry is y * cosine - x * sine, with products shifted right
        // by 15. The shift comes before the subtraction: for x = 100 at 0x4000, 3276700 >> 15 is
        // 99 and ry is -99, whereas shifting the negative product would give -100.
        int16_t rx, ry;
    };
    // 0x4000: sine 32767, cosine 0; 0x0000: sine 0, cosine 32767; 0x2000: both 23170.
    for (const Case& c : {Case{100, 0, 0x4000, 0, -99}, Case{100, -200, 0x0000, 99, -200},
                          Case{1000, 1000, 0x2000, 1414, 0}, Case{-32768, -32768, 0x4000, -32767, 32767}})
    {
        Put(0x00, static_cast<uint16_t>(c.x));
        Put(0x02, static_cast<uint16_t>(c.y));
        Put(0x04, c.angle);
        Run(8);
        EXPECT_EQ(static_cast<int16_t>(Word(0x10)), c.rx) << c.x << "," << c.y << " " << std::hex << c.angle;
        EXPECT_EQ(static_cast<int16_t>(Word(0x12)), c.ry) << c.x << "," << c.y << " " << std::hex << c.angle;
    }
}

// ---- Command 5, the course step ----

struct Car
{
    // Targets are in whole units. Positions carry 16 fraction bits below them, so 0x01000000 is
    // exactly unit 0x100.
    uint16_t targetX = 0x100, targetY = 0x200;
    uint32_t positionX = 0x01000000, positionY = 0x02000000; // at the target
    uint16_t heading = 0xC000;                               // the angle to a target at zero distance
    // The high byte of the speed is the factor used in the move, so 0x0400 moves with 4. These
    // defaults make one step pass the limit: 0x0400 + 0x0100 would be 0x0500 and is held at
    // 0x0480.
    uint16_t speed = 0x0400, acceleration = 0x0100, topSpeed = 0x0480;
    // The gate picks which axis has the wide range. The flags start with bit 3 clear, since the
    // command sets it on reaching the gate, and bit 15 of nextY is there to show that it is
    // dropped.
    uint16_t gate = 0, flags = 0x0100, nextX = 0x0300, nextY = 0x8400;
};

class ST010Course : public ST010Cartridge
{
  protected:
    // Writes the whole course record afresh before running command 5, because the command changes
    // position, heading, speed, flags and possibly the target in place.
    void Step(const Car& car)
    {
        Put(0xC0, car.targetX);
        Put(0xC2, car.targetY);
        PutLong(0xC4, car.positionX);
        PutLong(0xC8, car.positionY);
        Put(0xCC, car.heading);
        // Cleared so that the 0xFFFF checked after a step must have been written by the command.
        Put(0xD2, 0);
        Put(0xD4, car.speed);
        Put(0xD6, car.acceleration);
        Put(0xD8, car.topSpeed);
        Put(0xDA, car.gate);
        Put(0xDC, car.flags);
        Put(0xDE, car.nextX);
        Put(0xE0, car.nextY);
        Run(5);
    }
    bool Reached() { return Word(0xDC) & 0x08; }
};

TEST_F(ST010Course, AtTheTargetTheGateIsReachedAndTheCarStillMoves)
{
    for (uint16_t gate : {0, 1})
    {
        // A fresh car for each gate, with the default target and flags. Both orientations must
        // accept a distance of zero.
        Car car;
        car.gate = gate;
        Step(car);
        EXPECT_EQ(Word(0xD2), 0xFFFF);
        EXPECT_EQ(Word(0xDA), 0) << "gate orientation consumed";
        EXPECT_EQ(Word(0xDC), 0x0108);
        EXPECT_EQ(Word(0xC0), 0x0300) << "next target x";
        EXPECT_EQ(Word(0xC2), 0x0400) << "next target y without bit 15";
        EXPECT_EQ(Word(0xD4), 0x0480) << "accelerated up to the top speed";
        EXPECT_EQ(Word(0xCC), 0xC000);
        // speed 4: x -= 2 * 4 * (sine(0xC000) >> 5) = 2 * 4 * -1024; cosine(0xC000) is 0.
        EXPECT_EQ(Long(0xC4), 0x01002000u);
        EXPECT_EQ(Long(0xC8), 0x02000000u);
    }
}

TEST_F(ST010Course, TheMoveFollowsTheHeadingAfterTheTurn)
{
    Car car;
    car.heading = 0xC080; // 0x80 past the target's angle: turns down by 0x280
    Step(car);
    // The turn is a fixed 0x280, not the remaining 0x80, so the heading overshoots the target's
    // angle. The move then uses entry 0xBE. With the old heading's entry 0xC0 the y position would
    // not have changed, as that cosine is 0.
    EXPECT_EQ(Word(0xCC), 0xBE00);
    EXPECT_EQ(Word(0xD4), 0x0480);
    // sine[0xBE] = -32728, cosine = sine[0xFE] = -1607: 2 * 4 * (-1023) and 2 * 4 * (-51).
    EXPECT_EQ(Long(0xC4), 0x01000000u + 8 * 1023);
    EXPECT_EQ(Long(0xC8), 0x02000000u + 8 * 51);
}

TEST_F(ST010Course, SpeedFollowsTheTurnStillToMake)
{
    struct Case
    {
        // d in the cases below is the target's angle minus this heading. Its size decides between
        // speeding up and slowing down, its sign the direction of the turn.
        uint16_t heading, speed, acceleration, topSpeed;
        // v is the speed stored back at 0xD4. For heading 0x9000, |d| is 0x3000, so 0x1000 -
        // 0x0300 leaves 0x0D00, while the heading goes up by 0x280 to 0x9280.
        uint16_t v, newHeading;
    };
    // The target's angle is 0xC000 throughout (the car sits on it).
    const Case cases[] = {
        {0xC000, 0x1000, 0x0020, 0x2000, 0x1020, 0xC000}, // straight on: accelerate
        {0xC000, 0x1000, 0x2000, 0x2800, 0x2800, 0xC000}, // capped by the top speed
        {0xB001, 0x1000, 0x0020, 0x2000, 0x1020, 0xB281}, // |d| 0xFFF: still accelerating, turning up
        {0xB000, 0x1000, 0x0020, 0x2000, 0x0F00, 0xB280}, // |d| 0x1000: slowing by |d| >> 4
        {0x9000, 0x1000, 0x0020, 0x2000, 0x0D00, 0x9280}, // |d| 0x3000
        {0x4000, 0x1000, 0x0020, 0x2000, 0x0100, 0x4280}, // d exactly 0x8000: crawl, no half turn
        {0x9000, 0x0100, 0x0020, 0x2000, 0x0000, 0x9280}, // slowing below zero stops
        {0xC000, 0xF000, 0x2000, 0xFFFF, 0xFF00, 0xC000}, // accelerating past 0xFFFF keeps the top gear
        {0x1000, 0x1000, 0x0020, 0x2000, 0x0B00, 0x0D80}, // |θ - h| 0xB000: both turned half round first
        {0xBF80, 0x1000, 0x0020, 0x2000, 0x1020, 0xBF80}, // d = +0x80: no turn up
        {0xBF7F, 0x1000, 0x0020, 0x2000, 0x1020, 0xC1FF}, // d = +0x81: turns up
        {0xC080, 0x1000, 0x0020, 0x2000, 0x1020, 0xBE00}, // d = -0x80: turns down
        {0xC07F, 0x1000, 0x0020, 0x2000, 0x1020, 0xC07F}, // d = -0x7F: no turn
    };
    for (const Case& c : cases)
    {
        Car car;
        car.heading = c.heading;
        car.speed = c.speed;
        car.acceleration = c.acceleration;
        car.topSpeed = c.topSpeed;
        Step(car);
        EXPECT_EQ(Word(0xD4), c.v) << std::hex << "heading " << c.heading << " speed " << c.speed;
        EXPECT_EQ(Word(0xCC), c.newHeading) << std::hex << "heading " << c.heading << " speed " << c.speed;
    }
}

TEST_F(ST010Course, TheGateIsJudgedFromThePositionBeforeTheMove)
{
    struct Case
    {
        // The limits are uneven. On the wide axis -128 to 126 counts as reached, on the narrow one
        // -8 to 6. Gate 0 has its wide axis along x, gate 1 along y, and the cases test both sides
        // of each limit.
        int dx, dy; // target minus position, in whole units
        uint16_t gate;
        bool reached;
    };
    const Case cases[] = {
        {126, 0, 0, true},  {127, 0, 0, false}, {-128, 0, 0, true}, {-129, 0, 0, false},
        {0, 6, 0, true},    {0, 7, 0, false},   {0, -8, 0, true},   {0, -9, 0, false},
        {6, 0, 1, true},    {7, 0, 1, false},   {-8, 0, 1, true},   {-9, 0, 1, false},
        {100, 0, 1, false}, {14, 0, 1, false},  {0, 126, 1, true},  {0, 127, 1, false},
        {0, -128, 1, true}, {0, -129, 1, false},
    };
    for (const Case& c : cases)
    {
        Car car;
        // Works backwards from the target: for dx = 126 the position is 0x100 - 126 = 130 whole
        // units, shifted above the 16 fraction bits.
        car.positionX = static_cast<uint32_t>(car.targetX - c.dx) << 16;
        car.positionY = static_cast<uint32_t>(car.targetY - c.dy) << 16;
        car.speed = 0xFF00; // about 8 units a step, enough to cross any of the bounds above
        car.acceleration = 0;
        car.topSpeed = 0xFFFF;
        car.gate = c.gate;
        Step(car);
        EXPECT_EQ(Reached(), c.reached) << "dx " << c.dx << " dy " << c.dy << " gate " << c.gate;
        // The next target is taken over only when the gate was reached. Otherwise the car keeps
        // heading for the old one.
        EXPECT_EQ(Word(0xC0), c.reached ? 0x0300 : 0x0100) << "dx " << c.dx << " dy " << c.dy;
    }
}

TEST_F(ST010Course, PositionsAreStoredWithoutTheirTopThreeBits)
{
    Car car;
    car.targetX = 0xE100;
    car.positionX = 0xE1000000; // at the target: 0xE100 - (position >> 16) wraps to 0
    car.targetY = 0;
    // Its upper word is 0xFFFF, and 0 - 0xFFFF wraps to 1 in 16 bits, so dy is 1. Without the wrap
    // the target would seem 65535 units away.
    car.positionY = 0xFFFF0000; // one unit below zero, within the gate
    car.speed = 0x0400;
    car.acceleration = 0;
    car.topSpeed = 0xFFFF;
    Step(car);
    EXPECT_TRUE(Reached());
    EXPECT_EQ(Long(0xC4) >> 29, 0u);
    EXPECT_EQ(Long(0xC8) >> 29, 0u);
    // The upper word 0xFFFF loses its top three bits and becomes 0x1FFF. The mask leaves the
    // fraction out of the comparison.
    EXPECT_EQ(Long(0xC8) & 0xFFFF0000, 0x1FFF0000u);
}

} // namespace
} // namespace seta_test
