// Listing parsers (MLSD facts, Unix and DOS LIST lines), names, host names and URLs, offline.
#include <gtest/gtest.h>

#include "platform/net/ftp_listing.h"
#include "platform/net/worker_pool.h"
#include "tests/support/wait.h"

#include <atomic>

using tb::FtpLineResult;

namespace
{
// One line of a listing and the result its parser must give. With a null name the size and kind
// are not compared, so those values in such rows carry no meaning. The unknown flag separates a
// line that could not be read from one that was read and left out on purpose, such as the folder's
// own entry.
struct LineCase
{
    const char* line;
    const char* name; // nullptr: no entry
    bool isDirectory;
    int64_t size;
    bool unknown;
};

void Check(const LineCase& c, const FtpLineResult& result)
{
    SCOPED_TRACE(c.line);
    EXPECT_EQ(result.unknown, c.unknown);
    // This has to be an ASSERT, since the lines below dereference the optional. It returns from
    // Check alone, so the caller's loop still goes on to its next row.
    ASSERT_EQ(result.entry.has_value(), c.name != nullptr);
    if (!c.name)
        return;
    EXPECT_EQ(result.entry->name, c.name);
    EXPECT_EQ(result.entry->isDirectory, c.isDirectory);
    EXPECT_EQ(result.entry->size, c.size);
}
} // namespace

TEST(FtpListing, MlsdFacts)
{
    // The first space ends the facts and the rest is the name, so later semicolons stay in it, and
    // of two spaces the second belongs to the name. Fact names and the type's value match in
    // either case. Entries for the folder itself or its parent, and names with a slash, are
    // dropped without being unknown. A size that is no number or exceeds int64_t (the row has
    // twenty digits) makes the whole line unknown.
    const LineCase cases[] = {
        {"type=file;size=123;modify=20200101000000; a.txt", "a.txt", false, 123, false},
        {"Type=DIR;Modify=20200101000000; sub folder", "sub folder", true, 0, false},
        {"TYPE=File;SIZE=5368709120; big.bin", "big.bin", false, 5368709120LL, false},
        {"type=file;size=1; name; with; semicolons", "name; with; semicolons", false, 1, false},
        {"type=file;size=2;  leading space", " leading space", false, 2, false},
        {"type=OS.unix=slink:/etc/passwd;size=11; link", "link", false, 11, false},
        {"type=cdir; .", nullptr, false, 0, false},
        {"type=pdir; ..", nullptr, false, 0, false},
        {"type=dir; ..", nullptr, false, 0, false},
        {"type=file;size=3; a/b", nullptr, false, 0, false},
        {"type=file;size=x; bad size", nullptr, false, 0, true},
        {"type=file;size=99999999999999999999; overflow", nullptr, false, 0, true},
        {"size=3; no type", nullptr, false, 0, true},
        {"no-space-at-all", nullptr, false, 0, true},
    };
    for (const LineCase& c : cases)
        Check(c, tb::ParseMlsdLine(c.line));
}

