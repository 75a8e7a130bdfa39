/*
 * Signs in to a Dropbox account and runs its listing, download, deletion and account requests. The
 * request methods post blocking jobs to a shared worker pool; Authorized supplies their token, and
 * answers return on the main thread, dropped if the owner has gone. Tokens and account details are
 * guarded by mutex_, and epoch_ rises whenever a link is stored or forgotten, so a job from an
 * earlier link cannot use a later one. A sign-in lives in link_: BeginLink listens on a loopback
 * port, HandleOpenURL checks the callback, Exchange trades its code for tokens, and FinishLink
 * ends it.
 */
#include "platform/net/dropbox_client.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

#include "platform/net/dropbox_http.h"
#include "platform/net/worker_pool.h"
#include "platform/services/codecs.h"
#include "platform/services/dispatch.h"
#include "platform/services/external_programs.h"
#include "platform/services/secret_store.h"
#include "platform/services/system_log.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/controls.h"
#include "platform/ui/text_input.h"

namespace tb
{

namespace
{

using Json = nlohmann::json;

// Used to build the redirect address and to check it in both OnConnection and HandleOpenURL, so
// the three agree.
constexpr const char* kCallbackPath = "/oauth/callback";
// A request that reaches this many bytes without the blank line that ends its head is answered 404
// and read no further.
constexpr size_t kMaxCallbackRequest = 8192;
constexpr int kCallbackSocketMs = 10000;
// Limits a download to about four progress calls a second on the main thread.
constexpr int64_t kProgressIntervalMs = 250;
// Ends a listing whose answers keep saying that there is more.
constexpr int kMaxListingPages = 100000;
constexpr size_t kMaxListingEntries = 1000000; // a folder larger than this is refused, never held

// Read in the progress callback that Post puts on a request, so raising it ends transfers that are
// already running.
std::atomic<bool> ShuttingDown{false};

// One pool shared by the clients, made at its first use and joined in ShutDown.
WorkerPool& Workers()
{
    static WorkerPool pool(8);
    return pool;
}

// The sign-in's address to open by hand: selectable text, and a button that puts it on the clipboard.
std::shared_ptr<View> AddressView(const std::string& address)
{
    constexpr float kWidth = 252, kTextHeight = 92, kGap = 8, kButtonHeight = 36;
    auto box = Make<View>(Rect(0, 0, kWidth, kTextHeight + kGap + kButtonHeight));
    auto text = Make<TextView>(Rect(0, 0, kWidth, kTextHeight));
    text->SetEditable(false);
    text->SetFont(Font::System(12));
    // The address has no spaces to break at, so it has to wrap inside a word to be readable in
    // full.
    text->Editor()->setWordWrapMode(QTextOption::WrapAnywhere);
    text->SetText(address);
    text->SetAutoresizingMask(FlexibleWidth);
    box->AddSubview(text);
    auto copy = Make<Button>(ButtonType::RoundedRect, Rect(0, kTextHeight + kGap, kWidth, kButtonHeight));
    copy->SetTitle(kDropboxCopyAddressTitle);
    copy->SetAutoresizingMask(FlexibleWidth);
    copy->AddTarget(TouchUpInside, [address](Control&, ControlEvent) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(address));
    });
    box->AddSubview(copy);
    return box;
}

// Fills the whole buffer: getrandom may return fewer bytes than asked or be interrupted by a
// signal, so the loop goes on from what is done.
void RandomBytes(uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort(); // the kernel's CSPRNG is always there; a sign-in without it is never made
        done += static_cast<size_t>(n);
    }
}

// Joins a base address and a path that starts with a slash. Slashes at the end of the base are
// dropped, so "base//" and "/x" give "base/x".
std::string Base(const std::string& base, const char* path)
{
    std::string joined = base;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    return joined + path;
}

