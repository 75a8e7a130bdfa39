// Set-up after load: header facts, chips, map choice, checksum, video standard and per-title fixes.
#include <cstdio>
#include <cstring>
#include <string>

#include <zlib.h>

#include "core/apu/glue.h"
#include "core/chips/bsx.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/chips/dsp.h"
#include "core/cart/memmap.h"
#include "core/movie.h"
#include "core/chips/seta.h"
#include "core/settings.h"
#include "core/chips/spc7110.h"
#include "core/cart/sram.h"
#include "core/chips/rtc.h"
#include "core/chips/superfx.h"
#include "core/video/video.h"
#include "port/port.h"

// ChooseOtherChips may set SRAMFillByte for a Seta chip; ApplyTitleFixes runs later, so its value
// for a title wins.
STitleFixFlags TitleFixFlags;

// ---- Set-up ----
namespace
{

constexpr uint32_t kHeaderBase = 0x7FB0;
constexpr uint32_t kHiROMHeaderBase = 0xFFB0;
constexpr uint32_t kExtendedHeaderOffset = 0x400000;

// Header block offsets.
constexpr uint32_t kHeaderMaker = 0x00;
constexpr uint32_t kHeaderGameCode = 0x02;
constexpr uint32_t kHeaderTitle = 0x10;
constexpr uint32_t kHeaderMapMode = 0x25;
constexpr uint32_t kHeaderChipset = 0x26;
constexpr uint32_t kHeaderSizeCode = 0x27;
constexpr uint32_t kHeaderSRAMSizeCode = 0x28;
constexpr uint32_t kHeaderRegion = 0x29;
constexpr uint32_t kHeaderOldMaker = 0x2A;
constexpr uint32_t kHeaderComplement = 0x2C;
constexpr uint32_t kHeaderChecksum = 0x2E;
constexpr uint32_t kHeaderLength = 0x30; // $xFB0-$xFDF
constexpr size_t kTitleBytes = 22;

// In the old maker byte this value says that the maker is given as two characters at the start of
// the header block instead.
constexpr uint8_t kExtendedHeaderMark = 0x33;

constexpr uint16_t kColourRed = 0x7C00;
constexpr uint16_t kColourYellow = 0x7FE0;
constexpr uint16_t kColourSufamiTurbo = 0x021F;

constexpr int32_t kSufamiTurboKind = 4;
constexpr int32_t kSameGameKind = 3;

// Relies on the load having settled IsHiROM and ExtendedLayout. The two additions are independent:
// a plain LoROM image gives 0x7FB0, a plain HiROM image 0xFFB0, and a HiROM image with layout 2 or
// 3 gives 0x40FFB0.
uint32_t HeaderOffset()
{
    uint32_t offset = kHeaderBase;
    // An extended image in order has its header in the part after the first 4 MiB: as it was stored (2),
    // or once the load has put its two swapped parts back in order (3).
    if (Memory.ExtendedLayout == 2 || Memory.ExtendedLayout == 3)
        offset += kExtendedHeaderOffset;
    if (Memory.IsHiROM)
        offset += 0x8000;
    return offset;
}

// Has meaning only after Kq7BSXInit has run, because SetUpAfterLoad clears HasBSX just before that
// call.
bool IsBSXMemoryPack() { return Settings.HasBSX && !Settings.IsBSXBIOS; }

uint16_t Sum16(const uint8_t* data, uint32_t length)
{
    // The 32-bit sum may wrap on long input without harm: the low 16 bits, which are all that is
    // returned, stay right.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; i++)
        sum += data[i];
    return static_cast<uint16_t>(sum);
}

// An exact match needs the title without its padding, so this works only after TrimTitle. BuildMap
// runs before that and therefore compares beginnings.
bool TitleIs(const char* title) { return std::strcmp(Memory.Title, title) == 0; }

bool TitleBegins(const char* prefix) { return std::strncmp(Memory.Title, prefix, std::strlen(prefix)) == 0; }

bool GameCodeBegins(const char* prefix)
{
    return std::strncmp(Memory.GameCode, prefix, std::strlen(prefix)) == 0;
}

// The battery-RAM mask of a size code: 1 KiB << code, limited to the 128 KiB buffer.
uint32_t SRAMMaskForCode(uint8_t code)
{
    if (code == 0)
        return 0;
    // Code 7 already means 128 KiB (0x400 << 7), so larger codes are held there, which also keeps
    // the shift small. Below that, code 3 gives 0x400 << 3 = 0x2000 bytes and the mask 0x1FFF.
    if (code >= 7)
        return CMemory::kMaxSRAMMask;
    return (0x400u << code) - 1;
}

bool ChecksumIsGood()
{
    // Both tests are needed: the computed sum must match the stored one, and the stored pair must
    // add up to 0xFFFF, as 0x1234 and 0xEDCB do. A header with both fields zero fails the second
    // test.
    return Memory.HeaderChecksum == Memory.ComputedChecksum &&
           ((Memory.HeaderChecksum + Memory.HeaderComplement) & 0xFFFFFFFF) == 0xFFFF;
}

// True when the image is larger than its header's size code says (or the code is out of range).
bool ImageLargerThanHeader()
{
    // Code 21 is the last whose size, 0x400 << 21 or 2 GiB, fits in 32 bits. Code 9 stands for 512
    // KiB, so a 640 KiB image with that code counts as larger.
    if (Memory.SizeCode < 7 || Memory.SizeCode > 21)
        return true;
    return Memory.ComputedSize > (0x400u << Memory.SizeCode);
}

// Picks the chip from the chipset and map mode that ParseHeader stored, then sets layout and hooks
// to suit. Chipsets other than 3 and 5 leave type 0, and both hooks are then nulled so that those
// of an earlier cartridge can't stay in use.
void ChooseDSP(const uint8_t* header)
{
    Settings.DSPChipType = 0;
    if (Memory.Chipset == 3)
        Settings.DSPChipType = Memory.MapMode == 0x30 ? 4 : 1;
    else if (Memory.Chipset == 5)
    {
        if (Memory.MapMode == 0x30)
            Settings.DSPChipType = header[kHeaderOldMaker] == 0xB2 ? 3 : 1;
        else if (Memory.MapMode == 0x20)
            Settings.DSPChipType = 2;
        else
            Settings.DSPChipType = 1;
    }

    switch (Settings.DSPChipType)
    {
    case 1:
        if (Memory.IsHiROM)
            DSPLayout = {2, 0x7000};
        else if (Memory.ComputedSize > 0x100000)
            DSPLayout = {1, 0x4000};
        else
            DSPLayout = {0, 0xC000};
        DSPReadHook = Kq7DSP1Read;
        DSPWriteHook = Kq7DSP1Write;
        break;
    case 2:
        DSPLayout = {3, 0x10000};
        DSPReadHook = Kq7DSP2Read;
        DSPWriteHook = Kq7DSP2Write;
        break;
    case 3:
        DSPLayout = {4, 0xC000};
        DSPReadHook = Kq7DSP3Read;
        DSPWriteHook = Kq7DSP3Write;
        break;
    case 4:
        DSPLayout = {5, 0xC000};
        DSPReadHook = Kq7DSP4Read;
        DSPWriteHook = Kq7DSP4Write;
        break;
    default:
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        break;
    }
}

void ChooseOtherChips()
{
    uint8_t* rom = Memory.ROMImage;
    // The key holds the chipset in its high byte and the map mode in its low byte: chipset 0x13
    // with map mode 0x20 gives 0x1320. Both bytes must match exactly, so a known chipset with
    // another map mode selects nothing here.
    switch (static_cast<uint32_t>(Memory.Chipset) << 8 | Memory.MapMode)
    {
    case 0x1320:
    case 0x1420:
    case 0x1520:
    case 0x1A20:
        Settings.HasSuperFX = 1;
        Kq7SuperFXInit();
        // Replaces the size code that ParseHeader took from the usual field. With the extended
        // header mark the code comes from header offset 0x0D (0x7FBD); without it 5 is assumed,
        // which is 32 KiB. SRAMMask is worked out later and so follows this value.
        Memory.SRAMSizeCode = rom[0x7FDA] == kExtendedHeaderMark ? rom[0x7FBD] : 5;
        break;
    case 0x2530:
        Settings.HasOBC1 = 1;
        break;
    case 0x3423:
    case 0x3523:
        Settings.HasSA1 = 1;
        break;
    case 0x4332:
    case 0x4532:
        Settings.HasSDD1 = 1;
        break;
    case 0x5535:
        Settings.HasSRTC = 1;
        Kq7SRTCInit();
        break;
    case 0xF320:
        Settings.HasC4 = 1;
        break;
    case 0xF530:
        Settings.SetaChip = 3;
        SetaDSPReadHook = nullptr;
        SetaDSPWriteHook = nullptr;
        Memory.SRAMSizeCode = 2;
        TitleFixFlags.SRAMFillByte = 0;
        break;
    case 0xF53A:
        Settings.HasSPC7110 = 1;
        Kq7SPC7110Init();
        break;
    case 0xF630:
        // This is the size code field of a LoROM header (0x7FB0 + 0x27); it alone tells these two
        // chips apart, as their chipset and map mode are the same.
        if (rom[0x7FD7] == 9)
        {
            Settings.SetaChip = 2;
            SetaDSPReadHook = Kq7ST011Read;
            SetaDSPWriteHook = Kq7ST011Write;
        }
        else
        {
            Settings.SetaChip = 1;
            SetaDSPReadHook = Kq7ST010Read;
            SetaDSPWriteHook = Kq7ST010Write;
        }
        Memory.SRAMSizeCode = 2;
        TitleFixFlags.SRAMFillByte = 0;
        break;
    case 0xF93A:
        Settings.HasSPC7110Clock = 1;
        Settings.HasSPC7110 = 1;
        Kq7SPC7110Init();
        break;
    default:
        break;
    }
}

// The first match wins, so the order counts: chip maps come before the title tests, and the plain
// LoROM map is the last resort. The chip flags and the untrimmed title must be in place before the
// call.
void BuildMap()
{
    CMemory& m = Memory;
    if (m.IsHiROM)
    {
        if (Settings.HasSPC7110)
            m.Map_SPC7110HiROMMap();
        else if (m.ExtendedLayout)
            m.Map_ExtendedHiROMMap();
        else if (MultiCart.Kind == kSameGameKind)
            m.Map_SameGameHiROMMap();
        else
            m.Map_HiROMMap();
        return;
    }

    if (Settings.SetaChip == 1 || Settings.SetaChip == 2)
        m.Map_SetaDSPLoROMMap();
    else if (Settings.HasSuperFX)
        m.Map_SuperFXLoROMMap();
    else if (Settings.HasSA1)
        m.Map_SA1LoROMMap();
    else if (Settings.HasSDD1)
        m.Map_SDD1LoROMMap();
    else if (m.ExtendedLayout)
        m.Map_JumboLoROMMap();
    else if (TitleBegins("WANDERERS FROM YS"))
        m.Map_NoMAD1LoROMMap();
    else if (TitleBegins("SOUND NOVEL-TCOOL") || TitleBegins("DERBY STALLION 96"))
        m.Map_ROM24MBSLoROMMap();
    else if (TitleBegins("THOROUGHBRED BREEDER3") || TitleBegins("RPG-TCOOL 2"))
        m.Map_SRAM512KLoROMMap();
    else if (TitleBegins("ADD-ON BASE CASSETE"))
    {
        if (MultiCart.Kind == kSufamiTurboKind)
        {
            // The header's size code is replaced by the one kept for the first slot before
            // mapping; SetUpAfterLoad derives SRAMMask from it afterwards.
            m.SRAMSizeCode = static_cast<uint8_t>(MultiCart.SRAMCodeA);
            m.Map_SufamiTurboLoROMMap();
        }
        else
        {
            m.SRAMSizeCode = 5;
            m.Map_SufamiTurboPseudoLoROMMap();
        }
    }
    else
        m.Map_LoROMMap();
}

void ComputeCRC32()
{
    uint8_t* rom = Memory.ROMImage;
    if (IsBSXMemoryPack())
    {
        // Two header bytes (0x7FD6 and 0x7FD7 in a LoROM pack) are set to fixed values while the
        // CRC is taken, then put back. The CRC thus doesn't depend on what they hold, and the
        // image ends up unchanged.
        const uint32_t at = (Memory.IsHiROM ? 0xFFC0 : 0x7FC0) + 0x16;
        const uint8_t saved0 = rom[at];
        const uint8_t saved1 = rom[at + 1];
        rom[at] = 0x42;
        rom[at + 1] = 0x00;
        Memory.CRC32 = Kq7CRC32(rom, Memory.ComputedSize);
        rom[at] = saved0;
        rom[at + 1] = saved1;
    }
    else
        Memory.CRC32 = Kq7CRC32(rom, Memory.ComputedSize);
}

// The NTSC override beats the PAL one, and both beat the header. Without them a Satellaview image
// is NTSC, and so is any region code outside 2 to 12. This must run before ClearOneShotSwitches,
// which wipes the overrides.
void ChooseVideoStandard()
{
    bool pal;
    if (Settings.OverrideNTSC)
        pal = false;
    else if (Settings.OverridePAL)
        pal = true;
    else if (Settings.HasBSX)
        pal = false;
    else
        pal = Memory.Region >= 2 && Memory.Region <= 12;
    Settings.IsPAL = pal ? 1 : 0;
    Settings.FrameMicros = pal ? Settings.PALFrameMicros : Settings.NTSCFrameMicros;
    Memory.FramesPerSecond = pal ? 50 : 60;
}

// Ends the title after its 22 bytes, drops a map-mode byte that follows a padded title, then the padding.
void TrimTitle()
{
    char* title = Memory.Title;
    title[kTitleBytes] = '\0';
    size_t length = std::strlen(title);
    // The copied title is one byte longer than the 21-character field, and that last byte is the
    // map mode (0x10 + 21 = 0x25). A map mode of 0x31 would show as a "1" and stop the trimming of
    // the spaces before it; 0x20 is itself a space and goes with the padding.
    if (length == kTitleBytes && title[20] == ' ')
    {
        title[21] = '\0';
        length = 21;
    }
    while (length > 0 && title[length - 1] == ' ')
        title[--length] = '\0';
}

// Needs IsPAL for the line count. HBlankStart and HDMAStart are only first values here, since
// ApplyTitleFixes sets them again from the user's offset.
void SetTimings()
{
    Timings.H_Max_Master = Timings.H_Max = 1364;
    Timings.HBlankStart = 1096;
    Timings.HBlankEnd = 4;
    Timings.HDMAInit = 20;
    Timings.HDMAStart = 1106;
    Timings.RenderPos = 192;
    Timings.V_Max_Master = Timings.V_Max = Settings.IsPAL ? 312 : 262;
    Timings.DMACPUSync = 18;
    Timings.NMIDMADelay = 24;
    Timings.IRQPendCount = 0;
    VideoState.FramesEmulated = 0;
}

// The overrides hold for a single load. They are cleared at the end of set-up so that the next
// cartridge is judged by its own header.
void ClearOneShotSwitches()
{
    Settings.TakeScreenshot = 0;
    Settings.OverrideLoROM = 0;
    Settings.OverrideHiROM = 0;
    Settings.OverrideHeader = 0;
    Settings.OverrideNoHeader = 0;
    Settings.OverrideInterleave = 0;
    Settings.OverrideInterleaveGD24 = 0;
    Settings.OverrideInterleave2 = 0;
    Settings.OverrideNoInterleave = 0;
    Settings.OverridePAL = 0;
    Settings.OverrideNTSC = 0;
}

} // namespace

