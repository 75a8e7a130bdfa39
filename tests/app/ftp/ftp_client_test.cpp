// The FTP client and its session pool against a real server on 127.0.0.1: connect results and reason texts,
// sessions shared per server and credentials, listings, deletion, renaming, names and trees, the full-path
// rule, and the quit sequence; the password never reaches standard error.
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "app/ftp/FTPClient.h"
#include "platform/net/worker_pool.h"
#include "platform/services/dispatch.h"
#include "tests/app/ftp/ftp_client_fixture.h"
#include "tests/support/capture.h"

using namespace std::chrono_literals;

namespace
{

// Records what the client reports (on the main thread).
class Recorder : public FTPClientDelegate
{
  public:
    // Each callback becomes one string in events, so a test can check what came, in what order and
    // with which text by index.
    void ftpClientConnected(FTPClient&) override { events.push_back("connected"); }
    void ftpClientFailedToConnect(FTPClient&, const std::string& error) override
    {
        events.push_back("failed: " + error);
    }
    void ftpClientReceivedDirectoryList(FTPClient&, const FTPClient::RemoteObjects& list,
                                        const std::string& path) override
    {
        // Only successful listings are kept here, so an index in lists matches the one in events
        // just as long as nothing else was reported before.
        lists.push_back(list);
        events.push_back("listed " + path);
    }
    void ftpClientFailedToReceiveDirectoryList(FTPClient&, const std::string& message) override
    {
        events.push_back("not listed: " + message);
    }
    void ftpClientDeletedFile(FTPClient&, const std::string& path) override { events.push_back("deleted " + path); }
    void ftpClientFailedToDeleteFile(FTPClient&, const std::string& path, const std::string& error) override
    {
        events.push_back("not deleted " + path + ": " + error);
    }

    // Runs the main thread's queue until count events have come (or kEventWait has passed).
    bool WaitFor(size_t count)
    {
        // The reports arrive through the main queue, which nothing else runs here, so the wait has
        // to drain it between checks. The count is a total since the start or the last clear:
        // after WaitFor(1), the next event is awaited with WaitFor(2).
        return WaitUntil([&] { return events.size() >= count; }, kEventWait, [] {
            tb::DrainMainQueue();
            std::this_thread::sleep_for(5ms);
        });
    }

    std::vector<std::string> events;
    std::vector<FTPClient::RemoteObjects> lists;
};

// Adds a recorder to the client fixture; all clients made by Client report to the same one, so
// their events form one sequence.
class FtpClientTest : public FtpClientFixture
{
  protected:
    void SetUp() override
    {
        FtpClientFixture::SetUp();
        recorder = std::make_shared<Recorder>();
    }

    // Each call makes a new client, but sessions belong to the shared pool, so clients with equal
    // connection information can use each other's.
    std::shared_ptr<FTPClient> Client(std::shared_ptr<FTPConnectionInformation> connection)
    {
        auto client = std::make_shared<FTPClient>(std::move(connection));
        client->delegate = recorder;
        return client;
    }

    std::shared_ptr<Recorder> recorder;
};

} // namespace

