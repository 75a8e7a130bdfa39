/*
 * Turns CPU and DMA accesses in the PPU address area into changes of PPU, VideoState and Memory. A
 * write to the B bus goes through a table of per-register writers, which compare the new byte with
 * the register shadow, update the decoded state and then store the byte. Drawing lags behind:
 * handlers that alter what latched lines look like first call RenderPending, then change the state
 * and set the dirty marks. Reads take their undriven bits from the PPU's two open-bus latches. The
 * run functions do the work of many data port writes at once, and the reset functions rebuild
 * decoded state and shadow together.
 */
#include "core/ppu.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/apu/glue.h"
#include "core/chips/bsx.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/cpuio.h"
#include "core/dma.h"
#include "core/cart/memmap.h"
#include "core/chips/sa1.h"
#include "core/settings.h"
#include "core/chips/rtc.h"
#include "core/chips/superfx.h"
#include "core/video/video.h"

SPPU PPU;

namespace
{

// Each entry is v * b / 15 rounded to the nearest whole number, done in integers by doubling and
// adding half the divisor. Brightness 15 leaves v as it is, brightness 0 gives 0, and v = 31 at b
// = 7 gives (434 + 15) / 30 = 14.
constexpr std::array<std::array<uint8_t, 32>, 16> MakeBrightnessTable()
{
    std::array<std::array<uint8_t, 32>, 16> table{};
    for (int b = 0; b < 16; b++)
        for (int v = 0; v < 32; v++)
            table[b][v] = static_cast<uint8_t>((2 * v * b + 15) / 30);
    return table;
}

// VMAIN bits 2-3: count and shift of the VRAM address translation.
constexpr uint16_t kTranslationCount[4] = {0, 32, 64, 128};
// The shift is the base-2 logarithm of the count beside it; VRAMByteAddress relies on the pair
// matching. Entry 0 stands for no translation.
constexpr uint16_t kTranslationShift[4] = {0, 5, 6, 7};
// Steps in VRAM words, indexed by VMAIN bits 0-1; codes 2 and 3 both step by 128.
constexpr uint8_t kVRAMIncrement[4] = {1, 32, 128, 128};

// Indexed by the full bus address, so $2133 is Shadow()[0x2133].
inline uint8_t* Shadow() { return Memory.RegisterShadow; }

// Lines latched earlier are drawn with the state they were latched under.
inline void RenderPending()
{
    // Equal counters mean that no latched line is waiting to be drawn.
    if (VideoState.LineNext != VideoState.LineDone)
        Kq7RenderPendingLines();
}

// Byte address in VideoRAM of the current VRAM word address, translated by VMAIN bits 2-3.
// The data port's VRAM byte address, through the translation of $2115 when remapped.
inline uint32_t VRAMByteAddress(bool remapped)
{
    // Address counts words. With remapped set, FullGraphicCount must be nonzero and Shift and
    // Mask1 must belong to it, as the $2115 handler sets them.
    uint32_t a = PPU.VMA.Address;
    if (remapped)
    {
        const uint32_t mask = PPU.VMA.Mask1;
        // Rotates the low 8, 9 or 10 address bits left by three: the top three of the group move
        // to the bottom and the others move up. With count 32, word $0021 becomes (0x21 >> 5) + (1
        // << 3) = 9. Bits above the mask stay in place.
        a = (a & ~mask) + ((a & mask) >> PPU.VMA.Shift) + ((a & mask & (PPU.VMA.FullGraphicCount - 1u)) << 3);
    }
    // Doubling makes a byte address and drops bit 15 of the word address. The result is even and
    // at most 0xFFFE, so the high byte at +1 still lies inside the 64 KiB.
    return (a << 1) & 0xFFFF;
}

// Takes the translation from the current VMAIN state, for callers that have not worked it out
// already.
inline uint32_t VRAMByteAddress() { return VRAMByteAddress(PPU.VMA.FullGraphicCount != 0); }

inline uint16_t VRAMWord()
{
    // Low byte at the even address, high byte after it.
    const uint32_t d = VRAMByteAddress();
    return static_cast<uint16_t>(Memory.VideoRAM[d] | Memory.VideoRAM[d + 1] << 8);
}

// Packs the brightness-scaled channels with red on top (bits 10-14) and blue at the bottom, the
// reverse of the CGRAM order. The three Palette arrays must be up to date for colour i before the
// call.
inline void SetHostColour(uint8_t i)
{
    VideoState.HostPalette[i] = static_cast<uint16_t>(VideoState.PaletteBlue[i] | VideoState.PaletteRed[i] << 10 |
                                                      VideoState.PaletteGreen[i] << 5);
}

// With priority rotation, the first sprite follows the OAM address.
inline void FollowOAMAddress()
{
    // Without rotation FirstSprite is left alone here; WriteOAMAddressHigh puts it back to 0 when
    // the rotation bit is cleared.
    if (!PPU.OAMPriorityRotation)
        return;
    // OAMAddr counts words and a sprite takes two in the low table, so address 0x14 makes sprite
    // 10 the first.
    const uint32_t target = PPU.OAMAddr >> 1;
    if (PPU.FirstSprite != target)
        VideoState.SpritesDirty = 1;
    PPU.FirstSprite = static_cast<uint8_t>(target & 0x7F);
}

// The light-gun position waiting to be latched lies behind the beam.
inline bool GunBehindBeam()
{
    const int32_t v = PPU.GunVLatch;
    // A dot lasts four master cycles, so on its own line a gun position at dot 100 counts as
    // passed from cycle 400 on.
    return v < CPU.V_Counter || (v == CPU.V_Counter && CPU.Cycles >= 4 * static_cast<int32_t>(PPU.GunHLatch));
}

// The gun position is latched lazily: nothing happens when the beam passes it, and the reads of
// $213C, $213D and $213F call this first to catch up.
void CheckGunLatch()
{
    if (!GunBehindBeam())
        return;
    // The latch works while bit 7 of the $4213 shadow is set. When it is clear the position is
    // still dropped below, without touching the counters.
    if (Shadow()[0x4213] & 0x80)
    {
        PPU.HVBeamCounterLatched = 1;
        PPU.VBeamPosLatched = PPU.GunVLatch;
        PPU.HBeamPosLatched = PPU.GunHLatch;
        // Bit 6 tells the program that counters were latched; reading $213F returns it and then
        // clears it.
        Shadow()[0x213F] |= 0x40;
    }
    // Retires the position, so that one gun position is latched no more than once.
    PPU.GunVLatch = kNoGunLatch;
}

// The latch caused by reading $2137: it takes the beam's position at this moment, under the same
// gate bit as the gun latch.
void LatchCounters()
{
    uint8_t* shadow = Shadow();
    if (shadow[0x4213] & 0x80)
    {
        PPU.HVBeamCounterLatched = 1;
        PPU.VBeamPosLatched = static_cast<uint16_t>(CPU.V_Counter);
        PPU.HBeamPosLatched = Kq7CurrentDot();
        shadow[0x213F] |= 0x40;
    }
    // A gun position that the beam has already passed is older than this latch. Left in place, it
    // would overwrite the newer counters at the next CheckGunLatch.
    if (GunBehindBeam())
        PPU.GunVLatch = kNoGunLatch;
}

// Splits $2100 into brightness (bits 0-3) and forced blanking (bit 7). The OAM reload at the end
// stands outside the change test and looks at the old byte alone, so a repeated write of the same
// value can trigger it too.
void WriteINIDISP(uint8_t byte, uint8_t old)
{
    if (byte != old)
    {
        // Must run before Brightness and ForcedBlanking change, or lines latched under the old
        // values would be drawn with the new ones.
        RenderPending();
        if ((byte & 0x0F) != PPU.Brightness)
        {
            PPU.Brightness = byte & 0x0F;
            VideoState.PaletteDirty = VideoState.DirectColourStale = 1;
            // Reads PPU.Brightness, so it has to follow the assignment above; it also moves
            // BrightnessRow, which later colour writes use.
            Kq7RebuildScreenColours();
            if (PPU.Brightness > VideoState.PeakBrightness)
                VideoState.PeakBrightness = PPU.Brightness;
        }
        if ((byte ^ old) & 0x80)
        {
            VideoState.PaletteDirty = 1;
            PPU.ForcedBlanking = (byte >> 7) & 1;
        }
    }
    // Leaving forced blanking on the first line of V-blank still reloads the OAM address.
    if ((old & 0x80) && CPU.V_Counter == PPU.ScreenHeight + 1)
        Kq7ReloadOAMAddress();
}

void WriteOAMAddressLow(uint8_t byte)
{
    // The ninth address bit comes from the last byte written to $2103, kept in the shadow.
    PPU.OAMAddr = static_cast<uint16_t>(byte | (Shadow()[0x2103] & 1) << 8);
    // Bit 0 picks the half of the word and is clear in 2, so the next data byte counts as the
    // first of a pair.
    PPU.OAMFlip = 2;
    PPU.OAMReadFlip = 0;
    // Kq7ReloadOAMAddress goes back to this value, however far data accesses have moved OAMAddr
    // since.
    PPU.SavedOAMAddr = PPU.OAMAddr;
    FollowOAMAddress();
}

void WriteOAMAddressHigh(uint8_t byte)
{
    PPU.OAMAddr = static_cast<uint16_t>(Shadow()[0x2102] | (byte & 1) << 8);
    PPU.OAMPriorityRotation = (byte >> 7) & 1;
    // Unlike FollowOAMAddress, this also handles the rotation being switched off: the first sprite
    // then returns to 0.
    const uint32_t first = PPU.OAMPriorityRotation ? PPU.OAMAddr >> 1 : 0;
    if (PPU.FirstSprite != first)
        VideoState.SpritesDirty = 1;
    PPU.FirstSprite = static_cast<uint8_t>(first & 0x7F);
    PPU.OAMFlip = PPU.OAMReadFlip = 0;
    PPU.SavedOAMAddr = PPU.OAMAddr;
}

// $2104: high-table bytes one at a time, low-table bytes in pairs.
[[gnu::always_inline]] inline void WriteOAMData(uint8_t byte)
{
    if (PPU.OAMAddr & 0x100)
    {
        // Bit 9 selects the high table and the mask keeps four word-address bits, so its 32 bytes
        // repeat every 16 words. Address 0x105 with the flip set gives 0x20A | 1 = 0x20B.
        const uint32_t i = (PPU.OAMFlip & 1) | ((PPU.OAMAddr << 1) & 0x21E);
        if (PPU.OAMData[i] != byte)
        {
            RenderPending();
            VideoState.SpritesDirty = 1;
            PPU.OAMData[i] = byte;
            // One high-table byte carries two bits for each of four sprites; byte 0x20B belongs to
            // sprites 44 to 47.
            SPPUOBJ* obj = &PPU.OBJ[4 * (i & 0x1F)];
            for (int j = 0; j < 4; j++)
            {
                // Bit 2j is the ninth bit of the horizontal position, spread over the upper byte
                // to make the value signed. A low byte of 0xF0 with the bit set becomes 0xFFF0,
                // which is -16.
                const uint16_t high = (byte >> (2 * j)) & 1 ? 0xFF00 : 0x0000;
                obj[j].HPos = static_cast<int16_t>((obj[j].HPos & 0xFF) | high);
                obj[j].Size = byte & (2 << (2 * j));
            }
        }
        // Here the flip merely chooses the even or odd byte, as each byte has already been stored.
        // The address moves on after the odd one.
        PPU.OAMFlip ^= 1;
        if (PPU.OAMFlip & 1)
        {
            if (PPU.OAMPriorityRotation && (PPU.OAMAddr & 1))
                VideoState.SpritesDirty = 1;
        }
        else
        {
            PPU.OAMAddr = (PPU.OAMAddr + 1) & 0x1FF;
            FollowOAMAddress();
        }
        return;
    }

    if (!(PPU.OAMFlip & 1))
    {
        // The first byte of a pair waits in the write register. OAM itself is untouched until the
        // second byte arrives, so no pending lines need drawing yet.
        PPU.OAMWriteRegister = static_cast<uint16_t>((PPU.OAMWriteRegister & 0xFF00) | byte);
        PPU.OAMFlip |= 1;
        if (PPU.OAMPriorityRotation && (PPU.OAMAddr & 1))
            VideoState.SpritesDirty = 1;
        return;
    }

    PPU.OAMWriteRegister = static_cast<uint16_t>((PPU.OAMWriteRegister & 0x00FF) | byte << 8);
    const uint32_t address = PPU.OAMAddr & 0xFF;
    const uint8_t first = static_cast<uint8_t>(PPU.OAMWriteRegister);
    uint8_t* pair = &PPU.OAMData[2 * address];
    // Programs often send the whole sprite table again unchanged; equal pairs skip the drawing,
    // the decoding and the dirty mark.
    if (pair[0] != first || pair[1] != byte)
    {
        RenderPending();
        pair[0] = first;
        pair[1] = byte;
        VideoState.SpritesDirty = 1;
        // Two low-table words describe a sprite: the even one holds its position, the odd one its
        // tile and attributes. The decoded copy in OBJ must follow every change of OAMData.
        SPPUOBJ& obj = PPU.OBJ[address >> 1];
        if (address & 1)
        {
            // Nine bits: the first byte and bit 0 of the second.
            obj.Name = PPU.OAMWriteRegister & 0x1FF;
            obj.Palette = (byte >> 1) & 7;
            obj.Priority = (byte >> 4) & 3;
            obj.HFlip = (byte >> 6) & 1;
            obj.VFlip = (byte >> 7) & 1;
        }
        else
        {
            // Keeps the upper byte, which the high table supplies through its own writes.
            obj.HPos = static_cast<int16_t>((obj.HPos & 0xFF00) | first);
            obj.VPos = byte;
        }
    }
    PPU.OAMFlip &= ~1;
    // The address is below 0x100 in this branch, so no wrap is needed: after 0xFF it becomes 0x100
    // and the next byte goes to the high table.
    PPU.OAMAddr++;
    FollowOAMAddress();
}

// Colour i takes a new low byte (high false) or high byte: the lines latched so far are drawn first, then
// the host value is refreshed. Out of line, so that a write that changes nothing saves no registers.
[[gnu::noinline]] void ChangeColour(uint8_t i, uint8_t byte, bool high)
{
    uint16_t& colour = PPU.CGDATA[i];
    // Must point at a row already, which Kq7RebuildScreenColours sees to; the reset clears it for
    // a moment and then calls that function.
    const uint8_t* row = VideoState.BrightnessRow;
    RenderPending();
    if (!high)
    {
        // The low byte holds red and the lower three bits of green, so blue keeps its host value.
        colour = static_cast<uint16_t>((colour & 0x7F00) | byte);
        VideoState.PaletteDirty = 1;
        VideoState.PaletteRed[i] = row[byte & 0x1F];
        VideoState.PaletteGreen[i] = row[(colour >> 5) & 0x1F];
    }
    else
    {
        // Bit 15 is not kept. The high byte holds blue and the upper two bits of green, so green
        // has to be worked out again from the joined colour.
        colour = static_cast<uint16_t>((colour & 0x00FF) | (byte & 0x7F) << 8);
        VideoState.PaletteDirty = 1;
        VideoState.PaletteBlue[i] = row[(byte >> 2) & 0x1F];
        VideoState.PaletteGreen[i] = row[(colour >> 5) & 0x1F];
    }
    SetHostColour(i);
}

// $2122: low byte, then high byte; each refreshes the colour's host value when it changes.
[[gnu::always_inline]] inline void WriteCGRAM(uint8_t byte)
{
    const uint8_t i = PPU.CGADD;
    // Serves for the comparison alone; ChangeColour reads the entry again after drawing the
    // pending lines.
    const uint16_t colour = PPU.CGDATA[i];
    if (PPU.CGFLIP == 0)
    {
        if (byte != (colour & 0xFF))
            ChangeColour(i, byte, false);
    }
    else
    {
        // Bit 7 of the byte is ignored, because the stored colour has 15 bits; a write that
        // differs in that bit alone changes nothing.
        if ((byte & 0x7F) != (colour >> 8))
            ChangeColour(i, byte, true);
        PPU.CGADD++;
    }
    PPU.CGFLIP ^= 1;
}

// $2123-$2125: two layers a register, four bits each.
void WriteWindowMask(uint8_t byte, int layer)
{
    // Each layer's four bits are invert and enable for window 1, then the same for window 2. The
    // invert bits are stored negated as Inside: nibble 0x2 enables window 1 and applies it inside
    // its edges, 0x3 applies it outside.
    for (int j = 0; j < 2; j++, layer++)
    {
        const uint8_t bits = static_cast<uint8_t>(byte >> (4 * j));
        PPU.ClipWindow1Inside[layer] = !(bits & 1);
        PPU.ClipWindow1Enable[layer] = (bits >> 1) & 1;
        PPU.ClipWindow2Inside[layer] = !(bits & 4);
        PPU.ClipWindow2Enable[layer] = (bits >> 3) & 1;
    }
}

void WriteSETINI(uint8_t byte, uint8_t old)
{
    const uint8_t changed = byte ^ old;
    if (changed & 0x08)
    {
        RenderPending();
        VideoState.PseudoHiresOn = byte & 0x08;
    }
    if (byte & 0x04)
    {
        PPU.ScreenHeight = 239;
        // TallPixels means that each line takes two rows of the frame, hence 478 for 239 lines.
        VideoState.FrameHeight = VideoState.TallPixels ? 478 : 239;
    }
    else
        PPU.ScreenHeight = 224;
    if (changed & 0x03)
    {
        RenderPending();
        // Bit 1 changes how sprites are interlaced, so the prepared sprite data is stale; bit 0
        // alone does not mark it.
        if (changed & 0x02)
            VideoState.SpritesDirty = 1;
        VideoState.InterlaceOn = byte & 0x01;
        VideoState.InterlaceSprites = byte & 0x02;
    }
}

inline int16_t Mode7Value(uint8_t byte)
{
    // The new byte becomes the upper half and the previous Mode 7 byte the lower: 0x34 followed by
    // 0x12 gives 0x1234. The latch is shared by the matrix, the centre and the $210D and $210E
    // scrolls, so writes to different registers interleave.
    const int16_t value = static_cast<int16_t>(byte << 8 | PPU.M7byte);
    PPU.M7byte = byte;
    return value;
}

inline uint16_t HorizontalScroll(uint8_t byte, uint16_t old)
{
    // The upper byte is new, bits 3-7 come from the previous scroll byte, and bits 0-2 from the
    // old offset's upper byte. From zero, writing 0x35 gives 0x3500, and then writing 0x01 gives
    // 0x0100 | 0x30 | 5 = 0x0135.
    return static_cast<uint16_t>(byte << 8 | (PPU.BGnxOFSbyte & 0xF8) | ((old >> 8) & 7));
}

// $211B-$2120: the matrix and the centre.
inline void WriteMode7Matrix(uint8_t byte, uint16_t address)
{
    const int16_t value = Mode7Value(byte);
    switch (address)
    {
    case 0x211B:
        PPU.MatrixA = value;
        // The product is not computed now; the next read of $2134-$2136 does it, so loading a
        // matrix costs no multiplications.
        PPU.Need16x8Mulitply = 1;
        break;
    case 0x211C:
        PPU.MatrixB = value;
        PPU.Need16x8Mulitply = 1;
        break;
    case 0x211D:
        PPU.MatrixC = value;
        break;
    case 0x211E:
        PPU.MatrixD = value;
        break;
    case 0x211F:
        PPU.CentreX = value;
        break;
    default:
        PPU.CentreY = value;
        break;
    }
}

// $2100-$2133 and $2180-$2183, before the shadow store; old is the shadow byte.
[[gnu::always_inline]] inline void WriteRegister(uint8_t byte, uint16_t address, uint8_t old)
{
    // Registers that just hold settings skip their work when the byte repeats. Address, data and
    // two-write registers must act on each write, because they step an address or move a latch
    // even when the byte is the same.
    const bool changed = byte != old;
    switch (address)
    {
    case 0x2100:
        WriteINIDISP(byte, old);
        break;
    case 0x2101:
        if (changed)
        {
            RenderPending();
            // Bits 0-1 give the name base and bits 3-4 the gap to the second table: byte 0x0A
            // gives base 0x8000 and select 0x2000.
            PPU.OBJNameBase = static_cast<uint16_t>(byte << 14);
            PPU.OBJNameSelect = static_cast<uint16_t>((byte << 10) & 0x6000);
            PPU.OBJSizeSelect = byte >> 5;
            VideoState.SpritesDirty = 1;
        }
        break;
    case 0x2102:
        WriteOAMAddressLow(byte);
        break;
    case 0x2103:
        WriteOAMAddressHigh(byte);
        break;
    case 0x2104:
        WriteOAMData(byte);
        break;
    case 0x2105:
        if (changed)
        {
            RenderPending();
            for (int n = 0; n < 4; n++)
                PPU.BG[n].BGSize = (byte >> (4 + n)) & 1;
            PPU.BGMode = byte & 7;
            // Bit 3 counts in mode 1 alone, so the low four bits must equal 9.
            PPU.BG3Priority = (byte & 0x0F) == 9;
            VideoState.InterlaceOn = Shadow()[0x2133] & 1;
        }
        break;
    case 0x2106:
        if (changed)
        {
            RenderPending();
            PPU.MosaicStart = (CPU.V_Counter & 0xFF) > PPU.ScreenHeight ? 0 : static_cast<uint8_t>(CPU.V_Counter);
            // The upper four bits hold the block size less one, giving sizes 1 to 16.
            PPU.Mosaic = static_cast<uint8_t>((byte >> 4) + 1);
            for (int n = 0; n < 4; n++)
                PPU.BGMosaic[n] = byte & (1 << n);
        }
        break;
    case 0x2107:
    case 0x2108:
    case 0x2109:
    case 0x210A:
        if (changed)
        {
            RenderPending();
            SPPUBG& bg = PPU.BG[address - 0x2107];
            bg.SCSize = byte & 3;
            // Bits 2-6 count units of 1,024 words: byte 0x7C gives 31 << 10 = 0x7C00.
            bg.SCBase = static_cast<uint16_t>(((byte >> 2) & 0x1F) << 10);
        }
        break;
    case 0x210B:
    case 0x210C:
        if (changed)
        {
            RenderPending();
            // Each register serves two layers, the lower four bits for the even index: $210C sets
            // BG[2] and BG[3].
            const int n = 2 * (address - 0x210B);
            PPU.BG[n].NameBase = static_cast<uint16_t>((byte & 7) << 12);
            PPU.BG[n + 1].NameBase = static_cast<uint16_t>(((byte >> 4) & 7) << 12);
        }
        break;
    case 0x210D:
        // The byte feeds two separate latches, one for the normal offset and one for Mode 7.
        // HorizontalScroll uses the previous BGnxOFSbyte, so that latch must be replaced last.
        PPU.BG[0].HOffset = HorizontalScroll(byte, PPU.BG[0].HOffset);
        PPU.M7HOFS = Mode7Value(byte);
        PPU.BGnxOFSbyte = byte;
        break;
    case 0x210E:
        PPU.BG[0].VOffset = static_cast<uint16_t>(byte << 8 | PPU.BGnxOFSbyte);
        PPU.M7VOFS = Mode7Value(byte);
        PPU.BGnxOFSbyte = byte;
        break;
    case 0x210F:
    case 0x2111:
    case 0x2113:
    {
        // The registers alternate between horizontal and vertical, so halving the distance gives
        // the layer: $2111 is BG[2].
        SPPUBG& bg = PPU.BG[(address - 0x210D) >> 1];
        bg.HOffset = HorizontalScroll(byte, bg.HOffset);
        PPU.BGnxOFSbyte = byte;
        break;
    }
    case 0x2110:
    case 0x2112:
    case 0x2114:
        PPU.BG[(address - 0x210E) >> 1].VOffset = static_cast<uint16_t>(byte << 8 | PPU.BGnxOFSbyte);
        PPU.BGnxOFSbyte = byte;
        break;
    case 0x2115:
    {
        PPU.VMA.High = (byte >> 7) & 1;
        PPU.VMA.Increment = kVRAMIncrement[byte & 3];
        const int m = (byte >> 2) & 3;
        PPU.VMA.FullGraphicCount = kTranslationCount[m];
        // Without translation Shift and Mask1 keep their old values; a FullGraphicCount of 0 keeps
        // VRAMByteAddress from using them.
        if (m)
        {
            PPU.VMA.Shift = kTranslationShift[m];
            // The mask spans the rotated bits: 32 * 8 - 1 = 255 for the shortest translation.
            PPU.VMA.Mask1 = static_cast<uint16_t>(kTranslationCount[m] * 8 - 1);
        }
        break;
    }
    case 0x2116:
        PPU.VMA.Address = static_cast<uint16_t>((PPU.VMA.Address & 0xFF00) | byte);
        // Setting either half of the address loads the read buffer, so the first read of $2139 or
        // $213A returns the word at the new address.
        VideoState.VramPrefetch = VRAMWord();
        break;
    case 0x2117:
        PPU.VMA.Address = static_cast<uint16_t>((PPU.VMA.Address & 0x00FF) | byte << 8);
        VideoState.VramPrefetch = VRAMWord();
        break;
    case 0x2118:
        Kq7WriteVRAMData(byte, false, PPU.VMA.FullGraphicCount != 0);
        break;
    case 0x2119:
        Kq7WriteVRAMData(byte, true, PPU.VMA.FullGraphicCount != 0);
        break;
    case 0x211A:
        if (changed)
        {
            RenderPending();
            const uint8_t repeat = byte >> 6;
            // Code 1 behaves as code 0, so later code has to deal with 0, 2 and 3.
            PPU.Mode7Repeat = repeat == 1 ? 0 : repeat;
            PPU.Mode7VFlip = (byte >> 1) & 1;
            PPU.Mode7HFlip = byte & 1;
        }
        break;
    case 0x211B:
    case 0x211C:
    case 0x211D:
    case 0x211E:
    case 0x211F:
    case 0x2120:
        WriteMode7Matrix(byte, address);
        break;
    case 0x2121:
        PPU.CGADD = byte;
        // A new colour address restarts both byte pairs, for writes and for reads, at the low
        // byte.
        PPU.CGFLIP = PPU.CGFLIPRead = 0;
        break;
    case 0x2122:
        WriteCGRAM(byte);
        break;
    case 0x2123:
    case 0x2124:
    case 0x2125:
        if (changed)
        {
            RenderPending();
            // The first layer index is 0, 2 or 4; indices 4 and 5 are the two windows' targets
            // beyond the four backgrounds.
            WriteWindowMask(byte, 2 * (address - 0x2123));
            PPU.RecomputeClipWindows = 1;
        }
        break;
    case 0x2126:
    case 0x2127:
    case 0x2128:
    case 0x2129:
        if (changed)
        {
            RenderPending();
            uint8_t* edges[4] = {&PPU.Window1Left, &PPU.Window1Right, &PPU.Window2Left, &PPU.Window2Right};
            *edges[address - 0x2126] = byte;
            // The clip spans are derived from the edges, masks and logic together, so a change of
            // any of them asks for a rebuild instead of doing it here.
            PPU.RecomputeClipWindows = 1;
        }
        break;
    case 0x212A:
        if (changed)
        {
            RenderPending();
            for (int n = 0; n < 4; n++)
                PPU.ClipWindowOverlapLogic[n] = (byte >> (2 * n)) & 3;
            PPU.RecomputeClipWindows = 1;
        }
        break;
    case 0x212B:
        if (changed)
        {
            RenderPending();
            PPU.ClipWindowOverlapLogic[4] = byte & 3;
            PPU.ClipWindowOverlapLogic[5] = (byte >> 2) & 3;
            PPU.RecomputeClipWindows = 1;
        }
        break;
    case 0x212C:
    case 0x212D:
    case 0x212E:
    case 0x212F:
    case 0x2130:
        if (changed)
        {
            // Nothing is decoded for these registers: the byte reaches the shadow after this
            // function returns. Pending lines must therefore be drawn now, while the shadow still
            // holds the old value.
            RenderPending();
            PPU.RecomputeClipWindows = 1;
        }
        break;
    case 0x2131:
        if (changed)
            RenderPending();
        break;
    case 0x2132:
        if (changed)
        {
            // Bits 5-7 choose which channels take the five-bit level: 0x3F sets red alone to 31,
            // 0xE0 clears all three. Skipping a repeated byte loses nothing, since it would set
            // the same channels to the same level.
            RenderPending();
            if (byte & 0x80)
                PPU.FixedColourBlue = byte & 0x1F;
            if (byte & 0x40)
                PPU.FixedColourGreen = byte & 0x1F;
            if (byte & 0x20)
                PPU.FixedColourRed = byte & 0x1F;
        }
        break;
    case 0x2133:
        if (changed)
            WriteSETINI(byte, old);
        break;
    case 0x2180:
        // During a transfer that involves work RAM itself, this port and its address registers
        // ignore writes, and a read of the port gives the open bus.
        if (!CPU.InWRAMDMAorHDMA)
        {
            Memory.WorkRAM[PPU.WRAM & 0x1FFFF] = byte;
            // The port address has 17 bits and wraps from the end of the 128 KiB to the start.
            PPU.WRAM = (PPU.WRAM + 1) & 0x1FFFF;
        }
        break;
    case 0x2181:
        if (!CPU.InWRAMDMAorHDMA)
            PPU.WRAM = (PPU.WRAM & 0x1FF00) | byte;
        break;
    case 0x2182:
        if (!CPU.InWRAMDMAorHDMA)
            PPU.WRAM = (PPU.WRAM & 0x100FF) | byte << 8;
        break;
    case 0x2183:
        if (!CPU.InWRAMDMAorHDMA)
            PPU.WRAM = (PPU.WRAM & 0x0FFFF) | (byte & 1u) << 16;
        break;
    default:
        break;
    }
}

// The chip windows above $2183; the first chip whose window holds the address takes the write.
void WriteChipWindow(uint8_t byte, uint16_t address)
{
    // Super FX and SA-1 writes return before the shadow store at the end; BS-X and S-RTC writes,
    // and those that no chip takes, are also kept in the shadow.
    if (Settings.HasSuperFX && address >= 0x3000 && address <= 0x32FF)
    {
        Kq7SuperFXWrite(byte, address);
        return;
    }
    if (Settings.HasSA1 && address >= 0x2200 && address <= 0x23FF)
    {
        Kq7SA1Write(byte, address);
        return;
    }
    if (Settings.HasBSX && address >= 0x2188 && address <= 0x219F)
        Kq7BSXWritePPU(byte, address);
    else if (Settings.HasSRTC && address == 0x2801)
        Kq7SRTCWrite(byte, 0x2801);
    Shadow()[address] = byte;
}

uint8_t ReadChipWindow(uint16_t address)
{
    if (Settings.HasSuperFX && address >= 0x3000 && address <= 0x32FF)
        return Kq7SuperFXRead(address);
    // Comes after the Super FX test and has no upper bound, so the order of these tests decides
    // which chip answers.
    if (Settings.HasSA1 && address >= 0x2200)
        return Kq7SA1Read(address);
    if (Settings.HasBSX && address >= 0x2188 && address <= 0x219F)
        return Kq7BSXReadPPU(address);
    if (Settings.HasSRTC && address == 0x2800)
        return Kq7SRTCRead(0x2800);
    if (ConsoleModel.PPU1 == 2 && address == 0x21C2)
        return 0x20;
    if (ConsoleModel.PPU1 == 2 && address == 0x21C3)
        return 0x00;
    return OpenBus;
}

// $2139 and $213A: the prefetched word, reloaded and stepped after the byte VMAIN bit 7 names.
uint8_t ReadVRAMData(bool high)
{
    // The value comes from the buffer filled earlier, not from VRAM as it is now.
    const uint8_t value = static_cast<uint8_t>(high ? VideoState.VramPrefetch >> 8 : VideoState.VramPrefetch);
    if (PPU.VMA.High == (high ? 1 : 0))
    {
        // The buffer is reloaded before the address steps. After the address is set to A,
        // successive word reads therefore return A, A again, then A + 1 (with a step of 1), which
        // is why programs discard the first read.
        VideoState.VramPrefetch = VRAMWord();
        PPU.VMA.Address = static_cast<uint16_t>(PPU.VMA.Address + PPU.VMA.Increment);
    }
    PPU.OpenBus1 = value;
    return value;
}

uint8_t ReadOAMData()
{
    // Uses the same flip as the data writes, so a read between the two bytes of a pair changes
    // which half the next write fills.
    const uint32_t flip = PPU.OAMFlip & 1;
    const bool highTable = PPU.OAMAddr & 0x100;
    const uint8_t value = highTable ? PPU.OAMData[((PPU.OAMAddr << 1) & 0x21E) + flip]
                                    : PPU.OAMData[2 * (PPU.OAMAddr & 0xFF) + flip];
    if (flip)
    {
        // Only a high-table address needs the mask; from the low table the step goes at most to
        // 0x100.
        PPU.OAMAddr = highTable ? (PPU.OAMAddr + 1) & 0x1FF : PPU.OAMAddr + 1;
        FollowOAMAddress();
    }
    PPU.OAMFlip ^= 1;
    PPU.OpenBus1 = value;
    return value;
}

// OpenBus1 and OpenBus2 remember the last byte read from each of the two PPU chips. Every path
// that returns such a byte stores it there, because later reads take their undriven bits from it.
uint8_t ReadRegister(uint16_t address)
{
    uint8_t* shadow = Shadow();
    uint8_t value;
    switch (address)
    {
    case 0x2104:
    case 0x2105:
    case 0x2106:
    case 0x2108:
    case 0x2109:
    case 0x210A:
    case 0x2114:
    case 0x2115:
    case 0x2116:
    case 0x2118:
    case 0x2119:
    case 0x211A:
    case 0x2124:
    case 0x2125:
    case 0x2126:
    case 0x2128:
    case 0x2129:
    case 0x212A:
        return PPU.OpenBus1;
    case 0x2134:
    case 0x2135:
    case 0x2136:
        if (PPU.Need16x8Mulitply)
        {
            // A signed 16-bit factor times the signed upper byte of MatrixB, which is the byte
            // written to $211C last. 0x0100 times 0xFF is 256 * -1 = -256, read back as 00, FF, FF
            // from the lowest byte up.
            const int32_t product = PPU.MatrixA * static_cast<int8_t>(static_cast<uint16_t>(PPU.MatrixB) >> 8);
            shadow[0x2134] = static_cast<uint8_t>(product);
            shadow[0x2135] = static_cast<uint8_t>(product >> 8);
            shadow[0x2136] = static_cast<uint8_t>(product >> 16);
            // The three result bytes stay in the shadow and are served from there until one of the
            // factors is written again.
            PPU.Need16x8Mulitply = 0;
        }
        value = shadow[address];
        PPU.OpenBus1 = value;
        return value;
    case 0x2137:
        LatchCounters();
        // The read matters for its latch effect; the byte itself is whatever the bus holds.
        return OpenBus;
    case 0x2138:
        return ReadOAMData();
    case 0x2139:
        return ReadVRAMData(false);
    case 0x213A:
        return ReadVRAMData(true);
    case 0x213B:
    {
        const uint16_t colour = PPU.CGDATA[PPU.CGADD];
        if (PPU.CGFLIPRead)
        {
            // CGRAM colours have 15 bits, so bit 7 of the high byte comes from the second chip's
            // open bus.
            value = static_cast<uint8_t>((PPU.OpenBus2 & 0x80) | ((colour >> 8) & 0x7F));
            PPU.CGADD++;
        }
        else
            value = static_cast<uint8_t>(colour);
        PPU.CGFLIPRead ^= 1;
        PPU.OpenBus2 = value;
        return value;
    }
    case 0x213C:
        CheckGunLatch();
        // The position has nine bits and takes two reads: the low eight first, then bit 8 with the
        // other seven from the open bus.
        value = PPU.HBeamFlip ? static_cast<uint8_t>((PPU.OpenBus2 & 0xFE) | ((PPU.HBeamPosLatched >> 8) & 1))
                              : static_cast<uint8_t>(PPU.HBeamPosLatched);
        PPU.HBeamFlip ^= 1;
        PPU.OpenBus2 = value;
        return value;
    case 0x213D:
        CheckGunLatch();
        value = PPU.VBeamFlip ? static_cast<uint8_t>((PPU.OpenBus2 & 0xFE) | ((PPU.VBeamPosLatched >> 8) & 1))
                              : static_cast<uint8_t>(PPU.VBeamPosLatched);
        PPU.VBeamFlip ^= 1;
        PPU.OpenBus2 = value;
        return value;
    case 0x213E:
        // Drawing must catch up before the sprite overflow flags are taken, or they would lag
        // behind the beam.
        RenderPending();
        value = static_cast<uint8_t>((PPU.OpenBus1 & 0x10) | PPU.SpriteOverflowFlags | ConsoleModel.PPU1);
        PPU.OpenBus1 = value;
        return value;
    case 0x213F:
        CheckGunLatch();
        // Puts both counters back to their low byte, so a program can read $213F first to know
        // which half comes next.
        PPU.HBeamFlip = PPU.VBeamFlip = 0;
        value = static_cast<uint8_t>((shadow[0x213F] & 0xC0) | (PPU.OpenBus2 & 0x20) | (Settings.IsPAL ? 0x10 : 0) |
                                     ConsoleModel.PPU2);
        // Cleared after the value has been formed, so the read that clears the latch flag still
        // reports it.
        shadow[0x213F] &= ~0x40;
        PPU.OpenBus2 = value;
        return value;
    case 0x2180:
        if (CPU.InWRAMDMAorHDMA)
            return OpenBus;
        value = Memory.WorkRAM[PPU.WRAM & 0x1FFFF];
        PPU.WRAM = (PPU.WRAM + 1) & 0x1FFFF;
        return value;
    default:
        return OpenBus;
    }
}

} // namespace

