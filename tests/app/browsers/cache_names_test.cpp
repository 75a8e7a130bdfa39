// Cache file names: their formats, what tells two files apart, and the extension kept only when it is safe.
#include <gtest/gtest.h>

#include "app/browsers/CacheNames.h"

namespace
{
// Checks how the place of a remote file becomes the name of its local cache file. An identity
// function joins user, server, port and path, or account and path, into one URL-like text; its
// hash, then the size or revision, then a filtered extension make up the name. The tests pin the
// hash and the identity texts to literals first, and then build the expected names from those same
// functions.
const std::string kFtp = "/home/u/.cache/tallowbox/tmp/FTP";
// Ends in "/" where kFtp does not, so the expected Dropbox names append the hash to it directly.
const std::string kTmp = "/home/u/.cache/tallowbox/tmp/";

TEST(CacheNames, Sha1HashIsFortyLowerCaseHexDigitsOfTheUtf8Bytes)
{
    EXPECT_EQ(sha1Hash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hash(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hash("\xC3\xA9"), sha1Hash("é"));
}

TEST(CacheNames, FtpNameHasTheFolderTheHashOfTheServerAndPathTheSizeAndTheExtension)
{
    const std::string identity = ftpFileIdentity("anna", "ftp.example.org", 21, "/pub/Read Me.TXT");
    // The space is escaped, while the slashes and the capitals of the path stay. Only the
    // extension at the end of the cache name is put in lower case.
    EXPECT_EQ(identity, "ftp://anna@ftp.example.org:21/pub/Read%20Me.TXT");
    EXPECT_EQ(ftpCacheName(kFtp, "anna", "ftp.example.org", 21, "/pub/Read Me.TXT", 1234, "Read Me.TXT"),
              kFtp + "/" + sha1Hash(identity) + "_1234.txt");
    // The folder's final "/" is not doubled; sizes beyond 32 bits stay whole.
    EXPECT_EQ(ftpCacheName(kFtp + "/", "anna", "ftp.example.org", 21, "/pub/Read Me.TXT", 5000000000ULL, "Read Me.TXT"),
              kFtp + "/" + sha1Hash(identity) + "_5000000000.txt");
}

TEST(CacheNames, DropboxNameHasTheTemporaryDirectoryTheHashOfAccountAndPathTheRevisionAndTheExtension)
{
    const std::string identity = dropboxFileIdentity("dbid:AA", "/Photos/Ünïcode.JPG");
    // The account's ":" becomes %3A, and the whole path is put in lower case before it is escaped,
    // beyond ASCII too: "Ü" turns into "ü", which is %C3%BC.
    EXPECT_EQ(identity, "dropbox://dbid%3AAA/photos/%C3%BCn%C3%AFcode.jpg");
    EXPECT_EQ(dropboxCacheName(kTmp, "dbid:AA", "/Photos/Ünïcode.JPG", "a1c10ce0dd78"),
              kTmp + sha1Hash(identity) + "_a1c10ce0dd78.jpg");
    // The path's case does not make another file: Dropbox paths ignore case.
    EXPECT_EQ(dropboxCacheName(kTmp, "dbid:AA", "/photos/ÜNÏCODE.jpg", "a1c10ce0dd78"),
              dropboxCacheName(kTmp, "dbid:AA", "/Photos/Ünïcode.JPG", "a1c10ce0dd78"));
}

TEST(CacheNames, EveryDifferenceOfServerUserPortPathSizeOrRevisionGivesAnotherName)
{
    // The reference name; the cases below change one part at a time, or move text across the
    // border between two parts.
    const std::string base = ftpCacheName(kFtp, "anna", "a.example", 21, "/readme.txt", 10, "readme.txt");
    const std::vector<std::pair<const char*, std::string>> others = {
        {"size", ftpCacheName(kFtp, "anna", "a.example", 21, "/readme.txt", 11, "readme.txt")},
        {"server", ftpCacheName(kFtp, "anna", "b.example", 21, "/readme.txt", 10, "readme.txt")},
        {"user", ftpCacheName(kFtp, "bob", "a.example", 21, "/readme.txt", 10, "readme.txt")},
        {"port", ftpCacheName(kFtp, "anna", "a.example", 2121, "/readme.txt", 10, "readme.txt")},
        {"path", ftpCacheName(kFtp, "anna", "a.example", 21, "/pub/readme.txt", 10, "readme.txt")},
        // Separators inside the parts cannot shift one part into another.
        {"user with @", ftpCacheName(kFtp, "anna@a.example", "", 21, "/readme.txt", 10, "readme.txt")},
        {"port digits into the path", ftpCacheName(kFtp, "anna", "a.example", 2, "1/readme.txt", 10, "readme.txt")},
    };
    for (const auto& [what, name] : others)
        EXPECT_NE(name, base) << what;
    // Simply joined, port 2 with path "1/x" and port 21 with path "/x" would both read ":21/x".
    // Comparing the identities shows the difference before any hashing.
    EXPECT_NE(ftpFileIdentity("anna", "a.example", 2, "1/x"), ftpFileIdentity("anna", "a.example", 21, "/x"));

    const std::string dropbox = dropboxCacheName(kTmp, "acct", "/a/notes.txt", "0123abcd");
    EXPECT_NE(dropboxCacheName(kTmp, "acct", "/b/notes.txt", "0123abcd"), dropbox) << "same revision, two paths";
    EXPECT_NE(dropboxCacheName(kTmp, "acct", "/a/notes.txt", "0124abcd"), dropbox) << "new revision";
    EXPECT_NE(dropboxCacheName(kTmp, "other", "/a/notes.txt", "0123abcd"), dropbox) << "another account";
}

TEST(CacheNames, TheExtensionIsKeptOnlyWhenItIsAShortLowerCaseWord)
{
    // Only the text after the last "." counts, so "a.Tar.GZ" gives "gz". Of the two long
    // extensions the one kept has 14 characters and the one refused has 17; the table does not fix
    // the limit more closely.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.Tar.GZ", "gz"},
        {"GAME.SMC", "smc"},
        {"archive.bz2", "bz2"},
        {"noextension", ""},
        {"trailing.", ""},
        {"a.x/../../y", ""},
        {"caf\xC3\xA9.\xC3\xA9", ""},
        {"a.toolongextension1", ""},
        {"a.sixteenletters", "sixteenletters"},
        {"a.b c", ""},
        {"a.x\\y", ""},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(cacheExtension(name), extension) << name;

    // A name without a safe extension has no "." after the size, and nothing of the server's text.
    const std::string name = ftpCacheName(kFtp, "u", "h", 21, "/evil", 3, "evil.x/../../y");
    EXPECT_EQ(name, kFtp + "/" + sha1Hash(ftpFileIdentity("u", "h", 21, "/evil")) + "_3");
    // The search starts behind the folder, because the folder's own ".cache" holds a ".".
    EXPECT_EQ(ftpCacheName(kFtp, "u", "h", 21, "/e", 3, "e.\xC3\xA9").find('.', kFtp.size()), std::string::npos);
}

TEST(CacheNames, ARevisionThatIsNotAPlainWordIsHashed)
{
    // Used as it is, this revision would put slashes into the file name. Its hash has a fixed
    // length and only hex digits, while the extension still comes from the path.
    const std::string name = dropboxCacheName(kTmp, "acct", "/a.txt", "../../etc");
    EXPECT_EQ(name, kTmp + sha1Hash(dropboxFileIdentity("acct", "/a.txt")) + "_" + sha1Hash("../../etc") + ".txt");
    EXPECT_EQ(name.find("..", kTmp.size()), std::string::npos);
}
} // namespace
