// The SPC7110: a data ROM behind three 1 MiB bank windows (D0-DF, E0-EF, F0-FF), a byte port into that ROM
// with pointer, offset and step, a decompressor started from a directory in the data ROM, a 16 x 16
// multiplier and 32 / 16 divider, and the port of the cartridge clock (4840-4842) that one variant carries.
// The data ROM is the image after its first MiB. Its snapshot block is "S71" (SPC7110Snapshot).
#pragma once

#include <cstdint>

#include "core/snapshot.h"

// The data ROM: image byte 0x100000 + x is data-ROM byte x.
constexpr uint32_t kSPC7110DataROMStart = 0x100000;

// The data ROM's size in bytes: the image after its first MiB, 0 when the image is no larger than that.
uint32_t Kq7SPC7110DataROMSize();

// One row of the decompressor's evolution table, which each context's index names.
struct SPC7110Evolution
{
    uint8_t probability; // compared with the coder's range
    uint8_t nextLPS;
    uint8_t nextMPS; // after an MPS that renormalised
    uint8_t toggle;  // an LPS flips the context's invert flag
};
inline constexpr SPC7110Evolution kSPC7110Evolution[53] = {
    {90, 1, 1, 1},   {37, 6, 2, 0},   {17, 8, 3, 0},   {8, 10, 4, 0},   {3, 12, 5, 0},   {1, 15, 5, 0},
    {90, 7, 7, 1},   {63, 19, 8, 0},  {44, 21, 9, 0},  {32, 22, 10, 0}, {23, 23, 11, 0}, {17, 25, 12, 0},
    {12, 26, 13, 0}, {9, 28, 14, 0},  {7, 29, 15, 0},  {5, 31, 16, 0},  {4, 32, 17, 0},  {3, 34, 18, 0},
    {2, 35, 5, 0},   {90, 20, 20, 1}, {72, 39, 21, 0}, {58, 40, 22, 0}, {46, 42, 23, 0}, {38, 44, 24, 0},
    {31, 45, 25, 0}, {25, 46, 26, 0}, {21, 25, 27, 0}, {17, 26, 28, 0}, {14, 26, 29, 0}, {11, 27, 30, 0},
    {9, 28, 31, 0},  {8, 29, 32, 0},  {7, 30, 33, 0},  {5, 31, 34, 0},  {4, 33, 35, 0},  {4, 33, 36, 0},
    {3, 34, 37, 0},  {2, 35, 38, 0},  {2, 36, 5, 0},   {88, 39, 40, 1}, {77, 47, 41, 0}, {67, 48, 42, 0},
    {59, 49, 43, 0}, {52, 50, 44, 0}, {46, 51, 45, 0}, {41, 44, 46, 0}, {37, 45, 24, 0}, {86, 47, 48, 1},
    {79, 47, 49, 0}, {71, 48, 50, 0}, {65, 49, 51, 0}, {60, 50, 52, 0}, {55, 51, 43, 0},
};

// Mode 2's next context after a decision in context x with symbol bit t (rows 0-14 are the ones reached).
inline constexpr uint8_t kSPC7110Successor[15][2] = {{1, 2},   {3, 8},   {13, 14}, {15, 16}, {17, 18},
                                                     {19, 20}, {21, 22}, {23, 24}, {25, 26}, {25, 26},
                                                     {25, 26}, {25, 26}, {25, 26}, {27, 28}, {29, 30}};

// The decompressor: an adaptive binary arithmetic decoder with 32 contexts in one of three modes (0: bytes,
// 1: 2-bit pixels as plane pairs, 2: 4-bit pixels as tiles of four planes), whose output collects in a
// 64-byte ring refilled 32 bytes at a time. Each mode's coder registers live outside this object (and outside
// snapshots): a mode keeps what its last decompression left.
class SPC7110Decomp
{
  public:
    struct Context
    {
        uint8_t index;  // row of the probability table
        uint8_t invert; // 0 or 1
    };
    static constexpr int32_t kIdleMode = 3;
    static constexpr int32_t kRingSize = 64;
    static constexpr int32_t kRefillBytes = 32;
    static constexpr int kContexts = 32;
    static constexpr uint8_t kProbabilityRows = 53;