// Encodes a value for a form body so that its own "&", "=" or "+" cannot be taken for the form's
// syntax: "a+b" becomes "a%2Bb".
std::string FormField(const std::string& value)
{
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

// The fixed pages of the listener: nothing from the request is ever echoed.
QByteArray CallbackReply(int status)
{
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    const char* body = status == 200
                           ? "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallowbox</title></head>"
                             "<body><p>Tallowbox has your answer. You can close this window.</p></body></html>\n"
                           : "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallowbox</title></head>"
                             "<body><p>This is not a sign-in answer Tallowbox is waiting for.</p></body></html>\n";
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                       "Connection: close\r\nContent-Length: " +
                       QByteArray::number(static_cast<int>(std::strlen(body))) + "\r\n\r\n" + body;
    return reply;
}

// A reply's error summary, or a sentence for its status.
std::string FailureText(const DropboxHttpReply& reply)
{
    if (!reply.transferred)
        return reply.error.empty() ? "The request failed." : reply.error;
    // Dropbox answers 409 for errors of the called endpoint and describes them in error_summary.
    // If that cannot be read, the plain status sentence below is used.
    if (reply.status == 409)
        if (std::optional<Json> body = DropboxParseJson(reply.body))
            if (std::optional<std::string> summary = DropboxString(*body, "error_summary"))
                return *summary;
    if (reply.status == 429)
        return "Too many requests: try again later.";
    return "The service answered with status " + std::to_string(reply.status) + ".";
}

// Tells an expired token, which a refresh can cure, from the other causes of a 401, which are
// reported as they are. The tag is read first; without one the summary is matched by its
// beginning, since more text can follow, as in "expired_access_token/...".
bool ExpiredAccessToken(const DropboxHttpReply& reply)
{
    if (reply.status != 401)
        return false;
    std::optional<Json> body = DropboxParseJson(reply.body);
    if (!body)
        return false;
    if (const Json* error = DropboxField(*body, "error", Json::value_t::object))
        if (std::optional<std::string> tag = DropboxString(*error, ".tag"))
            return *tag == "expired_access_token";
    std::optional<std::string> summary = DropboxString(*body, "error_summary");
    return summary && summary->rfind("expired_access_token", 0) == 0;
}

// Taken from the steady clock, so a change of the system's time cannot upset the progress
// interval.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The display name in an account's answer.
std::optional<std::string> DisplayNameIn(const std::string& body)
{
    std::optional<Json> json = DropboxParseJson(body);
    const Json* name = json ? DropboxField(*json, "name", Json::value_t::object) : nullptr;
    return name ? DropboxString(*name, "display_name") : std::nullopt;
}

// "/Photos/2020" gives "2020"; a path without a slash, such as the root's empty one, comes back as
// it is.
std::string LastComponent(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---- settings and helpers ----

DropboxSettings DropboxSettings::FromDefaults(const UserDefaults& defaults)
{
    DropboxSettings s;
    // Taken even when empty: SetupProblem reports a missing key, and BeginLink then refuses to
    // start.
    s.appKey = defaults.StringForKey(kDropboxAppKeySetting);
    auto text = [&](const char* key, std::string& into) {
        std::string value = defaults.StringForKey(key);
        // An empty setting leaves the default address in place.
        if (!value.empty())
            into = value;
    };
    text(kDropboxAPIBaseSetting, s.apiBase);
    text(kDropboxContentBaseSetting, s.contentBase);
    text(kDropboxAuthorizeURLSetting, s.authorizeUrl);
    int64_t port = defaults.IntegerForKey(kDropboxRedirectPortSetting);
    // A port out of range, such as 70000, becomes 0, with which the listener takes a free port
    // chosen by the system.
    s.redirectPort = port > 0 && port < 65536 ? static_cast<int>(port) : 0;
    return s;
}

// The S256 challenge of PKCE: the service sees this hash at the start of the sign-in and can check
// it against the verifier that Exchange sends later.
std::string DropboxChallengeFor(const std::string& verifier) { return base64UrlEncode(sha256(verifier)); }

DropboxPkce DropboxPkce::Make()
{
    static constexpr char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    constexpr unsigned kCount = sizeof kUnreserved - 1; // 66
    // 256 % 66 is 58, so the limit is 198, three byte values for each character. Without the
    // redraw the first 58 characters would come up more often than the last 8.
    constexpr unsigned kLimit = 256 - 256 % kCount;     // bytes at or above it are drawn again (no bias)
    DropboxPkce pkce;
    // 64 characters lie within the 43 to 128 that PKCE allows for a verifier.
    while (pkce.verifier.size() < 64)
    {
        uint8_t byte;
        RandomBytes(&byte, 1);
        if (byte < kLimit)
            pkce.verifier += kUnreserved[byte % kCount];
    }
    pkce.challenge = DropboxChallengeFor(pkce.verifier);
    // The state comes back in the callback and ties it to this sign-in; an answer with another
    // state is not accepted.
    uint8_t state[16];
    RandomBytes(state, sizeof state);
    pkce.state = base64UrlEncode(std::string_view(reinterpret_cast<const char*>(state), sizeof state));
    return pkce;
}

// Reads one item of a listing. Items that are neither file nor folder, or that lack a needed
// field, give nothing, and LoadMetadata leaves them out.
std::optional<DropboxListedEntry> DropboxEntryFromJson(const Json& entry)
{
    std::optional<std::string> tag = DropboxString(entry, ".tag");
    std::optional<std::string> name = DropboxString(entry, "name");
    std::optional<std::string> lower = DropboxString(entry, "path_lower");
    if (!tag || !name || !lower || (*tag != "file" && *tag != "folder"))
        return std::nullopt;
    DropboxListedEntry listed;
    listed.pathLower = *lower;
    DropboxMetadata& m = listed.metadata;
    m.name = *name;
    m.path = DropboxString(entry, "path_display").value_or(*name);
    m.isDirectory = *tag == "folder";
    if (!m.isDirectory)
    {
        // A file must have both its revision and its size; a folder has neither here and keeps the
        // defaults.
        std::optional<std::string> rev = DropboxString(entry, "rev");
        std::optional<uint64_t> size = DropboxUnsigned(entry, "size");
        if (!rev || !size)
            return std::nullopt;
        m.rev = *rev;
        m.size = *size;
    }
    return listed;
}

// Makes a fingerprint of a folder from its entries, which lets LoadMetadata tell the caller that
// nothing has changed. A new revision, name or size of one entry changes it.
std::string DropboxFolderHash(const std::vector<DropboxListedEntry>& entries)
{
    // Sorting pointers leaves the entries in the order they were listed, while the hash does not
    // depend on that order.
    std::vector<const DropboxListedEntry*> sorted;
    for (const DropboxListedEntry& e : entries)
        sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(),
              [](const DropboxListedEntry* a, const DropboxListedEntry* b) { return a->pathLower < b->pathLower; });
    std::string text;
    for (const DropboxListedEntry* e : sorted)
    {
        const DropboxMetadata& m = e->metadata;
        text += m.isDirectory ? "folder" : "file";
        for (const std::string* part : {&e->pathLower, &m.name, &m.rev})
        {
            // The zero byte keeps neighbouring fields apart; without it "ab" followed by "c" would
            // hash like "a" followed by "bc".
            text += '\0';
            text += *part;
        }
        text += '\0';
        text += std::to_string(m.size);
        text += '\n';
    }
    return sha1Hex(text);
}

// ---- the client ----

struct DropboxClient::Link
{
    // The verifier stays here until Exchange sends it; the address opened in the browser carries
    // just the challenge and the state.
    DropboxPkce pkce;
    std::string redirectUri;
    QTcpServer* listener = nullptr;
    QTimer* timer = nullptr;
    std::shared_ptr<AlertView> dialog;
    std::function<void(DropboxLinkOutcome)> done;
    // Set once a code has been accepted; later callbacks are then turned away.
    bool exchanging = false;
    // Differs for each sign-in, so a late result from the browser launch or the token exchange can
    // tell whether link_ is still the one it began with.
    uint64_t serial = 0;
};

struct DropboxClient::Load
{
    // Set by CancelFileLoad and read both by the worker and by the callbacks queued for the main
    // thread, hence atomic.
    std::atomic<bool> cancelled{false};
};

struct DropboxClient::Outcome
{
    DropboxHttpReply reply;
    std::string reason; // set when no reply could be had (not linked, refresh refused)
};

std::shared_ptr<DropboxClient> DropboxClient::Make(DropboxSettings settings)
{
    // The client has to be held by a shared_ptr, because its methods call shared_from_this and
    // weak_from_this.
    return std::shared_ptr<DropboxClient>(new DropboxClient(std::move(settings)));
}

DropboxClient::DropboxClient(DropboxSettings settings) : settings_(std::move(settings)) {}

DropboxClient::~DropboxClient()
{
    if (!link_)
        return;
    // The last owner may let go on a worker thread: the link's Qt objects and its dialog belong to the main
    // thread, so they go there.
    const QCoreApplication* application = QCoreApplication::instance();
    // With no application there is no other thread to hand the objects to, so they are dealt with
    // here.
    const bool onMain = !application || QThread::currentThread() == application->thread();
    for (QObject* object : {static_cast<QObject*>(link_->timer), static_cast<QObject*>(link_->listener)})
    {
        if (!object)
            continue;
        // Off the main thread the deletion is queued to the object itself and runs in the thread
        // that the object lives in.
        if (onMain)
            delete object;
        else
            QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::QueuedConnection);
    }
    if (std::shared_ptr<AlertView> dialog = std::move(link_->dialog))
    {
        if (onMain)
            dialog->DismissWithClickedButtonIndex(dialog->CancelButtonIndex(), false);
        else
            DispatchToMain([dialog] { dialog->DismissWithClickedButtonIndex(dialog->CancelButtonIndex(), false); });
    }
}

