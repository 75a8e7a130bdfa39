// The GSU instruction table and its handlers: prefixes, arithmetic, logic, shifts, multiplies, RAM loads and
// stores, immediates, the ROM buffer, branches, jumps and the cache. Plotting and the colour instructions are
// in superfx_plot.cpp.
//
// Every handler keeps the pipeline convention: at entry R15 is the opcode's address + 1 and vPipe holds the
// byte there; a handler that writes R15 does not refill vPipe, so the byte after it (the delay slot) runs next.
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "core/chips/superfx.h"

using namespace gsu;

namespace
{

// ---- Flags ----

inline void SetSZ(uint32_t d) { GSU.vSign = GSU.vZero = d; }
// Counts any non-zero vCarry, while FlagCY looks at bit 0 alone. The two agree as long as handlers
// store just 0 or 1, as those here do.
inline uint32_t CarryIn() { return GSU.vCarry != 0 ? 1 : 0; }
inline bool FlagS() { return (GSU.vSign & 0x8000) != 0; }
inline bool FlagZ() { return Lo(GSU.vZero) == 0; }
inline bool FlagCY() { return (GSU.vCarry & 1) != 0; }
// The same test that the register store uses, so a branch and the status register agree on OV.
inline bool FlagOV() { return ((GSU.vOverflow + 0x8000u) >> 16) != 0; }

// Returns the whole 32-bit cell, which may hold bits above 15; callers that need a 16-bit number
// mask it.
inline uint32_t Source() { return *GSU.pvSreg; }

// RAM of the current bank at a 16-bit address.
inline uint8_t& Ram(uint32_t a) { return GSU.pvRamBank[Lo(a)]; }

// ---- Arithmetic ----

// lo(s) + operand (+ carry); the result keeps its carry bit 16 in the cell.
template <bool WithCarry> inline void Add(uint32_t operand)
{
    // The operand must already fit in 16 bits, as masked registers and small immediates do. 0xFFFF
    // + 1 stores 0x10000: carry set, and Z set because the low 16 bits are 0.
    const uint32_t s = Source();
    const int32_t d = static_cast<int32_t>(Lo(s) + operand + (WithCarry ? CarryIn() : 0));
    GSU.vCarry = d >= 0x10000 ? 1 : 0;
    // Overflow needs two operands of one sign and a result of the other: 0x7FFF + 1 = 0x8000 sets
    // bit 15 here.
    GSU.vOverflow = ((operand ^ static_cast<uint32_t>(d)) & ~(operand ^ s)) & 0x8000;
    SetSZ(static_cast<uint32_t>(d));
    StoreResult(static_cast<uint32_t>(d));
}

// lo(s) - operand (- borrow); a negative result is stored as its 32-bit pattern. CMP does not store.
template <bool WithBorrow, bool Store> inline void Subtract(uint32_t operand)
{
    // The carry means that no borrow happened. 0 - 1 stores 0xFFFFFFFF with carry clear; equal
    // operands give 0 with carry and Z set.
    const uint32_t s = Source();
    // The borrow is the inverse of the carry, so a set carry subtracts nothing extra.
    const int32_t d = static_cast<int32_t>(Lo(s)) - static_cast<int32_t>(operand) -
                      static_cast<int32_t>(WithBorrow ? 1 - CarryIn() : 0);
    GSU.vCarry = d >= 0 ? 1 : 0;
    // Overflow needs operands of different signs and a result whose sign differs from the source:
    // 0x8000 - 1 = 0x7FFF sets it.
    GSU.vOverflow = ((operand ^ s) & (s ^ static_cast<uint32_t>(d))) & 0x8000;
    SetSZ(static_cast<uint32_t>(d));
    if (Store)
        StoreResult(static_cast<uint32_t>(d));
    else
        CommonEnd();
}

// The usual ending for handlers whose S and Z come straight from the stored value; carry and
// overflow are left to the caller.
inline void Result(uint32_t d)
{
    SetSZ(d);
    StoreResult(d);
}

inline int32_t SignedByte(uint32_t v) { return static_cast<int8_t>(v & 0xFF); }
inline int32_t SignedWord(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// ---- Handler families ----

template <int N> void GSUOpTO_r()
{
    // Without B this is only a prefix: it selects the destination and leaves the prefixes set, so
    // that the next instruction uses it.
    if (!(GSU.vStatusReg & kB))
    {
        GSU.pvDreg = &GSU.avReg[N];
        GSU.avReg[15]++;
        return;
    }
    // MOVE Rn, Sreg: the whole source cell; into R15 a jump.
    const uint32_t v = Source();
    // R15 moves on before the store, so a move into R15 lands exactly on the value. The source was
    // read earlier, so R15 as a source gives the opcode's address + 1. Flags stay as they are.
    GSU.avReg[15]++;
    StoreInto(&GSU.avReg[N], v);
    ClearPrefixes();
}

// Selects Rn as both source and destination and sets B, which turns a TO or FROM that follows
// directly into a register move.
template <int N> void GSUOpWITH_r()
{
    GSU.vStatusReg |= kB;
    GSU.pvSreg = GSU.pvDreg = &GSU.avReg[N];
    GSU.avReg[15]++;
}

template <int N> void GSUOpFROM_r()
{
    if (!(GSU.vStatusReg & kB))
    {
        GSU.pvSreg = &GSU.avReg[N];
        GSU.avReg[15]++;
        return;
    }
    // MOVES Dreg, Rn: OV takes bit 7 of the value, S and Z the value, CY stays.
    const uint32_t v = GSU.avReg[N];
    // Bit 7 is moved to bit 23, where the overflow test sees it: 0x80 becomes 0x800000.
    GSU.vOverflow = (v << 16) & 0x800000;
    SetSZ(v);
    StoreResult(v);
}

void GSUOpALT1()
{
    // ALT2 is kept, so ALT2 followed by ALT1 reaches row 3 just as ALT3 does. B is dropped, but
    // the source and destination selections remain.
    GSU.vStatusReg = (GSU.vStatusReg & ~(kALT1 | kB)) | kALT1;
    GSU.avReg[15]++;
}

void GSUOpALT2()
{
    // Mirrors ALT1: an ALT1 already set stays and the two together select row 3.
    GSU.vStatusReg = (GSU.vStatusReg & ~(kALT2 | kB)) | kALT2;
    GSU.avReg[15]++;
}

void GSUOpALT3()
{
    GSU.vStatusReg = (GSU.vStatusReg & ~kPrefixBits) | kALT1 | kALT2;
    GSU.avReg[15]++;
}

// Registers are masked to 16 bits before they get here, since stray high bits left in a cell would
// disturb the carry.
template <int N> void GSUOpADD_r() { Add<false>(Lo(GSU.avReg[N])); }
template <int N> void GSUOpADC_r() { Add<true>(Lo(GSU.avReg[N])); }
template <int N> void GSUOpADD_i() { Add<false>(N); }
template <int N> void GSUOpADC_i() { Add<true>(N); }
template <int N> void GSUOpSUB_r() { Subtract<false, true>(Lo(GSU.avReg[N])); }
template <int N> void GSUOpSBC_r() { Subtract<true, true>(Lo(GSU.avReg[N])); }
template <int N> void GSUOpSUB_i() { Subtract<false, true>(N); }
template <int N> void GSUOpCMP_r() { Subtract<false, false>(Lo(GSU.avReg[N])); }

// Logic works on whole cells.
template <int N> void GSUOpAND_r() { Result(Source() & GSU.avReg[N]); }
template <int N> void GSUOpBIC_r() { Result(Source() & ~GSU.avReg[N]); }
template <int N> void GSUOpOR_r() { Result(Source() | GSU.avReg[N]); }
template <int N> void GSUOpXOR_r() { Result(Source() ^ GSU.avReg[N]); }
template <int N> void GSUOpAND_i() { Result(Source() & N); }
template <int N> void GSUOpBIC_i() { Result(Source() & ~static_cast<uint32_t>(N)); }
template <int N> void GSUOpOR_i() { Result(Source() | N); }
template <int N> void GSUOpXOR_i() { Result(Source() ^ N); }

// The high half is inverted too: 0xFFFF becomes 0xFFFF0000, which still counts as zero because Z
// looks at the low 16 bits.
void GSUOpNOT() { Result(~Source()); }

template <int N> void GSUOpMULT_r()
{
    // Only the low bytes take part, as signed numbers: 0xFF x 0x02 is -1 x 2 = -2, seen as 0xFFFE.
    Result(static_cast<uint32_t>(SignedByte(Source()) * SignedByte(GSU.avReg[N])));
}
// The largest product, 0xFF x 0xFF = 0xFE01, fits in 16 bits.
template <int N> void GSUOpUMULT_r() { Result((Source() & 0xFF) * (GSU.avReg[N] & 0xFF)); }
template <int N> void GSUOpMULT_i() { Result(static_cast<uint32_t>(SignedByte(Source()) * N)); }
template <int N> void GSUOpUMULT_i() { Result((Source() & 0xFF) * N); }

// The signed product of lo(s) and lo(R6).
inline int32_t FractionalProduct() { return SignedWord(Source()) * SignedWord(GSU.avReg[6]); }

void GSUOpFMULT()
{
    // Keeps the top half of the product and puts the highest lost bit in the carry. 0x4000 x
    // 0x4000 = 0x10000000 gives 0x1000 with carry clear; 0x0100 x 0x0080 = 0x8000 gives 0 with Z
    // and carry set.
    const uint32_t p = static_cast<uint32_t>(FractionalProduct());
    GSU.vCarry = (p >> 15) & 1;
    Result(p >> 16);
}

// R4 takes the whole product before the destination store; CY is bit 15 of R4 after it.
void GSUOpLMULT()
{
    const uint32_t p = static_cast<uint32_t>(FractionalProduct());
    GSU.avReg[4] = p;
    Result(p >> 16);
    // With R4 as the destination, R4 holds the top half by now, so the carry is then bit 31 of the
    // product instead of bit 15.
    GSU.vCarry = (GSU.avReg[4] >> 15) & 1;
}

void GSUOpLSR()
{
    const uint32_t s = Source();
    GSU.vCarry = s & 1;
    // The mask drops a bit 16 that an earlier addition may have left in the cell; it would
    // otherwise shift into bit 15.
    Result((s >> 1) & 0x7FFF);
}

void GSUOpASR()
{
    const uint32_t s = Source();
    GSU.vCarry = s & 1;
    // The sign is taken from bit 15, not from the 32-bit cell: 0x8001 becomes 0xC000 with carry
    // set.
    Result(static_cast<uint32_t>(SignedWord(s) >> 1));
}

void GSUOpDIV2()
{
    const uint32_t s = Source();
    GSU.vCarry = s & 1;
    // Differs from ASR only for -1, which gives 0 here instead of staying -1. Other odd negative
    // numbers still round down: -3 becomes -2.
    Result(Lo(s) == 0xFFFF ? 0 : static_cast<uint32_t>(SignedWord(s) >> 1));
}

void GSUOpROL()
{
    const uint32_t s = Source();
    // The old carry must be read before the next line replaces it. 0x8000 with carry set becomes
    // 0x0001 and leaves carry set.
    const uint32_t d = Lo((s << 1) + CarryIn());
    GSU.vCarry = (s >> 15) & 1;
    Result(d);
}

void GSUOpROR()
{
    const uint32_t s = Source();
    // The old carry enters at bit 15 before bit 0 replaces it: 0x0001 with carry clear becomes 0
    // and sets carry and Z.
    const uint32_t d = ((s >> 1) & 0x7FFF) | CarryIn() << 15;
    GSU.vCarry = s & 1;
    Result(d);
}

void GSUOpSWAP()
{
    const uint32_t s = Source();
    // 0x1234 becomes 0x3412; bits above 15 are dropped.
    Result(((s >> 8) & 0xFF) | (s & 0xFF) << 8);
}

void GSUOpSEX() { Result(static_cast<uint32_t>(SignedByte(Source()))); }

void GSUOpLOB()
{
    const uint32_t d = Source() & 0xFF;
    // Shifting the byte up puts its bit 7 where S is tested: 0x1280 stores 0x80 and sets S.
    SetSZ(d << 8);
    StoreResult(d);
}

void GSUOpHIB()
{
    const uint32_t s = Source();
    // Flags come from the byte before it is moved down, so S is bit 7 of the result: 0x8012 stores
    // 0x80 and sets S.
    SetSZ(s & 0xFF00);
    StoreResult((s >> 8) & 0xFF);
}

// Z is set by the presence of bits 0xF0F0, CY by 0xE0E0, OV by 0xC0C0; S by bit 15 or bit 7.
void GSUOpMERGE()
{
    const uint32_t r7 = GSU.avReg[7], r8 = GSU.avReg[8];
    // The high byte of R7 joins the high byte of R8: 0x1234 and 0x5678 give 0x1256.
    const uint32_t d = (r7 & 0xFF00) | ((r8 >> 8) & 0xFF);
    GSU.vSign = (r7 | r8) & 0x8000;
    // A stored 0 means Z set, so Z is set when one of these bits is present, the reverse of other
    // handlers. For 0x1256 the masked value is 0x1050, so Z is set.
    GSU.vZero = (d & 0xF0F0) == 0 ? 1 : 0;
    GSU.vCarry = (d & 0xE0E0) != 0 ? 1 : 0;
    // Moved up 16 bits so that either byte's bits pass the overflow test: 0x0040 becomes 0x400000.
    GSU.vOverflow = (d << 16) & 0xC0C00000u;
    StoreResult(d);
}

// INC and DEC name their register: whole cell, no destination selection.
template <int N> void GSUOpINC_r()
{
    // 0xFFFF goes to 0x10000, which reads as zero and sets Z; carry and overflow do not change. A
    // step of R14 moves the ROM address, so the buffer is read again.
    GSU.avReg[N]++;
    SetSZ(GSU.avReg[N]);
    if (N == 14)
        RefillRomBuffer();
    CommonEnd();
}

template <int N> void GSUOpDEC_r()
{
    // 0 goes to 0xFFFFFFFF, which sets S. Like INC, it ends by clearing pending prefixes.
    GSU.avReg[N]--;
    SetSZ(GSU.avReg[N]);
    if (N == 14)
        RefillRomBuffer();
    CommonEnd();
}

// ---- RAM ----

// Word stores and loads through a register or an absolute address pair the byte at a with the one at a ^ 1.
template <int N> void GSUOpSTW_r()
{
    // An odd address swaps the bytes instead of crossing into the next word: 0x1001 takes the low
    // byte and 0x1000 the high one.
    const uint32_t a = GSU.avReg[N], s = Source();
    // Remembered so that SBK can write a changed word back without naming the address again.
    GSU.vLastRamAdr = a;
    Ram(a) = static_cast<uint8_t>(s);
    Ram(a ^ 1) = static_cast<uint8_t>(s >> 8);
    CommonEnd();
}

template <int N> void GSUOpSTB_r()
{
    const uint32_t a = GSU.avReg[N];
    GSU.vLastRamAdr = a;
    Ram(a) = static_cast<uint8_t>(Source());
    CommonEnd();
}

template <int N> void GSUOpLDW_r()
{
    const uint32_t a = GSU.avReg[N];
    GSU.vLastRamAdr = a;
    // Goes through the selected destination, so loading R14 refills the ROM buffer and loading R15
    // jumps. Loads leave the flags alone.
    StoreResult(Ram(a) | Ram(a ^ 1) << 8);
}

template <int N> void GSUOpLDB_r()
{
    const uint32_t a = GSU.avReg[N];
    GSU.vLastRamAdr = a;
    StoreResult(Ram(a));
}

// Stores the source at the address that the last load or store recorded. Addresses from the short
// forms are even, so a ^ 1 is the same byte there as a + 1.
void GSUOpSBK()
{
    const uint32_t a = Lo(GSU.vLastRamAdr), s = Source();
    Ram(a) = static_cast<uint8_t>(s);
    Ram(a ^ 1) = static_cast<uint8_t>(s >> 8);
    CommonEnd();
}

// The two operand bytes of an absolute address; R15 ends past them with the next opcode in the pipeline.
inline uint32_t FetchWord()
{
    // For an opcode at 0x100, R15 enters as 0x101 with the low byte in the pipeline. The two reads
    // bring in 0x102, the high byte, and 0x103, the next opcode; the last step leaves R15 at
    // 0x104, that opcode's address + 1.
    const uint32_t low = GSU.vPipe;
    NextByte();
    const uint32_t high = GSU.vPipe;
    NextByte();
    GSU.avReg[15]++;
    return low | high << 8;
}

// Loads into Rn after R15 has moved on: R14 refills the ROM buffer, R15 jumps.
template <int N> inline void LoadInto(uint32_t value)
{
    // Names Rn directly and ignores the selected destination. R15 must already be past the
    // operands, or a jump target would be moved by the later steps.
    StoreInto(&GSU.avReg[N], value);
    ClearPrefixes();
}

template <int N> void GSUOpLM_r()
{
    const uint32_t a = FetchWord();
    GSU.vLastRamAdr = a;
    LoadInto<N>(Ram(a) | Ram(a ^ 1) << 8);
}

template <int N> void GSUOpSM_r()
{
    // Read before FetchWord moves R15, so storing R15 saves the opcode's address + 1.
    const uint32_t v = GSU.avReg[N];
    const uint32_t a = FetchWord();
    GSU.vLastRamAdr = a;
    Ram(a) = static_cast<uint8_t>(v);
    Ram(a ^ 1) = static_cast<uint8_t>(v >> 8);
    ClearPrefixes();
}

// Short addresses are word numbers: the high byte is at a + 1.
template <int N> void GSUOpLMS_r()
{
    // The operand byte has to be taken before NextByte replaces it. It reaches the even addresses
    // 0 to 0x1FE.
    const uint32_t a = GSU.vPipe * 2u;
    GSU.vLastRamAdr = a;
    NextByte();
    GSU.avReg[15]++;
    LoadInto<N>(Ram(a) | Ram(a + 1) << 8);
}

template <int N> void GSUOpSMS_r()
{
    const uint32_t v = GSU.avReg[N];
    // The value and address are both taken before R15 moves; CommonEnd makes the second of the two
    // steps over the operand.
    const uint32_t a = GSU.vPipe * 2u;
    GSU.vLastRamAdr = a;
    NextByte();
    Ram(a) = static_cast<uint8_t>(v);
    Ram(a + 1) = static_cast<uint8_t>(v >> 8);
    CommonEnd();
}

// ---- Immediates ----

template <int N> void GSUOpIBT_r()
{
    // The byte is sign-extended through the whole cell: 0x80 reads as 0xFF80.
    const uint32_t v = static_cast<uint32_t>(SignedByte(GSU.vPipe));
    NextByte();
    GSU.avReg[15]++;
    LoadInto<N>(v);
}

// With R15 as the target this is a jump to an absolute address; the byte after the operands is
// already in the pipeline and runs first.
template <int N> void GSUOpIWT_r() { LoadInto<N>(FetchWord()); }

// ---- ROM buffer and banks ----

void GSUOpGETB() { StoreResult(GSU.vRomBuffer); }
// Replaces the high byte only: source 0x1234 with 0xAB in the buffer gives 0xAB34, while GETBL
// gives 0x12AB.
void GSUOpGETBH() { StoreResult((Source() & 0xFF) | GSU.vRomBuffer << 8); }
void GSUOpGETBL() { StoreResult((Source() & 0xFF00) | GSU.vRomBuffer); }
void GSUOpGETBS() { StoreResult(static_cast<uint32_t>(SignedByte(GSU.vRomBuffer))); }

void GSUOpRAMB()
{
    // The number and the pointer must change together, since loads and stores use only the pointer
    // and the page gets only the number.
    const uint32_t bank = Source() & 3;
    GSU.vRamBankReg = bank;
    GSU.pvRamBank = GSU.apvRamBank[bank];
    CommonEnd();
}

// The ROM buffer keeps its byte until R14 is next written.
void GSUOpROMB()
{
    const uint32_t bank = Source() & 0x7F;
    GSU.vRomBankReg = bank;
    GSU.pvRomBank = GSU.apvRomBankMap[bank];
    CommonEnd();
}

// ---- Flow ----

enum class Cond
{
    Always,
    GE,
    LT,
    NE,
    EQ,
    PL,
    MI,
    CC,
    CS,
    VC,
    VS
};

// Chosen at compile time, so each branch handler tests just its own flags. Signed order needs both
// S and OV: comparing 0x8000 with 1 gives 0x7FFF, S clear and OV set, and so counts as less.
template <Cond C> inline bool Holds()
{
    switch (C)
    {
    case Cond::Always:
        return true;
    case Cond::GE:
        return FlagS() == FlagOV();
    case Cond::LT:
        return FlagS() != FlagOV();
    case Cond::NE:
        return !FlagZ();
    case Cond::EQ:
        return FlagZ();
    case Cond::PL:
        return !FlagS();
    case Cond::MI:
        return FlagS();
    case Cond::CC:
        return !FlagCY();
    case Cond::CS:
        return FlagCY();
    case Cond::VC:
        return !FlagOV();
    case Cond::VS:
        return FlagOV();
    }
    return false;
}

// Branches keep the prefix state. The delay slot is read before the jump.
template <Cond C> void GSUOpBranch()
{
    // For an opcode at 0x8100, NextByte leaves R15 at 0x8102 and the delay slot in the pipeline.
    // An offset of 0xFE is -2, so a taken branch returns to 0x8100 after that slot has run; one
    // not taken goes on with R15 at 0x8103.
    const int32_t offset = SignedByte(GSU.vPipe);
    NextByte();
    if (Holds<C>())
        GSU.avReg[15] += static_cast<uint32_t>(offset);
    else
        GSU.avReg[15]++;
}

template <int N> void GSUOpJMP_r()
{
    // R15 is not advanced afterwards; the byte after the opcode is in the pipeline and runs before
    // the target.
    GSU.avReg[15] = GSU.avReg[N];
    ClearPrefixes();
}

// Moves the cache window to the 16-byte line that holds R15: 0x8123 gives base 0x8120. When that
// window is already active nothing happens, so a CACHE inside a loop does not lose the valid
// lines.
void Cache()
{
    if (GSU.vCacheBaseReg != (Lo(GSU.avReg[15]) & 0xFFF0) || !GSU.bCacheActive)
    {
        // The flush clears the active flag, so the base and the flag are set after it.
        Kq7SuperFXFlushCache();
        GSU.vCacheBaseReg = Lo(GSU.avReg[15]) & 0xFFF0;
        GSU.bCacheActive = 1;
    }
}

// The delay slot is already in the pipeline, read from the old bank.
template <int N> void GSUOpLJMP_r()
{
    const uint32_t bank = GSU.avReg[N] & 0x7F;
    GSU.vPrgBankReg = bank;
    GSU.pvPrgBank = GSU.apvRomBankMap[bank];
    // The bank comes from Rn and the address from the source register, so this has to be read
    // before the prefixes are cleared.
    GSU.avReg[15] = Source();
    // Forces Cache to flush even when the new address has the old base, as the bank may differ.
    // R15 already holds the target, so the window starts there.
    GSU.bCacheActive = 0;
    Cache();
    ClearPrefixes();
}

template <int N> void GSUOpLINK_()
{
    // R15 is the opcode's address + 1 here. LINK 4 at 0x8000 sets R11 to 0x8005, just past a
    // three-byte IWT jump at 0x8001 and its delay slot at 0x8004.
    GSU.avReg[11] = GSU.avReg[15] + N;
    CommonEnd();
}

void GSUOpLOOP()
{
    // Counts before testing, and on 16 bits: R12 = 1 falls through at once, while R12 = 0 wraps
    // and goes round 65536 times. The delay slot runs either way.
    GSU.avReg[12]--;
    SetSZ(GSU.avReg[12]);
    if (Lo(GSU.avReg[12]) != 0)
        GSU.avReg[15] = GSU.avReg[13];
    else
        GSU.avReg[15]++;
    ClearPrefixes();
}

void GSUOpCACHE()
{
    // Runs before R15 moves on, so the base comes from the byte after the opcode: a CACHE at
    // 0x800F selects 0x8010.
    Cache();
    CommonEnd();
}

// Clearing GO ends the instruction loop right after this handler. Kq7SuperFXRunLine then finds the
// interrupt bit set with GO clear and signals the main CPU.
void GSUOpSTOP()
{
    GSU.vStatusReg &= ~kGO;
    GSU.vCounter = 0;
    GSU.vInstCount = 0;
    if (!(GSU.pvRegisterWindow[0x37] & 0x80)) // CFGR bit 7 masks the interrupt
        GSU.vStatusReg |= kIRQ;
    GSU.vPlotOptionReg = 0;
    // Leaves NOP in the pipeline, so that a restart fetches from its new R15 instead of running
    // the byte that followed this opcode.
    GSU.vPipe = 1;
    CommonEnd();
}

// Does more than pass time: a pending ALT, WITH, TO or FROM is dropped.
void GSUOpNOP() { CommonEnd(); }

// ---- The table ----

using Row = std::array<GSUHandler, 16>;

// The sixteen members of a family, from a lambda templated over the member number.
template <typename F> constexpr Row Members(F f)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return Row{f.template operator()<static_cast<int>(I)>()...};
    }(std::make_index_sequence<16>{});
}

