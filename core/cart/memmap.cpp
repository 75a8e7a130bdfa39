/*
 * Owns the cartridge-side buffers and turns an image file into a machine ready to run. Allocate
 * must have succeeded before LoadCartridge, which writes straight into ROMImage. A load reads the
 * file, applies patches, scores the header at the LoROM and HiROM positions, reorders interleaved
 * data and hands over to FinishLoad for set-up, cheats and reset. ComputedSize and ExtendedLayout
 * feed the scores and the conversion, so a second reading of the file starts them afresh.
 */
#include "core/cart/memmap.h"
#include "core/cart/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>


#include "core/cheats.h"
#include "core/cpu.h"
#include "core/kq7assert.h"
#include "core/cart/patch.h"
#include "core/settings.h"
#include "core/cart/sram.h"
#include "core/chips/superfx.h"
#include "core/video/video.h"
#include "port/port.h"

CMemory Memory;

namespace
{

// The register shadow and the ROM block share one allocation: 0x8000 shadow bytes, 0x800000 image
// bytes and 0x200 spare. The offsets count from its start, so BIOSImage, OBC1RAM and C4RAM lie
// inside the image area, at image offsets 0x300000, 0x400000 and 0x410000, and an image that
// reaches that far shares those bytes.
constexpr uint32_t kImageOffset = 0x8000;    // ROMImage within the ROM block
constexpr uint32_t kBIOSOffset = 0x308000;   // BIOSImage
constexpr uint32_t kOBC1Offset = 0x408000;   // OBC1RAM and BSXRAM
constexpr uint32_t kC4Offset = 0x418000;     // C4RAM
constexpr uint32_t kSuperFXRegisters = 0x3000; // the Super FX register page in the register shadow

uint8_t* Obtain(size_t size) { return static_cast<uint8_t*>(std::calloc(size, 1)); }

// Nulls the caller's pointer, which lets Release run twice or after an Allocate that obtained only
// some buffers.
void Free(uint8_t*& p)
{
    std::free(p);
    p = nullptr;
}

} // namespace

int CMemory::Allocate()
{
    WorkRAM = Obtain(kWorkRAMSize);
    BatteryRAM = Obtain(kBatteryRAMSize);
    VideoRAM = Obtain(kVideoRAMSize);
    RegisterShadow = Obtain(kROMBlockSize);
    bool ok = WorkRAM && BatteryRAM && VideoRAM && RegisterShadow;
    for (int i = 0; i < 7; i++)
    {
        VideoState.TileCache[i] = Obtain(kTileCacheBytes[i]);
        ok = ok && VideoState.TileCache[i];
    }
    for (int i = 0; i < 7; i++)
    {
        VideoState.TileCacheState[i] = Obtain(kTileCacheStateBytes[i]);
        ok = ok && VideoState.TileCacheState[i];
    }
    if (!ok)
    {
        Release();
        return 0;
    }

    ROMImage = RegisterShadow + kImageOffset;
    C4RAM = RegisterShadow + kC4Offset;
    OBC1RAM = RegisterShadow + kOBC1Offset;
    BSXRAM = RegisterShadow + kOBC1Offset;
    BIOSImage = RegisterShadow + kBIOSOffset;

    SuperFX.pvRegisterWindow = RegisterShadow + kSuperFXRegisters;
    SuperFX.nRamBanks = 2;
    SuperFX.pvRamBase = BatteryRAM;
    SuperFX.nRomBanks = 64;
    SuperFX.pvRomBase = ROMImage;

    AfterLoadHook = nullptr;
    return 1;
}

void CMemory::Release()
{
    Free(WorkRAM);
    Free(BatteryRAM);
    Free(VideoRAM);
    Free(RegisterShadow); // the ROM block
    // No map entry may point into the freed buffers: a reset before the next load reads through the maps.
    std::fill(std::begin(ReadMap), std::end(ReadMap), uintptr_t{NoBlock});
    std::fill(std::begin(WriteMap), std::end(WriteMap), uintptr_t{NoBlock});
    std::fill(std::begin(BlockIsRAM), std::end(BlockIsRAM), uint8_t{0});
    std::fill(std::begin(BlockIsROM), std::end(BlockIsROM), uint8_t{0});
    // ROMImage, C4RAM, OBC1RAM, BSXRAM and BIOSImage point into the block freed above, so they are
    // cleared and not freed.
    BWRAM = nullptr;
    ROMImage = nullptr;
    C4RAM = nullptr;
    OBC1RAM = nullptr;
    BSXRAM = nullptr;
    BIOSImage = nullptr;
    for (int i = 0; i < 7; i++)
    {
        Free(VideoState.TileCache[i]);
        Free(VideoState.TileCacheState[i]);
    }
    Kq7CopyPrintable(nullptr);
    Kq7CopyPrintableKana(nullptr);
}

