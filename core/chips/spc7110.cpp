// The SPC7110's register file, bank windows, data-ROM port, arithmetic unit, reset and snapshot record.
#include "core/chips/spc7110.h"

#include <algorithm>
#include <cstring>

#include "core/cart/memmap.h"
#include "core/chips/rtc.h"
#include "core/cpu.h"
#include "core/settings.h"

// Emulates the chip's registers as a set of bytes in which certain accesses start work. Bus
// accesses come in through Kq7SPC7110Read and Kq7SPC7110Write, which filter out the clock port and
// handle the battery-RAM switch before ReadRegister or WriteRegister runs. Writing the last byte
// of an operand group triggers the unit behind it, so the other bytes must be in place first: 4806
// starts the decompressor, 4825 multiplies, 4827 divides. Banks D0-FF bypass the registers and
// read the image through three window offsets that 4831-4833 set. Snapshots pass through a
// separate flat record, filled before a save and copied back after a load.
SSPC7110 SPC7110;
SSPC7110Snapshot SPC7110Snapshot;

namespace
{

// Data-ROM byte a mod size; 0 without a data ROM.
uint8_t DataROM(uint32_t a)
{
    // The size test also keeps the modulo from dividing by zero. With a 3 MiB data ROM, a =
    // 0x300005 reads data-ROM byte 5.
    const uint32_t size = Kq7SPC7110DataROMSize();
    return size ? Memory.ROMImage[kSPC7110DataROMStart + a % size] : 0;
}

// Narrowing keeps the low 16 bits and widening copies their sign: 0xFFFE becomes 0xFFFFFFFE, so
// adding the result in 32 bits subtracts 2.
uint32_t SignExtend16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
uint32_t SignExtend8(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }

// The image offset of the window of an address in D0-FF, or -1 for any other bank.
int64_t WindowOffset(uint32_t address)
{
    switch ((address >> 20) & 0xF)
    {
    case 0xD:
        return SPC7110.dx_offset;
    case 0xE:
        return SPC7110.ex_offset;
    case 0xF:
        return SPC7110.fx_offset;
    default:
        // Cannot be mistaken for a real window, since SetWindow never yields an offset below the
        // start of the data ROM.
        return -1;
    }
}

// The limit is the capacity of the image area, not the size of the loaded image. Window reads are
// linear from the window's start and do not wrap at the end of the data ROM as DataROM does.
constexpr uint32_t kImageArea = CMemory::MAX_ROM_SIZE;

} // namespace

// ---- Bank windows ----

uint8_t Kq7SPC7110ReadDataROM(uint32_t address)
{
    const int64_t window = WindowOffset(address & 0xFFFFFF);
    // An address outside D0-FF falls back to the start of the image. With dx_offset 0x200000,
    // address 0xD51234 reads image byte 0x251234.
    const uint64_t at = static_cast<uint64_t>(window < 0 ? 0 : window) + (address & 0xFFFFF);
    return at < kImageArea ? Memory.ROMImage[at] : 0;
}

uintptr_t Kq7SPC7110GetFetchBase(uint32_t address)
{
    const int64_t window = WindowOffset(address & 0xFFFFFF);
    // Only the bank's place inside its 1 MiB window is added, because the caller adds the low 16
    // address bits itself.
    const uint64_t bank = static_cast<uint64_t>(window < 0 ? 0 : window) + (address & 0xF0000);
    // The whole 64 KiB has to fit, as the caller may add any 16-bit offset to the base without
    // another check.
    if (bank + 0x10000 > kImageArea)
        return 0;
    return reinterpret_cast<uintptr_t>(Memory.ROMImage) + static_cast<uintptr_t>(bank);
}

void SSPC7110::SetWindow(int32_t& window, uint8_t page)
{
    const uint32_t size = Kq7SPC7110DataROMSize();
    // Only the low three bits of the page count, and pages past the end mirror: page 5 of a 3 MiB
    // data ROM gives 0x500000 % 0x300000 = 0x200000, so the window starts at image offset
    // 0x300000. Without a data ROM the window rests on its start.
    const uint32_t start = (page & 7u) * 0x100000u;
    window = static_cast<int32_t>(kSPC7110DataROMStart + (size ? start % size : 0));
}

