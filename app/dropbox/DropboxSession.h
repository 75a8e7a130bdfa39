// What the application needs of a Dropbox session: whether an account is linked, linking (from a screen, or
// again for a given user id), unlinking, handing it an opened URL, a delegate told of authorisation failures,
// one delegate told when each network request starts and stops, and request clients (the account's display
// name, folder metadata with a hash, loading a file into a local path with progress, cancelling a load by
// path, deleting a path). Every answer comes on the main thread.
//
// This header is the seam between the application and the Dropbox client: the application talks only to
// DropboxSession::sharedSession(). The client's session is DropboxClientSession
// (app/dropbox/DropboxClientSession.h).
#pragma once

#include <memory>
#include <string>

#include "platform/net/dropbox_metadata.h"

namespace tb
{
class ViewController;
}

class DropboxSession;
class DropboxRestClient;

class DropboxSessionDelegate
{
  public:
    virtual ~DropboxSessionDelegate() = default;
    // A request found the account's authorisation gone (revoked, expired) for that user id.
    virtual void sessionDidReceiveAuthorizationFailure(DropboxSession& session, const std::string& userId) = 0;
    // A sign-in started by a link ended: linked, or not (cancelled, timed out, refused).
    virtual void sessionDidFinishLink(DropboxSession& session, bool linked) {}
};

// Told of every network request of every client over the session, in start and stop pairs.
class DropboxNetworkRequestDelegate
{
  public:
    virtual ~DropboxNetworkRequestDelegate() = default;
    virtual void networkRequestStarted() = 0;
    virtual void networkRequestStopped() = 0;
};

class DropboxRestClientDelegate
{
  public:
    virtual ~DropboxRestClientDelegate() = default;
    virtual void restClientLoadedAccountInfo(DropboxRestClient& client, const std::string& displayName) {}
    virtual void restClientLoadAccountInfoFailed(DropboxRestClient& client, const std::string& reason) {}
    // A folder's (or a file's) metadata; a folder comes with its hash and contents.
    virtual void restClientLoadedMetadata(DropboxRestClient& client, const tb::DropboxMetadata& metadata) {}
    // The folder's hash is still the one the request passed.
    virtual void restClientMetadataUnchanged(DropboxRestClient& client, const std::string& path) {}
    virtual void restClientLoadMetadataFailed(DropboxRestClient& client, const std::string& reason) {}
    // A fraction within [0, 1] of the file loading into destPath.
    virtual void restClientLoadProgress(DropboxRestClient& client, float progress, const std::string& destPath) {}
    // The whole file is at destPath.
    virtual void restClientLoadedFile(DropboxRestClient& client, const std::string& destPath) {}
    // Nothing was written at the destination.
    virtual void restClientLoadFileFailed(DropboxRestClient& client, const std::string& reason) {}
    virtual void restClientDeletedPath(DropboxRestClient& client, const std::string& path) {}
    virtual void restClientDeletePathFailed(DropboxRestClient& client, const std::string& reason) {}
};

// A client of requests over the shared session, with its own delegate (held weakly).
class DropboxRestClient
{
  public:
    virtual ~DropboxRestClient() = default;
    void setDelegate(std::weak_ptr<DropboxRestClientDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<DropboxRestClientDelegate> delegate() const { return delegate_.lock(); }
    // Asks for the linked account's information; the answer reaches the delegate on the main thread.
    virtual void loadAccountInfo() = 0;
    // Metadata of a path ("/" is the root); hash: the folder's hash of an earlier answer, or "".
    virtual void loadMetadata(const std::string& path, const std::string& hash) {}
    // Loads the file at path into destPath, which is written only when the whole file has arrived.
    virtual void loadFile(const std::string& path, const std::string& destPath) {}
    // Ends every load of that path; they answer nothing more.
    virtual void cancelFileLoad(const std::string& path) {}
    virtual void deletePath(const std::string& path) {}

  private:
    std::weak_ptr<DropboxRestClientDelegate> delegate_;
};

class DropboxSession
{
  public:
    // The title of the alert of a link the settings do not allow (no "DropboxAppKey", or a base that is not
    // HTTPS); the client's text, which names the settings file, is its message.
    static constexpr const char* kNotSetUpTitle = "Dropbox is not set up";

    virtual ~DropboxSession() = default;

    virtual bool isLinked() const = 0;
    // The linked account's id ("" when none is known).
    virtual std::string accountId() const { return {}; }
    // Starts the sign-in of a new account, shown over (or on behalf of) the controller.
    virtual void linkFromController(tb::ViewController& controller) = 0;
    // Starts the sign-in again for an account whose authorisation failed.
    virtual void linkUserId(const std::string& userId, tb::ViewController& controller) = 0;
    virtual void unlinkAll() = 0;
    // An opened URL (a sign-in's answer): true when the session took it.
    virtual bool handleOpenURL(const std::string& url) = 0;
    // A new request client over this session.
    virtual std::shared_ptr<DropboxRestClient> makeRestClient() = 0;

    void setDelegate(std::weak_ptr<DropboxSessionDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<DropboxSessionDelegate> delegate() const { return delegate_.lock(); }

    // The session every screen uses (none before start-up installs one).
    static std::shared_ptr<DropboxSession> sharedSession();
    static void setSharedSession(std::shared_ptr<DropboxSession> session);
    // A request client over the shared session answering `delegate`; none without a session.
    static std::shared_ptr<DropboxRestClient> makeSharedRestClient(
        std::shared_ptr<DropboxRestClientDelegate> delegate);
    // The delegate of every client's network requests (kept here, so that a session needs nothing of the
    // rest of the application but this header).
    static void setNetworkRequestDelegate(std::weak_ptr<DropboxNetworkRequestDelegate> d) { RequestDelegateSlot() = std::move(d); }
    static std::shared_ptr<DropboxNetworkRequestDelegate> networkRequestDelegate() { return RequestDelegateSlot().lock(); }

  private:
    static std::weak_ptr<DropboxNetworkRequestDelegate>& RequestDelegateSlot()
    {
        static std::weak_ptr<DropboxNetworkRequestDelegate> delegate;
        return delegate;
    }
    std::weak_ptr<DropboxSessionDelegate> delegate_;
};
