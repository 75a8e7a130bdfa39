// The names of the cache files of remote files in the private temporary directory. A name hashes an
// unambiguous identity of the file (its server or account and its path) and carries what changes when the
// file changes (an FTP file's size, a Dropbox file's revision), so a changed file is loaded again under a new
// name. Server text never reaches a local path as it stands: the extension is kept only when it is a short
// lower-case ASCII word, and everything else is hashed or checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The SHA-1 digest of the text's UTF-8 bytes as 40 lower-case hexadecimal digits.
std::string sha1Hash(std::string_view text);

// The lower-cased text after the last "." of name when it is 1 to 16 of [a-z0-9]; else "" (no extension).
std::string cacheExtension(std::string_view name);

// The FTP file's identity: "ftp://" + user + "@" + host + ":" + port + path, user, host and path
// percent-encoded (UTF-8, every byte outside A-Z a-z 0-9 - . _ ~ and, in the path, "/").
std::string ftpFileIdentity(std::string_view user, std::string_view host, int port, std::string_view fullPath);

// "<folder>/<sha1Hash(identity)>_<size>.<extension>" (without ".<extension>" when there is none); folder is
// the FTP cache folder, with or without its final "/".
std::string ftpCacheName(std::string_view folder, std::string_view user, std::string_view host, int port,
                         std::string_view fullPath, uint64_t size, std::string_view remoteName);

// The Dropbox file's identity: "dropbox://" + account id + the lower-cased path, both percent-encoded.
std::string dropboxFileIdentity(std::string_view accountId, std::string_view path);

// Whether the text is a revision as the service writes it: 1 to 64 of [A-Za-z0-9].
bool isDropboxRevision(std::string_view revision);

// "<temporary directory><sha1Hash(identity)>_<revision>.<extension>", the directory ending in "/". A
// revision that is not isDropboxRevision is replaced by its hash.
std::string dropboxCacheName(std::string_view temporaryDirectory, std::string_view accountId, std::string_view path,
                             std::string_view revision);
