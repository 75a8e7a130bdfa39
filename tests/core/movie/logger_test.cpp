// The stream logger: a numbered pair of stream files at every machine reset while stream dumping is on.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/logger.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/core/movie/movie_support.h"
#include "tests/support/capture.h"

namespace movie_test
{
namespace
{

// How many of this process's open descriptors refer to path.
int OpenCount(const std::string& path)
{
    struct stat target;
    // A file that does not exist has no descriptors, so it counts as 0. The result -1 is kept for
    // a descriptor folder that cannot be opened.
    if (stat(path.c_str(), &target) != 0)
        return 0;
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    while (const dirent* e = readdir(fds))
    {
        struct stat st;
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        // stat follows each descriptor's link to the open file, and device and inode together
        // identify it, so the match does not depend on how the path is spelled.
        if (e->d_name[0] != '.' && stat(fd.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino)
            count++;
    }
    closedir(fds);
    return count;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The logger's state is the global StreamLogger. The tests trigger it through Kq7ResetMachine or
// directly through Kq7ResetStreamLogger, then check its fields and, with OpenCount, which files
// the process really holds open.
class StreamLoggerTest : public MovieMachine
{
  protected:
    void SetUp() override
    {
        MovieMachine::SetUp();
        // Closing must come before clearing: the structure holds the file pointers, and wiping it
        // first would leave open files that nothing can close. TearDown keeps the same order.
        Kq7CloseStreamLogger();
        // A cleared structure puts FileNumber at 0, so each test's first pair is videostream0.dat
        // and audiostream0.dat.
        StreamLogger = SStreamLogger{};
        folder = HJDirectoryForFileType(HJFileTypeLog);
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        Kq7CloseStreamLogger();
        StreamLogger = SStreamLogger{};
        MovieMachine::TearDown();
    }
    std::string File(const char* kind, int n) const { return folder + "/" + kind + "stream" + std::to_string(n) + ".dat"; }
    std::string folder;
};

TEST_F(StreamLoggerTest, EachResetOpensTheNextPairAndClosesTheLast)
{
    Settings.DumpStreams = 1;
    StreamLogger.FrameCount = 55;
    Kq7ResetMachine();
    // FileNumber is the number of the next pair: once pair 0 is open it stands at 1.
    EXPECT_EQ(StreamLogger.FileNumber, 1u);
    EXPECT_EQ(StreamLogger.FrameCount, 0u);
    EXPECT_EQ(OpenCount(File("video", 0)), 1);
    EXPECT_EQ(OpenCount(File("audio", 0)), 1);

    Kq7ResetStreamLogger();
    EXPECT_EQ(StreamLogger.FileNumber, 2u);
    EXPECT_EQ(OpenCount(File("video", 0)), 0);
    EXPECT_EQ(OpenCount(File("audio", 0)), 0);
    EXPECT_EQ(OpenCount(File("video", 1)), 1);
    EXPECT_EQ(OpenCount(File("audio", 1)), 1);

    Kq7CloseStreamLogger();
    EXPECT_EQ(StreamLogger.VideoFile, nullptr);
    EXPECT_EQ(StreamLogger.AudioFile, nullptr);
    EXPECT_EQ(OpenCount(File("video", 1)), 0);
}

TEST_F(StreamLoggerTest, NothingHappensWhileDumpingIsOff)
{
    Settings.DumpStreams = 0;
    // A value other than 0 shows that the logger leaves the frame count alone too, where a reset
    // with dumping on would set it to 0.
    StreamLogger.FrameCount = 9;
    Kq7ResetMachine();
    Kq7ResetStreamLogger();
    EXPECT_EQ(StreamLogger.FileNumber, 0u);
    EXPECT_EQ(StreamLogger.FrameCount, 9u);
    EXPECT_EQ(StreamLogger.VideoFile, nullptr);
    EXPECT_FALSE(Exists(File("video", 0)));
}

TEST_F(StreamLoggerTest, AFileThatCannotBeCreatedCancelsThePairAndKeepsTheNumber)
{
    Settings.DumpStreams = 1;
    struct Case
    {
        const char* what;
        const char* blocked; // made a folder, so that it cannot be created as a file
    };
    const Case cases[] = {{"the video file", "video"}, {"the audio file", "audio"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StreamLogger = SStreamLogger{};
        // Opening a folder for writing fails for every user, root included, which permission bits
        // would not ensure.
        ASSERT_EQ(mkdir(File(c.blocked, 0).c_str(), 0700), 0);
        std::string out;
        {
            CaptureOutput capture;
            Kq7ResetStreamLogger();
            out = capture.Out();
        }
        EXPECT_EQ(out, "Opening " + File(c.blocked, 0) + " failed. Logging cancelled.\n");
        EXPECT_EQ(StreamLogger.FileNumber, 0u);
        EXPECT_EQ(StreamLogger.VideoFile, nullptr);
        EXPECT_EQ(StreamLogger.AudioFile, nullptr);
        // With the audio name blocked, the video file can still be opened, so this checks that
        // half a pair does not stay open.
        EXPECT_EQ(OpenCount(File("video", 0)), 0);
        // Removing the folder leaves just one name blocked in the next case, and none for the
        // reset after the loop.
        ASSERT_EQ(rmdir(File(c.blocked, 0).c_str()), 0);
    }
    // Once the name is free again the same number is used.
    Kq7ResetStreamLogger();
    EXPECT_EQ(StreamLogger.FileNumber, 1u);
    EXPECT_EQ(OpenCount(File("audio", 0)), 1);
}

} // namespace
} // namespace movie_test
