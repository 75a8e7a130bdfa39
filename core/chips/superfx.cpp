// The Super FX host side: the register page, the reset and its bank maps, the transfer between the page and
// the working record, the line slice and the instruction loop.
#include "core/chips/superfx.h"
#include "core/chips/superfx_snapshot.h"

#include <cstring>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/kq7assert.h"

// Runs the GSU in slices and keeps its registers twice: as bytes in the register page that the
// main CPU reads and writes, and as wide cells in the record GSU that the handlers work on. A
// write that turns GO on, or one to the high byte of R15, asks for a slice at once. A slice loads
// the record from the page, runs the line's budget through the opcode table, stores the record
// back and then raises the main CPU's interrupt if the program stopped with one pending. The reset
// and the snapshot post-load share one order: cartridge sizes, then bank maps, then the pointers
// picked from those maps. The memory pointers and sizes in SuperFX have to be filled before either
// of them runs.
SSuperFX SuperFX;
SGSU GSU;

using namespace gsu;

namespace
{

// Register page offsets from $3000.
constexpr uint32_t kPageSize = 0x300;
constexpr uint32_t kR15High = 0x1F;
constexpr uint32_t kSFRLow = 0x30;
constexpr uint32_t kSFRHigh = 0x31;
constexpr uint32_t kPBR = 0x34;
constexpr uint32_t kROMBR = 0x36;
constexpr uint32_t kSCBR = 0x38;
constexpr uint32_t kCLSR = 0x39;
constexpr uint32_t kSCMR = 0x3A;
constexpr uint32_t kVCR = 0x3B;
constexpr uint32_t kRAMBR = 0x3C;
constexpr uint32_t kCBRLow = 0x3E;
constexpr uint32_t kCBRHigh = 0x3F;
constexpr uint32_t kCache = 0x100;

constexpr uint8_t kSCMRGiven = 0x18; // RAN and RON
constexpr uint32_t kCacheSize = 512;
constexpr uint32_t kBankSize = 0x10000;
constexpr uint32_t kDoubledWindows = 0x200000; // the 64 KiB windows of doubled 32 KiB pieces
constexpr uint32_t kMaxRomBanks = 32;

constexpr uint32_t kFlagZ = 0x02, kFlagCY = 0x04, kFlagS = 0x08, kFlagOV = 0x10;

uint8_t* Page() { return SuperFX.pvRegisterWindow; }

// Tests whether v, taken as a signed number, lies outside -0x8000 to 0x7FFF: 0x7FFF gives 0,
// 0x8000 gives 1, and 0xFFFF8000 wraps round to 0. Handlers can thus leave any value beyond that
// range as a set overflow.
bool OverflowSet(uint32_t v) { return ((v + 0x8000u) >> 16) != 0; }

// Points each of the 256 bank numbers at a 64 KiB window, so that a fetch is a plain index by a
// 16-bit address. The ROM count must already be at least 1, because it is used as a modulus.
void BuildBankMaps()
{
    const uint32_t count = GSU.nRomBanks;
    for (uint32_t b = 0; b < 256; b++)
    {
        // Bit 7 of the bank is ignored. With 16 pieces, bank 0x25 is window 37 % 32 = 5 of the
        // doubled area, offset 0x250000, while bank 0x41 is 65 % 16 = 1, offset 0x10000.
        const uint32_t m = b & 0x7F;
        uint32_t offset;
        if (m < 0x40)
            offset = kDoubledWindows + (m % (2 * count)) * kBankSize;
        else
            offset = (count < 2 ? (b & 1) : m % count) * kBankSize;
        GSU.apvRomBankMap[b] = GSU.pvRomBase + offset;
    }
    // Runs after the ROM loop because banks 0x70-0x73 replace ROM entries written there. Fewer
    // than four RAM banks repeat: with two, the fourth entry is bank 1 again.
    for (uint32_t i = 0; i < 4; i++)
    {
        GSU.apvRamBank[i] = GSU.pvRamBase + (i % GSU.nRamBanks) * kBankSize;
        GSU.apvRomBankMap[0x70 + i] = GSU.apvRamBank[i];
    }
}

// Runs a slice now unless one already ran in this line.
void Start()
{
    // A second start in the same line only leaves GO set in the page, where a later slice finds
    // it.
    if (SuperFX.bLineRan)
        return;
    Kq7SuperFXRunLine();
    SuperFX.bLineRan = 1;
}

// The bank counts of the cartridge: at most 32 ROM pieces, at least one; 1, 2 or 4 RAM banks.
void TakeCartridgeSizes()
{
    GSU.nRamBanks = SuperFX.nRamBanks;
    GSU.nRomBanks = SuperFX.nRomBanks;
    // The cap keeps the windows of banks 0x40 and up below kDoubledWindows, since 32 x 64 KiB is
    // exactly 0x200000.
    if (GSU.nRomBanks > kMaxRomBanks)
        GSU.nRomBanks = kMaxRomBanks;
    if (GSU.nRomBanks == 0) // an image under 32 KiB maps like one of 32 KiB
        GSU.nRomBanks = 1;
    // The RAM is the loader's battery-RAM area: one, two or four banks, so that a mask wraps plot addresses.
    KQ7_ASSERT(GSU.nRamBanks == 1 || GSU.nRamBanks == 2 || GSU.nRamBanks == 4);
    // The mask works only for a power of two, hence the assertion: two banks give 0x1FFFF.
    GSU.nRamMask = GSU.nRamBanks * kBankSize - 1;
}

// The byte offset of a register-cell pointer of a record from its start, when it names one of the 16 cells.
bool NamesACell(const SGSU& record, const uint32_t* cell)
{
    // The subtraction is done on unsigned integers, so a pointer below the record wraps to a huge
    // offset and fails the range test. Measuring from the record's start relies on avReg being the
    // first member of SGSU; the last cell is at offset 60.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(cell) - reinterpret_cast<uintptr_t>(record.pvRecordBase);
    return offset <= 15 * sizeof(uint32_t) && offset % sizeof(uint32_t) == 0;
}

} // namespace

