// The browser base: sorting and sections, cells, the viewer lookup by extension, the abstract operations,
// the loading overlay and pull-to-refresh.
#include "app/browsers/BaseBrowserViewController.h"
#include "app/browsers/UILoadingView.h"
#include "app/viewers/ExtensionViewController.h"
#include "tests/app/viewer_fixture.h"

namespace
{
using Entry = BaseBrowserViewController::Entry;

// Drives a browser controller through its table with entries built in memory, so no real folder or
// server takes part. Apart from the test of the abstract operations, the tests call Open, which
// shows a SpyBrowser and then fills it, and act on rows or on the controller. They then compare
// what the spy recorded with the navigation stack, the alerts and the views. Screens and timers
// follow the fixture's manual clock, so the tests call Advance before they look at a pushed screen
// or an alert.
Entry File(const std::string& name, const std::string& size = "1 KB")
{
    auto e = std::make_shared<BrowserTableEntry>();
    e->name = name;
    e->fullPath = "/srv/" + name;
    e->humanReadableSize = size;
    e->canShare = true;
    return e;
}

// Starts from File so that name and path are set the same way, then overrides what differs for a
// folder: no size text, the directory flag, and no sharing.
Entry Folder(const std::string& name)
{
    auto e = File(name, "");
    e->isDirectory = true;
    e->canShare = false;
    return e;
}

// A browser whose loaders are spies and whose folders are only recorded.
class SpyBrowser : public BaseBrowserViewController
{
  public:
    SpyBrowser() : BaseBrowserViewController("FileSystemEntriesViewController") {}
    // Keeps a second reference to the loader it hands out, so a test can still read its counters
    // after the browser has dropped it. The loader carries the entry's path, and it stays idle
    // until somebody begins it.
    std::shared_ptr<FileLoader> generateFileLoader(const Entry& entry) override
    {
        auto loader = std::make_shared<ManualLoader>();
        loader->setTempFile(entry->fullPath);
        loaders.push_back(loader);
        return loader;
    }
    void handleDirectory(const Entry& entry) override { folders.push_back(entry->name); }
    // Records the name and leaves the entry in the list, so a test sees that the call arrived and
    // nothing more.
    void deleteEntry(const Entry& entry) override { deleted.push_back(entry->name); }

    // In the order of the generateFileLoader calls, so loaders[0] belongs to the first file
    // tapped.
    std::vector<std::shared_ptr<ManualLoader>> loaders;
    std::vector<std::string> folders, deleted;
};

class BrowserTest : public ViewerAppTest
{
  protected:
    // Makes a new browser on each call, so a test may call it in a loop without entries left from
    // the case before.
    void Open(std::vector<Entry> entries)
    {
        browser = std::make_shared<SpyBrowser>();
        Show(browser);
        // The entries arrive when the browser is already on screen, as a late listing would, so
        // the table is then told to ask for its sections again.
        browser->setBrowserEntries(std::move(entries));
        browser->browserTableView()->ReloadData();
        Advance(0.1);
    }
    // Section titles with the names of their rows.
    std::vector<std::pair<std::string, std::vector<std::string>>> Sections() const
    {
        // Asks the browser's data source methods directly instead of reading drawn cells, so rows
        // outside the visible part are covered too.
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        auto& table = *browser->browserTableView();
        for (int s = 0; s < browser->NumberOfSections(table); s++)
        {
            std::vector<std::string> names;
            for (int r = 0; r < browser->NumberOfRowsInSection(table, s); r++)
                names.push_back(browser->entryAtIndexPath({s, r})->name);
            // A section without a header becomes "?", which shows up as a readable mismatch
            // instead of an exception.
            out.emplace_back(browser->TitleForHeaderInSection(table, s).value_or("?"), names);
        }
        return out;
    }
    std::shared_ptr<SpyBrowser> browser;
};

using SectionList = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST_F(BrowserTest, EntriesSortIgnoringCaseUnderSectionsOfTheirFirstCharacters)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        SectionList sections;
    };
    // One name starts with a small decomposed letter, the other with a capital composed one, yet
    // both belong under the composed capital. The last hex escape in each literal ends at the "m",
    // which is no hex digit, so the bytes are as written.
    const std::string nfd = "e\xCC\x81mile";  // e + combining acute
    const std::string nfc = "\xC3\x89mile";   // É
    // The text in "what" also chooses the comparison below: a text that contains "order", or
    // equals "whole characters", is compared without regard to the order of sections. Rewording a
    // case can therefore change how strictly it is checked.
    const std::vector<Case> cases = {
        {"letters", {"apple", "Banana", "avocado"}, {{"A", {"apple", "avocado"}}, {"B", {"Banana"}}}},
        {"digits and punctuation in order of first appearance",
         {"_notes", "2b", "10a", "#tag", "beta"},
         {{"_", {"_notes"}}, {"#", {"#tag"}}, {"1", {"10a"}}, {"2", {"2b"}}, {"B", {"beta"}}}},
        {"composed and decomposed accents share one section",
         {nfd, nfc},
         {{"\xC3\x89", {nfd, nfc}}}},
        {"whole characters", {"漢字", "👍🏽.png"}, {{"👍🏽", {"👍🏽.png"}}, {"漢", {"漢字"}}}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<Entry> entries;
        for (const auto& n : c.names)
            entries.push_back(File(n));
        Open(entries);
        SectionList got = Sections();
        // The collation decides the order of "#", "_" and digits, and of the emoji and the ideograph: compare
        // the sections as sets where the case says so, and always the rows in each.
        if (std::string(c.what).find("order") != std::string::npos || std::string(c.what) == "whole characters")
        {
            // Collects the distinct first characters in the order of the sorted entries, whatever
            // that order is. If the entries came as _notes, #tag, 10a, 2b, beta, the index would
            // have to be _, #, 1, 2, B.
            std::vector<std::string> titles;
            for (const auto& e : browser->browserEntries())
            {
                std::string first = tb::firstCharacterUpper(e->name);
                if (std::find(titles.begin(), titles.end(), first) == titles.end())
                    titles.push_back(first);
            }
            EXPECT_EQ(browser->browserEntriesIndex(), titles) << c.what;
            // This moves whole sections only. The rows inside a section stay as the browser gave
            // them, so a wrong row order still fails.
            std::sort(got.begin(), got.end());
            SectionList want = c.sections;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << c.what;
        }
        else
            EXPECT_EQ(got, c.sections) << c.what;
        EXPECT_EQ(browser->SectionIndexTitles(*browser->browserTableView()), browser->browserEntriesIndex()) << c.what;
        // Asks the table itself, not the browser, which shows that the table took up the new
        // sections. The empty case must give 0.
        EXPECT_EQ(browser->browserTableView()->NumberOfSections(), static_cast<int>(c.sections.size())) << c.what;
        // Takes this case's browser off the window before the next case shows its own.
        window->SetRootViewController(nullptr);
    }
}

