// The Dropbox sign-in against the fake service: the whole link through the browser stand-in, the listener's
// answers to stray and forged callbacks, a refused verifier, a refusal by the user, the time limit and the
// dialog's Cancel (each freeing the port), the listener's address, and linking without a secret store.
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/dropbox_http.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "tests/platform/net/dropbox_fixture.h"
#include "tests/support/capture.h"

namespace
{

using tb::DropboxLinkOutcome;

// One sign-in attempt and what became of it. The outcome is empty for as long as the attempt is
// undecided.
struct LinkRun
{
    std::shared_ptr<tb::DropboxClient> client;
    std::optional<DropboxLinkOutcome> outcome;
    int port = 0;
};

// The callback keeps a plain pointer to the run. That stays valid when the unique_ptr is handed to
// the caller, because the object on the heap does not move, but the caller must hold the run for
// as long as an outcome can still arrive.
std::unique_ptr<LinkRun> Begin(const tb::DropboxSettings& settings)
{
    auto run = std::make_unique<LinkRun>();
    run->client = tb::DropboxClient::Make(settings);
    LinkRun* raw = run.get();
    EXPECT_TRUE(run->client->BeginLink([raw](DropboxLinkOutcome o) { raw->outcome = o; }));
    // Noted right away because the client reports 0 once the link has ended, and the tests need
    // the number afterwards to see whether the port was freed.
    run->port = run->client->CallbackPort();
    return run;
}

// Tries to listen on the port itself, which fails while the client's listener has it. The probe
// closes on return, so asking does not keep the port occupied.
bool PortFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
}

// Picks the linking dialog out of the modal panels by its title, and gives null when it is not
// shown. A dialog that is still fading out may be found, so callers wait for it to go.
std::shared_ptr<tb::AlertView> ShownDialog()
{
    for (const auto& panel : tb::ModalPanel::Shown())
        if (auto alert = std::dynamic_pointer_cast<tb::AlertView>(panel); alert && alert->Title() == tb::kDropboxLinkingTitle)
            return alert;
    return nullptr;
}

// Listening sockets on that port in /proc/net/tcp{,6}: the local addresses in the kernel's hexadecimal form.
std::vector<std::string> ListeningAddresses(int port)
{
    std::vector<std::string> found;
    char portHex[8];
    // The kernel prints ports as four upper-case hexadecimal digits: 8080 becomes "1F90".
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream in(table);
        std::string line;
        // Skips the line with the column headings.
        std::getline(in, line);
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            size_t colon = local.find(':');
            // State 0A is a listening socket, so connections that merely use the port are left
            // out. From "0100007F:1F90" the part before the colon is kept.
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex)
                found.push_back(local.substr(0, colon));
        }
    }
    return found;
}

class DropboxLink : public DropboxTest
{
};