// ---- Data port ----

void SSPC7110::SetPointer(uint32_t p)
{
    // Bits 24-31 are dropped, so pointer arithmetic wraps at 24 bits and a sign-extended addend
    // moves the pointer backwards: 0x000001 + 0xFFFFFFFE is stored as 0xFFFFFF.
    r4811 = static_cast<uint8_t>(p);
    r4812 = static_cast<uint8_t>(p >> 8);
    r4813 = static_cast<uint8_t>(p >> 16);
}

void SSPC7110::SetOffset(uint32_t o)
{
    r4814 = static_cast<uint8_t>(o);
    r4815 = static_cast<uint8_t>(o >> 8);
}

uint32_t SSPC7110::OffsetAddend() const
{
    return (r4818 & 0x08) ? SignExtend16(Offset()) : Offset();
}

uint8_t SSPC7110::ReadDataPort()
{
    // Until all three pointer bytes have been written since reset, the port gives 0 and moves
    // nothing.
    if (r481x != 7)
        return 0;
    uint32_t address = Pointer();
    // Bit 1 selects offset mode: the byte comes from pointer plus offset, and the offset then
    // rises by 1 whatever the step register holds. The address is formed before the offset
    // changes.
    if (r4818 & 0x02)
    {
        address += OffsetAddend();
        SetOffset(Offset() + 1u);
    }
    const uint8_t byte = DataROM(address);
    if (!(r4818 & 0x02))
    {
        // Outside offset mode the pointer alone addresses the byte, and the step is applied after
        // the read. Bit 0 takes the step from 4816-4817 instead of 1, and bit 2 makes it signed:
        // 0xFFFF then moves the pointer back by 1 instead of forward by 65,535.
        uint32_t step = (r4818 & 0x01) ? static_cast<uint32_t>(r4816 | r4817 << 8) : 1u;
        if (r4818 & 0x04)
            step = SignExtend16(step);
        // Bit 4 sends the step to the offset and leaves the pointer still, so repeated reads
        // return the same byte.
        if (r4818 & 0x10)
            SetOffset(Offset() + step);
        else
            SetPointer(Pointer() + step);
    }
    return byte;
}

uint8_t SSPC7110::ReadDataPortAtOffset()
{
    if (r481x != 7)
        return 0;
    // Unlike 4810, this port adds the offset whether or not bit 1 of 4818 is set.
    const uint32_t o = OffsetAddend();
    const uint8_t byte = DataROM(Pointer() + o);
    // The access moves something only with bits 5 and 6 both set, the one combination of the two
    // for which AdjustPointer does nothing although a bit is set. Bit 4 then picks the offset,
    // which is added to itself, over the pointer.
    if ((r4818 & 0x60) == 0x60)
    {
        if (r4818 & 0x10)
            SetOffset(o * 2);
        else
            SetPointer(Pointer() + o);
    }
    return byte;
}

// After a 4814 or 4815 write: while both latches are set in offset mode, the offset moves the pointer.
void SSPC7110::AdjustPointer()
{
    // A write to 4818 clears both latches, so the first of the two offset writes moves nothing and
    // the second does. The latches stay set afterwards, so each further write to either register
    // moves the pointer again.
    if (!r4814_latch || !r4815_latch || (r4818 & 0x12) != 0x02)
        return;
    switch (r4818 & 0x60)
    {
    case 0x40:
        SetPointer(Pointer() + OffsetAddend());
        break;
    case 0x20:
        // This mode adds the low offset byte alone: 0xFE moves the pointer forward by 254, or back
        // by 2 when bit 3 makes it signed.
        SetPointer(Pointer() + ((r4818 & 0x08) ? SignExtend8(r4814) : r4814));
        break;
    default:
        break;
    }
}

// ---- Decompression ----