// Fills all 1024 entries; the instruction loop calls them without a null check, so none may be
// left empty. Later entries replace earlier ones, and some opcodes rely on that order.
constexpr std::array<GSUHandler, 1024> MakeOpTable()
{
    std::array<GSUHandler, 1024> t{};
    // Row 1 with opcode 0x9F is entry 0x19F, the same number the loop forms from the status bits
    // and the opcode byte.
    auto set = [&](int row, int op, GSUHandler h) { t[row * 256 + op] = h; };
    auto all = [&](int op, GSUHandler h) {
        for (int row = 0; row < 4; row++)
            set(row, op, h);
    };
    // Sixteen opcodes from base, members first..last of a family, in the given rows.
    auto span = [&](std::initializer_list<int> rows, int base, const Row& family, int first, int last) {
        for (int row : rows)
            for (int n = first; n <= last; n++)
                set(row, base + n, family[n]);
    };

    all(0x00, GSUOpSTOP);
    all(0x01, GSUOpNOP);
    all(0x02, GSUOpCACHE);
    all(0x03, GSUOpLSR);
    all(0x04, GSUOpROL);
    // The order is that of opcodes 0x05 to 0x0F: the fifth entry, EQ, answers 0x09.
    const GSUHandler branches[11] = {
        GSUOpBranch<Cond::Always>, GSUOpBranch<Cond::GE>, GSUOpBranch<Cond::LT>, GSUOpBranch<Cond::NE>,
        GSUOpBranch<Cond::EQ>,     GSUOpBranch<Cond::PL>, GSUOpBranch<Cond::MI>, GSUOpBranch<Cond::CC>,
        GSUOpBranch<Cond::CS>,     GSUOpBranch<Cond::VC>, GSUOpBranch<Cond::VS>};
    for (int i = 0; i < 11; i++)
        all(0x05 + i, branches[i]);

    const std::initializer_list<int> every = {0, 1, 2, 3};
    span(every, 0x10, Members([]<int N>() -> GSUHandler { return GSUOpTO_r<N>; }), 0, 15);
    span(every, 0x20, Members([]<int N>() -> GSUHandler { return GSUOpWITH_r<N>; }), 0, 15);
    span(every, 0xB0, Members([]<int N>() -> GSUHandler { return GSUOpFROM_r<N>; }), 0, 15);

    // Stops at member 11 because 0x3C to 0x3F are LOOP and the ALT prefixes; the loads stop there
    // for 0x4C to 0x4F. ALT1 chooses bytes over words, and ALT2 makes no difference.
    span({0, 2}, 0x30, Members([]<int N>() -> GSUHandler { return GSUOpSTW_r<N>; }), 0, 11);
    span({1, 3}, 0x30, Members([]<int N>() -> GSUHandler { return GSUOpSTB_r<N>; }), 0, 11);
    span({0, 2}, 0x40, Members([]<int N>() -> GSUHandler { return GSUOpLDW_r<N>; }), 0, 11);
    span({1, 3}, 0x40, Members([]<int N>() -> GSUHandler { return GSUOpLDB_r<N>; }), 0, 11);
    all(0x3C, GSUOpLOOP);
    all(0x3D, GSUOpALT1);
    all(0x3E, GSUOpALT2);
    all(0x3F, GSUOpALT3);

    set(0, 0x4C, GSUPlot2bpp);
    set(1, 0x4C, GSURpix2bpp);
    set(2, 0x4C, GSUPlot2bpp);
    set(3, 0x4C, GSURpix2bpp);
    all(0x4D, GSUOpSWAP);
    set(0, 0x4E, GSUOpCOLOR);
    set(1, 0x4E, GSUOpCMODE);
    set(2, 0x4E, GSUOpCOLOR);
    set(3, 0x4E, GSUOpCMODE);
    all(0x4F, GSUOpNOT);

    // ALT1 adds the carry, ALT2 takes the opcode's low four bits as the operand, and ALT3 does
    // both. Opcode 6x follows this except in row 3, which compares registers.
    span({0}, 0x50, Members([]<int N>() -> GSUHandler { return GSUOpADD_r<N>; }), 0, 15);
    span({1}, 0x50, Members([]<int N>() -> GSUHandler { return GSUOpADC_r<N>; }), 0, 15);
    span({2}, 0x50, Members([]<int N>() -> GSUHandler { return GSUOpADD_i<N>; }), 0, 15);
    span({3}, 0x50, Members([]<int N>() -> GSUHandler { return GSUOpADC_i<N>; }), 0, 15);
    span({0}, 0x60, Members([]<int N>() -> GSUHandler { return GSUOpSUB_r<N>; }), 0, 15);
    span({1}, 0x60, Members([]<int N>() -> GSUHandler { return GSUOpSBC_r<N>; }), 0, 15);
    span({2}, 0x60, Members([]<int N>() -> GSUHandler { return GSUOpSUB_i<N>; }), 0, 15);
    span({3}, 0x60, Members([]<int N>() -> GSUHandler { return GSUOpCMP_r<N>; }), 0, 15);

    // Member 0 of this family is MERGE in every row, so the spans below start at 1 and leave it in
    // place.
    all(0x70, GSUOpMERGE);
    span({0}, 0x70, Members([]<int N>() -> GSUHandler { return GSUOpAND_r<N>; }), 1, 15);
    span({1}, 0x70, Members([]<int N>() -> GSUHandler { return GSUOpBIC_r<N>; }), 1, 15);
    span({2}, 0x70, Members([]<int N>() -> GSUHandler { return GSUOpAND_i<N>; }), 1, 15);
    span({3}, 0x70, Members([]<int N>() -> GSUHandler { return GSUOpBIC_i<N>; }), 1, 15);

    span({0}, 0x80, Members([]<int N>() -> GSUHandler { return GSUOpMULT_r<N>; }), 0, 15);
    span({1}, 0x80, Members([]<int N>() -> GSUHandler { return GSUOpUMULT_r<N>; }), 0, 15);
    span({2}, 0x80, Members([]<int N>() -> GSUHandler { return GSUOpMULT_i<N>; }), 0, 15);
    span({3}, 0x80, Members([]<int N>() -> GSUHandler { return GSUOpUMULT_i<N>; }), 0, 15);

    all(0x90, GSUOpSBK);
    all(0x91, GSUOpLINK_<1>);
    all(0x92, GSUOpLINK_<2>);
    all(0x93, GSUOpLINK_<3>);
    all(0x94, GSUOpLINK_<4>);
    all(0x95, GSUOpSEX);
    set(0, 0x96, GSUOpASR);
    set(1, 0x96, GSUOpDIV2);
    set(2, 0x96, GSUOpASR);
    set(3, 0x96, GSUOpDIV2);
    all(0x97, GSUOpROR);
    const Row jmp = Members([]<int N>() -> GSUHandler { return GSUOpJMP_r<N>; });
    const Row ljmp = Members([]<int N>() -> GSUHandler { return GSUOpLJMP_r<N>; });
    // Only R8 to R13 can name a jump target; the opcodes on either side, 0x97 and 0x9E, belong to
    // ROR and LOB.
    for (int n = 8; n <= 13; n++)
    {
        set(0, 0x90 + n, jmp[n]);
        set(1, 0x90 + n, ljmp[n]);
        set(2, 0x90 + n, jmp[n]);
        set(3, 0x90 + n, ljmp[n]);
    }
    all(0x9E, GSUOpLOB);
    set(0, 0x9F, GSUOpFMULT);
    set(1, 0x9F, GSUOpLMULT);
    set(2, 0x9F, GSUOpFMULT);
    set(3, 0x9F, GSUOpLMULT);

    span({0}, 0xA0, Members([]<int N>() -> GSUHandler { return GSUOpIBT_r<N>; }), 0, 15);
    // ALT1 wins over ALT2 here: row 3 loads like row 1, and only ALT2 alone stores. The long forms
    // at 0xF0 follow the same rule.
    span({1, 3}, 0xA0, Members([]<int N>() -> GSUHandler { return GSUOpLMS_r<N>; }), 0, 15);
    span({2}, 0xA0, Members([]<int N>() -> GSUHandler { return GSUOpSMS_r<N>; }), 0, 15);

    // As with MERGE, member 0 is a separate instruction, and the logic spans begin at 1.
    all(0xC0, GSUOpHIB);
    span({0}, 0xC0, Members([]<int N>() -> GSUHandler { return GSUOpOR_r<N>; }), 1, 15);
    span({1}, 0xC0, Members([]<int N>() -> GSUHandler { return GSUOpXOR_r<N>; }), 1, 15);
    span({2}, 0xC0, Members([]<int N>() -> GSUHandler { return GSUOpOR_i<N>; }), 1, 15);
    span({3}, 0xC0, Members([]<int N>() -> GSUHandler { return GSUOpXOR_i<N>; }), 1, 15);

    // Ends at R14; the sixteenth opcode holds GETC, RAMB or ROMB by row, and the one after DEC
    // holds the GETB forms.
    span(every, 0xD0, Members([]<int N>() -> GSUHandler { return GSUOpINC_r<N>; }), 0, 14);
    set(0, 0xDF, GSUOpGETC);
    set(1, 0xDF, GSUOpGETC);
    set(2, 0xDF, GSUOpRAMB);
    set(3, 0xDF, GSUOpROMB);
    span(every, 0xE0, Members([]<int N>() -> GSUHandler { return GSUOpDEC_r<N>; }), 0, 14);
    set(0, 0xEF, GSUOpGETB);
    set(1, 0xEF, GSUOpGETBH);
    set(2, 0xEF, GSUOpGETBL);
    set(3, 0xEF, GSUOpGETBS);

    span({0}, 0xF0, Members([]<int N>() -> GSUHandler { return GSUOpIWT_r<N>; }), 0, 15);
    span({1, 3}, 0xF0, Members([]<int N>() -> GSUHandler { return GSUOpLM_r<N>; }), 0, 15);
    span({2}, 0xF0, Members([]<int N>() -> GSUHandler { return GSUOpSM_r<N>; }), 0, 15);
    return t;
}

} // namespace

// Built at compile time, so it is ready before any start-up code runs. It is not const, because
// each register load rewrites the four opcode 4C entries for the current colour mode.
constinit std::array<GSUHandler, 1024> GSUOpTable = MakeOpTable();
