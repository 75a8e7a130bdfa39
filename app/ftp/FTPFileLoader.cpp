/*
 * Fetches one remote file into the cache, or hands out the cached copy at once. BeginLoading
 * copies what the transfer needs into a Job and posts RunDownload to a network worker, which takes
 * a pooled session, changes folder, downloads into a temporary file and renames that into the
 * cache. Loader and worker share a Download, through which a cancel reaches the running session
 * and results return to the main thread. Every path that obtained a session gives it up exactly
 * once, either back to the pool or by disconnecting it.
 */
#include "app/ftp/FTPFileLoader.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/net/worker_pool.h"
#include "platform/services/codecs.h"
#include "platform/services/dispatch.h"
#include "platform/services/system_log.h"
#include "platform/services/temporary_directory.h"
#include "port/folders.h"

// What the download's worker shares with the loader: the cancel, the session to abort, the callbacks.
struct FTPFileLoader::Download
{
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;
    FTPClient::Session session; // while the transfer runs

    Finished finished;
    Progress progress;
    Failed failed;

    void Cancel()
    {
        // The flag is set before the session is looked up. A worker that published its session
        // earlier is aborted here; one that publishes later sees the flag in its own checks. The
        // lock keeps the worker from withdrawing the session during the abort.
        cancelled = true;
        std::lock_guard lock(mutex);
        if (session)
            session->AsyncAbort();
        wake.notify_all();
    }

    // The callbacks run on the main thread, and only while the load has not been cancelled there.
    void PostProgress(float fraction, const std::shared_ptr<Download>& self)
    {
        tb::DispatchToMain([self, fraction] {
            // Tested on the main thread, because a cancel may arrive after the call was posted.
            // The captured self keeps the callbacks alive even if the loader is gone by then.
            if (!self->cancelled && self->progress)
                self->progress(fraction);
        });
    }
    void PostFinished(const std::string& path, const std::shared_ptr<Download>& self)
    {
        tb::DispatchToMain([self, path] {
            if (!self->cancelled && self->finished)
                self->finished(path);
            self->Release();
        });
    }
    void PostFailed(const std::string& reason, const std::shared_ptr<Download>& self)
    {
        tb::DispatchToMain([self, reason] {
            if (!self->cancelled && self->failed)
                self->failed(reason);
            self->Release();
        });
    }
    // The load has ended: what the callbacks hold goes (on the main thread, where it was made).
    void Release()
    {
        finished = {};
        progress = {};
        failed = {};
    }
};

