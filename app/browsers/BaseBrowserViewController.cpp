/*
 * Runs a sectioned file table for browsers that supply the entries and the operations on them.
 * setBrowserEntries turns a listing into sorted entries, section titles and rows per section, and
 * the table callbacks read these through bounds-checked lookups. A tapped row goes to openFile,
 * which hands a folder to the subclass and a file, with its loader, to the extension registry. An
 * accessory tap pushes an options screen that has this browser as its delegate.
 */
#include "app/browsers/BaseBrowserViewController.h"

#include <chrono>

#include "app/browsers/UILoadingView.h"
#include "app/mail/FileOptionsViewController.h"
#include "app/viewers/ExtensionRegistry.h"
#include "app/viewers/ExtensionViewController.h"
#include "platform/services/bundle.h"
#include "platform/services/clock.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

BaseBrowserViewController::BaseBrowserViewController(std::string interfaceName)
    : tb::TrackedViewController(std::move(interfaceName))
{
}

BaseBrowserViewController::~BaseBrowserViewController() = default;

void BaseBrowserViewController::ViewDidLoad()
{
    tb::TrackedViewController::ViewDidLoad();
    browserTableView_ = Outlet<tb::PullRefreshTableView>("browserTableView");
    // Without the outlet in the interface file, a table is made here that fills the view and
    // resizes with it.
    if (!browserTableView_)
    {
        browserTableView_ = tb::Make<tb::PullRefreshTableView>(GetView()->Bounds());
        browserTableView_->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
        GetView()->AddSubview(browserTableView_);
    }
    // shared_from_this needs an existing shared owner, so this wiring cannot move into the
    // constructor.
    auto self = std::static_pointer_cast<BaseBrowserViewController>(shared_from_this());
    browserTableView_->SetDataSource(std::shared_ptr<tb::TableViewDataSource>(self));
    browserTableView_->SetDelegate(std::shared_ptr<tb::TableViewDelegate>(self));
    browserTableView_->SetPullDelegate(std::shared_ptr<tb::PullTableViewDelegate>(self));
    browserTableView_->SetPullArrowImage(tb::Image::Named("blackArrow"));
    browserTableView_->SetPullTextColor(tb::Color::Black());
}

void BaseBrowserViewController::setBrowserEntries(std::vector<Entry> entries)
{
    // Null entries must go first: the sort key and the loops below dereference every entry.
    std::erase(entries, nullptr);
    collator_.sort(entries, [](const Entry& e) -> const std::string& { return e->name; });
    browserEntries_ = std::move(entries);

    browserEntriesIndex_.clear();
    for (const Entry& e : browserEntries_)
    {
        std::string first = tb::firstCharacterUpper(e->name);
        // The search keeps titles unique and in sorted order of appearance: "apple", "Avocado" and
        // "banana" give "A" and "B".
        if (std::find(browserEntriesIndex_.begin(), browserEntriesIndex_.end(), first) == browserEntriesIndex_.end())
            browserEntriesIndex_.push_back(first);
    }

    // Each section's rows once per listing: every entry whose name begins with the title, ignoring case, as
    // a filter of each row lookup would find them.
    std::vector<std::u32string> names;
    // Names are normalized once here; doing it inside the section loop would repeat the work for
    // each title.
    names.reserve(browserEntries_.size());
    for (const Entry& e : browserEntries_)
        names.push_back(tb::nfcCodePoints(e->name));
    // One row list per title, at the same index. The section count comes from sections_ and the
    // titles from browserEntriesIndex_, so the two must change together.
    sections_.assign(browserEntriesIndex_.size(), {});
    for (size_t s = 0; s < browserEntriesIndex_.size(); s++)
    {
        // Both sides are in NFC, so an accented letter matches whether it was stored as one code
        // point or as a letter with a combining mark. Each title is tested against every entry: 20
        // titles and 1000 entries make 20,000 comparisons.
        std::u32string title = tb::nfcCodePoints(browserEntriesIndex_[s]);
        for (size_t i = 0; i < browserEntries_.size(); i++)
            if (tb::beginsWithCaseInsensitive(names[i], title))
                sections_[s].push_back(browserEntries_[i]);
    }
}