TEST_F(FtpClientTest, ConnectReportsSuccessOrTheReasonText)
{
    StartServer();
    // Takes connections without sending the greeting an FTP server begins with, which brings about
    // the timeout case.
    SilentListener silent;

    auto empty = Connection();
    empty->host = "";
    struct Case
    {
        const char* what;
        std::shared_ptr<FTPConnectionInformation> connection;
        std::string event;
    } cases[] = {
        {"good", Connection(), "connected"},
        {"wrong password", Connection(kFtpUser, "wrong"), "failed: login failure."},
        {"closed port", Connection(kFtpUser, kFtpPassword, ClosedPort()),
         "failed: Connect Rejected (or failed for some other reason)"},
        {"no greeting", Connection(kFtpUser, kFtpPassword, silent.Port()), "failed: Connection Timed Out"},
        {"empty host", empty, "failed: Empty hostname"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared so that events[0] belongs to this case.
        recorder->events.clear();
        tb::FtpSessionOptions options = SessionOptions();
        // Shortened for the silent port alone, where the full timeout would have to pass; the
        // other cases keep the fixture's limits.
        if (c.connection->port == silent.Port())
            options.responseTimeout = 1s; // the greeting that never comes
        FTPClient::SetSessionOptions(options);
        // The client is held by a temporary that ends with this statement, and its result must
        // still be reported.
        Client(c.connection)->connectAsync();
        ASSERT_TRUE(recorder->WaitFor(1));
        EXPECT_EQ(recorder->events[0], c.event);
    }
    // Of the five cases, the good one alone leaves a session, and it is idle in the pool.
    EXPECT_EQ(FTPClient::IdleSessionCount(*cases[0].connection), 1u);
    EXPECT_EQ(FTPClient::SessionCount(), 1u) << "failed sessions are closed";
}

// Follows the server's login count to see when a session is reused and when a new one is made: by
// being busy, by password, by user name and by transfer mode.
TEST_F(FtpClientTest, SessionsAreSharedPerServerAndCredentials)
{
    FtpTestServerOptions options;
    // The last two accounts read "a,b,c" if user and password are simply joined with a comma, so
    // such a pool key would mix them up.
    options.users = {{kFtpUser, kFtpPassword, root, "elradfmwMT", ""},
                     {"a,b", "c", root, "elr", ""},
                     {"a", "b,c", root, "elr", ""}};
    StartServer(options);
    auto connection = Connection();
    auto first = Client(connection);
    auto second = Client(connection);
    // A session that other work holds (as a listing in progress does) is not shared: a listing meanwhile
    // makes one of its own, which the next listing takes.
    FTPClient::Session held = FTPClient::FTPConnectionForConnectionInformation(*connection);
    ASSERT_TRUE(held);
    first->listDirectory("/sub");
    // Waiting here puts the first listing's session back in the pool before the second listing
    // asks for one.
    ASSERT_TRUE(recorder->WaitFor(1));
    second->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(2));
    FTPClient::FTPConnectionAvailable(held, *connection);
    // One login is the held session, the other the first listing's; the second listing logs in no
    // further.
    EXPECT_EQ(server->Count("LOGIN tester"), 2) << "two listings at once use two sessions";
    // Both sessions are idle now that the held one has been given back.
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 2u);

    first->listDirectory("/empty");
    ASSERT_TRUE(recorder->WaitFor(3));
    EXPECT_EQ(recorder->events[2], "listed /empty");
    EXPECT_TRUE(recorder->lists[2].empty());
    EXPECT_EQ(server->Count("LOGIN tester"), 2) << "an idle session is taken";
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 2u);

    auto changed = Connection(kFtpUser, "another password");
    Client(changed)->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(4));
    // Had the pool ignored the password, the listing would have run on a logged-in session and no
    // failed login would show up.
    EXPECT_EQ(server->Count("FAILED tester"), 1) << "a changed password makes a session of its own";
    EXPECT_EQ(recorder->events[3], "not listed: Unable to enumerate directory.");

    auto commaUser = Connection("a,b", "c");
    auto commaPassword = Connection("a", "b,c");
    Client(commaUser)->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(5));
    Client(commaPassword)->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(6));
    EXPECT_EQ(server->Count("LOGIN a,b"), 1);
    // 1, although "LOGIN a,b" is in the log as well: the two users are counted apart.
    EXPECT_EQ(server->Count("LOGIN a"), 1);
    EXPECT_EQ(FTPClient::IdleSessionCount(*commaUser), 1u);
    EXPECT_EQ(FTPClient::IdleSessionCount(*commaPassword), 1u);

    auto active = Connection();
    // Everything else equals the first connection, which has two idle sessions, so the mode alone
    // makes the difference.
    active->passive = false;
    EXPECT_EQ(FTPClient::IdleSessionCount(*active), 0u) << "a session never runs in the other mode";
}

