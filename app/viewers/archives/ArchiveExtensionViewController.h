// What the archive viewers share: once the file is here, the archive is unpacked on a worker behind the
// "Loading File" overlay (the window keeps repainting), into the target folder beside the file (its path
// without the extension); then the viewer replaces itself on the navigation stack, without animation, by a
// local folder browser on that folder, titled with the archive's name. An archive that cannot be read, or
// only in part, or that gives no file, is told in an alert over what was extracted (or over the empty viewer
// when it could not be opened). Going back during the unpacking stops it between blocks and drops its result.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/viewers/ExtensionViewController.h"
#include "platform/archive/archive.h"

class ArchiveExtensionViewController : public ExtensionViewController
{
  public:
    // Runs a job away from the main thread. The default starts a thread of its own per job; tests put in
    // their own.
    using Executor = std::function<void(std::function<void()>)>;
    static void SetExecutor(Executor executor);

    // What an unpacking step tells: whether the folder browser follows, and what the user is told ("" when
    // nothing went wrong).
    struct Unpacking
    {
        bool showFolder = false;
        std::string problem;
    };
    // The unpacking step of one viewer, run on the worker with the archive's path, the target folder and the
    // stop flag; it writes the viewer's log lines.
    using Unpack = Unpacking (*)(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);

    static constexpr const char* kProblemTitle = "Unable to extract";
    static constexpr const char* kNoFilesMessage = "No files could be extracted from the archive.";
    // What the user is told of an extraction: its first error, else kNoFilesMessage when it wrote no file;
    // "" when it went well.
    static std::string problemOf(const tb::archive::ExtractResult& result);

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
    void Unpacked(const std::string& folder, const Unpacking& unpacking, const std::shared_ptr<void>& prepared);
    void replaceByFolderBrowser(const std::string& folder);

    Unpack unpack_;
    Prepare prepare_;
    bool unpacking_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<tb::ProgressHUD> overlay_;
};
