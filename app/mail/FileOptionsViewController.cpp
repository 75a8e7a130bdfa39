/*
 * Offers the actions for one browser entry and carries them out. ViewWillAppear builds the action
 * list from the entry's flags, and the table rows and DidSelectRow both index into it. Opening and
 * a confirmed deletion go to the browser through the weak delegate; sharing passes from the action
 * sheet to the file loader and then to a mail composer with the file attached. The loader's
 * answers are brought to the main thread and reach the screen only while it still exists.
 */
#include "app/mail/FileOptionsViewController.h"

#include "app/viewers/ExtensionRegistry.h"
#include "platform/services/dispatch.h"
#include "platform/services/mime_types.h"
#include "platform/services/system_log.h"
#include "platform/ui/navigation_controller.h"

FileOptionsViewController::FileOptionsViewController() : tb::TrackedViewController(kInterfaceName) {}

// Also serves as the key by which AlertViewClickedButtonAtIndex recognises its own question, so
// both sides must build the title here.
std::string FileOptionsViewController::deleteTitle(const std::string& name) { return "Delete '" + name + "'?"; }

void FileOptionsViewController::ViewDidLoad()
{
    tb::TrackedViewController::ViewDidLoad();
    setScreenName("File Options");
    fileOptionsTableView_ = Outlet<tb::TableView>("fileOptionsTableView");
    if (!fileOptionsTableView_)
    {
        fileOptionsTableView_ = tb::Make<tb::TableView>(GetView()->Bounds());
        fileOptionsTableView_->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
        GetView()->AddSubview(fileOptionsTableView_);
    }
    auto self = std::static_pointer_cast<FileOptionsViewController>(shared_from_this());
    // The table has no rows to show until ViewWillAppear fills actions_ and reloads.
    fileOptionsTableView_->SetDataSource(std::static_pointer_cast<tb::TableViewDataSource>(self));
    fileOptionsTableView_->SetDelegate(std::static_pointer_cast<tb::TableViewDelegate>(self));
}

void FileOptionsViewController::ViewWillAppear(bool animated)
{
    tb::TrackedViewController::ViewWillAppear(animated);
    // Rebuilt on each appearance, so flags changed meanwhile take effect. The reload must follow,
    // or the rows would show one list while taps index another.
    actions_ = {"Open"};
    if (entry && entry->canDelete)
        actions_.push_back("Delete");
    if (entry && entry->canShare)
        actions_.push_back("Share");
    if (fileOptionsTableView_)
        fileOptionsTableView_->ReloadData();
}

int FileOptionsViewController::NumberOfRowsInSection(tb::TableView&, int section)
{
    return section == 0 ? static_cast<int>(actions_.size()) : 0;
}

std::shared_ptr<tb::TableViewCell> FileOptionsViewController::CellForRow(tb::TableView& table, tb::IndexPath path)
{
    std::shared_ptr<tb::TableViewCell> cell = table.DequeueReusableCell("FolderCell");
    if (!cell)
        cell = tb::Make<tb::TableViewCell>(tb::TableViewCellStyle::Default, "FolderCell");
    cell->SetAccessoryType(tb::TableViewCellAccessory::DisclosureIndicator);
    if (path.row >= 0 && path.row < static_cast<int>(actions_.size()))
        cell->TextLabel()->SetText(actions_[static_cast<size_t>(path.row)]);
    return cell;
}

void FileOptionsViewController::DidSelectRow(tb::TableView& table, tb::IndexPath path)
{
    table.DeselectRow(path, true);
    if (path.row < 0 || path.row >= static_cast<int>(actions_.size()))
        return;
    // The choice goes by text, as row numbers shift: "Share" is row 2 when the entry can be
    // deleted and row 1 when it cannot.
    const std::string action = actions_[static_cast<size_t>(path.row)];
    if (action == "Open")
    {
        if (auto browser = delegate.lock())
            browser->openFile(entry);
    }
    else if (action == "Delete")
        confirmDelete();
    else if (action == "Share")
        showShareSheet();
}

void FileOptionsViewController::confirmDelete()
{
    const std::string name = entry ? entry->name : std::string();
    tb::AlertView::Make(deleteTitle(name), "Are you sure that you would like to delete '" + name + "'?",
                        std::dynamic_pointer_cast<tb::AlertViewDelegate>(shared_from_this()), "Cancel", {"OK"})
        ->Show();
}

// Deletes only on index 1, the OK button. If the entry was replaced by one of another name while
// the question stood open, the titles differ and the answer is dropped.
void FileOptionsViewController::AlertViewClickedButtonAtIndex(tb::AlertView& alert, int index)
{
    // An answer counts only for the confirmation of this entry.
    if (!entry || alert.Title() != deleteTitle(entry->name) || index != 1)
        return;
    if (auto browser = delegate.lock())
        browser->deleteFile(entry);
}

