/*
 * Turns the text of an FTP folder listing into entries, and checks or builds the host names, paths
 * and URLs used with them. ParseListing cuts the text into lines and gives each to the MLSD or the
 * LIST parser, the latter choosing between Unix and DOS forms. A line yields an entry, nothing (it
 * is passed over in silence) or unknown (it is logged), so one odd line does not cost the rest of
 * the listing. Names are handled as raw bytes; DisplayName makes them readable for showing. No
 * state is kept between calls.
 */
#include "platform/net/ftp_listing.h"

#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/services/system_log.h"

namespace tb
{

namespace
{

// The casts matter: tolower on a negative char, as bytes above 0x7F may be, is undefined.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal size that fits a signed 64-bit count.
std::optional<int64_t> ParseSize(std::string_view text)
{
    if (!AllDigits(text))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text)
    {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value cannot overflow. With 922337203685477580 read so far,
        // a final 7 gives exactly INT64_MAX and passes, while an 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return static_cast<int64_t>(value);
}

// Names that stand for no entry of the folder.
bool UsableName(std::string_view name)
{
    // A slash would let a name point outside the listed folder once it is joined to a path.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           IsSafeFtpName(name);
}

// The gate for names from every form of line. An unusable name gives a result with neither entry
// nor unknown set, so "." and ".." vanish without a log line. A folder's size is set to 0 whatever
// the server sent.
FtpLineResult Entry(std::string_view name, bool isDirectory, int64_t size)
{
    FtpLineResult result;
    if (UsableName(name))
        result.entry = FtpEntry{std::string(name), isDirectory, isDirectory ? 0 : size};
    return result;
}

FtpLineResult Unknown()
{
    FtpLineResult result;
    result.unknown = true;
    return result;
}

// The text is a view into the line and is valid only as long as the line's bytes are.
struct Token
{
    std::string_view text;
    size_t end; // offset just past the token in the line
};

// Stops after limit tokens; callers take the name from the line itself through end, because
// splitting would lose the blanks inside it.
std::vector<Token> Tokens(std::string_view line, size_t limit)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size() && tokens.size() < limit)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size())
            break;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            i++;
        tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

bool IsMonth(std::string_view text)
{
    static constexpr std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    for (const char* month : months)
        if (EqualsNoCase(text, month))
            return true;
    return false;
}

// Checks the shape only: 9:05 passes and 12:5 does not, but 99:99 passes too.
bool IsClockTime(std::string_view text) // "hh:mm"
{
    size_t colon = text.find(':');
    return colon != std::string_view::npos && colon >= 1 && colon <= 2 && AllDigits(text.substr(0, colon)) &&
           text.size() - colon - 1 == 2 && AllDigits(text.substr(colon + 1));
}

bool IsYear(std::string_view text) { return text.size() == 4 && AllDigits(text); }

bool IsDay(std::string_view text) { return text.size() <= 2 && AllDigits(text); }

// "drwxr-xr-x  2 owner group  4096 Jan  1 12:00 name" (or a year in place of the time; the group may be
// missing). The size is the token before the month; the name is the rest of the line after one blank.
FtpLineResult ParseUnixLine(std::string_view line)
{
    std::vector<Token> tokens = Tokens(line, 9);
    char kind = line[0];
    // Looks for the date instead of counting columns: in the line above the month is token 5,
    // without the group it is token 4. Starting at 2 leaves a token for the size between the mode
    // and the month. An owner called "may" is not taken for the month, since a day and a time or
    // year must follow.
    for (size_t m = 2; m + 2 < tokens.size(); m++)
    {
        if (!IsMonth(tokens[m].text) || !IsDay(tokens[m + 1].text) ||
            !(IsClockTime(tokens[m + 2].text) || IsYear(tokens[m + 2].text)))
            continue;
        std::optional<int64_t> size = ParseSize(tokens[m - 1].text);
        if (!size)
            continue;
        size_t start = tokens[m + 2].end;
        if (start >= line.size())
            return Unknown();
        // Skips exactly one blank, so a name that begins with blanks keeps them.
        std::string_view name = line.substr(start + 1);
        if (kind == 'l')
        {
            // A link is listed as "logs -> /var/log"; only "logs" is the entry's name. Its kind is
            // not 'd', so it counts as a file.
            size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos)
                name = name.substr(0, arrow);
        }
        return Entry(name, kind == 'd', *size);
    }
    return Unknown();
}

