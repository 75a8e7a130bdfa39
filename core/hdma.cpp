// HDMA: the frame set-up on line 0, one line's transfers, the table fetch, and the channels' power-on values.
#include <bit>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"

SDMAChannel dma[8];
uint8_t* HDMASourcePointers[8];
const uint8_t HDMABytesPerMode[8] = {1, 2, 2, 4, 4, 4, 2, 4};

namespace
{

// The bus address each source pointer stands for; a pointer whose channel's data address moved elsewhere
// by any other way than its own transfers is looked up again.
uint32_t SourceAddresses[8];

constexpr uint8_t kEndOfTable = 0x00;
constexpr uint8_t kRepeatFull = 0x80;
constexpr uint16_t kOAMFixAddress = 0x10C;
// Registers $2100-$2133: their writers never read the time.
constexpr uint32_t kCycleBlindRegistersEnd = 0x34;

inline uint32_t DataAddress(const SDMAChannel& c)
{
    return c.HDMAIndirectAddressing ? Kq7DMAAddress(c.IndirectBank, c.DMACount_Or_HDMAIndirectAddress)
                                    : Kq7DMAAddress(c.ABank, c.Address);
}

inline void TakeSource(uint32_t n, uint32_t address)
{
    HDMASourcePointers[n] = Kq7GetHostPointer(address);
    SourceAddresses[n] = address;
}

// The pointer for the channel's data address: the cached one while it still stands for that address,
// else a fresh lookup.
inline uint8_t* SourceFor(uint32_t n, uint32_t address)
{
    if (!HDMASourcePointers[n] || SourceAddresses[n] != address)
        TakeSource(n, address);
    return HDMASourcePointers[n];
}

// Moves one line's unit of channel n.
[[gnu::noinline]] void TransferUnit(uint32_t n, uint32_t data)
{
    SDMAChannel& c = dma[n];
    const uint32_t bytes = HDMABytesPerMode[c.TransferMode];
    const uint32_t bank = data & 0xFF0000;

    if (c.BAddress == 0x04 && TitleFixFlags.HDMAOAMFix)
    {
        PPU.OAMAddr = kOAMFixAddress;
        PPU.OAMFlip = 0;
    }

    if (c.ReverseTransfer)
    {
        Kq7ForgetHDMASource(n);
        for (uint32_t k = 0; k < bytes; k++)
        {
            const uint32_t address = bank | ((data + k) & 0xFFFF);
            CPU.InWRAMDMAorHDMA = Kq7IsWorkRAMAddress(address);
            Kq7DMAWriteByte(Kq7ReadPPUArea(Kq7DMABRegister(c, k)), address);
            Kq7AddCyclesInEvent(8);
        }
    }
    else if (bytes + (data & 0xFFF) < 0x1000)
    {
        CPU.InWRAMDMAorHDMA = Kq7IsWorkRAMAddress(data);
        uint8_t* p = HDMASourcePointers[n];
        const uint8_t* offsets = kDMAOffsets[c.TransferMode];
        const uint8_t base = c.BAddress;
        for (uint32_t k = 0; k < bytes; k++)
        {
            const uint8_t byte = p ? *p++ : Kq7DMAReadByte(bank | ((data + k) & 0xFFFF));
            Kq7WriteBRegister(byte, static_cast<uint8_t>(base + offsets[k]));
            Kq7AddCyclesInEvent(8);
        }
        if (p)
        {
            HDMASourcePointers[n] = p;
            SourceAddresses[n] = bank | ((data + bytes) & 0xFFFF);
        }
    }
    else
    {
        // The unit crosses into the next block, whose memory may lie elsewhere: byte by byte through the bus.
        Kq7ForgetHDMASource(n);
        for (uint32_t k = 0; k < bytes; k++)
        {
            const uint32_t address = bank | ((data + k) & 0xFFFF);
            CPU.InWRAMDMAorHDMA = Kq7IsWorkRAMAddress(address);
            Kq7WriteBRegister(Kq7DMAReadByte(address), static_cast<uint8_t>(Kq7DMABRegister(c, k)));
            Kq7AddCyclesInEvent(8);
        }
    }

    if (c.HDMAIndirectAddressing)
        c.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(c.DMACount_Or_HDMAIndirectAddress + bytes);
    else
        c.Address = static_cast<uint16_t>(c.Address + bytes);
}

// The unit of TransferUnit in its common case, with fewer tests: forward from the source pointer p, within
// its block, to registers whose writers never read the time (nor turn a timer on). Its cycle steps are the
// caller's. 0, with nothing done, for any other unit; else the bytes moved.
[[gnu::always_inline]] inline uint32_t TransferPlainUnit(uint32_t n, SDMAChannel& c, uint32_t data,
                                                         uint8_t* p)
{
    const uint32_t mode = c.TransferMode;
    const uint32_t bytes = HDMABytesPerMode[mode];
    const uint8_t* offsets = kDMAOffsets[mode];
    const uint32_t base = c.BAddress;
    if (!p || c.ReverseTransfer || (base == 0x04 && TitleFixFlags.HDMAOAMFix) ||
        bytes + (data & 0xFFF) >= 0x1000 || base + offsets[bytes - 1] >= kCycleBlindRegistersEnd)
        return 0;

    // CPU.InWRAMDMAorHDMA and CPU.CurrentDMAChannel are left as they are: only the work-RAM port and the
    // register window read them, and the other steps set them before they could.
    // The channel moves on first, so that less is kept across the writers' calls: they do not look at it.
    HDMASourcePointers[n] = p + bytes;
    SourceAddresses[n] = (data & 0xFF0000) | ((data + bytes) & 0xFFFF);

    if (c.HDMAIndirectAddressing)
        c.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>(c.DMACount_Or_HDMAIndirectAddress + bytes);
    else
        c.Address = static_cast<uint16_t>(c.Address + bytes);

    // A unit is one, two or four bytes.
    Kq7WriteBRegister(p[0], static_cast<uint8_t>(base + offsets[0]));
    if (bytes > 1)
    {
        Kq7WriteBRegister(p[1], static_cast<uint8_t>(base + offsets[1]));
        if (bytes > 2)
        {
            Kq7WriteBRegister(p[2], static_cast<uint8_t>(base + offsets[2]));
            Kq7WriteBRegister(p[3], static_cast<uint8_t>(base + offsets[3]));
        }
    }
    return bytes;
}

} // namespace

