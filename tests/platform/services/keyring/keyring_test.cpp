// The secret store against a real Secret Service (a private GNOME keyring, under tests/support/with-keyring.sh)
// and without one (a bus address that leads nowhere; a private bus that can start no service; one whose
// service never answers). QtKeychain picks its backend once per process, so each case is a process of its
// own: CTest runs this program once per case with a test filter.
//
// "keyring_test --read KEY" prints what a fresh process reads under KEY ("found:TEXT", "notfound" or
// "unavailable"): the second process of the round-trip test.
#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/services/codecs.h"
#include "platform/services/notification_center.h"
#include "platform/services/secret_store.h"
#include "tests/support/ftp_server.h"
#include "tests/support/keyring_probe.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
std::string Self;

std::string ReadInAnotherProcess(const std::string& key)
{
    return RunAgain(Self, {"--read", key});
}

// Every file under folder that holds needle.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& needle)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        if (ec || !it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        if (s.str().find(needle) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

std::string Home()
{
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

// Fails the process should the calls made while it lives not return within the test's wait: a store that
// waited on a silent service for good would hang there.
class Watchdog
{
  public:
    explicit Watchdog(const char* what)
        : thread_([this, what] {
              std::unique_lock lock(mutex_);
              if (!doneChanged_.wait_for(lock, kEventWait, [this] { return done_; }))
              {
                  std::fprintf(stderr, "%s did not return\n", what);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        doneChanged_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_;
};
} // namespace

TEST(SecretService, WrittenReadByAnotherProcessOverwrittenAndRemoved)
{
    tb::KeychainSecretStore store;
    ASSERT_TRUE(store.available());
    const std::string key = tb::uuidString();

    ASSERT_TRUE(store.write(key, "first password"));
    EXPECT_EQ(ReadInAnotherProcess(key), "found:first password");
    EXPECT_NE(SearchKeyringItems().find(key), std::string::npos) << "the item is filed under the service";

    ASSERT_TRUE(store.write(key, "second password"));
    EXPECT_EQ(ReadInAnotherProcess(key), "found:second password");
    tb::SecretRead r = store.read(key);
    EXPECT_EQ(r.status, tb::SecretStatus::Found);
    EXPECT_EQ(r.text, "second password");

    EXPECT_TRUE(store.remove(key));
    EXPECT_EQ(store.read(key).status, tb::SecretStatus::NotFound);
    EXPECT_EQ(ReadInAnotherProcess(key), "notfound");
    EXPECT_EQ(SearchKeyringItems().find(key), std::string::npos);
    EXPECT_TRUE(store.remove(key)); // removing nothing is no failure
    EXPECT_TRUE(store.available());
}

TEST(SecretService, NonAsciiSecretAndManyKeys)
{
    tb::KeychainSecretStore store;
    const std::string secret = "p\xc3\xa4ssw\xc3\xb6rd \xe5\xaf\x86\xe7\xa0\x81 \xf0\x9f\x94\x91";
    const std::string a = tb::uuidString(), b = tb::uuidString();
    ASSERT_TRUE(store.write(a, secret));
    ASSERT_TRUE(store.write(b, "other"));
    EXPECT_EQ(ReadInAnotherProcess(a), "found:" + secret);
    EXPECT_EQ(store.read(b).text, "other");
    EXPECT_EQ(store.read(tb::uuidString()).status, tb::SecretStatus::NotFound);
    // Text that is not UTF-8 would not come back as it was given: refused, the store still usable.
    EXPECT_FALSE(store.write(a, "bad \xff byte"));
    EXPECT_EQ(store.read(a).text, secret);
    EXPECT_TRUE(store.remove(a));
    EXPECT_TRUE(store.remove(b));
    // The keyring keeps secrets encrypted: no file of this session holds one in the clear.
    ASSERT_TRUE(store.write(a, secret));
    EXPECT_TRUE(FilesHolding(Home(), "p\xc3\xa4ssw\xc3\xb6rd").empty());
    EXPECT_TRUE(FilesHolding(std::getenv("XDG_DATA_HOME"), "p\xc3\xa4ssw\xc3\xb6rd").empty());
    EXPECT_TRUE(store.remove(a));
}

namespace
{
// Without a service: a private HOME (and XDG folders) so that nothing can reach the developer's files, and
// a store that waits at most half a second. With TB_KEYRING_SILENT_BUS set, the session bus is a listener that
// takes the connection and never answers: only the store's own bound can end a call there.
class NoService : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "tallowbox-nokeyring-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            setenv(v, (home_ + "/" + v).c_str(), 1);
        if (std::getenv("TB_KEYRING_SILENT_BUS"))
        {
            silentBus_ = new SilentListener;
            const std::string address = "tcp:host=127.0.0.1,port=" + std::to_string(silentBus_->Port());
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    static std::string home_;
    static SilentListener* silentBus_; // never closed: the keychain's thread may still wait on it
};
std::string NoService::home_;
SilentListener* NoService::silentBus_ = nullptr;
} // namespace

TEST_F(NoService, EverythingIsRefusedWithinTheWaitAndTheUserIsToldOnce)
{
    const auto wait = 500ms;
    tb::KeychainSecretStore store(wait);
    int told = 0;
    tb::NotificationCenter::Default().AddObserver(&told, tb::kSecretStoreUnavailableNotification,
                                                  [&](const tb::Notification&) { told++; });

    {
        Watchdog watch("available()");
        EXPECT_FALSE(store.available());
    }

    // Once unavailable, calls fail without asking again: start-up never waits again per saved item.
    const std::string secret = "never-in-the-clear-7f3a";
    EXPECT_FALSE(store.write("K", secret));
    EXPECT_EQ(store.read("K").status, tb::SecretStatus::Unavailable);
    EXPECT_FALSE(store.remove("K"));
    EXPECT_EQ(told, 1);
    tb::NotificationCenter::Default().RemoveObserver(&told);

    EXPECT_TRUE(FilesHolding(home_, secret).empty());
}

TEST_F(NoService, AWriteFirstFailsWithinTheWaitAndStoresNothing)
{
    const auto wait = 500ms;
    tb::KeychainSecretStore store(wait);
    const std::string secret = "never-in-the-clear-91c2";
    {
        Watchdog watch("write()");
        EXPECT_FALSE(store.write("K", secret));
    }
    EXPECT_FALSE(store.available());
    EXPECT_TRUE(FilesHolding(home_, secret).empty());
}

int main(int argc, char** argv)
{
    Self = fs::absolute(argv[0]).string();
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0)
    {
        tb::KeychainSecretStore store;
        tb::SecretRead r = store.read(argv[2]);
        if (r.status == tb::SecretStatus::Found)
            std::printf("found:%s", r.text.c_str());
        else
            std::printf(r.status == tb::SecretStatus::NotFound ? "notfound" : "unavailable");
        std::fflush(stdout);
        std::_Exit(0);
    }
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    // The keychain's thread may still wait on a service that never answers: leave without joining it.
    std::_Exit(status);
}
