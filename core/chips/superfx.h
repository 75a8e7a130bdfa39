// The Super FX: its GSU processor, the register page at $3000-$32FF that the main CPU sees, the line slices
// that run it, its instruction table and its pixel plotting into the cartridge RAM.
//
// Between slices the register page is the truth; a slice loads the working record `GSU` from it, runs a
// line's budget of instructions and stores the record back.
#pragma once

#include <array>
#include <cstdint>

// The memory set-up, filled by the cartridge loader before the reset.
struct SSuperFX
{
    uint8_t* pvRegisterWindow; // the register page ($3000) inside the register shadow
    uint32_t nRamBanks;        // 64 KiB banks of GSU RAM
    uint8_t* pvRamBase;
    uint32_t nRomBanks; // the image size in 32 KiB units
    uint8_t* pvRomBase;
    uint32_t nLineBudget; // instructions a line at the slow clock
    uint8_t bLineRan;     // a start already ran a slice in the current line
};

extern SSuperFX SuperFX;

using GSUHandler = void (*)();

// The working record. Register cells are 32 bits and never masked on store: readers take the low 16 (or 8)
// bits; only the low 16 reach the page. Flags are kept as values: S = bit 15 of vSign, Z = the low 16 bits of
// vZero are 0, CY = vCarry non-zero, OV = ((vOverflow + 0x8000) mod 2^32) >> 16 non-zero.
struct SGSU
{
    uint32_t avReg[16];
    uint32_t vColorReg;
    uint32_t vPlotOptionReg;
    uint32_t vStatusReg;
    uint32_t vPrgBankReg;
    uint32_t vRomBankReg;
    uint32_t vRamBankReg;
    uint32_t vCacheBaseReg;
    uint32_t vCacheFlags;
    uint32_t vLastRamAdr;
    uint32_t* pvDreg;
    uint32_t* pvSreg;
    uint8_t vRomBuffer;
    uint8_t vPipe;
    uint32_t vPipeAdr;
    uint32_t vSign;
    uint32_t vZero;
    uint32_t vCarry;
    uint32_t vOverflow;
    uint32_t vErrorCode;
    uint32_t vIllegalAddress;
    uint8_t bBreakPoint;
    uint32_t vBreakPoint;
    uint32_t vStepPoint;
    uint8_t* pvRegisterWindow;
    uint32_t nRamBanks;
    uint8_t* pvRamBase;
    uint32_t nRomBanks;
    uint8_t* pvRomBase;
    uint32_t vMode;
    int32_t vPrevMode;
    uint8_t* pvScreenBase;
    uint8_t* apvScreen[32];
    uint32_t x[32];
    uint32_t vScreenHeight;
    uint32_t vScreenRealHeight;
    int32_t vPrevScreenHeight;
    uint32_t vScreenSize;
    GSUHandler pfnPlot;
    GSUHandler pfnReadPixel;
    uint8_t* pvRamBank;
    uint8_t* pvRomBank;
    uint8_t* pvPrgBank;
    uint8_t* apvRamBank[4];
    uint8_t* apvRomBankMap[256];
    uint8_t bCacheActive;
    uint8_t* pvCache;
    uint8_t avCacheBackup[512];
    int32_t vCounter;
    uint32_t vInstCount;
    uint32_t vSCBRDirty;
    uint8_t* pvRecordBase;
    uint32_t nRamMask; // nRamBanks x 64 KiB - 1: plot addresses stay inside the RAM
};

extern SGSU GSU;

// Row r (0 ALT0, 1 ALT1, 2 ALT2, 3 ALT3) of opcode o at r x 256 + o, which is (SFR & 0x300) | o. Filled once;
// the four opcode-4C entries follow the colour mode at every register load.
extern std::array<GSUHandler, 1024> GSUOpTable;
// PLOT for colour modes 0-4, then RPIX for colour modes 0-4.
extern const std::array<GSUHandler, 10> GSUPlotTable;

// Clears the whole record; once per cartridge load.
void Kq7SuperFXInit();
// The chip's reset: line budget, bank maps, a cleared register page.
void Kq7SuperFXReset();
// The main CPU's window on the register page, $3000-$32FF.
void Kq7SuperFXWrite(uint8_t byte, uint16_t address);
uint8_t Kq7SuperFXRead(uint16_t address);
// Page to record and back.
void Kq7SuperFXLoadRegisters();
void Kq7SuperFXStoreRegisters();
// One slice of a line's budget, when GO is set and the GSU has both the ROM and the RAM.
void Kq7SuperFXRunLine();
// The instruction loop: at most count instructions while GO stays set.
void Kq7SuperFXRunInstructions(uint32_t count);
void Kq7SuperFXFlushCache();
// Rebuilds the tile row and column tables when the mode, the height or SCBR changed.
void Kq7SuperFXBuildScreenPointers();

// Snapshots. A block is decoded into a copy of the record whose pvRecordBase points at the copy; it is
// acceptable when the source and destination selections name one of the sixteen cells and the colour mode
// is 0-3. After the restore, the post-load re-derives from the cartridge and the restored registers
// everything the block must not decide: bank counts, bank windows, the cache pointer, the plot routines, and
// it leaves the screen tables to be rebuilt before any plot.
bool Kq7SuperFXSnapshotValid(const SGSU& decoded);
void Kq7SuperFXPostLoad();

// Handlers of the plot unit that the opcode table names.
void GSUPlot2bpp();
void GSUPlot4bpp();
void GSUPlot8bpp();
void GSUPlotOBJ();
void GSURpix2bpp();
void GSURpix4bpp();
void GSURpix8bpp();
void GSURpixOBJ();
void GSUOpCOLOR();
void GSUOpCMODE();
void GSUOpGETC();

// ---- Pieces shared by the handlers ----
namespace gsu
{

constexpr uint32_t kGO = 0x0020;
constexpr uint32_t kALT1 = 0x0100;
constexpr uint32_t kALT2 = 0x0200;
constexpr uint32_t kB = 0x1000;
constexpr uint32_t kIRQ = 0x8000;
constexpr uint32_t kPrefixBits = kALT1 | kALT2 | kB;

inline uint32_t& R(int n) { return GSU.avReg[n]; }
inline uint32_t Lo(uint32_t v) { return v & 0xFFFF; }

inline void RefillRomBuffer() { GSU.vRomBuffer = GSU.pvRomBank[Lo(GSU.avReg[14])]; }

// The common ending's prefix part: ALT1, ALT2 and B cleared, source and destination back to R0.
inline void ClearPrefixes()
{
    GSU.vStatusReg &= ~kPrefixBits;
    GSU.pvDreg = GSU.pvSreg = &GSU.avReg[0];
}

// The whole common ending of a one-byte instruction.
inline void CommonEnd()
{
    ClearPrefixes();
    GSU.avReg[15]++;
}

// Advances R15 and reads the byte there into the pipeline.
inline void NextByte()
{
    GSU.avReg[15]++;
    GSU.vPipe = GSU.pvPrgBank[Lo(GSU.avReg[15])];
}

// Stores a result into cell d after R15 has moved on: a result into R15 is a jump whose delay slot is in
// the pipeline; a result into R14 refills the ROM buffer.
inline void StoreInto(uint32_t* d, uint32_t value)
{
    *d = value;
    if (d == &GSU.avReg[14])
        RefillRomBuffer();
}

// R15 + 1, the result through the destination register, then the prefixes cleared.
inline void StoreResult(uint32_t value)
{
    uint32_t* d = GSU.pvDreg;
    GSU.avReg[15]++;
    StoreInto(d, value);
    ClearPrefixes();
}

} // namespace gsu
