// The memory object: every cartridge-side buffer, the two block maps of the main CPU's bus and the facts
// read from the cartridge header.
#pragma once

#include <cstdint>
#include <string>

// What a map entry below kBlockKindCount means; larger entries are biased host pointers, so that
// entry + (address & 0xFFFF) is the byte.
enum BlockKind : uint32_t
{
    CPUArea = 0,
    PPUArea = 1,
    LoROMSRAM = 2,
    SecondSRAM = 3,
    HiROMSRAM = 4,
    DSPChip = 5,
    RawSRAM = 6,
    BWRAMWindow = 7,
    BitmapRAM = 8,
    BitmapRAM2 = 9,
    SPC7110ROM = 10,
    SPC7110DataPort = 11,
    ReadOnlyHiROMSRAM = 12,
    C4Chip = 13,
    OBC1Chip = 14,
    SetaDSP = 15,
    SetaRISC = 16,
    BSXArea = 17,
    NoBlock = 18,
};
constexpr uintptr_t kBlockKindCount = 19;

// Blocks of 4 KiB on the 24-bit bus.
constexpr uint32_t kBlockCount = 0x1000;
constexpr uint32_t kBlockShift = 12;

class CMemory
{
public:
    static constexpr uint32_t MAX_ROM_SIZE = 0x800000;

    // Sizes of the buffers.
    static constexpr uint32_t kWorkRAMSize = 0x20000;
    static constexpr uint32_t kBatteryRAMSize = 0x20000;
    static constexpr uint32_t kVideoRAMSize = 0x10000;
    static constexpr uint32_t kRegisterShadowSize = 0x8000;
    static constexpr uint32_t kROMBlockSize = 0x808200;
    // The largest battery-RAM mask that indexes inside BatteryRAM.
    static constexpr uint32_t kMaxSRAMMask = kBatteryRAMSize - 1;

    // 1 when every buffer was obtained, else 0 with everything freed.
    int Allocate();
    // Frees every buffer Allocate obtained and nulls its pointer; safe to call twice.
    void Release();

    // Battery RAM (and the clock file) of the loaded cartridge; 1 on success.
    int LoadBatteryRAM(const std::string& path);
    int SaveBatteryRAM(const std::string& path);

    // ---- Set-up after load ----
    // Makes the machine fit the image in place: header facts, chips and their hooks, the memory map,
    // checksum and CRC-32, video standard, battery-RAM mask, line timings and the per-title fixes.
    void SetUpAfterLoad();
    // Fills the header facts from the header block (the bytes from $xFB0 of the image).
    void ParseHeader(const uint8_t* header);
    // Sets ComputedChecksum.
    void ComputeChecksum();
    // 16-bit sum of the image as if mirrored up to a power of two; length is in-out (the mirrored length).
    static uint16_t MirroredChecksum(const uint8_t* data, uint32_t& length, uint32_t mask);
    void ApplyTitleFixes();
    // Texts for the info line, each in a buffer of its own.
    const char* DescribeSize();
    const char* DescribeContents();
    const char* DescribeSRAMSize();

    // ---- Memory map builders ----
    // Primitives; bank and address ranges are inclusive, addresses walked in 4 KiB steps.
    void MapLoROMBanks(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                       uint32_t size);
    void MapLoROMBanksAt(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                         uint32_t size, uint32_t offset);
    void MapHiROMBanks(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                       uint32_t size);
    void MapHiROMBanksAt(uint32_t firstBank, uint32_t lastBank, uint32_t firstAddress, uint32_t lastAddress,
                         uint32_t size, uint32_t offset);
    void MapSystemArea();
    void MapWorkRAM();
    void MapLoROMSRAM();
    void MapHiROMSRAM();
    void MapDSPArea();
    void MapC4Area();
    void MapOBC1Area();
    void MapSetaRISCArea();
    void MapSetaDSPArea();
    // WriteMap = ReadMap with every ROM block made NoBlock.
    void ProtectROMBlocks();
    // One builder per cartridge layout; each prints its name.
    void Map_LoROMMap();
    void Map_HiROMMap();
    void Map_ExtendedHiROMMap();
    void Map_JumboLoROMMap();
    void Map_SPC7110HiROMMap();
    void Map_SameGameHiROMMap();
    void Map_SetaDSPLoROMMap();
    void Map_SuperFXLoROMMap();
    void Map_SA1LoROMMap();
    void Map_SDD1LoROMMap();
    void Map_NoMAD1LoROMMap();
    void Map_ROM24MBSLoROMMap();
    void Map_SRAM512KLoROMMap();
    void Map_SufamiTurboLoROMMap();
    void Map_SufamiTurboPseudoLoROMMap();

