// What an FTP client reports to its screen, always on the main thread (every call optional).
#pragma once

#include <memory>
#include <string>
#include <vector>

class FTPClient;
class FTPRemoteObject;

class FTPClientDelegate
{
  public:
    virtual ~FTPClientDelegate() = default;
    virtual void ftpClientConnected(FTPClient& client) {}
    // error: the reason text (FTPClient::connectionFailureReasonForNumber, or "Unknown").
    virtual void ftpClientFailedToConnect(FTPClient& client, const std::string& error) {}
    virtual void ftpClientReceivedDirectoryList(FTPClient& client,
                                                const std::vector<std::shared_ptr<FTPRemoteObject>>& list,
                                                const std::string& path)
    {
    }
    virtual void ftpClientFailedToReceiveDirectoryList(FTPClient& client, const std::string& message) {}
    virtual void ftpClientDeletedFile(FTPClient& client, const std::string& path) {}
    // error: the server's reply or the session's error text.
    virtual void ftpClientFailedToDeleteFile(FTPClient& client, const std::string& path, const std::string& error) {}
};
