// Satellaview detection: the pack header check, the BIOS image and packs through the set-up, and the BIOS
// file that a pack boots from.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/bsx.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/core/chips/bsx_fixture.h"
#include "tests/support/capture.h"

namespace bsx_test
{
namespace
{

// PackHeader fields that a case does not name keep their defaults, which pass the check, so a case
// shows the effect of the bytes it changes. A result of 0 is no pack header, 1 a pack, and 2 a
// header whose two date bytes are both 0.
struct HeaderCase
{
    const char* what;
    PackHeader header;
    int expected;
};

// Byte 0x15 is masked with 0x83 and must give 0 or 0x80: 0x84 gives 0x80 and passes, 0x81 fails.
// The month is the high nibble of byte 0x16, so 0xC0 is 12 and passes, 0xD0 is 13 and fails. The
// last case has an empty date but a bad byte 0x1A, and 0 wins over 2.
const HeaderCase kHeaderCases[] = {
    {"a January pack", {}, 1},
    {"byte 0x1A 0xFF", {.b1A = 0xFF}, 1},
    {"byte 0x1A neither 0x33 nor 0xFF", {.b1A = 0x01}, 0},
    {"byte 0x15 0x80", {.b15 = 0x80}, 1},
    {"byte 0x15 0x84 (bits 0, 1 and 7 checked)", {.b15 = 0x84}, 1},
    {"byte 0x15 0x81", {.b15 = 0x81}, 0},
    {"byte 0x15 0x02", {.b15 = 0x02}, 0},
    {"map 0x21", {.b18 = 0x21}, 1},
    {"map 0x30", {.b18 = 0x30}, 1},
    {"map 0x31", {.b18 = 0x31}, 1},
    {"map 0x22", {.b18 = 0x22}, 0},
    {"map 0x10", {.b18 = 0x10}, 0},
    {"bytes 0x16 and 0x17 both 0", {.b16 = 0x00, .b17 = 0x00}, 2},
    {"byte 0x16 0, 0x17 not", {.b16 = 0x00, .b17 = 0x05}, 1},
    {"bytes 0x16 and 0x17 both 0xFF", {.b16 = 0xFF, .b17 = 0xFF}, 1},
    {"byte 0x16 0xFF alone", {.b16 = 0xFF, .b17 = 0x00}, 0},
    {"month 12", {.b16 = 0xC0}, 1},
    {"month 13", {.b16 = 0xD0}, 0},
    {"a low nibble in byte 0x16", {.b16 = 0x15}, 0},
    {"the first rule before the date rule", {.b16 = 0x00, .b17 = 0x00, .b1A = 0x00}, 0},
};

TEST(BSXHeaderCheck, Cases)
{
    for (const HeaderCase& c : kHeaderCases)
    {
        uint8_t h[32] = {};
        PutPackHeader(h, c.header);
        EXPECT_EQ(Kq7BSXCheckHeader(h), c.expected) << c.what;
    }
}

// Tells whether the map has been built yet: a single read block other than NoBlock is enough for
// false.
bool MapIsEmpty()
{
    for (uint32_t block = 0; block < kBlockCount; block++)
        if (Memory.ReadMap[block] != NoBlock)
            return false;
    return true;
}

using Detection = Satellaview;

TEST_F(Detection, BIOSImageIsCopiedAndBootsItself)
{
    SetUpBIOSImage();
    EXPECT_EQ(Settings.HasBSX, 1);
    EXPECT_EQ(Settings.IsBSXBIOS, 1);
    EXPECT_EQ(Memory.IsLoROM, 1);
    EXPECT_EQ(Memory.IsHiROM, 0);
    EXPECT_EQ(BSX.bootup, 1);
    EXPECT_EQ(BSXPackHiROM, 0);
    EXPECT_EQ(BSXPackSize, 0x200000u);
    EXPECT_EQ(std::memcmp(Memory.BIOSImage, Memory.ROMImage, 0x100000), 0);
    EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0);
    EXPECT_TRUE(MapIsEmpty()) << "the map comes from the reset";
    // The set-up leaves the map empty for Satellaview images; the power-on that follows fills it.
    PowerOn();
    EXPECT_FALSE(MapIsEmpty());
}

struct PackCase
{
    const char* what;
    bool hiROM; // where the header stands
    PackHeader header;
    uint8_t packHiROM;
    uint32_t packSize;
};

// Where the header stands and what its map byte says are separate answers. In the last case the
// header at $7FC0 makes the memory LoROM, while map 0x21 still marks the pack as HiROM. A 0x20 in
// byte 0x19 stands for 512 KiB.
const PackCase kPackCases[] = {
    {"LoROM 2 MiB", false, {.b18 = 0x20}, 0, 0x200000},
    {"LoROM map 0x30", false, {.b18 = 0x30}, 0, 0x200000},
    {"LoROM 512 KiB", false, {.b18 = 0x20, .b19 = 0x20}, 0, 0x80000},
    {"HiROM 2 MiB", true, {.b18 = 0x21}, 1, 0x200000},
    {"HiROM map 0x31, 512 KiB", true, {.b18 = 0x31, .b19 = 0x20}, 1, 0x80000},
    {"HiROM map at $7FC0", false, {.b18 = 0x21}, 1, 0x200000},
};

TEST_F(Detection, PacksTakeLayoutAndSizeFromTheirHeader)
{
    for (const PackCase& c : kPackCases)
    {
        SCOPED_TRACE(c.what);
        // The loader guessed the other layout: the pack's header decides.
        SetUpPack(c.hiROM, c.header, !c.hiROM);
        EXPECT_EQ(Settings.HasBSX, 1);
        EXPECT_EQ(Settings.IsBSXBIOS, 0);
        EXPECT_EQ(Memory.IsLoROM, c.hiROM ? 0 : 1);
        EXPECT_EQ(Memory.IsHiROM, c.hiROM ? 1 : 0);
        EXPECT_EQ(BSXPackHiROM, c.packHiROM);
        EXPECT_EQ(BSXPackSize, c.packSize);
        EXPECT_EQ(BSX.bootup, 0);
        EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0);
        EXPECT_STREQ(Memory.Title, "PACK FIXTURE");
        EXPECT_TRUE(MapIsEmpty());
    }
}

