/*
 * Lists the linked Dropbox account and the saved FTP servers, and turns taps on them into
 * browsers, sheets and editors. NumberOfSections rebuilds the section names, and the other table
 * methods look their section up in that result, so an index means something only against the
 * latest count. Changes to the link, the account name or the saved servers end in a table reload,
 * which works the sections out again. Choosing an FTP row starts a connection whose outcome
 * arrives later through the client's delegate calls. Tapping a detail button stores the row first,
 * and the sheet's answer then acts on it.
 */
#include "app/ConnectionViewController.h"

#include "app/dropbox/DropboxEntriesViewController.h"
#include "app/ftp/FTPEntriesViewController.h"
#include "app/ftp/FTP_EditConnectionViewController.h"
#include "platform/services/bundle.h"
#include "platform/services/system_log.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"

namespace
{
bool IsPad() { return tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad; }
} // namespace

ConnectionViewController::ConnectionViewController() : tb::TrackedViewController(kInterfaceName)
{
    SetTitle(tb::LocalizedString("Connections"));
}

// Compares with the same localised text that NumberOfSections stores, so the two must keep using
// the same key.
bool ConnectionViewController::isSectionDropbox(const std::string& name) { return name == tb::LocalizedString("Dropbox"); }

bool ConnectionViewController::isSectionFTP(const std::string& name) { return name == tb::LocalizedString("FTP"); }

void ConnectionViewController::ViewDidLoad()
{
    tb::TrackedViewController::ViewDidLoad();
    setScreenName("Connections");
    // The button belongs to this screen, so an action holding a shared_ptr to the screen would
    // form a cycle and neither would be freed.
    std::weak_ptr<ConnectionViewController> weak = std::static_pointer_cast<ConnectionViewController>(shared_from_this());
    // Prefers the item the interface supplies and makes one in code only when there is none; the
    // table below is found the same way.
    addButton_ = ItemOutlet("addButton");
    if (!addButton_)
        addButton_ = std::make_shared<tb::BarButtonItem>(tb::BarButtonSystemItem::Add, nullptr);
    addButton_->SetAction([weak](tb::BarButtonItem&) {
        if (auto self = weak.lock())
            self->onAdd();
    });
    GetNavigationItem().rightBarButtonItem = addButton_;
    NavigationItemChanged();

    tableView_ = Outlet<tb::TableView>("tableView");
    if (!tableView_)
    {
        tableView_ = tb::Make<tb::TableView>(GetView()->Bounds());
        tableView_->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
        GetView()->AddSubview(tableView_);
    }
    std::shared_ptr<ConnectionViewController> self = weak.lock();
    tableView_->SetDataSource(std::static_pointer_cast<tb::TableViewDataSource>(self));
    tableView_->SetDelegate(std::static_pointer_cast<tb::TableViewDelegate>(self));

    // Without a linked account there is no name to ask for. The reply comes to
    // restClientLoadedAccountInfo, and until then the row shows its stand-by text.
    std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
    if (session && session->isLinked())
        if (std::shared_ptr<DropboxRestClient> client = restClient())
            client->loadAccountInfo();
}

// Reloading at each appearance picks up changes made while another screen, such as a pushed
// editor, covered the list.
void ConnectionViewController::ViewDidAppear(bool animated)
{
    tb::TrackedViewController::ViewDidAppear(animated);
    reloadTable();
}

// A pad accepts every orientation; other devices refuse only upside-down portrait.
bool ConnectionViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return IsPad() || o != tb::InterfaceOrientation::PortraitUpsideDown;
}

// Does nothing until ViewDidLoad has set the table, so link events that come earlier are harmless:
// the first load reads the current state anyway.
void ConnectionViewController::reloadTable()
{
    if (tableView_)
        tableView_->ReloadData();
}