namespace
{

// VRAM writes lost while the screen draws, when guarded.
inline bool VRAMWritesLost()
{
    // ScreenHeight + 1 is the first line of V-blank; from there on, or under forced blanking,
    // writes pass.
    return Settings.GuardVRAMWrites && !PPU.ForcedBlanking && CPU.V_Counter < PPU.ScreenHeight + 1;
}

// The tiles of every kind that hold VRAM byte d must be decoded again.
inline void MarkVRAMByte(uint32_t d)
{
    // Entries 0 to 2 hold one mark for each tile of 16, 32 and 64 bytes; entries 3-4 and 5-6 are
    // the hi-res kinds of the 16-byte and 32-byte tiles. Marking too few tiles leaves old graphics
    // on the screen.
    uint8_t* const* state = VideoState.TileCacheState;
    state[0][d >> 4] = 0;
    state[1][d >> 5] = 0;
    state[2][d >> 6] = 0;
    // A hi-res tile is drawn with the next one, so the tile before the byte's tile is stale too.
    const uint32_t t2 = d >> 4;
    // Adding 0xFFF under the mask subtracts one with a wrap, so the tile before tile 0 is tile
    // 4,095. The 32-byte tiles do the same with 2,048.
    const uint32_t t2Before = (t2 + 0xFFF) & 0xFFF;
    state[3][t2] = state[3][t2Before] = 0;
    state[4][t2] = state[4][t2Before] = 0;
    const uint32_t t4 = d >> 5;
    const uint32_t t4Before = (t4 + 0x7FF) & 0x7FF;
    state[5][t4] = state[5][t4Before] = 0;
    state[6][t4] = state[6][t4Before] = 0;
}

// The marks of MarkVRAMByte for every byte of [first, last], last within the 64 KiB.
void MarkVRAMBytes(uint32_t first, uint32_t last)
{
    uint8_t* const* state = VideoState.TileCacheState;
    // Both ends are included, hence the + 1; from must not exceed to.
    const auto clear = [](uint8_t* s, uint32_t from, uint32_t to) { std::memset(s + from, 0, to - from + 1); };
    clear(state[0], first >> 4, last >> 4);
    clear(state[1], first >> 5, last >> 5);
    clear(state[2], first >> 6, last >> 6);
    // Only the tile before the first one needs extra care: for the other tiles of the range, the
    // tile before lies in the range itself.
    const uint32_t t2Before = ((first >> 4) + 0xFFF) & 0xFFF;
    const uint32_t t4Before = ((first >> 5) + 0x7FF) & 0x7FF;
    for (int k = 3; k <= 4; k++)
    {
        clear(state[k], first >> 4, last >> 4);
        state[k][t2Before] = 0;
    }
    for (int k = 5; k <= 6; k++)
    {
        clear(state[k], first >> 5, last >> 5);
        state[k][t4Before] = 0;
    }
}

} // namespace