TEST_F(BrowserTest, RowsShowTheirNamesIconsAndSizes)
{
    // Given out of order on purpose. The last name holds a "/": its section comes from the "d" of
    // "dir", while its cell shows only "GAME.smc". "Report.PDF" keeps its capitals in the cell but
    // finds its icon by the lower-case extension.
    Open({File("Report.PDF", "2 MB"), File("x.qqq", "3 bytes"), Folder("Music"), File("dir/GAME.smc", "1 MB")});
    auto& table = *browser->browserTableView();
    struct Row
    {
        tb::IndexPath path;
        std::string identifier, text, detail, image;
    };
    // Sections: D (dir/GAME.smc), M (Music), R (Report.PDF), X (x.qqq).
    ASSERT_EQ(browser->browserEntriesIndex(), (std::vector<std::string>{"D", "M", "R", "X"}));
    const std::vector<Row> rows = {
        {{0, 0}, "FileCell", "GAME.smc", "1 MB", "smc.png"},
        {{1, 0}, "FolderCell", "Music", "", "folder.png"},
        {{2, 0}, "FileCell", "Report.PDF", "2 MB", "pdf.png"},
        {{3, 0}, "FileCell", "x.qqq", "3 bytes", "file.png"},
    };
    for (const Row& row : rows)
    {
        auto cell = browser->CellForRow(table, row.path);
        EXPECT_EQ(cell->ReuseIdentifier(), row.identifier) << row.text;
        EXPECT_EQ(cell->TextLabel()->Text(), row.text);
        EXPECT_EQ(cell->AccessoryType(), tb::TableViewCellAccessory::DetailDisclosureButton) << row.text;
        // The size is compared for file cells only; the empty detail listed for the folder row is
        // not checked.
        if (row.identifier == "FileCell")
        {
            EXPECT_EQ(cell->Style(), tb::TableViewCellStyle::Subtitle);
            EXPECT_EQ(cell->DetailTextLabel()->Text(), row.detail);
        }
        else
            EXPECT_EQ(cell->Style(), tb::TableViewCellStyle::Default);
        tb::Image expected = tb::Image::Named(row.image);
        // The expected icon must exist first, otherwise two missing images could match and hide
        // the loss.
        ASSERT_FALSE(expected.IsNull()) << row.image;
        EXPECT_EQ(cell->GetImageView()->GetImage().ToQt(), expected.ToQt()) << row.text;
    }
    EXPECT_EQ(BaseBrowserViewController::imageNameForExtension("pdf"), "pdf.png");
    EXPECT_EQ(BaseBrowserViewController::imageNameForExtension("qqq"), "file.png");
    // An extension with path separators gets the plain file icon, just like an unknown or empty
    // one, so it cannot select an image elsewhere.
    EXPECT_EQ(BaseBrowserViewController::imageNameForExtension("../ui/x"), "file.png");
    EXPECT_EQ(BaseBrowserViewController::imageNameForExtension(""), "file.png");
}

