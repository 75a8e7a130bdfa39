/*
 * Loads and saves the list of FTP servers: the records travel as one JSON text in the user
 * defaults, each remembered password as a separate secret under its connection's uuid.
 * connectionItems() fills the list on first access through reloadConnectionItems(), which runs
 * every record through decode() and then looks up its password; saveConnectionItems() goes the
 * other way through encode(). All of them share one static state, which has no lock. Besides the
 * list it remembers uuids, so that a save can find the secrets of connections no longer listed.
 */
#include "app/ftp/FTPConnectionInformation.h"

#include <cerrno>
#include <ctime>
#include <set>
#include <unistd.h>

#include "app/SecretStoreAlert.h"
#include "platform/services/codecs.h"
#include "platform/services/secret_store.h"
#include "platform/services/system_log.h"
#include "platform/services/user_defaults.h"
#include "port/folders.h"

namespace
{
using json = nlohmann::json;

struct SavedState
{
    // Set as soon as a reload begins, so a missing or damaged list counts as loaded and is not
    // read again at each access.
    bool loaded = false;
    FTPConnectionInformation::List items;
    // The uuids whose secrets the store may hold for us: those of the list last read or saved, and those
    // whose removal has not succeeded yet.
    std::set<std::string> storedUuids;
};

SavedState& State()
{
    static SavedState state;
    return state;
}

// Keeps the unreadable text beside the config file, so that the next save does not lose it unseen.
std::string KeepDamagedText(const std::string& text)
{
    std::string folder = folders::UserFolder(folders::Kind::Config);
    // Without a config folder nothing is kept; the empty result makes the caller log that.
    if (folder.empty())
        return {};
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The stamp is in UTC and takes 16 characters plus the terminator, well within the 32 bytes.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // Two damaged lists within one second share a stamp: the first file has no suffix, the next
    // ones get "-1", "-2" and so on up to "-99". Only a name already taken leads to another
    // attempt; any other error ends the search.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string path = folder + "/ConnectionItems.damaged-" + stamp;
        if (attempt > 0)
            path += "-" + std::to_string(attempt);
        path += ".json";
        int fd = folders::CreatePrivateFile(path);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        size_t done = 0;
        bool ok = true;
        // write may accept only part of the text, so each round goes on from done. An interrupted
        // call is repeated, while a return of 0 counts as failure and so cannot keep the loop
        // running forever.
        while (done < text.size())
        {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // fsync stands first in the condition so that it runs even after a failed write. The path
        // is returned only when every byte was written and synced.
        ok = (::fsync(fd) == 0) && ok;
        ::close(fd);
        return ok ? path : std::string();
    }
    return {};
}

// A string field that may be null or missing (none); false when it has another kind.
bool ReadOptionalString(const json& record, const char* key, std::string& out)
{
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
    {
        out.clear();
        return true;
    }
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// A boolean field; missing reads as off.
bool ReadBool(const json& record, const char* key, bool& out)
{
    auto it = record.find(key);
    if (it == record.end())
    {
        out = false;
        return true;
    }
    // An explicit null is not a boolean and fails here, whereas ReadOptionalString accepts null as
    // an empty text.
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}
} // namespace

// decode() starts from this constructor too and then replaces the fresh uuid with the stored one.
FTPConnectionInformation::FTPConnectionInformation() : uuid(tb::uuidString()) {}

// ordered_json keeps the keys in the order they are inserted here; plain json would sort them. The
// port is written unchecked, since its range is tested in decode().
nlohmann::ordered_json FTPConnectionInformation::encode() const
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["uuid"] = uuid;
    record["name"] = name;
    record["host"] = host;
    record["port"] = port;
    record["username"] = username;
    record["rememberPassword"] = rememberPassword;
    record["isAnonymous"] = isAnonymous;
    record["passive"] = passive;
    return record;
}

