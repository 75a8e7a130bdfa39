// Shared set-up of the application's Dropbox tests: the Dropbox client's fake service on 127.0.0.1 with the
// settings pointing at it, a browser stand-in that completes the sign-in, the application launched as the
// program does (its session made from the settings), and helpers to link, browse and read alerts.
#pragma once

#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ConnectionViewController.h"
#include "app/browsers/BaseBrowserViewController.h"
#include "app/browsers/UILoadingView.h"
#include "app/dropbox/DropboxEntriesViewController.h"
#include "app/mail/FileOptionsViewController.h"
#include "platform/net/dropbox_client.h"
#include "platform/services/temporary_directory.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/app_fixture.h"
#include "tests/platform/net/dropbox_fixture.h"

class DropboxScreens : public BrowserScreens
{
  protected:
    using Alert = std::pair<std::string, std::string>;

    void SetUp() override
    {
        BrowserScreens::SetUp();
        tb::startTracker("", 10, false);
        browser = std::make_shared<BrowserStandIn>();
        tb::ExternalPrograms::setShared(browser);
        AppDelegate::resetNetworkRequestCountForTests();
        tb::Application::Shared().SetNetworkActivityIndicatorVisible(false);
        tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Phone);
    }
    void TearDown() override
    {
        tb::DropboxClient::ShutDown();
        Advance(0.1);
        if (delegate && delegate->window())
            delegate->window()->SetRootViewController(nullptr);
        delegate.reset();
        navigation.reset();
        list.reset();
        BrowserScreens::TearDown();
        DropboxSession::setSharedSession(nullptr);
        tb::ExternalPrograms::setShared(nullptr);
        browser.reset();
        fake.reset();
    }

    // The fake with these files ("Games/GAME.SMC" and so on; a path ending in "/" is an empty folder) and the
    // settings pointing at it.
    void StartFake(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::filesystem::create_directories(home.Path() + "/seed");
        for (const auto& [path, text] : files)
            if (!path.empty() && path.back() == '/')
                std::filesystem::create_directories(home.Path() + "/seed/" + path);
            else
                home.WriteFile("seed/" + path, text);
        fake = std::make_unique<DropboxFake>(home.Path() + "/seed");
        tb::UserDefaults& defaults = tb::UserDefaults::Standard();
        defaults.SetString(tb::kDropboxAppKeySetting, kFakeAppKey);
        defaults.SetString(tb::kDropboxAPIBaseSetting, fake->Base());
        defaults.SetString(tb::kDropboxContentBaseSetting, fake->Base());
        defaults.SetString(tb::kDropboxAuthorizeURLSetting, fake->Base() + "/oauth2/authorize");
        defaults.Synchronize();
    }
    // The program's start-up: the delegate, its session from the settings, the connection list.
    void Launch()
    {
        AppDelegate::initialize();
        delegate = std::make_shared<AppDelegate>();
        delegate->didFinishLaunchingWithOptions({});
        navigation = delegate->navigationController();
        list = delegate->rootViewController();
        Settle();
    }
    // The add sheet's "Dropbox".
    void ChooseDropboxInTheAddSheet()
    {
        list->onAdd();
        Settle();
        auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(Top());
        ASSERT_NE(sheet, nullptr);
        for (int i = 0; i < sheet->NumberOfButtons(); i++)
            if (sheet->ButtonTitleAtIndex(i) == "Dropbox")
            {
                sheet->Press(i);
                return;
            }
        ADD_FAILURE() << "no Dropbox button";
    }
    // Links through the add sheet and waits for the account's name in the list.
    void LinkThroughTheList()
    {
        ChooseDropboxInTheAddSheet();
        ASSERT_TRUE(WaitFor([&] { return list->dropboxAccountName().has_value(); }));
    }
    // Opens the list's Dropbox row and waits for the root's listing.
    std::shared_ptr<DropboxEntriesViewController> OpenDropboxRow()
    {
        list->tableView()->UserSelectRow({0, 0});
        return TopBrowserListed();
    }
    // Opens a folder's row and waits for its listing.
    std::shared_ptr<DropboxEntriesViewController> OpenFolder(DropboxEntriesViewController& b, const std::string& name)
    {
        b.browserTableView()->UserSelectRow(RowOf(b, name));
        return TopBrowserListed();
    }
    // The Dropbox browser now on top, once its listing has come.
    std::shared_ptr<DropboxEntriesViewController> TopBrowserListed()
    {
        Settle();
        auto top = std::dynamic_pointer_cast<DropboxEntriesViewController>(navigation->TopViewController());
        EXPECT_NE(top, nullptr);
        if (top)
        {
            EXPECT_TRUE(WaitFor([&] { return !Loading(*top); }));
        }
        return top;
    }

    // The text of the list's Dropbox row.
    std::string DropboxRowText()
    {
        list->tableView()->LayoutIfNeeded();
        auto cell = list->tableView()->CellForRow({0, 0});
        return cell ? cell->TextLabel()->Text() : "(no row)";
    }
    // The files of the private temporary directory (the Dropbox cache).
    static std::set<std::string> TemporaryFiles()
    {
        std::set<std::string> files;
        std::optional<std::string> tmp = tb::temporaryDirectory();
        if (tmp)
            for (const auto& e : std::filesystem::directory_iterator(*tmp))
                if (e.is_regular_file())
                    files.insert(e.path().string());
        return files;
    }

    std::unique_ptr<DropboxFake> fake;
    std::shared_ptr<BrowserStandIn> browser;
    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<ConnectionViewController> list;
};
