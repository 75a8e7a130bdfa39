/*
 * Records the controllers' input into a movie file and replays it. The file holds a header,
 * metadata, a ROM block, a gzip stream with the machine's starting state, padding and then samples
 * of one fixed size. MovieState carries the running movie: Input is the whole input in memory,
 * Cursor the byte place of the next sample, CurrentSample the index of the latest one. Both start
 * functions end the former movie through Kq7SetMovieMode, load or save the starting state and
 * switch the mode last; Kq7AdvanceMovie then takes the steps. Snapshots carry the input along, so
 * recording can go on from an earlier point.
 */
#include "core/movie.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "core/atomic_file.h"
#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/port.h"

SMovieState MovieState;

namespace
{

constexpr int kMessageInfo = 3;
constexpr int kMessageFailure = 4;
constexpr int kCodeMovie = 26;

// Bytes a port's pointer device adds to a sample, by Kq7QueryController type.
constexpr uint32_t kMouseBytes = 5;
constexpr uint32_t kScopeBytes = 6;
constexpr uint32_t kJustifierBytes = 11;
// Sizes the zero block in Kq7ClearDeviceStates, so it must stay the largest of the three.
constexpr uint32_t kLargestPointerBytes = kJustifierBytes;

constexpr size_t kBufferStep = 4096;
constexpr size_t kMaxFilename = 1024;

uint32_t (*MovieClock)() = nullptr;
bool FileWritable = false; // the file was opened for writing

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void Message(const char* text) { HJPrintMessage(kMessageInfo, kCodeMovie, text); }

// Decides whether the steps within a frame count as samples. It looks at the movie's own port
// types, not at what is attached at the moment.
bool HasPointerPort()
{
    const SMovieState& m = MovieState;
    for (uint8_t type : m.PortType)
        if (type == kAttachMouse || type == kAttachSuperScope || type == kAttachJustifier)
            return true;
    return false;
}

// Bytes of the whole input: MaxSample + 1 samples.
uint64_t InputBytes(uint32_t sampleSize, uint32_t maxSample)
{
    // Widened before the addition: with MaxSample 0xFFFFFFFF a 32-bit + 1 would wrap to 0. For
    // 2-byte samples and MaxSample 10 the result is 22, since sample 0 counts too.
    return static_cast<uint64_t>(sampleSize) * (static_cast<uint64_t>(maxSample) + 1);
}

bool WriteAt(FILE* file, uint64_t offset, const void* data, size_t n)
{
    // The seek does more than set the place: on a stream open for both reading and writing, C
    // demands a positioning call or a flush when changing from one to the other.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return n == 0 || std::fwrite(data, 1, n, file) == n;
}

bool ReadAt(FILE* file, uint64_t offset, void* data, size_t n)
{
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return n == 0 || std::fread(data, 1, n, file) == n;
}

// ---- The header ----

struct MovieHeader
{
    uint32_t Version;
    uint32_t MovieID;
    uint32_t RerecordCount;
    uint32_t MaxFrame;
    uint8_t PadMask;
    uint8_t Options;
    uint8_t SyncFlags;
    uint32_t SnapshotOffset;
    uint32_t InputOffset;
    uint32_t MaxSample;
    uint8_t PortType[2];
    int8_t PortIDs[2][4];
};

// Kq7ReadMovieHeader reads this same layout back, so the two must change together. The version
// written is kMovieVersion rather than m.Version, also when a played file with another accepted
// version goes on as a recording.
void EncodeHeader(uint8_t out[kMovieHeaderBytes])
{
    const SMovieState& m = MovieState;
    std::memset(out, 0, kMovieHeaderBytes);
    std::memcpy(out, kMovieMagic, 4);
    Put32(out + 4, kMovieVersion);
    Put32(out + 8, m.MovieID);
    Put32(out + 12, m.RerecordCount);
    Put32(out + 16, m.MaxFrame);
    out[20] = m.PadMask;
    out[21] = m.Options;
    out[22] = 0;
    out[23] = m.SyncFlags;
    Put32(out + 24, m.SnapshotOffset);
    Put32(out + 28, m.InputOffset);
    Put32(out + 32, m.MaxSample);
    out[36] = m.PortType[0];
    out[37] = m.PortType[1];
    std::memcpy(out + 38, m.PortIDs, 8);
}

// The header of an open movie file, checked against the file's size: 1, -1 or -2.
int Kq7ReadMovieHeader(FILE* file, MovieHeader& h)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return MovieWrongFormat;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