// "12-31-20  10:30AM       <DIR>          name" or "12-31-2020  10:30PM   1234 name".
FtpLineResult ParseDosLine(std::string_view line)
{
    std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() < 3)
        return Unknown();
    std::string_view date = tokens[0].text;
    // The length test comes first and keeps the indexing and substr calls in range. The two
    // lengths stand for a two-digit and a four-digit year.
    bool dateOk = (date.size() == 8 || date.size() == 10) && date[2] == '-' && date[5] == '-' &&
                  AllDigits(date.substr(0, 2)) && AllDigits(date.substr(3, 2)) && AllDigits(date.substr(6));
    std::string_view time = tokens[1].text;
    // Six characters is the shortest form, as in 1:30AM; it also makes cutting off the last two
    // safe.
    bool timeOk = time.size() >= 6 && IsClockTime(time.substr(0, time.size() - 2)) &&
                  (EqualsNoCase(time.substr(time.size() - 2), "AM") ||
                   EqualsNoCase(time.substr(time.size() - 2), "PM"));
    if (!dateOk || !timeOk)
        return Unknown();
    bool isDirectory = EqualsNoCase(tokens[2].text, "<DIR>");
    std::optional<int64_t> size = isDirectory ? std::optional<int64_t>(0) : ParseSize(tokens[2].text);
    if (!size)
        return Unknown();
    size_t start = tokens[2].end;
    // The name column is padded here, so all blanks before it are skipped, unlike in a Unix line.
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        start++;
    if (start >= line.size())
        return Unknown();
    return Entry(line.substr(start), isDirectory, *size);
}

} // namespace

// Splits at the first blank: "type=file;size=12; my file.txt" has the facts "type=file;size=12;"
// and the name "my file.txt", whose own blanks stay. Facts may come in any order and unneeded ones
// are ignored, but without a type the line is unknown.
FtpLineResult ParseMlsdLine(std::string_view line)
{
    size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return Unknown();
    std::string_view facts = line.substr(0, space);
    std::string_view name = line.substr(space + 1);
    std::optional<std::string_view> type;
    int64_t size = 0;
    while (!facts.empty())
    {
        size_t semicolon = facts.find(';');
        // Without a semicolon the length is npos and substr takes all that is left, so the last
        // fact needs no semicolon after it.
        std::string_view fact = facts.substr(0, semicolon);
        facts = semicolon == std::string_view::npos ? std::string_view() : facts.substr(semicolon + 1);
        size_t equals = fact.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = fact.substr(0, equals);
        std::string_view value = fact.substr(equals + 1);
        if (EqualsNoCase(key, "type"))
            type = value;
        else if (EqualsNoCase(key, "size"))
        {
            // A size that cannot be read makes the whole line unknown, while a missing size leaves
            // 0.
            std::optional<int64_t> parsed = ParseSize(value);
            if (!parsed)
                return Unknown();
            size = *parsed;
        }
    }
    if (!type)
        return Unknown();
    // These are the listed folder itself and its parent, not entries in it.
    if (EqualsNoCase(*type, "cdir") || EqualsNoCase(*type, "pdir"))
        return {};
    // Links ("OS.unix=slink:target" and the like) and other kinds count as files.
    return Entry(name, EqualsNoCase(*type, "dir"), size);
}

FtpLineResult ParseListLine(std::string_view line)
{
    if (line.empty())
        return {};
    // Digits are required after the word, so only a summary such as "total 48" is dropped.
    if (StartsWithNoCase(line, "total ") && AllDigits(line.substr(6)))
        return {};
    // Ten characters are the type letter and the nine permission letters.
    if (std::strchr("-dlbcps", line[0]) != nullptr && line.size() >= 10)
    {
        FtpLineResult unix = ParseUnixLine(line);
        if (!unix.unknown)
            return unix;
    }
    if (line[0] >= '0' && line[0] <= '9')
        return ParseDosLine(line);
    return Unknown();
}