void FileOptionsViewController::showShareSheet()
{
    auto sheet = tb::ActionSheet::Make("How would you like to share this file?",
                                       std::dynamic_pointer_cast<tb::ActionSheetDelegate>(shared_from_this()), "Cancel",
                                       std::nullopt, {"Email"});
    sheet->SetStyle(tb::ActionSheetStyle::BlackOpaque);
    sheet->SetTag(kShareSheetTag);
    sheet->ShowInView(GetView());
}

void FileOptionsViewController::ActionSheetClickedButtonAtIndex(tb::ActionSheet& sheet, int index)
{
    if (sheet.Tag() == kShareSheetTag && index == 0)
        loadAndCompose();
}

void FileOptionsViewController::loadAndCompose()
{
    // A second share would otherwise overwrite the pointer to the first indicator and leave it on
    // screen.
    if (progressHUD_)
        progressHUD_->Hide(false);
    progressHUD_ =
        tb::ProgressHUD::ShowAddedTo(GetView(), "Loading File", tb::ProgressHUDMode::Determinate, true);
    // Going through loadFailed also takes down the indicator just shown.
    if (!fileLoader)
    {
        loadFailed("no file loader");
        return;
    }
    // The screen is held weakly and reached only on the main thread.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Wraps work so that it runs at once on the main thread and is queued from any other. An
    // answer can therefore arrive before BeginLoading returns, which is why progressHUD_ is set
    // earlier. The lock is taken inside run, when the work starts, so a queued answer for a screen
    // already gone does nothing.
    auto onMain = [weak](std::function<void(FileOptionsViewController&)> work) {
        auto run = [weak, work] {
            if (auto self = weak.lock())
                work(static_cast<FileOptionsViewController&>(*self));
        };
        if (tb::IsMainThread())
            run();
        else
            tb::DispatchToMain(run);
    };
    fileLoader->BeginLoading(
        [onMain](const std::string& path) { onMain([path](FileOptionsViewController& v) { v.fileLoaded(path); }); },
        [onMain](float fraction) {
            // Keeps the bar within 0 to 1: 0.4 passes, 1.7 becomes 1, and a negative value or NaN
            // fails the test and becomes 0.
            onMain([fraction](FileOptionsViewController& v) {
                if (v.progressHUD_)
                    v.progressHUD_->SetProgress(fraction > 0 ? std::min(fraction, 1.0f) : 0.0f);
            });
        },
        [onMain](const std::string& reason) {
            onMain([reason](FileOptionsViewController& v) { v.loadFailed(reason); });
        });
}

void FileOptionsViewController::fileLoaded(const std::string& path)
{
    // The indicator goes before the visibility test, so that the early return does not leave it
    // up.
    if (progressHUD_)
        progressHUD_->Hide(true);
    // Only while this screen is still shown: a screen that was left presents nothing.
    if (!IsVisible())
        return;
    auto composer = std::make_shared<MailComposeViewController>();
    composer->mailComposeDelegate = std::dynamic_pointer_cast<MailComposeViewControllerDelegate>(shared_from_this());
    composer->setSubject("Shared File");
    const std::string name = entry ? entry->name : ExtensionRegistry::lastPathComponent(path);
    // The type follows the name the recipient sees (a cache name may have lost an unusual extension).
    composer->addAttachment(path, tb::mimeTypeForExtension(ExtensionRegistry::lowercasePathExtension(name)), name);
    composer->setMessageBody("File has been shared");
    auto navigation = std::make_shared<tb::NavigationController>(composer);
    // Only a weak reference is kept, so mailComposeControllerDidFinish finds nothing to close once
    // the composer is gone.
    composerNavigation_ = navigation;
    PresentViewController(navigation, true);
}

// The reason goes only to the log. The alert has a fixed text and no delegate, so its button does
// not reach AlertViewClickedButtonAtIndex.
void FileOptionsViewController::loadFailed(const std::string& reason)
{
    tb::systemLog("The file could not be loaded for sharing: " + reason);
    if (progressHUD_)
        progressHUD_->Hide(true);
    if (IsVisible())
        tb::AlertView::Make("Error Loading Files", "There was an error loading your files.", {}, "OK", {})->Show();
}

void FileOptionsViewController::mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult)
{
    // The composer is presented by the outermost container; it leaves from there.
    if (auto navigation = composerNavigation_.lock())
        navigation->DismissViewController(true);
}