    // Clears the contexts, sets the mode and the stream position, prepares the mode's coder and discards skip
    // decoded bytes. A mode other than 0, 1 or 2 leaves the decompressor idle (the skip then does nothing).
    void Start(uint32_t mode, uint32_t offset, uint32_t skip);
    // The next decompressed byte; 0 while idle (the ring is then left alone).
    uint8_t ReadByte()
    {
        if (decomp_buffer_length == 0 && !Refill())
            return 0;
        const uint8_t byte = decomp_buffer[decomp_buffer_rdoffset & (kRingSize - 1)];
        decomp_buffer_rdoffset = (decomp_buffer_rdoffset + 1) & (kRingSize - 1);
        decomp_buffer_length--;
        return byte;
    }
    // Idle, ring empty; the stream position, the contexts and the coders are kept.
    void Reset();
    // A row of eight 2-bit pixels (first pixel in bits 15-14) as its high plane byte (bits 15-8) and low plane
    // byte (bits 7-0), first pixel in bit 7 of each.
    static uint32_t SpreadRow2(uint32_t row);
    // A row of eight 4-bit pixels (first pixel in bits 31-28) as its planes 3, 2, 1, 0 in bytes 3, 2, 1, 0.
    static uint32_t SpreadRow4(uint32_t row);

    int32_t decomp_mode = kIdleMode;
    uint32_t decomp_offset = 0;
    uint8_t decomp_buffer[kRingSize]{};
    int32_t decomp_buffer_rdoffset = 0;
    int32_t decomp_buffer_wroffset = 0;
    int32_t decomp_buffer_length = 0;
    Context context[kContexts]{};

  private:
    // Refills an empty ring by the mode; false while idle.
    bool Refill();
    uint8_t NextDataByte();
    void DecodeMode0(bool init);
    void DecodeMode1(bool init);
    void DecodeMode2(bool init);
    void Store(uint8_t byte)
    {
        decomp_buffer[decomp_buffer_wroffset & (kRingSize - 1)] = byte;
        decomp_buffer_wroffset = (decomp_buffer_wroffset + 1) & (kRingSize - 1);
        decomp_buffer_length++;
    }
    template <class Coder> uint32_t Decide(Coder& coder, uint32_t c);
};

// The chip's registers, named by their addresses, and its decompressor.
struct SSPC7110
{
    // Decompression: directory base 4801-4803, entry 4804, skip count 4805-4806, 4807/4808 kept, byte counter
    // 4809/480A (lowered by every byte taken), 480B kept, status 480C (bit 7: ready).
    uint8_t r4801, r4802, r4803, r4804, r4805, r4806, r4807, r4808, r4809, r480a, r480b, r480c;
    SPC7110Decomp decomp;
    // Data port: pointer P (4811-4813), offset O (4814-4815), step S (4816-4817), mode 4818.
    uint8_t r4811, r4812, r4813, r4814, r4815, r4816, r4817, r4818;
    uint8_t r481x; // bits 0-2: 4811, 4812, 4813 written since reset
    bool r4814_latch, r4815_latch;
    // Arithmetic: dividend / multiplicand 4820-4823, multiplier 4824-4825, divisor 4826-4827, result
    // 4828-482B, remainder 482C-482D, sign 482E, status 482F; battery-RAM control 4830; bank pages 4831-4833;
    // 4834 kept.
    uint8_t r4820, r4821, r4822, r4823, r4824, r4825, r4826, r4827, r4828, r4829, r482a, r482b, r482c, r482d,
        r482e, r482f, r4830, r4831, r4832, r4833, r4834;
    // Image offsets of the windows in D0-DF, E0-EF, F0-FF.
    int32_t dx_offset, ex_offset, fx_offset;
    // The clock port.
    uint8_t r4840, r4841, r4842;
    int32_t rtc_state, rtc_mode, rtc_index;

    uint8_t ReadRegister(uint16_t address);
    void WriteRegister(uint16_t address, uint8_t byte);
    void Reset();

    // ---- The clock port (4840-4842), reached only with HasSPC7110Clock ----
    // The register file calls these three; the cartridge clocks define them (core/chips/rtc.cpp).
    uint8_t ReadClock(uint16_t address);
    void WriteClock(uint16_t address, uint8_t byte);
    // Brings the clock registers of RTCData up to offset seconds before now.
    void UpdateClock(int32_t offset);

