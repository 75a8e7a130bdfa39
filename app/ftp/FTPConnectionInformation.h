// One saved FTP server, and the process-wide list of all saved servers (main thread only). The list is kept
// in the user defaults under "ConnectionItems" as the text of a JSON array, one object per connection;
// passwords never enter it: a remembered password lives in the secret store under the connection's uuid.
// The list holds shared objects: a connection is identified by its object (the editor changes the very item
// the list holds).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class FTPConnectionInformation
{
  public:
    using List = std::vector<std::shared_ptr<FTPConnectionInformation>>;

    static constexpr const char* kConnectionItemsKey = "ConnectionItems";
    static constexpr int kDefaultPort = 21;

    // A new connection: a fresh upper-case uuid, port 21, remember-password on, passive and anonymous off.
    FTPConnectionInformation();

    std::string uuid;
    std::string name;     // empty when the connection has none
    std::string host;     // empty when none
    int port = kDefaultPort;
    std::string username; // empty when none
    std::string password; // in memory only; "" for a connection that does not remember it
    bool passive = false;
    bool rememberPassword = true;
    bool isAnonymous = false; // stored, read by nothing else

    // The saved list, read from the user defaults on first use. Callers change it in place, then save.
    static List& connectionItems();
    // Replaces the list by what the user defaults hold. Text that is not a JSON array gives an empty list
    // and is kept beside the config file under a timestamped name; a record without a uuid, or with a field
    // of the wrong kind, is skipped (each logged); the others load.
    static void reloadConnectionItems();
    // Writes the list to the user defaults (at once, atomically), stores the password of every remembering
    // connection in the secret store, and removes the secrets of the connections that no longer remember
    // theirs and of those that have left the list since it was last read or saved. False when the user
    // defaults could not be written.
    static bool saveConnectionItems();

    // The stored record of this connection: "uuid", "name", "host", "port", "username", "rememberPassword",
    // "isAnonymous", "passive", in this order (never the password).
    nlohmann::ordered_json encode() const;
    // A connection from a stored record, its password not read yet; null (and *why) when the record is
    // refused.
    static std::shared_ptr<FTPConnectionInformation> decode(const nlohmann::json& record, std::string* why);

    // Forgets the list and what was last stored, so that the next connectionItems() reads again (tests).
    static void resetForTests();
};
