// A scriptable Dropbox session for the application's tests: linked or not as the test says, recording
// every link, unlink and opened URL, with request clients whose account answers the test gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/dropbox/DropboxSession.h"

class FakeRestClient final : public DropboxRestClient
{
  public:
    void loadAccountInfo() override { ++accountInfoRequests; }
    void answerAccountInfo(const std::string& displayName)
    {
        if (auto d = delegate())
            d->restClientLoadedAccountInfo(*this, displayName);
    }
    int accountInfoRequests = 0;
};

class FakeDropboxSession final : public DropboxSession
{
  public:
    bool isLinked() const override { return linked; }
    void linkFromController(tb::ViewController&) override { ++links; }
    void linkUserId(const std::string& userId, tb::ViewController&) override { relinkedUserIds.push_back(userId); }
    void unlinkAll() override
    {
        linked = false;
        ++unlinks;
    }
    bool handleOpenURL(const std::string& url) override
    {
        openedUrls.push_back(url);
        return takesUrls;
    }
    std::shared_ptr<DropboxRestClient> makeRestClient() override
    {
        clients.push_back(std::make_shared<FakeRestClient>());
        return clients.back();
    }
    // As the client does when a request finds the authorisation gone.
    void failAuthorization(const std::string& userId)
    {
        if (auto d = delegate())
            d->sessionDidReceiveAuthorizationFailure(*this, userId);
    }

    bool linked = false;
    bool takesUrls = false;
    int links = 0;
    int unlinks = 0;
    std::vector<std::string> relinkedUserIds;
    std::vector<std::string> openedUrls;
    std::vector<std::shared_ptr<FakeRestClient>> clients;
};
