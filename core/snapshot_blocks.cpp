// The table of snapshot blocks in file order, and the checks of the machine's blocks.
#include "core/snapshot_blocks.h"

#include <cstring>

#include "core/apu/sound_state.h"
#include "core/cart/memmap.h"
#include "core/chips/bsx.h"
#include "core/chips/cx4.h"
#include "core/chips/dsp1.h"
#include "core/chips/dsp2.h"
#include "core/chips/dsp4.h"
#include "core/chips/obc1.h"
#include "core/chips/rtc.h"
#include "core/chips/sdd1.h"
#include "core/chips/seta.h"
#include "core/chips/spc7110.h"
#include "core/chips/superfx.h"
#include "core/chips/superfx_snapshot.h"
#include "core/settings.h"
#include "core/video/video.h"

// Lists the machine's save-state blocks in file order and supplies the hooks that prepare, check
// and restore them. A save walks the table, running preSave, prepare or fill before a block is
// encoded. A load decodes the blocks into copies, and the Check functions judge those copies,
// comparing blocks where one limits another, before the machine changes. The keep and postLoad
// hooks then carry state across the reset and rebuild what the records don't hold. DMA channels,
// controls, the screenshot and some chips go through staging records, so those must be filled
// before encoding. Row order fixes both the file layout and the order of the postLoad steps.
SSnapshotDMA SnapshotDMA;
// Staging record for CTL. PrepareControls refills it, so what it holds between saves doesn't
// matter.
ControlsSnapshot SnapshotControls;
// Kept as a global because of its size: Data alone takes 512 * 478 * 3 = 734208 bytes, too much
// for a stack frame.
SSnapshotScreenshot SnapshotScreenshot;
SMovieLengthRecord SnapshotMovieLength;