std::string DropboxNoKeyMessage()
{
    return "Set DropboxAppKey in " + UserDefaults::StandardDisplayPath() + " to link an account.";
}

// Gives the reason why a sign-in cannot start, or an empty string when it can.
std::string DropboxClient::SetupProblem() const
{
    if (settings_.appKey.empty())
        return DropboxNoKeyMessage();
    for (const std::string* base : {&settings_.apiBase, &settings_.contentBase, &settings_.authorizeUrl})
        if (!DropboxBaseAllowed(*base))
            return "The Dropbox addresses in the settings must use https (http only to this computer).";
    return {};
}

void DropboxClient::RestoreLink()
{
    // Read before the lock is taken, so a slow secret store does not hold up threads that need the
    // tokens.
    SecretRead secret = SecretStore::shared().read(kDropboxRefreshTokenSecret);
    std::lock_guard lock(mutex_);
    if (secret.status != SecretStatus::Found || secret.text.empty())
        return;
    refreshToken_ = secret.text;
    // Just the refresh token is kept between runs. With the access token empty, the first request
    // goes through a refresh.
    accessToken_.clear();
    accountId_ = UserDefaults::Standard().StringForKey(kDropboxAccountIdDefault);
    displayName_ = UserDefaults::Standard().StringForKey(kDropboxDisplayNameDefault);
    ++epoch_;
}

// The request methods take this before posting their job, so the job stays bound to the link that
// existed when it was asked for.
uint64_t DropboxClient::Epoch() const
{
    std::lock_guard lock(mutex_);
    return epoch_;
}

bool DropboxClient::IsLinked() const
{
    std::lock_guard lock(mutex_);
    // The refresh token alone decides: the access token may be empty on a linked account until the
    // next request fetches one.
    return !refreshToken_.empty();
}

std::string DropboxClient::AccountId() const
{
    std::lock_guard lock(mutex_);
    return accountId_;
}

std::string DropboxClient::DisplayName() const
{
    std::lock_guard lock(mutex_);
    return displayName_;
}

// Runs a job on the pool between two calls of the observer: true at once on the calling thread,
// false on the main thread after the job. The second is skipped if the client has gone by then.
// The jobs hold the client strongly themselves, so its last owner can be a worker.
void DropboxClient::Run(std::function<void()> job)
{
    Notify(true);
    std::weak_ptr<DropboxClient> weak = weak_from_this();
    Workers().Post([job = std::move(job), weak] {
        job();
        DispatchToMain([weak] {
            if (std::shared_ptr<DropboxClient> self = weak.lock())
                self->Notify(false);
        });
    });
}

void DropboxClient::Notify(bool started)
{
    if (observer_)
        observer_(started);
}

void DropboxClient::ShutDown()
{
    // Raised before the join, which would otherwise wait for running transfers to finish by
    // themselves. It is lowered afterwards so that later requests are not stopped at their first
    // progress call.
    ShuttingDown = true;
    Workers().JoinAll();
    ShuttingDown = false;
}

// Sends a request and waits for its reply, so it belongs on a worker. The caller's progress
// callback is wrapped: the transfer goes on while the program is not shutting down and the
// callback, if there is one, returns true.
DropboxHttpReply DropboxClient::Post(DropboxHttpRequest request) const
{
    request.connectTimeout = settings_.connectTimeout;
    request.stallTime = settings_.stallTime;
    request.progress = [progress = std::move(request.progress)](int64_t received, int64_t total) {
        return !ShuttingDown.load() && (!progress || progress(received, total));
    };
    return DropboxHttpPost(request);
}

// Posts to the token endpoint without an Authorization header; the form itself carries the client
// id and the code or refresh token.
DropboxHttpReply DropboxClient::PostToken(std::string form) const
{
    DropboxHttpRequest request;
    request.url = Base(settings_.apiBase, "/oauth2/token");
    request.contentType = "application/x-www-form-urlencoded";
    request.body = std::move(form);
    return Post(std::move(request));
}

std::string DropboxClient::RefreshForm(const std::string& refresh) const
{
    return "grant_type=refresh_token&refresh_token=" + FormField(refresh) + "&client_id=" + FormField(settings_.appKey);
}

// ---- tokens ----

std::string DropboxClient::CurrentAccessToken(uint64_t epoch, std::string* reason)
{
    {
        std::lock_guard lock(mutex_);
        // A job queued under an earlier link stops here instead of acting on the account linked
        // since.
        if (epoch != epoch_ || refreshToken_.empty())
        {
            *reason = "No Dropbox account is linked.";
            return {};
        }
        if (!accessToken_.empty())
            return accessToken_;
    }
    // No token is known to be stale here, so one that another thread obtains meanwhile will do.
    return RefreshedAccessToken({}, epoch, reason);
}

