// Shared set-up of the application's tests: the platform tests' window and manual clock, a fresh private
// TALLOWBOX_HOME with its own user defaults, an in-memory secret store, an empty saved FTP list and the
// tracker's record cleared.
#pragma once

#include <QImage>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SecretStoreAlert.h"
#include "app/browsers/BaseBrowserViewController.h"
#include "app/browsers/UILoadingView.h"
#include "app/ftp/FTPConnectionInformation.h"
#include "app/mail/FileOptionsViewController.h"
#include "platform/services/secret_store.h"
#include "platform/services/tracker.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

class AppTest : public UiTest
{
  protected:
    void SetUp() override
    {
        UiTest::SetUp();
        tb::UserDefaults::ResetStandard();
        secrets = std::make_shared<tb::MemorySecretStore>();
        tb::SecretStore::setShared(secrets);
        FTPConnectionInformation::resetForTests();
        ResetSecretStoreAlertForTests();
        tb::Tracker::shared().reset();
    }
    void TearDown() override
    {
        UiTest::TearDown();
        FTPConnectionInformation::resetForTests();
        tb::UserDefaults::ResetStandard(); // writes into this test's home before it goes
        tb::SecretStore::setShared(nullptr);
    }
    // Reads the saved list again as a new run would: the defaults from disk, the secrets from the store.
    static FTPConnectionInformation::List& ReloadAsNewRun()
    {
        tb::UserDefaults::ResetStandard();
        FTPConnectionInformation::resetForTests();
        return FTPConnectionInformation::connectionItems();
    }
    // A connection added to the saved list (not saved yet).
    static std::shared_ptr<FTPConnectionInformation> Add(const std::string& name, const std::string& host,
                                                         const std::string& user, const std::string& password)
    {
        auto c = std::make_shared<FTPConnectionInformation>();
        c->name = name;
        c->host = host;
        c->username = user;
        c->password = password;
        FTPConnectionInformation::connectionItems().push_back(c);
        return c;
    }
    // Runs the main thread (and real time, for the emulation thread) until done() or the limit.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventWait)
    {
        return WaitUntil(done, limit, [this] {
            Advance(0.05);
            QThread::msleep(10);
        });
    }
    // Whether the table's first row shows dark text (rows that arrive after an empty first layout get drawn).
    static bool FirstRowDrawn(tb::TableView& table)
    {
        QImage rows = table.Widget()->grab().toImage();
        tb::Rect row = table.RectForRow({0, 0});
        for (int y = static_cast<int>(row.Y()); y < static_cast<int>(row.MaxY()); y++)
            for (int x = 0; x < 200 && x < rows.width(); x++)
                if (qGray(rows.pixel(x, y)) < 128)
                    return true;
        return false;
    }
    // Presses the button of the sheet or alert shown last.
    void PressOnTop(int index)
    {
        auto panel = Top();
        ASSERT_NE(panel, nullptr);
        panel->Press(index);
        Settle();
    }
    std::string DefaultsPath() const { return home.Path() + "/config/defaults.json"; }
    // Stores a raw value under "ConnectionItems" as an earlier run would have left it.
    void StoreRawItems(const nlohmann::json& value)
    {
        tb::UserDefaults::Standard().SetObject(FTPConnectionInformation::kConnectionItemsKey, value);
        tb::UserDefaults::Standard().Synchronize();
    }

    TempHome home;
    std::shared_ptr<tb::MemorySecretStore> secrets;
};

// The remote browsers' screens: waiting for a listing and reading or tapping a browser's rows.
class BrowserScreens : public AppTest
{
  protected:
    // Runs the main thread and the clock until the condition holds (real time, at most kEventWait).
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventWait)
    {
        if (!WaitUntil(condition, limit, [this] {
                Advance(0.05);
                QThread::msleep(2);
            }))
            return false;
        Advance(1);
        return true;
    }
    static bool Loading(BaseBrowserViewController& browser)
    {
        const auto& subviews = browser.GetView()->Subviews();
        return !subviews.empty() && dynamic_cast<UILoadingView*>(subviews.back().get());
    }
    static BaseBrowserViewController::Entry Named(BaseBrowserViewController& browser, const std::string& name)
    {
        for (const auto& e : browser.browserEntries())
            if (e->name == name)
                return e;
        return nullptr;
    }
    static std::vector<std::string> Names(BaseBrowserViewController& browser)
    {
        std::vector<std::string> names;
        for (const auto& e : browser.browserEntries())
            names.push_back(e->name);
        return names;
    }
    // The row of an entry in the browser's sections.
    static tb::IndexPath RowOf(BaseBrowserViewController& browser, const std::string& name)
    {
        auto& table = *browser.browserTableView();
        for (int s = 0; s < browser.NumberOfSections(table); s++)
            for (int r = 0; r < browser.NumberOfRowsInSection(table, s); r++)
                if (browser.entryAtIndexPath({s, r})->name == name)
                    return {s, r};
        ADD_FAILURE() << "no row " << name;
        return {0, 0};
    }
    // Taps the row's accessory button: the file options are pushed.
    std::shared_ptr<FileOptionsViewController> Options(BaseBrowserViewController& browser, const std::string& name)
    {
        browser.browserTableView()->UserTapAccessory(RowOf(browser, name));
        Settle();
        return std::dynamic_pointer_cast<FileOptionsViewController>(navigation->TopViewController());
    }

    std::shared_ptr<tb::NavigationController> navigation;
};