void Kq7WriteVRAMData(uint8_t byte, bool high, bool remapped)
{
    // A lost write leaves the address where it was, too.
    if (VRAMWritesLost())
        return;
    const uint32_t d = VRAMByteAddress(remapped) + (high ? 1 : 0);
    Memory.VideoRAM[d] = byte;
    MarkVRAMByte(d);
    // The address steps after the byte that VMAIN bit 7 names, low or high, so a program can write
    // whole words or just one half of each.
    if (PPU.VMA.High == (high ? 1 : 0))
        PPU.VMA.Address = static_cast<uint16_t>(PPU.VMA.Address + PPU.VMA.Increment);
}

// Does what count single data port writes would do. alternate switches between the low and high
// port after each byte, starting with the one high names; a stride of 0 repeats one source byte.
void Kq7WriteVRAMDataRun(const uint8_t* src, int32_t stride, uint32_t count, bool alternate, bool high)
{
    if (VRAMWritesLost() || !count)
        return;
    const bool remapped = PPU.VMA.FullGraphicCount != 0;
    // Word after word: one stretch of bytes, split where it wraps the 64 KiB.
    if (alternate && !remapped && PPU.VMA.High && PPU.VMA.Increment == 1 && stride >= 0)
    {
        // Counts the high bytes written, since each of them steps the address: five bytes starting
        // high contain three, starting low two.
        const uint32_t words = (count + (high ? 1 : 0)) / 2;
        uint32_t d = VRAMByteAddress(false) + (high ? 1 : 0);
        uint32_t left = count;
        while (left)
        {
            const uint32_t bytes = std::min(left, CMemory::kVideoRAMSize - d);
            // The copy reads neighbouring source bytes, so a positive stride has to be 1 on this
            // path.
            if (stride)
                std::memcpy(Memory.VideoRAM + d, src, bytes);
            else
                std::memset(Memory.VideoRAM + d, *src, bytes);
            MarkVRAMBytes(d, d + bytes - 1);
            src += stride * static_cast<int32_t>(bytes);
            left -= bytes;
            // The rest continues at the start of VRAM, as the masked address of single writes
            // would.
            d = 0;
        }
        PPU.VMA.Address = static_cast<uint16_t>(PPU.VMA.Address + words);
        return;
    }
    for (uint32_t j = 0; j < count; j++, src += stride)
    {
        // Worked out afresh for each byte, because the step or the translation can send the next
        // one anywhere.
        const uint32_t d = VRAMByteAddress(remapped) + (high ? 1 : 0);
        Memory.VideoRAM[d] = *src;
        MarkVRAMByte(d);
        if (PPU.VMA.High == (high ? 1 : 0))
            PPU.VMA.Address = static_cast<uint16_t>(PPU.VMA.Address + PPU.VMA.Increment);
        if (alternate)
            high = !high;
    }
}

