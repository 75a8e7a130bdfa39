// The Dropbox API client: a public OAuth 2 client with PKCE whose sign-in finishes on a loopback listener, the
// refresh token in the secret store and the access token in memory (refreshed once, for every request in
// flight at a time), and the requests the application makes: the account, folder listings with our hash,
// whole-file loads into a local path, cancelling loads by path, deleting a path, revoking at unlink.
// Requests run on workers, each with its own libcurl handle; answers reach the main thread and only callers
// that still exist. No token, code or verifier ever reaches a log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/dropbox_metadata.h"
#include "platform/ui/alert_view.h"

class QTcpServer;
class QTimer;

namespace tb
{

class UserDefaults;
struct DropboxHttpRequest;
struct DropboxHttpReply;

// The settings keys and where the link is kept.
inline constexpr const char* kDropboxAppKeySetting = "DropboxAppKey";
inline constexpr const char* kDropboxAPIBaseSetting = "DropboxAPIBase";
inline constexpr const char* kDropboxContentBaseSetting = "DropboxContentBase";
inline constexpr const char* kDropboxAuthorizeURLSetting = "DropboxAuthorizeURL";
inline constexpr const char* kDropboxRedirectPortSetting = "DropboxRedirectPort";
inline constexpr const char* kDropboxRefreshTokenSecret = "dropbox/refresh-token";
inline constexpr const char* kDropboxAccountIdDefault = "DropboxAccountId";
inline constexpr const char* kDropboxDisplayNameDefault = "DropboxDisplayName";

inline constexpr const char* kDropboxLinkingTitle = "Linking Dropbox";
inline constexpr const char* kDropboxLinkingMessage = "Finish signing in in your web browser.";
// When no browser could be opened the dialog shows the address to open by hand, and the wait goes on.
inline constexpr const char* kDropboxNoBrowserMessage =
    "No web browser could be opened. Open this address in a browser to finish signing in:";
inline constexpr const char* kDropboxCopyAddressTitle = "Copy Address";

// Why there is no link without a key: names the settings file where the user sets one.
std::string DropboxNoKeyMessage();

struct DropboxSettings
{
    std::string appKey;
    std::string apiBase = "https://api.dropboxapi.com";
    std::string contentBase = "https://content.dropboxapi.com";
    std::string authorizeUrl = "https://www.dropbox.com/oauth2/authorize";
    int redirectPort = 0; // the port registered with the key; 0 picks a free one
    std::chrono::milliseconds linkTimeout{std::chrono::minutes(5)};
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::seconds stallTime{60};

    static DropboxSettings FromDefaults(const UserDefaults& defaults);
};

enum class DropboxLinkOutcome
{
    Linked,
    Cancelled,
    TimedOut,
    Failed,
};

// The PKCE pair and the state of one sign-in.
struct DropboxPkce
{
    std::string verifier;  // 64 characters of the unreserved set, from the system's CSPRNG
    std::string challenge; // URL-safe Base64 of the verifier's SHA-256, unpadded
    std::string state;     // 128 random bits, URL-safe Base64

    static DropboxPkce Make();
};
std::string DropboxChallengeFor(const std::string& verifier);

// One entry of a listing read from the service's JSON; none when a field is missing or of another type.
struct DropboxListedEntry
{
    DropboxMetadata metadata;
    std::string pathLower;
};
std::optional<DropboxListedEntry> DropboxEntryFromJson(const nlohmann::json& entry);
// Our folder hash: SHA-1 over the entries sorted by their lower-case paths (tag, path, name, rev, size).
std::string DropboxFolderHash(const std::vector<DropboxListedEntry>& entries);

struct DropboxMetadataAnswer
{
    enum Kind
    {
        Loaded,
        Unchanged,
        Failed,
    } kind = Failed;
    DropboxMetadata metadata;
    std::string reason;
};

class DropboxClient final : public std::enable_shared_from_this<DropboxClient>, public AlertViewDelegate
{
  public:
    static std::shared_ptr<DropboxClient> Make(DropboxSettings settings);
    ~DropboxClient() override;
    DropboxClient(const DropboxClient&) = delete;
    DropboxClient& operator=(const DropboxClient&) = delete;

    const DropboxSettings& Settings() const { return settings_; }
    // Why the settings allow no link and no request ("" when they do): no key, or a base that would carry
    // tokens in the clear.
    std::string SetupProblem() const;

