/*
 * Lists the game files of one folder in sections, or the files that belong to one game, and lets
 * the user start, delete or search them. A reload first moves waiting files into the folder, then
 * builds a fresh listing and swaps it in if it differs from the one held. The callbacks that fill
 * the tables look rows up in the held listing, with one copy for browsing and one for search,
 * chosen by the table that asks. Items, titles and markers of a copy belong together, and a reload
 * does nothing until the folder path is set.
 */
#include "frontend/rom_browser_controller.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/documents.h"
#include "frontend/emulator_controller.h"
#include "frontend/log.h"
#include "frontend/save_manager.h"
#include "frontend/settings_controller.h"
#include "platform/services/bundle.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "port/port.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* kCellIdentifier = "Cell";
// How many collision names a move tries before it gives up (and leaves the file where it was).
constexpr int kMaxCollisionNames = 1000;

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder, in a stable order (by name, letters' case aside).
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Errors go to ec instead of being thrown: a folder that cannot be opened gives no names, and
    // an error on the way ends the walk with the names read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive);
        // Names that differ in case alone are ordered by their bytes, so "GAME.smc" comes before
        // "game.smc" whatever order the folder gave them in.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// The last extension of a file name (without its dot); a leading dot does not start one.
std::string ExtensionOf(const std::string& name)
{
    // "Game.v2.smc" gives "smc", while ".smc" and "Game" give an empty extension.
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string WithoutExtension(const std::string& name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of non-ASCII UTF-8 letters have where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name with a text inserted before its extension ("Game.smc", " 1 2" gives "Game 1 2.smc").
std::string WithInsertion(const std::string& name, const std::string& insertion)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + insertion;
    return name.substr(0, dot) + insertion + name.substr(dot);
}

// Renames source to target unless target exists; errno tells why not.
bool RenameWithoutReplacing(const std::string& source, const std::string& target)
{
    // The kernel checks and renames in one step here, so a file that appears at the target in the
    // meantime is not overwritten.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL means that the file system does not know the flag, ENOSYS that the kernel lacks the
    // call. Other errors are final, and the caller reads them from errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot refuse to replace: look first.
    if (Exists(target))
    {
        errno = EEXIST;
        return false;
    }
    return std::rename(source.c_str(), target.c_str()) == 0;
}

// Moves an item into a folder under its name, or, when that is taken, under the first free name of
// "Game 1.smc", "Game 1 2.smc", "Game 1 2 3.smc" ... An existing file is never replaced; a move that fails
// leaves the item where it was.
bool MoveWithoutReplacing(const std::string& source, const std::string& folder, const std::string& name)
{
    // Empty on the first pass, so the item's own name is tried first. The text then grows rather
    // than being replaced: "" gives "Game.smc", " 1" gives "Game 1.smc", " 1 2" gives "Game 1
    // 2.smc".
    std::string insertion;
    for (int n = 1; n <= kMaxCollisionNames; n++)
    {
        std::string target = folder + "/" + WithInsertion(name, insertion);
        // Each further name is longer than the last, so once one exceeds the limit there is no
        // point in going on.
        if (target.size() > kHJMaxPath)
            break;
        if (RenameWithoutReplacing(source, target))
            return true;
        // ENOTEMPTY is how a rename may report a folder with contents at the target; it counts as
        // a taken name too. Other errors would not go away under another name.
        if (errno != EEXIST && errno != ENOTEMPTY)
        {
            KPLog("Could not move %s to %s: %s", source.c_str(), target.c_str(), std::strerror(errno));
            return false;
        }
        insertion += " " + std::to_string(n);
    }
    KPLog("Could not move %s into %s: no free name", source.c_str(), folder.c_str());
    return false;
}

// Moves every item of a folder into another, then removes the folder if it is empty.
void EmptyFolderInto(const std::string& from, const std::string& to)
{
    if (from.empty() || !IsFolder(from))
        return;
    // NamesIn returns the complete list before the first move, so the moves cannot disturb the
    // walk through the folder.
    for (const std::string& name : NamesIn(from))
        MoveWithoutReplacing(from + "/" + name, to, name);
    rmdir(from.c_str()); // only an emptied folder goes: what could not be moved stays where it was
}

bool IsThreeDigits(const std::string& text)
{
    return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The section a display name is listed under: its first letter upper-cased when that is A to Z, else "#".
std::string SectionKey(const std::string& displayName)
{
    // "zelda" goes under "Z"; "1942", "Épée" and an empty name go under "#". The range check also
    // ensures that the cast to char loses nothing.
    QString upper = QString::fromStdString(displayName).toUpper();
    if (!upper.isEmpty() && upper[0] >= QChar('A') && upper[0] <= QChar('Z'))
        return std::string(1, static_cast<char>(upper[0].unicode()));
    return "#";
}

// The localised "SAVE_FILE_SLOT_%i" with the slot's number.
std::string SlotTitle(int slot)
{
    // The placeholder is replaced as plain text, not by printf, so a translation without "%i" does
    // no harm: the number is then put after it.
    std::string format = tb::LocalizedString("SAVE_FILE_SLOT_%i");
    size_t at = format.find("%i");
    if (at == std::string::npos)
        return format + " " + std::to_string(slot);
    return format.replace(at, 2, std::to_string(slot));
}

std::shared_ptr<KPFileListItem> MakeItem(const std::string& displayName, const std::string& folder,
                                         const std::string& fileName)
{
    auto item = std::make_shared<KPFileListItem>();
    item->SetDisplayName(displayName);
    item->SetFolder(folder);
    item->SetFileName(fileName);
    return item;
}
} // namespace

KPROMBrowserController::KPROMBrowserController(tb::TableViewStyle style) : tb::TableViewController(style) {}

// Catches the case where the screen is destroyed without ViewWillDisappear having run; the
// observer is registered under this address.
KPROMBrowserController::~KPROMBrowserController() { tb::NotificationCenter::Default().RemoveObserver(this); }

bool KPROMBrowserController::IsROMExtension(const std::string& extension)
{
    return extension == "smc" || extension == "sfc" || extension == "zip";
}

// ---- Screen ----

void KPROMBrowserController::ViewDidLoad()
{
    tb::TableViewController::ViewDidLoad();
    // A detail list gets no search bar, so searchDisplay_ stays null there; code used by both
    // kinds of screen has to check it.
    if (detailsItem_)
        SetTitle(detailsItem_->DisplayName());
    else
    {
        SetTitle(tb::LocalizedString("ROMS"));
        searchBar_ = tb::Make<tb::SearchBar>(tb::Rect(0, 0, GetTableView()->Bounds().Width(), 44));
        GetTableView()->SetTableHeaderView(searchBar_);
        searchDisplay_ = tb::SearchDisplayController::Make(searchBar_, this);
        // The controller must already be owned by a shared_ptr here. The pointer is to the
        // ViewController base, so the casts go across to the other interfaces that this object
        // implements.
        std::shared_ptr<ViewController> self = shared_from_this();
        searchDisplay_->SetDelegate(std::dynamic_pointer_cast<tb::SearchDisplayDelegate>(self));
        searchDisplay_->SetResultsDataSource(std::dynamic_pointer_cast<tb::TableViewDataSource>(self));
        searchDisplay_->SetResultsDelegate(std::dynamic_pointer_cast<tb::TableViewDelegate>(self));
    }
    // The button is held by this controller's own navigation item; a strong pointer in its action
    // would form a cycle and keep the controller alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    GetNavigationItem().rightBarButtonItem = std::make_shared<tb::BarButtonItem>(
        tb::LocalizedString("SETTINGS"), tb::BarButtonStyle::Bordered, [weak](tb::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<KPROMBrowserController>(weak.lock()))
                self->ShowSettings();
        });
    NavigationItemChanged();

    // The folders must be known before the first reload, which returns at once while romPath_ is
    // empty. Battery RAM lies beside the ROMs, so both paths are the same.
    romPath_ = KPDocumentsFolder();
    sramPath_ = romPath_;
    HJSetRomFolder(romPath_);
    HJSetSramFolder(sramPath_);
    ReloadROMList();
}