// ---- Printable titles ----

namespace
{

// The buffer of a title-cleaning function: grows, never shrinks, freed when called with null.
struct PrintableBuffer
{
    char* data = nullptr;
    size_t capacity = 0;
};

const char* CopyPrintableInto(PrintableBuffer& buffer, const char* text, bool keepKana)
{
    if (!text)
    {
        std::free(buffer.data);
        buffer.data = nullptr;
        buffer.capacity = 0;
        return nullptr;
    }
    size_t length = std::strlen(text);
    if (buffer.capacity < length + 1)
    {
        // The old text is not needed, so nothing is copied over. Capacity drops to 0 first, so a
        // failed malloc leaves a consistent empty buffer.
        std::free(buffer.data);
        buffer.capacity = 0;
        buffer.data = static_cast<char*>(std::malloc(length + 1));
        if (!buffer.data)
            return "";
        buffer.capacity = length + 1;
    }
    // Runs through the terminator at i == length, which the range test lets pass unchanged. Byte
    // 0xB1 stays with keepKana and becomes '_' without it.
    for (size_t i = 0; i <= length; i++)
    {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (i < length && (c < 0x20 || c >= 0x7F) && !(keepKana && c >= 0xA0 && c <= 0xDF))
            c = '_';
        buffer.data[i] = static_cast<char>(c);
    }
    return buffer.data;
}

PrintableBuffer PrintableTitle;
PrintableBuffer PrintableKanaTitle;

} // namespace

const char* Kq7CopyPrintable(const char* text) { return CopyPrintableInto(PrintableTitle, text, false); }

const char* Kq7CopyPrintableKana(const char* text)
{
    return CopyPrintableInto(PrintableKanaTitle, text, Memory.Region == 0);
}

// ---- Header detection ----

namespace
{

constexpr uint32_t kExtendedHalf = 0x400000;

bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Points of a header block h (its byte at $xFB0) shared by both layouts; the layout's own rows are added
// by the callers.
int CommonScore(const uint8_t* h)
{
    int score = 0;
    const uint8_t map = h[0x25];
    const uint32_t complement = h[0x2C] | h[0x2D] << 8;
    const uint32_t checksum = h[0x2E] | h[0x2F] << 8;
    const uint32_t reset = h[0x4C] | h[0x4D] << 8;
    const uint8_t sizeCode = h[0x27];

    // A checksum and its complement add up to 0xFFFF, as 0x1234 and 0xEDCB do. A checksum of 0
    // with complement 0xFFFF passes too but earns one point less.
    if (checksum + complement == 0xFFFF)
        score += checksum != 0 ? 3 : 2;
    if (h[0x2A] == 0x33)
        score += 2;
    if ((map & 0x0C) == 0)
        score += 2;
    // In bank 0 the ROM shows from $8000 up, so a reset vector below that cannot start a
    // cartridge; this is the heaviest penalty. Above $FFB0 it would point into the header or the
    // vectors.
    if (reset < 0x8000)
        score -= 6;
    if (reset > 0xFFB0)
        score -= 2;
    // Sizes over 48 Mbit, taken as the range of codes they come from (no shift past the width).
    if (sizeCode >= 13 && sizeCode <= 38)
        score -= 1;
    if (!std::all_of(h, h + 6, Printable))
        score -= 1;
    if (!std::all_of(h + 0x10, h + 0x26, Printable))
        score -= 1;
    return score;
}

} // namespace

// Adds what speaks for HiROM: an odd map mode, a blank at the end of the title and a size over 3
// MiB. Mode 0x23 is odd but counts for LoROM, so its 2 points are taken back.
int CMemory::ScoreHiROMHeader(bool withHeader, uint32_t offset)
{
    const uint8_t* h = ROMImage + offset + (withHeader ? kCopierHeaderSize : 0) + 0xFFB0;
    const uint8_t map = h[0x25];
    int score = CommonScore(h);
    if (map & 1)
        score += 2;
    if (map == 0x23)
        score -= 2;
    if (h[0x24] == ' ')
        score += 2;
    if (ComputedSize > 0x300000)
        score += 4;
    return score;
}

int CMemory::ScoreLoROMHeader(bool withHeader, uint32_t offset)
{
    const uint8_t* h = ROMImage + offset + (withHeader ? kCopierHeaderSize : 0) + 0x7FB0;
    const uint8_t map = h[0x25];
    int score = CommonScore(h);
    if (!(map & 1))
        score += 3;
    if (map == 0x23)
        score += 2;
    if (ComputedSize <= 0x1000000)
        score += 2;
    return score;
}

