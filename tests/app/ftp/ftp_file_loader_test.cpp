// The FTP loader against a real server on 127.0.0.1: downloads into the private cache (whole files only,
// renamed from a private temporary file), cache hits without a session, cancelling a throttled download,
// missing files, empty files, the browser's folder spellings and a pooled session left idle, and the progress
// fraction.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "app/browsers/CacheNames.h"
#include "app/ftp/FTPFileLoader.h"
#include "platform/net/worker_pool.h"
#include "platform/services/dispatch.h"
#include "platform/services/temporary_directory.h"
#include "tests/app/ftp/ftp_client_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// What a load reported, and on which thread.
struct Outcome
{
    std::vector<std::string> finished;
    std::vector<std::string> failed;
    std::vector<float> progress;
    bool offMainThread = false;
};

class FtpLoaderTest : public FtpClientFixture
{
  protected:
    void StartServer(FtpTestServerOptions options = {})
    {
        FtpClientFixture::StartServer(std::move(options));
        connection = Connection();
    }

    // A loader for a file of the listing of folder, named in the cache as the FTP browser names it.
    std::shared_ptr<FTPFileLoader> Loader(const std::string& folder, const std::string& name)
    {
        auto loader = std::make_shared<FTPFileLoader>();
        loader->ftpClient = std::make_shared<FTPClient>(connection);
        std::error_code error;
        int64_t size = static_cast<int64_t>(fs::file_size(root + folder + "/" + name, error));
        loader->remoteObject = std::make_shared<FTPRemoteObject>(folder.empty() ? "/" : folder, name, false,
                                                                 error ? 0 : size);
        loader->setTempFile(ftpCacheName(FTPFileLoader::FTPTempDirectory(), connection->username, connection->host,
                                         connection->port, loader->remoteObject->fullPath(),
                                         static_cast<uint64_t>(loader->remoteObject->size), name));
        return loader;
    }

    void Begin(FTPFileLoader& loader, Outcome& outcome)
    {
        loader.BeginLoading(
            [&outcome](const std::string& path) {
                outcome.offMainThread |= !tb::IsMainThread();
                outcome.finished.push_back(path);
            },
            [&outcome](float fraction) {
                outcome.offMainThread |= !tb::IsMainThread();
                outcome.progress.push_back(fraction);
            },
            [&outcome](const std::string& reason) {
                outcome.offMainThread |= !tb::IsMainThread();
                outcome.failed.push_back(reason);
            });
    }

    // Runs the main thread's queue until the condition holds (or kEventWait has passed).
    static bool PumpUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = kEventWait)
    {
        return WaitUntil(condition, limit, [] {
            tb::DrainMainQueue();
            std::this_thread::sleep_for(2ms);
        });
    }
    // Lets every running download end, then delivers what it posted.
    static void Finish()
    {
        tb::WorkerPool::Network().JoinAll();
        tb::DrainMainQueue();
    }

    int Retrievals() const
    {
        std::istringstream lines(server->Log());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind("RETR ", 0) == 0;
        return count;
    }
    // Everything in the private temporary folder but the FTP cache folder.
    static std::vector<std::string> TemporaryLeftovers()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(*tb::temporaryDirectory()))
            if (e.path().filename() != "FTP")
                names.push_back(e.path().filename().string());
        return names;
    }
    static std::vector<std::string> CacheFiles()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(FTPFileLoader::FTPTempDirectory()))
            names.push_back(e.path().filename().string());
        return names;
    }
    static void ExpectWithinUnit(const std::vector<float>& progress)
    {
        for (float f : progress)
            EXPECT_TRUE(std::isfinite(f) && f >= 0 && f <= 1) << f;
    }

    std::shared_ptr<FTPConnectionInformation> connection;
};

// What a client reports: "listed PATH", "deleted PATH", or a failure.
struct ClientEvents : FTPClientDelegate
{
    void ftpClientReceivedDirectoryList(FTPClient&, const FTPClient::RemoteObjects&,
                                        const std::string& path) override
    {
        events.push_back("listed " + path);
    }
    void ftpClientFailedToReceiveDirectoryList(FTPClient&, const std::string& message) override
    {
        events.push_back("not listed: " + message);
    }
    void ftpClientDeletedFile(FTPClient&, const std::string& path) override
    {
        events.push_back("deleted " + path);
    }
    void ftpClientFailedToDeleteFile(FTPClient&, const std::string& path, const std::string& error) override
    {
        events.push_back("not deleted " + path + ": " + error);
    }
    std::vector<std::string> events;
};

} // namespace

TEST_F(FtpLoaderTest, TheCacheFolderIsPrivateAndEndsInASlash)
{
    const std::string folder = FTPFileLoader::FTPTempDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, *tb::temporaryDirectory() + "FTP/");
    for (const std::string& path : {folder, *tb::temporaryDirectory()})
    {
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    }
    EXPECT_EQ(FTPFileLoader::FTPTempDirectory(), folder); // an existing folder is kept
}

