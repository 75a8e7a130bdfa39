// The application's Dropbox link against a real Secret Service (a private GNOME keyring, under
// tests/support/with-keyring.sh) and the Dropbox client's fake service: linked from the add sheet, a restarted
// program (a new process, the same home and keyring) is still linked and lists the account without signing
// in; the unlink sheet revokes and leaves no token in the keyring.
//
// "dropbox_app_keyring_test --list" starts the application in this home and prints what it finds:
// "linked SECTIONS ENTRIES SIGN-INS" (after opening the list's Dropbox row) or "unlinked SIGN-INS".
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/ConnectionViewController.h"
#include "app/browsers/UILoadingView.h"
#include "app/dropbox/DropboxEntriesViewController.h"
#include "platform/net/dropbox_client.h"
#include "platform/services/secret_store.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/net/dropbox_fixture.h"
#include "tests/support/keyring_probe.h"

namespace fs = std::filesystem;

namespace
{
// Absolute path of this program, set at the start of main; ListInAnotherProcess needs it to start
// the same binary again.
std::string Self;

// Gives back what List printed in the new process; the test compares it whole, trailing newline
// included.
std::string ListInAnotherProcess()
{
    return RunAgain(Self, {"--list"});
}

// Starts the application the same way for the test and for "--list". The caller must keep the
// returned pointer, since the screens are reached through it.
std::shared_ptr<AppDelegate> Launch()
{
    AppDelegate::initialize();
    auto delegate = std::make_shared<AppDelegate>();
    delegate->didFinishLaunchingWithOptions({});
    SpinFor(200);
    return delegate;
}

// Presses the button of a sheet or alert once one shows it.
void PressButtonTitled(const std::string& title)
{
    // Copied out of the search, because the press happens after the wait has ended; a panel found
    // there stays alive until then.
    std::shared_ptr<tb::ModalPanel> shown;
    int index = -1;
    SpinUntil([&] {
        for (auto& panel : tb::ModalPanel::Shown())
            for (int i = 0; i < panel->NumberOfButtons(); i++)
                if (panel->ButtonTitleAtIndex(i) == title)
                {
                    shown = panel;
                    index = i;
                    return true;
                }
        return false;
    });
    // The wait ran out. The failure is recorded without ending the test, and returning here keeps
    // the null panel from being pressed.
    if (!shown)
    {
        ADD_FAILURE() << "no button " << title;
        return;
    }
    shown->Press(index);
}

// The loading view counts only as the last subview, the one on top; a view with no subviews is not
// loading.
bool Loading(tb::ViewController& controller)
{
    const auto& subviews = controller.GetView()->Subviews();
    return !subviews.empty() && dynamic_cast<UILoadingView*>(subviews.back().get());
}

// The body of "--list". It prints one line for the parent process to compare, then takes the
// application down by hand.
int List()
{
    auto browser = std::make_shared<BrowserStandIn>();
    browser->follow = false;
    // Installed before the launch, so that a sign-in page opened at any point after it is counted
    // in the printed line.
    tb::ExternalPrograms::setShared(browser);
    auto delegate = Launch();
    auto list = delegate->rootViewController();
    if (!DropboxSession::sharedSession()->isLinked())
        std::printf("unlinked %zu\n", browser->Urls().size());
    else
    {
        list->tableView()->UserSelectRow({0, 0});
        auto root =
            std::dynamic_pointer_cast<DropboxEntriesViewController>(delegate->navigationController()->TopViewController());
        // If the row did not open a Dropbox browser, root is null, the condition never holds and
        // the line is printed with 0 entries once the wait gives up.
        SpinUntil([&] { return root && !Loading(*root); });
        std::printf("linked %zu %zu %zu\n", list->sectionNames().size(), root ? root->browserEntries().size() : 0,
                    browser->Urls().size());
    }
    // main leaves with _Exit, which runs no destructors of static objects, so the client is
    // stopped here explicitly.
    tb::DropboxClient::ShutDown();
    delegate->window()->SetRootViewController(nullptr);
    return 0;
}
} // namespace

// Walks one link through its life: unlinked, linked from the add sheet, still linked in a second
// process, unlinked, and still unlinked in a third.
TEST(DropboxAppLinkInTheKeyring, ARestartIsStillLinkedAndTheUnlinkSheetLeavesNoToken)
{
    TempHome home;
    tb::UserDefaults::ResetStandard();
    home.WriteFile("seed/a.txt", "a");
    // The seed root has two entries, a.txt and Games; the file inside Games is not counted. That
    // is the 2 in "linked 1 2 0" below.
    home.WriteFile("seed/Games/GAME.SMC", "g");
    DropboxFake fake(home.Path() + "/seed");
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    defaults.SetString(tb::kDropboxAppKeySetting, kFakeAppKey);
    defaults.SetString(tb::kDropboxAPIBaseSetting, fake.Base());
    defaults.SetString(tb::kDropboxContentBaseSetting, fake.Base());
    defaults.SetString(tb::kDropboxAuthorizeURLSetting, fake.Base() + "/oauth2/authorize");
    // Writes the settings out, since the other process can learn the app key and the fake
    // service's addresses only from storage.
    defaults.Synchronize();
    auto browser = std::make_shared<BrowserStandIn>();
    tb::ExternalPrograms::setShared(browser);

    EXPECT_EQ(ListInAnotherProcess(), "unlinked 0\n");
    auto delegate = Launch();
    auto list = delegate->rootViewController();
    list->onAdd();
    PressButtonTitled("Dropbox");
    // The link completes over several event loop turns; the account name is the last thing the
    // list needs for its row.
    ASSERT_TRUE(SpinUntil([&] { return list->dropboxAccountName().has_value(); }));
    tb::UserDefaults::Standard().Synchronize();
    EXPECT_NE(SearchKeyringItems().find(tb::kDropboxRefreshTokenSecret), std::string::npos);

    EXPECT_EQ(ListInAnotherProcess(), "linked 1 2 0\n") << "listed without a sign-in";

    list->tableView()->UserTapAccessory({0, 0});
    PressButtonTitled("Unlink Dropbox");
    EXPECT_TRUE(SpinUntil([&] { return list->sectionNames().empty(); }));
    // The revoke request is waited for separately, because the empty list does not prove that the
    // service has been told.
    EXPECT_TRUE(SpinUntil([&] { return fake.Count("/2/auth/token/revoke") == 1; }));
    const std::string after = SearchKeyringItems();
    EXPECT_EQ(after.find(tb::kDropboxRefreshTokenSecret), std::string::npos) << after;
    // Looks for the value of each issued token too, so a token stored under another key would also
    // be found.
    for (const auto& token : fake.Log()["issued"])
        EXPECT_EQ(after.find(token.get<std::string>()), std::string::npos);
    tb::UserDefaults::Standard().Synchronize();
    EXPECT_EQ(ListInAnotherProcess(), "unlinked 0\n");

    tb::DropboxClient::ShutDown();
    delegate->window()->SetRootViewController(nullptr);
    delegate.reset();
    tb::ExternalPrograms::setShared(nullptr);
    tb::UserDefaults::ResetStandard();
}

int main(int argc, char** argv)
{
    Self = fs::absolute(argv[0]).string();
    // Qt picks its platform plugin when QApplication is constructed, so this has to come before
    // it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TALLOWBOX_RESOURCES", TB_RESOURCES, 1);
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
    {
        int status = List();
        // _Exit does not flush stdio buffers; without this the parent could read an empty line
        // from the pipe.
        std::fflush(stdout);
        std::_Exit(status);
    }
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::_Exit(status);
}