TEST_F(FtpClientTest, ListingGivesRemoteObjectsOrTheFailureMessage)
{
    StartServer();
    auto connection = Connection();
    auto client = Client(connection);
    client->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(1));
    ASSERT_EQ(recorder->events[0], "listed /");
    std::map<std::string, std::shared_ptr<FTPRemoteObject>> byName;
    for (const auto& object : recorder->lists[0])
        byName[object->name] = object;
    // Stops the test on an incomplete listing, because looking up a missing name in the map below
    // would give a null pointer.
    ASSERT_EQ(byName.size(), 11u);
    EXPECT_TRUE(byName["sub"]->isDirectory);
    EXPECT_EQ(byName["big.bin"]->size, kSparseSize);
    // path is the folder that was listed; fullPath joins the name to it.
    EXPECT_EQ(byName["a.txt"]->path, "/");
    EXPECT_EQ(byName["a.txt"]->fullPath(), "/a.txt");

    client->listDirectory("/missing");
    ASSERT_TRUE(recorder->WaitFor(2));
    EXPECT_EQ(recorder->events[1], "not listed: Unable to enumerate directory.");
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 0u);
    // The second listing took the session of the first, and its failure closed that session, so
    // none is left.
    EXPECT_EQ(FTPClient::SessionCount(), 0u) << "the failed session is closed";
}

// The pooled session is dropped by the server between two listings, and the second listing must
// succeed as if nothing had happened.
TEST_F(FtpClientTest, PooledSessionOutlivesTheServersIdleTimeoutAndListsTheRootFromAnotherLoginFolder)
{
    FtpTestServerOptions options;
    // This user logs in to /start, so a listing of "/" that used the login folder would show the
    // wrong entries.
    options.users = {{kFtpUser, kFtpPassword, root, "elradfmwMT", "/start"}};
    options.idleTimeout = 1;
    StartServer(options);
    auto connection = Connection();
    auto client = Client(connection);
    client->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(1));
    ASSERT_EQ(recorder->events[0], "listed /");
    EXPECT_EQ(recorder->lists[0].size(), 11u) << "\"/\" is the server's root, not the login folder";
    // Every connection made so far has been dropped by the server.
    const int logins = server->Count("LOGIN tester");
    // Once there are as many timeouts as logins, the session still in the pool is certainly dead
    // at the server's end.
    ASSERT_TRUE(WaitUntil([&] { return server->Count("TIMED OUT") == logins; }));
    client->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(2));
    EXPECT_EQ(recorder->events[1], "listed /");
    // The listing can have succeeded only through a new login, and the pool still counts one
    // session afterwards, not two.
    EXPECT_GT(server->Count("LOGIN tester"), logins);
    EXPECT_EQ(FTPClient::SessionCount(), 1u);
}

TEST_F(FtpClientTest, DeleteReportsSuccessOrTheServersReplyAndClosesAFailedSession)
{
    FtpTestServerOptions options;
    options.users = {{kFtpUser, kFtpPassword, root, "elradfmwMT", ""}, {"reader", "reader-pass", root, "elr", ""}};
    StartServer(options);
    auto connection = Connection();
    auto client = Client(connection);
    client->deleteFile("//a.txt");
    ASSERT_TRUE(recorder->WaitFor(1));
    // The path is reported just as it was passed in, double slash included, so the caller can
    // match it to its entry.
    EXPECT_EQ(recorder->events[0], "deleted //a.txt");
    EXPECT_FALSE(std::filesystem::exists(root + "/a.txt"));
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 1u);

    client->deleteFile("/sub/missing.txt");
    ASSERT_TRUE(recorder->WaitFor(2));
    // Compares the beginning alone, up to the code 550; the rest is the server's own wording.
    EXPECT_EQ(recorder->events[1].rfind("not deleted /sub/missing.txt: 550 ", 0), 0u) << recorder->events[1];
    EXPECT_EQ(FTPClient::IdleSessionCount(*connection), 0u);
    // A refused deletion closes its session, though the same session had served the first
    // deletion.
    EXPECT_EQ(FTPClient::SessionCount(), 0u);

    auto reader = Client(Connection("reader", "reader-pass"));
    reader->deleteFile("/data.bin");
    ASSERT_TRUE(recorder->WaitFor(3));
    EXPECT_EQ(recorder->events[2].rfind("not deleted /data.bin: 550 ", 0), 0u) << recorder->events[2];
    // The reader's rights lack "d", so the file has to survive.
    EXPECT_TRUE(std::filesystem::exists(root + "/data.bin"));
    EXPECT_EQ(FTPClient::SessionCount(), 0u);
}

