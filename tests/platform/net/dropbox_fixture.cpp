#include "tests/platform/net/dropbox_fixture.h"

#include <QApplication>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/services/dispatch.h"
#include "platform/services/user_defaults.h"
#include "tests/support/listening_helper.h"

namespace fs = std::filesystem;

namespace
{

const std::string kFakeScript = TB_DROPBOX_FAKE_SCRIPT;

// The Dropbox tests need a Qt application (the listener, the main loop, the dialog) on the offscreen platform.
class QtEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        // An application that already exists is used as it is. app_ then stays empty and the reset
        // in TearDown does nothing.
        if (QCoreApplication::instance())
            return;
        // Has to come before the QApplication is constructed, because that is when Qt picks its
        // platform plugin.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        // The client works with Qt objects, so it is shut down while the application still exists.
        tb::DropboxClient::ShutDown();
        app_.reset();
    }

  private:
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so both are
    // members, declared before app_ and destroyed after it.
    int argc_ = 1;
    char name_[16] = "tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// libcurl may deliver one body in several pieces, hence the append. It must be told that all bytes
// were taken: a different count makes it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A POST with a JSON body when postJson is given, a GET otherwise. The status stays 0 when the
// transfer fails, and a caller with no interest in it passes null.
std::string Exchange(const std::string& url, const std::string* postJson, long* status)
{
    CURL* curl = curl_easy_init();
    std::string body;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (postJson)
    {
        // libcurl does not copy this text, so the caller's string has to live until the transfer
        // is over. Setting it also turns the request into a POST.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postJson->c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    long code = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // Freed only after the transfer, which reads the list. A GET never uses it, but it was
    // allocated all the same.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (status)
        *status = code;
    return body;
}

} // namespace

DropboxFake::DropboxFake(const std::string& seed, int lifetime)
{
    std::vector<std::string> args = {TB_SYSTEM_PYTHON, kFakeScript, "--app-key", kFakeAppKey,
                                     "--lifetime", std::to_string(lifetime)};
    if (!seed.empty())
    {
        args.push_back("--seed");
        args.push_back(seed);
    }
    const ListeningHelper helper = StartListeningHelper(args);
    // Throwing here means the destructor will not run, which is fine as there is no process to
    // stop.
    if (helper.pid < 0)
        throw std::runtime_error("the Dropbox fake did not start");
    pid_ = helper.pid;
    port_ = helper.port;
}

DropboxFake::~DropboxFake()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        // Waits for the process to end, so it leaves no zombie behind and is gone when the
        // destructor returns.
        waitpid(pid_, nullptr, 0);
    }
}

tb::DropboxSettings DropboxFake::Settings() const
{
    tb::DropboxSettings s;
    s.appKey = kFakeAppKey;
    // One process plays both the API and the content host, so both bases are the same.
    s.apiBase = Base();
    s.contentBase = Base();
    s.authorizeUrl = Base() + "/oauth2/authorize";
    s.linkTimeout = kEventWait;
    return s;
}

void DropboxFake::Control(const std::string& name, const nlohmann::json& args) const
{
    std::string body = args.dump();
    long status = 0;
    Exchange(Base() + "/control/" + name, &body, &status);
    // Covers a failed transfer too, because Exchange then reports 0.
    if (status != 200)
        throw std::runtime_error("the fake refused control " + name);
}

nlohmann::json DropboxFake::Log() const
{
    return nlohmann::json::parse(Exchange(Base() + "/control/log", nullptr, nullptr));
}

int DropboxFake::Count(const std::string& path, const std::string& grant) const
{
    int count = 0;
    const nlohmann::json log = Log();
    // With an empty grant the path alone decides. Otherwise a request without a grant_type reads
    // as "" and is not counted.
    for (const nlohmann::json& r : log["requests"])
        if (r["path"] == path && (grant.empty() || r.value("grant_type", "") == grant))
            ++count;
    return count;
}

long HttpGet(const std::string& url, bool follow)
{
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    // The body is not wanted, but without a write function libcurl would print it to standard
    // output.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long code = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    return code;
}

BrowserStandIn::~BrowserStandIn()
{
    // The threads use this object's members, so they have to end before those are destroyed.
    for (std::thread& t : threads_)
        t.join();
}

bool BrowserStandIn::openUrl(const std::string& url)
{
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    if (follow)
    {
        std::string target = edit ? edit(url) : url;
        std::string redirect =
            QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString();
        // Text after the last colon, such as "45123/oauth/callback", gives 45123, since atoi stops
        // at the slash. The port comes from the original URL, so edit cannot disturb it.
        int port = std::atoi(redirect.substr(redirect.rfind(':') + 1).c_str());
        // Fetching on the caller's thread would block the main loop, which has to serve the
        // listener that the redirect leads to.
        threads_.emplace_back([this, target, port] {
            if (before)
                before(port);
            lastStatus = HttpGet(target, true);
        });
    }
    return true;
}

std::vector<std::string> BrowserStandIn::Urls()
{
    std::lock_guard lock(mutex_);
    return urls_;
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return WaitUntil(done, limit, [] {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A short pause per turn leaves processor time to the browser's thread and the fake.
        QThread::msleep(2);
    });
}

void SpinFor(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Also bounded by SpinUntil's default limit: a time longer than kEventWait would be cut short.
    SpinUntil([&] { return std::chrono::steady_clock::now() > end; });
}

void DropboxTest::SetUp()
{
    home = std::make_unique<TempHome>();
    tb::UserDefaults::ResetStandard();
    secrets = std::make_shared<tb::MemorySecretStore>();
    tb::SecretStore::setShared(secrets);
    browser = std::make_shared<BrowserStandIn>();
    tb::ExternalPrograms::setShared(browser);
}

void DropboxTest::TearDown()
{
    tb::DropboxClient::ShutDown();
    // Lets events still queued after the shutdown run while the browser and the secret store are
    // in place.
    SpinFor(20);
    tb::ExternalPrograms::setShared(nullptr);
    // Dropping the last reference joins the browser's threads, so this can wait for a fetch in
    // progress.
    browser.reset();
    tb::SecretStore::setShared(nullptr);
    tb::UserDefaults::ResetStandard();
    home.reset();
}

std::string DropboxTest::SeedFolder(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string folder = home->Path() + "/seed";
    // Makes the folder even when there are no files, so the returned path exists and can serve as
    // the fake's seed.
    fs::create_directories(folder);
    for (const auto& [path, text] : files)
        home->WriteFile("seed/" + path, text);
    return folder;
}

std::shared_ptr<tb::DropboxClient> DropboxTest::Linked(DropboxFake& fake)
{
    auto client = tb::DropboxClient::Make(fake.Settings());
    std::optional<tb::DropboxLinkOutcome> outcome;
    // The sign-in's own requests report their end after the outcome: the client is handed over once they
    // have, so that a test's request observer sees only the test's requests.
    int running = 0;
    // Counts requests in flight: up at each start, down at each end. It refers to a local, so the
    // observer is removed before this function returns.
    client->SetRequestObserver([&](bool started) { running += started ? 1 : -1; });
    EXPECT_TRUE(client->BeginLink([&](tb::DropboxLinkOutcome o) { outcome = o; }));
    EXPECT_TRUE(SpinUntil([&] { return outcome.has_value() && running == 0; }));
    client->SetRequestObserver(nullptr);
    // An outcome that never came is an empty optional, which compares unequal, so a time-out shows
    // up as a failed check here.
    EXPECT_EQ(outcome, tb::DropboxLinkOutcome::Linked);
    return client;
}
