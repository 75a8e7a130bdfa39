/*
 * Moves battery RAM and clock data between memory and files, and assembles two-cartridge sets in
 * ROMImage. A set is recognised by its contents; one of two loaders then patches and places the
 * images, records sizes, offsets and paths in MultiCart and sets the layout before FinishLoad
 * runs. The battery functions read the same MultiCart state to find cartridge B's share of
 * BatteryRAM and its file, so a set has to be in place before its battery RAM is loaded or saved.
 * A rejected set leaves MultiCart cleared.
 */
#include "core/cart/sram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/cheats.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/cart/patch.h"
#include "core/settings.h"
#include "core/chips/rtc.h"
#include "port/port.h"

SMultiCart MultiCart;

namespace
{

constexpr uint32_t kFileHeader = 512;
constexpr uint32_t kSecondSRAMLimit = 0x10000;

// Battery-RAM bytes of a size code: 1 KiB << code, limited to the 128 KiB buffer; 0 for code 0.
uint32_t BatteryBytes(int32_t code)
{
    // Negative codes stop here too, since a shift by a negative count is undefined.
    if (code <= 0)
        return 0;
    // Code 3 gives 0x2000 bytes and code 6 gives 0x10000. Code 7 would give exactly the 0x20000 of
    // the buffer, so the cap starts there.
    if (code >= 7)
        return CMemory::kBatteryRAMSize;
    return 0x400u << code;
}

bool HasClock() { return Settings.HasSRTC || Settings.HasSPC7110Clock; }

bool HasSecondSRAM() { return MultiCart.SRAMCodeB > 0 && MultiCart.SRAMB; }

// Bytes of BatteryRAM from p to its end; 0 when p lies outside it.
uint32_t RoomFrom(const uint8_t* p)
{
    // Compared as integers, because p need not point into BatteryRAM and the order of unrelated
    // pointers is unspecified.
    const uintptr_t start = reinterpret_cast<uintptr_t>(Memory.BatteryRAM);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at < start || at >= start + CMemory::kBatteryRAMSize)
        return 0;
    return static_cast<uint32_t>(start + CMemory::kBatteryRAMSize - at);
}

// Cartridge A's battery RAM ends where cartridge B's begins, so that a long file of A's cannot reach B's.
uint32_t MainRoom()
{
    const uint32_t second = HasSecondSRAM() ? RoomFrom(MultiCart.SRAMB) : 0;
    // With B's RAM 0x10000 bytes into the 0x20000, RoomFrom gives 0x10000 and A keeps the 0x10000
    // below it.
    return second ? CMemory::kBatteryRAMSize - second : CMemory::kBatteryRAMSize;
}

uint32_t SecondRoom() { return std::min(kSecondSRAMLimit, RoomFrom(MultiCart.SRAMB)); }

// Reads a battery-RAM file into destination, at most limit bytes. A file of exactly size + 512 bytes
// begins with a header, which is dropped. False when the file cannot be opened.
bool ReadBatteryFile(const std::string& path, uint8_t* destination, uint32_t limit, uint32_t size)
{
    if (path.empty())
        return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const size_t got = std::fread(destination, 1, limit, file);
    std::fclose(file);
    // With size 0x2000, a file of 0x2200 bytes has its data moved down by 512. Other lengths are
    // kept as read, and a short file leaves the rest of destination as it was.
    if (size > 0 && got == size_t(size) + kFileHeader)
        std::memmove(destination, destination + kFileHeader, size);
    return true;
}

// ROMPath names another image for as long as this lives.
class ROMPathAs
{
  public:
    explicit ROMPathAs(const char* path)
    {
        std::memcpy(saved_, Memory.ROMPath, sizeof saved_);
        std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", path);
    }
    ~ROMPathAs() { std::memcpy(Memory.ROMPath, saved_, sizeof saved_); }
    // A copy would restore the path a second time, at another moment, so copying is ruled out.
    ROMPathAs(const ROMPathAs&) = delete;
    ROMPathAs& operator=(const ROMPathAs&) = delete;

  private:
    char saved_[sizeof Memory.ROMPath];
};

// Cartridge B's battery-RAM file, named after B's image.
std::string SecondCartridgeFile()
{
    // The returned name is built before b is destroyed, so it comes from PathB while the caller
    // finds ROMPath unchanged.
    ROMPathAs b(MultiCart.PathB);
    return HJRomFileNameWithExtension(".srm");
}

