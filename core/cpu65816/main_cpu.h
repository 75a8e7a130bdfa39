// The main CPU's instantiation of the 65c816 machinery: its traits, the routines its handlers share with
// the slow table, and the handlers that every table holds.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/cpu.h"

// Access to the main CPU's records, bus and cycle step for the instruction templates.
struct MainCPU
{
    static SRegisters& R() { return Registers; }
    static uint8_t& Carry() { return CPUInternals.Carry; }
    static uint8_t& Zero() { return CPUInternals.Zero; }
    static uint8_t& Negative() { return CPUInternals.Negative; }
    static uint8_t& Overflow() { return CPUInternals.Overflow; }
    static uint32_t& ShiftedPB() { return CPUInternals.ShiftedPB; }
    static uint32_t& ShiftedDB() { return CPUInternals.ShiftedDB; }
    static uint8_t& OpenBus() { return ::OpenBus; }
    static uintptr_t FetchPointer() { return CPU.FetchPointer; }
    static int32_t MemSpeed() { return CPU.MemSpeed; }
    static int32_t MemSpeedx2() { return CPU.MemSpeedx2; }
    static uint8_t& WaitingForInterrupt() { return CPU.WaitingForInterrupt; }
    static uint32_t& Flags() { return CPU.Flags; }
    [[gnu::always_inline]] static void AddCycles(int32_t n) { Kq7AddCycles(n); }
    static uint8_t ReadByte(uint32_t address) { return Kq7BusReadByte(address); }
    static void WriteByte(uint8_t byte, uint32_t address) { Kq7BusWriteByte(byte, address); }
    static uint16_t ReadWord(uint32_t address, uint32_t wrap) { return Kq7BusReadWord(address, wrap); }
    static void WriteWord(uint16_t value, uint32_t address, uint32_t wrap, uint32_t order)
    {
        Kq7BusWriteWord(value, address, wrap, order);
    }
    static void SetProgramCounter(uint32_t address) { Kq7SetProgramCounter(address); }
    static void SelectTable();
    static void ChangedI(uint8_t before) { Kq7ChangedIAfterThePoll(before); }
    static void NoteSelfLoop(int32_t round, int32_t length) { Kq7NoteSelfLoop(round, length); }
};

// OpTable and OpLengths by E, M and X as P holds them (no register adjustment).
void Kq7SelectOpTable();
inline void MainCPU::SelectTable() { Kq7SelectOpTable(); }

// 16-bit ADC and SBC into A.W with Carry, binary or decimal by the D flag; they set all four flag bytes.
void Kq7AddWithCarry16(uint16_t v);
void Kq7SubtractWithBorrow16(uint16_t v);

// The handlers that all six tables hold.
void Op00(); // BRK
void Op02(); // COP
void Op18(); // CLC
void Op1B(); // TCS
void Op38(); // SEC
void Op3B(); // TSC
void Op40(); // RTI
void Op42(); // WDM
void Op58(); // CLI
void Op5B(); // TCD
void Op78(); // SEI
void Op7B(); // TDC
void Op9A(); // TXS
void OpB8(); // CLV
void OpCB(); // WAI
void OpD8(); // CLD
void OpDB(); // STP
void OpEA(); // NOP
void OpEB(); // XBA
void OpF8(); // SED
void OpFB(); // XCE

// The handler of an opcode that all six tables hold, null for any other opcode.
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