// The pointers are null after this, so Kq7SuperFXReset has to run before any slice.
void Kq7SuperFXInit() { std::memset(&GSU, 0, sizeof GSU); }

// Rebuilds the record from SuperFX and the timing values, then loads it from the cleared page, so
// that both copies of the registers agree.
void Kq7SuperFXReset()
{
    const float fps = static_cast<float>(Memory.FramesPerSecond);
    const float lines = static_cast<float>(Timings.V_Max);
    // The frame rate and line count must be set by now, as both are divisors. At 60 frames and 262
    // lines this is 4378500 / 15720 = 278.5, cut to 278.
    SuperFX.nLineBudget = static_cast<uint32_t>(((1.0 / fps) / lines) * 4378500.0);
    SuperFX.bLineRan = 0;
    CPU.IRQExternal = 0;

    std::memset(&GSU, 0, sizeof GSU);
    GSU.pvDreg = GSU.pvSreg = &GSU.avReg[0];
    GSU.pvRecordBase = reinterpret_cast<uint8_t*>(&GSU);

    GSU.pvRegisterWindow = SuperFX.pvRegisterWindow;
    GSU.pvRamBase = SuperFX.pvRamBase;
    GSU.pvRomBase = SuperFX.pvRomBase;
    // No real height or mode is -1, so the first register load sees both as changed.
    GSU.vPrevScreenHeight = -1;
    GSU.vPrevMode = -1;
    TakeCartridgeSizes();

    // This also clears GO, so the chip stays stopped until the main CPU starts it.
    std::memset(Page(), 0, kPageSize);
    // VCR holds the chip's version: 1 on the first chip (chipset 0x13), 4 on the later ones. Programs read it
    // to find the chip, and take 0 for none.
    Page()[kVCR] = Memory.Chipset == 0x13 ? 1 : 4;

    // Has to come before the register load below, which picks the ROM, RAM and program bank
    // pointers out of these maps.
    BuildBankMaps();

    // Opcode 1 is NOP. The first pass of the instruction loop runs it while fetching the byte at
    // R15, so the program's own first opcode is reached with the pipeline filled.
    GSU.vPipe = 1;
    GSU.pvCache = Page() + kCache;
    Kq7SuperFXLoadRegisters();
}

