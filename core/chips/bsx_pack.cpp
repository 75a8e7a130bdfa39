// The Satellaview's flash pack in bank $C0 (program, status and ID modes) and the receiver registers
// $2188-$219F, whose $2192 plays back a fixed stream carrying a running clock.
#include "core/chips/bsx.h"

#include <cstring>

#include "core/cpu.h"
#include "core/hostclock.h"

// Answers bus accesses to the flash pack and the receiver registers, with its state in BSX and a
// clock in the four counters here. Pack writes feed a command shifter, and the commands it
// recognises set the flags that later pack reads and writes obey. Reads of $2192 walk a 32-byte
// stream and also drive the clock, so Kq7BSXSetUpReceiver has to fill both first.
int32_t BSXClockHours = 0;
int32_t BSXClockMinutes = 0;
int32_t BSXClockSeconds = 0;
int32_t BSXStreamReads = 0;

namespace
{

constexpr uint8_t kInitialStream[32] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0x0A, 0x0A, 0x0A,
                                        0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The ID answers at the even offsets 0-18 of $FF00.
constexpr uint8_t kPackID[10] = {0x4D, 0x50, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Time passes by stream reads, not by the host: 1000 reads, a little over 31 passes through the 32
// bytes, add one second.
constexpr uint32_t kReadsPerSecond = 1000;

// The pack offset of a bank-$C0 address: in the LoROM layout the upper half shows the lower 32 KiB.
uint32_t PackOffset(uint32_t a)
{
    return BSX.MMC[0x02] == 0 && a >= 0x8000 ? a - 0x8000 : a;
}

void PutClock()
{
    BSX.test2192[10] = static_cast<uint8_t>(BSXClockSeconds);
    BSX.test2192[11] = static_cast<uint8_t>(BSXClockMinutes);
    BSX.test2192[12] = static_cast<uint8_t>(BSXClockHours);
}

void StepClock()
{
    if (++BSXStreamReads >= static_cast<int32_t>(kReadsPerSecond))
    {
        BSXStreamReads = 0;
        BSXClockSeconds++;
    }
    // The carries run from seconds up to hours so that one call settles them all: the thousandth
    // read at 23:59:59 leaves 0:00:00.
    if (BSXClockSeconds >= 60)
    {
        BSXClockSeconds = 0;
        BSXClockMinutes++;
    }
    if (BSXClockMinutes >= 60)
    {
        BSXClockMinutes = 0;
        BSXClockHours++;
    }
    if (BSXClockHours >= 24)
        BSXClockHours = 0;
}

uint8_t& Cell(uint16_t address) { return BSX.PPU[address - 0x2180]; }

} // namespace

void Kq7BSXSetUpReceiver()
{
    BSXStreamReads = 0;
    // Has to come before PutClock, which overwrites bytes 10 to 12.
    std::memcpy(BSX.test2192, kInitialStream, sizeof kInitialStream);
    const HostLocalTime now = Kq7HostLocalTime();
    BSXClockHours = now.hour;
    BSXClockMinutes = now.minute;
    BSXClockSeconds = now.second;
    PutClock();
}

uint8_t Kq7BSXPackRead(uint32_t address)
{
    const uint32_t a = address & 0xFFFF;
    const uint8_t pack = BSXPack[PackOffset(a)];
    if (a == 0x0002 || a == 0x5555)
        return BSX.flash_enable ? 0x80 : pack;
    // Halving the even offset gives the entry: $FF06 reads entry 3, 0x2B. Odd offsets show the
    // pack itself.
    if (a >= 0xFF00 && a <= 0xFF12 && (a & 1) == 0)
        return BSX.read_enable ? kPackID[(a - 0xFF00) / 2] : pack;
    return pack;
}

void Kq7BSXPackWrite(uint8_t byte, uint32_t address)
{
    const uint32_t a = address & 0xFFFF;
    BSX.old_write = BSX.new_write;
    BSX.new_write = address & 0xFFFFFF;
    // A byte is programmed by two writes in a row to one address: the first records the address,
    // the second stores. The test precedes the command switch, so with write_enable set a repeated
    // write to $5555 is data, not a command.
    if (BSX.new_write == BSX.old_write && BSX.write_enable)
    {
        BSXPack[PackOffset(a)] = byte;
        return;
    }
    switch (a)
    {
    case 0x5555:
        BSX.flash_command = BSX.flash_command << 8 | byte;
        switch (BSX.flash_command & 0xFFFFFF)
        {
        case 0xAA5570:
            BSX.write_enable = 0;
            Kq7BSXRemap();
            break;
        case 0xAA55A0:
            // Forgets the command's own write to $5555, so that a data write there straight
            // afterwards is not taken for the second of a pair.
            BSX.old_write = BSX.new_write = 0;
            BSX.flash_enable = 1;
            BSX.write_enable = 1;
            Kq7BSXRemap();
            break;
        case 0xAA55F0:
            BSX.flash_enable = BSX.write_enable = BSX.read_enable = 0;
            break;
        default:
            break;
        }
        break;
    case 0x2AAA:
        BSX.flash_command = BSX.flash_command << 8 | byte;
        break;
    case 0x0000:
        BSX.flash_command = BSX.flash_command << 8 | byte;
        if ((BSX.flash_command & 0xFFFF) == 0x38D0)
        {
            BSX.flash_enable = 1;
            BSX.read_enable = 1;
        }
        break;
    default:
        break;
    }
}

uint8_t Kq7BSXReadPPU(uint16_t address)
{
    switch (address)
    {
    case 0x2188:
    case 0x2189:
    case 0x218A:
    case 0x218C:
    case 0x218E:
    case 0x218F:
    case 0x2190:
    case 0x2194:
    case 0x2196:
    case 0x2197:
    case 0x2199:
        return Cell(address);
    case 0x2192:
    {
        // Taken before the clock steps, so the read that completes a second still returns the old
        // value.
        const uint8_t byte = BSX.test2192[BSX.out_index];
        if (++BSX.out_index >= sizeof BSX.test2192)
            BSX.out_index = 0;
        StepClock();
        PutClock();
        return byte;
    }
    case 0x2193:
        return Cell(address) & 0xF3;
    default:
        return OpenBus;
    }
}

void Kq7BSXWritePPU(uint8_t byte, uint16_t address)
{
    switch (address)
    {
    case 0x2188:
    case 0x2189:
    case 0x218A:
    case 0x218B:
    case 0x218C:
    case 0x218E:
    case 0x2193:
    case 0x2194:
    case 0x2197:
    case 0x2199:
        Cell(address) = byte;
        break;
    case 0x218F:
        // Works from the old $218E and wraps in a byte: with 0x10 there, writing 0x20 gives 0x20 -
        // 0x08 = 0x18, and $218F becomes 0x10.
        Cell(0x218E) = static_cast<uint8_t>(byte - (Cell(0x218E) >> 1));
        Cell(0x218F) = static_cast<uint8_t>(byte >> 1);
        Cell(0x2190) = 0x80;
        break;
    case 0x2191:
        Cell(address) = byte;
        BSX.out_index = 0;
        break;
    case 0x2192:
        Cell(0x2192) = 1;
        Cell(0x2190) = 0x80;
        break;
    default:
        break;
    }
}