// Replaces the access token that the caller found stale, with one refresh at a time. If several
// requests meet an expired token together, one posts the refresh and the others wait, then find a
// token different from theirs and use it. If that refresh failed, a waiter finds nothing new and
// tries for itself.
std::string DropboxClient::RefreshedAccessToken(const std::string& stale, uint64_t epoch, std::string* reason)
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        if (epoch != epoch_ || refreshToken_.empty())
        {
            *reason = "No Dropbox account is linked.";
            return {};
        }
        if (!accessToken_.empty() && accessToken_ != stale)
            return accessToken_; // another request refreshed meanwhile
        if (!refreshing_)
            break;
        refreshed_.wait(lock);
    }
    refreshing_ = true;
    // Copied so that the lock can be released during the network request; other threads can go on
    // reading the link meanwhile.
    std::string refresh = refreshToken_;
    lock.unlock();

    DropboxHttpReply reply = PostToken(RefreshForm(refresh));

    std::optional<std::string> access;
    bool refused = false;
    if (reply.transferred && reply.status == 200)
    {
        if (std::optional<Json> body = DropboxParseJson(reply.body))
            access = DropboxString(*body, "access_token");
    }
    else if (reply.transferred && reply.status == 400)
    {
        // Just invalid_grant means that the authorisation has ended. Being offline, or an answer
        // such as 500, fails this request but keeps the link.
        if (std::optional<Json> body = DropboxParseJson(reply.body))
            refused = DropboxString(*body, "error").value_or("") == "invalid_grant";
    }

    lock.lock();
    refreshing_ = false;
    // Comes before the checks below, so that waiting threads wake whatever the result was.
    refreshed_.notify_all();
    // The account was unlinked or replaced during the request, so the new token belongs to the old
    // link and is dropped.
    if (epoch != epoch_)
    {
        *reason = "No Dropbox account is linked.";
        return {};
    }
    if (access && !access->empty())
    {
        accessToken_ = *access;
        return accessToken_;
    }
    // LinkRefused locks mutex_ itself, and a std::mutex cannot be locked twice by one thread.
    lock.unlock();
    if (refused)
    {
        LinkRefused(epoch);
        *reason = "The Dropbox account's authorisation has ended.";
    }
    else
        *reason = reply.transferred ? "The access could not be renewed (status " + std::to_string(reply.status) + ")."
                                    : reply.error;
    return {};
}

void DropboxClient::LinkRefused(uint64_t epoch)
{
    std::string account;
    {
        std::lock_guard lock(mutex_);
        if (epoch != epoch_)
            return; // already forgotten
        // Kept for the failure callback, as Forget clears the account id.
        account = accountId_;
    }
    Forget(true);
    systemLog("Dropbox: the account's authorisation was refused; the link is removed.");
    std::weak_ptr<DropboxClient> weak = weak_from_this();
    // The callback runs on the main thread and holds the client weakly, so it does not prolong the
    // client's life.
    DispatchToMain([weak, account] {
        if (std::shared_ptr<DropboxClient> self = weak.lock())
            if (self->authFailure_)
                self->authFailure_(account);
    });
}

// Drops the link from memory and, with removeStored, from the secret store and the defaults as
// well. Without it the stored token stays and RestoreLink can bring the link back.
void DropboxClient::Forget(bool removeStored)
{
    {
        std::lock_guard lock(mutex_);
        refreshToken_.clear();
        accessToken_.clear();
        accountId_.clear();
        displayName_.clear();
        // Running jobs now fail their epoch check. Threads waiting for a refresh are woken below
        // so that they notice it too.
        ++epoch_;
        refreshed_.notify_all();
    }
    if (!removeStored)
        return;
    SecretStore::shared().remove(kDropboxRefreshTokenSecret);
    UserDefaults& defaults = UserDefaults::Standard();
    defaults.RemoveObject(kDropboxAccountIdDefault);
    defaults.RemoveObject(kDropboxDisplayNameDefault);
}

// Sends a call with the account's token. An expired token is renewed and the call sent once more;
// the second reply is final, even if it says expired again. Without a token nothing is sent and
// the reply carries the reason.
DropboxClient::Outcome DropboxClient::Authorized(const DropboxHttpRequest& call, uint64_t epoch)
{
    Outcome outcome;
    std::string token = CurrentAccessToken(epoch, &outcome.reason);
    for (int attempt = 0; attempt < 2 && !token.empty(); ++attempt)
    {
        // A fresh copy for each attempt, so the retry does not also carry the old Authorization
        // header.
        DropboxHttpRequest request = call;
        request.headers.push_back("Authorization: Bearer " + token);
        outcome.reply = Post(std::move(request));
        if (attempt == 0 && ExpiredAccessToken(outcome.reply))
        {
            token = RefreshedAccessToken(token, epoch, &outcome.reason);
            // Clears the 401 so that the refresh's own reason is reported in its place.
            if (token.empty())
                outcome.reply = {};
            continue;
        }
        break;
    }
    // Puts the reason where FailureText looks for it when nothing was transferred.
    if (!outcome.reason.empty() && !outcome.reply.transferred)
        outcome.reply.error = outcome.reason;
    return outcome;
}

// ---- requests ----

void DropboxClient::LoadAccountInfo(std::weak_ptr<void> owner, std::function<void(bool, const std::string&)> answer)
{
    const uint64_t epoch = Epoch();
    std::shared_ptr<DropboxClient> self = shared_from_this();
    Run([self, epoch, owner, answer] {
        DropboxHttpRequest call;
        call.url = Base(self->settings_.apiBase, "/2/users/get_current_account");
        Outcome outcome = self->Authorized(call, epoch);
        bool ok = false;
        std::string text;
        if (outcome.reply.transferred && outcome.reply.status == 200)
        {
            if (std::optional<std::string> display = DisplayNameIn(outcome.reply.body))
            {
                ok = true;
                text = *display;
                std::lock_guard lock(self->mutex_);
                // The name is stored just if the link is still the one that was asked about; the
                // answer is delivered either way.
                if (epoch == self->epoch_)
                    self->displayName_ = text;
            }
            else
                text = "The account's answer could not be read.";
        }
        else
            text = FailureText(outcome.reply);
        DispatchToMain([owner, answer, ok, text] {
            // Checked on the main thread directly before the call, so an owner that went away
            // during the request gets no answer.
            if (owner.lock())
                answer(ok, text);
        });
    });
}

