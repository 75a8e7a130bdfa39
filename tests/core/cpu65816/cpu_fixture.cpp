/*
 * Puts the emulated CPU and its flat memory into one known state and runs single instructions on
 * them. The memory and the register globals are shared by all tests, so a table-driven test calls
 * SetUp again for each case. Mode comes next, then the registers and Code, then Step.
 */
#include "tests/core/cpu65816/cpu_fixture.h"

#include <climits>
#include <cstring>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"

namespace cpu_test
{

std::vector<uint8_t>& Cpu::Space()
{
    static std::vector<uint8_t> space(1u << 24);
    return space;
}

void Cpu::SetUp()
{
    Settings = SSettings{};
    std::vector<uint8_t>& space = Space();
    std::memset(space.data(), 0, space.size());
    for (uint32_t block = 0; block < kBlockCount; block++)
    {
        const uint32_t address = block << kBlockShift;
        Memory.ReadMap[block] = Memory.WriteMap[block] = Kq7HostEntry(space.data() + address, address);
    }
    PPU.HTimerEnabled = PPU.VTimerEnabled = 0;
    CPU = SCPU{};
    CPU.NextEvent = INT_MAX;
    CPU.FastROMSpeed = SlowOneCycle;
    Registers = SRegisters{};
    CPUInternals = SCPUInternals{};
    // This holds a result byte, not the flag: nonzero means Z is clear.
    CPUInternals.Zero = 1;
    OpenBus = 0;
    Mode(true, true, true);
    Registers.S.W = 0x01FF;
    // Comes after the CPU reset, which would wipe the fetch state set here.
    Code(0x7E8000, {0xEA});
}

void Cpu::Mode(bool e, bool m8, bool x8)
{
    // Emulation forces M and X whatever the arguments: Mode(true, false, false) still gives $0130
    // plus the kept flags.
    Registers.P.W = static_cast<uint16_t>((Registers.P.W & 0x00CF) | (e ? 0x0130 : 0) | (m8 ? 0x20 : 0) |
                                          (x8 ? 0x10 : 0));
    // Replaces the stack page, so a test sets S after Mode.
    if (e)
        Registers.S.B.h = 0x01;
    if (Registers.P.B.l & 0x10)
        Registers.X.B.h = Registers.Y.B.h = 0;
    Kq7SelectOpTable();
}

uint32_t Cpu::Poke(uint32_t address, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
    {
        Space()[address & 0xFFFFFF] = b;
        address++;
    }
    return address;
}

void Cpu::PokeWord(uint32_t address, uint16_t value)
{
    Space()[address & 0xFFFFFF] = static_cast<uint8_t>(value);
    Space()[(address + 1) & 0xFFFFFF] = static_cast<uint8_t>(value >> 8);
}

uint8_t Cpu::Peek(uint32_t address) { return Space()[address & 0xFFFFFF]; }

void Cpu::Code(uint32_t address, std::initializer_list<uint8_t> bytes)
{
    Poke(address, bytes);
    Kq7SetProgramCounter(address);
}

int32_t Cpu::Step()
{
    const uint8_t op = Kq7FetchByte(Registers.PCw);
    Kq7AddCyclesInEvent(CPU.MemSpeed);
    const int32_t start = CPU.Cycles;
    // The handler expects PCw at the operand; $FFFF wraps to $0000 within the bank.
    Registers.PCw++;
    CPUInternals.OpTable[op]();
    return CPU.Cycles - start;
}

} // namespace cpu_test
