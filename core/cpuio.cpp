// The CPU-area registers: what each write changes and what each read returns.
#include "core/cpuio.h"

#include "core/controls.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/chips/sdd1.h"
#include "core/settings.h"
#include "core/chips/spc7110.h"

namespace
{

// Counted in the units of CPU.Cycles, from the write that enables NMI.
constexpr int32_t kNMIEnableDelay = 12;
// Kq7UpdateIRQTimerPositions does not carry these dots over into the next line.
constexpr uint16_t kTimerUnreachable = 340; // dot positions from here on never match

inline uint8_t* Shadow() { return Memory.RegisterShadow; }

// True once the beam has reached the gun's position in this frame. A dot counts as four cycles
// here, so a latch at dot 100 has passed on its own line from cycle 400.
bool GunLatchPassed()
{
    if (PPU.GunVLatch == kNoGunLatch)
        return false;
    return PPU.GunVLatch < CPU.V_Counter || (PPU.GunVLatch == CPU.V_Counter && CPU.Cycles >= 4 * PPU.GunHLatch);
}

void LatchCounters(uint16_t dot, uint16_t line)
{
    PPU.HVBeamCounterLatched = 1;
    PPU.VBeamPosLatched = line;
    PPU.HBeamPosLatched = dot;
    // Bit 6 of $213F reports that the counters were latched.
    Shadow()[0x213F] |= 0x40;
}

// The old $4200 value is needed to detect NMI being switched on, so the shadow is stored last.
void WriteNMITIMEN(uint8_t value)
{
    uint8_t* shadow = Shadow();
    PPU.VTimerEnabled = (value >> 5) & 1;
    PPU.HTimerEnabled = (value >> 4) & 1;
    // Dropping the H timer while the V timer stays on raises the transition again if the IRQ line
    // is already active.
    if (!(value & 0x10) && CPU.IRQLine && (value & 0x20))
        CPU.IRQTransition = 1;
    // With both timers off, a pending IRQ is withdrawn as well.
    if (!(value & 0x30))
    {
        CPU.IRQLine = 0;
        CPU.IRQTransition = 0;
    }
    // Enabling NMI late in vertical blank still raises one, provided bit 7 of $4210 has not been
    // cleared by a read. Writing 0x80 over 0x80 raises nothing, since only a change from 0 to 1
    // counts.
    if ((value & 0x80) && !(shadow[0x4200] & 0x80) && CPU.V_Counter >= PPU.ScreenHeight + 1 &&
        (shadow[0x4210] & 0x80))
    {
        CPU.NMILine = 1;
        Timings.NMITriggerPos = CPU.Cycles + kNMIEnableDelay;
    }
    shadow[0x4200] = value;
}

void WriteWRIO(uint8_t value)
{
    uint8_t* shadow = Shadow();
    const bool now = value & 0x80;
    const bool before = shadow[0x4213] & 0x80;
    // A fall of bit 7 latches the beam's present position. A gun latch already passed is then
    // discarded, so it cannot overwrite these counters later.
    if (!now && before)
    {
        LatchCounters(Kq7CurrentDot(), static_cast<uint16_t>(CPU.V_Counter));
        if (GunLatchPassed())
            PPU.GunVLatch = kNoGunLatch;
    }
    else if (GunLatchPassed())
    {
        // The gun's position reaches the counters only while bit 7 is high; either way it is used
        // up.
        if (now)
            LatchCounters(PPU.GunHLatch, PPU.GunVLatch);
        PPU.GunVLatch = kNoGunLatch;
    }
    // $4213 reads back the output and also serves as the previous level for the next write.
    shadow[0x4213] = shadow[0x4201] = value;
}

// The result is ready at once: 1000 / 7 leaves 142 in $4214-$4215 and 6 in $4216-$4217. A zero
// divisor keeps the initial values, quotient 0xFFFF and the dividend as remainder.
void Divide(uint8_t divisor)
{
    uint8_t* shadow = Shadow();
    const uint32_t dividend = shadow[0x4205] << 8 | shadow[0x4204];
    uint32_t quotient = 0xFFFF;
    uint32_t remainder = dividend;
    if (divisor)
    {
        quotient = dividend / divisor;
        remainder = dividend % divisor;
    }
    shadow[0x4214] = static_cast<uint8_t>(quotient);
    shadow[0x4215] = static_cast<uint8_t>(quotient >> 8);
    shadow[0x4216] = static_cast<uint8_t>(remainder);
    shadow[0x4217] = static_cast<uint8_t>(remainder >> 8);
}

// Sets bits of a 9-bit timer position; recomputes the positions when the value changed.
void SetBeamPosition(uint16_t& position, uint16_t value)
{
    value &= 0x1FF;
    if (value == position)
        return;
    position = value;
    Kq7UpdateIRQTimerPositions();
}

// Address bits 4-6 pick the channel and the low four bits the register, so $4325 is register 5 of
// channel 2. Cases that end in break go on to Kq7ForgetHDMASource; those that return leave the
// HDMA source alone.
void WriteChannel(uint8_t value, uint16_t address)
{
    const uint32_t n = (address >> 4) & 7;
    SDMAChannel& c = dma[n];
    switch (address & 0xF)
    {
    case 0x0:
        c.ReverseTransfer = (value >> 7) & 1;
        c.HDMAIndirectAddressing = (value >> 6) & 1;
        c.UnusedBit43x0 = (value >> 5) & 1;
        c.AAddressDecrement = (value >> 4) & 1;
        c.AAddressFixed = (value >> 3) & 1;
        c.TransferMode = value & 7;
        return;
    case 0x1:
        c.BAddress = value;
        return;
    case 0x2:
        c.AAddress = static_cast<uint16_t>((c.AAddress & 0xFF00) | value);
        return;
    case 0x3:
        c.AAddress = static_cast<uint16_t>((c.AAddress & 0x00FF) | value << 8);
        return;
    case 0x4:
        c.ABank = value;
        break;
    case 0x5:
        c.DMACount_Or_HDMAIndirectAddress = static_cast<uint16_t>((c.DMACount_Or_HDMAIndirectAddress & 0xFF00) | value);
        break;
    case 0x6:
        c.DMACount_Or_HDMAIndirectAddress =
            static_cast<uint16_t>((c.DMACount_Or_HDMAIndirectAddress & 0x00FF) | value << 8);
        break;
    case 0x7:
        c.IndirectBank = value;
        break;
    case 0x8:
        c.Address = static_cast<uint16_t>((c.Address & 0xFF00) | value);
        break;
    case 0x9:
        c.Address = static_cast<uint16_t>((c.Address & 0x00FF) | value << 8);
        break;
    case 0xA:
        // LineCount runs from 1 to 128 and never holds 0. 0x85 gives 5 with Repeat 0. When the low
        // seven bits are zero the count is 128 and Repeat follows bit 7 directly, so 0x00 gives
        // Repeat 0 and 0x80 gives Repeat 1.
        if (value & 0x7F)
        {
            c.LineCount = value & 0x7F;
            c.Repeat = (value & 0x80) ? 0 : 1;
        }
        else
        {
            c.LineCount = 128;
            c.Repeat = (value >> 7) & 1;
        }
        return;
    case 0xB:
    case 0xF:
        c.UnknownByte = value;
        return;
    default: // $43xC-$43xE: the shadow only
        Shadow()[address] = value;
        return;
    }
    // The data of the channel's HDMA lies elsewhere now.
    Kq7ForgetHDMASource(n);
}

uint8_t ReadChannel(uint16_t address)
{
    const SDMAChannel& c = dma[(address >> 4) & 7];
    switch (address & 0xF)
    {
    case 0x0:
        return static_cast<uint8_t>(c.ReverseTransfer << 7 | c.HDMAIndirectAddressing << 6 | c.UnusedBit43x0 << 5 |
                                    c.AAddressDecrement << 4 | c.AAddressFixed << 3 | c.TransferMode);
    case 0x1:
        return c.BAddress;
    case 0x2:
        return static_cast<uint8_t>(c.AAddress);
    case 0x3:
        return static_cast<uint8_t>(c.AAddress >> 8);
    case 0x4:
        return c.ABank;
    case 0x5:
        return static_cast<uint8_t>(c.DMACount_Or_HDMAIndirectAddress);
    case 0x6:
        return static_cast<uint8_t>(c.DMACount_Or_HDMAIndirectAddress >> 8);
    case 0x7:
        return c.IndirectBank;
    case 0x8:
        return static_cast<uint8_t>(c.Address);
    case 0x9:
        return static_cast<uint8_t>(c.Address >> 8);
    case 0xA:
        // Undoes the encoding of the write: count 5 with Repeat 0 reads 0x85, and count 128 with
        // Repeat 0 reads 0x00.
        return c.Repeat ? c.LineCount : static_cast<uint8_t>(c.LineCount ^ 0x80);
    case 0xB:
    case 0xF:
        return c.UnknownByte;
    default:
        return OpenBus;
    }
}

} // namespace

