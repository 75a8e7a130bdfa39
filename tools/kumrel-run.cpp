// Runs a cartridge headless for a number of frames and writes what it is asked: raw dumps of video RAM,
// work RAM and battery RAM, and the sound as a WAV file. The driver of the ROM tests and benchmarks.
//
//   kumrel-run ROM [--frames N] [--dump-vram F] [--dump-wram F] [--dump-sram F] [--dump-audio F.wav]
//                  [--screenshot F.png] [--press BUTTONS@FRAME ...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/apu/glue.h"
#include "core/apu/vellum_endian.h"
#include "core/atomic_file.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "port/port.h"

namespace
{
struct Options
{
    std::string rom;
    long frames = 60;
    std::string vram, wram, sram, audio, screenshot;
    std::vector<std::string> presses;
};

int Usage()
{
    std::fputs("usage: kumrel-run ROM [--frames N] [--dump-vram F] [--dump-wram F] [--dump-sram F]\n"
               "                  [--dump-audio F.wav] [--screenshot F.png] [--press BUTTONS@FRAME ...]\n",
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
        else if (a == "--press")
        {
            std::string p;
            if (!value(p))
                return false;
            o.presses.push_back(p);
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
} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, o))
        return Usage();
    if (!o.screenshot.empty())
    {
        std::fputs("kumrel-run: --screenshot is not available: the video unit is not built yet\n", stderr);
        return 2;
    }
    if (!o.presses.empty())
    {
        std::fputs("kumrel-run: --press is not available: the controllers are not built yet\n", stderr);
        return 2;
    }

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
    if (!Memory.LoadCartridge(o.rom))
    {
        std::fputs("Error opening the ROM file.\n", stderr);
        Memory.Release();
        Kq7DestroyAPU();
        return 1;
    }
    HJLoadSram();
    Kq7SetSoundMute(0);

    std::vector<int16_t> sound;
    std::vector<int16_t>* kept = o.audio.empty() ? nullptr : &sound;
    for (long frame = 0; frame < o.frames; frame++)
    {
        Kq7RunFrame();
        DrainSound(kept);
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
    Memory.Release();
    Kq7DestroyAPU();
    return ok ? 0 : 1;
}
