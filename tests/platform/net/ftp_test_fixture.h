// A served folder tree and a real FTP server over it, per test; session settings that trust its certificate.
#pragma once

#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/ftp_session.h"
#include "tests/support/ftp_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

inline constexpr const char* kFtpUser = "tester";
inline constexpr const char* kFtpPassword = "s3cr3t-Pa55word";
inline constexpr int64_t kSparseSize = 5LL << 30;

class FtpFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        root = home.Path() + "/served";
        fs::create_directories(root + "/sub/deeper");
        fs::create_directories(root + "/empty");
        fs::create_directories(root + "/start/here");
        Write("a.txt", "hello\n");
        Write("with space.txt", "1");
        Write("hash#1.txt", "22");
        Write("per%cent.txt", "333");
        Write("caf\xC3\xA9.txt", "4444");
        Write("sub/inner.txt", "inner");
        Write("sub/deeper/deepest.txt", "deepest");
        Write("start/here/x.txt", "x");
        std::string data;
        uint32_t seed = 12345;
        for (int i = 0; i < 3 << 20; i++)
        {
            seed = seed * 1103515245u + 12345u;
            data += static_cast<char>(seed >> 24);
        }
        Write("data.bin", data);
        dataBin = data;
        mediumBin = data.substr(0, 384 << 10);
        Write("medium.bin", mediumBin);
        std::filesystem::resize_file(Write("big.bin", ""), static_cast<uintmax_t>(kSparseSize));
    }

    std::string Write(const std::string& relative, const std::string& contents)
    {
        std::string path = root + "/" + relative;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // Starts the server with the user tester (all rights) unless options name users.
    void Start(FtpTestServerOptions options = {})
    {
        if (options.users.empty())
            options.users.push_back({kFtpUser, kFtpPassword, root, "elradfmwMT", ""});
        std::string scratch = home.Path() + "/server";
        std::filesystem::create_directories(scratch);
        server = std::make_unique<FtpTestServer>(scratch, options);
    }

    tb::FtpServer Credentials(bool passive = true, std::string user = kFtpUser, std::string password = kFtpPassword)
    {
        return {"127.0.0.1", server ? server->Port() : 21, std::move(user), std::move(password), passive};
    }

    // Limits a loaded machine meets: a test that needs a timeout to fire sets its own short one.
    tb::FtpSessionOptions SessionOptions() const
    {
        tb::FtpSessionOptions options;
        options.connectTimeout = kEventWait;
        options.responseTimeout = kEventWait;
        options.acceptTimeout = kEventWait;
        options.stallTime = kEventWait;
        if (server)
            options.caFile = server->CaFile();
        return options;
    }

    // For a test whose condition is an idle pause longer than the reply timeout: a short one, the other
    // limits as above.
    tb::FtpSessionOptions ShortReplyTimeout() const
    {
        tb::FtpSessionOptions options = SessionOptions();
        options.responseTimeout = std::chrono::seconds(2);
        return options;
    }

    TempHome home;
    std::string root;
    std::string dataBin;
    std::string mediumBin; // 384 KiB
    std::unique_ptr<FtpTestServer> server;
};