void CMemory::FinishLoad()
{
    // The defaults go in before SetUpAfterLoad, so the previous cartridge's values do not carry
    // over. The reset comes last, when set-up and cheats are in place.
    TitleFixFlags.HDMAOAMFix = 0;
    TitleFixFlags.SRAMFillByte = 0x60;
    Kq7ReadCheatFile(HJRomFileNameWithExtension(".cht"));
    SetUpAfterLoad();
    Kq7BindCheatMemory();
    Kq7ApplyEnabledCheats();
    Kq7ResetMachine();
}

int CMemory::LoadCartridge(const std::string& path)
{
    if (path.empty())
        return 0;

    // Bytes past a short image must read as 0, since the scores look at fixed places however small
    // the file is. The old image is gone from here on, even when reading fails.
    std::memset(ROMImage, 0, MAX_ROM_SIZE);
    MultiCart = SMultiCart{};
    Settings.TextColour = 0x7FFF;
    ComputedSize = 0;
    ExtendedLayout = 0;

    int32_t total = ReadImageFile(ROMImage, path, MAX_ROM_SIZE);
    if (total == 0)
        return 0;

    bool swapped = false;
    // At most two passes. The second happens when the converted header contradicts the layout, and
    // starts from a fresh copy of the file, patched again, with conversion switched off.
    for (int retries = 0;; retries++)
    {
        if (!Settings.SkipPatches)
            CheckForAnyPatch(path, CopierHeaderCount != 0, total);
        KQ7_ASSERT(total >= 0 && total <= int32_t(MAX_ROM_SIZE) + kCopierHeaderSize);

        // A copier header the size rule missed: the scores say whether the image reads better without it.
        if (CopierHeaderCount == 0 && !Settings.OverrideNoHeader && total > kCopierHeaderSize)
        {
            // Only the layout that wins without a header is scored again 512 bytes on. On the
            // first pass and on a retry ComputedSize is 0 here, so the size points are equal on
            // both sides.
            const int hi = ScoreHiROMHeader(false);
            const int lo = ScoreLoROMHeader(false);
            const bool better = hi > lo ? ScoreHiROMHeader(true) > hi : ScoreLoROMHeader(true) > lo;
            if (better)
            {
                std::memmove(ROMImage, ROMImage + kCopierHeaderSize, static_cast<size_t>(total - kCopierHeaderSize));
                total -= kCopierHeaderSize;
                HJPrintMessage(3, 21, "Try 'force no-header' option if the game doesn't work");
            }
        }

        // Rounded down to whole 8 KiB: 0x100200 bytes count as 0x100000.
        ComputedSize = static_cast<uint32_t>(total) & ~0x1FFFu;

        const bool sdd1 = ROMImage[0x7FD5] == 0x32 && (ROMImage[0x7FD6] == 0x43 || ROMImage[0x7FD6] == 0x45);
        const bool spc7110 = ROMImage[0xFFD5] == 0x3A && (ROMImage[0xFFD6] == 0xF5 || ROMImage[0xFFD6] == 0xF9);
        // 1 only marks the image as extended; the scores below settle it as 2 or 3. Images with
        // the S-DD1 or SPC7110 codes may exceed 4 MiB without being marked.
        if (ComputedSize > kExtendedHalf && !sdd1 && !spc7110)
            ExtendedLayout = 1;
        else if (ExtendedLayout == 0 && ROMImage[0x7FFD] < 0x80 && ROMImage[0xFFFD] < 0x80 &&
                 !Settings.OverrideInterleave && !Settings.OverrideNoInterleave)
            // No plausible reset vector at either position: interleaved beyond doubt.
            Kq7Deinterleave(static_cast<uint32_t>(total), ROMImage);

        int hi = ScoreHiROMHeader(false);
        int lo = ScoreLoROMHeader(false);
        const uint8_t* base = ROMImage;
        if (ExtendedLayout != 0)
        {
            const int hi2 = ScoreHiROMHeader(false, kExtendedHalf);
            const int lo2 = ScoreLoROMHeader(false, kExtendedHalf);
            // 2 means the better header lies beyond 4 MiB, 3 that it lies in the first 4 MiB; a
            // tie counts as 2. With 2, the upper scores decide the layout and the map mode is read
            // from the upper part.
            if (std::max(hi2, lo2) < std::max(hi, lo))
                ExtendedLayout = 3;
            else
            {
                ExtendedLayout = 2;
                base = ROMImage + kExtendedHalf;
                hi = hi2;
                lo = lo2;
            }
        }

        bool interleaved =
            Settings.OverrideInterleave || Settings.OverrideInterleaveGD24 || Settings.OverrideInterleave2;
        swapped = false;
        // A forced LoROM beats a forced HiROM, and equal scores give LoROM.
        const bool loROM = Settings.OverrideLoROM ? true : Settings.OverrideHiROM ? false : lo >= hi;
        if (loROM)
        {
            IsLoROM = 1;
            IsHiROM = 0;
            // The header stands at the LoROM position, but a mode ending in 1 or 5 names a HiROM
            // layout, so the 32 KiB pages are out of order. 0x21 sets interleaved; 0x35 sets
            // swapped as well.
            const uint8_t map = base[0x7FD5];
            if ((map >> 4) == 2 || (map >> 4) == 3)
            {
                // A swapped extended HiROM only exists beyond 4 MiB; smaller images are left as they are.
                if ((map & 0x0F) == 5 && ComputedSize > kExtendedHalf)
                    interleaved = swapped = true;
                else if ((map & 0x0F) == 1)
                    interleaved = true;
            }
        }
        else
        {
            IsLoROM = 0;
            IsHiROM = 1;
            // The reverse case: a LoROM mode, such as 0x20 or 0x23, read at the HiROM position.
            const uint8_t map = base[0xFFD5];
            if (((map >> 4) == 2 || (map >> 4) == 3) && ((map & 0x0F) == 0 || (map & 0x0F) == 3))
                interleaved = true;
        }

        if (!Settings.OverrideLoROM && !Settings.OverrideHiROM &&
            (std::memcmp(ROMImage + 0x7FC0, "YUYU NO QUIZ DE GO!GO!", 22) == 0 ||
             std::memcmp(ROMImage + 0xFFC0, "BATMAN--REVENGE JOKER", 21) == 0))
        {
            IsLoROM = 1;
            IsHiROM = 0;
            interleaved = swapped = false;
        }

        if (!interleaved || Settings.OverrideNoInterleave)
            break;

        HJPrintMessage(3, 4, "ROM image is in interleaved format - converting...");
        if (swapped)
        {
            // swapped is set only above 4 MiB, so rest is not 0. The two parts are converted
            // separately, and ExtendedLayout tells which of them comes first.
            const uint32_t rest = ComputedSize - kExtendedHalf;
            if (ExtendedLayout == 2)
            {
                Kq7Deinterleave(kExtendedHalf, ROMImage);
                Kq7Deinterleave(rest, ROMImage + kExtendedHalf);
            }
            else
            {
                Kq7Deinterleave(rest, ROMImage);
                Kq7Deinterleave(kExtendedHalf, ROMImage + rest);
            }
            IsLoROM = 0;
            IsHiROM = 1;
        }
        else if (Settings.OverrideInterleave2 && ComputedSize == 0x300000)
        {
            std::swap(IsLoROM, IsHiROM);
            Kq7ConvertInterleave2(ROMImage);
            Settings.TextColour = 0x03FF;
        }
        else if (Settings.OverrideInterleaveGD24)
        {
            Settings.TextColour = 0x7DC6;
            Kq7ReorderGD24(ComputedSize, ROMImage);
        }
        else
        {
            // Conversion moves the header to the other layout's position, so the type flips with
            // it.
            std::swap(IsLoROM, IsHiROM);
            Kq7Deinterleave(ComputedSize, ROMImage);
        }

        // The header now read from plain order must agree with the layout the conversion chose.
        hi = ScoreHiROMHeader(false);
        lo = ScoreLoROMHeader(false);
        // The chosen layout must win the new scores without being negative. A tie is enough for
        // LoROM but not for HiROM.
        const bool lied = IsHiROM ? (lo >= hi || hi < 0) : (hi > lo || lo < 0);
        if (!lied || retries > 0)
            break;

        HJPrintMessage(3, 3, "ROM lied about its type! Trying again.");
        // Makes the second pass leave the loop before it converts anything, so there is no third.
        Settings.OverrideNoInterleave = 1;
        Settings.OverrideInterleave = 0;
        Settings.TextColour = 0x7FFF;
        ComputedSize = 0;
        ExtendedLayout = 0;
        total = ReadImageFile(ROMImage, path, MAX_ROM_SIZE);
        if (total == 0)
            return 0;
    }

    if ((swapped || ExtendedLayout == 3) && ComputedSize > kExtendedHalf)
    {
        // Brings the last 4 MiB to the front. With 6 MiB, rest is 2 MiB: the first 2 MiB wait in
        // scratch, the 4 MiB after them move to offset 0, and scratch goes in at 4 MiB. That move
        // overlaps itself when rest is under 4 MiB, hence memmove.
        const uint32_t rest = ComputedSize - kExtendedHalf;
        std::unique_ptr<uint8_t[]> scratch = Kq7Scratch(rest);
        if (scratch)
        {
            HJPrintMessage(3, 4, "Fixing swapped ExHiROM...");
            std::memcpy(scratch.get(), ROMImage, rest);
            std::memmove(ROMImage, ROMImage + rest, kExtendedHalf);
            std::memcpy(ROMImage + kExtendedHalf, scratch.get(), rest);
        }
    }

    FinishLoad();
    return 1;
}
