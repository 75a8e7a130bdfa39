/*
 * Runs the archive layer on real archives and checks the extracted tree, the result fields and the
 * captured log. A Python script makes the fixtures once per suite in a shared home, and every
 * ArchiveTest case then copies them into the cache folder of its own private home, so a test may
 * change its files freely. The MemberPathTest cases need no files, since they check the naming
 * rules on plain strings. The last test feeds the same script a JSON table of hostile members and
 * compares snapshots of the home taken before and after each extraction.
 */
#include "platform/archive/archive.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/services/temporary_directory.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace tb::archive;

namespace
{

// Single quotes keep spaces and dollar signs literal to the shell, so s must not hold a single
// quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A private home with the fixtures (made once per run) copied into its cache folder.
class ArchiveTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        fixtures = new TempHome;
        // The status is zero only when the script ran to its end, so a missing interpreter or a
        // failed generator stops here instead of showing up later as missing files.
        ASSERT_EQ(std::system(("python3 " + Quote(TB_MAKE_ARCHIVES) + " " + Quote(fixtures->Path())).c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override
    {
        // GoogleTest builds the fixture object, and with it home, before SetUp, so this folder
        // lies in the private home of the test, at cache/tmp. The path ends in a slash, which the
        // plain string joins below and in In() rely on.
        cache = *tb::temporaryDirectory();
        for (auto& e : fs::directory_iterator(fixtures->Path()))
            if (e.is_regular_file())
                fs::copy_file(e.path(), cache + e.path().filename().string());
    }
    static ExtractOptions Options(Layout layout, bool stopAtFirstFailure = false, bool emptyFolderFirst = false)
    {
        // Fields not set here, such as the limits and the stop flag, keep their defaults.
        ExtractOptions o;
        o.layout = layout;
        o.stopAtFirstFailure = stopAtFirstFailure;
        o.emptyFolderFirst = emptyFolderFirst;
        return o;
    }
    // Extracts with the system log captured into `log`.
    static ExtractResult Logged(std::string& log, const std::string& archive, Format format, const std::string& folder,
                                const ExtractOptions& options)
    {
        // The capture lasts for this call only, and the assignment below replaces the old text, so
        // a log variable used twice holds just the latest extraction.
        CaptureOutput capture;
        ExtractResult r = extract(archive, format, folder, options);
        log = capture.Err();
        return r;
    }

    static TempHome* fixtures;
    std::string In(const std::string& name) const { return cache + name; }
    static bool Exists(const fs::path& p)
    {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link still counts as existing. A
        // path that can't be examined counts as absent, because the error goes to ec instead of
        // being thrown.
        return fs::exists(fs::symlink_status(p, ec));
    }

    TempHome home;
    std::string cache;
};
TempHome* ArchiveTest::fixtures = nullptr;

// Leading slashes, empty components and "." are dropped, so "./a//b/./c" becomes "a/b/c". One ".."
// component refuses the whole name, even "a/..", which would only lead back to the root.
// Components are compared whole, so "..." and "a..b" are ordinary names, and a name with nothing
// left is Empty rather than Refused.
TEST(MemberPathTest, OneRuleForEveryName)
{
    using K = MemberPath::Kind;
    struct Row
    {
        const char* name;
        K kind;
        const char* relative;
    } rows[] = {
        {"a/b.txt", K::Inside, "a/b.txt"},    {"/abs/x", K::Inside, "abs/x"},      {"//abs2/x", K::Inside, "abs2/x"},
        {"./a//b/./c", K::Inside, "a/b/c"},   {"dir/", K::Inside, "dir"},          {"..", K::Refused, ""},
        {"../victim/x", K::Refused, ""},      {"a/../../victim/x", K::Refused, ""}, {"a/..", K::Refused, ""},
        {"", K::Empty, ""},                   {"/", K::Empty, ""},                 {"./.", K::Empty, ""},
        {"...", K::Inside, "..."},            {"a..b", K::Inside, "a..b"},
    };
    for (const Row& row : rows)
    {
        MemberPath p = memberPath(row.name);
        EXPECT_EQ(p.kind, row.kind) << row.name;
        EXPECT_EQ(p.relative, row.relative) << row.name;
    }
}

// The target is followed from the folder that holds the link. For "a/link" the target "../b" goes
// from a to the root and then to b, which is inside, while "b/../../.." goes a/b, a, root and then
// above it. Absolute and empty targets are refused, and "." at the top names the root itself,
// which is allowed.
TEST(MemberPathTest, SymlinksResolvedFromTheirFolder)
{
    struct Row
    {
        const char* link;
        const char* target;
        bool inside;
    } rows[] = {
        {"a/link", "b", true},           {"a/link", "../b", true},       {"a/b/link", "../../c", true},
        {"link", "../victim", false},    {"a/link", "../../victim", false}, {"link", "/etc", false},
        {"a/link", "b/../../..", false}, {"link", "", false},            {"link", ".", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(symlinkStaysInside(row.link, row.target), row.inside) << row.link << " -> " << row.target;
}

TEST_F(ArchiveTest, ExtractsEachFormatIntoItsFolder)
{
    // The written count covers files and not folders: data.tar lists three members, one of them a
    // folder, and gives 2. It is checked apart from the contents because photos.zip writes twice
    // while only one path is listed for it.
    struct Row
    {
        const char* archive;
        Format format;
        Layout layout;
        std::vector<std::pair<std::string, std::string>> files; // relative path, contents
        int written;
    } rows[] = {
        {"photos.zip", Format::Zip, Layout::Flat, {{"a.jpg", "photo 2013"}}, 2},
        {"NOTES.ZIP", Format::Zip, Layout::Flat, {{"todo.txt", "todo"}}, 1},
        {"data.tar", Format::Tar, Layout::WithPaths, {{"data/one.txt", "one"}, {"two.txt", "two"}}, 2},
        {"backup.tar.gz", Format::TarGzip, Layout::WithPaths, {{"data/one.txt", "one"}, {"two.txt", "two"}}, 2},
        {"x.tar.bz2", Format::TarBzip2, Layout::WithPaths, {{"data/one.txt", "one"}, {"two.txt", "two"}}, 2},
        {"book.rar", Format::Rar, Layout::WithPaths, {{"book/page1.txt", "page one"}, {"book/page2.txt", "page two"}}, 2},
    };
    for (const Row& row : rows)
    {
        const std::string folder = In(std::string("out-") + row.archive);
        ExtractResult r = extract(In(row.archive), row.format, folder, Options(row.layout));
        EXPECT_TRUE(r.opened) << row.archive;
        EXPECT_TRUE(r.completed) << row.archive << ": " << r.error;
        EXPECT_EQ(r.error, "") << row.archive;
        EXPECT_EQ(r.filesWritten, row.written) << row.archive;
        for (const auto& [path, contents] : row.files)
            EXPECT_EQ(ReadWholeFile(folder + "/" + path), contents) << row.archive << " " << path;
        if (row.layout == Layout::Flat)
        {
            EXPECT_FALSE(Exists(folder + "/2012")) << "paths are discarded";
        }
    }
}

TEST_F(ArchiveTest, ExtractedFilesAndFoldersArePrivateWhateverTheUmask)
{
    // The mask can only be read by setting it, so this call fetches the old value for the restore
    // at the end.
    const mode_t saved = umask(0);
    for (mode_t mask : {022, 000})
    {
        SCOPED_TRACE(mask);
        umask(mask);
        // to_string prints decimal, so mask 022 gives the folder private-18 and mask 000 gives
        // private-0, and the two passes don't share a folder.
        const std::string folder = In("private-" + std::to_string(mask));
        ExtractResult r = extract(In("data.tar"), Format::Tar, folder, Options(Layout::WithPaths));
        ASSERT_TRUE(r.completed) << r.error;
        for (const auto& [path, mode] :
             {std::pair{"/data/one.txt", 0600u}, {"/two.txt", 0600u}, {"/data", 0700u}})
        {
            struct stat st{};
            ASSERT_EQ(stat((folder + path).c_str(), &st), 0) << path;
            // 07777 drops the file type and keeps the permission, set-id and sticky bits. With
            // mask 000 nothing is filtered by the system, so 0600 must come from the extraction
            // itself.
            EXPECT_EQ(st.st_mode & 07777, mode) << path;
        }
    }
    // The mask belongs to the whole process, so later tests would inherit 000 without this.
    umask(saved);
}

TEST_F(ArchiveTest, DamagedArchives)
{
    // Not a zip: not opened.
    ExtractResult notZip = extract(In("notzip.zip"), Format::Zip, In("notzip"), Options(Layout::Flat));
    // opened tells whether the archive could be read at all, completed whether the extraction
    // reached its end. The cases below tell the two apart.
    EXPECT_FALSE(notZip.opened);
    EXPECT_NE(notZip.error, "");

    // A truncated gzip-compressed tar keeps the members before the damage.
    std::string log;
    ExtractResult cut = Logged(log, In("truncated.tgz"), Format::TarGzip, In("truncated"), {});
    EXPECT_TRUE(cut.opened);
    EXPECT_FALSE(cut.completed);
    EXPECT_EQ(ReadWholeFile(In("truncated/first.txt")), std::string(1000, '1'));
    EXPECT_EQ(ReadWholeFile(In("truncated/second.txt")), std::string(1000, '2'));
    EXPECT_NE(log.find("Archive read stopped"), std::string::npos);

    // A gzip file holding no tar, and a plain tar read as gzip.
    EXPECT_FALSE(extract(In("plain.gz"), Format::TarGzip, In("plain")).completed);
    // A plain tar is refused at opening instead of being quietly accepted as a tar, so the caller
    // must name the right format.
    ExtractResult uncompressed = extract(In("data.tar"), Format::TarGzip, In("data-as-gz"));
    EXPECT_FALSE(uncompressed.opened);
    EXPECT_EQ(uncompressed.error, "The file is not gzip-compressed");

    // A rar whose second member's data does not match its CRC: the first stays, the rest is not written.
    ExtractResult crc = Logged(log, In("badcrc.rar"), Format::Rar, In("badcrc"), Options(Layout::WithPaths, true));
    EXPECT_TRUE(crc.opened);
    EXPECT_FALSE(crc.completed);
    EXPECT_NE(crc.error, "");
    EXPECT_EQ(ReadWholeFile(In("badcrc/first.txt")), "first");
    EXPECT_FALSE(Exists(In("badcrc/second.txt")));
    EXPECT_FALSE(Exists(In("badcrc/third.txt")));

    EXPECT_FALSE(extract(In("notrar.rar"), Format::Rar, In("notrar")).opened);
}

TEST_F(ArchiveTest, LimitsAndStopFlagEndTheExtraction)
{
    std::string log;
    ExtractOptions two;
    // Two of the members are written, and meeting the third ends the run with the reason in the
    // log.
    two.limits.maxMembers = 2;
    ExtractResult members = Logged(log, In("three.tar"), Format::Tar, In("three"), two);
    EXPECT_FALSE(members.completed);
    EXPECT_EQ(members.filesWritten, 2);
    EXPECT_FALSE(Exists(In("three/c")));
    EXPECT_NE(log.find("more than 2 members"), std::string::npos);

    ExtractOptions small;
    // The first file fits into 4000 bytes and the second goes past them. Nothing of the second may
    // stay on disk, not even a partial file.
    small.limits.maxBytes = 4000;
    ExtractResult bytes = Logged(log, In("big.tar"), Format::Tar, In("big"), small);
    EXPECT_FALSE(bytes.completed);
    EXPECT_EQ(bytes.filesWritten, 1);
    EXPECT_FALSE(Exists(In("big/big2")));
    EXPECT_NE(log.find("more than 4000 bytes"), std::string::npos);

    // The flag is already set when the extraction starts, so no file may be written. The options
    // hold only a pointer, so the flag has to outlive the call.
    std::atomic<bool> stop{true};
    ExtractOptions stopping;
    stopping.stop = &stop;
    ExtractResult stopped = extract(In("data.tar"), Format::Tar, In("stopped"), stopping);
    EXPECT_FALSE(stopped.completed);
    EXPECT_EQ(stopped.filesWritten, 0);
}

TEST_F(ArchiveTest, NonAsciiNamesUnderTheCLocale)
{
    // setlocale returns a pointer that its next call may overwrite, so the name is copied into a
    // string before the locale is changed.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    ensureUtf8Locale();
    ExtractResult r = extract(In("unicode.tar"), Format::Tar, In("unicode"));
    std::setlocale(LC_CTYPE, before.c_str());
    EXPECT_TRUE(r.completed) << r.error;
    // The bytes are the UTF-8 forms of é and ü, spelled out so that the check doesn't depend on
    // the encoding of the source.
    EXPECT_EQ(ReadWholeFile(In("unicode/\xC3\xA9/\xC3\xBC.txt")), "umlaut");
}

TEST_F(ArchiveTest, ResetFolderRemovesOnlyInsideTheCache)
{
    // cache/tmp under the home is the folder that In() points into, so this file lands in the
    // folder being reset.
    home.WriteFile("cache/tmp/inside/old.txt", "old");
    resetFolder(In("inside"));
    EXPECT_TRUE(fs::is_directory(In("inside")));
    EXPECT_FALSE(Exists(In("inside/old.txt")));

    const std::string outside = home.WriteFile("elsewhere/keep.txt", "keep");
    // This folder is in the home but not in the cache, so the call must leave it alone.
    resetFolder(home.Path() + "/elsewhere");
    EXPECT_EQ(ReadWholeFile(outside), "keep");

    // A symlink standing at the folder's path is removed, never followed.
    fs::create_directory_symlink(home.Path() + "/elsewhere", In("linked"));
    resetFolder(In("linked"));
    EXPECT_FALSE(fs::is_symlink(In("linked")));
    EXPECT_TRUE(fs::is_directory(In("linked")));
    EXPECT_EQ(ReadWholeFile(outside), "keep");

    // Opening an archive with emptyFolderFirst empties the folder; a tar extraction adds to it.
    home.WriteFile("cache/tmp/photos/stale.jpg", "stale");
    // The third argument sets emptyFolderFirst. The tar extraction below uses default options, and
    // there the stale file survives.
    extract(In("photos.zip"), Format::Zip, In("photos"), Options(Layout::Flat, false, true));
    EXPECT_FALSE(Exists(In("photos/stale.jpg")));
    home.WriteFile("cache/tmp/data/stale.txt", "stale");
    extract(In("data.tar"), Format::Tar, In("data"));
    EXPECT_TRUE(Exists(In("data/stale.txt")));
    EXPECT_TRUE(Exists(In("data/two.txt")));
}

TEST_F(ArchiveTest, ListAndReadOneMember)
{
    Listing l = list(In("data.tar"), Format::Tar);
    EXPECT_TRUE(l.completed);
    ASSERT_EQ(l.members.size(), 3u);
    // A listing gives names as stored, with the trailing slash of a folder, and not in the cleaned
    // form of memberPath.
    EXPECT_EQ(l.members[0].name, "data/");
    EXPECT_TRUE(l.members[0].isDirectory);
    EXPECT_EQ(l.members[1].name, "data/one.txt");
    EXPECT_TRUE(l.members[1].isRegularFile);
    EXPECT_EQ(l.members[1].size, 3u);
    Limits two;
    two.maxMembers = 2;
    // A listing that meets the member limit still returns the members read so far.
    EXPECT_EQ(list(In("three.tar"), Format::Tar, two).members.size(), 2u);
    EXPECT_FALSE(list(In("notzip.zip"), Format::Zip).completed);

    auto page = readMember(In("book.rar"), Format::Rar, "book/page2.txt", 100);
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->begin(), page->end()), "page two");
    std::string error;
    // "page two" is 8 bytes long, so a limit of 7 is one too few and yields an error rather than a
    // shortened result.
    EXPECT_FALSE(readMember(In("book.rar"), Format::Rar, "book/page2.txt", 7, &error));
    EXPECT_EQ(error, "The member is larger than 7 bytes");
    EXPECT_FALSE(readMember(In("book.rar"), Format::Rar, "missing", 100, &error));
    EXPECT_EQ(error, "No member named missing");
    // The data of this member fails its CRC, so no bytes are handed back.
    EXPECT_FALSE(readMember(In("badcrc.rar"), Format::Rar, "second.txt", 100, &error));
}

// Every file under the folder with its mode and contents, except under `skip`.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip)
{
    // Being sorted by path, two snapshots compare equal whatever order the folders were read in.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const fs::path& p = it->path();
        if (p == skip)
        {
            // Without this the iterator would still descend into the skipped folder. The folder
            // itself is left out too, so creating it is no difference.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        // lstat records a link as a link, so one planted outside the target shows up as a change.
        lstat(p.c_str(), &st);
        std::string value = std::to_string(st.st_mode);
        // The hash needs to be stable only within one run, as both snapshots are taken by the same
        // process.
        if (S_ISREG(st.st_mode))
            value += ":" + std::to_string(std::hash<std::string>{}(ReadWholeFile(p.string())));
        out[p.string()] = value;
    }
    return out;
}

TEST_F(ArchiveTest, MaliciousMembersStayInside)
{
    struct Row
    {
        const char* kind; // tar, zip, rar
        std::string members; // JSON list of [name, what, (link target or mode)]
        std::vector<std::string> logged; // names whose refusal is logged
    };
    // The victim folder stands beside the target, so "../victim/x" taken literally from cache/evil
    // would land in it.
    const std::string victim = cache + "victim";
    // In the pairs with "link" then "link/x", the second member would pass through the first if
    // that link were made. Mode 3565 is octal 06755 in decimal, since JSON has no octal: both
    // set-id bits over 0755. The zip row expects no refusal of "../x", because a flat layout keeps
    // only "x", whereas ".." leaves no usable name.
    const std::vector<Row> rows = {
        {"tar", R"([["../victim/x","file"]])", {"../victim/x"}},
        {"tar", R"([["a/../../victim/x","file"]])", {"a/../../victim/x"}},
        {"tar", R"([["/abs/x","file"],["//abs2/x","file"]])", {}},
        {"tar", R"([["link","symlink",")" + victim + R"("],["link/x","file"]])", {"link"}},
        {"tar", R"([["a/b/link","symlink","../../../victim"],["a/b/link/x","file"]])", {"a/b/link"}},
        {"tar", R"([["hl","hardlink","../victim/file"],["hl","file"]])", {"hl"}},
        {"tar", R"([["dev","chr"],["fifo","fifo"]])", {"dev", "fifo"}},
        {"tar", R"([["setid","file",3565]])", {}},
        {"zip", R"([["../x","file"],["..","file"],["zlink","symlink","../victim"]])", {"..", "zlink"}},
        {"rar", R"([["../victim/x","file"]])", {"../victim/x"}},
        {"rar", R"([["/abs/x","file"],["rlink","symlink","../victim"]])", {"rlink"}},
    };
    // The table holds one entry per row, as in [["tar",[["../victim/x","file"]]],...]. A size
    // above 1 means an entry already follows the bracket, so a comma is due.
    std::string table = "[";
    for (const Row& row : rows)
        table += std::string(table.size() > 1 ? "," : "") + "[\"" + row.kind + "\"," + row.members + "]";
    table += "]";
    const std::string made = home.Path() + "/made";
    ASSERT_EQ(std::system(("python3 " + Quote(TB_MAKE_ARCHIVES) + " --evil " + Quote(made) + " " + Quote(table)).c_str()),
              0);
    for (size_t i = 0; i < rows.size(); i++)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.kind) + " " + row.members);
        // Every row starts from an empty cache. The hostile archives survive this because they
        // were made in the home, outside the cache.
        fs::remove_all(cache);
        ASSERT_EQ(tb::temporaryDirectory(), cache); // made anew, 0700
        fs::create_directories(victim);
        home.WriteFile("cache/tmp/victim/file", "victim");
        const std::string archive = made + "/evil-" + std::to_string(i) + "." + row.kind;
        const std::string target = cache + "evil";
        // Taken after the victim is in place and before the extraction, so any difference later is
        // the work of the extraction.
        const auto before = Snapshot(home.Path(), target);

        std::string err;
        const std::string kind = row.kind;
        if (kind == "zip")
            Logged(err, archive, Format::Zip, target, Options(Layout::Flat, false, true));
        else if (kind == "rar")
            Logged(err, archive, Format::Rar, target, Options(Layout::WithPaths, true, true));
        else
            Logged(err, archive, Format::Tar, target, {});

        EXPECT_EQ(Snapshot(home.Path(), target), before);
        EXPECT_EQ(ReadWholeFile(victim + "/file"), "victim");
        EXPECT_FALSE(Exists(victim + "/x"));
        // This iterator throws on a missing folder, so the target must exist even when all members
        // of a row were refused. It does not follow links to folders.
        for (auto& e : fs::recursive_directory_iterator(target))
        {
            struct stat st{};
            lstat(e.path().c_str(), &st);
            EXPECT_TRUE(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) << e.path();
            EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u) << e.path();
        }
        for (const std::string& name : row.logged)
            EXPECT_NE(err.find("Skipped archive member \"" + name + "\""), std::string::npos) << name << "\n" << err;
    }
    // Where the rows put what stays inside.
    EXPECT_TRUE(fs::exists(cache + "evil/abs/x"));
    // Only the output of the last row is still on disk here. fs::exists follows links, and
    // "../victim" would lead to an existing folder, so false means the link was not made.
    EXPECT_FALSE(fs::exists(cache + "evil/rlink"));
}

} // namespace