// Turns a loaded image into a configured cartridge. Each step uses results of earlier ones: the
// Satellaview check settles where the header is, the header picks the chips, the chips pick the
// map, and the sums and title then decide colours and fixes.
void CMemory::SetUpAfterLoad()
{
    // The detection below mostly just switches flags on, so they all start at zero; otherwise a
    // chip of the previous cartridge would remain and could choose the wrong map.
    Settings.HasSuperFX = 0;
    Settings.DSPChipType = 0;
    Settings.HasSA1 = 0;
    Settings.HasC4 = 0;
    Settings.HasSDD1 = 0;
    Settings.HasSPC7110 = 0;
    Settings.HasSPC7110Clock = 0;
    Settings.HasOBC1 = 0;
    Settings.SetaChip = 0;
    Settings.HasSRTC = 0;
    Settings.HasBSX = 0;
    SuperFX.nRomBanks = ComputedSize / 0x8000;
    MakerCode = -1;
    GameCode[0] = '\0';

    // A Satellaview image settles its layout first; the header is read where that layout puts it.
    Kq7BSXInit();
    const uint8_t* header = ROMImage + HeaderOffset();
    ParseHeader(header);

    ChooseDSP(header);
    ChooseOtherChips();

    // Wipes the map of the previous cartridge, so blocks that BuildMap doesn't set read as
    // NoBlock. Entries written before this loop are lost. With HasBSX set, BuildMap is skipped and
    // the tables are still empty after this step.
    for (uint32_t block = 0; block < kBlockCount; block++)
    {
        ReadMap[block] = NoBlock;
        WriteMap[block] = NoBlock;
    }
    std::memset(BlockIsRAM, 0, sizeof BlockIsRAM);
    std::memset(BlockIsROM, 0, sizeof BlockIsROM);
    ComputedChecksum = 0;

    if (!Settings.HasBSX)
        BuildMap();

    // This order matters: ApplyTitleFixes below compares CRC32 and the trimmed title, and may
    // replace SRAMMask, so all three must be ready before it runs.
    ComputeChecksum();
    const bool good = ChecksumIsGood();
    ComputeCRC32();
    ChooseVideoStandard();
    TrimTitle();
    SRAMMask = SRAMMaskForCode(SRAMSizeCode);

    // Later colours win: the Sufami Turbo colour replaces yellow, and ApplyTitleFixes can still
    // replace either with red.
    if (!good || ImageLargerThanHeader())
        Settings.TextColour = kColourYellow;
    if (MultiCart.Kind == kSufamiTurboKind)
        Settings.TextColour = kColourSufamiTurbo;

    SetTimings();
    ApplyTitleFixes();

    // The trimmed bytes are kept before Title is rewritten in printable form. The rewriting has to
    // follow ApplyTitleFixes, whose tables match raw title bytes, some of them above 0x7F.
    std::memcpy(RawTitle, Title, sizeof RawTitle);
    const std::string displayed = Kq7CopyPrintableKana(Title);
    std::snprintf(Title, sizeof Title, "%s", Kq7CopyPrintable(Title));
    std::snprintf(GameCode, sizeof GameCode, "%s", Kq7CopyPrintable(GameCode));

    const char* checksum = good                                    ? "checksum ok"
                           : MultiCart.Kind == kSufamiTurboKind ? "no checksum"
                                                                  : "bad checksum";
    const char* layout = IsHiROM ? (ExtendedLayout ? "ExHiROM" : "HiROM") : "LoROM";
    char info[512];
    std::snprintf(info, sizeof info, "\"%s\" [%s] %s, %s, %s, %s, SRAM:%s, ID:%s, CRC32:%08X", displayed.c_str(),
                  checksum, layout, DescribeSize(), DescribeContents(), Settings.IsPAL ? "PAL" : "NTSC",
                  DescribeSRAMSize(), GameCode, CRC32);
    HJPrintMessage(3, 0, info);

    ClearOneShotSwitches();
    Kq7StopMovie(1);
    if (AfterLoadHook)
        AfterLoadHook();
    Kq7CheckControllerUse();
}

