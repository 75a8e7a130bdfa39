/*
 * Carries out the bus accesses that the inline fast paths hand on: blocks whose map entry is a
 * kind rather than a host pointer, and words that cross a block or page edge. The entry picks the
 * case: battery-RAM kinds fold and mask the address into an index, register kinds call a chip's
 * handler. The byte block functions add no cycles and leave that to their callers, while the word
 * functions add them unless CPU.InDMAorHDMA is set. The functions at the end turn an address into
 * a host pointer or a biased base, so that later reads can skip the dispatch.
 */
#include "core/bus.h"

#include "core/apu/glue.h"
#include "core/chips/bsx.h"
#include "core/chips/cx4.h"
#include "core/cpuio.h"
#include "core/chips/dsp.h"
#include "core/chips/obc1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/cart/sram.h"

namespace
{

// The RAM masks, kept inside the buffers they index: BatteryRAM is 128 KiB, SRAMB its upper 64 KiB.
inline uint32_t SRAMMask() { return Memory.SRAMMask & CMemory::kMaxSRAMMask; }
inline uint32_t SRAMMaskB() { return MultiCart.SRAMMaskB & 0xFFFF; }

// Index of a battery-RAM byte of a folded kind; fold is the bus-address fold of the kind.
inline uint32_t LoROMIndex(uint32_t address) { return Kq7LoROMSRAMFold(address) & SRAMMask(); }
// The fold gives a bank 8 KiB, from offset $6000: $306000 becomes 0 and $316000 becomes 0x2000,
// before the mask.
inline uint32_t HiROMIndex(uint32_t address) { return Kq7HiROMSRAMFold(address) & SRAMMask(); }
// The fold gives a bank 32 KiB by moving the bank bits down one place: $710123 becomes 0x388123,
// and a mask of 0xFFFF leaves 0x8123.
inline uint32_t SecondIndex(uint32_t address) { return Kq7LoROMSRAMFold(address) & SRAMMaskB(); }

// Needs an offset in $6000-$7FFF or $E000-$FFFF: $6010 and $E010 both give 0x10. A lower offset
// would wrap below zero, as the value is unsigned.
inline uint32_t BWRAMIndex(uint32_t address) { return (address & 0x7FFF) - 0x6000; }

inline uint32_t Offset(uint32_t address) { return address & 0xFFFF; }

// The second byte of a word by its wrap mode.
inline uint32_t SecondAddress(uint32_t address, uint32_t wrap)
{
    // For $12FFFF, WrapBank gives $120000 and the default $130000; for $1234FF, WrapPage gives
    // $123400.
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

// The bank is ignored, so this means a PPU register only for an address whose map entry is
// PPUArea.
inline bool IsPPURegister(uint32_t address) { return (address & 0xFF00) == 0x2100; }

// The low and high byte indexes of a word in a folded battery RAM: a RAM smaller than a block wraps.
template <uint32_t (*Index)(uint32_t)> inline void FoldedPair(uint32_t address, uint32_t mask, uint32_t& low,
                                                              uint32_t& high)
{
    low = Index(address);
    // With a mask of 0xFFF or more, a word inside one block cannot run past the end of the RAM, so
    // the next index is enough. A 2 KiB RAM (mask 0x7FF) repeats inside the block: after index
    // 0x7FF the second byte must come from 0, so its address is folded on its own.
    high = mask < 0xFFF ? Index(address + 1) : low + 1;
}

// The flag is tested at each step instead of once per word, because adding cycles can itself start
// a transfer.
inline void StepIfCPU(int32_t time)
{
    if (!CPU.InDMAorHDMA)
        Kq7AddCycles(time);
}

// A byte access from a word path, which serves both the CPU and the transfers.
inline uint8_t ReadByteOfWord(uint32_t address)
{
    // The DMA functions add no time; the bus functions add the byte's access time themselves, so
    // callers must not add it again.
    return CPU.InDMAorHDMA ? Kq7DMAReadByte(address) : Kq7BusReadByte(address);
}
inline void WriteByteOfWord(uint8_t byte, uint32_t address)
{
    if (CPU.InDMAorHDMA)
        Kq7DMAWriteByte(byte, address);
    else
        Kq7BusWriteByte(byte, address);
}

// Both bytes of the word at address in the sound ports $2140-$217F, in a bank below $40 or $80-$BF: a word in
// one page, of register reads of one access time.
inline bool IsSoundPortWord(uint32_t address)
{
    // The mask drops bit 23 and the low six bank bits but keeps bit 22, which must be clear. $217F
    // is left out because its second byte is $2180, which is no sound port.
    return (address & 0x40FFC0) == 0x2140 && (address & 0x3F) != 0x3F;
}

// The word read of the register kinds for two sound ports (a program waiting on the sound unit reads them
// without end), without the block and register dispatch: each port read with the time of its access after it.
// A transfer that the first step starts reads no PPU register.
[[gnu::noinline]] uint16_t ReadSoundPortWord(uint32_t address)
{
    // The four ports repeat through the range, so the low two bits select one: a word at $2143
    // reads port 3, then port 0.
    const uint8_t low = Kq7APUReadPort(address & 3);
    Kq7AddCycles(OneCycle);
    const uint8_t high = CPU.InDMAorHDMA ? OpenBus : Kq7APUReadPort((address + 1) & 3);
    StepIfCPU(OneCycle);
    return static_cast<uint16_t>(low | high << 8);
}

// The word read of any block but plain memory in one block (the sound ports' words aside).
[[gnu::noinline]] uint16_t ReadWordOfBlock(uintptr_t entry, uint32_t address, uint32_t wrap);

} // namespace

uint8_t Kq7BusReadBlock(uintptr_t kind, uint32_t address)
{
    const uint16_t offset = static_cast<uint16_t>(Offset(address));
    switch (kind)
    {
    case CPUArea:
        return Kq7ReadCPUArea(offset);
    case PPUArea:
        // Just the $21xx page is closed to a transfer; an address such as $2200 still goes to the
        // handler.
        if (CPU.InDMAorHDMA && IsPPURegister(address))
            return OpenBus;
        return Kq7ReadPPUArea(offset);
    case LoROMSRAM:
    case RawSRAM:
        return Memory.BatteryRAM[LoROMIndex(address)];
    case SecondSRAM:
        return MultiCart.SRAMB[SecondIndex(address)];
    case HiROMSRAM:
    case ReadOnlyHiROMSRAM:
        return Memory.BatteryRAM[HiROMIndex(address)];
    case DSPChip:
        return Kq7DSPRead(offset);
    case BWRAMWindow:
        return Memory.BWRAM[BWRAMIndex(address)];
    case SPC7110ROM:
        return Kq7SPC7110ReadDataROM(address);
    case SPC7110DataPort:
        // The address is not passed on: the whole block reads as register $4800.
        return Kq7SPC7110Read(0x4800);
    case C4Chip:
        return Kq7C4Read(offset);
    case OBC1Chip:
        return Kq7OBC1Read(offset);
    case SetaDSP:
        return Kq7SetaDSPRead(address);
    case SetaRISC:
        return Kq7ST018Read(address);
    case BSXArea:
        return Kq7BSXRead(address);
    default: // BitmapRAM, BitmapRAM2, NoBlock
        return OpenBus;
    }
}

void Kq7BusWriteBlock(uintptr_t kind, uint8_t byte, uint32_t address)
{
    const uint16_t offset = static_cast<uint16_t>(Offset(address));
    switch (kind)
    {
    case CPUArea:
        Kq7WriteCPUArea(byte, offset);
        return;
    case PPUArea:
        if (CPU.InDMAorHDMA && IsPPURegister(address))
            return;
        Kq7WritePPUArea(byte, offset);
        return;
    case LoROMSRAM:
        // A zero mask folds every address to index 0, so without this test a write would land in
        // the first byte. Reads have no such test and return that byte.
        if (SRAMMask())
        {
            Memory.BatteryRAM[LoROMIndex(address)] = byte;
            // Set on every write that gets here, even when the byte does not change.
            CPU.SRAMModified = 1;
        }
        return;
    case SecondSRAM:
        if (SRAMMaskB())
        {
            MultiCart.SRAMB[SecondIndex(address)] = byte;
            CPU.SRAMModified = 1;
        }
        return;
    case HiROMSRAM:
        if (SRAMMask())
        {
            Memory.BatteryRAM[HiROMIndex(address)] = byte;
            CPU.SRAMModified = 1;
        }
        return;
    case DSPChip:
        Kq7DSPWrite(byte, offset);
        return;
    case RawSRAM:
        Memory.BatteryRAM[offset] = byte;
        return;
    case BWRAMWindow:
        Memory.BWRAM[BWRAMIndex(address)] = byte;
        CPU.SRAMModified = 1;
        return;
    case C4Chip:
        Kq7C4Write(byte, offset);
        return;
    case OBC1Chip:
        Kq7OBC1Write(byte, offset);
        return;
    case SetaDSP:
        Kq7SetaDSPWrite(byte, address);
        return;
    case SetaRISC:
        Kq7ST018Write(byte, address);
        return;
    case BSXArea:
        Kq7BSXWrite(byte, address);
        return;
    default: // BitmapRAM, BitmapRAM2, SPC7110ROM, SPC7110DataPort, ReadOnlyHiROMSRAM, NoBlock
        return;
    }
}

uint16_t Kq7BusReadWordSlow(uint32_t address, uint32_t wrap)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> kBlockShift];
    // Tested before the general path because polling makes these reads frequent. A transfer must
    // not take this path, since it would read the ports instead of the open bus.
    if (entry == PPUArea && IsSoundPortWord(address) && !CPU.InDMAorHDMA)
        return ReadSoundPortWord(address);
    return ReadWordOfBlock(entry, address, wrap);
}

