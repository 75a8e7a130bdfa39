// The set-up after load, on synthetic headers: video standard, battery-RAM size, checksums and info
// colours, titles, chip detection, per-title fixes and the first steps of a freshly set-up cartridge.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/chips/dsp.h"
#include "core/cart/memmap.h"
#include "core/chips/seta.h"
#include "core/settings.h"
#include "core/cart/sram.h"
#include "core/chips/superfx.h"
#include "core/video/video.h"
#include "tests/support/cartridge_fixture.h"

namespace cartridge_test
{
namespace
{

// Colours are 15 bits wide with five bits to a component: white has all three fields full, yellow
// the upper two (0x7C00 + 0x03E0 = 0x7FE0) and red just the top one.
constexpr uint16_t kWhite = 0x7FFF;
constexpr uint16_t kYellow = 0x7FE0;
constexpr uint16_t kRed = 0x7C00;
constexpr uint16_t kSufamiTurbo = 0x021F;

// LoadLoROM serves the tests that need nothing beyond a LoROM header. Tests that want a HiROM
// header, a filled image or extra bytes in the image build it themselves and call SetUpCartridge
// directly.
class SetUpAfterLoad : public Cartridge
{
protected:
    // A LoROM cartridge of the given size with this header; returns what the set-up printed.
    std::string LoadLoROM(const HeaderSpec& h, uint32_t size = 0x100000, bool goodChecksum = false)
    {
        // The whole buffer is cleared, not just the given size, so that no header or data of a
        // larger earlier image is left beyond this one.
        std::memset(Memory.ROMImage, 0, CMemory::MAX_ROM_SIZE);
        WriteHeader(kLoROMHeader, h);
        // The checksum has to come last, because the header's own bytes are part of the sum it
        // must match.
        if (goodChecksum)
            MakeChecksumGood(kLoROMHeader, size);
        return SetUpCartridge(size, false);
    }
};

// Fills the image with bytes whose sums do not alias in 16 bits.
void FillImage(uint32_t size)
{
    for (uint32_t i = 0; i < size; i++)
        Memory.ROMImage[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
}

uint16_t SumOf(uint32_t from, uint32_t length)
{
    // A 32-bit sum is wide enough: the largest range summed here, 5 MiB of 0xFF, gives about 1.34
    // thousand million. Cutting it to 16 bits at the end yields the same value as wrapping at
    // every step.
    uint32_t sum = 0;
    for (uint32_t i = from; i < from + length; i++)
        sum += Memory.ROMImage[i];
    return static_cast<uint16_t>(sum);
}

// ---- Video standard ----

TEST_F(SetUpAfterLoad, RegionCodesAndOverridesChooseTheVideoStandard)
{
    // Regions 2, 7 and 12 stand for the PAL range with both of its ends, while 1 and 13 lie just
    // outside it. The last row sets both overrides and expects NTSC, so that override has
    // precedence.
    const struct
    {
        uint8_t region, overridePAL, overrideNTSC, pal;
    } cases[] = {
        {2, 0, 0, 1}, {12, 0, 0, 1}, {7, 0, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 0},
        {13, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, 0}, {1, 1, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("region " + std::to_string(c.region) + " PAL override " + std::to_string(c.overridePAL) +
                     " NTSC override " + std::to_string(c.overrideNTSC));
        HeaderSpec h;
        h.region = c.region;
        // Both overrides are written for every case, since the load clears them and the earlier
        // case's values are gone by now.
        Settings.OverridePAL = c.overridePAL;
        Settings.OverrideNTSC = c.overrideNTSC;
        const std::string out = LoadLoROM(h);
        EXPECT_EQ(Settings.IsPAL, c.pal);
        EXPECT_EQ(Memory.FramesPerSecond, c.pal ? 50u : 60u);
        // The length of a frame in microseconds, rounded to nearest: 1000000 / 50 = 20000, and
        // 1000000 / 60 = 16666.7, which becomes 16667.
        EXPECT_EQ(Settings.FrameMicros, c.pal ? 20000u : 16667u);
        EXPECT_EQ(Timings.V_Max_Master, c.pal ? 312 : 262);
        EXPECT_EQ(Timings.V_Max, c.pal ? 312 : 262);
        EXPECT_NE(out.find(c.pal ? ", PAL, " : ", NTSC, "), std::string::npos) << out;
        // The overrides act on one load only.
        EXPECT_EQ(Settings.OverridePAL, 0);
        EXPECT_EQ(Settings.OverrideNTSC, 0);
    }
}

// ---- Battery RAM ----

TEST_F(SetUpAfterLoad, TheBatteryRAMSizeCodeGivesTheMaskAndItsText)
{
    // A code n from 1 to 7 means 1024 << n bytes, and the mask is one less: code 3 gives 8192
    // bytes, mask 0x1FFF, text 8 << 3 = 64Kbits. Code 0 means no battery RAM and mask 0. Codes 32
    // and 255 matter because shifting a 32-bit value by that much is undefined in C++, so the size
    // must be bounded before any shift.
    const struct
    {
        uint8_t code;
        uint32_t mask;
        const char* text;
    } cases[] = {
        {0, 0, "0Kbits"},
        {1, 0x7FF, "16Kbits"},
        {3, 0x1FFF, "64Kbits"},
        {5, 0x7FFF, "256Kbits"},
        {7, 0x1FFFF, "1024Kbits"},
        // Larger codes cannot reach past the 128 KiB of battery RAM.
        {8, 0x1FFFF, "1024Kbits"},
        {16, 0x1FFFF, "1024Kbits"},
        {17, 0x1FFFF, "Corrupt"},
        {31, 0x1FFFF, "Corrupt"},
        {32, 0x1FFFF, "Corrupt"},
        {255, 0x1FFFF, "Corrupt"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("code " + std::to_string(c.code));
        HeaderSpec h;
        h.sramCode = c.code;
        const std::string out = LoadLoROM(h);
        // The code is kept as the header gives it, even where the mask is held at its maximum.
        // Code 255 therefore stays 255 beside a mask of 0x1FFFF.
        EXPECT_EQ(Memory.SRAMSizeCode, c.code);
        EXPECT_EQ(Memory.SRAMMask, c.mask);
        EXPECT_STREQ(Memory.DescribeSRAMSize(), c.text);
        EXPECT_NE(out.find(std::string(", SRAM:") + c.text + ", "), std::string::npos) << out;
    }
}

// ---- Checksums and the info colour ----

TEST_F(SetUpAfterLoad, TheChecksumAndTheSizeCodeDecideTheInfoColour)
{
    // The image is 1 MiB, or 8 Mbit, and a size code n stands for 1 << (n - 7) Mbit, so 0x0A fits
    // exactly. An image larger than its code says turns the line yellow, a smaller one does not:
    // 0x0B keeps white. Code 0x16 still has a text, 1 << 15 = 32768Mbits, but is already out of
    // range for the colour. Red wins over the yellow of a bad checksum.
    const struct
    {
        const char* what;
        const char* title;
        uint8_t sizeCode;
        bool goodChecksum;
        int32_t kind;
        uint16_t colour;
        const char* checksumText;
        const char* sizeText;
    } cases[] = {
        {"good", "SYNTHETIC", 0x0A, true, 0, kWhite, "[checksum ok]", "8Mbits"},
        {"pair adds up but differs", "SYNTHETIC", 0x0A, false, 0, kYellow, "[bad checksum]", "8Mbits"},
        {"image larger than its size code", "SYNTHETIC", 0x09, true, 0, kYellow, "[checksum ok]", "4Mbits"},
        {"image smaller than its size code", "SYNTHETIC", 0x0B, true, 0, kWhite, "[checksum ok]", "16Mbits"},
        {"size code below 7", "SYNTHETIC", 0x06, true, 0, kYellow, "[checksum ok]", "Corrupt"},
        {"size code above 21", "SYNTHETIC", 0x16, true, 0, kYellow, "[checksum ok]", "32768Mbits"},
        {"size code above 30", "SYNTHETIC", 0x1F, true, 0, kYellow, "[checksum ok]", "Corrupt"},
        {"Sufami Turbo set", "SYNTHETIC", 0x0A, false, 4, kSufamiTurbo, "[no checksum]", "N/A"},
        {"red title over a bad checksum", "HIGHWAY BATTLE 2", 0x0A, false, 0, kRed, "[bad checksum]", "8Mbits"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case starts from white, so a yellow or red from the case before cannot pass for
        // this one's result.
        Settings.TextColour = kWhite;
        // The whole structure is reset before the kind is set, so nothing but the kind differs
        // between the cases.
        MultiCart = SMultiCart{};
        MultiCart.Kind = c.kind;
        HeaderSpec h;
        h.title = c.title;
        h.sizeCode = c.sizeCode;
        if (!c.goodChecksum)
        {
            // 0x1234 + 0xEDCB = 0xFFFF, so the pair is consistent in itself and the verdict rests
            // on comparing the checksum with the image's sum.
            h.checksum = 0x1234;
            h.complement = 0xEDCB;
        }
        const std::string out = LoadLoROM(h, 0x100000, c.goodChecksum);
        EXPECT_EQ(Settings.TextColour, c.colour);
        EXPECT_NE(out.find(c.checksumText), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(", ") + c.sizeText + ", "), std::string::npos) << out;
    }
}

TEST_F(SetUpAfterLoad, AChecksumWhosePairDoesNotAddUpIsBadEvenWhenItMatches)
{
    HeaderSpec h;
    h.checksum = 0x4321;
    // 0x4321 + 0x0000 is not 0xFFFF, so the pair fails although the checksum itself will equal the
    // computed sum.
    h.complement = 0x0000;
    const uint32_t size = 0x100000;
    std::memset(Memory.ROMImage, 0, size);
    // The header goes in before the sum is taken, since its bytes count too; the filler added
    // below then makes up exactly what is missing.
    WriteHeader(kLoROMHeader, h);
    // Bytes in an empty stretch bring the image's sum up to the header's checksum.
    uint32_t missing = (h.checksum - ImageSum(size)) & 0xFFFF;
    // Each step adds up to 255, so a gap of 511 is filled with 255, 255 and 1. The gap is at most
    // 65535, which takes 257 bytes from 0x1000 to 0x1100, far below the header bytes near 0x7FC0.
    for (uint32_t at = 0x1000; missing; at++)
    {
        const uint8_t b = static_cast<uint8_t>(missing > 0xFF ? 0xFF : missing);
        Memory.ROMImage[at] = b;
        missing -= b;
    }
    const std::string out = SetUpCartridge(size, false);
    // This shows the filler worked: the computed sum equals the header's checksum, so the bad
    // verdict that follows can come from the complement alone.
    EXPECT_EQ(Memory.ComputedChecksum, 0x4321u);
    EXPECT_NE(out.find("[bad checksum]"), std::string::npos) << out;
    EXPECT_EQ(Settings.TextColour, kYellow);
}

TEST(MirroredChecksum, ThePartBeyondThePowerOfTwoCountsAsOftenAsItIsMirrored)
{
    // One marker byte at the start of every 512 KiB.
    std::vector<uint8_t> data(0x400000, 0);
    // Block i holds the single bit 1 << i, so the sum tells which blocks were counted and how
    // often. The first four blocks, 2 MiB, give 1 + 2 + 4 + 8 = 0x0F.
    for (uint32_t i = 0; i < 8; i++)
        data[i * 0x80000] = static_cast<uint8_t>(1u << i);
    // The largest power of two counts once, and the rest is repeated until it is as long. For
    // 0x380000 the rest is 1.5 MiB, itself no power of two: its first 1 MiB counts once (0x10 +
    // 0x20) and its last 512 KiB twice (2 * 0x40). That makes the rest 2 MiB and the sum 0x0F +
    // 0x30 + 0x80 = 0xBF.
    const struct
    {
        uint32_t length, mirroredLength;
        uint16_t sum;
    } cases[] = {
        {0x400000, 0x400000, 0xFF},
        {0x200000, 0x200000, 0x0F},
        {0x080000, 0x080000, 0x01},
        {0x300000, 0x400000, 0x0F + 2 * (0x10 + 0x20)},          // 2 MiB + twice the last 1 MiB
        {0x280000, 0x400000, 0x0F + 4 * 0x10},                   // 2 MiB + four times the last 512 KiB
        {0x180000, 0x200000, 0x03 + 2 * 0x04},                   // 1 MiB + twice the last 512 KiB
        {0x380000, 0x400000, 0x0F + (0x10 + 0x20) + 2 * 0x40},   // the inner rest mirrored in its turn
    };
    for (const auto& c : cases)
    {
        // The length is passed by reference and comes back as the mirrored length, so the call
        // needs a copy that it may change; the table is const.
        uint32_t length = c.length;
        EXPECT_EQ(CMemory::MirroredChecksum(data.data(), length, CMemory::MAX_ROM_SIZE), c.sum)
            << std::hex << "length " << c.length;
        EXPECT_EQ(length, c.mirroredLength) << std::hex << "length " << c.length;
    }
    // An empty image has no largest power of two to mirror up to, so it is a case of its own and
    // must give 0. The length needs a variable here as well, because the parameter is a reference.
    uint32_t empty = 0;
    EXPECT_EQ(CMemory::MirroredChecksum(data.data(), empty, CMemory::MAX_ROM_SIZE), 0);
}

TEST_F(SetUpAfterLoad, TheChecksumRuleDependsOnTheChipAndTheSize)
{
    // A length that is no power of two is not enough for mirroring. The SPC7110 images follow
    // rules of their own, doubled at 3 MiB and plain at 5 MiB, and 0x102000 is 1 MiB plus 8 KiB,
    // which leaves a remainder when divided by 32 KiB.
    const struct
    {
        const char* what;
        uint8_t chipset, mapMode;
        bool hiROM;
        uint32_t size;
        // The expectation is a function because it sums the image, which is not filled until the
        // loop reaches the case. A plain value would be worked out while the table is built, from
        // whatever the buffer held then.
        std::function<uint16_t()> expected;
    } cases[] = {
        {"3 MiB SPC7110: twice the byte sum", 0xF5, 0x3A, true, 0x300000,
         [] { return static_cast<uint16_t>(2 * SumOf(0, 0x300000)); }},
        {"5 MiB SPC7110: the byte sum", 0xF9, 0x3A, true, 0x500000, [] { return SumOf(0, 0x500000); }},
        {"3 MiB: the last megabyte twice", 0x02, 0x20, false, 0x300000,
         [] { return static_cast<uint16_t>(SumOf(0, 0x200000) + 2 * SumOf(0x200000, 0x100000)); }},
        {"not a multiple of 32 KiB: the byte sum", 0x02, 0x20, false, 0x102000, [] { return SumOf(0, 0x102000); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::memset(Memory.ROMImage, 0, CMemory::MAX_ROM_SIZE);
        // Filling comes before the header, which it would otherwise overwrite.
        FillImage(c.size);
        HeaderSpec h;
        h.chipset = c.chipset;
        h.mapMode = c.mapMode;
        WriteHeader(c.hiROM ? kHiROMHeader : kLoROMHeader, h);
        SetUpCartridge(c.size, c.hiROM);
        EXPECT_EQ(Memory.ComputedChecksum, c.expected());
    }
}

TEST(CRC32, IsTheStandardCRC)
{
    const char* check = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits, so it pins the
    // polynomial, the bit order and both inversions at once.
    EXPECT_EQ(Kq7CRC32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    // With no input the starting inversion and the final one cancel out, which leaves 0, the same
    // as zlib gives.
    EXPECT_EQ(Kq7CRC32(reinterpret_cast<const uint8_t*>(check), 0), 0u);
}

// ---- Titles ----

TEST_F(SetUpAfterLoad, TheTitleLosesTheMapByteOnlyAfterAPaddedTitleAndThenItsPadding)
{
    // The map byte directly follows the 21 title bytes and is read as a 22nd character. 0x31 is
    // the character 1: after a title that fills all 21 bytes it stays, after one that ends in a
    // space it is dropped, and the trailing spaces go next. 0x20 is itself a space and goes with
    // the padding. A zero byte ends the title, and leading or inner spaces stay. The row with the
    // zero byte passes its length, as the string would otherwise stop at "ABC".
    const struct
    {
        std::string raw; // the 21 title bytes
        uint8_t mapByte;
        const char* title;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTU", 0x31, "ABCDEFGHIJKLMNOPQRSTU1"},
        {"ABCDEFGHIJKLMNOPQRST ", 0x31, "ABCDEFGHIJKLMNOPQRST"},
        {"SHORT TITLE          ", 0x31, "SHORT TITLE"},
        {"SHORT TITLE          ", 0x20, "SHORT TITLE"},
        {"ABCDEFGHIJKLMNOPQRSTU", 0x20, "ABCDEFGHIJKLMNOPQRSTU"},
        {std::string("ABC\0EFGHIJKLMNOPQRSTU", 21), 0x31, "ABC"},
        {"  SPACED  OUT        ", 0x30, "  SPACED  OUT"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        HeaderSpec h;
        h.title = c.raw;
        h.mapMode = c.mapByte;
        const std::string out = LoadLoROM(h);
        EXPECT_STREQ(Memory.Title, c.title);
        EXPECT_STREQ(Memory.RawTitle, c.title);
        EXPECT_NE(out.find(std::string("\"") + c.title + "\" ["), std::string::npos) << out;
    }
}

TEST_F(SetUpAfterLoad, TitleAndGameCodeAreMadePrintableAndKanaIsShownForJapan)
{
    // Bytes 0xB1 and 0xB2 are half-width katakana. The info line keeps them for region 0 and shows
    // underscores for region 1; 0x7F is a control character and becomes an underscore for both.
    const struct
    {
        uint8_t region;
        const char* shown;
    } cases[] = {{0, "\"KANA \xB1\xB2_\""}, {1, "\"KANA ___\""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("region " + std::to_string(c.region));
        HeaderSpec h;
        h.title = "KANA \xB1\xB2\x7F";
        h.region = c.region;
        h.gameCode = std::string("A\x01\xB1Z", 4);
        const std::string out = LoadLoROM(h);
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        // The stored titles do not depend on the region: Title has an underscore for each of the
        // three bytes, RawTitle keeps them as they were. The game code gets underscores for region
        // 0 too.
        EXPECT_STREQ(Memory.Title, "KANA ___");
        EXPECT_STREQ(Memory.RawTitle, "KANA \xB1\xB2\x7F");
        EXPECT_STREQ(Memory.GameCode, "A__Z");
        EXPECT_NE(out.find(", ID:A__Z, "), std::string::npos) << out;
    }
}

TEST_F(SetUpAfterLoad, TheInfoLineDescribesTheCartridge)
{
    HeaderSpec h;
    h.title = "SYNTHETIC CARTRIDGE";
    h.gameCode = "TBXE";
    const std::string out = LoadLoROM(h, 0x100000, true);
    char expected[256];
    // The expected CRC comes from zlib and not from the program's own function, so a shared error
    // cannot hide. zlib returns an unsigned long, hence the format with l.
    std::snprintf(expected, sizeof expected,
                  "\"SYNTHETIC CARTRIDGE\" [checksum ok] LoROM, 8Mbits, ROM+RAM+BAT, NTSC, SRAM:64Kbits, ID:TBXE, "
                  "CRC32:%08lX\n",
                  crc32(0, Memory.ROMImage, 0x100000));
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(Memory.CRC32, crc32(0, Memory.ROMImage, 0x100000));

    // The layout texts.
    std::memset(Memory.ROMImage, 0, CMemory::MAX_ROM_SIZE);
    // The same header is used again with another map byte; the buffer was cleared first, so the
    // LoROM copy is gone.
    h.mapMode = 0x21;
    WriteHeader(kHiROMHeader, h);
    EXPECT_NE(SetUpCartridge(0x100000, true).find("] HiROM, "), std::string::npos);
    h.mapMode = 0x25;
    // For ExHiROM the header lies 4 MiB higher, so the image has to be longer than 0x400000 bytes;
    // 0x600000 is 6 MiB.
    WriteHeader(kHiROMHeader + 0x400000, h);
    EXPECT_NE(SetUpCartridge(0x600000, true, 2).find("] ExHiROM, "), std::string::npos);
}

TEST_F(SetUpAfterLoad, MakerCodesComeFromTheExtendedOrTheOldHeader)
{
    // An old maker byte of 0x33 refers to the two characters of the extended header, read as base
    // 36 with letters of either case: "AB" is 10 * 36 + 11 = 371. A character that is neither
    // digit nor letter gives -1. With another old byte its two hex digits are the base-36 digits,
    // so 0xA4 is 10 * 36 + 4 = 364 and the two characters are ignored.
    const struct
    {
        uint8_t oldMaker;
        const char* maker;
        int32_t code;
    } cases[] = {
        {0x33, "01", 1}, {0x33, "AB", 371}, {0x33, "ab", 371}, {0x33, "Z9", 35 * 36 + 9},
        {0x33, "A-", -1}, {0x33, "?1", -1}, {0xA4, "--", 364}, {0x01, "AB", 1}, {0x00, "AB", 0},
    };
    for (const auto& c : cases)
    {
        HeaderSpec h;
        h.oldMaker = c.oldMaker;
        h.maker = c.maker;
        LoadLoROM(h);
        EXPECT_EQ(Memory.MakerCode, c.code) << std::hex << int{c.oldMaker} << " " << c.maker;
    }
}

// ---- Chips ----

// The chip bytes in one row: Super FX, DSP type, SA-1, Cx4, S-DD1, SPC7110, SPC7110 clock, OBC1, Seta chip, S-RTC.
struct Chips
{
    // The order of the fields matters: the rows of the chip table and CurrentChips fill them by
    // position, so a chip inserted in one place must be inserted in the same place in all of them.
    uint8_t superFX, dsp, sa1, c4, sdd1, spc7110, spc7110Clock, obc1, seta, srtc;
    bool operator==(const Chips&) const = default;
};

Chips CurrentChips()
{
    const SSettings& s = Settings;
    return {s.HasSuperFX, s.DSPChipType, s.HasSA1, s.HasC4, s.HasSDD1, s.HasSPC7110, s.HasSPC7110Clock,
            s.HasOBC1, s.SetaChip, s.HasSRTC};
}

// Google Test prints both values with this when a comparison fails. The casts to int are needed
// because a uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& os, const Chips& c)
{
    return os << "SuperFX " << int{c.superFX} << " DSP " << int{c.dsp} << " SA1 " << int{c.sa1} << " C4 "
              << int{c.c4} << " SDD1 " << int{c.sdd1} << " SPC7110 " << int{c.spc7110} << "/"
              << int{c.spc7110Clock} << " OBC1 " << int{c.obc1} << " Seta " << int{c.seta} << " SRTC "
              << int{c.srtc};
}

TEST_F(SetUpAfterLoad, TheCartridgeTypeAndMapModeSelectTheChip)
{
    // Neither header byte is enough alone: 0x13 selects Super FX with map mode 0x20 but no chip
    // with 0x21, and 0xF5 means ST-018 with 0x30 and SPC7110 with 0x3A. For 0xF6 the size byte
    // decides as well, 0x09 for ST-011 and 0x0A for ST-010. Super FX rows replace the header's
    // battery-RAM code 3 by 5, and the Seta rows force code 2 and fill byte 0.
    const struct
    {
        uint8_t chipset, mapMode, sizeByte;
        Chips chips;
        uint8_t sramCode;
        uint8_t fillByte;
        const char* contents;
    } cases[] = {
        {0x13, 0x20, 0x0A, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0x60, "ROM+Super FX"},
        {0x14, 0x20, 0x0A, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0x60, "ROM+RAM+Super FX"},
        {0x15, 0x20, 0x0A, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0x60, "ROM+RAM+BAT+Super FX"},
        {0x1A, 0x20, 0x0A, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0x60, "ROM+RAM+Super FX"},
        {0x13, 0x21, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM"},
        {0x25, 0x30, 0x0A, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 3, 0x60, "ROM+RAM+BAT+OBC1"},
        {0x34, 0x23, 0x0A, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+RAM+SA-1"},
        {0x35, 0x23, 0x0A, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+RAM+BAT+SA-1"},
        {0x43, 0x32, 0x0A, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+S-DD1"},
        {0x45, 0x32, 0x0A, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+RAM+BAT+S-DD1"},
        {0x55, 0x35, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3, 0x60, "ROM+RAM+BAT+S-RTC"},
        {0xF3, 0x20, 0x0A, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+C4"},
        {0xF5, 0x30, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 3, 0}, 2, 0x00, "ROM+RAM+BAT+ST-018"},
        {0xF5, 0x3A, 0x0A, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 0x60, "ROM+RAM+BAT+SPC7110"},
        {0xF9, 0x3A, 0x0A, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0}, 3, 0x60, "ROM+SPC7110+RTC"},
        {0xF6, 0x30, 0x09, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 2, 0x00, "ROM+ST-011"},
        {0xF6, 0x30, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2, 0x00, "ROM+ST-010"},
        {0x02, 0x20, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+RAM+BAT"},
        {0x01, 0x20, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM+RAM"},
        {0x00, 0x20, 0x0A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0x60, "ROM"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "key " << (c.chipset << 8 | c.mapMode) << " size byte "
                                        << int{c.sizeByte});
        // Chips of an earlier cartridge do not stay.
        Settings.HasC4 = Settings.HasSA1 = Settings.HasSRTC = 1;
        // A Seta row leaves the fill byte at 0, so it is put back before each load; otherwise the
        // rows after it could not show that they leave it alone.
        TitleFixFlags.SRAMFillByte = 0x60;
        HeaderSpec h;
        h.chipset = c.chipset;
        h.mapMode = c.mapMode;
        h.sizeCode = c.sizeByte;
        // Any value but 0x33 would do the same: it keeps the extended header out of play, so the
        // Super FX rows get the fixed code 5.
        h.oldMaker = 0x00;
        const std::string out = LoadLoROM(h);
        EXPECT_EQ(CurrentChips(), c.chips);
        EXPECT_EQ(Memory.SRAMSizeCode, c.sramCode);
        EXPECT_EQ(TitleFixFlags.SRAMFillByte, c.fillByte);
        EXPECT_STREQ(Memory.DescribeContents(), c.contents);
        EXPECT_NE(out.find(std::string(", ") + c.contents + ", "), std::string::npos) << out;
    }
}

TEST_F(SetUpAfterLoad, TheSetaDSPHooksFollowTheChip)
{
    const struct
    {
        uint8_t sizeByte;
        uint8_t (*read)(uint32_t);
        void (*write)(uint32_t, uint8_t);
    } cases[] = {{0x09, Kq7ST011Read, Kq7ST011Write}, {0x0A, Kq7ST010Read, Kq7ST010Write}};
    for (const auto& c : cases)
    {
        HeaderSpec h;
        h.chipset = 0xF6;
        h.mapMode = 0x30;
        h.sizeCode = c.sizeByte;
        LoadLoROM(h);
        EXPECT_EQ(SetaDSPReadHook, c.read);
        EXPECT_EQ(SetaDSPWriteHook, c.write);
        EXPECT_EQ(Memory.SRAMMask, 0xFFFu); // 4 KiB
    }
    // The loop has just left the ST-010 hooks installed, so null hooks after this load prove that
    // the set-up removes those of an earlier cartridge. The ST-018 gets none.
    HeaderSpec h;
    h.chipset = 0xF5;
    h.mapMode = 0x30;
    LoadLoROM(h);
    EXPECT_EQ(SetaDSPReadHook, nullptr);
    EXPECT_EQ(SetaDSPWriteHook, nullptr);
}

TEST_F(SetUpAfterLoad, TheSuperFXBatteryRAMSizeComesFromTheExtendedHeader)
{
    // An extended header's code is taken as it stands, even when it is 0. Without such a header
    // the byte is ignored, here 6, and the code is 5.
    const struct
    {
        uint8_t oldMaker, extendedCode, sramCode;
    } cases[] = {{0x33, 6, 6}, {0x33, 0, 0}, {0x00, 6, 5}};
    for (const auto& c : cases)
    {
        HeaderSpec h;
        h.chipset = 0x15;
        h.mapMode = 0x20;
        h.oldMaker = c.oldMaker;
        std::memset(Memory.ROMImage, 0, 0x100000);
        WriteHeader(kLoROMHeader, h);
        // The size byte is written after the header so that WriteHeader cannot replace it.
        Memory.ROMImage[0x7FBD] = c.extendedCode;
        SetUpCartridge(0x100000, false);
        EXPECT_EQ(Memory.SRAMSizeCode, c.sramCode) << std::hex << int{c.oldMaker};
        // Banks are 32 KiB each: 0x100000 / 0x8000 = 32.
        EXPECT_EQ(SuperFX.nRomBanks, 32u);
    }
}

TEST_F(SetUpAfterLoad, TheDSPTypeAndLayoutFollowTheHeader)
{
    using Read = uint8_t (*)(uint16_t);
    using Write = void (*)(uint8_t, uint16_t);
    // With chipset 3, LoROM images of 1 MiB and 2 MiB differ in map type and boundary, and HiROM
    // has a layout of its own whatever the size. With chipset 5 and map mode 0x30 the byte in
    // byte2A decides: 0xB2 gives DSP-3, while 0x33 falls back to DSP-1.
    const struct
    {
        uint8_t chipset, mapMode;
        bool hiROM;
        uint32_t size;
        uint8_t byte2A;
        uint8_t type;
        uint32_t maptype, boundary;
        Read read;
        Write write;
    } cases[] = {
        {0x03, 0x20, false, 0x100000, 0x33, 1, 0, 0xC000, Kq7DSP1Read, Kq7DSP1Write},
        {0x03, 0x20, false, 0x200000, 0x33, 1, 1, 0x4000, Kq7DSP1Read, Kq7DSP1Write},
        {0x03, 0x21, true, 0x100000, 0x33, 1, 2, 0x7000, Kq7DSP1Read, Kq7DSP1Write},
        {0x03, 0x30, false, 0x100000, 0x33, 4, 5, 0xC000, Kq7DSP4Read, Kq7DSP4Write},
        {0x05, 0x30, false, 0x100000, 0xB2, 3, 4, 0xC000, Kq7DSP3Read, Kq7DSP3Write},
        {0x05, 0x30, false, 0x100000, 0x33, 1, 0, 0xC000, Kq7DSP1Read, Kq7DSP1Write},
        {0x05, 0x20, false, 0x100000, 0x33, 2, 3, 0x10000, Kq7DSP2Read, Kq7DSP2Write},
        {0x05, 0x21, true, 0x200000, 0x33, 1, 2, 0x7000, Kq7DSP1Read, Kq7DSP1Write},
        {0x04, 0x20, false, 0x100000, 0x33, 0, 7, 0x1234, nullptr, nullptr}, // no DSP: layout untouched
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "chipset " << int{c.chipset} << " map " << int{c.mapMode}
                                        << " size " << c.size);
        // These values match none of the layouts the chips use, so they reveal whether the load
        // wrote the layout. The hooks start as DSP-1's for a similar reason: the row without a DSP
        // must clear them to null although it leaves the layout alone.
        DSPLayout = {7, 0x1234};
        DSPReadHook = Kq7DSP1Read;
        DSPWriteHook = Kq7DSP1Write;
        std::memset(Memory.ROMImage, 0, CMemory::MAX_ROM_SIZE);
        HeaderSpec h;
        h.chipset = c.chipset;
        h.mapMode = c.mapMode;
        h.oldMaker = c.byte2A;
        WriteHeader(c.hiROM ? kHiROMHeader : kLoROMHeader, h);
        const std::string out = SetUpCartridge(c.size, c.hiROM);
        EXPECT_EQ(Settings.DSPChipType, c.type);
        EXPECT_EQ(DSPLayout.maptype, c.maptype);
        EXPECT_EQ(DSPLayout.boundary, c.boundary);
        EXPECT_EQ(DSPReadHook, c.read);
        EXPECT_EQ(DSPWriteHook, c.write);
        // Type 0 stands for no DSP, and then there is no such text to look for.
        if (c.type)
        {
            EXPECT_NE(out.find("+DSP-" + std::to_string(c.type) + ", "), std::string::npos) << out;
        }
    }
}

// ---- Per-title fixes ----

TEST_F(SetUpAfterLoad, TitlesAndGameCodesGetTheirFixes)
{
    // Some fixes accept any title that begins with the name, as with "UNIRACERS USA", while others
    // need the whole title: "MASTERS" is sped up, "MASTERS CUP" is not. Game codes differ in the
    // same way: "E9 X" matches, but "JG" must be followed by two spaces, so "JG X" gets nothing.
    const struct
    {
        std::string title;
        const char* gameCode;
        const char* printed; // on standard output, or null
        std::function<void()> check;
    } cases[] = {
        {"BATTLE GRANDPRIX", "TBXE", "DMA sync: 20\n", [] { EXPECT_EQ(Timings.DMACPUSync, 20); }},
        {"Aero the AcroBat 2", "TBXE", "IRQ count hack: 2\n", [] { EXPECT_EQ(Timings.IRQPendCount, 2); }},
        {"X-MEN", "TBXE", "Invalid VRAM access hack", [] { EXPECT_EQ(Settings.GuardVRAMWrites, 0); }},
        {"HITOMI3", "TBXE", nullptr,
         [] {
             EXPECT_EQ(Memory.SRAMSizeCode, 1);
             EXPECT_EQ(Memory.SRAMMask, 0x7FFu);
         }},
        {"goemon 4", "TBXE", nullptr, [] { EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0); }},
        {"SUPER DRIFT OUT", "TBXE", nullptr, [] { EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0); }},
        {"SATAN IS OUR FATHER!", "TBXE", nullptr, [] { EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0); }},
        {"SFX \xC5\xB2\xC4\xB6\xDE\xDD\xC0\xDE\xD1\xD3\xC9\xB6\xDE\xC0\xD8\x20\x31", "TBXE", nullptr,
         [] { EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0x6B); }},
        {"UNIRACERS", "TBXE", "Applied Uniracers hack.", [] { EXPECT_EQ(TitleFixFlags.HDMAOAMFix, 1); }},
        {"UNIRACERS USA", "TBXE", "Applied Uniracers hack.", [] { EXPECT_EQ(TitleFixFlags.HDMAOAMFix, 1); }},
        {"SOME GAME", "AVCJ", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 4); }},
        {"ACTRAISER USA", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"SOME GAME", "JG  ", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"SOME GAME", "E9 X", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"SOME GAME", "JG X", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 0); }},
        {"MASTERS", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"MASTERS CUP", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 0); }},
        {"Parlor DELUXE", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"\xC3\xDD\xBC\xC9\xB3\xC0", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"SANKYO Fever! \xCC\xA8\xB0\xCA\xDE\xB0\x21", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUSpeedup, 1); }},
        {"EARTHWORM JIM 2", "TBXE", nullptr, [] { EXPECT_EQ(Timings.APUAllowTimeOverflow, 1); }},
        {"SOME GAME", "TBXE", nullptr,
         [] {
             // This row matches no fix and runs last, after others have changed the DMA sync, the
             // IRQ count and the VRAM guard. Its values therefore show that each load restores
             // these defaults and that no fix outlives its cartridge.
             EXPECT_EQ(Timings.APUSpeedup, 0);
             EXPECT_EQ(Timings.APUAllowTimeOverflow, 0);
             EXPECT_EQ(Timings.DMACPUSync, 18);
             EXPECT_EQ(Timings.IRQPendCount, 0);
             EXPECT_EQ(Settings.GuardVRAMWrites, 1);
             EXPECT_EQ(TitleFixFlags.SRAMFillByte, 0x60);
             EXPECT_EQ(TitleFixFlags.HDMAOAMFix, 0);
             EXPECT_EQ(Settings.TextColour, kWhite);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title + " / " + c.gameCode);
        // These flags are reset by hand so that a fix from an earlier row cannot satisfy or spoil
        // this one.
        TitleFixFlags = {0x60, 0};
        Settings.TextColour = kWhite;
        HeaderSpec h;
        h.title = c.title;
        h.gameCode = c.gameCode;
        // A good checksum is needed for the last row, which expects white; a bad one would turn
        // the info line yellow whatever the title.
        const std::string out = LoadLoROM(h, 0x100000, true);
        c.check();
        if (c.printed)
        {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
    }
}

TEST_F(SetUpAfterLoad, SomeImagesAreMarkedRed)
{
    // The title alone is enough for the first row; the others also depend on one byte of the
    // image. Address 0x7FDA lies in the LoROM header, but 0xFFD5 is ordinary data in a LoROM
    // image. An address of 0 means that no byte is changed.
    const struct
    {
        const char* title;
        uint16_t at;
        uint8_t byte;
        bool red;
    } cases[] = {
        {"HIGHWAY BATTLE 2 USA", 0, 0, true},
        {"FX SKIING NINTENDO 96", 0x7FDA, 0x00, true},
        {"FX SKIING NINTENDO 96", 0x7FDA, 0x01, false},
        {"HONKAKUHA IGO GOSEI", 0xFFD5, 0x30, true},
        {"HONKAKUHA IGO GOSEI", 0xFFD5, 0x31, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        Settings.TextColour = kWhite;
        HeaderSpec h;
        h.title = c.title;
        std::memset(Memory.ROMImage, 0, 0x100000);
        WriteHeader(kLoROMHeader, h);
        if (c.at)
            Memory.ROMImage[c.at] = c.byte;
        // The checksum is made good after the byte is changed, as that byte counts in the sum.
        // Otherwise the rows that expect white would come out yellow.
        MakeChecksumGood(kLoROMHeader, 0x100000);
        SetUpCartridge(0x100000, false);
        EXPECT_EQ(Settings.TextColour, c.red ? kRed : kWhite);
    }
}

TEST_F(SetUpAfterLoad, WithoutTitleFixesOnlyTheRedMarkAndTheLineTimingsRemain)
{
    Settings.NoTitleFixes = 1;
    Settings.HBlankTimingOffset = 90;
    HeaderSpec h;
    h.title = "X-MEN";
    std::string out = LoadLoROM(h, 0x100000, true);
    EXPECT_EQ(Settings.GuardVRAMWrites, 1);
    EXPECT_EQ(out.find("Invalid VRAM access hack"), std::string::npos);
    // Both positions follow the timing offset, which title fixes have no part in: they are 10
    // lower than the 1106 and 1096 expected in the timings test below. The IRQ trigger stays at
    // 10.
    EXPECT_EQ(Timings.HDMAStart, 1096);
    EXPECT_EQ(Timings.HBlankStart, 1086);
    EXPECT_EQ(Timings.IRQTriggerCycles, 10);

    // The title and the game code would each bring an APU speedup when fixes are on, so a result
    // of 0 shows that both lookups are switched off.
    h.title = "ACTRAISER";
    h.gameCode = "AVCJ";
    LoadLoROM(h, 0x100000, true);
    EXPECT_EQ(Timings.APUSpeedup, 0);

    h.title = "HIGHWAY BATTLE 2";
    LoadLoROM(h, 0x100000, true);
    EXPECT_EQ(Settings.TextColour, kRed);
}

// ---- Timings, switches and the start ----

int AfterLoadCalls = 0;
void CountAfterLoad() { AfterLoadCalls++; }

TEST_F(SetUpAfterLoad, TimingsAreSetAndTheOneShotSwitchesCleared)
{
    // Clearing the timings and then planting a pending count of 5 makes sure that the values
    // checked below were written by this load and not left from an earlier one.
    Timings = STimings{};
    Timings.IRQPendCount = 5;
    VideoState.FramesEmulated = 99;
    Settings.TakeScreenshot = 1;
    // All ten switches are set together, even those that contradict each other, because the point
    // is that a load clears each of them whether or not it had an effect.
    uint8_t* overrides[] = {&Settings.OverrideLoROM,       &Settings.OverrideHiROM,        &Settings.OverrideHeader,
                            &Settings.OverrideNoHeader,    &Settings.OverrideInterleave,   &Settings.OverrideInterleaveGD24,
                            &Settings.OverrideInterleave2, &Settings.OverrideNoInterleave, &Settings.OverridePAL,
                            &Settings.OverrideNTSC};
    for (uint8_t* o : overrides)
        *o = 1;
    // The counter is shared by the whole file, so it is zeroed right before the load; the check
    // for exactly 1 then catches a hook that is called twice as well as one that is skipped.
    AfterLoadCalls = 0;
    Memory.AfterLoadHook = CountAfterLoad;

    LoadLoROM(HeaderSpec{}, 0x80000);

    // A line is 341 dots of 4 master cycles, 1364 in all.
    EXPECT_EQ(Timings.H_Max_Master, 1364);
    EXPECT_EQ(Timings.H_Max, 1364);
    EXPECT_EQ(Timings.HBlankStart, 1096);
    EXPECT_EQ(Timings.HBlankEnd, 4);
    EXPECT_EQ(Timings.HDMAInit, 20);
    EXPECT_EQ(Timings.HDMAStart, 1106);
    EXPECT_EQ(Timings.RenderPos, 192);
    EXPECT_EQ(Timings.V_Max_Master, 262); // the NTSC override won
    EXPECT_EQ(Timings.DMACPUSync, 18);
    EXPECT_EQ(Timings.NMIDMADelay, 24);
    EXPECT_EQ(Timings.IRQPendCount, 0);
    EXPECT_EQ(Timings.IRQTriggerCycles, 10);
    EXPECT_EQ(VideoState.FramesEmulated, 0u);
    EXPECT_EQ(Settings.TakeScreenshot, 0);
    for (uint8_t* o : overrides)
        EXPECT_EQ(*o, 0);
    EXPECT_EQ(AfterLoadCalls, 1);
    // Half the image of the Super FX test gives half the banks: 0x80000 / 0x8000 = 16.
    EXPECT_EQ(SuperFX.nRomBanks, 16u);
}

TEST_F(SetUpAfterLoad, ASyntheticCartridgeStartsAtItsResetVector)
{
    // In LoROM the upper half of bank 0 shows the start of the image, so vector 0x8123 lies at
    // 0x8123 - 0x8000 = 0x0123. In HiROM the address within the bank is the offset itself, 0xC456.
    const struct
    {
        bool hiROM;
        uint8_t mapMode;
        uint16_t vector;
        uint32_t image; // where the first instruction lies in the image
    } cases[] = {{false, 0x20, 0x8123, 0x0123}, {true, 0x21, 0xC456, 0xC456}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hiROM ? "HiROM" : "LoROM");
        std::memset(Memory.ROMImage, 0, CMemory::MAX_ROM_SIZE);
        HeaderSpec h;
        h.mapMode = c.mapMode;
        h.resetVector = c.vector;
        WriteHeader(c.hiROM ? kHiROMHeader : kLoROMHeader, h);
        // 0xEA is the processor's NOP. The rest of the image outside the header is zero, so
        // finding this byte shows that the fetch reached the right place.
        Memory.ROMImage[c.image] = 0xEA;
        SetUpCartridge(0x100000, c.hiROM);
        // The reset has to follow the set-up, because the vector is read through the memory map
        // that the set-up builds.
        Kq7ResetMachine();
        EXPECT_EQ(Registers.PB, 0);
        EXPECT_EQ(Registers.PCw, c.vector);
        // The test stops here on a zero pointer, as the lines after it add the address to it and
        // read from the result.
        ASSERT_NE(CPU.FetchPointer, 0u);
        // The pointer is biased so that the full 16-bit address can be added without masking. For
        // the LoROM case it must equal the image's start minus 0x8000, for the HiROM case the
        // start itself.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(CPU.FetchPointer + c.vector), Memory.ROMImage + c.image);
        EXPECT_EQ(Kq7FetchByte(Registers.PCw), 0xEA);
    }
}

} // namespace
} // namespace cartridge_test