TEST_F(BrowserTest, AFileWithoutAViewerIsRefusedAndItsLoaderNeverStarts)
{
    // The four names start with different characters, so each has a section of its own and {s, 0}
    // reaches every one once. The last name spells a real viewer's class inside a path and must be
    // refused like the others.
    Open({File("Report.XYZ"), File("x.qqq"), File("noext"), File("../../ui/smc_ExtensionViewController")});
    CaptureOutput log;
    for (int s = 0; s < 4; s++)
    {
        browser->browserTableView()->UserSelectRow({s, 0});
        Advance(1);
        ASSERT_EQ(Alerts().size(), 1u) << s;
        EXPECT_EQ(Alerts()[0], (std::pair<std::string, std::string>{
                                   "Extension unsupported",
                                   "That extension is not yet supported. If you would like it added, please leave a "
                                   "review and let us know!"}));
        // Closes the alert before the next tap; if it stayed open, the next round would count two.
        tb::ModalPanel::Shown()[0]->Press(0);
        Advance(1);
    }
    // The log keeps the name as it is but gives the extension in lower case: "Report.XYZ" is
    // looked up as "xyz".
    EXPECT_NE(log.Err().find("Open file called with path: Report.XYZ. Extension: xyz\n"), std::string::npos);
    EXPECT_NE(log.Err().find("Open file called with path: x.qqq. Extension: qqq\n"), std::string::npos);
    // A loader is generated for each tap even though the file is refused, so the proof lies in its
    // begin count staying 0.
    ASSERT_EQ(browser->loaders.size(), 4u);
    for (auto& loader : browser->loaders)
        EXPECT_EQ(loader->begins, 0);
    // Only the browser itself is on the stack: no viewer was pushed for any of the four.
    EXPECT_EQ(navigation->ViewControllers().size(), 1u);
}

TEST_F(BrowserTest, ARomOpensItsViewerWithTheLoaderAndAFolderGoesToTheSubclass)
{
    // "GAME.SMC" falls under G and "saves" under S, so the file is row {0, 0} and the folder row
    // {1, 0}.
    Open({File("GAME.SMC"), Folder("saves")});
    browser->browserTableView()->UserSelectRow({1, 0});
    EXPECT_EQ(browser->folders, std::vector<std::string>{"saves"});
    // The tap on a folder must not leave its row selected, since this spy pushes no screen that
    // would cover it.
    EXPECT_FALSE(browser->browserTableView()->IndexPathForSelectedRow());

    // The viewer is pushed titled with the file name; it starts the loader when it has appeared.
    browser->browserTableView()->UserSelectRow({0, 0});
    ASSERT_EQ(browser->loaders.size(), 1u);
    Advance(1);
    ASSERT_EQ(navigation->ViewControllers().size(), 2u);
    auto viewer = std::dynamic_pointer_cast<ExtensionViewController>(navigation->TopViewController());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->Title(), "GAME.SMC");
    // Compared by pointer: the viewer must hold the very loader the browser generated, not another
    // one for the same path.
    EXPECT_EQ(viewer->fileLoader(), browser->loaders[0]);
    EXPECT_EQ(browser->loaders[0]->begins, 1);
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(BrowserTest, FileOptionsOpenAndDeleteThroughTheSubclass)
{
    Open({File("a.txt"), Folder("docs")});
    // Called directly, without a tap, the way another screen would ask for it. The index relies on
    // the sort putting "a.txt" before "docs".
    browser->openFile(browser->browserEntries()[1]); // docs
    EXPECT_EQ(browser->folders, std::vector<std::string>{"docs"});
    navigation->PushViewController(std::make_shared<tb::ViewController>(), false); // the options screen
    Advance(1);
    // Has two effects to check: the entry reaches the subclass's deleteEntry, and the screen above
    // the browser is popped.
    browser->deleteFile(browser->browserEntries()[0]);
    Advance(1);
    EXPECT_EQ(browser->deleted, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(navigation->TopViewController(), browser);
}

TEST_F(BrowserTest, TheAbstractOperationsThrowWithTheirReasons)
{
    // The base class can be created by itself, so a subclass that forgets one of these methods
    // still compiles and fails only when the method is called.
    auto base = std::make_shared<BaseBrowserViewController>("FileSystemEntriesViewController");
    Entry e = File("a.txt");
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { base->generateFileLoader(e); }, "Cannot call 'generateFileLoader' method of base class"},
        {[&] { base->handleDirectory(e); }, "Cannot call 'handleDirectory' method of base class"},
        {[&] { base->deleteEntry(e); }, "Cannot call 'deleteEntry' method of base class"},
    };
    for (const auto& [call, reason] : cases)
    {
        try
        {
            call();
            // Reached only when the call returns normally. An exception of another type is not
            // caught here and fails the test through the test framework.
            ADD_FAILURE() << "no exception: " << reason;
        }
        catch (const MethodNotImplemented& error)
        {
            EXPECT_EQ(std::string(error.what()), reason);
        }
    }
}

