// The SPC7110's register file on a cartridge, through the bus: bank windows, the data-ROM port, the
// arithmetic unit, the decompression start and counter, status bits, the battery-RAM control, DMA from the
// decompressor, and an image without a data ROM.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/rtc.h"
#include "core/chips/spc7110.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/ppu.h"
#include "tests/core/chips/spc7110_fixture.h"
#include "tests/support/wait.h"

namespace spc7110_test
{
namespace
{

class SPC7110Registers : public SPC7110Cartridge
{
  protected:
    void SetUp() override
    {
        Insert(4 * MiB); // a data ROM of 3 MiB, not a power of two
        FillData(42);
    }
    // The three getters read the chip's fields, not the bus, so checking a value between two steps
    // cannot itself count as an access to the chip.
    uint32_t Pointer() const { return SPC7110.r4811 | SPC7110.r4812 << 8 | SPC7110.r4813 << 16; }
    uint16_t OffsetRegister() const { return static_cast<uint16_t>(SPC7110.r4814 | SPC7110.r4815 << 8); }
    uint16_t Counter() const { return static_cast<uint16_t>(SPC7110.r4809 | SPC7110.r480a << 8); }
    uint32_t Result()
    {
        // The top byte is widened before its shift: as a plain int, 0x80 << 24 would not fit.
        return ReadRegister(0x4828) | ReadRegister(0x4829) << 8 | ReadRegister(0x482A) << 16 |
               uint32_t{ReadRegister(0x482B)} << 24;
    }
    uint16_t Remainder() { return static_cast<uint16_t>(ReadRegister(0x482C) | ReadRegister(0x482D) << 8); }
};

TEST_F(SPC7110Registers, WindowsShowDataROMPagesAfterResetAndOnBankWrites)
{
    struct Case
    {
        uint32_t imageSize;
        uint16_t bankRegister; // 0: none written
        uint8_t page;
        uint32_t address;
        uint32_t dataPage; // data-ROM page the address shows
    };
    // A page past the data ROM wraps modulo its size in MiB. With 4 MiB images there are 3 pages,
    // so page 7 shows page 1; with 3 MiB images there are 2, so page 3 shows page 1 and the reset
    // page 2 of the F0 window shows page 0.
    const Case cases[] = {
        {4 * MiB, 0, 0, 0xD01234, 0},      {4 * MiB, 0, 0, 0xE01234, 1},      {4 * MiB, 0, 0, 0xF01234, 2},
        {3 * MiB, 0, 0, 0xF01234, 0},      {3 * MiB, 0, 0, 0xEFFFFF, 1},      {3 * MiB, 0x4831, 1, 0xDABCDE, 1},
        {3 * MiB, 0x4833, 3, 0xFABCDE, 1}, {3 * MiB, 0x4832, 0xF8, 0xE00000, 0}, {4 * MiB, 0x4833, 7, 0xF00010, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.imageSize << " " << c.bankRegister << " " << int(c.page)
                                        << " " << c.address);
        // The image size differs between cases, so the cartridge from SetUp or from the case
        // before is taken down before the next Insert.
        TearDown();
        Insert(c.imageSize);
        FillData(9);
        if (c.bankRegister)
        {
            WriteRegister(c.bankRegister, c.page);
            EXPECT_EQ(ReadRegister(c.bankRegister), c.page);
        }
        // For address 0xF00010 showing page 1 this gives x = 0x100000 + 0x00010 = 0x100010.
        const uint32_t x = c.dataPage * MiB + (c.address & 0xFFFFF);
        EXPECT_EQ(Read(c.address), Data(x));
        const uintptr_t base = Kq7GetFetchBase(c.address);
        ASSERT_NE(base, 0u);
        // The base stands for offset 0 of the 64 KiB bank. Adding the low 16 address bits must
        // land on the very byte that Data(x) names; comparing pointers also rules out a copy that
        // merely holds equal data.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(base + (c.address & 0xFFFF)), &Data(x));
    }
}

// A window restored at the end of a large data ROM reaches past the image area: those bytes read 0 and a
// bank that would pass the end has no fetch base, so the bus reads it byte by byte.
TEST_F(SPC7110Registers, WindowsStopAtTheEndOfTheImageArea)
{
    TearDown();
    Insert(8 * MiB);
    FillData(1);
    // Half a MiB before the end of the 8 MiB image, so the 1 MiB window runs out in its middle:
    // 0xF7FFFF shows image byte 0x7FFFFF, the last one, and 0xF80000 would be 0x800000, the first
    // one past it.
    SPC7110.fx_offset = 0x780000;
    EXPECT_EQ(Read(0xF7FFFF), Memory.ROMImage[0x7FFFFF]);
    EXPECT_EQ(Read(0xF80000), 0);
    EXPECT_EQ(Read(0xFFFFFF), 0);
    EXPECT_NE(Kq7GetFetchBase(0xF70000), 0u);
    EXPECT_EQ(Kq7GetFetchBase(0xF80000), 0u);
    EXPECT_EQ(Kq7GetHostPointer(0xF81234), nullptr);
}

TEST_F(SPC7110Registers, ModeWrittenBeforeThePointerIsCompleteIsIgnored)
{
    WriteRegister(0x4811, 0x10);
    WriteRegister(0x4812, 0x20);
    WriteRegister(0x4818, 0x02);
    EXPECT_EQ(ReadRegister(0x4810), 0) << "the port reads 0 until 4813 is written";
    EXPECT_EQ(ReadRegister(0x481A), 0);
    EXPECT_EQ(Pointer(), 0x2010u);
    // This completes the pointer. The mode sent earlier was dropped, not held back, so 4818 still
    // reads 0 and the port works in mode 0 from here on.
    WriteRegister(0x4813, 0x03);
    EXPECT_EQ(ReadRegister(0x4818), 0);
    // Mode 0: reads at P, steps P by 1.
    EXPECT_EQ(ReadRegister(0x4810), Data(0x032010));
    EXPECT_EQ(Pointer(), 0x032011u);
}

TEST_F(SPC7110Registers, DataPortReads)
{
    struct Case
    {
        const char* what;
        uint8_t mode;
        uint32_t pointer;
        uint16_t offset, step;
        uint16_t port;
        std::vector<uint32_t> reads; // data-ROM positions read, in order
        uint32_t pointerAfter;
        uint16_t offsetAfter;
    };
    // Each read uses the present position first and steps afterwards. Mode 0x11 steps O instead of
    // P, so two reads give 5 + 2 x 0x30 = 0x65 and both show 0x1000. In the 0x7A case O is added
    // to itself: 0xFFFF (-1), then 0xFFFE (-2), then 0xFFFC, so the reads fall at 0x1FFF and
    // 0x1FFE.
    const Case cases[] = {
        {"0x00: P steps by 1", 0x00, 0x1000, 0x0005, 0x0030, 0x4810, {0x1000, 0x1001, 0x1002, 0x1003}, 0x1004, 5},
        {"0x01: P steps by S", 0x01, 0x1000, 0x0005, 0x0030, 0x4810, {0x1000, 0x1030}, 0x1060, 5},
        {"0x05: signed S", 0x05, 0x1000, 0x0005, 0xFFF0, 0x4810, {0x1000, 0x0FF0}, 0x0FE0, 5},
        {"0x11: O steps by S", 0x11, 0x1000, 0x0005, 0x0030, 0x4810, {0x1000, 0x1000}, 0x1000, 0x65},
        {"0x02: at P + O, O + 1", 0x02, 0x1000, 0x0005, 0x0030, 0x4810, {0x1005, 0x1006, 0x1007}, 0x1000, 8},
        {"0x0A: signed O", 0x0A, 0x1000, 0xFFFE, 0x0030, 0x4810, {0x0FFE, 0x0FFF, 0x1000}, 0x1000, 1},
        {"0x02: P + O past 24 bits", 0x02, 0xFFFFFF, 0x0002, 0, 0x4810, {0x1000001}, 0xFFFFFF, 3},
        {"0x0A: P + O below 0", 0x0A, 0x000001, 0xFFFC, 0, 0x4810, {0xFFFFFFFD}, 0x000001, 0xFFFD},
        {"0x00: P wraps at 24 bits", 0x00, 0xFFFFFF, 0, 0, 0x4810, {0xFFFFFF, 0}, 1, 0},
        {"481A: at P + O, nothing moves", 0x00, 0x2000, 0x0010, 0, 0x481A, {0x2010, 0x2010}, 0x2000, 0x10},
        {"481A 0x6A: P += O", 0x6A, 0x2000, 0xFFFF, 0, 0x481A, {0x1FFF, 0x1FFE}, 0x1FFE, 0xFFFF},
        {"481A 0x7A: O doubles", 0x7A, 0x2000, 0xFFFF, 0, 0x481A, {0x1FFF, 0x1FFE}, 0x2000, 0xFFFC},
        {"481A 0x60: unsigned O", 0x60, 0x2000, 0xFFFF, 0, 0x481A, {0x11FFF}, 0x11FFF, 0xFFFF},
    };
    // The sum P + O is not cut to 24 bits before it is reduced by this size. For a 3 MiB data ROM,
    // 0x1000001 becomes 0x100001, and the sum below zero, 0xFFFFFFFD, becomes 0x0FFFFD.
    const uint32_t size = Kq7SPC7110DataROMSize();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The mode has to be set before the offset is written, because offset writes act by the
        // mode in force. Bits 6-5 are 00 or 11 in the cases above, which is why P does not move
        // while O is loaded.
        SetPort(c.pointer, c.mode);
        WriteRegister(0x4814, static_cast<uint8_t>(c.offset));
        WriteRegister(0x4815, static_cast<uint8_t>(c.offset >> 8));
        WriteRegister(0x4816, static_cast<uint8_t>(c.step));
        WriteRegister(0x4817, static_cast<uint8_t>(c.step >> 8));
        ASSERT_EQ(Pointer(), c.pointer) << "offset writes in this mode leave P alone";
        for (uint32_t at : c.reads)
            EXPECT_EQ(ReadRegister(c.port), Data(at % size)) << std::hex << at;
        EXPECT_EQ(Pointer(), c.pointerAfter);
        EXPECT_EQ(OffsetRegister(), c.offsetAfter);
    }
}

// Writing 4814 or 4815 sets that register's latch, and P moves on a write that finds or makes both
// set. The first write after a mode write therefore leaves P alone, whatever the mode.
TEST_F(SPC7110Registers, OffsetWritesMoveThePointerWhileBothLatchesAreSet)
{
    struct Case
    {
        uint8_t mode;
        uint8_t low, high;
        std::vector<uint32_t> after; // P after 4814, 4815, 4815 again, 4814 again
    };
    const Case cases[] = {
        {0x42, 0x10, 0x01, {0x5000, 0x5110, 0x5220, 0x5330}}, // bits 6-5 = 10: P += O
        {0x4A, 0x00, 0xFF, {0x5000, 0x4F00, 0x4E00, 0x4D00}}, // signed O
        {0x22, 0x80, 0x01, {0x5000, 0x5080, 0x5100, 0x5180}}, // 01: P += the low byte
        {0x2A, 0x80, 0x01, {0x5000, 0x4F80, 0x4F00, 0x4E80}}, // signed low byte
        {0x62, 0x10, 0x01, {0x5000, 0x5000, 0x5000, 0x5000}}, // 11: nothing
        {0x52, 0x10, 0x01, {0x5000, 0x5000, 0x5000, 0x5000}}, // bit 4 set: nothing
        {0x40, 0x10, 0x01, {0x5000, 0x5000, 0x5000, 0x5000}}, // bit 1 clear: nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.mode));
        SetPort(0x5000, c.mode); // the accepted mode write clears both latches
        WriteRegister(0x4814, c.low);
        EXPECT_EQ(Pointer(), c.after[0]);
        // The second latch is now set, so P moves at once. In mode 0x42 O is 0x0110 and P goes
        // from 0x5000 to 0x5110; in mode 0x2A the low byte 0x80 counts as -0x80 and P becomes
        // 0x4F80.
        WriteRegister(0x4815, c.high);
        EXPECT_EQ(Pointer(), c.after[1]);
        // The latches stay set after a move, so one more write of either half, even with the same
        // value, adds the offset again.
        WriteRegister(0x4815, c.high);
        EXPECT_EQ(Pointer(), c.after[2]);
        WriteRegister(0x4814, c.low);
        EXPECT_EQ(Pointer(), c.after[3]);
    }
}

TEST_F(SPC7110Registers, MultiplyAndDivide)
{
    struct Case
    {
        const char* what;
        uint8_t sign;
        uint32_t a;   // dividend, or multiplicand in its low half
        uint16_t b;   // multiplier or divisor
        bool divide;
        uint32_t result;
        uint16_t remainder;
    };
    // Signed division rounds towards zero and the remainder takes the dividend's sign: -7 / 2 is
    // -3 with -1 left, read as 0xFFFF. Division by 0 gives 0 and leaves the low 16 bits of the
    // dividend as remainder. -2^31 / -1 does not fit in 32 signed bits and comes back as
    // 0x80000000.
    const Case cases[] = {
        {"signed 0xFFFF x 2", 1, 0xFFFF, 0x0002, false, 0xFFFFFFFE, 0},
        {"unsigned 0xFFFF x 2", 0, 0xFFFF, 0x0002, false, 0x0001FFFE, 0},
        {"signed -32768 x -32768", 1, 0x8000, 0x8000, false, 0x40000000, 0},
        {"unsigned 0xFFFF x 0xFFFF", 0, 0xFFFF, 0xFFFF, false, 0xFFFE0001, 0},
        {"signed -7 / 2", 1, 0xFFFFFFF9, 0x0002, true, 0xFFFFFFFD, 0xFFFF},
        {"signed 7 / -2", 1, 0x00000007, 0xFFFE, true, 0xFFFFFFFD, 0x0001},
        {"unsigned -7 / 2", 0, 0xFFFFFFF9, 0x0002, true, 0x7FFFFFFC, 0x0001},
        {"unsigned by 0", 0, 0x12345678, 0x0000, true, 0, 0x5678},
        {"signed by 0", 1, 0xFEDCBA98, 0x0000, true, 0, 0xBA98},
        {"signed -2^31 / -1", 1, 0x80000000, 0xFFFF, true, 0x80000000, 0},
        {"unsigned 0x80000000 / 0xFFFF", 0, 0x80000000, 0xFFFF, true, 0x8000, 0x8000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The sign goes first because writing 482E clears 4820 to 482D; after the operands it
        // would wipe them.
        WriteRegister(0x482E, c.sign);
        for (int i = 0; i < 4; i++)
            WriteRegister(static_cast<uint16_t>(0x4820 + i), static_cast<uint8_t>(c.a >> (8 * i)));
        const uint16_t port = c.divide ? 0x4826 : 0x4824;
        WriteRegister(port, static_cast<uint8_t>(c.b));
        EXPECT_EQ(ReadRegister(0x482F) & 0x80, 0) << "nothing computed before the high byte";
        // The high byte, 4825 or 4827, is the trigger. Writing it before the low byte would
        // compute with a stale low half.
        WriteRegister(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(c.b >> 8));
        EXPECT_EQ(Result(), c.result);
        // The remainder column counts for divisions only; the 0 in the multiplication rows is not
        // compared.
        if (c.divide)
        {
            EXPECT_EQ(Remainder(), c.remainder);
        }
        EXPECT_EQ(ReadRegister(0x482F), 0x80);
        EXPECT_EQ(ReadRegister(0x482F), 0x00) << "bit 7 cleared by the read";
    }
}

TEST_F(SPC7110Registers, SignWriteClearsTheOperandsAndResults)
{
    for (uint16_t a = 0x4820; a <= 0x482D; a++)
        SPC7110.WriteRegister(a, 0x5A);
    // Result registers ignore writes, so these two are set through the fields. The loop's own
    // division, 0x5A5A5A5A by 0x5A5A, leaves remainder 0, and 482C would then read 0 even if the
    // sign write cleared nothing.
    SPC7110.r4828 = SPC7110.r482c = 0x77;
    WriteRegister(0x482E, 0x01);
    for (uint16_t a = 0x4820; a <= 0x482D; a++)
        EXPECT_EQ(ReadRegister(a), 0) << std::hex << a;
    EXPECT_EQ(ReadRegister(0x482E), 0x01);
}

TEST_F(SPC7110Registers, StartSetsTheReadyBitAndTheCounterCountsDown)
{
    // Decode runs on the chip's own decompressor, so the expected bytes are fetched before
    // StartEntry; a later call would replace the stream under test.
    const std::vector<uint8_t> expected = Decode(1, 0x4000, 0, 8);
    StartEntry(0x0100, 2, 1, 0x4000, 0);
    EXPECT_EQ(ReadRegister(0x480C), 0x80);
    EXPECT_EQ(ReadRegister(0x480C), 0x00) << "bit 7 cleared by the read";
    // Counter 0: the first read makes it 0xFFFF.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ReadRegister(0x4800), expected[i]) << i;
    // Four reads from 0 wrap the 16-bit counter to 0x10000 - 4 = 0xFFFC.
    EXPECT_EQ(Counter(), 0xFFFC);
    WriteRegister(0x4809, 0x34);
    WriteRegister(0x480A, 0x12);
    // Bank 50 reads the same port.
    EXPECT_EQ(Read(0x50ABCD), expected[4]);
    // The address within the bank picks no position: this read gives the byte after the one
    // 0x50ABCD gave. Both reads lower the counter, so 0x1234 ends as 0x1232.
    EXPECT_EQ(Read(0x500000), expected[5]);
    EXPECT_EQ(Counter(), 0x1232);
}

// The directory entry B + 4 x entry gives the mode and the start; the skip count K is shifted by the mode.
TEST_F(SPC7110Registers, DirectoryEntryAndSkipCount)
{
    struct Case
    {
        uint8_t mode;
        uint16_t k;
    };
    for (const Case& c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{2, 0x10}})
    {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " K " << c.k);
        // Decode takes the skip in bytes, so K has to be shifted here as the chip does it: K = 3
        // in mode 2 skips 3 << 2 = 12 bytes.
        const std::vector<uint8_t> expected = Decode(c.mode, 0x123456, c.k << c.mode, 4);
        // The entry lies at 0x2FFF00 + 4 x 0x3F = 0x2FFFFC, the last four bytes of the 3 MiB data
        // ROM.
        StartEntry(0x2FFF00, 0x3F, c.mode, 0x123456, c.k);
        for (uint8_t b : expected)
            EXPECT_EQ(ReadRegister(0x4800), b);
    }
    // An entry past the end of the data ROM is taken modulo its size.
    const std::vector<uint8_t> expected = Decode(0, 0x000777, 0, 4);
    // These four bytes are the entry that 0x300010 must wrap to: mode 0, start 0x000777.
    // StartEntry would not do, as it would store the entry at the unwrapped position itself.
    Data(0x10) = 0;
    Data(0x11) = 0x00;
    Data(0x12) = 0x07;
    Data(0x13) = 0x77;
    WriteRegister(0x4801, 0x10);
    WriteRegister(0x4802, 0x00);
    WriteRegister(0x4803, 0x30); // 0x300010 = 3 MiB + 0x10
    WriteRegister(0x4804, 0);
    WriteRegister(0x4805, 0);
    WriteRegister(0x4806, 0);
    for (uint8_t b : expected)
        EXPECT_EQ(ReadRegister(0x4800), b);

