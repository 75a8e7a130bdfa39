// General-purpose DMA: one channel's transfer between the A bus and the B bus, the VRAM writers it feeds
// $2118/$2119 through, and the special sources of the S-DD1, the SPC7110 and the SA-1's character conversion.
#include "core/dma.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/chips/sa1.h"
#include "core/chips/sdd1.h"
#include "core/settings.h"
#include "core/chips/spc7110.h"
#include "core/video/video.h"
#include "port/port.h"

namespace
{

constexpr uint32_t kSpecialSourceSize = 0x10000;
constexpr int32_t kByteCycles = 8;

// The decompression and conversion buffers: every transfer fills at most 64 KiB, from the start.
uint8_t SDD1Buffer[kSpecialSourceSize];
uint8_t SPC7110Buffer[kSpecialSourceSize];
uint8_t CharacterBuffer[kSpecialSourceSize];

// The channels whose HDMA ran during the general DMA of the current $420B write.
uint8_t HDMARanInWrite;

// How a byte reaches the B bus when the source is a host pointer.
enum class Target : uint8_t
{
    Register, // through the register file
    VRAMPair, // low and high VRAM writer in turn
    VRAMLow,
    VRAMHigh,
    OAM,
    CGRAM,
    WorkRAMPort,
};

Target ChooseTarget(const SDMAChannel& c)
{
    switch (c.TransferMode)
    {
    case 1:
    case 5:
        return c.BAddress == 0x18 ? Target::VRAMPair : Target::Register;
    case 0:
    case 2:
    case 6:
        switch (c.BAddress)
        {
        case 0x04:
            return Target::OAM;
        case 0x18:
            return Target::VRAMLow;
        case 0x19:
            return Target::VRAMHigh;
        case 0x22:
            return Target::CGRAM;
        case 0x80:
            return Target::WorkRAMPort;
        default:
            return Target::Register;
        }
    default:
        return Target::Register;
    }
}

inline void VRAMLow(uint8_t byte)
{
    if (PPU.VMA.FullGraphicCount)
        Kq7VRAMWriteLowRemapped(byte);
    else
        Kq7VRAMWriteLow(byte);
}

inline void VRAMHigh(uint8_t byte)
{
    if (PPU.VMA.FullGraphicCount)
        Kq7VRAMWriteHighRemapped(byte);
    else
        Kq7VRAMWriteHigh(byte);
}

// Byte i of the transfer (its position in the mode's pattern) to the B bus, for a target fixed for the transfer.
template <Target T> inline void WriteB(const SDMAChannel& c, uint32_t i, uint8_t byte)
{
    if constexpr (T == Target::VRAMPair)
    {
        if (i & 1)
            VRAMHigh(byte);
        else
            VRAMLow(byte);
    }
    else if constexpr (T == Target::VRAMLow)
        VRAMLow(byte);
    else if constexpr (T == Target::VRAMHigh)
        VRAMHigh(byte);
    else if constexpr (T == Target::OAM)
        Kq7WriteOAMData(byte);
    else if constexpr (T == Target::CGRAM)
        Kq7WriteCGRAMData(byte);
    else if constexpr (T == Target::WorkRAMPort)
    {
        if (!CPU.InWRAMDMAorHDMA)
        {
            Memory.WorkRAM[PPU.WRAM & 0x1FFFF] = byte;
            PPU.WRAM = (PPU.WRAM + 1) & 0x1FFFF;
        }
    }
    else
        Kq7WritePPUArea(byte, Kq7DMABRegister(c, i));
}

// Calls send.template operator()<T>() for the target T of the transfer: the target is chosen once a transfer.
template <class Send> inline bool WithTarget(Target target, Send&& send)
{
    switch (target)
    {
    case Target::VRAMPair:
        return send.template operator()<Target::VRAMPair>();
    case Target::VRAMLow:
        return send.template operator()<Target::VRAMLow>();
    case Target::VRAMHigh:
        return send.template operator()<Target::VRAMHigh>();
    case Target::OAM:
        return send.template operator()<Target::OAM>();
    case Target::CGRAM:
        return send.template operator()<Target::CGRAM>();
    case Target::WorkRAMPort:
        return send.template operator()<Target::WorkRAMPort>();
    case Target::Register:
    default:
        return send.template operator()<Target::Register>();
    }
}

// The SA-1 character conversion: the bitmap rows from the channel's A address on become planar tiles in the
// scratch area, at most count bytes of them. Reads stop at the end of the memory behind the rows.
void ConvertCharacters(const SDMAChannel& c, uint32_t count, uint8_t* scratch)
{
    const uint8_t cdma = Memory.RegisterShadow[0x2231];
    const uint32_t depth = cdma & 3;
    const uint32_t bpp = depth == 0 ? 8 : depth == 1 ? 4 : 2;
    const uint32_t perRow = 1u << ((cdma >> 2) & 7);
    const uint32_t charBytes = 8 * bpp;
    const uint32_t rowBytes = charBytes * perRow;
    const uint32_t lineBytes = bpp * perRow;

    const uint32_t offset = c.AAddress % rowBytes;
    const uint32_t rowStart = c.AAddress - offset;
    const uint32_t address = Kq7DMAAddress(c.ABank, rowStart);
    const uintptr_t base = Kq7GetFetchBase(address);
    const uint8_t* area;
    uint32_t areaBytes;
    if (base)
    {
        area = reinterpret_cast<const uint8_t*>(base + rowStart);
        areaBytes = Kq7BytesToBufferEnd(area, address);
    }
    else
    {
        char text[64];
        std::snprintf(text, sizeof text, "SA-1: DMA from non-block address $%02X:%04X", c.ABank, rowStart);
        HJPrintMessage(2, 12, text);
        area = Memory.ROMImage + rowStart;
        areaBytes = CMemory::MAX_ROM_SIZE - rowStart;
    }
    const auto pixelByte = [area, areaBytes](uint32_t at) -> uint32_t { return at < areaBytes ? area[at] : 0; };

    uint32_t written = 0;
    uint32_t row = 0; // offset of the current row from the first row's start
    uint32_t first = perRow - (rowBytes - offset) / charBytes;
    uint32_t consumed = rowBytes - offset;
    for (;;)
    {
        for (uint32_t ch = first; ch < perRow; ch++)
        {
            if (written >= count || written + charBytes > kSpecialSourceSize)
                return;
            uint8_t* tile = scratch + written;
            for (uint32_t j = 0; j < 8; j++)
            {
                const uint32_t line = row + ch * bpp + j * lineBytes;
                uint8_t planes[8] = {};
                for (uint32_t x = 0; x < 8; x++)
                {
                    // Pixel x of the line: the leftmost in the lowest bits of the first byte.
                    const uint32_t perByte = 8 / bpp;
                    const uint32_t packed = pixelByte(line + x / perByte);
                    const uint32_t value = (packed >> ((x % perByte) * bpp)) & ((1u << bpp) - 1);
                    for (uint32_t p = 0; p < bpp; p++)
                        planes[p] |= static_cast<uint8_t>(((value >> p) & 1) << (7 - x));
                }
                for (uint32_t p = 0; p < bpp; p += 2)
                {
                    tile[p * 8 + 2 * j] = planes[p];
                    tile[p * 8 + 2 * j + 1] = planes[p + 1];
                }
            }
            written += charBytes;
        }
        if (consumed >= count)
            return;
        row += rowBytes;
        consumed += rowBytes;
        first = 0;
    }
}

inline void EndTransfer()
{
    CPU.InDMA = 0;
    CPU.InDMAorHDMA = 0;
    CPU.InWRAMDMAorHDMA = 0;
    CPU.CurrentDMAChannel = -1;
}

// The abort check after every byte: true when HDMA of this channel ran during the byte's cycle step. The
// channels that ran are kept for the rest of the $420B write.
inline bool CutShort(uint32_t n)
{
    const uint8_t ran = CPU.HDMARanInDMA;
    if (!ran)
        return false;
    CPU.HDMARanInDMA = 0;
    HDMARanInWrite |= ran;
    return (ran >> n) & 1;
}

inline void AfterByte(SDMAChannel& c, int32_t step)
{
    c.DMACount_Or_HDMAIndirectAddress--;
    c.AAddress = static_cast<uint16_t>(c.AAddress + step);
    Kq7AddCycles(kByteCycles);
}

// The targets whose port takes a run of bytes at once.
constexpr bool HasRuns(Target t) { return t != Target::Register; }

// The work-RAM port fed a run: the bytes from its address on, wrapping the 128 KiB, unless the source is work
// RAM itself.
void WorkRAMPortRun(const uint8_t* src, int32_t step, uint32_t count)
{
    if (CPU.InWRAMDMAorHDMA)
        return;
    uint32_t at = PPU.WRAM & 0x1FFFF;
    while (count)
    {
        const uint32_t bytes = std::min(count, CMemory::kWorkRAMSize - at);
        uint8_t* to = Memory.WorkRAM + at;
        if (step > 0)
            std::memmove(to, src, bytes);
        else if (step == 0)
            std::memset(to, *src, bytes);
        else
            for (uint32_t j = 0; j < bytes; j++)
                to[j] = src[-static_cast<int32_t>(j)];
        src += step * static_cast<int32_t>(bytes);
        count -= bytes;
        at = (at + bytes) & 0x1FFFF;
    }
    PPU.WRAM = at;
}

// Cycle steps from the current one on in which no line event runs, and so no HDMA: a run of one byte more
// than these sends every byte before anything else happens.
inline uint32_t QuietSteps()
{
    const int32_t room = CPU.NextEvent - CPU.Cycles;
    if (room <= 0 || CPU.HDMARanInDMA)
        return 0;
    return static_cast<uint32_t>(room - 1) / kByteCycles;
}

// Bytes i to i + count - 1 of the transfer, from src on by step, to a target of HasRuns.
template <Target T> inline void SendRun(uint32_t i, const uint8_t* src, int32_t step, uint32_t count)
{
    if constexpr (T == Target::OAM)
        Kq7WriteOAMDataRun(src, step, count);
    else if constexpr (T == Target::CGRAM)
        Kq7WriteCGRAMDataRun(src, step, count);
    else if constexpr (T == Target::WorkRAMPort)
        WorkRAMPortRun(src, step, count);
    else
        Kq7WriteVRAMDataRun(src, step, count, T == Target::VRAMPair,
                            T == Target::VRAMHigh || (T == Target::VRAMPair && (i & 1)));
}

// The timer checks of quiet steps from CPU.Cycles on. Short of the line's end a check depends on its step only
// through whether the step holds the H position, and a check that agrees with the one before it changes
// nothing that the next check would not change alike (the run's last step has one): the first check of each
// stretch of agreeing checks stands for the stretch.
void QuietTimerChecks(int32_t quiet)
{
    const int32_t start = CPU.Cycles;
    const auto check = [start](int32_t j) {
        Kq7CompareTimerIRQ(start + kByteCycles * j, start + kByteCycles * (j + 1));
    };
    if (start + kByteCycles * quiet >= Timings.H_Max)
    {
        for (int32_t j = 0; j < quiet; j++)
            check(j);
        return;
    }
    const int32_t h = PPU.HTimerPosition;
    const int32_t at = PPU.HTimerEnabled && h > start ? std::min((h - start - 1) / kByteCycles, quiet) : quiet;
    if (at > 0)
        check(0);
    if (at < quiet)
        check(at);
    if (at + 1 < quiet)
        check(at + 1);
}

// AfterByte for each byte of a run of at most QuietSteps() + 1: the last step alone may run line events.
inline void AfterRun(SDMAChannel& c, int32_t step, uint32_t count)
{
    c.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(c.DMACount_Or_HDMAIndirectAddress - count);
    c.AAddress = static_cast<uint16_t>(c.AAddress + step * static_cast<int32_t>(count));
    const int32_t quiet = static_cast<int32_t>(count - 1);
    if (Kq7TimerIRQEnabled())
        QuietTimerChecks(quiet);
    // Without timers the last step clears IRQLastState as each of these would.
    CPU.Cycles += kByteCycles * quiet;
    Kq7AddCycles(kByteCycles);
}

// Work RAM to work RAM through $2180: nothing moves, but the count, the address and the time run as usual.
uint8_t RunRefusedTransfer(uint32_t n)
{
    SDMAChannel& c = dma[n];
    const uint32_t count = c.DMACount_Or_HDMAIndirectAddress ? c.DMACount_Or_HDMAIndirectAddress : 0x10000;
    Kq7AddCyclesInEvent(kByteCycles);
    for (uint32_t i = 0; i < count; i++)
    {
        AfterByte(c, 1);
        if (CutShort(n))
        {
            EndTransfer();
            return 0;
        }
    }
    EndTransfer();
    return 1;
}

} // namespace