// Stores the byte in the page and acts on those registers that need more than that. Most values
// reach the record only at the next register load.
void Kq7SuperFXWrite(uint8_t byte, uint16_t address)
{
    uint8_t* page = Page();
    const uint32_t offset = (address - 0x3000u) & 0x3FF;
    switch (offset)
    {
    // The high byte of R15 starts the program, so the low byte has to be written first. Byte and
    // GO are put in the page before Start, because the slice reads them from there.
    case kR15High:
        page[offset] = byte;
        page[kSFRLow] |= kGO;
        Start();
        return;
    case kSFRLow:
    {
        const uint8_t old = page[offset];
        page[offset] = byte;
        // Only a change of GO acts; writing it again while it is set neither starts another slice
        // nor drops the cache.
        if ((old ^ byte) & kGO)
        {
            if (byte & kGO)
                Start();
            else
            {
                // The main CPU stopped the GSU: the cache is dropped in the record; the page keeps CBR.
                GSU.vCacheBaseReg = 0;
                GSU.vCacheFlags = 0;
                // The next load brings CBR back from the page, so this flag is what stops
                // Kq7SuperFXRunLine from taking the old 512 bytes as cached.
                GSU.bCacheActive = 0;
            }
        }
        return;
    }
    // Bank numbers keep seven bits; the bank pointers follow at the next register load.
    case kPBR:
    case kROMBR:
        page[offset] = byte & 0x7F;
        return;
    case kSCBR:
        page[offset] = byte;
        // The new base is worked out at the next load; the flag tells the screen table builder
        // that it moved.
        GSU.vSCBRDirty = 1;
        return;
    case kVCR:
        // Writes are dropped so that the version set by the reset survives.
        return;
    case kRAMBR:
        page[offset] = byte;
        // The record follows at once here, while the page keeps the whole byte; the load masks it
        // again.
        GSU.vRamBankReg = byte & 3;
        GSU.pvRamBank = GSU.apvRamBank[byte & 3];
        return;
    default:
        break;
    }
    page[offset] = byte;
    // The last byte of a 16-byte cache line marks the line valid; lines count from $3000, modulo 32.
    if (offset >= kCache && (offset & 0xF) == 0xF)
        GSU.vCacheFlags |= 1u << ((offset >> 4) & 0x1F);
}

// Reading the high status byte acknowledges the interrupt. The caller still gets bit 7 as it was,
// and the next read finds it clear.
uint8_t Kq7SuperFXRead(uint16_t address)
{
    uint8_t* page = Page();
    const uint32_t offset = (address - 0x3000u) & 0x3FF;
    const uint8_t value = page[offset];
    if (offset == kSFRHigh)
    {
        CPU.IRQExternal = 0;
        page[offset] = value & 0x7F;
    }
    return value;
}

