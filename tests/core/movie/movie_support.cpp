/*
 * Decodes a recorded movie file into a plain record and drives a real machine with scripted joypad
 * input, so that tests can compare the two. ParseMovie walks the header, the embedded gzip stream
 * and the samples with its own little-endian reader and zlib. MovieMachine builds the machine in
 * SetUp and takes it down in TearDown; Run turns each frame's wanted buttons into press and
 * release reports. Those reports are relative to the shared HostButtons, so after a snapshot load
 * SyncHostButtons must come before the next Run.
 */
#include "tests/core/movie/movie_support.h"

#include <cstring>

#include <zlib.h>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/movie.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/port.h"
#include "tests/support/capture.h"
#include "tests/support/testdata.h"

namespace movie_test
{

// Shifts in the highest byte first: bytes 78 56 34 12 give 0x12345678. The cast to uint8_t stops a
// signed char from smearing ones over the upper bits, and at() throws past the end.
uint32_t Get32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}

void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

// The joypad words lead each sample, two bytes per recorded pad, so k = 1 reads bytes 2 and 3. k
// counts set bits of padMask, not pad numbers.
uint16_t MovieFile::Pad(size_t n, int k) const
{
    const std::string& s = samples.at(n);
    return static_cast<uint16_t>(static_cast<uint8_t>(s.at(2 * k)) | static_cast<uint8_t>(s.at(2 * k + 1)) << 8);
}

// A broken layout is reported as a test failure and the record comes back partly filled, so
// samples may be empty for a caller that carries on.
MovieFile ParseMovie(const std::string& bytes)
{
    MovieFile m;
    m.bytes = bytes;
    // 94 is the 64-byte header plus the 30-byte ROM block with no metadata. The unchecked bytes[]
    // reads below depend on this test.
    if (bytes.size() < 94)
    {
        ADD_FAILURE() << "a movie of " << bytes.size() << " bytes";
        return m;
    }
    EXPECT_EQ(bytes.substr(0, 4), std::string("KZQ\x1A"));
    m.version = Get32(bytes, 4);
    m.id = Get32(bytes, 8);
    m.rerecords = Get32(bytes, 12);
    m.maxFrame = Get32(bytes, 16);
    m.padMask = static_cast<uint8_t>(bytes[20]);
    m.options = static_cast<uint8_t>(bytes[21]);
    m.zero = static_cast<uint8_t>(bytes[22]);
    m.syncFlags = static_cast<uint8_t>(bytes[23]);
    m.snapshotOffset = Get32(bytes, 24);
    m.inputOffset = Get32(bytes, 28);
    m.maxSample = Get32(bytes, 32);
    m.portType[0] = static_cast<uint8_t>(bytes[36]);
    m.portType[1] = static_cast<uint8_t>(bytes[37]);
    std::memcpy(m.portIds, bytes.data() + 38, 8);
    for (size_t i = 46; i < 64; i++)
        EXPECT_EQ(bytes[i], 0) << "header byte " << i;

    // Offsets must be in order before they are subtracted: the differences below are unsigned and
    // would wrap to huge lengths.
    if (m.snapshotOffset < 94 || m.inputOffset < m.snapshotOffset || m.inputOffset > bytes.size())
    {
        ADD_FAILURE() << "offsets " << m.snapshotOffset << " and " << m.inputOffset;
        return m;
    }
    // Metadata fills the gap between header and ROM block. With a snapshot offset of 98, positions
    // 64 and 66 pass and 68 stops the loop: two characters.
    for (size_t at = 64; at + 30 < m.snapshotOffset; at += 2)
        m.metadata.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                   static_cast<uint8_t>(bytes[at + 1]) << 8));
    // The 30 bytes are 3 zeros, a 4-byte CRC and a 23-byte title.
    const size_t rom = m.snapshotOffset - 30;
    EXPECT_EQ(bytes.substr(rom, 3), std::string(3, '\0'));
    m.romCRC = Get32(bytes, rom + 3);
    m.romTitle = bytes.substr(rom + 7, 23);

    // The stream ends before the padding; zlib finds its end by itself.
    z_stream z{};
    // Window bits 15 plus 16 makes zlib accept a gzip wrapper and nothing else.
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + m.snapshotOffset));
    z.avail_in = m.inputOffset - m.snapshotOffset;
    char chunk[65536];
    int result;
    // Z_OK means there is more to do. A stream cut short ends in an error code instead, so the
    // loop stops and the check below fails.
    do
    {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        m.stream.append(chunk, sizeof chunk - z.avail_out);
    } while (result == Z_OK);
    EXPECT_EQ(result, Z_STREAM_END) << "the embedded stream";
    const size_t streamEnd = m.snapshotOffset + z.total_in;
    inflateEnd(&z);
    // Samples start on a 16-byte boundary: a stream ending at 1000 puts them at 1008, after eight
    // 0xCC bytes.
    EXPECT_EQ(m.inputOffset % 16, 0u);
    EXPECT_LT(m.inputOffset - streamEnd, 16u);
    for (size_t at = streamEnd; at < m.inputOffset; at++)
        EXPECT_EQ(static_cast<uint8_t>(bytes[at]), 0xCC) << "padding at " << at;

    // Two bytes per recorded pad plus a device block per port: mask 0x01 with port types 2 and 0
    // gives 2 + 5 = 7.
    m.sampleSize = 2 * static_cast<size_t>(__builtin_popcount(m.padMask));
    for (uint8_t type : m.portType)
        m.sampleSize += type == 2 ? 5 : type == 3 ? 6 : type == 4 ? 11 : 0;
    // Samples run from 0 to maxSample inclusive, hence the + 1; adding it as size_t keeps a
    // maxSample of 0xFFFFFFFF from wrapping to 0 where size_t is 64 bits.
    if (m.sampleSize == 0 || m.inputOffset + m.sampleSize * (m.maxSample + size_t{1}) > bytes.size())
    {
        ADD_FAILURE() << "samples of " << m.sampleSize << " bytes past the end";
        return m;
    }
    for (size_t n = 0; n <= m.maxSample; n++)
        m.samples.push_back(bytes.substr(m.inputOffset + n * m.sampleSize, m.sampleSize));
    return m;
}