  private:
    uint32_t Pointer() const { return r4811 | r4812 << 8 | uint32_t{r4813} << 16; }
    void SetPointer(uint32_t p);
    uint16_t Offset() const { return static_cast<uint16_t>(r4814 | r4815 << 8); }
    void SetOffset(uint32_t o);
    // O as a 32-bit addend: sign-extended when 4818 bit 3 is set.
    uint32_t OffsetAddend() const;
    uint8_t ReadDataPort();
    uint8_t ReadDataPortAtOffset();
    void AdjustPointer();
    void StartDecompression();
    void Multiply();
    void Divide();
    void SetWindow(int32_t& window, uint8_t page);
};

extern SSPC7110 SPC7110;

// The bus and register-area entry points (with HasSPC7110).
uint8_t Kq7SPC7110ReadDataROM(uint32_t address);
uint8_t Kq7SPC7110Read(uint16_t address);
void Kq7SPC7110Write(uint8_t byte, uint16_t address);
// A biased base B with B + (address & 0xFFFF) the byte at address, or 0 when the bank's 64 KiB would pass
// the end of the image area.
uintptr_t Kq7SPC7110GetFetchBase(uint32_t address);
void Kq7SPC7110Reset();
// Resets the chip and clears the clock record when an SPC7110 cartridge is set up.
void Kq7SPC7110Init();

// ---- Snapshot block "S71" ----
struct SSPC7110Snapshot
{
    uint8_t r4801, r4802, r4803, r4804, r4805, r4806, r4807, r4808, r4809, r480a, r480b, r480c;
    uint8_t r4811, r4812, r4813, r4814, r4815, r4816, r4817, r4818;
    uint8_t r481x, r4814_latch, r4815_latch;
    uint8_t r4820, r4821, r4822, r4823, r4824, r4825, r4826, r4827, r4828, r4829, r482a, r482b, r482c, r482d,
        r482e, r482f, r4830, r4831, r4832, r4833, r4834;
    int32_t dx_offset, ex_offset, fx_offset;
    uint8_t r4840, r4841, r4842;
    int32_t rtc_state, rtc_mode, rtc_index;
    int32_t decomp_mode;
    uint32_t decomp_offset;
    uint8_t decomp_buffer[SPC7110Decomp::kRingSize];
    int32_t decomp_buffer_rdoffset, decomp_buffer_wroffset, decomp_buffer_length;
    SPC7110Decomp::Context context[SPC7110Decomp::kContexts];
};
extern SSPC7110Snapshot SPC7110Snapshot;

// Fills SPC7110Snapshot from the chip.
void Kq7SPC7110PreSave();
// Copies SPC7110Snapshot back into the chip, then brings the clock up to date.
void Kq7SPC7110PostLoad();
// A record the chip can run from: ring positions 0-63, ring length 0-32, context rows 0-52 and invert flags
// 0-1, window offsets inside the data ROM (exactly its start without one), clock index 0-15.
bool Kq7SPC7110SnapshotValid(const SSPC7110Snapshot& record);

inline constexpr auto SnapshotFields_S71 = []
{
    SnapshotTable<123> t;
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4801));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4802));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4803));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4804));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4805));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4806));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4807));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4808));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4809));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r480a));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r480b));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r480c));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4811));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4812));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4813));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4814));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4815));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4816));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4817));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4818));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r481x));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4814_latch));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4815_latch));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4820));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4821));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4822));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4823));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4824));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4825));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4826));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4827));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4828));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4829));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r482a));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r482b));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r482c));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r482d));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r482e));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r482f));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4830));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4831));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4832));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4833));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4834));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, dx_offset));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, ex_offset));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, fx_offset));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4840));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4841));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, r4842));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, rtc_state));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, rtc_mode));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, rtc_index));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, decomp_mode));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, decomp_offset));
    t.Array(KQ7_SNAP_ARRAY(SSPC7110Snapshot, decomp_buffer));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, decomp_buffer_rdoffset));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, decomp_buffer_wroffset));
    t.Int(KQ7_SNAP(SSPC7110Snapshot, decomp_buffer_length));
    for (int i = 0; i < SPC7110Decomp::kContexts; i++)
    {
        t.Int(KQ7_SNAP_ITEM(SSPC7110Snapshot, context, i, index));
        t.Int(KQ7_SNAP_ITEM(SSPC7110Snapshot, context, i, invert));
    }
    return t.Done();
}();
