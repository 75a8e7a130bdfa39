// The SA-1 register file: the request and acknowledge protocol between the CPUs, the status reads, the DMA
// unit and both character conversions, the arithmetic unit, the variable-length bit reader and the H/V
// timer.
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/sa1.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/ppu.h"
#include "tests/core/chips/sa1_fixture.h"

namespace sa1_test
{
namespace
{

using RegisterFile = SA1Machine;

// ---- The interrupt protocol ----

struct Step
{
    uint16_t address;
    uint8_t value;
    uint8_t line;   // CPU.IRQExternal after the write
    uint8_t status; // $2300 read after the write
};

// Walks scripts of writes and checks the interrupt line and $2300 after each one. A request sets
// its status bit whether or not it is accepted; the line needs both. In the fourth script,
// acknowledging 0x80 leaves 0x20 pending, so the line stays up until that bit is acknowledged too.
TEST_F(RegisterFile, TheSA1InterruptsTheMainCPUThroughAcceptAndAcknowledge)
{
    struct Script
    {
        const char* name;
        std::vector<Step> steps;
    } scripts[] = {
        {"request before accept",
         {{0x2209, 0x80, 0, 0x80}, {0x2201, 0x80, 1, 0x80}, {0x2202, 0x80, 0, 0x00}}},
        {"request while accepted", {{0x2201, 0x80, 0, 0x00}, {0x2209, 0x80, 1, 0x80}, {0x2202, 0x80, 0, 0x00}}},
        {"message and vector bits read back",
         {{0x2209, 0x4F, 0, 0x4F}, {0x2209, 0xCF, 0, 0xCF}, {0x2209, 0x00, 0, 0x80}}},
        {"the line stays while a conversion request is pending",
         {{0x2201, 0xA0, 0, 0x00}, {0x2209, 0x80, 1, 0x80}, {0x2230, 0xB0, 1, 0x80}, {0x2236, 0x00, 1, 0xA0},
          {0x2202, 0x80, 1, 0x20}, {0x2202, 0x20, 0, 0x00}}},
        {"accept turned on for a pending conversion request",
         {{0x2230, 0xB0, 0, 0x00}, {0x2236, 0x00, 0, 0x20}, {0x2201, 0x20, 1, 0x20}}},
    };
    for (const Script& s : scripts)
    {
        // Pending and accept bits would otherwise carry over from the script before.
        Kq7SA1Reset();
        Reg(0x2202) = 0xFF;
        for (size_t i = 0; i < s.steps.size(); i++)
        {
            const Step& step = s.steps[i];
            Write(step.address, step.value);
            EXPECT_EQ(CPU.IRQExternal, step.line) << s.name << ", step " << i;
            EXPECT_EQ(Read(0x2300), step.status) << s.name << ", step " << i;
        }
    }
}

// Accept works on a bit going from 0 to 1. The request stays pending throughout, so the line can
// tell a repeated 0x80 from one that follows 0x00.
TEST_F(RegisterFile, AcceptWrittenAgainRaisesNothingMore)
{
    Write(0x2201, 0x80);
    Write(0x2209, 0x80);
    ASSERT_EQ(CPU.IRQExternal, 1);
    CPU.IRQExternal = 0; // dropped elsewhere
    Write(0x2201, 0x80);
    EXPECT_EQ(CPU.IRQExternal, 0) << "only a bit turning on raises the line";
    Write(0x2201, 0x00);
    Write(0x2201, 0x80);
    EXPECT_EQ(CPU.IRQExternal, 1);
}

// Raising a request takes its own bit out of $2202: 0xFF becomes 0x7F for bit 7, then 0x5F once
// the conversion request takes bit 5. A stale acknowledge therefore does not cover the new
// request.
TEST_F(RegisterFile, ARaisedRequestClearsItsAcknowledgeBit)
{
    Reg(0x2202) = 0xFF;
    Write(0x2201, 0x80);
    Write(0x2209, 0x80);
    EXPECT_EQ(Reg(0x2202), 0x7F);
    Write(0x2201, 0xA0);
    Write(0x2230, 0xB0);
    Write(0x2236, 0);
    EXPECT_EQ(Reg(0x2202), 0x5F);
}

// Follows the other direction: $2200 requests, $220A enables and $220B both acknowledges and holds
// the mask. A request that is enabled clears its mask bit, so 0xF0 becomes 0x70 for the IRQ and
// 0xE0 for the NMI, in whichever order request and enable arrive.
TEST_F(RegisterFile, TheMainCPUInterruptsTheSA1ThroughEnableAndMask)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        uint8_t pending; // $2301 & 0xF0
        uint8_t mask;    // $220B
    } cases[] = {
        {"IRQ request while disabled", {{0x220B, 0xF0}, {0x2200, 0x80}}, 0x80, 0xF0},
        {"IRQ request while enabled", {{0x220B, 0xF0}, {0x220A, 0x80}, {0x2200, 0x80}}, 0x80, 0x70},
        {"NMI request while enabled", {{0x220B, 0xF0}, {0x220A, 0x10}, {0x2200, 0x10}}, 0x10, 0xE0},
        {"enable turned on for a pending request", {{0x220B, 0xF0}, {0x2200, 0x80}, {0x220A, 0x80}}, 0x80, 0x70},
        {"enable of another bit", {{0x220B, 0xF0}, {0x2200, 0x80}, {0x220A, 0x40}}, 0x80, 0xF0},
        {"acknowledge clears the named flags and replaces the mask",
         {{0x2200, 0x90}, {0x220B, 0x80}},
         0x10,
         0x80},
        {"acknowledge of none", {{0x2200, 0x90}, {0x220B, 0x0F}}, 0x90, 0x0F},
    };
    for (const Case& c : cases)
    {
        Kq7SA1Reset();
        Reg(0x2200) = 0; // running
        for (const auto& [address, value] : c.writes)
            Write(address, value);
        // The low nibble holds the main CPU's message bits, which are not part of the pending
        // flags.
        EXPECT_EQ(Reg(0x2301) & 0xF0, c.pending) << c.name;
        EXPECT_EQ(Reg(0x220B), c.mask) << c.name;
    }
}