TEST_F(BrowserTest, TheLoadingOverlayIsLaidOnceAndItsSpinnerAndLabelAreCentredAsOneRow)
{
    Open({});
    auto view = browser->GetView();
    // Counted before any overlay exists; the checks further down compare with this number to show
    // that the browser's own views survive.
    size_t before = view->Subviews().size();
    browser->beginLoading();
    // The second call finds the overlay already in place and must not stack another one, or a
    // single finishedLoading would leave the screen covered.
    browser->beginLoading();
    ASSERT_EQ(view->Subviews().size(), before + 1);
    auto overlay = std::dynamic_pointer_cast<UILoadingView>(view->Subviews().back());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->Frame(), view->Bounds());
    EXPECT_EQ(overlay->BackgroundColor(), tb::Color::White());
    EXPECT_EQ(overlay->label()->Text(), "Loading\u2026");
    EXPECT_EQ(overlay->label()->TextColor(), overlay->spinner()->GetColor());
    EXPECT_EQ(overlay->spinner()->Style(), tb::ActivityIndicatorStyle::Gray);
    EXPECT_TRUE(overlay->spinner()->IsAnimating());
    ASSERT_EQ(overlay->Subviews().size(), 2u);
    EXPECT_EQ(overlay->Subviews()[0], overlay->label());
    EXPECT_EQ(overlay->Subviews()[1], overlay->spinner());

    for (tb::Rect frame : {tb::Rect(0, 0, 320, 460), tb::Rect(0, 0, 1024, 700)})
    {
        overlay->SetFrame(frame);
        overlay->LayoutIfNeeded();
        // Lays out once more with the same bounds: the positions must come out the same and not
        // drift with each pass.
        overlay->LayoutSubviews();
        tb::Rect b = overlay->Bounds(), s = overlay->spinner()->Frame(), l = overlay->label()->Frame();
        tb::Size text = overlay->label()->GetFont().Measure("Loading\u2026");
        EXPECT_FLOAT_EQ(l.Width(), text.width);
        EXPECT_FLOAT_EQ(l.Height(), text.height);
        // The row is label, spinner and a gap of 5. With a label 80 wide and a spinner 20 wide it
        // takes 105, so in a width of 320 the spinner starts at 107.5 and the label at 132.5.
        EXPECT_FLOAT_EQ(s.X(), (b.Width() - (l.Width() + s.Width() + 5)) / 2);
        EXPECT_FLOAT_EQ(l.X(), s.X() + s.Width() + 5);
        EXPECT_FLOAT_EQ(s.MidY(), b.MidY());
        EXPECT_FLOAT_EQ(l.MidY(), b.MidY());
    }

    // Only an overlay on top is removed.
    auto other = tb::Make<tb::View>(tb::Rect(0, 0, 10, 10));
    view->AddSubview(other);
    // The overlay is now covered by another view, so this call must remove neither of them.
    browser->finishedLoading();
    EXPECT_EQ(view->Subviews().back(), other);
    other->RemoveFromSuperview();
    browser->finishedLoading();
    EXPECT_EQ(view->Subviews().size(), before);
    // With no overlay left the call does nothing; in particular it must not take away the
    // browser's own last view.
    browser->finishedLoading();
    EXPECT_EQ(view->Subviews().size(), before);
}

TEST_F(BrowserTest, ARefreshEndsAfterThreeSecondsWithTheListUnchanged)
{
    Open({File("a.txt"), File("b.txt")});
    auto table = browser->browserTableView();
    EXPECT_FALSE(table->PullLastRefreshDate());
    table->TriggerRefresh();
    EXPECT_TRUE(table->IsRefreshing());
    // The two steps stop at 2.9 and 3.1 seconds, on either side of the end, so rounding at exactly
    // 3 cannot decide the result.
    Advance(2.9);
    EXPECT_TRUE(table->IsRefreshing());
    Advance(0.2);
    EXPECT_FALSE(table->IsRefreshing());
    // The date was empty before the first refresh and is set by the time the refresh has ended.
    EXPECT_TRUE(table->PullLastRefreshDate());
    EXPECT_EQ(Sections(), (SectionList{{"A", {"a.txt"}}, {"B", {"b.txt"}}}));
}
} // namespace
