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
    static void AddCycles(int32_t n) { Kq7AddCycles(n); }
    static uint8_t ReadByte(uint32_t address) { return Kq7BusReadByte(address); }
    static void WriteByte(uint8_t byte, uint32_t address) { Kq7BusWriteByte(byte, address); }
    static uint16_t ReadWord(uint32_t address, uint32_t wrap) { return Kq7BusReadWord(address, wrap); }
    static void WriteWord(uint16_t value, uint32_t address, uint32_t wrap, uint32_t order)
    {
        Kq7BusWriteWord(value, address, wrap, order);
    }
    static void SetProgramCounter(uint32_t address) { Kq7SetProgramCounter(address); }
    static void SelectTable();
};

// OpTable and OpLengths by E, M and X as P holds them (no register adjustment).
void Kq7SelectOpTable();
inline void MainCPU::SelectTable() { Kq7SelectOpTable(); }

// 16-bit ADC and SBC into A.W with Carry, binary or decimal by the D flag; they set all four flag bytes.
void Kq7AddWithCarry16(uint16_t v);
void Kq7SubtractWithBorrow16(uint16_t v);
// The effective address of [d],y for a fast handler (operand through FetchPointer).
uint32_t Kq7LongIndirectIndexedAddress();
// The effective address of (d,x) in emulation mode; kind 1 for reads (pointer high byte left on the bus),
// 2 for stores.
uint32_t Kq7DirectIndexedIndirectAddressE1(int kind);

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