void CMemory::ParseHeader(const uint8_t* header)
{
    std::memset(Title, 0, sizeof Title);
    std::memcpy(Title, header + kHeaderTitle, kTitleBytes);

    if (IsBSXMemoryPack())
    {
        // A memory pack's title counts for 16 bytes only; the rest is blanked because those header
        // bytes aren't title text.
        std::memset(Title + 16, ' ', kTitleBytes - 16);
        const bool sizeFlag = header[kHeaderRegion] & 0x20;
        // A mismatch is only reported; set-up goes on with the real size.
        if (sizeFlag ? ComputedSize >= 0x100000 : ComputedSize != 0x100000)
            std::printf("BS: Size mismatch\n");
        uint8_t code = 0;
        // Finds the smallest code whose size holds the image: 768 KiB is above 512 KiB (code 9),
        // so it gets code 10, or 1 MiB. Stopping at 21 keeps the shift within 32 bits.
        while (code < 21 && (1u << (code + 10)) < ComputedSize)
            code++;
        SizeCode = code;
        SRAMSizeCode = 5;
        MapMode = header[kHeaderSRAMSizeCode];
        Chipset = 0xE5;
        Region = 0;
    }
    else
    {
        SizeCode = header[kHeaderSizeCode];
        SRAMSizeCode = header[kHeaderSRAMSizeCode];
        MapMode = header[kHeaderMapMode];
        Chipset = header[kHeaderChipset];
        Region = header[kHeaderRegion];
    }

    HeaderComplement = header[kHeaderComplement] | header[kHeaderComplement + 1] << 8;
    HeaderChecksum = header[kHeaderChecksum] | header[kHeaderChecksum + 1] << 8;
    std::memcpy(GameCode, header + kHeaderGameCode, 4);
    GameCode[4] = '\0';

    const uint8_t oldMaker = header[kHeaderOldMaker];
    // Both forms give the same number for the same maker: the characters "C8" and the old byte
    // 0xC8 each yield 36 * 12 + 8 = 440. A character that is no letter or digit leaves the -1 set
    // by SetUpAfterLoad.
    if (oldMaker == kExtendedHeaderMark)
    {
        auto digit = [](uint8_t c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'Z')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'z')
                return c - 'a' + 10;
            return -1;
        };
        const int first = digit(header[kHeaderMaker]);
        const int second = digit(header[kHeaderMaker + 1]);
        if (first >= 0 && second >= 0)
            MakerCode = 36 * first + second;
    }
    else
        MakerCode = 36 * (oldMaker >> 4) + (oldMaker & 0x0F);
}