    // An entry in the last two bytes reads on into the (zero) buffer past the image, not from data-ROM byte 0.
    const uint32_t size = Kq7SPC7110DataROMSize();
    // Mode 0 and a zero high byte of the start sit in the last two bytes. Read on past the image,
    // the start becomes 0x000000; wrapped round to bytes 0 and 1 it would become 0x001234.
    Data(size - 2) = 0;
    Data(size - 1) = 0;
    Data(0) = 0x12;
    Data(1) = 0x34;
    // Decoded only after bytes 0 and 1 have changed, because this stream begins with them. The
    // check that follows makes sure the two possible starts give different bytes; otherwise the
    // test could not tell them apart.
    const std::vector<uint8_t> fromZero = Decode(0, 0, 0, 8);
    ASSERT_NE(fromZero, Decode(0, 0x1234, 0, 8));
    WriteRegister(0x4801, static_cast<uint8_t>(size - 2));
    WriteRegister(0x4802, static_cast<uint8_t>((size - 2) >> 8));
    WriteRegister(0x4803, static_cast<uint8_t>((size - 2) >> 16));
    // 4804 and 4805 still hold 0 from the entry above, so only the base and this trigger need
    // writing.
    WriteRegister(0x4806, 0);
    for (uint8_t b : fromZero)
        EXPECT_EQ(ReadRegister(0x4800), b);
}

