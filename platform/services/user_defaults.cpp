/*
 * Serves settings from two JSON objects held in memory, the stored and the registered one. The
 * typed getters take a copy through Lookup() and convert it, giving false, 0, empty text or no
 * bytes for a type they can't use. The setters end in SetObject(), which marks the store dirty and
 * has ScheduleWrite() queue a Synchronize() on the main thread. mutex_ guards both objects and the
 * two flags; it isn't recursive, so it must be released before another locking method is called.
 */
#include "platform/services/user_defaults.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "platform/services/dispatch.h"
#include "port/folders.h"
#include "port/port.h"

namespace tb
{

namespace
{
constexpr const char* kFileName = "defaults.json";

std::unique_ptr<UserDefaults>& StandardSlot()
{
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}

// Matches the exact shape SetData() writes. An object with a second member beside "$data" is
// ordinary JSON and yields no bytes.
bool IsData(const UserDefaults::Value& v) { return v.is_object() && v.size() == 1 && v.contains("$data") && v["$data"].is_string(); }
} // namespace

UserDefaults& UserDefaults::Standard()
{
    auto& slot = StandardSlot();
    if (!slot)
    {
        std::string folder = HJConfigFolder();
        slot = std::make_unique<UserDefaults>(folder.empty() ? std::string() : folder + "/" + kFileName);
    }
    return *slot;
}

// Destroying the store first writes its pending changes, through the destructor. References from
// earlier Standard() calls dangle afterwards.
void UserDefaults::ResetStandard() { StandardSlot().reset(); }

std::string UserDefaults::StandardDisplayPath()
{
    std::string path = Standard().Path();
    if (path.empty())
    {
        std::string folder = folders::UserFolderPath(folders::Kind::Config);
        path = folder.empty() ? std::string(kFileName) : folder + "/" + kFileName;
    }
    const char* home = std::getenv("HOME");
    std::string prefix = home && *home == '/' ? std::string(home) : std::string();
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    // The slash after the prefix keeps a neighbour from matching: with HOME "/home/u", "/home/u/x"
    // becomes "~/x" while "/home/u2/x" stays whole.
    if (prefix.size() > 1 && path.compare(0, prefix.size() + 1, prefix + "/") == 0)
        return "~" + path.substr(prefix.size());
    return path;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path))
{
    if (path_.empty())
    {
        loadError_ = "no config folder: settings are kept for this run only";
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return; // nothing stored yet
    std::stringstream text;
    text << in.rdbuf();
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception. An empty file ends up the same way, and a valid array such as [1] is turned down
    // too, because lookups by key need an object.
    Value parsed = Value::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
    {
        // Keep the unreadable file for the user instead of overwriting it with the next change.
        std::error_code ec;
        std::filesystem::rename(path_, path_ + ".corrupt", ec);
        loadError_ = "user defaults in " + path_ + " are not a JSON object; moved to " + path_ + ".corrupt";
        std::fprintf(stderr, "%s\n", loadError_.c_str());
        return;
    }
    stored_ = std::move(parsed);
}

UserDefaults::~UserDefaults() { Synchronize(); }

void UserDefaults::RegisterDefaults(const Value& dict)
{
    if (!dict.is_object())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = dict.begin(); it != dict.end(); ++it)
        registered_[it.key()] = it.value();
}

UserDefaults::Value UserDefaults::Lookup(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end())
        return *it;
    if (auto it = registered_.find(key); it != registered_.end())
        return *it;
    return nullptr;
}

UserDefaults::Value UserDefaults::ObjectForKey(const std::string& key) const { return Lookup(key); }

bool UserDefaults::HasStoredObject(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_.contains(key);
}

bool UserDefaults::BoolForKey(const std::string& key) const
{
    Value v = Lookup(key);
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string())
    {
        std::string s = v.get<std::string>();
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE")
            return true;
        // Other texts go by their leading integer, so "1" is true while "Yes" and "0.5" are false.
        return std::strtoll(s.c_str(), nullptr, 10) != 0;
    }
    return false;
}

int64_t UserDefaults::IntegerForKey(const std::string& key) const
{
    Value v = Lookup(key);
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<int64_t>();
    // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (v.is_number())
        return static_cast<int64_t>(v.get<double>());
    if (v.is_string())
        return std::strtoll(v.get<std::string>().c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::DoubleForKey(const std::string& key) const
{
    Value v = Lookup(key);
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number())
        return v.get<double>();
    if (v.is_string())
        return std::strtod(v.get<std::string>().c_str(), nullptr);
    return 0;
}

std::string UserDefaults::StringForKey(const std::string& key) const
{
    Value v = Lookup(key);
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number())
        return v.dump();
    return {};
}

std::optional<std::vector<uint8_t>> UserDefaults::DataForKey(const std::string& key) const
{
    Value v = Lookup(key);
    if (!IsData(v))
        return std::nullopt;
    // An empty byte string comes back as an empty vector, which callers can tell from the nullopt
    // of a missing value.
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(v["$data"].get<std::string>()));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void UserDefaults::SetObject(const std::string& key, const Value& value)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Null erases the key, which is all RemoveObject() relies on; later lookups fall back to
        // the registered default.
        if (value.is_null())
            stored_.erase(key);
        else
            stored_[key] = value;
        dirty_ = true;
    }
    ScheduleWrite();
}

void UserDefaults::SetData(const std::string& key, const std::vector<uint8_t>& bytes)
{
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    SetObject(key, Value{{"$data", raw.toBase64().toStdString()}});
}

void UserDefaults::RemoveObject(const std::string& key) { SetObject(key, nullptr); }

void UserDefaults::ScheduleWrite()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ten changes before the main thread's next turn thus share one write.
        if (writeScheduled_)
            return;
        writeScheduled_ = true;
    }
    // The queued call can outlive the store. alive_ dies with it, so a failed lock tells the
    // callback not to touch this.
    std::weak_ptr<int> alive = alive_;
    DispatchToMain([this, alive] {
        if (alive.lock())
            Synchronize();
    });
}

bool UserDefaults::Synchronize()
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared ahead of the early returns, so that the next change can queue a write even when
        // this call writes nothing.
        writeScheduled_ = false;
        if (!dirty_)
            return true;
        if (path_.empty())
            return false;
        // The text is made under the lock but written after its release, so readers don't wait for
        // the disk. A change made meanwhile sets dirty_ again and queues its own write.
        text = stored_.dump(2) + "\n";
        dirty_ = false;
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    // create_directories returns true only when it made the folder, so one that already existed
    // keeps its permissions.
    if (!folder.empty() && !std::filesystem::exists(folder, ec) && std::filesystem::create_directories(folder, ec))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    if (Kq7WriteFileAtomically(path_, text.data(), text.size()))
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // No retry is queued here: the next change, an explicit call or the destructor tries again.
    dirty_ = true;
    return false;
}

} // namespace tb