const std::vector<BaseBrowserViewController::Entry>& BaseBrowserViewController::entriesInSection(int section) const
{
    // Static because the function returns a reference, which must stay valid after the call for an
    // out-of-range section too.
    static const std::vector<Entry> none;
    if (section < 0 || static_cast<size_t>(section) >= sections_.size())
        return none;
    return sections_[static_cast<size_t>(section)];
}

// Null for a position outside the current listing; callers have to test the result before using
// it.
BaseBrowserViewController::Entry BaseBrowserViewController::entryAtIndexPath(tb::IndexPath path) const
{
    const auto& rows = entriesInSection(path.section);
    if (path.row < 0 || static_cast<size_t>(path.row) >= rows.size())
        return nullptr;
    return rows[static_cast<size_t>(path.row)];
}

void BaseBrowserViewController::beginLoading()
{
    std::shared_ptr<tb::View> view = GetView();
    // The overlay counts as present only while it is the last subview. Repeated calls therefore do
    // not stack overlays, and a single finishedLoading takes it away.
    const auto& subviews = view->Subviews();
    if (!subviews.empty() && dynamic_cast<UILoadingView*>(subviews.back().get()))
        return;
    view->AddSubview(tb::Make<UILoadingView>(view->Bounds()));
}

void BaseBrowserViewController::finishedLoading()
{
    std::shared_ptr<tb::View> view = GetView();
    const auto& subviews = view->Subviews();
    // The temporary shared_ptr keeps the overlay alive while it is removed from the list that
    // holds it.
    if (!subviews.empty() && dynamic_cast<UILoadingView*>(subviews.back().get()))
        std::shared_ptr<tb::View>(subviews.back())->RemoveFromSuperview();
}

std::string BaseBrowserViewController::imageNameForExtension(const std::string& extension)
{
    if (ExtensionRegistry::IsKnownExtension(extension))
    {
        std::string name = extension + ".png";
        // A known extension may still lack an image in the bundle, and then the general file icon
        // is used.
        if (tb::Bundle::Main().ImagePath(name, 1, nullptr))
            return name;
    }
    return "file.png";
}

tb::Image BaseBrowserViewController::imageForExtension(const std::string& extension)
{
    return tb::Image::Named(imageNameForExtension(extension));
}

void BaseBrowserViewController::openFileNamed(const std::string& fileName, std::shared_ptr<FileLoader> loader)
{
    ExtensionRegistry::OpenFile(GetNavigationController(), fileName, std::move(loader));
}

// Throws instead of being pure virtual, as do the two operations below, so a subclass that leaves
// one out still builds and fails only when that operation is called.
std::shared_ptr<FileLoader> BaseBrowserViewController::generateFileLoader(const Entry&)
{
    throw MethodNotImplemented("Cannot call 'generateFileLoader' method of base class");
}

void BaseBrowserViewController::handleDirectory(const Entry&)
{
    throw MethodNotImplemented("Cannot call 'handleDirectory' method of base class");
}

void BaseBrowserViewController::deleteEntry(const Entry&)
{
    throw MethodNotImplemented("Cannot call 'deleteEntry' method of base class");
}

// A null entry, as entryAtIndexPath gives for a position out of range, is ignored. For a file the
// loader is made before the registry looks for a viewer, so generateFileLoader runs even when the
// extension turns out to have none.
void BaseBrowserViewController::openFile(const Entry& entry)
{
    if (!entry)
        return;
    if (entry->isDirectory)
        handleDirectory(entry);
    else
        openFileNamed(entry->name, generateFileLoader(entry));
}

void BaseBrowserViewController::deleteFile(const Entry& entry)
{
    // The deletion is called before the pop, so an exception from deleteEntry leaves the options
    // screen in place. A null entry skips the deletion but still closes the screen.
    if (entry)
        deleteEntry(entry);
    // The file options screen, on top.
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PopViewController(true);
}

