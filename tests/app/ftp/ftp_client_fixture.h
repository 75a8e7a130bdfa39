// The FTP client's tests over the served tree and real server of the FTP session tests: the client's session
// pool emptied around each test, new sessions that trust its certificate, and connection information for the
// server.
#pragma once

#include <memory>
#include <string>

#include "app/ftp/FTPClient.h"
#include "app/ftp/FTPConnectionInformation.h"
#include "tests/platform/net/ftp_test_fixture.h"

class FtpClientFixture : public FtpFixture
{
  protected:
    void SetUp() override
    {
        FtpFixture::SetUp();
        FTPClient::ResetForTests();
    }
    void TearDown() override
    {
        FTPClient::ResetForTests();
        FTPClient::SetSessionOptions({});
    }

    // Starts the server and points new sessions at its certificate.
    void StartServer(FtpTestServerOptions options = {})
    {
        Start(std::move(options));
        FTPClient::SetSessionOptions(SessionOptions());
    }

    std::shared_ptr<FTPConnectionInformation> Connection(std::string user = kFtpUser,
                                                         std::string password = kFtpPassword, int port = 0)
    {
        auto connection = std::make_shared<FTPConnectionInformation>();
        connection->host = "127.0.0.1";
        connection->port = port ? port : server->Port();
        connection->username = std::move(user);
        connection->password = std::move(password);
        connection->passive = true;
        return connection;
    }
};
