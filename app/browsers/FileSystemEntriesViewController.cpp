/*
 * Lists a local folder in the shared browser table and opens each subfolder in a further browser
 * on the navigation stack. Every appearance reads the folder anew: loadEntries examines each name,
 * builds the entries, has setBrowserEntries sort and section them, then reloads the table. The
 * path must therefore be set before the screen appears.
 */
#include "app/browsers/FileSystemEntriesViewController.h"

#include <dirent.h>
#include <sys/stat.h>

#include "app/AppDelegate.h"
#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "platform/services/system_log.h"
#include "platform/ui/navigation_controller.h"

namespace
{
// The names in the folder in the order read, hidden names included; none when it cannot be read.
std::vector<std::string> FolderNames(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* item = readdir(dir))
    {
        // The name is copied because the next readdir may overwrite the item.
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    closedir(dir);
    return names;
}
} // namespace

FileSystemEntriesViewController::FileSystemEntriesViewController()
    : BaseBrowserViewController("FileSystemEntriesViewController")
{
}

void FileSystemEntriesViewController::ViewDidLoad()
{
    setScreenName("File System Entries");
    BaseBrowserViewController::ViewDidLoad();
}

void FileSystemEntriesViewController::ViewWillAppear(bool animated)
{
    BaseBrowserViewController::ViewWillAppear(animated);
    // Loading here and not in ViewDidLoad picks up changes made while another screen was on top.
    loadEntries();
}

void FileSystemEntriesViewController::loadEntries()
{
    tb::systemLog("Loading files for: " + fileSystemPath_);
    std::vector<Entry> entries;
    for (const std::string& name : FolderNames(fileSystemPath_))
    {
        // A slash is added only where it is missing: "/" and "etc" give "/etc", "/home" and "a"
        // give "/home/a".
        std::string fullPath =
            fileSystemPath_ + (!fileSystemPath_.empty() && fileSystemPath_.back() == '/' ? "" : "/") + name;
        struct stat info;
        // stat follows links: a link that leads nowhere is left out.
        if (stat(fullPath.c_str(), &info) != 0)
            continue;
        auto entry = std::make_shared<BrowserTableEntry>();
        entry->fullPath = fullPath;
        entry->name = name;
        // Because links are followed, a link to a folder is listed as a folder.
        entry->isDirectory = S_ISDIR(info.st_mode);
        entry->humanReadableSize = AppDelegate::stringFromFileSize(static_cast<uint64_t>(info.st_size));
        entry->canShare = !entry->isDirectory;
        entry->canDelete = false;
        entries.push_back(std::move(entry));
    }
    // Counted now because the move below gives the vector's contents away.
    size_t count = entries.size();
    setBrowserEntries(std::move(entries));
    if (browserTableView())
        browserTableView()->ReloadData();
    tb::systemLog("We have " + std::to_string(count) + " entries");
}

std::shared_ptr<FileLoader> FileSystemEntriesViewController::generateFileLoader(const Entry& entry)
{
    auto loader = std::make_shared<FileSystemFileLoader>();
    // The temp file is the user's own file here, not a cache copy, so code that handles it must
    // not delete or overwrite it.
    loader->setTempFile(entry->fullPath);
    return loader;
}

void FileSystemEntriesViewController::handleDirectory(const Entry& entry)
{
    // A new browser leaves this one beneath it, so going back returns to the parent folder. Its
    // path is set before the push, since appearing starts the load.
    auto browser = std::make_shared<FileSystemEntriesViewController>();
    browser->setFileSystemPath(entry->fullPath);
    browser->SetTitle(ExtensionRegistry::lastPathComponent(entry->name));
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(browser, true);
}

void FileSystemEntriesViewController::deleteEntry(const Entry&)
{
    // Overriding the base's throw lets deleteFile go on to close the options screen.
    tb::systemLog("FileSystem delete entry. Does nothing.");
}
