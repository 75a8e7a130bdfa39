// One FTP session over a libcurl easy handle that keeps its control connection between requests: connect and
// log in (TLS whenever the server offers it, with the peer verified), change and read the remote folder, list
// it (MLSD, or LIST on servers without it) and read its entries by index, delete and rename files, and one
// asynchronous download at a time into a descriptor the caller opened, with its byte count and abort.
// A session is used by one thread at a time; Abort, the download's state and Disconnect may come from any.
// The password goes to libcurl alone: never into a URL, a log line or an error text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "platform/net/ftp_listing.h"

namespace tb
{

struct FtpServer
{
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    bool passive = false; // off: active mode (PORT/EPRT on the control connection's address); on: EPSV, then PASV
};

struct FtpSessionOptions
{
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds responseTimeout{30000}; // each server reply; whole seconds, rounded up
    std::chrono::milliseconds acceptTimeout{15000};   // the server's data connection in active mode
    std::chrono::seconds stallTime{60};               // a transfer slower than 1 byte/s for this long ends
    std::string caFile;                               // certificates trusted in place of the system's store
};

// The failure number of a connect that ended with code (none when the code has no number). resolving: the
// host name was still being looked up when the time ran out.
std::optional<int> FtpFailureNumberForCode(CURLcode code, bool resolving);

class FtpSession
{
  public:
    explicit FtpSession(FtpServer server, FtpSessionOptions options = {});
    ~FtpSession(); // disconnects
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    const FtpServer& Server() const { return server_; }

    // Logs in on the login folder (greeting, AUTH TLS when offered, USER/PASS, PWD). Success also makes the
    // login folder the current one.
    bool Connect();
    // Logged in (and, over TLS, the peer verified) by the last connect.
    bool IsVerified() const { return verified_; }
    // The control connection is believed usable: a later request re-makes it itself when the server dropped it.
    bool IsConnected() const { return connected_; }
    // The failure number of the last request (a connect, or a transfer that failed); none after a success or
    // for failures without one.
    std::optional<int> ConnectFailReason() const;
    std::string LastErrorText() const;
    // Sends QUIT and closes the connection (waits for a running request or download to end first).
    void Disconnect();
    // Ends the running request or download at once and every later one: the program is quitting.
    void AbortAll();

    // path in the form the session keeps its folders in (tb::NormalisedFtpPath): absolute (a relative path
    // is taken from the login folder), without empty segments or a trailing "/".
    std::string AbsolutePath(const std::string& path) const;

    // path: absolute, or relative to the login folder.
    bool ChangeRemoteDirectory(const std::string& path);
    std::string RemoteDirectory() const;
    // Lists the current folder once; the entries are read by index until the folder changes. -1 on failure.
    int DirectoryCount();
    std::string EntryName(int index) const;
    bool EntryIsDirectory(int index) const;
    int64_t EntrySize(int index) const;
    // Whether the server lacks MLSD (found on the first listing; LIST is used from then on).
    bool MlsdMissing() const { return mlsdMissing_; }

    // name: in the current folder, or an absolute path.
    bool DeleteRemoteFile(const std::string& name);
    bool RenameRemoteFile(const std::string& from, const std::string& to);

    // Downloads remotePath into fd (the session writes to a duplicate of it, closed at the end) on a thread
    // of the session's own. False when it cannot start.
    bool AsyncGetFileStart(const std::string& remotePath, int fd);
    bool AsyncFinished() const { return downloadFinished_.load(std::memory_order_acquire); }
    int64_t AsyncBytesReceived() const { return downloadBytes_.load(std::memory_order_relaxed); }
    bool AsyncSuccess() const { return downloadSuccess_.load(std::memory_order_acquire); }
    void AsyncAbort() { downloadAbort_ = true; }

  private:
    struct Request;
    CURLcode Perform(const Request& request);
    CURLcode PerformOnce(const Request& request);
    void Fail(CURLcode code);
    void SetError(std::string text);
    std::string Scrubbed(std::string text) const;
    bool RequireConnected();
    bool RunQuote(const std::vector<std::string>& commands);
    void JoinDownload();

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const FtpServer server_;
    const FtpSessionOptions options_;

    std::mutex requestMutex_; // one libcurl request at a time; held for a whole download
    CURL* curl_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::string firstReply_; // the server's first and last reply lines of the request's attempt
    std::string lastReply_;
    bool downloading_ = false; // the request running is the download (its abort flag applies)

    std::atomic<bool> connected_{false};
    std::atomic<bool> verified_{false};
    std::atomic<bool> abortAll_{false};
    std::atomic<bool> mlsdMissing_{false};

    mutable std::mutex stateMutex_; // the texts and the folder, read from other threads
    std::optional<int> failReason_;
    std::string lastError_;
    std::string entryPath_;
    std::string folder_;

    std::optional<std::vector<FtpEntry>> listing_;

    std::thread download_;
    std::atomic<bool> downloadAbort_{false};
    std::atomic<bool> downloadFinished_{false};
    std::atomic<bool> downloadSuccess_{false};
    std::atomic<int64_t> downloadBytes_{0};
};

} // namespace tb