// Fills the record from the page and derives what the page does not hold: bank pointers, screen
// geometry and plot routines. The pipeline byte and the source and destination selections are left
// alone, so a program cut off between a prefix and its instruction continues correctly in the next
// slice.
void Kq7SuperFXLoadRegisters()
{
    const uint8_t* page = Page();
    GSU.vErrorCode = 0;
    for (int n = 0; n < 16; n++)
        GSU.avReg[n] = page[2 * n] | page[2 * n + 1] << 8;
    GSU.vStatusReg = page[kSFRLow] | page[kSFRHigh] << 8;
    GSU.vPrgBankReg = page[kPBR];
    GSU.vRomBankReg = page[kROMBR];
    GSU.vRamBankReg = page[kRAMBR] & 3;
    GSU.vCacheBaseReg = page[kCBRLow] | page[kCBRHigh] << 8;

    const uint32_t sfr = GSU.vStatusReg;
    // Each flag bit becomes a value that the handlers' tests read back the same way. Z set becomes
    // 0, and OV set becomes 0x100000, which still leaves 0x10 after adding 0x8000 and shifting by
    // 16.
    GSU.vZero = (sfr & kFlagZ) ? 0 : 1;
    GSU.vSign = (sfr & kFlagS) ? 0x8000 : 0;
    GSU.vOverflow = (sfr & kFlagOV) ? 0x100000 : 0;
    GSU.vCarry = (sfr >> 2) & 1;

    GSU.pvRamBank = GSU.apvRamBank[GSU.vRamBankReg];
    GSU.pvRomBank = GSU.apvRomBankMap[GSU.vRomBankReg];
    GSU.pvPrgBank = GSU.apvRomBankMap[GSU.vPrgBankReg];

    // Screen geometry. The base is taken from the start of the RAM whatever RAMBR says, and pulled back when
    // the screen would run past the RAM's end.
    static constexpr uint32_t kHeights[4] = {128, 160, 192, 256};
    static constexpr uint32_t kTileBytes[4] = {16, 32, 32, 64};
    const uint8_t scmr = page[kSCMR];
    // SCMR bit 5 is the high and bit 2 the low bit of the height index: 0x20 gives index 2, 192
    // lines, and 0x24 gives index 3.
    const uint32_t h = ((scmr >> 5) & 1) * 2 + ((scmr >> 2) & 1);
    GSU.vScreenHeight = GSU.vScreenRealHeight = kHeights[h];
    GSU.vMode = scmr & 3;
    // Rows of tiles x 32 columns x bytes a tile: 192 lines in mode 3 are 24 x 32 x 64 = 0xC000
    // bytes. Height index 3 has a fixed size whatever the mode.
    GSU.vScreenSize = h == 3 ? 0x8000 : (kHeights[h] / 8) * 32 * kTileBytes[GSU.vMode];
    // Comes after the size on purpose of order: bit 4 raises only vScreenHeight, while the size
    // and vScreenRealHeight keep what SCMR selected.
    if (GSU.vPlotOptionReg & 0x10)
        GSU.vScreenHeight = 256;
    const uint32_t ramSize = GSU.nRamBanks * kBankSize;
    uint32_t base = page[kSCBR] * 1024u;
    // SCBR 0x3C is base 0xF000; a 0xC000-byte screen in one 64 KiB bank is pulled back to 0x4000.
    // No screen size exceeds 0xC000, so the subtraction cannot go below zero.
    if (base + GSU.vScreenSize > ramSize)
        base = ramSize - GSU.vScreenSize;
    GSU.pvScreenBase = GSU.pvRamBase + base;

    GSU.pfnPlot = GSUPlotTable[GSU.vMode];
    GSU.pfnReadPixel = GSUPlotTable[GSU.vMode + 5];
    // Rows 0 and 2 of opcode 4C plot, rows 1 and 3 read a pixel. The shared table must match the
    // mode before the first instruction of the slice.
    GSUOpTable[0x04C] = GSUOpTable[0x24C] = GSU.pfnPlot;
    GSUOpTable[0x14C] = GSUOpTable[0x34C] = GSU.pfnReadPixel;
    Kq7SuperFXBuildScreenPointers();
}