TEST_F(DropboxLink, SignsInThroughTheBrowserAndKeepsOnlyTheRefreshTokenInTheSecretStore)
{
    DropboxFake fake("");
    auto output = std::make_unique<CaptureOutput>(); // ended before the checks, which gtest reports on stdout
    auto run = Begin(fake.Settings());
    ASSERT_NE(run->port, 0);
    std::shared_ptr<tb::AlertView> dialog = ShownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Message(), tb::kDropboxLinkingMessage);
    EXPECT_EQ(dialog->ButtonTitleAtIndex(dialog->CancelButtonIndex()), "Cancel");

    bool done = SpinUntil([&] { return run->outcome.has_value(); });
    // Taken before the capture is dropped. It is searched at the end for tokens that must not have
    // been printed.
    const std::string err = output->Err();
    output.reset();
    ASSERT_TRUE(done);
    EXPECT_EQ(run->outcome, DropboxLinkOutcome::Linked);
    // The browser's last answer after following the redirect, so the page served by the client's
    // own listener.
    EXPECT_EQ(browser->lastStatus.load(), 200);
    EXPECT_TRUE(SpinUntil([&] { return !dialog->IsVisible(); })); // after its fade
    EXPECT_TRUE(run->client->IsLinked());
    EXPECT_EQ(run->client->AccountId(), "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc");
    EXPECT_EQ(run->client->DisplayName(), "Franz Ferdinand");
    EXPECT_TRUE(PortFree(run->port));

    // The authorize page got every parameter; the redirect URI is the listener's.
    ASSERT_EQ(browser->Urls().size(), 1u);
    QUrlQuery query(QUrl(QString::fromStdString(browser->Urls()[0])));
    EXPECT_EQ(query.queryItemValue("client_id").toStdString(), kFakeAppKey);
    EXPECT_EQ(query.queryItemValue("response_type").toStdString(), "code");
    EXPECT_EQ(query.queryItemValue("code_challenge_method").toStdString(), "S256");
    EXPECT_EQ(query.queryItemValue("token_access_type").toStdString(), "offline");
    // Fully decoded, because the colons and slashes of the address may be percent-encoded inside
    // the query.
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString(),
              "http://127.0.0.1:" + std::to_string(run->port) + "/oauth/callback");
    // An S256 challenge is a SHA-256 digest of 32 bytes in base64url without padding: 256 bits at
    // 6 per character round up to 43.
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    // 22 characters is the length that 16 bytes have in the same unpadded form: 128 bits at 6 per
    // character, rounded up.
    EXPECT_EQ(query.queryItemValue("state").size(), 22);
    EXPECT_EQ(fake.Count("/oauth2/token", "authorization_code"), 1);

    // The refresh token is in the secret store, the account in the defaults, no token anywhere else.
    nlohmann::json log = fake.Log();
    tb::SecretRead secret = secrets->read(tb::kDropboxRefreshTokenSecret);
    ASSERT_EQ(secret.status, tb::SecretStatus::Found);
    // Compared with the fake's own list of issued tokens, so the stored text must be a token the
    // service really gave out.
    EXPECT_NE(std::find(log["issued"].begin(), log["issued"].end(), secret.text), log["issued"].end());
    // One entry only: the access token is not stored beside the refresh token.
    EXPECT_EQ(secrets->size(), 1u);
    // Writes the defaults out first, because the checks below read the file and not the values in
    // memory.
    tb::UserDefaults::Standard().Synchronize();
    std::string defaults = ReadWholeFile(tb::UserDefaults::Standard().Path());
    EXPECT_NE(defaults.find("dbid:AAH4f99T0taONIb"), std::string::npos);
    EXPECT_NE(defaults.find("Franz Ferdinand"), std::string::npos);
    for (const auto& issued : log["issued"])
    {
        // Goes through all tokens the fake has listed, so an access token in the file or in the
        // error output fails as well as a refresh token.
        EXPECT_EQ(defaults.find(issued.get<std::string>()), std::string::npos);
        EXPECT_EQ(err.find(issued.get<std::string>()), std::string::npos);
    }
}

TEST_F(DropboxLink, StrayAndForgedCallbacksAreRefusedAndTheWaitGoesOn)
{
    DropboxFake fake("");
    std::vector<std::pair<std::string, long>> strays;
    // Runs on the browser's thread, where a blocking GET is possible because the main loop goes on
    // answering. The requests are all sent before the real authorize page is fetched, so the list
    // is complete by the time the link has an outcome.
    browser->before = [&](int port) {
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        for (const std::string path : {"/", "/favicon.ico", "/oauth/callback/x?code=c&state=s",
                                       "/oauth/callback?code=c&state=forged", "/oauth/callback?code=c",
                                       "/oauth/callback?error=access_denied&state=forged", "/oauth/callback"})
            strays.emplace_back(path, HttpGet(base + path, false));
    };
    auto run = Begin(fake.Settings());
    ASSERT_TRUE(SpinUntil([&] { return run->outcome.has_value(); }));
    EXPECT_EQ(run->outcome, DropboxLinkOutcome::Linked);
    // Another path gives 404, even one that only extends the callback's. The right path with a
    // missing or wrong state gives 400. That includes a forged access_denied: without the state it
    // cannot end the wait as if the user had refused.
    const std::vector<std::pair<std::string, long>> expected = {
        {"/", 404},
        {"/favicon.ico", 404},
        {"/oauth/callback/x?code=c&state=s", 404},
        {"/oauth/callback?code=c&state=forged", 400},
        {"/oauth/callback?code=c", 400},
        {"/oauth/callback?error=access_denied&state=forged", 400},
        {"/oauth/callback", 400},
    };
    EXPECT_EQ(strays, expected);

    // A URL handed over by the desktop takes the same checks.
    EXPECT_FALSE(run->client->HandleOpenURL("http://127.0.0.1:1/oauth/callback?code=c&state=s"));
    EXPECT_FALSE(run->client->HandleOpenURL("tallowbox://anything"));
}

