/*
 * Stores secrets either in a map or through QtKeychain, behind one interface reached by shared().
 * A keychain call travels from the caller's thread to the keychain thread as a queued call and
 * starts a job there, while the caller sleeps on a condition variable until the job finishes or
 * the timeout passes. state_ remembers the result: an unanswered or failed job sets it to
 * Unusable, after which calls return at once without asking the service. The notification goes out
 * with none of the stores' own locks held.
 */
#include "platform/services/secret_store.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringDecoder>
#include <QThread>
#include <condition_variable>
#include <qt6keychain/keychain.h>

#include "platform/services/notification_center.h"

namespace tb
{

const char* const kSecretStoreUnavailableNotification = "SecretStoreUnavailable";
const char* const kSecretStoreUnavailableTitle = "Passwords not remembered";
const char* const kSecretStoreUnavailableMessage =
    "No keyring service is available, so passwords are kept only until Tallowbox quits.";

namespace
{
std::shared_ptr<SecretStore>& Slot()
{
    static std::shared_ptr<SecretStore> slot;
    return slot;
}

bool IsUtf8(const std::string& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens only when the result becomes a QString, so this variable must stay or
    // hasError would have nothing to report. Stateless makes a sequence cut off at the end count
    // as an error too.
    QString unused = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// The thread on which every keychain job runs, with its own event loop (and so its own GLib main context,
// where the Secret Service's answers arrive). One per process, for QtKeychain queues its jobs on the thread
// that first used it; it lives until the process ends.
QObject* KeychainContext()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName("keychain");
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}
} // namespace

SecretStore& SecretStore::shared()
{
    // An empty slot is filled on the next call, so after setShared(nullptr) a new keychain store
    // starts with its state unknown.
    auto& slot = Slot();
    if (!slot)
        slot = std::make_shared<KeychainSecretStore>();
    return *slot;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) { Slot() = std::move(store); }

void SecretStore::announceUnavailable()
{
    // exchange lets exactly one of several threads see false and post.
    if (!announced_.exchange(true))
    {
        Notification n{kSecretStoreUnavailableNotification, this, {}};
        // Stored as std::string because std::any_cast needs the exact type that was put in.
        n.userInfo["title"] = std::string(kSecretStoreUnavailableTitle);
        n.userInfo["message"] = std::string(kSecretStoreUnavailableMessage);
        NotificationCenter::Default().Post(n);
    }
}

// ---- in memory ----

bool MemorySecretStore::usable()
{
    // The lock ends before announcing, since a handler may call this store again on the same
    // thread.
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ok = !unavailable_;
    }
    if (!ok)
        announceUnavailable();
    return ok;
}

bool MemorySecretStore::write(const std::string& key, const std::string& text)
{
    if (!usable() || key.empty())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    items_[key] = text;
    return true;
}

SecretRead MemorySecretStore::read(const std::string& key)
{
    if (!usable())
        return {SecretStatus::Unavailable, {}};
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(key);
    if (it == items_.end())
        return {SecretStatus::NotFound, {}};
    return {SecretStatus::Found, it->second};
}

bool MemorySecretStore::remove(const std::string& key)
{
    if (!usable())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    items_.erase(key);
    return true;
}

bool MemorySecretStore::available() { return usable(); }

void MemorySecretStore::makeUnavailable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    unavailable_ = true;
    items_.clear();
}

size_t MemorySecretStore::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

// ---- the Secret Service ----

struct KeychainSecretStore::Outcome
{
    bool answered = false; // false: the wait ran out
    QKeychain::Error error = QKeychain::OtherError;
    std::string text;
};

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds timeout, std::string service)
    : timeout_(timeout), service_(std::move(service))
{
}

KeychainSecretStore::Outcome KeychainSecretStore::run(Op op, const std::string& key, const std::string& text)
{
    // Without an application object the outcome stays unanswered, which the callers treat as a
    // failed service.
    if (!QCoreApplication::instance())
        return {};
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        Outcome outcome;
    };
    // Held by the waiting caller and by the job's closures, because a caller that times out leaves
    // first and a late answer must still have somewhere to write.
    auto shared = std::make_shared<Shared>();
    QString service = QString::fromStdString(service_);
    QString qkey = QString::fromStdString(key);
    QString qtext = op == Op::Write ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) : QString();

    QMetaObject::invokeMethod(KeychainContext(), [op, service, qkey, qtext, shared] {
        QKeychain::Job* job = nullptr;
        if (op == Op::Read)
            job = new QKeychain::ReadPasswordJob(service);
        else if (op == Op::Write)
        {
            auto* w = new QKeychain::WritePasswordJob(service);
            w->setTextData(qtext);
            job = w;
        }
        else
            job = new QKeychain::DeletePasswordJob(service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(qkey);
        QObject::connect(job, &QKeychain::Job::finished, [op, shared](QKeychain::Job* j) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->outcome.answered = true;
            shared->outcome.error = j->error();
            if (op == Op::Read && j->error() == QKeychain::NoError)
                shared->outcome.text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData().toStdString();
            shared->done = true;
            shared->cv.notify_all();
        });
        job->start();
    }, Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate covers an answer that came before the wait began as well as a spurious
    // wake-up. When the time runs out the job is not cancelled; its late outcome is simply not
    // looked at.
    shared->cv.wait_for(lock, timeout_, [&] { return shared->done; });
    return shared->done ? std::move(shared->outcome) : Outcome{};
}

void KeychainSecretStore::fail()
{
    state_ = Unusable;
    announceUnavailable();
}

bool KeychainSecretStore::write(const std::string& key, const std::string& text)
{
    // Bad input is turned away before the service is asked, so it never makes the store unusable.
    // Invalid UTF-8 would become replacement characters in fromUtf8 and read back as a different
    // text.
    if (key.empty() || !IsUtf8(text))
        return false;
    if (state_ == Unusable)
    {
        announceUnavailable();
        return false;
    }
    Outcome o = run(Op::Write, key, text);
    if (!o.answered || o.error != QKeychain::NoError)
    {
        fail();
        return false;
    }
    state_ = Usable;
    return true;
}

SecretRead KeychainSecretStore::read(const std::string& key)
{
    if (state_ == Unusable)
    {
        announceUnavailable();
        return {SecretStatus::Unavailable, {}};
    }
    Outcome o = run(Op::Read, key, {});
    // Tested before the general error check: a missing entry is an error code too, yet it proves
    // that the service answers.
    if (o.answered && o.error == QKeychain::EntryNotFound)
    {
        state_ = Usable;
        return {SecretStatus::NotFound, {}};
    }
    if (!o.answered || o.error != QKeychain::NoError)
    {
        fail();
        return {SecretStatus::Unavailable, {}};
    }
    state_ = Usable;
    return {SecretStatus::Found, std::move(o.text)};
}

bool KeychainSecretStore::remove(const std::string& key)
{
    if (state_ == Unusable)
    {
        announceUnavailable();
        return false;
    }
    Outcome o = run(Op::Remove, key, {});
    if (o.answered && (o.error == QKeychain::NoError || o.error == QKeychain::EntryNotFound))
    {
        state_ = Usable;
        return true;
    }
    fail();
    return false;
}

bool KeychainSecretStore::available()
{
    // Any key would do, for Found and NotFound both set Usable and only a failure sets Unusable.
    // Once the state is known, nothing is asked again.
    if (state_ == Unknown)
        read("Tallowbox availability check");
    return state_ == Usable;
}

} // namespace tb