TEST_F(SPC7110Registers, IdleDirectoryModesReadZeroAndSkipNothing)
{
    for (uint8_t mode : {3, 20, 31, 32, 0xFF})
    {
        SCOPED_TRACE(int(mode));
        // K is at its largest here, so a skip that was carried out would move the stream position
        // away from 0x1000. The start still sets the ready bit, although these modes decode
        // nothing.
        StartEntry(0x0200, 0, mode, 0x1000, 0xFFFF);
        EXPECT_EQ(ReadRegister(0x480C), 0x80);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(ReadRegister(0x4800), 0);
        EXPECT_EQ(SPC7110.decomp.decomp_offset, 0x1000u) << "no byte decoded";
    }
}

TEST_F(SPC7110Registers, PlainRegistersReadBackAndUnlistedOnesReadOpenBus)
{
    // 4806, 4825 and 4827 are not in this list because writing them starts work: a decompression,
    // a multiplication and a division. The value written depends on the address, so a read giving
    // back the previous register's value would fail.
    for (uint16_t a : {0x4801, 0x4802, 0x4803, 0x4804, 0x4805, 0x4807, 0x4808, 0x4809, 0x480A, 0x480B, 0x4816,
                       0x4817, 0x4820, 0x4821, 0x4822, 0x4823, 0x4824, 0x4826, 0x4834})
    {
        WriteRegister(a, static_cast<uint8_t>(a ^ 0x5A));
        EXPECT_EQ(ReadRegister(a), static_cast<uint8_t>(a ^ 0x5A)) << std::hex << a;
    }
    // Without the clock, 4840 and up are open bus too.
    for (uint16_t a : {0x480D, 0x480F, 0x4819, 0x481B, 0x481F, 0x4835, 0x483F, 0x4840, 0x4842, 0x4843, 0x4FFF})
    {
        // OpenBus is set afresh before each read and the chip's read function is called directly,
        // so no other access comes between the two.
        OpenBus = 0xA7;
        EXPECT_EQ(Kq7SPC7110Read(a), 0xA7) << std::hex << a;
    }
    // Writes that are ignored: results, 4800, 480C, 4810, 481A.
    SPC7110.r480c = 0x80;
    WriteRegister(0x480C, 0x00);
    WriteRegister(0x4828, 0x12);
    WriteRegister(0x4840, 0x01);
    EXPECT_EQ(SPC7110.r480c, 0x80);
    EXPECT_EQ(SPC7110.r4828, 0x00);
    EXPECT_EQ(SPC7110.r4840, 0x00);
}

