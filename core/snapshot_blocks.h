// The field tables of the machine's snapshot blocks (CPU, REG, PPU, DMA, CTL, TIM, the screenshot SHO and the
// movie length MOV), the records that stand between some blocks and the machine, and the checks the reader
// runs on the decoded blocks. The table of blocks itself is in snapshot_blocks.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/chips/rtc.h"
#include "core/chips/sa1.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/ppu.h"
#include "core/snapshot.h"

// The channels as the DMA block codes them; the reader copies them over the channels late in the restore.
struct SSnapshotDMA
{
    // The index is the channel number, and the loop in SnapshotFields_DMA counts on there being
    // eight entries. The element is the machine's own channel type, so the rows can name its
    // fields directly.
    SDMAChannel dma[8];
};
// Decoding the DMA block fills this record and leaves the live channels as they are until the
// reader's copy.
extern SSnapshotDMA SnapshotDMA;

// The controls as the CTL block codes them; the reader applies them after the machine blocks.
extern ControlsSnapshot SnapshotControls;

// The screenshot of the SHO block.
extern SSnapshotScreenshot SnapshotScreenshot;

// The MOV block: the length of the MID block that follows it.
struct SMovieLengthRecord
{
    // The rows of a table are fixed at compile time, but a movie's length is not. It therefore has
    // to be decoded from here before the MID block can be read.
    uint32_t MovieInputDataSize;
};
extern SMovieLengthRecord SnapshotMovieLength;

// Limits of the line timing a snapshot may carry (far beyond any console's).
constexpr int32_t kSnapshotMaxLineCycles = 0xFFFF;
constexpr int32_t kSnapshotMaxLines = 1024;

// The line event of a snapshot older than version 7, in the current numbering.
uint8_t Kq7ConvertOldSnapshotEvent(uint8_t event);

// The lambda is called on the spot, so the table is built at compile time and can still use
// statements and loops. The numbers that end some rows are snapshot versions: the first that holds
// the row, then the first that no longer does. A row without them is present in both version 6 and
// version 7.
inline constexpr auto SnapshotFields_CPU = []
{
    // The size counts the rows of all versions together: 20 are in a version 6 block and 21 in a
    // version 7 block. It has to change with the rows added below.
    SnapshotTable<25> t;
    t.Int(KQ7_SNAP(SCPU, Cycles));
    t.Int(KQ7_SNAP(SCPU, PrevCycles));
    t.Int(KQ7_SNAP(SCPU, V_Counter));
    t.Int(KQ7_SNAP(SCPU, Flags));
    // This version 6 value goes to the scratch record, not to SCPU. Unlike the Dropped rows
    // further down, it is therefore still available after the block is decoded.
    t.Int(KQ7_SNAP(SSnapshotScratch, CPU_IRQActive), 6, 7);
    t.Int(KQ7_SNAP(SCPU, IRQPending));
    t.Int(KQ7_SNAP(SCPU, MemSpeed));
    t.Int(KQ7_SNAP(SCPU, MemSpeedx2));
    t.Int(KQ7_SNAP(SCPU, FastROMSpeed));
    t.Int(KQ7_SNAP(SCPU, InDMA));
    t.Int(KQ7_SNAP(SCPU, InHDMA));
    t.Int(KQ7_SNAP(SCPU, InDMAorHDMA));
    t.Int(KQ7_SNAP(SCPU, InWRAMDMAorHDMA));
    t.Int(KQ7_SNAP(SCPU, HDMARanInDMA));
    // The row takes the number as the snapshot holds it. The numbering changed with version 7, so
    // an older event number has to pass through Kq7ConvertOldSnapshotEvent before the machine uses
    // it.
    t.Int(KQ7_SNAP(SCPU, WhichEvent));
    t.Int(KQ7_SNAP(SCPU, NextEvent));
    t.Int(KQ7_SNAP(SCPU, WaitingForInterrupt));
    // A dropped row has no member to take its size from, so it gives the size in bytes itself.
    // These three account for the last 12 bytes of a version 6 block.
    t.Dropped(4, "WaitAddress", 6, 7);
    t.Dropped(4, "WaitCounter", 6, 7);
    t.Dropped(4, "PBPCAtOpcodeStart", 6, 7);
    // In a version 7 block these five rows follow WaitingForInterrupt directly, because the three
    // rows above do not exist there. A version 6 snapshot supplies no value for them.
    t.Int(KQ7_SNAP(SCPU, NMILine), 7);
    t.Int(KQ7_SNAP(SCPU, IRQLine), 7);
    t.Int(KQ7_SNAP(SCPU, IRQTransition), 7);
    t.Int(KQ7_SNAP(SCPU, IRQLastState), 7);
    t.Int(KQ7_SNAP(SCPU, IRQExternal), 7);
    return t.Done();
}();