namespace
{
// The remote folder of a path: the text before the last occurrence of its last component, so it keeps its
// final "/" ("//pub/GAME.SMC": "//pub/"); "" when there is no component.
std::string RemoteFolder(const std::string& path)
{
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.find_last_of('/');
    std::string component = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (component.empty())
        return {};
    // Searching from the end matters when names repeat: in "/pub/pub" the component is found at 5,
    // which gives "/pub/". A bare "GAME.SMC" is found at 0 and gives "", so no folder change is
    // made.
    size_t at = path.rfind(component);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Holds copies only, so the worker never reads the client or the remote object while the main
// thread may be changing them.
struct Job
{
    FTPConnectionInformation connection;
    std::string remotePath;
    int64_t size = 0;
    std::string cacheFile;
};

void RunDownload(const Job& job, const std::shared_ptr<FTPFileLoader::Download>& state);
} // namespace

std::string FTPFileLoader::FTPTempDirectory()
{
    std::optional<std::string> tmp = tb::temporaryDirectory();
    if (!tmp)
        return {};
    std::string base = *tmp;
    // A lone "/" is kept, since stripping it would leave an empty base.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    struct stat info;
    // This check only decides whether the creation is logged; PrivateSubfolder is called either
    // way.
    if (lstat((base + "/FTP").c_str(), &info) != 0)
        tb::systemLog("Creating FTPTempDirectory");
    std::string folder = folders::PrivateSubfolder(base, "FTP");
    return folder.empty() ? std::string() : folder + "/";
}

// Nothing is cancelled here: the worker holds its own reference to the Download, so a running
// transfer goes on and still reports.
FTPFileLoader::~FTPFileLoader() = default;

// An unknown or zero size gives 0 throughout. 512 of 2048 bytes give 0.25, and 3000 of 2048 give
// 1.0, since a file may have grown after it was listed.
float FTPFileLoader::ProgressFraction(int64_t received, int64_t size)
{
    if (size <= 0 || received <= 0)
        return 0.0f;
    double fraction = static_cast<double>(received) / static_cast<double>(size);
    return fraction >= 1.0 ? 1.0f : static_cast<float>(fraction);
}

void FTPFileLoader::BeginLoading(Finished finished, Progress progress, Failed failed)
{
    if (download_)
        download_->Cancel(); // a loader is started once; a second start replaces the first load
    // Each load gets a new Download; the old worker may still hold the previous one and must keep
    // seeing its cancelled flag.
    download_ = std::make_shared<Download>();
    std::shared_ptr<Download> state = download_;
    state->finished = std::move(finished);
    state->progress = std::move(progress);
    state->failed = std::move(failed);

    // With a cached file, finished runs before BeginLoading returns; every other result is posted
    // and comes later.
    if (tempFileIsCached())
    {
        tb::systemLog("FTPFileLoader - Using cached file.");
        if (state->finished)
            state->finished(tempFile());
        state->Release();
        return;
    }

    if (!ftpClient || !ftpClient->connectionInformation || !remoteObject || tempFile().empty())
    {
        state->PostFailed("The loader has no server, file or cache name.", state);
        return;
    }
    Job job{*ftpClient->connectionInformation, remoteObject->fullPath(), remoteObject->size, tempFile()};
    tb::WorkerPool::Network().Post([job = std::move(job), state] { RunDownload(job, state); });
}

void FTPFileLoader::cancel()
{
    if (download_)
        download_->Cancel();
}

namespace
{
void RunDownload(const Job& job, const std::shared_ptr<FTPFileLoader::Download>& state)
{
    // A cancelled load ends without calling any callback.
    if (state->cancelled)
        return;
    tb::systemLog("FTPFileLoader - Want to download: " + job.remotePath);
    const std::string folder = RemoteFolder(job.remotePath);

    FTPClient::Session session = FTPClient::FTPConnectionForConnectionInformation(job.connection);
    if (!session)
    {
        state->PostFailed("No FTP connection could be made.", state);
        return;
    }
    // The browser spells folders its own way ("//pub/"): they are compared in the session's form.
    if (!folder.empty() && session->RemoteDirectory() != session->AbsolutePath(folder) &&
        !session->ChangeRemoteDirectory(folder))
    {
        tb::systemLog("Error");
        // The text is read before disconnecting, while it still describes the failed folder
        // change.
        std::string error = session->LastErrorText();
        FTPClient::DisconnectFTPConnection(session);
        state->PostFailed(error, state);
        return;
    }

    tb::systemLog("Downloading file: " + job.remotePath);
    std::optional<std::string> tmp = tb::temporaryDirectory();
    // The data goes to a uniquely named temporary file first, so a broken or cancelled transfer
    // never leaves a partial file under the cache name.
    std::string temporary = tmp ? *tmp + tb::uuidString() : std::string();
    int fd = temporary.empty() ? -1 : folders::CreatePrivateFile(temporary);
    if (fd < 0)
    {
        tb::systemLog("Cannot create the temporary file: " + temporary);
        // The session had no part in this failure, so it goes back to the pool.
        FTPClient::FTPConnectionAvailable(session, job.connection);
        state->PostFailed("The temporary file cannot be created.", state);
        return;
    }

    {
        // Published before the transfer starts, so that a cancel during the start already finds a
        // session to abort.
        std::lock_guard lock(state->mutex);
        state->session = session;
    }
    bool started = !state->cancelled && session->AsyncGetFileStart(job.remotePath, fd);
    ::close(fd);
    if (!started)
    {
        {
            // Withdrawn before the session is given up; otherwise a late cancel could abort the
            // transfer of whoever takes it from the pool next.
            std::lock_guard lock(state->mutex);
            state->session.reset();
        }
        ::unlink(temporary.c_str());
        if (state->cancelled)
        {
            FTPClient::FTPConnectionAvailable(session, job.connection);
            return;
        }
        std::string error = session->LastErrorText();
        tb::systemLog("Failed call AsyncGetFileStart: " + error);
        FTPClient::DisconnectFTPConnection(session);
        state->PostFailed(error, state);
        return;
    }
    // A cancel that came between the start and the session's publication is applied here.
    if (state->cancelled)
        session->AsyncAbort();

    // Besides limiting the log to one line, this flag changes the wait below once the cancel has
    // been noticed.
    bool reportedCancel = false;
    while (!session->AsyncFinished())
    {
        if (state->cancelled)
        {
            if (!reportedCancel)
                tb::systemLog("FTPDownload has been cancelled.");
            reportedCancel = true;
            session->AsyncAbort();
        }
        else
            state->PostProgress(FTPFileLoader::ProgressFraction(session->AsyncBytesReceived(), job.size), state);
        std::unique_lock lock(state->mutex);
        // Waits at most one poll interval, and a first cancel ends the wait early. After that the
        // predicate ignores the cancel; otherwise it would be true at once and the loop would spin
        // until the abort takes effect. No one signals the end of a transfer, so it may be noticed
        // up to one interval late.
        state->wake.wait_for(lock, std::chrono::duration<double>(FTPFileLoader::kPollSeconds), [&] {
            return session->AsyncFinished() || (state->cancelled && !reportedCancel);
        });
    }
    {
        std::lock_guard lock(state->mutex);
        state->session.reset();
    }

    if (session->AsyncSuccess())
    {
        // The session is sound whether or not the load was cancelled.
        FTPClient::FTPConnectionAvailable(session, job.connection);
        // A cancel that arrives after the last byte still discards the complete file.
        if (state->cancelled)
        {
            ::unlink(temporary.c_str());
            return;
        }
        if (std::rename(temporary.c_str(), job.cacheFile.c_str()) != 0)
        {
            // errno is saved first, because logging and unlink may change it.
            int error = errno;
            tb::systemLog("Failed to move the downloaded file to: " + job.cacheFile);
            ::unlink(temporary.c_str());
            state->PostFailed(std::string("The downloaded file cannot be moved: ") + std::strerror(error), state);
            return;
        }
        // Posted only after the rename, so the cache file is in place when the callback runs.
        state->PostFinished(job.cacheFile, state);
        return;
    }
    tb::systemLog("Failed to download file to: " + temporary);
    // Read before the session is closed, and reported only if the transfer did not end through a
    // cancel.
    std::string error = session->LastErrorText();
    FTPClient::DisconnectFTPConnection(session);
    ::unlink(temporary.c_str());
    if (!state->cancelled)
        state->PostFailed(error, state);
}
} // namespace
