/*
 * Checks H-blank DMA against hand-worked results: which table bytes reach the B-bus registers on
 * each line, what the work costs in cycles and what state the channel is left in. A typical test
 * stores a table in memory, fills a record in the global dma array, runs the frame set-up and then
 * steps one line at a time, looking at the register shadow after each. The table must be in place
 * before the set-up, which already reads its first count byte. The later tests turn to the cached
 * pointers in HDMASourcePointers: when they may be used, when they must be dropped, and that
 * reading through them gives the same outcome as reading each byte through the bus.
 */
#include <cstring>
#include <vector>

#include "core/cpuio.h"
#include "core/dma.h"
#include "tests/support/machine_fixture.h"

namespace machine_test
{
namespace
{

// Tables lie in work RAM bank $7E from $0100; indirect data from $7E:1000.
constexpr uint32_t kTable = 0x7E0100;
constexpr uint16_t kData = 0x1000;

// The helpers are static and work on the emulator's global state, so they can be passed as plain
// function pointers and no test holds a machine of its own. SetUp puts that state back to a known
// start for each test.
class HDMA : public Machine
{
protected:
    void SetUp() override
    {
        Machine::SetUp();
        AwayFromEvents(50, 200);
        // A cleared record has no transfer pending and no line count, so nothing carries over from
        // an earlier test's channels.
        for (SDMAChannel& c : dma)
            c = SDMAChannel{};
        for (uint32_t i = 0; i < 0x1000; i++)
            Memory.WorkRAM[kData + i] = Datum(i);
        // The OAM test ends with this flag on, so it is cleared here for whichever test runs next.
        TitleFixFlags.HDMAOAMFix = 0;
    }

    // The step of 5 is odd, so 256 neighbouring indices give 256 different bytes and a datum from
    // the wrong place shows up. Datum(0) is $31 and Datum(1) is $36; the $EE that marks an
    // untouched register is not reached before index 89.
    static uint8_t Datum(uint32_t i) { return static_cast<uint8_t>(0x31 + i * 5); }

    // Cycles and PrevCycles start equal, and the next event is put at cycle 100000, far beyond
    // what a test spends. The time measured is then that of the HDMA alone, with no event's own
    // work mixed in.
    static void AwayFromEvents(int32_t line, int32_t cycles)
    {
        CPU.V_Counter = line;
        CPU.Cycles = CPU.PrevCycles = cycles;
        CPU.WhichEvent = EventWRAMRefresh;
        CPU.NextEvent = 100000;
    }

    // Just bank $7F selects the upper 64 KiB; for other banks the low 16 bits index the lower
    // half. The bytes must fit in work RAM, as no bound is checked.
    static void Table(uint32_t at, const std::vector<uint8_t>& bytes)
    {
        std::memcpy(Memory.WorkRAM + (at & 0xFFFF) + ((at >> 16) == 0x7F ? 0x10000 : 0), bytes.data(), bytes.size());
    }

    // Returns the live record, so a caller can go on to change fields in place. Address stays 0
    // here: the frame set-up loads it from AAddress, and a test that skips the set-up has to fill
    // it in itself. The cached source pointer is not part of the record and is not touched.
    static SDMAChannel& Channel(uint32_t n, uint8_t mode, uint8_t b, uint32_t table, bool indirect = false)
    {
        SDMAChannel& c = dma[n];
        c = SDMAChannel{};
        c.TransferMode = mode;
        c.BAddress = b;
        c.ABank = static_cast<uint8_t>(table >> 16);
        c.AAddress = static_cast<uint16_t>(table);
        c.HDMAIndirectAddressing = indirect;
        c.IndirectBank = 0x7E;
        return c;
    }

    // The mask goes straight into the shadow, without the effects of a write to $420C, and the
    // set-up then picks it up as it would at the start of a frame.
    static void Enable(uint8_t mask)
    {
        Memory.RegisterShadow[0x420C] = mask;
        Kq7StartHDMAFrame();
    }

    // Takes a function without arguments, which is why Line and the frame set-up can be timed but
    // Enable cannot.
    static int32_t Time(void (*f)())
    {
        const int32_t before = CPU.Cycles;
        f();
        return CPU.Cycles - before;
    }

    // The mask of running channels goes in and the mask of those still running comes back. Storing
    // it matters: a channel whose table has ended drops out of the next line this way.
    static void Line() { PPU.HDMA = Kq7RunHDMALine(PPU.HDMA); }