TEST_F(SPC7110Registers, BatteryRAMControlSetsOnlyTheReadMap)
{
    const uintptr_t elsewhere = Memory.ReadMap[0x806];
    // The write map's entries are kept from before the first 4830 write, so the loop can show that
    // they never follow the register.
    const uintptr_t writes[] = {Memory.WriteMap[0x006], Memory.WriteMap[0x007], Memory.WriteMap[0x306],
                                Memory.WriteMap[0x307]};
    for (uint8_t value : {0x80, 0x00, 0xFF, 0x7F})
    {
        SCOPED_TRACE(int(value));
        WriteRegister(0x4830, value);
        EXPECT_EQ(ReadRegister(0x4830), value);
        // Bit 7 alone decides: 0x80 and 0xFF make the blocks readable as battery RAM, while 0x00
        // and 0x7F select the read-only kind.
        const uintptr_t kind = (value & 0x80) ? HiROMSRAM : ReadOnlyHiROMSRAM;
        for (uint32_t block : {0x006u, 0x007u, 0x306u, 0x307u})
            EXPECT_EQ(Memory.ReadMap[block], kind) << std::hex << block;
        EXPECT_EQ(Memory.WriteMap[0x006], writes[0]);
        EXPECT_EQ(Memory.WriteMap[0x007], writes[1]);
        EXPECT_EQ(Memory.WriteMap[0x306], writes[2]);
        EXPECT_EQ(Memory.WriteMap[0x307], writes[3]);
        EXPECT_EQ(Memory.ReadMap[0x806], elsewhere) << "other banks keep the map's kind";
    }
}