// SnapshotFields_SAR is a reference to this table, so a row added, moved or removed here changes
// the SA-1's register block as well.
inline constexpr auto SnapshotFields_REG = []
{
    SnapshotTable<9> t;
    t.Int(KQ7_SNAP(SRegisters, PB));
    t.Int(KQ7_SNAP(SRegisters, DB));
    t.Int(KQ7_SNAP(SRegisters, P.W));
    t.Int(KQ7_SNAP(SRegisters, A.W));
    t.Int(KQ7_SNAP(SRegisters, D.W));
    t.Int(KQ7_SNAP(SRegisters, S.W));
    t.Int(KQ7_SNAP(SRegisters, X.W));
    t.Int(KQ7_SNAP(SRegisters, Y.W));
    t.Int(KQ7_SNAP(SRegisters, PCw));
    return t.Done();
}();

inline constexpr auto SnapshotFields_PPU = []
{
    // An Array call counts as one row, however long the array is. The loops make up most of the
    // size: 4 * 6 = 24 rows for the backgrounds, 128 * 8 = 1024 for the sprites and 6 for each
    // clip layer.
    SnapshotTable<1158> t;
    t.Int(KQ7_SNAP(SPPU, VMA.High));
    t.Int(KQ7_SNAP(SPPU, VMA.Increment));
    t.Int(KQ7_SNAP(SPPU, VMA.Address));
    t.Int(KQ7_SNAP(SPPU, VMA.Mask1));
    t.Int(KQ7_SNAP(SPPU, VMA.FullGraphicCount));
    t.Int(KQ7_SNAP(SPPU, VMA.Shift));
    t.Int(KQ7_SNAP(SPPU, WRAM));
    // The fields go background by background: all six of BG 0, then all six of BG 1. Splitting
    // this into one loop per field would change the block's layout.
    for (int i = 0; i < 4; i++)
    {
        t.Int(KQ7_SNAP_ITEM(SPPU, BG, i, SCBase));
        t.Int(KQ7_SNAP_ITEM(SPPU, BG, i, HOffset));
        // This is the plain scroll value. Kq7LatchLineState adds 1 when it latches a line, so the
        // stored value must not include that step.
        t.Int(KQ7_SNAP_ITEM(SPPU, BG, i, VOffset));
        t.Int(KQ7_SNAP_ITEM(SPPU, BG, i, BGSize));
        t.Int(KQ7_SNAP_ITEM(SPPU, BG, i, NameBase));
        t.Int(KQ7_SNAP_ITEM(SPPU, BG, i, SCSize));
    }
    t.Int(KQ7_SNAP(SPPU, BGMode));
    t.Int(KQ7_SNAP(SPPU, BG3Priority));
    t.Int(KQ7_SNAP(SPPU, CGFLIP));
    t.Int(KQ7_SNAP(SPPU, CGFLIPRead));
    t.Int(KQ7_SNAP(SPPU, CGADD));
    t.Array(KQ7_SNAP_ARRAY(SPPU, CGDATA));
    for (int i = 0; i < 128; i++)
    {
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, HPos));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, VPos));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, HFlip));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, VFlip));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, Name));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, Priority));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, Palette));
        t.Int(KQ7_SNAP_ITEM(SPPU, OBJ, i, Size));
    }
    t.Int(KQ7_SNAP(SPPU, OBJThroughMain));
    t.Int(KQ7_SNAP(SPPU, OBJThroughSub));
    t.Int(KQ7_SNAP(SPPU, OBJAddition));
    t.Int(KQ7_SNAP(SPPU, OBJNameBase));
    t.Int(KQ7_SNAP(SPPU, OBJNameSelect));
    t.Int(KQ7_SNAP(SPPU, OBJSizeSelect));
    t.Int(KQ7_SNAP(SPPU, OAMAddr));
    t.Int(KQ7_SNAP(SPPU, SavedOAMAddr));
    t.Int(KQ7_SNAP(SPPU, OAMPriorityRotation));
    t.Int(KQ7_SNAP(SPPU, OAMFlip));
    t.Int(KQ7_SNAP(SPPU, OAMReadFlip));
    t.Int(KQ7_SNAP(SPPU, OAMTileAddress));
    t.Int(KQ7_SNAP(SPPU, OAMWriteRegister));
    t.Array(KQ7_SNAP_ARRAY(SPPU, OAMData));
    t.Int(KQ7_SNAP(SPPU, FirstSprite));
    t.Int(KQ7_SNAP(SPPU, LastSprite));
    t.Int(KQ7_SNAP(SPPU, HTimerEnabled));
    t.Int(KQ7_SNAP(SPPU, VTimerEnabled));
    t.Int(KQ7_SNAP(SPPU, HTimerPosition));
    t.Int(KQ7_SNAP(SPPU, VTimerPosition));
    t.Int(KQ7_SNAP(SPPU, IRQHBeamPos));
    t.Int(KQ7_SNAP(SPPU, IRQVBeamPos));
    t.Int(KQ7_SNAP(SPPU, HBeamFlip));
    t.Int(KQ7_SNAP(SPPU, VBeamFlip));
    t.Int(KQ7_SNAP(SPPU, HBeamPosLatched));
    t.Int(KQ7_SNAP(SPPU, VBeamPosLatched));
    t.Int(KQ7_SNAP(SPPU, GunHLatch));
    t.Int(KQ7_SNAP(SPPU, GunVLatch));
    t.Int(KQ7_SNAP(SPPU, HVBeamCounterLatched));
    t.Int(KQ7_SNAP(SPPU, Mode7HFlip));
    t.Int(KQ7_SNAP(SPPU, Mode7VFlip));
    t.Int(KQ7_SNAP(SPPU, Mode7Repeat));
    t.Int(KQ7_SNAP(SPPU, MatrixA));
    t.Int(KQ7_SNAP(SPPU, MatrixB));
    t.Int(KQ7_SNAP(SPPU, MatrixC));
    t.Int(KQ7_SNAP(SPPU, MatrixD));
    t.Int(KQ7_SNAP(SPPU, CentreX));
    t.Int(KQ7_SNAP(SPPU, CentreY));
    t.Int(KQ7_SNAP(SPPU, M7HOFS));
    t.Int(KQ7_SNAP(SPPU, M7VOFS));
    t.Int(KQ7_SNAP(SPPU, Mosaic));
    // Kq7BeginFrame sets this to 0 when it starts a drawn frame, so a restored value matters only
    // for the rest of the frame in progress.
    t.Int(KQ7_SNAP(SPPU, MosaicStart));
    t.Array(KQ7_SNAP_ARRAY(SPPU, BGMosaic));
    t.Int(KQ7_SNAP(SPPU, Window1Left));
    t.Int(KQ7_SNAP(SPPU, Window1Right));
    t.Int(KQ7_SNAP(SPPU, Window2Left));
    t.Int(KQ7_SNAP(SPPU, Window2Right));
    // Kq7RenderPendingLines rebuilds the clip spans only while this is set, and then clears it. A
    // forced-blank batch returns before that point, so the request can stay pending across several
    // batches and belongs to the state.
    t.Int(KQ7_SNAP(SPPU, RecomputeClipWindows));
    // These are six parallel arrays, not an array of structs. Indexing them row by row keeps the
    // six values of one layer together, whereas Array rows would store the whole of ClipCounts
    // first.
    for (int i = 0; i < kClipLayers; i++)
    {
        t.Int(KQ7_SNAP_INDEX(SPPU, ClipCounts, i));
        t.Int(KQ7_SNAP_INDEX(SPPU, ClipWindowOverlapLogic, i));
        t.Int(KQ7_SNAP_INDEX(SPPU, ClipWindow1Enable, i));
        t.Int(KQ7_SNAP_INDEX(SPPU, ClipWindow2Enable, i));
        t.Int(KQ7_SNAP_INDEX(SPPU, ClipWindow1Inside, i));
        t.Int(KQ7_SNAP_INDEX(SPPU, ClipWindow2Inside, i));
    }
    t.Int(KQ7_SNAP(SPPU, ForcedBlanking));
    // The three components are stored before brightness is applied. Kq7RenderPendingLines masks
    // each with 31, looks it up in the brightness row and packs red at bit 10, green at bit 5 and
    // blue at bit 0.
    t.Int(KQ7_SNAP(SPPU, FixedColourRed));
    t.Int(KQ7_SNAP(SPPU, FixedColourGreen));
    t.Int(KQ7_SNAP(SPPU, FixedColourBlue));
    t.Int(KQ7_SNAP(SPPU, Brightness));
    // The frame driver draws no line at or past this height and doubles it for interlaced output,
    // so 224 gives a frame height of 448.
    t.Int(KQ7_SNAP(SPPU, ScreenHeight));
    t.Int(KQ7_SNAP(SPPU, Need16x8Mulitply));
    t.Int(KQ7_SNAP(SPPU, BGnxOFSbyte));
    t.Int(KQ7_SNAP(SPPU, M7byte));
    t.Int(KQ7_SNAP(SPPU, HDMA));
    t.Int(KQ7_SNAP(SPPU, HDMAEnded));
    t.Int(KQ7_SNAP(SPPU, OpenBus1));
    t.Int(KQ7_SNAP(SPPU, OpenBus2));
    return t.Done();
}();

