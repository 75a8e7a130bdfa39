// The connection list, offscreen, over a scriptable Dropbox session: its sections for each mix of a linked
// account and saved servers, the cells, the three sheets answered by their indices, the editor pushed or
// presented by idiom, removal with its secret, and a picture of the list.
#include <QImage>
#include <QWidget>
#include <filesystem>

#include "app/ConnectionViewController.h"
#include "app/dropbox/DropboxClientSession.h"
#include "app/ftp/FTP_EditConnectionViewController.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/app_fixture.h"
#include "tests/app/dropbox/fake_dropbox_session.h"

namespace
{
// Drives the list from outside: a test prepares the session and the saved servers, calls Show() to
// build the controller in a window, taps rows or buttons, and answers the sheet or alert on top by
// button index. The fake session's fields are set directly and its counters read back.
class ConnectionList : public AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        tb::startTracker("", 10, false);
        session = std::make_shared<FakeDropboxSession>();
        // The controller is constructed without a session argument, so the fake has to be in the
        // shared slot before Show().
        DropboxSession::setSharedSession(session);
    }
    void TearDown() override
    {
        AppTest::TearDown();
        // The shared slot outlives the fixture; emptying it keeps this test's fake from reaching
        // the next test.
        DropboxSession::setSharedSession(nullptr);
    }
    // Builds a fresh controller and navigation stack on every call, so a test may call it again
    // after changing the session or the servers. The idiom is set before the controller exists,
    // and is Phone unless the caller passes another.
    void Show(tb::InterfaceIdiom idiom = tb::InterfaceIdiom::Phone)
    {
        tb::Application::Shared().SetIdiom(idiom);
        list = std::make_shared<ConnectionViewController>();
        navigation = std::make_shared<tb::NavigationController>(list);
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        Settle();
    }
    tb::TableView& Table() { return *list->tableView(); }
    // Reads the titles from the table's layout, not from the controller. A section with no title
    // becomes "(none)", so it shows up as a mismatch instead of shortening the list.
    std::vector<std::string> Headers()
    {
        std::vector<std::string> titles;
        for (const auto& s : Table().Layout().sections)
            titles.push_back(s.headerTitle.value_or("(none)"));
        return titles;
    }
    std::shared_ptr<tb::TableViewCell> Cell(int section, int row)
    {
        Table().LayoutIfNeeded();
        return Table().CellForRow({section, row});
    }

    std::shared_ptr<FakeDropboxSession> session;
    std::shared_ptr<ConnectionViewController> list;
    std::shared_ptr<tb::NavigationController> navigation;
};
} // namespace

TEST_F(ConnectionList, SectionsFollowTheLinkedAccountAndTheSavedServers)
{
    struct Case
    {
        bool linked;
        int servers;
        std::vector<std::string> headers;
        std::vector<int> rows;
    };
    // The FTP section's index depends on the account: section 0 with two servers and no account,
    // section 1 once the Dropbox row is there. With neither, the table has no sections.
    const std::vector<Case> cases = {
        {false, 0, {}, {}},
        {true, 0, {"Dropbox"}, {1}},
        {false, 2, {"FTP"}, {2}},
        {true, 3, {"Dropbox", "FTP"}, {1, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.linked) + " " + std::to_string(c.servers));
        // The saved servers are a static list that survives from one case to the next. Without
        // this the last case would show 5 rows, its own 3 plus 2 from the case before.
        FTPConnectionInformation::connectionItems().clear();
        for (int i = 0; i < c.servers; ++i)
            Add("Server " + std::to_string(i), "h" + std::to_string(i), "u", "p");
        session->linked = c.linked;
        Show();
        EXPECT_EQ(Headers(), c.headers);
        EXPECT_EQ(list->sectionNames(), c.headers);
        ASSERT_EQ(Table().NumberOfSections(), static_cast<int>(c.rows.size()));
        for (size_t s = 0; s < c.rows.size(); ++s)
            EXPECT_EQ(Table().NumberOfRowsInSection(static_cast<int>(s)), c.rows[s]);
    }
    EXPECT_EQ(list->Title(), "Connections");
    EXPECT_EQ(list->screenName(), "Connections");
    EXPECT_EQ(tb::Tracker::shared().screens().back(), "Connections");
    EXPECT_EQ(list->GetNavigationItem().rightBarButtonItem, list->addButton());
}