TEST_F(FtpClientTest, RenameNamesAndTheFileTree)
{
    StartServer();
    auto connection = Connection();
    // No delegate is needed: these calls block and return their results directly.
    FTPClient client(connection);
    EXPECT_TRUE(client.renameFrom("/sub/inner.txt", "/sub/moved.txt"));
    EXPECT_TRUE(std::filesystem::exists(root + "/sub/moved.txt"));
    // The source was moved away by the first rename, so a second one from the same name has to
    // fail.
    EXPECT_FALSE(client.renameFrom("/sub/inner.txt", "/sub/again.txt"));

    std::optional<std::vector<std::string>> names = client.listOfFiles("/sub");
    ASSERT_TRUE(names);
    // Compared as sets, because the server's order is not fixed. The names come without their
    // folder, and folders are among them.
    EXPECT_EQ(std::set<std::string>(names->begin(), names->end()), (std::set<std::string>{"moved.txt", "deeper"}));
    // An empty optional means failure, which keeps a missing folder apart from an empty one.
    EXPECT_FALSE(client.listOfFiles("/missing"));

    FTPClient::Session session = FTPClient::FTPConnectionForConnectionInformation(*connection);
    ASSERT_TRUE(session);
    FTPClient::RemoteObjects files;
    EXPECT_TRUE(FTPClient::recurseFilesInDirectory("/start", files, session));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->fullPath(), "/start/here/x.txt");
    // Emptied so that the next comparison sees the files of /sub alone.
    files.clear();
    EXPECT_TRUE(FTPClient::recurseFilesInDirectory("/sub", files, session));
    std::set<std::string> paths;
    for (const auto& file : files)
        paths.insert(file->fullPath());
    EXPECT_EQ(paths, (std::set<std::string>{"/sub/moved.txt", "/sub/deeper/deepest.txt"}));
    EXPECT_FALSE(FTPClient::recurseFilesInDirectory("/missing", files, session));
}

// A slash is put in only when neither side brings one, and none is ever taken out: "/pub" and
// "a.txt" give "/pub/a.txt", while "/pub/" and "/x" keep both slashes as "/pub//x".
TEST(FtpRemoteObject, FullPathJoinsOnceAndKeepsItsFirstAnswer)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* full;
    } cases[] = {{"/", "docs", "/docs"}, {"/pub", "a.txt", "/pub/a.txt"}, {"/pub/", "/x", "/pub//x"},
                 {"/pub", "/x", "/pub/x"}, {"", "a", "/a"}};
    for (const Case& c : cases)
    {
        FTPRemoteObject object(c.path, c.name, false, 0);
        EXPECT_EQ(object.fullPath(), c.full);
        // The first call fixed the answer, so a name changed later must not show in the path.
        object.name = "changed";
        EXPECT_EQ(object.fullPath(), c.full) << "cached";
    }
    FTPRemoteObject a("/", "a", false, 5), b("/", "B", false, 7);
    // By bytes 'a' (97) comes after 'B' (66); a comparison that ignored case would be negative
    // here.
    EXPECT_GT(a.compareUsingName(b), 0) << "case-sensitive";
    EXPECT_LT(a.compareUsingSize(b), 0);
    EXPECT_EQ(a.compareUsingSize(a), 0);
    EXPECT_TRUE(FTPRemoteObject().canTransfer);
}

