// The Dropbox browser against the Dropbox client's fake service: the list's row opens the root titled
// "Dropbox", entries with their sections and 64-bit size texts, subfolders, an empty folder, a listing whose
// hash has not changed, a failed listing that keeps the old entries, the file options of files and folders,
// deleting (relisted, and a refusal that keeps the entry and says why), and a picture.
#include <QImage>
#include <QWidget>

#include "tests/app/dropbox/dropbox_screens.h"

namespace fs = std::filesystem;

namespace
{
// Runs the application against a fake Dropbox service: LinkedRoot() fills the service, launches,
// links through the connection list and opens the root browser. Tests then change the service
// through Control(), count the requests an endpoint received with Count(), and wait for the
// browser, since answers arrive later.
class DropboxBrowser : public DropboxScreens
{
  protected:
    // A linked application over the files, showing the root's browser.
    std::shared_ptr<DropboxEntriesViewController> LinkedRoot(
        const std::vector<std::pair<std::string, std::string>>& files)
    {
        StartFake(files);
        // Created by size alone, without sending its contents. 5368709120 is 5 * 1024^3, too large
        // for 32 bits, so a narrowed size would spoil the "5.0000 GB" text. It also brings the
        // Backups folder into the root.
        fake->Control("put", {{"path", "/Backups/Big.bin"}, {"size", 5368709120ULL}});
        Launch();
        LinkThroughTheList();
        return OpenDropboxRow();
    }
    // The cast is unchecked and holds for this browser's entries, whose rawObject is
    // DropboxMetadata. A null entry gives null.
    static std::shared_ptr<tb::DropboxMetadata> Item(const BaseBrowserViewController::Entry& e)
    {
        return e ? std::static_pointer_cast<tb::DropboxMetadata>(e->rawObject) : nullptr;
    }
    // Deletes through the file options and the confirmation.
    void Delete(DropboxEntriesViewController& b, const std::string& name)
    {
        auto options = Options(b, name);
        ASSERT_NE(options, nullptr);
        // Checked before row 1 is selected, so a changed order of actions stops here instead of
        // running a different one.
        ASSERT_EQ(options->actions()[1], "Delete");
        options->fileOptionsTableView()->UserSelectRow({0, 1});
        Settle();
        ASSERT_EQ(Alerts().size(), 1u);
        EXPECT_EQ(Alerts()[0].first, "Delete '" + name + "'?");
        // Confirms. The outcome is not awaited here; callers wait for the entry to go or for an
        // alert.
        PressOnTop(1);
    }
};

// "Games" exists through the paths of its files, and the trailing slash makes "Empty" a folder
// with nothing in it. 123456 bytes / 1024 = 120.5625, shown as "120.56 KB".
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.txt", "hello"},
    {"Zeta.pdf", std::string(123456, 'p')},
    {"Games/GAME.SMC", "not a cartridge"},
    {"Games/notes.txt", "n"},
    {"Empty/", ""},
};
} // namespace

