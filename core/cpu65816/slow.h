// The slow handlers of the 65c816 machinery: one handler per opcode for every width and mode, with every
// operand byte read through the bus at PB:PC and E, M and X tested as the instruction runs. A processor's
// main loop sends an instruction here when its bytes cannot all be taken through the fetch pointer.
//
// Templates over the same processor traits type T as machine.h; a handler is SlowExec<T, opcode>. The work
// after the operand fetch is machine.h's, chosen at run time for the widths and mode that P holds; what
// differs from the fast handlers is the operand fetch, the run-time choice, and the direct-page pointers,
// which wrap within bank 0 where the fast handlers run on into bank 1.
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

// Runs body.operator()<E>() with E the processor's mode.
template <class T, class Body> inline void InMode(Body body)
{
    if (Emulation<T>())
        body.template operator()<true>();
    else
        body.template operator()<false>();
}

// Runs body.operator()<W8>() with W8 the width of the register that instruction I works on.
template <class T, In I, class Body> inline void AtWidth(Body body)
{
    if (IndexWidth(I) ? Index8<T>() : Accumulator8<T>())
        body.template operator()<true>();
    else
        body.template operator()<false>();
}

// ---------------------------------------------------------------------------------------------------------
// Address routines shared with other callers.

// [d]: operand byte through the bus, left there, then the long pointer. Returns bank:pointer.
template <class T> inline uint32_t LongIndirectAddress() { return LongPointer<T>(OperandByte<T, true>()); }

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
        a = OperandWord<T, true>();
    T::AddCycles(OneCycle);
    const uint16_t target = T::ReadWord(T::ShiftedPB() | ((a + r.X.W) & 0xFFFF), WrapBank);
    T::OpenBus() = static_cast<uint8_t>(target >> 8);
    return target;
}

// ---------------------------------------------------------------------------------------------------------
// Addressing modes.

// In emulation mode with DL 0, direct-page indexing and the direct-page pointers stay in the page.
template <class T> inline bool DirectPageWraps() { return Emulation<T>() && T::R().D.B.l == 0; }

// d + D + index for the mode that P holds.
template <class T> inline uint16_t BusDirectIndexed(uint8_t d, uint16_t index)
{
    return Emulation<T>() ? DirectIndexed<T, true>(d, index) : DirectIndexed<T, false>(d, index);
}

// The pointers of (d) and (d),y wrap within the page or within bank 0; that of (d,x) stays in its page
// whenever the processor is in emulation mode.
template <class T> inline uint32_t DirectPointerWrap() { return DirectPageWraps<T>() ? WrapPage : WrapBank; }
template <class T> inline uint32_t IndexedPointerWrap() { return Emulation<T>() ? WrapPage : WrapBank; }

// The index cycle for the index width that P holds.
template <class T, Access A> inline void BusIndexCycle(uint16_t base, uint16_t index)
{
    if (Index8<T>())
        IndexCycle<T, A, true>(base, index);
    else
        IndexCycle<T, A, false>(base, index);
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
                return BusDirectIndexed<T>(d, Mode == AM::DirX ? r.X.W : r.Y.W);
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
        const uint16_t a = OperandWord<T, true>();
        const uint8_t bank = BusOperand8<T>();
        if constexpr (reads)
            T::OpenBus() = bank;
        const uint32_t ea = (static_cast<uint32_t>(bank) << 16) | a;
        return Mode == AM::LongX ? ea + r.X.W : ea;
    }
    else if constexpr (Mode == AM::Ind || Mode == AM::IndX || Mode == AM::IndY)
    {
        uint32_t where;
        uint32_t wrap;
        if constexpr (Mode == AM::IndX)
        {
            const uint8_t d = OperandByte<T, true>();
            DirectCycle<T>();
            T::AddCycles(OneCycle);
            where = BusDirectIndexed<T>(d, r.X.W);
            wrap = IndexedPointerWrap<T>();
        }
        else
        {
            where = DirectPointerAddress<T, true>();
            wrap = DirectPointerWrap<T>();
        }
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
        return StackIndirectIndexed<T, reads>(OperandByte<T, true>());
    else
    {
        static_assert(Mode == AM::Dir, "mode without an address");
        return 0;
    }
}

