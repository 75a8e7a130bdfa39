// The SA-1 coprocessor: a second 65c816 on the cartridge with its own registers, block maps, bus and cycle
// counter, the register file at $2200-$23FF that it shares with the main CPU, its DMA and character
// conversion, its arithmetic unit, variable-length bit reader and H/V timer. The main loop steps it after
// every main-CPU instruction; it is not clocked against the main CPU.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"

struct SSA1
{
    const OpHandler* OpTable;  // one of the four fast tables, never the slow one
    const uint8_t* OpLengths;  // the length table paired with OpTable
    uint8_t Carry;             // 0 or 1
    uint8_t Zero;              // 0 exactly when Z is set
    uint8_t Negative;          // N in bit 7
    uint8_t Overflow;          // 0 or 1
    uint32_t ShiftedPB;        // PB << 16
    uint32_t ShiftedDB;        // DB << 16
    uint32_t Flags;            // STP ORs in 0x1001; nothing in the run step reads it
    int32_t Cycles;            // master cycles; drives the H/V timer only
    int32_t PrevCycles;        // Cycles at the last timer update
    uintptr_t FetchPointer;    // biased: FetchPointer + PCw is the byte at PB:PCw; 0 when there is none
    uint8_t WaitingForInterrupt;
    uintptr_t ReadMap[kBlockCount];
    uintptr_t WriteMap[kBlockCount];
    uint8_t* BWRAM;            // BW-RAM at the SA-1's $6000 (linear window) or the bitmap window's first byte
    uint8_t in_char_dma;       // 1 while type 1 is armed; type 2: register-file loads buffered, 0-7
    uint8_t TimerIRQLastState; // the timer's match at the last update
    uint16_t HTimerIRQPos;     // $2212/$2213, or the H latch of a $2302 read
    uint16_t VTimerIRQPos;     // $2214/$2215, or the V latch of a $2302 read
    uint16_t HCounter;         // master cycles; compared as signed
    uint16_t VCounter;         // lines (H wraps in linear mode); compared as signed
    uint16_t PrevHCounter;     // HCounter before the last update; compared as signed
    int32_t MemSpeed;          // time of one program byte at the program counter
    int32_t MemSpeedx2;
    uint32_t arithmetic_op; // 0 multiply, 1 divide, 2-3 cumulative sum
    uint16_t op1;
    uint16_t op2;
    uint64_t sum;        // bits 0-39 visible at $2306-$230A
    uint8_t overflow;    // cumulative-sum overflow
    uint8_t VirtualBitmapFormat; // bits per pixel of the bitmap views: 2, else 4 (0 after reset)
    uint8_t variable_bit_pos;    // 0-15
};

extern SSA1 SA1;
extern SRegisters SA1Registers;
extern uint8_t SA1OpenBus;

extern const OpHandler SA1OpTableM1X1[256];
extern const OpHandler SA1OpTableM1X0[256];
extern const OpHandler SA1OpTableM0X0[256];
extern const OpHandler SA1OpTableM0X1[256];
extern const OpHandler SA1OpTableSlow[256];

// ---- Processor state ----
// Power-on and warm reset of the SA-1 (after the register shadow has been cleared); leaves it held.
void Kq7SA1Reset();
// Puts both CPUs' ROM banks, the main CPU's BW-RAM window and the SA-1's $6000-$7FFF window back to what the
// cleared registers say (ROM pages 0-3, BW-RAM 0, linear at 0); run before the main CPU reads its vector.
void Kq7SA1ResetMaps();
// Rebuilds what a snapshot does not hold from the restored records and register file.
void Kq7SA1PostLoad();
// Snapshots. A decoded SA1 block is acceptable when the fields that index or select stay in their ranges:
// in_char_dma 0-7, variable_bit_pos 0-15, arithmetic_op 0-3, VirtualBitmapFormat 0, 2 or 4.
bool Kq7SA1SnapshotValid(const SSA1& decoded);
// A file of version 6 holds no timer fields: the counters start at 0, the match positions come from
// $2212-$2215 of the restored register file, the program-byte speeds are 8 and 16.
void Kq7SA1ConvertVersion6();
// Merges the flag bytes into the low byte of SA1Registers.P.
void Kq7SA1PackStatus();
// OpTable and OpLengths from E, M and X as SA1Registers.P holds them.
void Kq7SA1SelectOpTable();
// Interrupt entry through $2207/$2208 (IRQ) or $2205/$2206 (NMI).
void Kq7SA1EnterIRQ();
void Kq7SA1EnterNMI();

// ---- Bus ----
// Block kinds of the SA-1's maps, out of line.
uint8_t Kq7SA1ReadBlock(uintptr_t kind, uint32_t address);
void Kq7SA1WriteBlock(uintptr_t kind, uint8_t byte, uint32_t address);

// The SA-1's byte accesses: no time, SA1OpenBus untouched.
[[gnu::always_inline]] inline uint8_t Kq7SA1BusReadByte(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = SA1.ReadMap[address >> kBlockShift];
    if (Kq7IsHostEntry(entry))
        return *reinterpret_cast<const uint8_t*>(entry + (address & 0xFFFF));
    return Kq7SA1ReadBlock(entry, address);
}

[[gnu::always_inline]] inline void Kq7SA1BusWriteByte(uint8_t byte, uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = SA1.WriteMap[address >> kBlockShift];
    if (Kq7IsHostEntry(entry))
        *reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF)) = byte;
    else
        Kq7SA1WriteBlock(entry, byte, address);
}

