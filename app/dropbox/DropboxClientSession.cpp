/*
 * Adapts one shared Dropbox client to the session and request interfaces the rest of the
 * application uses. Make wires the client's callbacks to the delegates and then restores an
 * earlier link; afterwards session calls pass straight to the client. Request objects from
 * makeRestClient share that client, so they work under the same link, and turn its callback
 * arguments into delegate calls. Callbacks that need the session or a request object hold it
 * weakly, so a late answer finds nobody and is dropped.
 */
#include "app/dropbox/DropboxClientSession.h"

#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"

namespace
{

// Must be owned by a shared_ptr: weak_from_this would otherwise give an empty pointer and no
// answer would ever reach the delegate. Its own hold on the client keeps that client alive even
// after the session is gone.
class ClientRestClient final : public DropboxRestClient, public std::enable_shared_from_this<ClientRestClient>
{
  public:
    explicit ClientRestClient(std::shared_ptr<tb::DropboxClient> client) : client_(std::move(client)) {}

  private:
    // An answer of the client that reaches the delegate only while this client and its delegate exist.
    template <class F> auto Answer(F f)
    {
        // The delegate is looked up when the answer arrives, not when the request is made, so one
        // replaced in between gets the answer. The two local shared_ptrs keep both objects alive
        // through the call, even if the delegate lets go of the request client inside it.
        return [weak = weak_from_this(), f = std::move(f)](const auto&... args) {
            std::shared_ptr<ClientRestClient> self = weak.lock();
            if (std::shared_ptr<DropboxRestClientDelegate> d = self ? self->delegate() : nullptr)
                f(*self, *d, args...);
        };
    }

  public:
    void loadAccountInfo() override
    {
        client_->LoadAccountInfo(weak_from_this(), Answer([](ClientRestClient& self, DropboxRestClientDelegate& d,
                                                             bool ok, const std::string& text) {
            // One string serves both outcomes: the account information on success, the reason on
            // failure.
            if (ok)
                d.restClientLoadedAccountInfo(self, text);
            else
                d.restClientLoadAccountInfoFailed(self, text);
        }));
    }

    void loadMetadata(const std::string& path, const std::string& hash) override
    {
        // The path is captured by value because the caller's reference may be gone when the answer
        // comes, and the Unchanged case reports it from there.
        client_->LoadMetadata(weak_from_this(), path, hash,
                              Answer([path](ClientRestClient& self, DropboxRestClientDelegate& d,
                                            const tb::DropboxMetadataAnswer& answer) {
                                  switch (answer.kind)
                                  {
                                  case tb::DropboxMetadataAnswer::Loaded:
                                      d.restClientLoadedMetadata(self, answer.metadata);
                                      break;
                                  case tb::DropboxMetadataAnswer::Unchanged:
                                      d.restClientMetadataUnchanged(self, path);
                                      break;
                                  case tb::DropboxMetadataAnswer::Failed:
                                      d.restClientLoadMetadataFailed(self, answer.reason);
                                      break;
                                  }
                              }));
    }

    void loadFile(const std::string& path, const std::string& destPath) override
    {
        // Two callbacks serve one load: the first may report progress, the second its end.
        // Progress is reported with the captured destination, while the end passes on the text the
        // client supplies.
        client_->LoadFile(
            weak_from_this(), path, destPath,
            Answer([destPath](ClientRestClient& self, DropboxRestClientDelegate& d, float progress) {
                d.restClientLoadProgress(self, progress, destPath);
            }),
            Answer([](ClientRestClient& self, DropboxRestClientDelegate& d, bool ok, const std::string& text) {
                if (ok)
                    d.restClientLoadedFile(self, text);
                else
                    d.restClientLoadFileFailed(self, text);
            }));
    }

    void cancelFileLoad(const std::string& path) override { client_->CancelFileLoad(path); }