TEST_F(DropboxLink, EndsWithoutALinkWhenTheServiceRefusesTheVerifierOrTheUserRefusesAccess)
{
    DropboxFake fake("");
    // Another challenge in the authorize URL: the verifier sent with the code no longer matches it.
    browser->edit = [](const std::string& url) {
        QUrl u(QString::fromStdString(url));
        QUrlQuery q(u);
        q.removeQueryItem("code_challenge");
        // A well-formed challenge for a different verifier, so the authorize page still issues a
        // code and the mismatch first shows at the token request.
        q.addQueryItem("code_challenge", QString::fromStdString(tb::DropboxChallengeFor(std::string(64, 'a'))));
        u.setQuery(q);
        return u.toString(QUrl::FullyEncoded).toStdString();
    };
    auto tampered = Begin(fake.Settings());
    ASSERT_TRUE(SpinUntil([&] { return tampered->outcome.has_value(); }));
    EXPECT_EQ(tampered->outcome, DropboxLinkOutcome::Failed);
    EXPECT_FALSE(tampered->client->IsLinked());
    EXPECT_EQ(secrets->size(), 0u);
    EXPECT_TRUE(PortFree(tampered->port));

    // The edit is removed first, so the second attempt can only end because of the refusal.
    browser->edit = nullptr;
    fake.Control("deny");
    auto denied = Begin(fake.Settings());
    ASSERT_TRUE(SpinUntil([&] { return denied->outcome.has_value(); }));
    // A refusal by the user counts as Cancelled, unlike the service's refusal above, which is
    // Failed.
    EXPECT_EQ(denied->outcome, DropboxLinkOutcome::Cancelled);
    EXPECT_FALSE(denied->client->IsLinked());
    // Without a code there is nothing to exchange, so the denied attempt sends no token request.
    EXPECT_EQ(fake.Count("/oauth2/token"), 1); // the tampered one only
    EXPECT_TRUE(PortFree(denied->port));
}

TEST_F(DropboxLink, TimesOutOrIsCancelledFromTheDialogAndFreesThePort)
{
    DropboxFake fake("");
    // The URL is recorded but never fetched, so no callback arrives and only the time limit or
    // Cancel can end the link.
    browser->follow = false;
    tb::DropboxSettings settings = fake.Settings();
    // Has to be shorter than SpinUntil's own limit, or the wait below would give up before the
    // client does.
    settings.linkTimeout = std::chrono::milliseconds(300);
    auto timed = Begin(settings);
    ASSERT_NE(timed->port, 0);
    // Shows that the port is really taken during the wait. Otherwise finding it free later would
    // prove nothing.
    EXPECT_FALSE(PortFree(timed->port));
    ASSERT_TRUE(SpinUntil([&] { return timed->outcome.has_value(); }));
    EXPECT_EQ(timed->outcome, DropboxLinkOutcome::TimedOut);
    EXPECT_TRUE(PortFree(timed->port));
    // Also needed for the second half: with the old dialog still fading, ShownDialog could return
    // that one instead of the new one.
    EXPECT_TRUE(SpinUntil([&] { return !ShownDialog(); }));
    EXPECT_EQ(timed->client->CallbackPort(), 0);

    // Uses the ordinary time limit again, so a time-out does not get ahead of the button.
    auto cancelled = Begin(fake.Settings());
    std::shared_ptr<tb::AlertView> dialog = ShownDialog();
    ASSERT_TRUE(dialog);
    dialog->Press(dialog->CancelButtonIndex());
    // Checked without turning the main loop: pressing Cancel has to end the link before Press
    // returns.
    ASSERT_TRUE(cancelled->outcome.has_value());
    EXPECT_EQ(cancelled->outcome, DropboxLinkOutcome::Cancelled);
    EXPECT_TRUE(PortFree(cancelled->port));
    EXPECT_EQ(fake.Log()["requests"].size(), 0u); // the browser never went anywhere
}

TEST_F(DropboxLink, ListensOnTheLoopbackAddressOnly)
{
    DropboxFake fake("");
    browser->follow = false;
    auto run = Begin(fake.Settings());
    ASSERT_NE(run->port, 0);
    EXPECT_EQ(ListeningAddresses(run->port), std::vector<std::string>{"0100007F"}); // 127.0.0.1, no IPv6
    run->client->CancelLink();
}