void KPROMBrowserController::ViewWillAppear(bool animated)
{
    tb::TableViewController::ViewWillAppear(animated);
    tb::Application::Shared().SetStatusBarHidden(false, tb::StatusBarAnimation::Fade);
    if (auto* nav = GetNavigationController())
        nav->SetNavigationBarHidden(false, animated);
    // A game or a detail list shown above this screen may have added or deleted files since the
    // list was last read.
    ReloadROMList();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Registered on appearing and removed on disappearing, so a screen covered by another does not
    // read the disk when the application becomes active. The weak pointer keeps a late
    // notification from reaching a destroyed controller.
    tb::NotificationCenter::Default().AddObserver(this, tb::kApplicationDidBecomeActiveNotification,
                                                  [weak](const tb::Notification&) {
                                                      if (auto self = std::static_pointer_cast<KPROMBrowserController>(weak.lock()))
                                                          self->ReloadROMList();
                                                  });
}

void KPROMBrowserController::ViewWillDisappear(bool animated)
{
    tb::TableViewController::ViewWillDisappear(animated);
    tb::NotificationCenter::Default().RemoveObserver(this, tb::kApplicationDidBecomeActiveNotification);
}

bool KPROMBrowserController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad || o != tb::InterfaceOrientation::PortraitUpsideDown;
}