void SSPC7110::StartDecompression()
{
    const uint32_t size = Kq7SPC7110DataROMSize();
    const uint32_t base = r4801 | r4802 << 8 | uint32_t{r4803} << 16;
    // Directory entries are four bytes long, so base 0x000100 with entry number 3 gives 0x00010C.
    const uint32_t e = size ? (base + 4u * r4804) % size : 0;
    // The entry's four bytes follow e without a second wrap: an entry at the very end reads on past the image.
    const uint8_t* entry = Memory.ROMImage + kSPC7110DataROMStart + e;
    // An entry is a mode byte followed by a start address with its high byte first: 02 01 23 45
    // means mode 2 from data-ROM byte 0x012345. Without a data ROM, mode 0 starts at 0.
    const uint32_t mode = size ? entry[0] : 0;
    const uint32_t start = size ? uint32_t{entry[1]} << 16 | entry[2] << 8 | entry[3] : 0;
    const uint32_t count = r4805 | r4806 << 8;
    // The skip count is in units of 1, 2 or 4 bytes for modes 0, 1 and 2: a count of 0x10 in mode
    // 2 discards 64 bytes. The test on the mode, which can be any byte value, avoids an undefined
    // shift by 32 or more.
    const uint32_t skip = mode < 32 ? count << mode : 0;
    decomp.Start(mode, start, skip);
    r480c = 0x80;
}

// ---- Arithmetic ----

void SSPC7110::Multiply()
{
    const uint32_t a = r4820 | r4821 << 8;
    const uint32_t b = r4824 | r4825 << 8;
    uint32_t product;
    // Bit 0 of 482E selects signed operands: 0xFFFF times 2 is 0xFFFFFFFE signed and 0x0001FFFE
    // unsigned. Neither form can overflow 32 bits.
    if (r482e & 1)
        product = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a)) *
                                        static_cast<int32_t>(static_cast<int16_t>(b)));
    else
        product = a * b;
    r4828 = static_cast<uint8_t>(product);
    r4829 = static_cast<uint8_t>(product >> 8);
    r482a = static_cast<uint8_t>(product >> 16);
    r482b = static_cast<uint8_t>(product >> 24);
    r482f = 0x80;
}

void SSPC7110::Divide()
{
    const uint32_t dividend = r4820 | r4821 << 8 | uint32_t{r4822} << 16 | uint32_t{r4823} << 24;
    const uint32_t divisor = r4826 | r4827 << 8;
    // These values stand when the divisor is 0: quotient 0, and the low 16 bits of the dividend as
    // the remainder.
    uint32_t quotient = 0;
    uint32_t remainder = dividend;
    if (divisor != 0)
    {
        if (r482e & 1)
        {
            // In 64 bits, so that -2^31 / -1 does not trap; the quotient keeps its low 32 bits.
            const int64_t n = static_cast<int32_t>(dividend);
            const int64_t d = static_cast<int16_t>(divisor);
            // Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2
            // gives -3 and -1, stored as 0xFFFFFFFD and 0xFFFF.
            quotient = static_cast<uint32_t>(n / d);
            remainder = static_cast<uint32_t>(n % d);
        }
        else
        {
            quotient = dividend / divisor;
            remainder = dividend % divisor;
        }
    }
    r4828 = static_cast<uint8_t>(quotient);
    r4829 = static_cast<uint8_t>(quotient >> 8);
    r482a = static_cast<uint8_t>(quotient >> 16);
    r482b = static_cast<uint8_t>(quotient >> 24);
    // Two bytes hold any remainder of a nonzero divisor, since its magnitude is below that of the
    // 16-bit divisor.
    r482c = static_cast<uint8_t>(remainder);
    r482d = static_cast<uint8_t>(remainder >> 8);
    r482f = 0x80;
}

// ---- Register file ----