void Kq7WriteOAMData(uint8_t byte) { WriteOAMData(byte); }

void Kq7WriteCGRAMData(uint8_t byte) { WriteCGRAM(byte); }

// Matches count single writes to $2104. A full 544-byte table from address 0 goes through the pair
// path once for 256 pairs, then sends the last 32 bytes one at a time.
void Kq7WriteOAMDataRun(const uint8_t* src, int32_t stride, uint32_t count)
{
    while (count)
    {
        // Whole low-table pairs without the rotation: a pair that the OAM holds already changes only the
        // address and the write latch.
        if (count >= 2 && !(PPU.OAMAddr & 0x100) && !(PPU.OAMFlip & 1) && !PPU.OAMPriorityRotation)
        {
            const uint32_t first = PPU.OAMAddr;
            // Stops at the end of the low table: from address 0xFE no more than two pairs are
            // taken before the loop starts over in the high table.
            const uint32_t end = first + std::min(count / 2, 0x100 - first);
            for (uint32_t a = first; a < end;)
            {
                const uint8_t* pair = &PPU.OAMData[2 * a];
                // Compares four pairs, or two sprites, at once; this needs neighbouring source
                // bytes and four pairs left before end.
                if (stride == 1 && end - a >= 4 && std::memcmp(pair, src, 8) == 0)
                {
                    a += 4;
                    src += 8;
                    continue;
                }
                if (pair[0] != src[0] || pair[1] != src[stride])
                {
                    // OAMAddr lags behind while equal pairs are skipped, so it must be set before
                    // the two writes, which use it. The loop goes on counting with a, not with the
                    // address they advance.
                    PPU.OAMAddr = static_cast<uint16_t>(a);
                    WriteOAMData(src[0]);
                    WriteOAMData(src[stride]);
                }
                a++;
                src += 2 * stride;
            }
            const uint32_t pairs = end - first;
            PPU.OAMAddr = static_cast<uint16_t>(end);
            // Leaves the last pair in the write latch, as writing every byte would have done; src
            // already points past that pair.
            PPU.OAMWriteRegister = static_cast<uint16_t>(src[-2 * stride] | src[-stride] << 8);
            count -= 2 * pairs;
            continue;
        }
        // Takes what the pair path cannot: high-table bytes, the second half of an open pair, a
        // last odd byte, and all bytes under priority rotation, where each step of the address
        // moves the first sprite.
        WriteOAMData(*src);
        src += stride;
        count--;
    }
}

