// The Dropbox client's test rig: the fake service (tests/support/dropbox_fake.py on the system's python3,
// 127.0.0.1, a free port, stopped by its process id), a browser stand-in that follows the authorize page to
// our listener from a thread of its own, the main loop turned until a condition holds, and a linked client.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/dropbox_client.h"
#include "platform/services/external_programs.h"
#include "platform/services/secret_store.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

inline constexpr const char* kFakeAppKey = "k7q2x9m4t1w8z5c";

class DropboxFake
{
  public:
    // seed: a folder whose tree becomes the account's files ("" for none).
    explicit DropboxFake(const std::string& seed, int lifetime = 900);
    ~DropboxFake();
    DropboxFake(const DropboxFake&) = delete;
    DropboxFake& operator=(const DropboxFake&) = delete;

    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    tb::DropboxSettings Settings() const;

    // A control endpoint (POST with a JSON body).
    void Control(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) const;
    // {"requests": [{"method", "path", "content_type", "auth", "arg", "grant_type", "query"}], "issued": [...]}
    nlohmann::json Log() const;
    // Requests to that path (and with that grant, for the token endpoint).
    int Count(const std::string& path, const std::string& grant = "") const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A GET through libcurl: the status of the last answer (redirects followed when follow is set), 0 when none.
long HttpGet(const std::string& url, bool follow);

// The desktop's browser for the tests: records each URL and, when following, fetches it on a thread of its
// own (the fake redirects to our listener), first passing each URL through edit.
class BrowserStandIn final : public tb::ExternalPrograms
{
  public:
    ~BrowserStandIn() override;
    bool openUrl(const std::string& url) override;
    tb::ProgramResult runProgram(const std::string&, const std::vector<std::string>&, int) override { return {}; }

    bool follow = true;
    std::function<std::string(const std::string&)> edit;
    std::function<void(int callbackPort)> before; // runs on the browser's thread before the authorize page
    std::vector<std::string> Urls();
    std::atomic<long> lastStatus{0};

  private:
    std::mutex mutex_;
    std::vector<std::string> urls_;
    std::vector<std::thread> threads_;
};

// Turns the main loop until done() holds or the time runs out; false on time out.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventWait);
// Turns the main loop for a while.
void SpinFor(int ms);

// A fresh home, an in-memory secret store and a browser stand-in, restored afterwards.
class DropboxTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // The files of the fake's account, under a folder of the home.
    std::string SeedFolder(const std::vector<std::pair<std::string, std::string>>& files);
    // A client linked through the fake (the whole sign-in, its requests ended), or a failed assertion.
    std::shared_ptr<tb::DropboxClient> Linked(DropboxFake& fake);

    std::unique_ptr<TempHome> home;
    std::shared_ptr<tb::MemorySecretStore> secrets;
    std::shared_ptr<BrowserStandIn> browser;
};