TEST_F(RegisterFile, StatusReads)
{
    Reg(0x2200) = 0;
    Write(0x2200, 0x03);
    EXPECT_EQ(Read(0x2301), 0x03) << "the main CPU's message bits";
    Write(0x2200, 0x83);
    EXPECT_EQ(Read(0x2301), 0x83);

    // The sum is 40 bits, read low byte first from $2306 to $230A. The overflow flag appears as
    // bit 7 of $230B.
    SA1.sum = 0x123456789Aull;
    SA1.overflow = 0;
    EXPECT_EQ(Read(0x2306), 0x9A);
    EXPECT_EQ(Read(0x2307), 0x78);
    EXPECT_EQ(Read(0x2308), 0x56);
    EXPECT_EQ(Read(0x2309), 0x34);
    EXPECT_EQ(Read(0x230A), 0x12);
    EXPECT_EQ(Read(0x230B), 0x00);
    SA1.overflow = 1;
    EXPECT_EQ(Read(0x230B), 0x80);
    EXPECT_EQ(Read(0x230E), 0x01);

    // Stored directly because a write through the SA-1's register handler is dropped at this
    // address, as the lines below check.
    Reg(0x2310) = 0x5B;
    EXPECT_EQ(Read(0x2310), 0x5B) << "other bytes read as stored";
    EXPECT_EQ(Read(0x2210), 0x00);
    Write(0x2300, 0x77);
    Write(0x2310, 0x77);
    Write(0x21FF, 0x77);
    EXPECT_EQ(Reg(0x2300), 0x00) << "nothing is stored at $2300 and up";
    EXPECT_EQ(Reg(0x2310), 0x5B);
    EXPECT_EQ(Reg(0x21FF), 0x00) << "nor below $2200";
    Write(0x2216, 0x42);
    EXPECT_EQ(Read(0x2216), 0x42);
}

