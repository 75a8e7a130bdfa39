/*
 * Exercises whole-file replacement and private file creation on a real folder, the one the
 * TempHomeTest fixture provides as home. Each test writes through Kq7WriteFileAtomically,
 * Kq7OpenPrivateFile or a Kq7AtomicFile, then looks at the contents, the permission bits or the
 * number of files left behind. A failed or abandoned write must keep the old contents and leave no
 * extra file beside them.
 */
#include "core/atomic_file.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace
{
int FilesIn(const std::string& folder)
{
    int n = 0;
    // Looks only at the folder's own entries; subfolders are neither counted nor entered.
    for (auto& e : std::filesystem::directory_iterator(folder))
        n += e.is_regular_file();
    return n;
}
} // namespace

TEST_F(TempHomeTest, AtomicWriteReplacesTheFile)
{
    std::string path = home.WriteFile("f.srm", "old contents");
    std::string data(8192, 'n');
    ASSERT_TRUE(Kq7WriteFileAtomically(path, data.data(), data.size()));
    EXPECT_EQ(ReadWholeFile(path), data);
    // A count of one shows that no temporary file stayed beside the target.
    EXPECT_EQ(FilesIn(home.Path()), 1);

    std::string fresh = home.Path() + "/new.srm";
    ASSERT_TRUE(Kq7WriteFileAtomically(fresh, "x", 1));
    EXPECT_EQ(ReadWholeFile(fresh), "x");
}

TEST_F(TempHomeTest, WrittenFilesArePrivateWhateverTheUmask)
{
    auto modeOf = [](const std::string& path) {
        struct stat st{};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    // umask can only be read by setting it, so this call fetches the old value to put back.
    const mode_t saved = umask(0);
    for (mode_t mask : {022, 000})
    {
        SCOPED_TRACE(mask);
        umask(mask);
        const std::string fresh = home.Path() + "/fresh-" + std::to_string(mask);
        const std::string old = home.WriteFile("old-" + std::to_string(mask), "left by an earlier version");
        // An existing file starts out readable by others, so a replacement that inherited its mode
        // would fail the 0600 check.
        ASSERT_EQ(chmod(old.c_str(), 0644), 0);
        for (const std::string& path : {fresh, old})
        {
            ASSERT_TRUE(Kq7WriteFileAtomically(path, "x", 1));
            EXPECT_EQ(modeOf(path), 0600u) << path;
        }
        const std::string stream = home.Path() + "/stream-" + std::to_string(mask);
        // The first pass creates the file; the second opens it over the one just widened to 0666.
        for (int replaced = 0; replaced < 2; replaced++)
        {
            FILE* file = Kq7OpenPrivateFile(stream);
            ASSERT_TRUE(file);
            EXPECT_GE(std::fputs("data", file), 0);
            EXPECT_EQ(std::fclose(file), 0);
            EXPECT_EQ(modeOf(stream), 0600u);
            ASSERT_EQ(chmod(stream.c_str(), 0666), 0); // and once more over a file open to all
        }
        EXPECT_EQ(ReadWholeFile(stream), "data");
    }
    umask(saved);
    EXPECT_EQ(Kq7OpenPrivateFile(home.Path() + "/no/such/folder/file"), nullptr);
}

TEST_F(TempHomeTest, AFailedWriteKeepsTheOldFile)
{
    std::string path = home.WriteFile("f.srm", "old contents");
    // Let the file-size limit make the write fail part-way, as a full disk would.
    std::string data(64 * 1024, 'n');
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process; ignored, it lets the oversized write return an error
    // instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again afterwards. 4,096 bytes fit and the
    // rest of the 65,536 do not.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    bool written = Kq7WriteFileAtomically(path, data.data(), data.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadWholeFile(path), "old contents");
    EXPECT_EQ(FilesIn(home.Path()), 1); // the temporary file is gone
}

TEST_F(TempHomeTest, AbandonedAndUnmakeableWritesLeaveNothing)
{
    std::string path = home.WriteFile("f.srm", "old");
    {
        // The inner scope destroys the object before the folder is inspected.
        Kq7AtomicFile file;
        ASSERT_TRUE(file.Begin(path));
        ASSERT_TRUE(file.Write("new", 3));
        // destroyed without Commit
    }
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(FilesIn(home.Path()), 1);
    EXPECT_FALSE(Kq7WriteFileAtomically(home.Path() + "/no/such/folder/f", "x", 1));
}
