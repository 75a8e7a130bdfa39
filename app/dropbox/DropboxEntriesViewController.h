// The Dropbox browser: one folder of the linked account, listed behind the loading overlay through the
// browser's own request client, with the folder's hash of the last answer so that an unchanged folder keeps
// its list. Subfolders open as further Dropbox browsers, files through Dropbox loaders named in the cache by
// account, path and revision, and an entry (a folder with its contents) is deleted in the account, after
// which the folder is listed again.
#pragma once

#include <memory>
#include <string>

#include "app/browsers/BaseBrowserViewController.h"
#include "app/dropbox/DropboxSession.h"

class DropboxEntriesViewController : public BaseBrowserViewController, public DropboxRestClientDelegate
{
  public:
    static constexpr const char* kInterfaceName = "DropboxEntriesViewController";

    DropboxEntriesViewController();

    // The folder shown ("/" for the root); set before the view loads.
    std::string dropboxPath;
    // The folder hash of the last answer ("" before the first).
    const std::string& hash() const { return hash_; }

    // Made on first use over the shared session, with this browser as its delegate; none without a session.
    std::shared_ptr<DropboxRestClient> restClient();

    void ViewDidLoad() override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // Lays the overlay and asks for the folder, passing the stored hash.
    void loadFiles();

    // A loader with the entry's record and its cache name; a revision that is not [0-9A-Za-z]+ (or an
    // account without an id) gives no cache name, and the loader then fails when started.
    std::shared_ptr<FileLoader> generateFileLoader(const Entry& entry) override;
    void handleDirectory(const Entry& entry) override;
    void deleteEntry(const Entry& entry) override;

    // DropboxRestClientDelegate
    void restClientLoadedMetadata(DropboxRestClient& client, const tb::DropboxMetadata& metadata) override;
    void restClientMetadataUnchanged(DropboxRestClient& client, const std::string& path) override;
    void restClientLoadMetadataFailed(DropboxRestClient& client, const std::string& reason) override;
    void restClientDeletedPath(DropboxRestClient& client, const std::string& path) override;
    void restClientDeletePathFailed(DropboxRestClient& client, const std::string& reason) override;

  private:
    // Logs the reason and says "Error Loading Files"; the entries stay.
    void listingFailed(const std::string& reason);

    std::shared_ptr<DropboxRestClient> restClient_;
    std::string hash_;
};
