// The FTP browser: one folder of a saved server, listed once when the view loads through the browser's own
// FTP client. Subfolders open as further FTP browsers, files through FTP loaders named in the FTP cache, and
// a file is deleted on the server, leaving the list only once the server has confirmed it. A failed listing
// keeps the table empty and says so.
#pragma once

#include <memory>
#include <string>

#include "app/browsers/BaseBrowserViewController.h"
#include "app/ftp/FTPClient.h"
#include "app/ftp/FTPConnectionInformation.h"

class FTPEntriesViewController : public BaseBrowserViewController, public FTPClientDelegate
{
  public:
    static constexpr const char* kInterfaceName = "FTPEntriesViewController";

    FTPEntriesViewController();

    // The server, and the remote folder shown; set before the view loads.
    std::shared_ptr<FTPConnectionInformation> connectionInformation;
    std::string path;

    // Made when the view loads, with this browser as its delegate.
    const std::shared_ptr<FTPClient>& ftpClient() const { return ftpClient_; }

    void ViewDidLoad() override;

    std::shared_ptr<FileLoader> generateFileLoader(const Entry& entry) override;
    void handleDirectory(const Entry& entry) override;
    // Deletes the file on the server behind the loading overlay.
    void deleteEntry(const Entry& entry) override;

    // FTPClientDelegate
    void ftpClientReceivedDirectoryList(FTPClient& client, const std::vector<std::shared_ptr<FTPRemoteObject>>& list,
                                        const std::string& path) override;
    void ftpClientFailedToReceiveDirectoryList(FTPClient& client, const std::string& message) override;
    void ftpClientDeletedFile(FTPClient& client, const std::string& path) override;
    void ftpClientFailedToDeleteFile(FTPClient& client, const std::string& path, const std::string& error) override;

  private:
    std::shared_ptr<FTPClient> ftpClient_;
};
