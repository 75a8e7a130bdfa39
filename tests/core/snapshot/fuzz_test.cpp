// Random byte changes and truncations of a valid snapshot, before and after compression: a load never
// crashes, a refused load leaves the machine exactly as it was, and a machine that loaded runs a frame.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/snapshot/snapshot_support.h"

namespace snapshot_test
{
namespace
{

class SnapshotFuzz : public SnapshotMachine
{
};

TEST_F(SnapshotFuzz, ChangedAndCutSnapshots)
{
    Settings.SnapshotScreenshots = 1;
    PPU.BGMode = 1;
    Registers.A.W = 0x1234;
    const std::string valid = Save();
    const std::string compressed = Gzip(valid);
    const std::vector<Block> blocks = ParseBlocks(valid);
    // The table-driven blocks and every block header, where changes meet the checks.
    std::vector<std::pair<size_t, size_t>> focus;
    for (const Block& b : blocks)
    {
        focus.emplace_back(b.header, 11);
        if (b.length < 4096) focus.emplace_back(b.payload, b.length);
    }
    focus.emplace_back(0, 14);

    std::mt19937 random(20240611);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    int loaded = 0;
    int refused = 0;
    for (int round = 0; round < 300; round++)
    {
        SCOPED_TRACE(round);
        std::string file;
        bool gzipped = false;
        switch (round % 4)
        {
        case 0:
        case 1:
        {
            file = valid;
            const size_t changes = 1 + below(6);
            for (size_t i = 0; i < changes; i++)
            {
                const auto [start, length] = focus[below(focus.size())];
                file[start + below(length)] = static_cast<char>(random());
            }
            break;
        }
        case 2:
            file = valid.substr(0, below(valid.size()));
            break;
        default:
            file = compressed;
            if (round % 8 == 3)
                file.resize(below(file.size()));
            else
                file[below(file.size())] ^= static_cast<char>(1 + below(255));
            gzipped = true;
            break;
        }

        const std::vector<uint8_t> before = MachineFingerprint();
        const int result = gzipped ? LoadCompressed(file) : Load(file);
        if (result == SnapshotLoaded)
        {
            loaded++;
            InstallTestTable();
            Kq7RunFrame();
        }
        else
        {
            refused++;
            ASSERT_EQ(MachineFingerprint(), before)
                << "a refused load (" << result << ") changed the machine";
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace snapshot_test