void CMemory::ComputeChecksum()
{
    if (IsBSXMemoryPack())
    {
        const uint32_t at = IsHiROM ? 0xFFB0 : 0x7FB0;
        uint16_t sum = Sum16(ROMImage, ComputedSize);
        // A pack's checksum leaves out its 48 header bytes. Taking them off the full sum works
        // even when it goes below zero, as the result is cut to 16 bits. An image too short to
        // hold the header keeps the full sum.
        if (at + kHeaderLength <= ComputedSize)
            sum = static_cast<uint16_t>(sum - Sum16(ROMImage + at, kHeaderLength));
        ComputedChecksum = sum;
    }
    else if (Settings.HasSPC7110)
    {
        uint16_t sum = Sum16(ROMImage, ComputedSize);
        // A 3 MiB image is counted twice, as if repeated to fill 6 MiB.
        if (ComputedSize == 0x300000)
            sum = static_cast<uint16_t>(sum * 2);
        ComputedChecksum = sum;
    }
    else if (ComputedSize % 0x8000 != 0)
        ComputedChecksum = Sum16(ROMImage, ComputedSize);
    else
    {
        // MirroredChecksum rounds the length it is given up to the mirrored size, so it gets a
        // copy; ComputedSize is still needed as the real size for the CRC and the colour test.
        uint32_t length = ComputedSize;
        ComputedChecksum = MirroredChecksum(ROMImage, length, MAX_ROM_SIZE);
    }
}