    // Fills h field by field, so h is complete only when the result is MovieOK; after an error it
    // may hold a part of the file's values.
    uint8_t in[kMovieHeaderBytes];
    if (!ReadAt(file, 0, in, sizeof in) || std::memcmp(in, kMovieMagic, 4) != 0)
        return MovieWrongFormat;
    h.Version = Get32(in + 4);
    if (h.Version != 4 && h.Version != 5)
        return MovieWrongVersion;
    h.MovieID = Get32(in + 8);
    h.RerecordCount = Get32(in + 12);
    h.MaxFrame = Get32(in + 16);
    h.PadMask = in[20];
    h.Options = in[21];
    h.SyncFlags = in[23];
    h.SnapshotOffset = Get32(in + 24);
    h.InputOffset = Get32(in + 28);
    // A file may give fewer samples than frames; it is then taken to hold at least one sample a
    // frame. With MaxFrame 100 and a stored 0, MaxSample becomes 100, and the size check below
    // demands 101 samples.
    h.MaxSample = std::max(Get32(in + 32), h.MaxFrame);
    h.PortType[0] = in[36];
    h.PortType[1] = in[37];
    std::memcpy(h.PortIDs, in + 38, 8);

    // Every size is the file's word: it must fit the file, computed without overflow.
    if (h.PortType[0] > kAttachMultitap || h.PortType[1] > kAttachMultitap)
        return MovieWrongFormat;
    // A size of 0 (no pads, no pointer device) is refused: each sample would be an empty range,
    // which the all_of test in Kq7PlayMovieSample takes for a reset mark.
    const uint32_t sampleSize = Kq7MovieSampleSize(h.PadMask, h.PortType);
    if (sampleSize == 0)
        return MovieWrongFormat;
    // The first test leaves room for the ROM block, so that Kq7ReadMovieROMInfo can subtract its
    // size without wrapping. The last one keeps fileSize - h.InputOffset below from wrapping.
    if (h.SnapshotOffset < kMovieHeaderBytes + kMovieROMBlockBytes || h.InputOffset <= h.SnapshotOffset ||
        h.InputOffset > fileSize)
        return MovieWrongFormat;
    if (InputBytes(sampleSize, h.MaxSample) > fileSize - h.InputOffset)
        return MovieWrongFormat;
    return MovieOK;
}

// The ROM block just before the embedded stream.
bool Kq7ReadMovieROMInfo(FILE* file, uint32_t snapshotOffset, uint32_t& crc, char name[24])
{
    uint8_t block[kMovieROMBlockBytes];
    if (!ReadAt(file, snapshotOffset - kMovieROMBlockBytes, block, sizeof block))
        return false;
    // The CRC lies at bytes 3 to 6 and the title at 7 to 29, as Kq7StartMovieRecording puts them.
    // The title may fill all 23 bytes, hence the terminator added after it.
    crc = Get32(block + 3);
    std::memcpy(name, block + 7, 23);
    name[23] = '\0';
    return true;
}

// ---- The input buffer ----

void Kq7GrowMovieBuffer(size_t n)
{
    // Grows in whole steps and does not shrink; new bytes are 0. The rounding leaves at least one
    // byte spare: 100 gives 4096, and 4096 gives 8192. Growing can move the data, so pointers into
    // Input must be taken afterwards.
    std::vector<uint8_t>& input = MovieState.Input;
    if (input.size() < n)
        input.resize((n + kBufferStep) / kBufferStep * kBufferStep);
}

// Writes sample n of the buffer at its place in the file.
bool WriteSample(uint32_t n)
{
    const SMovieState& m = MovieState;
    // Samples lie back to back, so sample 3 of 9 bytes starts 27 bytes after InputOffset. With no
    // file open, or a sample beyond the buffer, nothing is written.
    const uint64_t at = static_cast<uint64_t>(m.SampleSize) * n;
    if (!m.File || at + m.SampleSize > m.Input.size())
        return false;
    return WriteAt(m.File, m.InputOffset + at, m.Input.data() + at, m.SampleSize);
}

// The header at offset 0 and every sample at InputOffset.
bool Kq7FlushMovie()
{
    SMovieState& m = MovieState;
    if (!m.File)
        return false;
    uint8_t header[kMovieHeaderBytes];
    EncodeHeader(header);
    // The header goes out with the samples, since its MaxFrame and MaxSample tell a later playback
    // how much input to expect. The buffer must hold MaxSample + 1 samples, else nothing is
    // written at all.
    const uint64_t bytes = InputBytes(m.SampleSize, m.MaxSample);
    if (bytes > m.Input.size())
        return false;
    return WriteAt(m.File, 0, header, sizeof header) &&
           WriteAt(m.File, m.InputOffset, m.Input.data(), static_cast<size_t>(bytes)) && std::fflush(m.File) == 0;
}

// ---- The controller set-up ----

void Kq7SaveControllerSetup()
{
    // Keeps what RestoreControllerSetup puts back when the movie ends. It must run while no movie
    // is active, else it would save the movie's own controllers over the player's.
    SMovieState& m = MovieState;
    for (int port = 0; port < 2; port++)
    {
        const ControllerQuery q = Kq7QueryController(port);
        m.Saved.Type[port] = q.Type;
        std::copy(q.Ids, q.Ids + 4, m.Saved.Ids[port]);
    }
    m.Saved.MouseMaster = Settings.MouseMaster;
    m.Saved.SuperScopeMaster = Settings.SuperScopeMaster;
    m.Saved.JustifierMaster = Settings.JustifierMaster;
    m.Saved.MultiPlayer5Master = Settings.MultiPlayer5Master;
}

