/*
 * Saves the emulated machine to a gzip stream and restores it from one. After a short text header
 * come named blocks in a fixed order, each with its own length; one block table drives both the
 * writing and the reading. A load first reads the stream to its end, decodes the field blocks into
 * copies and runs the checks; RestoreMachine, the last step, then writes the live records. Fields
 * that have since left the records pass through the shared SnapshotScratch. The file-level calls
 * add the messages, the ROM image comparison and the timer for oops snapshots.
 */
#include "core/snapshot.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/apu/glue.h"
#include "core/bus.h"
#include "core/controls.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cpuio.h"
#include "core/dma.h"
#include "core/kq7assert.h"
#include "core/movie.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/snapshot_blocks.h"
#include "core/video/video.h"
#include "port/port.h"

// LoadHost and StoreHost copy the first bytes of a uint64_t and take them to be its low ones,
// which holds only in this byte order.
static_assert(std::endian::native == std::endian::little, "the host must be little-endian");

// Takes the values of fields that the file's version had and the current one dropped. It is
// cleared before each decoding pass, so a field the file lacks reads as zero and not as a leftover
// of an earlier load.
SSnapshotScratch SnapshotScratch;

namespace
{

// ---- Integers ----

uint64_t LoadHost(const uint8_t* p, int bytes)
{
    // The bytes not copied stay zero, so a shorter value is zero-extended. The memcpy also lets p
    // be unaligned.
    uint64_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

void StoreHost(uint8_t* p, uint64_t v, int bytes)
{
    // Only the low bytes are kept: 0x1234 stored in one byte leaves 0x34.
    std::memcpy(p, &v, static_cast<size_t>(bytes));
}

void PutBigEndian(uint8_t* out, uint64_t v, int bytes)
{
    // The highest byte goes first: 0x1234 in two bytes is shifted by 8, then by 0, and gives 12
    // 34.
    for (int i = 0; i < bytes; i++)
        out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

uint64_t GetBigEndian(const uint8_t* in, int bytes)
{
    // Undoes PutBigEndian: 12 34 gives 0x12, then 0x12 << 8 | 0x34, which is 0x1234.
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | in[i];
    return v;
}

uintptr_t LoadPointer(const uint8_t* p)
{
    // Records are known here only by byte offsets, so a pointer member is copied out as bytes and
    // not read through a cast.
    uintptr_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StorePointer(uint8_t* p, uintptr_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Bytes of one element of an array type, by type (1-6).
int ElementBytes(int32_t type)
{
    switch (type)
    {
    case FieldBytes:
    case FieldBytesAtPointer:
        return 1;
    case FieldWords:
    case FieldWordsAtPointer:
        return 2;
    default:
        return 4;
    }
}

int32_t EncodedBytes(const SnapshotField& f)
{
    // The size of an integer or a pointer offset is in bytes already, while that of an array
    // counts elements: 16 words take 32 bytes. A payload holds no field lengths, so this must
    // match what the encoder writes. A pointer offset therefore needs size 4, the width that is
    // always written for it.
    switch (f.type)
    {
    case FieldInt:
    case FieldPointerOffset:
        return f.size;
    default:
        return f.size * ElementBytes(f.type);
    }
}

// ---- The stream ----

bool WriteAll(gzFile stream, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0)
    {
        // gzwrite takes an unsigned length but returns an int, so pieces of at most 1 GiB keep
        // both in range.
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(length, 1u << 30));
        if (gzwrite(stream, p, chunk) != static_cast<int>(chunk)) return false;
        p += chunk;
        length -= chunk;
    }
    return true;
}

bool WriteBlockHeader(gzFile stream, const char* name, int32_t length)
{
    // The name is followed by a colon, six length characters and a colon. A short length is
    // written in decimal from the right, so 1234 in NAM gives "NAM:001234:". A longer one leaves
    // the dashes at 4 and 5 and puts four big-endian bytes at 6 to 9; ReadBlockHeader knows this
    // form by the dash.
    char header[kSnapshotBlockHeaderBytes];
    std::memcpy(header, name, 3);
    std::memcpy(header + 3, ":------:", 8);
    if (length <= kSnapshotShortLengthLimit)
        for (int i = 9, n = length; i >= 4; i--, n /= 10)
            header[i] = static_cast<char>('0' + n % 10);
    else
        PutBigEndian(reinterpret_cast<uint8_t*>(header) + 6, static_cast<uint32_t>(length), 4);
    return WriteAll(stream, header, kSnapshotBlockHeaderBytes);
}

// Reads a block header; the stored payload length, or -1 (the header given back) when the next block is
// another or none.
int32_t ReadBlockHeader(SnapshotInput& in, const char* name, int32_t expected)
{
    uint8_t header[kSnapshotBlockHeaderBytes];
    const size_t got = in.Read(header, sizeof header);
    // Stays 0 when the header is incomplete, has another name or has no digit after the colon, so
    // one test below covers these cases.
    int32_t stored = 0;
    if (got == sizeof header && std::memcmp(header, name, 3) == 0 && header[3] == ':')
    {
        if (header[4] == '-')
            stored = static_cast<int32_t>(GetBigEndian(header + 6, 4));
        else
            for (int i = 4; i < 10 && header[i] >= '0' && header[i] <= '9'; i++)
                stored = stored * 10 + (header[i] - '0');
    }
    // A stored length of zero counts as absent too, and a binary length with its top bit set has
    // become negative. Giving the header back lets the next expected name be tried on the same
    // bytes, which is how a missing optional block is passed over.
    if (stored <= 0)
    {
        std::printf("absent: %s(%d); next: '%.*s'\n", name, static_cast<int>(expected), static_cast<int>(got),
                    reinterpret_cast<const char*>(header));
        in.Unread(header, got);
        return -1;
    }
    return stored;
}

// The payload of a block whose header was read: up to length bytes into buffer (growing it as the data
// arrives), the rest dropped. False when the stream ends first.
bool ReadPayload(SnapshotInput& in, std::vector<uint8_t>& buffer, int32_t length, int32_t stored)
{
    // Growing by 1 MiB at a time means that a large length taken from the file claims memory only
    // as data really arrives.
    constexpr size_t kStep = 1u << 20;
    // If 100 bytes are expected and 40 stored, 40 are read and 60 zeros follow. If 140 are stored,
    // 100 are kept and 40 skipped.
    const size_t wanted = static_cast<size_t>(std::min(length, stored));
    size_t have = 0;
    while (have < wanted)
    {
        const size_t step = std::min(kStep, wanted - have);
        buffer.resize(have + step);
        if (in.Read(buffer.data() + have, step) != step) return false;
        have += step;
    }
    buffer.resize(static_cast<size_t>(length)); // a shorter block leaves the rest zero
    // The surplus must be consumed as well, or the next header would be looked for in the middle
    // of this payload.
    const size_t surplus = static_cast<size_t>(stored) - wanted;
    return in.Skip(surplus) == surplus;
}

// True when the file is one whole gzip stream: its data and its trailer complete, its checksum right. The
// gzip layer misses a trailer cut short when the data's end falls on the end of a read.
bool IsWholeGzipFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // The zeroed structure selects zlib's own allocators and starts with no input, so the first
    // pass of the loop reads the file.
    z_stream z{};
    // 15 is the largest window size, and adding 16 makes zlib accept only the gzip wrapping.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
    {
        std::fclose(file);
        return false;
    }
    uint8_t in[16384];
    uint8_t out[65536];
    int result = Z_OK;
    while (result == Z_OK)
    {
        if (z.avail_in == 0)
        {
            z.avail_in = static_cast<uInt>(std::fread(in, 1, sizeof in, file));
            z.next_in = in;
            // The file ended before the stream did. The result is still Z_OK here, so the function
            // returns false.
            if (z.avail_in == 0) break;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR && z.avail_in == 0) result = Z_OK; // wants more input
    }
    inflateEnd(&z);
    std::fclose(file);
    // zlib reports the end of the stream only after the checksum and length in the trailer have
    // matched.
    return result == Z_STREAM_END;
}

// ---- The oops timer ----

int64_t SteadySeconds()
{
    // The steady clock does not jump when the system time is changed. Its values are good for
    // differences, not as a time of day.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reached through a pointer so that Kq7SetOopsClock can put another time source in its place.
int64_t (*OopsClock)() = SteadySeconds;
// A negative stamp means that no time has been noted yet; the next check then only notes it and
// saves nothing.
int64_t OopsStamp = -1;
constexpr int64_t kOopsSeconds = 300;

// ---- Movie input ----

// The largest movie input a snapshot may carry (more than a day of the largest samples).
constexpr int32_t kMaxMovieInputBytes = 256 << 20;

// ---- Restoring ----

void ConvertOldSnapshot(const SnapshotLoad& load)
{
    // Runs after the blocks are restored, since it works from the loaded CPU.Flags and from what
    // the decoder left in SnapshotScratch.
    std::printf("Converting old snapshot version %d to %d\n...", load.Version(), kSnapshotVersion);
    // The line states are taken from bits 7 and 11 of the flags word: 0x0880 sets both, 0x0080
    // only the NMI line.
    CPU.NMILine = (CPU.Flags >> 7) & 1;
    CPU.IRQLine = (CPU.Flags >> 11) & 1;
    CPU.IRQTransition = 0;
    CPU.IRQLastState = 0;
    // Bit 1 is left out of the test: an active mask of 0x02 gives 0, while 0x12 gives 1.
    CPU.IRQExternal = (SnapshotScratch.CPU_IRQActive & ~0x02) ? 1 : 0;
    CPU.WhichEvent = Kq7ConvertOldSnapshotEvent(CPU.WhichEvent);
}

// The screen after a load: the screenshot when the file held one, else a cleared screen.
void RestoreScreen(const SnapshotLoad& load)
{
    uint16_t* screen = DrawContext.ScreenBuffer;
    if (!screen) return;
    const uint32_t rowPixels = DrawContext.RowPixels;
    const bool hiRes = Settings.HiResOutput != 0;
    if (load.Has("SHO"))
    {
        // The frame width, height and interlace state are passed by reference, so they take the
        // size of the restored picture.
        Kq7RestoreScreenshot(SnapshotScreenshot, screen, rowPixels, hiRes, VideoState.FrameWidth,
                             VideoState.FrameHeight, DrawContext.InterlaceFields);
        return;
    }
    // Whole buffer rows are cleared, including pixels to the right of the picture, for as many
    // rows as the output mode can use.
    const uint32_t rows = hiRes ? kScreenshotMaxHeight : 239;
    std::memset(screen, 0, static_cast<size_t>(rows) * rowPixels * sizeof(uint16_t));
}

// The order matters. The keep hooks see the machine as it was; the reset then gives a known state
// to what the file does not hold. After that come the payloads, the conversion of old versions,
// the state derived from the registers, and the post-load hooks. Nothing here reports failure, so
// the caller must have finished its checks.
void RestoreMachine(const SnapshotLoad& load)
{
    const uint32_t keptFlags = CPU.Flags;
    for (const SnapshotLoad::Entry& e : load.entries)
        if (e.block->keep) e.block->keep();

    Kq7SetSoundMute(1);
    Kq7ResetMachine();

    SnapshotScratch = SSnapshotScratch{};
    for (const SnapshotLoad::Entry& e : load.entries)
    {
        const SnapshotBlock& b = *e.block;
        if (b.fields)
        {
            void* target = b.record();
            // Must come before the decode, which reads pointers held in the record: as the base of
            // an offset and as the place of an array.
            if (b.prepare) b.prepare(target);
            // The payload is decoded again instead of copying the checked record over, because
            // this time the arrays behind pointers are written too.
            UnfreezeStructFromCopy(target, b.fields, b.rows, e.payload.data(), load.Version());
        }
        else if (b.restore)
            b.restore(e.payload.data());
        else
            std::memcpy(b.record(), e.payload.data(), static_cast<size_t>(b.length));
    }

    if (load.Version() < kSnapshotVersion) ConvertOldSnapshot(load);

    // Bits 0, 1, 2 and 9 that were set before the load stay set whatever the file says. Being an
    // OR, this cannot clear a bit that the file has set.
    CPU.Flags |= keptFlags & 0x207;

    // The bank registers are turned into address bits 16 to 23. PB 0x80 with PCw 0x1234 sets the
    // program counter to 0x801234, so the shifted bank has to be ready before that call.
    CPUInternals.ShiftedPB = static_cast<uint32_t>(Registers.PB) << 16;
    CPUInternals.ShiftedDB = static_cast<uint32_t>(Registers.DB) << 16;
    Kq7SetProgramCounter(CPUInternals.ShiftedPB | Registers.PCw);
    Kq7UnpackStatus();
    Kq7SelectOpTable();

    // The live channels are filled from the snapshot's own DMA record, and what was remembered
    // about the HDMA sources before the load is dropped for all eight.
    std::memcpy(dma, SnapshotDMA.dma, sizeof dma);
    for (uint32_t n = 0; n < 8; n++)
        Kq7ForgetHDMASource(n);
    // The machine resumes with no transfer in progress, so the marks are cleared and -1 says that
    // no channel is current.
    CPU.InDMA = CPU.InHDMA = CPU.InDMAorHDMA = CPU.InWRAMDMAorHDMA = CPU.HDMARanInDMA = 0;
    CPU.CurrentDMAChannel = -1;

    Kq7RebuildScreenColours();
    // Palette and sprite data worked out before the load no longer fit the restored state, so both
    // are marked for renewal and the coming frame is drawn.
    VideoState.PaletteDirty = VideoState.SpritesDirty = VideoState.DrawThisFrame = 1;

    // The restored shadow value is sent through the normal register write, so that the write's
    // effects take place and not just the stored byte.
    Kq7WriteCPUArea(Memory.RegisterShadow[0x420C], 0x420C);
    Kq7LoadControlsBlock(SnapshotControls);

    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        if (!b.postLoad) continue;
        // An entry without a block has nothing to look for in the file, so its written test
        // decides, and having no test means yes. For the others the hook runs only if their block
        // was loaded.
        const bool run = b.need == SnapshotNeed::NoBlock ? (!b.written || b.written()) : load.Has(b.name);
        if (run) b.postLoad(load);
    }

    if (load.hasMovieInput)
    {
        // The frame text shows the controller reads of the frame the snapshot was taken after.
        const uint8_t padRead = ControllerPorts.PadRead;
        // The other value is put in place just for this call; the restored PadRead goes back right
        // after it.
        ControllerPorts.PadRead = ControllerPorts.PadReadLast;
        Kq7UpdateMovieFrameText(-1);
        ControllerPorts.PadRead = padRead;
    }

    RestoreScreen(load);
    Kq7SetSoundMute(0);
}

} // namespace

uint8_t Kq7ConvertOldSnapshotEvent(uint8_t event)
{
    // Pairs of old numbers fall together: 2 and 3 become 2, 4 and 5 become 3, up to 10 and 11,
    // which become 6. The old 12 becomes 1, and other values pass unchanged.
    if (event >= 2 && event <= 11) return static_cast<uint8_t>(event / 2 + 1);
    if (event == 12) return 1;
    return event;
}

// ---- Field coding ----

int32_t SnapshotPayloadSize(const SnapshotField* table, int32_t rows, int version)
{
    // Rows outside the given version add nothing, so one table yields the right payload length for
    // an older file too.
    int32_t total = 0;
    for (int32_t i = 0; i < rows; i++)
        if (SnapshotFieldInVersion(table[i], version)) total += EncodedBytes(table[i]);
    return total;
}

void EncodeSnapshotFields(const void* record, const SnapshotField* table, int32_t rows, uint8_t* out)
{
    // The caller provides at least SnapshotPayloadSize bytes for the current version; out is
    // advanced without a bounds check.
    const uint8_t* base = static_cast<const uint8_t*>(record);
    for (int32_t i = 0; i < rows; i++)
    {
        const SnapshotField& f = table[i];
        if (!SnapshotFieldInVersion(f, kSnapshotVersion)) continue;
        const uint8_t* field = base + f.offset;
        switch (f.type)
        {
        case FieldInt:
            PutBigEndian(out, LoadHost(field, f.size), f.size);
            out += f.size;
            break;
        case FieldPointerOffset:
        {
            // The address itself would mean nothing in another run, so the distance from a second
            // pointer in the record is stored. A pointer 16 bytes past its base gives 16; a
            // negative distance wraps to 32 bits and is made signed again on reading.
            const uintptr_t difference = LoadPointer(field) - LoadPointer(base + f.base_offset);
            PutBigEndian(out, static_cast<uint32_t>(difference), 4);
            out += 4;
            break;
        }
        default:
        {
            const int width = ElementBytes(f.type);
            const uint8_t* array =
                f.type >= FieldBytesAtPointer ? reinterpret_cast<const uint8_t*>(LoadPointer(field)) : field;
            for (int32_t n = 0; n < f.size; n++)
            {
                // A null array pointer writes zeros, which keeps the following fields at the
                // positions the decoder expects.
                PutBigEndian(out, array ? LoadHost(array + n * width, width) : 0, width);
                out += width;
            }
            break;
        }
        }
    }
}

void UnfreezeStructFromCopy(void* record, const SnapshotField* table, int32_t rows, const uint8_t* buffer,
                            int version, bool followPointers)
{
    // Goes through the rows in the encoder's order, with buffer as the read position. Each row
    // that belongs to the file's version must use up its bytes, even when the value is not wanted.
    uint8_t* const live = static_cast<uint8_t*>(record);
    uint8_t* const scratch = reinterpret_cast<uint8_t*>(&SnapshotScratch);
    for (int32_t i = 0; i < rows; i++)
    {
        const SnapshotField& f = table[i];
        if (!SnapshotFieldInVersion(f, version)) continue;
        const int32_t bytes = EncodedBytes(f);
        // A negative offset marks a value with no place in the record, so its bytes are only
        // stepped over.
        if (f.offset < 0)
        {
            buffer += bytes;
            continue;
        }
        // The row is known to be in the file's version; if it has been removed by the current one,
        // its offset counts from the start of SnapshotScratch and not from the record.
        const bool dropped = f.removed_in <= kSnapshotVersion;
        if (dropped)
            KQ7_ASSERT(f.type == FieldInt &&
                       f.offset + f.size <= static_cast<int32_t>(sizeof SnapshotScratch));
        uint8_t* const base = dropped ? scratch : live;
        uint8_t* const field = base + f.offset;
        switch (f.type)
        {
        case FieldInt:
            KQ7_ASSERT(f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8);
            StoreHost(field, GetBigEndian(buffer, f.size), f.size);
            break;
        case FieldPointerOffset:
        {
            const int32_t difference = static_cast<int32_t>(GetBigEndian(buffer, 4));
            // The base pointer is read from the record being filled, so it must hold its proper
            // value before this row is reached.
            StorePointer(field, LoadPointer(base + f.base_offset) + static_cast<uintptr_t>(difference));
            break;
        }
        default:
        {
            const int width = ElementBytes(f.type);
            uint8_t* array = field;
            // A copy made for checking holds the same pointers as the live record. Writing through
            // them would change the running machine before the file is accepted, so without
            // followPointers these bytes are skipped.
            if (f.type >= FieldBytesAtPointer)
                array = followPointers ? reinterpret_cast<uint8_t*>(LoadPointer(field)) : nullptr;
            if (array)
                for (int32_t n = 0; n < f.size; n++)
                    StoreHost(array + n * width, GetBigEndian(buffer + n * width, width), width);
            break;
        }
        }
        buffer += bytes;
    }
}

// ---- Block framing ----

size_t SnapshotInput::Read(void* out, size_t n)
{
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    // Bytes given back by Unread are served before the stream is read further.
    while (done < n && backNext_ < backCount_)
        p[done++] = back_[backNext_++];
    while (done < n)
    {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
        const int got = gzread(stream_, p + done, chunk);
        // The end of the data and a read error both show up as a short count; FinishAndCheck asks
        // zlib for the error.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t SnapshotInput::Skip(size_t n)
{
    // Skipping goes through Read, so bytes given back are counted too. A result below n means that
    // the data ended.
    uint8_t sink[4096];
    size_t done = 0;
    while (done < n)
    {
        const size_t step = std::min(n - done, sizeof sink);
        const size_t got = Read(sink, step);
        done += got;
        if (got < step) break;
    }
    return done;
}

void SnapshotInput::Unread(const uint8_t* bytes, size_t n)
{
    // Bytes given back go before what is still pending.
    uint8_t pending[sizeof back_];
    // The pending bytes are moved aside first, because the returned ones are written to the start
    // of the same buffer and could overwrite them. Both together must fit in it.
    const size_t left = backCount_ - backNext_;
    KQ7_ASSERT(n + left <= sizeof back_);
    std::memcpy(pending, back_ + backNext_, left);
    std::memcpy(back_, bytes, n);
    std::memcpy(back_ + n, pending, left);
    backCount_ = n + left;
    backNext_ = 0;
}

bool SnapshotInput::FinishAndCheck()
{
    // zlib compares the checksum only on reaching the end of the data, so the rest is read and
    // thrown away. A nonzero gzdirect means that the input was not compressed at all.
    backNext_ = backCount_;
    uint8_t sink[16384];
    while (gzread(stream_, sink, sizeof sink) > 0)
    {
    }
    int error = Z_OK;
    gzerror(stream_, &error);
    return error == Z_OK && gzdirect(stream_) == 0;
}

bool FreezeRawBlock(gzFile stream, const char* name, const uint8_t* data, int32_t length)
{
    return WriteBlockHeader(stream, name, length) && WriteAll(stream, data, static_cast<size_t>(length));
}

bool FreezeStructBlock(gzFile stream, const char* name, const void* record, const SnapshotField* table,
                       int32_t rows)
{
    // A row said to begin after the version being written is a mistake in the table. It is
    // reported, and the save goes on.
    for (int32_t i = 0; i < rows; i++)
        if (table[i].debuted_in > kSnapshotVersion)
            std::fprintf(stderr, "%s[%p]: field has bad debuted_in value %d, > %d.\n", name,
                         static_cast<const void*>(table), table[i].debuted_in, kSnapshotVersion);
    std::vector<uint8_t> payload(static_cast<size_t>(SnapshotPayloadSize(table, rows, kSnapshotVersion)));
    EncodeSnapshotFields(record, table, rows, payload.data());
    return FreezeRawBlock(stream, name, payload.data(), static_cast<int32_t>(payload.size()));
}

// Returns 1 with exactly length bytes in buffer, or -1 with the buffer empty. The -1 has two
// meanings: the block is not next, and its header was given back, or its payload ended early,
// which is noted with MarkCut. Callers ask Cut() to tell them apart.
int UnfreezeRawBlockToCopy(SnapshotInput& in, const char* name, std::vector<uint8_t>& buffer, int32_t length)
{
    buffer.clear();
    const int32_t stored = ReadBlockHeader(in, name, length);
    if (stored < 0) return -1;
    if (!ReadPayload(in, buffer, length, stored))
    {
        in.MarkCut();
        buffer.clear();
        // clear() keeps the allocated memory; swapping with an empty vector releases it.
        std::vector<uint8_t>().swap(buffer);
        return -1;
    }
    return 1;
}

int UnfreezeRawBlock(SnapshotInput& in, const char* name, uint8_t* buffer, int32_t length)
{
    // The caller's buffer is zeroed first, so it holds zeros and no old data when the block is
    // absent or cut.
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::vector<uint8_t> copy;
    const int result = UnfreezeRawBlockToCopy(in, name, copy, length);
    if (result > 0) std::memcpy(buffer, copy.data(), static_cast<size_t>(length));
    return result;
}

int UnfreezeStructToCopy(SnapshotInput& in, const char* name, std::vector<uint8_t>& buffer,
                         const SnapshotField* table, int32_t rows, int version)
{
    return UnfreezeRawBlockToCopy(in, name, buffer, SnapshotPayloadSize(table, rows, version));
}

// Gives the decoded record if a copy was made, otherwise the raw payload, and null if the file
// lacked the block. The memory belongs to the load and must not be used after it.
const void* SnapshotLoad::Find(std::string_view name) const
{
    for (const Entry& e : entries)
        if (std::string_view(e.block->name) == name)
            return e.copy ? static_cast<const void*>(e.copy.get())
                          : static_cast<const void*>(e.payload.data());
    return nullptr;
}

// ---- The screenshot ----

void Kq7CaptureScreenshot(SSnapshotScreenshot& shot, const uint16_t* screen, uint32_t rowPixels,
                          uint32_t width, uint32_t height, uint8_t interlaced)
{
    // A frame above the limits loses its right and bottom parts; it is not scaled.
    width = std::min(width, kScreenshotMaxWidth);
    height = std::min(height, kScreenshotMaxHeight);
    shot.Width = static_cast<uint16_t>(width);
    shot.Height = static_cast<uint16_t>(height);
    shot.Interlaced = interlaced;
    // A smaller picture fills only the front of the array: 256 by 224 pixels take 172032 bytes.
    // Clearing keeps the rest from carrying an earlier picture into the file.
    std::memset(shot.Data, 0, sizeof shot.Data);
    uint8_t* out = shot.Data;
    for (uint32_t y = 0; y < height; y++)
    {
        const uint16_t* row = screen + static_cast<size_t>(y) * rowPixels;
        for (uint32_t x = 0; x < width; x++)
        {
            // Each pixel becomes three bytes of five bits, with no gap between rows: 0x7C1F gives
            // 31, 0, 31.
            const uint16_t pixel = row[x];
            *out++ = static_cast<uint8_t>((pixel >> 10) & 31);
            *out++ = static_cast<uint8_t>((pixel >> 5) & 31);
            *out++ = static_cast<uint8_t>(pixel & 31);
        }
    }
}

void Kq7RestoreScreenshot(const SSnapshotScreenshot& shot, uint16_t* screen, uint32_t rowPixels, bool hiRes,
                          uint32_t& width, uint32_t& height, uint8_t& interlaced)
{
    const uint32_t widthLimit = hiRes ? kScreenshotMaxWidth : 256;
    const uint32_t heightLimit = hiRes ? kScreenshotMaxHeight : 239;
    // The stored size comes from the file and is used to index Data, so it is limited before use.
    const uint32_t storedWidth = std::min<uint32_t>(shot.Width, kScreenshotMaxWidth);
    const uint32_t storedHeight = std::min<uint32_t>(shot.Height, kScreenshotMaxHeight);
    width = std::min(storedWidth, widthLimit);
    height = std::min(storedHeight, heightLimit);
    interlaced = hiRes ? shot.Interlaced : 0;

    // A picture too large for the current output is halved in that direction. A stored height of
    // 448 exceeds 239 and is drawn as 224 rows.
    const bool halveX = width < storedWidth;
    const bool halveY = height < storedHeight;
    // A halved picture is as tall as the rows drawn from it, so no stale row shows below it.
    if (halveY) height = storedHeight / 2;

    // Rows follow each other at the stored width, as they were captured. The mask keeps a channel
    // within five bits, so it cannot spill into its neighbour in the packed pixel.
    auto channel = [&](uint32_t x, uint32_t y, int c)
    { return static_cast<uint32_t>(shot.Data[(static_cast<size_t>(y) * storedWidth + x) * 3 + c] & 31); };
    for (uint32_t y = 0; y < height; y++)
    {
        // Of two stored rows only the first is used, whereas two columns are averaged: 31 and 10
        // give 20.
        const uint32_t sy = halveY ? 2 * y : y;
        uint16_t* row = screen + static_cast<size_t>(y) * rowPixels;
        for (uint32_t x = 0; x < width; x++)
        {
            uint32_t rgb[3];
            if (halveX)
            {
                if (2 * x + 1 >= storedWidth) break;
                for (int c = 0; c < 3; c++)
                    rgb[c] = (channel(2 * x, sy, c) + channel(2 * x + 1, sy, c)) >> 1;
            }
            else
                for (int c = 0; c < 3; c++)
                    rgb[c] = channel(x, sy, c);
            row[x] = static_cast<uint16_t>(rgb[0] << 10 | rgb[1] << 5 | rgb[2]);
        }
    }
    // Rows below the picture are blanked, so that nothing of the frame shown before the load
    // remains there.
    for (uint32_t y = height; y < heightLimit; y++)
        std::memset(screen + static_cast<size_t>(y) * rowPixels, 0, rowPixels * sizeof(uint16_t));
}

// ---- Snapshots ----

bool Kq7WriteSnapshotStream(gzFile stream)
{
    Kq7SetSoundMute(1);
    // The extra byte is for the terminator that snprintf adds; it is not written to the stream.
    char header[kSnapshotHeaderBytes + 1];
    std::snprintf(header, sizeof header, "%s:%04d\n", kSnapshotMagic, kSnapshotVersion);
    bool ok = WriteAll(stream, header, kSnapshotHeaderBytes);

    // The search stops one short of the array's end, so that the terminator stored with the name
    // still lies inside it.
    const size_t nameLength = strnlen(Memory.ROMPath, sizeof Memory.ROMPath - 1);
    ok = ok && FreezeRawBlock(stream, "NAM", reinterpret_cast<const uint8_t*>(Memory.ROMPath),
                              static_cast<int32_t>(nameLength + 1));
    uint8_t checksum[kSnapshotChecksumBytes];
    PutBigEndian(checksum, Memory.CRC32, kSnapshotChecksumBytes);
    ok = ok && FreezeRawBlock(stream, "CRC", checksum, kSnapshotChecksumBytes);

    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        if (!ok) break;
        // Entries without a block serve only the load hooks. A block whose written test says no is
        // left out.
        if (b.need == SnapshotNeed::NoBlock || (b.written && !b.written())) continue;
        if (b.preSave) b.preSave();
        if (b.fields)
        {
            void* record = b.record();
            if (b.prepare) b.prepare(record);
            ok = FreezeStructBlock(stream, b.name, record, b.fields, b.rows);
        }
        else if (b.fill)
        {
            std::vector<uint8_t> payload(static_cast<size_t>(b.length));
            // A fill that reports failure makes the whole save fail; the block is not quietly
            // dropped.
            ok = b.fill(payload.data()) && FreezeRawBlock(stream, b.name, payload.data(), b.length);
        }
        else
            ok = FreezeRawBlock(stream, b.name, static_cast<const uint8_t*>(b.record()), b.length);
    }

    std::vector<uint8_t> movieInput;
    if (ok && Kq7IsMovieActive() && Kq7FreezeMovieInput(movieInput) &&
        movieInput.size() <= static_cast<size_t>(kMaxMovieInputBytes))
    {
        // The length goes ahead in MOV so that the reader can test it before it takes in MID. Both
        // come after the table's blocks, where the reader looks for them.
        SnapshotMovieLength.MovieInputDataSize = static_cast<uint32_t>(movieInput.size());
        ok = FreezeStructBlock(stream, "MOV", &SnapshotMovieLength, SnapshotFields_MOV.data(),
                               SnapshotFields_MOV.size()) &&
             FreezeRawBlock(stream, "MID", movieInput.data(), static_cast<int32_t>(movieInput.size()));
    }

    // Reached after a failed write as well, so the sound does not stay muted.
    Kq7SetSoundMute(0);
    return ok;
}

int Kq7ReadSnapshotStream(gzFile stream)
{
    SnapshotInput in(stream);
    uint8_t header[kSnapshotHeaderBytes];
    // The magic takes 8 bytes and a colon follows, so the four version digits stand at 9 to 12.
    if (in.Read(header, sizeof header) != sizeof header || std::memcmp(header, kSnapshotMagic, 8) != 0)
        return SnapshotWrongFormat;
    int version = 0;
    for (int i = 9; i < 13 && header[i] >= '0' && header[i] <= '9'; i++)
        version = version * 10 + (header[i] - '0');
    // A newer file may hold fields that these tables do not know, so its payloads could not be
    // taken apart correctly.
    if (version > kSnapshotVersion) return SnapshotNewerVersion;
    // gzread passes uncompressed data through unchanged, so a plain file could get this far; it is
    // refused here.
    if (gzdirect(stream)) return SnapshotWrongFormat;

    std::vector<uint8_t> name;
    // The name block must be present, but its text plays no part in this function.
    if (UnfreezeRawBlockToCopy(in, "NAM", name, 1024) < 0) return SnapshotWrongFormat;
    // The image's checksum, in files that have it; the file-level load compares it (Kq7LoadSnapshotFile).
    std::vector<uint8_t> checksum;
    if (UnfreezeRawBlockToCopy(in, "CRC", checksum, kSnapshotChecksumBytes) < 0 && in.Cut())
        return SnapshotWrongFormat;

    SnapshotLoad load(version);
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        if (b.need == SnapshotNeed::NoBlock) continue;
        // A field block is measured by the file's version, so an older and shorter record still
        // lines up with its rows.
        const int32_t expected = b.fields ? SnapshotPayloadSize(b.fields, b.rows, version) : b.length;
        SnapshotLoad::Entry e{&b, {}, nullptr};
        if (UnfreezeRawBlockToCopy(in, b.name, e.payload, expected) < 0)
        {
            // A Fitted block may be missing only when its written test says that the present
            // machine has no use for it.
            const bool required = b.need == SnapshotNeed::Always ||
                                  (b.need == SnapshotNeed::Fitted && (!b.written || b.written()));
            // A block cut short, even an optional one, means the file was cut short.
            if (required || in.Cut()) return SnapshotWrongFormat;
            continue;
        }
        load.entries.push_back(std::move(e));
    }

    const bool movie = Kq7IsMovieActive();
    std::vector<uint8_t> movieLength;
    if (UnfreezeStructToCopy(in, "MOV", movieLength, SnapshotFields_MOV.data(), SnapshotFields_MOV.size(),
                             version) > 0)
    {
        SMovieLengthRecord length{};
        UnfreezeStructFromCopy(&length, SnapshotFields_MOV.data(), SnapshotFields_MOV.size(),
                               movieLength.data(), version);
        // Tested before the value is used as the length to read, and before it is cast to a signed
        // type.
        if (length.MovieInputDataSize < static_cast<uint32_t>(kMovieInputHeaderBytes) ||
            length.MovieInputDataSize > static_cast<uint32_t>(kMaxMovieInputBytes))
            return SnapshotWrongFormat;
        load.hasMovieInput = UnfreezeRawBlockToCopy(in, "MID", load.movieInput,
                                                    static_cast<int32_t>(length.MovieInputDataSize)) > 0;
    }
    if (in.Cut()) return SnapshotWrongFormat;
    // While a movie is active, a snapshot without its input cannot be placed in that movie.
    if (movie && !load.hasMovieInput) return SnapshotNotMovie;

    // Reading to the end now brings out a wrong checksum while the machine is still untouched.
    if (!in.FinishAndCheck()) return SnapshotWrongFormat;

    // Every block decoded into a copy of its record and checked before anything changes.
    SnapshotScratch = SSnapshotScratch{};
    for (SnapshotLoad::Entry& e : load.entries)
    {
        const SnapshotBlock& b = *e.block;
        if (!b.fields) continue;
        // The copy starts from the live record, so members that the table or the file's version
        // lacks hold their present values when the checks look at them.
        e.copy = std::make_unique<uint8_t[]>(b.recordSize);
        std::memcpy(e.copy.get(), b.record(), b.recordSize);
        if (b.prepare) b.prepare(e.copy.get());
        UnfreezeStructFromCopy(e.copy.get(), b.fields, b.rows, e.payload.data(), version, false);
    }
    // A separate loop, because a check may use Find to look at other blocks, and those have to be
    // decoded already.
    for (const SnapshotLoad::Entry& e : load.entries)
        if (e.block->check && !e.block->check(load)) return SnapshotWrongFormat;

    if (movie)
    {
        // The movie code has to accept the input before the machine is restored. Its refusal code
        // goes to the caller, which picks the message by it.
        const int result =
            Kq7UnfreezeMovieInput(load.movieInput.data(), static_cast<uint32_t>(load.movieInput.size()));
        if (result != 1) return result;
    }

    RestoreMachine(load);
    return SnapshotLoaded;
}

int Kq7SaveSnapshotFile(const std::string& path)
{
    gzFile stream = nullptr;
    if (!HJOpenSnapshotStream(path, 0, &stream)) return 0;
    const bool written = Kq7WriteSnapshotStream(stream);
    // Closing still writes out buffered data and can fail, so the save counts only if both steps
    // succeeded.
    const bool closed = HJCloseSnapshotStream(stream) == 1;
    if (!written || !closed) return 0; // the old file is kept
    // The argument 1 only restarts the waiting time. It also ends the circle when the timer itself
    // asked for this save, since its stamp is not yet renewed then.
    Kq7CheckOopsTimer(1);
    const std::string base = HJSafeBaseName(path);
    HJPrintMessage(3, 23, (Kq7IsMovieActive() ? "Movie snapshot " : "Saved ") + base);
    return 1;
}

bool Kq7ReadSnapshotImage(const std::string& path, SnapshotImage& image)
{
    image = SnapshotImage{};
    if (path.empty()) return false;
    gzFile stream = gzopen(path.c_str(), "rb");
    if (!stream) return false;
    // Reads through a stream of its own, so the position of one the caller has open is not moved.
    SnapshotInput in(stream);
    uint8_t header[kSnapshotHeaderBytes];
    bool ok = in.Read(header, sizeof header) == sizeof header &&
              std::memcmp(header, kSnapshotMagic, 8) == 0 && !gzdirect(stream);
    int version = 0;
    for (int i = 9; ok && i < 13 && header[i] >= '0' && header[i] <= '9'; i++)
        version = version * 10 + (header[i] - '0');
    std::vector<uint8_t> name, checksum;
    ok = ok && version <= kSnapshotVersion && UnfreezeRawBlockToCopy(in, "NAM", name, 1024) > 0;
    if (ok)
    {
        const char* text = reinterpret_cast<const char*>(name.data());
        // The search is bounded because a stored name may fill the block without a terminator.
        image.romPath.assign(text, strnlen(text, name.size()));
        // Files written before the block was added go on with CPU: looked at without the "absent" line.
        uint8_t next[4];
        const size_t got = in.Read(next, sizeof next);
        in.Unread(next, got);
        if (got == sizeof next && std::memcmp(next, "CRC:", 4) == 0 &&
            UnfreezeRawBlockToCopy(in, "CRC", checksum, kSnapshotChecksumBytes) > 0)
        {
            image.hasChecksum = true;
            image.checksum = static_cast<uint32_t>(GetBigEndian(checksum.data(), kSnapshotChecksumBytes));
        }
    }
    gzclose(stream);
    return ok;
}

std::string Kq7SnapshotOtherImageText(const std::string& path)
{
    return "Snapshot " + HJSafeBaseName(path) + " belongs to another ROM image and was not loaded";
}

int Kq7LoadSnapshotFile(const std::string& path)
{
    return Kq7LoadSnapshotFile(path, nullptr);
}

int Kq7LoadSnapshotFile(const std::string& path, int* resultOut)
{
    // The 0 remains if the file cannot be opened, as no result code exists then.
    if (resultOut) *resultOut = 0;
    const std::string extension = HJSplitPath(path).extension;
    // The extension is recognised with or without its dot.
    const bool oops =
        extension == "oops" || extension == "oop" || extension == ".oops" || extension == ".oop";
    // Comes before the file is opened, because the machine about to be replaced may be saved here.
    // Loading an oops file suppresses that, as the save could otherwise overwrite the very file
    // that was asked for.
    Kq7CheckOopsTimer(oops ? 1 : 0);

    const std::string base = HJSafeBaseName(path);
    gzFile stream = nullptr;
    if (!HJOpenSnapshotStream(path, 1, &stream))
    {
        HJPrintMessage(3, 23, "Snapshot " + base + " does not exist");
        return 0;
    }
    // A file written for another image is refused before anything of it is read into the machine.
    SnapshotImage image;
    // Only a file that carries a checksum can be refused for this; one without it goes on to the
    // normal load.
    const bool otherImage =
        Kq7ReadSnapshotImage(path, image) && image.hasChecksum && image.checksum != Memory.CRC32;
    const int result = otherImage              ? SnapshotOtherImage
                       : IsWholeGzipFile(path) ? Kq7ReadSnapshotStream(stream)
                                               : SnapshotWrongFormat;
    HJCloseSnapshotStream(stream);
    if (resultOut) *resultOut = result;

    switch (result)
    {
    case SnapshotLoaded:
        if (Kq7IsMovieActive())
            HJPrintMessage(3, 23, (Kq7IsMovieReadOnly() ? "Movie rewind " : "Movie re-record ") + base);
        else
            HJPrintMessage(3, 23, "Loaded " + base);
        return 1;
    case SnapshotWrongFormat:
        HJPrintMessage(4, 14, "File not in Kumrel snapshot format");
        break;
    case SnapshotNewerVersion:
        HJPrintMessage(4, 15, "Incompatable snapshot version");
        break;
    case SnapshotOtherMovie:
        HJPrintMessage(4, 27, "Snapshot not from this movie");
        break;
    case SnapshotNotMovie:
        HJPrintMessage(4, 28, "Not a movie snapshot");
        break;
    case SnapshotInconsistentMovie:
        HJPrintMessage(4, 29, "Snapshot inconsistent with movie");
        break;
    case SnapshotOtherImage:
        HJPrintMessage(4, 16, Kq7SnapshotOtherImageText(path));
        break;
    default:
        HJPrintMessage(4, 16, "ROM image \"" + base + "\" for snapshot not found");
        break;
    }
    return 0;
}

void Kq7CheckOopsTimer(int suppress)
{
    const int64_t now = OopsClock();
    // Saves only when more than the set time has passed since the last stamp: with a stamp of
    // 1000, a check at 1300 does nothing and one at 1301 saves.
    if (!Settings.NoOopsSnapshot && !suppress && OopsStamp >= 0 && now - OopsStamp > kOopsSeconds)
    {
        const std::string folder = HJDirectoryForFileType(HJFileTypeSnapshot);
        const std::string name = HJSplitPath(Memory.ROMPath).name;
        if (!folder.empty() && !name.empty())
        {
            HJPrintMessage(3, 23, "Auto-saving 'oops' snapshot");
            Kq7SaveSnapshotFile(folder + "/" + name + ".oops");
        }
    }
    // Every check renews the stamp, even a suppressed one, so the time runs from the latest load
    // or save.
    OopsStamp = now;
}

void Kq7SetOopsClock(int64_t (*now)())
{
    // Null brings back the steady clock.
    OopsClock = now ? now : SteadySeconds;
}

void Kq7ResetOopsTimer()
{
    // Makes the next check start the waiting time anew without saving.
    OopsStamp = -1;
}
