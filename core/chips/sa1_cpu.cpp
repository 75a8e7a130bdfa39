// The SA-1's four fast handler tables and its slow table: the 65c816 machinery instantiated over the SA-1's
// traits. The SA-1 has no emulation-mode table: with E set it runs the 8-bit native handlers, and the
// handlers that test E at run time (and the slow ones) give emulation mode its differences.
#include "core/chips/sa1_cpu.h"

#include "core/cpu65816/machine.h"
#include "core/cpu65816/slow.h"
#include "core/cpu65816/table_build.h"

namespace
{

using namespace cpu65816;

// Entry op of the fast table built for the widths in Table; the opcodes that every table shares hold one
// handler in all five.
template <unsigned Op, unsigned Table> constexpr OpHandler FastEntry()
{
    if constexpr (ShareOf(Op) == Share::None)
        return &Exec<SA1CPU, Op, 0>;
    else
        return &Exec<SA1CPU, Op, KeyOf(Op, Table)>;
}

template <unsigned Op> constexpr OpHandler SlowEntry()
{
    if constexpr (ShareOf(Op) == Share::None)
        return &Exec<SA1CPU, Op, 0>;
    else
        return &SlowExec<SA1CPU, Op>;
}

constexpr unsigned kTableM1X1 = kM8 | kX8;
constexpr unsigned kTableM1X0 = kM8;
constexpr unsigned kTableM0X0 = 0;
constexpr unsigned kTableM0X1 = kX8;

} // namespace

#define KQ7_SA1_FAST(table, op) FastEntry<op, table>()
#define KQ7_SA1_SLOW(unused, op) SlowEntry<op>()

const OpHandler SA1OpTableM1X1[256] = {KQ7_ALL(KQ7_SA1_FAST, kTableM1X1)};
const OpHandler SA1OpTableM1X0[256] = {KQ7_ALL(KQ7_SA1_FAST, kTableM1X0)};
const OpHandler SA1OpTableM0X0[256] = {KQ7_ALL(KQ7_SA1_FAST, kTableM0X0)};
const OpHandler SA1OpTableM0X1[256] = {KQ7_ALL(KQ7_SA1_FAST, kTableM0X1)};
const OpHandler SA1OpTableSlow[256] = {KQ7_ALL(KQ7_SA1_SLOW, 0)};
