/*
 * Turns session calls into libcurl transfers on one handle, one at a time under requestMutex_. A
 * call fills a Request and hands it to Perform, which runs PerformOnce and, on a stale connection,
 * may run it a second time. During a transfer libcurl calls back into OnHeader for replies,
 * OnProgress for aborts and OnWrite for data. Fail turns an error code into the number and text
 * that other threads read under stateMutex_. Where both mutexes are held, requestMutex_ is taken
 * first. Connect must come before the other requests, since they refuse to run without a handle.
 */
#include "platform/net/ftp_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/services/system_log.h"

namespace tb
{

namespace
{

// A listing larger than this is refused rather than held in memory.
constexpr size_t kMaxListingBytes = 64u << 20;

// Where a transfer's bytes go: into sink when it is set, else to fd, in which case bytes must be
// set too. overflow and writeErrno tell the caller afterwards why OnWrite stopped, because libcurl
// reports both cases as CURLE_WRITE_ERROR.
struct WriteTarget
{
    std::string* sink = nullptr;
    int fd = -1;
    std::atomic<int64_t>* bytes = nullptr;
    bool overflow = false;
    int writeErrno = 0;
};

// Any return value other than the length offered makes libcurl end the transfer with
// CURLE_WRITE_ERROR, so 0 is the way to stop it here.
size_t OnWrite(char* data, size_t size, size_t count, void* opaque)
{
    auto* target = static_cast<WriteTarget*>(opaque);
    size_t length = size * count;
    if (target->sink)
    {
        if (target->sink->size() + length > kMaxListingBytes)
        {
            target->overflow = true;
            return 0;
        }
        target->sink->append(data, length);
        return length;
    }
    size_t done = 0;
    // write may take only part of the block, so the rest is offered again until all of it is on
    // the descriptor.
    while (done < length)
    {
        ssize_t n = ::write(target->fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that returns 0 sets no errno; EIO stands in so that writeErrno is never 0
            // after a failed write.
            target->writeErrno = n < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    // Counted only once the whole block is written. Perform also reads this count to decide
    // whether a download may be repeated.
    target->bytes->fetch_add(static_cast<int64_t>(length), std::memory_order_relaxed);
    return length;
}

// Codes after which the control connection cannot be trusted.
bool LosesConnection(CURLcode code)
{
    // The result only clears connected_; the handle stays, so a later request can still connect
    // again. A refused command, such as CURLE_QUOTE_ERROR, leaves the flag as it was.
    switch (code)
    {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_ABORTED_BY_CALLBACK:
        return true;
    default:
        return false;
    }
}

// Failures whose best description is the server's own reply line.
bool ServerReplyExplains(CURLcode code)
{
    switch (code)
    {
    case CURLE_QUOTE_ERROR:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<int> FtpFailureNumberForCode(CURLcode code, bool resolving)
{
    switch (code)
    {
    case CURLE_OK:
        return std::nullopt;
    case CURLE_COULDNT_RESOLVE_HOST:
        return 2;
    case CURLE_OPERATION_TIMEDOUT:
        // One libcurl code covers two failures, so the caller must tell them apart. Connect works
        // out resolving; Fail passes false, which gives 6.
        return resolving ? 3 : 6;
    case CURLE_ABORTED_BY_CALLBACK:
        return 4;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        return 5;
    case CURLE_COULDNT_CONNECT:
        return 7;
    case CURLE_SSL_CONNECT_ERROR:
        return 103;
    case CURLE_PEER_FAILED_VERIFICATION:
        return 105;
    case CURLE_WEIRD_SERVER_REPLY:
        return 200;
    case CURLE_USE_SSL_FAILED:
        return 201;
    case CURLE_LOGIN_DENIED:
        return 301;
    default:
        // Failures of a single command or transfer, such as CURLE_QUOTE_ERROR or
        // CURLE_WRITE_ERROR, have no number; only the error text describes them.
        return std::nullopt;
    }
}

// What one request asks of libcurl. The defaults describe a bare folder visit: log in if needed,
// change to path, transfer nothing. command and target are borrowed and must outlive the call to
// Perform, which may use them twice.
struct FtpSession::Request
{
    std::string path;   // absolute; "" for the login folder
    bool folder = true; // the URL names a folder
    bool body = false;  // a transfer follows (listing or download)
    const char* command = nullptr; // the listing command in place of LIST
    std::vector<std::string> quote;
    WriteTarget* target = nullptr;
};

FtpSession::FtpSession(FtpServer server, FtpSessionOptions options)
    : server_(std::move(server)), options_(std::move(options))
{
}

// Disconnect also joins the download thread; destroying a std::thread that is still joinable would
// terminate the program. A running download is waited for, not aborted.
FtpSession::~FtpSession() { Disconnect(); }

std::optional<int> FtpSession::ConnectFailReason() const
{
    std::lock_guard lock(stateMutex_);
    return failReason_;
}

std::string FtpSession::LastErrorText() const
{
    std::lock_guard lock(stateMutex_);
    return lastError_;
}

std::string FtpSession::RemoteDirectory() const
{
    std::lock_guard lock(stateMutex_);
    return folder_;
}

// Takes stateMutex_, which is not recursive, so no caller may hold it here.
void FtpSession::SetError(std::string text)
{
    std::lock_guard lock(stateMutex_);
    lastError_ = Scrubbed(std::move(text));
}

std::string FtpSession::Scrubbed(std::string text) const
{
    // Servers have no reason to echo the password; should one do so, it never reaches a log or a screen.
    const std::string& secret = server_.password;
    if (secret.size() >= 4)
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "********");
    return text;
}

std::string FtpSession::AbsolutePath(const std::string& path) const
{
    std::lock_guard lock(stateMutex_);
    // The base is the login folder, not the current one: with a login folder of "/home/a", "pub"
    // gives "/home/a/pub" wherever the session stands. Before the first login the base is "/".
    return NormalisedFtpPath(path, entryPath_.empty() ? "/" : entryPath_);
}

// Gets the control connection's reply lines, which are not NUL-terminated. It must return the full
// length even for lines it ignores, or libcurl ends the request. The two strings it fills belong
// to the running request and need requestMutex_ held.
size_t FtpSession::OnHeader(char* data, size_t size, size_t count, void* opaque)
{
    auto* self = static_cast<FtpSession*>(opaque);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return size * count;
    if (self->firstReply_.empty())
        self->firstReply_ = line;
    self->lastReply_ = std::move(line);
    return size * count;
}

// A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this
// while no data moves, so an abort gets through on a silent server.
int FtpSession::OnProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* self = static_cast<FtpSession*>(opaque);
    if (self->abortAll_.load(std::memory_order_relaxed))
        return 1;
    // downloading_ keeps an abort flag left over from an earlier download from ending a later
    // listing or folder change.
    if (self->downloading_ && self->downloadAbort_.load(std::memory_order_relaxed))
        return 1;
    return 0;
}

CURLcode FtpSession::Perform(const Request& request)
{
    CURLcode code = PerformOnce(request);
    // A cached control connection can fail at once: the server's farewell ("421 ... timed out") waits unread
    // in it, the server or the network dropped it, or libcurl, sending nothing for a folder it is already in,
    // times the reply from the last command it sent long ago. Such a request runs once more on a new
    // connection when its first attempt cannot have changed anything: a folder change, a listing, or a
    // download of which no byte was written; a delete or rename only when the command never reached the
    // server whole or the server answered it with 421 (it closes without serving). A changing command that
    // was sent and whose reply was lost may have been carried out: it is never sent again.
    long made = 0;
    // 0 means the request ran on the cached connection, the one case in which a second attempt
    // makes sense. It must be read before the handle is cleaned up.
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &made);
    bool refused = firstReply_.rfind("421", 0) == 0;
    bool dropped = lastReply_.rfind("421", 0) == 0 || code == CURLE_GOT_NOTHING ||
                   code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT;
    bool written = request.target && !request.target->sink && request.target->bytes->load() != 0;
    bool unsent = firstReply_.empty() && code == CURLE_SEND_ERROR;
    // For a rename, the first reply decides. If RNFR was answered with 350 and RNTO then met 421,
    // firstReply_ starts with "350", so refused is false and the rename is not sent again.
    bool repeatable = !written && (request.quote.empty() || refused || unsent);
    if (code == CURLE_OK || made != 0 || !dropped || !repeatable || abortAll_)
        return code;
    systemLog("The FTP connection failed before the request was served: connecting again.");
    // curl_easy_reset would keep the dead connection in the handle's cache; only a new handle is
    // sure to connect afresh.
    curl_easy_cleanup(curl_);
    curl_ = curl_easy_init();
    if (!curl_)
        return CURLE_FAILED_INIT;
    // The first attempt may have delivered part of the listing; without this its lines would
    // appear twice.
    if (request.target && request.target->sink)
        request.target->sink->clear();
    return PerformOnce(request);
}

CURLcode FtpSession::PerformOnce(const Request& request)
{
    if (abortAll_)
        return CURLE_ABORTED_BY_CALLBACK;
    CURL* curl = curl_;
    curl_easy_reset(curl); // keeps the cached connection
    errorBuffer_[0] = '\0';
    firstReply_.clear();
    lastReply_.clear();
    {
        std::lock_guard lock(stateMutex_);
        // Cleared before each attempt, so that a success leaves no number from an earlier failure.
        failReason_.reset();
    }

    std::string url = FtpUrl(server_.host, server_.port, request.path, request.folder);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    // Requests run on more than one thread, and libcurl's signal-based timeouts are not fit for
    // that.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer_);
    if (!server_.user.empty())
    {
        curl_easy_setopt(curl, CURLOPT_USERNAME, server_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, server_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    // Once the server has accepted TLS, both the certificate chain and the host name in it must
    // match; 2 is the value that asks for the name check. A failure comes back as
    // CURLE_PEER_FAILED_VERIFICATION, number 105.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
    if (server_.passive)
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    else
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
    // This option takes whole seconds. Adding 999 rounds up: 1500 ms gives 2499 / 1000 = 2, while
    // 30000 ms stays 30.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((options_.responseTimeout.count() + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(options_.acceptTimeout.count()));
    // A stall ends as CURLE_OPERATION_TIMEDOUT, which Perform counts among the signs of a dropped
    // connection.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stallTime.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &FtpSession::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    // Progress calls are off by default; without this line OnProgress would not run and neither
    // abort flag could stop a transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &FtpSession::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    if (!request.body)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (request.command)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.command);
    if (request.target)
    {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, request.target);
    }
    curl_slist* quote = nullptr;
    for (const std::string& command : request.quote)
    {
        curl_slist* grown = curl_slist_append(quote, command.c_str());
        if (!grown)
        {
            // A failed append leaves the old list untouched and still owned here, so it has to be
            // freed before returning.
            curl_slist_free_all(quote);
            return CURLE_OUT_OF_MEMORY;
        }
        quote = grown;
    }
    if (quote)
        curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    CURLcode code = curl_easy_perform(curl);
    // libcurl keeps only the pointer to the list, so it is detached before the list is freed; the
    // handle lives on.
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    // An abort can surface as some other error, for instance a timeout. Giving it one code yields
    // number 4 and keeps Perform from retrying. A request that finished anyway keeps its success.
    if (abortAll_ && code != CURLE_OK)
        code = CURLE_ABORTED_BY_CALLBACK;
    if (code == CURLE_OK)
        connected_ = true;
    else if (LosesConnection(code))
        connected_ = false;
    return code;
}

// Picks the most specific text at hand: the server's last reply where it explains the code, then
// libcurl's error buffer, then the generic text for the code. Call it with requestMutex_ held,
// since it reads the reply and the buffer, and with stateMutex_ free.
void FtpSession::Fail(CURLcode code)
{
    {
        std::lock_guard lock(stateMutex_);
        failReason_ = FtpFailureNumberForCode(code, false);
    }
    std::string text;
    if (ServerReplyExplains(code) && !lastReply_.empty())
        text = lastReply_;
    else if (errorBuffer_[0] != '\0')
        text = errorBuffer_;
    else
        text = curl_easy_strerror(code);
    SetError(std::move(text));
}

bool FtpSession::Connect()
{
    std::lock_guard request(requestMutex_);
    verified_ = false;
    {
        std::lock_guard lock(stateMutex_);
        failReason_.reset();
    }
    if (server_.host.empty())
    {
        std::lock_guard lock(stateMutex_);
        failReason_ = 1;
        lastError_ = "No host name given.";
        return false;
    }
    if (!IsValidHostName(server_.host) || server_.port < 1 || server_.port > 65535)
    {
        std::lock_guard lock(stateMutex_);
        failReason_ = 2;
        lastError_ = "The host is neither a name nor an address.";
        return false;
    }
    // A second Connect keeps the handle, and with it a control connection that may still be
    // cached.
    if (!curl_)
        curl_ = curl_easy_init();
    if (!curl_)
    {
        std::lock_guard lock(stateMutex_);
        failReason_ = 5;
        lastError_ = "Could not make a connection handle.";
        return false;
    }
    // The current folder is about to become the login folder, so entries of the old one must not
    // be served.
    listing_.reset();
    Request login;
    login.path = "";
    CURLcode code = Perform(login);
    if (code != CURLE_OK)
    {
        bool resolving = false;
        if (code == CURLE_OPERATION_TIMEDOUT && !IsIpv6Address(server_.host))
        {
            in_addr address;
            curl_off_t lookup = 0;
            curl_easy_getinfo(curl_, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
            // The lookup time stays 0 until a name has been resolved. A numeric address needs no
            // lookup, so a timeout there is never put down to resolving; IPv6 addresses are ruled
            // out above.
            resolving = inet_pton(AF_INET, server_.host.c_str(), &address) != 1 && lookup == 0;
        }
        Fail(code);
        std::lock_guard lock(stateMutex_);
        // Replaces the number Fail has just stored, which assumed resolving was false. The lock is
        // taken after Fail because Fail locks the same mutex.
        failReason_ = FtpFailureNumberForCode(code, resolving);
        return false;
    }
    const char* entry = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_FTP_ENTRY_PATH, &entry);
    std::lock_guard lock(stateMutex_);
    // A login folder that is missing or not absolute is taken as "/", so entryPath_ always starts
    // with a slash. The text belongs to the handle and is copied here.
    entryPath_ = NormalisedFtpPath(entry && entry[0] == '/' ? entry : "/");
    folder_ = entryPath_;
    verified_ = true;
    return true;
}

bool FtpSession::RequireConnected()
{
    // Tests the handle rather than connected_: after a dropped connection the next request can
    // still make a new one. abortAll_ is never cleared, so after AbortAll the session refuses
    // requests for good.
    if (curl_ && !abortAll_)
        return true;
    SetError(abortAll_ ? "The connection was closed by the application." : "Not connected.");
    return false;
}

// Takes no lock, because a running download holds requestMutex_ to its end; OnProgress picks the
// flag up.
void FtpSession::AbortAll() { abortAll_ = true; }

void FtpSession::JoinDownload()
{
    // A thread that joins itself would deadlock or throw, hence the check of the id.
    if (download_.joinable() && download_.get_id() != std::this_thread::get_id())
        download_.join();
}

void FtpSession::Disconnect()
{
    // Must come before the lock: the download thread needs requestMutex_ to finish, so joining
    // while holding it would wait forever.
    JoinDownload();
    std::lock_guard request(requestMutex_);
    if (curl_)
    {
        curl_easy_cleanup(curl_); // sends QUIT on a live control connection
        curl_ = nullptr;
    }
    connected_ = false;
    verified_ = false;
    listing_.reset();
}

bool FtpSession::ChangeRemoteDirectory(const std::string& path)
{
    if (!IsSafeFtpName(path))
    {
        SetError("Refused a folder name with a line break or NUL.");
        return false;
    }
    std::lock_guard request(requestMutex_);
    if (!RequireConnected())
        return false;
    // Dropped even if the change then fails; the next DirectoryCount lists the folder that is
    // still current.
    listing_.reset();
    Request cwd;
    cwd.path = AbsolutePath(path);
    CURLcode code = Perform(cwd);
    if (code != CURLE_OK)
    {
        Fail(code);
        return false;
    }
    std::lock_guard lock(stateMutex_);
    // Set only after the server accepted the folder, so a failed change leaves the old one
    // current.
    folder_ = cwd.path;
    return true;
}

int FtpSession::DirectoryCount()
{
    std::lock_guard request(requestMutex_);
    // An empty folder is also a kept listing: it returns 0 without asking the server again.
    if (listing_)
        return static_cast<int>(listing_->size());
    if (!RequireConnected())
        return -1;
    Request list;
    list.path = RemoteDirectory();
    list.body = true;
    std::string text;
    WriteTarget target;
    target.sink = &text;
    list.target = &target;
    bool mlsd = !mlsdMissing_;
    CURLcode code = CURLE_OK;
    if (mlsd)
    {
        list.command = "MLSD";
        code = Perform(list);
        long reply = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply);
        // These replies mean that the server does not know or support the command or its form. Any
        // other failure, such as 550 for a folder that may not be read, is reported as it is,
        // without trying LIST. The finding holds for the life of the object, across new connects.
        if (code != CURLE_OK && (reply == 500 || reply == 501 || reply == 502 || reply == 504))
        {
            systemLog("The FTP server has no MLSD: listing with LIST from now on.");
            mlsdMissing_ = true;
            mlsd = false;
            text.clear();
            list.command = nullptr;
            code = Perform(list);
        }
    }
    else
        code = Perform(list);
    if (code != CURLE_OK)
    {
        // OnWrite stopped the transfer itself here, so libcurl's own text would only speak of a
        // failed write.
        if (target.overflow)
            SetError("The folder's listing is too large.");
        else
            Fail(code);
        return -1;
    }
    std::vector<FtpEntry> entries = ParseListing(text, mlsd);
    if (entries.size() > static_cast<size_t>(INT32_MAX))
    {
        SetError("The folder's listing is too large.");
        return -1;
    }
    listing_ = std::move(entries);
    return static_cast<int>(listing_->size());
}

// This and the two getters below send no request. Without a listing, or with an index outside 0 to
// the count less one, they return an empty value, so false or 0 can also mean that there is no
// such entry.
std::string FtpSession::EntryName(int index) const
{
    if (!listing_ || index < 0 || static_cast<size_t>(index) >= listing_->size())
        return {};
    return (*listing_)[static_cast<size_t>(index)].name;
}

bool FtpSession::EntryIsDirectory(int index) const
{
    if (!listing_ || index < 0 || static_cast<size_t>(index) >= listing_->size())
        return false;
    return (*listing_)[static_cast<size_t>(index)].isDirectory;
}

int64_t FtpSession::EntrySize(int index) const
{
    if (!listing_ || index < 0 || static_cast<size_t>(index) >= listing_->size())
        return 0;
    return (*listing_)[static_cast<size_t>(index)].size;
}

// Sends the commands in order within one request, so a RNFR and its RNTO share a connection; a
// refused command ends the request. The commands must carry absolute paths, because the request
// itself names only the login folder.
bool FtpSession::RunQuote(const std::vector<std::string>& commands)
{
    std::lock_guard request(requestMutex_);
    if (!RequireConnected())
        return false;
    // Dropped before sending, since a command may have taken effect even when its reply is lost.
    listing_.reset();
    Request quote;
    quote.path = "";
    quote.quote = commands;
    CURLcode code = Perform(quote);
    if (code != CURLE_OK)
    {
        Fail(code);
        return false;
    }
    return true;
}

bool FtpSession::DeleteRemoteFile(const std::string& name)
{
    if (name.empty() || !IsSafeFtpName(name))
    {
        SetError("Refused a file name that is empty or holds a line break or NUL.");
        return false;
    }
    // Relative names are taken from the current folder: in "/pub", "a.txt" sends "DELE
    // /pub/a.txt", while "/x/a.txt" is sent as it is.
    std::string path = NormalisedFtpPath(name, RemoteDirectory());
    return RunQuote({"DELE " + path});
}

bool FtpSession::RenameRemoteFile(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty() || !IsSafeFtpName(from) || !IsSafeFtpName(to))
    {
        SetError("Refused a file name that is empty or holds a line break or NUL.");
        return false;
    }
    std::string folder = RemoteDirectory();
    // Each name is resolved by itself, so an absolute target can move the file: in "/pub",
    // renaming "a" to "/old/a" sends RNFR /pub/a and RNTO /old/a.
    return RunQuote({"RNFR " + NormalisedFtpPath(from, folder), "RNTO " + NormalisedFtpPath(to, folder)});
}

bool FtpSession::AsyncGetFileStart(const std::string& remotePath, int fd)
{
    if (download_.joinable())
    {
        if (!AsyncFinished())
        {
            SetError("A download is already running on this session.");
            return false;
        }
        // A finished thread stays joinable until it is joined, and assigning a new thread over a
        // joinable one would terminate the program.
        download_.join();
    }
    if (remotePath.empty() || !IsSafeFtpName(remotePath))
    {
        SetError("Refused a file name that is empty or holds a line break or NUL.");
        return false;
    }
    if (!curl_ || abortAll_)
    {
        SetError(abortAll_ ? "The connection was closed by the application." : "Not connected.");
        return false;
    }
    // The duplicate lets the caller close fd while the download runs, and the close-on-exec flag
    // keeps it out of programs started meanwhile. The download thread closes it.
    int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0)
    {
        SetError("The local file cannot be written.");
        return false;
    }
    // Relative paths start at the login folder here, unlike in DeleteRemoteFile and
    // RenameRemoteFile, which start at the current one.
    std::string path = AbsolutePath(remotePath);
    // The state is reset before the thread exists, so an AsyncAbort right after the start is not
    // lost and AsyncFinished cannot report the previous download. The count must be 0 for Perform
    // to allow a second attempt.
    downloadAbort_ = false;
    downloadSuccess_ = false;
    downloadBytes_ = 0;
    downloadFinished_.store(false, std::memory_order_release);
    download_ = std::thread([this, path, copy] {
        bool success = false;
        {
            // Held for the whole transfer, so other requests wait until the download ends.
            std::lock_guard request(requestMutex_);
            if (RequireConnected())
            {
                listing_.reset();
                WriteTarget target;
                target.fd = copy;
                target.bytes = &downloadBytes_;
                Request retrieve;
                retrieve.path = path;
                retrieve.folder = false;
                retrieve.body = true;
                retrieve.target = &target;
                downloading_ = true;
                CURLcode code = Perform(retrieve);
                downloading_ = false;
                // writeErrno shows that the local write failed, not the server; the server's
                // replies would mislead here.
                if (code == CURLE_WRITE_ERROR && target.writeErrno != 0)
                    SetError("Writing the local file failed.");
                else if (code != CURLE_OK)
                    Fail(code);
                success = code == CURLE_OK;
            }
        }
        // Some file systems report a failed write only at close, so a download counts as
        // successful only after this.
        if (::close(copy) != 0 && success)
        {
            SetError("Writing the local file failed.");
            success = false;
        }
        // Stored before the finished flag: a caller that sees AsyncFinished return true then reads
        // the final result.
        downloadSuccess_.store(success, std::memory_order_release);
        downloadFinished_.store(true, std::memory_order_release);
    });
    return true;
}

} // namespace tb
