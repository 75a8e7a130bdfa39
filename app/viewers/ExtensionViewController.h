// The base of every file viewer. A viewer is made by the browser for one file with a loader; the base shows
// the "Loading File" overlay and starts the loader the first time the viewer appears, cancels it when the
// user leaves the viewer (it is then off the navigation stack), and hands the local path of the loaded file
// to the subclass through fileLoaded, on the main thread, once. A failed load hides the overlay and shows the
// error alert.
#pragma once

#include <memory>
#include <string>

#include "app/browsers/FileLoader.h"
#include "platform/services/tracker.h"
#include "platform/ui/activity_indicator.h"

class ExtensionViewController : public tb::TrackedViewController
{
  public:
    // The viewer of the interface file of that name (its class name).
    explicit ExtensionViewController(std::string interfaceName);
    ~ExtensionViewController() override;

    const std::shared_ptr<FileLoader>& fileLoader() const { return fileLoader_; }
    void setFileLoader(std::shared_ptr<FileLoader> loader) { fileLoader_ = std::move(loader); }

    // The screen name "Extension <extension of the loader's local file>".
    void ViewDidLoad() override;
    // Starts the load the first time only.
    void ViewDidAppear(bool animated) override;
    // Cancels the load when the viewer has left the navigation stack.
    void ViewWillDisappear(bool animated) override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // The file is here (its local path). The base only logs.
    virtual void fileLoaded(const std::string& path);
    // The alert "Error Loading Files".
    void displayError();

    // Whether the load has been started.
    bool initialized() const { return initialized_; }
    // The overlay, from the first appearance on (it leaves the view when hidden).
    const std::shared_ptr<tb::ProgressHUD>& progressHUD() const { return progressHUD_; }

  private:
    void LoadFinished(const std::string& path);
    void LoadProgress(float fraction);
    void LoadFailed(const std::string& reason);

    bool initialized_ = false;
    std::shared_ptr<tb::ProgressHUD> progressHUD_;
    std::shared_ptr<FileLoader> fileLoader_;
    // The load has finished, failed or been cancelled: later reports of the loader are ignored.
    bool ended_ = false;
};