// The address of a word's second byte by its wrap mode.
inline uint32_t Kq7SA1SecondAddress(uint32_t address, uint32_t wrap)
{
    switch (wrap)
    {
    case WrapBank:
        return (address & 0xFF0000) | ((address + 1) & 0xFFFF);
    case WrapPage:
        return (address & 0xFFFF00) | ((address + 1) & 0xFF);
    default:
        return (address + 1) & 0xFFFFFF;
    }
}

// The word at address, low byte first; SA1OpenBus holds the low byte from between the two reads on.
[[gnu::always_inline]] inline uint16_t Kq7SA1BusReadWord(uint32_t address, uint32_t wrap)
{
    address &= 0xFFFFFF;
    const uint32_t edge = wrap == WrapPage ? 0xFF : 0xFFF;
    const uintptr_t entry = SA1.ReadMap[address >> kBlockShift];
    if ((address & edge) != edge && Kq7IsHostEntry(entry))
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(entry + (address & 0xFFFF));
        SA1OpenBus = p[0];
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    const uint8_t low = Kq7SA1BusReadByte(address);
    SA1OpenBus = low;
    return static_cast<uint16_t>(low | Kq7SA1BusReadByte(Kq7SA1SecondAddress(address, wrap)) << 8);
}

// Writes a word; order 0 writes the low byte first, 1 the high byte first.
[[gnu::always_inline]] inline void Kq7SA1BusWriteWord(uint16_t value, uint32_t address, uint32_t wrap,
                                                       uint32_t order)
{
    address &= 0xFFFFFF;
    const uint32_t second = Kq7SA1SecondAddress(address, wrap);
    if (order == 0)
    {
        Kq7SA1BusWriteByte(static_cast<uint8_t>(value), address);
        Kq7SA1BusWriteByte(static_cast<uint8_t>(value >> 8), second);
    }
    else
    {
        Kq7SA1BusWriteByte(static_cast<uint8_t>(value >> 8), second);
        Kq7SA1BusWriteByte(static_cast<uint8_t>(value), address);
    }
}

// Sets PB:PCw with ShiftedPB, the program-byte speeds and FetchPointer.
void Kq7SA1SetProgramCounter(uint32_t address);
// Points the SA-1's $6000-$7FFF blocks and SA1.BWRAM at the window that a $2225 value selects.
void Kq7SA1MapBWRAM(uint8_t value);
// Shows ROM page (value & 7) in the banks of ROM bank register n (0-3) in both CPUs' read maps.
void Kq7SA1MapROMBank(uint32_t n, uint8_t value);

// ---- Registers ----
// The register file as either CPU reads and writes it (16-bit address).
uint8_t Kq7SA1Read(uint16_t address);
void Kq7SA1Write(uint8_t byte, uint16_t address);
// The normal DMA of $2230-$2239, done at once.
void Kq7SA1RunDMA();
// The variable-length bit reader: advance by the bit count of $2258 and latch, or (latchOnly) latch at the
// current position.
void Kq7SA1ReadVarLength(bool advance, bool latchOnly);

// ---- Timer ----
// Counts the cycles since the last update into the H and V counters and raises the timer interrupt at a
// match; at the end of every run step.
[[gnu::always_inline]] inline void Kq7SA1UpdateTimer()
{
    uint8_t* r = Memory.RegisterShadow;
    const uint8_t mode = r[0x2210];
    SA1.PrevHCounter = SA1.HCounter;
    SA1.HCounter = static_cast<uint16_t>(SA1.HCounter + static_cast<uint32_t>(SA1.Cycles - SA1.PrevCycles));
    const int32_t hMax = (mode & 0x80) ? 2048 : Timings.H_Max_Master;
    const int32_t vMax = (mode & 0x80) ? 512 : Timings.V_Max_Master;
    if (static_cast<int16_t>(SA1.HCounter) >= hMax)
    {
        SA1.HCounter = static_cast<uint16_t>(SA1.HCounter - hMax);
        SA1.PrevHCounter = static_cast<uint16_t>(SA1.PrevHCounter - hMax);
        SA1.VCounter++;
        if (static_cast<int16_t>(SA1.VCounter) >= vMax)
            SA1.VCounter = 0;
    }
    if (SA1.Cycles >= Timings.H_Max_Master)
        SA1.Cycles -= Timings.H_Max_Master;
    SA1.PrevCycles = SA1.Cycles;

    uint8_t match = mode & 3;
    if (match & 1)
    {
        const int32_t h = static_cast<int32_t>(SA1.HTimerIRQPos) * 4;
        if (!(static_cast<int16_t>(SA1.PrevHCounter) < h && h <= static_cast<int16_t>(SA1.HCounter)))
            match = 0;
    }
    if ((match & 2) && SA1.VCounter != SA1.VTimerIRQPos)
        match = 0;
    if (!SA1.TimerIRQLastState && match)
    {
        r[0x2301] |= 0x40;
        if (r[0x220A] & 0x40)
            r[0x220B] &= 0xBF;
    }
    SA1.TimerIRQLastState = match;
}

// ---- Run step ----
// Interrupts and up to three instructions, then the timer; the part of the run step for a running SA-1.
void Kq7SA1RunInstructions();

// One run step, after every main-CPU instruction: a held SA-1 only counts time.
[[gnu::always_inline]] inline void Kq7SA1RunSlice()
{
    if (Memory.RegisterShadow[0x2200] & 0x60)
    {
        SA1.Cycles += OneCycle;
        Kq7SA1UpdateTimer();
        return;
    }
    Kq7SA1RunInstructions();
}
