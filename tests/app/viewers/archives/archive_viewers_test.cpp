// The five archive viewers opened through the registry on real archives (made by tests/support/
// make_archives.py): the folder each unpacks into, its log lines, the folder browser that replaces it, damaged
// archives and what the user is told of them, reopening, and going back while the worker still runs.
#include <cstdlib>
#include <filesystem>

#include <QImage>

#include "app/browsers/FileSystemEntriesViewController.h"
#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/archives/ArchiveExtensionViewController.h"
#include "tests/app/viewer_fixture.h"

namespace fs = std::filesystem;

namespace
{

// Runs each viewer's unpacking step by step on the test's own thread. SetUp installs an executor
// that puts the viewer's job into jobs instead of running it, so a test can open an archive, look
// at the viewer while its work is pending, and then let RunJobs do the work. After that the test
// reads the outcome from the navigation stack, the alerts, the captured log and the files under
// cache. The archives are made once for the suite and copied into the cache for each test, so
// tests may add to or change their copies.
class ArchiveViewerTest : public CachedViewerTest
{
  protected:
    static void SetUpTestSuite()
    {
        // Set before the script runs, so TearDownTestSuite still deletes the folder when the
        // assertion below ends this function early.
        fixtures = new TempHome;
        const std::string script = std::string(TB_RESOURCES) + "/../tests/support/make_archives.py";
        ASSERT_EQ(std::system(("python3 '" + script + "' '" + fixtures->Path() + "'").c_str()), 0);
    }
    void SetUp() override
    {
        // The base comes first: it sets cache, which CacheFilesOf copies into, and makes the
        // window that Show needs.
        CachedViewerTest::SetUp();
        CacheFilesOf(fixtures->Path());
        // The lambda holds this fixture's address, which is why TearDown has to replace it before
        // the fixture is destroyed.
        ArchiveExtensionViewController::SetExecutor([this](std::function<void()> job) { jobs.push_back(job); });
        root = std::make_shared<tb::ViewController>();
        Show(root);
    }
    void TearDown() override
    {
        ArchiveExtensionViewController::SetExecutor({});
        CachedViewerTest::TearDown();
    }

    // Opens the cached file as the browser does; the viewer is then on top with its job waiting.
    void Open(const std::string& name)
    {
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(cache + name);
        // A failed assertion returns from Open alone; the calling test carries on with its next
        // line.
        ASSERT_TRUE(ExtensionRegistry::OpenFile(navigation.get(), name, loader));
        Advance(1);
    }
    // Runs the waiting jobs, then what they posted to the main thread.
    void RunJobs()
    {
        // The list is moved out before the loop, so a job that queues another appends to jobs
        // without disturbing the iteration; the new one waits for the next RunJobs.
        auto waiting = std::move(jobs);
        jobs.clear();
        for (auto& job : waiting)
            job();
        Advance(1);
    }
    // Null when the top controller is of another type, so tests also use it to ask whether the
    // browser has appeared.
    std::shared_ptr<FileSystemEntriesViewController> Browser() const
    {
        return std::dynamic_pointer_cast<FileSystemEntriesViewController>(navigation->TopViewController());
    }
    static bool Exists(const std::string& p)
    {
        // symlink_status looks at the entry itself, so a link whose target is missing still counts
        // as present. The error_code form reports a missing path without throwing.
        std::error_code ec;
        return fs::exists(fs::symlink_status(p, ec));
    }

