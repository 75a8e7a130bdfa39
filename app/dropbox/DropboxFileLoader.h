// The loader of Dropbox files. A file already under its cache name completes at once, without a request.
// Otherwise the Dropbox client loads the whole file into the cache name (it writes a private file beside it
// and renames it only when every byte has arrived, so a cache file is always whole); its progress and its
// end reach the callbacks on the main thread. A failed load calls the failure callback; a cancelled one
// calls nothing more and leaves no file.
#pragma once

#include <memory>
#include <string>

#include "app/browsers/FileLoader.h"
#include "app/dropbox/DropboxSession.h"
#include "platform/net/dropbox_metadata.h"

class DropboxFileLoader : public FileLoader,
                          public DropboxRestClientDelegate,
                          public std::enable_shared_from_this<DropboxFileLoader>
{
  public:
    DropboxFileLoader();
    ~DropboxFileLoader() override;

    // The file's record from its folder's listing (its path and revision).
    const tb::DropboxMetadata& metadata() const { return metadata_; }
    void setMetadata(tb::DropboxMetadata metadata) { metadata_ = std::move(metadata); }

    // Made on first use over the shared session, with this loader as its delegate; none without a session.
    std::shared_ptr<DropboxRestClient> restClient();

    void BeginLoading(Finished finished, Progress progress, Failed failed = {}) override;
    // Cancels the client's load of the file's path; nothing is reported after it.
    void cancel() override;

    // DropboxRestClientDelegate
    void restClientLoadProgress(DropboxRestClient& client, float progress, const std::string& destPath) override;
    void restClientLoadedFile(DropboxRestClient& client, const std::string& destPath) override;
    void restClientLoadFileFailed(DropboxRestClient& client, const std::string& reason) override;

  private:
    void release();

    tb::DropboxMetadata metadata_;
    std::shared_ptr<DropboxRestClient> restClient_;
    Finished loadFileFinishedBlock_;
    Progress progressBlock_;
    Failed failedBlock_;
    bool loading_ = false;
};
