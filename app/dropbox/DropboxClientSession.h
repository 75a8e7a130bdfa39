// The application's Dropbox session over our client: linked or not, the sign-in (with the "Dropbox is not
// set up" alert when the settings allow none), unlinking, the sign-in's callback URL, the authorisation-failure
// and request delegates, and request clients answering their delegates on the main thread.
#pragma once

#include <memory>
#include <string>

#include "app/dropbox/DropboxSession.h"
#include "platform/net/dropbox_client.h"

class DropboxClientSession final : public DropboxSession, public std::enable_shared_from_this<DropboxClientSession>
{
  public:
    // A session over a client with these settings; the link of an earlier run is taken up.
    static std::shared_ptr<DropboxClientSession> Make(tb::DropboxSettings settings);
    // The same, with the settings in the user defaults.
    static std::shared_ptr<DropboxClientSession> FromDefaults();

    bool isLinked() const override;
    std::string accountId() const override;
    void linkFromController(tb::ViewController& controller) override;
    void linkUserId(const std::string& userId, tb::ViewController& controller) override;
    void unlinkAll() override;
    bool handleOpenURL(const std::string& url) override;
    std::shared_ptr<DropboxRestClient> makeRestClient() override;

    tb::DropboxClient& client() { return *client_; }

  private:
    DropboxClientSession() = default;
    void link();

    std::shared_ptr<tb::DropboxClient> client_;
};
