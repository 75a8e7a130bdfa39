// The root screen: a table of the user's connections, the Dropbox account (when linked) and the saved FTP
// servers, with the sheets that add a connection, unlink the Dropbox account, and edit or remove a saved
// server. Its sections are worked out afresh each time the table counts them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dropbox/DropboxSession.h"
#include "app/ftp/FTPClient.h"
#include "app/ftp/FTPConnectionInformation.h"
#include "app/ftp/FTP_EditConnectionProtocol.h"
#include "platform/services/tracker.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/table_view.h"

class FTP_EditConnectionViewController;

class ConnectionViewController : public tb::TrackedViewController,
                                 public tb::TableViewDataSource,
                                 public tb::TableViewDelegate,
                                 public tb::ActionSheetDelegate,
                                 public DropboxRestClientDelegate,
                                 public FTPClientDelegate,
                                 public FTP_EditConnectionProtocol
{
  public:
    static constexpr const char* kInterfaceName = "ConnectionViewController";
    // The action sheets' tags.
    static constexpr int kAddSheetTag = 0;
    static constexpr int kDropboxSheetTag = 1;
    static constexpr int kFTPSheetTag = 2;

    ConnectionViewController();

    const std::shared_ptr<tb::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<tb::BarButtonItem>& addButton() const { return addButton_; }
    const std::vector<std::string>& sectionNames() const { return sectionNames_; }
    const std::optional<std::string>& dropboxAccountName() const { return dropboxAccountName_; }
    std::optional<tb::IndexPath> targetIndexPath() const { return targetIndexPath_; }

    // Whether a section name is the localised "Dropbox" or "FTP".
    static bool isSectionDropbox(const std::string& name);
    static bool isSectionFTP(const std::string& name);

    // The add button: the sheet of new connections.
    void onAdd();
    // Makes the editor for the connection (with this screen as its delegate) and shows it: pushed on a
    // phone, presented as a form sheet on a pad.
    std::shared_ptr<FTP_EditConnectionViewController> presentEditor(std::shared_ptr<FTPConnectionInformation> connection);

    // FTP_EditConnectionProtocol
    void finished() override;

    // tb::ViewController
    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // tb::TableViewDataSource and tb::TableViewDelegate
    int NumberOfSections(tb::TableView& table) override;
    int NumberOfRowsInSection(tb::TableView& table, int section) override;
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& table, tb::IndexPath path) override;
    std::optional<std::string> TitleForHeaderInSection(tb::TableView& table, int section) override;
    bool CanEditRow(tb::TableView& table, tb::IndexPath path) override { return false; }
    void DidSelectRow(tb::TableView& table, tb::IndexPath path) override;
    void AccessoryButtonTapped(tb::TableView& table, tb::IndexPath path) override;

    // tb::ActionSheetDelegate
    void ActionSheetClickedButtonAtIndex(tb::ActionSheet& sheet, int index) override;

    // FTPClientDelegate: the connection made when an FTP row was chosen.
    void ftpClientConnected(FTPClient& client) override;
    void ftpClientFailedToConnect(FTPClient& client, const std::string& error) override;
    // The overlay shown while an FTP connection is made.
    const std::shared_ptr<tb::ProgressHUD>& progressHUD() const { return progressHUD_; }

    // An account has just been linked: the list shows it and asks for its display name.
    void dropboxDidLink();
    // The account is no longer linked (unlinked, or its authorisation refused): its section goes.
    void dropboxLinkEnded();

    // DropboxRestClientDelegate
    void restClientLoadedAccountInfo(DropboxRestClient& client, const std::string& displayName) override;

  private:
    std::string sectionName(int section) const;
    std::shared_ptr<DropboxRestClient> restClient();
    void showSheet(int tag, std::optional<std::string> title, std::optional<std::string> destructive,
                   std::vector<std::string> others);
    void reloadTable();

    std::shared_ptr<tb::BarButtonItem> addButton_;
    std::shared_ptr<tb::TableView> tableView_;
    std::vector<std::string> sectionNames_;
    std::optional<std::string> dropboxAccountName_;
    std::shared_ptr<DropboxRestClient> restClient_;
    std::shared_ptr<tb::ProgressHUD> progressHUD_;
    std::shared_ptr<FTPClient> ftpClient_; // the last connection asked for
    std::optional<tb::IndexPath> targetIndexPath_;
};