TEST_F(ConnectionList, CellsShowTheAccountNameAndEachServersUserAndHost)
{
    session->linked = true;
    auto unnamed = Add("", "ftp.example.org", "anna", "p");
    Add("Work", "work.example", "bob", "p");
    Show();
    ASSERT_EQ(session->clients.size(), 1u) << "the account is asked for when linked";
    EXPECT_EQ(session->clients[0]->accountInfoRequests, 1);

    auto dropbox = Cell(0, 0);
    ASSERT_NE(dropbox, nullptr);
    EXPECT_EQ(dropbox->ReuseIdentifier(), "Cell");
    // The placeholder until the account's name arrives; the fake holds its answer back until
    // answerAccountInfo, so both texts can be seen.
    EXPECT_EQ(dropbox->TextLabel()->Text(), "View Files");
    EXPECT_EQ(dropbox->AccessoryType(), tb::TableViewCellAccessory::DetailDisclosureButton);
    session->clients[0]->answerAccountInfo("Ann Example");
    Settle();
    EXPECT_EQ(Cell(0, 0)->TextLabel()->Text(), "Ann Example");

    auto first = Cell(1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ReuseIdentifier(), "FTPCell");
    EXPECT_EQ(first->Style(), tb::TableViewCellStyle::Subtitle);
    EXPECT_EQ(first->TextLabel()->Text(), "");
    EXPECT_EQ(first->DetailTextLabel()->Text(), "anna@ftp.example.org");
    EXPECT_EQ(first->AccessoryType(), tb::TableViewCellAccessory::DetailDisclosureButton);
    EXPECT_EQ(Cell(1, 1)->TextLabel()->Text(), "Work");
    EXPECT_EQ(Cell(1, 1)->DetailTextLabel()->Text(), "bob@work.example");

    // Selecting a row opens nothing yet.
    Table().UserSelectRow({1, 0});
    Settle();
    // One controller on the stack is the list itself, so nothing was pushed; the row's selection
    // is cleared as well.
    EXPECT_EQ(navigation->ViewControllers().size(), 1u);
    EXPECT_FALSE(Table().IndexPathForSelectedRow().has_value());

    // Not linked: the account is not asked for.
    session->linked = false;
    // Drops the client recorded by the first Show(), so that an empty vector afterwards speaks for
    // the second one.
    session->clients.clear();
    Show();
    EXPECT_TRUE(session->clients.empty());
}

TEST_F(ConnectionList, AddSheetOffersDropboxAndFTP)
{
    session->linked = true;
    Show();
    list->addButton()->Trigger();
    auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(Top());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Tag(), ConnectionViewController::kAddSheetTag);
    EXPECT_EQ(sheet->Title(), "Add new Connection");
    EXPECT_EQ(sheet->Buttons().titles, (std::vector<std::string>{"Dropbox", "FTP", "Cancel"}));
    EXPECT_EQ(sheet->Style(), tb::ActionSheetStyle::BlackOpaque);

    // A second account is refused.
    PressOnTop(0);
    auto alert = std::dynamic_pointer_cast<tb::AlertView>(Top());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->Title(), "Cannot add Dropbox");
    EXPECT_EQ(alert->Message(), "Only one Dropbox account can be added.");
    EXPECT_EQ(alert->Buttons().titles, (std::vector<std::string>{"OK"}));
    // The refusal comes before the session is asked to link, so the count is still 0.
    EXPECT_EQ(session->links, 0);
    PressOnTop(0);

    // Not linked: the session is asked to link.
    session->linked = false;
    // The same list stays up while linked changes, so the answer has to depend on the session at
    // the time of the press, not on what Show() saw.
    list->onAdd();
    PressOnTop(0);
    EXPECT_EQ(session->links, 1);
    EXPECT_TRUE(tb::ModalPanel::Shown().empty());

    list->onAdd();
    PressOnTop(2); // Cancel
    EXPECT_EQ(navigation->ViewControllers().size(), 1u);
    EXPECT_EQ(session->links, 1);
}

