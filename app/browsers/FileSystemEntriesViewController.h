// The local folder browser: lists a folder of this machine (hidden names included) each time it is about to
// be shown, opens subfolders as further local browsers and files through local loaders. It never deletes.
#pragma once

#include <string>

#include "app/browsers/BaseBrowserViewController.h"

class FileSystemEntriesViewController : public BaseBrowserViewController
{
  public:
    FileSystemEntriesViewController();

    // The folder shown, an absolute path; set before the browser is shown.
    const std::string& fileSystemPath() const { return fileSystemPath_; }
    void setFileSystemPath(std::string path) { fileSystemPath_ = std::move(path); }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    std::shared_ptr<FileLoader> generateFileLoader(const Entry& entry) override;
    void handleDirectory(const Entry& entry) override;
    void deleteEntry(const Entry& entry) override;

    // Reads the folder into the table.
    void loadEntries();

  private:
    std::string fileSystemPath_;
};