void RestoreControllerSetup()
{
    const SMovieState& m = MovieState;
    Settings.MouseMaster = m.Saved.MouseMaster;
    Settings.SuperScopeMaster = m.Saved.SuperScopeMaster;
    Settings.JustifierMaster = m.Saved.JustifierMaster;
    Settings.MultiPlayer5Master = m.Saved.MultiPlayer5Master;
    for (int port = 0; port < 2; port++)
    {
        const int* ids = m.Saved.Ids[port];
        Kq7AttachController(port, m.Saved.Type[port], ids[0], ids[1], ids[2], ids[3]);
    }
}

// The current devices of both ports, as a recording keeps them.
void Kq7StoreMoviePorts(uint8_t type[2], int8_t ids[2][4])
{
    for (int port = 0; port < 2; port++)
    {
        const ControllerQuery q = Kq7QueryController(port);
        type[port] = static_cast<uint8_t>(q.Type);
        for (int i = 0; i < 4; i++)
            ids[port][i] = static_cast<int8_t>(q.Ids[i]);
    }
}

void Kq7ClearDeviceStates()
{
    // Used for movies that start from a reset, by recording and playback alike, so that both begin
    // with the same input. Both ports get all three pointer states, whatever is attached.
    for (int pad = 0; pad < 8; pad++)
        Kq7SetJoypadState(pad, 0);
    const uint8_t mouse[kMouseBytes] = {0, 0, 0, 0, 1};
    const uint8_t zeros[kLargestPointerBytes] = {};
    for (int port = 0; port < 2; port++)
    {
        Kq7SetMouseState(port, mouse, 1);
        Kq7SetScopeState(port, zeros);
        Kq7SetJustifierState(port, zeros);
    }
}

// ---- Samples ----

void Kq7RecordMovieSample()
{
    SMovieState& m = MovieState;
    // Grown before p is taken, since growing may move the buffer. The sample is written at Cursor,
    // over an older one if a snapshot load has moved Cursor back.
    Kq7GrowMovieBuffer(m.Cursor + m.SampleSize);
    uint8_t* p = m.Input.data() + m.Cursor;
    for (int pad = 0; pad < 8; pad++)
    {
        // Pads in the mask are stored in ascending order, two bytes each. The others are not
        // stored and so are forced to 0, as Kq7PlayMovieSample does, else the recorded run could
        // react to input that the replay lacks.
        if (m.PadMask & (1u << pad))
        {
            Put16(p, Kq7GetJoypadState(pad));
            p += 2;
        }
        else
            Kq7SetJoypadState(pad, 0);
    }
    for (int port = 0; port < 2; port++)
    {
        switch (m.PortType[port])
        {
        case kAttachJustifier:
            // Cleared first, so that bytes the getter leaves alone are 0 and not the remains of an
            // older sample at this place.
            std::memset(p, 0, kJustifierBytes);
            Kq7GetJustifierState(port, p);
            p += kJustifierBytes;
            break;
        case kAttachSuperScope:
            std::memset(p, 0, kScopeBytes);
            Kq7GetScopeState(port, p);
            p += kScopeBytes;
            break;
        case kAttachMouse:
            std::memset(p, 0, kMouseBytes);
            Kq7GetMouseState(port, p);
            p += kMouseBytes;
            break;
        default:
            break;
        }
    }
    m.Cursor += m.SampleSize;
}

void Kq7PlayMovieSample(int frameEnd)
{
    SMovieState& m = MovieState;
    // At the end of the buffer nothing happens: Cursor and the devices stay as they are.
    if (m.Cursor + m.SampleSize > m.Input.size())
        return;
    const uint8_t* p = m.Input.data() + m.Cursor;
    m.Cursor += m.SampleSize;
    // A sample made wholly of 0xFF is the mark Kq7RecordMovieReset leaves. It resets the machine
    // and sets no device; Cursor has already moved past it.
    if (std::all_of(p, p + m.SampleSize, [](uint8_t b) { return b == 0xFF; }))
    {
        Kq7WarmResetMachine();
        return;
    }
    for (int pad = 0; pad < 8; pad++)
    {
        if (m.PadMask & (1u << pad))
        {
            Kq7SetJoypadState(pad, static_cast<uint16_t>(p[0] | p[1] << 8));
            p += 2;
        }
        else
            Kq7SetJoypadState(pad, 0);
    }
    for (int port = 0; port < 2; port++)
    {
        // The order and sizes must match Kq7RecordMovieSample and Kq7MovieSampleSize, since
        // nothing in a sample says where a device's bytes begin.
        switch (m.PortType[port])
        {
        case kAttachJustifier:
            Kq7SetJustifierState(port, p);
            p += kJustifierBytes;
            break;
        case kAttachSuperScope:
            Kq7SetScopeState(port, p);
            p += kScopeBytes;
            break;
        case kAttachMouse:
            Kq7SetMouseState(port, p, frameEnd ? 0 : 1);
            p += kMouseBytes;
            break;
        default:
            break;
        }
    }
}