void Kq7WriteCGRAMDataRun(const uint8_t* src, int32_t stride, uint32_t count)
{
    for (uint32_t j = 0; j < count; j++, src += stride)
        WriteCGRAM(*src);
}

// Returns to the address the program last set and drops a half-written pair. Sprites are marked
// dirty when such a pair was open or the first sprite changes.
void Kq7ReloadOAMAddress()
{
    PPU.OAMAddr = PPU.SavedOAMAddr;
    const uint8_t first = PPU.OAMPriorityRotation ? static_cast<uint8_t>((PPU.SavedOAMAddr >> 1) & 0x7F) : 0;
    if ((PPU.OAMFlip & 1) || PPU.FirstSprite != first)
    {
        PPU.FirstSprite = first;
        VideoState.SpritesDirty = 1;
    }
    PPU.OAMFlip = 0;
}

const std::array<std::array<uint8_t, 32>, 16> BrightnessTable = MakeBrightnessTable();

// Call after Brightness changes or after CGDATA is filled directly; ordinary colour writes refresh
// just their own entry.
void Kq7RebuildScreenColours()
{
    const uint8_t* row = BrightnessTable[PPU.Brightness & 0x0F].data();
    VideoState.BrightnessRow = row;
    for (int i = 0; i < 256; i++)
    {
        const uint16_t c = PPU.CGDATA[i];
        VideoState.PaletteRed[i] = row[c & 0x1F];
        VideoState.PaletteGreen[i] = row[(c >> 5) & 0x1F];
        VideoState.PaletteBlue[i] = row[(c >> 10) & 0x1F];
        SetHostColour(static_cast<uint8_t>(i));
    }
}