void Kq7ResetDMAChannels()
{
    for (uint32_t n = 0; n < 8; n++)
    {
        dma[n] = SDMAChannel{1, 1, 1, 1, 1, 7, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0, 0x7F, 0xFF, 0};
        Kq7ForgetHDMASource(n);
    }
}

uint8_t Kq7FetchHDMALine(uint32_t n)
{
    SDMAChannel& c = dma[n];
    const uint8_t line = Kq7DMAReadByte(Kq7DMAAddress(c.ABank, c.Address));
    Kq7AddCyclesInEvent(8);

    if (line == kEndOfTable)
    {
        c.Repeat = 0;
        c.LineCount = 128;
        if (c.HDMAIndirectAddressing)
        {
            const uint8_t higher = static_cast<uint8_t>(0xFF << (n + 1));
            if (PPU.HDMA & higher)
            {
                c.Address++;
                Kq7AddCyclesInEvent(16);
            }
            else
                Kq7AddCyclesInEvent(8);
            c.DMACount_Or_HDMAIndirectAddress = Kq7DMAReadWord(Kq7DMAAddress(c.ABank, c.Address));
            c.Address++;
        }
        c.Address++;
        Kq7ForgetHDMASource(n);
        return 0;
    }

    if (line == kRepeatFull)
    {
        c.Repeat = 1;
        c.LineCount = 128;
    }
    else
    {
        c.LineCount = line & 0x7F;
        c.Repeat = (line & 0x80) ? 0 : 1;
    }
    c.Address++;
    c.DoTransfer = 1;

    if (c.HDMAIndirectAddressing)
    {
        Kq7AddCyclesInEvent(16);
        c.DMACount_Or_HDMAIndirectAddress = Kq7DMAReadWord(Kq7DMAAddress(c.ABank, c.Address));
        c.Address += 2;
    }
    TakeSource(n, DataAddress(c));
    return 1;
}

