// The Satellaview: detection of a BIOS or memory-pack image and the BIOS file, the memory controller (sixteen
// registers at $5000 of banks $01-$0E) and the map it builds, the flash pack's command interface in bank $C0
// and the receiver registers $2188-$219F with their playback stream and clock. Its snapshot block is "BSX".
#pragma once

#include <cstdint>

#include "core/snapshot.h"

struct SBSX
{
    uint8_t dirty;          // a register among $01-$06, $09-$0D changed since the last rebuild
    uint8_t dirty2;         // register $07 or $08 changed since the last rebuild
    uint8_t bootup;         // start in the BIOS
    uint8_t flash_enable;   // pack status reads active
    uint8_t write_enable;   // pack writable; pack blocks mapped as RAM
    uint8_t read_enable;    // pack ID bytes readable
    uint32_t flash_command; // command bytes shifted in at $C0:5555, $C0:2AAA and $C0:0000
    uint32_t old_write;     // previous bank-$C0 write address
    uint32_t new_write;     // latest bank-$C0 write address
    uint8_t out_index;      // position in the $2192 stream, 0-31
    uint8_t output[32];     // carried by the snapshot only
    uint8_t PPU[32];        // receiver cells: cell i is register $2180 + i
    uint8_t MMC[16];        // controller registers $00-$0F
    uint8_t prevMMC[16];    // the registers as of the last rebuild
    uint8_t test2192[32];   // the $2192 stream; bytes 10-12 carry the clock
};
extern SBSX BSX;

// Module state, never saved. BSXPack is the pack memory the map shows (null until the first rebuild);
// BSXPackSize (0x200000 or 0x80000) is left by the last full rebuild and survives resets.
extern uint8_t* BSXPack;
extern uint32_t BSXPackSize;
extern uint8_t* BSXPackImage;
extern uint8_t BSXPackHiROM;

// The receiver clock, running from the load on; BSXStreamReads counts $2192 reads towards the next second.
extern int32_t BSXClockHours;
extern int32_t BSXClockMinutes;
extern int32_t BSXClockSeconds;
extern int32_t BSXStreamReads;

// The pack header check on the 32 bytes at $7FC0 or $FFC0 of an image: 1 a pack header, 0 or 2 not.
int Kq7BSXCheckHeader(const uint8_t* header);

// Recognises a Satellaview BIOS or memory-pack image (Settings.HasBSX, IsBSXBIOS, the layout bytes of
// Memory), loads the BIOS file for a pack and sets the receiver up. The map comes from Kq7BSXReset.
void Kq7BSXInit();
// The register defaults and the map; the resets call it before the main CPU's.
void Kq7BSXReset();
// Rebuilds the map from the controller registers: the quick form when only $07/$08 changed.
void Kq7BSXRemap();
// After the "BSX" block is restored: the map of the registers as last applied, the pending ones kept.
void Kq7BSXPostLoad();
// A restored record the receiver can index.
bool Kq7BSXSnapshotValid(const SBSX& record);

// BSXArea blocks: the controller registers in banks $01-$0E, the pack's command interface in bank $C0.
uint8_t Kq7BSXRead(uint32_t address);
void Kq7BSXWrite(uint8_t byte, uint32_t address);
// The fetch base of a BSXArea block: the pack itself, unbiased, so code there reads the pack at the 16-bit
// address.
uintptr_t Kq7BSXGetFetchBase(uint32_t address);

// Bank $C0 while it is a BSXArea bank.
uint8_t Kq7BSXPackRead(uint32_t address);
void Kq7BSXPackWrite(uint8_t byte, uint32_t address);

// The receiver's registers in the PPU area, $2188-$219F.
uint8_t Kq7BSXReadPPU(uint16_t address);
void Kq7BSXWritePPU(uint8_t byte, uint16_t address);
// The initial stream and the clock from the host's local time.
void Kq7BSXSetUpReceiver();

inline constexpr auto SnapshotFields_BSX = []
{
    SnapshotTable<15> t;
    t.Int(KQ7_SNAP(SBSX, dirty));
    t.Int(KQ7_SNAP(SBSX, dirty2));
    t.Int(KQ7_SNAP(SBSX, bootup));
    t.Int(KQ7_SNAP(SBSX, flash_enable));
    t.Int(KQ7_SNAP(SBSX, write_enable));
    t.Int(KQ7_SNAP(SBSX, read_enable));
    t.Int(KQ7_SNAP(SBSX, flash_command));
    t.Int(KQ7_SNAP(SBSX, old_write));
    t.Int(KQ7_SNAP(SBSX, new_write));
    t.Int(KQ7_SNAP(SBSX, out_index));
    t.Array(KQ7_SNAP_ARRAY(SBSX, output));
    t.Array(KQ7_SNAP_ARRAY(SBSX, PPU));
    t.Array(KQ7_SNAP_ARRAY(SBSX, MMC));
    t.Array(KQ7_SNAP_ARRAY(SBSX, prevMMC));
    t.Array(KQ7_SNAP_ARRAY(SBSX, test2192));
    return t.Done();
}();