uint16_t Kq7CurrentDot()
{
    int32_t h = CPU.Cycles;
    // On a line of full length, dots 322 and 326 last six cycles instead of four. Cycle 1293 is
    // still dot 322 and 1294 starts dot 323. The second test works on the already corrected value,
    // so dot 327 starts at cycle 1312.
    if (Timings.H_Max == Timings.H_Max_Master)
    {
        if (h > 1291)
            h -= 2;
        if (h > 1307)
            h -= 2;
    }
    return static_cast<uint16_t>(h / 4);
}

// Turns the dot and line of the timer registers into the cycle and line at which the IRQ is due.
// It must run again whenever either register changes.
void Kq7UpdateIRQTimerPositions()
{
    int32_t h = Timings.IRQTriggerCycles + 4 * PPU.IRQHBeamPos;
    // The same two long dots as in Kq7CurrentDot: dot 323 starts at 4 * 323 + 2 = 1294.
    if (Timings.H_Max == Timings.H_Max_Master)
    {
        if (PPU.IRQHBeamPos > 322)
            h += 2;
        if (PPU.IRQHBeamPos > 326)
            h += 2;
    }
    PPU.HTimerPosition = static_cast<int16_t>(h);
    PPU.VTimerPosition = static_cast<int16_t>(PPU.IRQVBeamPos);
    if (PPU.HTimerPosition >= Timings.H_Max && PPU.IRQHBeamPos < kTimerUnreachable)
    {
        PPU.HTimerPosition = static_cast<int16_t>(PPU.HTimerPosition - Timings.H_Max);
        const int32_t next = PPU.IRQVBeamPos + 1;
        PPU.VTimerPosition = static_cast<int16_t>(next == Timings.V_Max ? 0 : next);
    }
}