TEST_F(DropboxLink, AClientLastHeldByAWorkerMidLinkFreesThePortAndTheDialogOnTheMainThread)
{
    DropboxFake fake("");
    browser->follow = false;
    auto run = Begin(fake.Settings());
    ASSERT_NE(run->port, 0);
    ASSERT_TRUE(ShownDialog());
    // Static because Qt takes a plain function pointer as its message handler, so the lambda
    // cannot capture. Atomic because a warning can come from either thread.
    static std::atomic<int> threadWarnings;
    // A static keeps its value when the test is repeated in one process, so it is set back here.
    threadWarnings = 0;
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        // Looks for Qt's complaints about objects used or destroyed on the wrong thread,
        // recognised by that word in the text.
        if (text.contains("thread", Qt::CaseInsensitive))
            ++threadWarnings;
    });
    // The move leaves run->client empty, so the worker holds the last reference and the client is
    // dropped there. The join makes sure this has happened before the checks start.
    std::thread([client = std::move(run->client)]() mutable { client.reset(); }).join();
    // The loop has to turn, because the main thread does the closing. A single check straight
    // after the join could come too early.
    EXPECT_TRUE(SpinUntil([&] { return PortFree(run->port); }));
    EXPECT_TRUE(SpinUntil([&] { return !ShownDialog(); }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(threadWarnings.load(), 0);
    EXPECT_FALSE(run->outcome.has_value()); // a dropped client reports nothing
}

TEST_F(DropboxLink, WithoutASecretStoreTheLinkLastsThisRunAndNothingIsWritten)
{
    DropboxFake fake("");
    // Done before linking, so the client meets the missing store when it comes to keep its new
    // refresh token.
    secrets->makeUnavailable();
    int announced = 0;
    tb::NotificationCenter::Default().AddObserver(this, tb::kSecretStoreUnavailableNotification,
                                                  [&](const tb::Notification&) { ++announced; });
    auto client = Linked(fake);
    // Removed before the counter goes out of scope, as the observer holds a reference to it.
    tb::NotificationCenter::Default().RemoveObserver(this);
    EXPECT_TRUE(client->IsLinked());
    // Told once, even though the link itself succeeds.
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(tb::UserDefaults::Standard().HasStoredObject(tb::kDropboxAccountIdDefault));
    tb::UserDefaults::Standard().Synchronize();
    std::string config = ReadWholeFile(tb::UserDefaults::Standard().Path());
    EXPECT_EQ(config.find("dbid:"), std::string::npos);

    std::optional<std::string> name;
    auto owner = std::make_shared<int>(0);
    // Shows that the link is usable from memory alone. A failure is stored with its text, so the
    // comparison below would print the reason.
    client->LoadAccountInfo(owner, [&](bool ok, const std::string& text) { name = ok ? text : "failed: " + text; });
    ASSERT_TRUE(SpinUntil([&] { return name.has_value(); }));
    EXPECT_EQ(name, "Franz Ferdinand");
}

TEST_F(DropboxLink, SettingsThatWouldCarryTokensInTheClearAreRefusedBeforeAnyRequest)
{
    struct Case
    {
        std::string appKey, apiBase, contentBase, authorize;
        bool allowed;
    };
    // The first row is the accepted pattern. The next four each spoil one part: no key, then plain
    // http for the API, the content host and the authorize page. The last row shows that plain
    // http is accepted for a loopback host, written as an IPv4 address, an IPv6 address or a name.
    const std::vector<Case> cases = {
        {"key", "https://api.dropboxapi.com", "https://content.dropboxapi.com", "https://www.dropbox.com/oauth2/authorize", true},
        {"", "https://api.dropboxapi.com", "https://content.dropboxapi.com", "https://www.dropbox.com/oauth2/authorize", false},
        {"key", "http://api.dropboxapi.com", "https://content.dropboxapi.com", "https://www.dropbox.com/oauth2/authorize", false},
        {"key", "https://api.dropboxapi.com", "http://10.0.0.2:8080", "https://www.dropbox.com/oauth2/authorize", false},
        {"key", "https://api.dropboxapi.com", "https://content.dropboxapi.com", "http://www.dropbox.com/oauth2/authorize", false},
        {"key", "http://127.0.0.1:9", "http://[::1]:9", "http://localhost:9/oauth2/authorize", true},
    };
    for (const Case& c : cases)
    {
        tb::DropboxSettings s;
        s.appKey = c.appKey;
        s.apiBase = c.apiBase;
        s.contentBase = c.contentBase;
        s.authorizeUrl = c.authorize;
        auto client = tb::DropboxClient::Make(s);
        // An empty text means that the settings can be used, so it has to agree with the row's
        // allowed flag.
        EXPECT_EQ(client->SetupProblem().empty(), c.allowed) << c.apiBase << " " << c.contentBase << " " << c.authorize;
        if (!c.allowed)
        {
            // Only the refused rows try to link. The accepted ones are judged by SetupProblem
            // alone, which is why the browser must have seen no URL at the end.
            EXPECT_FALSE(client->BeginLink([](DropboxLinkOutcome) {}));
            EXPECT_FALSE(client->IsLinking());
        }
    }
    EXPECT_TRUE(browser->Urls().empty());

    // The HTTP layer refuses on its own, before a connection is made.
    tb::DropboxHttpRequest request;
    // An address from a block reserved for documentation, with plain http and a token in the
    // headers.
    request.url = "http://198.51.100.7:9/2/users/get_current_account";
    request.headers = {"Authorization: Bearer secret"};
    tb::DropboxHttpReply reply = tb::DropboxHttpPost(request);
    EXPECT_FALSE(reply.transferred);
    // The exact text tells this refusal from a connection that was tried and failed, which would
    // also leave transferred false.
    EXPECT_EQ(reply.error, "The address is neither https nor a loopback address.");
}

} // namespace