uint8_t SSPC7110::ReadRegister(uint16_t address)
{
    switch (address)
    {
    case 0x4800:
    {
        // The counter only reports progress: it wraps from 0 to 0xFFFF and does not stop the
        // decompressor.
        const uint16_t counter = static_cast<uint16_t>((r4809 | r480a << 8) - 1);
        r4809 = static_cast<uint8_t>(counter);
        r480a = static_cast<uint8_t>(counter >> 8);
        return decomp.ReadByte();
    }
    case 0x4801: return r4801;
    case 0x4802: return r4802;
    case 0x4803: return r4803;
    case 0x4804: return r4804;
    case 0x4805: return r4805;
    case 0x4806: return r4806;
    case 0x4807: return r4807;
    case 0x4808: return r4808;
    case 0x4809: return r4809;
    case 0x480A: return r480a;
    case 0x480B: return r480b;
    case 0x480C:
    {
        // Reading acknowledges the flag: bit 7 is seen once, then stays clear until
        // StartDecompression sets it again.
        const uint8_t status = r480c;
        r480c &= 0x7F;
        return status;
    }
    case 0x4810: return ReadDataPort();
    case 0x4811: return r4811;
    case 0x4812: return r4812;
    case 0x4813: return r4813;
    case 0x4814: return r4814;
    case 0x4815: return r4815;
    case 0x4816: return r4816;
    case 0x4817: return r4817;
    case 0x4818: return r4818;
    case 0x481A: return ReadDataPortAtOffset();
    case 0x4820: return r4820;
    case 0x4821: return r4821;
    case 0x4822: return r4822;
    case 0x4823: return r4823;
    case 0x4824: return r4824;
    case 0x4825: return r4825;
    case 0x4826: return r4826;
    case 0x4827: return r4827;
    case 0x4828: return r4828;
    case 0x4829: return r4829;
    case 0x482A: return r482a;
    case 0x482B: return r482b;
    case 0x482C: return r482c;
    case 0x482D: return r482d;
    case 0x482E: return r482e;
    case 0x482F:
    {
        // Same read-once flag as 480C, set by Multiply and Divide.
        const uint8_t status = r482f;
        r482f &= 0x7F;
        return status;
    }
    case 0x4830: return r4830;
    case 0x4831: return r4831;
    case 0x4832: return r4832;
    case 0x4833: return r4833;
    case 0x4834: return r4834;
    case 0x4840:
    case 0x4841:
    case 0x4842: return ReadClock(address);
    default: return OpenBus;
    }
}

void SSPC7110::WriteRegister(uint16_t address, uint8_t byte)
{
    // The ports 4800, 4810 and 481A, the results 4828-482D and the status registers 480C and 482F
    // have no case here, so writes to them are dropped.
    switch (address)
    {
    case 0x4801: r4801 = byte; break;
    case 0x4802: r4802 = byte; break;
    case 0x4803: r4803 = byte; break;
    case 0x4804: r4804 = byte; break;
    case 0x4805: r4805 = byte; break;
    case 0x4806:
        r4806 = byte;
        StartDecompression();
        break;
    case 0x4807: r4807 = byte; break;
    case 0x4808: r4808 = byte; break;
    case 0x4809: r4809 = byte; break;
    case 0x480A: r480a = byte; break;
    case 0x480B: r480b = byte; break;
    case 0x4811:
        r4811 = byte;
        r481x |= 1;
        break;
    case 0x4812:
        r4812 = byte;
        r481x |= 2;
        break;
    case 0x4813:
        r4813 = byte;
        r481x |= 4;
        break;
    case 0x4814:
        r4814 = byte;
        r4814_latch = true;
        AdjustPointer();
        break;
    case 0x4815:
        r4815 = byte;
        r4815_latch = true;
        AdjustPointer();
        break;
    case 0x4816: r4816 = byte; break;
    case 0x4817: r4817 = byte; break;
    case 0x4818:
        // The mode cannot be set before the pointer is complete; an earlier write is lost, not
        // deferred.
        if (r481x != 7)
            break;
        r4818 = byte;
        r4814_latch = r4815_latch = false;
        break;
    case 0x4820: r4820 = byte; break;
    case 0x4821: r4821 = byte; break;
    case 0x4822: r4822 = byte; break;
    case 0x4823: r4823 = byte; break;
    case 0x4824: r4824 = byte; break;
    case 0x4825:
        r4825 = byte;
        Multiply();
        break;
    case 0x4826: r4826 = byte; break;
    case 0x4827:
        r4827 = byte;
        Divide();
        break;
    case 0x482E:
        // Choosing the sign mode wipes operands and results, so it has to come before the operands
        // are written. The status in 482F is kept.
        r4820 = r4821 = r4822 = r4823 = r4824 = r4825 = r4826 = r4827 = 0;
        r4828 = r4829 = r482a = r482b = r482c = r482d = 0;
        r482e = byte;
        break;
    case 0x4830: r4830 = byte; break;
    case 0x4831:
        r4831 = byte;
        // The register keeps the full byte for reading back, while the window uses its low three
        // bits.
        SetWindow(dx_offset, byte);
        break;
    case 0x4832:
        r4832 = byte;
        SetWindow(ex_offset, byte);
        break;
    case 0x4833:
        r4833 = byte;
        SetWindow(fx_offset, byte);
        break;
    case 0x4834: r4834 = byte; break;
    case 0x4840:
    case 0x4841:
    case 0x4842: WriteClock(address, byte); break;
    default: break;
    }
}

