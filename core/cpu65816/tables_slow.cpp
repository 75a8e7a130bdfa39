// The main CPU's slow handler table, for the instructions whose bytes cannot all be fetched through the
// fetch pointer, and its address routines.
#include "core/cpu.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cpu65816/slow.h"
#include "core/cpu65816/slow_main.h"

uint32_t Kq7LongIndirectAddress() { return cpu65816::LongIndirectAddress<MainCPU>(); }

uint16_t Kq7IndexedIndirectTarget(int kind) { return cpu65816::IndexedIndirectTarget<MainCPU>(kind); }

namespace
{

// The handlers that every table holds.
constexpr OpHandler SharedHandler(unsigned op)
{
    switch (op)
    {
    case 0x00: return &Op00;
    case 0x02: return &Op02;
    case 0x18: return &Op18;
    case 0x1B: return &Op1B;
    case 0x38: return &Op38;
    case 0x3B: return &Op3B;
    case 0x40: return &Op40;
    case 0x42: return &Op42;
    case 0x58: return &Op58;
    case 0x5B: return &Op5B;
    case 0x78: return &Op78;
    case 0x7B: return &Op7B;
    case 0x9A: return &Op9A;
    case 0xB8: return &OpB8;
    case 0xCB: return &OpCB;
    case 0xD8: return &OpD8;
    case 0xDB: return &OpDB;
    case 0xEA: return &OpEA;
    case 0xEB: return &OpEB;
    case 0xF8: return &OpF8;
    case 0xFB: return &OpFB;
    default: return nullptr;
    }
}

// Those handlers stand here too; every other opcode has its slow handler.
template <unsigned Op> constexpr OpHandler SlowEntry()
{
    if constexpr (cpu65816::ShareOf(Op) == cpu65816::Share::None)
        return SharedHandler(Op);
    else
        return &cpu65816::SlowExec<MainCPU, Op>;
}

} // namespace

#define KQ7_SIXTEEN(X, r)                                                                                         \
    X(r + 0x0), X(r + 0x1), X(r + 0x2), X(r + 0x3), X(r + 0x4), X(r + 0x5), X(r + 0x6), X(r + 0x7), X(r + 0x8),   \
        X(r + 0x9), X(r + 0xA), X(r + 0xB), X(r + 0xC), X(r + 0xD), X(r + 0xE), X(r + 0xF)
#define KQ7_ALL(X)                                                                                                 \
    KQ7_SIXTEEN(X, 0x00), KQ7_SIXTEEN(X, 0x10), KQ7_SIXTEEN(X, 0x20), KQ7_SIXTEEN(X, 0x30), KQ7_SIXTEEN(X, 0x40),  \
        KQ7_SIXTEEN(X, 0x50), KQ7_SIXTEEN(X, 0x60), KQ7_SIXTEEN(X, 0x70), KQ7_SIXTEEN(X, 0x80),                    \
        KQ7_SIXTEEN(X, 0x90), KQ7_SIXTEEN(X, 0xA0), KQ7_SIXTEEN(X, 0xB0), KQ7_SIXTEEN(X, 0xC0),                    \
        KQ7_SIXTEEN(X, 0xD0), KQ7_SIXTEEN(X, 0xE0), KQ7_SIXTEEN(X, 0xF0)
#define KQ7_SLOW(op) SlowEntry<op>()

const OpHandler OpTableSlow[256] = {KQ7_ALL(KQ7_SLOW)};