TEST_F(ConnectionList, ASessionWithoutAKeySaysDropboxIsNotSetUp)
{
    DropboxSession::setSharedSession(DropboxClientSession::Make({}));
    Show();
    EXPECT_TRUE(Headers().empty());
    list->onAdd();
    PressOnTop(0);
    auto alert = std::dynamic_pointer_cast<tb::AlertView>(Top());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->Title(), "Dropbox is not set up");
    EXPECT_EQ(alert->Message(), "Set DropboxAppKey in " + DefaultsPath() + " to link an account.");
    PressOnTop(0);
    EXPECT_TRUE(Headers().empty());
}

TEST_F(ConnectionList, AddingAnFTPServerPushesOrPresentsTheEditorAndSaveAddsTheRow)
{
    for (tb::InterfaceIdiom idiom : {tb::InterfaceIdiom::Phone, tb::InterfaceIdiom::Pad})
    {
        const bool pad = idiom == tb::InterfaceIdiom::Pad;
        SCOPED_TRACE(pad ? "pad" : "phone");
        // The phone pass leaves its "Added" server behind; without clearing, the pad pass would
        // count 2 rows instead of 1.
        FTPConnectionInformation::connectionItems().clear();
        Show(idiom);
        list->onAdd();
        PressOnTop(1);
        std::shared_ptr<FTP_EditConnectionViewController> editor;
        // On the pad the editor is the root of its own navigation controller, presented over the
        // list, so the list's stack keeps its single entry. On the phone it is pushed onto that
        // stack and nothing is presented.
        if (pad)
        {
            EXPECT_EQ(navigation->ViewControllers().size(), 1u);
            auto sheet = std::dynamic_pointer_cast<tb::NavigationController>(navigation->PresentedViewController());
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->PresentationStyle(), tb::ModalPresentationStyle::FormSheet);
            EXPECT_EQ(sheet->TransitionStyle(), tb::ModalTransitionStyle::FlipHorizontal);
            EXPECT_TRUE(sheet->IsModalInPopover());
            editor = std::dynamic_pointer_cast<FTP_EditConnectionViewController>(sheet->TopViewController());
        }
        else
        {
            EXPECT_EQ(navigation->PresentedViewController(), nullptr);
            editor = std::dynamic_pointer_cast<FTP_EditConnectionViewController>(navigation->TopViewController());
        }
        ASSERT_NE(editor, nullptr);
        // The cast turns the list's pointer into its protocol base, the type the delegate is held
        // as, so the two addresses can be compared.
        EXPECT_EQ(editor->delegate().get(), static_cast<FTP_EditConnectionProtocol*>(list.get()));
        EXPECT_EQ(editor->connectionInformation()->port, 21);
        editor->textFieldFor("Name", "General")->SetText("Added");
        editor->textFieldFor("Host/IP", "Connection")->SetText("added.example");
        editor->textFieldFor("User", "Connection")->SetText("me");
        // The right bar button saves. From here both idioms must end alike: editor gone, and the
        // row in the table without another Show().
        editor->GetNavigationItem().rightBarButtonItem->Trigger();
        Settle();
        EXPECT_EQ(navigation->ViewControllers().size(), 1u);
        EXPECT_EQ(navigation->PresentedViewController(), nullptr);
        EXPECT_EQ(Headers(), (std::vector<std::string>{"FTP"}));
        ASSERT_EQ(Table().NumberOfRowsInSection(0), 1);
        EXPECT_EQ(Cell(0, 0)->TextLabel()->Text(), "Added");
        EXPECT_EQ(Cell(0, 0)->DetailTextLabel()->Text(), "me@added.example");
    }
}