void SSPC7110::Reset()
{
    r4801 = r4802 = r4803 = r4804 = r4805 = r4806 = r4807 = r4808 = r4809 = r480a = r480b = r480c = 0;
    decomp.Reset();
    r4811 = r4812 = r4813 = r4814 = r4815 = r4816 = r4817 = r4818 = 0;
    r481x = 0;
    r4814_latch = r4815_latch = false;
    r4820 = r4821 = r4822 = r4823 = r4824 = r4825 = r4826 = r4827 = 0;
    r4828 = r4829 = r482a = r482b = r482c = r482d = r482e = r482f = 0;
    r4830 = r4831 = 0;
    // The bank registers start at 0, 1 and 2 to agree with the windows set below.
    r4832 = 1;
    r4833 = 2;
    r4834 = 0;
    SetWindow(dx_offset, 0);
    SetWindow(ex_offset, 1);
    SetWindow(fx_offset, 2);
    r4840 = r4841 = r4842 = 0;
    if (Settings.HasSPC7110Clock)
    {
        rtc_state = 0;
        rtc_mode = 3;
        rtc_index = 0;
    }
}

// ---- The machine's entry points ----

uint8_t Kq7SPC7110Read(uint16_t address)
{
    if (address >= 0x4840 && !Settings.HasSPC7110Clock)
        return OpenBus;
    return SPC7110.ReadRegister(address);
}

void Kq7SPC7110Write(uint8_t byte, uint16_t address)
{
    if (address > 0x483F && !Settings.HasSPC7110Clock)
        return;
    // The read map belongs to the machine, not the chip object, so the switch is made here; the
    // write still goes on to WriteRegister, which stores the byte.
    if (address == 0x4830)
    {
        // The battery RAM of 00:6000-7FFF and 30:6000-7FFF is read-only while bit 7 is clear.
        const uintptr_t kind = (byte & 0x80) ? HiROMSRAM : ReadOnlyHiROMSRAM;
        for (uint32_t bank : {0x00u, 0x30u})
            for (uint32_t block = 6; block <= 7; block++)
                Memory.ReadMap[bank << 4 | block] = kind;
    }
    SPC7110.WriteRegister(address, byte);
}

void Kq7SPC7110Reset()
{
    // RTCData is left alone here, unlike in Kq7SPC7110Init, so a reset does not clear the clock
    // record.
    SPC7110.Reset();
}

void Kq7SPC7110Init()
{
    SPC7110.Reset();
    std::memset(RTCData, 0, kRTCDataSize);
}

// ---- Snapshots ----