TEST(FtpListing, UnixAndDosLines)
{
    // The name begins after the first complete date, so inner runs of spaces and a second date
    // such as "Jan 1 2020" stay in it. The size is the number just before the month, which lets
    // the row without a group column parse too. Folders report 0 whatever the column says (4096
    // here), and a link is listed as a file under its own name, without the target.
    const LineCase cases[] = {
        {"-rw-r--r--   1 owner    group        1234 Dec 16 16:43 a.txt", "a.txt", false, 1234, false},
        {"drwxr-xr-x   2 owner    group        4096 Jan  1  2020 sub", "sub", true, 0, false},
        {"-rw-r--r--   1 owner    group  5368709120 Mar  3  2021 big.bin", "big.bin", false, 5368709120LL, false},
        {"-rw-r--r--   1 owner    group           7 Jan  1 12:00 name  with   spaces", "name  with   spaces", false,
         7, false},
        {"-rw-r--r--   1 owner    group           7 Jan  1 12:00 Jan 1 2020 tricky", "Jan 1 2020 tricky", false, 7,
         false},
        {"-rw-r--r--   1 owner  7 Feb 29  2020 no-group", "no-group", false, 7, false},
        {"lrwxrwxrwx   1 owner    group          11 May  5 10:10 link -> /etc/target", "link", false, 11, false},
        {"-rw-r--r-- 1 1000 1000 12 Sep 9 09:09 caf\xC3\xA9 #%.txt", "caf\xC3\xA9 #%.txt", false, 12, false},
        {"drwxr-xr-x   2 owner    group        4096 Jan  1  2020 .", nullptr, false, 0, false},
        {"drwxr-xr-x   2 owner    group        4096 Jan  1  2020 ..", nullptr, false, 0, false},
        {"total 48", nullptr, false, 0, false},
        {"12-31-20  10:30AM       <DIR>          Program Files", "Program Files", true, 0, false},
        {"01-02-2021  09:05PM              1234 report 2021.doc", "report 2021.doc", false, 1234, false},
        {"01-02-21  09:05pm        5368709120 big.bin", "big.bin", false, 5368709120LL, false},
        {"01-02-21  09:05XM              1234 bad.time", nullptr, false, 0, true},
        {"-rw-r--r-- 1 owner group 12 Foo 9 09:09 no-month", nullptr, false, 0, true},
        {"-rw-r--r-- 1 owner group 12 Sep 9 09:09", nullptr, false, 0, true},
        {"garbage line", nullptr, false, 0, true},
    };
    for (const LineCase& c : cases)
        Check(c, tb::ParseListLine(c.line));
}

TEST(FtpListing, WholeRepliesSkipUnknownLines)
{
    // Of these five lines only two give entries: the cdir line is left out, "broken" is unknown
    // and one line is blank. The order of the reply is kept, so index 0 is "a" and index 1 is "b".
    std::vector<tb::FtpEntry> mlsd =
        tb::ParseListing("type=cdir; .\r\ntype=file;size=1; a\r\nbroken\r\n\r\ntype=dir; b\r\n", true);
    ASSERT_EQ(mlsd.size(), 2u);
    EXPECT_EQ(mlsd[0].name, "a");
    EXPECT_TRUE(mlsd[1].isDirectory);
    // Bare line feeds, a last line without any, and Unix and DOS lines mixed in one reply must all
    // work, so the format is settled for each line and not once per reply.
    std::vector<tb::FtpEntry> list = tb::ParseListing(
        "total 8\n-rw-r--r-- 1 o g 3 Jan 1 2020 x\n?\n12-31-20  10:30AM       <DIR>          y", false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].size, 3);
    EXPECT_EQ(list[1].name, "y");
    EXPECT_TRUE(tb::ParseListing("", true).empty());
}

TEST(FtpListing, HostNamesAndUrls)
{
    for (const char* good : {"ftp.example.org", "localhost", "127.0.0.1", "my_host-2.lan.", "::1", "[::1]",
                             "fe80::1:2"})
        EXPECT_TRUE(tb::IsValidHostName(good)) << good;
    // These fail on an empty label, a hyphen at either end of a label, a second "::", an unclosed
    // bracket, or a character that belongs to a URL or a command line and not to a host.
    for (const char* bad : {"", "bad host", "a..b", "-a.b", "a-.b", "ftp://x", "h/p", "1::2::3", "[::1", "x@y",
                            "a\r\nb"})
        EXPECT_FALSE(tb::IsValidHostName(bad)) << bad;

    struct UrlCase
    {
        const char* host;
        const char* path;
        bool folder;
        const char* url;
    } cases[] = {
        {"h", "", true, "ftp://h:21/"},
        {"h", "/", true, "ftp://h:21//"},
        {"h", "/pub", true, "ftp://h:21//pub/"},
        {"h", "/pub/a b#?%.txt", false, "ftp://h:21//pub/a%20b%23%3F%25.txt"},
        {"h", "/caf\xC3\xA9", true, "ftp://h:21//caf%C3%A9/"},
        {"::1", "/x", false, "ftp://[::1]:21//x"},
        {"[::1]", "/x", false, "ftp://[::1]:21//x"},
    };
    for (const UrlCase& c : cases)
        EXPECT_EQ(tb::FtpUrl(c.host, 21, c.path, c.folder), c.url) << c.path;
}

