// The local folder browser over real folders, its keyboard once a list appears, and the road from a ROM file
// in a folder into the emulator.
#include <QTest>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/browsers/FileSystemEntriesViewController.h"
#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/smc_ExtensionViewController.h"
#include "core/cpu.h"
#include "frontend/emulator_controller.h"
#include "platform/services/tracker.h"
#include "port/run.h"
#include "tests/app/viewer_fixture.h"
#include "tests/support/testdata.h"

namespace
{
namespace fs = std::filesystem;

// Shows the folder browser on real folders in the test's private home and reads its entries,
// table, log and navigation stack. The folder is listed when its browser appears, so files are
// written before Open, or the test returns to the browser to see new ones. The last test runs a
// real game on the emulation thread, which is why TearDown also checks that no such thread is
// left.
class LocalBrowserTest : public ViewerAppTest
{
  protected:
    void TearDown() override
    {
        // The test's own reference goes first, since it would keep the browser alive through the
        // fixture's clean-up. The thread count is read last, when the screens have been taken
        // down.
        browser.reset();
        ViewerAppTest::TearDown();
        EXPECT_EQ(HJEmulationThreadAlive.load(), 0) << "a game outlived its screen";
    }
    void Open(const std::string& folder)
    {
        browser = std::make_shared<FileSystemEntriesViewController>();
        // Must come before Show, because appearing on screen starts the listing of this path.
        browser->setFileSystemPath(folder);
        Show(browser);
    }
    // Hides the fixture's Top, which gives the sheet or alert shown last. This one gives the top
    // screen, or null when that is not a folder browser.
    std::shared_ptr<FileSystemEntriesViewController> Top() const
    {
        return std::dynamic_pointer_cast<FileSystemEntriesViewController>(navigation->TopViewController());
    }
    static std::vector<std::string> Names(const BaseBrowserViewController& b)
    {
        std::vector<std::string> names;
        for (const auto& e : b.browserEntries())
            names.push_back(e->name);
        // Puts the names in plain byte order, so the expected lists do not depend on the browser's
        // collation.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Folder(const std::string& relative) const
    {
        std::string path = home.Path() + "/" + relative;
        fs::create_directories(path);
        return path;
    }
    std::shared_ptr<FileSystemEntriesViewController> browser;
};

TEST_F(LocalBrowserTest, AnEmptyOrUnreadableFolderGivesATableWithoutSections)
{
    // The second folder is never created: a folder that cannot be read counts as an empty one and
    // raises no exception.
    for (std::string folder : {Folder("empty"), home.Path() + "/missing"})
    {
        CaptureOutput log;
        Open(folder);
        EXPECT_EQ(browser->browserTableView()->NumberOfSections(), 0) << folder;
        EXPECT_TRUE(browser->browserEntries().empty());
        EXPECT_NE(log.Err().find("Loading files for: " + folder + "\n"), std::string::npos);
        EXPECT_NE(log.Err().find("We have 0 entries\n"), std::string::npos);
        window->SetRootViewController(nullptr);
    }
}

TEST_F(LocalBrowserTest, HiddenFilesAndSubfoldersAreListedAndFlaggedAndADanglingLinkIsLeftOut)
{
    std::string root = Folder("tree");
    home.WriteFile("tree/.hidden", "h");
    home.WriteFile("tree/readme.txt", std::string(1500, 'x'));
    Folder("tree/sub");
    Folder("tree/.git");
    ASSERT_EQ(symlink((root + "/readme.txt").c_str(), (root + "/link.txt").c_str()), 0);
    // Six items are made and five expected. The link to readme.txt is listed as an ordinary file,
    // while this one leads nowhere and is dropped.
    ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
    CaptureOutput log;
    Open(root);
    EXPECT_EQ(Names(*browser), (std::vector<std::string>{".git", ".hidden", "link.txt", "readme.txt", "sub"}));
    EXPECT_NE(log.Err().find("We have 5 entries\n"), std::string::npos);
    for (const auto& e : browser->browserEntries())
    {
        EXPECT_EQ(e->fullPath, root + "/" + e->name);
        EXPECT_EQ(e->canDelete, false) << e->name;
        EXPECT_EQ(e->canShare, !e->isDirectory) << e->name;
        EXPECT_EQ(e->rawObject, nullptr);
        EXPECT_EQ(e->isDirectory, e->name == "sub" || e->name == ".git") << e->name;
    }
    EXPECT_EQ(browser->screenName(), "File System Entries");

    // The loader of a file is a local one on the file itself; deleting does nothing but log.
    auto readme = *std::find_if(browser->browserEntries().begin(), browser->browserEntries().end(),
                                [](const auto& e) { return e->name == "readme.txt"; });
    auto loader = browser->generateFileLoader(readme);
    ASSERT_TRUE(std::dynamic_pointer_cast<FileSystemFileLoader>(loader));
    EXPECT_EQ(loader->tempFile(), root + "/readme.txt");
    browser->deleteEntry(readme);
    EXPECT_TRUE(fs::exists(root + "/readme.txt"));
    EXPECT_NE(log.Err().find("FileSystem delete entry. Does nothing.\n"), std::string::npos);
}

TEST_F(LocalBrowserTest, ASubfolderOpensAsABrowserAndGoingBackListsTheFolderAgain)
{
    std::string root = Folder("top");
    Folder("top/inner");
    home.WriteFile("top/inner/a.txt", "a");
    Open(root);
    ASSERT_EQ(Names(*browser), std::vector<std::string>{"inner"});
    browser->browserTableView()->UserSelectRow({0, 0});
    Advance(1);
    auto inner = Top();
    ASSERT_TRUE(inner && inner != browser);
    EXPECT_EQ(inner->fileSystemPath(), root + "/inner");
    EXPECT_EQ(inner->Title(), "inner");
    EXPECT_EQ(Names(*inner), std::vector<std::string>{"a.txt"});

    home.WriteFile("top/new.txt", "n");
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_EQ(Names(*browser), (std::vector<std::string>{"inner", "new.txt"}));
    EXPECT_EQ(browser->browserTableView()->NumberOfSections(), 2);
}

TEST_F(LocalBrowserTest, AFolderListThatAppearsTakesTheKeysSentToTheWindow)
{
    // More rows than the window shows, in one section; the subfolder is the last row.
    std::string root = Folder("keys");
    Folder("keys/folder");
    // All names start with "f" and so share one section. Digits sort before letters, which puts
    // "folder" after f00.txt to f39.txt, at row 40.
    for (int i = 0; i < 40; i++)
    {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.txt", i);
        home.WriteFile("keys/" + std::string(name), "x");
        home.WriteFile("keys/folder/" + std::string(name), "x");
    }
    struct Case
    {
        const char* way;
        std::string folder; // of the list then on top
        std::function<void()> show;
    };
    // The cases build on each other and must stay in this order: the second pushes from the list
    // the first one opened, and the third pops what the second pushed.
    const Case cases[] = {
        {"shown first", root, [&] { Open(root); }},
        {"pushed", root + "/folder", [&] {
             browser->browserTableView()->UserSelectRow({0, 40});
             Advance(1);
         }},
        {"back to", root, [&] {
             navigation->PopViewController(true);
             Advance(1);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.way);
        c.show();
        auto list = Top();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->fileSystemPath(), c.folder);
        tb::TableView& table = *list->browserTableView();
        // 40 in the outer folder with its 41 rows, 39 in the subfolder.
        const int last = table.NumberOfRowsInSection(0) - 1;
        // The keys go to the native window and not to the table, so they arrive only if the list
        // took the focus when it appeared.
        QWindow* desktop = window->Widget()->windowHandle();
        ASSERT_TRUE(desktop);
        // Begins with End and Home, which lead to fixed rows, so the steps do not depend on the
        // row focused before.
        const std::pair<Qt::Key, int> steps[] = {
            {Qt::Key_End, last}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
        };
        for (const auto& [key, row] : steps)
        {
            QTest::keyClick(desktop, key);
            EXPECT_EQ(table.FocusedRow(), (tb::IndexPath{0, row})) << "key " << key;
        }
        // How far a page goes depends on the window's height, so the checks ask only that the list
        // scrolled and the focus moved beyond row 1.
        QTest::keyClick(desktop, Qt::Key_PageDown);
        EXPECT_GT(table.ContentOffset().y, 0) << "Page Down";
        ASSERT_TRUE(table.FocusedRow());
        EXPECT_GT(table.FocusedRow()->row, 1) << "Page Down";
        QTest::keyClick(desktop, Qt::Key_Home);
    }
}

TEST_F(LocalBrowserTest, LargeFilesShowTheirWholeSize)
{
    std::string root = Folder("big");
    std::string path = home.WriteFile("big/huge.bin", "");
    // Sets the length without writing the data, so the test needs neither the disk space nor the
    // time for 5 GB.
    ASSERT_EQ(truncate(path.c_str(), 5'000'000'000LL), 0); // sparse
    Open(root);
    ASSERT_EQ(browser->browserEntries().size(), 1u);
    EXPECT_EQ(browser->browserEntries()[0]->humanReadableSize, AppDelegate::stringFromFileSize(5'000'000'000ULL));
    // The low 32 bits alone are 705032704. This makes sure the two sizes differ as text too, or
    // the check above could not tell them apart.
    EXPECT_NE(browser->browserEntries()[0]->humanReadableSize, AppDelegate::stringFromFileSize(5'000'000'000ULL & 0xFFFFFFFF));
}

TEST_F(LocalBrowserTest, ARomInAFolderOpensTheEmulatorAndBackLeadsThroughTheRomViewerToTheBrowser)
{
    std::string root = Folder("games");
    const std::string rom = root + "/GAME.SMC";
    // The copy gets the upper-case .SMC name, which is what leads to the viewer.
    fs::copy_file(TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc"), rom);
    Open(root);
    browser->browserTableView()->UserSelectRow({0, 0});
    Advance(1);
    // One tap leads to three screens: the browser, the ROM viewer, and the emulator the viewer
    // pushed in turn.
    ASSERT_EQ(navigation->ViewControllers().size(), 3u);
    auto viewer = std::dynamic_pointer_cast<smc_ExtensionViewController>(navigation->ViewControllers()[1]);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->Title(), "GAME.SMC");
    EXPECT_EQ(viewer->screenName(), "Extension SMC");
    auto emulator = std::dynamic_pointer_cast<KPEmulatorController>(navigation->TopViewController());
    ASSERT_TRUE(emulator);
    EXPECT_EQ(emulator->RomFileName(), rom);
    // The emulation thread writes this counter while the test reads it, so the read has to be
    // atomic.
    const uint32_t start = std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load();
    EXPECT_TRUE(PumpUntil([&] { return std::atomic_ref<uint32_t>(CPUInternals.FrameCounter).load() > start + 5; }))
        << "no frames ran";

    navigation->PopViewController(false);
    Advance(1);
    // Drops the test's reference, so that the popped controller can be destroyed and its thread is
    // gone when TearDown counts.
    emulator.reset();
    // A second after the return the viewer is still on top: appearing again must not start the
    // game anew.
    EXPECT_EQ(navigation->TopViewController(), viewer);
    // The local loader works on the file itself, so the path is still the ROM's own and not that
    // of a copy.
    EXPECT_EQ(viewer->fileLoader()->tempFile(), rom);
    navigation->PopViewController(false);
    Advance(1);
    EXPECT_EQ(navigation->TopViewController(), browser);
    EXPECT_EQ(navigation->ViewControllers().size(), 1u);
}
} // namespace