// Registers that reach the end are stored in the shadow there. Those that return early have stored
// their own value or ignore the write.
void Kq7WriteCPUArea(uint8_t value, uint16_t address)
{
    uint8_t* shadow = Shadow();

    if (address < 0x4200)
    {
        if (address == 0x4017)
            return;
        if (address == 0x4016)
            Kq7WriteJoypadStrobe(value & 1);
        shadow[address] = value;
        return;
    }

    if (address >= 0x4300)
    {
        if (address < 0x4380)
        {
            // Channel registers ignore writes while a transfer is running.
            if (!CPU.InDMAorHDMA)
                WriteChannel(value, address);
            return;
        }
        if (address >= 0x4800)
        {
            if (Settings.HasSPC7110)
                Kq7SPC7110Write(value, address);
            else if (Settings.HasSDD1 && address >= 0x4804 && address <= 0x4807)
                Kq7SDD1MapBanks(address - 0x4804u, value & 7u);
        }
        shadow[address] = value;
        return;
    }

    switch (address)
    {
    case 0x4200:
        WriteNMITIMEN(value);
        return;
    case 0x4201:
        WriteWRIO(value);
        return;
    case 0x4203:
    {
        // The product shares $4216-$4217 with the remainder of a division, so whichever ran last
        // is what a read finds. At most 255 * 255 = 65025, it fits both bytes.
        const uint32_t product = uint32_t{shadow[0x4202]} * value;
        shadow[0x4216] = static_cast<uint8_t>(product);
        shadow[0x4217] = static_cast<uint8_t>(product >> 8);
        break;
    }
    case 0x4206:
        Divide(value);
        break;
    case 0x4207:
        // Each half of a timer position keeps the other half: bit 8 stays here, and the low byte
        // stays when $4208 is written.
        SetBeamPosition(PPU.IRQHBeamPos, static_cast<uint16_t>((PPU.IRQHBeamPos & 0x100) | value));
        break;
    case 0x4208:
        SetBeamPosition(PPU.IRQHBeamPos, static_cast<uint16_t>((PPU.IRQHBeamPos & 0xFF) | (value & 1) << 8));
        break;
    case 0x4209:
        SetBeamPosition(PPU.IRQVBeamPos, static_cast<uint16_t>((PPU.IRQVBeamPos & 0x100) | value));
        break;
    case 0x420A:
        SetBeamPosition(PPU.IRQVBeamPos, static_cast<uint16_t>((PPU.IRQVBeamPos & 0xFF) | (value & 1) << 8));
        break;
    case 0x420B:
        if (CPU.InDMAorHDMA)
            return;
        // An empty channel mask costs no synchronisation time.
        if (value)
            CPU.Cycles += Timings.DMACPUSync;
        Kq7RunDMAChannels(value);
        break;
    case 0x420C:
        if (CPU.InDMAorHDMA)
            return;
        // Channels marked in HDMAEnded stay off even if the write names them.
        PPU.HDMA = value & static_cast<uint8_t>(~PPU.HDMAEnded);
        break;
    case 0x420D:
        // The speed is touched only when bit 0 changes.
        if ((value ^ shadow[0x420D]) & 1)
            CPU.FastROMSpeed = (value & 1) ? OneCycle : SlowOneCycle;
        break;
    default:
        // The result registers $4210-$421F cannot be written from here, which protects the shadow
        // values that reads return.
        if (address >= 0x4210 && address <= 0x421F)
            return;
        break;
    }
    shadow[address] = value;
}

