// Snapshot files: saving and loading with their messages, a failed save keeping the old file, and the oops
// snapshot written before a load replaces a state more than 300 seconds old.
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/snapshot/snapshot_support.h"
#include "tests/support/capture.h"

namespace snapshot_test
{
namespace
{

int64_t FakeNow = 0;
int64_t FakeClock()
{
    return FakeNow;
}

int FilesIn(const std::string& folder)
{
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
        n += e.is_regular_file();
    return n;
}

class SnapshotFiles : public SnapshotMachine
{
  protected:
    std::string messages;

    void SetUp() override
    {
        SnapshotMachine::SetUp();
        std::snprintf(Memory.ROMPath, sizeof Memory.ROMPath, "%s", "/roms/Game.smc");
        FakeNow = 10000;
        Kq7SetOopsClock(FakeClock);
    }

    int SaveFile(const std::string& path)
    {
        CaptureOutput capture;
        const int result = Kq7SaveSnapshotFile(path);
        messages = capture.Out();
        return result;
    }

    int LoadFile(const std::string& path)
    {
        CaptureOutput capture;
        const int result = Kq7LoadSnapshotFile(path);
        messages = capture.Out();
        return result;
    }

    std::string OopsPath() const { return home.Path() + "/data/States/Game.oops"; }
};

TEST_F(SnapshotFiles, SaveAndLoadWithTheirMessages)
{
    const std::string path = FilePath("Game.001.frz");
    Registers.A.W = 0x1234;
    ASSERT_EQ(SaveFile(path), 1);
    EXPECT_EQ(messages, "Saved Game.001.frz\n");

    Registers.A.W = 0;
    ASSERT_EQ(LoadFile(path), 1);
    EXPECT_NE(messages.find("Loaded Game.001.frz\n"), std::string::npos) << messages;
    EXPECT_EQ(Registers.A.W, 0x1234);

    EXPECT_EQ(LoadFile(FilePath("none.frz")), 0);
    EXPECT_EQ(messages, "Snapshot none.frz does not exist\n");

    // A newer version's message.
    std::string newer = Gunzip(ReadWholeFile(path));
    newer.replace(9, 4, "0008");
    const std::string newerPath = home.WriteFile("newer.frz", Gzip(newer));
    EXPECT_EQ(LoadFile(newerPath), 0);
    EXPECT_EQ(messages, "Incompatable snapshot version\n");
}

TEST_F(SnapshotFiles, AFileOfAnotherImageIsRefusedAndOneWithoutTheImageLoads)
{
    const std::string path = FilePath("Game.001.frz");
    Memory.CRC32 = 0x1A2B3C4D;
    Registers.A.W = 0x1234;
    ASSERT_EQ(SaveFile(path), 1);
    SnapshotImage image;
    ASSERT_TRUE(Kq7ReadSnapshotImage(path, image));
    EXPECT_EQ(image.romPath, "/roms/Game.smc");
    EXPECT_TRUE(image.hasChecksum);
    EXPECT_EQ(image.checksum, 0x1A2B3C4Du);

    // Another image of the same name: refused, the machine as it was.
    Memory.CRC32 = 0x0BADBEEF;
    Registers.A.W = 0x5678;
    const std::vector<uint8_t> before = MachineFingerprint();
    CaptureOutput capture;
    int result = 0;
    EXPECT_EQ(Kq7LoadSnapshotFile(path, &result), 0);
    EXPECT_EQ(result, SnapshotOtherImage);
    EXPECT_EQ(capture.Out(), "Snapshot Game.001.frz belongs to another ROM image and was not loaded\n");
    EXPECT_EQ(MachineFingerprint(), before);

    // A file written before the block was added (no CRC block) loads into any image.
    std::string bytes = Gunzip(ReadWholeFile(path));
    const std::vector<Block> blocks = ParseBlocks(bytes);
    const Block* crc = FindBlock(blocks, "CRC");
    ASSERT_TRUE(crc);
    EXPECT_EQ(bytes.substr(crc->payload, 4), std::string("\x1A\x2B\x3C\x4D", 4));
    const std::string older = home.WriteFile("older.frz", Gzip(WithoutBlock(bytes, "CRC")));
    ASSERT_TRUE(Kq7ReadSnapshotImage(older, image));
    EXPECT_FALSE(image.hasChecksum);
    EXPECT_EQ(image.romPath, "/roms/Game.smc");
    EXPECT_EQ(LoadFile(older), 1);
    EXPECT_EQ(Registers.A.W, 0x1234);

    // Not a snapshot.
    EXPECT_FALSE(Kq7ReadSnapshotImage(home.WriteFile("plain.frz", "#!kq7snp:0007\n"), image));
    EXPECT_FALSE(Kq7ReadSnapshotImage(FilePath("none.frz"), image));
}

TEST_F(SnapshotFiles, AFailedSaveKeepsTheOldFile)
{
    const std::string path = home.WriteFile("slot/Game.001.frz", "old state");
    uint32_t noise = 1; // work RAM that does not compress, for a file well past the limit
    for (uint32_t i = 0; i < CMemory::kWorkRAMSize; i++)
    {
        noise = noise * 1103515245 + 12345;
        Memory.WorkRAM[i] = static_cast<uint8_t>(noise >> 16);
    }
    // The file-size limit makes a write fail part-way, as a full disk would.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    const int result = SaveFile(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(ReadWholeFile(path), "old state");
    EXPECT_EQ(FilesIn(home.Path() + "/slot"), 1); // no temporary file left

    // A folder that does not exist.
    EXPECT_EQ(SaveFile(FilePath("no/such/folder/Game.001.frz")), 0);
}

TEST_F(SnapshotFiles, ALoadLongAfterTheLastSaveFirstSavesTheOopsFile)
{
    const std::string path = FilePath("Game.001.frz");
    Registers.A.W = 0x1111;
    ASSERT_EQ(SaveFile(path), 1);

    // Within 300 seconds: no oops file.
    Registers.A.W = 0x2222;
    FakeNow += 300;
    ASSERT_EQ(LoadFile(path), 1);
    EXPECT_FALSE(std::filesystem::exists(OopsPath()));

    // Later: the state about to be replaced is kept in the oops file first.
    Registers.A.W = 0x3333;
    FakeNow += 301;
    ASSERT_EQ(LoadFile(path), 1);
    EXPECT_NE(messages.find("Auto-saving 'oops' snapshot\nSaved Game.oops\n"), std::string::npos) << messages;
    ASSERT_TRUE(std::filesystem::exists(OopsPath()));
    EXPECT_EQ(Registers.A.W, 0x1111);
    ASSERT_EQ(LoadFile(OopsPath()), 1);
    EXPECT_EQ(Registers.A.W, 0x3333);
}

TEST_F(SnapshotFiles, OopsFilesAndTheSwitchNeverTriggerAnOopsSave)
{
    const std::string path = FilePath("Game.001.frz");
    ASSERT_EQ(SaveFile(path), 1);
    for (const char* name : {"a.oops", "a.oop"})
    {
        SCOPED_TRACE(name);
        const std::string other = FilePath(name);
        std::filesystem::copy_file(path, other);
        FakeNow += 1000;
        ASSERT_EQ(LoadFile(other), 1);
        EXPECT_FALSE(std::filesystem::exists(OopsPath()));
    }

    Settings.NoOopsSnapshot = 1;
    FakeNow += 1000;
    ASSERT_EQ(LoadFile(path), 1);
    EXPECT_FALSE(std::filesystem::exists(OopsPath()));

    // No time stamp yet (the start of a run): no oops file either.
    Settings.NoOopsSnapshot = 0;
    Kq7ResetOopsTimer();
    FakeNow += 1000;
    Kq7CheckOopsTimer(0);
    EXPECT_FALSE(std::filesystem::exists(OopsPath()));
    FakeNow += 301;
    Kq7CheckOopsTimer(0);
    EXPECT_TRUE(std::filesystem::exists(OopsPath()));
}

} // namespace
} // namespace snapshot_test
