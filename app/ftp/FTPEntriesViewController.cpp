/*
 * Shows one remote folder as a table and starts the work its rows ask for. ViewDidLoad requests
 * the listing, the reply becomes browser entries, and an entry then leads to a file loader, a
 * further browser or a deletion. Listing and deleting both call beginLoading() first, and each of
 * the four delegate replies calls finishedLoading() in return, so a new reply handler must do the
 * same.
 */
#include "app/ftp/FTPEntriesViewController.h"

#include <algorithm>

#include "app/AppDelegate.h"
#include "app/browsers/CacheNames.h"
#include "app/ftp/FTPFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "platform/net/ftp_listing.h"
#include "platform/services/system_log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

FTPEntriesViewController::FTPEntriesViewController() : BaseBrowserViewController(kInterfaceName) {}

void FTPEntriesViewController::ViewDidLoad()
{
    setScreenName("FTP Entries");
    BaseBrowserViewController::ViewDidLoad();
    // Without a connection a blank one stands in, so the client exists from here on.
    ftpClient_ = std::make_shared<FTPClient>(connectionInformation ? connectionInformation
                                                                   : std::make_shared<FTPConnectionInformation>());
    beginLoading();
    // The delegate is set before the listing starts, so that the reply finds it.
    // shared_from_this() needs a browser already held by a shared_ptr, which rules out doing this
    // in the constructor.
    ftpClient_->delegate = std::dynamic_pointer_cast<FTPClientDelegate>(shared_from_this());
    ftpClient_->listDirectory(path);
}

std::shared_ptr<FileLoader> FTPEntriesViewController::generateFileLoader(const Entry& entry)
{
    auto loader = std::make_shared<FTPFileLoader>();
    loader->ftpClient = ftpClient_;
    // The unchecked cast relies on ftpClientReceivedDirectoryList, which puts an FTPRemoteObject
    // into every entry it makes.
    loader->remoteObject = std::static_pointer_cast<FTPRemoteObject>(entry->rawObject);
    const FTPConnectionInformation* connection = ftpClient_ ? ftpClient_->connectionInformation.get() : nullptr;
    std::string folder = FTPFileLoader::FTPTempDirectory();
    // If any part is missing the loader gets no cache name, and BeginLoading refuses to download
    // without one. A negative size is passed as 0, because -1 converted to unsigned would become a
    // huge number.
    if (loader->remoteObject && connection && !folder.empty())
        loader->setTempFile(ftpCacheName(folder, connection->username, connection->host, connection->port,
                                         loader->remoteObject->fullPath(),
                                         static_cast<uint64_t>(std::max<int64_t>(loader->remoteObject->size, 0)),
                                         loader->remoteObject->name));
    return loader;
}

void FTPEntriesViewController::handleDirectory(const Entry& entry)
{
    auto browser = std::make_shared<FTPEntriesViewController>();
    // The new browser shares the connection object but makes its own client when its view loads.
    browser->connectionInformation = ftpClient_ ? ftpClient_->connectionInformation : connectionInformation;
    browser->path = entry->fullPath;
    browser->SetTitle(ExtensionRegistry::lastPathComponent(entry->name));
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(browser, true);
}

void FTPEntriesViewController::deleteEntry(const Entry& entry)
{
    // Entries for folders already have canDelete off; this check holds for callers that do not
    // look at it.
    if (!ftpClient_ || entry->isDirectory)
        return;
    beginLoading();
    ftpClient_->deleteFile(entry->fullPath);
}

void FTPEntriesViewController::ftpClientReceivedDirectoryList(FTPClient&,
                                                              const std::vector<std::shared_ptr<FTPRemoteObject>>& list,
                                                              const std::string&)
{
    std::vector<Entry> entries;
    entries.reserve(list.size());
    for (const std::shared_ptr<FTPRemoteObject>& object : list)
    {
        auto entry = std::make_shared<BrowserTableEntry>();
        // The separator is added even after a folder that ends in one: "/" and "pub" give "//pub".
        // RunDownload allows for such spellings when it compares folders.
        entry->fullPath = object->path + "/" + object->name;
        // Only the label uses the display form; the full path keeps the raw name, which the server
        // has to recognise.
        entry->name = tb::DisplayName(object->name);
        entry->isDirectory = object->isDirectory;
        entry->rawObject = object;
        entry->humanReadableSize = AppDelegate::stringFromFileSize(static_cast<uint64_t>(std::max<int64_t>(object->size, 0)));
        entry->canShare = !object->isDirectory;
        entry->canDelete = !object->isDirectory;
        entries.push_back(std::move(entry));
    }
    setBrowserEntries(std::move(entries));
    if (browserTableView())
        browserTableView()->ReloadData();
    finishedLoading();
}

void FTPEntriesViewController::ftpClientFailedToReceiveDirectoryList(FTPClient&, const std::string& message)
{
    tb::systemLog("FTP listing of " + path + " failed: " + message);
    finishedLoading();
    tb::AlertView::Make("Error Loading Files", "There was an error loading your files.", {}, "OK", {})->Show();
}

void FTPEntriesViewController::ftpClientDeletedFile(FTPClient&, const std::string& deleted)
{
    finishedLoading();
    std::vector<Entry> rest;
    // The row is dropped by its full path and the folder is not listed again, so other changes on
    // the server do not show.
    for (const Entry& e : browserEntries())
        if (e->fullPath != deleted)
            rest.push_back(e);
    setBrowserEntries(std::move(rest));
    if (browserTableView())
        browserTableView()->ReloadData();
}

void FTPEntriesViewController::ftpClientFailedToDeleteFile(FTPClient&, const std::string&, const std::string& error)
{
    finishedLoading();
    tb::AlertView::Make("Unable to delete", error, {}, "OK", {})->Show();
}
