// The file options of a browser's entry: open it, delete it after a confirmation, or share the file by
// e-mail. Opening and deleting go back to the browser (FileOptionsProtocol); sharing loads the file with the
// browser's loader behind a "Loading File" overlay, then presents the mail composer with it attached. The
// load holds this screen weakly: a load that ends after the user left fills the cache and presents nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/browsers/BrowserTableEntry.h"
#include "app/browsers/FileLoader.h"
#include "app/mail/FileOptionsProtocol.h"
#include "app/mail/MailComposeViewController.h"
#include "platform/services/tracker.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/table_view.h"

class FileOptionsViewController : public tb::TrackedViewController,
                                  public tb::TableViewDataSource,
                                  public tb::TableViewDelegate,
                                  public tb::ActionSheetDelegate,
                                  public tb::AlertViewDelegate,
                                  public MailComposeViewControllerDelegate
{
  public:
    static constexpr const char* kInterfaceName = "FileOptionsViewController";
    static constexpr int kShareSheetTag = 1;

    FileOptionsViewController();

    std::shared_ptr<BrowserTableEntry> entry;
    std::shared_ptr<FileLoader> fileLoader;
    std::weak_ptr<FileOptionsProtocol> delegate;

    const std::vector<std::string>& actions() const { return actions_; }
    const std::shared_ptr<tb::TableView>& fileOptionsTableView() const { return fileOptionsTableView_; }
    // The "Loading File" overlay of the last share (none before).
    const std::shared_ptr<tb::ProgressHUD>& progressHUD() const { return progressHUD_; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    // The table: one row per action.
    int NumberOfSections(tb::TableView& table) override { return 1; }
    int NumberOfRowsInSection(tb::TableView& table, int section) override;
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& table, tb::IndexPath path) override;
    void DidSelectRow(tb::TableView& table, tb::IndexPath path) override;

    // The share sheet and the delete confirmation.
    void ActionSheetClickedButtonAtIndex(tb::ActionSheet& sheet, int index) override;
    void AlertViewClickedButtonAtIndex(tb::AlertView& alert, int index) override;

    // The composer has finished: it is dismissed, whatever the result.
    void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result) override;

    // The confirmation's title for an entry name.
    static std::string deleteTitle(const std::string& name);

  private:
    void confirmDelete();
    void showShareSheet();
    void loadAndCompose();
    void fileLoaded(const std::string& path);
    void loadFailed(const std::string& reason);

    std::shared_ptr<tb::TableView> fileOptionsTableView_;
    std::vector<std::string> actions_;
    std::shared_ptr<tb::ProgressHUD> progressHUD_;
    std::weak_ptr<tb::ViewController> composerNavigation_; // what presents the composer, while shown
};
