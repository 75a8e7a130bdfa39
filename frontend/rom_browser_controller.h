// The ROM browser: a table of the ROM files in the documents folder with alphabetical sections and a
// search bar, and for each ROM a detail list of its files (the cartridge, its battery RAM and its save
// states). Selecting a row starts the emulator screen (a save state starts the game from that state);
// rows can be deleted; the settings button opens the emulator settings. Each time the list is read, files
// that other programs handed over in the documents folder's "Inbox" are moved in beside the ROMs (never over
// an existing file), and once, files kept in the folders of earlier versions are moved in too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/search_bar.h"
#include "platform/ui/table_view_controller.h"

class KPFileListItem
{
  public:
    bool HasDetails() const { return hasDetails_; }
    void SetHasDetails(bool on) { hasDetails_ = on; }
    const std::string& DisplayName() const { return displayName_; }
    void SetDisplayName(const std::string& name) { displayName_ = name; }
    const std::string& DisplayDetails() const { return displayDetails_; }
    void SetDisplayDetails(const std::string& details) { displayDetails_ = details; }
    // The file's name (its last path component).
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    // The folder the file lies in.
    const std::string& Folder() const { return folder_; }
    void SetFolder(const std::string& folder) { folder_ = folder; }
    std::string Path() const { return folder_ + "/" + fileName_; }

  private:
    bool hasDetails_ = false;
    std::string displayName_;
    std::string displayDetails_;
    std::string fileName_;
    std::string folder_;
};

class KPROMBrowserController : public tb::TableViewController, public tb::SearchDisplayDelegate
{
  public:
    // The user default that records the one-time move of older versions' files (1 once done).
    static constexpr const char* kFileOrganizationVersionKey = "KPFileOrganizationVersion";
    static constexpr int kStateSlotsListed = 10; // slots 0 to 9

    explicit KPROMBrowserController(tb::TableViewStyle style = tb::TableViewStyle::Plain);
    ~KPROMBrowserController() override;

    // The cartridge extensions the browser lists ("smc", "sfc", "zip"; callers pass them lower-cased).
    static bool IsROMExtension(const std::string& extension);

    // Set for a detail list, before the screen is shown.
    const std::shared_ptr<KPFileListItem>& DetailsItem() const { return detailsItem_; }
    void SetDetailsItem(std::shared_ptr<KPFileListItem> item) { detailsItem_ = std::move(item); }

    // Reads the folder again (and the table with it) unless a search is active.
    void ReloadROMList();
    // Reads the folder again: the list while browsing, the matches while searching; the table is reloaded
    // when `reload` is set, nothing is searched and the list changed.
    void ReloadROMList(bool reload);

    // What the browser shows (tests): the list, its section titles and each section's first index.
    const std::vector<std::shared_ptr<KPFileListItem>>& RomList() const { return romList_; }
    const std::vector<std::string>& SectionTitles() const { return sectionTitles_; }
    const std::vector<size_t>& SectionMarkers() const { return sectionMarkers_; }
    const std::vector<std::shared_ptr<KPFileListItem>>& FilteredRomList() const { return filteredRomList_; }
    const std::vector<std::string>& FilteredSectionTitles() const { return filteredSectionTitles_; }
    const std::shared_ptr<tb::SearchDisplayController>& SearchDisplay() const { return searchDisplay_; }
    const std::string& RomPath() const { return romPath_; }
    // The item a row of this browser's table (or of its search results) shows.
    std::shared_ptr<KPFileListItem> ItemAt(tb::TableView& table, tb::IndexPath path) const;

    // The settings button's action.
    void ShowSettings();

    // tb::ViewController
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // tb::TableViewDataSource and tb::TableViewDelegate, for the list and for the search results.
    int NumberOfSections(tb::TableView& table) override;
    int NumberOfRowsInSection(tb::TableView& table, int section) override;
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& table, tb::IndexPath path) override;
    std::optional<std::string> TitleForHeaderInSection(tb::TableView& table, int section) override;
    std::vector<std::string> SectionIndexTitles(tb::TableView& table) override;
    bool CanEditRow(tb::TableView& table, tb::IndexPath path) override { return true; }
    void CommitEditingStyle(tb::TableView& table, tb::TableViewCellEditingStyle style, tb::IndexPath path) override;
    void DidSelectRow(tb::TableView& table, tb::IndexPath path) override;
    void AccessoryButtonTapped(tb::TableView& table, tb::IndexPath path) override;

    // tb::SearchDisplayDelegate
    bool ShouldReloadTableForSearchString(const std::string& text) override;
    void DidBeginSearch() override;
    void DidEndSearch() override;

  private:
    struct Listing
    {
        std::vector<std::shared_ptr<KPFileListItem>> items;
        std::vector<std::string> titles;
        std::vector<size_t> markers;
    };
    // A ROM's battery RAM (its name in the battery-RAM folder, or empty), its states up to the first missing
    // slot above 0 (slot, path), and whether any of slots 0 to 9 has one.
    struct CartridgeFiles
    {
        std::string sram;
        std::vector<std::pair<int, std::string>> states;
        bool anyState = false;
    };
    bool Searching() const;
    bool IsResultsTable(const tb::TableView& table) const;
    CartridgeFiles FilesOf(const std::string& romName) const;
    Listing ReadDetailList() const;
    Listing ReadMainList(bool searching) const;
    void MoveLegacyFilesToDocumentsFolder();
    void ImportInbox();
    // The rows of a section: [first, end) of the list.
    std::pair<size_t, size_t> SectionRange(const tb::TableView& table, int section) const;
    void StartGame(const std::string& romFileName, const std::string& initialSaveFileName);

    std::shared_ptr<KPFileListItem> detailsItem_;
    std::string romPath_, sramPath_;
    std::vector<std::shared_ptr<KPFileListItem>> romList_;
    std::vector<std::string> sectionTitles_;
    std::vector<size_t> sectionMarkers_;
    std::vector<std::shared_ptr<KPFileListItem>> filteredRomList_;
    std::vector<std::string> filteredSectionTitles_;
    std::vector<size_t> filteredSectionMarkers_;
    std::shared_ptr<tb::SearchBar> searchBar_;
    std::shared_ptr<tb::SearchDisplayController> searchDisplay_;
};
