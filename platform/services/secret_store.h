// The secret store: one text per key (saved FTP passwords under the connection's identifier, the Dropbox
// tokens), kept by the desktop's Secret Service. Without one, nothing is remembered: the store says
// "unavailable" for the rest of the run, posts kSecretStoreUnavailableNotification once, and callers keep
// their secrets in memory only. Secrets are never written anywhere else, logged or shown.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tb
{

// Posted once (by the store, on the calling thread) when the store turns unavailable; the application shows
// one alert with this title and message.
extern const char* const kSecretStoreUnavailableNotification;
extern const char* const kSecretStoreUnavailableTitle;
extern const char* const kSecretStoreUnavailableMessage;

enum class SecretStatus
{
    Found,
    NotFound,
    Unavailable,
};

struct SecretRead
{
    SecretStatus status = SecretStatus::Unavailable;
    std::string text; // the secret when Found
};

class SecretStore
{
  public:
    virtual ~SecretStore() = default;

    // Stores text (UTF-8) under key, replacing what was there. False when not stored.
    virtual bool write(const std::string& key, const std::string& text) = 0;
    virtual SecretRead read(const std::string& key) = 0;
    // True when nothing is stored under key any more (also when nothing was); false when unavailable.
    virtual bool remove(const std::string& key) = 0;
    // Whether secrets can be kept; the first call may ask the service (within the bounded wait).
    virtual bool available() = 0;

    // The program's store (the keychain's) unless a test installed another; nullptr restores it.
    static SecretStore& shared();
    static void setShared(std::shared_ptr<SecretStore> store);

  protected:
    // Posts the notification, the first time only.
    void announceUnavailable();

  private:
    std::atomic<bool> announced_{false};
};

// A store in memory for tests; it can play a store without a service.
class MemorySecretStore final : public SecretStore
{
  public:
    bool write(const std::string& key, const std::string& text) override;
    SecretRead read(const std::string& key) override;
    bool remove(const std::string& key) override;
    bool available() override;

    // From now on every call fails as a store without a service does.
    void makeUnavailable();
    size_t size() const;

  private:
    bool usable();
    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    bool unavailable_ = false;
};

// The desktop's Secret Service through QtKeychain: service "Tallowbox", one item per key, no fallback file.
// Each call waits at most `timeout` for the service's answer, on a thread of its own with its own event
// loop (callers need a Qt application object but no running event loop). A failure other than "not found",
// or a wait that runs out, makes the store unavailable for the rest of the run.
class KeychainSecretStore final : public SecretStore
{
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
    static constexpr const char* kService = "Tallowbox";

    explicit KeychainSecretStore(std::chrono::milliseconds timeout = kDefaultTimeout,
                                 std::string service = kService);

    bool write(const std::string& key, const std::string& text) override;
    SecretRead read(const std::string& key) override;
    bool remove(const std::string& key) override;
    bool available() override;

  private:
    enum class Op
    {
        Read,
        Write,
        Remove,
    };
    enum State : int
    {
        Unknown,
        Usable,
        Unusable,
    };
    struct Outcome;
    Outcome run(Op op, const std::string& key, const std::string& text);
    void fail();

    std::chrono::milliseconds timeout_;
    std::string service_;
    std::atomic<int> state_{Unknown};
};

} // namespace tb