// Reading $2302 copies both counters into the timer position fields, and the three reads after it
// return parts of that copy, so $2302 has to come first. For H = 1363, 1363 / 4 is 340 or 0x154:
// $2302 gives 0x54 and $2303 gives 0x01.
TEST_F(RegisterFile, ReadingTheHCounterLatchesBothCounters)
{
    struct Case
    {
        uint16_t h, v;
        uint8_t read;
        uint16_t hLatch;
    } cases[] = {
        {0xFFFA, 7, 0xFF, 0xFFFF}, // -6 / 4 truncates to -1
        {400, 10, 100, 100},
        {1363, 261, 0x54, 340},
        {3, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SA1.HCounter = c.h;
        SA1.VCounter = c.v;
        EXPECT_EQ(Read(0x2302), c.read) << c.h;
        EXPECT_EQ(SA1.HTimerIRQPos, c.hLatch) << c.h;
        EXPECT_EQ(SA1.VTimerIRQPos, c.v) << c.h;
        EXPECT_EQ(Read(0x2303), c.hLatch >> 8) << c.h;
        EXPECT_EQ(Read(0x2304), c.v & 0xFF) << c.h;
        EXPECT_EQ(Read(0x2305), c.v >> 8) << c.h;
    }
}

TEST_F(RegisterFile, TimerPositionRegistersTakeTheWrittenByte)
{
    Write(0x2212, 0x34);
    Write(0x2213, 0x01);
    Write(0x2214, 0x0A);
    Write(0x2215, 0x01);
    EXPECT_EQ(SA1.HTimerIRQPos, 0x0134);
    EXPECT_EQ(SA1.VTimerIRQPos, 0x010A);
    // Zeroing the field shows where the other half comes from: a low byte of 0x35 still yields
    // 0x0135, so the high byte is taken from the stored $2213 and not from the field.
    SA1.HTimerIRQPos = 0;
    Write(0x2212, 0x35);
    EXPECT_EQ(SA1.HTimerIRQPos, 0x0135);
}

// ---- DMA ----

class DMA : public SA1Machine
{
protected:
    void SetUp() override
    {
        SA1Machine::SetUp();
        // Starts I-RAM at zero, so bytes that a transfer leaves alone can be recognised.
        std::memset(IRAM(0), 0, 0x800);
    }
    // The DMA registers as stored bytes; the tests write $2236 or $2237 to start the transfer.
    static void Set(uint8_t control, uint32_t source, uint32_t destination, uint16_t count)
    {
        Reg(0x2230) = control;
        Reg(0x2232) = static_cast<uint8_t>(source);
        Reg(0x2233) = static_cast<uint8_t>(source >> 8);
        Reg(0x2234) = static_cast<uint8_t>(source >> 16);
        Reg(0x2235) = static_cast<uint8_t>(destination);
        Reg(0x2236) = static_cast<uint8_t>(destination >> 8);
        Reg(0x2237) = static_cast<uint8_t>(destination >> 16);
        Reg(0x2238) = static_cast<uint8_t>(count);
        Reg(0x2239) = static_cast<uint8_t>(count >> 8);
    }
    // Consecutive values make a copy that is shifted by a byte visible. They wrap after 256 bytes.
    static void Fill(uint8_t* p, uint32_t n, uint8_t first)
    {
        for (uint32_t i = 0; i < n; i++)
            p[i] = static_cast<uint8_t>(first + i);
    }
};

TEST_F(DMA, ROMToIRAMStartsOnTheMiddleDestinationByte)
{
    Fill(Memory.ROMImage + 0x1234, 0x10, 0x40);
    Set(0x80, 0xC01234, 0x0000A0, 0x10);
    // The write stores its value as well as starting the transfer, so it has to repeat the byte
    // that Set put there; here the middle byte of 0x0000A0 is 0x00.
    Write(0x2236, 0x00);
    for (uint32_t i = 0; i < 0x10; i++)
        EXPECT_EQ(*IRAM(0xA0 + i), 0x40 + i) << i;
    EXPECT_EQ(*IRAM(0xB0), 0);
    EXPECT_EQ(Reg(0x2301) & 0x20, 0x20);

    // The source changes before the second write, so a transfer started by mistake would turn 0x40
    // into 0x90.
    Fill(Memory.ROMImage + 0x1234, 0x10, 0x90);
    Write(0x2237, 0x00);
    EXPECT_EQ(*IRAM(0xA0), 0x40) << "the last destination byte does not start an I-RAM transfer";
}

// Bit 2 of the control byte selects BW-RAM as the destination, and with it the register that
// starts the transfer. Until $2237 is written, neither the data nor the end flag, bit 5 of $2301,
// may change.
TEST_F(DMA, ToBWRAMStartsOnTheLastDestinationByte)
{
    Fill(Memory.ROMImage + 0x8000, 4, 1);
    std::memset(Memory.BatteryRAM, 0, 0x20);
    Set(0x84, 0xC08000, 0x400010, 4);
    Write(0x2236, 0x00);
    EXPECT_EQ(Memory.BatteryRAM[0x10], 0) << "the middle byte starts nothing";
    EXPECT_EQ(Reg(0x2301) & 0x20, 0);
    Write(0x2237, 0x40);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(Memory.BatteryRAM[0x10 + i], 1 + i);
    EXPECT_EQ(Memory.BatteryRAM[0x14], 0);
}

// Checks where each kind of source and destination lands. I-RAM addresses and counts keep 10 bits:
// 0x700 & 0x3FF is 0x300, 0xC10 becomes 0x010, and a count of 0x0404 moves 4 bytes.
TEST_F(DMA, SourcesDestinationsAndTheirMasks)
{
    struct Case
    {
        const char* name;
        uint8_t control;
        uint32_t source;
        uint32_t destination; // $2235-$2237
        uint16_t count;
        uint8_t* from;        // where the bytes come from
        uint8_t* to;          // where they land
        uint32_t moved;
    } cases[] = {
        {"I-RAM destination $000700 lands at 0x300", 0x80, 0xC00000, 0x000700, 8, Memory.ROMImage, IRAM(0x300), 8},
        {"I-RAM counts are 10 bits", 0x80, 0xC00000, 0x000000, 0x0404, Memory.ROMImage, IRAM(0), 4},
        {"BW-RAM to I-RAM", 0x81, 0x401000, 0x000010, 0x20, Memory.BatteryRAM + 0x1000, IRAM(0x10), 0x20},
        {"I-RAM to BW-RAM, the source masked", 0x86, 0x000C10, 0x402000, 0x20, IRAM(0x010), Memory.BatteryRAM + 0x2000,
         0x20},
        {"BW-RAM to BW-RAM", 0x85, 0x413000, 0x400100, 0x40, Memory.BatteryRAM + 0x13000, Memory.BatteryRAM + 0x100,
         0x40},
        {"ROM through the SA-1's map", 0x84, 0x208000, 0x400000, 0x10, Memory.ROMImage + 0x100000, Memory.BatteryRAM,
         0x10},
        {"a source without a pointer reads the image at its offset", 0x84, 0x001234, 0x400000, 0x10,
         Memory.ROMImage + 0x1234, Memory.BatteryRAM, 0x10},
    };
    for (const Case& c : cases)
    {
        std::memset(IRAM(0), 0, 0x800);
        std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
        Fill(Memory.ROMImage, 0x200000, 0x11);
        // One byte more than the 0x20 that the case moves, so the source byte past the end is
        // known and can be checked against the destination.
        Fill(Memory.BatteryRAM + 0x1000, 0x21, 0x70);
        Fill(Memory.BatteryRAM + 0x13000, 0x41, 0x30);
        Fill(IRAM(0x10), 0x21, 0xA0);
        // Taken before the transfer, so the check does not depend on the source buffer staying
        // unchanged.
        std::vector<uint8_t> expected(c.from, c.from + c.moved);
        Set(c.control, c.source, c.destination, c.count);
        Write((c.control & 4) ? 0x2237 : 0x2236,
              static_cast<uint8_t>((c.control & 4) ? c.destination >> 16 : c.destination >> 8));
        EXPECT_EQ(std::vector<uint8_t>(c.to, c.to + c.moved), expected) << c.name;
        // The byte after the last one moved must not match the source. In the BW-RAM to I-RAM case
        // the source holds 0x90 there, while I-RAM still holds 0xC0 from its own fill.
        EXPECT_NE(c.to[c.moved], c.from[c.moved]) << c.name << ": one byte too many";
    }
}

// A count of zero is not taken as a full-length transfer. It still raises the end flag, and
// because the end is enabled in $220A its mask bit is cleared, from 0xF0 to 0xD0.
TEST_F(DMA, ACountOf0CopiesNothingButEnds)
{
    Reg(0x220B) = 0xF0;
    Reg(0x220A) = 0x20;
    Set(0x80, 0xC00000, 0x000000, 0);
    std::memset(IRAM(0), 0xEE, 4);
    Write(0x2236, 0x00);
    EXPECT_EQ(*IRAM(0), 0xEE);
    EXPECT_EQ(Reg(0x2301) & 0x20, 0x20);
    EXPECT_EQ(Reg(0x220B), 0xD0) << "an enabled end is unblocked";
    EXPECT_EQ(CPU.IRQExternal, 0) << "nothing for the main CPU";
}

// The destination starts 0x10 bytes into the source. A plain ascending byte copy would overwrite
// 0x110 with 1 before reading it and put 1 at 0x120, where 0x11 is expected.
TEST_F(DMA, AnOverlappingMoveCopiesTheOriginalBytes)
{
    Fill(Memory.BatteryRAM + 0x100, 0x40, 1);
    Set(0x85, 0x400100, 0x400110, 0x40);
    Write(0x2237, 0x40);
    for (uint32_t i = 0; i < 0x40; i++)
        EXPECT_EQ(Memory.BatteryRAM[0x110 + i], 1 + i) << i;
}

// The copy stays inside the buffers on both sides (the sanitizer build catches a read or write past them).
TEST_F(DMA, TransfersAreCutAtTheEndOfTheirBuffers)
{
    struct Case
    {
        const char* name;
        uint8_t control;
        uint32_t source;
        uint32_t destination;
        uint8_t* from; // the source bytes, up to the end of their buffer
        uint8_t* to;
        // What is left of the shorter buffer. BW-RAM is 0x20000 bytes, so a source at offset
        // 0x1FFF8 leaves 8, although the count asks for 0xFFFF.
        uint32_t moved;
    } cases[] = {
        {"ROM-kind source in work RAM near its end", 0x84, 0x7FFFF0, 0x400000, Memory.WorkRAM + 0x1FFF0,
         Memory.BatteryRAM, 0x10},
        {"ROM-kind source in BW-RAM's upper bank", 0x84, 0x41FFF8, 0x400000, Memory.BatteryRAM + 0x1FFF8,
         Memory.BatteryRAM, 0x8},
        {"ROM-kind source at the image's end", 0x84, 0xFFFFFC, 0x400000,
         Memory.ROMImage + CMemory::MAX_ROM_SIZE - 4, Memory.BatteryRAM, 4},
        {"BW-RAM destination near its end", 0x85, 0x400000, 0x41FFF0, Memory.BatteryRAM,
         Memory.BatteryRAM + 0x1FFF0, 0x10},
        {"BW-RAM source near its end", 0x85, 0x41FFFC, 0x400000, Memory.BatteryRAM + 0x1FFFC, Memory.BatteryRAM,
         4},
    };
    Write(0x2223, 7); // banks $F0-$FF show the last megabyte of the image
    for (const Case& c : cases)
    {
        std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
        std::memset(Memory.WorkRAM, 0, CMemory::kWorkRAMSize);
        // Marks just the bytes that may be moved. Everything else in BW-RAM is zero, so the first
        // byte past the cut must still read 0.
        std::memset(c.from, 0x5C, c.moved);
        Set(c.control, c.source, c.destination, 0xFFFF);
        Write(0x2237, static_cast<uint8_t>(c.destination >> 16));
        EXPECT_EQ(c.to[0], 0x5C) << c.name;
        EXPECT_EQ(c.to[c.moved - 1], 0x5C) << c.name;
        // When the destination itself runs to the end of BW-RAM, the byte after the cut lies
        // outside the buffer and cannot be read.
        if (c.to + c.moved < Memory.BatteryRAM + CMemory::kBatteryRAMSize)
        {
            EXPECT_EQ(c.to[c.moved], 0) << c.name << ": no byte past the cut";
        }
    }
}

// ---- Character conversion ----

class Conversion : public SA1Machine
{
protected:
    // One load of the bitmap register file: pixel value v at every position but the given one.
    static void Load(uint8_t fill, uint32_t at, uint8_t value)
    {
        for (uint32_t i = 0; i < 16; i++)
            Reg(0x2240 + i) = fill;
        Reg(0x2240 + at) = value;
        // Writing $224F is what takes the load, so the other registers are stored first. Passing
        // its own stored byte keeps a value placed at position 15.
        Write(0x224F, Reg(0x224F));
    }
};

// Each load holds two rows of eight pixels, so four loads make a tile. in_char_dma counts the
// loads and returns to 0 after the eighth, which sends the ninth back to the first tile. Bytes of
// 0xEE mark memory that has not been written.
TEST_F(Conversion, Type2FillsTwoTilesAndStartsOverAtTheFirst)
{
    Reg(0x2230) = 0xA0;
    Reg(0x2231) = 2;   // 2 bits per pixel: 16-byte tiles
    Reg(0x2235) = 0x20;
    Reg(0x2236) = 0x01; // I-RAM 0x120
    std::memset(IRAM(0x100), 0xEE, 0x80);

    Load(0, 0, 3); // row 0 pixel 0 = 3
    EXPECT_EQ(SA1.in_char_dma, 1);
    Load(0, 0, 0);
    Load(0, 0, 0);
    EXPECT_EQ(*IRAM(0x120), 0xEE) << "nothing before the fourth load";
    Load(0, 15, 1); // row 7 pixel 7 = 1
    EXPECT_EQ(SA1.in_char_dma, 4);
    // Pixel value 3 sets bit 7 in both planes of row 0, bytes 0 and 1. Value 1 in the last pixel
    // of row 7 sets bit 0 of byte 14 alone.
    uint8_t first[16] = {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
    EXPECT_EQ(0, std::memcmp(IRAM(0x120), first, 16));
    EXPECT_EQ(*IRAM(0x130), 0xEE);

    for (int i = 0; i < 4; i++)
        Load(2, 0, 2); // every pixel 2: plane 1 full
    EXPECT_EQ(SA1.in_char_dma, 0);
    for (uint32_t r = 0; r < 8; r++)
    {
        EXPECT_EQ(*IRAM(0x130 + 2 * r), 0x00) << r;
        EXPECT_EQ(*IRAM(0x131 + 2 * r), 0xFF) << r;
    }
    EXPECT_EQ(*IRAM(0x140), 0xEE);

    for (int i = 0; i < 4; i++)
        Load(1, 0, 1);
    for (uint32_t r = 0; r < 8; r++)
        EXPECT_EQ(*IRAM(0x120 + 2 * r), 0xFF) << "the ninth load starts again at the first tile";
}

// Checks the planar layout for each depth. Depths 0, 1 and 2 give 64, 32 and 16 bytes a tile, and
// 3 behaves like 2.
TEST_F(Conversion, Type2PlaneLayoutByDepth)
{
    struct Case
    {
        uint8_t depth; // $2231
        uint32_t size;
    } cases[] = {{0, 64}, {1, 32}, {2, 16}, {3, 16}};
    for (const Case& c : cases)
    {
        // Each depth stops after four loads, halfway through the pair of tiles. The reset brings
        // the count back, so the next depth writes its first tile at offset 0 again.
        Kq7SA1Reset();
        Reg(0x2230) = 0xA0;
        Reg(0x2231) = c.depth;
        std::memset(IRAM(0), 0xEE, 0x100);
        // Row 2 (load 1, first half), pixel 5 = 0xA5; every other pixel 0.
        Load(0, 0, 0);
        Load(0, 5, 0xA5);
        Load(0, 0, 0);
        Load(0, 0, 0);
        for (uint32_t i = 0; i < c.size; i++)
        {
            // Planes are stored in pairs, 16 bytes a pair, alternating by byte. Byte 37 is plane 5
            // of row 2; bit 5 of 0xA5 is set, and pixel 5 is bit 2 of its row, so 0x04 is
            // expected. Byte 36 is plane 4, whose bit is clear.
            const uint32_t plane = (i / 16) * 2 + (i & 1);
            const uint32_t row = (i % 16) / 2;
            const uint8_t expected = (row == 2 && ((0xA5 >> plane) & 1)) ? 0x04 : 0x00;
            EXPECT_EQ(*IRAM(i), expected) << "depth " << int(c.depth) << " byte " << i;
        }
        EXPECT_EQ(*IRAM(c.size), 0xEE) << "depth " << int(c.depth);
    }
}

// A load counts with bits 7 and 5 set and bit 4 clear, as in 0xA0. Each value here breaks that:
// 0x20 lacks bit 7, 0xB0 has bit 4, 0x80 lacks bit 5, and 0x90 fails on both bits 4 and 5.
TEST_F(Conversion, Type2OnlyWithItsControlBits)
{
    for (uint8_t control : {0x20, 0xB0, 0x80, 0x90})
    {
        Kq7SA1Reset();
        Reg(0x2230) = control;
        Load(0, 0, 1);
        EXPECT_EQ(SA1.in_char_dma, 0) << std::hex << int(control);
    }
}

// With type 1 selected, the write to $2236 arms the conversion and raises the request to the main
// CPU. Writing a new format leaves it armed; bit 7 of $2231 is what ends it, hence 0x03 against
// 0x83.
TEST_F(Conversion, Type1IsArmedUntilTheFormatRegisterEndsIt)
{
    Write(0x2201, 0x20);
    Reg(0x2230) = 0xB0;
    Write(0x2236, 0x00);
    EXPECT_EQ(SA1.in_char_dma, 1);
    EXPECT_EQ(Read(0x2300) & 0x20, 0x20);
    EXPECT_EQ(CPU.IRQExternal, 1);
    Write(0x2231, 0x03);
    EXPECT_EQ(SA1.in_char_dma, 1);
    Write(0x2231, 0x83);
    EXPECT_EQ(SA1.in_char_dma, 0);
}

// An 8 MiB image reaches 0x7F0000, where the conversion scratch once lay: neither conversion writes there.
TEST_F(Conversion, BothTypesLeaveTheImageAlone)
{
    std::memset(Memory.ROMImage + 0x7F0000, 0xA5, 0x10000);
    Reg(0x2230) = 0xA0;
    Reg(0x2231) = 0;
    for (int i = 0; i < 8; i++)
        Load(static_cast<uint8_t>(i), 0, 0xFF);

    // Type 1 through a main-CPU DMA of 64 bytes from BW-RAM to the VRAM port.
    Reg(0x2230) = 0xB0;
    // The conversion has to be armed before the main CPU's DMA below, which then takes its bytes
    // converted instead of raw.
    Write(0x2236, 0);
    Reg(0x2231) = 0; // 8 bpp, one character a row
    // At 8 bits per pixel each byte is one pixel. 0x11 has bit 0 set and bit 1 clear, so plane 0
    // is full and plane 1 empty in the VRAM bytes checked below.
    std::memset(Memory.BatteryRAM, 0x11, 64);
    SDMAChannel& c = dma[0];
    c = SDMAChannel{};
    // Mode 1 alternates between two neighbouring registers, here $2118 and $2119, so plane bytes
    // land in pairs in video memory.
    c.TransferMode = 1;
    c.BAddress = 0x18;
    c.ABank = 0x40;
    c.AAddress = 0;
    c.DMACount_Or_HDMAIndirectAddress = 64;
    PPU.VMA.Increment = 1;
    PPU.VMA.Address = 0;
    std::memset(Memory.VideoRAM, 0, 64);
    ASSERT_EQ(Kq7RunDMAChannel(0), 1);
    EXPECT_EQ(Memory.VideoRAM[0], 0xFF) << "pixel value 1 in every position: plane 0 full";
    EXPECT_EQ(Memory.VideoRAM[1], 0x00);

    // An assertion ends the test at the first changed byte instead of reporting up to 65536 of
    // them.
    for (uint32_t i = 0; i < 0x10000; i++)
        ASSERT_EQ(Memory.ROMImage[0x7F0000 + i], 0xA5) << std::hex << i;
}

// ---- Arithmetic ----

TEST_F(RegisterFile, ArithmeticUnit)
{
    struct Case
    {
        const char* name;
        uint8_t mode; // $2250
        std::vector<std::pair<uint16_t, uint16_t>> operands; // op1, op2, each run in turn
        uint8_t result[5];
        // Set when the last addition left bits above the 40 that are kept. From 0, adding -1 does
        // so and leaves 0xFFFFFFFFFF; adding -1 again gives 0xFFFFFFFFFE, which fits, so the flag
        // reads 0. Adding 2 instead carries out and leaves 1 with the flag set.
        uint8_t overflowRead;
    } cases[] = {
        {"0x8000 x 0x8000", 0, {{0x8000, 0x8000}}, {0x00, 0x00, 0x00, 0x40, 0x00}, 0},
        {"-1 x 2", 0, {{0xFFFF, 0x0002}}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"100 / 7", 1, {{100, 7}}, {0x0E, 0x00, 0x02, 0x00, 0x00}, 0},
        {"-100 / 7", 1, {{0xFF9C, 7}}, {0xF2, 0xFF, 0xFE, 0xFF, 0xFF}, 0},
        {"5 / 0x8000, unsigned divisor", 1, {{5, 0x8000}}, {0x00, 0x00, 0x05, 0x00, 0x00}, 0},
        {"-32768 / 65535", 1, {{0x8000, 0xFFFF}}, {0x00, 0x00, 0x00, 0x80, 0xFF}, 0},
        {"divide by 0", 1, {{0x1234, 0}}, {0, 0, 0, 0, 0}, 0},
        {"sum of two 0x7FFF squares", 2, {{0x7FFF, 0x7FFF}, {0x7FFF, 0x7FFF}}, {0x02, 0x00, 0xFE, 0x7F, 0x00}, 0},
        {"sum below zero", 2, {{0xFFFF, 0x0001}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x80},
        {"sum back above zero", 3, {{0xFFFF, 0x0001}, {0x0001, 0x0002}}, {0x01, 0x00, 0x00, 0x00, 0x00}, 0x80},
        // A top byte of FF is inside the 40 bits: only a high word past it overflows.
        {"sum below zero, then lower", 2, {{0xFFFF, 0x0001}, {0xFFFF, 0x0001}}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"sum below zero, then 0 added", 2, {{0xFFFF, 0x0001}, {0x0000, 0x1234}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"sum at the top, then 1 added", 3, {{0xFFFF, 0x0001}, {0x0001, 0x0001}}, {0x00, 0x00, 0x00, 0x00, 0x00}, 0x80},
    };
    for (const Case& c : cases)
    {
        Kq7SA1Reset();
        // A nonzero start shows that the mode write really clears the sum before the operands are
        // run.
        SA1.sum = 0x0102030405ull;
        Write(0x2250, c.mode | 0x02); // bit 1 clears the sum
        Write(0x2250, c.mode);
        for (const auto& [a, b] : c.operands)
        {
            Write(0x2251, static_cast<uint8_t>(a));
            Write(0x2252, static_cast<uint8_t>(a >> 8));
            Write(0x2253, static_cast<uint8_t>(b));
            // The high byte of the second operand goes last because writing it runs the operation
            // on whatever the other three bytes hold.
            Write(0x2254, static_cast<uint8_t>(b >> 8));
        }
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(Read(0x2306 + i), c.result[i]) << c.name << ", byte " << i;
        EXPECT_EQ(Read(0x230B), c.overflowRead) << c.name;
        EXPECT_EQ(SA1.op2, 0) << c.name;
        // The second operand is cleared after each run. The first survives a multiplication or a
        // sum, so it can be used again, but a division clears it.
        EXPECT_EQ(SA1.op1, c.mode == 1 ? 0 : c.operands.back().first) << c.name;
    }
}

// The sum is set again before each mode because modes 2 and 3 clear it. The mode itself is kept as
// the low two bits.
TEST_F(RegisterFile, OnlyModeBit1ClearsTheSum)
{
    for (uint8_t mode : {0x00, 0x01, 0x03, 0x02})
    {
        SA1.sum = 0x55;
        Write(0x2250, mode);
        EXPECT_EQ(SA1.sum, (mode & 2) ? 0u : 0x55u) << int(mode);
        EXPECT_EQ(SA1.arithmetic_op, mode & 3u);
    }
}

// ---- Variable-length bit reader ----

class Reader : public SA1Machine
{
protected:
    void SetUp() override
    {
        SA1Machine::SetUp();
        // Read as little-endian words these are 0x1234, 0x5678, 0x9ABC and 0xDEF0, the values the
        // tests expect at word boundaries.
        const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
        std::memcpy(IRAM(0x100), bytes, sizeof bytes);
    }
    static void Point(uint32_t address)
    {
        Write(0x2259, static_cast<uint8_t>(address));
        Write(0x225A, static_cast<uint8_t>(address >> 8));
        Write(0x225B, static_cast<uint8_t>(address >> 16));
    }
    // The high byte is taken from the stored register, because reading $230D through the handler
    // would advance the reader in auto mode.
    static uint16_t Data() { return static_cast<uint16_t>(Read(0x230C) | Reg(0x230D) << 8); }
    static uint32_t Address() { return Reg(0x2259) | Reg(0x225A) << 8 | Reg(0x225B) << 16; }
};

// The window slides over the words low bit first. Skipping 4 bits of 0x56781234 leaves 0x8123; 12
// more complete the word, so the address moves by 2 and the position returns to 0. With 0x87 the
// low nibble gives 7 bits, and 0xDEF09ABC shifted by 7 ends in 0xE135.
TEST_F(Reader, AdvancesByTheBitCount)
{
    Point(0x000100);
    EXPECT_EQ(Data(), 0x1234);
    EXPECT_EQ(SA1.variable_bit_pos, 0);
    struct Step
    {
        uint8_t count; // $2258
        uint16_t data;
        uint32_t address;
        uint8_t position;
    } steps[] = {
        {4, 0x8123, 0x000100, 4},  {12, 0x5678, 0x000102, 0}, {0, 0x9ABC, 0x000104, 0}, // 0 is 16 bits
        {0x87, 0xE135, 0x000104, 7}, {9, 0xDEF0, 0x000106, 0},
    };
    for (const Step& s : steps)
    {
        Write(0x2258, s.count);
        EXPECT_EQ(Data(), s.data) << int(s.count);
        EXPECT_EQ(Address(), s.address) << int(s.count);
        EXPECT_EQ(SA1.variable_bit_pos, s.position) << int(s.count);
    }
}

// The read returns the byte latched earlier and advances afterwards, so 0x12 comes back first and
// the new window of 0x8123 shows in the next read. The count is stored directly, since writing
// $2258 would itself advance.
TEST_F(Reader, ReadingTheHighDataByteAdvancesInAutoMode)
{
    Point(0x000100);
    Reg(0x2258) = 0x84; // auto, 4 bits
    EXPECT_EQ(Read(0x230D), 0x12) << "the byte latched before the read";
    EXPECT_EQ(Data(), 0x8123);
    EXPECT_EQ(Read(0x230C), 0x23) << "the low byte never advances";
    EXPECT_EQ(Data(), 0x8123);
    Reg(0x2258) = 0x04;
    EXPECT_EQ(Read(0x230D), 0x81);
    EXPECT_EQ(Data(), 0x8123) << "no advance without bit 7";
}

// One address byte is enough: writing $2259 alone drops the 4-bit position and fetches the word at
// 0x102.
TEST_F(Reader, ANewAddressRestartsAtBit0)
{
    Point(0x000100);
    Write(0x2258, 4);
    ASSERT_EQ(SA1.variable_bit_pos, 4);
    Write(0x2259, 0x02);
    EXPECT_EQ(SA1.variable_bit_pos, 0);
    EXPECT_EQ(Data(), 0x5678);
}

// The count byte 0x80 means auto mode and 16 bits, so an advance caused by the reader's own fetch
// of $230D would show as address 0x00230C. The two bytes expected are the top of the sum, 0xAB,
// and the overflow flag, 0x80.
TEST_F(Reader, ItsOwnReadOfTheRegisterBankDoesNotAdvanceItAgain)
{
    // The reader pointed at $230A-$230D in auto mode: its fourth read is of $230D.
    SA1.sum = 0xAB00000000ull;
    SA1.overflow = 1;
    Reg(0x2258) = 0x80;
    Reg(0x230C) = 0x11;
    Reg(0x230D) = 0x22;
    Point(0x00230A);
    EXPECT_EQ(Data(), 0x80AB) << "$230A and $230B, latched once";
    EXPECT_EQ(Address(), 0x00230Au);
    EXPECT_EQ(SA1.variable_bit_pos, 0);
}

// ---- H/V timer ----

class Timer : public SA1Machine
{
protected:
    // Advances the SA-1's cycles by step per update for the given number of updates; returns the
    // (VCounter, HCounter) of each update that raised the timer interrupt.
    static std::vector<std::pair<int, int>> Run(int updates, int32_t step)
    {
        std::vector<std::pair<int, int>> fired;
        for (int i = 0; i < updates; i++)
        {
            // Clears the timer flag before each update, so a flag that stays pending is not
            // counted as a new match.
            Reg(0x2301) &= 0xBF;
            SA1.Cycles += step;
            Kq7SA1UpdateTimer();
            if (Reg(0x2301) & 0x40)
                fired.emplace_back(SA1.VCounter, static_cast<int16_t>(SA1.HCounter));
        }
        return fired;
    }
};

// 1023 updates of 4 cycles are exactly three lines of 1364. Position 100 matches at counter 400,
// once in each line.
TEST_F(Timer, HMatchFiresOncePerLineWhenTheCounterPassesFourTimesThePosition)
{
    Write(0x2212, 100);
    Reg(0x2210) = 0x01;
    const auto fired = Run(1364 / 4 * 3, 4);
    ASSERT_EQ(fired.size(), 3u);
    for (const auto& [v, h] : fired)
        EXPECT_EQ(h, 400) << v;
    EXPECT_EQ(fired[0].first, 0);
    EXPECT_EQ(fired[2].first, 2);
}

TEST_F(Timer, HPosition0MatchesRightAfterTheWrap)
{
    Reg(0x2210) = 0x01;
    const auto fired = Run(400, 6);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired[0].first, 1);
    EXPECT_LT(fired[0].second, 6);
}

TEST_F(Timer, VMatchFiresOncePerFrameAtTheLineStart)
{
    Write(0x2214, 10);
    Reg(0x2210) = 0x02;
    const auto fired = Run(262 * 2 * 1364 / 31 + 10, 31);
    ASSERT_EQ(fired.size(), 2u);
    for (const auto& [v, h] : fired)
    {
        EXPECT_EQ(v, 10);
        EXPECT_LT(h, 31);
    }
}

TEST_F(Timer, HAndVTogetherFireOncePerFrame)
{
    Write(0x2212, 50);
    Write(0x2214, 3);
    Reg(0x2210) = 0x03;
    const auto fired = Run(262 * 2 * 1364 / 12 + 10, 12);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(3, 204));
}

TEST_F(Timer, LinearModeWrapsAt2048And512)
{
    Reg(0x2210) = 0x80;
    Run(2047, 1);
    EXPECT_EQ(SA1.HCounter, 2047);
    EXPECT_EQ(SA1.VCounter, 0);
    Run(1, 1);
    EXPECT_EQ(SA1.HCounter, 0);
    EXPECT_EQ(SA1.VCounter, 1);
    SA1.VCounter = 511;
    SA1.HCounter = 2040;
    Run(1, 8);
    EXPECT_EQ(SA1.VCounter, 0);
    // A match in linear mode: H position 3 is counter 12.
    Write(0x2212, 3);
    Reg(0x2210) = 0x81;
    const auto fired = Run(2048 / 4, 4);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].second, 12);
}

