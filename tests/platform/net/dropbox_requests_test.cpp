// The Dropbox client's requests against the fake service once linked: paged listings and "unchanged", failure
// answers of every kind, whole-file loads (progress, cancel, cut short, non-ASCII paths), deletion, the access
// token's refresh (one for the requests in flight), a refused refresh token, unlinking, and what the requests
// look like on the wire.
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "platform/services/user_defaults.h"
#include "tests/platform/net/dropbox_fixture.h"
#include "tests/support/capture.h"

namespace fs = std::filesystem;

namespace
{

using Answer = tb::DropboxMetadataAnswer;

// The files of folder, by name (temporary files included).
std::set<std::string> FilesIn(const std::string& folder)
{
    // Looks at one level only and lists subfolders by name as well. An empty set therefore proves
    // that a failed load left neither the target nor a partial file under another name.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives each test its own fake service, a client already linked to it and an empty download
// folder. List and Delete turn the client's callbacks into plain return values by spinning until
// the answer arrives; Load only starts, so that a test can cancel it or run several at once.
class DropboxRequests : public DropboxTest
{
  protected:
    void SetUp() override
    {
        DropboxTest::SetUp();
        // The root holds five entries, since readme.md sits inside Docs. B.smc is big enough to be
        // slowed down and cancelled on the way, and e.txt covers the empty file.
        fake = std::make_unique<DropboxFake>(SeedFolder({{"a.txt", "alpha"},
                                                          {"B.smc", std::string(300000, 'b')},
                                                          {"c.txt", "gamma"},
                                                          {"Docs/readme.md", "read me"},
                                                          {"e.txt", ""}}));
        // The fake must be running first, as linking talks to it.
        client = Linked(*fake);
        downloads = home->Path() + "/downloads";
        fs::create_directories(downloads);
    }

    // Passing the hash of an earlier answer asks whether the folder has changed; the default ""
    // asks for the full listing.
    Answer List(const std::string& path, const std::string& hash = "")
    {
        std::optional<Answer> answer;
        client->LoadMetadata(owner, path, hash, [&](const Answer& a) { answer = a; });
        // EXPECT rather than ASSERT, because gtest's fatal checks can't be used in a function that
        // returns a value. After a timeout the caller gets a default answer instead of reading an
        // empty optional.
        EXPECT_TRUE(SpinUntil([&] { return answer.has_value(); }));
        return answer.value_or(Answer{});
    }

    // What one load has reported so far. done stays empty until the load ends; its text is then
    // the destination path on success and the reason on failure.
    struct Loaded
    {
        std::optional<std::pair<bool, std::string>> done;
        std::vector<float> progress;
    };
    // Returns at once. The callbacks write through the reference, so into must outlive the load or
    // its cancellation.
    void Load(Loaded& into, const std::string& path, const std::string& dest)
    {
        client->LoadFile(
            owner, path, dest, [&into](float f) { into.progress.push_back(f); },
            [&into](bool ok, const std::string& text) { into.done = std::make_pair(ok, text); });
    }

    // The text is the deleted path on success and the service's reason on failure.
    std::pair<bool, std::string> Delete(const std::string& path)
    {
        std::optional<std::pair<bool, std::string>> answer;
        client->DeletePath(owner, path, [&](bool ok, const std::string& text) { answer = std::make_pair(ok, text); });
        EXPECT_TRUE(SpinUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::make_pair(false, std::string("no answer")));
    }

    std::unique_ptr<DropboxFake> fake;
    // Declared after fake, so this pointer is released before the service goes away.
    std::shared_ptr<tb::DropboxClient> client;
    // Stands for the caller's lifetime: answers are delivered only while it exists. The number in
    // it has no meaning.
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::string downloads;
};

TEST_F(DropboxRequests, ListsTheRootOverItsPagesAndAnswersUnchangedForTheSameHash)
{
    Answer first = List("/");
    ASSERT_EQ(first.kind, Answer::Loaded) << first.reason;
    EXPECT_TRUE(first.metadata.isDirectory);
    EXPECT_EQ(first.metadata.path, "/");
    ASSERT_EQ(first.metadata.contents.size(), 5u);
    std::vector<std::tuple<std::string, bool, uint64_t>> seen;
    for (const tb::DropboxMetadata& m : first.metadata.contents)
    {
        seen.emplace_back(m.path, m.isDirectory, m.size);
        // A file must have a revision and a folder must not.
        EXPECT_EQ(m.rev.empty(), m.isDirectory);
    }
    // The order ignores case: B.smc comes between a.txt and c.txt, where a byte comparison would
    // put it first.
    const std::vector<std::tuple<std::string, bool, uint64_t>> expected = {
        {"/a.txt", false, 5}, {"/B.smc", false, 300000}, {"/c.txt", false, 5}, {"/Docs", true, 0}, {"/e.txt", false, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(fake->Count("/2/files/list_folder"), 1);
    // One first call and two continuations: the five entries came in three pages, joined into one
    // answer.
    EXPECT_EQ(fake->Count("/2/files/list_folder/continue"), 2);

    // The hash from the first answer goes back in, and nothing has changed since.
    Answer again = List("/", first.metadata.hash);
    EXPECT_EQ(again.kind, Answer::Unchanged);

    fake->Control("put", {{"path", "/c.txt"}, {"text", "gamma, again"}}); // a new rev and size
    // The old hash again, but c.txt has grown from 5 to 12 bytes, so the full listing must come
    // back with a new hash.
    Answer changed = List("/", first.metadata.hash);
    ASSERT_EQ(changed.kind, Answer::Loaded);
    EXPECT_NE(changed.metadata.hash, first.metadata.hash);

    Answer sub = List("/Docs");
    ASSERT_EQ(sub.kind, Answer::Loaded);
    ASSERT_EQ(sub.metadata.contents.size(), 1u);
    EXPECT_EQ(sub.metadata.contents[0].path, "/Docs/readme.md");
}

TEST_F(DropboxRequests, FailedListingsAreFailuresAndNothingElse)
{
    struct Case
    {
        const char* what;
        nlohmann::json fail;
        std::string reason; // "" when any reason will do
    };
    // Valid JSON whose outer fields are wrong: has_more is text and cursor a number. That must
    // fail the whole listing, unlike a bad entry, which is only skipped.
    const std::string badTypes =
        R"({"entries": [{".tag": "file", "name": 7, "path_lower": "/x"}], "has_more": "no", "cursor": 1})";
    // Each reason is compared word for word. For a conflict it is the service's own error_summary;
    // for the others it is the client's text. The padded body is 20 << 20 = 20971520 bytes and
    // must be refused for its size although its status is 200.
    const std::vector<Case> cases = {
        {"server error", {{"status", 500}, {"body", "oops"}}, "The service answered with status 500."},
        {"too many requests", {{"status", 429}, {"body", "{}"}}, "Too many requests: try again later."},
        {"conflict", {{"status", 409}, {"body", R"({"error_summary": "path/not_found/..", "error": {}})"}}, "path/not_found/.."},
        {"malformed body", {{"status", 200}, {"body", R"({"entries": [)"}}, "The folder's answer could not be read."},
        {"wrong field types", {{"status", 200}, {"body", badTypes}}, "The folder's answer could not be read."},
        {"not an object", {{"status", 200}, {"body", "[1, 2]"}}, "The folder's answer could not be read."},
        {"20 MiB body", {{"status", 200}, {"body", "{}"}, {"pad", 20 << 20}}, "The reply is too large."},
    };
    for (const Case& c : cases)
    {
        // The cases are const, so the endpoint is added to a copy.
        nlohmann::json fail = c.fail;
        fail["endpoint"] = "files/list_folder";
        fake->Control("fail", fail);
        Answer answer = List("/");
        EXPECT_EQ(answer.kind, Answer::Failed) << c.what;
        // A failure must not carry a partial listing that a caller could take for the folder.
        EXPECT_TRUE(answer.metadata.contents.empty()) << c.what;
        if (!c.reason.empty())
        {
            EXPECT_EQ(answer.reason, c.reason) << c.what;
        }
    }
    // A page with a bad entry among good ones: the bad one is skipped.
    const std::string mixed = R"({"entries": [
        {".tag": "file", "name": "ok.txt", "path_lower": "/ok.txt", "path_display": "/ok.txt", "rev": "0a1", "size": 5368709120},
        {".tag": "file", "name": "no-rev.txt", "path_lower": "/no-rev.txt", "size": 1},
        {".tag": "file", "name": "text-size.txt", "path_lower": "/text-size.txt", "rev": "0a2", "size": "1"},
        {".tag": "file", "name": "negative.txt", "path_lower": "/negative.txt", "rev": "0a3", "size": -1},
        {".tag": "deleted", "name": "gone.txt", "path_lower": "/gone.txt"},
        {".tag": "folder", "name": "Only Name", "path_lower": "/only name"},
        "not an entry"], "has_more": false, "cursor": "c"})";
    // The same control also serves a successful page, as the status and body are free to choose.
    fake->Control("fail", {{"status", 200}, {"body", mixed}, {"endpoint", "files/list_folder"}});
    Answer answer = List("/");
    ASSERT_EQ(answer.kind, Answer::Loaded) << answer.reason;
    // Of seven elements only ok.txt and the folder survive. The others lack a rev, have a size
    // that is text or negative, are marked deleted, or aren't objects.
    ASSERT_EQ(answer.metadata.contents.size(), 2u);
    // Cut to 32 bits this would read 1073741824, that is 1 GiB.
    EXPECT_EQ(answer.metadata.contents[0].size, 5368709120u); // 5 GiB: sizes are 64-bit
    // Without path_display the bare name becomes the path, so there is no leading slash.
    EXPECT_EQ(answer.metadata.contents[1].path, "Only Name");
    EXPECT_TRUE(answer.metadata.contents[1].isDirectory);

    // This gets the fake's own not-found answer, so the page injected above served one listing
    // only.
    EXPECT_EQ(List("/missing").reason, "path/not_found/..");
}

TEST_F(DropboxRequests, LoadsAWholeFileWithProgressAndLeavesNothingElseBeside)
{
    // 300000 bytes at 400000 a second take about 0.75 s.
    fake->Control("download", {{"rate", 400000}}); // under a second, several progress reports
    Loaded loaded;
    const std::string dest = downloads + "/B.smc";
    const auto began = std::chrono::steady_clock::now();
    Load(loaded, "/B.smc", dest);
    ASSERT_TRUE(SpinUntil([&] { return loaded.done.has_value(); }));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(loaded.done->first) << loaded.done->second;
    EXPECT_EQ(loaded.done->second, dest);
    EXPECT_EQ(ReadWholeFile(dest), std::string(300000, 'b'));
    // The exact set also shows that no temporary file stayed behind.
    EXPECT_EQ(FilesIn(downloads), std::set<std::string>{"B.smc"});
    // Readable and writable by the owner alone, mode 0600, whatever the downloads folder allows.
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(loaded.progress.empty());
    for (float f : loaded.progress)
        EXPECT_TRUE(f >= 0.0f && f <= 1.0f) << f;
    // At most four a second (however long the load took on this machine), and one at each end.
    EXPECT_LE(loaded.progress.size(), 3u + static_cast<size_t>(took * 4)) << took << " s";

    // A load with no bytes to write must still create its file and report success.
    Loaded empty;
    Load(empty, "/e.txt", downloads + "/e.txt");
    ASSERT_TRUE(SpinUntil([&] { return empty.done.has_value(); }));
    EXPECT_TRUE(empty.done->first) << empty.done->second;
    EXPECT_EQ(fs::file_size(downloads + "/e.txt"), 0u);
}

TEST_F(DropboxRequests, ACancelledCutShortOrRefusedLoadLeavesNoFile)
{
    const std::string dest = downloads + "/B.smc";
    // 300000 / 60000 = 5 s, which leaves ample time to cancel in the middle.
    fake->Control("download", {{"rate", 60000}}); // five seconds
    // Counts the requests under way: up at each start, down at each end, so 0 means that both
    // loads have stopped.
    int running = 0;
    client->SetRequestObserver([&](bool started) { running += started ? 1 : -1; });
    Loaded cancelled, other;
    Load(cancelled, "/B.smc", dest);
    Load(other, "/B.smc", dest);
    // Both must have reached the service first; otherwise the cancel could come before there was a
    // transfer to break off.
    ASSERT_TRUE(SpinUntil([&] { return fake->Count("/2/files/download") == 2; })) << "no loads began";
    // Cancelling goes by the source path, so one call ends both loads.
    client->CancelFileLoad("/B.smc");
    // The workers end at their next callback: loads that went on would report once whole.
    EXPECT_TRUE(SpinUntil([&] { return running == 0; }));
    tb::DropboxClient::ShutDown(); // the workers have ended: nothing more can arrive
    // Gives a callback that was already queued the chance to run, so that the two checks below can
    // catch it.
    SpinFor(50);
    // A cancelled load reports nothing at all, neither success nor failure; callers must not wait
    // for its done callback.
    EXPECT_FALSE(cancelled.done.has_value());
    EXPECT_FALSE(other.done.has_value());
    EXPECT_TRUE(FilesIn(downloads).empty());

    // The client is used again here, so ShutDown ends the running work without making the client
    // unusable.
    fake->Control("download", {{"cut", 1000}});
    Loaded cut;
    Load(cut, "/B.smc", dest);
    ASSERT_TRUE(SpinUntil([&] { return cut.done.has_value(); }));
    // A body that stops early is a failure, and the part already received must be gone.
    EXPECT_FALSE(cut.done->first);
    EXPECT_TRUE(FilesIn(downloads).empty());

    fake->Control("download", {});
    Loaded missing;
    Load(missing, "/nothing.txt", downloads + "/nothing.txt");
    ASSERT_TRUE(SpinUntil([&] { return missing.done.has_value(); }));
    // The reason comes from the service's error summary, just as for a listing.
    EXPECT_EQ(*missing.done, std::make_pair(false, std::string("path/not_found/..")));
    EXPECT_TRUE(FilesIn(downloads).empty());

    // An error body is never taken for the file, whatever its size.
    fake->Control("fail", {{"status", 500}, {"body", "alpha"}, {"endpoint", "files/download"}});
    // The injected body "alpha" is byte for byte what a.txt holds, so neither length nor content
    // can tell them apart: the status has to decide.
    Loaded failed;
    Load(failed, "/a.txt", downloads + "/a.txt");
    ASSERT_TRUE(SpinUntil([&] { return failed.done.has_value(); }));
    EXPECT_FALSE(failed.done->first);
    EXPECT_TRUE(FilesIn(downloads).empty());
}

TEST_F(DropboxRequests, NonAsciiPathsTravelEscapedInTheArgumentHeader)
{
    fake->Control("put", {{"path", "/caf\u00e9.txt"}, {"text", "cr\u00e8me"}});
    fake->Control("put", {{"path", "/\u65e5\u672c/\u30c6\u30b9\u30c8.txt"}, {"text", "\u65e5\u672c"}});
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {"/caf\u00e9.txt", "cr\u00e8me"}, {"/\u65e5\u672c/\u30c6\u30b9\u30c8.txt", "\u65e5\u672c"}})
    {
        Loaded loaded;
        const std::string dest = downloads + "/file";
        Load(loaded, path, dest);
        ASSERT_TRUE(SpinUntil([&] { return loaded.done.has_value(); }));
        EXPECT_TRUE(loaded.done->first) << loaded.done->second;
        EXPECT_EQ(ReadWholeFile(dest), text);
        // Both rounds share one destination; removing it keeps the second from passing on the
        // first one's file.
        fs::remove(dest);
    }
    std::vector<std::string> args;
    // Kept in a variable because the loop below refers to a part of it; looping over a part of a
    // temporary would leave that reference dangling.
    const nlohmann::json log = fake->Log();
    for (const auto& r : log["requests"])
        if (r.contains("arg"))
            args.push_back(r["arg"]);
    // Raw literals keep the backslashes, so this is the escaped ASCII text expected in the header,
    // which must not carry bytes above 127.
    const std::vector<std::string> expected = {R"({"path":"/caf\u00e9.txt"})",
                                               R"({"path":"/\u65e5\u672c/\u30c6\u30b9\u30c8.txt"})"};
    EXPECT_EQ(args, expected);
}