void KPROMBrowserController::ShowSettings()
{
    auto settings = std::make_shared<KPSettingsController>();
    auto nav = std::make_shared<tb::NavigationController>(settings);
    nav->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
    PresentViewController(nav, true);
}

// ---- The list ----

bool KPROMBrowserController::Searching() const { return searchDisplay_ && searchDisplay_->IsActive(); }

// This controller is data source and delegate for both the browsing table and the results table;
// comparing addresses tells the callbacks which list a row or section number refers to.
bool KPROMBrowserController::IsResultsTable(const tb::TableView& table) const
{
    return searchDisplay_ && searchDisplay_->ResultsTableView().get() == &table;
}

void KPROMBrowserController::ReloadROMList()
{
    // During a search the rows on show index the filtered list, so a reload from outside, such as
    // on becoming active, must not change it beneath the results table.
    if (!Searching())
        ReloadROMList(true);
}

void KPROMBrowserController::ReloadROMList(bool reload)
{
    if (romPath_.empty())
        return; // no documents folder: nothing to list
    // Any value but 1 starts the move, which stores 1 as its last step, so later reloads skip it.
    if (tb::UserDefaults::Standard().IntegerForKey(kFileOrganizationVersionKey) != 1)
        MoveLegacyFilesToDocumentsFolder();
    // Comes before the listing is read, so that files just handed over appear in it at once.
    ImportInbox();

    const bool searching = Searching();
    Listing next = detailsItem_ ? ReadDetailList() : ReadMainList(searching);

    // Only one copy is refreshed: during a search the browsing list stays as it was until
    // DidEndSearch reads it again.
    auto& list = searching ? filteredRomList_ : romList_;
    // Compares names and the details flag in order. The flag matters because a first save adds the
    // disclosure button to a row without changing the file's name.
    bool same = next.items.size() == list.size() &&
                std::equal(next.items.begin(), next.items.end(), list.begin(), [](const auto& a, const auto& b) {
                    return a->FileName() == b->FileName() && a->HasDetails() == b->HasDetails();
                });
    if (same)
        return;
    // The three parts are replaced together, since the markers are indexes into exactly this item
    // list.
    list = std::move(next.items);
    (searching ? filteredSectionTitles_ : sectionTitles_) = std::move(next.titles);
    (searching ? filteredSectionMarkers_ : sectionMarkers_) = std::move(next.markers);
    // During a search the results table is reloaded by the search callbacks instead, and before
    // the view is loaded there is nothing to redraw.
    if (reload && !searching && IsViewLoaded())
        GetTableView()->ReloadData();
}

// Builds the sections in one pass over sorted names, opening a new one whenever the key changes.
// That needs items with the same key to be neighbours, hence the two groups collected first.
KPROMBrowserController::Listing KPROMBrowserController::ReadMainList(bool searching) const
{
    std::vector<std::shared_ptr<KPFileListItem>> others, letters;
    for (const std::string& name : NamesIn(romPath_))
    {
        if (!IsROMExtension(Lower(ExtensionOf(name))) || !IsFile(romPath_ + "/" + name))
            continue;
        auto item = MakeItem(WithoutExtension(name), romPath_, name);
        // Looks at the disk for the battery RAM and the state slots of each ROM, so a reload costs
        // several file checks per game.
        const CartridgeFiles files = FilesOf(name);
        item->SetHasDetails(!files.sram.empty() || files.anyState);
        (SectionKey(item->DisplayName()) == "#" ? others : letters).push_back(item);
    }
    // Names under "#" may sort before or after the letters, so they are gathered in front as a
    // single section. "1942.smc", "Zelda.smc" and "Épée.smc" become 1942, Épée, Zelda, with titles
    // "#", "Z" and markers 0, 2.
    others.insert(others.end(), letters.begin(), letters.end());

    Listing out;
    QString text = searching ? QString::fromStdString(searchBar_->Text()) : QString();
    for (auto& item : others)
    {
        // Matches anywhere in the file name, extension included, so typing "sfc" finds every .sfc
        // file; an empty text matches all.
        if (searching && !QString::fromStdString(item->FileName()).contains(text, Qt::CaseInsensitive))
            continue;
        std::string key = SectionKey(item->DisplayName());
        if (out.titles.empty() || out.titles.back() != key)
        {
            out.titles.push_back(key);
            out.markers.push_back(out.items.size());
        }
        out.items.push_back(item);
    }
    return out;
}