    // ---- Loading: image files and header detection ----
    // Reads, strips, scores and converts the image at path, then sets the machine up for it and resets it;
    // 1 when loaded, 0 when the path is empty or the image cannot be read (nothing is reset then).
    int LoadCartridge(const std::string& path);
    // Reads the image file (plain, gzip or zip, with its numbered parts) into destination, stripping copier
    // headers, and records ROMPath; the byte count after stripping, 0 on failure. At most maxSize + 512
    // bytes are written at destination, which lies in the image area. Paths longer than kMaxROMPath are
    // refused.
    int32_t ReadImageFile(uint8_t* destination, const std::string& path, int32_t maxSize);
    // Removes one 512-byte copier header from the size bytes at data when the size (or an override) says
    // there is one; the new size. Counts each header stripped.
    int32_t StripCopierHeader(int32_t size, uint32_t& count, uint8_t* data);
    // Plausibility of the header block at $FFB0 / $7FB0 of ROMImage + offset, read 512 bytes further on
    // when withHeader is set.
    int ScoreHiROMHeader(bool withHeader, uint32_t offset = 0);
    int ScoreLoROMHeader(bool withHeader, uint32_t offset = 0);
    // The end of every load once the image is in place: title-fix defaults, cheats, set-up and the reset.
    void FinishLoad();
    // The longest path ReadImageFile accepts; ROMPath holds it with its terminator.
    static constexpr size_t kMaxROMPath = 1024;

    // ---- Two-cartridge sets ----
    // Loads a Sufami Turbo set (BIOS and up to two cartridges, either path may be empty) or the Same Game
    // cartridge (path A) with its add-on (path B), sets the machine up for it and resets it; 1 when loaded.
    int LoadTwoCartridges(const std::string& pathA, const std::string& pathB);
    // The two set loaders, after LoadTwoCartridges has read the first image; 1 when the set is complete.
    int LoadSufamiTurbo(const std::string& pathA, const std::string& pathB);
    int LoadSameGameAddOn(const std::string& pathA, const std::string& pathB);

    uint8_t CopierHeader[32];
    uint32_t CopierHeaderCount;
    uint8_t* WorkRAM;
    uint8_t* ROMImage;
    uint8_t* BatteryRAM;
    uint8_t* VideoRAM;
    uint8_t* RegisterShadow; // also the start of the ROM block
    uint8_t* BWRAM;
    uint8_t* C4RAM;
    uint8_t* OBC1RAM;
    uint8_t* BSXRAM;
    uint8_t* BIOSImage;
    uintptr_t ReadMap[kBlockCount];
    uintptr_t WriteMap[kBlockCount];
    uint8_t BlockIsRAM[kBlockCount];
    uint8_t BlockIsROM[kBlockCount];
    uint8_t ExtendedLayout;
    char ROMPath[1025];
    char Title[23];
    char RawTitle[23];
    char GameCode[5];
    int32_t MakerCode;
    uint8_t Region;
    uint8_t MapMode;
    uint8_t Chipset;
    uint8_t SizeCode;
    uint32_t HeaderChecksum;
    uint32_t HeaderComplement;
    uint32_t CRC32;
    uint32_t FramesPerSecond;
    uint8_t IsHiROM;
    uint8_t IsLoROM;
    uint8_t SRAMSizeCode;
    uint32_t SRAMMask;
    uint32_t ComputedSize;
    uint32_t ComputedChecksum;
    void (*AfterLoadHook)();
};

extern CMemory Memory;

// ---- Set-up after load and memory maps ----
// Per-title switches set at every load.
struct STitleFixFlags
{
    uint8_t SRAMFillByte; // battery RAM is filled with it before its file is read
    uint8_t HDMAOAMFix;
};
extern STitleFixFlags TitleFixFlags;

// The offset into an image of the given size that offset shows, for images whose size is not a power of
// two: the part beyond the largest power of two repeats within itself. 0 for an empty image.
uint32_t Kq7MirrorAddress(uint32_t size, uint32_t offset);

// CRC-32 (reflected polynomial 0xEDB88320, initial value and final complement 0xFFFFFFFF).
uint32_t Kq7CRC32(const uint8_t* data, uint32_t size);

// ---- Loading: image files ----
// The zip branch of ReadImageFile: the largest member (or the first named "*.1") and its numbered parts,
// headers stripped, at destination inside the image area. 1 on success, 0 on failure; total and
// headerCount are set to 0 first and then accumulated.
int LoadZip(const std::string& path, int32_t& total, uint32_t& headerCount, uint8_t* destination);
// The next part of a split image: name.1 -> name.2 ... name.9, else SF32001A -> SF32001B. Changes the
// base name or the extension and returns true, or returns false when there is no next part.
bool Kq7NextPartName(std::string& base, std::string& extension);
// Reorders the first (size / 64 KiB) x 64 KiB of data in place from interleaved order: each 64 KiB bank
// of the result is a 32 KiB page of the second half followed by the same page of the first half.
void Kq7Deinterleave(uint32_t size, uint8_t* data);
// A copy of text with every byte outside 0x20-0x7E made '_', in a buffer of its own that the next call
// reuses; null frees the buffer and returns null. The Kana form keeps half-width katakana (0xA0-0xDF)
// when Memory.Region is 0 (Japan).
const char* Kq7CopyPrintable(const char* text);
const char* Kq7CopyPrintableKana(const char* text);

// The map entry of a host buffer for the block holding address: the buffer biased by the bank offset of
// the block's start, so that entry + (address & 0xFFFF) is the buffer byte for that block.
inline uintptr_t Kq7HostEntry(const uint8_t* buffer, uint32_t address)
{
    return reinterpret_cast<uintptr_t>(buffer) - (address & 0xF000);
}