// path holds at most kMaxROMPath characters (it was read, or checked, before).
void CopyPath(char (&to)[1025], const std::string& path) { std::snprintf(to, sizeof to, "%s", path.c_str()); }

uint8_t* ImageAt(uint32_t offset) { return Memory.ROMImage + offset; }

// Clears the image area from offset to the end of the largest image.
void ClearImageFrom(uint32_t offset)
{
    // Past the end, the unsigned subtraction below would wrap to a huge length.
    if (offset < CMemory::MAX_ROM_SIZE)
        std::memset(ImageAt(offset), 0, CMemory::MAX_ROM_SIZE - offset);
}

// Patches the image of one cartridge of a set where it lies and keeps it within its slot.
uint32_t PatchWithinSlot(const std::string& path, uint32_t size, uint32_t offset)
{
    int32_t patched = static_cast<int32_t>(size);
    CheckForAnyPatch(path, Memory.CopierHeaderCount != 0, patched, ImageAt(offset), CMemory::MAX_ROM_SIZE - offset);
    // The size is cut to 0x100000, but bytes beyond it stay in the image until the caller clears
    // from the returned size onward.
    return std::min(static_cast<uint32_t>(patched), kCartridgeSlotSize);
}

} // namespace

// ---- Battery RAM and clock files ----

int Kq7LoadClockFile()
{
    const std::string path = HJRomFileNameWithExtension(".rtc");
    if (path.empty())
        return 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    // A short file replaces only the start of RTCData and still counts as loaded.
    std::fread(RTCData, 1, kRTCDataSize, file);
    std::fclose(file);
    return 1;
}

int Kq7SaveClockFile()
{
    const std::string path = HJRomFileNameWithExtension(".rtc");
    if (path.empty())
        return 0;
    return Kq7WriteFileAtomically(path, RTCData, kRTCDataSize) ? 1 : 0;
}

int CMemory::LoadBatteryRAM(const std::string& path)
{
    if (!BatteryRAM)
        return 0;
    // The fill comes before any read, so bytes that no file supplies, in A's part or B's, hold the
    // fill value.
    std::memset(BatteryRAM, TitleFixFlags.SRAMFillByte, kBatteryRAMSize);

    // This comes before the size check below, so B's file is read even when A has no battery RAM.
    // Whether it was found does not affect the result.
    if (HasSecondSRAM())
        ReadBatteryFile(SecondCartridgeFile(), MultiCart.SRAMB, SecondRoom(),
                        std::min(BatteryBytes(MultiCart.SRAMCodeB), SecondRoom()));

    const uint32_t size = BatteryBytes(SRAMSizeCode);
    if (size == 0)
        return 1;
    if (ReadBatteryFile(path, BatteryRAM, MainRoom(), size))
    {
        // The clock file is read only along with a battery file found under path.
        if (HasClock())
            Kq7LoadClockFile();
        return 1;
    }

    // A Satellaview memory pack without a file of its own reads the shared one.
    if (Settings.HasBSX && !Settings.IsBSXBIOS)
    {
        const std::string folder = HJDirectoryForFileType(HJFileTypeSRAM);
        if (!folder.empty() && ReadBatteryFile(folder + "/BS-X.srm", BatteryRAM, MainRoom(), size))
        {
            HJPrintMessage(3, 0, "The SRAM file wasn't found: BS-X.srm was read instead.");
            return 1;
        }
        HJPrintMessage(3, 0, "The SRAM file wasn't found, BS-X.srm wasn't found either.");
    }
    return 0;
}

int CMemory::SaveBatteryRAM(const std::string& path)
{
    if (!BatteryRAM)
        return 0;
    // RAM without a battery behind it.
    if ((Settings.HasSuperFX && Chipset < 0x15) || (Settings.HasSA1 && Chipset == 0x34))
        return 1;

    // A failure with B's file is only remembered here, so that A's battery RAM still gets written.
    bool ok = true;
    if (HasSecondSRAM())
    {
        const std::string second = SecondCartridgeFile();
        const uint32_t bytes = std::min(BatteryBytes(MultiCart.SRAMCodeB), SecondRoom());
        ok = !second.empty() && Kq7WriteFileAtomically(second, MultiCart.SRAMB, bytes);
    }

    const uint32_t size = BatteryBytes(SRAMSizeCode);
    if (size == 0 || path.empty())
        return 0;
    if (!Kq7WriteFileAtomically(path, BatteryRAM, size))
        return 0;
    // By now the battery file is in place; a clock failure changes the result but undoes nothing.
    if (HasClock() && !Kq7SaveClockFile())
        ok = false;
    return ok ? 1 : 0;
}

