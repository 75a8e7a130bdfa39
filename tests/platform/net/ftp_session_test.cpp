// FTP sessions against a real server on 127.0.0.1: connecting and its failures, listings through MLSD and
// LIST in both modes, downloads with their count and abort, TLS, login folders, dropped connections,
// deletion and renaming, refused names, and the password kept out of every text.
#include <chrono>
#include <fcntl.h>
#include <set>
#include <thread>
#include <unistd.h>

#include "tests/platform/net/ftp_test_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;
using tb::FtpSession;

namespace
{

struct Listed
{
    bool isDirectory;
    int64_t size;
};

// Reads the current folder into a map by name. A negative count means the listing failed: it is
// reported as a test failure and the result is an empty map. Equal names would fall together into
// one element.
std::map<std::string, Listed> Listing(FtpSession& session)
{
    std::map<std::string, Listed> entries;
    int count = session.DirectoryCount();
    EXPECT_GE(count, 0) << session.LastErrorText();
    for (int i = 0; i < count; i++)
        entries[session.EntryName(i)] = {session.EntryIsDirectory(i), session.EntrySize(i)};
    return entries;
}

// O_EXCL makes the call give -1 for a path that already exists, so a download can't pass by
// finding an older file's contents. This is why the tests vary their local names.
int OpenPrivate(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

// Gives false when the wait runs out. Callers assert it before they read AsyncSuccess, which tells
// the outcome only once the transfer has ended.
bool WaitFinished(FtpSession& session)
{
    return WaitUntil([&] { return session.AsyncFinished(); });
}

} // namespace

TEST_F(FtpFixture, ConnectLogsInAndFailuresGiveTheirNumbers)
{
    Start();
    {
        // The session lives in its own block because the QUIT counted after it is sent when it is
        // destroyed.
        FtpSession session(Credentials(), SessionOptions());
        ASSERT_TRUE(session.Connect()) << session.LastErrorText();
        EXPECT_TRUE(session.IsVerified());
        EXPECT_TRUE(session.IsConnected());
        EXPECT_FALSE(session.ConnectFailReason());
        EXPECT_EQ(session.RemoteDirectory(), "/");
    }
    EXPECT_EQ(server->Count("LOGIN tester"), 1);
    EXPECT_EQ(server->Count("QUIT"), 1) << "the session's end sends QUIT";

    // The listener accepts the role of a server that never greets, while the closed port refuses
    // at once; one must end in a timeout (6), the other in a failed connection (7).
    SilentListener silent;
    int closed = ClosedPort();
    struct Case
    {
        const char* what;
        tb::FtpServer credentials;
        int reason;
    } cases[] = {
        {"wrong password", Credentials(true, kFtpUser, "wrong"), 301},
        {"unknown user", Credentials(true, "nobody", kFtpPassword), 301},
        {"closed port", {"127.0.0.1", closed, kFtpUser, kFtpPassword, true}, 7},
        {"no greeting", {"127.0.0.1", silent.Port(), kFtpUser, kFtpPassword, true}, 6},
        {"empty host", {"", 21, kFtpUser, kFtpPassword, true}, 1},
        {"not a host name", {"bad host!", 21, kFtpUser, kFtpPassword, true}, 2},
        {"not an address", {"1::2::3", 21, kFtpUser, kFtpPassword, true}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        tb::FtpSessionOptions options = SessionOptions();
        // Only this row has to run into its timeout. The others keep the long limit, so that a
        // slow machine cannot turn their reason into 6 as well.
        if (c.reason == 6)
            options.responseTimeout = 1s; // the greeting that never comes
        FtpSession session(c.credentials, options);
        EXPECT_FALSE(session.Connect());
        EXPECT_EQ(session.ConnectFailReason(), c.reason) << session.LastErrorText();
        EXPECT_FALSE(session.IsVerified());
        EXPECT_FALSE(session.LastErrorText().empty());
    }
    // One failed login for this user, from the wrong password row: the refused password was not
    // tried a second time. The unknown user fails under another name, and the remaining rows don't
    // reach this server.
    EXPECT_EQ(server->Count("FAILED tester"), 1);
}

TEST(FtpFailureNumbers, EachCodeWithANumberAndNoneForOthers)
{
    // The resolving flag decides only between the two timeout rows: 3 while the host name is being
    // looked up, 6 later. Codes without a number of their own must give an empty optional and not
    // some default number.
    struct Case
    {
        CURLcode code;
        bool resolving;
        std::optional<int> number;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, false, 2},   {CURLE_OPERATION_TIMEDOUT, true, 3},
        {CURLE_OPERATION_TIMEDOUT, false, 6},     {CURLE_ABORTED_BY_CALLBACK, false, 4},
        {CURLE_OUT_OF_MEMORY, false, 5},          {CURLE_FAILED_INIT, false, 5},
        {CURLE_COULDNT_CONNECT, false, 7},        {CURLE_SSL_CONNECT_ERROR, false, 103},
        {CURLE_PEER_FAILED_VERIFICATION, false, 105}, {CURLE_WEIRD_SERVER_REPLY, false, 200},
        {CURLE_USE_SSL_FAILED, false, 201},       {CURLE_LOGIN_DENIED, false, 301},
        {CURLE_OK, false, std::nullopt},          {CURLE_RECV_ERROR, false, std::nullopt},
        {CURLE_QUOTE_ERROR, false, std::nullopt}, {CURLE_REMOTE_ACCESS_DENIED, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tb::FtpFailureNumberForCode(c.code, c.resolving), c.number) << curl_easy_strerror(c.code);
}

// (MLSD removed, passive)
class FtpListingTest : public FtpFixture, public ::testing::WithParamInterface<std::tuple<bool, bool>>
{
};

TEST_P(FtpListingTest, ListsNamesKindsAndSizesAndDownloads)
{
    // The four combinations run the same checks, so a listing read through LIST must give the same
    // names, kinds and sizes as one read through MLSD, over active and passive data connections
    // alike.
    auto [noMlsd, passive] = GetParam();
    FtpTestServerOptions options;
    options.noMlsd = noMlsd;
    Start(options);
    FtpSession session(Credentials(passive), SessionOptions());
    ASSERT_TRUE(session.Connect()) << session.LastErrorText();

    ASSERT_TRUE(session.ChangeRemoteDirectory("/")) << session.LastErrorText();
    std::map<std::string, Listed> entries = Listing(session);
    EXPECT_EQ(session.MlsdMissing(), noMlsd);
    std::set<std::string> names;
    // The names are gathered before the lookups below, because operator[] on the map would add an
    // entry for a missing name and hide the gap.
    for (auto& [name, entry] : entries)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "with space.txt", "hash#1.txt", "per%cent.txt",
                                            "caf\xC3\xA9.txt", "sub", "empty", "start", "data.bin", "medium.bin",
                                            "big.bin"}));
    EXPECT_TRUE(entries["sub"].isDirectory);
    EXPECT_FALSE(entries["a.txt"].isDirectory);
    EXPECT_EQ(entries["a.txt"].size, 6);
    EXPECT_EQ(entries["caf\xC3\xA9.txt"].size, 4);
    // The file is 5 GiB, more than 32 bits can hold, so a size cut short anywhere between the
    // reply and EntrySize shows here.
    EXPECT_EQ(entries["big.bin"].size, kSparseSize);
    EXPECT_EQ(session.DirectoryCount(), static_cast<int>(entries.size())) << "read again from the same listing";

    ASSERT_TRUE(session.ChangeRemoteDirectory("/empty"));
    EXPECT_EQ(session.DirectoryCount(), 0);
    for (const char* name : {"with space.txt", "hash#1.txt", "per%cent.txt", "caf\xC3\xA9.txt"})
    {
        SCOPED_TRACE(name);
        // The shrinking set serves as a counter: it starts with eleven names and loses one per
        // round, which gives download-11, download-10, download-9 and download-8, so that
        // OpenPrivate meets a new path each time.
        std::string local = home.Path() + "/download-" + std::to_string(names.size());
        names.erase(name);
        int fd = OpenPrivate(local);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(session.AsyncGetFileStart(std::string("/") + name, fd));
        // The caller closes its descriptor while the transfer may still be running, so the session
        // must write through one of its own.
        close(fd);
        ASSERT_TRUE(WaitFinished(session));
        EXPECT_TRUE(session.AsyncSuccess()) << session.LastErrorText();
        EXPECT_EQ(ReadWholeFile(local), ReadWholeFile(root + "/" + name));
    }
    EXPECT_FALSE(session.ChangeRemoteDirectory("/missing"));
    EXPECT_FALSE(session.LastErrorText().empty());
    // A refused change leaves the session in the last folder that worked, which later relative
    // names build on.
    EXPECT_EQ(session.RemoteDirectory(), "/empty");
    if (noMlsd)
    {
        // Both "/" and "/empty" have been listed by now, so a count of one shows that the session
        // remembers the missing command and goes straight to LIST.
        EXPECT_EQ(server->Count("MLSD"), 1) << "MLSD is tried once";
    }
}

