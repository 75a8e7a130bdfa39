// Runs a cartridge headless for a number of frames and writes what it is asked: raw dumps of video RAM,
// work RAM and battery RAM. The driver of the ROM tests and benchmarks.
//
//   kumrel-run ROM [--frames N] [--dump-vram F] [--dump-wram F] [--dump-sram F] [--screenshot F.png]
//                  [--press BUTTONS@FRAME ...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    std::string vram, wram, sram, screenshot;
    std::vector<std::string> presses;
};

int Usage()
{
    std::fputs("usage: kumrel-run ROM [--frames N] [--dump-vram F] [--dump-wram F] [--dump-sram F]\n"
               "                  [--screenshot F.png] [--press BUTTONS@FRAME ...]\n",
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
                 : a == "--screenshot" ? value(o.screenshot)
                 : false)
            continue;
        else if (a == "--dump-vram" || a == "--dump-wram" || a == "--dump-sram" || a == "--screenshot")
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
    if (!Memory.Allocate())
    {
        std::fputs("Kumrel: Memory allocation failure - not enough RAM/virtual memory available.\nExiting...\n",
                   stderr);
        return 1;
    }
    if (!Memory.LoadCartridge(o.rom))
    {
        std::fputs("Error opening the ROM file.\n", stderr);
        Memory.Release();
        return 1;
    }
    HJLoadSram();

    for (long frame = 0; frame < o.frames; frame++)
        Kq7RunFrame();

    bool ok = Dump(o.vram, Memory.VideoRAM, CMemory::kVideoRAMSize, "video RAM") &&
              Dump(o.wram, Memory.WorkRAM, CMemory::kWorkRAMSize, "work RAM");
    if (ok && !o.sram.empty())
    {
        size_t size = Memory.SRAMMask ? Memory.SRAMMask + 1 : 0;
        ok = Dump(o.sram, Memory.BatteryRAM, size, "battery RAM");
    }
    Memory.Release();
    return ok ? 0 : 1;
}