TEST_F(DropboxRequests, DeletesAPathAndReportsAConflictAsAFailure)
{
    EXPECT_EQ(Delete("/c.txt"), std::make_pair(true, std::string("/c.txt")));
    // Asked without a hash, so the answer is a full listing and can't be "unchanged".
    Answer after = List("/");
    ASSERT_EQ(after.kind, Answer::Loaded);
    for (const tb::DropboxMetadata& m : after.metadata.contents)
        EXPECT_NE(m.path, "/c.txt");
    // The second deletion finds nothing, and the service's conflict must come back as a failure,
    // not as a deletion already done.
    EXPECT_EQ(Delete("/c.txt"), std::make_pair(false, std::string("path_lookup/not_found/..")));
}

TEST_F(DropboxRequests, AnExpiredAccessTokenIsRefreshedOnceForEveryRequestInFlight)
{
    // Shared with the observer: the ends of this test's last requests may arrive after it.
    auto events = std::make_shared<std::vector<bool>>();
    client->SetRequestObserver([events](bool started) { events->push_back(started); });
    fake->Control("expire");
    // The expired token is refused, a new one is fetched and the listing is repeated, all hidden
    // from the caller, who sees just a loaded answer.
    Answer answer = List("/Docs");
    EXPECT_EQ(answer.kind, Answer::Loaded) << answer.reason;
    EXPECT_EQ(fake->Count("/oauth2/token", "refresh_token"), 1);
    // The request's end is reported after its answer.
    EXPECT_TRUE(SpinUntil([&] { return events->size() >= 2; }));
    // Refresh and retry belong to the same request, so the observer is told of one start and one
    // end.
    EXPECT_EQ(*events, (std::vector<bool>{true, false}));

    fake->Control("expire");
    std::optional<Answer> a, b;
    // Both start with no wait between them, so both run into the expired token. They must share
    // one refresh instead of each fetching its own.
    client->LoadMetadata(owner, "/", "", [&](const Answer& x) { a = x; });
    client->LoadMetadata(owner, "/Docs", "", [&](const Answer& x) { b = x; });
    ASSERT_TRUE(SpinUntil([&] { return a && b; }));
    EXPECT_EQ(a->kind, Answer::Loaded) << a->reason;
    EXPECT_EQ(b->kind, Answer::Loaded) << b->reason;
    // The count runs on from the start of the test: 1 + 1 here, and 3 after the restored client
    // below.
    EXPECT_EQ(fake->Count("/oauth2/token", "refresh_token"), 2);

    // A fresh run has the refresh token only: its first requests share one refresh too.
    auto restored = tb::DropboxClient::Make(fake->Settings());
    // Takes up the stored link without a new authorization; the account id must match the first
    // client's.
    restored->RestoreLink();
    ASSERT_TRUE(restored->IsLinked());
    EXPECT_EQ(restored->AccountId(), client->AccountId());
    std::optional<Answer> c, d;
    restored->LoadMetadata(owner, "/", "", [&](const Answer& x) { c = x; });
    restored->LoadMetadata(owner, "/Docs", "", [&](const Answer& x) { d = x; });
    ASSERT_TRUE(SpinUntil([&] { return c && d; }));
    EXPECT_EQ(c->kind, Answer::Loaded) << c->reason;
    EXPECT_EQ(d->kind, Answer::Loaded) << d->reason;
    EXPECT_EQ(fake->Count("/oauth2/token", "refresh_token"), 3);
}

