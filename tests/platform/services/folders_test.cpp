// The per-user folders and the temporary directory: made private, checked when they exist already, and
// private files made without following links or reusing a name.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/services/temporary_directory.h"
#include "port/folders.h"
#include "port/port.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace
{
// Checks on the real file system that folders end up with mode 0700 and files with 0600, and that
// a link, a plain file or another user's folder in a folder's place is refused with an empty path,
// false or nullopt. ModeOf uses lstat, so a link is reported as itself and not as its target. The
// umask and TALLOWBOX_HOME belong to the whole process, so tests that change them set them back.
unsigned ModeOf(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    // The mask keeps the setuid, setgid and sticky bits too, so a folder left at 02700 would not
    // pass for 0700.
    return st.st_mode & 07777;
}

class Folders : public TempHomeTest
{
};
} // namespace

TEST_F(Folders, FreshFoldersAreMadePrivate)
{
    // With an empty umask nothing is taken from the requested mode, so 0700 has to come from the
    // folder code itself.
    mode_t old = umask(0);
    const std::pair<folders::Kind, const char*> kinds[] = {
        {folders::Kind::Data, "data"}, {folders::Kind::Cache, "cache"}, {folders::Kind::Config, "config"}};
    for (auto [kind, sub] : kinds)
    {
        std::string folder = folders::UserFolder(kind);
        EXPECT_EQ(folder, home.Path() + "/" + sub);
        EXPECT_EQ(ModeOf(folder), 0700u) << sub;
    }
    auto tmp = tb::temporaryDirectory();
    ASSERT_TRUE(tmp);
    // The path ends in a slash, which lets callers append a file name directly.
    EXPECT_EQ(*tmp, home.Path() + "/cache/tmp/");
    EXPECT_EQ(ModeOf(*tmp), 0700u);
    umask(old);
}

TEST_F(Folders, MissingParentsAreMadePrivateToo)
{
    std::string root = home.Path() + "/a/b";
    setenv("TALLOWBOX_HOME", root.c_str(), 1);
    auto tmp = tb::temporaryDirectory();
    ASSERT_TRUE(tmp);
    for (const std::string& made : {home.Path() + "/a", root, root + "/cache", root + "/cache/tmp"})
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    setenv("TALLOWBOX_HOME", home.Path().c_str(), 1);
}

TEST_F(Folders, AWiderModeIsNarrowed)
{
    // 02700 differs only by the setgid bit, and 0500 lacks the owner's write bit, so the mode must
    // be set to exactly 0700 and not merely stripped of group and other bits.
    for (mode_t wide : {0777, 0755, 0750, 02700, 0500})
    {
        std::string cache = home.Path() + "/cache";
        fs::create_directories(cache + "/tmp");
        ASSERT_EQ(chmod(cache.c_str(), wide), 0);
        ASSERT_EQ(chmod((cache + "/tmp").c_str(), wide), 0);
        auto tmp = tb::temporaryDirectory();
        ASSERT_TRUE(tmp) << std::oct << wide;
        EXPECT_EQ(ModeOf(cache), 0700u) << std::oct << wide;
        EXPECT_EQ(ModeOf(*tmp), 0700u) << std::oct << wide;
    }
}

TEST_F(Folders, ASymlinkedFolderIsRefused)
{
    // Another user could point the folder at a place of their choosing.
    std::string elsewhere = home.Path() + "/elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (home.Path() + "/cache").c_str()), 0);
    EXPECT_EQ(folders::UserFolder(folders::Kind::Cache), "");
    EXPECT_EQ(HJCacheFolder(), "");
    EXPECT_EQ(tb::temporaryDirectory(), std::nullopt);
    // Refusal has to come before anything is created, or tmp would appear inside the link's
    // target.
    EXPECT_FALSE(fs::exists(elsewhere + "/tmp"));
    EXPECT_EQ(ModeOf(elsewhere), 0777u); // left as it was

    // The same for a subfolder, and for a link to nowhere.
    fs::remove(home.Path() + "/cache");
    fs::create_directories(home.Path() + "/cache");
    // A check that follows links would report nothing here, and making the folder could then go
    // through the link.
    ASSERT_EQ(symlink((home.Path() + "/nowhere").c_str(), (home.Path() + "/cache/tmp").c_str()), 0);
    EXPECT_EQ(tb::temporaryDirectory(), std::nullopt);
    EXPECT_FALSE(fs::exists(home.Path() + "/nowhere"));
}

TEST_F(Folders, SomethingElseInThePlaceOfAFolderIsRefused)
{
    home.WriteFile("cache", "a file");
    std::string error;
    EXPECT_FALSE(folders::EnsurePrivateFolder(home.Path() + "/cache", &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    EXPECT_EQ(tb::temporaryDirectory(), std::nullopt);
}

TEST_F(Folders, AFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    std::string cache = home.Path() + "/cache";
    fs::create_directories(cache);
    ASSERT_EQ(chown(cache.c_str(), 65534, 65534), 0);
    // The mode is already right, which leaves the owner as the only ground for refusal.
    ASSERT_EQ(chmod(cache.c_str(), 0700), 0);
    std::string error;
    EXPECT_FALSE(folders::EnsurePrivateFolder(cache, &error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(tb::temporaryDirectory(), std::nullopt);
}

TEST_F(Folders, SubfolderNamesAreOneComponent)
{
    std::string data = folders::UserFolder(folders::Kind::Data);
    for (const char* bad : {"", ".", "..", "a/b", "../escape"})
        EXPECT_EQ(folders::PrivateSubfolder(data, bad), "") << bad;
    EXPECT_EQ(folders::PrivateSubfolder(data, "FTP"), data + "/FTP");
    // Longer than a file name may be, so a folder that cannot be made also yields an empty path.
    EXPECT_EQ(folders::PrivateSubfolder(data, std::string(5000, 'x')), "");
}

TEST_F(Folders, PrivateFilesAreNewAndOwnerOnly)
{
    // As with the folders, an empty umask means that 0600 must be asked for explicitly.
    mode_t old = umask(0);
    std::string tmp = *tb::temporaryDirectory();
    std::string path = tmp + "download.part";
    int fd = folders::CreatePrivateFile(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    // The caller owns the descriptor it gets and has to close it.
    close(fd);
    EXPECT_EQ(ModeOf(path), 0600u);
    umask(old);

    // A name taken already, by a file or by a planted link, is not opened.
    errno = 0;
    EXPECT_EQ(folders::CreatePrivateFile(path), -1);
    // EEXIST shows that the name itself was the obstacle, not some other failure that also returns
    // -1.
    EXPECT_EQ(errno, EEXIST);
    std::string target = home.Path() + "/victim";
    home.WriteFile("victim", "keep");
    ASSERT_EQ(symlink(target.c_str(), (tmp + "planted").c_str()), 0);
    EXPECT_EQ(folders::CreatePrivateFile(tmp + "planted"), -1);
    // The link's target keeps its content, so the call neither followed the link nor truncated the
    // file.
    EXPECT_EQ(ReadWholeFile(target), "keep");
}