// Works line by line and keeps each newline; a last line without one is still judged and copied.
std::string Messages(const std::string& output)
{
    std::string out;
    size_t at = 0;
    while (at < output.size())
    {
        size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        if (output.compare(at, 8, "absent: ") != 0)
            out.append(output, at, end - at);
        at = end;
    }
    return out;
}

namespace
{
// Copies the object's raw bytes, padding included, and follows no pointers, so results are
// comparable within one run of the program.
template <class T> void Append(std::vector<uint8_t>& out, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}
void AppendArea(std::vector<uint8_t>& out, const uint8_t* area, size_t size) { out.insert(out.end(), area, area + size); }

// The host's joypad-1 buttons, bound by command name as the port binds them; the id is the table index + 1.
struct Binding
{
    uint16_t bit;
    const char* command;
};
constexpr Binding kBindings[] = {
    {kPadUp, "Joypad1 Up"},     {kPadDown, "Joypad1 Down"},     {kPadLeft, "Joypad1 Left"},
    {kPadRight, "Joypad1 Right"}, {kPadStart, "Joypad1 Start"}, {kPadSelect, "Joypad1 Select"},
    {kPadA, "Joypad1 A"},       {kPadB, "Joypad1 B"},           {kPadX, "Joypad1 X"},
    {kPadY, "Joypad1 Y"},       {kPadL, "Joypad1 L"},           {kPadR, "Joypad1 R"},
};
// The buttons last reported as held. It outlives a test, which is why SetUp clears it.
uint16_t HostButtons = 0;

uint32_t Counter = 0;
uint32_t CountingClock() { return 1000 + Counter++; }
} // namespace

std::vector<uint8_t> MachineFingerprint()
{
    std::vector<uint8_t> out;
    Append(out, CPU);
    Append(out, Registers);
    Append(out, Timings);
    Append(out, CPUInternals);
    Append(out, OpenBus);
    Append(out, PPU);
    Append(out, dma);
    Append(out, Settings);
    Append(out, ControllerPorts);
    AppendArea(out, Memory.WorkRAM, CMemory::kWorkRAMSize);
    AppendArea(out, Memory.VideoRAM, CMemory::kVideoRAMSize);
    AppendArea(out, Memory.BatteryRAM, CMemory::kBatteryRAMSize);
    AppendArea(out, Memory.RegisterShadow, CMemory::kRegisterShadowSize);
    return out;
}

ControllerSetup CurrentSetup()
{
    ControllerSetup s{};
    for (int port = 0; port < 2; port++)
    {
        const ControllerQuery q = Kq7QueryController(port);
        s.type[port] = q.Type;
        std::copy(q.Ids, q.Ids + 4, s.ids[port]);
    }
    s.masters[0] = Settings.MouseMaster;
    s.masters[1] = Settings.SuperScopeMaster;
    s.masters[2] = Settings.JustifierMaster;
    s.masters[3] = Settings.MultiPlayer5Master;
    return s;
}

