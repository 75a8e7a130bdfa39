// Emulated frames per second of the headless core on the test cartridges.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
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

// Loads the cartridge with the core's load messages kept off the report.
bool LoadQuietly(const std::string& path)
{
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    bool loaded = Memory.LoadCartridge(path) != 0;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return loaded;
}

void RunCartridge(benchmark::State& state, const std::string& path)
{
    HJPrepareSettings(kAutomaticFrameSkip);
    if (!LoadQuietly(path))
    {
        state.SkipWithError("the cartridge does not load");
        return;
    }
    // Past the start-up frames, so that the figure is the steady state.
    for (int i = 0; i < 60; i++)
        Kq7RunFrame();
    for (auto _ : state)
        Kq7RunFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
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

    if (!Memory.Allocate())
        return 1;
    for (const std::string& rom : roms)
    {
        std::string name = fs::relative(rom, root).string();
        benchmark::RegisterBenchmark(name.c_str(), RunCartridge, rom)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Memory.Release();
    return 0;
}
