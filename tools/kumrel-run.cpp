// Runs a cartridge headless for a number of frames and writes what it is asked: raw dumps of video RAM,
// work RAM and battery RAM, the sound as a WAV file, and the last finished frame as a PNG picture at its
// own width and height. The driver of the ROM tests and benchmarks.
//
//   kumrel-run ROM [--frames N] [--dump-vram F] [--dump-wram F] [--dump-sram F] [--dump-audio F.wav]
//                  [--screenshot F.png] [--press BUTTONS@FRAME[-FRAME] ...]
//
// --press holds joypad 1's buttons (names joined by "+": Up, Down, Left, Right, A, B, X, Y, L, R, Start,
// Select) from a frame through another (or for that one frame), frames counted from 0. The presses go the
// way a key's do: button ids bound by command name, queued, and reported before the frame runs.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "core/apu/glue.h"
#include "core/apu/vellum_endian.h"
#include "core/atomic_file.h"
#include "core/button_queue.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "port/port.h"
#include "port/run.h"

namespace
{
struct Press
{
    uint32_t ids = 0; // the HJButtonId bits of the buttons held
    long first = 0;
    long last = 0;
};

bool ParseFrame(const std::string& text, long& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// BUTTONS@FRAME[-FRAME]
bool ParsePress(const std::string& text, Press& press)
{
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0)
        return false;
    std::string names = text.substr(0, at) + "+";
    for (size_t start = 0, plus; (plus = names.find('+', start)) != std::string::npos; start = plus + 1)
    {
        const std::string name = names.substr(start, plus - start);
        const HJButtonBinding* found = nullptr;
        for (const HJButtonBinding& b : kHJButtonBindings)
            if (name == b.name)
                found = &b;
        if (!found)
            return false;
        press.ids |= found->id;
    }
    const std::string frames = text.substr(at + 1);
    const size_t dash = frames.find('-');
    if (!ParseFrame(frames.substr(0, dash), press.first))
        return false;
    press.last = press.first;
    if (dash != std::string::npos && !ParseFrame(frames.substr(dash + 1), press.last))
        return false;
    return press.first <= press.last;
}

// Binds joypad 1's buttons as the run entry does.
void BindJoypad1()
{
    Kq7ClearControlMap();
    HJBindJoypad1();
    Kq7DescribeControllers();
}

// Before frame f: queues a press or release of every button whose state changes, and reports them.
void PressButtons(const std::vector<Press>& presses, long frame, uint32_t& held)
{
    uint32_t wanted = 0;
    for (const Press& p : presses)
        if (p.first <= frame && frame <= p.last)
            wanted |= p.ids;
    for (const HJButtonBinding& b : kHJButtonBindings)
        if ((wanted ^ held) & b.id)
            Kq7QueueButton(b.id, (wanted & b.id) ? 1 : 0);
    held = wanted;
    Kq7DrainButtonQueue();
}

struct Options
{
    std::string rom;
    long frames = 60;
    std::string vram, wram, sram, audio, screenshot;
    std::vector<Press> presses;
    bool expectProgress = false;
};

// Whether a run shows progress: over its last kWatchedFrames frames the program counter at each frame's end
// left one short loop, or work RAM changed; and video RAM is not all zero at the end.
class ProgressWatch
{
  public:
    static constexpr size_t kWatchedFrames = 100;
    static constexpr uint32_t kShortLoop = 32; // bytes

    void EndOfFrame()
    {
        pcs_.push_back(Registers.FullPC);
        sums_.push_back(Checksum(Memory.WorkRAM, CMemory::kWorkRAMSize));
        if (pcs_.size() > kWatchedFrames)
        {
            pcs_.erase(pcs_.begin());
            sums_.erase(sums_.begin());
        }
    }

    // Empty when the run shows progress, else what it lacks.
    std::string Verdict() const
    {
        if (std::all_of(Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize, [](uint8_t b) { return b == 0; }))
            return "video RAM is all zero";
        if (pcs_.size() < kWatchedFrames)
            return "";
        const auto [low, high] = std::minmax_element(pcs_.begin(), pcs_.end());
        const bool parked = *high - *low < kShortLoop && (*high >> 16) == (*low >> 16);
        const bool still = std::all_of(sums_.begin(), sums_.end(), [&](uint64_t s) { return s == sums_.front(); });
        if (!parked || !still)
            return "";
        char text[160];
        std::snprintf(text, sizeof text,
                      "the program counter stayed in $%06X-$%06X and work RAM did not change for the last %zu frames",
                      *low, *high, kWatchedFrames);
        return text;
    }

