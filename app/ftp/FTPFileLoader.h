// The loader of FTP files. A file already in the cache completes at once, without a session. Otherwise the
// file is downloaded on an FTP worker through a pooled session into a private temporary file beside the
// cache ("<tmp>/<UUID>") and renamed onto its cache name only when the download has succeeded, so that a
// cache file, once there, is always whole. Progress goes to the main thread at most every 0.25 s, within
// [0, 1]; the completion or the failure once, on the main thread. A cancelled or failed download leaves no
// file behind. A loader that is dropped without a cancel lets its download run on and fill the cache.
#pragma once

#include <memory>
#include <string>

#include "app/browsers/FileLoader.h"
#include "app/ftp/FTPClient.h"
#include "app/ftp/FTPRemoteObject.h"

class FTPFileLoader : public FileLoader
{
  public:
    // How often a download's progress is read and posted.
    static constexpr double kPollSeconds = 0.25;

    // The FTP cache folder "<tmp>/FTP/" (made 0700 when missing); "" when it cannot be had.
    static std::string FTPTempDirectory();

    ~FTPFileLoader() override;

    // The browser's client (only its connection information is used) and the listing entry of the file.
    std::shared_ptr<FTPClient> ftpClient;
    std::shared_ptr<FTPRemoteObject> remoteObject;

    void BeginLoading(Finished finished, Progress progress, Failed failed = {}) override;
    // The download stops at its next transfer callback; nothing is reported after it.
    void cancel() override;

    // The progress fraction of received bytes out of size: within [0, 1]; 0 for a size of 0 or less.
    static float ProgressFraction(int64_t received, int64_t size);

    // The state a download's worker shares with its loader.
    struct Download;

  private:
    std::shared_ptr<Download> download_;
};
