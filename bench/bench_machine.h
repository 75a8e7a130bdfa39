// The machine state the register and loop benchmarks start from: cleared settings, the memory object and
// the NTSC line geometry of a cartridge without title exceptions.
#pragma once

#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"

struct BenchMachine
{
    BenchMachine()
    {
        Settings = SSettings{};
        Memory.Allocate();
        Timings = STimings{1364, 1364, 262, 262, 1096, 4, 20, 1106, 0xFFFF, 10, 538, 192, 0, 18, 24, 0, 0, 0};
    }
    ~BenchMachine() { Memory.Release(); }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;
};