void BaseBrowserViewController::refreshTable()
{
    // There is no table until ViewDidLoad has run.
    if (!browserTableView_)
        return;
    browserTableView_->SetPullLastRefreshDate(std::chrono::system_clock::now());
    browserTableView_->SetRefreshing(false);
}

int BaseBrowserViewController::NumberOfSections(tb::TableView&) { return static_cast<int>(sections_.size()); }

int BaseBrowserViewController::NumberOfRowsInSection(tb::TableView&, int section)
{
    return static_cast<int>(entriesInSection(section).size());
}

std::shared_ptr<tb::TableViewCell> BaseBrowserViewController::CellForRow(tb::TableView& table, tb::IndexPath path)
{
    Entry entry = entryAtIndexPath(path);
    bool folder = entry && entry->isDirectory;
    // A reused cell keeps the style it was created with, so folders and files need separate
    // identifiers; a file row depends on the Subtitle style for its size text.
    const std::string identifier = folder ? "FolderCell" : "FileCell";
    std::shared_ptr<tb::TableViewCell> cell = table.DequeueReusableCell(identifier);
    if (!cell)
        cell = tb::Make<tb::TableViewCell>(folder ? tb::TableViewCellStyle::Default : tb::TableViewCellStyle::Subtitle,
                                           identifier);
    cell->SetAccessoryType(tb::TableViewCellAccessory::DetailDisclosureButton);
    // The table must get a cell even for a position without an entry.
    if (!entry)
        return cell;
    cell->TextLabel()->SetText(ExtensionRegistry::lastPathComponent(entry->name));
    if (folder)
        cell->GetImageView()->SetImage(tb::Image::Named("folder.png"));
    else
    {
        // The icon lookup expects lower case: "Photo.PNG" asks for "png".
        cell->GetImageView()->SetImage(imageForExtension(ExtensionRegistry::lowercasePathExtension(entry->name)));
        cell->DetailTextLabel()->SetText(entry->humanReadableSize);
    }
    return cell;
}

std::optional<std::string> BaseBrowserViewController::TitleForHeaderInSection(tb::TableView&, int section)
{
    // No title for a section outside the index, matching the empty row list that entriesInSection
    // gives for it.
    if (section < 0 || static_cast<size_t>(section) >= browserEntriesIndex_.size())
        return std::nullopt;
    return browserEntriesIndex_[static_cast<size_t>(section)];
}

std::vector<std::string> BaseBrowserViewController::SectionIndexTitles(tb::TableView&) { return browserEntriesIndex_; }

void BaseBrowserViewController::DidSelectRow(tb::TableView& table, tb::IndexPath path)
{
    // Deselecting first keeps the row from still being highlighted when the user comes back from
    // the opened screen.
    table.DeselectRow(path, true);
    openFile(entryAtIndexPath(path));
}

void BaseBrowserViewController::AccessoryButtonTapped(tb::TableView&, tb::IndexPath path)
{
    Entry entry = entryAtIndexPath(path);
    if (!entry)
        return;
    auto options = std::make_shared<FileOptionsViewController>();
    options->entry = entry;
    // shared_from_this yields the view controller base, and FileOptionsProtocol is a separate base
    // of this class, so the cast has to cross between them at run time.
    options->delegate = std::dynamic_pointer_cast<FileOptionsProtocol>(shared_from_this());
    // Folders get a loader too where the browser makes one; their options offer only "Open".
    if (!entry->isDirectory)
        options->fileLoader = generateFileLoader(entry);
    options->SetTitle(entry->name);
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(options, true);
}

void BaseBrowserViewController::PullTableViewDidTriggerRefresh(tb::PullRefreshTableView&)
{
    // The timer holds only a weak pointer, so a browser closed within the 3 seconds is not kept
    // alive and the callback does nothing. The static_cast holds because the pointer came from
    // this very object.
    std::weak_ptr<ViewController> self = weak_from_this();
    tb::Timer::After(kPullDuration, [self] {
        if (auto alive = self.lock())
            static_cast<BaseBrowserViewController&>(*alive).refreshTable();
    });
}
