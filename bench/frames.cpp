// Emulated frames per second of the headless core on the test cartridges and on two scenes of our own
// (bench/cartridges: mode 7 with per-line HDMA, 512 x 448 interlaced hi-res), with the sound unit connected
// as the port connects it (the audio thread's draining of the ring is not part of the figure), each once
// with every frame drawn into a screen buffer ("picture") and once without graphics ("no picture"); and
// without the sound unit, drawn and not ("picture, no sound", "no picture, no sound"), each beside its
// figure with sound: the sound unit's cost. Every run is the same 3,000 frames after the same 60 start-up
// frames of a freshly loaded cartridge, so that builds of different speed measure the same work.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/apu/glue.h"
#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "port/port.h"

namespace fs = std::filesystem;

namespace
{
std::string TestData()
{
    const char* env = std::getenv("KUMREL_TESTDATA");
    return (env && *env) ? env : KUMREL_TESTDATA_DEFAULT;
}

bool IsCartridge(const fs::path& p)
{
    std::string e = p.extension().string();
    return e == ".sfc" || e == ".smc";
}

// Runs f with the core's messages (load report, sound buffer size) kept off the report.
template <typename F>
auto Quietly(F f)
{
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto result = f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return result;
}

bool LoadQuietly(const std::string& path)
{
    return Quietly([&] { return Memory.LoadCartridge(path) != 0; });
}

constexpr int kWarmUpFrames = 60;
constexpr int kMeasuredFrames = 3000;

// The screen buffer the frames are drawn into: 512 x 478 pixels, 1,024-byte rows.
std::vector<uint16_t> Screen(512 * 478);

bool OpenSound()
{
    return Kq7CreateAPU() && Quietly([] { return Kq7OpenSoundOutput(2132, 0); });
}

void RunCartridge(benchmark::State& state, const std::string& path, bool picture, bool sound)
{
    if (!sound)
        Kq7DestroyAPU();
    HJPrepareSettings(kAutomaticFrameSkip);
    Kq7SetSoundMute(0);
    if (!LoadQuietly(path))
    {
        state.SkipWithError("the cartridge does not load");
        return;
    }
    DrawContext.PitchBytes = 1024;
    DrawContext.ScreenBuffer = picture ? Screen.data() : nullptr;
    if (picture && !Kq7SetUpGraphics())
    {
        state.SkipWithError("graphics cannot be set up");
        return;
    }
    // Past the start-up frames, so that the figure is the steady state.
    for (int i = 0; i < kWarmUpFrames; i++)
        Kq7RunFrame();
    for (auto _ : state)
        Kq7RunFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    Kq7TearDownGraphics();
    DrawContext.ScreenBuffer = nullptr;
    if (!sound && !OpenSound())
        state.SkipWithError("the sound unit cannot be made again");
}
} // namespace

int main(int argc, char** argv)
{
    std::string root = TestData() + "/roms";
    std::vector<std::string> roms;
    std::error_code ec;
    for (const char* folder : {"homebrew"})
        for (auto& e : fs::recursive_directory_iterator(root + "/" + folder, ec))
            if (e.is_regular_file() && IsCartridge(e.path()))
                roms.push_back(e.path().string());
    roms.push_back(root + "/cpu/cputest.sfc");
    std::sort(roms.begin(), roms.end());
#ifdef KUMREL_BENCH_CARTRIDGES
    // Scenes of our own: mode 7 with per-line HDMA, 512 x 448 interlaced hi-res.
    for (const char* cart : {"mode7_hdma.sfc", "hires_interlace.sfc"})
        roms.push_back(std::string(KUMREL_BENCH_CARTRIDGES) + "/" + cart);
#endif

    if (!Memory.Allocate() || !OpenSound())
        return 1;
    for (const std::string& rom : roms)
    {
        const std::string name = rom.compare(0, root.size(), root) == 0 ? fs::relative(rom, root).string()
                                                                         : "bench/" + fs::path(rom).filename().string();
        struct Variant
        {
            const char* suffix;
            bool picture, sound;
        };
        for (const Variant& v :
             {Variant{"/picture", true, true}, Variant{"/picture, no sound", true, false},
              Variant{"/no picture", false, true}, Variant{"/no picture, no sound", false, false}})
            benchmark::RegisterBenchmark((name + v.suffix).c_str(), RunCartridge, rom, v.picture, v.sound)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(kMeasuredFrames);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Memory.Release();
    Kq7DestroyAPU();
    return 0;
}
