// The DSP-2 through the chip front: each command's result worked out by hand, the two-phase commands with
// lengths of 0, the commands that restart a pending result, the address windows, the largest lengths, and
// a DSP-2 cartridge on the main CPU's bus.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/chips/dsp.h"
#include "core/chips/dsp2.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "tests/support/cartridge_fixture.h"

namespace dsp2_test
{
namespace
{

constexpr uint16_t kData = 0x8000;

using Bytes = std::vector<uint8_t>;

class DSP2Chip : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        DSPLayout = {3, 0x10000};
        DSPReadHook = Kq7DSP2Read;
        DSPWriteHook = Kq7DSP2Write;
        Kq7DSPReset();
    }
    void TearDown() override
    {
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        DSPLayout = {};
        DSP2 = SDSP2{};
    }

    static void Write(const Bytes& bytes, uint16_t address = kData)
    {
        for (uint8_t b : bytes)
            Kq7DSPWrite(b, address);
    }
    static Bytes Read(size_t count, uint16_t address = kData)
    {
        Bytes out;
        for (size_t i = 0; i < count; i++)
            out.push_back(Kq7DSPRead(address));
        return out;
    }
};

// Each command with its bytes, and its whole result; after the result the data register reads 0xFF.
TEST_F(DSP2Chip, CommandsGiveTheirResults)
{
    // 01: row y has pixel y in colour 1 << (y & 3); row 0 also has pixel 7 in colour 15.
    Bytes block(32, 0);
    for (int y = 0; y < 8; y++)
    {
        const uint8_t colour = static_cast<uint8_t>(1 << (y & 3));
        block[static_cast<size_t>(4 * y + y / 2)] = static_cast<uint8_t>((y & 1) ? colour : colour << 4);
    }
    block[3] |= 0x0F;
    Bytes planes(32, 0);
    const int planeOffset[4] = {0, 1, 16, 17};
    for (int y = 0; y < 8; y++)
        planes[static_cast<size_t>(2 * y + planeOffset[y & 3])] = static_cast<uint8_t>(0x80 >> y);
    for (int p : planeOffset)
        planes[static_cast<size_t>(p)] |= 0x01;
    Bytes tile = {0x01};
    tile.insert(tile.end(), block.begin(), block.end());

    const struct
    {
        const char* what;
        Bytes written;
        Bytes result;
    } cases[] = {
        {"09: 0xFFFF x 0xFFFF", {0x09, 0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0xFE, 0xFF}},
        {"09: 0x1234 x 0x0010", {0x09, 0x34, 0x12, 0x10, 0x00}, {0x40, 0x23, 0x01, 0x00}},
        {"06: L = 1", {0x06, 0x01, 0x12}, {0x21}},
        {"06: L = 3 reverses the row", {0x06, 0x03, 0x12, 0x34, 0x56}, {0x65, 0x43, 0x21}},
        {"05: transparent 0", {0x03, 0x00, 0x05, 0x01, 0x45, 0x30}, {0x35}},
        {"05: transparent 15 (the low bits of 0xAF)", {0x03, 0xAF, 0x05, 0x02, 0xAB, 0xCD, 0xF1, 0x2F}, {0xA1, 0x2D}},
        {"01: a block of single colour bits", tile, planes},
        // Three bytes' worth of pixels from (3 + 1) / 2 bytes written: byte 2 is what the 09 before left.
        {"0D: equal lengths copy",
         {0x09, 0x00, 0x00, 0xAB, 0xCD, 0x0D, 0x03, 0x03, 0x12, 0x34},
         {0x12, 0x34, 0xAB}},
        // Six pixels down to four: step = 6 x 2^17 / 5; positions 0, 1.2, 2.4, 3.6 bytes; the last lies in
        // a byte this phase did not bring (the 09 before left 0x7E there).
        {"0D: six pixels to four",
         {0x09, 0xAA, 0xBB, 0xCC, 0x7E, 0x0D, 0x06, 0x02, 0x12, 0x34, 0x56},
         {0x13, 0x5E}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Kq7DSPReset();
        Write(c.written);
        EXPECT_EQ(Read(c.result.size()), c.result);
        EXPECT_EQ(Read(1), Bytes{0xFF});
        EXPECT_EQ(DSP2.waiting4command, 1);
    }
}

// 00, 02 and every command without parameters run at once and send a pending result back to its start.
TEST_F(DSP2Chip, CommandsWithoutParametersRestartAPendingResult)
{
    for (uint8_t command : {0x00, 0x02, 0x04, 0x0E, 0x7F, 0xFF})
    {
        SCOPED_TRACE(static_cast<int>(command));
        Kq7DSPReset();
        Write({0x09, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(Read(2), (Bytes{0x01, 0x00}));
        Write({command});
        EXPECT_EQ(DSP2.waiting4command, 1);
        EXPECT_EQ(Read(5), (Bytes{0x01, 0x00, 0xFE, 0xFF, 0xFF}));
        // Once read out, nothing comes back.
        Write({command});
        EXPECT_EQ(Read(1), Bytes{0xFF});
    }
}

// Reading never turns the chip back to waiting for a command: a command's parameters may come after reads.
TEST_F(DSP2Chip, ReadsLeaveTheCommandStateAlone)
{
    Write({0x09, 0x02, 0x00});
    EXPECT_EQ(Read(1), Bytes{0xFF});
    EXPECT_EQ(DSP2.waiting4command, 0);
    Write({0x03, 0x00});
    EXPECT_EQ(Read(4), (Bytes{0x06, 0x00, 0x00, 0x00}));
}

// Only $6000-$6FFF and $8000-$BFFF reach the chip.
TEST_F(DSP2Chip, AccessesOutsideTheWindowsAreIgnored)
{
    for (uint16_t outside : {0x7000, 0xC000, 0x5FFF, 0xFFFF, 0x0000})
    {
        SCOPED_TRACE(outside);
        Kq7DSPReset();
        Write({0x09, 0x02, 0x00, 0x03, 0x00}, outside);
        EXPECT_EQ(DSP2.waiting4command, 1);
        EXPECT_EQ(DSP2.in_index, 0);
        EXPECT_EQ(Read(1, outside), Bytes{0x80});
    }
    Write({0x09, 0x02}, 0x6000);
    Write({0x00}, 0x6FFF);
    Write({0x03, 0x00}, 0xBFFF);
    EXPECT_EQ(Read(1, 0x6000), Bytes{0x06});
    EXPECT_EQ(Read(1, 0xBFFF), Bytes{0x00});
    EXPECT_EQ(Read(1, 0x7000), Bytes{0x80}); // outside, the result is not consumed
    EXPECT_EQ(Read(2, 0x8000), (Bytes{0x00, 0x00}));
}

// A length of 0 in phase 1 returns to command mode with the phase flag still set: the next command of the
// same kind takes its byte(s) as phase-2 data with the remembered lengths, which give no result.
TEST_F(DSP2Chip, ZeroLengthsCarryThePhaseOver)
{
    const struct
    {
        const char* what;
        Bytes phase1;
        const uint8_t* flag;
        Bytes carried; // the next command of the kind: its bytes are data
    } cases[] = {
        {"05", {0x05, 0x00}, &DSP2.Op05HasLen, {0x05, 0x77}},
        {"06", {0x06, 0x00}, &DSP2.Op06HasLen, {0x06, 0x77}},
        {"0D with output length 0", {0x0D, 0x04, 0x00}, &DSP2.Op0DHasLen, {0x0D, 0x77, 0x66}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Kq7DSPReset();
        Write({0x09, 0xFF, 0xFF, 0xFF, 0xFF}); // a pending result
        Write(c.phase1);
        EXPECT_EQ(DSP2.waiting4command, 1);
        EXPECT_EQ(*c.flag, 1);
        Write(c.carried);
        EXPECT_EQ(*c.flag, 0);
        EXPECT_EQ(DSP2.waiting4command, 1);
        EXPECT_EQ(Read(1), Bytes{0xFF}); // the carried phase's result is empty and replaced the old one
        // The chip is back to normal: the next command of the kind takes a length again.
        Write({0x06, 0x01, 0x12});
        EXPECT_EQ(Read(1), Bytes{0x21});
    }
}

// 0D with an input length of 0 and output bytes owes no data: its first data byte runs the phase, and the
// byte after it is a command again.
TEST_F(DSP2Chip, ScaleWithNoInputRunsAtTheFirstDataByte)
{
    Write({0x0D, 0x00, 0x02});
    EXPECT_EQ(DSP2.waiting4command, 0);
    Write({0xAB});
    EXPECT_EQ(DSP2.waiting4command, 1);
    // Four pixels from bytes 0, 0, 1, 1: byte 1 still holds the 0x02 of phase 1.
    EXPECT_EQ(Read(3), (Bytes{0xAB, 0x02, 0xFF}));
    Write({0x06, 0x01, 0x12});
    EXPECT_EQ(Read(1), Bytes{0x21});
}

// The largest lengths stay inside the 512-byte buffers.
TEST_F(DSP2Chip, LargestLengthsStayInsideTheBuffers)
{
    Bytes overlay = {0x03, 0x00, 0x05, 0xFF};
    for (int i = 0; i < 255; i++)
        overlay.push_back(static_cast<uint8_t>(i));
    for (int i = 0; i < 255; i++)
        overlay.push_back(static_cast<uint8_t>(i & 1 ? 0x00 : 0x90));
    Write(overlay);
    EXPECT_EQ(DSP2.in_index, 510);
    const Bytes over = Read(255);
    for (int i = 0; i < 255; i++)
        ASSERT_EQ(over[static_cast<size_t>(i)], i & 1 ? i : 0x90 | (i & 0x0F)) << i;

    Bytes mirror = {0x06, 0xFF};
    for (int i = 0; i < 255; i++)
        mirror.push_back(static_cast<uint8_t>(i));
    Write(mirror);
    const Bytes mirrored = Read(256);
    for (int i = 0; i < 255; i++)
        ASSERT_EQ(mirrored[static_cast<size_t>(254 - i)], static_cast<uint8_t>(i << 4 | i >> 4)) << i;
    EXPECT_EQ(mirrored[255], 0xFF);

    // 255 to 255 (a copy), then 255 down to 1: the two pixels from bytes 0 and 85.
    Bytes scale = {0x0D, 0xFF, 0xFF};
    for (int i = 0; i < 128; i++)
        scale.push_back(static_cast<uint8_t>(i));
    Write(scale);
    const Bytes copied = Read(255);
    for (int i = 0; i < 255; i++)
        ASSERT_EQ(copied[static_cast<size_t>(i)], DSP2.parameters[i]) << i;
    Write({0x0D, 0xFF, 0x01});
    Write(Bytes(128, 0x5A));
    EXPECT_EQ(Read(2), (Bytes{0x55, 0xFF}));
}

class DSP2Cartridge : public cartridge_test::Cartridge
{
  protected:
    void TearDown() override
    {
        DSPReadHook = nullptr;
        DSPWriteHook = nullptr;
        DSPLayout = {};
        DSP2 = SDSP2{};
        Cartridge::TearDown();
    }
};

// A LoROM cartridge of chipset 5 gets the DSP-2 at $6000-$6FFF and $8000-$BFFF of banks $20-$3F and
// $A0-$BF; both resets clear it.
TEST_F(DSP2Cartridge, TheBusReachesTheChip)
{
    cartridge_test::HeaderSpec h;
    h.chipset = 0x05;
    h.mapMode = 0x20;
    cartridge_test::WriteHeader(cartridge_test::kLoROMHeader, h);
    SetUpCartridge(0x100000, false);
    ASSERT_EQ(Settings.DSPChipType, 2);
    EXPECT_EQ(DSPLayout.maptype, 3u);
    Kq7ResetMachine();

    for (uint8_t b : {0x09, 0x34, 0x12, 0x10, 0x00})
        Kq7BusWriteByte(b, 0x206000);
    EXPECT_EQ(Kq7BusReadWord(0xBF8000, WrapNone), 0x2340);
    EXPECT_EQ(Kq7BusReadByte(0x3FBFFF), 0x01);
    for (void (*reset)() : {Kq7ResetMachine, Kq7WarmResetMachine})
    {
        Kq7BusWriteByte(0x09, 0xA06000);
        Kq7BusWriteByte(0x09, 0xA06000);
        reset();
        EXPECT_EQ(DSP2.waiting4command, 1);
        EXPECT_EQ(DSP2.in_index, 0);
        EXPECT_EQ(Kq7BusReadByte(0x208000), 0xFF);
    }
}

} // namespace
} // namespace dsp2_test
