// The SA-1's register file as both CPUs see it: the interrupt protocol, the bank and window registers, the
// DMA unit with its character conversions, the arithmetic unit and the variable-length bit reader.
#include <algorithm>
#include <cstring>

#include "core/chips/sa1.h"
#include "core/dma.h"

namespace
{

constexpr uint32_t kIRAM = 0x3000;      // I-RAM in the register shadow
constexpr uint32_t kIRAMDMAMask = 0x3FF; // the normal DMA reaches the first 1 KiB of I-RAM
constexpr uint32_t kBWRAMSize = CMemory::kBatteryRAMSize;

// Registers, pending flags and I-RAM share this one array, so code here sees the other CPU's
// writes at once, but a register being written still holds its old value until Kq7SA1Write stores
// the byte.
inline uint8_t* Regs() { return Memory.RegisterShadow; }

inline uint32_t SRAMMask() { return Memory.SRAMMask & CMemory::kMaxSRAMMask; }

// Type-2 character conversion: eight slots of two 8-pixel rows.
uint8_t Type2Slots[128];

// Set while the bit reader reads memory, so that a $230D read it makes itself does not advance it again.
bool ReaderBusy;

// Raises the SA-1's request to the main CPU in $2300 (bit 7: IRQ, bit 5: character conversion); the line
// rises when the main CPU accepts it in $2201.
void RequestMainIRQ(uint8_t bit)
{
    // The pending bit is set even while the source is disabled, so that a later write enabling it
    // in $2201 still finds the request and raises the line then.
    uint8_t* r = Regs();
    r[0x2300] |= bit;
    if (r[0x2201] & bit)
    {
        r[0x2202] &= static_cast<uint8_t>(~bit);
        CPU.IRQExternal = 1;
    }
}

// Marks an SA-1 interrupt source pending in $2301; an enabled one is unblocked in $220B.
void RequestSA1Interrupt(uint8_t bit)
{
    uint8_t* r = Regs();
    r[0x2301] |= bit;
    if (r[0x220A] & bit)
        r[0x220B] &= static_cast<uint8_t>(~bit);
}

// The plane bytes of one tile of 8 x 8 pixel values (one byte each, rows of eight, leftmost first).
void PlanarTile(const uint8_t* pixels, uint32_t planes, uint8_t* tile)
{
    // The plane bytes go in pairs, two planes interleaved over 16 bytes. Plane 5 of row 3 lands at
    // 2 * 16 + 6 + 1 = 39. Shifting left while walking from the leftmost pixel puts that pixel in
    // bit 7.
    for (uint32_t row = 0; row < 8; row++)
    {
        const uint8_t* line = pixels + row * 8;
        for (uint32_t k = 0; k < planes; k++)
        {
            uint32_t b = 0;
            for (uint32_t i = 0; i < 8; i++)
                b = (b << 1) | ((line[i] >> k) & 1);
            tile[(k >> 1) * 16 + 2 * row + (k & 1)] = static_cast<uint8_t>(b);
        }
    }
}

// One load of the bitmap register file for type 2; every fourth load converts a tile into I-RAM.
void Type2Step()
{
    uint8_t* r = Regs();
    // in_char_dma is the slot to fill, 16 bytes each: slots 0-3 make up the first tile and 4-7 the
    // second, so the copy has to come before the increment.
    std::memcpy(Type2Slots + 16 * SA1.in_char_dma, r + 0x2240, 16);
    SA1.in_char_dma = (SA1.in_char_dma + 1) & 7;
    // After the increment, 4 means the first tile is complete and 0 means the index has wrapped
    // with the second complete; other values still wait for rows.
    if (SA1.in_char_dma != 4 && SA1.in_char_dma != 0)
        return;
    const uint32_t depth = r[0x2231] & 3;
    const uint32_t planes = depth == 0 ? 8 : depth == 1 ? 4 : 2;
    const bool second = SA1.in_char_dma == 0;
    // A tile takes planes * 8 bytes, and the two tiles alternate between neighbouring places. With
    // 4 planes and $2236:$2235 = $0100, the first goes to I-RAM offset $100 and the second to
    // $120.
    const uint32_t destination = static_cast<uint32_t>((r[0x2236] & 7) << 8 | r[0x2235]) +
                                 (second ? planes * 8 : 0);
    PlanarTile(Type2Slots + (second ? 64 : 0), planes, r + kIRAM + destination);
}

void RunArithmetic()
{
    // Multiply and cumulative sum clear only op2, so one op1 can serve a series of op2 writes;
    // divide clears both.
    const int32_t a = static_cast<int16_t>(SA1.op1);
    switch (SA1.arithmetic_op)
    {
    case 0:
        // The product fits 32 bits and is sign-extended: -2 times 3 leaves $FA at $2306 and $FF in
        // the bytes up to $230A.
        SA1.sum = static_cast<uint64_t>(static_cast<int64_t>(a * static_cast<int16_t>(SA1.op2)));
        SA1.op2 = 0;
        return;
    case 1:
        if (SA1.op2 == 0)
            SA1.sum = 0;
        else
        {
            // Signed dividend, unsigned divisor: the quotient truncates toward zero, the remainder keeps the
            // dividend's sign.
            const int32_t b = SA1.op2;
            // The quotient goes to $2306-$2307 and the remainder to $2308-$2309. For -7 / 2, q is
            // -3 and rem is -1, so low is $FFFFFFFD, and the remainder's sign fills $230A with
            // $FF.
            const int32_t q = a / b;
            const int32_t rem = a - q * b;
            const uint32_t low = (static_cast<uint32_t>(q) & 0xFFFF) | (static_cast<uint32_t>(rem) << 16);
            SA1.sum = low | ((low & 0x80000000u) ? 0xFFFFFFFF00000000ull : 0);
        }
        SA1.op1 = SA1.op2 = 0;
        return;
    default:
    {
        // A 40-bit accumulator: the high word beyond 8 bits is the overflow.
        const int32_t p = a * static_cast<int16_t>(SA1.op2);
        SA1.sum += static_cast<uint64_t>(static_cast<int64_t>(p));
        // The flag is computed anew by each sum rather than accumulated. From $FFFFFFFFFF, adding
        // 1 makes high $100, which sets overflow and leaves a sum of 0.
        const uint32_t high = static_cast<uint32_t>(SA1.sum >> 32);
        SA1.overflow = high > 0xFF;
        SA1.sum = (SA1.sum & 0xFFFFFFFFull) | (static_cast<uint64_t>(high & 0xFF) << 32);
        SA1.op2 = 0;
        return;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// DMA.

void Kq7SA1RunDMA()
{
    // Bits 0-1 of $2230 choose the source and bit 2 the destination. Each side masks its start
    // address and bounds the length in its own way, and the copy uses the smallest result.
    uint8_t* r = Regs();
    const uint8_t c = r[0x2230];
    uint32_t n = r[0x2238] | r[0x2239] << 8;
    const uint32_t s = r[0x2232] | r[0x2233] << 8 | r[0x2234] << 16;
    const uint32_t d = r[0x2235] | r[0x2236] << 8 | r[0x2237] << 16;

    const uint8_t* source;
    uint32_t sourceLeft; // bytes from source to the end of its buffer
    switch (c & 3)
    {
    case 1:
    {
        const uint32_t at = s & SRAMMask();
        source = Memory.BatteryRAM + at;
        sourceLeft = kBWRAMSize - at;
        // The mask wraps an excessive length instead of clamping it: with a mask of $1FFF, $2100
        // bytes become $0100.
        n &= SRAMMask();
        break;
    }
    case 0:
    {
        // Going through the SA-1's read map makes the copy follow the ROM banks currently
        // selected. Entries are biased, so the low 16 address bits are added; a block without host
        // memory falls back to the start of the ROM image.
        const uintptr_t entry = SA1.ReadMap[(s >> kBlockShift) & 0xFFF];
        source = Kq7IsHostEntry(entry) ? reinterpret_cast<const uint8_t*>(entry + (s & 0xFFFF))
                                       : Memory.ROMImage + (s & 0xFFFF);
        sourceLeft = Kq7BytesToBufferEnd(source, s);
        break;
    }
    default:
        source = r + kIRAM + (s & kIRAMDMAMask);
        // The length is masked below $400 next, so this bound never shortens the copy.
        sourceLeft = kIRAMDMAMask + 1;
        n &= kIRAMDMAMask;
        break;
    }

    uint8_t* destination;
    uint32_t destinationLeft;
    if (c & 4)
    {
        const uint32_t at = d & SRAMMask();
        destination = Memory.BatteryRAM + at;
        destinationLeft = kBWRAMSize - at;
        n &= SRAMMask();
    }
    else
    {
        destination = r + kIRAM + (d & kIRAMDMAMask);
        destinationLeft = kIRAMDMAMask + 1;
        n &= kIRAMDMAMask;
    }

    n = std::min({n, sourceLeft, destinationLeft});
    // memmove is needed because both sides can lie in the same RAM and overlap.
    if (n)
        std::memmove(destination, source, n);
    // The copy is complete by now, so the end interrupt is pending before the triggering register
    // write returns; a length of zero raises it too.
    RequestSA1Interrupt(0x20);
}

// ---------------------------------------------------------------------------------------------------------
// Variable-length bit reader.

void Kq7SA1ReadVarLength(bool advance, bool latchOnly)
{
    uint8_t* r = Regs();
    uint32_t step = 0;
    if (!latchOnly)
    {
        // A count of 0 stands for 16 bits.
        step = r[0x2258] & 0x0F;
        if (step == 0)
            step = 16;
    }
    uint32_t a = r[0x2259] | r[0x225A] << 8 | r[0x225B] << 16;
    // The position is at most 15 and the step at most 16, so one subtraction brings p back to
    // 0-15. From position 12, a step of 7 gives 19: the address moves on one word and p becomes 3.
    uint32_t p = SA1.variable_bit_pos + step;
    if (p >= 16)
    {
        a = (a + 2) & 0xFFFFFF;
        p -= 16;
    }
    ReaderBusy = true;
    // Sixteen bits starting as far in as bit 15 reach into a second word, so two are joined. With
    // low $1234, high $0001 and p 3, the latch receives $2246. These reads also change SA1OpenBus,
    // whichever CPU caused them.
    const uint32_t low = Kq7SA1BusReadWord(a, WrapNone);
    const uint32_t high = Kq7SA1BusReadWord((a + 2) & 0xFFFFFF, WrapNone);
    ReaderBusy = false;
    const uint32_t w = (low | high << 16) >> p;
    r[0x230C] = static_cast<uint8_t>(w);
    r[0x230D] = static_cast<uint8_t>(w >> 8);
    // A latch-only call leaves position and address as they were, so the next step counts from the
    // same place.
    if (advance && !latchOnly)
    {
        SA1.variable_bit_pos = static_cast<uint8_t>(p);
        r[0x2259] = static_cast<uint8_t>(a);
        r[0x225A] = static_cast<uint8_t>(a >> 8);
        r[0x225B] = static_cast<uint8_t>(a >> 16);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Register reads and writes.

uint8_t Kq7SA1Read(uint16_t address)
{
    uint8_t* r = Regs();
    switch (address)
    {
    case 0x2300:
        // Only bits 7 and 5 are pending flags; the remaining bits mirror what the SA-1 last wrote
        // to $2209.
        return static_cast<uint8_t>((r[0x2209] & 0x5F) | (r[0x2300] & 0xA0));
    case 0x2301:
        return static_cast<uint8_t>((r[0x2301] & 0xF0) | (r[0x2200] & 0x0F));
    case 0x2302:
    {
        // This read freezes both counters for $2303-$2305, so it has to come first. H is given in
        // units of four master cycles, the same scale the timer compares in.
        const int32_t h = static_cast<int16_t>(SA1.HCounter) / 4;
        SA1.HTimerIRQPos = static_cast<uint16_t>(h);
        SA1.VTimerIRQPos = SA1.VCounter;
        return static_cast<uint8_t>(h);
    }
    case 0x2303:
        return static_cast<uint8_t>(SA1.HTimerIRQPos >> 8);
    case 0x2304:
        return static_cast<uint8_t>(SA1.VTimerIRQPos);
    case 0x2305:
        return static_cast<uint8_t>(SA1.VTimerIRQPos >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A:
        return static_cast<uint8_t>(SA1.sum >> (8 * (address - 0x2306)));
    case 0x230B:
        return SA1.overflow ? 0x80 : 0x00;
    case 0x230D:
    {
        // The byte is taken before the reader advances, so reading $230C and then $230D yields
        // both halves of one window, and the step prepares the next.
        const uint8_t v = r[0x230D];
        if ((r[0x2258] & 0x80) && !ReaderBusy)
            Kq7SA1ReadVarLength(true, false);
        return v;
    }
    case 0x230E:
        return 1;
    default:
        return r[address & 0x7FFF];
    }
}

void Kq7SA1Write(uint8_t byte, uint16_t address)
{
    // Writes to the status registers from $2300 up are dropped, so pending flags change only
    // through the request and clear protocol.
    if (address < 0x2200 || address > 0x22FF)
        return;
    uint8_t* r = Regs();
    // The old value lets the cases below react to bits that have just been switched on; most cases
    // leave the store to the end of the function.
    const uint8_t old = r[address];
    switch (address)
    {
    case 0x2200:
        if (byte & 0x80)
            RequestSA1Interrupt(0x80);
        else if (old & 0x20)
        {
            // Started (or held again) from reset: the program counter comes from the reset vector.
            Kq7SA1SetProgramCounter(static_cast<uint32_t>(r[0x2203] | r[0x2204] << 8));
        }
        if (byte & 0x10)
            RequestSA1Interrupt(0x10);
        break;
    case 0x2201:
    {
        // Only sources both newly enabled and already pending raise the line, so writing the same
        // enable value again does not repeat an interrupt.
        const uint8_t on = static_cast<uint8_t>(byte & ~old & r[0x2300] & 0xA0);
        if (on)
        {
            r[0x2202] &= static_cast<uint8_t>(~on);
            CPU.IRQExternal = 1;
        }
        break;
    }
    case 0x2202:
        // Both sources share one line, which falls only once neither is pending.
        r[0x2300] &= static_cast<uint8_t>(~(byte & 0xA0));
        if (!(r[0x2300] & 0xA0))
            CPU.IRQExternal = 0;
        break;
    case 0x2209:
        if (byte & 0x80)
            RequestMainIRQ(0x80);
        break;
    case 0x220A:
    {
        const uint8_t on = static_cast<uint8_t>(byte & ~old & r[0x2301] & 0xF0);
        r[0x220B] &= static_cast<uint8_t>(~on);
        break;
    }
    case 0x220B:
        // The byte is stored afterwards, and its set bits keep those sources blocked in $220B
        // until a new request or a fresh enable in $220A clears them.
        r[0x2301] &= static_cast<uint8_t>(~(byte & 0xF0));
        break;
    case 0x2211:
        SA1.HCounter = 0;
        SA1.VCounter = 0;
        break;
    case 0x2212:
        // The shadow does not hold the new byte yet, so this half comes from the argument and the
        // other from the shadow.
        SA1.HTimerIRQPos = static_cast<uint16_t>(byte | r[0x2213] << 8);
        break;
    case 0x2213:
        SA1.HTimerIRQPos = static_cast<uint16_t>(r[0x2212] | byte << 8);
        break;
    case 0x2214:
        SA1.VTimerIRQPos = static_cast<uint16_t>(byte | r[0x2215] << 8);
        break;
    case 0x2215:
        SA1.VTimerIRQPos = static_cast<uint16_t>(r[0x2214] | byte << 8);
        break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
        Kq7SA1MapROMBank(address - 0x2220u, byte);
        break;
    case 0x2224:
        Memory.BWRAM = Memory.BatteryRAM + (byte & 7) * 0x2000;
        break;
    case 0x2225:
        // Skipping an unchanged value relies on the map matching the shadow; code that alters the
        // shadow directly must remap by itself, as Kq7SA1ResetMaps does.
        if (byte != old)
            Kq7SA1MapBWRAM(byte);
        break;
    case 0x2231:
        if (byte & 0x80)
            SA1.in_char_dma = 0;
        break;
    case 0x2236:
        // Stored early because Kq7SA1RunDMA reads the address back from the shadow.
        r[address] = byte;
        // An I-RAM destination starts the normal DMA on its middle address byte, a BW-RAM one on
        // the high byte at $2237, so the lower bytes have to be written first.
        if ((r[0x2230] & 0xA4) == 0x80)
            Kq7SA1RunDMA();
        else if ((r[0x2230] & 0xB0) == 0xB0)
        {
            // Type 1 only arms here and asks for the main CPU; no pixels are converted by this
            // write.
            SA1.in_char_dma = 1;
            RequestMainIRQ(0x20);
        }
        return;
    case 0x2237:
        r[address] = byte;
        if ((r[0x2230] & 0xA4) == 0x84)
            Kq7SA1RunDMA();
        return;
    case 0x223F:
        SA1.VirtualBitmapFormat = (byte & 0x80) ? 2 : 4;
        break;
    case 0x224F:
        r[address] = byte;
        // $224F is the last of the 16 pixel bytes, so writing it marks the two rows complete.
        if ((r[0x2230] & 0xB0) == 0xA0)
            Type2Step();
        return;
    case 0x2250:
        // Selecting either cumulative mode restarts the sum from zero.
        if (byte & 0x02)
            SA1.sum = 0;
        SA1.arithmetic_op = byte & 3;
        break;
    case 0x2251:
        SA1.op1 = static_cast<uint16_t>((SA1.op1 & 0xFF00) | byte);
        break;
    case 0x2252:
        SA1.op1 = static_cast<uint16_t>((SA1.op1 & 0x00FF) | byte << 8);
        break;
    case 0x2253:
        SA1.op2 = static_cast<uint16_t>((SA1.op2 & 0xFF00) | byte);
        break;
    case 0x2254:
        // The high byte of op2 triggers the operation, so op1 and the low byte must already be in
        // place.
        SA1.op2 = static_cast<uint16_t>((SA1.op2 & 0x00FF) | byte << 8);
        RunArithmetic();
        break;
    case 0x2258:
        // The new count has to be in the shadow first, since the reader takes its step from there
        // and advances at once.
        r[address] = byte;
        Kq7SA1ReadVarLength(true, false);
        return;
    case 0x2259:
    case 0x225A:
    case 0x225B:
        r[address] = byte;
        // Each address byte restarts at bit 0 and latches again, so the window is right after the
        // last of the three, in whatever order they come.
        SA1.variable_bit_pos = 0;
        Kq7SA1ReadVarLength(false, true);
        return;
    default:
        break;
    }
    r[address] = byte;
}