    std::vector<std::function<void()>> jobs;
    std::shared_ptr<tb::ViewController> root;
};

TEST_F(ArchiveViewerTest, EachViewerUnpacksAndIsReplacedByTheFolderBrowser)
{
    struct Row
    {
        std::string name;
        std::string folder;
        // Paths relative to the target folder, with the expected contents. The list may be
        // partial: photos.zip names one file though its log line counts two.
        std::vector<std::pair<std::string, std::string>> files;
        std::string logged;
    } rows[] = {
        {"photos.zip", "photos", {{"a.jpg", "photo 2013"}}, "Unzipped 2 files to " + cache + "photos.\n"},
        {"NOTES.ZIP", "NOTES", {{"todo.txt", "todo"}}, "Unzipped 1 files to " + cache + "NOTES.\n"},
        {"data.tar", "data", {{"data/one.txt", "one"}, {"two.txt", "two"}}, "Untared to: 2\n"},
        {"backup.tar.gz", "backup.tar", {{"data/one.txt", "one"}}, "UntarGz success: 1\n"},
        {"x.tar.bz2", "x.tar", {{"two.txt", "two"}}, "UntarBz2 success: 1\n"},
        {"book.rar", "book", {{"book/page1.txt", "page one"}, {"book/page2.txt", "page two"}}, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Drops the previous row's browser, so the stack size and Browser() below speak of this
        // row only.
        navigation->SetViewControllers({root}, false);
        std::shared_ptr<ArchiveExtensionViewController> viewer;
        bool unpacking = false;
        size_t waiting = 0;
        std::string err;
        {
            CaptureOutput log;
            Open(row.name);
            // This pointer keeps the viewer alive after the browser has taken its place in the
            // stack.
            viewer = std::dynamic_pointer_cast<ArchiveExtensionViewController>(navigation->TopViewController());
            // The count and the unpacking state must be read before RunJobs, which empties jobs
            // and finishes the work.
            waiting = jobs.size();
            unpacking = viewer && viewer->unpacking();
            RunJobs();
            err = log.Err();
        }
        ASSERT_TRUE(viewer);
        EXPECT_EQ(waiting, 1u);
        EXPECT_TRUE(unpacking);
        ASSERT_TRUE(Browser());
        // Root and browser make two. Had the browser been pushed on top of the viewer instead of
        // replacing it, there would be three.
        ASSERT_EQ(navigation->ViewControllers().size(), 2u);
        EXPECT_EQ(navigation->ViewControllers()[0], root);
        EXPECT_EQ(Browser()->Title(), row.name);
        EXPECT_EQ(Browser()->fileSystemPath(), cache + row.folder);
        for (const auto& [path, contents] : row.files)
            EXPECT_EQ(ReadWholeFile(cache + row.folder + "/" + path), contents) << path;
        EXPECT_NE(err.find(row.logged), std::string::npos) << err;
        EXPECT_EQ(err.find("Failed to unrar"), std::string::npos);
        EXPECT_TRUE(Alerts().empty());
        const std::string back = "Extension view has had the back button pressed.\n";
        // Checked before the next line, because find and rfind would also agree if the text were
        // absent.
        EXPECT_NE(err.find(back), std::string::npos);
        EXPECT_EQ(err.find(back), err.rfind(back)) << "logged once";
    }
    // The rar's folder browser shows the single folder book.
    EXPECT_EQ(fs::directory_iterator(cache + "book")->path().filename(), "book");
    EXPECT_EQ(std::distance(fs::directory_iterator(cache + "book"), fs::directory_iterator()), 1);
}

// The folder browser an unpacked rar gives, drawn for a look by eye (not a golden).
TEST_F(ArchiveViewerTest, PictureOfTheBrowserAfterARar)
{
    {
        CaptureOutput log;
        Open("book.rar");
        RunJobs();
    }
    ASSERT_TRUE(Browser());
    Advance(1);
    // A short listing: nothing to pull up below its rows.
    for (const std::string& text : ShownTexts(*Browser()->GetView()))
        EXPECT_EQ(text.find("load more"), std::string::npos) << text;
    QImage picture = window->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // Relative to the working directory; it is no error if the folder already exists.
    fs::create_directories("app-pictures");
    ASSERT_TRUE(picture.save("app-pictures/archive-browser.png"));
}

// A damaged archive, a file that is no archive and an empty archive each say so in an alert, over the folder
// browser showing what was extracted, or over the empty viewer when the archive could not be opened.
TEST_F(ArchiveViewerTest, DamagedArchives)
{
    struct Row
    {
        std::string name;
        // Whether the folder browser replaces the viewer. It can be true with nothing extracted,
        // as for notes.tar.
        bool browser;
        std::string logged;
        // What was extracted before the damage stays: badcrc.rar leaves first.txt but not the two
        // files after it, and truncated.tar.gz leaves both files although its log line reports 0.
        std::vector<std::string> present, absent; // relative to the target folder
        std::string told;                         // the alert's message
    } rows[] = {
        {"notzip.zip", false, "Unable to open response data: ", {}, {}, "Unrecognized archive format"},
        {"cut.zip", true, "Unzipped 1 files to ", {"first.txt"}, {"second.bin"}, "Truncated ZIP file data"},
        {"empty.zip", true, "Unzipped 0 files to ", {}, {}, "No files could be extracted from the archive."},
        {"notes.tar", true, "Untared to: 0\n", {}, {}, "Unrecognized archive format"},
        {"truncated.tar.gz", true, "UntarGz success: 0\n", {"first.txt", "second.txt"}, {}, "truncated gzip input"},
        {"plain.tar.gz", true, "UntarGz success: 0\n", {}, {}, "Unrecognized archive format"},
        {"badcrc.rar", true, "Failed to unrar\n", {"first.txt"}, {"second.txt", "third.txt"}, "Header CRC error"},
        {"notrar.rar", false, "", {}, {}, "Unrecognized archive format"},
    };
    // These copies give existing fixtures the names that the tar rows open; notes.tar is really
    // the contents of notzip.zip.
    fs::copy_file(cache + "plain.gz", cache + "plain.tar.gz");
    fs::copy_file(cache + "truncated.tgz", cache + "truncated.tar.gz");
    fs::copy_file(cache + "notzip.zip", cache + "notes.tar");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        navigation->SetViewControllers({root}, false);
        std::shared_ptr<tb::ViewController> viewer;
        std::string err;
        {
            CaptureOutput log;
            Open(row.name);
            viewer = navigation->TopViewController();
            RunJobs();
            err = log.Err();
        }
        EXPECT_EQ(Browser() != nullptr, row.browser);
        if (!row.browser)
        {
            // Compares with the pointer taken before the job ran, so a new controller of the same
            // type would fail too.
            EXPECT_EQ(navigation->TopViewController(), viewer) << "the empty viewer stays";
        }
        EXPECT_NE(err.find(row.logged), std::string::npos) << err;
        const std::string folder = ArchiveExtensionViewController::targetFolder(cache + row.name);
        for (const auto& name : row.present)
            EXPECT_TRUE(Exists(folder + "/" + name)) << name;
        for (const auto& name : row.absent)
            EXPECT_FALSE(Exists(folder + "/" + name)) << name;
        // Comparing the whole list also catches a second alert, or one left over from the row
        // before.
        EXPECT_EQ(Alerts(), (std::vector<std::pair<std::string, std::string>>{{"Unable to extract", row.told}}));
        // The picture has to be taken here, while the alert is still up.
        if (row.name == "cut.zip")
        {
            Advance(1);
            fs::create_directories("app-pictures");
            ASSERT_TRUE(window->Widget()->grab().toImage().save("app-pictures/archive-alert.png"));
        }
        // Answered, the alert leaves the folder as it was.
        if (auto alert = Top())
            alert->Press(0);
        // Lets the dismissal finish before the list of alerts is read again.
        Advance(1);
        EXPECT_TRUE(Alerts().empty());
        for (const auto& name : row.present)
            EXPECT_TRUE(Exists(folder + "/" + name)) << name;
    }
}

TEST_F(ArchiveViewerTest, ReopeningEmptiesZipAndRarFoldersButNotTarFolders)
{
    struct Row
    {
        std::string name, folder;
        // True when a file already in the target folder survives a new unpacking.
        bool staleKept;
    } rows[] = {{"photos.zip", "photos", false}, {"book.rar", "book", false}, {"data.tar", "data", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        navigation->SetViewControllers({root}, false);
        // The same folder as cache, named by its path under the test's home. The stale file must
        // be there before Open for its survival to mean anything.
        home.WriteFile("cache/tmp/" + row.folder + "/stale.txt", "stale");
        Open(row.name);
        RunJobs();
        ASSERT_TRUE(Browser());
        EXPECT_EQ(Exists(cache + row.folder + "/stale.txt"), row.staleKept);
    }
}

TEST_F(ArchiveViewerTest, GoingBackWhileUnpackingPushesNoBrowser)
{
    Open("data.tar");
    ASSERT_EQ(jobs.size(), 1u);
    // The job is still waiting in jobs at this point and runs only after the viewer has left the
    // stack, so the outcome does not depend on thread timing.
    navigation->PopViewController(false);
    Advance(1);
    RunJobs();
    // Only root is left: the finished job has neither pushed a browser nor brought the viewer
    // back.
    ASSERT_EQ(navigation->ViewControllers().size(), 1u);
    EXPECT_EQ(navigation->TopViewController(), root);
    EXPECT_FALSE(Exists(cache + "data/two.txt")) << "the stop flag ends the extraction";
}

// Needs no fixture, as the folder is worked out from the path's text. Only the last extension
// goes, so backup.tar.gz gives backup.tar, and the dot in /c.d/file belongs to a directory, so
// that path comes back whole.
TEST(ArchiveTargetFolderTest, ThePathWithoutItsExtension)
{
    struct Row
    {
        const char* path;
        const char* folder;
    } rows[] = {
        {"/c/a1b2_17.zip", "/c/a1b2_17"}, {"/c/backup.tar.gz", "/c/backup.tar"}, {"/c/NOTES.ZIP", "/c/NOTES"},
        {"/c.d/file", "/c.d/file"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ArchiveExtensionViewController::targetFolder(row.path), row.folder) << row.path;
}

} // namespace