    static uint8_t* Shadow() { return Memory.RegisterShadow; }
};

TEST_F(HDMA, LineCounts)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> table;
        std::vector<int> sent; // per line: the index of the datum $21F0 receives, -1 for none
    };
    // A count byte of $80 has zero in its low seven bits, which stands for 128 lines, and the one
    // unit goes out on the first of them.
    std::vector<int> first128(128, -1);
    first128[0] = 0;
    const Case cases[] = {
        {"$05: first of 5 lines", {0x05, Datum(0), 0x00}, {0, -1, -1, -1, -1}},
        {"$85: all 5 lines", {0x85, Datum(0), Datum(1), Datum(2), Datum(3), Datum(4), 0x00}, {0, 1, 2, 3, 4}},
        {"$80: first of 128", {0x80, Datum(0), 0x00}, first128},
        {"two entries", {0x02, Datum(0), 0x81, Datum(1), 0x00}, {0, -1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Table(kTable, c.table);
        Channel(0, 0, 0xF0, kTable);
        Enable(0x01);
        ASSERT_EQ(PPU.HDMA, 0x01);
        for (size_t line = 0; line < c.sent.size(); line++)
        {
            SCOPED_TRACE(line);
            // Refilled before each line, so that a line without a transfer is told apart from one
            // that sends the same byte again.
            Shadow()[0x21F0] = 0xEE;
            Line();
            EXPECT_EQ(Shadow()[0x21F0], c.sent[line] < 0 ? 0xEE : Datum(c.sent[line]));
            // The terminating $00 is read at the end of the last line, not at the start of the one
            // after, so the mask is already empty here.
            EXPECT_EQ(PPU.HDMA, line + 1 < c.sent.size() ? 0x01 : 0x00);
        }
        EXPECT_EQ(PPU.HDMAEnded, 0x01);
        // The address ends one past the $00. For "two entries" that is $0100 + 5 = $0105: two
        // count bytes, two data bytes and the terminator.
        EXPECT_EQ(dma[0].Address, (kTable & 0xFFFF) + c.table.size());
    }
}

TEST_F(HDMA, ChannelEndedAtSetUpStaysOffUntilTheNextFrame)
{
    Table(kTable, {0x00});
    Table(kTable + 0x10, {0x01, 0x44, 0x00});
    Channel(0, 0, 0xF0, kTable);
    Channel(1, 0, 0xF1, kTable + 0x10);
    Enable(0x03);
    EXPECT_EQ(PPU.HDMA, 0x02);
    EXPECT_EQ(PPU.HDMAEnded, 0x01);
    // One byte was consumed: the $00 count itself.
    EXPECT_EQ(dma[0].Address, (kTable & 0xFFFF) + 1);

    // Enabling the channel again within the frame must not revive it, as its bit in HDMAEnded
    // still holds it off.
    Kq7WriteCPUArea(0x03, 0x420C);
    EXPECT_EQ(PPU.HDMA, 0x02);

    // The next frame's set-up starts it afresh.
    Table(kTable, {0x01, 0x55, 0x00});
    Kq7StartHDMAFrame();
    EXPECT_EQ(PPU.HDMA, 0x03);
    EXPECT_EQ(PPU.HDMAEnded, 0x00);
    Line();
    EXPECT_EQ(Shadow()[0x21F0], 0x55);
    EXPECT_EQ(Shadow()[0x21F1], 0x44);
}

// A channel that missed the set-up has DoTransfer clear, so its first line moves nothing and
// merely counts down. With one line left, that line also fetches the next entry, and data flows
// from the second line on.
TEST_F(HDMA, ChannelEnabledMidFrameStartsByCountingDown)
{
    Table(kTable, {0x03, 0x77, 0x00});
    Channel(0, 0, 0xF0, kTable);
    Enable(0x00);
    EXPECT_EQ(dma[0].DoTransfer, 0);

    // The registers as a program leaves them for a channel it starts in the middle of the frame.
    Kq7WriteCPUArea(0x81, 0x430A); // one line left, transfer on every line
    Kq7WriteCPUArea(0x01, 0x4308);
    Kq7WriteCPUArea(0x01, 0x4309);
    // $7E:0101 is the address just put in $4308/$4309, so $82 is the count byte fetched when the
    // single remaining line runs out.
    Table(0x7E0101, {0x82, 0x61, 0x62, 0x00});
    Kq7WriteCPUArea(0x01, 0x420C);
    Shadow()[0x21F0] = 0xEE;
    Line();
    EXPECT_EQ(Shadow()[0x21F0], 0xEE);
    Line();
    EXPECT_EQ(Shadow()[0x21F0], 0x61);
    Line();
    EXPECT_EQ(Shadow()[0x21F0], 0x62);
}

// Units that write a register twice leave the later byte there. Mode 3 writes +0, +0, +1, +1, so
// $21F0 ends with datum 1 and $21F1 with datum 3; mode 5 writes +0, +1, +0, +1 and leaves 2 and 3.
// The advance is the number of bytes read, not of registers touched.
TEST_F(HDMA, Modes)
{
    struct Case
    {
        uint8_t mode;
        int last[4]; // index of the datum $21F0-$21F3 end with, -1 for none
        uint16_t advance;
    };
    const Case cases[] = {
        {0, {0, -1, -1, -1}, 1}, {1, {0, 1, -1, -1}, 2}, {2, {1, -1, -1, -1}, 2}, {3, {1, 3, -1, -1}, 4},
        {4, {0, 1, 2, 3}, 4},    {5, {2, 3, -1, -1}, 4}, {6, {1, -1, -1, -1}, 2}, {7, {1, 3, -1, -1}, 4},
    };
    for (const bool indirect : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (indirect ? "indirect" : "direct") << " mode " << int(c.mode));
            // Two lines in the entry, so that no table fetch follows the first.
            std::vector<uint8_t> table = {0x82};
            if (indirect)
                table.insert(table.end(), {static_cast<uint8_t>(kData), static_cast<uint8_t>(kData >> 8)});
            else
                for (uint32_t i = 0; i < HDMABytesPerMode[c.mode]; i++)
                    table.push_back(Datum(i));
            Table(kTable, table);
            Channel(0, c.mode, 0xF0, kTable, indirect);
            std::memset(Shadow() + 0x21F0, 0xEE, 4);
            Enable(0x01);
            // Taken after the set-up, which has already stepped over the count byte and, for an
            // indirect channel, loaded the data address. In the indirect case the data address
            // moves and the table address does not, hence the choice of field.
            const uint16_t before = indirect ? dma[0].DMACount_Or_HDMAIndirectAddress : dma[0].Address;
            Line();
            for (int r = 0; r < 4; r++)
                EXPECT_EQ(Shadow()[0x21F0 + r], c.last[r] < 0 ? 0xEE : Datum(static_cast<uint32_t>(c.last[r]))) << r;
            const uint16_t after = indirect ? dma[0].DMACount_Or_HDMAIndirectAddress : dma[0].Address;
            EXPECT_EQ(after, static_cast<uint16_t>(before + c.advance));
        }
}

TEST_F(HDMA, Costs)
{
    struct Case
    {
        const char* name;
        bool indirect;
        std::vector<uint8_t> table;
        int32_t setUp;
        std::vector<int32_t> lines;
    };
    const uint8_t lo = static_cast<uint8_t>(kData), hi = static_cast<uint8_t>(kData >> 8);
    const Case cases[] = {
        // A line: 18, then 8 a byte moved and 8 for the line count (the first 8 of reading the next count byte
        // when the entry ends), and 16 more for an indirect address. The table end of the highest running
        // indirect channel costs 8 more for the word it reads.
        {"direct", false, {0x02, 0x11, 0x83, 0x21, 0x22, 0x23, 0x00}, 18 + 8, {34, 26, 34, 34, 34}},
        {"indirect", true, {0x02, lo, hi, 0x83, lo, hi, 0x00}, 18 + 8 + 16, {34, 26 + 16, 34, 34, 34 + 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Table(kTable, c.table);
        Channel(0, 0, 0xF0, kTable, c.indirect);
        // Set by hand instead of through Enable, so that Time can wrap the set-up itself.
        Memory.RegisterShadow[0x420C] = 0x01;
        EXPECT_EQ(Time(Kq7StartHDMAFrame), c.setUp);
        for (size_t line = 0; line < c.lines.size(); line++)
            EXPECT_EQ(Time(Line), c.lines[line]) << "line " << line;
        // The listed lines run the table right to its end, so the cost of reading the terminator
        // is included in the last of them.
        EXPECT_EQ(PPU.HDMA, 0x00);
    }

    // Two channels share the 18 of the line; nothing enabled costs nothing.
    Table(kTable, {0x85, 1, 2, 3, 4, 5, 0x00});
    Channel(0, 0, 0xF0, kTable);
    Channel(3, 1, 0xF2, kTable);
    Memory.RegisterShadow[0x420C] = 0x09;
    EXPECT_EQ(Time(Kq7StartHDMAFrame), 18 + 8 + 8);
    // Channel 0 moves one byte and channel 3, in mode 1, two: 18 + 16 + 24 = 58.
    EXPECT_EQ(Time(Line), 18 + (8 + 8) + (8 + 16));
    Memory.RegisterShadow[0x420C] = 0x00;
    EXPECT_EQ(Time(Kq7StartHDMAFrame), 0);
}

// Units to registers whose writers never read the time take their steps at once while no timer is on; with
// one on, every step meets the timer check. Either way a line takes the same time and ends on a step of 8.
TEST_F(HDMA, PlainUnitStepsMeetTheTimer)
{
    struct Case
    {
        const char* name;
        uint8_t hTimer;
        int16_t hPosition;
        uint8_t irq; // the IRQ line after the first line
    };
    // The lines start at cycle 200 and take 18, then 16 + 8 for channel 0 and 32 + 8 for channel 2.
    const Case cases[] = {
        {"no timer", 0, 0, 0},
        {"H timer after the line", 1, 200 + 82 + 10, 0},
        {"H timer among the unit steps", 1, 200 + 18 + 40, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Channel 0's entries last two lines each, channel 2's four: a table read ends lines 1 and 3.
        Table(kTable, {0x82, 1, 2, 3, 4, 0x82, 5, 6, 7, 8, 0x00});
        Table(kTable + 0x20, {0x84, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x00});
        Channel(0, 1, 0x0D, kTable);
        Channel(2, 4, 0x1B, kTable + 0x20);
        Enable(0x05);
        PPU.HTimerEnabled = c.hTimer;
        PPU.HTimerPosition = c.hPosition;
        for (int line = 0; line < 4; line++)
        {
            SCOPED_TRACE(line);
            // Restarting at cycle 200 keeps the timer position at the same place within each of
            // the four lines.
            AwayFromEvents(50, 200);
            CPU.IRQLine = 0;
            // Starts at the opposite of the expected value, so the check below shows that the line
            // really updated it. In the third case the level has dropped again by the end of the
            // line, while the IRQ line stays raised.
            CPU.IRQLastState = 1;
            EXPECT_EQ(Time(Line), 82);
            EXPECT_EQ(CPU.PrevCycles, CPU.Cycles - 8);
            EXPECT_EQ(CPU.IRQLastState, 0);
            EXPECT_EQ(CPU.IRQLine, c.irq);
            const uint8_t first = static_cast<uint8_t>(1 + 2 * line);
            EXPECT_EQ(Shadow()[0x210D], first);
            EXPECT_EQ(Shadow()[0x210E], first + 1);
            for (int r = 0; r < 4; r++)
                EXPECT_EQ(Shadow()[0x211B + r], 4 * line + 1 + r) << r;
        }
        EXPECT_EQ(PPU.HDMA, 0x00);
        // The next case runs its set-up before it sets the timer, and would otherwise do so with
        // this one still on.
        PPU.HTimerEnabled = 0;
    }
}

// An indirect channel that meets $00 still reads on for its data address. If a higher channel is
// running it reads the whole word: three reads, 24 cycles, $1234. If not, it reads one byte, which
// lands in the high half: two reads, 16 cycles, $3400. Channels below it do not matter.
TEST_F(HDMA, IndirectTableEnd)
{
    struct Case
    {
        const char* name;
        uint8_t running;
        uint16_t indirect;
        int32_t cycles;
        uint16_t addressPastEnd;
    };
    // At the $00 byte follow $34, $12, $78.
    const Case cases[] = {
        {"a higher channel runs", 0x05, 0x1234, 24, 3},
        {"highest running channel", 0x02, 0x3400, 16, 2},
        {"a lower channel only", 0x03, 0x3400, 16, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Table(kTable, {0x00, 0x34, 0x12, 0x78});
        SDMAChannel& ch = Channel(1, 0, 0xF0, kTable, true);
        // No set-up runs in this test, so the table address is loaded by hand.
        ch.Address = static_cast<uint16_t>(kTable);
        PPU.HDMA = c.running;
        // The fetch is called directly and not from within a line, so the flag is raised here and
        // lowered again afterwards.
        CPU.InDMAorHDMA = 1;
        const int32_t before = CPU.Cycles;
        EXPECT_EQ(Kq7FetchHDMALine(1), 0);
        EXPECT_EQ(CPU.Cycles - before, c.cycles);
        EXPECT_EQ(ch.DMACount_Or_HDMAIndirectAddress, c.indirect);
        EXPECT_EQ(ch.Address, static_cast<uint16_t>(kTable + c.addressPastEnd));
        // The zero count leaves 128 as $80 does, but with bit 7 clear, so Repeat is 0; the return
        // value of 0 is what says that the channel has ended.
        EXPECT_EQ(ch.LineCount, 128);
        EXPECT_EQ(ch.Repeat, 0);
        CPU.InDMAorHDMA = 0;
    }
}

TEST_F(HDMA, UnitCrossingABlockIsReadThroughTheBus)
{
    // $7E:2000-$2FFF shows other memory: the part of a unit after the block edge, and every later unit,
    // must come from there.
    static uint8_t other[0x1000];
    for (uint32_t i = 0; i < sizeof other; i++)
        other[i] = static_cast<uint8_t>(0xC0 + i);
    Memory.ReadMap[0x7E2] = Kq7HostEntry(other, 0x7E2000);
    Memory.WorkRAM[0x1FFE] = 0x1E;
    Memory.WorkRAM[0x1FFF] = 0x1F;
    // The data address $1FFE puts two bytes of the first four-byte unit below the block edge and
    // two above it.
    Table(kTable, {0x83, 0xFE, 0x1F, 0x00});
    Channel(0, 4, 0xF0, kTable, true);
    Enable(0x01);
    Line();
    const uint8_t first[4] = {0x1E, 0x1F, 0xC0, 0xC1};
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(Shadow()[0x21F0 + r], first[r]) << r;
    // No single pointer could serve a unit split over two blocks, so none is kept after this line.
    EXPECT_EQ(HDMASourcePointers[0], nullptr);
    Line();
    const uint8_t second[4] = {0xC2, 0xC3, 0xC4, 0xC5};
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(Shadow()[0x21F0 + r], second[r]) << r;
    // The second unit lies wholly in the new block, so a pointer is kept again. It has passed
    // $2000-$2005, two bytes from the first line and four from the second.
    EXPECT_EQ(HDMASourcePointers[0], other + 6);
}

TEST_F(HDMA, ReverseTransferWritesTheABus)
{
    OpenBus = 0x9A; // what the B-bus registers $21F0/$21F1 read
    Table(kTable, {0x01, static_cast<uint8_t>(kData), static_cast<uint8_t>(kData >> 8), 0x00});
    Channel(0, 1, 0xF0, kTable, true).ReverseTransfer = 1;
    Enable(0x01);
    Line();
    // In mode 1 two bytes go to the indirect address, and the third, still Datum(2), shows that
    // the write stops there.
    EXPECT_EQ(Memory.WorkRAM[kData], 0x9A);
    EXPECT_EQ(Memory.WorkRAM[kData + 1], 0x9A);
    EXPECT_EQ(Memory.WorkRAM[kData + 2], Datum(2));
    // The pointer serves reads from the A bus; a reverse transfer leaves none behind.
    EXPECT_EQ(HDMASourcePointers[0], nullptr);
}

TEST_F(HDMA, OAMFixRestartsEveryLineAtTheHighTable)
{
    for (const uint8_t fix : {0, 1})
    {
        SCOPED_TRACE(int(fix));
        TitleFixFlags.HDMAOAMFix = fix;
        Table(kTable, {0x83, 0x01, 0x02, 0x03, 0x00});
        Channel(0, 0, 0x04, kTable);
        Enable(0x01);
        PPU.OAMData[0x218] = 0;
        for (int line = 0; line < 3; line++)
        {
            // Both are put back before each line, so any change in the address comes from this
            // line alone. Without the fix a single byte does not complete a word, and the address
            // stays at $020.
            PPU.OAMAddr = 0x020;
            PPU.OAMFlip = 0;
            Line();
            EXPECT_EQ(PPU.OAMAddr, fix ? 0x10C : 0x020) << line;
            // With the fix each line's byte is the first of high-table word $10C.
            EXPECT_EQ(PPU.OAMData[0x218], fix ? line + 1 : 0) << line;
        }
    }
}

// HDMA that interrupts a general-purpose DMA has to report which channels ran and hand the DMA its
// own flags and channel number back unchanged.
TEST_F(HDMA, FlagsInsideAGeneralPurposeDMA)
{
    Table(kTable, {0x00});
    Table(kTable + 0x10, {0x85, 1, 2, 3, 4, 5, 0x00});
    Channel(0, 0, 0xF0, kTable);
    Channel(2, 0, 0xF2, kTable + 0x10);
    Channel(5, 0, 0xF5, kTable + 0x10);

    CPU.InDMA = CPU.InDMAorHDMA = 1;
    CPU.InWRAMDMAorHDMA = 1;
    CPU.CurrentDMAChannel = 6;
    Enable(0x25);
    EXPECT_EQ(CPU.HDMARanInDMA, 0x24); // the running channels: 0 ended at the set-up
    // Cleared so that the next check proves that the line sets the mask by itself and does not
    // just keep the set-up's.
    CPU.HDMARanInDMA = 0;
    Line();
    EXPECT_EQ(CPU.HDMARanInDMA, 0x24);
    EXPECT_EQ(CPU.InDMAorHDMA, 1);
    EXPECT_EQ(CPU.InHDMA, 0);
    EXPECT_EQ(CPU.InWRAMDMAorHDMA, 1);
    EXPECT_EQ(CPU.CurrentDMAChannel, 6);

    CPU.InDMA = CPU.InDMAorHDMA = CPU.InWRAMDMAorHDMA = 0;
    CPU.CurrentDMAChannel = -1;
    Line();
    // The mask still held $24 from the previous line, so a line outside a DMA must clear it and
    // not leave it alone.
    EXPECT_EQ(CPU.HDMARanInDMA, 0);
    EXPECT_EQ(CPU.InDMAorHDMA, 0);
    EXPECT_EQ(CPU.CurrentDMAChannel, -1);
}

// Banks $7E and $7F are work RAM throughout. Banks $00-$3F and $80-$BF show it below $2000, so
// $00:1FFF counts and $00:2000 does not. In $C0 a low offset is no help, as that bank has no
// mirror.
TEST_F(HDMA, WorkRAMAddresses)
{
    struct Case
    {
        uint32_t address;
        bool workRAM;
    };
    const Case cases[] = {
        {0x7E0000, true},  {0x7FFFFF, true},  {0x001FFF, true},  {0x002000, false}, {0x3F0000, true},
        {0x800100, true},  {0xBF1FFF, true},  {0x400000, false}, {0xC01000, false}, {0x7D0000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kq7IsWorkRAMAddress(c.address), c.workRAM) << std::hex << c.address;
}

TEST_F(HDMA, WorkRAMIsNotSentToTheWorkRAMPort)
{
    struct Case
    {
        const char* name;
        uint32_t table;
        bool written;
    };
    // The low mirror reads the same table bytes that Table stored for bank $7E, so the first two
    // cases differ in address alone.
    const Case cases[] = {{"from bank $7E", kTable, false}, {"from the low mirror", 0x000100, false},
                          {"from ROM", 0xC00200, true}};
    const std::vector<uint8_t> table = {0x82, 0xA1, 0xA2, 0x00};
    std::memcpy(Memory.ROMImage + 0x200, table.data(), table.size());
    Table(kTable, table);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The three writes set the port's address to $19000, which is offset $9000 in bank $7F.
        Kq7WritePPUArea(0x00, 0x2181);
        Kq7WritePPUArea(0x90, 0x2182);
        Kq7WritePPUArea(0x01, 0x2183);
        Memory.WorkRAM[0x19000] = Memory.WorkRAM[0x19001] = 0x00;
        Channel(0, 0, 0x80, c.table);
        Enable(0x01);
        Line();
        Line();
        EXPECT_EQ(Memory.WorkRAM[0x19000], c.written ? 0xA1 : 0x00);
        EXPECT_EQ(Memory.WorkRAM[0x19001], c.written ? 0xA2 : 0x00);
        // A refused byte must not advance the port address either; from ROM the two bytes take it
        // to $19002.
        EXPECT_EQ(PPU.WRAM, c.written ? 0x19002u : 0x19000u);
        EXPECT_EQ(CPU.InWRAMDMAorHDMA, 0);
    }
}

TEST_F(HDMA, StaleSourcePointerIsNeverUsed)
{
    // Bank $40 block 0 shows the last 4 KiB of work RAM. An indirect channel reads up to $40:0FFC, so its
    // pointer ends 4 bytes before the end of work RAM; then its data address moves to $40:0000 by a way
    // that writes no channel register. The next lines must read from $40:0000, not from the old pointer.
    struct Way
    {
        const char* name;
        void (*move)();
    };
    const Way ways[] = {
        {"a DMA on the channel runs its count down",
         [] {
             // The count shares its field with the indirect address, so running it down to 0 also
             // moves the HDMA data address to $0000. At 8 cycles a byte, $0FFC bytes take 32736
             // cycles, still short of the next event at 100000.
             dma[0].DMACount_Or_HDMAIndirectAddress = 0x0FFC;
             // The channel is taken out of the running mask for the DMA and put back afterwards.
             PPU.HDMA = 0;
             Kq7RunDMAChannel(0);
             PPU.HDMA = 0x01;
         }},
        {"the record is stored whole", [] { dma[0].DMACount_Or_HDMAIndirectAddress = 0x0000; }},
    };
    for (const Way& w : ways)
    {
        SCOPED_TRACE(w.name);
        Memory.ReadMap[0x400] = Kq7HostEntry(Memory.WorkRAM + 0x1F000, 0x400000);
        for (uint32_t i = 0; i < 0x1000; i++)
            Memory.WorkRAM[0x1F000 + i] = static_cast<uint8_t>(i ^ 0x5A);
        // $FF gives 127 repeat lines, so no later line of this test fetches an entry and reloads
        // the data address. From $0FF8 one four-byte unit leads to $0FFC.
        Table(kTable, {0xFF, 0xF8, 0x0F, 0x00});
        SDMAChannel& ch = Channel(0, 4, 0xF0, kTable, true);
        ch.IndirectBank = 0x40;
        Enable(0x01);
        Line();
        ASSERT_EQ(ch.DMACount_Or_HDMAIndirectAddress, 0x0FFC);
        ASSERT_EQ(HDMASourcePointers[0], Memory.WorkRAM + 0x1FFFC);

        AwayFromEvents(50, 200);
        w.move();
        ASSERT_EQ(ch.DMACount_Or_HDMAIndirectAddress, 0x0000);
        for (uint32_t line = 0; line < 2; line++)
        {
            Line();
            // The first line must give bytes 0 to 3 of the block, $5A, $5B, $58 and $59. Following
            // the old pointer would give the block's last four bytes instead.
            for (uint32_t r = 0; r < 4; r++)
                EXPECT_EQ(Shadow()[0x21F0 + r], (4 * line + r) ^ 0x5A) << line << " " << r;
        }
    }
}

TEST_F(HDMA, RegisterWritesForgetTheSourcePointer)
{
    Table(kTable, {0x85, 1, 2, 3, 4, 5, 0x00});
    Channel(0, 0, 0xF0, kTable);
    Enable(0x01);
    for (const uint16_t reg : {0x4304, 0x4305, 0x4306, 0x4307, 0x4308, 0x4309})
    {
        SCOPED_TRACE(reg);
        Line();
        ASSERT_NE(HDMASourcePointers[0], nullptr);
        // The register gets back the value it reads as, so the channel itself does not change; the
        // write alone must drop the pointer. The line at the top of the next pass then builds it
        // anew.
        Kq7WriteCPUArea(Kq7ReadCPUArea(reg), reg);
        EXPECT_EQ(HDMASourcePointers[0], nullptr);
        // The entry has five lines but seven are run. Topping up the count keeps it from running
        // out, so the sixth line takes the $00 as plain data and the channel does not end.
        dma[0].LineCount = 5;
    }
    Line();
    Kq7WriteCPUArea(0x22, 0x4301);
    // $4301 holds the B-bus address, which has no bearing on where the data comes from, so the
    // pointer survives.
    EXPECT_NE(HDMASourcePointers[0], nullptr);
}

TEST_F(HDMA, UnitsFromAPointerMatchUnitsReadThroughTheBus)
{
    // The same tables and data from work RAM (a source pointer; with the timers off and registers below $2134,
    // the plain unit) and from battery RAM that has no host pointer (every byte through the bus): each line
    // must leave the same registers, time and channel.
    Memory.SRAMMask = 0x7FF;
    struct Case
    {
        const char* name;
        uint8_t mode, b;
        bool indirect;
        uint8_t hTimer;
    };
    const Case cases[] = {
        {"matrix A, mode 2", 2, 0x1B, false, 0},     {"colour, mode 3", 3, 0x21, false, 0},
        {"colour, mode 3, indirect", 3, 0x21, true, 0}, {"fixed colour, mode 0", 0, 0x32, false, 0},
        {"windows, mode 4", 4, 0x26, true, 0},       {"VRAM address, mode 1", 1, 0x16, false, 0},
        {"scroll, mode 7", 7, 0x0D, false, 0},       {"mode 4 up to $2133", 4, 0x30, false, 0},
        {"mode 4 past $2133", 4, 0x31, false, 0},    {"unused registers, mode 4", 4, 0xF0, true, 0},
        {"OAM, mode 2", 2, 0x04, false, 0},          {"matrix A, H timer", 2, 0x1B, false, 1},
        {"colour, H timer, indirect", 3, 0x21, true, 1},
    };
    // A snapshot taken after each line. PrevCycles is included because it shows the size of the
    // last time step, which the plain unit could get wrong even with the right total.
    struct Result
    {
        std::vector<uint8_t> shadow;
        std::vector<uint16_t> colours;
        int16_t matrixA, m7hofs;
        uint16_t scroll, vramAddress;
        uint8_t window1Left, fixedRed, cgadd, cgflip;
        uint32_t wram;
        int32_t cycles, prevCycles;
        uint8_t irqLine, irqLastState, inWRAM, hdma;
        uint16_t address, indirectAddress;
        uint8_t lineCount, doTransfer;
        bool pointer;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = [&c](uint8_t bank) {
            // Both memories get identical contents, so a difference between the two runs can come
            // just from the way the bytes are read.
            for (uint32_t i = 0; i < 0x800; i++)
                Memory.WorkRAM[i] = Memory.BatteryRAM[i] = static_cast<uint8_t>(0x35 + i * 13 + (i >> 3));
            // Entries of three lines (repeat), two (first line only) and one (repeat); data in the entries or,
            // indirect, from $0400.
            const uint32_t unit = HDMABytesPerMode[c.mode];
            std::vector<uint8_t> table;
            for (const uint8_t count : {0x83, 0x02, 0x81})
            {
                table.push_back(count);
                // An entry without bit 7 carries one unit however many lines it lasts. The three
                // entries make 3 + 2 + 1 = 6 lines and hold 3 + 1 + 1 = 5 units.
                const uint32_t units = count & 0x80 ? count & 0x7F : 1;
                if (c.indirect)
                    table.insert(table.end(), {0x00, 0x04});
                else
                    for (uint32_t i = 0; i < units * unit; i++)
                        table.push_back(static_cast<uint8_t>(0x40 + 3 * table.size()));
            }
            table.push_back(0x00);
            // For an indirect channel the table stays in work RAM in both runs and the bank under
            // test holds the data alone.
            const uint32_t tableAt = c.indirect ? 0x7E0100 : static_cast<uint32_t>(bank) << 16 | 0x0100;
            std::memcpy(Memory.WorkRAM + 0x100, table.data(), table.size());
            std::memcpy(Memory.BatteryRAM + 0x100, table.data(), table.size());

            Kq7ResetPPUState();
            PPU.HTimerEnabled = c.hTimer;
            // Lines start at cycle 1106, so the timer falls 40 cycles in. The shorter of the two
            // timer cases, mode 2, takes 18 + 16 + 8 = 42 cycles and still reaches it.
            PPU.HTimerPosition = 1106 + 40;
            CPU.IRQLine = CPU.IRQLastState = 0;
            SDMAChannel& ch = Channel(0, c.mode, c.b, tableAt, c.indirect);
            ch.IndirectBank = bank;
            // Channel replaces the record directly, so a pointer left by the previous run has to
            // be dropped separately.
            Kq7ForgetHDMASource(0);
            Enable(0x01);
            std::vector<Result> lines;
            for (int line = 0; line < 6; line++)
            {
                AwayFromEvents(10 + line, 1106);
                // Cleared after the set-up and before each line, so that an interrupt recorded in
                // the snapshot was raised by that line.
                CPU.IRQLine = 0;
                Line();
                Result r;
                r.shadow.assign(Shadow() + 0x2100, Shadow() + 0x2200);
                r.colours.assign(PPU.CGDATA, PPU.CGDATA + 256);
                r.matrixA = PPU.MatrixA;
                r.m7hofs = PPU.M7HOFS;
                r.scroll = PPU.BG[0].HOffset;
                r.vramAddress = PPU.VMA.Address;
                r.window1Left = PPU.Window1Left;
                r.fixedRed = PPU.FixedColourRed;
                r.cgadd = PPU.CGADD;
                r.cgflip = PPU.CGFLIP;
                r.wram = PPU.WRAM;
                r.cycles = CPU.Cycles;
                r.prevCycles = CPU.PrevCycles;
                r.irqLine = CPU.IRQLine;
                r.irqLastState = CPU.IRQLastState;
                r.inWRAM = CPU.InWRAMDMAorHDMA;
                r.hdma = PPU.HDMA;
                r.address = ch.Address;
                r.indirectAddress = ch.DMACount_Or_HDMAIndirectAddress;
                r.lineCount = ch.LineCount;
                r.doTransfer = ch.DoTransfer;
                r.pointer = HDMASourcePointers[0] != nullptr;
                lines.push_back(r);
            }
            PPU.HTimerEnabled = 0;
            CPU.IRQLine = CPU.IRQLastState = 0;
            return lines;
        };
        // Here "direct" means read through the host pointer, not direct addressing: indirect cases
        // go through both runs as well.
        const std::vector<Result> direct = run(0x7E);
        const std::vector<Result> bus = run(0x70);
        for (size_t line = 0; line < direct.size(); line++)
        {
            SCOPED_TRACE(testing::Message() << "line " << line);
            const Result& d = direct[line];
            const Result& b = bus[line];
            // The last line ends the table, and whether a pointer remains after that is left open.
            if (line + 1 < direct.size())
            {
                EXPECT_TRUE(d.pointer);
            }
            EXPECT_FALSE(b.pointer);
            EXPECT_TRUE(d.shadow == b.shadow);
            EXPECT_TRUE(d.colours == b.colours);
            EXPECT_EQ(d.matrixA, b.matrixA);
            EXPECT_EQ(d.m7hofs, b.m7hofs);
            EXPECT_EQ(d.scroll, b.scroll);
            EXPECT_EQ(d.vramAddress, b.vramAddress);
            EXPECT_EQ(d.window1Left, b.window1Left);
            EXPECT_EQ(d.fixedRed, b.fixedRed);
            EXPECT_EQ(d.cgadd, b.cgadd);
            EXPECT_EQ(d.cgflip, b.cgflip);
            EXPECT_EQ(d.wram, b.wram);
            EXPECT_EQ(d.cycles, b.cycles);
            EXPECT_EQ(d.prevCycles, b.prevCycles);
            EXPECT_EQ(d.irqLine, b.irqLine);
            EXPECT_EQ(d.irqLastState, b.irqLastState);
            EXPECT_EQ(d.inWRAM, b.inWRAM);
            EXPECT_EQ(d.hdma, b.hdma);
            EXPECT_EQ(d.address, b.address);
            EXPECT_EQ(d.indirectAddress, b.indirectAddress);
            EXPECT_EQ(d.lineCount, b.lineCount);
            EXPECT_EQ(d.doTransfer, b.doTransfer);
        }
        if (c.hTimer)
        {
            // Without this, two runs that both missed the timer would agree and the comparison
            // would prove nothing about it.
            EXPECT_EQ(direct[0].irqLine, 1) << "the timer fell inside the first line's HDMA";
        }
    }
}

} // namespace
} // namespace machine_test