TEST_F(FtpLoaderTest, ADownloadBecomesAWholeCacheFileAndTheSecondOpeningTakesNoSession)
{
    StartServer();
    auto loader = Loader("/sub", "inner.txt");
    Outcome first;
    Begin(*loader, first);
    EXPECT_TRUE(first.finished.empty()) << "a download completes later, on the main thread";
    ASSERT_TRUE(PumpUntil([&] { return !first.finished.empty() || !first.failed.empty(); }));
    Finish();
    EXPECT_EQ(first.finished, std::vector<std::string>{loader->tempFile()});
    EXPECT_TRUE(first.failed.empty());
    EXPECT_FALSE(first.offMainThread);
    ExpectWithinUnit(first.progress);
    EXPECT_EQ(ReadWholeFile(loader->tempFile()), "inner");
    struct stat info;
    ASSERT_EQ(stat(loader->tempFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(TemporaryLeftovers().empty());
    EXPECT_EQ(Retrievals(), 1);
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 1u) << "the session goes back to the pool";

    // Again, with the server gone: the cache answers at once, before BeginLoading returns.
    server.reset();
    const size_t sessions = FTPClient::SessionCount();
    auto again = Loader("/sub", "inner.txt");
    Outcome second;
    Begin(*again, second);
    EXPECT_EQ(second.finished, std::vector<std::string>{loader->tempFile()});
    Finish();
    EXPECT_EQ(second.finished.size(), 1u);
    EXPECT_EQ(FTPClient::SessionCount(), sessions);
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 1u);
}

TEST_F(FtpLoaderTest, ACancelledThrottledDownloadLeavesNoFileAndReportsNothing)
{
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7 + (i >> 9));
    Write("mib.bin", data);
    FtpTestServerOptions options;
    options.throttle = 64 << 10;
    StartServer(options);
    auto loader = Loader("", "mib.bin");
    Outcome outcome;
    Begin(*loader, outcome);
    ASSERT_TRUE(PumpUntil([&] { return !outcome.progress.empty(); }));
    loader->cancel();
    Finish();
    // The whole file takes 16 s at this rate: a transfer that had begun was cut short, never completed.
    if (Retrievals() > 0)
    {
        EXPECT_TRUE(
            WaitUntil([&] { return server->Count("CUT /mib.bin") + server->Count("SENT /mib.bin") > 0; }));
    }
    EXPECT_EQ(server->Count("SENT /mib.bin"), 0) << "the transfer ends at its next callback";
    EXPECT_TRUE(outcome.finished.empty());
    EXPECT_TRUE(outcome.failed.empty());
    ExpectWithinUnit(outcome.progress);
    EXPECT_FALSE(fs::exists(loader->tempFile()));
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_TRUE(TemporaryLeftovers().empty());
}

TEST_F(FtpLoaderTest, AMissingFileFailsOnceAndLeavesNothingBehind)
{
    StartServer();
    auto loader = Loader("/sub", "gone.smc");
    Outcome outcome;
    Begin(*loader, outcome);
    ASSERT_TRUE(PumpUntil([&] { return !outcome.failed.empty(); }));
    Finish();
    EXPECT_EQ(outcome.failed.size(), 1u);
    EXPECT_TRUE(outcome.finished.empty());
    EXPECT_FALSE(outcome.offMainThread);
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_TRUE(TemporaryLeftovers().empty());
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 0u) << "a failed download's session is closed";

    // The next opening asks the server again.
    Write("sub/gone.smc", "back");
    auto again = Loader("/sub", "gone.smc");
    Outcome second;
    Begin(*again, second);
    ASSERT_TRUE(PumpUntil([&] { return !second.finished.empty() || !second.failed.empty(); }));
    EXPECT_EQ(second.finished.size(), 1u);
    EXPECT_EQ(ReadWholeFile(again->tempFile()), "back");
}

TEST_F(FtpLoaderTest, AFailedMoveOntoTheCacheNameIsAFailure)
{
    StartServer();
    auto loader = Loader("/sub", "inner.txt");
    // A folder in the way of the cache name: neither a cache hit nor a place to move the download to.
    fs::create_directories(loader->tempFile() + "/in-the-way");
    Outcome outcome;
    Begin(*loader, outcome);
    EXPECT_TRUE(outcome.finished.empty());
    ASSERT_TRUE(PumpUntil([&] { return !outcome.failed.empty() || !outcome.finished.empty(); }));
    Finish();
    EXPECT_EQ(outcome.failed.size(), 1u);
    EXPECT_TRUE(outcome.finished.empty());
    EXPECT_TRUE(TemporaryLeftovers().empty());
    EXPECT_EQ(Retrievals(), 1);
}

TEST_F(FtpLoaderTest, AnEmptyFileCompletesWithProgressZero)
{
    Write("empty.txt", "");
    StartServer();
    auto loader = Loader("", "empty.txt");
    EXPECT_EQ(loader->remoteObject->fullPath(), "/empty.txt");
    Outcome outcome;
    Begin(*loader, outcome);
    ASSERT_TRUE(PumpUntil([&] { return !outcome.finished.empty() || !outcome.failed.empty(); }));
    Finish();
    EXPECT_EQ(outcome.finished.size(), 1u);
    for (float f : outcome.progress)
        EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(fs::exists(loader->tempFile()));
    EXPECT_EQ(fs::file_size(loader->tempFile()), 0u);
}

