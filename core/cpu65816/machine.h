// The 65c816 instruction machinery, written once for every processor that runs the instruction set.
//
// Everything here is a template over a processor traits type T that gives static access to that
// processor's records, bus and cycle step:
//   R()                                     the register record: DB, P, A, D, S, X, Y (each with .W and the
//                                           bytes .B.l/.B.h), PCw, PB, FullPC
//   Carry(), Zero(), Negative(), Overflow() the unpacked flag bytes (uint8_t&)
//   ShiftedPB(), ShiftedDB()                PB << 16 and DB << 16 (uint32_t&)
//   OpenBus()                               the last byte on the data bus (uint8_t&)
//   FetchPointer()                          biased fetch base: FetchPointer() + PCw is the byte at PB:PCw
//   MemSpeed(), MemSpeedx2()                fetch time of one and of two bytes at the program counter
//   AddCycles(n)                            the cycle step
//   ReadByte(a), WriteByte(b, a), ReadWord(a, wrap), WriteWord(v, a, wrap, order), SetProgramCounter(a)
//   WaitingForInterrupt() (uint8_t&), Flags() (uint32_t&)
//   SelectTable()                           sets the current handler and length tables from E, M and X
//   ChangedI(before)                        called at the end of CLI, SEI, PLP, REP or SEP that changed I,
//                                           with P's I bit from before
//   NoteSelfLoop(round, length)             called by a fetch-pointer JMP or taken branch to its own address,
//                                           with the master cycles of one round and its length in bytes
//
// A handler is Exec<T, opcode, key>: the key holds the register widths and the mode it is built for
// (kE, kM8, kX8). Its width and mode are fixed at compile time; only the handlers shared by every table
// (key 0 for the opcodes of class None) test E at run time. The instruction families below serve the slow
// handlers of slow.h too, which choose among their instantiations at run time.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/bus.h"

