// The Dropbox client's HTTP exchanges over libcurl: one POST on an easy handle of its own (no signals, https
// only, or http as well for a loopback base; redirects never followed), its status, headers and a capped body,
// or the body written to a descriptor with progress and abort. Also the base-address rule (https, or a
// loopback host) and reading replies without exceptions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tb
{

// Replies larger than this are refused, never held.
inline constexpr size_t kDropboxMaxReplyBytes = 16u << 20;

// Whether a base address may carry tokens: https, or http to a loopback host (127.0.0.0/8, ::1, localhost).
bool DropboxBaseAllowed(const std::string& url);

struct DropboxHttpRequest
{
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    // The POST body with its type; an empty type sends no Content-Type at all (body-less calls).
    std::string body;
    std::string contentType;
    // A download: the body goes to fd (a 200 only), and progress(received, total) may end it by returning false.
    int fd = -1;
    std::function<bool(int64_t received, int64_t total)> progress;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::seconds stallTime{60}; // slower than 1 byte/s for this long ends the exchange
};

struct DropboxHttpReply
{
    bool transferred = false; // a whole reply arrived (whatever its status)
    bool aborted = false;     // progress ended it
    bool tooLarge = false;
    long status = 0;
    std::string error;        // what went wrong on the wire (no header, token or URL query in it)
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;         // not for downloads with status 200
    int64_t written = 0;      // bytes written to fd
};

DropboxHttpReply DropboxHttpPost(const DropboxHttpRequest& request);

// A JSON reply body parsed without exceptions; none when it is not JSON.
std::optional<nlohmann::json> DropboxParseJson(const std::string& text);
// Typed fields of an object: none when the value is no object, the key is missing or the type differs.
const nlohmann::json* DropboxField(const nlohmann::json& object, const char* key, nlohmann::json::value_t type);
std::optional<std::string> DropboxString(const nlohmann::json& object, const char* key);
std::optional<uint64_t> DropboxUnsigned(const nlohmann::json& object, const char* key);
// JSON text for a request: ASCII only (\uXXXX for the rest), invalid UTF-8 replaced, never throwing.
std::string DropboxJsonText(const nlohmann::json& value);

} // namespace tb