// Writes the low 16 bits of each cell to the page and folds the flag values back into status bits,
// in the record as well. SCBR, SCMR and CLSR are not written, since the page copy is the one in
// use.
void Kq7SuperFXStoreRegisters()
{
    uint8_t* page = Page();
    for (int n = 0; n < 16; n++)
    {
        page[2 * n] = static_cast<uint8_t>(GSU.avReg[n]);
        page[2 * n + 1] = static_cast<uint8_t>(GSU.avReg[n] >> 8);
    }
    uint32_t sfr = GSU.vStatusReg & ~(kFlagZ | kFlagCY | kFlagS | kFlagOV);
    // Only the low 16 bits count: a sum of 0x10000 is zero to the program.
    if (Lo(GSU.vZero) == 0)
        sfr |= kFlagZ;
    if (GSU.vCarry)
        sfr |= kFlagCY;
    if (GSU.vSign & 0x8000)
        sfr |= kFlagS;
    if (OverflowSet(GSU.vOverflow))
        sfr |= kFlagOV;
    GSU.vStatusReg = sfr;
    page[kSFRLow] = static_cast<uint8_t>(sfr);
    page[kSFRHigh] = static_cast<uint8_t>(sfr >> 8);
    page[kPBR] = static_cast<uint8_t>(GSU.vPrgBankReg);
    page[kROMBR] = static_cast<uint8_t>(GSU.vRomBankReg);
    page[kRAMBR] = static_cast<uint8_t>(GSU.vRamBankReg);
    page[kCBRLow] = static_cast<uint8_t>(GSU.vCacheBaseReg);
    page[kCBRHigh] = static_cast<uint8_t>(GSU.vCacheBaseReg >> 8);
}

// Without GO, or without both RAN and RON, it returns with the page untouched, so a started
// program waits for its next slice.
void Kq7SuperFXRunLine()
{
    const uint8_t* page = Page();
    if (!(page[kSFRLow] & kGO) || (page[kSCMR] & kSCMRGiven) != kSCMRGiven)
        return;
    // Bit 0 of CLSR doubles the budget, for example from 278 to 556 instructions.
    const uint32_t budget = SuperFX.nLineBudget << (page[kCLSR] & 1);

    Kq7SuperFXLoadRegisters();
    const uint32_t pc = GSU.avReg[15];
    const uint32_t pbr = GSU.vPrgBankReg;
    // A program inside its active 512-byte cache window may run whatever its bank is; with CBR
    // 0x8000 that is 0x8000 to 0x81FF. The bank test below applies only outside it.
    if (GSU.bCacheActive && GSU.vCacheBaseReg <= pc && pc < GSU.vCacheBaseReg + kCacheSize)
    {
        // Cleared first, so that an interrupt bit found after the run was set during this slice.
        GSU.vStatusReg &= ~kIRQ;
        Kq7SuperFXRunInstructions(budget);
    }
    else if ((pbr >= 0x60 && pbr <= 0x6F) || pbr > 0x73)
        GSU.vStatusReg &= ~kGO; // the GSU refuses to run from these banks
    else
    {
        GSU.vStatusReg &= ~kIRQ;
        Kq7SuperFXRunInstructions(budget);
    }
    // Also needed after a refusal, so that the cleared GO reaches the page.
    Kq7SuperFXStoreRegisters();

    // A slice that merely ran out of budget still has GO set and raises nothing.
    if ((GSU.vStatusReg & kIRQ) && !(GSU.vStatusReg & kGO))
        CPU.IRQExternal = 1;
}

void Kq7SuperFXRunInstructions(uint32_t count)
{
    GSU.vCounter = static_cast<int32_t>(count);
    // The main CPU may have changed R14 or ROMBR through the page since the buffer was last
    // filled.
    RefillRomBuffer();
    if (!(GSU.vStatusReg & kGO))
        return;
    // The test comes before the decrement, so a count of 0 runs nothing and leaves the counter at
    // -1.
    while (GSU.vCounter-- != 0)
    {
        // Status bits 8 and 9 are ALT1 and ALT2 and choose the table row: ALT1 with byte 0x9F is
        // entry 0x19F. The handler must be picked before the next line overwrites vPipe.
        const GSUHandler handler = GSUOpTable[(GSU.vStatusReg & 0x300) | GSU.vPipe];
        GSU.vPipe = GSU.pvPrgBank[Lo(GSU.avReg[15])];
        handler();
        if (!(GSU.vStatusReg & kGO))
            return;
    }
}

