// The slow handlers of the 65c816 machinery: one handler per opcode for every width and mode, with every
// operand byte read through the bus at PB:PC and E, M and X tested as the instruction runs. A processor's
// main loop sends an instruction here when its bytes cannot all be taken through the fetch pointer.
//
// Templates over the same processor traits type T as machine.h; a handler is SlowExec<T, opcode>. The ALU,
// status, stack and data-wrap helpers are machine.h's; what differs from the fast handlers is the operand
// fetch, the run-time widths, and the direct-page pointers, which wrap within bank 0 where the fast
// handlers run on into bank 1.
#pragma once

#include <cstdint>

#include "core/cpu65816/machine.h"

namespace cpu65816
{

// The two callers of IndexedIndirectTarget.
constexpr int kIndirectJump = 5; // JMP (a,x): operand word in one read
constexpr int kIndirectCall = 8; // JSR (a,x): operand bytes one by one

template <class T> inline bool Emulation() { return T::R().P.W & kFlagE; }
template <class T> inline bool Accumulator8() { return T::R().P.B.l & kFlagM; }
template <class T> inline bool Index8() { return T::R().P.B.l & kFlagX; }

template <class T> inline void SetNZWidth(bool w8, uint16_t v)
{
    if (w8)
        SetNZ8<T>(static_cast<uint8_t>(v));
    else
        SetNZ16<T>(v);
}

// A register at a run-time width: 8 bits change its low byte only.
template <class Reg> inline void StoreWidth(Reg& reg, bool w8, uint16_t v)
{
    if (w8)
        reg.B.l = static_cast<uint8_t>(v);
    else
        reg.W = v;
}

template <class Reg> inline uint16_t LoadWidth(const Reg& reg, bool w8) { return w8 ? reg.B.l : reg.W; }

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

// ---------------------------------------------------------------------------------------------------------
// Address routines shared with other callers.

// [d]: operand byte, the direct-page cycle, the pointer word at the direct-page address without wrap and
// its bank byte two above it (past bank 0 near its end); each on the bus in turn. Returns bank:pointer.
template <class T> inline uint32_t LongIndirectAddress()
{
    auto& r = T::R();
    const uint8_t d = BusOperand8<T>();
    T::OpenBus() = d;
    DirectCycle<T>();
    const uint32_t where = (d + r.D.W) & 0xFFFF;
    const uint16_t p = T::ReadWord(where, WrapNone);
    T::OpenBus() = static_cast<uint8_t>(p >> 8);
    const uint8_t bank = T::ReadByte(where + 2);
    T::OpenBus() = bank;
    return (static_cast<uint32_t>(bank) << 16) | p;
}

// The target of JMP (a,x) and JSR (a,x): the operand, one internal cycle, then the word at PB:(a + X)
// wrapping within the program bank. JSR reads its operand a byte at a time, and between the two bytes the
// bus holds the low byte of the program counter, which an unmapped high byte reads back.
template <class T> inline uint16_t IndexedIndirectTarget(int kind)
{
    auto& r = T::R();
    uint16_t a;
    if (kind == kIndirectCall)
    {
        const uint8_t lo = T::ReadByte(T::ShiftedPB() | r.PCw);
        T::OpenBus() = lo;
        r.PCw++;
        T::OpenBus() = static_cast<uint8_t>(r.PCw);
        const uint8_t hi = T::ReadByte(T::ShiftedPB() | r.PCw);
        T::OpenBus() = hi;
        r.PCw++;
        a = static_cast<uint16_t>(lo | hi << 8);
    }
    else
    {
        a = BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(a >> 8);
    }
    T::AddCycles(OneCycle);
    const uint16_t target = T::ReadWord(T::ShiftedPB() | ((a + r.X.W) & 0xFFFF), WrapBank);
    T::OpenBus() = static_cast<uint8_t>(target >> 8);
    return target;
}

// ---------------------------------------------------------------------------------------------------------
// Addressing modes.

// In emulation mode with DL 0, direct-page indexing and the direct-page pointers stay in the page.
template <class T> inline bool DirectPageWraps() { return Emulation<T>() && T::R().D.B.l == 0; }

template <class T> inline uint16_t DirectIndexed(uint8_t d, uint16_t index)
{
    const auto& r = T::R();
    if (DirectPageWraps<T>())
        return static_cast<uint16_t>((r.D.W & 0xFF00) | ((d + index) & 0xFF));
    return static_cast<uint16_t>(d + r.D.W + index);
}

// The pointers of (d) and (d),y wrap within the page or within bank 0; that of (d,x) stays in its page
// whenever the processor is in emulation mode.
template <class T> inline uint32_t DirectPointerWrap() { return DirectPageWraps<T>() ? WrapPage : WrapBank; }
template <class T> inline uint32_t IndexedPointerWrap() { return Emulation<T>() ? WrapPage : WrapBank; }

// The cycle before the data access of a,x, a,y and (d),y: reads with 8-bit index registers take it only
// when the index carries out of the base's page.
template <class T, Access A> inline void BusIndexCycle(uint16_t base, uint16_t index)
{
    if (A != Access::Read || !Index8<T>() || (base & 0xFF) + (index & 0xFF) > 0xFF)
        T::AddCycles(OneCycle);
}

// The effective address of a mode. Reads and read-modify-write leave each operand byte on the bus, reads
// also the pointer's high byte; stores leave the operand byte of the pointer modes and the address word's
// high byte of al and al,x, and nothing of the other modes.
template <class T, AM Mode, Access A> inline uint32_t BusAddress()
{
    auto& r = T::R();
    constexpr bool reads = A != Access::Write;
    if constexpr (Mode == AM::Dir || Mode == AM::DirX || Mode == AM::DirY || Mode == AM::DirS)
    {
        const uint8_t d = BusOperand8<T>();
        if constexpr (reads)
            T::OpenBus() = d;
        if constexpr (Mode == AM::DirS)
        {
            T::AddCycles(OneCycle);
            return (d + r.S.W) & 0xFFFF;
        }
        else
        {
            DirectCycle<T>();
            if constexpr (Mode == AM::Dir)
                return (d + r.D.W) & 0xFFFF;
            else
            {
                T::AddCycles(OneCycle);
                return DirectIndexed<T>(d, Mode == AM::DirX ? r.X.W : r.Y.W);
            }
        }
    }
    else if constexpr (Mode == AM::Abs || Mode == AM::AbsX || Mode == AM::AbsY)
    {
        const uint16_t a = BusOperand16<T>();
        if constexpr (reads)
            T::OpenBus() = static_cast<uint8_t>(a >> 8);
        if constexpr (Mode == AM::Abs)
            return T::ShiftedDB() | a;
        else
        {
            const uint16_t index = Mode == AM::AbsX ? r.X.W : r.Y.W;
            BusIndexCycle<T, A>(a, index);
            return (T::ShiftedDB() | a) + index;
        }
    }
    else if constexpr (Mode == AM::Long || Mode == AM::LongX)
    {
        const uint16_t a = BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(a >> 8);
        const uint8_t bank = BusOperand8<T>();
        if constexpr (reads)
            T::OpenBus() = bank;
        const uint32_t ea = (static_cast<uint32_t>(bank) << 16) | a;
        return Mode == AM::LongX ? ea + r.X.W : ea;
    }
    else if constexpr (Mode == AM::Ind || Mode == AM::IndX || Mode == AM::IndY)
    {
        const uint8_t d = BusOperand8<T>();
        T::OpenBus() = d;
        DirectCycle<T>();
        uint32_t where;
        if constexpr (Mode == AM::IndX)
        {
            T::AddCycles(OneCycle);
            where = DirectIndexed<T>(d, r.X.W);
        }
        else
            where = (d + r.D.W) & 0xFFFF;
        const uint32_t wrap = Mode == AM::IndX ? IndexedPointerWrap<T>() : DirectPointerWrap<T>();
        const uint16_t p = T::ReadWord(where, wrap);
        if constexpr (reads)
            T::OpenBus() = static_cast<uint8_t>(p >> 8);
        if constexpr (Mode == AM::IndY)
        {
            BusIndexCycle<T, A>(p, r.Y.W);
            return (T::ShiftedDB() | p) + r.Y.W;
        }
        else
            return T::ShiftedDB() | p;
    }
    else if constexpr (Mode == AM::IndLong)
        return LongIndirectAddress<T>();
    else if constexpr (Mode == AM::IndLongY)
        return LongIndirectAddress<T>() + r.Y.W;
    else if constexpr (Mode == AM::IndSY)
    {
        const uint8_t d = BusOperand8<T>();
        T::OpenBus() = d;
        T::AddCycles(OneCycle);
        const uint16_t p = T::ReadWord((d + r.S.W) & 0xFFFF, WrapNone);
        if constexpr (reads)
            T::OpenBus() = static_cast<uint8_t>(p >> 8);
        T::AddCycles(OneCycle);
        return ((T::ShiftedDB() | p) + r.Y.W) & 0xFFFFFF;
    }
    else
    {
        static_assert(Mode == AM::Dir, "mode without an address");
        return 0;
    }
}

// The datum of a reading instruction at a run-time width, left on the bus (a word: its high byte).
template <class T, AM Mode> inline uint16_t BusRead(bool w8)
{
    if constexpr (Mode == AM::Imm)
    {
        const uint16_t v = w8 ? BusOperand8<T>() : BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(w8 ? v : v >> 8);
        return v;
    }
    else
    {
        const uint32_t ea = BusAddress<T, Mode, Access::Read>();
        if (w8)
        {
            const uint8_t v = T::ReadByte(ea);
            T::OpenBus() = v;
            return v;
        }
        const uint16_t v = T::ReadWord(ea, DataWrap<Mode>());
        T::OpenBus() = static_cast<uint8_t>(v >> 8);
        return v;
    }
}

// A store at a run-time width, a word low byte first; the last byte written stays on the bus.
template <class T, AM Mode> inline void BusWrite(bool w8, uint16_t v)
{
    const uint32_t ea = BusAddress<T, Mode, Access::Write>();
    if (w8)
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

// ---------------------------------------------------------------------------------------------------------
// Instruction families.

// Read-modify-write on memory (the word written high byte first) or on the accumulator.
template <class T, In I, AM Mode> inline void BusModify()
{
    auto& r = T::R();
    const bool w8 = Accumulator8<T>();
    if constexpr (Mode == AM::Acc)
    {
        T::AddCycles(OneCycle);
        const uint16_t v = w8 ? ModifyValue<T, I, true>(r.A.B.l) : ModifyValue<T, I, false>(r.A.W);
        StoreWidth(r.A, w8, v);
        SetNZWidth<T>(w8, v);
    }
    else
    {
        constexpr bool bits = I == In::TSB || I == In::TRB;
        constexpr uint32_t wrap = DataWrap<Mode>();
        const uint32_t ea = BusAddress<T, Mode, Access::Modify>();
        uint16_t result;
        if (w8)
        {
            result = ModifyValue<T, I, true>(T::ReadByte(ea));
            T::AddCycles(OneCycle);
            T::WriteByte(static_cast<uint8_t>(result), ea);
        }
        else
        {
            result = ModifyValue<T, I, false>(T::ReadWord(ea, wrap));
            T::AddCycles(OneCycle);
            T::WriteWord(result, ea, wrap, 1);
        }
        T::OpenBus() = static_cast<uint8_t>(result);
        if constexpr (!bits)
            SetNZWidth<T>(w8, result);
    }
}

// Byte pushes and pulls: within page 1 in emulation mode, anywhere in bank 0 otherwise. Words use
// PushWord and PullWord, which keep the whole pointer in bank 0.
template <class T> inline void BusPushByte(uint8_t v)
{
    auto& r = T::R();
    if (Emulation<T>())
    {
        T::WriteByte(v, 0x0100 | r.S.B.l);
        r.S.B.l--;
    }
    else
    {
        T::WriteByte(v, r.S.W);
        r.S.W--;
    }
}

template <class T> inline uint8_t BusPullByte()
{
    auto& r = T::R();
    if (Emulation<T>())
    {
        r.S.B.l++;
        return T::ReadByte(0x0100 | r.S.B.l);
    }
    r.S.W++;
    return T::ReadByte(r.S.W);
}

template <class T> inline void StackToPageOneIfEmulation()
{
    if (Emulation<T>())
        T::R().S.B.h = 0x01;
}

// PEA, PEI and PER: the word pushed with the whole pointer, its low byte left on the bus.
template <class T> inline void PushEffective(uint16_t v)
{
    PushWord<T>(v);
    StackToPageOneIfEmulation<T>();
    T::OpenBus() = static_cast<uint8_t>(v);
}

template <class T, int Step> inline void BusBlockMove()
{
    auto& r = T::R();
    const uint8_t dest = BusOperand8<T>();
    r.DB = dest;
    T::ShiftedDB() = static_cast<uint32_t>(dest) << 16;
    T::OpenBus() = dest;
    const uint8_t source = BusOperand8<T>();
    T::OpenBus() = source;
    const uint8_t b = T::ReadByte((static_cast<uint32_t>(source) << 16) | r.X.W);
    T::OpenBus() = b;
    T::WriteByte(b, T::ShiftedDB() | r.Y.W);
    if (Index8<T>())
    {
        r.X.B.l = static_cast<uint8_t>(r.X.B.l + Step);
        r.Y.B.l = static_cast<uint8_t>(r.Y.B.l + Step);
    }
    else
    {
        r.X.W = static_cast<uint16_t>(r.X.W + Step);
        r.Y.W = static_cast<uint16_t>(r.Y.W + Step);
    }
    // Until A has counted down past 0 the instruction runs again, one byte each time.
    if (r.A.W-- != 0)
        r.PCw -= 3;
    T::AddCycles(TwoCycles);
}

template <class T, In I> inline void BusBranch()
{
    auto& r = T::R();
    const uint8_t offset = BusOperand8<T>();
    T::OpenBus() = offset;
    if (!BranchTaken<T, I>())
        return;
    T::AddCycles(OneCycle);
    const uint16_t target = static_cast<uint16_t>(r.PCw + static_cast<int8_t>(offset));
    if (Emulation<T>() && ((target ^ r.PCw) & 0xFF00))
        T::AddCycles(OneCycle);
    // A target in the same 4 KiB block keeps the fetch state.
    if (((target ^ r.PCw) & 0xF000) == 0)
        r.PCw = target;
    else
        T::SetProgramCounter(T::ShiftedPB() | target);
}

// ---------------------------------------------------------------------------------------------------------
// The slow handler of opcode Op.

template <class T, unsigned Op> void SlowExec()
{
    constexpr OpInfo info = Decode(Op);
    constexpr In I = info.inst;
    constexpr AM Mode = info.mode;
    static_assert(ShareOf(Op) != Share::None, "every table holds the handler of this opcode");
    auto& r = T::R();

    // Loads, stores, logic, bit tests, arithmetic and compares.
    if constexpr (I == In::LDA)
    {
        const bool w8 = Accumulator8<T>();
        const uint16_t v = BusRead<T, Mode>(w8);
        StoreWidth(r.A, w8, v);
        SetNZWidth<T>(w8, v);
    }
    else if constexpr (I == In::LDX || I == In::LDY)
    {
        const bool w8 = Index8<T>();
        const uint16_t v = BusRead<T, Mode>(w8);
        StoreWidth(I == In::LDX ? r.X : r.Y, w8, v);
        SetNZWidth<T>(w8, v);
    }
    else if constexpr (I == In::STA || I == In::STZ)
        BusWrite<T, Mode>(Accumulator8<T>(), I == In::STA ? r.A.W : 0);
    else if constexpr (I == In::STX || I == In::STY)
        BusWrite<T, Mode>(Index8<T>(), I == In::STX ? r.X.W : r.Y.W);
    else if constexpr (I == In::ORA || I == In::AND || I == In::EOR)
    {
        const bool w8 = Accumulator8<T>();
        const uint16_t v = BusRead<T, Mode>(w8);
        const uint16_t a = LoadWidth(r.A, w8);
        const uint16_t result = I == In::ORA ? (a | v) : I == In::AND ? (a & v) : (a ^ v);
        StoreWidth(r.A, w8, result);
        SetNZWidth<T>(w8, result);
    }
    else if constexpr (I == In::BIT)
    {
        const bool w8 = Accumulator8<T>();
        const uint16_t v = BusRead<T, Mode>(w8);
        if (w8)
            T::Zero() = static_cast<uint8_t>(r.A.B.l & v);
        else
            T::Zero() = (r.A.W & v) != 0;
        if constexpr (Mode != AM::Imm)
        {
            T::Overflow() = (v >> (w8 ? 6 : 14)) & 1;
            T::Negative() = static_cast<uint8_t>(w8 ? v : v >> 8);
        }
    }
    else if constexpr (I == In::ADC || I == In::SBC)
    {
        const bool w8 = Accumulator8<T>();
        const uint16_t v = BusRead<T, Mode>(w8);
        if constexpr (I == In::ADC)
        {
            if (w8)
                AddWithCarry<T, true>(v);
            else
                AddWithCarry<T, false>(v);
        }
        else
        {
            if (w8)
                SubtractWithBorrow<T, true>(v);
            else
                SubtractWithBorrow<T, false>(v);
        }
    }
    else if constexpr (I == In::CMP || I == In::CPX || I == In::CPY)
    {
        const bool w8 = I == In::CMP ? Accumulator8<T>() : Index8<T>();
        const uint16_t v = BusRead<T, Mode>(w8);
        const auto& reg = I == In::CMP ? r.A : I == In::CPX ? r.X : r.Y;
        const int32_t t = static_cast<int32_t>(LoadWidth(reg, w8)) - static_cast<int32_t>(v);
        T::Carry() = t >= 0;
        SetNZWidth<T>(w8, static_cast<uint16_t>(t));
    }
    // Read-modify-write, index steps and transfers.
    else if constexpr (I == In::ASL || I == In::ROL || I == In::LSR || I == In::ROR || I == In::INC ||
                       I == In::DEC || I == In::TSB || I == In::TRB)
        BusModify<T, I, Mode>();
    else if constexpr (I == In::INX || I == In::INY || I == In::DEX || I == In::DEY)
    {
        T::AddCycles(OneCycle);
        const bool w8 = Index8<T>();
        auto& reg = (I == In::INX || I == In::DEX) ? r.X : r.Y;
        constexpr int step = (I == In::INX || I == In::INY) ? 1 : -1;
        StoreWidth(reg, w8, static_cast<uint16_t>(reg.W + step));
        SetNZWidth<T>(w8, LoadWidth(reg, w8));
    }
    else if constexpr (I == In::TAX || I == In::TAY || I == In::TSX || I == In::TXY || I == In::TYX)
    {
        T::AddCycles(OneCycle);
        const bool w8 = Index8<T>();
        const auto& from =
            (I == In::TAX || I == In::TAY) ? r.A : I == In::TSX ? r.S : I == In::TXY ? r.X : r.Y;
        auto& to = (I == In::TAY || I == In::TXY) ? r.Y : r.X;
        StoreWidth(to, w8, LoadWidth(from, w8));
        SetNZWidth<T>(w8, LoadWidth(to, w8));
    }
    else if constexpr (I == In::TXA || I == In::TYA)
    {
        T::AddCycles(OneCycle);
        const bool w8 = Accumulator8<T>();
        StoreWidth(r.A, w8, LoadWidth(I == In::TXA ? r.X : r.Y, w8));
        SetNZWidth<T>(w8, LoadWidth(r.A, w8));
    }
    else if constexpr (I == In::MVN)
        BusBlockMove<T, 1>();
    else if constexpr (I == In::MVP)
        BusBlockMove<T, -1>();
    // Branches, jumps, calls and returns.
    else if constexpr (I == In::BPL || I == In::BMI || I == In::BVC || I == In::BVS || I == In::BRA ||
                       I == In::BCC || I == In::BCS || I == In::BNE || I == In::BEQ)
        BusBranch<T, I>();
    else if constexpr (I == In::BRL || I == In::JMP)
    {
        const uint16_t a = BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(a >> 8);
        T::SetProgramCounter(T::ShiftedPB() | (I == In::BRL ? static_cast<uint16_t>(r.PCw + a) : a));
    }
    else if constexpr (I == In::JML)
    {
        const uint16_t a = BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(a >> 8);
        const uint8_t bank = BusOperand8<T>();
        T::OpenBus() = bank;
        T::SetProgramCounter((static_cast<uint32_t>(bank) << 16) | a);
    }
    else if constexpr (I == In::JMPInd || I == In::JMLInd)
    {
        // The pointer lies in bank 0 and runs on into bank 1 at its end.
        const uint16_t a = BusOperand16<T>();
        T::OpenBus() = static_cast<uint8_t>(a >> 8);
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
    else if constexpr (I == In::JMPIndX)
        T::SetProgramCounter(T::ShiftedPB() | IndexedIndirectTarget<T>(kIndirectJump));
    else if constexpr (I == In::JSR)
    {
        const uint16_t a = BusOperand16<T>();
        T::AddCycles(OneCycle);
        const uint16_t ret = static_cast<uint16_t>(r.PCw - 1);
        if (Emulation<T>())
        {
            r.S.B.l--;
            T::WriteWord(ret, 0x0100 | r.S.B.l, WrapPage, 1);
            r.S.B.l--;
        }
        else
            PushWord<T>(ret);
        T::SetProgramCounter(T::ShiftedPB() | a);
    }
    else if constexpr (I == In::JSL)
    {
        const uint16_t a = BusOperand16<T>();
        // The processor drives the program bank onto the bus here; the bank operand does not reach it.
        T::OpenBus() = r.PB;
        const uint8_t bank = BusOperand8<T>();
        T::WriteByte(r.PB, r.S.W);
        r.S.W--;
        PushWord<T>(static_cast<uint16_t>(r.PCw - 1));
        StackToPageOneIfEmulation<T>();
        T::SetProgramCounter((static_cast<uint32_t>(bank) << 16) | a);
    }
    else if constexpr (I == In::JSRIndX)
    {
        const uint16_t target = IndexedIndirectTarget<T>(kIndirectCall);
        PushWord<T>(static_cast<uint16_t>(r.PCw - 1));
        StackToPageOneIfEmulation<T>();
        T::SetProgramCounter(T::ShiftedPB() | target);
    }
    else if constexpr (I == In::RTS)
    {
        T::AddCycles(TwoCycles);
        if (Emulation<T>())
        {
            r.S.B.l++;
            r.PCw = T::ReadWord(0x0100 | r.S.B.l, WrapPage);
            r.S.B.l++;
        }
        else
            r.PCw = PullWord<T>();
        T::AddCycles(OneCycle);
        r.PCw++;
        T::SetProgramCounter(T::ShiftedPB() | r.PCw);
    }
    else if constexpr (I == In::RTL)
    {
        T::AddCycles(TwoCycles);
        const uint16_t pc = PullWord<T>();
        r.S.W++;
        r.PB = T::ReadByte(r.S.W);
        StackToPageOneIfEmulation<T>();
        T::SetProgramCounter((static_cast<uint32_t>(r.PB) << 16) | static_cast<uint16_t>(pc + 1));
    }
    // Stack.
    else if constexpr (I == In::PHA || I == In::PHX || I == In::PHY)
    {
        const auto& reg = I == In::PHA ? r.A : I == In::PHX ? r.X : r.Y;
        const bool w8 = I == In::PHA ? Accumulator8<T>() : Index8<T>();
        T::AddCycles(OneCycle);
        if (w8 || Emulation<T>())
            BusPushByte<T>(reg.B.l);
        else
            PushWord<T>(reg.W);
        T::OpenBus() = reg.B.l;
    }
    else if constexpr (I == In::PHP || I == In::PHK || I == In::PHB)
    {
        const uint8_t v = I == In::PHP ? PackStatus<T>() : I == In::PHK ? r.PB : r.DB;
        T::AddCycles(OneCycle);
        BusPushByte<T>(v);
        T::OpenBus() = v;
    }
    else if constexpr (I == In::PHD)
    {
        T::AddCycles(OneCycle);
        PushWord<T>(r.D.W);
        StackToPageOneIfEmulation<T>();
        T::OpenBus() = r.D.B.l;
    }
    else if constexpr (I == In::PLA || I == In::PLX || I == In::PLY)
    {
        auto& reg = I == In::PLA ? r.A : I == In::PLX ? r.X : r.Y;
        const bool w8 = I == In::PLA ? Accumulator8<T>() : Index8<T>();
        T::AddCycles(TwoCycles);
        if (w8 || Emulation<T>())
        {
            reg.B.l = BusPullByte<T>();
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
        // In emulation mode too the whole of S steps (from $01FF it reads $0200), then returns to page 1.
        T::AddCycles(TwoCycles);
        r.S.W++;
        r.DB = T::ReadByte(r.S.W);
        StackToPageOneIfEmulation<T>();
        T::ShiftedDB() = static_cast<uint32_t>(r.DB) << 16;
        SetNZ8<T>(r.DB);
        T::OpenBus() = r.DB;
    }
    else if constexpr (I == In::PLD)
    {
        T::AddCycles(TwoCycles);
        r.D.W = PullWord<T>();
        StackToPageOneIfEmulation<T>();
        SetNZ16<T>(r.D.W);
        T::OpenBus() = r.D.B.h;
    }
    else if constexpr (I == In::PLP)
    {
        T::AddCycles(TwoCycles);
        const uint8_t v = BusPullByte<T>();
        r.P.B.l = v;
        T::OpenBus() = v;
        UnpackStatus<T>();
        SelectAfterStatus<T>();
    }
    else if constexpr (I == In::PEA)
        PushEffective<T>(BusOperand16<T>());
    else if constexpr (I == In::PEI)
    {
        // The pointer wraps within bank 0, in emulation mode too, not within the page.
        const uint8_t d = BusOperand8<T>();
        T::OpenBus() = d;
        DirectCycle<T>();
        PushEffective<T>(T::ReadWord((d + r.D.W) & 0xFFFF, WrapBank));
    }
    else if constexpr (I == In::PER)
    {
        const uint16_t offset = BusOperand16<T>();
        PushEffective<T>(static_cast<uint16_t>(r.PCw + offset));
    }
    // Width changes.
    else if constexpr (I == In::REP || I == In::SEP)
    {
        const uint8_t v = BusOperand8<T>();
        T::OpenBus() = v;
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
    }
    else
        static_assert(I == In::NOP, "opcode without a slow handler");
}

} // namespace cpu65816