// ---- Modes ----

void Kq7SetMovieMode(int32_t mode)
{
    // The one place where the mode changes and where a running movie's file is closed. Asking for
    // the present mode does nothing, so a stop with no movie running does not restore an old
    // controller set-up.
    SMovieState& m = MovieState;
    if (mode == m.Mode)
        return;
    bool written = true;
    // Must come before the file is closed and while the counters still describe the recording. It
    // also writes samples whose own write failed earlier.
    if (m.Mode == MovieRecording)
        written = Kq7FlushMovie();
    if (mode == MovieInactive)
    {
        if (m.File)
        {
            if (Settings.MovieTruncate && FileWritable)
            {
                // Cuts the file behind its last sample, which drops leftovers when recording went
                // on from an earlier point. The flush comes first so that no buffered bytes are
                // written after the cut; written is tested last so that the cut is tried even if
                // the flush of the movie failed.
                const uint64_t end = m.InputOffset + InputBytes(m.SampleSize, m.MaxSample);
                written = std::fflush(m.File) == 0 && ftruncate(fileno(m.File), static_cast<off_t>(end)) == 0 &&
                          written;
            }
            // fclose can be what first reports a failed write. For a file opened for reading there
            // is nothing to lose, so its result is ignored.
            if (std::fclose(m.File) != 0 && FileWritable)
                written = false;
            m.File = nullptr;
        }
        RestoreControllerSetup();
    }
    // Taken before m.Mode is overwritten: write failures are reported only when a recording ends.
    const bool wasRecording = m.Mode == MovieRecording;
    m.Mode = mode;
    if (wasRecording && !written)
        HJPrintMessage(kMessageFailure, kCodeMovie, "Movie file could not be written");
}

// Opens a gzip stream on the open file's bytes from offset on, independent of the file's own position.
gzFile OpenStreamAt(FILE* file, uint32_t offset)
{
    // The duplicate gives gzclose a descriptor of its own to close, so file stays open. Both share
    // one file position, which ReadAt and WriteAt set anew before each access.
    const int fd = dup(fileno(file));
    if (fd < 0)
        return nullptr;
    // gzdopen begins at the descriptor's present position, so the seek must come before it.
    if (lseek(fd, offset, SEEK_SET) != static_cast<off_t>(offset))
    {
        close(fd);
        return nullptr;
    }
    // On success the stream owns fd and gzclose closes it; on failure fd is still ours to close.
    gzFile stream = gzdopen(fd, "rb");
    if (!stream)
        close(fd);
    return stream;
}

// Exactly the battery RAM from a gzip stream: its size, then the stream's end with its checksum.
bool ReadBatteryRAM(gzFile stream, std::vector<uint8_t>& out)
{
    out.assign(kMovieBatteryRAMBytes, 0);
    // zlib hands data without a gzip header through unchanged; gzdirect tells that case, so raw
    // bytes are refused.
    if (gzdirect(stream) || gzread(stream, out.data(), kMovieBatteryRAMBytes) != static_cast<int>(kMovieBatteryRAMBytes))
        return false;
    uint8_t extra;
    // Reading one byte more makes zlib go on to the trailer and compare the checksum. A longer
    // stream gives 1 and a damaged one -1. The 0xCC padding behind a recording's stream is no gzip
    // header, so zlib ignores it.
    if (gzread(stream, &extra, 1) != 0)
        return false;
    int error = Z_OK;
    // A stream cut off before its trailer can also read as 0 bytes; the error code tells it from a
    // proper end.
    gzerror(stream, &error);
    return error == Z_OK;
}

uint32_t Now()
{
    if (MovieClock)
        return MovieClock();
    return static_cast<uint32_t>(std::time(nullptr));
}

} // namespace

// ---- Starting and stopping ----

uint32_t Kq7MovieSampleSize(uint8_t padMask, const uint8_t portType[2])
{
    // Two bytes for each pad in the mask plus each port's pointer device. Mask 0x03 with a mouse
    // in one port gives 2 * 2 + 5 = 9. Other devices, the multitap among them, add nothing here,
    // as their pads count through the mask.
    uint32_t size = 2 * static_cast<uint32_t>(std::popcount(padMask));
    for (int port = 0; port < 2; port++)
    {
        if (portType[port] == kAttachMouse)
            size += kMouseBytes;
        else if (portType[port] == kAttachSuperScope)
            size += kScopeBytes;
        else if (portType[port] == kAttachJustifier)
            size += kJustifierBytes;
    }
    return size;
}

