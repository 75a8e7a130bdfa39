// The snapshot reader: every block of the table, with each chip of the fitting list fitted in turn. A refused
// file must leave the machine exactly as it was; a loaded one runs a frame.
//
// Input: one byte (bits 0-4 the fitting, bit 5 a movie is being recorded, whose input the snapshot must carry,
// bit 6 screenshots on, bit 7 the rest is the file as it is), then the uncompressed snapshot in the
// run-length form (support.h), which is expanded and gzipped here.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "core/movie.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/fuzz/support.h"

namespace
{

// Far beyond the largest snapshot the writer makes (with a screenshot and every chip's block).
constexpr size_t kLargestSnapshot = 3 << 19;

// Blocks that no fitting writes are fuzzed only as far as a file carries them; say which once.
void ReportUnfittedBlocks()
{
    std::set<std::string> written;
    for (const fuzz::Fitting& f : fuzz::Fittings())
    {
        fuzz::FitCartridge(f);
        Settings.SnapshotScreenshots = 1;
        for (const SnapshotBlock& b : Kq7SnapshotBlocks())
            if (!b.written || b.written())
                written.insert(b.name);
    }
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
        if (!written.count(b.name))
            std::fprintf(stderr, "fuzz_snapshot: no fitting writes block %s; add its cartridge to the fittings\n",
                         b.name);
}

// What a refused snapshot must not change in the movie being recorded.
void AppendMovie(std::vector<uint8_t>& out)
{
    const SMovieState& m = MovieState;
    for (uint32_t value : {uint32_t(m.Mode), m.MovieID, m.MaxFrame, m.MaxSample, m.CurrentFrame, m.CurrentSample,
                           m.SampleSize, m.RerecordCount, uint32_t(m.ReadOnly), uint32_t(m.Cursor)})
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value + 1));
    out.insert(out.end(), m.Input.begin(), m.Input.end());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    Kq7SetMovieClock([]() -> uint32_t { return 0x5EED; });
    ReportUnfittedBlocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::vector<uint8_t> rest = in.Rest();
    static std::vector<uint8_t> expanded, compressed;
    if (!(mode & 0x80))
    {
        fuzz::Expand(rest, kLargestSnapshot, expanded);
        fuzz::Gzip(expanded.data(), expanded.size(), compressed);
    }
    const std::vector<uint8_t>& file = (mode & 0x80) ? rest : compressed;

    fuzz::FitCartridge(fuzz::FittingAt(mode & 0x1F));
    Settings.SnapshotScreenshots = (mode & 0x40) ? 1 : 0;
    if (mode & 0x20)
    {
        const uint16_t metadata[] = {'f', 'u', 'z', 'z'};
        if (Kq7StartMovieRecording(fuzz::InHome("Game.kzq"), 0x01, kMovieStartsFromReset, metadata, 4) != MovieOK)
            fuzz::Fail("cannot start a movie");
        fuzz::RunFrames(1);
    }

    const std::string path = fuzz::InHome("data/States/Game.000.frz");
    if (!fuzz::WriteFile(path, file))
        fuzz::Fail("cannot write the snapshot file");

    static std::vector<uint8_t> before, after;
    fuzz::MachineFingerprint(before);
    AppendMovie(before);
    if (Kq7LoadSnapshotFile(path) == 1)
        fuzz::RunFrames(1);
    else
    {
        fuzz::MachineFingerprint(after);
        AppendMovie(after);
        if (after != before)
            fuzz::Fail("a refused snapshot changed the machine");
    }
    Kq7StopMovie(1);
    return 0;
}
