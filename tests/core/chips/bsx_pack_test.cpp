// The flash pack's command interface in bank $C0 and the receiver registers $2188-$219F.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/bsx.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "tests/core/chips/bsx_fixture.h"

namespace bsx_test
{
namespace
{

// A BIOS image with bank $C0 as the pack's command interface ($0C set) and marks in the blank pack.
class FlashPack : public Satellaview
{
  protected:
    void SetUp() override
    {
        Satellaview::SetUp();
        SetUpBIOSImage();
        PowerOn();
        SetRegister(0x0C, 0x80);
        SetRegister(0x0E, 0x80);
        ASSERT_EQ(Memory.ReadMap[0xC00], BSXArea);
        for (uint32_t i = 0; i < 0x10000; i++)
            BSXPack[i] = PackMark(i);
    }

    static void Write(uint32_t address, uint8_t byte) { Kq7BusWriteByte(byte, address); }
    static uint8_t Read(uint32_t address) { return Kq7BusReadByte(address); }
    static void Command(uint8_t last)
    {
        Write(0xC05555, 0xAA);
        Write(0xC02AAA, 0x55);
        Write(0xC05555, last);
    }
};

TEST_F(FlashPack, ReadsShowThePackAtTheSixteenBitAddress)
{
    for (uint32_t a : {0x0000u, 0x0002u, 0x5555u, 0x7FFFu, 0xFF00u, 0xFF12u})
        EXPECT_EQ(Read(0xC00000 | a), BSXPack[a & 0x7FFF]) << std::hex << a << ": LoROM layout, status off";
    SetRegister(0x02, 0x80);
    SetRegister(0x0E, 0x80);
    EXPECT_EQ(Read(0xC09234), BSXPack[0x9234]) << "HiROM layout";
}

TEST_F(FlashPack, ProgramModeStoresOnTheSecondOfTwoWrites)
{
    Command(0xA0);
    EXPECT_EQ(BSX.write_enable, 1);
    EXPECT_EQ(BSX.flash_enable, 1);
    EXPECT_TRUE(Memory.BlockIsRAM[0x208]) << "the map was rebuilt with the pack as RAM";

    const uint8_t before = BSXPack[0x1234];
    Write(0xC01234, 0x11);
    EXPECT_EQ(BSXPack[0x1234], before);
    Write(0xC01234, 0x22);
    EXPECT_EQ(BSXPack[0x1234], 0x22);
    // Another address in between breaks the pair.
    Write(0xC01000, 0x33);
    Write(0xC01234, 0x44);
    EXPECT_EQ(BSXPack[0x1234], 0x22);
    // The upper half writes the lower 32 KiB in the LoROM layout.
    Write(0xC09234, 0x55);
    Write(0xC09234, 0x66);
    EXPECT_EQ(BSXPack[0x1234], 0x66);
    // Outside bank $C0 the pack takes writes directly.
    Write(0x208000, 0x77);
    EXPECT_EQ(BSXPack[0x100000], 0x77);

    // A repeated $5555 write stores instead of feeding the command.
    Write(0xC05555, 0x88);
    const uint32_t command = BSX.flash_command;
    Write(0xC05555, 0x99);
    EXPECT_EQ(BSXPack[0x5555], 0x99);
    EXPECT_EQ(BSX.flash_command, command);

    // A command right after a store at $5555 would store its first byte: another address comes first.
    Write(0xC01000, 0x00);
    // AA 55 70: writes refused again, the pack ROM.
    Command(0x70);
    EXPECT_EQ(BSX.write_enable, 0);
    EXPECT_TRUE(Memory.BlockIsROM[0x208]);
    Write(0x208000, 0x12);
    EXPECT_EQ(BSXPack[0x100000], 0x77);
    Write(0xC01234, 0x13);
    Write(0xC01234, 0x13);
    EXPECT_EQ(BSXPack[0x1234], 0x66);
}

TEST_F(FlashPack, ResetCommandClearsTheModesWithoutARebuild)
{
    Write(0xC00000, 0x38);
    Write(0xC00000, 0xD0);
    Command(0xA0);
    ASSERT_EQ(BSX.read_enable, 1);
    ASSERT_EQ(BSX.write_enable, 1);
    Command(0xF0);
    EXPECT_EQ(BSX.flash_enable, 0);
    EXPECT_EQ(BSX.write_enable, 0);
    EXPECT_EQ(BSX.read_enable, 0);
    EXPECT_TRUE(Memory.BlockIsRAM[0x208]) << "the RAM marks stay until the next rebuild";
    EXPECT_EQ(Read(0xC00002), BSXPack[0x0002]);
}

TEST_F(FlashPack, StatusAndIDMode)
{
    Write(0xC00000, 0x38);
    Write(0xC00000, 0xD0);
    EXPECT_EQ(BSX.flash_enable, 1);
    EXPECT_EQ(BSX.read_enable, 1);
    EXPECT_EQ(BSX.write_enable, 0);
    EXPECT_EQ(Read(0xC00002), 0x80);
    EXPECT_EQ(Read(0xC05555), 0x80);
    const uint8_t id[10] = {0x4D, 0x50, 0x00, 0x2B, 0, 0, 0, 0, 0, 0};
    for (uint32_t n = 0; n <= 18; n += 2)
        EXPECT_EQ(Read(0xC0FF00 + n), id[n / 2]) << "ID offset " << n;
    for (uint32_t a : {0xFF01u, 0xFF13u, 0xFF14u, 0xFEFEu, 0x0001u, 0x0003u})
        EXPECT_EQ(Read(0xC00000 | a), BSXPack[a & 0x7FFF]) << std::hex << a;
}

TEST_F(FlashPack, CommandBytesAreTakenOnlyAtTheirAddresses)
{
    // Bytes written elsewhere do not reach the command register.
    Write(0xC05555, 0xAA);
    Write(0xC01111, 0x55);
    Write(0xC05555, 0xA0);
    EXPECT_EQ(BSX.write_enable, 0);
    EXPECT_EQ(BSX.flash_command, 0xAAA0u);
    // 38 D0 counts only at $0000: at $2AAA it shifts in but starts nothing.
    Write(0xC02AAA, 0x38);
    Write(0xC02AAA, 0xD0);
    EXPECT_EQ(BSX.read_enable, 0);
}

// ---- The receiver ----

class Receiver : public Satellaview
{
  protected:
    void Start()
    {
        SetUpBIOSImage();
        PowerOn();
    }
    static uint8_t Get(uint16_t address) { return Kq7ReadPPUArea(address); }
    static void Put(uint16_t address, uint8_t byte) { Kq7WritePPUArea(byte, address); }

