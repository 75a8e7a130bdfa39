/*
 * Keeps the shared session in a function-local static, created on first use and null until one is
 * set.
 */
#include "app/DropboxSession.h"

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