namespace
{

uint16_t ReadWordOfBlock(uintptr_t entry, uint32_t address, uint32_t wrap)
{
    // A block is 4 KiB, so the byte after offset $xFFF may belong to a block of another kind. With
    // WrapPage the word already breaks at $xxFF, which includes each block's end.
    const uint32_t edge = wrap == WrapPage ? 0xFF : 0xFFF;
    // During a transfer a PPUArea word goes byte by byte, so that each byte is checked against
    // $21xx on its own: at $20FF the first is read from the handler and the second is open bus.
    const bool split = (address & edge) == edge || (entry == PPUArea && CPU.InDMAorHDMA);
    if (split)
    {
        const uint8_t low = ReadByteOfWord(address);
        // Must come before the second read: if that address lies in an unmapped block, it returns
        // the low byte just read.
        OpenBus = low;
        const uint8_t high = ReadByteOfWord(SecondAddress(address, wrap));
        return static_cast<uint16_t>(low | high << 8);
    }

    const int32_t time = Kq7AccessTime(address);
    const uint32_t offset = Offset(address);
    uint8_t low;
    uint8_t high;
    uint32_t l;
    uint32_t h;
    switch (entry)
    {
    case CPUArea:
    case PPUArea:
    case DSPChip:
    case SPC7110ROM:
    case SPC7110DataPort:
    case C4Chip:
    case OBC1Chip:
    case SetaDSP:
    case SetaRISC:
    case BSXArea:
        // Register kinds: two register reads with the time of each after it.
        low = Kq7BusReadBlock(entry, address);
        StepIfCPU(time);
        // The offset cannot be $FFFF here, as such a word was split above, so the wrap mode no
        // longer matters.
        high = Kq7BusReadBlock(entry, (address & 0xFF0000) | ((offset + 1) & 0xFFFF));
        StepIfCPU(time);
        return static_cast<uint16_t>(low | high << 8);
    case LoROMSRAM:
    case RawSRAM:
        FoldedPair<LoROMIndex>(address, SRAMMask(), l, h);
        low = Memory.BatteryRAM[l];
        high = Memory.BatteryRAM[h];
        break;
    case SecondSRAM:
        FoldedPair<SecondIndex>(address, SRAMMaskB(), l, h);
        low = MultiCart.SRAMB[l];
        high = MultiCart.SRAMB[h];
        break;
    case HiROMSRAM:
    case ReadOnlyHiROMSRAM:
        FoldedPair<HiROMIndex>(address, SRAMMask(), l, h);
        low = Memory.BatteryRAM[l];
        high = Memory.BatteryRAM[h];
        break;
    case BWRAMWindow:
        low = Memory.BWRAM[BWRAMIndex(address)];
        high = Memory.BWRAM[BWRAMIndex(address) + 1];
        break;
    case BitmapRAM:
    case BitmapRAM2:
    case NoBlock:
        // Both bytes take OpenBus as it stands; it is not updated between them as in the split
        // path.
        low = high = OpenBus;
        break;
    default:
    {
        // A host entry is biased: the full 16-bit offset is added to it, not the offset within the
        // block.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(entry + offset);
        low = p[0];
        high = p[1];
        break;
    }
    }
    // The memory kinds call no handler that could depend on the clock, so the time of both bytes
    // is added in one step.
    StepIfCPU(time * 2);
    return static_cast<uint16_t>(low | high << 8);
}

} // namespace

