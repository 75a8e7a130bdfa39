// The base of the folder browsers (local folder, FTP, Dropbox): a pull-to-refresh table of entries sorted
// by name with the user's locale, ignoring case, under sections of their first characters with an index;
// rows with icons by extension; a folder row opens the folder, a file row the file's viewer, found by
// extension (app/viewers/ExtensionRegistry.h). The subclasses make a file loader for an entry, open a folder
// entry and delete an entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/browsers/BrowserTableEntry.h"
#include "app/browsers/FileLoader.h"
#include "app/mail/FileOptionsProtocol.h"
#include "platform/services/text_rules.h"
#include "platform/services/tracker.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"

class BaseBrowserViewController : public tb::TrackedViewController,
                                  public tb::TableViewDataSource,
                                  public tb::TableViewDelegate,
                                  public tb::PullTableViewDelegate,
                                  public FileOptionsProtocol
{
  public:
    using Entry = std::shared_ptr<BrowserTableEntry>;
    // How long a refresh shows its state.
    static constexpr double kPullDuration = 3.0;

    // The browser of the interface file of that name; its table is the outlet "browserTableView".
    explicit BaseBrowserViewController(std::string interfaceName);
    ~BaseBrowserViewController() override;

    void ViewDidLoad() override;
    const std::shared_ptr<tb::PullRefreshTableView>& browserTableView() const { return browserTableView_; }

    // Sorts the entries and builds the sections; the caller then reloads the table.
    void setBrowserEntries(std::vector<Entry> entries);
    const std::vector<Entry>& browserEntries() const { return browserEntries_; }
    // The section titles (also the index), in order of first appearance in the sorted entries.
    const std::vector<std::string>& browserEntriesIndex() const { return browserEntriesIndex_; }
    // The entries of a section, in sorted order: those whose name begins with its title, ignoring case.
    const std::vector<Entry>& entriesInSection(int section) const;
    Entry entryAtIndexPath(tb::IndexPath path) const;

    // Lays the "Loading…" overlay over the view unless it is there already; finishedLoading removes it.
    void beginLoading();
    void finishedLoading();

    // The icon of a lower-case extension: "<extension>.png" for an extension with a viewer entry when the
    // bundle has that image, else "file.png".
    static std::string imageNameForExtension(const std::string& extension);
    static tb::Image imageForExtension(const std::string& extension);

    // Finds the viewer for the file's extension and pushes it with the loader, or shows "Extension
    // unsupported" and drops the loader unstarted.
    void openFileNamed(const std::string& fileName, std::shared_ptr<FileLoader> loader);

    // What the subclasses supply.
    virtual std::shared_ptr<FileLoader> generateFileLoader(const Entry& entry);
    virtual void handleDirectory(const Entry& entry);
    virtual void deleteEntry(const Entry& entry);

    // FileOptionsProtocol.
    void openFile(const Entry& entry) override;
    void deleteFile(const Entry& entry) override;

    // The end of a refresh.
    void refreshTable();

    // The table's data source and delegate.
    int NumberOfSections(tb::TableView& table) override;
    int NumberOfRowsInSection(tb::TableView& table, int section) override;
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& table, tb::IndexPath path) override;
    std::optional<std::string> TitleForHeaderInSection(tb::TableView& table, int section) override;
    std::vector<std::string> SectionIndexTitles(tb::TableView& table) override;
    void DidSelectRow(tb::TableView& table, tb::IndexPath path) override;
    void AccessoryButtonTapped(tb::TableView& table, tb::IndexPath path) override;
    void PullTableViewDidTriggerRefresh(tb::PullRefreshTableView& table) override;

  private:
    std::shared_ptr<tb::PullRefreshTableView> browserTableView_;
    std::vector<Entry> browserEntries_;
    std::vector<std::string> browserEntriesIndex_;
    std::vector<std::vector<Entry>> sections_;
    tb::NameCollator collator_;
};