void MovieMachine::SetUp()
{
    screen.assign(512 * 478, 0);
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    ASSERT_EQ(Kq7CreateAPU(), 1);
    Kq7OpenSoundOutput(2132, 0);
    // 512 pixels of 2 bytes each. The draw context borrows screen's storage, so screen must not be
    // resized before TearDown clears the pointer.
    DrawContext.PitchBytes = 1024;
    DrawContext.ScreenBuffer = screen.data();
    ASSERT_EQ(Kq7SetUpGraphics(), 1);
    Kq7ResetOopsTimer();
    Counter = 0;
    Kq7SetMovieClock(CountingClock);

    Kq7ClearControlMap();
    for (size_t i = 0; i < std::size(kBindings); i++)
        ASSERT_EQ(Kq7BindButton(static_cast<uint32_t>(i + 1), Kq7ParseCommand(kBindings[i].command), 0), 1);
    HostButtons = 0;
    Kq7AttachController(0, kAttachJoypad, 0, -1, -1, -1);
    Kq7AttachController(1, kAttachNone, -1, -1, -1, -1);
    int loaded;
    {
        CaptureOutput quiet;
        loaded = Memory.LoadCartridge(TestDataPath("roms/homebrew/sdk-examples/likemario.sfc"));
    }
    ASSERT_EQ(loaded, 1);
    frame = 0;
}

// The movie is stopped first, while machine and clock still exist. The maps are cleared after the
// memory is released, and Settings returns to its defaults so that a test's switches do not reach
// the next one.
void MovieMachine::TearDown()
{
    {
        CaptureOutput quiet;
        Kq7StopMovie(1);
    }
    Kq7SetMovieClock(nullptr);
    Kq7ClearControlMap();
    Kq7TearDownGraphics();
    DrawContext.ScreenBuffer = nullptr;
    Memory.Release();
    Kq7DestroyAPU();
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    Settings = SSettings{};
}

void MovieMachine::Run(int frames, const std::function<uint16_t(int)>& input)
{
    for (int i = 0; i < frames; i++, frame++)
    {
        if (input)
        {
            const uint16_t wanted = input(frame);
            for (size_t b = 0; b < std::size(kBindings); b++)
            {
                const bool pressed = (wanted & kBindings[b].bit) != 0;
                // Reports edges, not levels: Walk's Start at frame 40 sends one press of id 5, and
                // frame 44 sends its release.
                if (pressed != ((HostButtons & kBindings[b].bit) != 0))
                    Kq7ReportButton(static_cast<uint32_t>(b + 1), pressed ? 1 : 0);
            }
            HostButtons = wanted;
        }
        Kq7RunFrame();
    }
}

void MovieMachine::SyncHostButtons()
{
    uint16_t bound = 0;
    for (const Binding& b : kBindings)
        bound |= b.bit;
    HostButtons = Kq7GetJoypadState(0) & bound;
}

std::vector<uint8_t> MovieMachine::WorkRAM()
{
    return std::vector<uint8_t>(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
}

// The input sees the fixture's running frame number, which is not reset here: a second recording
// carries on in the pattern.
std::string MovieMachine::Record(const std::string& name, int frames, const std::function<uint16_t(int)>& input,
                                 uint8_t options)
{
    const std::string path = Path(name);
    CaptureOutput quiet;
    EXPECT_EQ(Kq7StartMovieRecording(path, 0x01, options, nullptr, 0), 1);
    Run(frames, input);
    EXPECT_EQ(Kq7StopMovie(1), 1);
    return path;
}

// Depends on the frame number alone, so a rerun gets the same input. Frame 74 gives Right and B
// (74 % 37 = 0), frame 106 Right and A (106 % 53 = 0).
uint16_t Walk(int frame)
{
    // Start through the title, then runs right with jumps, a pause, and runs left.
    if (frame >= 40 && frame < 44)
        return kPadStart;
    if (frame < 60)
        return 0;
    uint16_t b = frame < 200 ? kPadRight : frame < 230 ? 0 : kPadLeft;
    if (frame % 37 < 9)
        b |= kPadB;
    if (frame % 53 < 5)
        b |= kPadA;
    return b;
}

// Shares Walk's input up to frame 59, then parts at once: frame 60 is Left here and Right there.
uint16_t Other(int frame)
{
    if (frame >= 40 && frame < 44)
        return kPadStart;
    if (frame < 60)
        return 0;
    return frame % 20 < 10 ? kPadLeft : static_cast<uint16_t>(kPadRight | kPadB);
}

} // namespace movie_test