// Sums data as if its tail were repeated until the whole is a power of two. For 3 MiB, part is 2
// MiB and rest 1 MiB; the rest's sum is doubled once, and length comes back as 4 MiB. An odd tail
// is first rounded up by the recursive call in the same way.
uint16_t CMemory::MirroredChecksum(const uint8_t* data, uint32_t& length, uint32_t mask)
{
    if (length == 0 || mask == 0)
        return 0;
    // The largest power of two within the length, not above the mask.
    while (mask > 1 && !(length & mask))
        mask >>= 1;
    if (!(length & mask))
        return 0;
    const uint32_t part = mask;
    const uint16_t sum = Sum16(data, part);
    if (length == part)
        return sum;

    uint32_t rest = length - part;
    uint16_t restSum = MirroredChecksum(data + part, rest, part / 2);
    // This ends because rest can't be 0 here: a length equal to part has already returned.
    while (rest < part)
    {
        rest *= 2;
        restSum = static_cast<uint16_t>(restSum * 2);
    }
    length = part * 2;
    return static_cast<uint16_t>(sum + restSum);
}

void CMemory::ApplyTitleFixes()
{
    // Starts from the user's default on every load, so an exception made for one title doesn't
    // carry over to the next.
    Settings.GuardVRAMWrites = Settings.GuardVRAMWritesDefault;

    if (CRC32 == 0x340F23E5 || CRC32 == 0x6810AA95 || CRC32 == 0x77FD806A || TitleBegins("HIGHWAY BATTLE 2") ||
        (TitleIs("FX SKIING NINTENDO 96") && ROMImage[0x7FDA] == 0) ||
        (TitleBegins("HONKAKUHA IGO GOSEI") && ROMImage[0xFFD5] != 0x31))
        Settings.TextColour = kColourRed;

    Timings.APUSpeedup = 0;
    Timings.APUAllowTimeOverflow = 0;

    if (!Settings.NoTitleFixes)
    {
        if (GameCodeBegins("AVCJ"))
            Timings.APUSpeedup = 4;

        // These must equal the whole trimmed title, so "MASTERS" doesn't catch longer titles that
        // begin with it. The next two lists match beginnings only, and the spaces in the game
        // codes are part of the match.
        static const char* const kWholeTitles[] = {
            "GAIA GENSOUKI 1 JPN",
            "SOULBLADER - 1",
            "SOULBLAZER - 1 USA",
            "SLAP STICK 1 JPN",
            "DARK KINGDOM",
            "ZAN3 SFC",
            "HIOUDEN",
            "\xC3\xDD\xBC\xC9\xB3\xC0",
            "FORTUNE QUEST",
            "FISHING TO BASSING",
            "OHMONO BLACKBASS",
            "MASTERS",
            "SFC \xB6\xD2\xDD\xD7\xB2\xC0\xDE\xB0",
            "ZENKI TENCHIMEIDOU",
            "HEIWA Parlor!Mini8",
        };
        static const char* const kTitlePrefixes[] = {
            "ACTRAISER",
            "ActRaiser-2",
            "TokyoDome '95Battle 7",
            "SWORD WORLD SFC",
            "LETs PACHINKO(",
            "THE FISHING MASTER",
            "Parlor",
            "SANKYO Fever! \xCC\xA8\xB0\xCA\xDE\xB0\x21",
        };
        static const char* const kGameCodePrefixes[] = {
            "JG  ", "CQ  ", "E9 ", "AQT", "ATV", "ARF", "APR", "A4B", "Y7 ", "Y9 ", "APB",
        };
        bool speedUp = false;
        for (const char* t : kWholeTitles)
            speedUp = speedUp || TitleIs(t);
        for (const char* t : kTitlePrefixes)
            speedUp = speedUp || TitleBegins(t);
        for (const char* c : kGameCodePrefixes)
            speedUp = speedUp || GameCodeBegins(c);
        if (speedUp)
            Timings.APUSpeedup = 1;

        static const char* const kTimeOverflowTitles[] = {
            "EARTHWORM JIM 2", "NBA Hangtime", "MSPACMAN", "THE MASK", "PRIMAL RAGE", "DOOM TROOPERS",
        };
        for (const char* t : kTimeOverflowTitles)
            if (TitleIs(t))
                Timings.APUAllowTimeOverflow = 1;
    }

    // Passed on even when no title matched or fixes are off, so that zeros undo the settings of
    // the previous cartridge.
    Kq7SetAPUSpeedup(Timings.APUSpeedup);
    Kq7AllowAPUTimeOverflow(Timings.APUAllowTimeOverflow != 0);

    // These depend on the user's offset rather than on the title, so they are set before the early
    // return for disabled fixes.
    Timings.HDMAStart = Settings.HBlankTimingOffset + 1006;
    Timings.HBlankStart = Settings.HBlankTimingOffset + 996;
    Timings.IRQTriggerCycles = 10;

    if (Settings.NoTitleFixes)
        return;

    if (TitleIs("BATTLE GRANDPRIX"))
    {
        Timings.DMACPUSync = 20;
        std::printf("DMA sync: %d\n", 20);
    }
    else if (TitleIs("Aero the AcroBat 2"))
    {
        Timings.IRQPendCount = 2;
        std::printf("IRQ count hack: %d\n", 2);
    }
    else if (TitleIs("X-MEN"))
    {
        Settings.GuardVRAMWrites = 0;
        std::printf("Invalid VRAM access hack\n");
    }
    else if (TitleIs("HITOMI3"))
    {
        // SRAMMask has already been computed, so both values are set together: code 1 is 0x400 <<
        // 1 = 2 KiB, mask 0x7FF.
        SRAMSizeCode = 1;
        SRAMMask = 0x7FF;
    }
    else if (TitleIs("SUPER DRIFT OUT") || TitleIs("SATAN IS OUR FATHER!") || TitleIs("goemon 4"))
        TitleFixFlags.SRAMFillByte = 0;
    else if (TitleIs("SFX \xC5\xB2\xC4\xB6\xDE\xDD\xC0\xDE\xD1\xD3\xC9\xB6\xDE\xC0\xD8\x20\x31"))
        TitleFixFlags.SRAMFillByte = 0x6B;
    else if (TitleBegins("UNIRACERS"))
    {
        TitleFixFlags.HDMAOAMFix = 1;
        std::printf("Applied Uniracers hack.\n");
    }
    std::fflush(stdout);
}

