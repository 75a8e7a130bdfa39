// The main CPU's five fast handler tables and the four instruction-length tables.
#include "core/cpu.h"
#include "core/cpu65816/machine.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cpu65816/table_build.h"

namespace
{

// Length in bytes, opcode included, with 8-bit accumulator and index registers.
constexpr uint8_t LengthM1X1(unsigned op)
{
    switch (op)
    {
    case 0x20: case 0x44: case 0x54: case 0x62: case 0x82: case 0xF4: case 0xDC: case 0xFC: case 0x7C:
    case 0x6C: case 0x4C:
        return 3;
    case 0x22: case 0x5C:
        return 4;
    case 0x40: case 0x60: case 0x6B:
        return 1;
    default:
        break;
    }
    switch (op & 0x0F)
    {
    case 0x8: case 0xA: case 0xB:
        return 1;
    case 0x9:
        return (op & 0x10) ? 3 : 2;
    case 0xC: case 0xD: case 0xE:
        return 3;
    case 0xF:
        return 4;
    default:
        return 2;
    }
}

struct LengthTable
{
    uint8_t bytes[256];
};

// An immediate operand is one byte longer when the register its instruction works on is 16-bit.
constexpr LengthTable MakeLengths(bool wideAccumulator, bool wideIndex)
{
    LengthTable t{};
    for (unsigned op = 0; op < 256; op++)
    {
        const cpu65816::OpInfo info = cpu65816::Decode(op);
        const bool wide = cpu65816::IndexWidth(info.inst) ? wideIndex : wideAccumulator;
        t.bytes[op] = static_cast<uint8_t>(LengthM1X1(op) + (info.mode == cpu65816::AM::Imm && wide ? 1 : 0));
    }
    return t;
}

constexpr LengthTable kM1X1 = MakeLengths(false, false);
constexpr LengthTable kM1X0 = MakeLengths(false, true);
constexpr LengthTable kM0X0 = MakeLengths(true, true);
constexpr LengthTable kM0X1 = MakeLengths(true, false);

// The main loop looks up the length only of an instruction that starts within kMaxOpLength of a block's end.
constexpr bool NoneLongerThanTheMost(const LengthTable& t)
{
    for (uint8_t length : t.bytes)
        if (length > kMaxOpLength)
            return false;
    return true;
}
static_assert(NoneLongerThanTheMost(kM1X1) && NoneLongerThanTheMost(kM1X0) && NoneLongerThanTheMost(kM0X0) &&
                  NoneLongerThanTheMost(kM0X1),
              "an instruction longer than kMaxOpLength");

using namespace cpu65816;

constexpr bool EveryOpcodeDecoded()
{
    for (unsigned op = 0; op < 256; op++)
    {
        const OpInfo info = Decode(op);
        if (info.inst == In::NOP && op != 0xEA)
            return false;
    }
    return true;
}
static_assert(EveryOpcodeDecoded(), "an opcode has no instruction");

// Entry op of the table built for the widths and mode in Table: tables whose handler does the same work
// get the same instantiation.
template <unsigned Op, unsigned Table> constexpr OpHandler Entry()
{
    if constexpr (ShareOf(Op) == Share::None)
        return SharedHandler(Op);
    else
        return &Exec<MainCPU, Op, KeyOf(Op, Table)>;
}

constexpr unsigned kTableE1 = kE | kM8 | kX8;
constexpr unsigned kTableM1X1 = kM8 | kX8;
constexpr unsigned kTableM1X0 = kM8;
constexpr unsigned kTableM0X0 = 0;
constexpr unsigned kTableM0X1 = kX8;

} // namespace

#define KQ7_HANDLER(table, op) Entry<op, table>()
#define KQ7_LENGTH(lengths, op) lengths.bytes[op]

const OpHandler OpTableE1[256] = {KQ7_ALL(KQ7_HANDLER, kTableE1)};
const OpHandler OpTableM1X1[256] = {KQ7_ALL(KQ7_HANDLER, kTableM1X1)};
const OpHandler OpTableM1X0[256] = {KQ7_ALL(KQ7_HANDLER, kTableM1X0)};
const OpHandler OpTableM0X0[256] = {KQ7_ALL(KQ7_HANDLER, kTableM0X0)};
const OpHandler OpTableM0X1[256] = {KQ7_ALL(KQ7_HANDLER, kTableM0X1)};

const uint8_t OpLengthM1X1[256] = {KQ7_ALL(KQ7_LENGTH, kM1X1)};
const uint8_t OpLengthM1X0[256] = {KQ7_ALL(KQ7_LENGTH, kM1X0)};
const uint8_t OpLengthM0X0[256] = {KQ7_ALL(KQ7_LENGTH, kM0X0)};
const uint8_t OpLengthM0X1[256] = {KQ7_ALL(KQ7_LENGTH, kM0X1)};