inline constexpr auto SnapshotFields_DMA = []
{
    // 8 channels of 16 rows each. The rows refer to the SSnapshotDMA record, not to the machine's
    // channels.
    SnapshotTable<128> t;
    for (int i = 0; i < 8; i++)
    {
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, ReverseTransfer));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, HDMAIndirectAddressing));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, UnusedBit43x0));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, AAddressFixed));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, AAddressDecrement));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, TransferMode));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, BAddress));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, AAddress));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, ABank));
        // One field with two uses has one row: the byte count of a general DMA, or the current
        // indirect address of an HDMA channel.
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, DMACount_Or_HDMAIndirectAddress));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, IndirectBank));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, Address));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, Repeat));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, LineCount));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, UnknownByte));
        t.Int(KQ7_SNAP_ITEM(SSnapshotDMA, dma, i, DoTransfer));
    }
    return t.Done();
}();

inline constexpr auto SnapshotFields_CTL = []
{
    SnapshotTable<11> t;
    t.Int(KQ7_SNAP(ControlsSnapshot, ver));
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, port1_read_idx));
    // The dummy arrays have rows like any other field because they take up room in the block;
    // without them the fields that follow would be read from the wrong place.
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, dummy1));
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, port2_read_idx));
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, dummy2));
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, mouse_speed));
    t.Int(KQ7_SNAP(ControlsSnapshot, justifier_select));
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, dummy3));
    t.Int(KQ7_SNAP(ControlsSnapshot, pad_read));
    t.Int(KQ7_SNAP(ControlsSnapshot, pad_read_last));
    t.Array(KQ7_SNAP_ARRAY(ControlsSnapshot, internal));
    return t.Done();
}();

