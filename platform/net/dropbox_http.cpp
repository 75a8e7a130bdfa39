/*
 * Sends one blocking POST through libcurl and offers small helpers that read and write JSON
 * without throwing. The address is checked before a handle exists; after that a single Transfer on
 * the caller's stack links the request, the reply and the libcurl callbacks. Header lines set the
 * status, the first body byte then fixes whether the body goes to memory or to the descriptor, and
 * a callback that stops the exchange leaves its reason behind. Once libcurl returns, those reasons
 * are turned into the reply's error text.
 */
#include "platform/net/dropbox_http.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <curl/curl.h>

namespace tb
{

namespace
{

struct UrlParts
{
    std::string scheme;
    std::string host;
};

// Copies the parts out before freeing libcurl's strings. curl_free accepts null, so a URL that
// fails halfway takes the same clean-up path. An IPv6 host keeps its square brackets, which
// LoopbackHost relies on.
std::optional<UrlParts> Parse(const std::string& url)
{
    CURLU* handle = curl_url();
    if (!handle)
        return std::nullopt;
    std::optional<UrlParts> parts;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        parts = UrlParts{scheme, host};
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(handle);
    return parts;
}

bool LoopbackHost(std::string host)
{
    for (char& c : host)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (host == "localhost")
        return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    {
        in6_addr v6;
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    in_addr v4;
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// What the callbacks share during one exchange. Both pointers refer to objects of
// DropboxHttpPost's caller or frame and must stay valid until curl_easy_perform returns.
struct Transfer
{
    const DropboxHttpRequest* request = nullptr;
    DropboxHttpReply* reply = nullptr;
    bool toFile = false; // decided once the status is known
    bool statusSeen = false;
    int writeErrno = 0;
};

// Receives one header line at a time, without a terminating zero. Returning anything but the full
// length would make libcurl fail the transfer, so lines that are skipped still return it. When a
// name repeats, the last value stays.
size_t OnHeader(char* data, size_t size, size_t count, void* opaque)
{
    auto* t = static_cast<Transfer*>(opaque);
    size_t length = size * count;
    std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0)
    {
        // A new response (also after a 100 Continue): its status is known before its first body byte.
        t->reply->headers.clear();
        t->statusSeen = false;
        size_t space = line.find(' ');
        t->reply->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return length;
    std::string name = line.substr(0, colon);
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t start = line.find_first_not_of(" \t", colon + 1);
    size_t end = line.find_last_not_of("\r\n \t");
    // For an empty value ("X:\r\n") start lands on the carriage return and end on the colon before
    // it; the end < start test turns that into "".
    t->reply->headers[name] = start == std::string::npos || end < start ? "" : line.substr(start, end - start + 1);
    return length;
}

size_t OnWrite(char* data, size_t size, size_t count, void* opaque)
{
    auto* t = static_cast<Transfer*>(opaque);
    size_t length = size * count;
    if (!t->statusSeen)
    {
        // Decided once per response: an error reply such as a 409 is kept in body for the caller
        // to read and cannot end up in the downloaded file.
        t->statusSeen = true;
        t->toFile = t->request->fd >= 0 && t->reply->status == 200;
    }
    if (!t->toFile)
    {
        if (t->reply->body.size() + length > kDropboxMaxReplyBytes)
        {
            // Returning 0 makes libcurl stop with a general write error; the flag is what later
            // tells this case from a failed file write.
            t->reply->tooLarge = true;
            return 0;
        }
        t->reply->body.append(data, length);
        return length;
    }
    size_t done = 0;
    while (done < length)
    {
        // write may take only part of the data, so the loop goes on from done.
        ssize_t n = ::write(t->request->fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A return of 0 sets no errno, so EIO stands in; a zero here would hide the cause from
            // DropboxHttpPost.
            t->writeErrno = n < 0 ? errno : EIO;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    t->reply->written += static_cast<int64_t>(length);
    return length;
}

// libcurl also calls this while no data arrives, so a stalled download can still be cancelled. It
// passes the total first, the request's callback takes the received count first. The total is 0
// while unknown.
int OnProgress(void* opaque, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(opaque);
    if (!t->request->progress)
        return 0;
    if (!t->request->progress(downloaded, downloadTotal))
    {
        t->reply->aborted = true;
        return 1;
    }
    return 0;
}

// Whether the URL's host is a loopback address.
bool IsLoopback(const std::string& url)
{
    std::optional<UrlParts> parts = Parse(url);
    return parts && LoopbackHost(parts->host);
}

} // namespace

bool DropboxBaseAllowed(const std::string& url)
{
    std::optional<UrlParts> parts = Parse(url);
    if (!parts)
        return false;
    if (parts->scheme == "https")
        return true;
    return parts->scheme == "http" && LoopbackHost(parts->host);
}

// Blocks until the exchange ends and reports failures in the reply. An HTTP error status still
// counts as transferred, so callers need to check both.
DropboxHttpReply DropboxHttpPost(const DropboxHttpRequest& request)
{
    DropboxHttpReply reply;
    if (!DropboxBaseAllowed(request.url))
    {
        reply.error = "The address is neither https nor a loopback address.";
        return reply;
    }
    CURL* curl = curl_easy_init();
    if (!curl)
    {
        reply.error = "The network library could not start a request.";
        return reply;
    }
    Transfer transfer{&request, &reply};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    // libcurl gives every POST a form Content-Type; an empty "Content-Type:" removes it.
    std::string type = "Content-Type:" + (request.contentType.empty() ? "" : " " + request.contentType);
    headers = curl_slist_append(headers, type.c_str());
    // Keeps libcurl from announcing a larger body with "Expect: 100-continue" and waiting for the
    // server's answer.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Handles run on several threads, where libcurl's signal-based timeouts must not be used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, IsLoopback(request.url) ? "http,https" : "https");
    // Only request.url was checked above; following a redirect would send the request to an
    // address that was not.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so request must outlive the call. The explicit size lets a
    // body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // There is no limit on the total time: a long download may go on as long as it keeps moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTime.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // gzip or deflate when the server offers it

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status)
        reply.status = status;
    // The callbacks' own reasons come before libcurl's text, which would only say that a callback
    // ended the transfer.
    if (code == CURLE_OK)
        reply.transferred = true;
    else if (reply.tooLarge)
        reply.error = "The reply is too large.";
    else if (reply.aborted)
        reply.error = "Cancelled.";
    else if (transfer.writeErrno)
        reply.error = std::string("The file could not be written: ") + std::strerror(transfer.writeErrno);
    else
        reply.error = curl_easy_strerror(code);
    // The list is used during the transfer and may be freed only after it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

std::optional<nlohmann::json> DropboxParseJson(const std::string& text)
{
    if (text.size() > kDropboxMaxReplyBytes)
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

const nlohmann::json* DropboxField(const nlohmann::json& object, const char* key, nlohmann::json::value_t type)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end())
        return nullptr;
    if (type == nlohmann::json::value_t::number_unsigned)
        return it->is_number_unsigned() ? &*it : nullptr;
    // The parser stores 5 as unsigned and -5 as signed. is_number_integer accepts both, where the
    // plain type comparison below would refuse the 5. The returned pointer lies inside object and
    // lives no longer than it.
    if (type == nlohmann::json::value_t::number_integer)
        return it->is_number_integer() ? &*it : nullptr;
    return it->type() == type ? &*it : nullptr;
}

std::optional<std::string> DropboxString(const nlohmann::json& object, const char* key)
{
    if (const nlohmann::json* v = DropboxField(object, key, nlohmann::json::value_t::string))
        return v->get_ref<const std::string&>();
    return std::nullopt;
}

// Negative numbers and fractions give none, and so does 1.0, which the parser stores as floating
// point.
std::optional<uint64_t> DropboxUnsigned(const nlohmann::json& object, const char* key)
{
    if (const nlohmann::json* v = DropboxField(object, key, nlohmann::json::value_t::number_unsigned))
        return v->get<uint64_t>();
    return std::nullopt;
}

std::string DropboxJsonText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace tb