// Made at the first request and then reused, also for an account linked later. A null result is
// not remembered as final, so the next call tries again, and callers test for it.
std::shared_ptr<DropboxRestClient> ConnectionViewController::restClient()
{
    if (!restClient_)
        restClient_ = DropboxSession::makeSharedRestClient(
            std::static_pointer_cast<ConnectionViewController>(shared_from_this()));
    return restClient_;
}

// An index outside the latest count gives an empty name instead of reading past the vector.
std::string ConnectionViewController::sectionName(int section) const
{
    return section >= 0 && section < static_cast<int>(sectionNames_.size()) ? sectionNames_[static_cast<size_t>(section)]
                                                                            : std::string();
}

// Sections without content are left out, so an index has no fixed meaning. With a linked account
// and two servers the names are Dropbox and FTP, making FTP section 1; without the account FTP
// becomes section 0. This is why the other methods decide by name.
int ConnectionViewController::NumberOfSections(tb::TableView&)
{
    std::vector<std::string> names;
    std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
    if (session && session->isLinked())
        names.push_back(tb::LocalizedString("Dropbox"));
    if (!FTPConnectionInformation::connectionItems().empty())
        names.push_back(tb::LocalizedString("FTP"));
    sectionNames_ = std::move(names);
    return static_cast<int>(sectionNames_.size());
}

std::optional<std::string> ConnectionViewController::TitleForHeaderInSection(tb::TableView&, int section)
{
    return sectionName(section);
}

int ConnectionViewController::NumberOfRowsInSection(tb::TableView&, int section)
{
    const std::string name = sectionName(section);
    if (isSectionDropbox(name))
        return 1;
    // Read from the live list, while the section names date from the latest count.
    if (isSectionFTP(name))
        return static_cast<int>(FTPConnectionInformation::connectionItems().size());
    return 0;
}

std::shared_ptr<tb::TableViewCell> ConnectionViewController::CellForRow(tb::TableView& table, tb::IndexPath path)
{
    const std::string name = sectionName(path.section);
    if (isSectionDropbox(name))
    {
        // The two kinds of row use separate reuse identifiers because their cells differ in style:
        // the FTP row needs the subtitle style for its second line.
        std::shared_ptr<tb::TableViewCell> cell = table.DequeueReusableCell("Cell");
        if (!cell)
            cell = std::make_shared<tb::TableViewCell>(tb::TableViewCellStyle::Default, "Cell");
        cell->SetAccessoryType(tb::TableViewCellAccessory::DetailDisclosureButton);
        cell->TextLabel()->SetText(dropboxAccountName_.value_or("View Files"));
        return cell;
    }
    if (isSectionFTP(name))
    {
        const FTPConnectionInformation::List& items = FTPConnectionInformation::connectionItems();
        // The list can have shrunk since the table counted it, so the row is checked before it is
        // used as an index.
        if (path.row < 0 || path.row >= static_cast<int>(items.size()))
            return nullptr;
        const FTPConnectionInformation& item = *items[static_cast<size_t>(path.row)];
        std::shared_ptr<tb::TableViewCell> cell = table.DequeueReusableCell("FTPCell");
        if (!cell)
            cell = std::make_shared<tb::TableViewCell>(tb::TableViewCellStyle::Subtitle, "FTPCell");
        cell->SetAccessoryType(tb::TableViewCellAccessory::DetailDisclosureButton);
        cell->TextLabel()->SetText(item.name);
        cell->DetailTextLabel()->SetText(item.username + "@" + item.host);
        return cell;
    }
    tb::systemLog("Unknow section named: " + name);
    return nullptr;
}