int Kq7StartMovieRecording(const std::string& path, uint8_t padMask, uint8_t options, const uint16_t* metadata,
                           uint32_t metadataLength)
{
    SMovieState& m = MovieState;
    if (padMask == 0)
        return MovieWrongFormat;
    if (path.empty() || path.size() > kMaxFilename)
        return MovieCannotOpen;
    // Opened before the running movie is stopped, so a path that cannot be opened leaves that
    // movie going.
    FILE* file = Kq7OpenPrivateFile(path);
    if (!file)
        return MovieCannotOpen;

    // The order matters: stopping puts the player's controllers back, and only then are they saved
    // again and stored as the movie's ports.
    Kq7SetMovieMode(MovieInactive);
    Kq7SaveControllerSetup();
    Kq7StoreMoviePorts(m.PortType, m.PortIDs);

    m.MovieID = Now();
    m.RerecordCount = m.MaxFrame = m.MaxSample = 0;
    // Null metadata counts as none whatever its length; longer text is cut. Each character takes
    // two bytes, so 10 of them move the stream 20 bytes further on.
    const uint32_t characters = metadata ? std::min(metadataLength, kMovieMaxMetadata) : 0;
    m.SnapshotOffset = 2 * characters + kMovieHeaderBytes + kMovieROMBlockBytes;
    m.InputOffset = 0;
    m.PadMask = padMask;
    m.Options = options;
    m.SyncFlags = kMovieSyncFlags;
    m.Version = kMovieVersion;
    m.ROMCRC32 = Memory.CRC32;
    std::memcpy(m.ROMName, Memory.RawTitle, 23);
    m.ROMName[23] = '\0';

    // Header, metadata and ROM block; the stream is appended after them.
    std::vector<uint8_t> front(m.SnapshotOffset, 0);
    // InputOffset is still 0 in this header, as the stream's length is not known yet.
    // Kq7FlushMovie writes the header again once it is.
    EncodeHeader(front.data());
    for (uint32_t i = 0; i < characters; i++)
        Put16(front.data() + kMovieHeaderBytes + 2 * i, metadata[i]);
    uint8_t* rom = front.data() + m.SnapshotOffset - kMovieROMBlockBytes;
    Put32(rom + 3, m.ROMCRC32);
    std::memcpy(rom + 7, Memory.RawTitle, 23);
    const bool frontWritten = std::fwrite(front.data(), 1, front.size(), file) == front.size();
    if (std::fclose(file) != 0 || !frontWritten)
        return MovieCannotOpen;

    // Append mode puts the gzip stream right behind the front part, which is why file had to be
    // closed, and so written out, first.
    gzFile stream = gzopen(path.c_str(), "ab");
    if (!stream)
        return MovieCannotOpen;
    bool streamWritten;
    if (options & kMovieStartsFromReset)
    {
        Kq7ResetMachine();
        Kq7ClearDeviceStates();
        streamWritten = gzwrite(stream, Memory.BatteryRAM, kMovieBatteryRAMBytes) ==
                        static_cast<int>(kMovieBatteryRAMBytes);
    }
    else
        streamWritten = Kq7WriteSnapshotStream(stream);
    if (gzclose(stream) != Z_OK || !streamWritten)
        return MovieCannotOpen;

    file = std::fopen(path.c_str(), "rb+");
    if (!file)
        return MovieCannotOpen;
    off_t end = -1;
    if (fseeko(file, 0, SEEK_END) == 0)
        end = ftello(file);
    // Brings the input to a multiple of 16: an end at 1001 gets 7 bytes and lands on 1008, an end
    // at 1008 gets none. The outer % 16 turns a full 16 into 0.
    const uint64_t padding = end < 0 ? 0 : (16 - static_cast<uint64_t>(end) % 16) % 16;
    const uint8_t fill[16] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                              0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    // The header keeps InputOffset in 32 bits, so a file too long for that is refused.
    if (end < 0 || static_cast<uint64_t>(end) + padding > UINT32_MAX ||
        std::fwrite(fill, 1, padding, file) != padding)
    {
        std::fclose(file);
        return MovieCannotOpen;
    }
    m.InputOffset = static_cast<uint32_t>(end + static_cast<off_t>(padding));

    m.SampleSize = Kq7MovieSampleSize(m.PadMask, m.PortType);
    m.Input.clear();
    m.Cursor = 0;
    Kq7RecordMovieSample();
    // Sample 0 is the input at the start and belongs to no frame step, so both counters stay at 0.
    // The first step then records sample 1, and a movie has MaxSample + 1 samples.
    m.CurrentFrame = m.CurrentSample = 0;
    m.ReadOnly = 0;
    m.Filename = path;
    m.File = file;
    FileWritable = true;
    // The header with the input's place and sample 0, so that every later sample lands at its own place.
    if (!Kq7FlushMovie())
    {
        // The mode is still inactive here, so Kq7SetMovieMode would not close the file; m.File
        // must not keep the closed handle.
        std::fclose(file);
        m.File = nullptr;
        return MovieCannotOpen;
    }

    Kq7SetMovieMode(MovieRecording);
    Kq7UpdateMovieFrameText(-1);
    Message("Movie record");
    return MovieOK;
}

