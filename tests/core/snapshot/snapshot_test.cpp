// The writer and the reader on the test machine: the file's bytes, what a load restores, the files it
// refuses (leaving the machine exactly as it was), older versions, and the file-level save and load.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/ppu.h"
#include "core/snapshot.h"
#include "core/snapshot_blocks.h"
#include "core/video/video.h"
#include "tests/core/snapshot/snapshot_support.h"

namespace snapshot_test
{
namespace
{

// Takes the low bytes of value, highest first, as the table-encoded fields stand in a payload:
// BigEndian(0x0102, 4) gives 00 00 01 02 and BigEndian(0xFFD8, 2) gives FF D8. Bits above the
// asked width are dropped, so bytes has to cover the whole field, eight at most.
std::string BigEndian(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; i--)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

// A record's fields as its table encodes them.
template <class Table, class Record> std::string Encoded(const Table& table, const Record& record)
{
    // The encoder is given no buffer length, so the string must first have the exact size the
    // table yields for the current version; a smaller one would be overrun.
    std::string out(static_cast<size_t>(SnapshotPayloadSize(table.data(), table.size(), kSnapshotVersion)),
                    '\0');
    EncodeSnapshotFields(&record, table.data(), table.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// The tests save the state Distinct() sets, disturb the machine or the bytes, load, and compare.
// Expected payloads further down repeat its numbers, so a value changed here must be changed there
// too.
class Snapshots : public SnapshotMachine
{
  protected:
    // A machine state with a distinct value in every restored place.
    void Distinct()
    {
        std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", "/roms/Game.smc");
        CPU.Cycles = 0x0102;
        CPU.PrevCycles = 0xF0;
        CPU.V_Counter = 100;
        CPU.Flags = 0x00000100;
        CPU.IRQPending = 3;
        CPU.MemSpeed = OneCycle;
        CPU.MemSpeedx2 = 2 * OneCycle;
        CPU.FastROMSpeed = OneCycle;
        CPU.WhichEvent = EventHDMA;
        CPU.NextEvent = Timings.HDMAStart;
        CPU.WaitingForInterrupt = 1;
        CPU.NMILine = 1;
        CPU.IRQLine = 0;
        CPU.IRQTransition = 1;
        CPU.IRQLastState = 1;
        CPU.IRQExternal = 1;

        Registers.PB = 0x80;
        Registers.PCw = 0x8123;
        Registers.DB = 0x7E;
        Registers.P.W = 0x00C3; // N V Z C, native mode, 16-bit registers
        Registers.A.W = 0xA1A2;
        Registers.D.W = 0x1F00;
        Registers.S.W = 0x1FF0;
        Registers.X.W = 0x0102;
        Registers.Y.W = 0x0304;

        PPU.BGMode = 3;
        PPU.BG[2].HOffset = 0x0155;
        PPU.CGDATA[1] = 0x7C1F;
        PPU.OBJ[5].HPos = -40;
        PPU.OBJ[5].Palette = 6;
        PPU.OAMAddr = 0x123;
        PPU.OAMData[543] = 0xAA;
        PPU.Brightness = 9;
        PPU.ScreenHeight = 239;
        PPU.MatrixB = -2;
        PPU.ClipCounts[5] = 3;
        PPU.OpenBus2 = 0x5C;
        PPU.HDMA = 0x0F;             // as the HDMA enable in the register shadow says
        PPU.SpriteOverflowFlags = 0; // not saved

        dma[3].TransferMode = 5;
        dma[3].AAddress = 0xBEEF;
        dma[3].ABank = 0x7E;
        dma[7].LineCount = 0x81;
        dma[7].DoTransfer = 1;

        ControllerPorts.Joypads[2].Buttons = 0x8123;
        ControllerPorts.PadRead = 1;

        Timings.InterlaceField = 1;
        Timings.APUSpeedup = 2;
        Timings.IRQTriggerCycles = 14;
        Timings.APUAllowTimeOverflow = 1;

        for (uint32_t i = 0; i < CMemory::kWorkRAMSize; i++)
            Memory.WorkRAM[i] = static_cast<uint8_t>(i * 7 + 1);
        for (uint32_t i = 0; i < CMemory::kVideoRAMSize; i++)
            Memory.VideoRAM[i] = static_cast<uint8_t>(i * 13 + 5);
        for (uint32_t i = 0; i < CMemory::kBatteryRAMSize; i++)
            Memory.BatteryRAM[i] = static_cast<uint8_t>(i ^ 0x5A);
        Memory.RegisterShadow[0x2100] = 0x0F;
        Memory.RegisterShadow[0x420C] = 0x0F;
    }
};

// Pins the layout of the uncompressed file: header, block order, payload sizes, then single fields
// at fixed offsets. An offset is written as start + index * record size + position, so a row moved
// or resized in a table fails here even if saving and loading still agree with each other.
TEST_F(Snapshots, HeaderAndBlockBytes)
{
    Distinct();
    const std::string bytes = Save();
    // Eight magic characters, a colon, four version digits and a line feed: 8 + 1 + 4 + 1 = 14.
    // The digits therefore start at offset 9, where other tests replace them.
    EXPECT_EQ(bytes.substr(0, 14), "#!kq7snp:0007\n");

    const std::vector<Block> blocks = ParseBlocks(bytes);
    std::vector<std::string> names;
    std::vector<size_t> lengths;
    for (const Block& b : blocks)
    {
        names.push_back(b.name);
        lengths.push_back(b.length);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"NAM", "CRC", "CPU", "REG", "PPU", "DMA", "VRA", "RAM", "SRA",
                                               "FIL", "SND", "CTL", "TIM"}));
    EXPECT_EQ(lengths,
              (std::vector<size_t>{15, 4, 48, 16, 2649, 152, 65536, 131072, 131072, 32768, 69640, 86, 66}));

    auto payload = [&](const char* name)
    {
        const Block* b = FindBlock(blocks, name);
        return b ? bytes.substr(b->payload, b->length) : std::string();
    };
    EXPECT_EQ(payload("NAM"), std::string("/roms/Game.smc\0", 15));
    EXPECT_EQ(payload("CRC"), BigEndian(Memory.CRC32, 4)); // the image's checksum
    // The order is PB, DB, P, A, D, S, X, Y, PC, with the words high byte first. The explicit
    // length 16 is needed because the literal contains NUL bytes, at which a string built from the
    // bare pointer would end.
    EXPECT_EQ(payload("REG"),
              std::string("\x80\x7E\x00\xC3\xA1\xA2\x1F\x00\x1F\xF0\x01\x02\x03\x04\x81\x23", 16));

    const std::string cpu = payload("CPU");
    EXPECT_EQ(cpu.substr(0, 16),
              BigEndian(0x0102, 4) + BigEndian(0xF0, 4) + BigEndian(100, 4) + BigEndian(0x100, 4));
    EXPECT_EQ(cpu.substr(16, 4), BigEndian(3, 4));
    EXPECT_EQ(cpu[37], EventHDMA);
    EXPECT_EQ(cpu.substr(38, 4), BigEndian(static_cast<uint32_t>(Timings.HDMAStart), 4));
    EXPECT_EQ(cpu.substr(42, 6), std::string("\x01\x01\x00\x01\x01\x01", 6));

    const std::string ppu = payload("PPU");
    EXPECT_EQ(ppu[58], 3);                                           // BGMode
    // BG records start at 14 and take 11 bytes each, so BG[2] starts at 36 and its HOffset is at
    // 38; four of them end at 58, where BGMode stands.
    EXPECT_EQ(ppu.substr(14 + 2 * 11 + 2, 2), BigEndian(0x0155, 2)); // BG[2].HOffset
    EXPECT_EQ(ppu.substr(63 + 2, 2), BigEndian(0x7C1F, 2));          // CGDATA[1]
    EXPECT_EQ(ppu.substr(575 + 5 * 11, 2), BigEndian(0xFFD8, 2));    // OBJ[5].HPos = -40
    EXPECT_EQ(ppu[575 + 5 * 11 + 9], 6);                             // OBJ[5].Palette
    EXPECT_EQ(ppu.substr(1991, 2), BigEndian(0x123, 2));             // OAMAddr
    // Where char is signed, 0xAA would read as -86 and never equal 170, so bytes from 0x80 up are
    // cast to uint8_t before the comparison.
    EXPECT_EQ(static_cast<uint8_t>(ppu[2002 + 543]), 0xAA);          // OAMData[543]
    EXPECT_EQ(ppu.substr(2574, 2), BigEndian(0xFFFE, 2));            // MatrixB
    EXPECT_EQ(ppu[2599 + 5 * 6], 3);                                 // ClipCounts[5]
    EXPECT_EQ(ppu[2639], 9);                                         // Brightness
    EXPECT_EQ(ppu.substr(2640, 2), BigEndian(239, 2));               // ScreenHeight
    EXPECT_EQ(ppu[2648], 0x5C);                                      // OpenBus2

    const std::string channels = payload("DMA");
    EXPECT_EQ(channels[3 * 19 + 5], 5);                                        // dma[3].TransferMode
    EXPECT_EQ(channels.substr(3 * 19 + 7, 3), std::string("\xBE\xEF\x7E", 3)); // AAddress, ABank
    EXPECT_EQ(static_cast<uint8_t>(channels[7 * 19 + 16]), 0x81);              // dma[7].LineCount
    EXPECT_EQ(channels[7 * 19 + 18], 1);                                       // dma[7].DoTransfer

    const std::string ctl = payload("CTL");
    EXPECT_EQ(ctl[0], 3);                                             // ver
    EXPECT_EQ(ctl[24], 1);                                            // pad_read
    // Unlike the table-encoded blocks, this one keeps 0x8123 low byte first, as 23 81; the same
    // number in REG stands as 81 23.
    EXPECT_EQ(ctl.substr(26 + 2 * 2, 2), std::string("\x23\x81", 2)); // joypad 3, little-endian inside

    const std::string tim = payload("TIM");
    EXPECT_EQ(tim.substr(0, 4), BigEndian(1364, 4));
    EXPECT_EQ(tim[44], 1);                         // InterlaceField
    EXPECT_EQ(tim.substr(57, 4), BigEndian(2, 4)); // APUSpeedup
    // IRQTriggerCycles (61 to 64) and APUAllowTimeOverflow (65) are the five bytes that a
    // version-6 TIM payload, 61 bytes long, does not have.
    EXPECT_EQ(tim.substr(61, 5), BigEndian(14, 4) + std::string(1, '\x01'));

    EXPECT_EQ(payload("VRA"),
              std::string(reinterpret_cast<const char*>(Memory.VideoRAM), CMemory::kVideoRAMSize));
    EXPECT_EQ(payload("FIL")[0x420C], 0x0F);
}

TEST_F(Snapshots, ALoadRestoresTheMachine)
{
    Distinct();
    // Every field the blocks hold (padding between them is not compared).
    auto fields = []
    {
        SSnapshotDMA channels;
        std::memcpy(channels.dma, dma, sizeof dma);
        return Encoded(SnapshotFields_PPU, PPU) + Encoded(SnapshotFields_REG, Registers) +
               Encoded(SnapshotFields_TIM, Timings) + Encoded(SnapshotFields_DMA, channels);
    };
    const std::string saved = fields();
    const std::vector<uint8_t> areas(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
    const std::string bytes = Save();

    // Everything changes before the load.
    Kq7ResetMachine();
    ControllerPorts.Joypads[2].Buttons = 0;
    ControllerPorts.PadRead = 0;
    std::memset(Memory.WorkRAM, 0, CMemory::kWorkRAMSize);
    std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
    Timings.APUSpeedup = 0;
    // Set so that the check for zero below proves the load clears them; left at zero they would
    // pass untouched.
    CPU.InDMA = CPU.InHDMA = 1;

    ASSERT_EQ(Load(bytes), 1);
    EXPECT_TRUE(fields() == saved); // PPU, registers, timings and all eight DMA channels
    EXPECT_EQ(std::vector<uint8_t>(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize), areas);
    EXPECT_EQ(Memory.BatteryRAM[0x1FFFF], static_cast<uint8_t>(0x1FFFF ^ 0x5A));

    EXPECT_EQ(CPU.Cycles, 0x0102);
    EXPECT_EQ(CPU.PrevCycles, 0xF0);
    EXPECT_EQ(CPU.V_Counter, 100);
    EXPECT_EQ(CPU.IRQPending, 3);
    EXPECT_EQ(CPU.WhichEvent, EventHDMA);
    EXPECT_EQ(CPU.NextEvent, Timings.HDMAStart);
    EXPECT_EQ(CPU.WaitingForInterrupt, 1);
    EXPECT_EQ(CPU.NMILine, 1);
    EXPECT_EQ(CPU.IRQTransition, 1);
    EXPECT_EQ(CPU.IRQExternal, 1);
    EXPECT_EQ(CPU.InDMA | CPU.InHDMA | CPU.InDMAorHDMA | CPU.InWRAMDMAorHDMA | CPU.HDMARanInDMA, 0);
    EXPECT_EQ(ControllerPorts.Joypads[2].Buttons, 0x8123);
    EXPECT_EQ(ControllerPorts.PadRead, 1);

    // The derived state.
    EXPECT_EQ(CPUInternals.ShiftedPB, 0x800000u);
    EXPECT_EQ(CPUInternals.ShiftedDB, 0x7E0000u);
    EXPECT_EQ(CPU.FetchPointer, Kq7GetFetchBase(0x808123));
    // P was saved as 0xC3 (N, V, Z, C) and is unpacked into separate variables: Carry and Overflow
    // become 1, Negative keeps bit 7 as 0x80, and Zero becomes 0 because that variable is 0 when
    // the Z flag is set.
    EXPECT_EQ(CPUInternals.Carry, 1);
    EXPECT_EQ(CPUInternals.Zero, 0);
    EXPECT_EQ(CPUInternals.Negative, 0x80);
    EXPECT_EQ(CPUInternals.Overflow, 1);
    EXPECT_EQ(CPUInternals.OpTable, OpTableM0X0);
    EXPECT_EQ(VideoState.PaletteDirty, 1);
    EXPECT_EQ(VideoState.SpritesDirty, 1);
    EXPECT_EQ(VideoState.DrawThisFrame, 1);
}

// The table pair must follow from three bits of the loaded P: 0x100 wins and gives OpTableE1 with
// the M1X1 lengths; otherwise 0x20 selects M1 and 0x10 selects X1. For 0x0020 that is OpTableM1X0.
TEST_F(Snapshots, TheRestoredStatusChoosesTheInstructionTable)
{
    struct Case
    {
        uint16_t p;
        const OpHandler* table;
        const uint8_t* lengths;
    };
    const Case cases[] = {
        {0x0134, OpTableE1, OpLengthM1X1},   {0x0030, OpTableM1X1, OpLengthM1X1},
        {0x0020, OpTableM1X0, OpLengthM1X0}, {0x0010, OpTableM0X1, OpLengthM0X1},
        {0x0000, OpTableM0X0, OpLengthM0X0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.p);
        Registers.P.W = c.p;
        const std::string bytes = Save();
        InstallTestTable();
        ASSERT_EQ(Load(bytes), 1);
        EXPECT_EQ(CPUInternals.OpTable, c.table);
        EXPECT_EQ(CPUInternals.OpLengths, c.lengths);
    }
}

TEST_F(Snapshots, ALoadKeepsTheRunFlagsAndReappliesTheHDMAEnable)
{
    CPU.Flags = 0x80;
    Memory.RegisterShadow[0x420C] = 0x0F;
    PPU.HDMAEnded = 0x03;
    const std::string bytes = Save();
    CPU.Flags = 0xFFFFFFFF;
    ASSERT_EQ(Load(bytes), 1);
    EXPECT_EQ(CPU.Flags, 0x80u | 0x207u);
    EXPECT_EQ(PPU.HDMA, 0x0C);
}

// Resetting first makes the machine differ from the file, so a block applied before the refusal
// would change the fingerprint. One fingerprint serves all twelve loads because each must leave
// the machine as it found it. CRC is not in the list.
TEST_F(Snapshots, AMissingRequiredBlockLeavesTheMachineAlone)
{
    Distinct();
    const std::string bytes = Save();
    Kq7ResetMachine();
    const std::vector<uint8_t> before = MachineFingerprint();
    for (const char* name :
         {"NAM", "CPU", "REG", "PPU", "DMA", "VRA", "RAM", "SRA", "FIL", "SND", "CTL", "TIM"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(WithoutBlock(bytes, name)), SnapshotWrongFormat);
        EXPECT_EQ(MachineFingerprint(), before);
    }
}

TEST_F(Snapshots, AbsentOptionalBlocksAreReportedAndSkipped)
{
    Distinct();
    const std::string bytes = Save(); // without a screenshot
    ASSERT_EQ(Load(bytes), 1);
    // SHO is last in the file order, so no block follows its place and the reported next name is
    // empty. The number is its payload size: 5 bytes before Data plus 512 * 478 * 3.
    EXPECT_NE(output.find("absent: SHO(734213); next: ''"), std::string::npos) << output;
    EXPECT_EQ(Registers.A.W, 0xA1A2);
}

// A block's length in the file may differ from the size the table expects. The reader ignores a
// surplus and moves on by the stored length, so later blocks are still found; the part of work RAM
// that a short payload does not cover reads as zero afterwards.
TEST_F(Snapshots, LongerAndShorterBlocks)
{
    Distinct();
    std::string bytes = Save();
    const std::vector<Block> blocks = ParseBlocks(bytes);
    const Block* ppu = FindBlock(blocks, "PPU");
    const Block* ram = FindBlock(blocks, "RAM");
    ASSERT_TRUE(ppu && ram);
    // A PPU block with a surplus a later writer might add; a work RAM of half the size.
    const std::string longer = bytes.substr(ppu->payload, ppu->length) + std::string(37, '\x77');
    const std::string half = bytes.substr(ram->payload, 0x10000);
    bytes = WithPayload(WithPayload(bytes, "PPU", longer), "RAM", half);
    Kq7ResetMachine();
    ASSERT_EQ(Load(bytes), 1);
    EXPECT_EQ(PPU.OpenBus2, 0x5C);
    EXPECT_EQ(Registers.A.W, 0xA1A2); // the blocks after them were found
    EXPECT_EQ(Memory.WorkRAM[0xFFFF], static_cast<uint8_t>(0xFFFF * 7 + 1));
    EXPECT_EQ(Memory.WorkRAM[0x10000], 0);
    EXPECT_EQ(Memory.WorkRAM[0x1FFFF], 0);
}

TEST_F(Snapshots, NewerVersionsAndOtherMagics)
{
    Distinct();
    const std::string bytes = Save();
    Kq7ResetMachine();
    const std::vector<uint8_t> before = MachineFingerprint();

    std::string newer = bytes;
    newer.replace(9, 4, "0008");
    EXPECT_EQ(Load(newer), SnapshotNewerVersion);
    // Refused on the header alone.
    EXPECT_EQ(Load(newer.substr(0, 14)), SnapshotNewerVersion);
    // Flips one bit in each of the eight magic characters in turn, such as k to K; all must be
    // refused, so the comparison is exact, case included.
    for (size_t i = 0; i < 8; i++)
    {
        SCOPED_TRACE(i);
        std::string other = bytes;
        other[i] ^= 0x20;
        EXPECT_EQ(Load(other), SnapshotWrongFormat);
    }
    EXPECT_EQ(MachineFingerprint(), before);

    // The colon and the line feed around the version are not looked at.
    std::string loose = bytes;
    loose[8] = ' ';
    loose[13] = ' ';
    EXPECT_EQ(Load(loose), 1);
}

// A version-6 CPU payload: the version-6-only rows present, the version-7 rows absent.
std::string Version6CPU(uint32_t flags, uint8_t irqActive, uint8_t event)
{
    // Byte count: four integers (16), the irqActive byte, IRQPending (4), three speeds (12), five
    // zero bytes, the event, NextEvent (4), one flag, and three integers only version 6 has (12),
    // 56 in all. Version 7 drops irqActive and those three (13 bytes) and adds five one-byte rows:
    // 56 - 13 + 5 = 48.
    return BigEndian(0x0200, 4) + BigEndian(0x01F0, 4) + BigEndian(20, 4) + BigEndian(flags, 4) +
           std::string(1, static_cast<char>(irqActive)) + BigEndian(0, 4) + BigEndian(SlowOneCycle, 4) +
           BigEndian(2 * SlowOneCycle, 4) + BigEndian(SlowOneCycle, 4) + std::string(5, '\0') +
           std::string(1, static_cast<char>(event)) + BigEndian(600, 4) + std::string(1, '\0') +
           BigEndian(0x12345678, 4) + BigEndian(0x9ABCDEF0, 4) + BigEndian(0x00808000, 4);
}

// Builds a version-6 file from a version-7 one: the digits are rewritten, TIM loses its last five
// bytes, and CPU is replaced for each case. Of the blocks saved here, only these two differ in
// size between the versions.
TEST_F(Snapshots, AHandBuiltVersion6FileIsConverted)
{
    Distinct();
    std::string v7 = Save();
    std::string v6 = v7;
    v6.replace(9, 4, "0006");
    const std::vector<Block> blocks = ParseBlocks(v6);
    const std::string tim = v6.substr(FindBlock(blocks, "TIM")->payload, 61);
    v6 = WithPayload(v6, "TIM", tim);

    struct Case
    {
        uint32_t flags;
        uint8_t irqActive;
        uint8_t event;
        uint8_t nmi, irq, external, converted;
    };
    // In these rows flag 0x80 comes back as NMILine and 0x800 as IRQLine; irqActive 0x02 alone
    // leaves IRQExternal 0, while 0x04 and 0x03 come with 1. Old event numbers are renumbered,
    // some of them merged: 2 and 3 become 2, 1 and 12 become 1.
    const Case cases[] = {
        {0x000, 0x00, 1, 0, 0, 0, 1},  {0x080, 0x02, 2, 1, 0, 0, 2},  {0x800, 0x04, 3, 0, 1, 1, 2},
        {0x880, 0x03, 5, 1, 1, 1, 3},  {0x000, 0x02, 7, 0, 0, 0, 4},  {0x000, 0x00, 8, 0, 0, 0, 5},
        {0x000, 0x00, 11, 0, 0, 0, 6}, {0x000, 0x00, 12, 0, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.event));
        const std::string file = WithPayload(v6, "CPU", Version6CPU(c.flags, c.irqActive, c.event));
        const std::vector<Block> blocks6 = ParseBlocks(file);
        ASSERT_EQ(FindBlock(blocks6, "CPU")->length, 56u);
        // Distinct() set 14 before the save, so 10 after the load shows that the field was left
        // alone.
        Timings.IRQTriggerCycles = 10;
        ASSERT_EQ(Load(file), 1);
        EXPECT_NE(output.find("Converting old snapshot version 6 to 7\n..."), std::string::npos) << output;
        EXPECT_EQ(CPU.NMILine, c.nmi);
        EXPECT_EQ(CPU.IRQLine, c.irq);
        EXPECT_EQ(CPU.IRQExternal, c.external);
        EXPECT_EQ(CPU.IRQTransition, 0);
        EXPECT_EQ(CPU.IRQLastState, 0);
        EXPECT_EQ(CPU.WhichEvent, c.converted);
        // The rows after the dropped ones are in place.
        EXPECT_EQ(CPU.NextEvent, 600);
        EXPECT_EQ(CPU.V_Counter, 20);
        EXPECT_EQ(Timings.InterlaceField, 1);
        EXPECT_EQ(Timings.IRQTriggerCycles, 10); // not in a version-6 file
        EXPECT_EQ(Registers.A.W, 0xA1A2);
    }
}

// With version 5 the raw VRA block is loaded, while table-encoded ones are not applied:
// VideoRAM[0x1234] returns as 0xA9 (0x34 * 13 + 5 = 0x2A9), but BGMode and A stay at their reset
// values instead of the saved 3 and 0xA1A2.
TEST_F(Snapshots, Version5RestoresOnlyTheRawBlocks)
{
    Distinct();
    std::string v5 = Save();
    v5.replace(9, 4, "0005");
    Kq7ResetMachine();
    std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
    ASSERT_EQ(Load(v5), 1);
    EXPECT_EQ(Memory.VideoRAM[0x1234], static_cast<uint8_t>(0x1234 * 13 + 5));
    EXPECT_EQ(PPU.BGMode, 0); // as the reset left it
    EXPECT_EQ(Registers.A.W, 0);
}

// Two snapshots are taken of one picture, with and without SHO. Loading the first must bring back
// the picture and its size; the second has no picture to show, so loading it must blank the
// screen.
TEST_F(Snapshots, TheScreenComesBackFromTheScreenshotOrIsCleared)
{
    std::vector<uint16_t> screen(512 * 478);
    DrawContext.ScreenBuffer = screen.data();
    DrawContext.RowPixels = 512;
    for (size_t i = 0; i < screen.size(); i++)
        screen[i] = static_cast<uint16_t>(i % 0x7FFF);
    const std::vector<uint16_t> picture = screen;
    VideoState.FrameWidth = 256;
    VideoState.FrameHeight = 224;

    Settings.SnapshotScreenshots = 1;
    const std::string withShot = Save();
    Settings.SnapshotScreenshots = 0;
    const std::string without = Save();
    const std::vector<Block> blocks = ParseBlocks(withShot);
    ASSERT_NE(FindBlock(blocks, "SHO"), nullptr);

    std::fill(screen.begin(), screen.end(), 0x1234);
    VideoState.FrameWidth = 512;
    ASSERT_EQ(Load(withShot), 1);
    EXPECT_EQ(VideoState.FrameWidth, 256u);
    EXPECT_EQ(VideoState.FrameHeight, 224u);
    // Rows are 512 elements apart while the picture is 256 wide, so its last row, 223, starts at
    // 223 * 512. The element at 224 * 512, just below the picture, must be black and no longer
    // 0x1234.
    EXPECT_TRUE(std::equal(screen.begin(), screen.begin() + 256, picture.begin()));
    EXPECT_TRUE(std::equal(screen.begin() + 223 * 512, screen.begin() + 223 * 512 + 256,
                           picture.begin() + 223 * 512));
    EXPECT_EQ(screen[224 * 512], 0);

    for (uint8_t hiRes : {0, 1})
    {
        SCOPED_TRACE(static_cast<int>(hiRes));
        Settings.HiResOutput = hiRes;
        std::fill(screen.begin(), screen.end(), 0x1234);
        ASSERT_EQ(Load(without), 1);
        // The cleared height depends on HiResOutput: 478 rows with it, 239 without. Any rows
        // beyond must keep 0x1234, so the load may write no further than that height.
        const size_t rows = hiRes ? 478 : 239;
        EXPECT_TRUE(
            std::all_of(screen.begin(), screen.begin() + rows * 512, [](uint16_t p) { return p == 0; }));
        EXPECT_TRUE(
            std::all_of(screen.begin() + rows * 512, screen.end(), [](uint16_t p) { return p == 0x1234; }));
    }
    // screen is local to the test, so the global draw context must not keep its address.
    DrawContext.ScreenBuffer = nullptr;
}

} // namespace
} // namespace snapshot_test