TEST_F(Detection, BothHeadersPassing)
{
    SetUpPack(false, {.b18 = 0x20});
    // The second header differs in both map and size. If it were used, the pack would be HiROM
    // with 0x80000 bytes, so the values below show which header was read.
    PutPackHeader(Memory.ROMImage + 0xFFC0, {.b18 = 0x21, .b19 = 0x20});
    SetUpCartridge(0x200000, false);
    EXPECT_EQ(Memory.IsLoROM, 1);
    EXPECT_EQ(Memory.IsHiROM, 1);
    EXPECT_EQ(BSXPackHiROM, 0) << "the $7FC0 header is used";
    EXPECT_EQ(BSXPackSize, 0x200000u);
}

TEST_F(Detection, AHeaderWithoutADateIsAnOrdinaryCartridge)
{
    cartridge_test::WriteHeader(cartridge_test::kLoROMHeader, {.mapMode = 0x20, .chipset = 0x00});
    // The zero date makes the header check return 2 rather than 1, so the set-up goes on as for
    // any other cartridge and builds the map at once.
    PutPackHeader(Memory.ROMImage + 0x7FC0, {.b16 = 0x00, .b17 = 0x00});
    SetUpCartridge(0x80000, false);
    EXPECT_EQ(Settings.HasBSX, 0);
    EXPECT_EQ(Settings.IsBSXBIOS, 0);
    EXPECT_FALSE(MapIsEmpty()) << "the set-up builds the map";
}

TEST_F(Detection, PackStartsInTheBIOSWhenAsked)
{
    // Both the setting and the BIOS file must be in place before the set-up, which decides there
    // where the pack starts.
    Settings.BSXBootBIOS = 1;
    WriteBIOSFile("BS-X.bin", 0x100000, 0);
    SetUpPack(false, {});
    EXPECT_EQ(BSX.bootup, 1);
}

// The BIOS file of a pack, from the BIOS folder of the data folder.
struct BIOSFile
{
    const char* name;
    uint32_t size;
    uint8_t seed;
};

struct BIOSCase
{
    const char* what;
    std::vector<BIOSFile> files;
    bool loaded;
    uint8_t seed; // of the file expected
};