TEST_F(SPC7110Registers, ResetRestoresTheStartValues)
{
    StartEntry(0x0100, 0, 0, 0x4000, 0);
    SetPort(0x123456, 0x02);
    WriteRegister(0x4831, 5);
    WriteRegister(0x482E, 1);
    Kq7SPC7110Reset();
    // The unlisted addresses read open bus, so they have no reset value to compare.
    auto unlisted = [](uint16_t a) { return (a >= 0x480D && a <= 0x480F) || (a >= 0x4819 && a <= 0x481F); };
    for (uint16_t a = 0x4801; a <= 0x4834; a++)
    {
        // 4810 and 481A are data ports whose reads depend on the pointer, and 4832 and 4833
        // restart at 1 and 2, not 0; these are checked apart from the loop.
        if (!unlisted(a) && a != 0x4810 && a != 0x481A && a != 0x4832 && a != 0x4833)
        {
            EXPECT_EQ(ReadRegister(a), 0) << std::hex << a;
        }
    }
    EXPECT_EQ(ReadRegister(0x4832), 1);
    EXPECT_EQ(ReadRegister(0x4833), 2);
    EXPECT_EQ(SPC7110.dx_offset, 0x100000);
    EXPECT_EQ(SPC7110.ex_offset, 0x200000);
    EXPECT_EQ(SPC7110.fx_offset, 0x300000);
    EXPECT_EQ(SPC7110.decomp.decomp_mode, SPC7110Decomp::kIdleMode);
    EXPECT_EQ(ReadRegister(0x4800), 0);
    EXPECT_EQ(ReadRegister(0x4810), 0) << "the pointer must be written again";
}