    // Takes up the link kept by an earlier run: the refresh token (the secret store's bounded wait) and the
    // account in the defaults.
    void RestoreLink();
    // A refresh token is at hand.
    bool IsLinked() const;
    std::string AccountId() const;
    std::string DisplayName() const;

    // Starts a sign-in on the main thread: the listener, the browser and the modal dialog. False when it
    // cannot start (SetupProblem, or the port cannot be had); done is then never called.
    bool BeginLink(std::function<void(DropboxLinkOutcome)> done);
    void CancelLink();
    bool IsLinking() const { return link_ != nullptr; }
    // The listener's port while a sign-in waits for its callback; 0 otherwise.
    int CallbackPort() const;
    // The sign-in's callback URL: taken (the code is exchanged, or the sign-in ends as refused) or not.
    bool HandleOpenURL(const std::string& url);
    // Where the listener hands callback URLs (the application's open-URL route); HandleOpenURL by default.
    void SetCallbackRoute(std::function<void(const std::string&)> route) { route_ = std::move(route); }

    // Revokes (best effort, in the background), forgets the tokens and the account: unlinked at once.
    void UnlinkAll();

    // Main thread: told when each request starts and stops.
    void SetRequestObserver(std::function<void(bool started)> observer) { observer_ = std::move(observer); }
    // Main thread: the refresh token was refused; the link is gone (the account id it belonged to).
    void SetAuthorizationFailureHandler(std::function<void(const std::string&)> handler)
    {
        authFailure_ = std::move(handler);
    }

    // Requests. Each answer runs on the main thread, and only while owner still exists.
    void LoadAccountInfo(std::weak_ptr<void> owner, std::function<void(bool ok, const std::string& nameOrReason)> answer);
    void LoadMetadata(std::weak_ptr<void> owner, const std::string& path, const std::string& hash,
                      std::function<void(const DropboxMetadataAnswer&)> answer);
    // destPath is written only when the whole file has arrived (through a private file beside it). Progress
    // is a fraction within [0, 1], at most four times a second.
    void LoadFile(std::weak_ptr<void> owner, const std::string& path, const std::string& destPath,
                  std::function<void(float)> progress, std::function<void(bool ok, const std::string& destOrReason)> done);
    // Ends every load of path; none of them answers any more.
    void CancelFileLoad(const std::string& path);
    void DeletePath(std::weak_ptr<void> owner, const std::string& path,
                    std::function<void(bool ok, const std::string& reason)> answer);

    // Ends every request under way and joins the workers (at quit; later requests start anew).
    static void ShutDown();

    // AlertViewDelegate: the dialog's Cancel.
    void AlertViewClickedButtonAtIndex(AlertView& alert, int index) override;

  private:
    struct Link;
    struct Load;
    struct Outcome;

    explicit DropboxClient(DropboxSettings settings);

    void Run(std::function<void()> job);
    void Notify(bool started);
    uint64_t Epoch() const;
    // Every exchange goes through Post: the settings' timeouts, and an end at shut-down.
    DropboxHttpReply Post(DropboxHttpRequest request) const;
    DropboxHttpReply PostToken(std::string form) const;
    std::string RefreshForm(const std::string& refresh) const;
    Outcome Authorized(const DropboxHttpRequest& call, uint64_t epoch);
    std::string CurrentAccessToken(uint64_t epoch, std::string* reason);
    std::string RefreshedAccessToken(const std::string& stale, uint64_t epoch, std::string* reason);
    void LinkRefused(uint64_t epoch);
    void Forget(bool removeStored);
    void OnConnection();
    void FinishLink(DropboxLinkOutcome outcome);
    void ShowAddressByHand(const std::string& address);
    void Exchange(const std::string& code);

    const DropboxSettings settings_;

    mutable std::mutex mutex_; // the tokens and the account, read and written by the workers
    std::condition_variable refreshed_;
    std::string refreshToken_;
    std::string accessToken_;
    std::string accountId_;
    std::string displayName_;
    uint64_t epoch_ = 0; // changes at every link and unlink: work of an older link stores nothing
    bool refreshing_ = false;

    std::mutex loadsMutex_;
    std::multimap<std::string, std::shared_ptr<Load>> loads_;

    std::unique_ptr<Link> link_; // main thread only
    std::function<void(const std::string&)> route_;
    std::function<void(bool)> observer_;
    std::function<void(const std::string&)> authFailure_;
};

} // namespace tb