TEST_F(DropboxRequests, ARefusedRefreshTokenEndsTheLinkAndTellsWhoseItWas)
{
    auto output = std::make_unique<CaptureOutput>(); // ended before the checks, which gtest reports on stdout
    std::vector<std::string> failures;
    client->SetAuthorizationFailureHandler([&](const std::string& account) { failures.push_back(account); });
    // Read now, because the client forgets its account when the link ends.
    const std::string account = client->AccountId();
    // Both controls are needed: expiring forces a refresh, and revoking makes that refresh fail.
    fake->Control("expire");
    fake->Control("revoke_refresh");
    std::optional<Answer> a, b;
    client->LoadMetadata(owner, "/", "", [&](const Answer& x) { a = x; });
    client->LoadMetadata(owner, "/Docs", "", [&](const Answer& x) { b = x; });
    ASSERT_TRUE(SpinUntil([&] { return a && b && !failures.empty(); }));
    // Waits a little longer so that a second call of the handler would show up.
    SpinFor(50);
    EXPECT_EQ(a->kind, Answer::Failed);
    EXPECT_EQ(b->kind, Answer::Failed);
    // Two requests failed on the same refusal, yet the handler must run once, with the account
    // that was linked.
    EXPECT_EQ(failures, std::vector<std::string>{account});
    EXPECT_FALSE(client->IsLinked());
    // The token and the account id are kept in different stores, and both must be cleared, or a
    // later run would try to restore a dead link.
    EXPECT_EQ(secrets->read(tb::kDropboxRefreshTokenSecret).status, tb::SecretStatus::NotFound);
    EXPECT_FALSE(tb::UserDefaults::Standard().HasStoredObject(tb::kDropboxAccountIdDefault));
    // Copied before the capture is ended, since the check below still needs the text.
    const std::string err = output->Err();
    output.reset();
    const nlohmann::json log = fake->Log();
    // No token the fake has issued may appear in what the client wrote to stderr.
    for (const auto& issued : log["issued"])
        EXPECT_EQ(err.find(issued.get<std::string>()), std::string::npos);
}