// A DMA channel reading 4800 or bank 50 takes the decompressed stream, exactly as 4800 reads would, and lowers
// the counter by its byte count.
TEST_F(SPC7110Registers, DMAFromThePortOrBank50TakesTheDecompressedStream)
{
    struct Case
    {
        uint32_t from;
        uint16_t count;
    };
    for (const Case& c : {Case{0x004800, 100}, Case{0x504321, 37}, Case{0x500000, 1}})
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.from);
        // One byte more than the transfer takes, for the check that a read of 4800 afterwards
        // gives the next byte and not a repeat or a gap.
        const std::vector<uint8_t> expected = Decode(2, 0x8000, 0, c.count + 1u);
        StartEntry(0x0300, 1, 2, 0x8000, 0);
        WriteRegister(0x4809, 0x00);
        WriteRegister(0x480A, 0x10);
        // The work-RAM port writes from this address on, which is where the loop below looks for
        // the bytes.
        PPU.WRAM = 0x100;
        SDMAChannel& ch = dma[0];
        ch = SDMAChannel{};
        ch.BAddress = 0x80; // the work-RAM port
        ch.ABank = static_cast<uint8_t>(c.from >> 16);
        ch.AAddress = static_cast<uint16_t>(c.from);
        ch.DMACount_Or_HDMAIndirectAddress = c.count;
        Kq7RunDMAChannel(0);
        for (uint32_t i = 0; i < c.count; i++)
            ASSERT_EQ(Memory.WorkRAM[0x100 + i], expected[i]) << i;
        // A transfer of 100 bytes leaves 0x1000 - 100 = 0x0F9C.
        EXPECT_EQ(Counter(), static_cast<uint16_t>(0x1000 - c.count));
        EXPECT_EQ(ReadRegister(0x4800), expected[c.count]) << "the stream goes on after the transfer";
    }
}