void Kq7BusWriteWordSlow(uint16_t value, uint32_t address, uint32_t wrap, uint32_t order)
{
    address &= 0xFFFFFF;
    const uint8_t low = static_cast<uint8_t>(value);
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    const uint32_t edge = wrap == WrapPage ? 0xFF : 0xFFF;
    if ((address & edge) == edge)
    {
        const uint32_t second = SecondAddress(address, wrap);
        // The order matters where a byte reaches a register, as a handler may act on the write at
        // once. The addresses stay the same; just the sequence changes.
        if (order == 0)
        {
            WriteByteOfWord(low, address);
            WriteByteOfWord(high, second);
        }
        else
        {
            WriteByteOfWord(high, second);
            WriteByteOfWord(low, address);
        }
        return;
    }

    const uintptr_t entry = Memory.WriteMap[address >> kBlockShift];
    const int32_t time = Kq7AccessTime(address);
    // The carry out of the bank can be dropped, since a word at $FFFF was handled above.
    const uint32_t next = (address & 0xFF0000) | ((address + 1) & 0xFFFF);
    uint32_t l;
    uint32_t h;
    switch (entry)
    {
    case PPUArea:
        if (CPU.InDMAorHDMA)
        {
            // No time passes during a transfer, and its A bus never reaches the PPU registers.
            if (!IsPPURegister(address))
                Kq7BusWriteBlock(entry, low, address);
            // Each byte has its own test because a word can straddle the page: at $20FF the low
            // byte is written and the high one dropped, at $21FF the reverse.
            if (!IsPPURegister(next))
                Kq7BusWriteBlock(entry, high, next);
            return;
        }
        [[fallthrough]];
    case CPUArea:
    case DSPChip:
    case C4Chip:
    case OBC1Chip:
    case SetaDSP:
    case SetaRISC:
    case BSXArea:
        // Register kinds: two register writes in the given order, the time of each after it.
        if (order == 0)
        {
            Kq7BusWriteBlock(entry, low, address);
            StepIfCPU(time);
            Kq7BusWriteBlock(entry, high, next);
            StepIfCPU(time);
        }
        else
        {
            Kq7BusWriteBlock(entry, high, next);
            StepIfCPU(time);
            Kq7BusWriteBlock(entry, low, address);
            StepIfCPU(time);
        }
        return;
    case LoROMSRAM:
        if (SRAMMask())
        {
            // The pair is folded under the same mask as in the read path, so a word written to a
            // small RAM reads back from the same two bytes.
            FoldedPair<LoROMIndex>(address, SRAMMask(), l, h);
            Memory.BatteryRAM[l] = low;
            Memory.BatteryRAM[h] = high;
            CPU.SRAMModified = 1;
        }
        break;
    case SecondSRAM:
        if (SRAMMaskB())
        {
            FoldedPair<SecondIndex>(address, SRAMMaskB(), l, h);
            MultiCart.SRAMB[l] = low;
            MultiCart.SRAMB[h] = high;
            CPU.SRAMModified = 1;
        }
        break;
    case HiROMSRAM:
        if (SRAMMask())
        {
            FoldedPair<HiROMIndex>(address, SRAMMask(), l, h);
            Memory.BatteryRAM[l] = low;
            Memory.BatteryRAM[h] = high;
            CPU.SRAMModified = 1;
        }
        break;
    case RawSRAM:
        Memory.BatteryRAM[Offset(address)] = low;
        Memory.BatteryRAM[Offset(address) + 1] = high;
        break;
    case BWRAMWindow:
        Memory.BWRAM[BWRAMIndex(address)] = low;
        Memory.BWRAM[BWRAMIndex(address) + 1] = high;
        CPU.SRAMModified = 1;
        break;
    case BitmapRAM:
    case BitmapRAM2:
    case SPC7110ROM:
    case SPC7110DataPort:
    case ReadOnlyHiROMSRAM:
    case NoBlock:
        // The data is dropped, but the access still costs its time below.
        break;
    default:
    {
        uint8_t* p = reinterpret_cast<uint8_t*>(entry + Offset(address));
        p[0] = low;
        p[1] = high;
        break;
    }
    }
    StepIfCPU(time * 2);
}

