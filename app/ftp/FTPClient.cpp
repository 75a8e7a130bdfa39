/*
 * Runs FTP work over a pool of sessions shared by every FTPClient. A job takes an idle session
 * with equal connection details or makes a new one, uses it alone, and then either gives it back
 * with FTPConnectionAvailable or closes it with DisconnectFTPConnection. Connecting, listing and
 * deleting run on the network worker pool and answer the delegate on the main thread, while
 * renameFrom and listOfFiles block their caller and return the result. The pool, the list of
 * sessions and the options sit behind one lock, which is not held during connects, listings,
 * deletes or renames.
 */
#include "app/ftp/FTPClient.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <tuple>

#include "platform/net/worker_pool.h"
#include "platform/services/dispatch.h"
#include "platform/services/system_log.h"

namespace
{

// Sessions are shared only between connections equal in every field that the session was made with; the
// fields are compared one by one (joined into one text, "a,b"+"c" and "a"+"b,c" would meet).
struct PoolKey
{
    std::string host;
    int port;
    std::string user;
    std::string password;
    bool passive;

    explicit PoolKey(const FTPConnectionInformation& c)
        : host(c.host), port(c.port), user(c.username), password(c.password), passive(c.passive)
    {
    }
    bool operator<(const PoolKey& other) const
    {
        return std::tie(host, port, user, password, passive) <
               std::tie(other.host, other.port, other.user, other.password, other.passive);
    }
};

// What all clients share, guarded by lock. sessions lists the sessions made and not yet closed
// through DisconnectFTPConnection, whether in use or idle; idle holds just those free to be taken,
// grouped by connection details. A session in use is therefore in sessions but not in idle.
struct ClassState
{
    std::mutex lock;
    std::map<PoolKey, std::vector<FTPClient::Session>> idle;
    std::vector<FTPClient::Session> sessions;
    tb::FtpSessionOptions options;
};

ClassState& State()
{
    static ClassState state;
    return state;
}

// While false, Take opens no connection. Atomic because workers read it without the lock; only
// ResetForTests turns it on again.
std::atomic<bool> reconnect{true};

tb::FtpServer ServerOf(const FTPConnectionInformation& c)
{
    return {c.host, c.port, c.username, c.password, c.passive};
}

void RemoveFromList(const FTPClient::Session& session)
{
    ClassState& state = State();
    std::lock_guard lock(state.lock);
    std::erase(state.sessions, session);
}

// The folder of a path and its last component ("//a.txt": "/" and "a.txt").
std::pair<std::string, std::string> SplitLast(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {"", path};
    // For "/a.txt" the slash is at 0, so the part before it is empty and the root is given
    // instead. For "/pub/a.txt" the result is "/pub" and "a.txt".
    std::string folder = path.substr(0, slash);
    return {folder.empty() ? "/" : folder, path.substr(slash + 1)};
}

} // namespace

FTPClient::FTPClient(std::shared_ptr<FTPConnectionInformation> connection)
    : connectionInformation(std::move(connection))
{
}

std::mutex& FTPClient::ClassLock() { return State().lock; }

// The caller must hold ClassLock() for as long as it uses the returned reference. Details not seen
// before get an empty list.
std::vector<FTPClient::Session>& FTPClient::ArrayForConnectionInformation(const FTPConnectionInformation& connection)
{
    return State().idle[PoolKey(connection)];
}

// Hands out a session that no other job holds, since an idle one leaves its list under the lock.
// Null means that the connect failed; the session has then been closed and dropped from the list,
// and `failed`, if given, receives it so that the caller can still read the reason.
FTPClient::Session FTPClient::Take(const FTPConnectionInformation& connection, Session* failed)
{
    ClassState& state = State();
    Session session;
    {
        std::lock_guard lock(state.lock);
        std::vector<Session>& idle = ArrayForConnectionInformation(connection);
        if (!idle.empty())
        {
            // The session given back last is taken first.
            session = idle.back();
            idle.pop_back();
        }
    }
    if (!session)
    {
        tb::systemLog("Creating new FTP connection");
        tb::FtpSessionOptions options;
        {
            // The options are copied under the lock and the session is built outside it. A later
            // SetSessionOptions affects only sessions made after it.
            std::lock_guard lock(state.lock);
            options = state.options;
        }
        session = std::make_shared<tb::FtpSession>(ServerOf(connection), options);
        std::lock_guard lock(state.lock);
        if (std::find(state.sessions.begin(), state.sessions.end(), session) == state.sessions.end())
            state.sessions.push_back(session);
    }
    if (session->IsVerified() && session->IsConnected())
        return session;
    // With reconnecting off the session is returned as it stands, so a non-null result does not
    // prove that it is connected.
    if (!reconnect)
        return session;
    if (session->Connect())
        return session;
    tb::systemLog("Failed to connect: " + session->LastErrorText());
    if (failed)
        *failed = session;
    DisconnectFTPConnection(session);
    return nullptr;
}