TEST_F(DropboxRequests, UnlinkForgetsAtOnceAndRevokesInTheBackground)
{
    client->UnlinkAll();
    // Checked without spinning: the link and the stored values must be gone when UnlinkAll
    // returns, before the service has answered.
    EXPECT_FALSE(client->IsLinked());
    EXPECT_EQ(secrets->read(tb::kDropboxRefreshTokenSecret).status, tb::SecretStatus::NotFound);
    EXPECT_FALSE(tb::UserDefaults::Standard().HasStoredObject(tb::kDropboxAccountIdDefault));
    EXPECT_FALSE(tb::UserDefaults::Standard().HasStoredObject(tb::kDropboxDisplayNameDefault));
    // The revocation follows on its own, so the test has to wait for it.
    ASSERT_TRUE(SpinUntil([&] { return fake->Count("/2/auth/token/revoke") == 1; }));
    Answer after = List("/");
    EXPECT_EQ(after.kind, Answer::Failed);
    // The caller still gets an answer, with a fixed reason, instead of silence.
    EXPECT_EQ(after.reason, "No Dropbox account is linked.");

    // Offline: still unlinked at once.
    auto other = Linked(*fake);
    // With the service gone the revocation can't get through, and that must not hold back the
    // local unlinking.
    fake.reset();
    other->UnlinkAll();
    EXPECT_FALSE(other->IsLinked());
}