int Kq7StartMoviePlayback(const std::string& path, int readOnly)
{
    SMovieState& m = MovieState;
    if (path.empty() || path.size() > kMaxFilename)
        return MovieCannotOpen;
    bool writable = true;
    FILE* file = std::fopen(path.c_str(), "rb+");
    if (!file)
    {
        // A file that opens for reading alone forces read-only play, which keeps
        // Kq7UnfreezeMovieInput from turning it into a recording.
        file = std::fopen(path.c_str(), "rb");
        writable = false;
        readOnly = 1;
    }
    if (!file)
        return MovieCannotOpen;

    // Ends the running movie even if the new file is refused below. It also comes before the
    // header is read, so when path is the movie being recorded, its last samples and counters are
    // in the file by then.
    Kq7SetMovieMode(MovieInactive);

    // Everything the file says is read and checked before anything changes.
    MovieHeader h{};
    int result = Kq7ReadMovieHeader(file, h);
    uint32_t crc = 0;
    char name[24]{};
    const uint32_t sampleSize = result == MovieOK ? Kq7MovieSampleSize(h.PadMask, h.PortType) : 0;
    std::vector<uint8_t> input;
    if (result == MovieOK)
    {
        // The header check has shown that this many bytes lie in the file, so a false count cannot
        // ask for more memory than about the file's size.
        const uint64_t bytes = InputBytes(sampleSize, h.MaxSample);
        input.resize((bytes + kBufferStep) / kBufferStep * kBufferStep);
        if (!Kq7ReadMovieROMInfo(file, h.SnapshotOffset, crc, name) ||
            !ReadAt(file, h.InputOffset, input.data(), static_cast<size_t>(bytes)))
            result = MovieWrongFormat;
    }
    if (result != MovieOK)
    {
        std::fclose(file);
        return result;
    }

    gzFile stream = OpenStreamAt(file, h.SnapshotOffset);
    if (!stream)
    {
        std::fclose(file);
        return MovieCannotOpen;
    }
    std::vector<uint8_t> batteryRAM;
    if (h.Options & kMovieStartsFromReset)
    {
        // Read and checked in full before the reset, so a damaged stream leaves the machine as it
        // was. The contents are copied in after the reset, so they stand whatever the reset leaves
        // in the battery RAM.
        result = ReadBatteryRAM(stream, batteryRAM) ? MovieOK : MovieWrongFormat;
        if (result == MovieOK)
        {
            Kq7ResetMachine();
            Kq7ClearDeviceStates();
            std::memcpy(Memory.BatteryRAM, batteryRAM.data(), kMovieBatteryRAMBytes);
        }
    }
    else
        result = Kq7ReadSnapshotStream(stream);
    gzclose(stream);
    if (result != MovieOK)
    {
        std::fclose(file);
        return result;
    }

    // The movie's controllers, once the machine holds its start.
    Kq7SaveControllerSetup();
    auto uses = [&h](int type) { return h.PortType[0] == type || h.PortType[1] == type ? 1 : 0; };
    Settings.MouseMaster = static_cast<uint8_t>(uses(kAttachMouse));
    Settings.SuperScopeMaster = static_cast<uint8_t>(uses(kAttachSuperScope));
    Settings.JustifierMaster = static_cast<uint8_t>(uses(kAttachJustifier));
    Settings.MultiPlayer5Master = static_cast<uint8_t>(uses(kAttachMultitap));
    for (int port = 0; port < 2; port++)
    {
        // Stored as signed bytes, so an id of -1 survives the file and widens back to -1.
        const int8_t* ids = h.PortIDs[port];
        Kq7AttachController(port, h.PortType[port], ids[0], ids[1], ids[2], ids[3]);
    }

    m.Version = h.Version;
    m.MovieID = h.MovieID;
    m.RerecordCount = h.RerecordCount;
    m.MaxFrame = h.MaxFrame;
    m.MaxSample = h.MaxSample;
    m.PadMask = h.PadMask;
    m.Options = h.Options;
    m.SyncFlags = h.SyncFlags;
    m.SnapshotOffset = h.SnapshotOffset;
    m.InputOffset = h.InputOffset;
    std::copy(h.PortType, h.PortType + 2, m.PortType);
    std::memcpy(m.PortIDs, h.PortIDs, sizeof m.PortIDs);
    m.ROMCRC32 = crc;
    std::memcpy(m.ROMName, name, sizeof m.ROMName);
    m.SampleSize = sampleSize;
    m.Input = std::move(input);
    m.Cursor = 0;
    // Puts the starting input, sample 0, on the controllers and moves Cursor to sample 1, where
    // the first step of Kq7AdvanceMovie reads.
    if (m.MaxSample && m.MaxFrame)
        Kq7PlayMovieSample(1);
    m.CurrentFrame = m.CurrentSample = 0;
    m.ReadOnly = readOnly ? 1 : 0;
    m.Filename = path;
    m.File = file;
    FileWritable = writable;

    Kq7SetMovieMode(MoviePlaying);
    Kq7UpdateMovieFrameText(-1);
    Message("Movie replay");
    return MovieOK;
}