TEST_F(FtpLoaderTest, AFailureToReachTheServerIsReported)
{
    StartServer();
    connection->password = "wrong";
    auto loader = Loader("/sub", "inner.txt");
    Outcome outcome;
    Begin(*loader, outcome);
    ASSERT_TRUE(PumpUntil([&] { return !outcome.failed.empty() || !outcome.finished.empty(); }));
    EXPECT_EQ(outcome.failed.size(), 1u);
    EXPECT_TRUE(CacheFiles().empty());
}

// libcurl sends nothing to change to the folder its reused connection is in, yet times the reply from the
// last command it sent. The browser lists a folder and opens a file of it by paths spelt its own way
// ("//sub", a trailing "/"): after an idle pause longer than the reply timeout, the pooled session already
// in that folder downloads the file as it is, without a folder change or a new login.
TEST_F(FtpLoaderTest, AfterAnIdlePauseAFileOfTheFolderJustListedOpensOnThePooledSession)
{
    fs::create_directories(root + "/dir with space");
    fs::create_directories(root + "/100% sure");
    Write("dir with space/x y.txt", "spaced");
    Write("100% sure/p%20q.txt", "percent");
    StartServer();
    FTPClient::SetSessionOptions(ShortReplyTimeout());
    // The condition itself; a slower machine lengthens it.
    const auto idle = ShortReplyTimeout().responseTimeout + 500ms;
    struct Case
    {
        std::string folder; // as the browser spells it
        std::string name;
        std::string contents;
    };
    const Case cases[] = {
        {"//sub", "inner.txt", "inner"},           {"/sub/", "inner.txt", "inner"},
        {"//dir with space", "x y.txt", "spaced"}, {"//100% sure", "p%20q.txt", "percent"},
        {"/", "a.txt", "hello\n"},
    };
    auto events = std::make_shared<ClientEvents>();
    auto client = std::make_shared<FTPClient>(connection);
    client->delegate = events;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        events->events.clear();
        client->listDirectory(c.folder);
        ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }));
        ASSERT_EQ(events->events[0], "listed " + c.folder);
        Finish(); // the session is back in the pool
        std::this_thread::sleep_for(idle);
        const int logins = server->Count("LOGIN tester");
        auto loader = Loader(c.folder, c.name);
        Outcome outcome;
        Begin(*loader, outcome);
        ASSERT_TRUE(PumpUntil([&] { return !outcome.finished.empty() || !outcome.failed.empty(); }));
        Finish();
        ASSERT_EQ(outcome.finished.size(), 1u) << (outcome.failed.empty() ? "" : outcome.failed[0]);
        EXPECT_EQ(ReadWholeFile(loader->tempFile()), c.contents);
        EXPECT_EQ(server->Count("LOGIN tester"), logins) << "the pooled session serves the download as it is";
    }
}

// The same pause before a deletion, which always changes to the file's folder first: the request that
// libcurl times at once is made again on a new connection, and the file is deleted once.
TEST_F(FtpLoaderTest, AfterAnIdlePauseAFileOfTheFolderJustListedIsDeleted)
{
    StartServer();
    FTPClient::SetSessionOptions(ShortReplyTimeout());
    auto events = std::make_shared<ClientEvents>();
    auto client = std::make_shared<FTPClient>(connection);
    client->delegate = events;
    client->listDirectory("//sub");
    ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }));
    ASSERT_EQ(events->events[0], "listed //sub");
    Finish();
    std::this_thread::sleep_for(ShortReplyTimeout().responseTimeout + 500ms);
    client->deleteFile("//sub/inner.txt");
    ASSERT_TRUE(PumpUntil([&] { return events->events.size() == 2; }));
    EXPECT_EQ(events->events[1], "deleted //sub/inner.txt");
    EXPECT_FALSE(fs::exists(root + "/sub/inner.txt"));
    EXPECT_EQ(server->Count("DELE /sub/inner.txt"), 1);
}

TEST(FtpLoaderProgress, TheFractionStaysWithinZeroAndOne)
{
    struct Case
    {
        int64_t received, size;
        float fraction;
    };
    const Case cases[] = {
        {0, 100, 0.0f},     {50, 100, 0.5f}, {100, 100, 1.0f},
        {150, 100, 1.0f},   // a file that grew since it was listed
        {10, 0, 0.0f},      // listed with size 0: no finite answer, 0 until done
        {0, 0, 0.0f},       {5, -1, 0.0f},   {-5, 100, 0.0f},
        {3LL << 32, 6LL << 32, 0.5f}, // beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(FTPFileLoader::ProgressFraction(c.received, c.size), c.fraction) << c.received << "/" << c.size;
}
