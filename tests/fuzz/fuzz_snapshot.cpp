// The snapshot reader: every block of the table, with each chip of the fitting list fitted in turn. A refused
// file must leave the machine exactly as it was; a loaded one runs a frame.
//
// Input: one byte (bits 0-4 the fitting, bit 6 screenshots on, bit 7 the rest is the file as it is), then the
// uncompressed snapshot in the run-length form (support.h), which is expanded and gzipped here.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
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
    Settings.NoOopsSnapshot = 1;

    const std::string path = fuzz::InHome("data/States/Game.000.frz");
    if (!fuzz::WriteFile(path, file))
        fuzz::Fail("cannot write the snapshot file");

    static std::vector<uint8_t> before, after;
    fuzz::MachineFingerprint(before);
    if (Kq7LoadSnapshotFile(path) == 1)
        fuzz::RunFrames(1);
    else if (fuzz::MachineFingerprint(after) != before)
        fuzz::Fail("a refused snapshot changed the machine");
    return 0;
}