uint8_t Kq7ReadCPUArea(uint16_t address)
{
    uint8_t* shadow = Shadow();

    if (address < 0x4200)
    {
        if (address == 0x4016 || address == 0x4017)
            return Kq7ReadJOYSERn(address);
        return OpenBus;
    }

    if (address >= 0x4300)
    {
        // During a transfer the channel registers read as open bus.
        if (address < 0x4380)
            return CPU.InDMAorHDMA ? OpenBus : ReadChannel(address);
        if (address >= 0x4800)
        {
            if (Settings.HasSPC7110)
                return Kq7SPC7110Read(address);
            if (Settings.HasSDD1 && address <= 0x4807)
                return shadow[address];
        }
        return OpenBus;
    }

    switch (address)
    {
    case 0x4210:
    {
        // Noted with what it found, for the main loop's pass over polls of the flag.
        const uint8_t value = static_cast<uint8_t>((shadow[0x4210] & 0x80) | (OpenBus & 0x70) | ConsoleModel.CPU);
        // The record needs the shadow as it was before the read clears bit 7, so it is taken ahead
        // of the next store.
        PolledRead = {value, shadow[0x4210], OpenBus};
        CPU.Flags |= kFlagPolled;
        shadow[0x4210] = ConsoleModel.CPU;
        return value;
    }
    case 0x4211:
    {
        // Reading acknowledges the IRQ: bit 7 reports the line, which is then released, and the
        // other seven bits come from the open bus.
        const uint8_t value = static_cast<uint8_t>((CPU.IRQLine ? 0x80 : 0) | (OpenBus & 0x7F));
        CPU.IRQLine = 0;
        CPU.IRQTransition = 0;
        return value;
    }
    case 0x4212:
    {
        // Bits 1-5 are open bus; bits 7, 6 and 0 are worked out from the beam.
        uint8_t value = OpenBus & 0x3E;
        const int32_t vblank = PPU.ScreenHeight + 1;
        if (CPU.V_Counter >= vblank)
            value |= 0x80;
        // Horizontal blank spans the line boundary, hence the two ranges joined by "or".
        if (CPU.Cycles < Timings.HBlankEnd || CPU.Cycles >= Timings.HBlankStart)
            value |= 0x40;
        // Bit 0 is set for the first three lines of vertical blank.
        if (CPU.V_Counter >= vblank && CPU.V_Counter < vblank + 3)
            value |= 0x01;
        return value;
    }
    default:
        if (address >= 0x4213 && address <= 0x421F)
            return shadow[address];
        return OpenBus;
    }
}