INSTANTIATE_TEST_SUITE_P(MlsdAndList, FtpListingTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             // Builds the suffixes MlsdActive, MlsdPassive, ListActive and
                             // ListPassive. The first flag means that MLSD is removed, hence
                             // "List" for true.
                             return std::string(std::get<0>(info.param) ? "List" : "Mlsd") +
                                    (std::get<1>(info.param) ? "Passive" : "Active");
                         });

TEST_F(FtpFixture, DownloadsCountBytesAndAbortMidway)
{
    FtpTestServerOptions options;
    // medium.bin has 384 KiB, three times this rate, so the download lasts for several polls of 50
    // ms and there is time both to see a partial count and to abort.
    options.throttle = 128 * 1024; // the server sends a burst a second
    Start(options);
    for (bool passive : {false, true})
    {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpSession session(Credentials(passive), SessionOptions());
        ASSERT_TRUE(session.Connect());
        std::string local = home.Path() + (passive ? "/p.bin" : "/a.bin");
        int fd = OpenPrivate(local);
        ASSERT_TRUE(session.AsyncGetFileStart("/medium.bin", fd));
        close(fd);
        int64_t seen = 0;
        bool partial = false;
        while (!session.AsyncFinished())
        {
            int64_t now = session.AsyncBytesReceived();
            EXPECT_GE(now, seen);
            // Both bounds are strict: a count that jumped from 0 straight to the full size would
            // leave partial false and fail the test.
            partial |= now > 0 && now < static_cast<int64_t>(mediumBin.size());
            seen = now;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(partial) << "the count is seen during the transfer";
        EXPECT_TRUE(session.AsyncSuccess()) << session.LastErrorText();
        EXPECT_EQ(session.AsyncBytesReceived(), static_cast<int64_t>(mediumBin.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 384 KiB.
        EXPECT_TRUE(ReadWholeFile(local) == mediumBin);

        fd = OpenPrivate(local + ".2");
        ASSERT_TRUE(session.AsyncGetFileStart("/medium.bin", fd));
        close(fd);
        // Waits for the first bytes so that the abort hits a transfer under way. The second
        // condition ends the loop if the download fails before any byte arrives.
        while (session.AsyncBytesReceived() == 0 && !session.AsyncFinished())
            std::this_thread::sleep_for(5ms);
        session.AsyncAbort();
        // The abort is only a request, so the outcome is read after the transfer has really ended.
        ASSERT_TRUE(WaitFinished(session));
        EXPECT_FALSE(session.AsyncSuccess());
        EXPECT_LT(session.AsyncBytesReceived(), static_cast<int64_t>(mediumBin.size()));
        // The same number that CURLE_ABORTED_BY_CALLBACK has in the table of failure numbers, so a
        // stop by the user can be told from a timeout (6).
        EXPECT_EQ(session.ConnectFailReason(), 4);

        // The session goes on after an abort.
        ASSERT_TRUE(session.Connect());
        ASSERT_TRUE(session.ChangeRemoteDirectory("/sub"));
        // The two entries are inner.txt and the folder deeper.
        EXPECT_EQ(session.DirectoryCount(), 2);
    }
}

TEST_F(FtpFixture, TlsWithTheServersCaAndRefusedWithout)
{
    FtpTestServerOptions options;
    options.tls = true;
    Start(options);
    {
        FtpSession session(Credentials(true), SessionOptions());
        ASSERT_TRUE(session.Connect()) << session.LastErrorText();
        ASSERT_TRUE(session.ChangeRemoteDirectory("/sub"));
        EXPECT_EQ(session.DirectoryCount(), 2) << session.LastErrorText();
        std::string local = home.Path() + "/tls.txt";
        int fd = OpenPrivate(local);
        ASSERT_TRUE(session.AsyncGetFileStart("/sub/inner.txt", fd));
        close(fd);
        ASSERT_TRUE(WaitFinished(session));
        EXPECT_TRUE(session.AsyncSuccess()) << session.LastErrorText();
        EXPECT_EQ(ReadWholeFile(local), "inner");
    }
    EXPECT_GE(server->Count("AUTH TLS"), 1);
    // Connecting, listing and downloading together cost a single login, so they shared one control
    // connection.
    EXPECT_EQ(server->Count("LOGIN tester"), 1);

    tb::FtpSessionOptions untrusted = SessionOptions();
    untrusted.caFile = ""; // the system's store, which does not know the server's certificate
    // User and password are right here, so the certificate alone can stop this session. 105 is the
    // number for CURLE_PEER_FAILED_VERIFICATION, and it must come before the password is sent.
    FtpSession session(Credentials(true), untrusted);
    EXPECT_FALSE(session.Connect());
    EXPECT_EQ(session.ConnectFailReason(), 105) << session.LastErrorText();
    EXPECT_EQ(server->Count("LOGIN tester"), 1) << "no login over an unverified connection";
}

TEST_F(FtpFixture, LoginFolderThatIsNotTheRoot)
{
    FtpTestServerOptions options;
    // Naming a user keeps Start from adding its default one. The served tree stays the same and
    // only the folder after login differs, so the root and the login folder can be told apart.
    options.users.push_back({kFtpUser, kFtpPassword, root, "elradfmwMT", "/start"});
    Start(options);
    FtpSession session(Credentials(), SessionOptions());
    ASSERT_TRUE(session.Connect());
    EXPECT_EQ(session.RemoteDirectory(), "/start");
    ASSERT_TRUE(session.ChangeRemoteDirectory("here")); // relative to the login folder
    EXPECT_EQ(session.RemoteDirectory(), "/start/here");
    EXPECT_EQ(Listing(session).count("x.txt"), 1u);
    ASSERT_TRUE(session.ChangeRemoteDirectory("/"));
    EXPECT_EQ(Listing(session).count("start"), 1u) << "\"/\" is the server's root";
    // The doubled slash must mean the same as "/sub": an absolute path, not one below the login
    // folder.
    ASSERT_TRUE(session.ChangeRemoteDirectory("//sub"));
    EXPECT_EQ(Listing(session).count("inner.txt"), 1u);
}

TEST_F(FtpFixture, DroppedControlConnectionIsMadeAgain)
{
    FtpTestServerOptions options;
    options.idleTimeout = 1;
    Start(options);
    FtpSession session(Credentials(), SessionOptions());
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ChangeRemoteDirectory("/sub"));
    EXPECT_EQ(session.DirectoryCount(), 2);
    // Every connection made so far has been dropped by the server.
    const int logins = server->Count("LOGIN tester");
    // Each login stands for one connection, so equal counts mean that none is left open and the
    // next request cannot succeed by reusing one.
    ASSERT_TRUE(WaitUntil([&] { return server->Count("TIMED OUT") == logins; }));
    ASSERT_TRUE(session.ChangeRemoteDirectory("/sub")) << session.LastErrorText();
    EXPECT_EQ(session.DirectoryCount(), 2) << session.LastErrorText();
    // More logins than before prove that the request was served by a new connection, made without
    // a call to Connect.
    EXPECT_GT(server->Count("LOGIN tester"), logins);
}

// libcurl sends nothing for a login or a folder change that its reused connection has already made, yet
// times the reply from the last command it sent: after an idle pause longer than the reply timeout such a
// request runs on a new connection.
TEST_F(FtpFixture, AReusedConnectionIdleLongerThanTheReplyTimeoutServesTheNextRequests)
{
    Start();
    tb::FtpSessionOptions options = ShortReplyTimeout();
    // With the reply timeout of 2 s from ShortReplyTimeout the pause is 2.5 s, just long enough
    // for a reply timed from the last command to count as late.
    const auto idle = options.responseTimeout + 500ms; // the condition itself; a slower machine lengthens it
    FtpSession session(Credentials(), options);
    ASSERT_TRUE(session.Connect());
    std::this_thread::sleep_for(idle);
    // The connection list connects the pooled session again.
    ASSERT_TRUE(session.Connect()) << session.LastErrorText();

    ASSERT_TRUE(session.ChangeRemoteDirectory("/sub"));
    ASSERT_EQ(session.DirectoryCount(), 2);
    std::this_thread::sleep_for(idle);
    // With its trailing slash this is still the folder the connection is in, so it is a change for
    // which nothing needs to be sent, the case described above.
    ASSERT_TRUE(session.ChangeRemoteDirectory("/sub/")) << session.LastErrorText();
    EXPECT_EQ(session.DirectoryCount(), 2) << session.LastErrorText();
    EXPECT_TRUE(session.DeleteRemoteFile("inner.txt")) << session.LastErrorText();
    EXPECT_FALSE(std::filesystem::exists(root + "/sub/inner.txt"));
    // Exactly one: the deletion was neither lost to the idle pause nor sent twice.
    EXPECT_EQ(server->Count("DELE /sub/inner.txt"), 1);
}

// A deletion whose connection fails is sent again on a new one only when the server cannot have carried it
// out: refused with 421, yes; carried out with its reply lost, never.
TEST_F(FtpFixture, AFailedDeletionRunsAgainOnlyWhenTheServerRefusedIt)
{
    for (const char* when : {"before", "after"})
    {
        SCOPED_TRACE(when);
        // Written anew in each round, since the round before has deleted it.
        Write("sub/inner.txt", "inner");
        FtpTestServerOptions options;
        options.hangUps["DELE"] = when;
        Start(options);
        // The servers of both rounds write one log.
        const int deletions = server->Count("DELE /sub/inner.txt");
        const int logins = server->Count("LOGIN tester");
        FtpSession session(Credentials(), SessionOptions());
        ASSERT_TRUE(session.Connect());
        ASSERT_TRUE(session.ChangeRemoteDirectory("/sub")); // the deletion reuses the connection
        bool refused = std::string(when) == "before";
        // In the "after" round the call reports failure although the file is gone: the reply was
        // lost, and the session must not claim a success it hasn't seen. In the "before" round the
        // second attempt succeeds, so the result is true.
        EXPECT_EQ(session.DeleteRemoteFile("inner.txt"), refused) << session.LastErrorText();
        EXPECT_FALSE(std::filesystem::exists(root + "/sub/inner.txt"));
        // Differences from the counts at the start of the round: two commands when the first was
        // refused, one when it was carried out. Sending it again in the second case could delete a
        // new file that had meanwhile taken the name.
        EXPECT_EQ(server->Count("DELE /sub/inner.txt") - deletions, refused ? 2 : 1);
        // This has to be read before the folder change below, which needs a new login in the
        // "after" round, where the connection was lost and not yet replaced.
        EXPECT_EQ(server->Count("LOGIN tester") - logins, refused ? 2 : 1);
        ASSERT_TRUE(session.ChangeRemoteDirectory("/")) << "the session goes on: " << session.LastErrorText();
        EXPECT_EQ(Listing(session).count("a.txt"), 1u);
    }
}

TEST_F(FtpFixture, DeleteAndRenameWithTheServersReplyOnFailure)
{
    FtpTestServerOptions options;
    // Once options name a user, Start adds none, so tester has to be listed here next to the
    // second user with fewer rights.
    options.users.push_back({kFtpUser, kFtpPassword, root, "elradfmwMT", ""});
    options.users.push_back({"reader", "reader-pass", root, "elr", ""});
    Start(options);
    FtpSession session(Credentials(), SessionOptions());
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ChangeRemoteDirectory("/sub"));
    // Loads the listing before the rename, so that the later check for the new name fails if the
    // session keeps serving the old one.
    ASSERT_EQ(session.DirectoryCount(), 2);
    EXPECT_TRUE(session.RenameRemoteFile("inner.txt", "renamed file.txt")) << session.LastErrorText();
    EXPECT_TRUE(std::filesystem::exists(root + "/sub/renamed file.txt"));
    EXPECT_EQ(Listing(session).count("renamed file.txt"), 1u) << "the listing is read anew";
    EXPECT_TRUE(session.DeleteRemoteFile("renamed file.txt")) << session.LastErrorText();
    EXPECT_FALSE(std::filesystem::exists(root + "/sub/renamed file.txt"));
    // An absolute path is taken from the root even though the session is in /sub, and the "#"
    // reaches the server as part of the name, not as the start of a URL fragment.
    EXPECT_TRUE(session.DeleteRemoteFile("/hash#1.txt")) << session.LastErrorText();
    EXPECT_FALSE(std::filesystem::exists(root + "/hash#1.txt"));

    EXPECT_FALSE(session.DeleteRemoteFile("missing.txt"));
    // The text must open with the server's own reply, three digits and a space, so that the user
    // reads the server's reason and not a general message.
    EXPECT_EQ(session.LastErrorText().substr(0, 4), "550 ") << session.LastErrorText();
    EXPECT_FALSE(session.RenameRemoteFile("missing.txt", "other.txt"));
    EXPECT_EQ(session.LastErrorText().substr(0, 4), "550 ") << session.LastErrorText();

    FtpSession reader(Credentials(true, "reader", "reader-pass"), SessionOptions());
    ASSERT_TRUE(reader.Connect());
    // The file exists and the login worked, so only the missing right can cause this 550.
    EXPECT_FALSE(reader.DeleteRemoteFile("/a.txt"));
    EXPECT_EQ(reader.LastErrorText().substr(0, 4), "550 ") << reader.LastErrorText();
    EXPECT_TRUE(std::filesystem::exists(root + "/a.txt"));
}

TEST_F(FtpFixture, NamesWithLineBreaksOrNulAreRefusedBeforeAnyCommand)
{
    Start();
    FtpSession session(Credentials(), SessionOptions());
    ASSERT_TRUE(session.Connect());
    // Taken after the login, so the comparison at the end covers just the refused calls. One
    // command of any kind would make the two logs differ.
    std::string before = server->Log();
    // Put into a command unchecked, the first name would end its line early and make "DELE
    // data.bin" a second command. The length 7 counts the five characters of a.txt, the NUL and
    // the "b".
    const std::string crafted[] = {"a.txt\r\nDELE data.bin", "x\nRMD sub", std::string("a.txt\0b", 7)};
    for (const std::string& name : crafted)
    {
        EXPECT_FALSE(session.DeleteRemoteFile(name));
        EXPECT_FALSE(session.RenameRemoteFile(name, "b"));
        // The new name is checked as strictly as the old one, since a rename sends both.
        EXPECT_FALSE(session.RenameRemoteFile("a.txt", name));
        EXPECT_FALSE(session.ChangeRemoteDirectory(name));
        int fd = OpenPrivate(home.Path() + "/never");
        EXPECT_FALSE(session.AsyncGetFileStart(name, fd));
        close(fd);
        EXPECT_FALSE(session.LastErrorText().empty());
    }
    EXPECT_EQ(server->Log(), before);
    EXPECT_TRUE(std::filesystem::exists(root + "/data.bin"));
}

TEST_F(FtpFixture, AbortAllEndsAThrottledDownloadAndDisconnectSendsQuit)
{
    FtpTestServerOptions options;
    // At this rate the 3 MiB of data.bin would take 48 bursts, so the download cannot end by
    // itself before the abort.
    options.throttle = 64 * 1024;
    Start(options);
    FtpSession session(Credentials(), SessionOptions());
    ASSERT_TRUE(session.Connect());
    int fd = OpenPrivate(home.Path() + "/slow.bin");
    ASSERT_TRUE(session.AsyncGetFileStart("/data.bin", fd));
    close(fd);
    // Also stops waiting if the transfer ends early, and the next line then reports the error,
    // rather than a bare timeout.
    ASSERT_TRUE(WaitUntil([&] { return session.AsyncBytesReceived() > 0 || session.AsyncFinished(); }));
    ASSERT_FALSE(session.AsyncFinished()) << session.LastErrorText();
    session.AbortAll();
    session.Disconnect();
    // Asserted without a wait: by the time Disconnect returns, the aborted transfer must have
    // ended.
    EXPECT_TRUE(session.AsyncFinished());
    EXPECT_FALSE(session.AsyncSuccess());
    EXPECT_LT(session.AsyncBytesReceived(), static_cast<int64_t>(dataBin.size()));
    EXPECT_FALSE(session.IsConnected());
    EXPECT_FALSE(session.ChangeRemoteDirectory("/")) << "nothing runs after the abort";
}

TEST_F(FtpFixture, ThePasswordAppearsInNoTextAndNoLogLine)
{
    Start();
    // Begins before the first session exists, so that whatever is printed while connecting is
    // captured too.
    CaptureOutput capture;
    std::string texts;
    {
        FtpSession good(Credentials(), SessionOptions());
        EXPECT_TRUE(good.Connect());
        EXPECT_FALSE(good.ChangeRemoteDirectory("/missing"));
        texts += good.LastErrorText();
        EXPECT_FALSE(good.DeleteRemoteFile("missing"));
        texts += good.LastErrorText();
        // The wrong password contains the right one, so the single search for kFtpPassword below
        // would find a leak of either.
        FtpSession bad(Credentials(true, kFtpUser, std::string(kFtpPassword) + "-wrong"), SessionOptions());
        EXPECT_FALSE(bad.Connect());
        texts += bad.LastErrorText();
        FtpSession refused({"127.0.0.1", ClosedPort(), kFtpUser, kFtpPassword, false}, SessionOptions());
        EXPECT_FALSE(refused.Connect());
        texts += refused.LastErrorText();
    }
    // Read after the block has destroyed the sessions, so that output from their end is searched
    // as well.
    std::string err = capture.Err() + capture.Out();
    EXPECT_EQ(texts.find(kFtpPassword), std::string::npos) << texts;
    EXPECT_EQ(err.find(kFtpPassword), std::string::npos);
    EXPECT_EQ(server->Log().find(kFtpPassword), std::string::npos);
}