// Puts the PPU, the drawing state and the register shadow into their reset state. The Mode 7
// scroll offsets and their byte latch survive; Kq7ResetPPUState clears them as well.
void Kq7WarmResetPPUState()
{
    Kq7SoftResetControllerPorts();

    PPU.VMA.High = 0;
    PPU.VMA.Increment = 1;
    PPU.VMA.Address = 0;
    PPU.VMA.FullGraphicCount = 0;
    PPU.VMA.Shift = 0;
    PPU.WRAM = 0;

    for (SPPUBG& bg : PPU.BG)
        bg = SPPUBG{};
    PPU.BGMode = PPU.BG3Priority = PPU.CGFLIP = PPU.CGFLIPRead = PPU.CGADD = 0;

    // Start palette: red and green from the low six bits, blue from bit 7.
    for (int i = 0; i < 256; i++)
    {
        // Entry 0x87 gives red 28, green 0 and blue 16, that is 0x401C.
        const int red = (i & 7) * 4;
        const int green = ((i >> 3) & 7) * 4;
        const int blue = (i & 0x80) ? 16 : 0;
        PPU.CGDATA[i] = static_cast<uint16_t>(red | green << 5 | blue << 10);
        VideoState.PaletteRed[i] = red;
        VideoState.PaletteGreen[i] = green;
        VideoState.PaletteBlue[i] = blue;
    }

    for (SPPUOBJ& obj : PPU.OBJ)
        obj = SPPUOBJ{};
    PPU.OBJThroughMain = PPU.OBJThroughSub = PPU.OBJAddition = PPU.OBJSizeSelect = 0;
    PPU.OBJNameBase = PPU.OBJNameSelect = 0;
    PPU.OAMReadFlip = PPU.OAMPriorityRotation = PPU.OAMFlip = 0;
    PPU.OAMAddr = PPU.SavedOAMAddr = 0;
    PPU.OAMTileAddress = PPU.OAMWriteRegister = 0;
    std::memset(PPU.OAMData, 0, sizeof PPU.OAMData);
    PPU.FirstSprite = 0;

    PPU.LastSprite = 127;
    PPU.SpriteOverflowFlags = 0;
    PPU.HTimerEnabled = PPU.VTimerEnabled = 0;
    // One past the largest counts, so neither timer position falls inside a line or frame until a
    // program sets it.
    PPU.HTimerPosition = static_cast<int16_t>(Timings.H_Max + 1);
    PPU.VTimerPosition = static_cast<int16_t>(Timings.V_Max + 1);
    PPU.IRQHBeamPos = PPU.IRQVBeamPos = 0x1FF;
    PPU.HBeamFlip = PPU.VBeamFlip = 0;
    PPU.HBeamPosLatched = PPU.VBeamPosLatched = PPU.GunHLatch = 0;
    PPU.GunVLatch = kNoGunLatch;

    PPU.Mosaic = 0;
    PPU.HVBeamCounterLatched = PPU.Mode7HFlip = PPU.Mode7VFlip = PPU.Mode7Repeat = 0;
    PPU.MatrixA = PPU.MatrixB = PPU.MatrixC = PPU.MatrixD = PPU.CentreX = PPU.CentreY = 0;
    std::memset(PPU.BGMosaic, 0, sizeof PPU.BGMosaic);

    // Both windows empty.
    PPU.Window1Left = PPU.Window2Left = 1;
    PPU.Window1Right = PPU.Window2Right = 0;
    PPU.RecomputeClipWindows = 1;
    for (int n = 0; n < kClipLayers; n++)
    {
        PPU.ClipCounts[n] = PPU.ClipWindowOverlapLogic[n] = 0;
        PPU.ClipWindow1Enable[n] = PPU.ClipWindow2Enable[n] = 0;
        // Inside is 1 because WriteWindowMask stores the negated invert bit; this agrees with the
        // zeros put into the shadow below.
        PPU.ClipWindow1Inside[n] = PPU.ClipWindow2Inside[n] = 1;
    }

    PPU.ForcedBlanking = 1;
    PPU.FixedColourRed = PPU.FixedColourGreen = PPU.FixedColourBlue = 0;
    PPU.Brightness = 0;
    PPU.ScreenHeight = 224;
    PPU.Need16x8Mulitply = 0;
    PPU.BGnxOFSbyte = 0;
    PPU.HDMA = PPU.HDMAEnded = 0;
    PPU.OpenBus1 = PPU.OpenBus2 = 0;

    VideoState.Clip[0][0] = ClipSpans{};
    VideoState.Clip[1][0] = ClipSpans{};
    // Everything derived is marked stale, since the sources above were replaced without going
    // through the register writers.
    VideoState.PaletteDirty = VideoState.SpritesDirty = VideoState.DirectColourStale = 1;
    for (int i = 0; i < 7; i++)
        std::memset(VideoState.TileCacheState[i], 0, kTileCacheStateBytes[i]);
    VideoState.WidePixels = VideoState.TallPixels = 0;
    VideoState.LineNext = VideoState.LineDone = 0;
    VideoState.BrightnessRow = nullptr;
    VideoState.VramPrefetch = 0;
    VideoState.InterlaceOn = VideoState.InterlaceSprites = 0;
    for (int i = 0; i < 256; i++)
        VideoState.HostPalette[i] = static_cast<uint16_t>(i);
    VideoState.PeakBrightness = 0;
    VideoState.DrawThisFrame = 1;
    VideoState.FrameWidth = 256;
    VideoState.FrameHeight = 224;
    VideoState.FramesThisSecond = VideoState.FramesDrawnThisSecond = VideoState.FramesDrawnLastSecond = 0;
    VideoState.FramesSkipped = 0;

    // Needs the palette and Brightness set above. It gives BrightnessRow a row again and replaces
    // the provisional host and channel values; at brightness 0 they all become 0.
    Kq7RebuildScreenColours();

    // Register shadow: each page holds its own page number, the PPU and CPU register pages and $1000-$1FFF
    // read 0, and the I/O port lines are high.
    uint8_t* shadow = Memory.RegisterShadow;
    // The page fill comes first, as the clears after it overwrite parts of it. An address such as
    // $3000 keeps 0x30.
    for (uint32_t page = 0; page < CMemory::kRegisterShadowSize / 0x100; page++)
        std::memset(shadow + page * 0x100, static_cast<int>(page), 0x100);
    std::memset(shadow + 0x2100, 0, 0x100);
    std::memset(shadow + 0x4200, 0, 0x100);
    std::memset(shadow + 0x4000, 0, 0x100);
    std::memset(shadow + 0x1000, 0, 0x1000);
    // Bit 7 of $4213 is the gate that LatchCounters and CheckGunLatch test, so counter latching
    // works from the start.
    shadow[0x4213] = shadow[0x4201] = 0xFF;
}