    static std::string Stream(uint8_t seconds, uint8_t minutes, uint8_t hours)
    {
        std::string s(32, '\0');
        s[5] = s[6] = 1;
        for (int i = 13; i <= 22; i++)
            s[i] = 0x0A;
        s[10] = static_cast<char>(seconds);
        s[11] = static_cast<char>(minutes);
        s[12] = static_cast<char>(hours);
        return s;
    }
};

TEST_F(Receiver, StreamPlaysOnceAndRestarts)
{
    Start();
    std::string got;
    for (int i = 0; i < 32; i++)
        got += static_cast<char>(Get(0x2192));
    EXPECT_EQ(got, Stream(FixedTime.second, FixedTime.minute, FixedTime.hour));
    EXPECT_EQ(Get(0x2192), 0x00) << "the 33rd read is byte 0";
    EXPECT_EQ(BSX.out_index, 1);

    for (int i = 0; i < 10; i++)
        Get(0x2192);
    Put(0x2191, 0x00);
    EXPECT_EQ(BSX.out_index, 0);
    for (int i = 0; i < 5; i++)
        Get(0x2192);
    EXPECT_EQ(Get(0x2192), 0x01) << "byte 5 after the restart";
}

TEST_F(Receiver, ClockRunsAThousandReadsASecond)
{
    FixedTime.hour = 23;
    FixedTime.minute = 59;
    FixedTime.second = 59;
    Start();
    EXPECT_EQ(BSX.test2192[10], 59);
    // 989 reads, a restart, 10 more: the 1,000th read is byte 10.
    for (int i = 0; i < 989; i++)
        Get(0x2192);
    Put(0x2191, 0);
    for (int i = 0; i < 10; i++)
        Get(0x2192);
    EXPECT_EQ(BSX.test2192[10], 59);
    EXPECT_EQ(Get(0x2192), 59) << "the byte as it stood before the step";
    EXPECT_EQ(BSX.test2192[10], 0);
    EXPECT_EQ(BSX.test2192[11], 0);
    EXPECT_EQ(BSX.test2192[12], 0);
    EXPECT_EQ(BSXClockHours, 0) << "23:59:59 rolls over to 00:00:00";
    EXPECT_EQ(Get(0x2192), 0);
    EXPECT_EQ(Get(0x2192), 0);

    // The clock is neither reset nor restarted by a reset.
    PowerOn();
    EXPECT_EQ(BSXClockSeconds, 0);
    EXPECT_EQ(BSXClockMinutes, 0);
    EXPECT_EQ(BSX.test2192[10], 0) << "the stream keeps its bytes";
}

TEST_F(Receiver, MinuteRollsIntoTheHour)
{
    FixedTime.hour = 7;
    FixedTime.minute = 59;
    FixedTime.second = 59;
    Start();
    for (int i = 0; i < 1000; i++)
        Get(0x2192);
    EXPECT_EQ(BSX.test2192[10], 0);
    EXPECT_EQ(BSX.test2192[11], 0);
    EXPECT_EQ(BSX.test2192[12], 8);
}

TEST_F(Receiver, ArithmeticAndMaskedRegisters)
{
    Start();
    Put(0x218E, 0x06);
    Put(0x218F, 0x10);
    EXPECT_EQ(Get(0x218E), 0x0D);
    EXPECT_EQ(Get(0x218F), 0x08);
    EXPECT_EQ(Get(0x2190), 0x80);
    // On bytes: 0x01 - (0xFF >> 1) wraps.
    Put(0x218E, 0xFF);
    Put(0x218F, 0x01);
    EXPECT_EQ(Get(0x218E), 0x82);
    EXPECT_EQ(Get(0x218F), 0x00);

    Put(0x2193, 0xFF);
    EXPECT_EQ(Get(0x2193), 0xF3);

    Put(0x2190, 0x00);
    EXPECT_EQ(Get(0x2190), 0x80) << "$2190 ignores writes";
    BSX.PPU[0x10] = 0;
    Put(0x2192, 0x55);
    EXPECT_EQ(BSX.PPU[0x12], 1);
    EXPECT_EQ(Get(0x2190), 0x80);
}

TEST_F(Receiver, CellsAndOpenBus)
{
    Start();
    // Registers that keep what is written.
    for (uint16_t r : {0x2188, 0x2189, 0x218A, 0x218C, 0x218E, 0x2194, 0x2197, 0x2199})
    {
        Put(r, static_cast<uint8_t>(r));
        EXPECT_EQ(Get(r), static_cast<uint8_t>(r)) << std::hex << r;
    }
    // Write-only cells and registers without a cell read the open bus.
    OpenBus = 0x6E;
    for (uint16_t r : {0x218B, 0x218D, 0x2191, 0x2195, 0x2198, 0x219A, 0x219F})
    {
        Put(r, 0x11);
        EXPECT_EQ(Get(r), 0x6E) << std::hex << r;
    }
    EXPECT_EQ(BSX.PPU[0x0B], 0x11) << "$218B keeps its cell";
    // Writes that are ignored.
    for (uint16_t r : {0x218D, 0x2195, 0x2196, 0x2198, 0x219A, 0x219F})
        EXPECT_EQ(BSX.PPU[r - 0x2180], 0) << std::hex << r;
    BSX.PPU[0x16] = 0x42;
    EXPECT_EQ(Get(0x2196), 0x42);
}

TEST_F(Receiver, OnlyASatellaviewHasTheRegisters)
{
    Start();
    Settings.HasBSX = 0;
    OpenBus = 0x6E;
    Put(0x2188, 0x12);
    EXPECT_EQ(BSX.PPU[0x08], 0);
    EXPECT_EQ(Get(0x2192), 0x6E);
    EXPECT_EQ(BSX.out_index, 0);
}

} // namespace
} // namespace bsx_test