int Kq7StopMovie(int quiet)
{
    // Gives 1 if a movie was stopped and 0 if none was running; quiet leaves out the message
    // alone, not a report of a failed write.
    if (MovieState.Mode == MovieInactive)
        return 0;
    Kq7SetMovieMode(MovieInactive);
    if (!quiet)
        Message("Movie stop");
    return 1;
}

int Kq7IsMovieActive() { return MovieState.Mode != MovieInactive; }
int Kq7IsMoviePlaying() { return MovieState.Mode == MoviePlaying; }
// ReadOnly keeps its last value after a stop, hence the test for an active movie.
int Kq7IsMovieReadOnly() { return Kq7IsMovieActive() ? MovieState.ReadOnly : 0; }
uint32_t Kq7MovieFrameNumber() { return Kq7IsMovieActive() ? MovieState.CurrentFrame : 0; }

// ---- Steps ----

void Kq7AdvanceMovie(int frameEnd)
{
    SMovieState& m = MovieState;
    switch (m.Mode)
    {
    // With a pointer device, steps within a frame are samples too: three of them and a frame end
    // make 4 samples but 1 frame. That is why samples and frames are counted apart.
    case MovieRecording:
        if (frameEnd)
            Kq7UpdateMovieFrameText(0);
        else if (!HasPointerPort())
            return; // joypads alone are recorded once a frame
        Kq7RecordMovieSample();
        // The latest sample becomes the last one, so recording on from an earlier point gives up
        // what came after it.
        m.MaxSample = ++m.CurrentSample;
        if (frameEnd)
            m.MaxFrame = ++m.CurrentFrame;
        // A failed write keeps the sample in the buffer; the flush at the stop writes the whole input.
        WriteSample(m.CurrentSample);
        break;
    case MoviePlaying:
        // Tested before a step is played: with MaxFrame and MaxSample 3, three frame ends play
        // samples 1 to 3 and the next call ends the movie.
        if (m.CurrentFrame >= m.MaxFrame || m.CurrentSample >= m.MaxSample)
        {
            Kq7SetMovieMode(MovieInactive);
            Message("Movie end");
            return;
        }
        if (frameEnd)
            Kq7UpdateMovieFrameText(0);
        else if (!HasPointerPort())
            return;
        Kq7PlayMovieSample(frameEnd);
        m.CurrentSample++;
        if (frameEnd)
            m.CurrentFrame++;
        break;
    // With no movie running this sets no new number; it just empties the text if the display is
    // switched off.
    default:
        if (frameEnd)
            Kq7UpdateMovieFrameText(0);
        break;
    }
}

void Kq7RecordMovieReset()
{
    SMovieState& m = MovieState;
    if (m.Mode != MovieRecording)
        return;
    Kq7GrowMovieBuffer(m.Cursor + m.SampleSize);
    // A whole sample of 0xFF marks the reset for Kq7PlayMovieSample. It counts as a sample and as
    // a frame.
    std::memset(m.Input.data() + m.Cursor, 0xFF, m.SampleSize);
    m.Cursor += m.SampleSize;
    m.MaxSample = ++m.CurrentSample;
    m.MaxFrame = ++m.CurrentFrame;
    WriteSample(m.CurrentSample);
}

// ---- Snapshots ----

bool Kq7FreezeMovieInput(std::vector<uint8_t>& payload)
{
    const SMovieState& m = MovieState;
    payload.clear();
    if (m.Mode == MovieInactive)
        return false;
    // All samples go in, also those after the current one, since loading compares them with the
    // movie or takes them over. payload stays empty when the result is false.
    const uint64_t bytes = InputBytes(m.SampleSize, m.MaxSample);
    if (bytes > m.Input.size())
        return false;
    payload.resize(kMovieInputHeaderBytes + static_cast<size_t>(bytes));
    Put32(payload.data(), m.MovieID);
    Put32(payload.data() + 4, m.CurrentFrame);
    Put32(payload.data() + 8, m.MaxFrame);
    Put32(payload.data() + 12, m.CurrentSample);
    Put32(payload.data() + 16, m.MaxSample);
    std::memcpy(payload.data() + kMovieInputHeaderBytes, m.Input.data(), static_cast<size_t>(bytes));
    return true;
}