KPROMBrowserController::CartridgeFiles KPROMBrowserController::FilesOf(const std::string& romName) const
{
    // The files the game finds when it starts: those of the image last played from this file, else those
    // an earlier version named after the file alone (the game takes them over).
    CartridgeFiles files;
    const std::string image = KPSaveManager::ImageNameOfROMFile(romPath_ + "/" + romName);
    // The image's name is tried first; once it has given a file, the ROM's own name is no longer
    // looked at.
    for (const std::string& name : {image, WithoutExtension(romName)})
        if (!name.empty() && files.sram.empty() && IsFile(sramPath_ + "/" + name + ".srm"))
            files.sram = name + ".srm";
    // With states in slots 1, 2 and 4, slot 3 sets the gap, so 1 and 2 are listed and 4 is not. A
    // missing slot 0 is no gap.
    bool gap = false;
    for (int slot = 0; slot < kStateSlotsListed; slot++)
    {
        std::string path = image.empty() ? std::string() : KPSaveManager::PathForSaveOfImage(image, slot);
        // The fallback is decided slot by slot, so one game's list may mix states from the current
        // and the older location.
        if (path.empty() || !IsFile(path))
            path = KPSaveManager::LegacyPathForSaveOfROMName(romName, slot);
        if (path.empty() || !IsFile(path))
        {
            gap |= slot > 0; // the states are listed up to the first missing slot
            continue;
        }
        // Set before the gap is considered: a lone state in slot 5 leaves the list of states empty
        // but still marks the game as having details.
        files.anyState = true;
        if (!gap)
            files.states.push_back({slot, path});
    }
    return files;
}

// Lists what FilesOf finds for detailsItem_, which must be set. With a ROM, battery RAM and states
// in slots 0 and 1 there are four items and the markers are 0 and 2.
KPROMBrowserController::Listing KPROMBrowserController::ReadDetailList() const
{
    Listing out;
    const std::string& romName = detailsItem_->FileName();
    const CartridgeFiles files = FilesOf(romName);
    // Checked again because the ROM may have been deleted from this very list while its saves
    // remain.
    if (IsFile(romPath_ + "/" + romName))
        out.items.push_back(MakeItem(romName, romPath_, romName));
    if (!files.sram.empty())
        out.items.push_back(MakeItem(tb::LocalizedString("SRAM_FILE"), sramPath_, files.sram));
    if (!out.items.empty())
    {
        out.titles.push_back(tb::LocalizedString("CARTRIDGE_FILES"));
        out.markers.push_back(0);
    }
    // Its own section, opened once (the cartridge's section may be missing: its files were deleted).
    if (!files.states.empty())
    {
        out.titles.push_back(tb::LocalizedString("SAVE_POINTS"));
        // Taken before the states are added, so it is the index of the first one.
        out.markers.push_back(out.items.size());
    }
    for (const auto& [slot, path] : files.states)
    {
        // The folder comes from the path itself because states can lie in different folders;
        // deleting a row relies on it.
        fs::path p(path);
        out.items.push_back(MakeItem(slot == 0 ? tb::LocalizedString("LAST_PLAYED_SPOT") : SlotTitle(slot),
                                     p.parent_path().string(), p.filename().string()));
    }
    return out;
}

void KPROMBrowserController::ImportInbox() { EmptyFolderInto(romPath_ + "/Inbox", romPath_); }