  private:
    static uint64_t Checksum(const uint8_t* data, size_t size)
    {
        uint64_t h = 1469598103934665603ull; // FNV-1a
        for (size_t i = 0; i < size; i++)
            h = (h ^ data[i]) * 1099511628211ull;
        return h;
    }

    std::vector<uint32_t> pcs_;
    std::vector<uint64_t> sums_;
};

int Usage()
{
    std::fputs("usage: kumrel-run ROM [--frames N] [--dump-vram F] [--dump-wram F] [--dump-sram F]\n"
               "                  [--dump-audio F.wav] [--screenshot F.png] [--press BUTTONS@FRAME[-FRAME] ...]\n"
               "                  [--expect-progress]\n",
               stderr);
    return 2;
}

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (a == "--frames")
        {
            std::string n;
            if (!value(n))
                return false;
            char* end = nullptr;
            o.frames = std::strtol(n.c_str(), &end, 10);
            if (!end || *end || o.frames < 0)
                return false;
        }
        else if (a == "--dump-vram" ? value(o.vram)
                 : a == "--dump-wram" ? value(o.wram)
                 : a == "--dump-sram" ? value(o.sram)
                 : a == "--dump-audio" ? value(o.audio)
                 : a == "--screenshot" ? value(o.screenshot)
                 : false)
            continue;
        else if (a == "--dump-vram" || a == "--dump-wram" || a == "--dump-sram" || a == "--dump-audio" ||
                 a == "--screenshot")
            return false;
        else if (a == "--expect-progress")
            o.expectProgress = true;
        else if (a == "--press")
        {
            std::string p;
            Press press;
            if (!value(p))
                return false;
            if (!ParsePress(p, press))
            {
                std::fprintf(stderr, "kumrel-run: bad --press %s: buttons joined by \"+\", \"@\", a frame or a range\n",
                             p.c_str());
                return false;
            }
            o.presses.push_back(press);
        }
        else if (!a.empty() && a[0] == '-')
            return false;
        else if (o.rom.empty())
            o.rom = a;
        else
            return false;
    }
    return !o.rom.empty();
}

bool Dump(const std::string& path, const uint8_t* data, size_t size, const char* what)
{
    if (path.empty())
        return true;
    if (Kq7WriteFileAtomically(path, data, size))
        return true;
    std::fprintf(stderr, "kumrel-run: cannot write the %s dump to %s\n", what, path.c_str());
    return false;
}
// Takes what the sound unit has ready, as the audio output would; keeps it when asked to.
void DrainSound(std::vector<int16_t>* kept)
{
    const int ready = Kq7ReadySampleCount();
    std::vector<int16_t> values(size_t(ready > 0 ? ready : 0));
    if (values.empty() || !Kq7FillSoundBuffer(reinterpret_cast<uint8_t*>(values.data()), int(values.size())))
        return;
    if (kept)
        kept->insert(kept->end(), values.begin(), values.end());
}

