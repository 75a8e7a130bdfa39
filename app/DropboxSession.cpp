#include "app/DropboxSession.h"

#include "platform/ui/alert_view.h"

namespace
{
std::shared_ptr<DropboxSession>& SharedSlot()
{
    static std::shared_ptr<DropboxSession> session;
    return session;
}

// The stand-in's client: no account, so no answer ever comes.
class StandInRestClient final : public DropboxRestClient
{
  public:
    void loadAccountInfo() override {}
};

void ShowNotSetUp()
{
    tb::AlertView::Make(DropboxSessionStandIn::kNotSetUpTitle, DropboxSessionStandIn::kNotSetUpMessage, {}, "OK", {})
        ->Show();
}
} // namespace

std::shared_ptr<DropboxSession> DropboxSession::sharedSession() { return SharedSlot(); }

void DropboxSession::setSharedSession(std::shared_ptr<DropboxSession> session) { SharedSlot() = std::move(session); }

void DropboxSessionStandIn::linkFromController(tb::ViewController&) { ShowNotSetUp(); }

void DropboxSessionStandIn::linkUserId(const std::string&, tb::ViewController&) { ShowNotSetUp(); }

std::shared_ptr<DropboxRestClient> DropboxSessionStandIn::makeRestClient() { return std::make_shared<StandInRestClient>(); }