// A .bin file that exists settles the matter: if it is short, .bios is not tried and the BIOS area
// is zeroed. The "other names" case needs a file system that tells upper from lower case.
const BIOSCase kBIOSCases[] = {
    {"exactly 1 MiB", {{"BS-X.bin", 0x100000, 0x11}}, true, 0x11},
    {"one byte short", {{"BS-X.bin", 0xFFFFF, 0x11}}, false, 0},
    {".bin wins over .bios", {{"BS-X.bin", 0x100000, 0x11}, {"BS-X.bios", 0x100000, 0x22}}, true, 0x11},
    {".bios alone", {{"BS-X.bios", 0x100000, 0x22}}, true, 0x22},
    {"a short .bin is not replaced by .bios", {{"BS-X.bin", 0x1000, 0x11}, {"BS-X.bios", 0x100000, 0x22}}, false,
     0},
    {"none", {}, false, 0},
    {"longer: the first MiB", {{"BS-X.bin", 0x100001, 0x33}}, true, 0x33},
    {"other names", {{"bs-x.bin", 0x100000, 0x44}, {"BS-X.BIN", 0x100000, 0x44}}, false, 0},
};

TEST_F(Detection, BIOSFile)
{
    for (const BIOSCase& c : kBIOSCases)
    {
        SCOPED_TRACE(c.what);
        for (const char* name : {"BS-X.bin", "BS-X.bios", "bs-x.bin", "BS-X.BIN"})
            std::remove((HJDirectoryForFileType(HJFileTypeBIOS) + "/" + name).c_str());
        for (const BIOSFile& f : c.files)
            WriteBIOSFile(f.name, f.size, f.seed);
        // The marker makes sure that the zeros expected after a failed load were written by the
        // set-up and not simply found there.
        std::memset(Memory.BIOSImage, 0xEE, 0x100000);
        // Guards the end of the copy: the extra byte of the 0x100001-byte file would land here.
        Memory.BSXRAM[0] = 0x5A; // just past the BIOS
        // With this set, bootup also reports whether the BIOS was loaded: without a usable file
        // the pack starts by itself and bootup stays 0.
        Settings.BSXBootBIOS = 1;

        const std::string printed = SetUpPack(false, {});
        EXPECT_EQ(BSX.bootup, c.loaded ? 1 : 0);
        bool same = true;
        // The seed is mixed into each byte, so a match identifies which file was read as well as
        // its contents. The loop stops at the first difference.
        for (uint32_t i = 0; i < 0x100000 && same; i++)
            same = Memory.BIOSImage[i] == (c.loaded ? static_cast<uint8_t>(BIOSMark(i) ^ c.seed) : 0);
        EXPECT_TRUE(same) << (c.loaded ? "the file's first MiB" : "zero-filled");
        EXPECT_EQ(Memory.BSXRAM[0], 0x5A);
        EXPECT_EQ(printed.find("BS-X"), std::string::npos) << printed;
    }
}

} // namespace
} // namespace bsx_test

namespace bsx_test
{
namespace
{

// A pack read from a file as the program reads one: the set-up and the reset that follows it.
TEST_F(Detection, PackFileLoadsAndBootsFromItsMap)
{
    std::vector<char> image(0x100000);
    for (uint32_t i = 0; i < image.size(); i++)
        image[i] = static_cast<char>(PackMark(i));
    uint8_t* header = reinterpret_cast<uint8_t*>(image.data()) + 0xFFC0;
    std::memcpy(header, "PACK FILE       ", 16);
    PutPackHeader(header, {.b18 = 0x21});
    // The header starts at 0xFFC0, so 0x3C and 0x3D are the reset vector at 0xFFFC, low byte
    // first.
    header[0x3C] = 0x34; // the reset vector, $9234
    header[0x3D] = 0x92;
    // Byte 0x1A must be 0x33 or 0xFF to pass. Zero rules out the $7FC0 position whatever the
    // pattern put there, leaving the HiROM header as the one that counts.
    image[0x7FC0 + 0x1A] = 0;
    const std::string path = home.WriteFile("pack.bs", std::string(image.begin(), image.end()));

    {
        CaptureOutput quiet;
        ASSERT_EQ(Memory.LoadCartridge(path), 1);
    }
    EXPECT_EQ(Settings.HasBSX, 1);
    EXPECT_EQ(Memory.IsHiROM, 1);
    EXPECT_EQ(BSXPack, Memory.ROMImage);
    // In the HiROM map bank $C0 starts at offset 0, so $C01234 is offset 0x1234; $0FFFFF is the
    // last byte of the 1 MiB file.
    EXPECT_EQ(Kq7BusReadByte(0xC01234), PackMark(0x1234));
    EXPECT_EQ(Kq7BusReadByte(0x0FFFFF), PackMark(0xFFFFF));
    // The program counter holds the vector's value only if the load also ran the reset, after the
    // map made the vector readable.
    EXPECT_EQ(Registers.PCw, 0x9234);
}

} // namespace
} // namespace bsx_test