// 16-bit stereo PCM at 32 kHz.
std::vector<uint8_t> Wave(const std::vector<int16_t>& values)
{
    const uint32_t dataBytes = uint32_t(values.size() * 2);
    std::vector<uint8_t> file(44 + dataBytes);
    uint8_t* p = file.data();
    std::memcpy(p, "RIFF", 4);
    vellum_set_le32(p + 4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    vellum_set_le32(p + 16, 16);
    vellum_set_le16(p + 20, 1); // PCM
    vellum_set_le16(p + 22, 2);
    vellum_set_le32(p + 24, 32000);
    vellum_set_le32(p + 28, 32000 * 4);
    vellum_set_le16(p + 32, 4);
    vellum_set_le16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    vellum_set_le32(p + 40, dataBytes);
    for (size_t i = 0; i < values.size(); i++)
        vellum_set_le16(p + 44 + 2 * i, uint16_t(values[i]));
    return file;
}
// The screen buffer the core draws into: 512 x 478 pixels with 1,024-byte rows, room for every output.
constexpr uint32_t kScreenRowPixels = 512;
constexpr uint32_t kScreenRows = 478;

void AppendPNGData(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// 5-bit components widened to 8 bits by repeating their top bits.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// The width x height picture at the start of the screen buffer as an RGB PNG file, into file.
bool EncodePNG(const uint16_t* screen, uint32_t rowPixels, uint32_t width, uint32_t height, std::vector<uint8_t>& file)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Nothing below the jump point owns memory of its own: libpng's errors come back here.
    std::vector<uint8_t> row(3 * size_t(width));
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &file, AppendPNGData, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++)
    {
        const uint16_t* line = screen + size_t(y) * rowPixels;
        for (uint32_t x = 0; x < width; x++)
        {
            const uint16_t p = line[x];
            row[3 * x] = Widen5((p >> 10) & 31);
            row[3 * x + 1] = Widen5((p >> 5) & 31);
            row[3 * x + 2] = Widen5(p & 31);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Screenshot(const std::string& path)
{
    const uint32_t width = std::min<uint32_t>(VideoState.FrameWidth, DrawContext.RowPixels);
    const uint32_t height = std::min<uint32_t>(VideoState.FrameHeight, kScreenRows);
    std::vector<uint8_t> file;
    if (width && height && EncodePNG(DrawContext.ScreenBuffer, DrawContext.RowPixels, width, height, file))
        return Dump(path, file.data(), file.size(), "screenshot");
    std::fprintf(stderr, "kumrel-run: cannot encode the screenshot for %s\n", path.c_str());
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, o))
        return Usage();

    HJPrepareSettings(kAutomaticFrameSkip);
    // The sound switch is on here, so an output that does not open is out of memory.
    if (!Memory.Allocate() || !Kq7CreateAPU() || !Kq7OpenSoundOutput(2132, 0))
    {
        std::fputs("Kumrel: Memory allocation failure - not enough RAM/virtual memory available.\nExiting...\n",
                   stderr);
        Memory.Release();
        Kq7DestroyAPU();
        return 1;
    }
    Kq7SetSoundMute(1);
    BindJoypad1();
    if (!Memory.LoadCartridge(o.rom))
    {
        std::fputs("Error opening the ROM file.\n", stderr);
        Memory.Release();
        Kq7DestroyAPU();
        return 1;
    }
    HJLoadSram();
    std::vector<uint16_t> screen(size_t(kScreenRowPixels) * kScreenRows);
    DrawContext.PitchBytes = kScreenRowPixels * 2;
    DrawContext.ScreenBuffer = screen.data();
    if (!Kq7SetUpGraphics())
    {
        std::fputs("Kumrel: Memory allocation failure - not enough RAM/virtual memory available.\nExiting...\n",
                   stderr);
        Memory.Release();
        Kq7DestroyAPU();
        return 1;
    }
    Kq7SetSoundMute(0);

    std::vector<int16_t> sound;
    std::vector<int16_t>* kept = o.audio.empty() ? nullptr : &sound;
    uint32_t held = 0;
    ProgressWatch progress;
    for (long frame = 0; frame < o.frames; frame++)
    {
        PressButtons(o.presses, frame, held);
        Kq7RunFrame();
        DrainSound(kept);
        if (o.expectProgress)
            progress.EndOfFrame();
    }
    Kq7QueueDSPSamples();
    DrainSound(kept);

    bool ok = Dump(o.vram, Memory.VideoRAM, CMemory::kVideoRAMSize, "video RAM") &&
              Dump(o.wram, Memory.WorkRAM, CMemory::kWorkRAMSize, "work RAM");
    if (ok && kept)
    {
        const std::vector<uint8_t> wave = Wave(sound);
        ok = Dump(o.audio, wave.data(), wave.size(), "sound");
    }
    if (ok && !o.sram.empty())
    {
        size_t size = Memory.SRAMMask ? Memory.SRAMMask + 1 : 0;
        ok = Dump(o.sram, Memory.BatteryRAM, size, "battery RAM");
    }
    if (ok && !o.screenshot.empty())
        ok = Screenshot(o.screenshot);
    if (ok && o.expectProgress)
    {
        const std::string stuck = progress.Verdict();
        if (!stuck.empty())
        {
            std::fprintf(stderr, "kumrel-run: no progress: %s\n", stuck.c_str());
            ok = false;
        }
    }
    Kq7TearDownGraphics();
    DrawContext.ScreenBuffer = nullptr;
    Memory.Release();
    Kq7DestroyAPU();
    return ok ? 0 : 1;
}