// With the clock fitted, 4840-4842 are the clock port.
class SPC7110ClockedCartridge : public SPC7110Cartridge
{
  protected:
    void SetUp() override { Insert(2 * MiB, true); }
};

TEST_F(SPC7110ClockedCartridge, ClockPortAnswers)
{
    EXPECT_EQ(SPC7110.rtc_state, 0);
    EXPECT_EQ(SPC7110.rtc_mode, 3);
    EXPECT_EQ(SPC7110.rtc_index, 0);
    EXPECT_EQ(ReadRegister(0x4841), 0) << "not selected";
    WriteRegister(0x4840, 0x01);
    EXPECT_EQ(ReadRegister(0x4840), 0x01);
    // Reading 4842 clears bit 7, as with 480C and 482F; the transfers below set it again.
    EXPECT_EQ(ReadRegister(0x4842), 0x80);
    EXPECT_EQ(ReadRegister(0x4842), 0x00);
    WriteRegister(0x4841, 0x0C);
    // The second value after selection, 3, is the index where reading begins. Each read of 4841
    // then moves on by one, from RTCData[3] to RTCData[4].
    WriteRegister(0x4841, 0x03);
    RTCData[3] = 0x5;
    RTCData[4] = 0x2;
    EXPECT_EQ(ReadRegister(0x4841), 0x05);
    EXPECT_EQ(ReadRegister(0x4841), 0x02);
    EXPECT_EQ(ReadRegister(0x4842), 0x80);
    OpenBus = 0x3C;
    EXPECT_EQ(Kq7SPC7110Read(0x4843), 0x3C);
}