TEST(FtpReasons, TheTableAndUnknownNumbers)
{
    // The last three numbers are not in the table and must give a text that names the number.
    std::map<int, std::string> table = {
        {1, "Empty hostname"},
        {2, "DNS lookup failed"},
        {3, "DNS timeout"},
        {4, "Aborted by application."},
        {5, "Internal failure"},
        {6, "Connection Timed Out"},
        {7, "Connect Rejected (or failed for some other reason)"},
        {100, "Internal schannel error"},
        {101, "Failed to create credentials"},
        {102, "Failed to send initial message to proxy."},
        {103, "Handshake failed."},
        {104, "Failed to obtain remote certificate."},
        {105, "Failed to verify server certificate."},
        {200, "Connected, but failed to receive greeting from FTP server."},
        {201, "Failed to do AUTH TLS or AUTH SSL."},
        {300, "asynch op in progress"},
        {301, "login failure."},
        {999, "Unknown error (999)"},
        {0, "Unknown error (0)"},
        {-1, "Unknown error (-1)"},
    };
    for (const auto& [number, text] : table)
        EXPECT_EQ(FTPClient::connectionFailureReasonForNumber(number), text);
}

// Quits with one download running and two sessions idle, then checks what becomes of each, and
// that later requests fail instead of connecting.
TEST_F(FtpClientTest, ShutDownEndsTransfersQuitsIdleSessionsAndJoinsTheWorkers)
{
    FtpTestServerOptions options;
    // Slows the data channel so that the download is still under way when ShutDown is called.
    options.throttle = 64 * 1024;
    StartServer(options);
    // Started before the first login, so that everything logged while the password is in use gets
    // captured.
    CaptureOutput capture;
    auto connection = Connection();
    auto client = Client(connection);
    client->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(1));
    ASSERT_EQ(FTPClient::IdleSessionCount(*connection), 1u);

    // The listing's session downloads on a throttled data channel; two more sessions wait idle.
    FTPClient::Session downloading = FTPClient::FTPConnectionForConnectionInformation(*connection);
    // The pool's one idle session went to the download, so this call and the next each open a new
    // one, three in all.
    FTPClient::Session idleA = FTPClient::FTPConnectionForConnectionInformation(*connection);
    FTPClient::Session idleB = FTPClient::FTPConnectionForConnectionInformation(*connection);
    ASSERT_TRUE(downloading && idleA && idleB);
    int fd = open((home.Path() + "/slow.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_TRUE(downloading->AsyncGetFileStart("/data.bin", fd));
    // Closed while the transfer runs: the session must write through a descriptor of its own.
    close(fd);
    FTPClient::FTPConnectionAvailable(idleA, *connection);
    FTPClient::FTPConnectionAvailable(idleB, *connection);
    // Ends on a finished transfer too, so that an early failure shows up in the next check with
    // its error text, not as a timeout.
    ASSERT_TRUE(
        WaitUntil([&] { return downloading->AsyncBytesReceived() > 0 || downloading->AsyncFinished(); }));
    ASSERT_FALSE(downloading->AsyncFinished()) << downloading->LastErrorText();
    // Taken as a baseline, so that the check below counts just the goodbyes sent by ShutDown.
    int quitsBefore = server->Count("QUIT");

    FTPClient::ShutDown();
    // The transfer has to be over by the time ShutDown returns, and to have been cut short, not
    // completed.
    EXPECT_TRUE(downloading->AsyncFinished());
    EXPECT_FALSE(downloading->AsyncSuccess()) << "the transfer was not ended";
    // No worker thread may outlive the shutdown.
    EXPECT_EQ(tb::WorkerPool::Network().ThreadCount(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return server->Count("QUIT") - quitsBefore >= 2; }))
        << "the idle sessions say goodbye";
    EXPECT_EQ(FTPClient::SessionCount(), 3u) << "the sessions stay listed";

    client->listDirectory("/");
    ASSERT_TRUE(recorder->WaitFor(2));
    EXPECT_EQ(recorder->events[1], "not listed: Unable to enumerate directory.") << "nothing connects after quit";
    EXPECT_EQ(capture.Err().find(kFtpPassword), std::string::npos);
    // Finding this line proves that standard error really was captured, without which the missing
    // password above would mean nothing.
    EXPECT_NE(capture.Err().find("FTPClient - Finished disconnecting clients."), std::string::npos);
}
