/*
 * Drives the emulated machine's DMA, chiefly by running one channel through Kq7RunDMAChannel, and
 * compares memory, ports, channel registers and the clock with expected values. The DMA fixture
 * fills the ROM image with a computable pattern, moves the clock away from line events and builds
 * channels; a test then sets a port address, runs channel 0 and reads the same globals back.
 * CharacterConversion adds battery RAM mapped at banks $40-$4F and its own planar encoder, so that
 * the SA-1 bitmap conversion has an independent reference. CPU, PPU, Memory and dma are global, so
 * looped cases must rewrite the state their predecessor changed before they start. Two tests send
 * equal bytes once through a host pointer and once through the bus, and require the same end
 * state.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpuio.h"
#include "core/dma.h"
#include "core/chips/sa1.h"
#include "core/chips/sdd1.h"
#include "core/chips/spc7110.h"
#include "tests/core/chips/sdd1_encoder.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"

namespace machine_test
{
namespace
{

// The helpers are static and work on the emulator's globals, so the fixture holds no data of its
// own. A test that changes a mapping, a setting or a pending interrupt changes it for the code
// that runs afterwards too.
class DMA : public Machine
{
protected:
    // The base set-up runs first because the clock, the ROM image and the channels written here
    // are changes on top of the machine it prepares.
    void SetUp() override
    {
        Machine::SetUp();
        AwayFromEvents(100, 200);
        // 0x40000 bytes are four 64 KiB banks, so ROM offset 0x30000, which the S-DD1 tests
        // overwrite with a stream, lies inside the filled area.
        for (uint32_t i = 0; i < 0x40000; i++)
            Memory.ROMImage[i] = Pattern(i);
        // Each channel starts value-initialised, so a test only has to set the fields it is about.
        for (SDMAChannel& c : dma)
            c = SDMAChannel{};
    }

    // Multiplying by 7 makes neighbouring bytes differ, and adding i >> 8 makes neighbouring
    // 256-byte pages differ. Only the low 16 bits of i matter to the result, so the address within
    // a bank is enough as argument. For example Pattern(0x1000) is 0x00 + 0x10 + 1 = 0x11 and
    // Pattern(0x1001) is 0x18.
    static uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>(i * 7 + (i >> 8) + 1); }

    // Puts the clock at a known place and the next event at cycle 100000. With 8 cycles a byte, a
    // transfer started at cycle 200 can send more than 12,000 bytes before that event comes due,
    // so the timing sums of the short tests contain nothing but the transfer.
    static void AwayFromEvents(int32_t line, int32_t cycles)
    {
        CPU.V_Counter = line;
        // PrevCycles moves together with Cycles, so the jump of the clock does not look like
        // elapsed time between the two.
        CPU.Cycles = CPU.PrevCycles = cycles;
        CPU.WhichEvent = EventWRAMRefresh;
        CPU.NextEvent = 100000;
    }

    // Channel n set for an A-to-B transfer of count bytes from bank:address.
    static SDMAChannel& Channel(uint32_t n, uint8_t mode, uint8_t b, uint32_t from, uint16_t count)
    {
        // The reference is to the live entry of dma, so a caller can set direction and step flags
        // on the result before the run and read the end address and count from it afterwards.
        SDMAChannel& c = dma[n];
        // Clears the flags a previous case may have set, such as AAddressFixed or ReverseTransfer.
        // Callers must therefore set such flags after this call, not before it.
        c = SDMAChannel{};
        c.TransferMode = mode;
        c.BAddress = b;
        // The 24-bit address is split into bank and offset: 0x7007FE gives bank 0x70 and address
        // 0x07FE. The DMA steps only the 16-bit part, so the bank stays as set here.
        c.ABank = static_cast<uint8_t>(from >> 16);
        c.AAddress = static_cast<uint16_t>(from);
        c.DMACount_Or_HDMAIndirectAddress = count;
        return c;
    }

    // A bank's 4 KiB block pointed at other host memory.
    static void MapBlock(uint32_t address, uint8_t* memory)
    {
        // The map has one entry for each 4 KiB block of the 24-bit space: 0xC01000 >> 12 is entry
        // 0xC01. Reads and writes get the same entry, so both see the new memory.
        Memory.ReadMap[(address >> 12) & 0xFFF] = Kq7HostEntry(memory, address);
        Memory.WriteMap[(address >> 12) & 0xFFF] = Kq7HostEntry(memory, address);
    }

    static uint8_t* Shadow() { return Memory.RegisterShadow; }
};

// A count of 0 stands for 65536 bytes. The source address steps through the whole bank and comes
// back to 0x0000, and the count ends at 0 again.
TEST_F(DMA, CountZeroMovesAWholeBank)
{
    Channel(0, 0, 0x80, 0xC00000, 0);
    // The work-RAM port address is 17 bits wide. Starting at 0x10000, the 65536 bytes fill the
    // second half of work RAM, and the end value 0x20000 wraps to 0.
    PPU.WRAM = 0x10000;
    EXPECT_EQ(Kq7RunDMAChannel(0), 1);
    EXPECT_EQ(dma[0].DMACount_Or_HDMAIndirectAddress, 0);
    EXPECT_EQ(dma[0].AAddress, 0x0000);
    EXPECT_EQ(PPU.WRAM, 0x00000u);
    EXPECT_EQ(std::memcmp(Memory.WorkRAM + 0x10000, Memory.ROMImage, 0x10000), 0);
    // The state flags are ORed so that a single comparison shows that none of them is left set
    // once the transfer is over; -1 is the value for no current channel.
    EXPECT_EQ(CPU.InDMA | CPU.InDMAorHDMA | CPU.InWRAMDMAorHDMA, 0);
    EXPECT_EQ(CPU.CurrentDMAChannel, -1);
}

TEST_F(DMA, TransferModePatterns)
{
    // Six bytes to $21F0 and up, registers that only keep the shadow: the last byte each one received
    // shows the pattern of the mode.
    struct Case
    {
        uint8_t mode;
        int last[4]; // index of the byte that $21F0-$21F3 end with, -1 for none
    };
    // Mode 4 writes registers 0, 1, 2, 3, 0, 1, so byte 4 is the last in register 0, byte 5 in
    // register 1, and bytes 2 and 3 stay in registers 2 and 3. Mode 3 writes 0, 0, 1, 1, 0, 0,
    // which leaves byte 5 in register 0 and byte 3 in register 1.
    const Case cases[] = {
        {0, {5, -1, -1, -1}}, {1, {4, 5, -1, -1}}, {2, {5, -1, -1, -1}}, {3, {5, 3, -1, -1}},
        {4, {4, 5, 2, 3}},    {5, {4, 5, -1, -1}}, {6, {5, -1, -1, -1}}, {7, {5, 3, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.mode));
        // 0xEE is not among the six pattern bytes sent (0x11 to 0x34), so a register that still
        // holds it was not written.
        std::memset(Shadow() + 0x21F0, 0xEE, 4);
        Channel(0, c.mode, 0xF0, 0xC01000, 6);
        Kq7RunDMAChannel(0);
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(Shadow()[0x21F0 + r], c.last[r] < 0 ? 0xEE : Pattern(0x1000 + c.last[r])) << r;
        EXPECT_EQ(dma[0].AAddress, 0x1006);
    }
}

// Every write of an eight-byte transfer, one register offset per byte: a transfer of n bytes leaves byte n-1 as
// the last one its register received, so n = 1 to 8 records the whole order.
TEST_F(DMA, TransferModeOrderOfEightBytes)
{
    // One row for each mode and one column for each byte of the transfer; the entry is the offset
    // added to $21F0. Modes 6 and 7 have the same rows as 2 and 3, and mode 5 has that of mode 1.
    const int order[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1},
        {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 1, 1},
    };
    for (uint8_t mode = 0; mode < 8; mode++)
        for (uint16_t n = 1; n <= 8; n++)
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", byte " + std::to_string(n - 1));
            // The fifth byte covers $21F4, just above the highest register a mode can reach from
            // $21F0, and has to keep its mark.
            std::memset(Shadow() + 0x21F0, 0xEE, 5);
            Channel(0, mode, 0xF0, 0xC01000, n);
            Kq7RunDMAChannel(0);
            EXPECT_EQ(Shadow()[0x21F0 + order[mode][n - 1]], Pattern(0x1000 + n - 1));
            EXPECT_EQ(Shadow()[0x21F4], 0xEE) << "no write past the fourth register";
        }
}

TEST_F(DMA, BBusAddressWrapsWithinThePage)
{
    // Read before the run, because the check is that the transfer leaves $2200 as it was, whatever
    // it held.
    const uint8_t beyond = Shadow()[0x2200];
    // Mode 1 uses two registers, B and B + 1. With B = 0xFF the second one is 0x100 cut to 8 bits,
    // so byte 1 goes to $2100 and not to $2200.
    Channel(0, 1, 0xFF, 0xC02000, 2);
    Kq7RunDMAChannel(0);
    EXPECT_EQ(Shadow()[0x21FF], Pattern(0x2000));
    EXPECT_EQ(Shadow()[0x2100], Pattern(0x2001));
    EXPECT_EQ(Shadow()[0x2200], beyond);
}

TEST_F(DMA, AddressSteps)
{
    struct Case
    {
        const char* name;
        // A set fixed flag makes the decrement flag meaningless: with both set the address must
        // stay at 0x0100.
        uint8_t fixed, decrement;
        uint16_t start, count;
        uint16_t end;
        uint32_t firstByte, lastByte; // ROM offsets of the first and last byte sent
    };
    // The end address is one step beyond the last byte sent. Going down 16 bytes from 0x0100 the
    // last byte comes from 0x00F1 and the channel ends at 0x00F0; going up 4 bytes from 0xFFFE the
    // address passes 0xFFFF and ends at 0x0002 without touching the bank.
    const Case cases[] = {
        {"up", 0, 0, 0x0100, 16, 0x0110, 0x0100, 0x010F},
        {"down", 0, 1, 0x0100, 16, 0x00F0, 0x0100, 0x00F1},
        {"fixed", 1, 0, 0x0100, 16, 0x0100, 0x0100, 0x0100},
        {"fixed wins over down", 1, 1, 0x0100, 16, 0x0100, 0x0100, 0x0100},
        {"up across the bank end", 0, 0, 0xFFFE, 4, 0x0002, 0xFFFE, 0x0001},
        {"down across the bank start", 0, 1, 0x0001, 4, 0xFFFD, 0x0001, 0xFFFE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The port starts at 0 in each case, so byte k of the transfer is found at WorkRAM[k].
        PPU.WRAM = 0;
        SDMAChannel& ch = Channel(0, 0, 0x80, 0xC00000 | c.start, c.count);
        ch.AAddressFixed = c.fixed;
        ch.AAddressDecrement = c.decrement;
        Kq7RunDMAChannel(0);
        EXPECT_EQ(ch.AAddress, c.end);
        EXPECT_EQ(Memory.WorkRAM[0], Pattern(c.firstByte));
        EXPECT_EQ(Memory.WorkRAM[c.count - 1], Pattern(c.lastByte));
    }
}

TEST_F(DMA, PiecesNeverCrossABlock)
{
    // $C0:1000-$1FFF points somewhere else than the image order: a source looked up once for the whole
    // transfer would read the wrong bytes after the block edge.
    static uint8_t other[0x1000];
    // The block holds 0xA0, 0xA1 and so on, while the ROM pattern at $C0:1000 starts with 0x11, so
    // a byte tells which memory it came from. The array is static because the block map still
    // points at it when the test body returns.
    for (uint32_t i = 0; i < sizeof other; i++)
        other[i] = static_cast<uint8_t>(0xA0 + i);
    MapBlock(0xC01000, other);

    struct Case
    {
        const char* name;
        uint16_t start;
        uint8_t decrement;
        uint8_t expected[4];
    };
    // Both cases send two bytes on each side of the edge between 0x0FFF and 0x1000. Going down
    // from 0x1001 the first two come from the new block in the order 0xA1, 0xA0, and the next two
    // from the ROM image.
    const Case cases[] = {
        {"up from $0FFE", 0x0FFE, 0, {Pattern(0x0FFE), Pattern(0x0FFF), 0xA0, 0xA1}},
        {"down from $1001", 0x1001, 1, {0xA1, 0xA0, Pattern(0x0FFF), Pattern(0x0FFE)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PPU.WRAM = 0;
        Channel(0, 0, 0x80, 0xC00000 | c.start, 4).AAddressDecrement = c.decrement;
        Kq7RunDMAChannel(0);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Memory.WorkRAM[i], c.expected[i]) << i;
    }
}

TEST_F(DMA, SourcesWithoutAHostPointerGoThroughTheBus)
{
    // 2 KiB of battery RAM has no fetch base: every byte is a bus read, fixed or not.
    Memory.SRAMMask = 0x7FF;
    // The value 0x40 + i is cut to 8 bits, so offset 0x7FE holds 0x3E and offset 0 holds 0x40.
    for (uint32_t i = 0; i < 0x800; i++)
        Memory.BatteryRAM[i] = static_cast<uint8_t>(0x40 + i);
    // A precondition of the test: if the bank had a fetch base, the transfer could read through a
    // pointer and the bus path would not run at all.
    ASSERT_EQ(Kq7GetFetchBase(0x700000), 0u);

    // Mode 4 sends the four bytes to four different registers, so the shadow keeps each one. The
    // source runs over offsets 0x7FE, 0x7FF, 0x800 and 0x801, and the last two are masked to 0 and
    // 1.
    Channel(0, 4, 0xF0, 0x7007FE, 4);
    Kq7RunDMAChannel(0);
    const uint8_t wrapped[4] = {0x3E, 0x3F, 0x40, 0x41}; // the RAM repeats after 2 KiB
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(Shadow()[0x21F0 + r], wrapped[r]) << r;

    Channel(0, 4, 0xF0, 0x700005, 4).AAddressFixed = 1;
    Kq7RunDMAChannel(0);
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(Shadow()[0x21F0 + r], 0x45) << r;
    EXPECT_EQ(dma[0].AAddress, 0x0005);
}

// Work RAM cannot be copied onto itself through the port at $2180. No byte arrives, yet the
// channel behaves as if it had run: it takes the full time, its count reaches 0 and its address
// moves on.
TEST_F(DMA, WorkRAMToWorkRAM)
{
    struct Case
    {
        const char* name;
        uint32_t from;
        uint8_t decrement;
        uint16_t endAddress;
        bool moved;
    };
    // The two kinds of refusal differ in the end address. From banks $7E and $7F it counts up even
    // with the decrement flag set (0x0100 to 0x0110), while from the low mirror it follows the
    // flag and goes down to 0x00F0.
    const Case cases[] = {
        {"from bank $7E: refused", 0x7E0100, 0, 0x0110, false},
        {"from bank $7F, decrement ignored", 0x7F0100, 1, 0x0110, false},
        {"from the low mirror: writes dropped", 0x000100, 0, 0x0110, false},
        {"down from the low mirror", 0x000100, 1, 0x00F0, false},
        {"from ROM: moved", 0xC00100, 0, 0x0110, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fill value 0x55 is neither one of the source bytes 0xA0-0xAF nor Pattern(0x100),
        // which is 2, so the destination shows at once whether something was moved.
        std::memset(Memory.WorkRAM, 0x55, CMemory::kWorkRAMSize);
        // The same 16 bytes go to offset 0x100 of both work-RAM halves, because $7E:0100 and its
        // low mirror read the first half and $7F:0100 reads the second.
        for (uint32_t i = 0; i < 16; i++)
            Memory.WorkRAM[0x100 + i] = Memory.WorkRAM[0x10100 + i] = static_cast<uint8_t>(0xA0 + i);
        PPU.WRAM = 0x8000;
        // The clock is set back for each case, since the elapsed cycles are measured from 200.
        AwayFromEvents(100, 200);
        SDMAChannel& ch = Channel(0, 0, 0x80, c.from, 16);
        ch.AAddressDecrement = c.decrement;
        EXPECT_EQ(Kq7RunDMAChannel(0), 1);
        // 8 cycles for the start and 8 for each of the 16 bytes make 136, whether the bytes are
        // moved or refused.
        EXPECT_EQ(CPU.Cycles - 200, 8 + 8 * 16);
        EXPECT_EQ(ch.AAddress, c.endAddress);
        EXPECT_EQ(ch.DMACount_Or_HDMAIndirectAddress, 0);
        EXPECT_EQ(Memory.WorkRAM[0x8000], c.moved ? Pattern(0x100) : 0x55);
        EXPECT_EQ(CPU.InWRAMDMAorHDMA, 0);
    }
}

TEST_F(DMA, ReverseTransfer)
{
    // B-bus reads of a register that gives the open bus, written to work RAM and to battery RAM.
    OpenBus = 0x3C;
    Memory.SRAMMask = 0x7FFF;
    struct Case
    {
        uint32_t to;
        uint8_t* at;
    };
    const Case cases[] = {{0x7E4000, Memory.WorkRAM + 0x4000}, {0x700010, Memory.BatteryRAM + 0x10}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.to);
        // Nine bytes are cleared for a transfer of eight; the ninth must still be 0 afterwards and
        // so shows a write past the end.
        std::memset(c.at, 0, 9);
        AwayFromEvents(100, 200);
        SDMAChannel& ch = Channel(0, 1, 0xF0, c.to, 8);
        // With this flag the A address is the destination and the B-bus register the source,
        // though the field names and the address stepping stay the same.
        ch.ReverseTransfer = 1;
        EXPECT_EQ(Kq7RunDMAChannel(0), 1);
        EXPECT_EQ(CPU.Cycles - 200, 8 + 8 * 8);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(c.at[i], 0x3C) << i;
        EXPECT_EQ(c.at[8], 0x00);
        EXPECT_EQ(ch.AAddress, static_cast<uint16_t>(c.to + 8));
    }
}

// A transfer moves the NMI trigger to 24 cycles after its own end, but only while the NMI line is
// set and a trigger position exists.
TEST_F(DMA, NMIFallsDue24CyclesAfterTheLastByte)
{
    struct Case
    {
        int32_t start;
        uint8_t nmiLine;
        int32_t triggerBefore, triggerAfter;
    };
    // 4 bytes: the transfer ends 40 cycles after its start.
    const Case cases[] = {
        {200, 1, 12, 264},  {200, 1, 900, 264},         {200, 0, 12, 12},
        {200, 1, kNoNMITrigger, kNoNMITrigger}, {1310, 1, 12, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " " << int(c.nmiLine) << " " << c.triggerBefore);
        AwayFromEvents(230, c.start);
        CPU.NMILine = c.nmiLine;
        Timings.NMITriggerPos = c.triggerBefore;
        Channel(0, 0, 0xF0, 0xC00000, 4);
        Kq7RunDMAChannel(0);
        EXPECT_EQ(Timings.NMITriggerPos, c.triggerAfter);
    }
}

// The same 24-cycle delay applies to an interrupt request that is already waiting. Any one of the
// three sources is enough, and without one IRQHeldUntil keeps its value.
TEST_F(DMA, PendingIRQIsHeldAsLong)
{
    struct Case
    {
        const char* name;
        uint8_t transition, external, line;
        bool held;
    };
    const Case cases[] = {
        {"timer signal", 1, 0, 0, true},
        {"timer flag just raised", 0, 0, 1, true},
        {"chip line", 0, 1, 0, true},
        {"nothing pending", 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AwayFromEvents(100, 200);
        CPU.IRQHeldUntil = 0;
        CPU.IRQTransition = c.transition;
        CPU.IRQExternal = c.external;
        CPU.IRQLine = c.line;
        Channel(0, 0, 0xF0, 0xC00000, 4);
        Kq7RunDMAChannel(0);
        // The sum is the start cycle, 8 for the start of the transfer, 4 bytes of 8 cycles and the
        // delay: 200 + 8 + 32 + 24 = 264.
        EXPECT_EQ(CPU.IRQHeldUntil, c.held ? 200 + 8 + 4 * 8 + 24 : 0);
    }
    // No request may stay pending in the globals after the last case.
    CPU.IRQTransition = CPU.IRQExternal = CPU.IRQLine = 0;
}

// When HDMA uses the channel that is just transferring, the transfer ends early and the call
// returns 0; HDMA on another channel lets it run to its end and return 1.
TEST_F(DMA, HDMAOfTheSameChannelCutsTheTransferShort)
{
    struct Case
    {
        uint8_t hdmaMask;
        uint8_t result;
        uint16_t countLeft;
    };
    // The HDMA event at cycle 1106 falls inside the 13th byte's step (start 1000, 8 for the start, 8 a byte).
    const Case cases[] = {{0x01, 0, 1000 - 13}, {0x02, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.hdmaMask));
        AwayFromEvents(10, 1000);
        CPU.WhichEvent = EventHDMA;
        CPU.NextEvent = Timings.HDMAStart;
        PPU.HDMA = c.hdmaMask;
        // The HDMA has no byte to transfer on this line and its line count is far from running
        // out, so it does not disturb the ports. Channel 0 is set anew right after this loop.
        for (SDMAChannel& h : dma)
        {
            h.DoTransfer = 0;
            h.LineCount = 100;
        }
        Channel(0, 0, 0xF0, 0xC00000, 1000);
        // Both delays are prepared here, an NMI trigger with the line set and a pending external
        // request, so that a transfer cut short can be seen to apply neither of them.
        Timings.NMITriggerPos = 12;
        CPU.NMILine = 1;
        CPU.IRQExternal = 1;
        CPU.IRQHeldUntil = 0;
        EXPECT_EQ(Kq7RunDMAChannel(0), c.result);
        // The request is withdrawn right after the run so that it does not stay pending past this
        // case.
        CPU.IRQExternal = 0;
        EXPECT_EQ(dma[0].DMACount_Or_HDMAIndirectAddress, c.countLeft);
        EXPECT_EQ(dma[0].AAddress, 1000 - c.countLeft);
        EXPECT_EQ(CPU.InDMA | CPU.InDMAorHDMA | CPU.InWRAMDMAorHDMA | CPU.InHDMA, 0);
        EXPECT_EQ(CPU.CurrentDMAChannel, -1);
        if (c.result == 0)
        {
            EXPECT_EQ(Timings.NMITriggerPos, 12); // no postponement after a cut
            EXPECT_EQ(CPU.IRQHeldUntil, 0);
        }
        PPU.HDMA = 0;
    }
}

// Calls the four single-byte VRAM writers directly, without a channel. The High flag decides which
// half of the word steps the address: the low byte when it is clear, the high byte when it is set.
TEST_F(DMA, VRAMWriters)
{
    struct Case
    {
        const char* name;
        uint8_t high;
        uint16_t increment, fullGraphicCount, mask1, shift;
        uint16_t address;
        bool highByte;
        // VMA.Address counts words, so the byte offset is twice the address, plus 1 for the high
        // half: 0x1234 gives 0x2468 and 0x2469. At 0xFFFF the offset is cut to 16 bits and stays
        // in the 64 KiB of VRAM.
        uint32_t vramByte;
        uint16_t addressAfter;
    };
    // In the case remapped by 32 the bits under the mask are 0x23. They become (0x23 >> 5) +
    // ((0x23 & 31) << 3) = 1 + 0x18, which added to 0x100 gives word 0x119 and byte 0x232. Only
    // the place of the write is remapped; the address register itself goes on from 0x0123 to
    // 0x0124.
    const Case cases[] = {
        {"low, steps after low", 0, 1, 0, 0, 0, 0x1234, false, 0x2468, 0x1235},
        {"high, steps after low", 0, 1, 0, 0, 0, 0x1234, true, 0x2469, 0x1234},
        {"low, steps after high", 1, 32, 0, 0, 0, 0x1234, false, 0x2468, 0x1234},
        {"high, steps after high", 1, 128, 0, 0, 0, 0xFFFF, true, 0xFFFF, 0x007F},
        {"remapped by 32", 0, 1, 32, 0xFF, 5, 0x0123, false, 0x0232, 0x0124},
        {"remapped by 128", 1, 1, 128, 0x3FF, 7, 0x0123, true, 2 * ((0x0123 >> 7) + ((0x0123 & 127) << 3)) + 1,
         0x0124},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
        PPU.VMA.High = c.high;
        PPU.VMA.Increment = static_cast<uint8_t>(c.increment);
        PPU.VMA.FullGraphicCount = c.fullGraphicCount;
        PPU.VMA.Mask1 = c.mask1;
        PPU.VMA.Shift = c.shift;
        PPU.VMA.Address = c.address;
        // A nonzero FullGraphicCount selects the remapping writers. The plain writers ignore the
        // mask and shift, so the caller has to make this choice.
        if (c.fullGraphicCount)
            c.highByte ? Kq7VRAMWriteHighRemapped(0x9D) : Kq7VRAMWriteLowRemapped(0x9D);
        else
            c.highByte ? Kq7VRAMWriteHigh(0x9D) : Kq7VRAMWriteLow(0x9D);
        EXPECT_EQ(Memory.VideoRAM[c.vramByte], 0x9D);
        EXPECT_EQ(PPU.VMA.Address, c.addressAfter);
    }
}

TEST_F(DMA, VRAMWriteMarksTheTilesHoldingTheByte)
{
    struct Case
    {
        uint16_t word;
        uint32_t t, u; // 2-bpp and 4-bpp tile numbers of the byte
    };
    // Word 0x1238 is byte 0x2470. Divided by the 16 bytes of a 2-bpp tile that is tile 0x247,
    // divided by 32 it is 4-bpp tile 0x123, and half of that is the 8-bpp tile. Words 0 and 0x7FFF
    // lie at the two ends of the tile numbers.
    const Case cases[] = {{0x0000, 0, 0}, {0x1238, 0x247, 0x123}, {0x7FFF, 0xFFF, 0x7FF}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        // All states start as 1, so each 0 found after the write was put there by it.
        for (int k = 0; k < 7; k++)
            std::memset(VideoState.TileCacheState[k], 1, kTileCacheStateBytes[k]);
        PPU.VMA = {};
        PPU.VMA.Address = c.word;
        Kq7VRAMWriteLow(0x01);
        uint8_t* const* s = VideoState.TileCacheState;
        // In caches 3 to 6 the entry before the tile is cleared as well. For tile 0 that is the
        // last entry, 4095 or 2047, hence the masks.
        const uint32_t tBefore = (c.t - 1) & 4095;
        const uint32_t uBefore = (c.u - 1) & 2047;
        EXPECT_EQ(s[0][c.t], 0);
        EXPECT_EQ(s[1][c.u], 0);
        EXPECT_EQ(s[2][c.u >> 1], 0);
        EXPECT_EQ(s[3][c.t] | s[3][tBefore] | s[4][c.t] | s[4][tBefore], 0);
        EXPECT_EQ(s[5][c.u] | s[5][uBefore] | s[6][c.u] | s[6][uBefore], 0);
        // Neighbours that do not hold the byte keep their state.
        EXPECT_EQ(s[0][(c.t + 1) & 4095], 1);
        EXPECT_EQ(s[0][tBefore], 1);
        EXPECT_EQ(s[3][(c.t + 1) & 4095], 1);
        EXPECT_EQ(s[5][(c.u + 1) & 2047], 1);
        // Counting over all the caches catches a clear in a place the checks above do not look at.
        // One entry in each of caches 0 to 2 and two in each of caches 3 to 6 make 3 + 8 = 11.
        int cleared = 0;
        for (int k = 0; k < 7; k++)
            for (uint32_t i = 0; i < kTileCacheStateBytes[k]; i++)
                cleared += VideoState.TileCacheState[k][i] == 0;
        EXPECT_EQ(cleared, 11);
    }
}

// Mode 1 from $2118 writes low, high, low. The address steps after the high byte, so the third
// byte goes to the low half of word 1, whose high half stays 0 and whose address is not stepped
// over.
TEST_F(DMA, Mode1ToTheVRAMPortAlternatesLowAndHigh)
{
    std::memset(Memory.VideoRAM, 0, 8);
    PPU.VMA = {};
    PPU.VMA.High = 1;
    PPU.VMA.Increment = 1;
    PPU.VMA.Address = 0x0000;
    Channel(0, 1, 0x18, 0xC00010, 3);
    Kq7RunDMAChannel(0);
    EXPECT_EQ(Memory.VideoRAM[0], Pattern(0x10));
    EXPECT_EQ(Memory.VideoRAM[1], Pattern(0x11));
    EXPECT_EQ(Memory.VideoRAM[2], Pattern(0x12));
    EXPECT_EQ(Memory.VideoRAM[3], 0);
    EXPECT_EQ(PPU.VMA.Address, 1);
}

TEST_F(DMA, VRAMDirectPathsByMode)
{
    struct Case
    {
        uint8_t mode, b;
        uint8_t vram[4];
        uint16_t addressAfter;
    };
    // Bytes from ROM offset $20 (two in modes 0, 2 and 6, four in 1 and 5); the address steps after the
    // high byte.
    const uint8_t b0 = Pattern(0x20), b1 = Pattern(0x21), b2 = Pattern(0x22), b3 = Pattern(0x23);
    // Sending both bytes to $2118 never steps the address, so b1 overwrites b0 in word 0. To $2119
    // every byte steps it, so b0 and b1 land in the high halves of words 0 and 1. The modes with
    // two registers fill two whole words.
    const Case cases[] = {
        {0, 0x18, {b1, 0, 0, 0}, 0},   {2, 0x18, {b1, 0, 0, 0}, 0},    {6, 0x19, {0, b0, 0, b1}, 2},
        {0, 0x19, {0, b0, 0, b1}, 2},  {1, 0x18, {b0, b1, b2, b3}, 2}, {5, 0x18, {b0, b1, b2, b3}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " B " << std::hex << int(c.b));
        std::memset(Memory.VideoRAM, 0, 8);
        PPU.VMA = {};
        PPU.VMA.High = 1;
        PPU.VMA.Increment = 1;
        const bool pair = c.mode == 1 || c.mode == 5;
        Channel(0, c.mode, c.b, 0xC00020, pair ? 4 : 2);
        Kq7RunDMAChannel(0);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Memory.VideoRAM[i], c.vram[i]) << i;
        EXPECT_EQ(PPU.VMA.Address, c.addressAfter);
    }
}

// With the guard on, writes are dropped on lines up to 224 unless forced blanking is set. A
// dropped write does not step the VRAM address either, but the DMA still runs its count down to 0.
TEST_F(DMA, GuardedVRAMWritesAreLostWhileTheScreenDraws)
{
    Settings.GuardVRAMWrites = 1;
    PPU.ForcedBlanking = 0;
    struct Case
    {
        int32_t line;
        uint8_t forcedBlanking;
        bool stored;
    };
    const Case cases[] = {{100, 0, false}, {224, 0, false}, {225, 0, true}, {100, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " blank " << int(c.forcedBlanking));
        AwayFromEvents(c.line, 200);
        PPU.ForcedBlanking = c.forcedBlanking;
        std::memset(Memory.VideoRAM, 0, 4);
        PPU.VMA = {};
        PPU.VMA.Increment = 1;
        Channel(0, 1, 0x18, 0xC00040, 4);
        Kq7RunDMAChannel(0);
        EXPECT_EQ(Memory.VideoRAM[0], c.stored ? Pattern(0x40) : 0);
        // High is clear here, so the two low bytes among the four step the address, which gives 2.
        EXPECT_EQ(PPU.VMA.Address, c.stored ? 2 : 0);
        EXPECT_EQ(dma[0].DMACount_Or_HDMAIndirectAddress, 0);
    }
}

TEST_F(DMA, PendingLinesAreDrawnBeforeAVRAMTransfer)
{
    struct Case
    {
        uint8_t b;
        uint8_t draw;
        bool drawn;
    };
    const Case cases[] = {{0x18, 1, true}, {0x19, 1, true}, {0x18, 0, false}, {0xF0, 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b) << " " << int(c.draw));
        VideoState.DrawThisFrame = c.draw;
        VideoState.LineDone = 10;
        VideoState.LineNext = 12;
        Channel(0, 0, c.b, 0xC00000, 1);
        Kq7RunDMAChannel(0);
        EXPECT_EQ(VideoState.LineDone, c.drawn ? 12u : 10u);
    }
}

TEST_F(DMA, DirectPathsLeaveTheShadowAlone)
{
    struct Case
    {
        uint8_t b;
        uint32_t from;
        bool stored; // through the register file: the shadow holds the byte
    };
    // Without a fetch base each byte from battery RAM takes the route through the register file,
    // which records it in the shadow. From ROM the OAM, CGRAM and VRAM ports are written directly;
    // $2105 has no such path, so there the ROM byte reaches the shadow too.
    Memory.SRAMMask = 0x7FF; // battery RAM without a fetch base
    Memory.BatteryRAM[0] = 0x61;
    const Case cases[] = {
        {0x04, 0xC00000, false}, {0x22, 0xC00000, false}, {0x18, 0xC00000, false}, {0x19, 0xC00000, false},
        {0x04, 0x700000, true},  {0x22, 0x700000, true},  {0x05, 0xC00000, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b) << " from " << c.from);
        const uint16_t reg = static_cast<uint16_t>(0x2100 | c.b);
        // 0xEE differs from both bytes that can be sent, 0x61 from battery RAM and Pattern(0) = 1
        // from ROM.
        Shadow()[reg] = 0xEE;
        Channel(0, 0, c.b, c.from, 1);
        Kq7RunDMAChannel(0);
        const uint8_t sent = c.from == 0x700000 ? 0x61 : Pattern(0);
        EXPECT_EQ(Shadow()[reg], c.stored ? sent : 0xEE);
    }
}

TEST_F(DMA, DirectPathsChangeThePortsAsTheRegisterFileDoes)
{
    // The same bytes once from ROM (a host pointer: the direct paths) and once from battery RAM without a
    // fetch base (every byte through the register file) must leave VRAM, OAM, CGRAM and work RAM alike.
    Memory.SRAMMask = 0x7FF;
    // Battery RAM offset i gets the same value as ROM offset i, so one source offset serves both
    // banks. The last case starts at 0x158 and sends 64 bytes, which stays below the filled limit
    // of 0x200.
    for (uint32_t i = 0; i < 0x100; i++)
        Memory.BatteryRAM[0x100 + i] = Pattern(0x100 + i);
    struct Case
    {
        const char* name;
        uint8_t mode, b;
        uint16_t count;
        uint8_t vmain, oamHigh;
    };
    // The 63 bytes of the mode 6 case stop in the middle of a colour, so the comparison of CGFLIP
    // and CGADD also covers a half-written pair.
    const Case cases[] = {
        {"OAM low table", 0, 0x04, 64, 0x80, 0},    {"OAM high table", 2, 0x04, 32, 0x80, 1},
        {"CGRAM", 0, 0x22, 64, 0x80, 0},            {"CGRAM, mode 6", 6, 0x22, 63, 0x80, 0},
        {"VRAM low", 0, 0x18, 32, 0x00, 0},         {"VRAM high", 2, 0x19, 32, 0x80, 0},
        {"VRAM pair", 1, 0x18, 64, 0x80, 0},        {"VRAM pair remapped", 1, 0x18, 64, 0x84, 0},
        {"VRAM pair, mode 5, remapped", 5, 0x18, 64, 0x8B, 0},
        {"VRAM low remapped", 0, 0x18, 32, 0x0C, 0}, {"work-RAM port", 0, 0x80, 64, 0x80, 0},
    };
    uint32_t from = 0x100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        from += 8; // other bytes for every case, so that each one changes what it reaches
        // The ports are set through their registers so that the latches behind them are in a
        // defined state before the snapshot: VRAM word 0x0120, colour 0x10 and work-RAM port
        // address 0x10040.
        Kq7WritePPUArea(c.vmain, 0x2115);
        Kq7WritePPUArea(0x20, 0x2116);
        Kq7WritePPUArea(0x01, 0x2117);
        Kq7WritePPUArea(0x00, 0x2102);
        Kq7WritePPUArea(c.oamHigh, 0x2103);
        Kq7WritePPUArea(0x10, 0x2121);
        Kq7WritePPUArea(0x40, 0x2181);
        Kq7WritePPUArea(0x00, 0x2182);
        Kq7WritePPUArea(0x01, 0x2183);
        // Register state, VRAM and work RAM are copied here because both runs have to begin from
        // exactly the same point.
        const SPPU start = PPU;
        const std::vector<uint8_t> vram(Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize);
        const std::vector<uint8_t> wram(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);

        Channel(0, c.mode, c.b, 0xC00000 | from, c.count);
        Kq7RunDMAChannel(0);
        const SPPU direct = PPU;
        const std::vector<uint8_t> directVRAM(Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize);
        const std::vector<uint8_t> directWRAM(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
        // The direct run has to change at least one of the four memories. Otherwise the comparison
        // with the second run would succeed without any transfer having taken place.
        EXPECT_TRUE(directVRAM != vram || std::memcmp(direct.OAMData, start.OAMData, sizeof start.OAMData) ||
                    std::memcmp(direct.CGDATA, start.CGDATA, sizeof start.CGDATA) || directWRAM != wram);

        // Undoes the first run. Without this the port addresses would go on from where it ended
        // and the second run would write elsewhere.
        PPU = start;
        std::memcpy(Memory.VideoRAM, vram.data(), vram.size());
        std::memcpy(Memory.WorkRAM, wram.data(), wram.size());
        Channel(0, c.mode, c.b, 0x700000 | from, c.count);
        Kq7RunDMAChannel(0);
        EXPECT_EQ(std::memcmp(Memory.VideoRAM, directVRAM.data(), directVRAM.size()), 0);
        EXPECT_EQ(std::memcmp(Memory.WorkRAM, directWRAM.data(), directWRAM.size()), 0);
        EXPECT_EQ(std::memcmp(PPU.OAMData, direct.OAMData, sizeof direct.OAMData), 0);
        EXPECT_EQ(std::memcmp(PPU.OBJ, direct.OBJ, sizeof direct.OBJ), 0);
        EXPECT_EQ(std::memcmp(PPU.CGDATA, direct.CGDATA, sizeof direct.CGDATA), 0);
        EXPECT_EQ(PPU.VMA.Address, direct.VMA.Address);
        EXPECT_EQ(PPU.OAMAddr, direct.OAMAddr);
        EXPECT_EQ(PPU.OAMFlip, direct.OAMFlip);
        EXPECT_EQ(PPU.CGADD, direct.CGADD);
        EXPECT_EQ(PPU.CGFLIP, direct.CGFLIP);
        EXPECT_EQ(PPU.WRAM, direct.WRAM);
    }
}

TEST_F(DMA, RunsStopWhereLineEventsFall)
{
    // A transfer across the line events from the render position to the HDMA position, with HDMA moving the
    // port's address and a timer falling inside it: from ROM (runs of bytes between the events) and from
    // battery RAM without a fetch base (every byte through the register file) it must leave the same machine.
    Memory.SRAMMask = 0x7FF;
    // The sources lie at 0x100 going up and at 0x700 going down, and 140 bytes from either stay
    // inside these 2 KiB, so the RAM's repetition does not come into play.
    for (uint32_t i = 0; i < 0x800; i++)
        Memory.BatteryRAM[i] = Pattern(i);
    struct Case
    {
        const char* name;
        uint8_t mode, b;
        // 1 counts the source up, -1 counts it down and 0 keeps it fixed.
        int32_t step;
        uint8_t vmain;
        uint8_t hdmaRegister, hdmaByte; // HDMA at cycle 1106 writes this byte to $2100 + hdmaRegister
        int32_t start;
        uint8_t hTimer, vTimer;
        int16_t hPosition = 700;
        int16_t vPosition = 10;
        uint8_t irqLine = 0, irqLastState = 0; // before the transfer
    };
    // The starts 150 and 158 are one byte step apart, so the same event meets another byte: HDMA
    // at 1106 falls in the 119th step after a start at 150 and in the 118th after 158. The
    // positions 160, 262, 534 and 540 put the timer in the first step, on a step's edge, just
    // before an event and in an event's step.
    const Case cases[] = {
        {"OAM, up", 0, 0x04, 1, 0x80, 0x02, 0x40, 150, 0, 0},
        {"OAM, down", 0, 0x04, -1, 0x80, 0x02, 0x41, 158, 1, 0},
        {"OAM, fixed", 0, 0x04, 0, 0x80, 0x02, 0x10, 150, 0, 1},
        {"OAM, into the high table", 0, 0x04, 1, 0x80, 0x03, 0x01, 158, 0, 0},
        {"CGRAM, up", 0, 0x22, 1, 0x80, 0x21, 0x33, 150, 1, 0},
        {"CGRAM, down", 0, 0x22, -1, 0x80, 0x21, 0x34, 158, 0, 1},
        {"VRAM pair, up", 1, 0x18, 1, 0x80, 0x16, 0x77, 150, 1, 0},
        {"VRAM pair, up, odd split", 1, 0x18, 1, 0x80, 0x16, 0x78, 158, 0, 0},
        {"VRAM pair, fixed", 1, 0x18, 0, 0x80, 0x17, 0x05, 158, 0, 1},
        {"VRAM pair, down", 1, 0x18, -1, 0x80, 0x16, 0x79, 150, 0, 0},
        {"VRAM pair, step 32", 1, 0x18, 1, 0x81, 0x16, 0x7A, 150, 1, 0},
        {"VRAM pair, remapped", 1, 0x18, 1, 0x84, 0x16, 0x7B, 158, 0, 0},
        {"VRAM low", 0, 0x18, 1, 0x00, 0x16, 0x7C, 150, 0, 0},
        {"VRAM high, mode 2", 2, 0x19, 1, 0x80, 0x17, 0x06, 158, 1, 0},
        {"work-RAM port, up", 0, 0x80, 1, 0x80, 0x81, 0x20, 150, 0, 0},
        {"work-RAM port, down", 0, 0x80, -1, 0x80, 0x82, 0x00, 158, 1, 0},
        {"work-RAM port, fixed", 0, 0x80, 0, 0x80, 0x81, 0x60, 150, 0, 0},
        {"H position in the first step", 0, 0x04, 1, 0x80, 0x02, 0x40, 150, 1, 0, 160},
        {"H position ending a step", 0, 0x04, 1, 0x80, 0x02, 0x40, 150, 1, 1, 262},
        {"H position in the step before an event", 0, 0x22, 1, 0x80, 0x21, 0x33, 150, 1, 0, 534},
        {"H position in the step of an event", 0, 0x22, 1, 0x80, 0x21, 0x33, 150, 1, 0, 540},
        {"H position on another line", 0, 0x04, 1, 0x80, 0x02, 0x40, 150, 1, 1, 700, 11},
        {"IRQ raised before", 1, 0x18, 1, 0x80, 0x16, 0x77, 150, 1, 0, 700, 10, 1},
        {"IRQ raised before, V timer", 1, 0x18, 1, 0x80, 0x16, 0x77, 150, 0, 1, 700, 10, 1, 1},
        {"IRQ taken while the timer held", 0, 0x22, -1, 0x80, 0x21, 0x34, 158, 1, 0, 176, 10, 0, 1},
        {"IRQ taken while the timer held, V timer", 0, 0x04, 0, 0x80, 0x02, 0x10, 150, 0, 1, 700, 10, 0, 1},
    };
    // Started at 150, the last byte ends at 150 + 8 + 1120 = 1278, well behind the HDMA at 1106.
    const uint16_t count = 140; // 1120 cycles: past the refresh, the H-blank start and the HDMA of the line
    // A copy of all state the two routes are compared on. The next run resets and overwrites the
    // globals, so references to them would not do.
    struct Result
    {
        uint8_t complete;
        SDMAChannel channel;
        std::vector<uint8_t> vram, tiles, wram;
        SPPU ppu;
        uint8_t spritesDirty, paletteDirty;
        int32_t cycles, prevCycles, nextEvent;
        uint8_t whichEvent, irqLine, irqTransition, irqLastState, hdmaLineCount;
    };
    // And the H position at every few cycles of the line, on this line or with the V timer on another.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (int16_t h = 151; h < 1364; h += 11)
        all.push_back({"H position sweep", 0, 0x04, 1, 0x80, 0x02, 0x40, h % 2 ? 150 : 158, 1,
                       static_cast<uint8_t>(h % 3 == 0), h, static_cast<int16_t>(h % 5 ? 10 : 11), 0,
                       static_cast<uint8_t>(h % 2)});
    for (const Case& c : all)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", H position " << c.hPosition);
        // Sets up everything the transfer can depend on, runs it and returns the resulting state.
        // Only the source bank differs between the two calls, so any difference in the results
        // comes from the route the bytes took.
        const auto run = [&c](uint8_t bank) {
            std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
            // Tile states start at 1 and the dirty flags at 0, so the marks a transfer leaves can
            // be compared along with the data.
            for (int k = 0; k < kTileCaches; k++)
                std::memset(VideoState.TileCacheState[k], 1, kTileCacheStateBytes[k]);
            VideoState.SpritesDirty = VideoState.PaletteDirty = 0;
            // Equal values mean that no line is waiting to be drawn when a VRAM transfer starts.
            VideoState.LineDone = VideoState.LineNext = 0;
            std::memset(PPU.OAMData, 0, sizeof PPU.OAMData);
            std::memset(PPU.CGDATA, 0, sizeof PPU.CGDATA);
            Kq7WritePPUArea(c.vmain, 0x2115);
            Kq7WritePPUArea(0xF0, 0x2116);
            Kq7WritePPUArea(0x7F, 0x2117);
            Kq7WritePPUArea(0xC0, 0x2102);
            Kq7WritePPUArea(0x00, 0x2103);
            Kq7WritePPUArea(0x80, 0x2121);
            Kq7WritePPUArea(0xF0, 0x2181); // the work-RAM port wraps inside the transfer
            Kq7WritePPUArea(0xFF, 0x2182);
            Kq7WritePPUArea(0x01, 0x2183);
            // The port starts at 0x1FFF0, so 16 bytes end the second half of work RAM and the rest
            // go on from offset 0. Both areas are cleared, up to but not including 0x1000, where
            // the HDMA byte is kept.
            std::memset(Memory.WorkRAM + 0x10000, 0, 0x10000);
            std::memset(Memory.WorkRAM, 0, 0x1000);
            PPU.HTimerEnabled = c.hTimer;
            PPU.HTimerPosition = c.hPosition;
            PPU.VTimerEnabled = c.vTimer;
            PPU.VTimerPosition = c.vPosition;
            CPU.IRQLine = c.irqLine;
            CPU.IRQLastState = c.irqLastState;
            CPU.IRQTransition = 0;

            Memory.WorkRAM[0x1000] = c.hdmaByte;
            // Channel 7 sends the single byte at $7E:1000 on this line. As it is not the channel
            // under test, the transfer goes on after it, but with a port register changed halfway.
            SDMAChannel& h = dma[7];
            h = SDMAChannel{};
            h.BAddress = c.hdmaRegister;
            h.ABank = 0x7E;
            h.Address = 0x1000;
            h.DoTransfer = 1;
            // One HDMA run lowers the count from 2 to 1, and the check after both runs uses this
            // to tell that it took place.
            h.LineCount = 2;
            Kq7ForgetHDMASource(7);
            PPU.HDMA = 0x80;

            AwayFromEvents(10, c.start);
            // The clock starts before the render position, so the events from there on, the HDMA
            // among them, come due while bytes are being sent.
            CPU.WhichEvent = EventRender;
            CPU.NextEvent = Timings.RenderPos;
            // The bank goes above the 16-bit offset: 0xC0 reads the ROM image through a pointer
            // and 0x70 the battery RAM byte by byte.
            SDMAChannel& ch = Channel(0, c.mode, c.b, bank << 16 | (c.step < 0 ? 0x700 : 0x100), count);
            ch.AAddressFixed = c.step == 0;
            ch.AAddressDecrement = c.step < 0;
            Result r;
            r.complete = Kq7RunDMAChannel(0);
            r.channel = ch;
            r.vram.assign(Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize);
            r.wram.assign(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
            for (int k = 0; k < kTileCaches; k++)
                r.tiles.insert(r.tiles.end(), VideoState.TileCacheState[k],
                               VideoState.TileCacheState[k] + kTileCacheStateBytes[k]);
            r.ppu = PPU;
            r.spritesDirty = VideoState.SpritesDirty;
            r.paletteDirty = VideoState.PaletteDirty;
            r.cycles = CPU.Cycles;
            r.prevCycles = CPU.PrevCycles;
            r.nextEvent = CPU.NextEvent;
            r.whichEvent = CPU.WhichEvent;
            r.irqLine = CPU.IRQLine;
            r.irqTransition = CPU.IRQTransition;
            r.irqLastState = CPU.IRQLastState;
            r.hdmaLineCount = h.LineCount;
            // Timers, HDMA and interrupt state are switched off again once they are recorded, so
            // nothing stays active after the run.
            PPU.HDMA = 0;
            PPU.HTimerEnabled = PPU.VTimerEnabled = 0;
            CPU.IRQLine = CPU.IRQTransition = CPU.IRQLastState = 0;
            return r;
        };
        const Result direct = run(0xC0);
        const Result bus = run(0x70);
        // Shows that the case did what it is for; with no HDMA inside the transfer there would be
        // no interruption for the two routes to agree on.
        EXPECT_EQ(direct.hdmaLineCount, 1) << "the HDMA ran inside the transfer";
        EXPECT_EQ(direct.complete, bus.complete);
        EXPECT_EQ(direct.channel.AAddress, bus.channel.AAddress);
        EXPECT_EQ(direct.channel.DMACount_Or_HDMAIndirectAddress, bus.channel.DMACount_Or_HDMAIndirectAddress);
        EXPECT_TRUE(direct.vram == bus.vram);
        EXPECT_TRUE(direct.wram == bus.wram);
        EXPECT_EQ(direct.ppu.WRAM, bus.ppu.WRAM);
        EXPECT_TRUE(direct.tiles == bus.tiles);
        EXPECT_EQ(std::memcmp(direct.ppu.OAMData, bus.ppu.OAMData, sizeof bus.ppu.OAMData), 0);
        EXPECT_EQ(std::memcmp(direct.ppu.OBJ, bus.ppu.OBJ, sizeof bus.ppu.OBJ), 0);
        EXPECT_EQ(std::memcmp(direct.ppu.CGDATA, bus.ppu.CGDATA, sizeof bus.ppu.CGDATA), 0);
        EXPECT_EQ(direct.ppu.OAMAddr, bus.ppu.OAMAddr);
        EXPECT_EQ(direct.ppu.OAMFlip, bus.ppu.OAMFlip);
        EXPECT_EQ(direct.ppu.OAMWriteRegister, bus.ppu.OAMWriteRegister);
        EXPECT_EQ(direct.ppu.FirstSprite, bus.ppu.FirstSprite);
        EXPECT_EQ(direct.ppu.CGADD, bus.ppu.CGADD);
        EXPECT_EQ(direct.ppu.CGFLIP, bus.ppu.CGFLIP);
        EXPECT_EQ(direct.ppu.VMA.Address, bus.ppu.VMA.Address);
        EXPECT_EQ(direct.spritesDirty, bus.spritesDirty);
        EXPECT_EQ(direct.paletteDirty, bus.paletteDirty);
        // The clock and the next event have to match as well: sending bytes in runs must cost the
        // same cycles and leave the same event pending as sending them singly.
        EXPECT_EQ(direct.cycles, bus.cycles);
        EXPECT_EQ(direct.prevCycles, bus.prevCycles);
        EXPECT_EQ(direct.nextEvent, bus.nextEvent);
        EXPECT_EQ(direct.whichEvent, bus.whichEvent);
        EXPECT_EQ(direct.irqLine, bus.irqLine);
        EXPECT_EQ(direct.irqTransition, bus.irqTransition);
        EXPECT_EQ(direct.irqLastState, bus.irqLastState);
    }
}

TEST_F(DMA, RunsWrapTheSourceWithinItsBank)
{
    struct Case
    {
        const char* name;
        uint8_t mode, b;
        int32_t step;
        uint16_t from, count;
    };
    // Several starts split a pair at the bank edge: up from 0xFFF1 there are 15 bytes before the
    // wrap, so a colour gets its low byte from 0xFFFF and its high byte from 0x0000. From 0xFFF3
    // it is 13 bytes, which splits a VRAM word likewise.
    const Case cases[] = {
        {"OAM, up", 0, 0x04, 1, 0xFFF4, 24},
        {"OAM, down", 0, 0x04, -1, 0x0005, 24},
        {"CGRAM, up", 0, 0x22, 1, 0xFFF1, 32},
        {"CGRAM, down", 0, 0x22, -1, 0x000E, 32},
        {"VRAM pair, up", 1, 0x18, 1, 0xFFF3, 30},
        {"VRAM pair, down", 1, 0x18, -1, 0x000C, 30},
        {"work-RAM port, up", 0, 0x80, 1, 0xFFF5, 20},
        {"work-RAM port, down", 0, 0x80, -1, 0x0009, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(PPU.OAMData, 0, sizeof PPU.OAMData);
        std::memset(PPU.CGDATA, 0, sizeof PPU.CGDATA);
        std::memset(Memory.VideoRAM, 0, 64);
        Kq7WritePPUArea(0x80, 0x2115);
        Kq7WritePPUArea(0x00, 0x2116);
        Kq7WritePPUArea(0x00, 0x2117);
        Kq7WritePPUArea(0x00, 0x2102);
        Kq7WritePPUArea(0x00, 0x2103);
        Kq7WritePPUArea(0x00, 0x2121);
        PPU.WRAM = 0x10000;
        SDMAChannel& ch = Channel(0, c.mode, c.b, 0xC00000 | c.from, c.count);
        ch.AAddressDecrement = c.step < 0;
        Kq7RunDMAChannel(0);
        // The cast gives the wrap within the bank: 0xFFF4 + 24 = 0x1000C becomes 0x000C, and
        // 0x0005 - 24 becomes 0xFFED.
        EXPECT_EQ(ch.AAddress, static_cast<uint16_t>(c.from + c.step * c.count));
        for (uint32_t j = 0; j < c.count; j++)
        {
            const uint8_t sent = Pattern(static_cast<uint16_t>(c.from + c.step * static_cast<int32_t>(j)));
            // Byte j of the transfer is looked up in the memory behind the port used. Each port
            // started at the bottom of its range, so j is the offset; colours are 16-bit values,
            // low byte first.
            const uint8_t kept = c.b == 0x04   ? PPU.OAMData[j]
                                 : c.b == 0x22 ? static_cast<uint8_t>(PPU.CGDATA[j / 2] >> (8 * (j & 1)))
                                 : c.b == 0x80 ? Memory.WorkRAM[0x10000 + j]
                                               : Memory.VideoRAM[j];
            // Colours have 15 bits, so the top bit of each high byte is not kept.
            EXPECT_EQ(kept, c.b == 0x22 && (j & 1) ? sent & 0x7F : sent) << j;
        }
    }
}

TEST_F(DMA, ReadingTheWorkRAMPortIntoWorkRAMGivesTheOpenBus)
{
    for (uint32_t i = 0; i < 8; i++)
        Memory.WorkRAM[0x300 + i] = static_cast<uint8_t>(0xB0 + i);
    Memory.SRAMMask = 0x7FFF;
    struct Case
    {
        const char* name;
        uint32_t to;
        uint8_t* at;
        bool read;
    };
    // Battery RAM receives the port's data. With work RAM as the destination, through bank $7E or
    // the low mirror, the port is not read: the open bus value arrives and the port address stays
    // at 0x300 and does not go on to 0x304.
    const Case cases[] = {
        {"into battery RAM", 0x700040, Memory.BatteryRAM + 0x40, true},
        {"into bank $7E", 0x7E8000, Memory.WorkRAM + 0x8000, false},
        {"into the low mirror", 0x000800, Memory.WorkRAM + 0x800, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 0x4D is not among the bytes 0xB0-0xB7 behind the port, so the result tells which of the
        // two was written.
        OpenBus = 0x4D;
        Kq7WritePPUArea(0x00, 0x2181);
        Kq7WritePPUArea(0x03, 0x2182);
        Kq7WritePPUArea(0x00, 0x2183);
        SDMAChannel& ch = Channel(0, 0, 0x80, c.to, 4);
        ch.ReverseTransfer = 1;
        Kq7RunDMAChannel(0);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(c.at[i], c.read ? 0xB0 + i : 0x4D) << i;
        EXPECT_EQ(PPU.WRAM, c.read ? 0x304u : 0x300u);
    }
}

TEST_F(DMA, SPC7110SourceSendsTheDecompressedStream)
{
    Settings.HasSPC7110 = 1;
    struct Case
    {
        uint32_t from;
        uint16_t count;
        uint16_t counterBefore, counterAfter;
    };
    // The 16-bit counter in r4809 and r480a falls by the number of bytes and wraps: 0x1234 - 0x100
    // = 0x1134, 2 - 3 gives 0xFFFF, and the 65536 bytes of count 0 bring it back to 0x1234.
    const Case cases[] = {{0x504800, 0, 0x1234, 0x1234}, {0x004800, 0x100, 0x1234, 0x1134}, {0x500000, 3, 2, 0xFFFF}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << " count " << c.count);
        // The fill value lets the zeros of the stream be counted and shows, at the first byte
        // after them, that the transfer stopped in time.
        std::memset(Memory.WorkRAM, 0x55, CMemory::kWorkRAMSize);
        PPU.WRAM = 0;
        SPC7110.r4809 = static_cast<uint8_t>(c.counterBefore);
        SPC7110.r480a = static_cast<uint8_t>(c.counterBefore >> 8);
        const SDMAChannel& ch = Channel(0, 0, 0x80, c.from, c.count);
        EXPECT_EQ(Kq7RunDMAChannel(0), 1);
        const uint32_t n = c.count ? c.count : 0x10000;
        EXPECT_EQ(PPU.WRAM, n & 0x1FFFF);
        // With no decompression set up the stream is all zeros.
        EXPECT_EQ(std::count(Memory.WorkRAM, Memory.WorkRAM + n, 0), static_cast<long>(n));
        EXPECT_EQ(Memory.WorkRAM[n], 0x55);
        // The source is a stream and not memory, so the A address does not step even though the
        // channel is not marked as fixed.
        EXPECT_EQ(ch.AAddress, static_cast<uint16_t>(c.from));
        EXPECT_EQ(ch.DMACount_Or_HDMAIndirectAddress, 0);
        EXPECT_EQ(SPC7110.r4809 | SPC7110.r480a << 8, c.counterAfter);
    }
}

// The S-DD1 streams below come from the test-side encoder, so each expectation is the data encoded, never the
// decoder's own output.
std::vector<uint8_t> SDD1Stream(uint32_t mode, const std::vector<uint8_t>& data)
{
    sdd1_test::Encoder encoder(mode, 0);
    encoder.Bytes(data, 0);
    return encoder.Stream();
}

std::vector<uint8_t> SDD1Data(size_t length)
{
    // Every fifth byte changes strongly (byte 5 is 5 * 37 + 11 = 196) and the others only once in
    // 16 bytes, so the stream has both predictable and unpredictable parts.
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; i++)
        data[i] = static_cast<uint8_t>(i % 5 == 0 ? i * 37 + 11 : i / 16);
    return data;
}

TEST_F(DMA, SDD1SourceIsDecompressedOnceAndDisarmed)
{
    Settings.HasSDD1 = 1;
    const std::vector<uint8_t> data = SDD1Data(64);
    const std::vector<uint8_t> stream = SDD1Stream(1, data);
    // Offset 0x30000 of the image is what the channel reads at $C3:0000.
    std::copy(stream.begin(), stream.end(), Memory.ROMImage + 0x30000);

    // Bit 0 of $4801 arms channel 0 for decompression. The bit is used up by one transfer, which
    // the check after the run looks for.
    Shadow()[0x4801] = 0x01;
    PPU.WRAM = 0;
    SDMAChannel& ch = Channel(0, 0, 0x80, 0xC30000, 64);
    ch.AAddressFixed = 1;
    Kq7RunDMAChannel(0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Memory.WorkRAM));
    EXPECT_EQ(Shadow()[0x4801], 0);
    EXPECT_EQ(ch.AAddress, 0x0040); // the step is +1 while decompressing

    // Not armed any more: the fixed source repeats its one byte.
    PPU.WRAM = 0;
    Channel(0, 0, 0x80, 0xC30000, 4).AAddressFixed = 1;
    Kq7RunDMAChannel(0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Memory.WorkRAM[i], stream[0]) << i;
}

TEST_F(DMA, SDD1DecompressionStopsAtTheROMEnd)
{
    // Bank $C0 block 0 shows the last 16 bytes of the image and the stream ends there: the decoder must take
    // the image's end as the stream's (ASan sees a read past it).
    Settings.HasSDD1 = 1;
    std::vector<uint8_t> data(256, 0);
    data[3] = 0x81;
    data[200] = 0x18;
    const std::vector<uint8_t> stream = SDD1Stream(0, data);
    // The stream has to fit into the last 16 bytes of the image. The nearly all-zero data is
    // chosen to make it that short.
    ASSERT_LE(stream.size(), 16u);
    uint8_t* tail = Memory.ROMImage + CMemory::MAX_ROM_SIZE - 0x1000;
    std::fill(tail, tail + 0x1000, 0);
    // The block is 0x1000 bytes long, so 0xFF0 leaves exactly 16 bytes up to the image's end.
    // After the mapping below they are read at $C0:0FF0.
    std::copy(stream.begin(), stream.end(), tail + 0xFF0);
    MapBlock(0xC00000, tail);

    Shadow()[0x4801] = 0x01;
    PPU.WRAM = 0;
    Channel(0, 0, 0x80, 0xC00FF0, 256).AAddressFixed = 1;
    Kq7RunDMAChannel(0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Memory.WorkRAM));
}

TEST_F(DMA, SDD1DecrementingSourceStaysInItsBuffer)
{
    Settings.HasSDD1 = 1;
    const std::vector<uint8_t> data = SDD1Data(4);
    const std::vector<uint8_t> stream = SDD1Stream(3, data);
    std::copy(stream.begin(), stream.end(), Memory.ROMImage + 0x30010);
    Shadow()[0x4801] = 0x01;
    PPU.WRAM = 0;
    SDMAChannel& ch = Channel(0, 0, 0x80, 0xC30010, 4);
    ch.AAddressFixed = 1;
    // With the decrement flag the address goes down while decompressing, from 0x0010 by 4 to
    // 0x000C, though the fixed flag is set too. The port still takes four bytes, of which the
    // first is the first one decoded.
    ch.AAddressDecrement = 1;
    Kq7RunDMAChannel(0);
    EXPECT_EQ(Memory.WorkRAM[0], data[0]);
    EXPECT_EQ(ch.AAddress, 0x000C);
    EXPECT_EQ(PPU.WRAM, 4u);
}

// Adds to the DMA fixture what the SA-1 conversion needs: the chip enabled and armed, its bitmap
// memory mapped, and two helpers that hold the same picture in both forms, as a packed bitmap for
// the source and as planar tiles for the expected VRAM.
class CharacterConversion : public DMA
{
protected:
    void SetUp() override
    {
        DMA::SetUp();
        Settings.HasSA1 = 1;
        SA1.in_char_dma = 1;
        // Banks $40-$4F are BW-RAM, 64 KiB a bank, even banks the first half of the battery RAM.
        for (uint32_t bank = 0x40; bank <= 0x4F; bank++)
            for (uint32_t block = 0; block < 16; block++)
            {
                const uint32_t address = bank << 16 | block << 12;
                // Bit 0 of the bank chooses the 64 KiB half: $41:F000 is battery RAM offset
                // 0x1F000, and $43:F000 is the same place.
                MapBlock(address, Memory.BatteryRAM + (bank & 1) * 0x10000 + (block << 12));
            }
        PPU.VMA = {};
        PPU.VMA.High = 1;
        PPU.VMA.Increment = 1;
        std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
    }

    static void SetFormat(uint32_t depthCode, uint32_t widthShift)
    {
        // The depth code sits in the low two bits and the width shift above them. Code 0 is 8 bpp,
        // 1 is 4 bpp, and 2 and 3 are both 2 bpp; shift 1 means two characters a row.
        Memory.RegisterShadow[0x2231] = static_cast<uint8_t>(depthCode | widthShift << 2);
    }

    // A bitmap of w characters a row in the battery RAM from offset base: pixel (x, y) has value f(x, y).
    template <typename F> static void DrawBitmap(uint32_t base, uint32_t bpp, uint32_t w, uint32_t rows, F f)
    {
        // The bitmap is packed with the leftmost pixel in the lowest bits. At 2 bpp the pixels 0,
        // 1, 2, 3 make the byte 0 + 4 + 0x20 + 0xC0 = 0xE4. A line of w characters takes 8 * w *
        // bpp / 8 = bpp * w bytes.
        const uint32_t perByte = 8 / bpp;
        const uint32_t lineBytes = bpp * w;
        for (uint32_t y = 0; y < 8 * rows; y++)
            for (uint32_t x = 0; x < 8 * w; x++)
            {
                uint8_t& byte = Memory.BatteryRAM[(base + y * lineBytes + x / perByte) & 0x1FFFF];
                // Pixels are ORed in, so the memory must be zero before the call. The value is cut
                // to bpp bits here, which lets f return more.
                byte = static_cast<uint8_t>(byte | (f(x, y) & ((1u << bpp) - 1)) << ((x % perByte) * bpp));
            }
    }

    // The planar tile of the character at column cx, row cy of the bitmap.
    template <typename F> static std::vector<uint8_t> Tile(uint32_t bpp, uint32_t cx, uint32_t cy, F f)
    {
        std::vector<uint8_t> tile(8 * bpp);
        for (uint32_t j = 0; j < 8; j++)
            for (uint32_t x = 0; x < 8; x++)
            {
                const uint32_t v = f(8 * cx + x, 8 * cy + j);
                for (uint32_t p = 0; p < bpp; p++)
                    if ((v >> p) & 1)
                        tile[(p / 2) * 16 + 2 * j + (p & 1)] |= static_cast<uint8_t>(0x80 >> x);
            }
        return tile;
    }
};

TEST_F(CharacterConversion, TwoBitsPerPixel)
{
    SetFormat(2, 0); // 2 bpp, one character a row
    const auto f = [](uint32_t x, uint32_t) { return x & 3; };
    DrawBitmap(0, 2, 1, 1, f);
    Channel(0, 1, 0x18, 0x400000, 16);
    EXPECT_EQ(Kq7RunDMAChannel(0), 1);
    const std::vector<uint8_t> tile = Tile(2, 0, 0, f);
    // These two values are worked out by hand, so that the helper is checked before it serves as
    // the expectation. On a line of 0, 1, 2, 3, 0, 1, 2, 3 plane 0 is set at the odd pixels, 0x55,
    // and plane 1 at pixels 2, 3, 6 and 7, 0x33.
    ASSERT_EQ(tile[0], 0x55);
    ASSERT_EQ(tile[1], 0x33);
    EXPECT_EQ(std::memcmp(Memory.VideoRAM, tile.data(), 16), 0);
    EXPECT_EQ(PPU.VMA.Address, 8);
}

TEST_F(CharacterConversion, RowsAndTheFirstRowsOffset)
{
    struct Case
    {
        uint32_t depthCode, bpp, widthShift;
    };
    const Case cases[] = {{0, 8, 1}, {1, 4, 1}, {2, 2, 2}, {3, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, " << (1 << c.widthShift) << " a row");
        // The bitmap of the last case has to go, since DrawBitmap only sets bits.
        std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
        std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
        PPU.VMA.Address = 0;
        SetFormat(c.depthCode, c.widthShift);
        const uint32_t w = 1u << c.widthShift;
        const uint32_t charBytes = 8 * c.bpp;
        const uint32_t rowBytes = charBytes * w;
        const auto f = [](uint32_t x, uint32_t y) { return (x * 3 + y * 5 + (x >> 3) * 11 + (y >> 3) * 13) & 0xFF; };
        DrawBitmap(0x1000, c.bpp, w, 3, f);
        // Start at the last character of the first row: it comes first, then the whole second row.
        const uint32_t start = 0x1000 + rowBytes - charBytes;
        Channel(0, 1, 0x18, 0x400000 | start, static_cast<uint16_t>(charBytes * (w + 1)));
        Kq7RunDMAChannel(0);
        std::vector<uint8_t> expected = Tile(c.bpp, w - 1, 0, f);
        for (uint32_t cx = 0; cx < w; cx++)
        {
            const std::vector<uint8_t> t = Tile(c.bpp, cx, 1, f);
            expected.insert(expected.end(), t.begin(), t.end());
        }
        EXPECT_EQ(std::memcmp(Memory.VideoRAM, expected.data(), expected.size()), 0);
        // The byte after the expected tiles is still 0, so the conversion stopped with the count.
        EXPECT_EQ(Memory.VideoRAM[expected.size()], 0);
    }
}

TEST_F(CharacterConversion, ReadsStopAtTheEndOfTheBatteryRAM)
{
    // Bank $41 starts in the second half of the battery RAM; a full-bank count from $41:F000 reaches 60 KiB
    // past its end. The rows behind the RAM's end convert as zero pixels.
    SetFormat(0, 0); // 8 bpp, one character (64 bytes) a row
    // $41:FFC0 is battery RAM offset 0x1FFC0, its last 64 bytes, which is one 8-bpp character.
    // Only this tile has set pixels; the other 65472 bytes that count 0 asks for come out as
    // zeros.
    std::memset(Memory.BatteryRAM + 0x1FFC0, 0xFF, 0x40);
    Channel(0, 1, 0x18, 0x41FFC0, 0);
    EXPECT_EQ(Kq7RunDMAChannel(0), 1);
    std::vector<uint8_t> tile(64, 0xFF);
    EXPECT_EQ(std::memcmp(Memory.VideoRAM, tile.data(), 64), 0);
    EXPECT_EQ(std::count(Memory.VideoRAM + 64, Memory.VideoRAM + 0x10000, 0), 0x10000 - 64);
}

TEST_F(CharacterConversion, SourceWithoutAPointerIsReadFromTheImage)
{
    SetFormat(2, 0);
    // Takes the host memory away from the block $40:0000-$0FFF. The conversion then reads the ROM
    // image at the 16-bit address, here 0x0100, and prints a message.
    Memory.ReadMap[0x400] = NoBlock;
    for (int i = 0; i < 16; i++)
        Memory.ROMImage[0x0100 + i] = 0xE4; // pixels 0, 1, 2, 3 twice on every line
    // Created before the run, because the message is printed while the channel is being processed.
    CaptureOutput capture;
    Channel(0, 1, 0x18, 0x400100, 16);
    Kq7RunDMAChannel(0);
    EXPECT_NE(capture.Out().find("SA-1: DMA from non-block address $40:0100"), std::string::npos);
    EXPECT_EQ(Memory.VideoRAM[0], 0x55);
    EXPECT_EQ(Memory.VideoRAM[1], 0x33);
}

TEST_F(CharacterConversion, OnlyForTheVRAMPortAndBanks40To4F)
{
    SetFormat(2, 0);
    std::memset(Memory.BatteryRAM, 0xE4, 16);
    // Both banks now show the same bytes, so in the last case only the bank number can keep the
    // conversion from starting.
    Memory.ReadMap[0x500] = Memory.ReadMap[0x400];
    struct Case
    {
        const char* name;
        uint8_t armed, mode, b;
        uint32_t from;
        bool converted;
    };
    // Converted data starts with 0x55, plane 0 of the pixels 0, 1, 2, 3; otherwise the raw byte
    // 0xE4 arrives. Arming, port $2118 and a bank from $40 to $4F are all needed together.
    const Case cases[] = {
        {"armed", 1, 1, 0x18, 0x400000, true},
        {"not armed", 0, 1, 0x18, 0x400000, false},
        {"high port", 1, 0, 0x19, 0x400000, false},
        {"bank $50", 1, 1, 0x18, 0x500000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::memset(Memory.VideoRAM, 0, 4);
        PPU.VMA.Address = 0;
        SA1.in_char_dma = c.armed;
        Channel(0, c.mode, c.b, c.from, 2);
        Kq7RunDMAChannel(0);
        // The high port fills the upper half of the word, so its first byte is at VRAM offset 1.
        const uint8_t* at = Memory.VideoRAM + (c.b == 0x19 ? 1 : 0);
        EXPECT_EQ(at[0], c.converted ? 0x55 : 0xE4);
    }
}

TEST_F(DMA, ResetGivesThePowerOnChannelValues)
{
    // Channel 3 is cleared first, so the values found below must come from the reset itself.
    dma[3] = SDMAChannel{};
    Kq7ResetDMAChannels();
    for (const SDMAChannel& c : dma)
    {
        EXPECT_EQ(c.TransferMode, 7);
        EXPECT_EQ(c.BAddress, 0xFF);
        EXPECT_EQ(c.AAddress, 0xFFFF);
        EXPECT_EQ(c.DMACount_Or_HDMAIndirectAddress, 0xFFFF);
        EXPECT_EQ(c.Address, 0xFFFF);
        EXPECT_EQ(c.LineCount, 0x7F);
        EXPECT_EQ(c.Repeat, 0);
        EXPECT_EQ(c.DoTransfer, 0);
    }
    // The channel number is the third hex digit of the register address, so these reads see
    // channel 3 through the CPU's registers as well as through the fields.
    EXPECT_EQ(Kq7ReadCPUArea(0x4330), 0xFF);
    EXPECT_EQ(Kq7ReadCPUArea(0x433A), 0xFF);
    for (uint8_t* p : HDMASourcePointers)
        EXPECT_EQ(p, nullptr);
}

} // namespace
} // namespace machine_test