inline constexpr auto SnapshotFields_TIM = []
{
    SnapshotTable<18> t;
    t.Int(KQ7_SNAP(STimings, H_Max_Master));
    t.Int(KQ7_SNAP(STimings, H_Max));
    t.Int(KQ7_SNAP(STimings, V_Max_Master));
    t.Int(KQ7_SNAP(STimings, V_Max));
    t.Int(KQ7_SNAP(STimings, HBlankStart));
    t.Int(KQ7_SNAP(STimings, HBlankEnd));
    t.Int(KQ7_SNAP(STimings, HDMAInit));
    t.Int(KQ7_SNAP(STimings, HDMAStart));
    t.Int(KQ7_SNAP(STimings, NMITriggerPos));
    t.Int(KQ7_SNAP(STimings, WRAMRefreshPos));
    t.Int(KQ7_SNAP(STimings, RenderPos));
    t.Int(KQ7_SNAP(STimings, InterlaceField));
    t.Int(KQ7_SNAP(STimings, DMACPUSync));
    t.Int(KQ7_SNAP(STimings, NMIDMADelay));
    t.Int(KQ7_SNAP(STimings, IRQPendCount));
    t.Int(KQ7_SNAP(STimings, APUSpeedup));
    // Only version 7 holds the last two rows, so a version 6 block ends after APUSpeedup with 16
    // of the 18.
    t.Int(KQ7_SNAP(STimings, IRQTriggerCycles), 7);
    t.Int(KQ7_SNAP(STimings, APUAllowTimeOverflow), 7);
    return t.Done();
}();

