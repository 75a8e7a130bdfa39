// The SA-1's records, reset, run step, interrupt entry and post-load rebuild, its bus over its own block
// maps, the program-counter set-up and the map changes of its bank and window registers.
#include "core/chips/sa1.h"

#include "core/chips/sa1_cpu.h"
#include "core/cpu65816/machine.h"
#include "core/settings.h"

SSA1 SA1;
SRegisters SA1Registers;
uint8_t SA1OpenBus;

namespace
{

constexpr uint32_t kBWRAMMask = CMemory::kBatteryRAMSize - 1;
constexpr uint32_t kMiB = 0x100000;

inline uint32_t SRAMMask() { return Memory.SRAMMask & CMemory::kMaxSRAMMask; }

inline uint32_t BlockOf(uint32_t bank, uint32_t address) { return (bank << 4) | ((address >> 12) & 0xF); }

// Offset of the linear window's byte for an address in $6000-$7FFF.
inline uint32_t WindowIndex(uint32_t address) { return ((address & 0x7FFF) - 0x6000) & 0x1FFF; }

// Where a pixel of a bitmap view lies: BW-RAM byte index, bit shift and value mask. base is the BW-RAM
// offset of the view's first byte; a counts pixels from it; the view wraps at the end of BW-RAM.
struct Pixel
{
    uint32_t index;
    uint32_t shift;
    uint8_t mask;
};

inline Pixel LocatePixel(uint32_t base, uint32_t a, uint32_t viewMask)
{
    if (SA1.VirtualBitmapFormat == 2)
        return {(base + ((a >> 2) & viewMask)) & kBWRAMMask, (a & 3) * 2, 3};
    return {(base + ((a >> 1) & viewMask)) & kBWRAMMask, (a & 1) * 4, 15};
}

// The pixel an address of a bitmap kind shows: banks $60-$6F view the first 64 KiB of BW-RAM, the
// $6000-$7FFF window starts at SA1.BWRAM.
inline Pixel BitmapPixel(uintptr_t kind, uint32_t address)
{
    if (kind == BitmapRAM)
        return LocatePixel(0, address - 0x600000, 0xFFFF);
    const uint32_t base = static_cast<uint32_t>(SA1.BWRAM - Memory.BatteryRAM);
    return LocatePixel(base, (address & 0xFFFF) - 0x6000, 0x1FFF);
}

// The offset in the image of ROM page `page` at `offset` in it; a smaller image repeats as the ROM's address
// lines do.
uint32_t ROMPageOffset(uint32_t page, uint32_t offset, uint32_t piece)
{
    const uint32_t raw = page * kMiB + offset;
    const uint32_t mirrored = Kq7MirrorAddress(Memory.ComputedSize, raw);
    if (Memory.ComputedSize == 0 || mirrored + piece > CMemory::MAX_ROM_SIZE)
        return raw;
    return mirrored;
}

// Steps past a WAI that an interrupt releases.
inline void ReleaseWait()
{
    if (SA1.WaitingForInterrupt)
    {
        SA1.WaitingForInterrupt = 0;
        SA1Registers.PCw++;
    }
}

// The interrupt frame, then the vector from the register pair at vectorRegister; MemSpeed + 22 cycles.
void EnterInterrupt(uint16_t vectorRegister)
{
    SRegisters& r = SA1Registers;
    SA1.Cycles += SA1.MemSpeed + OneCycle;
    const uint8_t p = cpu65816::PackStatus<SA1CPU>();
    if (r.P.W & cpu65816::kFlagE)
    {
        r.S.B.l--;
        Kq7SA1BusWriteWord(r.PCw, r.S.W, WrapPage, 1);
        r.S.B.l--;
        Kq7SA1BusWriteByte(p, r.S.W);
        r.S.B.l--;
    }
    else
    {
        Kq7SA1BusWriteByte(r.PB, r.S.W);
        r.S.W--;
        Kq7SA1BusWriteWord(r.PCw, static_cast<uint16_t>(r.S.W - 1), WrapBank, 1);
        Kq7SA1BusWriteByte(p, static_cast<uint16_t>(r.S.W - 2));
        r.S.W -= 3;
    }
    SA1OpenBus = p;
    r.P.B.l = static_cast<uint8_t>((r.P.B.l & 0xF3) | cpu65816::kFlagI);
    const uint8_t* shadow = Memory.RegisterShadow;
    SA1OpenBus = shadow[vectorRegister + 1];
    SA1.Cycles += 16;
    Kq7SA1SetProgramCounter(static_cast<uint32_t>(shadow[vectorRegister] | shadow[vectorRegister + 1] << 8));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Processor state.

void Kq7SA1SelectOpTable()
{
    static constexpr const OpHandler* kTables[4] = {SA1OpTableM0X0, SA1OpTableM0X1, SA1OpTableM1X0,
                                                    SA1OpTableM1X1};
    static constexpr const uint8_t* kLengths[4] = {OpLengthM0X0, OpLengthM0X1, OpLengthM1X0, OpLengthM1X1};
    if (SA1Registers.P.W & cpu65816::kFlagE)
    {
        SA1.OpTable = SA1OpTableM1X1;
        SA1.OpLengths = OpLengthM1X1;
        return;
    }
    const unsigned widths = (SA1Registers.P.B.l >> 4) & 3; // bit 1 M, bit 0 X
    SA1.OpTable = kTables[widths];
    SA1.OpLengths = kLengths[widths];
}

void Kq7SA1PackStatus() { cpu65816::PackStatus<SA1CPU>(); }

void Kq7SA1Reset()
{
    SA1.Flags = 0;
    SA1.Cycles = SA1.PrevCycles = 0;
    SA1.WaitingForInterrupt = 0;

    uint8_t* r = Memory.RegisterShadow;
    for (uint32_t a = 0x2200; a <= 0x23FF; a++)
        r[a] = 0;
    r[0x2200] = 0x20;
    r[0x2220] = 0;
    r[0x2221] = 1;
    r[0x2222] = 2;
    r[0x2223] = 3;
    r[0x2228] = 0x0F;

    SA1.VCounter = SA1.PrevHCounter = SA1.VTimerIRQPos = SA1.HCounter = 0;
    SA1.in_char_dma = 0;
    SA1.TimerIRQLastState = 0;
    SA1.HTimerIRQPos = 0;
    SA1.variable_bit_pos = 0;
    SA1.overflow = 0;
    SA1.VirtualBitmapFormat = 0;
    SA1.sum = 0;
    SA1.op1 = SA1.op2 = 0;
    SA1.arithmetic_op = 0;

    SRegisters& reg = SA1Registers;
    reg.FullPC = 0;
    reg.D.W = 0;
    reg.DB = 0;
    reg.S.W = 0x01FF;
    reg.X.B.h = 0;
    reg.Y.B.h = 0;
    reg.P.W = 0x0134;

    SA1.ShiftedPB = SA1.ShiftedDB = 0;
    SA1.MemSpeed = SlowOneCycle;
    SA1.MemSpeedx2 = SlowOneCycle * 2;
    SA1.OpTable = SA1OpTableM1X1;
    SA1.OpLengths = OpLengthM1X1;

    Kq7SA1SetProgramCounter(reg.FullPC);
    cpu65816::UnpackStatus<SA1CPU>();
    Kq7SA1SelectOpTable();

    SA1.BWRAM = Memory.BatteryRAM;
    CPU.IRQExternal = 0;
}

void Kq7SA1ResetMaps()
{
    for (uint32_t n = 0; n < 4; n++)
        Kq7SA1MapROMBank(n, static_cast<uint8_t>(n));
    Memory.BWRAM = Memory.BatteryRAM;
    Kq7SA1MapBWRAM(0);
}

void Kq7SA1PostLoad()
{
    const uint8_t* r = Memory.RegisterShadow;
    SRegisters& reg = SA1Registers;

    // The maps first: the fetch pointers below are taken from them. The ROM banks only on an SA-1
    // cartridge, whose map has them (an SA-1 snapshot can be loaded into any game).
    if (Settings.HasSA1)
        for (uint32_t n = 0; n < 4; n++)
            Kq7SA1MapROMBank(n, r[0x2220 + n]);
    Memory.BWRAM = Memory.BatteryRAM + (r[0x2224] & 7) * 0x2000;
    Kq7SA1MapBWRAM(r[0x2225]);
    SA1.VirtualBitmapFormat = (r[0x223F] & 0x80) ? 2 : 4;

    SA1.ShiftedPB = static_cast<uint32_t>(reg.PB) << 16;
    SA1.ShiftedDB = static_cast<uint32_t>(reg.DB) << 16;
    Kq7SA1SetProgramCounter(reg.FullPC);
    cpu65816::UnpackStatus<SA1CPU>();
    Kq7SA1SelectOpTable();

    // The main CPU's program counter was restored before its ROM banks were.
    if (Settings.HasSA1)
        Kq7SetProgramCounter(Registers.FullPC);
}

bool Kq7SA1SnapshotValid(const SSA1& decoded)
{
    const uint8_t format = decoded.VirtualBitmapFormat;
    return decoded.in_char_dma <= 7 && decoded.variable_bit_pos <= 15 && decoded.arithmetic_op <= 3 &&
           (format == 0 || format == 2 || format == 4);
}

void Kq7SA1ConvertVersion6()
{
    const uint8_t* r = Memory.RegisterShadow;
    SA1.Cycles = SA1.PrevCycles = 0;
    SA1.TimerIRQLastState = 0;
    SA1.HCounter = SA1.VCounter = SA1.PrevHCounter = 0;
    SA1.HTimerIRQPos = static_cast<uint16_t>(r[0x2212] | r[0x2213] << 8);
    SA1.VTimerIRQPos = static_cast<uint16_t>(r[0x2214] | r[0x2215] << 8);
    SA1.MemSpeed = SlowOneCycle;
    SA1.MemSpeedx2 = SlowOneCycle * 2;
}

void Kq7SA1EnterIRQ() { EnterInterrupt(0x2207); }

void Kq7SA1EnterNMI() { EnterInterrupt(0x2205); }

// ---------------------------------------------------------------------------------------------------------
// Run step.

void Kq7SA1RunInstructions()
{
    uint8_t* r = Memory.RegisterShadow;
    SRegisters& reg = SA1Registers;

    if ((r[0x2200] & 0x10) && !(r[0x220B] & 0x10))
    {
        r[0x2301] |= 0x10;
        r[0x220B] |= 0x10;
        ReleaseWait();
        Kq7SA1EnterNMI();
    }
    else if (!(reg.P.B.l & cpu65816::kFlagI))
    {
        uint8_t source = 0;
        if ((r[0x220A] & 0x40) && !(r[0x220B] & 0x40))
            source = 0x40; // timer
        else if ((r[0x220A] & 0x20) && !(r[0x220B] & 0x20))
            source = 0x20; // DMA end
        else if ((r[0x2200] & 0x80) && !(r[0x220B] & 0x80))
            source = 0x80; // main-CPU request
        if (source)
        {
            r[0x2301] |= source;
            ReleaseWait();
            Kq7SA1EnterIRQ();
        }
    }

    for (int i = 0; i < 3; i++)
    {
        if (r[0x2200] & 0x60)
            break;
        uint8_t op;
        const OpHandler* table;
        if (SA1.FetchPointer)
        {
            op = *reinterpret_cast<const uint8_t*>(SA1.FetchPointer + reg.PCw);
            SA1OpenBus = op;
            table = SA1.OpTable;
        }
        else
        {
            op = Kq7SA1BusReadByte(reg.FullPC);
            table = SA1OpTableSlow;
        }

        // An instruction that reaches the end of its block runs through the bus.
        if (SA1.OpLengths[op] + (reg.PCw & 0xFFF) < 0x1000)
        {
            reg.PCw++;
            table[op]();
            continue;
        }
        const uint32_t block = reg.FullPC & 0xFFF000;
        Kq7SA1SetProgramCounter(reg.FullPC);
        reg.PCw++;
        SA1OpTableSlow[op]();
        // Left in another block without a control transfer, the fetch pointer is still that of the block
        // the instruction started in: it is taken again for the program counter's own block.
        if (SA1.FetchPointer && (reg.FullPC & 0xFFF000) != block)
            Kq7SA1SetProgramCounter(reg.FullPC);
    }

    Kq7SA1UpdateTimer();
}

// ---------------------------------------------------------------------------------------------------------
// Bus.

uint8_t Kq7SA1ReadBlock(uintptr_t kind, uint32_t address)
{
    switch (kind)
    {
    case PPUArea:
        return Kq7SA1Read(static_cast<uint16_t>(address));
    case LoROMSRAM:
    case RawSRAM:
        return Memory.BatteryRAM[address & 0xFFFF];
    case BWRAMWindow:
        return SA1.BWRAM[WindowIndex(address)];
    case BitmapRAM:
    case BitmapRAM2:
    {
        const Pixel p = BitmapPixel(kind, address);
        return static_cast<uint8_t>((Memory.BatteryRAM[p.index] >> p.shift) & p.mask);
    }
    default:
        return SA1OpenBus;
    }
}

void Kq7SA1WriteBlock(uintptr_t kind, uint8_t byte, uint32_t address)
{
    switch (kind)
    {
    case PPUArea:
        Kq7SA1Write(byte, static_cast<uint16_t>(address));
        return;
    case LoROMSRAM:
    case RawSRAM:
        Memory.BatteryRAM[address & 0xFFFF] = byte;
        return;
    case BWRAMWindow:
        SA1.BWRAM[WindowIndex(address)] = byte;
        return;
    case BitmapRAM:
    case BitmapRAM2:
    {
        const Pixel p = BitmapPixel(kind, address);
        uint8_t& b = Memory.BatteryRAM[p.index];
        b = static_cast<uint8_t>((b & ~(p.mask << p.shift)) | ((byte & p.mask) << p.shift));
        return;
    }
    default:
        return;
    }
}

void Kq7SA1SetProgramCounter(uint32_t address)
{
    address &= 0xFFFFFF;
    SA1Registers.FullPC = address;
    SA1.ShiftedPB = address & 0xFF0000;
    SA1.MemSpeed = Kq7AccessTime(address);
    SA1.MemSpeedx2 = SA1.MemSpeed * 2;

    const uintptr_t entry = SA1.ReadMap[address >> kBlockShift];
    if (Kq7IsHostEntry(entry))
    {
        SA1.FetchPointer = entry;
        return;
    }
    const uintptr_t ram = reinterpret_cast<uintptr_t>(Memory.BatteryRAM);
    const uint32_t offset = address & 0xFFFF;
    const uint32_t m = SRAMMask();
    switch (entry)
    {
    case LoROMSRAM:
        SA1.FetchPointer = (m & 0xFFF) == 0xFFF ? ram + ((Kq7LoROMSRAMFold(address)) & m) - offset : 0;
        return;
    case HiROMSRAM:
        SA1.FetchPointer = (m & 0xFFF) == 0xFFF ? ram + (Kq7HiROMSRAMFold(address) & m) - offset : 0;
        return;
    case RawSRAM:
        SA1.FetchPointer = ram;
        return;
    case BWRAMWindow:
        SA1.FetchPointer = reinterpret_cast<uintptr_t>(SA1.BWRAM) - 0x6000 - (address & 0x8000);
        return;
    default:
        SA1.FetchPointer = 0;
        return;
    }
}

void Kq7SA1MapBWRAM(uint8_t value)
{
    const uintptr_t kind = (value & 0x80) ? BitmapRAM2 : BWRAMWindow;
    for (uint32_t half : {0x00u, 0x80u})
        for (uint32_t bank = half; bank <= half + 0x3F; bank++)
            for (uint32_t a : {0x6000u, 0x7000u})
                SA1.ReadMap[BlockOf(bank, a)] = SA1.WriteMap[BlockOf(bank, a)] = kind;
    if (value & 0x80)
        SA1.BWRAM = Memory.BatteryRAM + (((value & 0x7Fu) * 0x800) & kBWRAMMask);
    else
        SA1.BWRAM = Memory.BatteryRAM + (value & 7u) * 0x2000;
}

void Kq7SA1MapROMBank(uint32_t n, uint8_t value)
{
    n &= 3;
    const uint32_t page = value & 7u;
    const uintptr_t rom = reinterpret_cast<uintptr_t>(Memory.ROMImage);
    for (uint32_t k = 0; k < 16; k++)
    {
        const uintptr_t entry = rom + ROMPageOffset(page, k * 0x10000, 0x10000);
        const uint32_t bank = 0xC0 + 16 * n + k;
        for (uint32_t b = 0; b < 16; b++)
            Memory.ReadMap[(bank << 4) | b] = SA1.ReadMap[(bank << 4) | b] = entry;
    }
    static constexpr uint32_t kLoROMStart[4] = {0x00, 0x20, 0x80, 0xA0};
    for (uint32_t k = 0; k < 32; k++)
    {
        const uintptr_t entry = rom + ROMPageOffset(page, k * 0x8000, 0x8000) - 0x8000;
        const uint32_t bank = kLoROMStart[n] + k;
        for (uint32_t b = 8; b < 16; b++)
            Memory.ReadMap[(bank << 4) | b] = SA1.ReadMap[(bank << 4) | b] = entry;
    }
}
