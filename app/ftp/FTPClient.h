// The application's FTP layer: a client per screen that connects, lists a folder or deletes a file on the FTP
// layer's workers and reports to its delegate on the main thread; and the process-wide pool of logged-in
// sessions (tb::FtpSession), idle ones kept per server and credentials, last put back first taken.
// Clients are held by std::shared_ptr (a running operation keeps its client alive); the delegate weakly.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ftp/FTPClientDelegate.h"
#include "app/ftp/FTPConnectionInformation.h"
#include "app/ftp/FTPRemoteObject.h"
#include "platform/net/ftp_session.h"

class FTPClient : public std::enable_shared_from_this<FTPClient>
{
  public:
    using Session = std::shared_ptr<tb::FtpSession>;
    using RemoteObjects = std::vector<std::shared_ptr<FTPRemoteObject>>;

    // initWithConnectionInformation: a client for that server, without a delegate.
    explicit FTPClient(std::shared_ptr<FTPConnectionInformation> connectionInformation);

    std::weak_ptr<FTPClientDelegate> delegate;
    std::shared_ptr<FTPConnectionInformation> connectionInformation;

    // --- The pool (any thread)

    // The class lock: it guards the idle stacks and the session list, never a network exchange.
    static std::mutex& ClassLock();
    // The idle sessions of the connection's key, made empty on first use. Call with the class lock held.
    static std::vector<Session>& ArrayForConnectionInformation(const FTPConnectionInformation& connection);
    // Takes an idle session of the connection, or makes one, and connects it when it needs to; none when
    // connecting fails (the failed session is closed).
    static Session FTPConnectionForConnectionInformation(const FTPConnectionInformation& connection);
    // Puts a session back on the idle stack of the connection's key.
    static void FTPConnectionAvailable(const Session& session, const FTPConnectionInformation& connection);
    // Closes a session (QUIT) and removes it from the session list; it is never put back.
    static void DisconnectFTPConnection(const Session& session);
    // At quit: no session connects again; every session of the list is disconnected in order (they stay in
    // the list and the idle stacks).
    static void DisconnectAllFTPConnections();
    // The quit sequence: ends every running transfer, disconnects every session and joins the FTP layer's
    // workers. Bounded by the sessions' timeouts.
    static void ShutDown();

    static std::string connectionFailureReasonForNumber(int number);
    // Appends every file below folder (depth first) to files; false when the folder itself fails.
    static bool recurseFilesInDirectory(const std::string& folder, RemoteObjects& files, const Session& session);

    // Timeouts and trusted certificates of the sessions made from now on (tests shorten the timeouts).
    static void SetSessionOptions(tb::FtpSessionOptions options);
    // What the pool holds (tests).
    static size_t IdleSessionCount(const FTPConnectionInformation& connection);
    static size_t SessionCount();
    // Closes every session, empties the pool and allows connecting again (tests).
    static void ResetForTests();

    // --- A screen's operations (main thread)

    // Connects on a worker; the delegate gets ftpClientConnected or ftpClientFailedToConnect.
    void connectAsync();
    // Lists the folder on a worker; the delegate gets ftpClientReceivedDirectoryList (possibly empty) or
    // ftpClientFailedToReceiveDirectoryList with "Unable to enumerate directory.".
    void listDirectory(const std::string& path);
    // Deletes the file on a worker; the delegate gets ftpClientDeletedFile or ftpClientFailedToDeleteFile.
    void deleteFile(const std::string& path);
    // On the caller's thread: renames a file (names in the login folder, or absolute paths).
    bool renameFrom(const std::string& oldName, const std::string& newName);
    // On the caller's thread: the names in the folder, or none on failure.
    std::optional<std::vector<std::string>> listOfFiles(const std::string& path);

  private:
    static Session Take(const FTPConnectionInformation& connection, Session* failed);
    // Each runs on a worker with a copy of the connection made on the caller's thread (the editor may change
    // the saved connection meanwhile).
    void doConnect(const FTPConnectionInformation& connection);
    void doListDirectory(const FTPConnectionInformation& connection, const std::string& path);
    void doDelete(const FTPConnectionInformation& connection, const std::string& path);
    template <typename Call>
    void Report(Call call);
};