// The members the chip object and the snapshot record share by name.
#define KQ7_SPC7110_SHARED(X)                                                                                  \
    X(r4801) X(r4802) X(r4803) X(r4804) X(r4805) X(r4806) X(r4807) X(r4808) X(r4809) X(r480a) X(r480b)       \
        X(r480c) X(r4811) X(r4812) X(r4813) X(r4814) X(r4815) X(r4816) X(r4817) X(r4818) X(r481x) X(r4820)   \
            X(r4821) X(r4822) X(r4823) X(r4824) X(r4825) X(r4826) X(r4827) X(r4828) X(r4829) X(r482a)        \
                X(r482b) X(r482c) X(r482d) X(r482e) X(r482f) X(r4830) X(r4831) X(r4832) X(r4833) X(r4834)    \
                    X(dx_offset) X(ex_offset) X(fx_offset) X(r4840) X(r4841) X(r4842) X(rtc_state)           \
                        X(rtc_mode) X(rtc_index)
// The decompressor's members in the record.
#define KQ7_SPC7110_DECOMP(X)                                                                                  \
    X(decomp_mode) X(decomp_offset) X(decomp_buffer_rdoffset) X(decomp_buffer_wroffset) X(decomp_buffer_length)

void Kq7SPC7110PreSave()
{
    const SSPC7110& c = SPC7110;
    SSPC7110Snapshot& s = SPC7110Snapshot;
// The macro turns the shared list into one assignment per member. A register added to the chip
// needs an entry in that list and in the record, or it is not carried over.
#define KQ7_SAVE(name) s.name = c.name;
    KQ7_SPC7110_SHARED(KQ7_SAVE)
#undef KQ7_SAVE
    s.r4814_latch = c.r4814_latch;
    // The latches are copied by hand because they are bool in the chip and a byte in the record.
    s.r4815_latch = c.r4815_latch;
    const SPC7110Decomp& d = c.decomp;
#define KQ7_SAVE(name) s.name = d.name;
    KQ7_SPC7110_DECOMP(KQ7_SAVE)
#undef KQ7_SAVE
    std::memcpy(s.decomp_buffer, d.decomp_buffer, sizeof s.decomp_buffer);
    std::memcpy(s.context, d.context, sizeof s.context);
}

void Kq7SPC7110PostLoad()
{
    // Nothing is checked during the copy; Kq7SPC7110SnapshotValid is the separate test of a
    // record. The windows come from the saved offsets, not from 4831-4833.
    SSPC7110& c = SPC7110;
    const SSPC7110Snapshot& s = SPC7110Snapshot;
#define KQ7_LOAD(name) c.name = s.name;
    KQ7_SPC7110_SHARED(KQ7_LOAD)
#undef KQ7_LOAD
    c.r4814_latch = s.r4814_latch != 0;
    c.r4815_latch = s.r4815_latch != 0;
    SPC7110Decomp& d = c.decomp;
#define KQ7_LOAD(name) d.name = s.name;
    KQ7_SPC7110_DECOMP(KQ7_LOAD)
#undef KQ7_LOAD
    std::memcpy(d.decomp_buffer, s.decomp_buffer, sizeof d.decomp_buffer);
    std::memcpy(d.context, s.context, sizeof d.context);
    c.UpdateClock(0);
}

bool Kq7SPC7110SnapshotValid(const SSPC7110Snapshot& s)
{
    auto ringPosition = [](int32_t v) { return v >= 0 && v < SPC7110Decomp::kRingSize; };
    if (!ringPosition(s.decomp_buffer_rdoffset) || !ringPosition(s.decomp_buffer_wroffset) ||
        s.decomp_buffer_length < 0 || s.decomp_buffer_length > SPC7110Decomp::kRefillBytes)
        return false;
    // The index selects a row of the 53-row evolution table, so a larger one would read past its
    // end.
    for (const SPC7110Decomp::Context& c : s.context)
        if (c.index >= SPC7110Decomp::kProbabilityRows || c.invert > 1)
            return false;
    const int64_t low = kSPC7110DataROMStart;
    // At least 1, so that without a data ROM the range still admits the one offset SetWindow
    // produces then, the data ROM's start.
    const int64_t high = low + std::max<int64_t>(Kq7SPC7110DataROMSize(), 1); // exclusive
    for (int32_t window : {s.dx_offset, s.ex_offset, s.fx_offset})
        if (window < low || window >= high)
            return false;
    return s.rtc_index >= 0 && s.rtc_index <= 15;
}