void Kq7StartHDMAFrame()
{
    PPU.HDMA = Memory.RegisterShadow[0x420C];
    PPU.HDMAEnded = 0;
    CPU.InHDMA = 1;
    CPU.InDMAorHDMA = 1;
    const int32_t channel = CPU.CurrentDMAChannel;

    if (PPU.HDMA) Kq7AddCyclesInEvent(Timings.DMACPUSync);

    for (uint32_t n = 0; n < 8; n++)
    {
        const uint8_t bit = static_cast<uint8_t>(1 << n);
        if (PPU.HDMA & bit)
        {
            CPU.CurrentDMAChannel = static_cast<int32_t>(n);
            dma[n].Address = dma[n].AAddress;
            if (!Kq7FetchHDMALine(n))
            {
                PPU.HDMA &= static_cast<uint8_t>(~bit);
                PPU.HDMAEnded |= bit;
            }
        }
        else
            dma[n].DoTransfer = 0;
    }

    CPU.InHDMA = 0;
    CPU.InDMAorHDMA = CPU.InDMA;
    CPU.HDMARanInDMA = CPU.InDMA ? PPU.HDMA : 0;
    CPU.CurrentDMAChannel = channel;
}

uint8_t Kq7RunHDMALine(uint8_t mask)
{
    CPU.InHDMA = 1;
    CPU.InDMAorHDMA = 1;
    CPU.HDMARanInDMA = CPU.InDMA ? mask : 0;
    const int32_t channel = CPU.CurrentDMAChannel;
    const uint8_t inWRAM = CPU.InWRAMDMAorHDMA;

    Kq7AddCyclesInEvent(Timings.DMACPUSync);

    // While no timer is on, a cycle step of 8 only moves the time and clears IRQLastState: the line's steps
    // are summed in `pending` and made at once, before any step that could read the time or turn a timer on.
    bool timersOff = !Kq7TimerIRQEnabled();
    int32_t pending = 0;
    const auto settle = [&]
    {
        if (pending)
        {
            CPU.PrevCycles = CPU.Cycles + pending - 8;
            CPU.Cycles += pending;
            CPU.IRQLastState = 0;
            pending = 0;
        }
    };
    // Before a channel's other steps, which run with the time, the channel and the work-RAM flag brought up.
    const auto enter = [&](uint32_t n)
    {
        settle();
        CPU.InWRAMDMAorHDMA = 0;
        CPU.CurrentDMAChannel = static_cast<int32_t>(n);
    };

    // Only the channels of the mask, in order; a channel whose table ends leaves only its own bit.
    for (uint32_t left = mask; left; left &= left - 1)
    {
        const uint32_t n = static_cast<uint32_t>(std::countr_zero(left));
        SDMAChannel& c = dma[n];
        const uint32_t data = DataAddress(c);
        uint8_t* p = SourceFor(n, data);

        if (c.DoTransfer)
        {
            const uint32_t bytes = timersOff ? TransferPlainUnit(n, c, data, p) : 0;
            if (bytes)
                pending += 8 * static_cast<int32_t>(bytes);
            else
            {
                enter(n);
                TransferUnit(n, data);
                timersOff = !Kq7TimerIRQEnabled();
            }
        }

        c.DoTransfer = c.Repeat ? 0 : 1;

        if (--c.LineCount)
        {
            if (timersOff)
                pending += 8;
            else
            {
                enter(n);
                Kq7AddCyclesInEvent(8);
            }
        }
        else
        {
            enter(n);
            if (!Kq7FetchHDMALine(n))
            {
                const uint8_t bit = static_cast<uint8_t>(1 << n);
                PPU.HDMAEnded |= bit;
                c.DoTransfer = 0;
                mask &= static_cast<uint8_t>(~bit);
            }
            timersOff = !Kq7TimerIRQEnabled();
        }
    }
    settle();

    CPU.InHDMA = 0;
    CPU.InDMAorHDMA = CPU.InDMA;
    CPU.InWRAMDMAorHDMA = inWRAM;
    CPU.CurrentDMAChannel = channel;
    return mask;
}