void ConnectionViewController::DidSelectRow(tb::TableView& table, tb::IndexPath path)
{
    table.DeselectRow(path, true);
    const std::string name = sectionName(path.section);
    if (isSectionDropbox(name))
    {
        auto browser = std::make_shared<DropboxEntriesViewController>();
        browser->SetTitle(tb::LocalizedString("Dropbox"));
        browser->dropboxPath = "/";
        if (tb::NavigationController* navigation = GetNavigationController())
            navigation->PushViewController(browser, true);
        return;
    }
    if (isSectionFTP(name))
    {
        const FTPConnectionInformation::List& items = FTPConnectionInformation::connectionItems();
        if (path.row < 0 || path.row >= static_cast<int>(items.size()))
            return;
        // A second tap may come while an earlier connection is still being made. Its overlay is
        // removed without animation, so that two never lie over each other.
        if (progressHUD_)
            progressHUD_->Hide(false);
        if (ftpClient_)
            ftpClient_->delegate.reset(); // only the last connection asked for opens a browser
        progressHUD_ =
            tb::ProgressHUD::ShowAddedTo(GetView(), "Connecting", tb::ProgressHUDMode::Indeterminate, true);
        ftpClient_ = std::make_shared<FTPClient>(items[static_cast<size_t>(path.row)]);
        // Set before connecting starts, so that the result has a receiver however soon it comes.
        ftpClient_->delegate = std::static_pointer_cast<FTPClientDelegate>(
            std::static_pointer_cast<ConnectionViewController>(shared_from_this()));
        ftpClient_->connectAsync();
        return;
    }
    tb::systemLog("Unknown action");
}

void ConnectionViewController::AccessoryButtonTapped(tb::TableView&, tb::IndexPath path)
{
    // The sheet's callback brings only the sheet and a button index, so the row is remembered here
    // for it.
    targetIndexPath_ = path;
    const std::string name = sectionName(path.section);
    if (isSectionDropbox(name))
        showSheet(kDropboxSheetTag, "Would you like to unlink your Dropbox Account?", std::nullopt, {"Unlink Dropbox"});
    else if (isSectionFTP(name))
        showSheet(kFTPSheetTag, "FTP Connection Options", "Remove", {"Edit"});
}

// The button texts must match those that ActionSheetClickedButtonAtIndex compares, since this
// sheet is answered by title.
void ConnectionViewController::onAdd()
{
    showSheet(kAddSheetTag, tb::LocalizedString("Add new Connection"), std::nullopt,
              {tb::LocalizedString("Dropbox"), tb::LocalizedString("FTP")});
}

// All three sheets report to the same handler, which tells them apart by the tag; it is therefore
// set before the sheet is shown.
void ConnectionViewController::showSheet(int tag, std::optional<std::string> title, std::optional<std::string> destructive,
                                         std::vector<std::string> others)
{
    auto sheet = tb::ActionSheet::Make(
        std::move(title),
        std::static_pointer_cast<tb::ActionSheetDelegate>(std::static_pointer_cast<ConnectionViewController>(shared_from_this())),
        "Cancel", std::move(destructive), std::move(others));
    sheet->SetStyle(tb::ActionSheetStyle::BlackOpaque);
    sheet->SetTag(tag);
    sheet->ShowInView(GetView());
}

// The add sheet is decided by button title and the other two by index. The destructive button,
// when there is one, is index 0 and the others follow it, so on the FTP sheet 0 is Remove and 1 is
// Edit, while on the Dropbox sheet, which has none, 0 is Unlink. Other indexes, such as that of
// Cancel, change nothing.
void ConnectionViewController::ActionSheetClickedButtonAtIndex(tb::ActionSheet& sheet, int index)
{
    std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
    switch (sheet.Tag())
    {
    case kAddSheetTag:
    {
        const std::string title = sheet.ButtonTitleAtIndex(index);
        if (title == tb::LocalizedString("Dropbox"))
        {
            // Only one account is supported, so a linked session gets an explanation instead of a
            // second sign-in. With no session at all the choice does nothing.
            if (session && session->isLinked())
                tb::AlertView::Make("Cannot add Dropbox", "Only one Dropbox account can be added.", {}, "OK", {})
                    ->Show();
            else if (session)
                session->linkFromController(*this);
        }
        else if (title == tb::LocalizedString("FTP"))
            presentEditor(std::make_shared<FTPConnectionInformation>());
        break;
    }
    case kDropboxSheetTag:
        if (index == 0)
        {
            if (session)
                session->unlinkAll();
            // Must follow unlinkAll: the reload asks the session whether it is linked, and asking
            // earlier would keep the Dropbox section.
            dropboxLinkEnded();
        }
        break;
    case kFTPSheetTag:
    {
        if (!targetIndexPath_)
            break;
        FTPConnectionInformation::List& items = FTPConnectionInformation::connectionItems();
        const int row = targetIndexPath_->row;
        // The list may have changed while the sheet was open, so the remembered row is checked
        // again.
        if (row < 0 || row >= static_cast<int>(items.size()))
            break;
        if (index == 1)
            presentEditor(items[static_cast<size_t>(row)]);
        else if (index == 0)
        {
            // Erased first, then saved, then shown, so that the stored list and the table both
            // reflect the removal. Removing the only server leaves the list empty, and the reload
            // drops the FTP section as well.
            items.erase(items.begin() + row);
            FTPConnectionInformation::saveConnectionItems();
            reloadTable();
        }
        break;
    }
    default:
        break;
    }
}

