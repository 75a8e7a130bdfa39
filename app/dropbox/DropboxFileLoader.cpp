/*
 * Loads one Dropbox file into the cache name given by tempFile(), starting from the metadata
 * record that must be set first. BeginLoading stores the three callbacks, then either answers at
 * once from the cache, posts a failure to the main thread, or hands the download to the client,
 * whose answers come back through the restClient methods. The loading_ flag ties these together:
 * an answer arriving while it is false is dropped, and release() clears it along with the
 * callbacks, so a load ends once.
 */
#include "app/dropbox/DropboxFileLoader.h"

#include "platform/services/dispatch.h"
#include "platform/services/system_log.h"

DropboxFileLoader::DropboxFileLoader() = default;

DropboxFileLoader::~DropboxFileLoader() = default;

std::shared_ptr<DropboxRestClient> DropboxFileLoader::restClient()
{
    // The client holds its delegate weakly, so owning the client here makes no cycle.
    // shared_from_this() needs the loader to be owned by a shared_ptr already.
    if (!restClient_)
        restClient_ = DropboxSession::makeSharedRestClient(shared_from_this());
    return restClient_;
}

void DropboxFileLoader::BeginLoading(Finished finished, Progress progress, Failed failed)
{
    if (loading_)
        cancel(); // a loader is started once; a second start replaces the first load
    loadFileFinishedBlock_ = std::move(finished);
    progressBlock_ = std::move(progress);
    failedBlock_ = std::move(failed);

    if (tempFileIsCached())
    {
        tb::systemLog("DropboxFileLoader - Using cached file.");
        // The callback is moved out before release() empties the members, and runs last so that it
        // may start this loader again.
        Finished done = std::move(loadFileFinishedBlock_);
        release();
        if (done)
            done(tempFile());
        return;
    }

    std::shared_ptr<DropboxRestClient> client = metadata_.path.empty() || tempFile().empty() ? nullptr : restClient();
    if (!client)
    {
        // Reported on the main thread's next turn, as a load's failure is.
        std::weak_ptr<DropboxFileLoader> weak = weak_from_this();
        // Set although no request runs, so that a cancel() before the posted turn clears it and
        // the failure is not reported.
        loading_ = true;
        tb::DispatchToMain([weak] {
            std::shared_ptr<DropboxFileLoader> self = weak.lock();
            if (!self || !self->loading_)
                return;
            Failed fail = std::move(self->failedBlock_);
            self->release();
            if (fail)
                fail("The file has no Dropbox path or cache name, or no Dropbox account is linked.");
        });
        return;
    }
    tb::systemLog("DropboxFileLoader - Want to download: " + metadata_.path);
    loading_ = true;
    client->loadFile(metadata_.path, tempFile());
}

void DropboxFileLoader::cancel()
{
    if (!loading_)
        return;
    if (restClient_)
        restClient_->cancelFileLoad(metadata_.path);
    release();
}

void DropboxFileLoader::release()
{
    loading_ = false;
    loadFileFinishedBlock_ = {};
    progressBlock_ = {};
    failedBlock_ = {};
}

void DropboxFileLoader::restClientLoadProgress(DropboxRestClient&, float progress, const std::string&)
{
    if (loading_ && progressBlock_)
        progressBlock_(progress);
}

void DropboxFileLoader::restClientLoadedFile(DropboxRestClient&, const std::string& destPath)
{
    if (!loading_)
        return;
    tb::systemLog("Loaded file: " + destPath);
    Finished done = std::move(loadFileFinishedBlock_);
    release();
    if (done)
        done(destPath);
}

void DropboxFileLoader::restClientLoadFileFailed(DropboxRestClient&, const std::string& reason)
{
    if (!loading_)
        return;
    tb::systemLog("DropboxFileLoader - The download failed: " + reason);
    Failed fail = std::move(failedBlock_);
    release();
    if (fail)
        fail(reason);
}