void KPROMBrowserController::MoveLegacyFilesToDocumentsFolder()
{
    EmptyFolderInto(romPath_ + "/SRAM", romPath_);
    // Old states go where the save manager reads them, named as it names them.
    const std::string states = KPSaveManager::PathForSaveStates();
    if (!states.empty())
    {
        // Both old folders are emptied into the new one before the renaming below, so that the
        // pass over the states folder also covers the files that have just arrived.
        EmptyFolderInto(KPSaveManager::LegacyPathForSaveStates(), states);
        EmptyFolderInto(KPSaveManager::LegacyPathForRunningStates(), states);
        // A state once ended in its slot number: "Game.001" becomes "Game.001.frz". In the states
        // folder this is a rename in place, and the new extension keeps the file from matching
        // again.
        for (const std::string& folder : {romPath_, states})
            for (const std::string& name : NamesIn(folder))
                if (IsThreeDigits(ExtensionOf(name)) && IsFile(folder + "/" + name))
                    MoveWithoutReplacing(folder + "/" + name, states, name + ".frz");
    }
    // Recorded last, so a move cut short by the program ending runs again at the next start; what
    // has already moved is simply no longer found.
    tb::UserDefaults::Standard().SetInteger(kFileOrganizationVersionKey, 1);
}

// ---- Table ----

std::pair<size_t, size_t> KPROMBrowserController::SectionRange(const tb::TableView& table, int section) const
{
    const bool results = IsResultsTable(table);
    const auto& list = results ? filteredRomList_ : romList_;
    const auto& markers = results ? filteredSectionMarkers_ : sectionMarkers_;
    if (section < 0 || static_cast<size_t>(section) >= markers.size())
        return {0, 0};
    size_t first = markers[static_cast<size_t>(section)];
    size_t end = static_cast<size_t>(section) + 1 < markers.size() ? markers[static_cast<size_t>(section) + 1] : list.size();
    // The clamp keeps both ends inside the list, so the caller can use them as indexes without a
    // further check.
    return {std::min(first, list.size()), std::min(end, list.size())};
}

std::shared_ptr<KPFileListItem> KPROMBrowserController::ItemAt(tb::TableView& table, tb::IndexPath path) const
{
    auto [first, end] = SectionRange(table, path.section);
    size_t index = first + static_cast<size_t>(path.row);
    // A negative row wraps round when converted to size_t, so the row itself is tested as well as
    // the index. Callers must expect null.
    if (path.row < 0 || index >= end)
        return nullptr;
    return (IsResultsTable(table) ? filteredRomList_ : romList_)[index];
}

int KPROMBrowserController::NumberOfSections(tb::TableView& table)
{
    return static_cast<int>((IsResultsTable(table) ? filteredSectionTitles_ : sectionTitles_).size());
}

int KPROMBrowserController::NumberOfRowsInSection(tb::TableView& table, int section)
{
    auto [first, end] = SectionRange(table, section);
    return static_cast<int>(end - first);
}

std::optional<std::string> KPROMBrowserController::TitleForHeaderInSection(tb::TableView& table, int section)
{
    const auto& titles = IsResultsTable(table) ? filteredSectionTitles_ : sectionTitles_;
    if (section < 0 || static_cast<size_t>(section) >= titles.size())
        return std::nullopt;
    return titles[static_cast<size_t>(section)];
}

std::vector<std::string> KPROMBrowserController::SectionIndexTitles(tb::TableView& table)
{
    // The titles of a detail list are whole words, not letters to jump to, so it has no index
    // strip.
    if (detailsItem_)
        return {};
    return IsResultsTable(table) ? filteredSectionTitles_ : sectionTitles_;
}

std::shared_ptr<tb::TableViewCell> KPROMBrowserController::CellForRow(tb::TableView& table, tb::IndexPath path)
{
    std::shared_ptr<tb::TableViewCell> cell = table.DequeueReusableCell(kCellIdentifier);
    if (!cell)
        cell = tb::Make<tb::TableViewCell>(tb::TableViewCellStyle::Default, kCellIdentifier);
    std::shared_ptr<KPFileListItem> item = ItemAt(table, path);
    // A reused cell still carries the text and button of its former row, so both are set each
    // time, even when there is no item.
    cell->TextLabel()->SetText(item ? item->DisplayName() : std::string());
    cell->SetAccessoryType(item && item->HasDetails() ? tb::TableViewCellAccessory::DetailDisclosureButton
                                                      : tb::TableViewCellAccessory::None);
    return cell;
}

