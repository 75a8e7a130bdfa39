// The main CPU's shared routines, its table selection and the handlers that every table holds.
#include "core/cpu65816/main_cpu.h"

#include "core/cpu65816/machine.h"

using cpu65816::Exec;

// Handlers and lengths are set as a pair, so both pointers describe the same register widths. E is
// tested first and outranks M and X.
void Kq7SelectOpTable()
{
    static constexpr const OpHandler* kTables[4] = {OpTableM0X0, OpTableM0X1, OpTableM1X0, OpTableM1X1};
    static constexpr const uint8_t* kLengths[4] = {OpLengthM0X0, OpLengthM0X1, OpLengthM1X0, OpLengthM1X1};
    if (Registers.P.W & cpu65816::kFlagE)
    {
        CPUInternals.OpTable = OpTableE1;
        // Emulation mode has 8-bit registers, so its instructions are as long as those with M and
        // X both set.
        CPUInternals.OpLengths = OpLengthM1X1;
        return;
    }
    // M is bit 5 of P and X bit 4: P = 0x20 gives 2, the M1X0 entry of both arrays.
    const unsigned widths = (Registers.P.B.l >> 4) & 3; // bit 1 M, bit 0 X
    CPUInternals.OpTable = kTables[widths];
    CPUInternals.OpLengths = kLengths[widths];
}

void Kq7AddWithCarry16(uint16_t v) { cpu65816::AddOrSubtract<MainCPU, false, false>(v); }

void Kq7SubtractWithBorrow16(uint16_t v) { cpu65816::AddOrSubtract<MainCPU, false, true>(v); }

// Each handler stands in the tables of every width and mode, so its key is a plain 0 and tells it
// nothing about E, M or X.
void Op00() { Exec<MainCPU, 0x00, 0>(); }
void Op02() { Exec<MainCPU, 0x02, 0>(); }
void Op18() { Exec<MainCPU, 0x18, 0>(); }
void Op1B() { Exec<MainCPU, 0x1B, 0>(); }
void Op38() { Exec<MainCPU, 0x38, 0>(); }
void Op3B() { Exec<MainCPU, 0x3B, 0>(); }
void Op40() { Exec<MainCPU, 0x40, 0>(); }
void Op42() { Exec<MainCPU, 0x42, 0>(); }
void Op58() { Exec<MainCPU, 0x58, 0>(); }
void Op5B() { Exec<MainCPU, 0x5B, 0>(); }
void Op78() { Exec<MainCPU, 0x78, 0>(); }
void Op7B() { Exec<MainCPU, 0x7B, 0>(); }
void Op9A() { Exec<MainCPU, 0x9A, 0>(); }
void OpB8() { Exec<MainCPU, 0xB8, 0>(); }
void OpCB() { Exec<MainCPU, 0xCB, 0>(); }
void OpD8() { Exec<MainCPU, 0xD8, 0>(); }
void OpDB() { Exec<MainCPU, 0xDB, 0>(); }
void OpEA() { Exec<MainCPU, 0xEA, 0>(); }
void OpEB() { Exec<MainCPU, 0xEB, 0>(); }
void OpF8() { Exec<MainCPU, 0xF8, 0>(); }
void OpFB() { Exec<MainCPU, 0xFB, 0>(); }
