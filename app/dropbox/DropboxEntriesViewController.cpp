/*
 * Lists one Dropbox folder as browser rows and opens, loads or deletes its entries. Loading the
 * view starts a metadata request, whose answer comes back through the restClient methods and
 * either rebuilds the rows, keeps them or reports an error; all three end the loading state. Each
 * row carries its metadata in rawObject, which the loader, folder and delete actions read back. A
 * subfolder opens in a new controller of the same class.
 */
#include "app/dropbox/DropboxEntriesViewController.h"

#include "app/AppDelegate.h"
#include "app/browsers/CacheNames.h"
#include "app/dropbox/DropboxFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "platform/services/system_log.h"
#include "platform/services/temporary_directory.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

namespace
{
// The cast is unchecked, so pass nothing but a DropboxEntriesViewController, and one already owned
// by a shared_ptr; a call from the constructor would throw.
std::shared_ptr<DropboxEntriesViewController> Self(tb::ViewController& controller)
{
    return std::static_pointer_cast<DropboxEntriesViewController>(controller.shared_from_this());
}
} // namespace

DropboxEntriesViewController::DropboxEntriesViewController() : BaseBrowserViewController(kInterfaceName) {}

// Created on first use, since Self does not work during construction. A null result is not kept as
// final: the next call tries again.
std::shared_ptr<DropboxRestClient> DropboxEntriesViewController::restClient()
{
    if (!restClient_)
        restClient_ = DropboxSession::makeSharedRestClient(Self(*this));
    return restClient_;
}

void DropboxEntriesViewController::ViewDidLoad()
{
    setScreenName("Dropbox Entries");
    BaseBrowserViewController::ViewDidLoad();
    loadFiles();
}

bool DropboxEntriesViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return o == tb::InterfaceOrientation::Portrait;
}

void DropboxEntriesViewController::loadFiles()
{
    // Without a client no answer will arrive, so the failure is reported directly; otherwise the
    // loading state would never end.
    beginLoading();
    if (std::shared_ptr<DropboxRestClient> client = restClient())
        client->loadMetadata(dropboxPath, hash_);
    else
        listingFailed("no Dropbox session");
}

// A loader is returned in every case. When a check fails it simply has no temporary file set, and
// without metadata it has neither.
std::shared_ptr<FileLoader> DropboxEntriesViewController::generateFileLoader(const Entry& entry)
{
    auto loader = std::make_shared<DropboxFileLoader>();
    auto item = std::static_pointer_cast<tb::DropboxMetadata>(entry->rawObject);
    if (!item)
        return loader;
    loader->setMetadata(*item);
    std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession();
    const std::string account = session ? session->accountId() : std::string();
    std::optional<std::string> tmp = tb::temporaryDirectory();
    // The revision becomes part of the cache file's name, so it is checked before the name is
    // built. Account, path and revision all go into that name, to keep files of different accounts
    // or revisions apart.
    if (!isDropboxRevision(item->rev))
        tb::systemLog("Refusing the Dropbox revision of " + item->path + ": " + item->rev);
    else if (account.empty())
        tb::systemLog("The linked Dropbox account has no id; " + item->path + " is not loaded");
    else if (tmp)
        loader->setTempFile(dropboxCacheName(*tmp, account, item->path, item->rev));
    return loader;
}

void DropboxEntriesViewController::handleDirectory(const Entry& entry)
{
    auto item = std::static_pointer_cast<tb::DropboxMetadata>(entry->rawObject);
    if (!item)
        return;
    auto browser = std::make_shared<DropboxEntriesViewController>();
    // Must be set before the push, because the new controller requests this path as soon as its
    // view loads.
    browser->dropboxPath = item->path;
    browser->SetTitle(ExtensionRegistry::lastPathComponent(item->path));
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(browser, true);
}

// The row stays until Dropbox confirms; the listing is then loaded again.
void DropboxEntriesViewController::deleteEntry(const Entry& entry)
{
    auto item = std::static_pointer_cast<tb::DropboxMetadata>(entry->rawObject);
    if (!item)
        return;
    tb::systemLog("Going to dlete: " + item->path);
    if (std::shared_ptr<DropboxRestClient> client = restClient())
        client->deletePath(item->path);
}

void DropboxEntriesViewController::restClientLoadedMetadata(DropboxRestClient&, const tb::DropboxMetadata& metadata)
{
    // Kept together with the rows built below: the next request sends it, and an "unchanged"
    // answer then refers to exactly these rows.
    hash_ = metadata.hash;
    std::vector<Entry> entries;
    entries.reserve(metadata.contents.size());
    for (const tb::DropboxMetadata& item : metadata.contents)
    {
        auto entry = std::make_shared<BrowserTableEntry>();
        entry->name = ExtensionRegistry::lastPathComponent(item.path);
        entry->isDirectory = item.isDirectory;
        entry->humanReadableSize = item.isDirectory ? std::string() : AppDelegate::stringFromFileSize(item.size);
        entry->canShare = !item.isDirectory;
        entry->canDelete = true;
        // A copy, because the row outlives the answer it came from. The unchecked casts elsewhere
        // in this class rely on this exact type.
        entry->rawObject = std::make_shared<tb::DropboxMetadata>(item);
        entries.push_back(std::move(entry));
    }
    setBrowserEntries(std::move(entries));
    if (browserTableView())
        browserTableView()->ReloadData();
    finishedLoading();
}

void DropboxEntriesViewController::restClientMetadataUnchanged(DropboxRestClient&, const std::string&)
{
    // The present rows still hold, so nothing is rebuilt.
    finishedLoading();
}

void DropboxEntriesViewController::restClientLoadMetadataFailed(DropboxRestClient&, const std::string& reason)
{
    listingFailed(reason);
}

// Serves both a failed request and a missing session. The reason goes to the log, while the user
// sees a fixed text.
void DropboxEntriesViewController::listingFailed(const std::string& reason)
{
    tb::systemLog("restClient:loadMetadataFailedWithError: " + reason);
    tb::AlertView::Make("Error Loading Files", "There was an error loading your files.", {}, "OK", {})->Show();
    finishedLoading();
}

void DropboxEntriesViewController::restClientDeletedPath(DropboxRestClient&, const std::string&)
{
    loadFiles();
    // Closes whatever was opened on top of this listing, such as a view of the entry just deleted.
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PopToViewController(this, true);
}

// Nothing was removed beforehand, so the rows need no repair; here the user does see the reason.
void DropboxEntriesViewController::restClientDeletePathFailed(DropboxRestClient&, const std::string& reason)
{
    tb::systemLog("Deleting in Dropbox failed: " + reason);
    tb::AlertView::Make("Unable to delete", reason, {}, "OK", {})->Show();
}