void Kq7ResetPPUState()
{
    Kq7WarmResetPPUState();
    Kq7ResetControllerPorts();
    PPU.M7HOFS = PPU.M7VOFS = 0;
    PPU.M7byte = 0;
}

namespace
{

// The writer of register $2100 + Offset, its register switch folded to the one case.
template <uint8_t Offset> void WriteBRegisterAt(uint8_t byte)
{
    constexpr uint16_t address = 0x2100 | Offset;
    uint8_t* shadow = Shadow();
    // Offsets 0x34 to 0x3F match none of the branches: writes to those registers are dropped and
    // leave the shadow alone.
    if constexpr (Offset < 0x34 || (Offset >= 0x80 && Offset <= 0x83))
    {
        // The handler must see the old shadow byte to detect a change, so the store comes after
        // it.
        WriteRegister(byte, address, shadow[address]);
        shadow[address] = byte;
    }
    else if constexpr (Offset >= 0x40 && Offset <= 0x7F)
    {
        // The four sound ports repeat through $2140-$217F: $2146 is port 2.
        Kq7APUWritePort(Offset & 3, byte);
        shadow[address] = byte;
    }
    else if constexpr (Offset > 0x83)
        WriteChipWindow(byte, address);
}

template <size_t... Offsets>
constexpr std::array<Kq7BRegisterWriter, 256> MakeBRegisterWriters(std::index_sequence<Offsets...>)
{
    // Expands to one function pointer for each offset, in order, so the low byte of a $21xx
    // address is the index.
    return {&WriteBRegisterAt<static_cast<uint8_t>(Offsets)>...};
}

} // namespace

