// The SA-1's traits for the 65c816 machinery (core/cpu65816/): its registers, flag bytes, open bus, fetch
// pointer and speeds, and its bus, whose accesses take no time. Only the word read touches SA1OpenBus (the
// low byte, between its two reads); the cycle step adds to SA1.Cycles and runs no line events.
#pragma once

#include <cstdint>

#include "core/chips/sa1.h"

struct SA1CPU
{
    static SRegisters& R() { return SA1Registers; }
    static uint8_t& Carry() { return SA1.Carry; }
    static uint8_t& Zero() { return SA1.Zero; }
    static uint8_t& Negative() { return SA1.Negative; }
    static uint8_t& Overflow() { return SA1.Overflow; }
    static uint32_t& ShiftedPB() { return SA1.ShiftedPB; }
    static uint32_t& ShiftedDB() { return SA1.ShiftedDB; }
    static uint8_t& OpenBus() { return SA1OpenBus; }
    static uintptr_t FetchPointer() { return SA1.FetchPointer; }
    static int32_t MemSpeed() { return SA1.MemSpeed; }
    static int32_t MemSpeedx2() { return SA1.MemSpeedx2; }
    static uint8_t& WaitingForInterrupt() { return SA1.WaitingForInterrupt; }
    static uint32_t& Flags() { return SA1.Flags; }
    static void AddCycles(int32_t n) { SA1.Cycles += n; }
    static uint8_t ReadByte(uint32_t address) { return Kq7SA1BusReadByte(address); }
    static void WriteByte(uint8_t byte, uint32_t address) { Kq7SA1BusWriteByte(byte, address); }
    static uint16_t ReadWord(uint32_t address, uint32_t wrap) { return Kq7SA1BusReadWord(address, wrap); }
    static void WriteWord(uint16_t value, uint32_t address, uint32_t wrap, uint32_t order)
    {
        Kq7SA1BusWriteWord(value, address, wrap, order);
    }
    static void SetProgramCounter(uint32_t address) { Kq7SA1SetProgramCounter(address); }
    static void SelectTable() { Kq7SA1SelectOpTable(); }
    static void ChangedI(uint8_t) {} // the SA-1 checks its interrupts once per run step
    static void NoteSelfLoop(int32_t, int32_t) {}
};