uint32_t Kq7BytesToBufferEnd(const uint8_t* p, uint32_t address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const auto within = [at](const uint8_t* buffer, uint32_t size) -> uint32_t {
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
        return buffer && at >= start && at - start < size ? static_cast<uint32_t>(size - (at - start)) : 0;
    };
    if (const uint32_t n = within(Memory.ROMImage, CMemory::MAX_ROM_SIZE))
        return n;
    if (const uint32_t n = within(Memory.RegisterShadow, CMemory::kROMBlockSize))
        return n;
    if (const uint32_t n = within(Memory.WorkRAM, CMemory::kWorkRAMSize))
        return n;
    if (const uint32_t n = within(Memory.BatteryRAM, CMemory::kBatteryRAMSize))
        return n;
    if (const uint32_t n = within(Memory.VideoRAM, CMemory::kVideoRAMSize))
        return n;
    return 0x1000 - (address & 0xFFF);
}

uint8_t Kq7RunDMAChannel(uint32_t n)
{
    n &= 7;
    SDMAChannel& c = dma[n];
    CPU.InDMA = 1;
    CPU.InDMAorHDMA = 1;
    CPU.CurrentDMAChannel = static_cast<int32_t>(n);
    // The transfer moves this channel's registers; an HDMA pointer taken for them is no longer valid.
    Kq7ForgetHDMASource(n);

    if (!c.ReverseTransfer && c.BAddress == 0x80 && (c.ABank == 0x7E || c.ABank == 0x7F))
        return RunRefusedTransfer(n);

    if ((c.BAddress == 0x18 || c.BAddress == 0x19) && VideoState.DrawThisFrame &&
        VideoState.LineNext != VideoState.LineDone)
        Kq7RenderPendingLines();

    int32_t step = c.AAddressFixed ? 0 : c.AAddressDecrement ? -1 : 1;
    const uint8_t* special = nullptr;

    if (Settings.HasSDD1)
    {
        if (c.AAddressFixed && Memory.RegisterShadow[0x4801])
        {
            step = c.AAddressDecrement ? -1 : 1;
            const uint32_t address = Kq7DMAAddress(c.ABank, c.AAddress);
            if (const uintptr_t base = Kq7GetFetchBase(address))
            {
                const uint8_t* source = reinterpret_cast<const uint8_t*>(base + c.AAddress);
                Kq7SDD1Decompress(SDD1Buffer, source, c.DMACount_Or_HDMAIndirectAddress,
                                  Kq7BytesToBufferEnd(source, address));
            }
            special = SDD1Buffer;
        }
        Memory.RegisterShadow[0x4801] = 0;
    }

    const uint32_t count = c.DMACount_Or_HDMAIndirectAddress ? c.DMACount_Or_HDMAIndirectAddress : 0x10000;

    if (Settings.HasSPC7110 && (c.AAddress == 0x4800 || c.ABank == 0x50))
    {
        for (uint32_t i = 0; i < count; i++)
            SPC7110Buffer[i] = SPC7110.decomp.ReadByte();
        const uint16_t counter = static_cast<uint16_t>((SPC7110.r4809 | SPC7110.r480a << 8) -
                                                       c.DMACount_Or_HDMAIndirectAddress);
        SPC7110.r4809 = static_cast<uint8_t>(counter);
        SPC7110.r480a = static_cast<uint8_t>(counter >> 8);
        c.AAddress = static_cast<uint16_t>(c.AAddress - count);
        step = 1;
        special = SPC7110Buffer;
    }

    if (Settings.HasSA1 && SA1.in_char_dma && c.BAddress == 0x18 && (c.ABank & 0xF0) == 0x40)
    {
        ConvertCharacters(c, count, CharacterBuffer);
        special = CharacterBuffer;
    }

    Kq7AddCyclesInEvent(kByteCycles);

    if (c.ReverseTransfer)
    {
        const bool perByte = c.BAddress >= 0x7D && c.BAddress <= 0x83 && !(c.ABank & 0x40);
        if (!perByte)
            CPU.InWRAMDMAorHDMA = c.ABank == 0x7E || c.ABank == 0x7F;
        for (uint32_t i = 0; i < count; i++)
        {
            if (perByte)
                CPU.InWRAMDMAorHDMA = c.AAddress < 0x2000;
            Kq7DMAWriteByte(Kq7ReadPPUArea(Kq7DMABRegister(c, i)), Kq7DMAAddress(c.ABank, c.AAddress));
            AfterByte(c, step);
            if (CutShort(n))
            {
                EndTransfer();
                return 0;
            }
        }
    }
    else if (special)
    {
        CPU.InWRAMDMAorHDMA = 0;
        const bool whole = WithTarget(ChooseTarget(c), [&]<Target T>() {
            uint16_t at = 0;
            for (uint32_t i = 0; i < count; i++)
            {
                WriteB<T>(c, i, special[at]);
                at = static_cast<uint16_t>(at + step);
                AfterByte(c, step);
                if (CutShort(n))
                    return false;
            }
            return true;
        });
        if (!whole)
        {
            EndTransfer();
            return 0;
        }
    }
    else
    {
        const bool whole = WithTarget(ChooseTarget(c), [&]<Target T>() {
            uint32_t left = count;
            uint32_t piece = step == 0  ? count
                             : step > 0 ? 0x1000 - (c.AAddress & 0xFFF)
                                        : (c.AAddress & 0xFFF) + 1;
            uint32_t i = 0;
            while (left)
            {
                if (piece > left)
                    piece = left;
                const uint32_t address = Kq7DMAAddress(c.ABank, c.AAddress);
                const uintptr_t base = Kq7GetFetchBase(address);
                CPU.InWRAMDMAorHDMA = Kq7IsWorkRAMAddress(address);
                if (HasRuns(T) && base)
                {
                    for (uint32_t k = 0; k < piece;)
                    {
                        const uint32_t run = std::min(piece - k, QuietSteps() + 1);
                        SendRun<T>(i, reinterpret_cast<const uint8_t*>(base + c.AAddress), step, run);
                        AfterRun(c, step, run);
                        k += run;
                        i += run;
                        if (CutShort(n))
                            return false;
                    }
                }
                else
                {
                    for (uint32_t k = 0; k < piece; k++, i++)
                    {
                        if (base)
                            WriteB<T>(c, i, *reinterpret_cast<const uint8_t*>(base + c.AAddress));
                        else
                            Kq7WritePPUArea(Kq7DMAReadByte(Kq7DMAAddress(c.ABank, c.AAddress)),
                                            Kq7DMABRegister(c, i));
                        AfterByte(c, step);
                        if (CutShort(n))
                            return false;
                    }
                }
                left -= piece;
                piece = 0x1000;
            }
            return true;
        });
        if (!whole)
        {
            EndTransfer();
            return 0;
        }
    }

    if (CPU.NMILine && Timings.NMITriggerPos != kNoNMITrigger)
    {
        Timings.NMITriggerPos = CPU.Cycles + Timings.NMIDMADelay;
        if (Timings.NMITriggerPos >= Timings.H_Max)
            Timings.NMITriggerPos -= Timings.H_Max;
    }
    // A pending IRQ waits as long.
    if (CPU.IRQTransition || CPU.IRQExternal || CPU.IRQLine)
        CPU.IRQHeldUntil = CPU.Cycles + Timings.NMIDMADelay;
    EndTransfer();
    return 1;
}

void Kq7RunDMAChannels(uint8_t channels)
{
    HDMARanInWrite = 0;
    for (uint32_t n = 0; n < 8; n++)
        if (((channels & ~HDMARanInWrite) >> n) & 1)
            Kq7RunDMAChannel(n);
}

void Kq7VRAMWriteLow(uint8_t byte) { Kq7WriteVRAMData(byte, false, false); }
void Kq7VRAMWriteHigh(uint8_t byte) { Kq7WriteVRAMData(byte, true, false); }
void Kq7VRAMWriteLowRemapped(uint8_t byte) { Kq7WriteVRAMData(byte, false, true); }
void Kq7VRAMWriteHighRemapped(uint8_t byte) { Kq7WriteVRAMData(byte, true, true); }