uintptr_t Kq7GetFetchBase(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> kBlockShift];
    // A host entry already has the form of a fetch base, so it is returned as it is.
    if (Kq7IsHostEntry(entry))
        return entry;
    const uintptr_t offset = Offset(address);
    switch (entry)
    {
    case LoROMSRAM:
        // A linear pointer works across the block only if the RAM fills at least 4 KiB; a smaller
        // one repeats inside the block, so 0 is returned. Taking the offset away biases the base:
        // with mask 0x7FFF, $708123 has index 0x123 and the base is BatteryRAM - 0x8000, so adding
        // offset $8124 reaches byte 0x124. The base holds for this block, not for the whole bank.
        if ((SRAMMask() & 0xFFF) == 0xFFF)
            return reinterpret_cast<uintptr_t>(Memory.BatteryRAM) + LoROMIndex(address) - offset;
        return 0;
    case SecondSRAM:
        if ((SRAMMaskB() & 0xFFF) == 0xFFF)
            return reinterpret_cast<uintptr_t>(MultiCart.SRAMB) + SecondIndex(address) - offset;
        return 0;
    case HiROMSRAM:
        if ((SRAMMask() & 0xFFF) == 0xFFF)
            return reinterpret_cast<uintptr_t>(Memory.BatteryRAM) + HiROMIndex(address) - offset;
        return 0;
    case RawSRAM:
        return reinterpret_cast<uintptr_t>(Memory.BatteryRAM);
    case BWRAMWindow:
        // Removes bit 15 along with the window's start, so both halves of the bank work: for $E010
        // the base is BWRAM - 0xE000, and adding the offset gives byte 0x10.
        return reinterpret_cast<uintptr_t>(Memory.BWRAM) - (address & 0x8000) - 0x6000;
    case SPC7110ROM:
        return Kq7SPC7110GetFetchBase(address);
    case C4Chip:
        return Kq7C4GetFetchBase(address);
    case OBC1Chip:
        return Kq7OBC1GetFetchBase(address);
    default:
        // Kinds without bytes to point at, such as the register areas, give 0, which callers must
        // test before using it as a base.
        return 0;
    }
}