// Leaves vCacheBaseReg alone; a caller that moves the cache sets the base and the active flag
// afterwards.
void Kq7SuperFXFlushCache()
{
    GSU.vCacheFlags = 0;
    GSU.bCacheActive = 0;
}

// Handlers write through the two selections, and the mode indexes the plot table, so a block with
// other values must be refused before it is used.
bool Kq7SuperFXSnapshotValid(const SGSU& decoded)
{
    return NamesACell(decoded, decoded.pvDreg) && NamesACell(decoded, decoded.pvSreg) && decoded.vMode <= 3;
}

void Kq7SuperFXPostLoad()
{
    KQ7_ASSERT(Kq7SuperFXSnapshotValid(GSU)); // the block was checked before the machine changed
    GSU.pvRecordBase = reinterpret_cast<uint8_t*>(&GSU);
    GSU.pvRegisterWindow = SuperFX.pvRegisterWindow;
    GSU.pvRamBase = SuperFX.pvRamBase;
    GSU.pvRomBase = SuperFX.pvRomBase;
    TakeCartridgeSizes();
    BuildBankMaps();
    // The masks keep the restored numbers inside the tables they index just below.
    GSU.vRamBankReg &= 3;
    GSU.vRomBankReg &= 0x7F;
    GSU.vPrgBankReg &= 0x7F;
    GSU.pvRamBank = GSU.apvRamBank[GSU.vRamBankReg];
    GSU.pvRomBank = GSU.apvRomBankMap[GSU.vRomBankReg];
    GSU.pvPrgBank = GSU.apvRomBankMap[GSU.vPrgBankReg];
    GSU.pvCache = Page() + kCache;
    GSU.pfnPlot = GSUPlotTable[GSU.vMode];
    GSU.pfnReadPixel = GSUPlotTable[GSU.vMode + 5];
    // The screen tables are rebuilt by the next register load, before any plot.
    GSU.vPrevMode = -1;
    GSU.vPrevScreenHeight = -1;
    // Keeps the base and the row pointers inside the RAM until the rebuild gives them their real
    // values.
    GSU.pvScreenBase = GSU.pvRamBase;
    for (uint8_t*& row : GSU.apvScreen)
        row = GSU.pvRamBase;
}

// ---- The snapshot block ----