FTPClient::Session FTPClient::FTPConnectionForConnectionInformation(const FTPConnectionInformation& connection)
{
    return Take(connection, nullptr);
}

// Gives a session back for reuse. It must be passed with the details it was taken with, or it
// would serve another account, and only once per take, or two jobs could get the same session. Its
// state is not checked here; Take does that at the next use.
void FTPClient::FTPConnectionAvailable(const Session& session, const FTPConnectionInformation& connection)
{
    if (!session)
        return;
    std::lock_guard lock(State().lock);
    ArrayForConnectionInformation(connection).push_back(session);
}

// Closes a session for good. It must be one that was taken, because it is removed from sessions
// but not searched for in the idle lists.
void FTPClient::DisconnectFTPConnection(const Session& session)
{
    if (!session)
        return;
    tb::systemLog("Closing an FTP Connection");
    session->Disconnect();
    RemoveFromList(session);
}

void FTPClient::DisconnectAllFTPConnections()
{
    // Turned off before the list is copied, so that a job calling Take from here on does not
    // reopen what is being closed.
    reconnect = false;
    std::vector<Session> sessions;
    {
        std::lock_guard lock(State().lock);
        // Working on a copy lets the disconnects run without the lock, which other jobs need to
        // take or give back sessions; the shared pointers keep each session alive meanwhile.
        sessions = State().sessions;
    }
    tb::systemLog("FTPClient - Disconnecting " + std::to_string(sessions.size()) + " FTP clients.");
    for (size_t i = 0; i < sessions.size(); i++)
    {
        tb::systemLog("FTPClient - Disconnecting connection " + std::to_string(i) + ".");
        sessions[i]->Disconnect();
    }
    tb::systemLog("FTPClient - Finished disconnecting clients.");
}

// The order matters: reconnecting stops, the sessions are aborted and then disconnected, and only
// then are the workers joined, so the wait does not begin while jobs can still work on open
// connections.
void FTPClient::ShutDown()
{
    reconnect = false;
    {
        std::lock_guard lock(State().lock);
        for (const Session& session : State().sessions)
            session->AbortAll();
    }
    DisconnectAllFTPConnections();
    tb::WorkerPool::Network().JoinAll();
}

// Turns a session's connect failure number into text for the delegate. A number without a case
// keeps its value in the text, so 42 gives "Unknown error (42)".
std::string FTPClient::connectionFailureReasonForNumber(int number)
{
    switch (number)
    {
    case 1: return "Empty hostname";
    case 2: return "DNS lookup failed";
    case 3: return "DNS timeout";
    case 4: return "Aborted by application.";
    case 5: return "Internal failure";
    case 6: return "Connection Timed Out";
    case 7: return "Connect Rejected (or failed for some other reason)";
    case 100: return "Internal schannel error";
    case 101: return "Failed to create credentials";
    case 102: return "Failed to send initial message to proxy.";
    case 103: return "Handshake failed.";
    case 104: return "Failed to obtain remote certificate.";
    case 105: return "Failed to verify server certificate.";
    case 200: return "Connected, but failed to receive greeting from FTP server.";
    case 201: return "Failed to do AUTH TLS or AUTH SSL.";
    case 300: return "asynch op in progress";
    case 301: return "login failure.";
    default: return "Unknown error (" + std::to_string(number) + ")";
    }
}

// Appends the files below the folder to `files`, depth first, without clearing what is already
// there. The result speaks for this folder alone: a subfolder that fails logs it and adds nothing
// of its own. The session stays the caller's, to give back or close, and is left in whichever
// folder was entered last.
bool FTPClient::recurseFilesInDirectory(const std::string& folder, RemoteObjects& files, const Session& session)
{
    tb::systemLog("recurseFilesInDirectory - Directory is: " + folder);
    if (!session->ChangeRemoteDirectory(folder))
    {
        tb::systemLog("recurseFilesInDirectory - Failed to list from target path. (" + session->LastErrorText() +
                      ")");
        return false;
    }
    int count = session->DirectoryCount();
    if (count < 0)
    {
        tb::systemLog("recurseFilesInDirectory - Failed to get number of items.");
        return false;
    }
    // Entries are read by index from the session's current folder, and the recursion changes that
    // folder. Subfolders are therefore only collected here and entered after the loop has read
    // every entry.
    std::vector<std::string> folders;
    for (int i = 0; i < count; i++)
    {
        if (session->EntryIsDirectory(i))
            folders.push_back(folder + "/" + session->EntryName(i));
        else
            files.push_back(std::make_shared<FTPRemoteObject>(folder, session->EntryName(i), false,
                                                              session->EntrySize(i)));
    }
    for (const std::string& sub : folders)
        recurseFilesInDirectory(sub, files, session);
    return true;
}