int Kq7UnfreezeMovieInput(const uint8_t* payload, uint32_t length)
{
    SMovieState& m = MovieState;
    if (m.Mode == MovieInactive)
        return MovieCannotOpen;
    if (!payload || length < kMovieInputHeaderBytes)
        return MovieWrongFormat;
    const uint32_t id = Get32(payload);
    const uint32_t cf = Get32(payload + 4);
    const uint32_t mf = Get32(payload + 8);
    const uint32_t cs = Get32(payload + 12);
    const uint32_t ms = Get32(payload + 16);
    const uint8_t* input = payload + kMovieInputHeaderBytes;
    const uint64_t available = length - kMovieInputHeaderBytes;
    // The positions must lie within their own maxima and the samples within the payload; the
    // comparisons and copies below rely on it. The movie's sample size is used, as the payload
    // does not carry one.
    if (cf > mf || cs > ms || InputBytes(m.SampleSize, ms) > available)
        return MovieSnapshotNotFromMovie;

    const size_t ownBytes = static_cast<size_t>(InputBytes(m.SampleSize, m.MaxSample));
    // With the check on, another movie's id still passes if the snapshot's input begins with all
    // of this movie's input. The two length tests come first so that memcmp stays within the
    // payload.
    if (Settings.CheckMovieSnapshots && id != m.MovieID &&
        (mf < m.MaxFrame || ms < m.MaxSample || std::memcmp(input, m.Input.data(), ownBytes) != 0))
        return MovieSnapshotNotFromMovie;

    if (m.ReadOnly)
    {
        // Read-only play keeps the movie's own input and merely moves to the snapshot's place, so
        // the input up to and including sample cs must be the same. The bounds come first to keep
        // memcmp within the buffer.
        if (cf > m.MaxFrame || cs > m.MaxSample ||
            std::memcmp(input, m.Input.data(), static_cast<size_t>(InputBytes(m.SampleSize, cs))) != 0)
            return MovieSnapshotInconsistent;
        Kq7SetMovieMode(MoviePlaying);
        m.CurrentFrame = cf;
        m.CurrentSample = cs;
    }
    else
    {
        // The ports are the recording's from here on, unless they would change the layout of its samples.
        uint8_t type[2];
        int8_t ids[2][4];
        Kq7StoreMoviePorts(type, ids);
        // The samples already there have a fixed size. Changing a mouse (5 bytes) for a justifier
        // (11) would shift each later one, so the movie's old port types then stay.
        if (Kq7MovieSampleSize(m.PadMask, type) == m.SampleSize)
        {
            std::copy(type, type + 2, m.PortType);
            std::memcpy(m.PortIDs, ids, sizeof ids);
        }
        // Comes before the counters and the input change: should this call end a mode that
        // flushes, it would still write a matching set.
        Kq7SetMovieMode(MovieRecording);
        m.CurrentFrame = cf;
        m.MaxFrame = mf;
        m.CurrentSample = cs;
        m.MaxSample = ms;
        m.RerecordCount++;
        const size_t bytes = static_cast<size_t>(InputBytes(m.SampleSize, ms));
        // Cleared first, so the part of the buffer beyond the snapshot's samples is 0 and not old
        // input.
        m.Input.clear();
        Kq7GrowMovieBuffer(bytes);
        std::memcpy(m.Input.data(), input, bytes);
        Kq7FlushMovie();
    }

    // Replays sample cs, so the devices hold the snapshot's input and Cursor ends on the sample
    // after it. With 4-byte samples and cs 10, Cursor goes from 40 to 44.
    m.Cursor = static_cast<size_t>(m.SampleSize) * cs;
    Kq7PlayMovieSample(1);
    return MovieOK;
}

// ---- The frame text ----

void Kq7UpdateMovieFrameText(int offset)
{
    const SMovieState& m = MovieState;
    char* text = DrawContext.MovieFrameText;
    if (!Settings.ShowMovieFrame)
    {
        text[0] = '\0';
        return;
    }
    // The steps call this with 0 before they count the frame, so CurrentFrame 41 shows 42. The
    // starts pass -1 and show 0. The sum is made in 64 bits, so the highest frame number does not
    // wrap.
    const int64_t frame = std::max<int64_t>(static_cast<int64_t>(m.CurrentFrame) + offset + 1, 0);
    if (m.Mode == MoviePlaying)
        std::snprintf(text, sizeof DrawContext.MovieFrameText, "Playing frame: %" PRId64 " / %" PRIu32, frame,
                      m.MaxFrame);
    else if (m.Mode == MovieRecording)
        std::snprintf(text, sizeof DrawContext.MovieFrameText, "Recording frame: %" PRId64 "%s", frame, "");
}

// Replaces the time that Now gives as the id of a new recording; null goes back to the system's
// time.
void Kq7SetMovieClock(uint32_t (*now)()) { MovieClock = now; }
