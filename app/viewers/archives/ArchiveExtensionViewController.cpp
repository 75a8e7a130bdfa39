/*
 * Runs a viewer's unpack function away from the main thread and turns its result into the next
 * screen. fileLoaded builds a job that owns copies of what it needs and knows the viewer only
 * weakly; the result comes back to Unpacked on the main thread, which calls the virtual unpacked
 * to replace the viewer. Viewer and job share the stop flag: ViewWillDisappear sets it, and both
 * the job and Unpacked check it before going on.
 */
#include "app/viewers/archives/ArchiveExtensionViewController.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/browsers/FileSystemEntriesViewController.h"
#include "platform/services/dispatch.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

namespace
{
std::mutex executorMutex;
// The reference is to be used only while executorMutex is held. An executor that was never set is
// empty, which fileLoaded takes as a thread of its own per job.
ArchiveExtensionViewController::Executor& CurrentExecutor()
{
    static ArchiveExtensionViewController::Executor executor;
    return executor;
}
} // namespace

void ArchiveExtensionViewController::SetExecutor(Executor executor)
{
    std::lock_guard lock(executorMutex);
    CurrentExecutor() = std::move(executor);
}

ArchiveExtensionViewController::ArchiveExtensionViewController(std::string interfaceName, Unpack unpack,
                                                               Prepare prepare)
    : ExtensionViewController(std::move(interfaceName)), unpack_(unpack), prepare_(prepare)
{
}

std::string ArchiveExtensionViewController::targetFolder(const std::string& path)
{
    // Only the last extension goes: "/a/b.tar.gz" gives "/a/b.tar". A dot in a folder name
    // ("/a.b/file") or at the start of the name ("/a/.zip") is not an extension, and the path
    // comes back unchanged.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart)
        return path;
    return path.substr(0, dot);
}

void ArchiveExtensionViewController::fileLoaded(const std::string& path)
{
    if (unpacking_)
        return;
    unpacking_ = true;
    overlay_ =
        tb::ProgressHUD::ShowAddedTo(GetView(), "Loading File", tb::ProgressHUDMode::Indeterminate, false);

    // A fresh flag for each unpacking, so a job started earlier keeps its own.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    const std::string folder = targetFolder(path);
    std::weak_ptr<ArchiveExtensionViewController> self =
        std::static_pointer_cast<ArchiveExtensionViewController>(shared_from_this());
    // Nothing here refers to this, because the viewer may be gone before the job ends. Holding the
    // shared pointer keeps the flag alive while unpack and prepare read it by reference.
    std::function<void()> job = [unpack = unpack_, prepare = prepare_, path, folder, stop = stop_, self] {
        const Unpacking unpacking = unpack(path, folder, *stop);
        std::shared_ptr<void> prepared;
        if (unpacking.showFolder && prepare && !stop->load())
            prepared = prepare(folder, *stop);
        if (stop->load())
            return; // the viewer was left: the result is dropped
        tb::DispatchToMain(self, std::function<void(ArchiveExtensionViewController&)>(
                                     [folder, unpacking, prepared](ArchiveExtensionViewController& v) {
                                         v.Unpacked(folder, unpacking, prepared);
                                     }));
    };
    Executor executor;
    {
        // Copied under the lock but called outside it, so an executor that runs the job in place
        // does not hold the mutex for the whole unpacking.
        std::lock_guard lock(executorMutex);
        executor = CurrentExecutor();
    }
    if (executor)
        executor(std::move(job));
    else
        std::thread(std::move(job)).detach();
}

std::string ArchiveExtensionViewController::problemOf(const tb::archive::ExtractResult& result)
{
    // An error outranks the count: three files written before a damaged member still give the
    // error's text.
    if (!result.error.empty())
        return result.error;
    return result.filesWritten > 0 ? std::string() : kNoFilesMessage;
}

void ArchiveExtensionViewController::Unpacked(const std::string& folder, const Unpacking& unpacking,
                                              const std::shared_ptr<void>& prepared)
{
    unpacking_ = false;
    // Checked again because the viewer can be left between the worker's last check and this call.
    if (stop_ && stop_->load())
        return;
    if (overlay_)
        overlay_->Hide(false);
    if (unpacking.showFolder)
        unpacked(folder, prepared);
    // A viewer that shows more than the folder (the comic reader) tells itself what it could not show.
    if (!unpacking.problem.empty() && !(unpacking.showFolder && prepare_))
        tb::AlertView::Make(kProblemTitle, unpacking.problem, {}, "OK", {})->Show();
}

void ArchiveExtensionViewController::unpacked(const std::string& folder, const std::shared_ptr<void>&)
{
    replaceByFolderBrowser(folder);
}

void ArchiveExtensionViewController::replaceByFolderBrowser(const std::string& folder)
{
    auto browser = std::make_shared<FileSystemEntriesViewController>();
    browser->SetTitle(Title());
    browser->setFileSystemPath(folder);
    replaceSelfBy(std::move(browser));
}

void ArchiveExtensionViewController::replaceSelfBy(std::shared_ptr<tb::ViewController> next)
{
    tb::NavigationController* navigation = GetNavigationController();
    if (!navigation)
        return;
    std::vector<std::shared_ptr<tb::ViewController>> stack = navigation->ViewControllers();
    // Normally the viewer is on top, and [list, viewer] becomes [list, next]. If another screen
    // lies over it, the viewer is taken out from below and next still goes on top.
    if (!stack.empty() && stack.back().get() == this)
        stack.pop_back();
    else
        stack.erase(std::remove_if(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; }),
                    stack.end());
    stack.push_back(std::move(next));
    navigation->SetViewControllers(std::move(stack), false);
}

void ArchiveExtensionViewController::ViewWillDisappear(bool animated)
{
    // stop_ is null until fileLoaded has run; before that only the loader needs cancelling, which
    // the base does.
    if (!IsOnNavigationStack() && stop_)
        stop_->store(true);
    ExtensionViewController::ViewWillDisappear(animated);
}