void FTPClient::SetSessionOptions(tb::FtpSessionOptions options)
{
    std::lock_guard lock(State().lock);
    State().options = std::move(options);
}

size_t FTPClient::IdleSessionCount(const FTPConnectionInformation& connection)
{
    std::lock_guard lock(State().lock);
    // Looked up with find, since indexing the map would add an empty list for details that were
    // merely asked about.
    auto found = State().idle.find(PoolKey(connection));
    return found == State().idle.end() ? 0 : found->second.size();
}

size_t FTPClient::SessionCount()
{
    std::lock_guard lock(State().lock);
    return State().sessions.size();
}

void FTPClient::ResetForTests()
{
    // The workers are joined first, so that no job still holds a session or gives one back while
    // the lists are emptied. Reconnecting is allowed again only after the old sessions are closed.
    tb::WorkerPool::Network().JoinAll();
    std::vector<Session> sessions;
    {
        std::lock_guard lock(State().lock);
        sessions.swap(State().sessions);
        State().idle.clear();
    }
    for (const Session& session : sessions)
        session->Disconnect();
    reconnect = true;
}

// Posts a call on the delegate to the main thread. The captured shared pointer keeps this client
// alive until then, and if the delegate has gone by that time the answer is dropped. The call runs
// after the posting job may have ended, so it must own its data and capture nothing by reference.
template <typename Call>
void FTPClient::Report(Call call)
{
    // The delegate is looked up on the main thread, when the call runs there.
    tb::DispatchToMain([self = shared_from_this(), call = std::move(call)]() mutable {
        if (std::shared_ptr<FTPClientDelegate> target = self->delegate.lock())
            call(*target, *self);
    });
}

// The connection details are copied on the calling thread, so later changes to
// connectionInformation do not reach a queued job. The other asynchronous calls do the same.
void FTPClient::connectAsync()
{
    tb::WorkerPool::Network().Post(
        [self = shared_from_this(), connection = *connectionInformation] { self->doConnect(connection); });
}

// On success the session goes into the idle list before the delegate hears of it, so a listing
// started from that answer can reuse the open connection.
void FTPClient::doConnect(const FTPConnectionInformation& connection)
{
    Session failed;
    Session session = Take(connection, &failed);
    if (session && session->Connect())
    {
        FTPConnectionAvailable(session, connection);
        Report([](FTPClientDelegate& target, FTPClient& client) { target.ftpClientConnected(client); });
        return;
    }
    // A session whose connect failed in the take reports its own number.
    Session reporting = session ? session : failed;
    std::optional<int> number = reporting ? reporting->ConnectFailReason() : std::nullopt;
    tb::systemLog("doConnectAsync::ConnectionFailReason: " + (number ? std::to_string(*number) : "(null)"));
    std::string reason;
    if (number)
        reason = connectionFailureReasonForNumber(*number);
    else
    {
        tb::systemLog("Failed with reason: " + (reporting ? reporting->LastErrorText() : std::string()));
        reason = "Unknown";
    }
    // Only a session that Take returned needs closing here; one that failed inside Take is already
    // closed.
    if (session)
        DisconnectFTPConnection(session);
    Report([reason](FTPClientDelegate& target, FTPClient& client) { target.ftpClientFailedToConnect(client, reason); });
}

void FTPClient::listDirectory(const std::string& path)
{
    tb::WorkerPool::Network().Post([self = shared_from_this(), connection = *connectionInformation, path] {
        self->doListDirectory(connection, path);
    });
}