// Keeps the server's order and any duplicates. Lines may end in LF or CR LF, and a last line
// without an ending is read too.
std::vector<FtpEntry> ParseListing(std::string_view text, bool mlsd)
{
    std::vector<FtpEntry> entries;
    while (!text.empty())
    {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        FtpLineResult result = mlsd ? ParseMlsdLine(line) : ParseListLine(line);
        if (result.entry)
            entries.push_back(std::move(*result.entry));
        else if (result.unknown)
            systemLog("FTP listing - skipped a line of an unknown form: " + DisplayName(line.substr(0, 200)));
    }
    return entries;
}

bool IsSafeFtpName(std::string_view name)
{
    // The length is given because a plain literal would end at its zero byte. A line break in a
    // name would end the FTP command carrying it and start another. An empty name passes here;
    // UsableName refuses it separately.
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsIpv6Address(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 45)
        return false;
    // inet_pton needs a terminated string, which a view does not promise.
    std::string text(host);
    in6_addr address;
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool IsValidHostName(std::string_view host)
{
    if (host.empty())
        return false;
    // A colon cannot occur in a host name, so such text must be an IPv6 address; "example.com:21"
    // is therefore refused.
    if (host.find(':') != std::string_view::npos || host.front() == '[')
        return IsIpv6Address(host);
    if (host.back() == '.')
        host.remove_suffix(1);
    if (host.empty() || host.size() > 253)
        return false;
    size_t label = 0;
    // Runs one step past the end so that the last label is checked like the others. label counts
    // the characters since the last dot: in "ab.c" at i = 2 it is 2, so host[0] and host[1] are
    // the label's ends. Testing label == 0 first keeps those indices valid and refuses "a..b".
    for (size_t i = 0; i <= host.size(); i++)
    {
        if (i == host.size() || host[i] == '.')
        {
            if (label == 0 || label > 63 || host[i - 1] == '-' || host[i - label] == '-')
                return false;
            label = 0;
            continue;
        }
        char c = host[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
        label++;
    }
    return true;
}

// Joins a relative path to base and collapses repeated slashes: "a//b/" under "/pub" becomes
// "/pub/a/b". An empty path gives base itself, and "." or ".." parts stay as they are.
std::string NormalisedFtpPath(std::string_view path, std::string_view base)
{
    std::string joined(path);
    if (joined.empty() || joined[0] != '/')
        joined = std::string(base) + "/" + joined;
    std::string result;
    for (char c : joined)
        if (c != '/' || result.empty() || result.back() != '/')
            result += c;
    if (result.empty() || result[0] != '/')
        result.insert(result.begin(), '/');
    // The size test keeps the root "/" from becoming empty.
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string FtpUrl(std::string_view host, int port, std::string_view path, bool folder)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "ftp://";
    if (host.find(':') != std::string_view::npos && host.front() != '[')
        url += "[" + std::string(host) + "]";
    else
        url += host;
    // This slash is separate from the path's own: "/pub/a b" on port 21 ends in ":21//pub/a%20b".
    url += ":" + std::to_string(port) + "/";
    for (unsigned char c : path)
    {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            url += static_cast<char>(c);
        else
        {
            url += '%';
            // The high half of the byte, then the low half: a blank, 0x20, gives %20. Each byte of
            // a multi-byte character is escaped by itself.
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    if (folder && !path.empty() && url.back() != '/')
        url += '/';
    return url;
}

// Returns valid UTF-8 unchanged and otherwise reads every byte as Latin-1, so the result is valid
// UTF-8 either way. It may differ from the server's bytes, so it must not be sent back as a name.
std::string DisplayName(std::string_view bytes)
{
    // Valid UTF-8: no stray continuation bytes, no over-long forms, no surrogates, nothing past U+10FFFF.
    bool valid = true;
    for (size_t i = 0; i < bytes.size() && valid;)
    {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The leading bits give the sequence's length; 0 marks a byte that cannot start one.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
        {
            valid = false;
            break;
        }
        // The mask keeps the first byte's payload, 0x1F for two bytes. C3 A9 gives 3, then 3 << 6
        // | 0x29 = 0xE9.
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; k++)
        {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code that needs that many bytes. C0 AF decodes to 0x2F,
        // below 0x80, and is refused as over-long.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            valid = false;
        i += length;
    }
    if (valid)
        return std::string(bytes);
    std::string text;
    for (unsigned char c : bytes)
    {
        if (c < 0x80)
            text += static_cast<char>(c);
        else
        {
            // A Latin-1 byte is its own code point, so two bytes are enough: 0xE9 becomes C3 A9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

} // namespace tb
