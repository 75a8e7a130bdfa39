// The main CPU's slow handler table, for the instructions whose bytes cannot all be fetched through the
// fetch pointer, and its address routines.
#include "core/cpu.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cpu65816/slow.h"
#include "core/cpu65816/slow_main.h"
#include "core/cpu65816/table_build.h"

uint32_t Kq7LongIndirectAddress() { return cpu65816::LongIndirectAddress<MainCPU>(); }

uint16_t Kq7IndexedIndirectTarget(int kind) { return cpu65816::IndexedIndirectTarget<MainCPU>(kind); }

namespace
{

// The shared handlers stand here too; every other opcode has its slow handler.
template <unsigned Op> constexpr OpHandler SlowEntry()
{
    if constexpr (cpu65816::ShareOf(Op) == cpu65816::Share::None)
        return SharedHandler(Op);
    else
        return &cpu65816::SlowExec<MainCPU, Op>;
}

} // namespace

#define KQ7_SLOW(unused, op) SlowEntry<op>()

const OpHandler OpTableSlow[256] = {KQ7_ALL(KQ7_SLOW, 0)};