void FTPClient::doListDirectory(const FTPConnectionInformation& connection, const std::string& path)
{
    tb::systemLog("doListDirectories for path: " + path);
    Session session = FTPConnectionForConnectionInformation(connection);
    bool listed = false;
    // Filled only when the folder could be entered and counted. `listed` tells an empty folder,
    // reported as a received list with no entries, from a failure.
    RemoteObjects list;
    if (!session)
        tb::systemLog("doListDirectories. No ftp client available.");
    else if (!session->ChangeRemoteDirectory(path))
        tb::systemLog("Failed to list from target path. (" + session->LastErrorText() + ")");
    else
    {
        int count = session->DirectoryCount();
        if (count < 0)
            tb::systemLog("Failed to get number of items. (" + session->LastErrorText() + ")");
        else
        {
            tb::systemLog("Found a total of " + std::to_string(count) + " entries.");
            for (int i = 0; i < count; i++)
                list.push_back(std::make_shared<FTPRemoteObject>(path, session->EntryName(i),
                                                                 session->EntryIsDirectory(i), session->EntrySize(i)));
            listed = true;
        }
    }
    if (listed)
    {
        Report([list = std::move(list), path](FTPClientDelegate& target, FTPClient& client) {
            target.ftpClientReceivedDirectoryList(client, list, path);
        });
        FTPConnectionAvailable(session, connection);
        return;
    }
    // A session that failed is closed rather than pooled, so the next job does not inherit its
    // state. It is null when no connection could be had.
    if (session)
        DisconnectFTPConnection(session);
    Report([](FTPClientDelegate& target, FTPClient& client) {
        target.ftpClientFailedToReceiveDirectoryList(client, "Unable to enumerate directory.");
    });
}

void FTPClient::deleteFile(const std::string& path)
{
    tb::WorkerPool::Network().Post([self = shared_from_this(), connection = *connectionInformation, path] {
        self->doDelete(connection, path);
    });
}

// Enters the file's folder and deletes by bare name: "/pub/a.txt" becomes a change to "/pub" and a
// delete of "a.txt". Success returns early; the three failures fall through to one report carrying
// the path and the error text.
void FTPClient::doDelete(const FTPConnectionInformation& connection, const std::string& path)
{
    tb::systemLog("Calling delete on: " + path);
    auto [folder, name] = SplitLast(path);
    Session session = FTPConnectionForConnectionInformation(connection);
    std::string error;
    if (!session)
    {
        error = "Unable to get an FTP connection.";
        tb::systemLog("doDelete - Failed to change path to " + folder + ".\r\n" + error);
    }
    else if (!session->ChangeRemoteDirectory(folder))
    {
        // The text is read before the session is disconnected, while it still describes the failed
        // command.
        error = session->LastErrorText();
        tb::systemLog("doDelete - Failed to change path to " + folder + ".\r\n" + error);
        DisconnectFTPConnection(session);
    }
    else if (!session->DeleteRemoteFile(name))
    {
        error = session->LastErrorText();
        tb::systemLog("Failed to delete remote file: " + path);
        DisconnectFTPConnection(session);
    }
    else
    {
        FTPConnectionAvailable(session, connection);
        Report([path](FTPClientDelegate& target, FTPClient& client) { target.ftpClientDeletedFile(client, path); });
        return;
    }
    Report([path, error](FTPClientDelegate& target, FTPClient& client) {
        target.ftpClientFailedToDeleteFile(client, path, error);
    });
}

// Runs on the calling thread and blocks until the server has answered; the delegate is not told.
// False stands both for no session and for a rename that failed.
bool FTPClient::renameFrom(const std::string& oldName, const std::string& newName)
{
    Session session = FTPConnectionForConnectionInformation(*connectionInformation);
    if (!session)
    {
        tb::systemLog("renameFrom - Unable to get an ftp connection.");
        return false;
    }
    tb::systemLog("Going to rename: " + oldName + " to " + newName);
    bool renamed = session->RenameRemoteFile(oldName, newName);
    FTPConnectionAvailable(session, *connectionInformation);
    return renamed;
}

// Also blocks the caller. No value means failure, while an empty vector means an empty folder. The
// names include subfolders, as entries are not filtered by kind.
std::optional<std::vector<std::string>> FTPClient::listOfFiles(const std::string& path)
{
    tb::systemLog("Getting remote files at path: " + path);
    Session session = FTPConnectionForConnectionInformation(*connectionInformation);
    if (!session)
    {
        tb::systemLog("listOfFiles - Unable to get an ftp connection.");
        return std::nullopt;
    }
    if (!session->ChangeRemoteDirectory(path))
    {
        tb::systemLog("Failed to change path.");
        DisconnectFTPConnection(session);
        return std::nullopt;
    }
    int count = session->DirectoryCount();
    if (count < 0)
    {
        tb::systemLog("Failed to get number of items.");
        DisconnectFTPConnection(session);
        return std::nullopt;
    }
    tb::systemLog("There are a total of " + std::to_string(count) + " files.");
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.push_back(session->EntryName(i));
    FTPConnectionAvailable(session, *connectionInformation);
    return names;
}
