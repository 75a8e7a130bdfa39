// What the archive viewers share: once the file is here, the archive is unpacked on a worker behind the
// "Loading File" overlay (the window keeps repainting), into the target folder beside the file (its path
// without the extension); then the viewer replaces itself on the navigation stack, without animation, by a
// local folder browser on that folder, titled with the archive's name. Going back during the unpacking stops
// it between blocks and drops its result.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/viewers/ExtensionViewController.h"

class ArchiveExtensionViewController : public ExtensionViewController
{
  public:
    // Runs a job away from the main thread. The default starts a thread of its own per job; tests put in
    // their own.
    using Executor = std::function<void(std::function<void()>)>;
    static void SetExecutor(Executor executor);

    // The unpacking step of one viewer, run on the worker with the archive's path, the target folder and the
    // stop flag; it writes the viewer's log lines and tells whether the folder browser follows.
    using Unpack = bool (*)(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);

    // What a viewer that shows more than the folder does after a good unpacking: prepared on the worker (it
    // sees the stop flag), then handed to unpacked() on the main thread.
    using Prepare = std::shared_ptr<void> (*)(const std::string& folder, const std::atomic<bool>& stop);

    // The archive's path without its extension.
    static std::string targetFolder(const std::string& path);

    void fileLoaded(const std::string& path) override;
    void ViewWillDisappear(bool animated) override;

    // Whether an unpacking is under way.
    bool unpacking() const { return unpacking_; }

  protected:
    ArchiveExtensionViewController(std::string interfaceName, Unpack unpack, Prepare prepare = nullptr);
    // The unpacked folder with what the worker prepared; the folder browser by default.
    virtual void unpacked(const std::string& folder, const std::shared_ptr<void>& prepared);
    // Puts the next screen in this viewer's place on the navigation stack, without animation.
    void replaceSelfBy(std::shared_ptr<tb::ViewController> next);

  private:
    void Unpacked(const std::string& folder, bool showFolder, const std::shared_ptr<void>& prepared);
    void replaceByFolderBrowser(const std::string& folder);

    Unpack unpack_;
    Prepare prepare_;
    bool unpacking_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<tb::ProgressHUD> overlay_;
};