TEST_F(ConnectionList, FTPOptionsSheetEditsOrRemovesByIndex)
{
    auto a = Add("A", "a.example", "ua", "pw-a");
    auto b = Add("B", "b.example", "ub", "pw-b");
    // Written out first, so the reload further down would bring back 2 servers if removing one
    // changed just the list in memory.
    FTPConnectionInformation::saveConnectionItems();
    Show();

    Table().UserTapAccessory({0, 1});
    // The sheet is answered with a button index and no row, so the list has to remember which row
    // was tapped.
    EXPECT_EQ(list->targetIndexPath(), (tb::IndexPath{0, 1}));
    auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(Top());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Tag(), ConnectionViewController::kFTPSheetTag);
    EXPECT_EQ(sheet->Title(), "FTP Connection Options");
    EXPECT_EQ(sheet->Buttons().titles, (std::vector<std::string>{"Remove", "Edit", "Cancel"}));

    PressOnTop(2); // Cancel
    EXPECT_EQ(FTPConnectionInformation::connectionItems().size(), 2u);
    EXPECT_EQ(navigation->ViewControllers().size(), 1u);

    Table().UserTapAccessory({0, 1});
    PressOnTop(1); // Edit, with the saved values
    auto editor = std::dynamic_pointer_cast<FTP_EditConnectionViewController>(navigation->TopViewController());
    ASSERT_NE(editor, nullptr);
    // The editor gets the saved entry itself, not a new one with equal values.
    EXPECT_EQ(editor->connectionInformation(), b);
    EXPECT_EQ(editor->stringForTextField("Host/IP", "Connection"), "b.example");
    EXPECT_EQ(editor->stringForTextField("Password", "Connection"), "pw-b");
    editor->onCancel();
    Settle();

    Table().UserTapAccessory({0, 0});
    PressOnTop(0); // Remove
    // Row 0 was removed, so B is what must be left; this catches a removal that ignores the tapped
    // row.
    ASSERT_EQ(FTPConnectionInformation::connectionItems().size(), 1u);
    EXPECT_EQ(FTPConnectionInformation::connectionItems()[0], b);
    // The password is stored apart from the entry, under its uuid, so removal has to delete it
    // there too.
    EXPECT_EQ(secrets->read(a->uuid).status, tb::SecretStatus::NotFound);
    EXPECT_EQ(ReloadAsNewRun().size(), 1u) << "saved";

    // Removing the last one takes the section and the secret away.
    Show();
    Table().UserTapAccessory({0, 0});
    PressOnTop(0);
    EXPECT_TRUE(Headers().empty());
    EXPECT_EQ(Table().NumberOfSections(), 0);
    EXPECT_EQ(secrets->size(), 0u);
}

TEST_F(ConnectionList, UnlinkSheetUnlinksAndReloads)
{
    session->linked = true;
    Add("A", "a", "u", "p");
    Show();
    // The same index path opens the FTP sheet when no account is linked; here section 0 is
    // Dropbox.
    Table().UserTapAccessory({0, 0});
    auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(Top());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Tag(), ConnectionViewController::kDropboxSheetTag);
    EXPECT_EQ(sheet->Title(), "Would you like to unlink your Dropbox Account?");
    EXPECT_EQ(sheet->Buttons().titles, (std::vector<std::string>{"Unlink Dropbox", "Cancel"}));
    PressOnTop(1); // Cancel
    EXPECT_TRUE(session->linked);
    EXPECT_EQ(session->unlinks, 0);

    Table().UserTapAccessory({0, 0});
    PressOnTop(0);
    EXPECT_FALSE(session->linked);
    EXPECT_EQ(session->unlinks, 1);
    // Read without another Show(): unlinking has to reload the table by itself.
    EXPECT_EQ(Headers(), (std::vector<std::string>{"FTP"}));
}

TEST_F(ConnectionList, PictureWithADropboxRowAndTwoFTPRows)
{
    session->linked = true;
    Add("Home server", "192.168.1.20", "anna", "p");
    Add("", "ftp.example.org", "anonymous", "p");
    window->SetFrame(tb::Rect(0, 0, 320, 480));
    Show();
    // Answered before the picture is taken, so that the row shows the name and not the
    // placeholder; at() throws if no client was made.
    session->clients.at(0)->answerAccountInfo("Ann Example");
    Settle();
    QImage picture = window->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    std::filesystem::create_directories("app-pictures");
    // The picture is for looking at: the test fails when it is empty or cannot be written, and
    // compares no pixels. The path is relative to the working directory.
    ASSERT_TRUE(picture.save("app-pictures/connection-list.png"));
}
