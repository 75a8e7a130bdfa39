// The Dropbox account in the application, against the Dropbox client's fake service: the session made at
// start-up from the settings, linking from the add sheet (the list's section, "View Files", then the account's
// name), the refusal of a second account and of a missing key, a sign-in finished by hand when no browser
// opens, the unlink sheet, the relink question after the fake revokes the link, and the activity indicator
// over overlapping requests.
#include "tests/app/dropbox/dropbox_screens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <thread>

#include "app/dropbox/DropboxClientSession.h"
#include "platform/ui/text_input.h"

namespace
{
using DropboxConnection = DropboxScreens;

const char* const kName = "Franz Ferdinand"; // the fake's account
} // namespace

TEST_F(DropboxConnection, WithoutAKeyTheSessionExistsIsNeverLinkedAndTheAddSheetSaysNotSetUp)
{
    Launch();
    // The shared session is held by its base type, so the cast passes only if start-up made a
    // DropboxClientSession. No StartFake runs in this test, so none of the settings it writes are
    // there at start-up.
    auto session = std::dynamic_pointer_cast<DropboxClientSession>(DropboxSession::sharedSession());
    ASSERT_NE(session, nullptr) << "start-up makes the client's session";
    EXPECT_FALSE(session->isLinked());
    // The session must report to the very AppDelegate that Launch made. The cast gives the address
    // of its DropboxSessionDelegate base, so both sides of the comparison name the same subobject.
    EXPECT_EQ(session->delegate().get(), static_cast<DropboxSessionDelegate*>(delegate.get()));
    EXPECT_TRUE(list->sectionNames().empty());
    ChooseDropboxInTheAddSheet();
    Settle();
    // The whole list of alerts is compared, so a second alert fails the test just as a wrong text
    // does.
    EXPECT_EQ(Alerts(), (std::vector<Alert>{{"Dropbox is not set up",
                                             "Set DropboxAppKey in " + DefaultsPath() + " to link an account."}}));
    EXPECT_TRUE(browser->Urls().empty());
    PressOnTop(0);
    EXPECT_TRUE(list->sectionNames().empty());
}

TEST_F(DropboxConnection, TheAddSheetLinksThenTheRowShowsViewFilesAndTheAccountNameAndASecondIsRefused)
{
    // StartFake has to come before Launch: it writes the key and the fake's addresses to the
    // settings, and start-up makes the session from them.
    StartFake({{"a.txt", "a"}});
    Launch();
    EXPECT_TRUE(list->sectionNames().empty());
    EXPECT_EQ(fake->Count("/2/users/get_current_account"), 0) << "not linked: no account request";

    ChooseDropboxInTheAddSheet();
    // The moment the link ends the list shows the section, before the account's name comes.
    ASSERT_TRUE(WaitUntil([] { return DropboxSession::sharedSession()->isLinked(); }, kEventWait, [] {
        // This wait has its own step, which drains the main queue and sleeps two milliseconds, so
        // the condition is looked at often and the checks below run soon after the link ends.
        tb::DrainMainQueue();
        QThread::msleep(2);
    }));
    EXPECT_EQ(list->sectionNames(), (std::vector<std::string>{"Dropbox"}));
    // The name may already have arrived by now, so "View Files" is checked only while it is still
    // missing. An unconditional check would depend on timing.
    if (!list->dropboxAccountName())
    {
        EXPECT_EQ(DropboxRowText(), "View Files");
    }
    ASSERT_TRUE(WaitFor([&] { return list->dropboxAccountName().has_value(); }));
    EXPECT_EQ(*list->dropboxAccountName(), kName);
    EXPECT_EQ(DropboxRowText(), kName);
    EXPECT_EQ(browser->Urls().size(), 1u);
    // With a start position of 0, rfind can match only at the front, so this is a "starts with"
    // test: "ab" is found at 0 in "abc" but not at all in "xab". The query after the question mark
    // is left open.
    EXPECT_EQ(browser->Urls()[0].rfind(fake->Base() + "/oauth2/authorize?", 0), 0u) << browser->Urls()[0];
    EXPECT_TRUE(Alerts().empty()) << "the sign-in's dialog has gone";

    ChooseDropboxInTheAddSheet();
    Settle();
    EXPECT_EQ(Alerts(), (std::vector<Alert>{{"Cannot add Dropbox", "Only one Dropbox account can be added."}}));
    PressOnTop(0);
    // The count stays at the one address of the first sign-in, so the refusal came before any
    // browser was asked for.
    EXPECT_EQ(browser->Urls().size(), 1u) << "no second sign-in";
}

// A desktop whose browser cannot be opened.
class NoBrowser final : public tb::ExternalPrograms
{
  public:
    // Returning false reports that nothing opened, while the recorded address lets the test finish
    // the sign-in itself.
    bool openUrl(const std::string& url) override
    {
        urls.push_back(url);
        return false;
    }
    tb::ProgramResult runProgram(const std::string&, const std::vector<std::string>&, int) override { return {}; }
    std::vector<std::string> urls;
};