namespace
{

// Builds the 79 rows at compile time: 43 single ones, 32 screen rows and 4 RAM banks. A new field
// changes that count here and in SnapshotFields_SFX. Pointer rows name the member they are tied
// to. The ROM map, the base pointers and the plot routines have no row, as Kq7SuperFXPostLoad sets
// them.
constexpr auto kSnapshotTable = [] {
    SnapshotTable<79> t;
    t.Array(KQ7_SNAP_ARRAY(SGSU, avReg));
    t.Int(KQ7_SNAP(SGSU, vColorReg));
    t.Int(KQ7_SNAP(SGSU, vPlotOptionReg));
    t.Int(KQ7_SNAP(SGSU, vStatusReg));
    t.Int(KQ7_SNAP(SGSU, vPrgBankReg));
    t.Int(KQ7_SNAP(SGSU, vRomBankReg));
    t.Int(KQ7_SNAP(SGSU, vRamBankReg));
    t.Int(KQ7_SNAP(SGSU, vCacheBaseReg));
    t.Int(KQ7_SNAP(SGSU, vCacheFlags));
    t.Int(KQ7_SNAP(SGSU, vLastRamAdr));
    const int32_t self = static_cast<int32_t>(offsetof(SGSU, pvRecordBase));
    const int32_t ram = static_cast<int32_t>(offsetof(SGSU, pvRamBase));
    const int32_t ramBanks = static_cast<int32_t>(offsetof(SGSU, apvRamBank));
    const int32_t romBanks = static_cast<int32_t>(offsetof(SGSU, apvRomBankMap));
    const int32_t page = static_cast<int32_t>(offsetof(SGSU, pvRegisterWindow));
    t.Pointer(KQ7_SNAP(SGSU, pvDreg), self);
    t.Pointer(KQ7_SNAP(SGSU, pvSreg), self);
    t.Int(KQ7_SNAP(SGSU, vRomBuffer));
    t.Int(KQ7_SNAP(SGSU, vPipe));
    t.Int(KQ7_SNAP(SGSU, vPipeAdr));
    t.Int(KQ7_SNAP(SGSU, vSign));
    t.Int(KQ7_SNAP(SGSU, vZero));
    t.Int(KQ7_SNAP(SGSU, vCarry));
    t.Int(KQ7_SNAP(SGSU, vOverflow));
    t.Int(KQ7_SNAP(SGSU, vErrorCode));
    t.Int(KQ7_SNAP(SGSU, vIllegalAddress));
    t.Int(KQ7_SNAP(SGSU, bBreakPoint));
    t.Int(KQ7_SNAP(SGSU, vBreakPoint));
    t.Int(KQ7_SNAP(SGSU, vStepPoint));
    t.Int(KQ7_SNAP(SGSU, nRamBanks));
    t.Int(KQ7_SNAP(SGSU, nRomBanks));
    t.Int(KQ7_SNAP(SGSU, vMode));
    t.Int(KQ7_SNAP(SGSU, vPrevMode));
    t.Pointer(KQ7_SNAP(SGSU, pvScreenBase), ram);
    for (int i = 0; i < 32; i++)
        t.Pointer(KQ7_SNAP_INDEX(SGSU, apvScreen, i), ram);
    t.Array(KQ7_SNAP_ARRAY(SGSU, x));
    t.Int(KQ7_SNAP(SGSU, vScreenHeight));
    t.Int(KQ7_SNAP(SGSU, vScreenRealHeight));
    t.Int(KQ7_SNAP(SGSU, vPrevScreenHeight));
    t.Int(KQ7_SNAP(SGSU, vScreenSize));
    t.Pointer(KQ7_SNAP(SGSU, pvRamBank), ramBanks);
    t.Pointer(KQ7_SNAP(SGSU, pvRomBank), romBanks);
    t.Pointer(KQ7_SNAP(SGSU, pvPrgBank), romBanks);
    for (int i = 0; i < 4; i++)
        t.Pointer(KQ7_SNAP_INDEX(SGSU, apvRamBank, i), ram);
    t.Int(KQ7_SNAP(SGSU, bCacheActive));
    t.Pointer(KQ7_SNAP(SGSU, pvCache), page);
    t.Array(KQ7_SNAP_ARRAY(SGSU, avCacheBackup));
    t.Int(KQ7_SNAP(SGSU, vCounter));
    t.Int(KQ7_SNAP(SGSU, vInstCount));
    t.Int(KQ7_SNAP(SGSU, vSCBRDirty));
    return t.Done();
}();

} // namespace

const std::array<SnapshotField, 79> SnapshotFields_SFX = kSnapshotTable.rows;

// pvDreg and pvSreg are tied to pvRecordBase, so it has to point at the copy being handled, not at
// GSU.
void Kq7SuperFXSnapshotPrepare(void* record)
{
    static_cast<SGSU*>(record)->pvRecordBase = static_cast<uint8_t*>(record);
}

bool Kq7SuperFXSnapshotCheck(const SnapshotLoad& load) { return Kq7SuperFXSnapshotValid(*load.Get<SGSU>("SFX")); }

void Kq7SuperFXSnapshotPostLoad(const SnapshotLoad&) { Kq7SuperFXPostLoad(); }