TEST(FtpListing, OneNormalFormForRemotePaths)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* normal;
    };
    // The base counts only for an empty or relative path: "here/" from "/start/" gives
    // "/start/here", while "/" stays the root even from "/start". Runs of slashes shrink to one
    // and a trailing slash goes, except for the root itself.
    const Case cases[] = {
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"", "/", "/"},
        {"", "/start", "/start"},
        {"/", "/start", "/"},
        {"//pub", "/", "/pub"},  // the browser's subfolder of the root
        {"//pub/", "/", "/pub"}, // the loader's folder of a file there
        {"/pub/", "/", "/pub"},
        {"/a//b///c/", "/", "/a/b/c"},
        {"pub", "/", "/pub"},
        {"here/", "/start/", "/start/here"},
        {"//dir with space/", "/", "/dir with space"},
        {"/100% sure", "/", "/100% sure"}, // nothing is decoded
        {"/p%20q/", "/", "/p%20q"},
        {"/caf\xC3\xA9//", "/", "/caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tb::NormalisedFtpPath(c.path, c.base), c.normal) << c.path << " from " << c.base;
}

TEST(FtpListing, NamesForDisplayAndForCommands)
{
    EXPECT_EQ(tb::DisplayName("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(tb::DisplayName("caf\xE9"), "caf\xC3\xA9") << "Latin-1";
    // Once the bytes fail as UTF-8, each one is read as a Latin-1 character: C0 becomes C3 80 and
    // AF becomes C2 AF.
    EXPECT_EQ(tb::DisplayName("\xC0\xAF"), "\xC3\x80\xC2\xAF") << "an over-long form is not UTF-8";
    EXPECT_EQ(tb::DisplayName("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80") << "a surrogate is not UTF-8";
    EXPECT_TRUE(tb::IsSafeFtpName("a b#%\xC3\xA9"));
    EXPECT_FALSE(tb::IsSafeFtpName("a\rb"));
    EXPECT_FALSE(tb::IsSafeFtpName("a\nb"));
    // The explicit length keeps the NUL and the "b"; built from the bare literal, the string would
    // end after "a" and the check would test nothing.
    EXPECT_FALSE(tb::IsSafeFtpName(std::string("a\0b", 3)));
}

TEST(WorkerPool, RunsEveryJobOnBoundedThreadsAndJoins)
{
    tb::WorkerPool pool(3);
    std::atomic<int> done{0};
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    // Set when a job has waited in vain for three at once, so that the jobs after it skip the wait
    // and a failing run does not add up twelve timeouts.
    std::atomic<bool> gaveUp{false};
    for (int i = 0; i < 12; i++)
        pool.Post([&] {
            int now = ++running;
            // Raises the maximum without a lock. A failed exchange reloads the current value into
            // seen, so the loop ends as soon as another job has stored a number at least as high
            // as now.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
            {
            }
            // The jobs hold their threads until three run at once (a pool with fewer threads never gets there).
            if (!gaveUp && !WaitUntil([&] { return most >= 3; }))
                gaveUp = true;
            --running;
            ++done;
        });
    EXPECT_LE(pool.ThreadCount(), 3u);
    // The jobs hold references to the counters, which are declared after the pool and so destroyed
    // before it. Joining here makes sure no job still uses them, and that the totals below are
    // final.
    pool.JoinAll();
    EXPECT_EQ(done, 12);
    EXPECT_EQ(most, 3);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    pool.Post([&] { ++done; });
    pool.JoinAll();
    EXPECT_EQ(done, 13) << "work posted after a join runs on new threads";
}