const char* CMemory::DescribeSize()
{
    // The result lives in a static buffer until the next call. Each of the three describing
    // methods has its own, which lets SetUpAfterLoad use all of them in one snprintf.
    static char text[32];
    if (MultiCart.Kind == kSufamiTurboKind)
        return "N/A";
    if (SizeCode < 7 || SizeCode > 30)
        return "Corrupt";
    // Code 7 is 128 KiB or 1 Mbit, and each step doubles it: code 10 gives 1 << 3 = 8 Mbits.
    std::snprintf(text, sizeof text, "%dMbits", 1 << (SizeCode - 7));
    return text;
}

const char* CMemory::DescribeContents()
{
    static char text[64];
    if (Chipset == 0 && !Settings.HasBSX)
        return "ROM";
    static const char* const kBase[] = {"ROM", "ROM+RAM", "ROM+RAM+BAT"};
    const char* chip = "";
    // Declared outside the branches because chip may point to it until the final snprintf.
    char dsp[16];
    if (Settings.HasBSX)
        chip = "+BS";
    else if (Settings.HasSuperFX)
        chip = "+Super FX";
    else if (Settings.HasSDD1)
        chip = "+S-DD1";
    else if (Settings.HasOBC1)
        chip = "+OBC1";
    else if (Settings.HasSA1)
        chip = "+SA-1";
    else if (Settings.HasSPC7110Clock)
        chip = "+SPC7110+RTC";
    else if (Settings.HasSPC7110)
        chip = "+SPC7110";
    else if (Settings.HasSRTC)
        chip = "+S-RTC";
    else if (Settings.HasC4)
        chip = "+C4";
    else if (Settings.SetaChip == 3)
        chip = "+ST-018";
    else if (Settings.SetaChip == 2)
        chip = "+ST-011";
    else if (Settings.SetaChip == 1)
        chip = "+ST-010";
    else if (Settings.DSPChipType)
    {
        std::snprintf(dsp, sizeof dsp, "+DSP-%d", Settings.DSPChipType);
        chip = dsp;
    }
    // The low digit of the chipset repeats in threes: 3, 4 and 5 mean the same memory as 0, 1 and
    // 2, so 0x15 gives 5 % 3 = 2, "ROM+RAM+BAT".
    std::snprintf(text, sizeof text, "%s%s", kBase[(Chipset & 0x0F) % 3], chip);
    return text;
}

const char* CMemory::DescribeSRAMSize()
{
    static char text[32];
    if (SRAMSizeCode > 16)
        return "Corrupt";
    // The mask is one less than the byte count, hence the + 8: 0x1FFF gives 65536 bits, or 64
    // Kbits, and mask 0 gives 0. Codes from 7 to 16 all show the limit of 1024 Kbits.
    std::snprintf(text, sizeof text, "%dKbits", (SRAMMask * 8 + 8) >> 10);
    return text;
}

uint32_t Kq7CRC32(const uint8_t* data, uint32_t size)
{
    // An empty range gives 0 without touching data, which is also the CRC-32 of no bytes.
    if (size == 0)
        return 0;
    return static_cast<uint32_t>(crc32(0L, data, size));
}
