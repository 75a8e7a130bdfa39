/*
 * Builds one emulated machine per process and puts it back into a known state between fuzz inputs.
 * FitCartridge calls FreshMachine, which calls Start, so a target can begin at any of the three;
 * the first call allocates memory, sound and screen, and later ones only wipe them. A synthetic
 * ROM image with a chosen header is then written and loaded. Around that sit file, gzip and
 * run-length helpers for turning input bytes into files, and a byte-wise fingerprint for comparing
 * the machine before and after an operation. Setup and check failures end in Fail, which aborts.
 */
#include "tests/fuzz/support.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include <zlib.h>

#include "core/apu/glue.h"
#include "core/apu/sound_state.h"
#include "core/apu/SNES_SPC.h"
#include "core/cart/memmap.h"
#include "core/cart/sram.h"
#include "core/cheats.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/movie.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/port.h"

namespace fuzz
{
namespace
{

constexpr uint32_t kImageSize = 0x80000;
constexpr uint32_t kScreenRowPixels = 512;
constexpr uint32_t kScreenRows = 478;

// Targets pick a row by its index through FittingAt, so reordering or inserting rows changes which
// cartridge a stored input gets. Rows that leave out the last two fields take the header's
// defaults, 0x09 and 0x33. ST010 and ST011 differ only in the size code.
const Fitting kFittings[] = {
    {"LoROM", 0x20, 0x02, false},
    {"HiROM", 0x21, 0x02, true},
    {"Super FX", 0x20, 0x15, false},
    {"SA-1", 0x23, 0x35, false},
    {"S-DD1", 0x32, 0x45, false},
    {"DSP-1", 0x20, 0x03, false},
    {"DSP-1 HiROM", 0x21, 0x03, true},
    {"DSP-2", 0x20, 0x05, false},
    {"DSP-3", 0x30, 0x05, false, 0x09, 0xB2},
    {"DSP-4", 0x30, 0x03, false},
    {"Cx4", 0x20, 0xF3, false},
    {"ST010", 0x30, 0xF6, false, 0x0A},
    {"ST011", 0x30, 0xF6, false, 0x09},
    {"ST018", 0x30, 0xF5, false},
    {"OBC1", 0x30, 0x25, false},
    {"SPC7110", 0x3A, 0xF5, true},
    {"SPC7110 with clock", 0x3A, 0xF9, true},
    {"S-RTC", 0x35, 0x55, true},
};

// Offsets from RegisterShadow, with the end exclusive: {0x308000, 0x348000} clears 0x40000 bytes.
constexpr std::pair<uint32_t, uint32_t> kClearedAreas[] = {
    {0, 0x8000 + 0x100000}, {0x308000, 0x348000}, {0x408000, 0x420000}};

// Empty until Start has run, which is how Start and RemoveHome tell whether there is anything set
// up.
std::string HomeFolder;
// DrawContext keeps a raw pointer into this buffer, so after Start it may be refilled but not
// resized.
std::vector<uint16_t> Screen;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void RemoveHome()
{
    // FTW_DEPTH visits a folder's contents before the folder itself, as remove only deletes empty
    // folders. FTW_PHYS keeps the walk from following symbolic links out of the home folder.
    if (!HomeFolder.empty())
        nftw(HomeFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The home folder lies beside the executable, never in the shared temporary folder.
std::string MakeHome()
{
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string pattern = (error ? std::string(".") : exe.parent_path().string()) + "/fuzz-home.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        Fail("cannot make the home folder");
    return name.data();
}

// A null area adds nothing, so an area that is absent shortens the result rather than failing.
void Append(std::vector<uint8_t>& out, const void* data, size_t size)
{
    if (!data)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Copies the object as raw memory, padding included, so equality means identical bytes and not
// just equal field values.
template <class T> void AppendRecord(std::vector<uint8_t>& out, const T& record) { Append(out, &record, sizeof record); }

} // namespace

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    // abort skips the atexit handlers, so RemoveHome does not run and the home folder stays behind
    // after a failed check.
    std::abort();
}

void Start()
{
    if (!HomeFolder.empty())
        return;
    // Setting this marks the machine as started before the rest is done. That holds because the
    // allocation failures below abort, so no caller gets back a half-built machine.
    HomeFolder = MakeHome();
    std::atexit(RemoveHome);
    setenv("TALLOWBOX_HOME", HomeFolder.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* verbose = std::getenv("FUZZ_VERBOSE");
    if (!verbose || std::strcmp(verbose, "1") != 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            // Text already buffered has to go out before the descriptor is replaced, or it would
            // end up in /dev/null. Only standard output is redirected, so Fail can still report on
            // standard error.
            std::fflush(stdout);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }

    HJPrepareSettings(kAutomaticFrameSkip);
    if (!Memory.Allocate() || !Kq7CreateAPU() || !Kq7OpenSoundOutput(2132, 0))
        Fail("no memory for the machine");
    Screen.assign(size_t(kScreenRowPixels) * kScreenRows, 0);
    // The pitch is in bytes and a pixel takes two, so 512 pixels make 1024 bytes a row.
    DrawContext.PitchBytes = kScreenRowPixels * 2;
    DrawContext.ScreenBuffer = Screen.data();
    if (!Kq7SetUpGraphics())
        Fail("no memory for the screen");
    // WriteFile does not create folders, so these must exist before a target writes into them.
    for (const char* folder : {"SRAM", "States", "BIOS"})
        std::filesystem::create_directories(HomeFolder + "/data/" + folder);
}

std::span<const Fitting> Fittings() { return kFittings; }

const Fitting& FittingAt(size_t n) { return kFittings[n % std::size(kFittings)]; }

void FreshMachine()
{
    Start();
    Kq7StopMovie(1);
    // This comes before the individual settings below, which would otherwise be overwritten by the
    // defaults.
    HJPrepareSettings(kAutomaticFrameSkip);
    Settings.TextColour = 0x7FFF;
    Settings.NoOopsSnapshot = 1;
    MultiCart = SMultiCart{};
    CheatList.Count = 0;
    // The register page, the image and the chips' areas (the BIOS, the OBC1's and the Cx4's RAM); a target
    // that writes further into the image area clears it itself.
    for (const auto& [from, to] : kClearedAreas)
        std::memset(Memory.RegisterShadow + from, 0, to - from);
    std::memset(Memory.WorkRAM, 0, CMemory::kWorkRAMSize);
    std::memset(Memory.VideoRAM, 0, CMemory::kVideoRAMSize);
    std::memset(Memory.BatteryRAM, 0, CMemory::kBatteryRAMSize);
    std::fill(Screen.begin(), Screen.end(), 0);
    std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s/Game.smc", HomeFolder.c_str());
}

void WriteImage(const Fitting& f, uint8_t* rom, int sramCode)
{
    // Built once and copied for each image, since this runs for every input. The i >> 9 term
    // shifts the sequence by one every 512 bytes: offset 0 holds 0x00 and offset 512 holds 0x01,
    // so neighbouring blocks differ.
    static std::vector<uint8_t> pattern;
    if (pattern.empty())
    {
        pattern.resize(kImageSize);
        for (uint32_t i = 0; i < kImageSize; i++)
            pattern[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    std::memcpy(rom, pattern.data(), kImageSize);
    // The program: SEI, CLC, XCE, then a loop that counts in work RAM.
    const uint32_t code = f.hiROM ? 0x8000 : 0x0000;
    // The last two bytes branch back by 5 from offset 8 to offset 3, the INC $0000, so the three
    // set-up instructions run once and the loop never leaves the image.
    const uint8_t program[] = {0x78, 0x18, 0xFB, 0xEE, 0x00, 0x00, 0x80, 0xFB};
    std::memcpy(rom + code, program, sizeof program);
    uint8_t* h = rom + (f.hiROM ? 0xFFB0 : 0x7FB0);
    // Clears 0x50 bytes, from the header through the vectors to the end of the 64 KiB or 32 KiB
    // bank, so no pattern bytes remain in fields not set below.
    std::memset(h, 0, 0x50);
    std::memcpy(h, "01FUZZ", 6);
    std::memcpy(h + 0x10, "FUZZ CARTRIDGE       ", 21);
    h[0x25] = f.mapMode;
    h[0x26] = f.chipset;
    h[0x27] = f.sizeCode;
    h[0x28] = static_cast<uint8_t>(sramCode < 0 ? 0x03 : sramCode);
    h[0x29] = 0x01;
    h[0x2A] = f.oldMaker;
    // The complement is 0xFFFF and the checksum after it stays 0 from the memset, so the two are
    // consistent with each other although neither is computed from the image.
    h[0x2C] = 0xFF;
    h[0x2D] = 0xFF;
    h[0x4C] = 0x00; // reset vector $8000
    h[0x4D] = 0x80;
    h[0x3A] = 0x00; // NMI vector at the loop
    h[0x3B] = 0x80;
}

uint32_t ImageSize() { return kImageSize; }

void FitCartridge(const Fitting& f, int sramCode)
{
    // The wipe has to come before WriteImage, because it also covers the image.
    FreshMachine();
    WriteImage(f, Memory.ROMImage, sramCode);
    // FinishLoad runs after the size and layout fields are filled in here. Exactly one of IsHiROM
    // and IsLoROM is set, matching where WriteImage put the header.
    Memory.ComputedSize = kImageSize;
    Memory.ExtendedLayout = 0;
    Memory.IsHiROM = f.hiROM ? 1 : 0;
    Memory.IsLoROM = f.hiROM ? 0 : 1;
    Memory.CopierHeaderCount = 0;
    Memory.FinishLoad();
    Kq7SetSoundMute(1);
}

void RunFrames(int count)
{
    for (int i = 0; i < count; i++)
        Kq7RunFrame();
}

const std::string& Home() { return HomeFolder; }

std::string InHome(std::string_view name) { return HomeFolder + "/" + std::string(name); }

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose is called first so the file is closed even after a short write, and so an error while
    // flushing the last buffer also counts as failure.
    return std::fclose(file) == 0 && ok;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteFile(path, bytes.data(), bytes.size());
}

// A file that cannot be opened and an empty file both give an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

void Gzip(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    z_stream z{};
    // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        Fail("deflateInit2");
    // One deflate call with Z_FINISH must take the whole input, so the output gets its worst-case
    // size first and is cut to total_out afterwards.
    out.resize(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        Fail("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
}

std::vector<uint8_t> Gzip(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    Gzip(data, size, out);
    return out;
}

std::vector<uint8_t> Gunzip(const std::vector<uint8_t>& compressed)
{
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return out;
    z.next_in = const_cast<uint8_t*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    uint8_t buffer[65536];
    int result = Z_OK;
    // A truncated stream ends the loop too: once no input is left, inflate makes no progress and
    // returns Z_BUF_ERROR. Anything but Z_STREAM_END then drops the partial output.
    while (result == Z_OK)
    {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        out.clear();
    return out;
}

void Expand(const std::vector<uint8_t>& packed, size_t limit, std::vector<uint8_t>& out)
{
    out.clear();
    out.reserve(limit);
    for (size_t i = 0; i < packed.size() && out.size() < limit;)
    {
        if (packed[i] != 0xFF)
        {
            out.push_back(packed[i++]);
            continue;
        }
        // The count is low byte first, and bytes missing at the end read as zero. FF 04 00 AA
        // gives five AA bytes, while a lone FF at the end gives one zero. The min clips a run that
        // would pass the limit.
        const size_t count = (i + 1 < packed.size() ? packed[i + 1] : 0) |
                             (i + 2 < packed.size() ? packed[i + 2] : 0) << 8;
        const uint8_t value = i + 3 < packed.size() ? packed[i + 3] : 0;
        out.insert(out.end(), std::min(count + 1, limit - out.size()), value);
        i += 4;
    }
}

std::vector<uint8_t> Expand(const std::vector<uint8_t>& packed, size_t limit)
{
    std::vector<uint8_t> out;
    Expand(packed, limit, out);
    return out;
}

std::vector<uint8_t> Compact(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size();)
    {
        size_t run = 1;
        // The stored count is run - 1 in 16 bits, so a run stops at 0x10000. 70000 equal bytes
        // become a run of 65536 and one of 4464.
        while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 0x10000)
            run++;
        // A record takes four bytes, so it only saves space from five copies on. 0xFF is always
        // written as a record, even alone as FF 00 00 FF, because Expand would take a bare one for
        // the start of a record.
        if (run >= 5 || bytes[i] == 0xFF)
        {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(run - 1));
            out.push_back(static_cast<uint8_t>((run - 1) >> 8));
            out.push_back(bytes[i]);
        }
        else
            out.insert(out.end(), run, bytes[i]);
        i += run;
    }
    return out;
}

// The result is out itself, so comparing two states needs two separate vectors.
const std::vector<uint8_t>& MachineFingerprint(std::vector<uint8_t>& out)
{
    out.clear();
    AppendRecord(out, CPU);
    AppendRecord(out, Registers);
    AppendRecord(out, Timings);
    AppendRecord(out, CPUInternals);
    AppendRecord(out, OpenBus);
    AppendRecord(out, PPU);
    AppendRecord(out, dma);
    AppendRecord(out, VideoState);
    AppendRecord(out, Settings);
    AppendRecord(out, APUState);
    Append(out, Memory.WorkRAM, CMemory::kWorkRAMSize);
    Append(out, Memory.VideoRAM, CMemory::kVideoRAMSize);
    Append(out, Memory.BatteryRAM, CMemory::kBatteryRAMSize);
    Append(out, Memory.RegisterShadow, CMemory::kRegisterShadowSize);
    Append(out, Memory.ReadMap, sizeof Memory.ReadMap);
    Append(out, Memory.WriteMap, sizeof Memory.WriteMap);
    // Every block's record or area, so that a chip's block joins as soon as it is in the table.
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        if (b.need == SnapshotNeed::NoBlock || !b.record)
            continue;
        // Blocks with a field table add their whole in-memory record, and plain ones add length
        // bytes. A block that has a fill but no fields adds nothing here.
        if (b.fields)
            Append(out, b.record(), b.recordSize);
        else if (!b.fill)
            Append(out, b.record(), static_cast<size_t>(b.length));
    }
    static std::vector<uint8_t> sound(kAPUStateBlockSize);
    if (Kq7SaveAPUState(sound.data()))
        Append(out, sound.data(), sound.size());
    Append(out, Screen.data(), Screen.size() * sizeof Screen[0]);
    return out;
}

std::vector<uint8_t> Input::Bytes(size_t n)
{
    // at_ never passes size_, here or in Byte, so the subtraction cannot wrap; a request beyond
    // the end returns what is left.
    n = std::min(n, size_ - at_);
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
}

} // namespace fuzz