// An image of 1 MiB has no data ROM: the windows, the port and the decompressor read 0 and nothing loops.
class SPC7110NoDataROMRegisters : public SPC7110Cartridge
{
  protected:
    void SetUp() override { Insert(MiB); }
};

TEST_F(SPC7110NoDataROMRegisters, EverythingReadsZeroAndReturns)
{
    std::atomic<bool> done{false};
    // The checks run on a second thread so that an endless loop in the chip shows as a failed test
    // instead of a run that hangs.
    std::thread work([&] {
        EXPECT_EQ(SPC7110.dx_offset, 0x100000);
        EXPECT_EQ(SPC7110.ex_offset, 0x100000);
        EXPECT_EQ(SPC7110.fx_offset, 0x100000);
        // With no data ROM there is no size to take a page modulo by, so a bank write has to leave
        // the window at 0x100000.
        WriteRegister(0x4833, 7);
        EXPECT_EQ(SPC7110.fx_offset, 0x100000);
        EXPECT_EQ(Read(0xD00000), 0);
        EXPECT_EQ(Read(0xFFFFFF), 0);
        SetPort(0x123456, 0x02);
        EXPECT_EQ(ReadRegister(0x4810), 0);
        EXPECT_EQ(ReadRegister(0x481A), 0);
        for (uint8_t mode : {0, 1, 2, 20})
        {
            WriteRegister(0x4805, 0xFF);
            WriteRegister(0x4806, 0xFF); // starts the (zero) entry 0 with K = 0xFFFF
            // Only modes 0 to 2 shift K; mode 20 would push most of its bits out of 32. The
            // largest skip tried is 0xFFFF << 2 = 0x3FFFC bytes.
            SPC7110.decomp.Start(mode, 0x654321, 0xFFFFu << (mode < 3 ? mode : 0));
            for (int i = 0; i < 100; i++)
                EXPECT_EQ(ReadRegister(0x4800), 0);
        }
        done = true;
    });
    if (!WaitUntil([&] { return done.load(); }))
    {
        ADD_FAILURE() << "the chip did not return";
        // The stuck thread can be neither joined nor destroyed: join would wait for ever, and
        // destroying a joinable std::thread ends in std::terminate. The process therefore leaves
        // at once, without running destructors.
        std::_Exit(1);
    }
    work.join();
}

} // namespace
} // namespace spc7110_test