// Lists a whole folder page by page and answers once, with its contents, with Unchanged when the
// caller's hash still matches, or with a reason. A failure on a later page discards the pages
// before it, so a partial listing is not delivered.
void DropboxClient::LoadMetadata(std::weak_ptr<void> owner, const std::string& path, const std::string& hash,
                                 std::function<void(const DropboxMetadataAnswer&)> answer)
{
    const uint64_t epoch = Epoch();
    std::shared_ptr<DropboxClient> self = shared_from_this();
    Run([self, epoch, owner, path, hash, answer] {
        DropboxMetadataAnswer result;
        std::vector<DropboxListedEntry> entries;
        // The root is "" to the service; "/" is refused.
        std::string apiPath = path;
        // Makes "/" into "" and "/Photos/" into "/Photos".
        while (!apiPath.empty() && apiPath.back() == '/')
            apiPath.pop_back();
        DropboxHttpRequest call;
        call.url = Base(self->settings_.apiBase, "/2/files/list_folder");
        call.contentType = "application/json";
        call.body = DropboxJsonText(Json{{"path", apiPath}});
        bool done = false;
        for (int page = 0; page < kMaxListingPages; ++page)
        {
            Outcome outcome = self->Authorized(call, epoch);
            if (!outcome.reply.transferred || outcome.reply.status != 200)
            {
                result.reason = FailureText(outcome.reply);
                break;
            }
            std::optional<Json> body = DropboxParseJson(outcome.reply.body);
            const Json* list = body ? DropboxField(*body, "entries", Json::value_t::array) : nullptr;
            const Json* more = body ? DropboxField(*body, "has_more", Json::value_t::boolean) : nullptr;
            std::optional<std::string> cursor = body ? DropboxString(*body, "cursor") : std::nullopt;
            bool hasMore = more && more->get<bool>();
            // A cursor is required just when more pages follow; a missing has_more makes the page
            // unreadable, since the end could not be told.
            if (!list || !more || (hasMore && !cursor))
            {
                result.reason = "The folder's answer could not be read.";
                break;
            }
            for (const Json& item : *list)
                if (std::optional<DropboxListedEntry> entry = DropboxEntryFromJson(item))
                    entries.push_back(std::move(*entry));
            // Checked after each page, so memory is bounded by the limit plus one page.
            if (entries.size() > kMaxListingEntries)
            {
                result.reason = "The folder has too many entries.";
                break;
            }
            if (!hasMore)
            {
                done = true;
                break;
            }
            // The following pages are asked for by cursor alone; the same call object keeps its
            // content type.
            call.url = Base(self->settings_.apiBase, "/2/files/list_folder/continue");
            call.body = DropboxJsonText(Json{{"cursor", *cursor}});
        }
        if (done)
        {
            result.metadata.path = path;
            result.metadata.name = LastComponent(apiPath);
            result.metadata.isDirectory = true;
            result.metadata.hash = DropboxFolderHash(entries);
            // An empty hash means that the caller holds no earlier listing, so the contents are
            // sent in full.
            if (!hash.empty() && hash == result.metadata.hash)
                result.kind = DropboxMetadataAnswer::Unchanged;
            else
            {
                result.kind = DropboxMetadataAnswer::Loaded;
                for (DropboxListedEntry& e : entries)
                    result.metadata.contents.push_back(std::move(e.metadata));
            }
        }
        else if (result.reason.empty())
            result.reason = "The folder has too many entries.";
        DispatchToMain([owner, answer, result = std::move(result)] {
            if (owner.lock())
                answer(result);
        });
    });
}

// Downloads to a temporary file and renames it to destPath once the content is complete, so
// destPath does not hold a half-written file. On success the text given to done is destPath,
// otherwise the reason.
void DropboxClient::LoadFile(std::weak_ptr<void> owner, const std::string& path, const std::string& destPath,
                             std::function<void(float)> progress, std::function<void(bool, const std::string&)> done)
{
    const uint64_t epoch = Epoch();
    auto load = std::make_shared<Load>();
    {
        std::lock_guard lock(loadsMutex_);
        // Registered before the job is posted, so CancelFileLoad also reaches a load that is still
        // waiting for a worker.
        loads_.emplace(path, load);
    }
    std::shared_ptr<DropboxClient> self = shared_from_this();
    Run([self, epoch, owner, path, destPath, progress, done, load] {
        auto answer = [&](bool ok, std::string text) {
            {
                std::lock_guard lock(self->loadsMutex_);
                // Several loads of one path can be registered together, so the entry is found by
                // its Load object, not by the path.
                for (auto it = self->loads_.begin(); it != self->loads_.end(); ++it)
                    if (it->second == load)
                    {
                        self->loads_.erase(it);
                        break;
                    }
            }
            DispatchToMain([owner, done, load, ok, text] {
                // Tested on the main thread as well: a load cancelled after its answer was queued
                // still makes no call to done.
                if (owner.lock() && !load->cancelled)
                    done(ok, text);
            });
        };
        if (load->cancelled)
            return answer(false, "Cancelled.");
        // Placed beside the destination so that both are on one file system, where rename replaces
        // the destination in a single step.
        std::string temp = destPath + ".part-XXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC); // O_EXCL, mode 0600
        if (fd < 0)
            return answer(false, "The file could not be made: " + std::string(std::strerror(errno)));

        DropboxHttpRequest call;
        call.url = Base(self->settings_.contentBase, "/2/files/download");
        call.headers.push_back("Dropbox-API-Arg: " + DropboxJsonText(Json{{"path", path}}));
        call.fd = fd;
        // Set one interval back so that the first progress call can be reported at once.
        int64_t lastPost = NowMs() - kProgressIntervalMs;
        call.progress = [&](int64_t received, int64_t total) {
            if (load->cancelled)
                return false;
            int64_t now = NowMs();
            // Without a known total there is no fraction to report. With one, 300 of 1200 bytes
            // gives 0.25.
            if (total > 0 && now - lastPost >= kProgressIntervalMs)
            {
                lastPost = now;
                float fraction = std::clamp(static_cast<float>(static_cast<double>(received) / total), 0.0f, 1.0f);
                DispatchToMain([owner, progress, load, fraction] {
                    if (owner.lock() && !load->cancelled && progress)
                        progress(fraction);
                });
            }
            return true;
        };
        Outcome outcome = self->Authorized(call, epoch);
        const DropboxHttpReply& reply = outcome.reply;
        std::optional<uint64_t> size;
        // The service describes the file in this reply header; its size is what the count of
        // written bytes is held against.
        if (auto it = reply.headers.find("dropbox-api-result"); it != reply.headers.end())
            if (std::optional<Json> result = DropboxParseJson(it->second))
                size = DropboxUnsigned(*result, "size");
        // A missing or unreadable size counts as incomplete, as the length could not be confirmed.
        bool whole = reply.transferred && reply.status == 200 && size && static_cast<uint64_t>(reply.written) == *size;
        std::string text;
        // The data is flushed before the rename, so that a crash does not leave the final name on
        // content that had not reached the disk.
        if (whole && ::fsync(fd) != 0)
        {
            whole = false;
            text = "The file could not be written: " + std::string(std::strerror(errno));
        }
        ::close(fd);
        // A cancelled load is not put in place even if it arrived whole; its temporary file is
        // removed below.
        if (whole && !load->cancelled && std::rename(temp.c_str(), destPath.c_str()) == 0)
            return answer(true, destPath);
        ::unlink(temp.c_str());
        // Keeps the message of a failed flush, if there was one. Otherwise the reason follows how
        // far the load got: rename, length, then the request itself.
        if (text.empty())
        {
            if (whole)
                text = "The file could not be put in place.";
            else if (reply.transferred && reply.status == 200)
                text = "The file arrived incomplete.";
            else
                text = FailureText(reply);
        }
        answer(false, text);
    });
}