// The editor is returned even when it could not be shown, which happens on a phone when this
// screen is in no navigation controller.
std::shared_ptr<FTP_EditConnectionViewController> ConnectionViewController::presentEditor(
    std::shared_ptr<FTPConnectionInformation> connection)
{
    auto editor = std::make_shared<FTP_EditConnectionViewController>();
    editor->setConnectionInformation(std::move(connection));
    editor->setDelegate(std::static_pointer_cast<FTP_EditConnectionProtocol>(
        std::static_pointer_cast<ConnectionViewController>(shared_from_this())));
    if (IsPad())
    {
        // A presented sheet stands outside this screen's navigation stack, so the editor gets a
        // navigation controller of its own.
        auto navigation = std::make_shared<tb::NavigationController>(editor);
        navigation->SetModalInPopover(true);
        navigation->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
        navigation->SetModalTransitionStyle(tb::ModalTransitionStyle::FlipHorizontal);
        PresentViewController(navigation, true);
    }
    else if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(editor, true);
    return editor;
}

// The reload counts the sections again, so a first saved server brings the FTP section with it.
void ConnectionViewController::finished() { reloadTable(); }

void ConnectionViewController::dropboxDidLink()
{
    // Clears the previous account's name at once, so the row does not show it while the new one is
    // being fetched.
    dropboxAccountName_.reset();
    reloadTable();
    if (std::shared_ptr<DropboxRestClient> client = restClient())
        client->loadAccountInfo();
}

// Reached from the unlink sheet and from the application delegate when authorisation fails. In
// both cases the session should have dropped the link already, because the reload reads its state.
void ConnectionViewController::dropboxLinkEnded()
{
    dropboxAccountName_.reset(); // an account linked later brings its own name
    reloadTable();
}

void ConnectionViewController::restClientLoadedAccountInfo(DropboxRestClient&, const std::string& displayName)
{
    dropboxAccountName_ = displayName;
    reloadTable();
}

void ConnectionViewController::ftpClientConnected(FTPClient& client)
{
    if (progressHUD_)
        progressHUD_->Hide(true);
    auto browser = std::make_shared<FTPEntriesViewController>();
    // Taken from the client and not from the table row, since the list may have changed while the
    // connection was being made.
    const std::shared_ptr<FTPConnectionInformation>& connection = client.connectionInformation;
    // The title is the connection's name, or its host when the name is empty, or blank when the
    // client has no connection information.
    browser->SetTitle(connection && !connection->name.empty() ? connection->name
                      : connection                            ? connection->host
                                                              : std::string());
    browser->connectionInformation = connection;
    browser->path = "/";
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(browser, true);
}

// The overlay goes before the alert appears. Nothing is retried here; choosing the row again makes
// a new client.
void ConnectionViewController::ftpClientFailedToConnect(FTPClient&, const std::string& error)
{
    if (progressHUD_)
        progressHUD_->Hide(true);
    tb::AlertView::Make("Unable to connect", error, {}, "OK", {})->Show();
}
