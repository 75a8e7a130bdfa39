// FTP listings and names: parsers of MLSD replies and of Unix and DOS LIST lines, the checks on names and host
// names, the normal form of remote paths, URL paths with each segment percent-encoded, and the decoding of a
// server's name bytes for display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb
{

struct FtpEntry
{
    std::string name; // the server's bytes, used as they stand in commands
    bool isDirectory = false;
    int64_t size = 0;
};

// One line of a listing: an entry, or nothing for a line that holds none ("total N", ".", "..", a name with
// "/", a line of an unknown form). unknown is set when the line had a form the parser does not know.
struct FtpLineResult
{
    std::optional<FtpEntry> entry;
    bool unknown = false;
};

FtpLineResult ParseMlsdLine(std::string_view line);
FtpLineResult ParseListLine(std::string_view line); // Unix "ls -l" or DOS form

// Splits a whole reply into lines (CRLF or LF) and parses each; unknown lines are logged and skipped.
std::vector<FtpEntry> ParseListing(std::string_view text, bool mlsd);

// A name or path that may go into an FTP command: no CR, LF or NUL.
bool IsSafeFtpName(std::string_view name);

// A host given by the user is a DNS name (letters, digits, "-" and "_" in dot-separated labels), an IPv4
// address, or an IPv6 address (with or without brackets).
bool IsValidHostName(std::string_view host);
bool IsIpv6Address(std::string_view host);

// The one form in which remote paths are kept and compared: absolute (a relative path is taken from base), no
// empty segment, no trailing "/" but the root's ("//pub/" and "pub" from "/" are "/pub"). The bytes of the
// names stay as they are: nothing is decoded.
std::string NormalisedFtpPath(std::string_view path, std::string_view base = "/");

// "ftp://host:port/" followed by the path with each segment percent-encoded. An absolute path keeps its
// leading "/" after the host's slash ("ftp://h:21//pub/"); a folder URL ends with "/".
std::string FtpUrl(std::string_view host, int port, std::string_view path, bool folder);

// The name for people to read: the bytes when they are UTF-8, else read as Latin-1.
std::string DisplayName(std::string_view bytes);

} // namespace tb