// The SA-1's run state; the rows that only version 6 held are read and dropped.
inline constexpr auto SnapshotFields_SA1 = []
{
    // 19 of these rows are in a version 6 block and 22 in a version 7 block; the two sets share
    // 12.
    SnapshotTable<29> t;
    // A version 6 block starts with this byte. If it were not consumed, ShiftedPB would take its
    // value and the fields after it would be read one byte early.
    t.Dropped(1, "CPUExecuting", 6, 7);
    t.Int(KQ7_SNAP(SSA1, ShiftedPB));
    t.Int(KQ7_SNAP(SSA1, ShiftedDB));
    t.Int(KQ7_SNAP(SSA1, Flags));
    t.Dropped(1, "IRQActive", 6, 7);
    t.Dropped(1, "Waiting", 6, 7);
    t.Int(KQ7_SNAP(SSA1, WaitingForInterrupt));
    // The four dropped rows from here take 4 + 4 + 4 + 1 = 13 bytes out of the middle of a version
    // 6 block. In version 7, overflow comes straight after WaitingForInterrupt.
    t.Dropped(4, "WaitAddress", 6, 7);
    t.Dropped(4, "WaitCounter", 6, 7);
    t.Dropped(4, "PBPCAtOpcodeStart", 6, 7);
    t.Dropped(1, "Executing", 6, 7);
    t.Int(KQ7_SNAP(SSA1, overflow));
    t.Int(KQ7_SNAP(SSA1, in_char_dma));
    t.Int(KQ7_SNAP(SSA1, op1));
    t.Int(KQ7_SNAP(SSA1, op2));
    t.Int(KQ7_SNAP(SSA1, arithmetic_op));
    t.Int(KQ7_SNAP(SSA1, sum));
    t.Int(KQ7_SNAP(SSA1, VirtualBitmapFormat));
    t.Int(KQ7_SNAP(SSA1, variable_bit_pos));
    // The remaining ten rows start with version 7. An older snapshot gives them no value, so this
    // part of the SA-1's state cannot come from its block.
    t.Int(KQ7_SNAP(SSA1, Cycles), 7);
    t.Int(KQ7_SNAP(SSA1, PrevCycles), 7);
    t.Int(KQ7_SNAP(SSA1, TimerIRQLastState), 7);
    t.Int(KQ7_SNAP(SSA1, HTimerIRQPos), 7);
    t.Int(KQ7_SNAP(SSA1, VTimerIRQPos), 7);
    t.Int(KQ7_SNAP(SSA1, HCounter), 7);
    t.Int(KQ7_SNAP(SSA1, VCounter), 7);
    t.Int(KQ7_SNAP(SSA1, PrevHCounter), 7);
    t.Int(KQ7_SNAP(SSA1, MemSpeed), 7);
    t.Int(KQ7_SNAP(SSA1, MemSpeedx2), 7);
    return t.Done();
}();

// The SA-1's registers have the rows of the main CPU's.
inline constexpr const auto& SnapshotFields_SAR = SnapshotFields_REG;

inline constexpr auto SnapshotFields_SRT = []
{
    // Only the mode and the index are in this table; the time itself is not.
    SnapshotTable<2> t;
    t.Int(KQ7_SNAP(SSRTC, rtc_mode));
    t.Int(KQ7_SNAP(SSRTC, rtc_index));
    return t.Done();
}();

inline constexpr auto SnapshotFields_SHO = []
{
    SnapshotTable<4> t;
    t.Int(KQ7_SNAP(SSnapshotScreenshot, Width));
    t.Int(KQ7_SNAP(SSnapshotScreenshot, Height));
    t.Int(KQ7_SNAP(SSnapshotScreenshot, Interlaced));
    // The whole buffer is one row of fixed size, whatever the picture's dimensions. Width and
    // Height, decoded before it, tell how much of it is picture.
    t.Array(KQ7_SNAP_ARRAY(SSnapshotScreenshot, Data));
    return t.Done();
}();

inline constexpr auto SnapshotFields_MOV = []
{
    SnapshotTable<1> t;
    t.Int(KQ7_SNAP(SMovieLengthRecord, MovieInputDataSize));
    return t.Done();
}();