void KPROMBrowserController::CommitEditingStyle(tb::TableView& table, tb::TableViewCellEditingStyle style,
                                                tb::IndexPath path)
{
    if (style != tb::TableViewCellEditingStyle::Delete)
        return;
    std::shared_ptr<KPFileListItem> item = ItemAt(table, path);
    if (!item)
        return;
    // Must be counted before the list is read again, since afterwards the section number may refer
    // to a different section.
    const bool onlyRowOfSection = NumberOfRowsInSection(table, path.section) == 1;
    // The file the row shows, in its own folder (a detail list's battery RAM and states lie elsewhere).
    if (std::remove(item->Path().c_str()) != 0)
        KPLog("Could not delete %s: %s", item->Path().c_str(), std::strerror(errno));
    // No table reload here: the animated deletion below updates the table instead.
    ReloadROMList(false);
    if (onlyRowOfSection)
        table.DeleteSections({path.section}, tb::TableViewRowAnimation::Fade);
    else
        table.DeleteRows({path}, tb::TableViewRowAnimation::Fade);
    const bool empty = (IsResultsTable(table) ? filteredRomList_ : romList_).empty();
    // An emptied list closes its screen. The check for the top screen prevents popping another one
    // that has been pushed above it.
    if (empty && !IsResultsTable(table))
        if (auto* nav = GetNavigationController())
            if (nav->TopViewController().get() == this)
                nav->PopViewController(true);
}

void KPROMBrowserController::DidSelectRow(tb::TableView& table, tb::IndexPath path)
{
    std::shared_ptr<KPFileListItem> item = ItemAt(table, path);
    if (!item)
        return;
    std::string romFileName = item->FileName();
    std::string initialSave;
    if (detailsItem_)
    {
        // Each row of a detail list starts the same game; a state row also passes its file name as
        // the starting point, while the ROM and battery RAM rows start it normally.
        romFileName = detailsItem_->FileName();
        if (Lower(ExtensionOf(item->FileName())) == "frz")
            initialSave = item->FileName();
    }
    // Ending the search clears the filtered list (DidEndSearch), so the item and its name are
    // taken from it beforehand.
    if (searchDisplay_)
        searchDisplay_->SetActive(false, true);
    StartGame(romFileName, initialSave);
}

void KPROMBrowserController::AccessoryButtonTapped(tb::TableView& table, tb::IndexPath path)
{
    std::shared_ptr<KPFileListItem> item = ItemAt(table, path);
    if (!item)
        return;
    // The detail list is this same class in another style; the item must be set before the push,
    // because ViewDidLoad decides by it what kind of screen to build.
    auto details = std::make_shared<KPROMBrowserController>(tb::TableViewStyle::Grouped);
    details->SetDetailsItem(item);
    if (auto* nav = GetNavigationController())
        nav->PushViewController(details, true);
}

void KPROMBrowserController::StartGame(const std::string& romFileName, const std::string& initialSaveFileName)
{
    // A bare file name: the run entry finds it in the ROM folder handed to the port.
    auto emulator = std::make_shared<KPEmulatorController>();
    emulator->SetRomFileName(romFileName);
    emulator->SetInitialSaveFileName(initialSaveFileName);
    // Without a navigation controller nothing is started, and the new screen is released on
    // return.
    if (auto* nav = GetNavigationController())
        nav->PushViewController(emulator, true);
}

// ---- Search ----

bool KPROMBrowserController::ShouldReloadTableForSearchString(const std::string&)
{
    // The text argument is not needed, because ReadMainList takes the text from the search bar.
    // The filtered list is refreshed before the return value asks for the results table to be
    // reloaded.
    ReloadROMList(false);
    return true;
}

void KPROMBrowserController::DidBeginSearch()
{
    // The results table is shown at once, with every item until text is typed.
    filteredRomList_.clear();
    // With the old matches gone, any item found counts as a change, so the titles and markers are
    // rebuilt along with the items.
    ReloadROMList(false);
    searchDisplay_->ResultsTableView()->ReloadData();
}

void KPROMBrowserController::DidEndSearch()
{
    // Items, titles and markers are cleared together, so that no marker is left pointing into an
    // empty list.
    filteredRomList_.clear();
    filteredSectionTitles_.clear();
    filteredSectionMarkers_.clear();
    ReloadROMList(); // rows deleted while searching leave the list
}