// Cancels the loads registered for the path by setting their flags. A running transfer stops at
// its next progress call, and the worker takes the entry out of loads_ itself.
void DropboxClient::CancelFileLoad(const std::string& path)
{
    std::lock_guard lock(loadsMutex_);
    auto [first, last] = loads_.equal_range(path);
    for (auto it = first; it != last; ++it)
        it->second->cancelled = true;
}

void DropboxClient::DeletePath(std::weak_ptr<void> owner, const std::string& path,
                               std::function<void(bool, const std::string&)> answer)
{
    const uint64_t epoch = Epoch();
    std::shared_ptr<DropboxClient> self = shared_from_this();
    Run([self, epoch, owner, path, answer] {
        DropboxHttpRequest call;
        call.url = Base(self->settings_.apiBase, "/2/files/delete_v2");
        call.contentType = "application/json";
        call.body = DropboxJsonText(Json{{"path", path}});
        Outcome outcome = self->Authorized(call, epoch);
        bool ok = false;
        std::string text;
        if (outcome.reply.transferred && outcome.reply.status == 200)
        {
            std::optional<Json> body = DropboxParseJson(outcome.reply.body);
            // A 200 is believed just when it carries the deleted item's metadata; the answer's
            // text is then the path.
            ok = body && DropboxField(*body, "metadata", Json::value_t::object);
            text = ok ? path : "The deletion's answer could not be read.";
        }
        else
            text = FailureText(outcome.reply);
        DispatchToMain([owner, answer, ok, text] {
            if (owner.lock())
                answer(ok, text);
        });
    });
}

// Forgets the account here first, then asks the service in the background to revoke the token, so
// unlinking works offline too. The outcome of the revocation is not reported.
void DropboxClient::UnlinkAll()
{
    if (link_)
        FinishLink(DropboxLinkOutcome::Cancelled);
    std::string refresh, access;
    {
        // Copied now because Forget clears both, and the revocation needs one of them.
        std::lock_guard lock(mutex_);
        refresh = refreshToken_;
        access = accessToken_;
    }
    Forget(true);
    if (refresh.empty() && access.empty())
        return;
    std::shared_ptr<DropboxClient> self = shared_from_this();
    Run([self, refresh, access] {
        std::string token = access;
        // Refreshes directly instead of through RefreshedAccessToken, which would refuse since the
        // link is already forgotten.
        if (token.empty())
        {
            DropboxHttpReply reply = self->PostToken(self->RefreshForm(refresh));
            if (reply.transferred && reply.status == 200)
                if (std::optional<Json> body = DropboxParseJson(reply.body))
                    token = DropboxString(*body, "access_token").value_or("");
        }
        if (token.empty())
            return; // offline or already refused: nothing left to revoke from here
        DropboxHttpRequest request;
        request.url = Base(self->settings_.apiBase, "/2/auth/token/revoke");
        request.headers.push_back("Authorization: Bearer " + token);
        self->Post(std::move(request));
    });
}

// ---- the sign-in ----

int DropboxClient::CallbackPort() const
{
    // 0 when no sign-in is waiting, and also once Exchange has closed the listener.
    return link_ && link_->listener && link_->listener->isListening() ? link_->listener->serverPort() : 0;
}