namespace cpu65816
{

// Key bits: emulation mode, 8-bit accumulator, 8-bit index registers.
constexpr unsigned kE = 4;
constexpr unsigned kM8 = 2;
constexpr unsigned kX8 = 1;

// P's bits (core/cpu.h).
using ::kFlagD;
using ::kFlagE;
using ::kFlagI;
using ::kFlagM;
using ::kFlagX;

// ---------------------------------------------------------------------------------------------------------
// Opcode map.

enum class AM : uint8_t
{
    None,
    Imm,
    Dir,      // d
    DirX,     // d,x
    DirY,     // d,y
    DirS,     // d,s
    Abs,      // a
    AbsX,     // a,x
    AbsY,     // a,y
    Long,     // al
    LongX,    // al,x
    Ind,      // (d)
    IndX,     // (d,x)
    IndY,     // (d),y
    IndLong,  // [d]
    IndLongY, // [d],y
    IndSY,    // (d,s),y
    Acc,      // accumulator
};

enum class In : uint8_t
{
    ORA, AND, EOR, ADC, SBC, CMP, CPX, CPY, BIT, LDA, LDX, LDY, STA, STX, STY, STZ,
    ASL, ROL, LSR, ROR, INC, DEC, TSB, TRB, INX, INY, DEX, DEY,
    TAX, TAY, TSX, TXY, TYX, TXA, TYA, TXS, TCS, TSC, TCD, TDC, XBA, MVN, MVP,
    BPL, BMI, BVC, BVS, BRA, BCC, BCS, BNE, BEQ, BRL, JMP, JML, JMPInd, JMPIndX, JMLInd, JSR, JSL, JSRIndX,
    RTS, RTL,
    PHA, PLA, PHX, PLX, PHY, PLY, PHP, PHK, PHB, PLB, PHD, PLD, PEA, PEI, PER,
    BRK, COP, PLP, CLC, SEC, RTI, WDM, CLI, SEI, CLV, REP, WAI, CLD, STP, SEP, NOP, SED, XCE,
};

struct OpInfo
{
    In inst;
    AM mode;
};

constexpr OpInfo Decode(unsigned op)
{
    constexpr In kGroup[8] = {In::ORA, In::AND, In::EOR, In::ADC, In::STA, In::LDA, In::CMP, In::SBC};
    const In group = kGroup[op >> 5];
    if (op == 0x89)
        return {In::BIT, AM::Imm};
    if ((op & 3) == 1)
    {
        constexpr AM kModes[8] = {AM::IndX, AM::Dir, AM::Imm, AM::Abs, AM::IndY, AM::DirX, AM::AbsY, AM::AbsX};
        return {group, kModes[(op >> 2) & 7]};
    }
    if ((op & 3) == 3 && ((op >> 2) & 3) != 2)
    {
        constexpr AM kModes[8] = {AM::DirS, AM::IndLong, AM::None, AM::Long,
                                  AM::IndSY, AM::IndLongY, AM::None, AM::LongX};
        return {group, kModes[(op >> 2) & 7]};
    }
    if ((op & 0x1F) == 0x12)
        return {group, AM::Ind};
    switch (op)
    {
    // Bit tests, index loads, stores and compares.
    case 0x24: return {In::BIT, AM::Dir};
    case 0x2C: return {In::BIT, AM::Abs};
    case 0x34: return {In::BIT, AM::DirX};
    case 0x3C: return {In::BIT, AM::AbsX};
    case 0xA2: return {In::LDX, AM::Imm};
    case 0xA6: return {In::LDX, AM::Dir};
    case 0xAE: return {In::LDX, AM::Abs};
    case 0xB6: return {In::LDX, AM::DirY};
    case 0xBE: return {In::LDX, AM::AbsY};
    case 0xA0: return {In::LDY, AM::Imm};
    case 0xA4: return {In::LDY, AM::Dir};
    case 0xAC: return {In::LDY, AM::Abs};
    case 0xB4: return {In::LDY, AM::DirX};
    case 0xBC: return {In::LDY, AM::AbsX};
    case 0x86: return {In::STX, AM::Dir};
    case 0x8E: return {In::STX, AM::Abs};
    case 0x96: return {In::STX, AM::DirY};
    case 0x84: return {In::STY, AM::Dir};
    case 0x8C: return {In::STY, AM::Abs};
    case 0x94: return {In::STY, AM::DirX};
    case 0x64: return {In::STZ, AM::Dir};
    case 0x74: return {In::STZ, AM::DirX};
    case 0x9C: return {In::STZ, AM::Abs};
    case 0x9E: return {In::STZ, AM::AbsX};
    case 0xE0: return {In::CPX, AM::Imm};
    case 0xE4: return {In::CPX, AM::Dir};
    case 0xEC: return {In::CPX, AM::Abs};
    case 0xC0: return {In::CPY, AM::Imm};
    case 0xC4: return {In::CPY, AM::Dir};
    case 0xCC: return {In::CPY, AM::Abs};
    // Read-modify-write.
    case 0x0A: return {In::ASL, AM::Acc};
    case 0x06: return {In::ASL, AM::Dir};
    case 0x0E: return {In::ASL, AM::Abs};
    case 0x16: return {In::ASL, AM::DirX};
    case 0x1E: return {In::ASL, AM::AbsX};
    case 0x2A: return {In::ROL, AM::Acc};
    case 0x26: return {In::ROL, AM::Dir};
    case 0x2E: return {In::ROL, AM::Abs};
    case 0x36: return {In::ROL, AM::DirX};
    case 0x3E: return {In::ROL, AM::AbsX};
    case 0x4A: return {In::LSR, AM::Acc};
    case 0x46: return {In::LSR, AM::Dir};
    case 0x4E: return {In::LSR, AM::Abs};
    case 0x56: return {In::LSR, AM::DirX};
    case 0x5E: return {In::LSR, AM::AbsX};
    case 0x6A: return {In::ROR, AM::Acc};
    case 0x66: return {In::ROR, AM::Dir};
    case 0x6E: return {In::ROR, AM::Abs};
    case 0x76: return {In::ROR, AM::DirX};
    case 0x7E: return {In::ROR, AM::AbsX};
    case 0x1A: return {In::INC, AM::Acc};
    case 0xE6: return {In::INC, AM::Dir};
    case 0xEE: return {In::INC, AM::Abs};
    case 0xF6: return {In::INC, AM::DirX};
    case 0xFE: return {In::INC, AM::AbsX};
    case 0x3A: return {In::DEC, AM::Acc};
    case 0xC6: return {In::DEC, AM::Dir};
    case 0xCE: return {In::DEC, AM::Abs};
    case 0xD6: return {In::DEC, AM::DirX};
    case 0xDE: return {In::DEC, AM::AbsX};
    case 0x04: return {In::TSB, AM::Dir};
    case 0x0C: return {In::TSB, AM::Abs};
    case 0x14: return {In::TRB, AM::Dir};
    case 0x1C: return {In::TRB, AM::Abs};
    case 0xE8: return {In::INX, AM::None};
    case 0xC8: return {In::INY, AM::None};
    case 0xCA: return {In::DEX, AM::None};
    case 0x88: return {In::DEY, AM::None};
    // Transfers and block moves.
    case 0xAA: return {In::TAX, AM::None};
    case 0xA8: return {In::TAY, AM::None};
    case 0xBA: return {In::TSX, AM::None};
    case 0x9B: return {In::TXY, AM::None};
    case 0xBB: return {In::TYX, AM::None};
    case 0x8A: return {In::TXA, AM::None};
    case 0x98: return {In::TYA, AM::None};
    case 0x9A: return {In::TXS, AM::None};
    case 0x1B: return {In::TCS, AM::None};
    case 0x3B: return {In::TSC, AM::None};
    case 0x5B: return {In::TCD, AM::None};
    case 0x7B: return {In::TDC, AM::None};
    case 0xEB: return {In::XBA, AM::None};
    case 0x54: return {In::MVN, AM::None};
    case 0x44: return {In::MVP, AM::None};
    // Flow.
    case 0x10: return {In::BPL, AM::None};
    case 0x30: return {In::BMI, AM::None};
    case 0x50: return {In::BVC, AM::None};
    case 0x70: return {In::BVS, AM::None};
    case 0x80: return {In::BRA, AM::None};
    case 0x90: return {In::BCC, AM::None};
    case 0xB0: return {In::BCS, AM::None};
    case 0xD0: return {In::BNE, AM::None};
    case 0xF0: return {In::BEQ, AM::None};
    case 0x82: return {In::BRL, AM::None};
    case 0x4C: return {In::JMP, AM::None};
    case 0x5C: return {In::JML, AM::None};
    case 0x6C: return {In::JMPInd, AM::None};
    case 0x7C: return {In::JMPIndX, AM::None};
    case 0xDC: return {In::JMLInd, AM::None};
    case 0x20: return {In::JSR, AM::None};
    case 0x22: return {In::JSL, AM::None};
    case 0xFC: return {In::JSRIndX, AM::None};
    case 0x60: return {In::RTS, AM::None};
    case 0x6B: return {In::RTL, AM::None};
    // Stack.
    case 0x48: return {In::PHA, AM::None};
    case 0x68: return {In::PLA, AM::None};
    case 0xDA: return {In::PHX, AM::None};
    case 0xFA: return {In::PLX, AM::None};
    case 0x5A: return {In::PHY, AM::None};
    case 0x7A: return {In::PLY, AM::None};
    case 0x08: return {In::PHP, AM::None};
    case 0x4B: return {In::PHK, AM::None};
    case 0x8B: return {In::PHB, AM::None};
    case 0xAB: return {In::PLB, AM::None};
    case 0x0B: return {In::PHD, AM::None};
    case 0x2B: return {In::PLD, AM::None};
    case 0xF4: return {In::PEA, AM::None};
    case 0xD4: return {In::PEI, AM::None};
    case 0x62: return {In::PER, AM::None};
    // Status, mode and interrupts.
    case 0x00: return {In::BRK, AM::None};
    case 0x02: return {In::COP, AM::None};
    case 0x28: return {In::PLP, AM::None};
    case 0x18: return {In::CLC, AM::None};
    case 0x38: return {In::SEC, AM::None};
    case 0x40: return {In::RTI, AM::None};
    case 0x42: return {In::WDM, AM::None};
    case 0x58: return {In::CLI, AM::None};
    case 0x78: return {In::SEI, AM::None};
    case 0xB8: return {In::CLV, AM::None};
    case 0xC2: return {In::REP, AM::None};
    case 0xCB: return {In::WAI, AM::None};
    case 0xD8: return {In::CLD, AM::None};
    case 0xDB: return {In::STP, AM::None};
    case 0xE2: return {In::SEP, AM::None};
    case 0xEA: return {In::NOP, AM::None};
    case 0xF8: return {In::SED, AM::None};
    case 0xFB: return {In::XCE, AM::None};
    default:
        break;
    }
    // Every opcode is decoded above; an unknown one fails the compile-time check below.
    return {In::NOP, AM::Dir};
}

// What a handler's work depends on, and so which tables share it.
enum class Share : uint8_t
{
    None, // all six tables, slow included: tests E itself where needed
    Fast, // the five fast tables: tests E itself where needed
    E,    // native / emulation
    M,    // accumulator width
    ME,   // accumulator width, and the mode when the accumulator is 8-bit
    X,    // index width
    XE,   // index width, and the mode when the index registers are 8-bit
    MX,   // both widths (emulation shares the 8-bit handler)
    MXE,  // both widths and the mode
};

// The opcodes of each sharing class but M, the class of every opcode not listed.
constexpr unsigned char kShareNone[] = {0x00, 0x02, 0x18, 0x1B, 0x38, 0x3B, 0x40, 0x42, 0x58, 0x5B, 0x78,
                                        0x7B, 0x9A, 0xB8, 0xCB, 0xD8, 0xDB, 0xEA, 0xEB, 0xF8, 0xFB};
constexpr unsigned char kShareFast[] = {0x4C, 0x5C, 0x6C, 0x7C, 0x82, 0xC2, 0xDC, 0xE2};
constexpr unsigned char kShareE[] = {0x08, 0x0B, 0x10, 0x20, 0x22, 0x28, 0x2B, 0x30, 0x4B, 0x50, 0x60, 0x62,
                                     0x6B, 0x70, 0x80, 0x8B, 0x90, 0xAB, 0xB0, 0xD0, 0xD4, 0xF0, 0xF4, 0xFC};
constexpr unsigned char kShareME[] = {0x01, 0x12, 0x15, 0x16, 0x21, 0x32, 0x34, 0x35, 0x36, 0x41, 0x48, 0x52,
                                      0x55, 0x56, 0x61, 0x68, 0x72, 0x74, 0x75, 0x76, 0x81, 0x92, 0x95, 0xA1,
                                      0xB2, 0xB5, 0xC1, 0xD2, 0xD5, 0xD6, 0xE1, 0xF2, 0xF5, 0xF6};
constexpr unsigned char kShareX[] = {0x44, 0x54, 0x84, 0x86, 0x88, 0x8C, 0x8E, 0x9B, 0xA0, 0xA2,
                                     0xA4, 0xA6, 0xA8, 0xAA, 0xAC, 0xAE, 0xBA, 0xBB, 0xBC, 0xBE,
                                     0xC0, 0xC4, 0xC8, 0xCA, 0xCC, 0xE0, 0xE4, 0xE8, 0xEC};
constexpr unsigned char kShareXE[] = {0x5A, 0x7A, 0x94, 0x96, 0xB4, 0xB6, 0xDA, 0xFA};
constexpr unsigned char kShareMX[] = {0x19, 0x1D, 0x1E, 0x39, 0x3C, 0x3D, 0x3E, 0x59, 0x5D, 0x5E, 0x79, 0x7D,
                                      0x7E, 0x99, 0x9D, 0x9E, 0xB9, 0xBD, 0xD9, 0xDD, 0xDE, 0xF9, 0xFD, 0xFE};
constexpr unsigned char kShareMXE[] = {0x11, 0x31, 0x51, 0x71, 0x91, 0xB1, 0xD1, 0xF1};

struct ShareList
{
    Share share;
    const unsigned char* ops;
    unsigned count;
};

constexpr ShareList kShareLists[] = {
    {Share::None, kShareNone, sizeof kShareNone}, {Share::Fast, kShareFast, sizeof kShareFast},
    {Share::E, kShareE, sizeof kShareE},          {Share::ME, kShareME, sizeof kShareME},
    {Share::X, kShareX, sizeof kShareX},          {Share::XE, kShareXE, sizeof kShareXE},
    {Share::MX, kShareMX, sizeof kShareMX},       {Share::MXE, kShareMXE, sizeof kShareMXE},
};

constexpr Share ShareOf(unsigned op)
{
    for (const ShareList& list : kShareLists)
        for (unsigned i = 0; i < list.count; i++)
            if (list.ops[i] == op)
                return list.share;
    return Share::M;
}

// The key of the handler for opcode op in the table of the given widths and mode (kE implies kM8|kX8):
// the bits its work does not depend on are dropped, so that tables that share a handler get the same one.
constexpr unsigned KeyOf(unsigned op, unsigned table)
{
    const unsigned e = table & kE;
    const unsigned m = table & kM8;
    const unsigned x = table & kX8;
    switch (ShareOf(op))
    {
    case Share::None:
    case Share::Fast:
        return 0;
    case Share::E:
        return e;
    case Share::M:
        return m;
    case Share::ME:
        return m ? (m | e) : 0;
    case Share::X:
        return x;
    case Share::XE:
        return x ? (x | e) : 0;
    case Share::MX:
        return m | x;
    case Share::MXE:
        return e ? (kE | kM8 | kX8) : (m | x);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Flags, status and table selection.

template <class T> inline void SetNZ8(uint8_t v)
{
    T::Zero() = v;
    T::Negative() = v;
}

template <class T> inline void SetNZ16(uint16_t v)
{
    T::Zero() = v != 0;
    T::Negative() = static_cast<uint8_t>(v >> 8);
}

template <class T, bool W8> inline void SetNZ(uint16_t v)
{
    if constexpr (W8)
        SetNZ8<T>(static_cast<uint8_t>(v));
    else
        SetNZ16<T>(v);
}

// Merges the flag bytes into the low byte of P.
template <class T> inline uint8_t PackStatus()
{
    auto& p = T::R().P.B.l;
    p = Kq7StatusByte(p, T::Carry(), T::Zero(), T::Overflow(), T::Negative());
    return p;
}

template <class T> inline void UnpackStatus()
{
    Kq7StatusFlags(T::R().P.B.l, T::Carry(), T::Zero(), T::Overflow(), T::Negative());
}

// Table selection after P has its new value: in emulation mode M and X are set, with X set the index high
// bytes are cleared, then the tables follow E, M and X.
template <class T> inline void SelectAfterStatus()
{
    auto& r = T::R();
    if (r.P.W & kFlagE)
        r.P.B.l |= kFlagM | kFlagX;
    if (r.P.B.l & kFlagX)
    {
        r.X.B.h = 0;
        r.Y.B.h = 0;
    }
    T::SelectTable();
}

// The end of an instruction that set P from old: tells the processor when I changed.
template <class T> inline void AfterStatusChange(uint8_t old)
{
    if ((old ^ T::R().P.B.l) & kFlagI)
        T::ChangedI(old & kFlagI);
}

// ---------------------------------------------------------------------------------------------------------
// Operand fetch through the fetch pointer.

template <class T> inline uint8_t FetchAt(uint32_t pc)
{
    return *reinterpret_cast<const uint8_t*>(T::FetchPointer() + (pc & 0xFFFF));
}

// One operand byte; a reading form leaves it on the bus (before the cycle step).
template <class T, bool SetBus> [[gnu::always_inline]] inline uint8_t Operand8()
{
    auto& r = T::R();
    const uint8_t v = FetchAt<T>(r.PCw);
    if constexpr (SetBus)
        T::OpenBus() = v;
    T::AddCycles(T::MemSpeed());
    r.PCw++;
    return v;
}

template <class T, bool SetBus> [[gnu::always_inline]] inline uint16_t Operand16()
{
    auto& r = T::R();
    const uint8_t lo = FetchAt<T>(r.PCw);
    const uint8_t hi = FetchAt<T>(r.PCw + 1);
    if constexpr (SetBus)
        T::OpenBus() = hi;
    T::AddCycles(T::MemSpeedx2());
    r.PCw += 2;
    return static_cast<uint16_t>(lo | hi << 8);
}

// A long operand; a reading form leaves its bank byte on the bus after the cycle step.
template <class T, bool SetBus> [[gnu::always_inline]] inline uint32_t Operand24()
{
    auto& r = T::R();
    const uint32_t v = FetchAt<T>(r.PCw) | FetchAt<T>(r.PCw + 1) << 8 | FetchAt<T>(r.PCw + 2) << 16;
    T::AddCycles(T::MemSpeed() + T::MemSpeedx2());
    if constexpr (SetBus)
        T::OpenBus() = static_cast<uint8_t>(v >> 16);
    r.PCw += 3;
    return v;
}

// ---------------------------------------------------------------------------------------------------------
// Operand bytes at PB:PC through the bus; the program counter moves within the bank.

template <class T> inline uint8_t BusOperand8()
{
    auto& r = T::R();
    const uint8_t v = T::ReadByte(T::ShiftedPB() | r.PCw);
    r.PCw++;
    return v;
}

// A word operand at PB:FFFF takes its high byte from PB:0000.
template <class T> inline uint16_t BusOperand16()
{
    auto& r = T::R();
    const uint16_t v = T::ReadWord(T::ShiftedPB() | r.PCw, WrapBank);
    r.PCw += 2;
    return v;
}

// One operand byte left on the bus: through the bus when Bus, else through the fetch pointer.
template <class T, bool Bus> [[gnu::always_inline]] inline uint8_t OperandByte()
{
    if constexpr (Bus)
    {
        const uint8_t v = BusOperand8<T>();
        T::OpenBus() = v;
        return v;
    }
    else
        return Operand8<T, true>();
}

// One operand word with its high byte left on the bus, through the bus when Bus.
template <class T, bool Bus> [[gnu::always_inline]] inline uint16_t OperandWord()
{
    if constexpr (Bus)
    {
        const uint16_t v = BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(v >> 8);
        return v;
    }
    else
        return Operand16<T, true>();
}

// ---------------------------------------------------------------------------------------------------------
// The shared address and arithmetic routines.

// The extra cycle of a direct page that does not start on a page boundary.
template <class T> [[gnu::always_inline]] inline void DirectCycle()
{
    if (T::R().D.B.l)
        T::AddCycles(OneCycle);
}

// The address of the pointer of (d), (d),y and PEI: the operand byte, through the bus when Bus and else
// through the fetch pointer, left on the bus; then the direct-page cycle.
template <class T, bool Bus> inline uint32_t DirectPointerAddress()
{
    const uint8_t d = OperandByte<T, Bus>();
    DirectCycle<T>();
    return (d + T::R().D.W) & 0xFFFF;
}

// [d] after its operand byte d: the direct-page cycle, the pointer word at the direct-page address without
// wrap and its bank byte two above it (past bank 0 near its end), each left on the bus. Returns bank:pointer.
template <class T> inline uint32_t LongPointer(uint8_t d)
{
    DirectCycle<T>();
    const uint32_t where = (d + T::R().D.W) & 0xFFFF;
    const uint16_t p = T::ReadWord(where, WrapNone);
    T::OpenBus() = static_cast<uint8_t>(p >> 8);
    const uint8_t bank = T::ReadByte(where + 2);
    T::OpenBus() = bank;
    return (static_cast<uint32_t>(bank) << 16) | p;
}

// [d],y: operand through the fetch pointer, then Y added to the long pointer with no index cycle.
template <class T> inline uint32_t LongIndirectIndexedAddress()
{
    return LongPointer<T>(Operand8<T, true>()) + T::R().Y.W;
}

// (d,s),y after its operand byte d: the pointer word at S + d in bank 0 (its high byte left on the bus by a
// reading instruction) between two internal cycles, then Y added within the 24-bit space.
template <class T, bool Reads> inline uint32_t StackIndirectIndexed(uint8_t d)
{
    auto& r = T::R();
    T::AddCycles(OneCycle);
    const uint16_t p = T::ReadWord((d + r.S.W) & 0xFFFF, WrapNone);
    if constexpr (Reads)
        T::OpenBus() = static_cast<uint8_t>(p >> 8);
    T::AddCycles(OneCycle);
    return ((T::ShiftedDB() | p) + r.Y.W) & 0xFFFFFF;
}

// Decimal digits, each corrected on its own (digits above 9 are not rejected), at most 1 carried on, or with
// Subtract borrowed. uncorrected receives the result with its top digit as the plain sum or difference,
// before the correction: the overflow flag comes from that value.
template <bool Subtract>
constexpr uint32_t DecimalDigits(uint32_t a, uint32_t v, uint32_t& carry, int digits, uint32_t& uncorrected)
{
    uint32_t r = 0;
    uncorrected = 0;
    for (int i = 0; i < digits; i++)
    {
        const int32_t x = static_cast<int32_t>((a >> (4 * i)) & 0xF);
        const int32_t y = static_cast<int32_t>((v >> (4 * i)) & 0xF);
        const int32_t t = Subtract ? x - y - static_cast<int32_t>(carry) : x + y + static_cast<int32_t>(carry);
        if (i == digits - 1)
            uncorrected = r | static_cast<uint32_t>(t & 0xF) << (4 * i);
        carry = Subtract ? t < 0 : t > 9;
        const int32_t digit = carry ? t + (Subtract ? 10 : 6) : t;
        r |= static_cast<uint32_t>(digit & 0xF) << (4 * i);
    }
    return r;
}

template <class T, bool W8> inline void SetA(uint16_t v)
{
    if constexpr (W8)
        T::R().A.B.l = static_cast<uint8_t>(v);
    else
        T::R().A.W = v;
}

// ADC, or SBC when Subtract, into the accumulator at its width: 16 bits into the whole of A, 8 bits into its
// low byte. In binary a subtraction adds the complement of v, so that both take one carry and overflow rule.
template <class T, bool W8, bool Subtract> inline void AddOrSubtract(uint16_t v)
{
    auto& r = T::R();
    constexpr uint32_t mask = W8 ? 0xFF : 0xFFFF;
    constexpr uint32_t top = W8 ? 0x80 : 0x8000;
    const uint32_t a = W8 ? r.A.B.l : r.A.W;
    const uint32_t added = Subtract ? (~v & mask) : v;
    uint32_t result;
    uint32_t sign; // the value whose top bit decides the overflow
    if (r.P.B.l & kFlagD)
    {
        uint32_t carry = Subtract ? 1u - T::Carry() : T::Carry(); // a borrow when subtracting
        result = DecimalDigits<Subtract>(a, v, carry, W8 ? 2 : 4, sign);
        T::Carry() = static_cast<uint8_t>(Subtract ? 1 - carry : carry);
    }
    else
    {
        const uint32_t s = a + added + T::Carry();
        T::Carry() = s > mask;
        result = s & mask;
        sign = result;
    }
    T::Overflow() = (~(a ^ added) & (sign ^ added) & top) ? 1 : 0;
    SetA<T, W8>(static_cast<uint16_t>(result));
    SetNZ<T, W8>(static_cast<uint16_t>(result));
}

// ---------------------------------------------------------------------------------------------------------
// Addressing modes.

enum class Access : uint8_t
{
    Read,   // loads, logic, arithmetic, compares, bit tests
    Write,  // stores
    Modify, // read-modify-write
};

// The cycle before the data access of a,x, a,y and (d),y: reads with 8-bit index registers take it only
// when the index carries out of the base's page.
template <class T, Access A, bool X8>
[[gnu::always_inline]] inline void IndexCycle(uint16_t base, uint16_t index)
{
    if constexpr (A != Access::Read || !X8)
        T::AddCycles(OneCycle);
    else if ((base & 0xFF) + (index & 0xFF) > 0xFF)
        T::AddCycles(OneCycle);
}

// d + D + index in bank 0; in emulation mode with DL 0 it stays in the direct page.
template <class T, bool E> inline uint16_t DirectIndexed(uint8_t d, uint16_t index)
{
    const auto& r = T::R();
    if constexpr (E)
    {
        if (r.D.B.l == 0)
            return static_cast<uint16_t>((r.D.W & 0xFF00) | ((d + index) & 0xFF));
    }
    return static_cast<uint16_t>(d + r.D.W + index);
}

// (d,x): the operand byte, the direct-page cycle and one internal cycle, then the pointer at d + D + X, its
// high byte left on the bus by a reading instruction. In emulation mode the pointer's high byte comes from its
// low byte's page, and with DL 0 the pointer stays in the direct page.
template <class T, bool E, bool Reads> inline uint32_t DirectIndexedIndirect()
{
    constexpr uint32_t wrap = E ? WrapPage : WrapNone;
    const uint8_t d = Operand8<T, true>();
    DirectCycle<T>();
    T::AddCycles(OneCycle);
    const uint16_t p = T::ReadWord(DirectIndexed<T, E>(d, T::R().X.W), wrap);
    if constexpr (Reads)
        T::OpenBus() = static_cast<uint8_t>(p >> 8);
    return T::ShiftedDB() | p;
}

// The pointer of (d) and (d),y. In emulation mode the operand comes through the bus, and with DL 0 the
// pointer stays in the direct page.
template <class T, Access A, bool E> inline uint16_t DirectPointer()
{
    const uint32_t where = DirectPointerAddress<T, E>();
    uint16_t p;
    if constexpr (E)
        p = T::ReadWord(where, T::R().D.B.l ? WrapBank : WrapPage);
    else
        p = T::ReadWord(where, WrapNone);
    if constexpr (A != Access::Write)
        T::OpenBus() = static_cast<uint8_t>(p >> 8);
    return p;
}

// The effective address of a mode, after its operand fetch, internal cycles and pointer reads.
template <class T, AM Mode, Access A, bool E, bool X8> [[gnu::always_inline]] inline uint32_t Address()
{
    auto& r = T::R();
    constexpr bool reads = A != Access::Write;
    if constexpr (Mode == AM::Dir)
    {
        const uint8_t d = Operand8<T, reads>();
        DirectCycle<T>();
        return (d + r.D.W) & 0xFFFF;
    }
    else if constexpr (Mode == AM::DirX || Mode == AM::DirY)
    {
        const uint8_t d = Operand8<T, reads>();
        DirectCycle<T>();
        T::AddCycles(OneCycle);
        return DirectIndexed<T, E>(d, Mode == AM::DirX ? r.X.W : r.Y.W);
    }
    else if constexpr (Mode == AM::DirS)
    {
        const uint8_t d = Operand8<T, reads>();
        T::AddCycles(OneCycle);
        return (d + r.S.W) & 0xFFFF;
    }
    else if constexpr (Mode == AM::Abs)
        return T::ShiftedDB() | Operand16<T, reads>();
    else if constexpr (Mode == AM::AbsX || Mode == AM::AbsY)
    {
        const uint16_t a = Operand16<T, reads>();
        const uint16_t index = Mode == AM::AbsX ? r.X.W : r.Y.W;
        IndexCycle<T, A, X8>(a, index);
        return (T::ShiftedDB() | a) + index;
    }
    else if constexpr (Mode == AM::Long)
        return Operand24<T, reads>();
    else if constexpr (Mode == AM::LongX)
        return Operand24<T, reads>() + r.X.W;
    else if constexpr (Mode == AM::Ind)
        return T::ShiftedDB() | DirectPointer<T, A, E>();
    else if constexpr (Mode == AM::IndX)
        return DirectIndexedIndirect<T, E, reads>();
    else if constexpr (Mode == AM::IndY)
    {
        const uint16_t p = DirectPointer<T, A, E>();
        IndexCycle<T, A, X8>(p, r.Y.W);
        return (T::ShiftedDB() | p) + r.Y.W;
    }
    else if constexpr (Mode == AM::IndLong)
        return LongPointer<T>(Operand8<T, true>());
    else if constexpr (Mode == AM::IndLongY)
        return LongIndirectIndexedAddress<T>();
    else if constexpr (Mode == AM::IndSY)
        return StackIndirectIndexed<T, reads>(Operand8<T, true>());
    else
    {
        static_assert(Mode == AM::Dir, "mode without an address");
        return 0;
    }
}

// Where the second byte of a 16-bit datum lies: the direct page wraps in bank 0; absolute data carries into
// the next bank, for every instruction, the index loads and stores and TSB and TRB included.
template <AM Mode> constexpr uint32_t DataWrap()
{
    if constexpr (Mode == AM::Dir || Mode == AM::DirX || Mode == AM::DirY)
        return WrapBank;
    else
        return WrapNone;
}

// The datum of a reading instruction at width W8, left on the bus (a word: its high byte).
template <class T, AM Mode, bool W8> [[gnu::always_inline]] inline uint16_t ReadDatum(uint32_t ea)
{
    if constexpr (W8)
    {
        const uint8_t v = T::ReadByte(ea);
        T::OpenBus() = v;
        return v;
    }
    else
    {
        const uint16_t v = T::ReadWord(ea, DataWrap<Mode>());
        T::OpenBus() = static_cast<uint8_t>(v >> 8);
        return v;
    }
}

// A store at width W8, low byte first; the last byte written stays on the bus.
template <class T, AM Mode, bool W8> [[gnu::always_inline]] inline void WriteDatum(uint32_t ea, uint16_t v)
{
    if constexpr (W8)
    {
        T::WriteByte(static_cast<uint8_t>(v), ea);
        T::OpenBus() = static_cast<uint8_t>(v);
    }
    else
    {
        T::WriteWord(v, ea, DataWrap<Mode>(), 0);
        T::OpenBus() = static_cast<uint8_t>(v >> 8);
    }
}

// The operand of a reading instruction at width W8, left on the bus (a word: its high byte).
template <class T, AM Mode, bool W8, bool E, bool X8> [[gnu::always_inline]] inline uint16_t ReadOperand()
{
    if constexpr (Mode == AM::Imm)
    {
        if constexpr (W8)
            return Operand8<T, true>();
        else
            return Operand16<T, true>();
    }
    else
        return ReadDatum<T, Mode, W8>(Address<T, Mode, Access::Read, E, X8>());
}

// ---------------------------------------------------------------------------------------------------------
// Instruction families: the work that the fast handlers and the slow handlers share, at the widths and in
// the mode given. Each begins after the instruction's operand fetch, which differs between the two; those
// with a one-byte operand fetch it themselves, through the bus when Bus (so that a fast handler calls each
// of them once and the compiler inlines it whole).

constexpr bool OneOf(In i, std::initializer_list<In> list)
{
    for (In x : list)
        if (x == i)
            return true;
    return false;
}

// Whether instruction I works at the width of the index registers rather than that of the accumulator.
constexpr bool IndexWidth(In i)
{
    return OneOf(i, {In::LDX, In::LDY, In::STX, In::STY, In::CPX, In::CPY, In::INX, In::INY, In::DEX, In::DEY,
                     In::TAX, In::TAY, In::TSX, In::TXY, In::TYX, In::PHX, In::PHY, In::PLX, In::PLY, In::MVN,
                     In::MVP});
}

// The families that the fast and the slow handlers hand to the same template.
constexpr bool IsReading(In i)
{
    return OneOf(i, {In::LDA, In::LDX, In::LDY, In::ORA, In::AND, In::EOR, In::BIT, In::ADC, In::SBC, In::CMP,
                     In::CPX, In::CPY});
}
constexpr bool IsStore(In i) { return OneOf(i, {In::STA, In::STZ, In::STX, In::STY}); }
constexpr bool IsModify(In i)
{
    return OneOf(i, {In::ASL, In::ROL, In::LSR, In::ROR, In::INC, In::DEC, In::TSB, In::TRB});
}
constexpr bool IsStepOrTransfer(In i)
{
    return OneOf(i, {In::INX, In::INY, In::DEX, In::DEY, In::TAX, In::TAY, In::TSX, In::TXY, In::TYX, In::TXA,
                     In::TYA});
}
constexpr bool IsBranch(In i)
{
    return OneOf(i, {In::BPL, In::BMI, In::BVC, In::BVS, In::BRA, In::BCC, In::BCS, In::BNE, In::BEQ});
}
constexpr bool IsStackWork(In i)
{
    return OneOf(i, {In::PHA, In::PHX, In::PHY, In::PHP, In::PHK, In::PHB, In::PHD, In::PLA, In::PLX, In::PLY,
                     In::PLB, In::PLD, In::PLP, In::RTS, In::RTL});
}

// The value a store writes.
template <class T, In I> inline uint16_t StoreValue()
{
    const auto& r = T::R();
    return I == In::STA ? r.A.W : I == In::STZ ? 0 : I == In::STX ? r.X.W : r.Y.W;
}

// Loads, logic, bit tests, arithmetic and compares on their operand v at width W8.
template <class T, In I, AM Mode, bool W8> inline void Operate(uint16_t v)
{
    auto& r = T::R();
    if constexpr (I == In::LDA)
    {
        SetA<T, W8>(v);
        SetNZ<T, W8>(v);
    }
    else if constexpr (I == In::LDX || I == In::LDY)
    {
        auto& reg = I == In::LDX ? r.X : r.Y;
        if constexpr (W8)
            reg.B.l = static_cast<uint8_t>(v);
        else
            reg.W = v;
        SetNZ<T, W8>(v);
    }
    else if constexpr (I == In::ORA || I == In::AND || I == In::EOR)
    {
        const uint16_t a = W8 ? r.A.B.l : r.A.W;
        const uint16_t result = I == In::ORA ? (a | v) : I == In::AND ? (a & v) : (a ^ v);
        SetA<T, W8>(result);
        SetNZ<T, W8>(result);
    }
    else if constexpr (I == In::BIT)
    {
        if constexpr (W8)
        {
            T::Zero() = static_cast<uint8_t>(r.A.B.l & v);
            if constexpr (Mode != AM::Imm)
            {
                T::Overflow() = (v >> 6) & 1;
                T::Negative() = static_cast<uint8_t>(v);
            }
        }
        else
        {
            T::Zero() = (r.A.W & v) != 0;
            if constexpr (Mode != AM::Imm)
            {
                T::Overflow() = (v >> 14) & 1;
                T::Negative() = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    else if constexpr (I == In::ADC || I == In::SBC)
        AddOrSubtract<T, W8, I == In::SBC>(v);
    else
    {
        static_assert(I == In::CMP || I == In::CPX || I == In::CPY, "not a reading instruction");
        const auto& reg = I == In::CMP ? r.A : I == In::CPX ? r.X : r.Y;
        const int32_t t = static_cast<int32_t>(W8 ? reg.B.l : reg.W) - static_cast<int32_t>(v);
        T::Carry() = t >= 0;
        SetNZ<T, W8>(static_cast<uint16_t>(t));
    }
}

// The operation of a read-modify-write instruction on v at its width; sets Carry for shifts and rotates.
template <class T, In I, bool W8> inline uint16_t ModifyValue(uint16_t v)
{
    constexpr uint32_t mask = W8 ? 0xFF : 0xFFFF;
    constexpr unsigned topShift = W8 ? 7 : 15;
    if constexpr (I == In::ASL)
    {
        T::Carry() = (v >> topShift) & 1;
        return static_cast<uint16_t>((v << 1) & mask);
    }
    else if constexpr (I == In::ROL)
    {
        const uint32_t c = T::Carry();
        T::Carry() = (v >> topShift) & 1;
        return static_cast<uint16_t>(((v << 1) | c) & mask);
    }
    else if constexpr (I == In::LSR)
    {
        T::Carry() = v & 1;
        return static_cast<uint16_t>(v >> 1);
    }
    else if constexpr (I == In::ROR)
    {
        const uint32_t c = T::Carry();
        T::Carry() = v & 1;
        return static_cast<uint16_t>((v >> 1) | (c << topShift));
    }
    else if constexpr (I == In::INC)
        return static_cast<uint16_t>((v + 1) & mask);
    else if constexpr (I == In::DEC)
        return static_cast<uint16_t>((v - 1) & mask);
    else
    {
        // TSB and TRB: Z from A AND v, N untouched.
        const uint16_t a = W8 ? T::R().A.B.l : T::R().A.W;
        if constexpr (W8)
            T::Zero() = static_cast<uint8_t>(a & v);
        else
            T::Zero() = (a & v) != 0;
        if constexpr (I == In::TSB)
            return static_cast<uint16_t>(v | a);
        else
            return static_cast<uint16_t>(v & ~a);
    }
}

// Read-modify-write on the accumulator.
template <class T, In I, bool W8> inline void ModifyAccumulator()
{
    auto& r = T::R();
    T::AddCycles(OneCycle);
    const uint16_t v = ModifyValue<T, I, W8>(W8 ? r.A.B.l : r.A.W);
    SetA<T, W8>(v);
    SetNZ<T, W8>(v);
}

// Read-modify-write on the datum at ea: the read, one internal cycle, the write (a word high byte first),
// the result's low byte left on the bus.
template <class T, In I, AM Mode, bool W8> inline void ModifyDatum(uint32_t ea)
{
    constexpr bool bits = I == In::TSB || I == In::TRB;
    constexpr uint32_t wrap = DataWrap<Mode>();
    const uint16_t v = W8 ? T::ReadByte(ea) : T::ReadWord(ea, wrap);
    const uint16_t result = ModifyValue<T, I, W8>(v);
    T::AddCycles(OneCycle);
    if constexpr (W8)
        T::WriteByte(static_cast<uint8_t>(result), ea);
    else
        T::WriteWord(result, ea, wrap, 1);
    T::OpenBus() = static_cast<uint8_t>(result);
    if constexpr (!bits)
        SetNZ<T, W8>(result);
}

// Index steps (INX, INY, DEX, DEY) and transfers to the index registers or to A, at the width W8 of the
// register written; one internal cycle first.
template <class T, In I, bool W8> inline void StepOrTransfer()
{
    auto& r = T::R();
    T::AddCycles(OneCycle);
    if constexpr (I == In::INX || I == In::INY || I == In::DEX || I == In::DEY)
    {
        auto& reg = (I == In::INX || I == In::DEX) ? r.X : r.Y;
        constexpr int step = (I == In::INX || I == In::INY) ? 1 : -1;
        if constexpr (W8)
        {
            reg.B.l = static_cast<uint8_t>(reg.B.l + step);
            SetNZ8<T>(reg.B.l);
        }
        else
        {
            reg.W = static_cast<uint16_t>(reg.W + step);
            SetNZ16<T>(reg.W);
        }
    }
    else if constexpr (I == In::TXA || I == In::TYA)
    {
        const auto& from = I == In::TXA ? r.X : r.Y;
        SetA<T, W8>(W8 ? from.B.l : from.W);
        SetNZ<T, W8>(W8 ? from.B.l : from.W);
    }
    else
    {
        static_assert(I == In::TAX || I == In::TAY || I == In::TSX || I == In::TXY || I == In::TYX,
                      "not a step or transfer");
        const auto& from = (I == In::TAX || I == In::TAY) ? r.A : I == In::TSX ? r.S : I == In::TXY ? r.X : r.Y;
        auto& to = (I == In::TAY || I == In::TXY) ? r.Y : r.X;
        if constexpr (W8)
        {
            to.B.l = from.B.l;
            SetNZ8<T>(to.B.l);
        }
        else
        {
            to.W = from.W;
            SetNZ16<T>(to.W);
        }
    }
}

template <class T> inline void SetDataBank(uint8_t bank)
{
    T::R().DB = bank;
    T::ShiftedDB() = static_cast<uint32_t>(bank) << 16;
}

// MVN and MVP after their two operand bytes: one byte from source:X to DB:Y, with the source bank on the bus
// before the read; X and Y step at their width, and until A has counted down past 0 the instruction runs
// again.
template <class T, bool X8, int Step> inline void MoveByte(uint8_t source)
{
    auto& r = T::R();
    T::OpenBus() = source;
    const uint8_t b = T::ReadByte((static_cast<uint32_t>(source) << 16) | r.X.W);
    T::OpenBus() = b;
    T::WriteByte(b, T::ShiftedDB() | r.Y.W);
    if constexpr (X8)
    {
        r.X.B.l = static_cast<uint8_t>(r.X.B.l + Step);
        r.Y.B.l = static_cast<uint8_t>(r.Y.B.l + Step);
    }
    else
    {
        r.X.W = static_cast<uint16_t>(r.X.W + Step);
        r.Y.W = static_cast<uint16_t>(r.Y.W + Step);
    }
    if (r.A.W-- != 0)
        r.PCw -= 3;
    T::AddCycles(TwoCycles);
}

// ---------------------------------------------------------------------------------------------------------
// Stack, branches, jumps, calls and returns.

// Stack accesses: in emulation mode the byte pushes and pulls stay in page 1 (the high byte of S is 1 there).
template <class T, bool E> inline void PushByte(uint8_t v)
{
    auto& r = T::R();
    T::WriteByte(v, r.S.W);
    if constexpr (E)
        r.S.B.l--;
    else
        r.S.W--;
}

template <class T, bool E> inline uint8_t PullByte()
{
    auto& r = T::R();
    if constexpr (E)
        r.S.B.l++;
    else
        r.S.W++;
    return T::ReadByte(r.S.W);
}

// A word push at S - 1 (high byte first) and pull at S + 1, both wrapping in bank 0, with the whole of S.
template <class T> inline void PushWord(uint16_t v)
{
    auto& r = T::R();
    T::WriteWord(v, (r.S.W - 1) & 0xFFFF, WrapBank, 1);
    r.S.W -= 2;
}

template <class T> inline uint16_t PullWord()
{
    auto& r = T::R();
    const uint16_t v = T::ReadWord((r.S.W + 1) & 0xFFFF, WrapBank);
    r.S.W += 2;
    return v;
}

template <class T, bool E> inline void StackToPageOne()
{
    if constexpr (E)
        T::R().S.B.h = 0x01;
}

// PEA, PEI and PER: the word pushed with the whole pointer, its low byte left on the bus.
template <class T, bool E> inline void PushEffective(uint16_t v)
{
    PushWord<T>(v);
    StackToPageOne<T, E>();
    T::OpenBus() = static_cast<uint8_t>(v);
}

// The pushes and pulls of registers, P included, and the returns; W8 is the width of the register pushed or
// pulled.
template <class T, In I, bool E, bool W8> inline void StackWork()
{
    auto& r = T::R();
    if constexpr (I == In::PHA || I == In::PHX || I == In::PHY)
    {
        const auto& reg = I == In::PHA ? r.A : I == In::PHX ? r.X : r.Y;
        T::AddCycles(OneCycle);
        if constexpr (W8)
            PushByte<T, E>(reg.B.l);
        else
            PushWord<T>(reg.W);
        T::OpenBus() = reg.B.l;
    }
    else if constexpr (I == In::PHP || I == In::PHK || I == In::PHB)
    {
        const uint8_t v = I == In::PHP ? PackStatus<T>() : I == In::PHK ? r.PB : r.DB;
        T::AddCycles(OneCycle);
        PushByte<T, E>(v);
        T::OpenBus() = v;
    }
    else if constexpr (I == In::PHD)
    {
        T::AddCycles(OneCycle);
        PushWord<T>(r.D.W);
        StackToPageOne<T, E>();
        T::OpenBus() = r.D.B.l;
    }
    else if constexpr (I == In::PLA || I == In::PLX || I == In::PLY)
    {
        auto& reg = I == In::PLA ? r.A : I == In::PLX ? r.X : r.Y;
        T::AddCycles(TwoCycles);
        if constexpr (W8)
        {
            reg.B.l = PullByte<T, E>();
            SetNZ8<T>(reg.B.l);
            T::OpenBus() = reg.B.l;
        }
        else
        {
            reg.W = PullWord<T>();
            SetNZ16<T>(reg.W);
            T::OpenBus() = reg.B.h;
        }
    }
    else if constexpr (I == In::PLB)
    {
        // In emulation mode too the pull steps the whole of S (from $01FF it reads $0200), then S returns to
        // page 1.
        T::AddCycles(TwoCycles);
        r.S.W++;
        const uint8_t bank = T::ReadByte(r.S.W);
        StackToPageOne<T, E>();
        SetDataBank<T>(bank);
        SetNZ8<T>(bank);
        T::OpenBus() = bank;
    }
    else if constexpr (I == In::PLD)
    {
        T::AddCycles(TwoCycles);
        r.D.W = PullWord<T>();
        StackToPageOne<T, E>();
        SetNZ16<T>(r.D.W);
        T::OpenBus() = r.D.B.h;
    }
    else if constexpr (I == In::PLP)
    {
        // In emulation mode M and X stay set and the tables stay as they are.
        T::AddCycles(TwoCycles);
        const uint8_t v = PullByte<T, E>();
        const uint8_t old = r.P.B.l;
        r.P.B.l = v;
        T::OpenBus() = v;
        if constexpr (E)
        {
            r.P.B.l |= kFlagM | kFlagX;
            UnpackStatus<T>();
        }
        else
        {
            UnpackStatus<T>();
            if (v & kFlagX)
            {
                r.X.B.h = 0;
                r.Y.B.h = 0;
            }
            T::SelectTable();
        }
        AfterStatusChange<T>(old);
    }
    else if constexpr (I == In::RTS)
    {
        T::AddCycles(TwoCycles);
        if constexpr (E)
        {
            r.S.B.l++;
            r.PCw = T::ReadWord(r.S.W, WrapPage);
            r.S.B.l++;
        }
        else
            r.PCw = PullWord<T>();
        T::AddCycles(OneCycle);
        r.PCw++;
        T::SetProgramCounter(T::ShiftedPB() | r.PCw);
    }
    else
    {
        // RTL: the pulls are not held in page 1; S returns there after them.
        static_assert(I == In::RTL, "not a stack instruction");
        T::AddCycles(TwoCycles);
        const uint16_t pc = PullWord<T>();
        r.S.W++;
        const uint8_t bank = T::ReadByte(r.S.W);
        StackToPageOne<T, E>();
        T::SetProgramCounter((static_cast<uint32_t>(bank) << 16) | static_cast<uint16_t>(pc + 1));
    }
}

template <class T, In I> inline bool BranchTaken()
{
    if constexpr (I == In::BPL)
        return !(T::Negative() & 0x80);
    else if constexpr (I == In::BMI)
        return T::Negative() & 0x80;
    else if constexpr (I == In::BVC)
        return !T::Overflow();
    else if constexpr (I == In::BVS)
        return T::Overflow();
    else if constexpr (I == In::BCC)
        return !T::Carry();
    else if constexpr (I == In::BCS)
        return T::Carry();
    else if constexpr (I == In::BNE)
        return T::Zero();
    else if constexpr (I == In::BEQ)
        return !T::Zero();
    else
        return true;
}

// A branch: the offset byte through the bus when Bus, else through the fetch pointer.
template <class T, In I, bool E, bool Bus> [[gnu::always_inline]] inline void Branch()
{
    auto& r = T::R();
    const uint8_t offset = OperandByte<T, Bus>();
    if (!BranchTaken<T, I>())
        return;
    T::AddCycles(OneCycle);
    const uint16_t target = static_cast<uint16_t>(r.PCw + static_cast<int8_t>(offset));
    if constexpr (E)
    {
        if ((target ^ r.PCw) & 0xFF00)
            T::AddCycles(OneCycle);
    }
    // A target in the same 4 KiB block keeps the fetch state.
    if (((target ^ r.PCw) & 0xF000) == 0)
        r.PCw = target;
    else
        T::SetProgramCounter(T::ShiftedPB() | target);
    // A branch to itself: the fetch, the offset, the taken cycle and any page crossing, again and again.
    if constexpr (!Bus)
    {
        if (offset == 0xFE) [[unlikely]]
        {
            const bool crossing = E && ((target ^ (target + 2)) & 0xFF00);
            T::NoteSelfLoop(2 * T::MemSpeed() + OneCycle + (crossing ? OneCycle : 0), 2);
        }
    }
}

// JMP (a) and JML [a], the operand through the bus when Bus: the pointer lies in bank 0 and runs on into
// bank 1 at its end.
template <class T, In I, bool Bus> inline void JumpIndirect()
{
    const uint16_t a = OperandWord<T, Bus>();
    const uint16_t p = T::ReadWord(a, WrapNone);
    T::OpenBus() = static_cast<uint8_t>(p >> 8);
    if constexpr (I == In::JMPInd)
        T::SetProgramCounter(T::ShiftedPB() | p);
    else
    {
        const uint8_t bank = T::ReadByte(a + 2u);
        T::OpenBus() = bank;
        T::SetProgramCounter((static_cast<uint32_t>(bank) << 16) | p);
    }
}

// JSR a after its operand: one internal cycle, the return address pushed (in emulation mode within page 1),
// the jump within the program bank.
template <class T, bool E> inline void CallAbsolute(uint16_t a)
{
    auto& r = T::R();
    T::AddCycles(OneCycle);
    const uint16_t ret = static_cast<uint16_t>(r.PCw - 1);
    if constexpr (E)
    {
        r.S.B.l--;
        T::WriteWord(ret, r.S.W, WrapPage, 1);
        r.S.B.l--;
    }
    else
        PushWord<T>(ret);
    T::SetProgramCounter(T::ShiftedPB() | a);
}

// The return address of JSL and JSR (a,x), pushed with the whole of S.
template <class T, bool E> inline void PushReturn()
{
    PushWord<T>(static_cast<uint16_t>(T::R().PCw - 1));
    StackToPageOne<T, E>();
}

// JSL after its operand: the program bank pushed, then the return address.
template <class T, bool E> inline void CallLong(uint32_t target)
{
    auto& r = T::R();
    T::WriteByte(r.PB, r.S.W);
    r.S.W--;
    PushReturn<T, E>();
    T::SetProgramCounter(target);
}

// REP and SEP: the operand byte v through the bus when Bus, else through the fetch pointer; P and the flag
// bytes changed, one internal cycle, the tables selected.
template <class T, In I, bool Bus> inline void ChangeStatus()
{
    auto& r = T::R();
    const uint8_t v = OperandByte<T, Bus>();
    const uint8_t old = r.P.B.l;
    if constexpr (I == In::REP)
    {
        r.P.B.l &= static_cast<uint8_t>(~v);
        T::Carry() &= static_cast<uint8_t>(~v & 1);
        if (v & 0x40)
            T::Overflow() = 0;
        T::Negative() &= static_cast<uint8_t>(~v);
        if (v & 0x02)
            T::Zero() |= 2;
    }
    else
    {
        r.P.B.l |= v;
        T::Carry() |= v & 1;
        T::Overflow() |= (v >> 6) & 1;
        T::Negative() |= v;
        if (v & 0x02)
            T::Zero() = 0;
    }
    T::AddCycles(OneCycle);
    SelectAfterStatus<T>();
    AfterStatusChange<T>(old);
}

// BRK and COP.
template <class T> inline void SoftwareInterrupt(uint16_t emulationVector, uint16_t nativeVector)
{
    auto& r = T::R();
    T::AddCycles(T::MemSpeed());
    const uint16_t ret = static_cast<uint16_t>(r.PCw + 1);
    uint16_t vector;
    if (r.P.W & kFlagE)
    {
        r.S.B.l--;
        T::WriteWord(ret, r.S.W, WrapPage, 1);
        r.S.B.l--;
        T::WriteByte(PackStatus<T>(), r.S.W);
        r.S.B.l--;
        vector = emulationVector;
    }
    else
    {
        T::WriteByte(r.PB, r.S.W);
        r.S.W--;
        T::WriteWord(ret, (r.S.W - 1) & 0xFFFF, WrapBank, 1);
        T::WriteByte(PackStatus<T>(), (r.S.W - 2) & 0xFFFF);
        r.S.W -= 3;
        vector = nativeVector;
    }
    T::OpenBus() = r.P.B.l;
    r.P.B.l = static_cast<uint8_t>((r.P.B.l & ~kFlagD) | kFlagI);
    const uint16_t pc = T::ReadWord(vector, WrapNone);
    T::SetProgramCounter(pc);
    T::OpenBus() = static_cast<uint8_t>(pc >> 8);
}

// ---------------------------------------------------------------------------------------------------------
// The handler of opcode Op for the widths and mode of Key.

template <class T, unsigned Op, unsigned Key> void Exec()
{
    constexpr OpInfo info = Decode(Op);
    constexpr In I = info.inst;
    constexpr AM Mode = info.mode;
    constexpr bool E = Key & kE;
    constexpr bool M8 = Key & kM8;
    constexpr bool X8 = Key & kX8;
    constexpr bool W8 = IndexWidth(I) ? X8 : M8; // the width of the register the instruction works on
    auto& r = T::R();

    // Loads, stores, logic, bit tests, arithmetic and compares.
    if constexpr (IsReading(I))
        Operate<T, I, Mode, W8>(ReadOperand<T, Mode, W8, E, X8>());
    else if constexpr (IsStore(I))
    {
        const uint16_t v = StoreValue<T, I>();
        WriteDatum<T, Mode, W8>(Address<T, Mode, Access::Write, E, X8>(), v);
    }
    // Read-modify-write, index steps and transfers.
    else if constexpr (IsModify(I))
    {
        if constexpr (Mode == AM::Acc)
            ModifyAccumulator<T, I, W8>();
        else
            ModifyDatum<T, I, Mode, W8>(Address<T, Mode, Access::Modify, E, false>());
    }
    else if constexpr (IsStepOrTransfer(I))
        StepOrTransfer<T, I, W8>();
    else if constexpr (I == In::TXS || I == In::TCS)
    {
        T::AddCycles(OneCycle);
        r.S.W = I == In::TXS ? r.X.W : r.A.W;
        if (r.P.W & kFlagE)
            r.S.B.h = 0x01;
    }
    else if constexpr (I == In::TSC || I == In::TDC)
    {
        T::AddCycles(OneCycle);
        r.A.W = I == In::TSC ? r.S.W : r.D.W;
        SetNZ16<T>(r.A.W);
    }
    else if constexpr (I == In::TCD)
    {
        T::AddCycles(OneCycle);
        r.D.W = r.A.W;
        SetNZ16<T>(r.D.W);
    }
    else if constexpr (I == In::XBA)
    {
        r.A.W = static_cast<uint16_t>((r.A.W >> 8) | (r.A.W << 8));
        SetNZ8<T>(r.A.B.l);
        T::AddCycles(TwoCycles);
    }
    else if constexpr (I == In::MVN || I == In::MVP)
    {
        SetDataBank<T>(Operand8<T, false>());
        MoveByte<T, X8, I == In::MVN ? 1 : -1>(Operand8<T, false>());
    }
    // Branches, jumps, calls and returns.
    else if constexpr (IsBranch(I))
        Branch<T, I, E, false>();
    else if constexpr (I == In::BRL)
    {
        const uint16_t offset = Operand16<T, true>();
        T::SetProgramCounter(T::ShiftedPB() + ((r.PCw + offset) & 0xFFFF));
    }
    else if constexpr (I == In::JMP)
    {
        const uint16_t target = Operand16<T, true>();
        const bool self = target == static_cast<uint16_t>(r.PCw - 3);
        T::SetProgramCounter(T::ShiftedPB() + target);
        // A jump to itself: its fetch and its operand, again and again.
        if (self) [[unlikely]]
            T::NoteSelfLoop(T::MemSpeed() + T::MemSpeedx2(), 3);
    }
    else if constexpr (I == In::JML)
        T::SetProgramCounter(Operand24<T, true>());
    else if constexpr (I == In::JMPInd || I == In::JMLInd)
        JumpIndirect<T, I, false>();
    else if constexpr (I == In::JMPIndX || I == In::JSRIndX)
    {
        const uint16_t a = OperandWord<T, true>();
        const uint16_t p = T::ReadWord(T::ShiftedPB() | ((a + r.X.W) & 0xFFFF), WrapBank);
        T::OpenBus() = static_cast<uint8_t>(p >> 8);
        if constexpr (I == In::JSRIndX)
            PushReturn<T, E>();
        T::SetProgramCounter(T::ShiftedPB() + p);
    }
    else if constexpr (I == In::JSR)
        CallAbsolute<T, E>(Operand16<T, false>());
    else if constexpr (I == In::JSL)
        CallLong<T, E>(Operand24<T, false>());
    // Stack.
    else if constexpr (IsStackWork(I))
        StackWork<T, I, E, W8>();
    else if constexpr (I == In::PEA)
        PushEffective<T, E>(Operand16<T, false>());
    else if constexpr (I == In::PEI)
        PushEffective<T, E>(T::ReadWord(DirectPointerAddress<T, E>(), WrapNone));
    else if constexpr (I == In::PER)
    {
        const uint16_t offset = Operand16<T, false>();
        PushEffective<T, E>(static_cast<uint16_t>(r.PCw + offset));
    }
    // Status, mode and interrupts.
    else if constexpr (I == In::CLC || I == In::SEC || I == In::CLV || I == In::CLI || I == In::SEI ||
                       I == In::CLD || I == In::SED || I == In::NOP)
    {
        [[maybe_unused]] const uint8_t old = r.P.B.l;
        if constexpr (I == In::CLC)
            T::Carry() = 0;
        else if constexpr (I == In::SEC)
            T::Carry() = 1;
        else if constexpr (I == In::CLV)
            T::Overflow() = 0;
        else if constexpr (I == In::CLI)
            r.P.B.l &= static_cast<uint8_t>(~kFlagI);
        else if constexpr (I == In::SEI)
            r.P.B.l |= kFlagI;
        else if constexpr (I == In::CLD)
            r.P.B.l &= static_cast<uint8_t>(~kFlagD);
        else if constexpr (I == In::SED)
            r.P.B.l |= kFlagD;
        T::AddCycles(OneCycle);
        if constexpr (I == In::CLI || I == In::SEI)
            AfterStatusChange<T>(old);
    }
    else if constexpr (I == In::REP || I == In::SEP)
        ChangeStatus<T, I, false>();
    else if constexpr (I == In::XCE)
    {
        T::AddCycles(OneCycle);
        const uint8_t oldE = (r.P.W >> 8) & 1;
        r.P.W = static_cast<uint16_t>((r.P.W & ~kFlagE) | (T::Carry() << 8));
        T::Carry() = oldE;
        if (r.P.W & kFlagE)
            r.S.B.h = 0x01;
        SelectAfterStatus<T>();
    }
    else if constexpr (I == In::RTI)
    {
        T::AddCycles(TwoCycles);
        if (r.P.W & kFlagE)
        {
            r.S.B.l++;
            r.P.B.l = T::ReadByte(r.S.W);
            UnpackStatus<T>();
            r.S.B.l++;
            r.PCw = T::ReadWord(r.S.W, WrapPage);
            r.S.B.l++;
            T::OpenBus() = static_cast<uint8_t>(r.PCw >> 8);
        }
        else
        {
            r.S.W++;
            r.P.B.l = T::ReadByte(r.S.W);
            UnpackStatus<T>();
            r.PCw = T::ReadWord((r.S.W + 1) & 0xFFFF, WrapBank);
            r.S.W += 3;
            r.PB = T::ReadByte(r.S.W);
            T::OpenBus() = r.PB;
            T::ShiftedPB() = static_cast<uint32_t>(r.PB) << 16;
        }
        T::SetProgramCounter(r.FullPC);
        SelectAfterStatus<T>();
    }
    else if constexpr (I == In::BRK)
        SoftwareInterrupt<T>(0xFFFE, 0xFFE6);
    else if constexpr (I == In::COP)
        SoftwareInterrupt<T>(0xFFF4, 0xFFE4);
    else if constexpr (I == In::WAI)
    {
        T::WaitingForInterrupt() = 1;
        r.PCw--;
        T::AddCycles(TwoCycles);
    }
    else if constexpr (I == In::STP)
    {
        r.PCw--;
        T::Flags() |= kFlagStopped;
    }
    else if constexpr (I == In::WDM)
    {
        (void)T::ReadWord(T::ShiftedPB() | r.PCw, WrapNone);
        r.PCw++;
    }
    else
        static_assert(I == In::NOP, "opcode without a handler");
}

} // namespace cpu65816