namespace
{

// Both ends are inclusive, and a range whose low exceeds its high accepts nothing. All three
// arguments must deduce to one type, so callers mixing enums or narrow integers name it, as in
// Within<int>.
template <class T> bool Within(T value, T low, T high)
{
    return value >= low && value <= high;
}

// Compares CPU with TIM although TIM comes later in the file; this works because checks start only
// after every block has been decoded. Both blocks are Always, so the pointers are used without a
// null test.
bool CheckCPU(const SnapshotLoad& load)
{
    const SCPU& c = *load.Get<SCPU>("CPU");
    const STimings& t = *load.Get<STimings>("TIM");
    // The copy still holds the event number as the file stored it. A version-6 number must be
    // converted before it is compared with the current event range, while a version-7 number is
    // used directly.
    const uint8_t event =
        load.Version() < kSnapshotVersion ? Kq7ConvertOldSnapshotEvent(c.WhichEvent) : c.WhichEvent;
    return Within<int>(event, EventHBlankStart, EventWRAMRefresh) && Within(c.V_Counter, 0, t.V_Max - 1) &&
           Within(c.Cycles, -kSnapshotMaxLineCycles, kSnapshotMaxLineCycles) &&
           Within(c.NextEvent, -kSnapshotMaxLineCycles, kSnapshotMaxLineCycles) &&
           (c.FastROMSpeed == OneCycle || c.FastROMSpeed == SlowOneCycle);
}

// Lower bounds of 1 keep line and frame lengths from being zero, and each current length is tied
// to its master value. CheckCPU relies on V_Max, so loosening the limits here widens what it
// accepts too.
bool CheckTIM(const SnapshotLoad& load)
{
    const STimings& t = *load.Get<STimings>("TIM");
    // V_Max may exceed its master by one line: a V_Max_Master of 262 allows 262 or 263, nothing
    // else. H_Max may be shorter than H_Max_Master but never longer.
    if (!Within(t.H_Max_Master, 1, kSnapshotMaxLineCycles) || !Within(t.H_Max, 1, t.H_Max_Master) ||
        !Within(t.V_Max_Master, 1, kSnapshotMaxLines) || !Within(t.V_Max, t.V_Max_Master, t.V_Max_Master + 1))
        return false;
    // These positions are held to the fixed limit kSnapshotMaxLineCycles, not to the file's H_Max,
    // so a position past the end of the current line still passes.
    for (int32_t position :
         {t.HBlankStart, t.HBlankEnd, t.HDMAInit, t.HDMAStart, t.NMITriggerPos, t.WRAMRefreshPos, t.RenderPos,
          t.IRQTriggerCycles, t.DMACPUSync, t.NMIDMADelay, t.IRQPendCount})
        if (!Within(position, 0, kSnapshotMaxLineCycles)) return false;
    return true;
}

// Rejects register values outside the ranges the PPU's registers can give, so that indexes, shifts
// and addresses taken from the record stay bounded. One bad field refuses the whole file.
bool CheckPPU(const SnapshotLoad& load)
{
    const SPPU& p = *load.Get<SPPU>("PPU");
    const auto& vma = p.VMA;
    if (vma.Shift > 7 || (vma.Increment != 1 && vma.Increment != 32 && vma.Increment != 128)) return false;
    // The masks check alignment and range at once. SCBase must be a multiple of 0x400 up to
    // 0x7C00: 0x0400 passes, while 0x0200 leaves a bit outside the mask and is refused. NameBase
    // must likewise be a multiple of 0x1000 up to 0x7000.
    for (const SPPUBG& bg : p.BG)
        if (bg.SCSize > 3 || (bg.SCBase & ~0x7C00) || (bg.NameBase & ~0x7000)) return false;
    // HPos is a signed 9-bit position, hence -256 to 255; Name is a 9-bit tile number.
    for (const SPPUOBJ& obj : p.OBJ)
        if (!Within<int>(obj.HPos, -256, 255) || obj.Name > 0x1FF || obj.Priority > 3 || obj.Palette > 7)
            return false;
    // OBJNameBase must have its low 14 bits clear, so 0x4000 passes and 0x2000 doesn't.
    // OBJNameSelect can be only 0, 0x2000, 0x4000 or 0x6000.
    if ((p.OBJNameBase & 0x3FFF) || (p.OBJNameSelect & ~0x6000) || p.OBJSizeSelect > 7) return false;
    // OAM addresses have 9 bits, and sprite numbers index 128 sprites.
    if (p.OAMAddr > 0x1FF || p.SavedOAMAddr > 0x1FF || p.FirstSprite > 127 || p.LastSprite > 127)
        return false;
    if (p.BGMode > 7 || p.Brightness > 15 || (p.ScreenHeight != 224 && p.ScreenHeight != 239)) return false;
    // Mode7Repeat takes 0, 2 or 3; 1 is refused although it lies inside the range. MosaicStart may
    // equal ScreenHeight, which is why the test is for greater than.
    if (p.Mosaic > 16 || p.MosaicStart > p.ScreenHeight || p.Mode7Repeat == 1 || p.Mode7Repeat > 3)
        return false;
    // Each colour component has 5 bits, as in an RGB555 pixel.
    if (p.FixedColourRed > 31 || p.FixedColourGreen > 31 || p.FixedColourBlue > 31) return false;
    for (int n = 0; n < kClipLayers; n++)
        if (p.ClipCounts[n] > 6 || p.ClipWindowOverlapLogic[n] > 3) return false;
    return true;
}

// The DMA block codes the channels through SnapshotDMA, filled from the channels first.
void PrepareDMA(void* record)
{
    std::memcpy(static_cast<SSnapshotDMA*>(record)->dma, dma, sizeof dma);
}

// TransferMode is a 3-bit field, so 0 to 7 pass; a single bad channel refuses the file.
bool CheckDMA(const SnapshotLoad& load)
{
    for (const SDMAChannel& c : load.Get<SSnapshotDMA>("DMA")->dma)
        if (c.TransferMode > 7) return false;
    return true;
}

// Fill hook of the SND row, which has no record to copy from. A zero result from the sound unit
// becomes false, which fails the save.
bool SaveSound(uint8_t* payload)
{
    return Kq7SaveAPUState(payload) != 0;
}

// Restore hook, the counterpart of SaveSound. It gets a payload that CheckSound has already
// accepted.
void LoadSound(const uint8_t* payload)
{
    Kq7LoadAPUState(payload, kAPUStateBlockSize);
}

// SND is a raw block, so Get returns its payload bytes, not a decoded record.
bool CheckSound(const SnapshotLoad& load)
{
    return Kq7CheckAPUState(load.Get<uint8_t>("SND"), kAPUStateBlockSize) != 0;
}

// The CTL block codes the controls through SnapshotControls, filled from the controls first.
void PrepareControls(void* record)
{
    Kq7SaveControlsBlock(static_cast<ControlsSnapshot*>(record));
}

bool CheckControls(const SnapshotLoad& load)
{
    return Kq7CheckControlsBlock(*load.Get<ControlsSnapshot>("CTL")) != 0;
}

// Runs as preSave, so the picture is taken before the table encodes the record. Without a screen
// buffer the capture is asked for a 0 by 0 picture, a size that CheckSHO accepts.
void CaptureScreen()
{
    if (DrawContext.ScreenBuffer)
        Kq7CaptureScreenshot(SnapshotScreenshot, DrawContext.ScreenBuffer, DrawContext.RowPixels,
                             VideoState.FrameWidth, VideoState.FrameHeight, DrawContext.InterlaceFields);
    else
        Kq7CaptureScreenshot(SnapshotScreenshot, nullptr, 0, 0, 0, 0);
}

// Both limits are inclusive and match the dimensions of Data; a larger size would make a reader of
// the pixels run past the array.
bool CheckSHO(const SnapshotLoad& load)
{
    const SSnapshotScreenshot& s = *load.Get<SSnapshotScreenshot>("SHO");
    return s.Width <= kScreenshotMaxWidth && s.Height <= kScreenshotMaxHeight;
}

// The SA-1: its flag bytes packed into P before the blocks are written; the block checked; after the
// restore, a version-6 file's timer fields filled in, bit 1 of Flags carried over the load and the derived
// state rebuilt once both blocks are back.
uint32_t KeptSA1Flags;

// Hooked to the SA1 row, which stands before SAR, so the packing is done before either block is
// encoded.
void PackSA1Flags()
{
    Kq7SA1PackStatus();
}

bool CheckSA1(const SnapshotLoad& load)
{
    return Kq7SA1SnapshotValid(*load.Get<SSA1>("SA1"));
}

// Must run before the reset and restore, which replace SA1.Flags. The whole word is kept, but
// RestoreSA1 uses only bit 1.
void KeepSA1Flags()
{
    KeptSA1Flags = SA1.Flags;
}

// Hooked to the SA1 row so that, postLoad steps running in table order, it finishes before
// RestoreSA1 on the SAR row derives state from the converted fields.
void ConvertSA1(const SnapshotLoad& load)
{
    if (load.Version() < kSnapshotVersion)
        Kq7SA1ConvertVersion6();
}

void RestoreSA1(const SnapshotLoad& load)
{
    // SAR can be present without SA1 when the chip isn't fitted, since a Fitted block is required
    // only while its condition holds. KeepSA1Flags hasn't run for such a load, so KeptSA1Flags
    // would be stale.
    if (!load.Has("SA1"))
        return;
    // The OR can set the bit but not clear it: kept 0x02 with a file value of 0x00 gives 0x02, and
    // kept 0x00 leaves the file's bit as it is.
    SA1.Flags |= KeptSA1Flags & 0x02;
    Kq7SA1PostLoad();
}

// The OBC1: a record whose window would reach outside the RAM is refused.
bool CheckOBC1(const SnapshotLoad& load)
{
    const SOBC1* record = load.Get<SOBC1>("OBC");
    return !record || Kq7OBC1Valid(*record);
}

// Moving a row changes the file format and the postLoad order, on which the SA1 and SAR pair
// depends. Rows without a written condition are always saved. Raw areas use small functions that
// look up the address when called, while SnapshotObject needs an object whose address is known at
// compile time. A chip with several blocks repeats its condition on each row, as OBC and OBM do;
// CLK serves two chips and so tests both settings.
const SnapshotBlock kBlocks[] = {
    {.name = "CPU",
     .need = SnapshotNeed::Always,
     .fields = SnapshotFields_CPU.data(),
     .rows = SnapshotFields_CPU.size(),
     .record = SnapshotObject<&CPU>,
     .recordSize = sizeof CPU,
     .check = CheckCPU},
    {.name = "REG",
     .need = SnapshotNeed::Always,
     .fields = SnapshotFields_REG.data(),
     .rows = SnapshotFields_REG.size(),
     .record = SnapshotObject<&Registers>,
     .recordSize = sizeof Registers},
    {.name = "PPU",
     .need = SnapshotNeed::Always,
     .fields = SnapshotFields_PPU.data(),
     .rows = SnapshotFields_PPU.size(),
     .record = SnapshotObject<&PPU>,
     .recordSize = sizeof PPU,
     .check = CheckPPU},
    {.name = "DMA",
     .need = SnapshotNeed::Always,
     .fields = SnapshotFields_DMA.data(),
     .rows = SnapshotFields_DMA.size(),
     .record = SnapshotObject<&SnapshotDMA>,
     .recordSize = sizeof SnapshotDMA,
     .prepare = PrepareDMA,
     .check = CheckDMA},
    {.name = "VRA",
     .need = SnapshotNeed::Always,
     .length = CMemory::kVideoRAMSize,
     .record = []() -> void* { return Memory.VideoRAM; }},
    {.name = "RAM",
     .need = SnapshotNeed::Always,
     .length = CMemory::kWorkRAMSize,
     .record = []() -> void* { return Memory.WorkRAM; }},
    {.name = "SRA",
     .need = SnapshotNeed::Always,
     .length = CMemory::kBatteryRAMSize,
     .record = []() -> void* { return Memory.BatteryRAM; }},
    {.name = "FIL",
     .need = SnapshotNeed::Always,
     .length = CMemory::kRegisterShadowSize,
     .record = []() -> void* { return Memory.RegisterShadow; }},
    {.name = "SND",
     .need = SnapshotNeed::Always,
     .length = static_cast<int32_t>(kAPUStateBlockSize),
     .fill = SaveSound,
     .restore = LoadSound,
     .check = CheckSound},
    {.name = "CTL",
     .need = SnapshotNeed::Always,
     .fields = SnapshotFields_CTL.data(),
     .rows = SnapshotFields_CTL.size(),
     .record = SnapshotObject<&SnapshotControls>,
     .recordSize = sizeof SnapshotControls,
     .prepare = PrepareControls,
     .check = CheckControls},
    {.name = "TIM",
     .need = SnapshotNeed::Always,
     .fields = SnapshotFields_TIM.data(),
     .rows = SnapshotFields_TIM.size(),
     .record = SnapshotObject<&Timings>,
     .recordSize = sizeof Timings,
     .check = CheckTIM},
    {.name = "SFX",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasSuperFX != 0; },
     .fields = SnapshotFields_SFX.data(),
     .rows = static_cast<int32_t>(SnapshotFields_SFX.size()),
     .record = SnapshotObject<&GSU>,
     .recordSize = sizeof GSU,
     .prepare = Kq7SuperFXSnapshotPrepare,
     .check = Kq7SuperFXSnapshotCheck,
     .postLoad = Kq7SuperFXSnapshotPostLoad},
    {.name = "SA1",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasSA1 != 0; },
     .fields = SnapshotFields_SA1.data(),
     .rows = SnapshotFields_SA1.size(),
     .record = SnapshotObject<&SA1>,
     .recordSize = sizeof SA1,
     .check = CheckSA1,
     .preSave = PackSA1Flags,
     .keep = KeepSA1Flags,
     .postLoad = ConvertSA1},
    {.name = "SAR",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasSA1 != 0; },
     .fields = SnapshotFields_SAR.data(),
     .rows = SnapshotFields_SAR.size(),
     .record = SnapshotObject<&SA1Registers>,
     .recordSize = sizeof SA1Registers,
     .postLoad = RestoreSA1},
    // The S-DD1 has no block: its pages come back from the restored registers.
    {.name = "SDD",
     .need = SnapshotNeed::NoBlock,
     .written = [] { return Settings.HasSDD1 != 0; },
     .postLoad = [](const SnapshotLoad&) { Kq7SDD1PostLoad(); }},
    // The chips' blocks: DP1, DP2, DP4, CX4, ST0, OBC, OBM, S71, SRT, CLK, BSX.
    {.name = "DP1",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.DSPChipType == 1; },
     .fields = SnapshotFields_DP1.data(),
     .rows = SnapshotFields_DP1.size(),
     .record = SnapshotObject<&DSP1>,
     .recordSize = sizeof DSP1,
     .check = [](const SnapshotLoad& load) { return Kq7DSP1SnapshotValid(*load.Get<SDSP1>("DP1")); }},
    {.name = "DP2",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.DSPChipType == 2; },
     .fields = SnapshotFields_DP2.data(),
     .rows = SnapshotFields_DP2.size(),
     .record = SnapshotObject<&DSP2>,
     .recordSize = sizeof DSP2,
     .check = [](const SnapshotLoad& load) { return Kq7DSP2SnapshotValid(*load.Get<SDSP2>("DP2")); }},
    {.name = "DP4",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.DSPChipType == 4; },
     .fields = SnapshotFields_DP4.data(),
     .rows = SnapshotFields_DP4.size(),
     .record = SnapshotObject<&DSP4>,
     .recordSize = sizeof DSP4,
     .check = [](const SnapshotLoad& load) { return Kq7DSP4SnapshotValid(*load.Get<SDSP4>("DP4")); }},
    {.name = "CX4",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasC4 != 0; },
     .length = kC4RAMSize,
     .record = []() -> void* { return Memory.C4RAM; }},
    {.name = "ST0",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.SetaChip == 1; },
     .fields = SnapshotFields_ST0.data(),
     .rows = SnapshotFields_ST0.size(),
     .record = SnapshotObject<&ST010>,
     .recordSize = sizeof ST010},
    {.name = "OBC",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasOBC1 != 0; },
     .fields = SnapshotFields_OBC.data(),
     .rows = SnapshotFields_OBC.size(),
     .record = SnapshotObject<&OBC1>,
     .recordSize = sizeof OBC1,
     .check = CheckOBC1},
    {.name = "OBM",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasOBC1 != 0; },
     .length = kOBC1RAMSize,
     .record = []() -> void* { return Memory.OBC1RAM; }},
    {.name = "S71",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasSPC7110 != 0; },
     .fields = SnapshotFields_S71.data(),
     .rows = SnapshotFields_S71.size(),
     .record = SnapshotObject<&SPC7110Snapshot>,
     .recordSize = sizeof SPC7110Snapshot,
     .check = [](const SnapshotLoad& load)
     { return Kq7SPC7110SnapshotValid(*load.Get<SSPC7110Snapshot>("S71")); },
     .preSave = Kq7SPC7110PreSave,
     .postLoad = [](const SnapshotLoad&) { Kq7SPC7110PostLoad(); }},
    {.name = "SRT",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasSRTC != 0; },
     .fields = SnapshotFields_SRT.data(),
     .rows = SnapshotFields_SRT.size(),
     .record = SnapshotObject<&SRTCSnapshot>,
     .recordSize = sizeof SRTCSnapshot,
     .preSave = Kq7SRTCPreSave,
     .postLoad = [](const SnapshotLoad&) { Kq7SRTCPostLoad(); }},
    {.name = "CLK",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasSRTC || Settings.HasSPC7110Clock; },
     .length = kRTCDataSize,
     .record = []() -> void* { return RTCData; }},
    {.name = "BSX",
     .need = SnapshotNeed::Fitted,
     .written = [] { return Settings.HasBSX != 0; },
     .fields = SnapshotFields_BSX.data(),
     .rows = SnapshotFields_BSX.size(),
     .record = SnapshotObject<&BSX>,
     .recordSize = sizeof BSX,
     .check = [](const SnapshotLoad& load) { return Kq7BSXSnapshotValid(*load.Get<SBSX>("BSX")); },
     .postLoad = [](const SnapshotLoad&) { Kq7BSXPostLoad(); }},
    {.name = "SHO",
     .need = SnapshotNeed::Optional,
     .written = [] { return Settings.SnapshotScreenshots != 0; },
     .fields = SnapshotFields_SHO.data(),
     .rows = SnapshotFields_SHO.size(),
     .record = SnapshotObject<&SnapshotScreenshot>,
     .recordSize = sizeof SnapshotScreenshot,
     .check = CheckSHO,
     .preSave = CaptureScreen},
};

} // namespace

// The span views a static array, so it stays valid for the whole run and callers may keep pointers
// to its rows, as SnapshotLoad::Entry does.
std::span<const SnapshotBlock> Kq7SnapshotBlocks()
{
    return kBlocks;
}