// Starts a sign-in and returns at once. False means that the setup or the port was unusable and
// done is not called; after true, FinishLink passes the outcome to done. A sign-in already waiting
// is ended as cancelled first.
bool DropboxClient::BeginLink(std::function<void(DropboxLinkOutcome)> done)
{
    std::string problem = SetupProblem();
    if (!problem.empty())
        return false;
    if (link_)
        FinishLink(DropboxLinkOutcome::Cancelled);

    auto link = std::make_unique<Link>();
    static uint64_t serials = 0;
    link->serial = ++serials;
    link->pkce = DropboxPkce::Make();
    link->done = std::move(done);
    link->listener = new QTcpServer();
    // Bound to the loopback address, so other computers cannot connect to it.
    if (!link->listener->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(settings_.redirectPort)))
    {
        systemLog("Dropbox sign-in: the callback port " + std::to_string(settings_.redirectPort) +
                  " of 127.0.0.1 cannot be used.");
        // Link holds the listener as a bare pointer, so its own destruction would not delete it.
        delete link->listener;
        return false;
    }
    // Uses the port actually taken, since the setting may be 0.
    link->redirectUri = "http://127.0.0.1:" + std::to_string(link->listener->serverPort()) + kCallbackPath;
    std::weak_ptr<DropboxClient> weak = weak_from_this();
    QObject::connect(link->listener, &QTcpServer::newConnection, [weak] {
        if (std::shared_ptr<DropboxClient> self = weak.lock())
            self->OnConnection();
    });
    link->timer = new QTimer();
    link->timer->setSingleShot(true);
    QObject::connect(link->timer, &QTimer::timeout, [weak] {
        if (std::shared_ptr<DropboxClient> self = weak.lock())
            self->FinishLink(DropboxLinkOutcome::TimedOut);
    });
    link->timer->start(static_cast<int>(settings_.linkTimeout.count()));

    QUrl url(QString::fromStdString(settings_.authorizeUrl));
    // Starts from the configured address's own query, so parameters already in it are kept.
    QUrlQuery query(url);
    query.addQueryItem("client_id", QString::fromStdString(settings_.appKey));
    query.addQueryItem("response_type", "code");
    query.addQueryItem("code_challenge", QString::fromStdString(link->pkce.challenge));
    query.addQueryItem("code_challenge_method", "S256");
    // Asks for a refresh token as well; Exchange treats an answer without one as a failure.
    query.addQueryItem("token_access_type", "offline");
    query.addQueryItem("redirect_uri", QString::fromStdString(link->redirectUri));
    query.addQueryItem("state", QString::fromStdString(link->pkce.state));
    url.setQuery(query);

    link->dialog = AlertView::Make(kDropboxLinkingTitle, kDropboxLinkingMessage,
                                   std::static_pointer_cast<AlertViewDelegate>(shared_from_this()), "Cancel", {});
    // Stored before the dialog appears, because the dialog's Cancel is recognised by comparing it
    // with link_->dialog.
    link_ = std::move(link);
    link_->dialog->Show();
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    const uint64_t serial = link_->serial;
    // The result may come after this sign-in has ended and another has begun; the serial keeps the
    // old address from being shown in the new one.
    ExternalPrograms::shared().openUrlAsync(address, [weak, serial, address](bool taken) {
        std::shared_ptr<DropboxClient> self = weak.lock();
        if (taken || !self || !self->link_ || self->link_->serial != serial)
            return;
        systemLog("Dropbox sign-in: no web browser could be opened; the address is shown to open by hand.");
        self->ShowAddressByHand(address);
    });
    return true;
}

void DropboxClient::ShowAddressByHand(const std::string& address)
{
    std::shared_ptr<AlertView> dialog =
        AlertView::Make(kDropboxLinkingTitle, kDropboxNoBrowserMessage,
                        std::static_pointer_cast<AlertViewDelegate>(shared_from_this()), "Cancel", {});
    dialog->SetAccessoryView(AddressView(address));
    // The new dialog takes its place before the old one is dismissed. If the dismissal reports a
    // Cancel click, the old dialog no longer matches link_->dialog and the sign-in goes on.
    std::shared_ptr<AlertView> shown = std::exchange(link_->dialog, dialog);
    if (shown)
        shown->DismissWithClickedButtonIndex(shown->CancelButtonIndex(), false);
    dialog->Show();
}

void DropboxClient::CancelLink()
{
    if (link_)
        FinishLink(DropboxLinkOutcome::Cancelled);
}

// Just the current dialog's Cancel ends the sign-in; a click reported for a replaced dialog is
// ignored.
void DropboxClient::AlertViewClickedButtonAtIndex(AlertView& alert, int index)
{
    if (link_ && link_->dialog.get() == &alert && index == alert.CancelButtonIndex())
        FinishLink(DropboxLinkOutcome::Cancelled);
}

void DropboxClient::FinishLink(DropboxLinkOutcome outcome)
{
    if (!link_)
        return;
    // Moved out first, so a call that comes back here, for instance from dismissing the dialog,
    // finds no link and returns.
    std::unique_ptr<Link> link = std::move(link_);
    if (link->timer)
    {
        link->timer->stop();
        // Deleted later because this can be running inside the timer's own timeout signal.
        link->timer->deleteLater();
    }
    if (link->listener)
    {
        link->listener->close(); // the port is free from here
        link->listener->deleteLater();
    }
    if (link->dialog && link->dialog->IsVisible())
        link->dialog->DismissWithClickedButtonIndex(link->dialog->CancelButtonIndex(), true);
    // Called last, with link_ already empty, so the callback may begin another sign-in.
    if (link->done)
        link->done(outcome);
}

void DropboxClient::OnConnection()
{
    if (!link_ || !link_->listener)
        return;
    std::weak_ptr<DropboxClient> weak = weak_from_this();
    // One signal can stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = link_->listener->nextPendingConnection())
    {
        socket->setParent(nullptr); // lives until its answer is written, whatever happens to the listener
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Ends a connection that is still open after 10 s, such as one that sends no full request.
        // With the socket as context, the call lapses if the socket goes sooner.
        QTimer::singleShot(kCallbackSocketMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Shared by the calls of the handler, as a request may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak, socket, buffer] {
            buffer->append(socket->readAll());
            int end = buffer->indexOf("\r\n\r\n");
            if (end < 0 && buffer->size() < static_cast<int>(kMaxCallbackRequest))
                return;
            // From here the request is answered, and further data must not produce a second reply.
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            // "GET /oauth/callback?code=...&state=... HTTP/1.1"
            QByteArray line = buffer->left(buffer->indexOf("\r\n"));
            QList<QByteArray> parts = line.split(' ');
            int status = 404;
            std::function<void()> after;
            std::shared_ptr<DropboxClient> self = weak.lock();
            // The request line has to be a method, a target and a version, and a sign-in must be
            // waiting for its code; anything else keeps the 404.
            if (end >= 0 && parts.size() == 3 && parts[0] == "GET" && self && self->link_ && !self->link_->exchanging)
            {
                QByteArray target = parts[1];
                int mark = target.indexOf('?');
                QByteArray path = mark < 0 ? target : target.left(mark);
                if (path == kCallbackPath)
                {
                    QUrlQuery query(QString::fromUtf8(mark < 0 ? QByteArray() : target.mid(mark + 1)));
                    std::string state = query.queryItemValue("state", QUrl::FullyDecoded).toStdString();
                    bool hasCode = !query.queryItemValue("code").isEmpty();
                    bool hasError = query.hasQueryItem("error");
                    // The right path with a wrong state, or with neither code nor error, gets 400
                    // and leaves the sign-in waiting.
                    status = state == self->link_->pkce.state && (hasCode || hasError) ? 200 : 400;
                    if (status == 200)
                    {
                        std::string url = "http://127.0.0.1:" + std::to_string(self->link_->listener->serverPort()) +
                                          target.toStdString();
                        // Run through the main queue after the reply has been written, so the
                        // browser is answered before the sign-in moves on. route_, when set,
                        // receives the address in place of HandleOpenURL.
                        after = [weak, url] {
                            if (std::shared_ptr<DropboxClient> client = weak.lock())
                            {
                                if (client->route_)
                                    client->route_(url);
                                else
                                    client->HandleOpenURL(url);
                            }
                        };
                    }
                }
            }
            socket->write(CallbackReply(status));
            // Qt closes the connection once the pending reply bytes are sent.
            socket->disconnectFromHost();
            if (after)
                DispatchToMain(after);
        });
    }
}

