// The Cx4's front on a cartridge that carries it: RAM and registers through the bus, the ROM transfer and its
// bounds, the command dispatch and index mode, the pointer queries, reset and the "CX4" snapshot block.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/cx4.h"
#include "core/cpu.h"
#include "core/snapshot.h"
#include "tests/core/chips/cx4_fixture.h"

namespace cx4_test
{
namespace
{

using Cx4Front = Cx4Cartridge;

TEST_F(Cx4Front, RamFillsSixToSevenFffInEveryMappedBank)
{
    Write(0x006000, 0x11);
    Write(0x3F7FFF, 0x22);
    Write(0x807123, 0x33);
    EXPECT_EQ(Memory.C4RAM[0x0000], 0x11);
    EXPECT_EQ(Memory.C4RAM[0x1FFF], 0x22);
    EXPECT_EQ(Memory.C4RAM[0x1123], 0x33);
    EXPECT_EQ(Read(0xBF6000), 0x11);
    EXPECT_EQ(Read(0x007FFF), 0x22);
    EXPECT_EQ(Read(0x207123), 0x33);
}

TEST_F(Cx4Front, StatusReadsZeroWhileTheByteIsStored)
{
    Write(0x007F5E, 0xFF);
    Write(0x007F5D, 0xA7);
    EXPECT_EQ(Read(0x007F5E), 0x00);
    EXPECT_EQ(Read(0x807F5E), 0x00);
    EXPECT_EQ(Memory.C4RAM[0x1F5E], 0xFF);
    EXPECT_EQ(Read(0x007F5D), 0xA7);
}

TEST_F(Cx4Front, IdentificationAndTheCommandByteKept)
{
    Command(0x89);
    EXPECT_EQ(Get(0x7F80), 0x36);
    EXPECT_EQ(Get(0x7F81), 0x43);
    EXPECT_EQ(Get(0x7F82), 0x05);
    EXPECT_EQ(Get(0x7F4F), 0x89);
}

TEST_F(Cx4Front, IndexModeStoresAQuarterOfSmallMultiplesOfFourAndRunsNothing)
{
    struct Case
    {
        uint8_t command;
        int index; // the byte expected at $7F80, or -1 for a command that runs instead
    };
    // With 0x0E in $7F4D, a multiple of four below 0x40 only stores a quarter of itself: 0x3C
    // gives 0x0F. 0x06 is no multiple and leaves $7F80 at the preset 0xAA, while 0x40, 0x89 and
    // 0x05 run as usual.
    for (const Case& c : {Case{0x08, 0x02}, Case{0x00, 0x00}, Case{0x3C, 0x0F}, Case{0x06, 0xAA}, Case{0x40, -1},
                          Case{0x89, -1}, Case{0x05, -1}})
    {
        Write(0x7F4D, 0x0E);
        Write(0x7F80, 0xAA);
        Write(0x7F83, 0x01); // divisor 1 for command 0x05
        std::memset(Memory.C4RAM, 0x77, 0x800); // a sum for 0x40; a bitmap that nothing may draw on
        const std::vector<uint8_t> before = Ram();
        Command(c.command);
        const std::vector<uint32_t> changed = Changed(before);
        if (c.index >= 0)
        {
            EXPECT_EQ(Get(0x7F80), c.index) << int(c.command);
            for (uint32_t offset : changed)
                EXPECT_TRUE(offset == 0x1F4F || offset == 0x1F80) << int(c.command) << " changed " << offset;
        }
        else
            EXPECT_NE(Get(0x7F80), 0xAA) << int(c.command) << " runs as a command";
        EXPECT_EQ(Get(0x7F4F), c.command);
    }
}

TEST_F(Cx4Front, OtherGraphicsSelectorsAndUnknownCommandsChangeOnlyTheCommandByte)
{
    // These are the selectors up to 0x10 that have no operation, plus 0xFF; 0x0E is absent because
    // it turns on index mode.
    for (uint8_t op : {0x01, 0x02, 0x04, 0x06, 0x09, 0x0A, 0x0D, 0x0F, 0x10, 0xFF})
    {
        // The fill is not zero, so an operation that cleared part of the RAM would show. It
        // bypasses the bus, so filling the registers starts nothing.
        std::memset(Memory.C4RAM, 0x5B, kC4RAMSize);
        Write(0x7F4D, op);
        const std::vector<uint8_t> before = Ram();
        Command(0x00);
        for (uint32_t offset : Changed(before))
            EXPECT_EQ(offset, 0x1F4Fu) << "selector " << int(op);
    }
    for (uint8_t command : {0x02, 0x04, 0x11, 0x88, 0x8A, 0xFF})
    {
        // This also puts 0x5B in $7F4D, so index mode is off for these commands.
        std::memset(Memory.C4RAM, 0x5B, kC4RAMSize);
        const std::vector<uint8_t> before = Ram();
        Command(command);
        for (uint32_t offset : Changed(before))
            EXPECT_EQ(offset, 0x1F4Fu) << "command " << int(command);
    }
}

// Source $7F40-$7F42, length $7F43-$7F44, destination $7F45-$7F46, then the start byte $7F47.
void Transfer(uint32_t source, uint16_t length, uint8_t destinationLow, uint8_t destinationHigh)
{
    // Source and length go low byte first. $7F47 has to be written last, since that write starts
    // the transfer with whatever the other registers hold.
    const uint8_t bytes[] = {uint8_t(source), uint8_t(source >> 8), uint8_t(source >> 16), uint8_t(length),
                             uint8_t(length >> 8), destinationLow, destinationHigh, 0x00};
    for (uint32_t i = 0; i < sizeof bytes; i++)
        Kq7BusWriteByte(bytes[i], 0x7F40 + i);
}

TEST_F(Cx4Front, TransferCopiesFromTheLoRomAddressIntoTheRam)
{
    // The image offset is 1 * 0x8000 + 0x1230 = 0x9230. The pattern runs from 0xC0 to 0xFF and is
    // never 0, so a copied byte can't pass for cleared RAM.
    for (uint32_t i = 0; i < 0x40; i++)
        Memory.ROMImage[ROMOffset(0x019230) + i] = static_cast<uint8_t>(0xC0 ^ i);

    struct Case
    {
        const char* what;
        uint32_t source;
        uint16_t length;
        uint8_t low, high;
        uint32_t at; // RAM offset of the first byte
    };
    // 0x011230 and 0x019230 give the same image offset. A destination high byte of 0xFF keeps its
    // low five bits, 0x1F, and the 0x20 bytes from 0x1F00 end before the registers at 0x1F40.
    for (const Case& c : {Case{"plain", 0x019230, 0x40, 0x10, 0x03, 0x0310},
                          Case{"source bit 15 ignored", 0x011230, 0x40, 0x10, 0x03, 0x0310},
                          Case{"destination high byte bits 5-7 ignored", 0x019230, 0x20, 0x00, 0xFF, 0x1F00},
                          Case{"partial", 0x019238, 0x08, 0x00, 0x00, 0x0000}})
    {
        Kq7C4Reset();
        Transfer(c.source, c.length, c.low, c.high);
        const uint32_t first = ROMOffset(c.source | 0x8000);
        for (uint32_t i = 0; i < c.length; i++)
            ASSERT_EQ(Memory.C4RAM[c.at + i], Memory.ROMImage[first + i]) << c.what << " byte " << i;
        // The reset left the RAM zero, so a difference from zeros is a byte this transfer wrote.
        std::vector<uint8_t> before(kC4RAMSize, 0);
        for (uint32_t offset : Changed(before))
        {
            const bool copied = offset >= c.at && offset < c.at + c.length;
            const bool registers = offset >= 0x1F40 && offset <= 0x1F47;
            EXPECT_TRUE(copied || registers) << c.what << ": " << std::hex << offset;
        }
    }

    // A length of zero copies nothing.
    Kq7C4Reset();
    // The first source byte is 0xC0, so even one byte copied would show.
    Transfer(0x019230, 0, 0x00, 0x00);
    EXPECT_EQ(Memory.C4RAM[0], 0);
}

TEST_F(Cx4Front, TransferFromTheRamsOwnImageAreaMovesAsOneBlock)
{
    // The RAM lies at image offset 0x410000, the LoROM address $82:8000.
    ASSERT_EQ(Memory.C4RAM, Memory.ROMImage + ROMOffset(0x828000));
    for (uint32_t i = 0; i < 0x40; i++)
        Memory.C4RAM[i] = static_cast<uint8_t>(i + 1);
    // Source and destination overlap by 16 bytes. Copied upwards a byte at a time, offset 0x20
    // would get the 1 already written to 0x10 instead of 17.
    Transfer(0x828000, 0x20, 0x10, 0x00);
    for (uint32_t i = 0; i < 0x20; i++)
        EXPECT_EQ(Memory.C4RAM[0x10 + i], i + 1) << i;
    // The other direction, reading the 1 to 32 that the first transfer left at 0x10. Copying
    // downwards from the end would overwrite source bytes before they were read.
    Transfer(0x828010, 0x20, 0x00, 0x00);
    for (uint32_t i = 0; i < 0x20; i++)
        EXPECT_EQ(Memory.C4RAM[i], i + 1) << i;
}

TEST_F(Cx4Front, TransfersPastTheImageAreaOrTheRamCopyOnlyWhatFits)
{
    // The bytes from ROMImage to the end of the block, whose size counts from RegisterShadow. The
    // source below starts at 0xFF * 0x8000 + 0x7F00 = 0x7FFF00.
    const uint32_t area = CMemory::kROMBlockSize - static_cast<uint32_t>(Memory.ROMImage - Memory.RegisterShadow);
    const uint32_t last = ROMOffset(0xFFFF00);
    ASSERT_LT(last, area);
    for (uint32_t i = last; i < area; i++)
        Memory.ROMImage[i] = static_cast<uint8_t>(i * 7 + 1);

    // From $FF:FF00, 0xFFFF bytes to $0000: the rest of the image area arrives, nothing more.
    std::memset(Memory.C4RAM, 0xEE, kC4RAMSize);
    Transfer(0xFFFF00, 0xFFFF, 0x00, 0x00);
    const uint32_t fits = area - last;
    for (uint32_t i = 0; i < fits; i++)
        ASSERT_EQ(Memory.C4RAM[i], static_cast<uint8_t>((last + i) * 7 + 1)) << i;
    // The check stops at 0x1F40, where the registers hold the transfer's own parameters.
    for (uint32_t i = fits; i < 0x1F40; i++)
        ASSERT_EQ(Memory.C4RAM[i], 0xEE) << i;

    // To $1F00, 0x1000 bytes: the RAM's last 256 bytes, registers included, then nothing.
    for (uint32_t i = 0; i < 0x1000; i++)
        Memory.ROMImage[0x20000 + i] = static_cast<uint8_t>(i ^ 0x3C);
    std::memset(Memory.C4RAM, 0xEE, kC4RAMSize);
    // Only 0x100 of the 0x1000 bytes fit below 0x2000. $7F47 must end up with the copied 0x7B and
    // not the start byte 0, so that byte has to be stored before the copy runs.
    Transfer(0x048000, 0x1000, 0x00, 0x1F);
    for (uint32_t i = 0; i < 0x100; i++)
        ASSERT_EQ(Memory.C4RAM[0x1F00 + i], static_cast<uint8_t>(i ^ 0x3C)) << i;
    for (uint32_t i = 0; i < 0x1F00; i++)
        ASSERT_EQ(Memory.C4RAM[i], 0xEE) << i;
}

TEST_F(Cx4Front, PointerQueriesLeaveOutTheRegisters)
{
    struct Case
    {
        uint16_t offset;
        bool direct;
    };
    // $7F40 to $7F5E get no pointer, as direct access would skip what the bus does there, such as
    // starting a command or reading the status as 0. The cases sit on both sides of each edge.
    for (const Case& c : {Case{0x6000, true}, Case{0x7F3F, true}, Case{0x7F40, false}, Case{0x7F4F, false},
                          Case{0x7F5E, false}, Case{0x7F5F, true}, Case{0x7FFF, true}})
        for (uint32_t bank : {0x00u, 0x3Fu, 0x80u})
        {
            const uint32_t address = bank << 16 | c.offset;
            uint8_t* byte = Memory.C4RAM + (c.offset - 0x6000);
            if (c.direct)
            {
                EXPECT_EQ(Kq7GetHostPointer(address), byte) << std::hex << address;
                // The fetch base is the byte's host address less its offset in the bank, so adding
                // the offset gives the byte; 0 means there is no base.
                EXPECT_EQ(Kq7GetFetchBase(address) + c.offset, reinterpret_cast<uintptr_t>(byte)) << std::hex << address;
            }
            else
            {
                EXPECT_EQ(Kq7GetHostPointer(address), nullptr) << std::hex << address;
                EXPECT_EQ(Kq7GetFetchBase(address), 0u) << std::hex << address;
            }
        }
}

TEST_F(Cx4Front, ResetsClearTheRam)
{
    for (void (*reset)() : {Kq7ResetMachine, Kq7WarmResetMachine})
    {
        std::memset(Memory.C4RAM, 0x99, kC4RAMSize);
        reset();
        EXPECT_EQ(Ram(), std::vector<uint8_t>(kC4RAMSize, 0));
    }
}

TEST_F(Cx4Front, SnapshotCarriesTheRamRaw)
{
    // i * 13 alone repeats every 256 bytes; adding the page number makes the pages differ, so data
    // moved by whole pages would be caught.
    for (uint32_t i = 0; i < kC4RAMSize; i++)
        Memory.C4RAM[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    const std::vector<uint8_t> saved = Ram();
    const std::string snapshot = Save();
    EXPECT_EQ(seta_test::BlockPayload(snapshot, "CX4"), std::string(saved.begin(), saved.end()));

    std::memset(Memory.C4RAM, 0, kC4RAMSize);
    ASSERT_EQ(Load(snapshot), SnapshotLoaded);
    EXPECT_EQ(Ram(), saved);
    // The restored byte at 0x1F5E is 0xE5, so this 0 comes from the bus and not from the RAM.
    EXPECT_EQ(Read(0x007F5E), 0) << "the status still reads 0";

    // A Cx4 cartridge refuses a snapshot without the block, and keeps its RAM.
    std::string without = snapshot;
    const size_t at = snapshot.find("CX4:");
    ASSERT_NE(at, std::string::npos);
    without.erase(at, kSnapshotBlockHeaderBytes + kC4RAMSize);
    // The snapshot holds 0x41 here, so 0x42 survives only if the refused load leaves this byte
    // alone.
    Memory.C4RAM[5] = 0x42;
    EXPECT_EQ(Load(without), SnapshotWrongFormat);
    EXPECT_EQ(Memory.C4RAM[5], 0x42);
}

} // namespace
} // namespace cx4_test
