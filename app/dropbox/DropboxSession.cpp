/*
 * Keeps the one session that the application shares and makes request clients over it. The slot
 * starts empty, so callers must expect null until setSharedSession has run.
 */
#include "app/dropbox/DropboxSession.h"

namespace
{
std::shared_ptr<DropboxSession>& SharedSlot()
{
    static std::shared_ptr<DropboxSession> session;
    return session;
}
} // namespace

std::shared_ptr<DropboxSession> DropboxSession::sharedSession() { return SharedSlot(); }

void DropboxSession::setSharedSession(std::shared_ptr<DropboxSession> session) { SharedSlot() = std::move(session); }

std::shared_ptr<DropboxRestClient> DropboxSession::makeSharedRestClient(
    std::shared_ptr<DropboxRestClientDelegate> delegate)
{
    std::shared_ptr<DropboxSession> session = sharedSession();
    std::shared_ptr<DropboxRestClient> client = session ? session->makeRestClient() : nullptr;
    // The client keeps only a weak reference, so the caller must keep the delegate alive to get
    // answers.
    if (client)
        client->setDelegate(std::move(delegate));
    return client;
}