// ---- Two-cartridge sets ----

bool Kq7IsSufamiTurboCart(const uint8_t* data, uint32_t size)
{
    // The size test comes first so that the comparisons stay inside data. The BIOS begins with the
    // same 14 bytes and is told apart by the text at offset 16.
    return size >= 0x80000 && size <= 0x100000 && std::memcmp(data, "BANDAI SFC-ADX", 14) == 0 &&
           std::memcmp(data + 16, "SFC-ADX BACKUP", 14) != 0;
}

// Cartridge B is read here only when A gave nothing; with A present, the loader reads B after A
// has been patched. Returns 0 when the images fit neither kind of set or the Sufami Turbo BIOS
// cannot be used. With no cartridge at all, the Sufami Turbo branch is still taken and the BIOS is
// loaded alone.
int CMemory::LoadTwoCartridges(const std::string& pathA, const std::string& pathB)
{
    std::memset(ROMImage, 0, MAX_ROM_SIZE);
    MultiCart = SMultiCart{};
    Settings.TextColour = 0x7FFF;
    ComputedSize = 0;
    ExtendedLayout = 0;

    if (!pathA.empty())
        MultiCart.SizeA = static_cast<uint32_t>(ReadImageFile(ROMImage, pathA, MAX_ROM_SIZE));
    // Cartridge B is read into its own slot, where it can reach nothing of cartridge A's.
    if (MultiCart.SizeA == 0 && !pathB.empty())
        MultiCart.SizeB = static_cast<uint32_t>(
            ReadImageFile(ImageAt(kSufamiTurboOffsetB), pathB, MAX_ROM_SIZE - kSufamiTurboOffsetB));

    if (MultiCart.SizeA)
    {
        if (Kq7IsSufamiTurboCart(ROMImage, MultiCart.SizeA))
            MultiCart.Kind = kMultiCartSufamiTurbo;
        else if (MultiCart.SizeA == kCartridgeSlotSize &&
                 std::memcmp(ROMImage + 0xFFC0, "Same Game Tsume Game", 20) == 0)
            MultiCart.Kind = kMultiCartSameGame;
        else
        {
            MultiCart = SMultiCart{};
            return 0;
        }
    }
    else if (MultiCart.SizeB && !Kq7IsSufamiTurboCart(ImageAt(kSufamiTurboOffsetB), MultiCart.SizeB))
    {
        MultiCart = SMultiCart{};
        return 0;
    }
    else
        MultiCart.Kind = kMultiCartSufamiTurbo;

    if (MultiCart.Kind == kMultiCartSufamiTurbo)
    {
        if (!LoadSufamiTurbo(pathA, pathB))
        {
            // The loader has already set SRAMB, and perhaps SRAMCodeB, when it fails on the BIOS.
            // Left in place, they would make HasSecondSRAM report a second cartridge.
            MultiCart = SMultiCart{};
            return 0;
        }
    }
    else
        LoadSameGameAddOn(pathA, pathB);

    // Runs last, once the loader has settled ROMPath, the layout flags and ComputedSize.
    FinishLoad();
    return 1;
}