// Takes a callback address and returns true if it settled or advanced the sign-in. The address is
// checked in full here, as it can come by way of route_; one that does not match leaves the
// sign-in waiting.
bool DropboxClient::HandleOpenURL(const std::string& text)
{
    if (!link_ || link_->exchanging || !link_->listener)
        return false;
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "http" || url.host() != "127.0.0.1" ||
        url.port() != link_->listener->serverPort() || url.path() != kCallbackPath)
        return false;
    QUrlQuery query(url);
    if (query.queryItemValue("state", QUrl::FullyDecoded).toStdString() != link_->pkce.state)
        return false;
    if (query.hasQueryItem("error"))
    {
        std::string error = query.queryItemValue("error", QUrl::FullyDecoded).toStdString();
        systemLog(error == "access_denied" ? "Dropbox sign-in: access was not given."
                                           : "Dropbox sign-in: the service refused the sign-in.");
        // A refusal by the user counts as cancelling; other errors from the service count as a
        // failure.
        FinishLink(error == "access_denied" ? DropboxLinkOutcome::Cancelled : DropboxLinkOutcome::Failed);
        return true;
    }
    std::string code = query.queryItemValue("code", QUrl::FullyDecoded).toStdString();
    if (code.empty())
        return false;
    Exchange(code);
    return true;
}

void DropboxClient::Exchange(const std::string& code)
{
    // Set first, so that a second callback arriving during the exchange is refused.
    link_->exchanging = true;
    link_->listener->close(); // one answer is enough; the port is free from here
    // The redirect address has to be the same one that BeginLink sent, and the verifier has to
    // match its challenge.
    std::string body = "grant_type=authorization_code&code=" + FormField(code) + "&client_id=" +
                       FormField(settings_.appKey) + "&code_verifier=" + FormField(link_->pkce.verifier) +
                       "&redirect_uri=" + FormField(link_->redirectUri);
    uint64_t serial = link_->serial;
    std::shared_ptr<DropboxClient> self = shared_from_this();
    Run([self, body, serial] {
        DropboxHttpReply reply = self->PostToken(body);
        std::optional<Json> answer = reply.transferred && reply.status == 200 ? DropboxParseJson(reply.body) : std::nullopt;
        std::optional<std::string> access = answer ? DropboxString(*answer, "access_token") : std::nullopt;
        std::optional<std::string> refresh = answer ? DropboxString(*answer, "refresh_token") : std::nullopt;
        std::optional<std::string> account = answer ? DropboxString(*answer, "account_id") : std::nullopt;
        // The account id must be present, and both tokens must be present and not empty; otherwise
        // the sign-in fails.
        bool ok = access && refresh && account && !access->empty() && !refresh->empty();
        if (!ok)
            systemLog(reply.transferred ? "Dropbox sign-in: the code was refused (status " + std::to_string(reply.status) + ")."
                                        : "Dropbox sign-in: " + reply.error);
        std::string name;
        if (ok)
        {
            // Sent with the new token directly, as Authorized reads the stored link and nothing is
            // stored yet. The name is optional: if this request fails it stays empty and the
            // sign-in still succeeds.
            DropboxHttpRequest who;
            who.url = Base(self->settings_.apiBase, "/2/users/get_current_account");
            who.headers.push_back("Authorization: Bearer " + *access);
            DropboxHttpReply whoReply = self->Post(std::move(who));
            if (whoReply.transferred && whoReply.status == 200)
                name = DisplayNameIn(whoReply.body).value_or("");
        }
        DispatchToMain([weak = std::weak_ptr<DropboxClient>(self), ok, serial, access, refresh, account, name] {
            std::shared_ptr<DropboxClient> client = weak.lock();
            if (!client || !client->link_ || client->link_->serial != serial)
                return; // cancelled meanwhile: the tokens are dropped
            if (!ok)
                return client->FinishLink(DropboxLinkOutcome::Failed);
            {
                // The lock ends with this block; the callback run by FinishLink may call IsLinked
                // or AccountId, which lock mutex_ again.
                std::lock_guard lock(client->mutex_);
                client->refreshToken_ = *refresh;
                client->accessToken_ = *access;
                client->accountId_ = *account;
                client->displayName_ = name;
                ++client->epoch_;
            }
            // Without a secret store the link lasts this run and nothing is written (the store tells the user).
            if (SecretStore::shared().write(kDropboxRefreshTokenSecret, *refresh))
            {
                UserDefaults& defaults = UserDefaults::Standard();
                defaults.SetString(kDropboxAccountIdDefault, *account);
                defaults.SetString(kDropboxDisplayNameDefault, name);
                defaults.Synchronize();
            }
            // Comes after the tokens are in place, so the callback already finds the account
            // linked.
            client->FinishLink(DropboxLinkOutcome::Linked);
        });
    });
}

} // namespace tb