    void deletePath(const std::string& path) override
    {
        // On success the delegate gets the path as it was requested; the client's text is used for
        // a failure alone.
        client_->DeletePath(weak_from_this(), path,
                            Answer([path](ClientRestClient& self, DropboxRestClientDelegate& d, bool ok,
                                          const std::string& text) {
                                if (ok)
                                    d.restClientDeletedPath(self, path);
                                else
                                    d.restClientDeletePathFailed(self, text);
                            }));
    }

  private:
    std::shared_ptr<tb::DropboxClient> client_;
};

} // namespace

std::shared_ptr<DropboxClientSession> DropboxClientSession::Make(tb::DropboxSettings settings)
{
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<DropboxClientSession> session(new DropboxClientSession());
    session->client_ = tb::DropboxClient::Make(std::move(settings));
    // The session owns the client and the client keeps the handler, so a strong pointer in it
    // would form a cycle and neither would be freed.
    std::weak_ptr<DropboxClientSession> weak = session;
    // Needs no session: the network delegate belongs to the class and is fetched at each start and
    // stop, so one set later is still told.
    session->client_->SetRequestObserver([](bool started) {
        if (std::shared_ptr<DropboxNetworkRequestDelegate> d = DropboxSession::networkRequestDelegate())
        {
            if (started)
                d->networkRequestStarted();
            else
                d->networkRequestStopped();
        }
    });
    session->client_->SetAuthorizationFailureHandler([weak](const std::string& accountId) {
        std::shared_ptr<DropboxClientSession> self = weak.lock();
        if (std::shared_ptr<DropboxSessionDelegate> d = self ? self->delegate() : nullptr)
            d->sessionDidReceiveAuthorizationFailure(*self, accountId);
    });
    // Comes after both handlers are set, so that whatever restoring the link triggers already
    // finds them. With a setup problem the session is still returned, just without a restored
    // link.
    if (session->client_->SetupProblem().empty())
        session->client_->RestoreLink();
    return session;
}

std::shared_ptr<DropboxClientSession> DropboxClientSession::FromDefaults()
{
    return Make(tb::DropboxSettings::FromDefaults(tb::UserDefaults::Standard()));
}

bool DropboxClientSession::isLinked() const { return client_->IsLinked(); }

std::string DropboxClientSession::accountId() const { return client_->AccountId(); }

// A sign-in ends in one of two ways: once started, its outcome goes to the delegate, any outcome
// but Linked counting as false; if it cannot start, an alert tells the user and this function does
// not call the delegate.
void DropboxClientSession::link()
{
    std::string problem = client_->SetupProblem();
    std::weak_ptr<DropboxClientSession> weak = weak_from_this();
    // A setup problem short-circuits the condition, so BeginLink is not called and the alert shows
    // that problem. With no problem text, a false result from BeginLink is taken to mean that the
    // port is occupied.
    bool started = problem.empty() && client_->BeginLink([weak](tb::DropboxLinkOutcome outcome) {
        std::shared_ptr<DropboxClientSession> self = weak.lock();
        if (std::shared_ptr<DropboxSessionDelegate> d = self ? self->delegate() : nullptr)
            d->sessionDidFinishLink(*self, outcome == tb::DropboxLinkOutcome::Linked);
    });
    if (started)
        return;
    if (problem.empty())
        problem = "The sign-in could not start: its port on this computer is in use.";
    tb::AlertView::Make(DropboxSession::kNotSetUpTitle, problem, {}, "OK", {})->Show();
}

void DropboxClientSession::linkFromController(tb::ViewController&) { link(); }

// One account at a time: linking it again is a new sign-in.
void DropboxClientSession::linkUserId(const std::string&, tb::ViewController&) { link(); }

void DropboxClientSession::unlinkAll() { client_->UnlinkAll(); }

bool DropboxClientSession::handleOpenURL(const std::string& url) { return client_->HandleOpenURL(url); }

std::shared_ptr<DropboxRestClient> DropboxClientSession::makeRestClient()
{
    // Made with make_shared because the request client's callbacks depend on weak_from_this.
    return std::make_shared<ClientRestClient>(client_);
}