TEST_F(DropboxConnection, WithoutABrowserTheDialogShowsTheAddressAndTheUserFinishesByHand)
{
    StartFake({{"a.txt", "a"}});
    auto noBrowser = std::make_shared<NoBrowser>();
    tb::ExternalPrograms::setShared(noBrowser);
    Launch();
    delegate->window()->SetFrame(tb::Rect(0, 0, 480, 640));
    ChooseDropboxInTheAddSheet();
    Settle();
    ASSERT_EQ(noBrowser->urls.size(), 1u);
    const std::string address = noBrowser->urls[0];
    EXPECT_EQ(Alerts(), (std::vector<Alert>{{"Linking Dropbox", tb::kDropboxNoBrowserMessage}}));
    auto dialog = std::dynamic_pointer_cast<tb::AlertView>(Top());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->AccessoryView(), nullptr);
    std::shared_ptr<tb::TextView> text;
    std::shared_ptr<tb::Button> copy;
    // The accessory's parts are found by type, not by position, so their order may change. A
    // missing part leaves its pointer null for the assertions after the loop, and of two parts of
    // one type the last would be taken.
    for (const auto& view : dialog->AccessoryView()->Subviews())
    {
        if (auto t = std::dynamic_pointer_cast<tb::TextView>(view))
            text = t;
        if (auto b = std::dynamic_pointer_cast<tb::Button>(view))
            copy = b;
    }
    ASSERT_NE(text, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text->Text(), address);
    EXPECT_FALSE(text->IsEditable());
    // The address cannot be edited but must still be selectable with the mouse, so that it can be
    // copied without the button.
    EXPECT_TRUE(text->Editor()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(copy->CurrentTitle(), "Copy Address");
    // The clipboard first gets a different text; otherwise an address left there earlier could
    // satisfy the check after the click.
    QGuiApplication::clipboard()->setText("something else");
    ClickCentre(*copy);
    Settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);
    EXPECT_TRUE(dialog->IsVisible()) << "copying keeps the dialog and the wait";
    // QImage::save does not create folders, so the folder is made first. The call does no harm
    // when it already exists, and the path is relative to the working directory.
    std::filesystem::create_directories("app-pictures");
    ASSERT_TRUE(delegate->window()->Widget()->grab().toImage().save("app-pictures/dropbox-no-browser.png"));

    // The user opens the address in a browser by hand: the sign-in ends linked.
    long status = 0;
    // The request runs on a second thread so that this one can go on handling events in WaitFor
    // while the sign-in completes. The status is written over there and is read only after the
    // join.
    std::thread byHand([&] { status = HttpGet(address, true); });
    // The result is kept and asserted after the join. A failing ASSERT returns from the test at
    // once, and destroying a std::thread that has not been joined ends the whole program.
    const bool named = WaitFor([&] { return list->dropboxAccountName().has_value(); });
    byHand.join();
    ASSERT_TRUE(named);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(*list->dropboxAccountName(), kName);
    EXPECT_TRUE(Alerts().empty()) << "the sign-in's dialog has gone";
}

TEST_F(DropboxConnection, TheUnlinkSheetRevokesForgetsTheTokenAndRemovesTheSection)
{
    StartFake({{"a.txt", "a"}});
    Launch();
    LinkThroughTheList();
    ASSERT_EQ(list->sectionNames(), (std::vector<std::string>{"Dropbox"}));
    EXPECT_EQ(secrets->size(), 1u) << "the refresh token is in the secret store";

    // "Cancel" keeps the account.
    list->tableView()->UserTapAccessory({0, 0});
    Settle();
    auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(Top());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Title(), "Would you like to unlink your Dropbox Account?");
    PressOnTop(sheet->CancelButtonIndex());
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());

    list->tableView()->UserTapAccessory({0, 0});
    Settle();
    PressOnTop(0); // "Unlink Dropbox"
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    EXPECT_TRUE(list->sectionNames().empty());
    EXPECT_EQ(list->tableView()->NumberOfSections(), 0);
    // The local effects above are checked straight after the press, but the revocation is a
    // request to the fake and has to be waited for.
    EXPECT_TRUE(WaitFor([&] { return fake->Count("/2/auth/token/revoke") == 1; }));
    EXPECT_EQ(secrets->size(), 0u);
    EXPECT_EQ(tb::UserDefaults::Standard().StringForKey(tb::kDropboxAccountIdDefault), "");
    // With the old name gone, the wait in LinkThroughTheList below can end only when a name has
    // been fetched again.
    EXPECT_FALSE(list->dropboxAccountName().has_value());

    // A new link brings the section back with the account's name asked again.
    const int asked = fake->Count("/2/users/get_current_account");
    LinkThroughTheList();
    EXPECT_EQ(list->sectionNames(), (std::vector<std::string>{"Dropbox"}));
    EXPECT_GT(fake->Count("/2/users/get_current_account"), asked);
}