std::shared_ptr<FTPConnectionInformation> FTPConnectionInformation::decode(const json& record, std::string* why)
{
    auto refuse = [why](const std::string& reason) -> std::shared_ptr<FTPConnectionInformation> {
        if (why)
            *why = reason;
        return nullptr;
    };
    if (!record.is_object())
        return refuse("it is not an object");
    auto uuidIt = record.find("uuid");
    // The uuid is the key of the password in the secret store, so a record without one could not
    // be matched with its secret.
    if (uuidIt == record.end() || !uuidIt->is_string() || uuidIt->get<std::string>().empty())
        return refuse("it has no uuid");
    auto item = std::make_shared<FTPConnectionInformation>();
    item->uuid = uuidIt->get<std::string>();
    if (!ReadOptionalString(record, "name", item->name))
        return refuse("its name is not a text");
    if (!ReadOptionalString(record, "host", item->host))
        return refuse("its host is not a text");
    if (!ReadOptionalString(record, "username", item->username))
        return refuse("its user name is not a text");
    // A missing or null port leaves the default set by the constructor. A text such as "21" or a
    // fraction such as 21.0 refuses the whole record.
    auto portIt = record.find("port");
    if (portIt != record.end() && !portIt->is_null())
    {
        if (!portIt->is_number_integer())
            return refuse("its port is not a whole number");
        // A value outside the TCP ports reads as the default.
        int64_t value = portIt->is_number_unsigned() ? (portIt->get<uint64_t>() > 65535 ? 0 : portIt->get<int64_t>())
                                                     : portIt->get<int64_t>();
        // Unsigned values above 65535 have already become 0, because one beyond the signed 64-bit
        // range would change its value in the conversion. So 2121 stays 2121, while 70000 (by way
        // of 0), 0 and -5 all give 21.
        item->port = value >= 1 && value <= 65535 ? static_cast<int>(value) : kDefaultPort;
    }
    // A record without this field reads as not remembering, although a new connection starts with
    // the flag on.
    if (!ReadBool(record, "rememberPassword", item->rememberPassword))
        return refuse("its remember-password flag is not a boolean");
    if (!ReadBool(record, "isAnonymous", item->isAnonymous))
        return refuse("its anonymous flag is not a boolean");
    if (!ReadBool(record, "passive", item->passive))
        return refuse("its passive flag is not a boolean");
    return item;
}

FTPConnectionInformation::List& FTPConnectionInformation::connectionItems()
{
    SavedState& state = State();
    if (!state.loaded)
        reloadConnectionItems();
    return state.items;
}

void FTPConnectionInformation::reloadConnectionItems()
{
    // Reading the passwords may find the store unavailable: the user is told once.
    InstallSecretStoreAlert();
    SavedState& state = State();
    state.loaded = true;
    state.items.clear();
    state.storedUuids.clear();

    json stored = tb::UserDefaults::Standard().ObjectForKey(kConnectionItemsKey);
    if (stored.is_null())
        return;
    json array;
    std::string text;
    // saveConnectionItems() stores a text, but an array held directly as JSON is accepted as well;
    // its dump is needed only if it has to be kept aside.
    if (stored.is_string())
    {
        text = stored.get<std::string>();
        // The last argument turns off exceptions: text that cannot be parsed gives a discarded
        // value, which is tested below.
        array = json::parse(text, nullptr, false);
    }
    else
    {
        text = stored.dump();
        array = stored;
    }
    if (array.is_discarded() || !array.is_array())
    {
        std::string kept = KeepDamagedText(text);
        tb::systemLog("The saved FTP connections are not a list and were not loaded; " +
                      (kept.empty() ? std::string("their text could not be kept aside")
                                    : "their text is kept in " + kept));
        return;
    }

    tb::SecretStore& store = tb::SecretStore::shared();
    size_t index = 0;
    for (const json& record : array)
    {
        std::string why;
        std::shared_ptr<FTPConnectionInformation> item = decode(record, &why);
        if (!item)
        {
            tb::systemLog("Saved FTP connection " + std::to_string(index + 1) + " was skipped: " + why);
            ++index;
            continue;
        }
        ++index;
        item->password.clear();
        if (item->rememberPassword)
        {
            tb::SecretRead read = store.read(item->uuid);
            if (read.status == tb::SecretStatus::Found)
                item->password = read.text;
        }
        // Recorded even when the password is not remembered, so a later save tries to remove the
        // secret of any loaded connection that has left the list. A skipped record does not get
        // this far, and its secret is left alone.
        state.storedUuids.insert(item->uuid);
        state.items.push_back(std::move(item));
    }
}

bool FTPConnectionInformation::saveConnectionItems()
{
    // Going through connectionItems() loads the list first if nobody has yet; otherwise an early
    // save would overwrite the stored connections with an empty list.
    List& items = connectionItems();
    SavedState& state = State();
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : items)
        array.push_back(item->encode());
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    defaults.SetString(kConnectionItemsKey, array.dump());
    bool written = defaults.Synchronize();
    if (!written)
        tb::systemLog("The saved FTP connections could not be written");

    // The secrets are updated even when the defaults could not be written; the return value tells
    // only about the defaults.
    tb::SecretStore& store = tb::SecretStore::shared();
    std::set<std::string> present;
    for (const auto& item : items)
    {
        present.insert(item->uuid);
        if (item->rememberPassword)
            store.write(item->uuid, item->password);
        else
            store.remove(item->uuid);
    }
    // The secrets of connections that have left the list; one that cannot be removed now is tried again
    // at the next save.
    std::set<std::string> still = present;
    // Example: with A, B and C stored and A and D in the list, B and C are removed. If removing C
    // fails, the new set is A, C and D, and C is tried again next time.
    for (const std::string& gone : state.storedUuids)
        if (!present.contains(gone) && !store.remove(gone))
            still.insert(gone);
    state.storedUuids = std::move(still);
    return written;
}

void FTPConnectionInformation::resetForTests()
{
    SavedState& state = State();
    state.loaded = false;
    state.items.clear();
    state.storedUuids.clear();
}