TEST_F(DropboxBrowser, TheRowOpensTheRootWithEntriesSectionsAndSizeTexts)
{
    auto root = LinkedRoot(kFiles);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Title(), "Dropbox");
    EXPECT_EQ(root->dropboxPath, "/");
    EXPECT_EQ(root->screenName(), "Dropbox Entries");
    EXPECT_TRUE(Alerts().empty());
    // Sorted without regard to case, files and folders mixed: by byte value "a.txt" would come
    // after "Zeta.pdf".
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a.txt", "Backups", "Empty", "Games", "Zeta.pdf"}));
    EXPECT_EQ(root->browserEntriesIndex(), (std::vector<std::string>{"A", "B", "E", "G", "Z"}));
    EXPECT_FALSE(root->hash().empty());

    struct Case
    {
        std::string name, size;
        bool folder;
        std::string path;
    };
    const Case cases[] = {
        {"a.txt", "5 B", false, "/a.txt"},
        {"Zeta.pdf", "120.56 KB", false, "/Zeta.pdf"},
        {"Games", "", true, "/Games"},
        {"Empty", "", true, "/Empty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto e = Named(*root, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->humanReadableSize, c.size);
        EXPECT_EQ(e->isDirectory, c.folder);
        EXPECT_EQ(e->canShare, !c.folder);
        EXPECT_TRUE(e->canDelete);
        EXPECT_EQ(e->fullPath, "");
        ASSERT_NE(Item(e), nullptr);
        EXPECT_EQ(Item(e)->path, c.path);
        EXPECT_EQ(Item(e)->rev.empty(), c.folder);
    }

    auto backups = OpenFolder(*root, "Backups");
    ASSERT_NE(backups, nullptr);
    EXPECT_EQ(backups->Title(), "Backups");
    EXPECT_EQ(backups->dropboxPath, "/Backups");
    ASSERT_EQ(Names(*backups), (std::vector<std::string>{"Big.bin"}));
    EXPECT_EQ(Named(*backups, "Big.bin")->humanReadableSize, "5.0000 GB");
    navigation->PopViewController(false);
    Settle();

    auto empty = OpenFolder(*root, "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Title(), "Empty");
    EXPECT_TRUE(empty->browserEntries().empty());
    // An empty folder is a valid listing: no sections, and no alert.
    EXPECT_EQ(empty->NumberOfSections(*empty->browserTableView()), 0);
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(DropboxBrowser, AnUnchangedFolderKeepsItsListAChangedOneIsRelistedAndAFailureKeepsTheOldEntries)
{
    auto root = LinkedRoot(kFiles);
    ASSERT_NE(root, nullptr);
    // The entries are pointers, so comparing against this copy later shows whether the very same
    // objects were kept.
    const std::vector<BaseBrowserViewController::Entry> first = root->browserEntries();
    const std::string hash = root->hash();
    const int listings = fake->Count("/2/files/list_folder");

    root->loadFiles();
    // Checked before waiting: if loading had not begun, the wait below would end at once and prove
    // nothing.
    EXPECT_TRUE(Loading(*root));
    ASSERT_TRUE(WaitFor([&] { return !Loading(*root); }));
    // The service is still asked; an unchanged hash saves the rebuilding of the list, not the
    // request.
    EXPECT_GT(fake->Count("/2/files/list_folder"), listings);
    EXPECT_EQ(root->browserEntries(), first) << "the same entries, not a new list";
    EXPECT_EQ(root->hash(), hash);

    fake->Control("put", {{"path", "/b.txt"}, {"text", "b"}});
    root->loadFiles();
    ASSERT_TRUE(WaitFor([&] { return !Loading(*root); }));
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a.txt", "b.txt", "Backups", "Empty", "Games", "Zeta.pdf"}));
    EXPECT_NE(root->hash(), hash);

    const std::vector<std::string> before = Names(*root);
    // The next listing gets a server error. The names noted just above must outlast it.
    fake->Control("fail", {{"status", 500}, {"endpoint", "files/list_folder"}, {"body", "{}"}});
    root->loadFiles();
    ASSERT_TRUE(WaitFor([&] { return !Loading(*root); }));
    EXPECT_EQ(Alerts(), (std::vector<Alert>{{"Error Loading Files", "There was an error loading your files."}}));
    EXPECT_EQ(Names(*root), before);
    // Six names give 5 sections, because "b.txt" and "Backups" share B.
    EXPECT_EQ(root->NumberOfSections(*root->browserTableView()), 5);
}

TEST_F(DropboxBrowser, FilesOfferOpenDeleteShareAndFoldersOpenDelete)
{
    auto root = LinkedRoot(kFiles);
    ASSERT_NE(root, nullptr);
    struct Case
    {
        std::string name;
        std::vector<std::string> actions;
    };
    const Case cases[] = {{"a.txt", {"Open", "Delete", "Share"}}, {"Games", {"Open", "Delete"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto options = Options(*root, c.name);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->actions(), c.actions);
        EXPECT_EQ(options->Title(), c.name);
        navigation->PopViewController(false);
        Settle();
    }
    // "Open" on a folder opens its browser.
    auto options = Options(*root, "Games");
    options->fileOptionsTableView()->UserSelectRow({0, 0});
    Settle();
    auto games = std::dynamic_pointer_cast<DropboxEntriesViewController>(navigation->TopViewController());
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(games->dropboxPath, "/Games");
}

TEST_F(DropboxBrowser, DeletingRelistsAndPopsBackAndARefusalKeepsTheEntryAndSaysWhy)
{
    auto root = LinkedRoot(kFiles);
    ASSERT_NE(root, nullptr);

    // A refusal: the entry stays, and the reason is shown.
    fake->Control("fail", {{"status", 409},
                           {"endpoint", "files/delete_v2"},
                           {"body", R"({"error_summary": "path_lookup/not_found/..", "error": {".tag": "path_lookup"}})"}});
    Delete(*root, "a.txt");
    // Checked before the wait, so the options must close without waiting for the service's answer.
    EXPECT_EQ(navigation->TopViewController(), root) << "the options leave at once";
    ASSERT_TRUE(WaitFor([&] { return !Alerts().empty(); }));
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0].first, "Unable to delete");
    // The word comes from the response body set up above, so the service's own reason has to reach
    // the alert.
    EXPECT_NE(Alerts()[0].second.find("path_lookup"), std::string::npos) << Alerts()[0].second;
    // The alert has to go first: the next Delete() expects its confirmation to be the one alert
    // shown.
    PressOnTop(0);
    EXPECT_NE(Named(*root, "a.txt"), nullptr);
    EXPECT_EQ(fake->Count("/2/files/delete_v2"), 1);

    // A file, then a folder with its contents.
    for (const std::string name : {"a.txt", "Games"})
    {
        SCOPED_TRACE(name);
        const int listings = fake->Count("/2/files/list_folder");
        Delete(*root, name);
        ASSERT_TRUE(WaitFor([&] { return Named(*root, name) == nullptr; }));
        EXPECT_FALSE(Loading(*root));
        EXPECT_EQ(navigation->TopViewController(), root);
        EXPECT_GT(fake->Count("/2/files/list_folder"), listings) << "listed again";
        EXPECT_TRUE(Alerts().empty());
    }
    // One refused and two carried out. The failure set up above was used up by the first request,
    // as nothing here switches it off.
    EXPECT_EQ(fake->Count("/2/files/delete_v2"), 3);
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"Backups", "Empty", "Zeta.pdf"}));

    // The folder's contents went with it.
    fake->Control("put", {{"path", "/Games/new.txt"}, {"text", "x"}});
    // The folder is made again with one new file; had the delete left the old contents, GAME.SMC
    // and notes.txt would be listed beside it.
    root->loadFiles();
    ASSERT_TRUE(WaitFor([&] { return !Loading(*root); }));
    auto games = OpenFolder(*root, "Games");
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(Names(*games), (std::vector<std::string>{"new.txt"}));
}

TEST_F(DropboxBrowser, PictureOfTheRoot)
{
    window->SetFrame(tb::Rect(0, 0, 320, 480));
    auto root = LinkedRoot(kFiles);
    ASSERT_NE(root, nullptr);
    // The picture is taken of the delegate's window, so that one needs the size too.
    delegate->window()->SetFrame(tb::Rect(0, 0, 320, 480));
    Settle();
    QImage picture = delegate->window()->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    fs::create_directories("app-pictures");
    ASSERT_TRUE(picture.save("app-pictures/dropbox-browser.png"));
    // Comes after the save, so the picture is there to look at when this fails.
    EXPECT_TRUE(FirstRowDrawn(*root->browserTableView())) << "the first row is not drawn";
}
