/*
 * Takes one file from first appearance to a single outcome. ViewDidAppear shows the overlay and
 * starts the loader, whose three callbacks are carried to the main thread and end in LoadFinished,
 * LoadProgress or LoadFailed. These share the flag ended_ with ViewWillDisappear: whichever ends
 * the load first sets it, and reports that come later do nothing. The loader has to be set before
 * the view appears, because a missing one is treated as a failed load.
 */
#include "app/viewers/ExtensionViewController.h"

#include <algorithm>
#include <filesystem>

#include "platform/services/dispatch.h"
#include "platform/services/system_log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

ExtensionViewController::ExtensionViewController(std::string interfaceName)
    : tb::TrackedViewController(std::move(interfaceName))
{
}

ExtensionViewController::~ExtensionViewController() = default;

void ExtensionViewController::ViewDidLoad()
{
    tb::TrackedViewController::ViewDidLoad();
    std::string extension;
    if (fileLoader_)
    {
        // The path's extension keeps its dot: "/tmp/a.tar.gz" gives ".gz", and "gz" after the
        // erase. A name without one leaves the text empty.
        extension = std::filesystem::path(fileLoader_->tempFile()).extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
    }
    setScreenName("Extension " + extension);
}

void ExtensionViewController::ViewDidAppear(bool animated)
{
    tb::TrackedViewController::ViewDidAppear(animated);
    if (initialized_)
        return;
    // Set first: a local loader finishes inside BeginLoading.
    initialized_ = true;
    progressHUD_ =
        tb::ProgressHUD::ShowAddedTo(GetView(), "Loading File", tb::ProgressHUDMode::Determinate, true);
    if (!fileLoader_)
    {
        LoadFailed("no file loader");
        return;
    }

    // The loader may call from any thread. The viewer is held weakly, and taken only on the main thread, so
    // that a viewer that has gone is not called and is never released on the loader's thread.
    std::weak_ptr<ExtensionViewController> self =
        std::static_pointer_cast<ExtensionViewController>(shared_from_this());
    // With wait set, the loader's thread is held until the work has run, so LoadFinished returns
    // before the loader goes on; progress and failure are only posted. On the main thread the work
    // runs in place, since waiting there for the main thread would never end.
    auto onMain = [self](std::function<void(ExtensionViewController&)> work, bool wait) {
        auto run = [self, work] {
            if (auto viewer = self.lock())
                work(*viewer);
        };
        if (tb::IsMainThread())
            run();
        else if (wait)
            tb::DispatchToMainAndWait(run);
        else
            tb::DispatchToMain(run);
    };
    fileLoader_->BeginLoading(
        [onMain](const std::string& path) {
            onMain([path](ExtensionViewController& v) { v.LoadFinished(path); }, true);
        },
        [onMain](float fraction) {
            onMain([fraction](ExtensionViewController& v) { v.LoadProgress(fraction); }, false);
        },
        [onMain](const std::string& reason) {
            onMain([reason](ExtensionViewController& v) { v.LoadFailed(reason); }, false);
        });
}

void ExtensionViewController::ViewWillDisappear(bool animated)
{
    // Being covered by another pushed screen also makes the view disappear, and the load must
    // survive that.
    if (!IsOnNavigationStack())
    {
        tb::systemLog("Extension view has had the back button pressed.");
        // Set before cancel, so that a report made from inside cancel is already ignored.
        ended_ = true;
        if (fileLoader_)
            fileLoader_->cancel();
    }
    tb::TrackedViewController::ViewWillDisappear(animated);
}

bool ExtensionViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return o == tb::InterfaceOrientation::Portrait;
}

void ExtensionViewController::fileLoaded(const std::string&) { tb::systemLog("Base"); }

void ExtensionViewController::displayError()
{
    tb::AlertView::Make("Error Loading Files", "There was an error loading your files.", {}, "OK", {})->Show();
}

void ExtensionViewController::LoadFinished(const std::string& path)
{
    if (ended_)
        return;
    ended_ = true;
    if (progressHUD_)
        progressHUD_->Hide(true);
    fileLoaded(path);
}

void ExtensionViewController::LoadProgress(float fraction)
{
    // The fraction is held to 0..1: 1.2 shows as 1 and -0.5 as 0. A NaN fails the comparison and
    // also becomes 0.
    if (!ended_ && progressHUD_)
        progressHUD_->SetProgress(fraction >= 0 ? std::min(fraction, 1.0f) : 0.0f);
}

void ExtensionViewController::LoadFailed(const std::string& reason)
{
    if (ended_)
        return;
    ended_ = true;
    tb::systemLog("The file could not be loaded: " + reason);
    if (progressHUD_)
        progressHUD_->Hide(true);
    displayError();
}
