/*
 * Builds local cache names for remote files from a hashed identity, a size or revision, and a
 * checked extension. The identity functions percent-encode the separate parts so that a separator
 * inside one cannot pass for a boundary; the name functions hash that identity and append the
 * rest. No state is kept, so equal arguments give equal names.
 */
#include "app/browsers/CacheNames.h"

#include <QString>

#include "platform/services/codecs.h"

namespace
{
// Plain range tests keep the result independent of the locale and refuse every non-ASCII byte. An
// empty text is refused too, and maxLength itself is still allowed.
bool IsLowerWord(std::string_view s, size_t maxLength, bool upperToo)
{
    if (s.empty() || s.size() > maxLength)
        return false;
    for (char c : s)
    {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (upperToo && c >= 'A' && c <= 'Z');
        if (!ok)
            return false;
    }
    return true;
}

// Every byte outside the unreserved set (and "/" when kept) as %XX; with keepNone every byte.
std::string PercentEncode(std::string_view text, bool keepSlash, bool keepNone = false)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would index outside kHex. Byte 0xC3 splits into
    // 12 and 3 and gives "%C3".
    for (unsigned char c : text)
    {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
        if (keep && !keepNone)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string WithExtension(std::string name, const std::string& extension)
{
    if (!extension.empty())
        name += "." + extension;
    return name;
}
} // namespace

std::string sha1Hash(std::string_view text) { return tb::sha1Hex(text); }

std::string cacheExtension(std::string_view name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // "archive.TAR.GZ" gives "gz". For "name." the rest is empty, which the word check turns into
    // no extension.
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return IsLowerWord(extension, 16, false) ? extension : std::string();
}

// Port 21 with path "1/a" ends in ":21%31/a", while port 211 with path "/a" ends in ":211/a", so
// the two stay distinct.
std::string ftpFileIdentity(std::string_view user, std::string_view host, int port, std::string_view fullPath)
{
    // The port's digits end where the path begins: a path that does not begin with "/" has its first byte
    // encoded, so that a leading digit is never read as part of the port.
    std::string path = !fullPath.empty() && fullPath[0] != '/'
                           ? PercentEncode(fullPath.substr(0, 1), false, true) + PercentEncode(fullPath.substr(1), true)
                           : PercentEncode(fullPath, true);
    return "ftp://" + PercentEncode(user, false) + "@" + PercentEncode(host, false) + ":" + std::to_string(port) +
           path;
}

std::string ftpCacheName(std::string_view folder, std::string_view user, std::string_view host, int port,
                         std::string_view fullPath, uint64_t size, std::string_view remoteName)
{
    std::string base(folder);
    // Strips repeated final slashes, "/cache//" to "/cache", but leaves a lone "/" as it is.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return WithExtension(base + "/" + sha1Hash(ftpFileIdentity(user, host, port, fullPath)) + "_" +
                             std::to_string(size),
                         cacheExtension(remoteName));
}

std::string dropboxFileIdentity(std::string_view accountId, std::string_view path)
{
    // Lower-casing through QString also covers non-ASCII letters. Paths that differ only in case
    // share one identity.
    QString lower = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toLower();
    return "dropbox://" + PercentEncode(accountId, false) + PercentEncode(lower.toStdString(), true);
}

bool isDropboxRevision(std::string_view revision) { return IsLowerWord(revision, 64, true); }

std::string dropboxCacheName(std::string_view temporaryDirectory, std::string_view accountId, std::string_view path,
                             std::string_view revision)
{
    // A revision such as "../x" fails the check and becomes 40 hexadecimal digits, so its slash
    // never reaches the file name.
    std::string rev = isDropboxRevision(revision) ? std::string(revision) : sha1Hash(revision);
    // No slash is added here, unlike in ftpCacheName; a directory without its final "/" would run
    // into the hash.
    return WithExtension(std::string(temporaryDirectory) + sha1Hash(dropboxFileIdentity(accountId, path)) + "_" + rev,
                         cacheExtension(path));
}
