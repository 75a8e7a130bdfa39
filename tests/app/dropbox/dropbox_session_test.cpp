// The application's Dropbox session over the client, against the fake service: the "not set up" alert, a link
// from a screen that ends in the session delegate, the request clients' delegate answers, the relink callback
// with the account id, and the network delegate told of every request in start and stop pairs.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/dropbox/DropboxClientSession.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/net/dropbox_fixture.h"

namespace fs = std::filesystem;

namespace
{

// Keeps the session's reports in the order they came, failures and link results apart, so a test
// can wait for a list to grow and then compare all of it. One instance may serve several sessions,
// whose results then share these lists.
struct SessionDelegate final : DropboxSessionDelegate
{
    void sessionDidReceiveAuthorizationFailure(DropboxSession&, const std::string& userId) override
    {
        failures.push_back(userId);
    }
    void sessionDidFinishLink(DropboxSession&, bool linked) override { links.push_back(linked); }
    std::vector<std::string> failures;
    std::vector<bool> links;
};

// Counts requests in two ways: running rises and falls, so 0 means that every start so far has had
// its stop, while started only rises and gives the total. The plain integers rely on the calls
// arriving on the thread that reads them.
struct RequestCounter final : DropboxNetworkRequestDelegate
{
    void networkRequestStarted() override
    {
        ++running;
        ++started;
    }
    void networkRequestStopped() override { --running; }
    int running = 0;
    int started = 0;
};

// Every answer a request client gives, as text.
struct ClientDelegate final : DropboxRestClientDelegate
{
    void restClientLoadedAccountInfo(DropboxRestClient&, const std::string& name) override { Add("account " + name); }
    void restClientLoadAccountInfoFailed(DropboxRestClient&, const std::string& reason) override
    {
        Add("account failed " + reason);
    }
    // Only the path and the number of direct children go into the text, so a root with three
    // entries reads "metadata / 3". The hash is kept aside for the test to send back with its next
    // request for the same folder.
    void restClientLoadedMetadata(DropboxRestClient&, const tb::DropboxMetadata& m) override
    {
        std::string text = "metadata " + m.path + " " + std::to_string(m.contents.size());
        hash = m.hash;
        Add(text);
    }
    void restClientMetadataUnchanged(DropboxRestClient&, const std::string& path) override { Add("unchanged " + path); }
    void restClientLoadMetadataFailed(DropboxRestClient&, const std::string& reason) override
    {
        Add("metadata failed " + reason);
    }
    // Progress is not added to the answers: how often it is reported is not fixed, and extra
    // entries would upset the order that Next relies on. Only the range from 0 to 1 is checked.
    void restClientLoadProgress(DropboxRestClient&, float progress, const std::string&) override
    {
        progressSeen = true;
        EXPECT_TRUE(progress >= 0 && progress <= 1);
    }
    void restClientLoadedFile(DropboxRestClient&, const std::string& dest) override { Add("loaded " + dest); }
    void restClientLoadFileFailed(DropboxRestClient&, const std::string& reason) override { Add("load failed " + reason); }
    void restClientDeletedPath(DropboxRestClient&, const std::string& path) override { Add("deleted " + path); }
    void restClientDeletePathFailed(DropboxRestClient&, const std::string& reason) override
    {
        Add("delete failed " + reason);
    }
    void Add(std::string text) { answers.push_back(std::move(text)); }
    // Hands out the answers one at a time in order of arrival, waiting when none is left: with two
    // taken it waits for a size of 3 and returns answers[2]. A timeout gives "no answer", which
    // fails the caller's comparison readably, and leaves taken alone, so a late answer would come
    // from the next call.
    std::string Next()
    {
        size_t seen = taken;
        if (!SpinUntil([&] { return answers.size() > seen; }))
            return "no answer";
        return answers[taken++];
    }
    std::vector<std::string> answers;
    size_t taken = 0;
    std::string hash;
    bool progressSeen = false;
};

class DropboxSessionTest : public DropboxTest
{
  protected:
    void SetUp() override
    {
        DropboxTest::SetUp();
        DropboxSession::setNetworkRequestDelegate(counter);
    }
    void TearDown() override
    {
        // The request delegate belongs to the class, not to one session, so it is taken off here;
        // otherwise the setting would outlast the test that made it.
        DropboxSession::setNetworkRequestDelegate({});
        DropboxTest::TearDown();
    }
    // GoogleTest builds a new fixture object for each test, so the counts and the recorded reports
    // start empty every time.
    std::shared_ptr<RequestCounter> counter = std::make_shared<RequestCounter>();
    std::shared_ptr<SessionDelegate> sessionDelegate = std::make_shared<SessionDelegate>();
};

TEST_F(DropboxSessionTest, WithoutAKeyOrWithAnInsecureBaseLinkingShowsNotSetUp)
{
    struct Case
    {
        const char* what;
        std::string key;
        std::string apiBase;
        std::string message;
    };
    // Each case has one thing wrong: the first has an https address but no key, the second has a
    // key but a plain http address on another host. The message therefore shows which check
    // refused.
    const std::vector<Case> cases = {
        {"no key", "", "https://api.dropboxapi.com",
         "Set DropboxAppKey in " + home->Path() + "/config/defaults.json to link an account."},
        {"clear-text base", "key", "http://api.example.com",
         "The Dropbox addresses in the settings must use https (http only to this computer)."},
    };
    auto screen = std::make_shared<tb::ViewController>();
    for (const Case& c : cases)
    {
        // A token is already in the store, so a session that took it up without looking at the
        // settings would call itself linked. It is written again for each case.
        secrets->write(tb::kDropboxRefreshTokenSecret, "kept-from-before");
        tb::DropboxSettings settings;
        settings.appKey = c.key;
        settings.apiBase = c.apiBase;
        auto session = DropboxClientSession::Make(settings);
        EXPECT_FALSE(session->isLinked()) << c.what;
        session->linkFromController(*screen);
        std::vector<std::shared_ptr<tb::ModalPanel>> shown = tb::ModalPanel::Shown();
        ASSERT_FALSE(shown.empty()) << c.what;
        auto alert = std::dynamic_pointer_cast<tb::AlertView>(shown.back());
        ASSERT_TRUE(alert) << c.what;
        EXPECT_EQ(alert->Title(), DropboxSession::kNotSetUpTitle) << c.what;
        EXPECT_EQ(alert->Message(), c.message) << c.what;
        alert->Press(0);
        // The alert must be gone before the next round, which takes the last shown panel for its
        // own.
        EXPECT_TRUE(SpinUntil([&] { return !alert->IsVisible(); }));
        EXPECT_FALSE(session->client().IsLinking());
    }
    EXPECT_TRUE(browser->Urls().empty());
}

TEST_F(DropboxSessionTest, LinksFromAScreenAndAnswersEveryRequestClientThroughItsDelegate)
{
    // The root has three entries, one.txt, two.txt and Sub; three.txt lies inside Sub and is not
    // counted. The "metadata / 3" below rests on this.
    DropboxFake fake(SeedFolder({{"one.txt", "1"}, {"two.txt", "22"}, {"Sub/three.txt", "333"}}));
    auto session = DropboxClientSession::Make(fake.Settings());
    // The delegate is set before linking starts, since the wait below depends on its report of the
    // end.
    session->setDelegate(sessionDelegate);
    EXPECT_FALSE(session->isLinked());
    auto screen = std::make_shared<tb::ViewController>();
    session->linkFromController(*screen);
    ASSERT_TRUE(SpinUntil([&] { return !sessionDelegate->links.empty(); }));
    EXPECT_EQ(sessionDelegate->links, std::vector<bool>{true});
    EXPECT_TRUE(session->isLinked());

    auto client = session->makeRestClient();
    // The test must hold this pointer for as long as it wants answers: setting a delegate does not
    // keep it alive, as the orphan at the end shows.
    auto delegate = std::make_shared<ClientDelegate>();
    client->setDelegate(delegate);
    client->loadAccountInfo();
    EXPECT_EQ(delegate->Next(), "account Franz Ferdinand");
    client->loadMetadata("/", "");
    EXPECT_EQ(delegate->Next(), "metadata / 3");
    // Sending back the hash of the listing just received asks only for changes. Nothing has
    // touched the folder in between, so the answer is "unchanged" and not a second listing.
    client->loadMetadata("/", delegate->hash);
    EXPECT_EQ(delegate->Next(), "unchanged /");
    const std::string dest = home->Path() + "/two.txt";
    client->loadFile("/two.txt", dest);
    EXPECT_EQ(delegate->Next(), "loaded " + dest);
    EXPECT_EQ(ReadWholeFile(dest), "22");
    client->loadFile("/none.txt", home->Path() + "/none.txt");
    EXPECT_EQ(delegate->Next(), "load failed path/not_found/..");
    // A failed load must leave nothing at its destination, not even an empty file.
    EXPECT_FALSE(fs::exists(home->Path() + "/none.txt"));
    client->deletePath("/one.txt");
    EXPECT_EQ(delegate->Next(), "deleted /one.txt");
    // Deleting the same path again is a failure, not a silent success, and its reason begins with
    // path_lookup where loading gives path.
    client->deletePath("/one.txt");
    EXPECT_EQ(delegate->Next(), "delete failed path_lookup/not_found/..");
    client->loadMetadata("/missing", "");
    EXPECT_EQ(delegate->Next(), "metadata failed path/not_found/..");

    // Every request started was also stopped, the sign-in's included.
    ASSERT_TRUE(SpinUntil([&] { return counter->running == 0; }));
    // The eight are one account request, three listings, two downloads and two deletions. Failed
    // and "unchanged" requests count like the others, so a request added above changes this
    // number.
    EXPECT_EQ(counter->started, 9); // the code exchange and eight requests

    // A client whose delegate has gone hears nothing, and nothing fails.
    auto orphan = session->makeRestClient();
    // The only owner of this delegate is the temporary, which is destroyed at the end of the
    // statement, so the request below is made with no one left to answer.
    orphan->setDelegate(std::make_shared<ClientDelegate>());
    orphan->loadMetadata("/", "");
    ASSERT_TRUE(SpinUntil([&] { return counter->running == 0; }));
}

TEST_F(DropboxSessionTest, ARevokedLinkReachesTheSessionDelegateWithTheAccountIdAndARestartKeepsALiveOne)
{
    DropboxFake fake(SeedFolder({{"one.txt", "1"}}));
    auto first = DropboxClientSession::Make(fake.Settings());
    auto screen = std::make_shared<tb::ViewController>();
    first->setDelegate(sessionDelegate);
    first->linkFromController(*screen);
    ASSERT_TRUE(SpinUntil([&] { return !sessionDelegate->links.empty(); }));
    const std::string account = first->client().AccountId();

    // The next run takes the link up from the store, without signing in.
    auto second = DropboxClientSession::Make(fake.Settings());
    // There is no wait after Make: the link, the account id and the display name must all be there
    // as soon as the session is made.
    EXPECT_TRUE(second->isLinked());
    EXPECT_EQ(second->client().AccountId(), account);
    EXPECT_EQ(second->client().DisplayName(), "Franz Ferdinand");
    second->setDelegate(sessionDelegate);
    auto client = second->makeRestClient();
    auto delegate = std::make_shared<ClientDelegate>();
    client->setDelegate(delegate);
    client->loadMetadata("/", "");
    EXPECT_EQ(delegate->Next(), "metadata / 1");
    // The one address is from the first session's sign-in; the second opened none.
    EXPECT_EQ(browser->Urls().size(), 1u);

    fake.Control("expire");
    fake.Control("revoke_refresh");
    // The client learns of the revocation only by making a request, so this one both fails itself
    // and sets off the report to the session delegate.
    client->loadAccountInfo();
    EXPECT_EQ(delegate->Next(), "account failed The Dropbox account's authorisation has ended.");
    // The failed request and the ended link are reported to two different delegates, so the second
    // report gets its own wait. Comparing the whole list then shows that it came exactly once.
    ASSERT_TRUE(SpinUntil([&] { return !sessionDelegate->failures.empty(); }));
    EXPECT_EQ(sessionDelegate->failures, std::vector<std::string>{account});
    EXPECT_FALSE(second->isLinked());
    // A new session from the same settings is unlinked too, so the stored link was dropped and not
    // just the state held in memory.
    EXPECT_FALSE(DropboxClientSession::Make(fake.Settings())->isLinked());

    // Relinking is a new sign-in.
    second->linkUserId(account, *screen);
    // Both sessions report to the same delegate: the first sign-in made one entry, so the relink
    // is finished when there are two.
    ASSERT_TRUE(SpinUntil([&] { return sessionDelegate->links.size() == 2; }));
    EXPECT_TRUE(second->isLinked());
}

TEST_F(DropboxSessionTest, TheSignInsCallbackTakesTheOpenUrlRoute)
{
    DropboxFake fake("");
    auto session = DropboxClientSession::Make(fake.Settings());
    session->setDelegate(sessionDelegate);
    std::vector<std::string> routed;
    // The route receives the callback's address instead of the client handling it directly, and
    // the sign-in goes on only because the lambda passes it to handleOpenURL. It holds routed and
    // session by reference, so both must outlive the sign-in.
    session->client().SetCallbackRoute([&](const std::string& url) {
        routed.push_back(url);
        EXPECT_TRUE(session->handleOpenURL(url));
    });
    // With no sign-in under way a callback is turned down, even though its address has the right
    // form.
    EXPECT_FALSE(session->handleOpenURL("http://127.0.0.1:1/oauth/callback?code=x&state=y")); // no sign-in
    auto screen = std::make_shared<tb::ViewController>();
    session->linkFromController(*screen);
    // The port is read while the sign-in is still pending, before the wait that lets it finish,
    // and is compared with the routed address afterwards.
    const int port = session->client().CallbackPort();
    ASSERT_TRUE(SpinUntil([&] { return !sessionDelegate->links.empty(); }));
    EXPECT_TRUE(session->isLinked());
    ASSERT_EQ(routed.size(), 1u);
    // The code differs from one sign-in to the next, so only the part of the address before it is
    // compared.
    EXPECT_EQ(routed[0].rfind("http://127.0.0.1:" + std::to_string(port) + "/oauth/callback?code=", 0), 0u);
    // The address that just completed the sign-in is refused the second time, since that sign-in
    // is over.
    EXPECT_FALSE(session->handleOpenURL(routed[0])); // once only
}

} // namespace