// The operand of a reading instruction at width W8, left on the bus (a word: its high byte).
template <class T, AM Mode, bool W8> inline uint16_t BusReadOperand()
{
    if constexpr (Mode != AM::Imm)
        return ReadDatum<T, Mode, W8>(BusAddress<T, Mode, Access::Read>());
    else if constexpr (W8)
        return OperandByte<T, true>();
    else
        return OperandWord<T, true>();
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
    if constexpr (IsReading(I))
        AtWidth<T, I>([]<bool W8>() { Operate<T, I, Mode, W8>(BusReadOperand<T, Mode, W8>()); });
    else if constexpr (IsStore(I))
    {
        const uint16_t v = StoreValue<T, I>();
        AtWidth<T, I>([v]<bool W8>() { WriteDatum<T, Mode, W8>(BusAddress<T, Mode, Access::Write>(), v); });
    }
    // Read-modify-write, index steps and transfers.
    else if constexpr (IsModify(I))
    {
        if constexpr (Mode == AM::Acc)
            AtWidth<T, I>([]<bool W8>() { ModifyAccumulator<T, I, W8>(); });
        else
        {
            const uint32_t ea = BusAddress<T, Mode, Access::Modify>();
            AtWidth<T, I>([ea]<bool W8>() { ModifyDatum<T, I, Mode, W8>(ea); });
        }
    }
    else if constexpr (IsStepOrTransfer(I))
        AtWidth<T, I>([]<bool W8>() { StepOrTransfer<T, I, W8>(); });
    else if constexpr (I == In::MVN || I == In::MVP)
    {
        const uint8_t dest = BusOperand8<T>();
        SetDataBank<T>(dest);
        T::OpenBus() = dest;
        const uint8_t source = BusOperand8<T>();
        AtWidth<T, I>([source]<bool X8>() { MoveByte<T, X8, I == In::MVN ? 1 : -1>(source); });
    }
    // Branches, jumps, calls and returns.
    else if constexpr (IsBranch(I))
        InMode<T>([]<bool E>() { Branch<T, I, E, true>(); });
    else if constexpr (I == In::BRL || I == In::JMP)
    {
        const uint16_t a = OperandWord<T, true>();
        T::SetProgramCounter(T::ShiftedPB() | (I == In::BRL ? static_cast<uint16_t>(r.PCw + a) : a));
    }
    else if constexpr (I == In::JMPInd || I == In::JMLInd)
        JumpIndirect<T, I, true>();
    else if constexpr (I == In::JML)
        T::SetProgramCounter(BusAddress<T, AM::Long, Access::Read>()); // the operand fetched as LDA al fetches it
    else if constexpr (I == In::JSL)
    {
        const uint16_t a = BusOperand16<T>();
        // The processor drives the program bank onto the bus here; the bank operand does not reach it.
        T::OpenBus() = r.PB;
        const uint32_t target = (static_cast<uint32_t>(BusOperand8<T>()) << 16) | a;
        InMode<T>([target]<bool E>() { CallLong<T, E>(target); });
    }
    else if constexpr (I == In::JMPIndX)
        T::SetProgramCounter(T::ShiftedPB() | IndexedIndirectTarget<T>(kIndirectJump));
    else if constexpr (I == In::JSRIndX)
    {
        const uint16_t target = IndexedIndirectTarget<T>(kIndirectCall);
        InMode<T>([]<bool E>() { PushReturn<T, E>(); });
        T::SetProgramCounter(T::ShiftedPB() | target);
    }
    else if constexpr (I == In::JSR)
    {
        const uint16_t a = BusOperand16<T>();
        InMode<T>([a]<bool E>() { CallAbsolute<T, E>(a); });
    }
    // Stack; emulation mode has 8-bit registers.
    else if constexpr (IsStackWork(I))
    {
        constexpr bool sized = OneOf(I, {In::PHA, In::PHX, In::PHY, In::PLA, In::PLX, In::PLY});
        if (Emulation<T>())
            StackWork<T, I, true, true>();
        else if constexpr (sized)
            AtWidth<T, I>([]<bool W8>() { StackWork<T, I, false, W8>(); });
        else
            StackWork<T, I, false, true>();
    }
    else if constexpr (I == In::PEA || I == In::PEI || I == In::PER)
    {
        uint16_t v;
        if constexpr (I == In::PEA)
            v = BusOperand16<T>();
        else if constexpr (I == In::PEI)
            v = T::ReadWord(DirectPointerAddress<T, true>(), WrapBank); // in emulation mode too
        else
        {
            const uint16_t offset = BusOperand16<T>();
            v = static_cast<uint16_t>(r.PCw + offset);
        }
        InMode<T>([v]<bool E>() { PushEffective<T, E>(v); });
    }
    // Width changes.
    else if constexpr (I == In::REP || I == In::SEP)
        ChangeStatus<T, I, true>();
    else
        static_assert(I == In::NOP, "opcode without a slow handler");
}

} // namespace cpu65816