// One small writer a register: the registers that HDMA feeds every line pay for no other register's case.
constinit const std::array<Kq7BRegisterWriter, 256> Kq7BRegisterWriters =
    MakeBRegisterWriters(std::make_index_sequence<256>());

void Kq7WritePPUArea(uint8_t byte, uint16_t address)
{
    if (CPU.InDMAorHDMA)
    {
        // A transfer that reads the B bus writes nothing here; others reach only $2100-$21FF.
        if (CPU.CurrentDMAChannel >= 0 && dma[CPU.CurrentDMAChannel].ReverseTransfer)
            return;
        // The B bus has eight address bits, so a transfer that runs past $21FF wraps: $2204
        // becomes $2104.
        if (address >= 0x2200)
            address = 0x2100 | (address & 0xFF);
    }
    // The cast keeps the low byte, the index into the writer table. Addresses below $2100 have no
    // effect beyond their shadow byte.
    if (address >= 0x2100 && address <= 0x21FF)
        Kq7WriteBRegister(byte, static_cast<uint8_t>(address));
    else if (address > 0x21FF)
        WriteChipWindow(byte, address);
    else
        Shadow()[address] = byte;
}

uint8_t Kq7ReadPPUArea(uint16_t address)
{
    // Reads below $2100 do not return the shadow, although writes there are stored in it.
    if (address < 0x2100)
        return OpenBus;
    if (CPU.InDMAorHDMA)
    {
        // While a transfer writes the B bus, its reads see only the open bus.
        if (CPU.CurrentDMAChannel >= 0 && !dma[CPU.CurrentDMAChannel].ReverseTransfer)
            return OpenBus;
        if (address >= 0x2200)
            address = 0x2100 | (address & 0xFF);
    }
    // Sound ports must be picked out before the next test, whose range includes them.
    if (address >= 0x2140 && address <= 0x217F)
        return Kq7APUReadPort(address & 3);
    if (address <= 0x2183)
        return ReadRegister(address);
    return ReadChipWindow(address);
}