// Follows the same cases as Kq7GetFetchBase but returns the address of the byte itself, with the
// offset already added. A caller that steps on from it must stay in the block, as the next block
// may map elsewhere.
uint8_t* Kq7GetHostPointer(uint32_t address)
{
    address &= 0xFFFFFF;
    const uintptr_t entry = Memory.ReadMap[address >> kBlockShift];
    const uint32_t offset = Offset(address);
    if (Kq7IsHostEntry(entry))
        return reinterpret_cast<uint8_t*>(entry + offset);
    switch (entry)
    {
    case LoROMSRAM:
        return (SRAMMask() & 0xFFF) == 0xFFF ? Memory.BatteryRAM + LoROMIndex(address) : nullptr;
    case HiROMSRAM:
        return (SRAMMask() & 0xFFF) == 0xFFF ? Memory.BatteryRAM + HiROMIndex(address) : nullptr;
    case SecondSRAM:
        return (SRAMMaskB() & 0xFFF) == 0xFFF ? MultiCart.SRAMB + SecondIndex(address) : nullptr;
    case RawSRAM:
        return Memory.BatteryRAM + offset;
    case BWRAMWindow:
        return Memory.BWRAM + BWRAMIndex(address);
    case SPC7110ROM:
    {
        const uintptr_t base = Kq7SPC7110GetFetchBase(address);
        // A base of 0 is tested before the offset is added; otherwise the sum would be a small
        // non-null pointer that passes a null check.
        return base ? reinterpret_cast<uint8_t*>(base + offset) : nullptr;
    }
    case C4Chip:
        return Kq7C4GetHostPointer(static_cast<uint16_t>(offset));
    case OBC1Chip:
        return Kq7OBC1GetHostPointer(static_cast<uint16_t>(offset));
    default:
        return nullptr;
    }
}

uintptr_t Kq7GetKindFetchBase(uintptr_t entry, uint32_t address)
{
    // Kq7GetFetchBase answers 0 for BSXArea, so that kind is sent to its own function first.
    return entry == BSXArea ? Kq7BSXGetFetchBase(address) : Kq7GetFetchBase(address);
}