// An update takes off at most one line: 3000 cycles leave 1636, still more than 1364. The second
// update has no new cycles to count, yet Cycles drops by another line, to 272, because that
// depends on Cycles and not on the counter's own line length.
TEST_F(Timer, OneWrapPerUpdateAndCyclesDropByALine)
{
    Reg(0x2210) = 0x00;
    SA1.Cycles = 3000;
    Kq7SA1UpdateTimer();
    EXPECT_EQ(SA1.HCounter, 3000 - 1364);
    EXPECT_EQ(SA1.VCounter, 1);
    EXPECT_EQ(SA1.Cycles, 3000 - 1364);
    EXPECT_EQ(SA1.PrevCycles, SA1.Cycles);
    Reg(0x2210) = 0x80;
    Kq7SA1UpdateTimer();
    EXPECT_EQ(SA1.Cycles, 3000 - 2 * 1364) << "a line in linear mode too";
}

// PrevHCounter, Cycles and PrevCycles keep their values, so the restart does not disturb the cycle
// bookkeeping that the next update works from.
TEST_F(Timer, TheRestartRegisterZeroesTheCountersOnly)
{
    SA1.HCounter = 700;
    SA1.VCounter = 100;
    SA1.PrevHCounter = 690;
    SA1.Cycles = 50;
    SA1.PrevCycles = 40;
    Write(0x2211, 0);
    EXPECT_EQ(SA1.HCounter, 0);
    EXPECT_EQ(SA1.VCounter, 0);
    EXPECT_EQ(SA1.PrevHCounter, 690);
    EXPECT_EQ(SA1.Cycles, 50);
    EXPECT_EQ(SA1.PrevCycles, 40);
}

TEST_F(Timer, AMatchUnblocksTheTimerInterruptOnlyWhenEnabled)
{
    Write(0x2212, 10);
    Reg(0x2210) = 0x01;
    Reg(0x220B) = 0xF0;
    Run(10, 6);
    EXPECT_EQ(Reg(0x220B), 0xF0);
    // Goes back before the match at counter 40. Left at 60, the counter would move on to 120
    // without passing it again.
    SA1.HCounter = 0;
    Reg(0x220A) = 0x40;
    Reg(0x2301) = 0;
    SA1.Cycles += 60;
    Kq7SA1UpdateTimer();
    EXPECT_EQ(Reg(0x2301), 0x40);
    EXPECT_EQ(Reg(0x220B), 0xB0);
}

// The latch and the match share one field, so reading $2302 at counter 800 replaces the position
// with 200. Steps of 6 miss 800 and first pass it at 804.
TEST_F(Timer, ALatchedPositionMovesTheMatch)
{
    Reg(0x2210) = 0x01;
    SA1.HCounter = 800;
    Read(0x2302); // position 200
    SA1.HCounter = 0;
    const auto fired = Run(200, 6);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].second, 804);
}

} // namespace
} // namespace sa1_test