TEST_F(DropboxConnection, ARevokedLinkAsksToRelinkCancelClearsTheIdAndRelinkSignsInAgain)
{
    StartFake({{"a.txt", "a"}});
    Launch();
    LinkThroughTheList();
    // The id is read while the link is still alive, because it is compared with relinkUserId after
    // the link has gone.
    const std::string account = DropboxSession::sharedSession()->accountId();
    ASSERT_FALSE(account.empty());

    // Both rounds need a linked account at their start. The Cancel round leaves none, so it links
    // again at its end; with the order reversed the last round would simply end unlinked.
    for (int answer : {0, 1}) // Cancel, then Relink
    {
        SCOPED_TRACE(answer);
        // Both controls come before the row is opened: with the access token expired and the
        // refresh token revoked, the listing can neither use the one nor renew it through the
        // other.
        fake->Control("expire");
        fake->Control("revoke_refresh");
        auto root = OpenDropboxRow();
        ASSERT_NE(root, nullptr);
        std::shared_ptr<tb::AlertView> alert;
        ASSERT_TRUE(WaitFor([&] {
            // All shown panels are searched, not just the top one, because the failed listing
            // raises an alert of its own and the order of the two is not relied on.
            for (auto& p : tb::ModalPanel::Shown())
                if (auto a = std::dynamic_pointer_cast<tb::AlertView>(p); a && a->Title() == "Dropbox Session Ended")
                    alert = a;
            return alert != nullptr;
        }));
        EXPECT_EQ(alert->Message(), "Do you want to relink?");
        EXPECT_EQ(delegate->relinkUserId(), account);
        EXPECT_TRUE(list->sectionNames().empty()) << "the link is gone, and its section with it";
        // The count is taken before the answer: Cancel must leave it unchanged and Relink must add
        // exactly one.
        const size_t signIns = browser->Urls().size();
        EXPECT_EQ(alert->ButtonTitleAtIndex(alert->CancelButtonIndex()), "Cancel");
        // The failed listing says so too; its alert is answered first.
        for (auto& p : tb::ModalPanel::Shown())
            if (auto* a = dynamic_cast<tb::AlertView*>(p.get()); a && a->Title() == "Error Loading Files")
                a->Press(0);
        alert->Press(answer == 0 ? alert->CancelButtonIndex() : alert->FirstOtherButtonIndex());
        Settle();
        EXPECT_EQ(delegate->relinkUserId(), "");
        // The browser of the failed listing is still on the stack, so the list is brought back
        // before it is used again.
        navigation->PopToRootViewController(false);
        Settle();
        if (answer == 0)
        {
            EXPECT_EQ(browser->Urls().size(), signIns) << "Cancel links nothing";
            EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
            // The list is linked again through the add sheet for the next round.
            LinkThroughTheList();
        }
        else
        {
            EXPECT_EQ(browser->Urls().size(), signIns + 1);
            ASSERT_TRUE(WaitFor([&] { return DropboxSession::sharedSession()->isLinked(); }));
            // A fresh listing shows that the new link really works, beyond isLinked saying so.
            root = OpenDropboxRow();
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(Names(*root), (std::vector<std::string>{"a.txt"}));
        }
    }
}

TEST_F(DropboxConnection, TheActivityIndicatorStaysOnWhileTwoRequestsOverlap)
{
    StartFake({{"Games/big.bin", std::string(200000, 'b')}, {"a.txt", "a"}});
    Launch();
    LinkThroughTheList();
    // Requests left over from linking must end first, or the exact counts of 1 below would include
    // them.
    ASSERT_TRUE(WaitFor([] { return AppDelegate::networkRequestCount() == 0; }));
    EXPECT_FALSE(tb::Application::Shared().IsNetworkActivityIndicatorVisible());

    // The file has 200000 bytes, so at 100000 bytes a second it takes 200000 / 100000 = 2 seconds,
    // and the listing below must start and end within that time. The rate is set before loadFile
    // so that this download gets it.
    fake->Control("download", {{"rate", 100000}}); // two seconds
    auto client = DropboxSession::sharedSession()->makeRestClient();
    std::string dest = *tb::temporaryDirectory() + "big.bin";
    client->loadFile("/Games/big.bin", dest);
    ASSERT_TRUE(WaitFor([] { return AppDelegate::networkRequestCount() == 1; }));
    EXPECT_TRUE(tb::Application::Shared().IsNetworkActivityIndicatorVisible());
    auto root = OpenDropboxRow(); // a listing while the download runs
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"a.txt", "Games"}));
    // OpenDropboxRow returns once the listing is done, so the count has gone from 1 to 2 and back
    // to 1. An indicator switched off by the first request to stop would already be dark here.
    EXPECT_EQ(AppDelegate::networkRequestCount(), 1) << "the listing has stopped, the download has not";
    EXPECT_TRUE(tb::Application::Shared().IsNetworkActivityIndicatorVisible());
    ASSERT_TRUE(WaitFor([] { return AppDelegate::networkRequestCount() == 0; }));
    EXPECT_FALSE(tb::Application::Shared().IsNetworkActivityIndicatorVisible());
    EXPECT_TRUE(std::filesystem::exists(dest));
}