// Either cartridge may be absent, but the BIOS is required: without a valid one the result is 0.
// The BIOS ends up at offset 0, A at 0x100000 and B at 0x200000.
int CMemory::LoadSufamiTurbo(const std::string& pathA, const std::string& pathB)
{
    MultiCart.OffsetA = kSufamiTurboOffsetA;
    MultiCart.OffsetB = kSufamiTurboOffsetB;
    MultiCart.SRAMA = BatteryRAM;
    MultiCart.SRAMB = BatteryRAM + kSecondSRAMOffset;

    if (MultiCart.SizeA)
    {
        // Code 4 means 0x400 << 4 = 0x4000 bytes, and the mask is that size less one.
        MultiCart.SRAMCodeA = 4;
        MultiCart.SRAMMaskA = 0x3FFF;
        MultiCart.SizeA = PatchWithinSlot(pathA, MultiCart.SizeA, 0);
        // Taken before cartridge B is read, because PathB is later copied from the same ROMPath.
        CopyPath(MultiCart.PathA, ROMPath);
        std::memmove(ImageAt(MultiCart.OffsetA), ROMImage, MultiCart.SizeA);
        // A patched image may have run on past its slot. Clearing must come before B is read,
        // since it reaches to the end of the image area and would erase B.
        ClearImageFrom(MultiCart.OffsetA + MultiCart.SizeA);
        if (!pathB.empty())
        {
            const int32_t size = ReadImageFile(ImageAt(MultiCart.OffsetB), pathB, MAX_ROM_SIZE - MultiCart.OffsetB);
            if (size > 0 && Kq7IsSufamiTurboCart(ImageAt(MultiCart.OffsetB), static_cast<uint32_t>(size)))
                MultiCart.SizeB = static_cast<uint32_t>(size);
            else
                ClearImageFrom(MultiCart.OffsetB);
        }
    }

    if (MultiCart.SizeB)
    {
        MultiCart.SRAMCodeB = 4;
        MultiCart.SRAMMaskB = 0x3FFF;
        MultiCart.SizeB = PatchWithinSlot(pathB, MultiCart.SizeB, MultiCart.OffsetB);
        CopyPath(MultiCart.PathB, ROMPath);
        ClearImageFrom(MultiCart.OffsetB + MultiCart.SizeB);
    }

    // The BIOS, from the BIOS folder only.
    const std::string folder = HJDirectoryForFileType(HJFileTypeBIOS);
    if (folder.empty())
        return 0;
    const std::string biosPath = folder + "/STBIOS.bin";
    // Without a cartridge this path is copied to ROMPath, so it has to fit there.
    if (biosPath.size() > kMaxROMPath)
        return 0;
    FILE* file = std::fopen(biosPath.c_str(), "rb");
    if (!file)
        return 0;
    // Read into a buffer of its own, so that ROMImage changes only after the BIOS has passed the
    // checks. Bytes of the file beyond 0x40000 are ignored.
    std::vector<uint8_t> bios(kSufamiTurboBIOSSize);
    const size_t got = std::fread(bios.data(), 1, bios.size(), file);
    std::fclose(file);
    if (got < bios.size() || std::memcmp(bios.data(), "BANDAI SFC-ADX", 14) != 0 ||
        std::memcmp(bios.data() + 16, "SFC-ADX BACKUP", 14) != 0)
        return 0;
    std::memcpy(ROMImage, bios.data(), bios.size());
    // Cartridge A was first read at offset 0; this removes what remains of it between the BIOS and
    // A's slot.
    std::memset(ROMImage + bios.size(), 0, kSufamiTurboOffsetA - bios.size());

    CopyPath(ROMPath, MultiCart.SizeA ? std::string(MultiCart.PathA)
                      : MultiCart.SizeB ? std::string(MultiCart.PathB)
                                        : biosPath);
    IsLoROM = 1;
    IsHiROM = 0;
    ComputedSize = kSufamiTurboBIOSSize;
    return 1;
}

// The add-on is optional, so this returns 1 with or without it.
int CMemory::LoadSameGameAddOn(const std::string& pathA, const std::string& pathB)
{
    MultiCart.OffsetA = 0;
    MultiCart.OffsetB = kSameGameAddOnOffset;
    MultiCart.SRAMA = BatteryRAM;
    MultiCart.SRAMB = nullptr;

    const uint8_t code = ROMImage[0xFFD8];
    MultiCart.SRAMCodeA = code;
    // Code 3 gives 0x2000 bytes and the mask 0x1FFF.
    MultiCart.SRAMMaskA = code ? BatteryBytes(code) - 1 : 0;
    MultiCart.SRAMCodeB = 0;
    MultiCart.SRAMMaskB = 0;

    MultiCart.SizeA = PatchWithinSlot(pathA, MultiCart.SizeA, 0);
    // Has to precede the read of the add-on, whose area lies within the range cleared.
    ClearImageFrom(MultiCart.SizeA);
    CopyPath(MultiCart.PathA, ROMPath);

    if (!pathB.empty())
    {
        const int32_t size = ReadImageFile(ImageAt(MultiCart.OffsetB), pathB, MAX_ROM_SIZE - MultiCart.OffsetB);
        // An add-on of another size is dropped and its area cleared; the cartridge then loads
        // alone.
        if (size == int32_t(kSameGameAddOnSize))
        {
            MultiCart.SizeB = kSameGameAddOnSize;
            CopyPath(MultiCart.PathB, ROMPath);
        }
        else
        {
            MultiCart.SizeB = 0;
            ClearImageFrom(MultiCart.OffsetB);
        }
    }

    // Reading the add-on may have left its own path in ROMPath; the set goes by cartridge A's.
    CopyPath(ROMPath, MultiCart.PathA);
    IsLoROM = 0;
    IsHiROM = 1;
    ComputedSize = MultiCart.SizeA;
    return 1;
}