TEST_F(DropboxRequests, BodylessCallsCarryNoContentTypeAndRpcCallsCarryJson)
{
    std::optional<std::string> name;
    // The prefix keeps a failure from passing as a name and puts its reason in the test output.
    client->LoadAccountInfo(owner, [&](bool ok, const std::string& text) { name = ok ? text : "failed: " + text; });
    ASSERT_TRUE(SpinUntil([&] { return name.has_value(); }));
    EXPECT_EQ(name, "Franz Ferdinand");
    Loaded loaded;
    Load(loaded, "/a.txt", downloads + "/a.txt");
    ASSERT_TRUE(SpinUntil([&] { return loaded.done.has_value(); }));
    EXPECT_TRUE(loaded.done->first);
    // The answer doesn't matter; the call is here to put a request with a JSON body in the log.
    List("/Docs");
    // Comes last, as the calls above need the link. The wait below makes sure the revocation is in
    // the log before it is read.
    client->UnlinkAll();
    ASSERT_TRUE(SpinUntil([&] { return fake->Count("/2/auth/token/revoke") == 1; }));

    const nlohmann::json log = fake->Log();
    for (const auto& r : log["requests"])
    {
        const std::string path = r["path"];
        // Passes over calls outside the API, such as /oauth2/token, which follow other rules for
        // their headers.
        if (path.rfind("/2/", 0) != 0)
            continue;
        const bool bodyless =
            path == "/2/users/get_current_account" || path == "/2/files/download" || path == "/2/auth/token/revoke";
        // A null in the log stands for a header that wasn't sent, so the calls without a body must
        // have none at all, not an empty one.
        EXPECT_EQ(r["content_type"], bodyless ? nlohmann::json() : nlohmann::json("application/json")) << path;
        // rfind from position 0 is a prefix test: each API call has to carry an access token as
        // its bearer.
        EXPECT_EQ(r["auth"].get<std::string>().rfind("Bearer at-", 0), 0u) << path;
    }
}

TEST_F(DropboxRequests, AnswersGoOnlyToCallersThatStillExist)
{
    std::optional<Answer> answer;
    auto gone = std::make_shared<int>(0);
    client->LoadMetadata(gone, "/", "", [&](const Answer& a) { answer = a; });
    // Dropped before the test spins, so the caller is already gone when the answer could be
    // delivered.
    gone.reset();
    tb::DropboxClient::ShutDown();
    // Time for a queued answer to arrive if it wasn't discarded; without this wait the check below
    // would prove nothing.
    SpinFor(100);
    EXPECT_FALSE(answer.has_value());
}

} // namespace
