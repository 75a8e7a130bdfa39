// The user-defaults store: the user's settings as a JSON object in the config folder ("defaults.json"),
// written atomically. A lookup finds the stored value first, then the registered defaults (which are
// never written). Byte strings are kept as {"$data": base64}.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tb
{

class UserDefaults
{
  public:
    using Value = nlohmann::json;

    // The program's store in the config folder, made on first use.
    static UserDefaults& Standard();
    // Forgets the program's store so that the next Standard() reads the (possibly new) config folder.
    static void ResetStandard();
    // Where the user finds the program's store: its path with the home folder written "~"
    // ("~/.config/tallowbox/defaults.json").
    static std::string StandardDisplayPath();

    // A store over one file; reads it now. A file that cannot be parsed is moved aside (".corrupt") and
    // the store starts empty; LoadError() tells why.
    explicit UserDefaults(std::string path);
    ~UserDefaults();

    // Merges dict (an object) into the registered defaults.
    void RegisterDefaults(const Value& dict);

    // Null when neither a stored nor a registered value exists.
    Value ObjectForKey(const std::string& key) const;
    bool HasStoredObject(const std::string& key) const;
    bool BoolForKey(const std::string& key) const;       // numbers: non-zero; texts: "YES", "true" or a non-zero number
    int64_t IntegerForKey(const std::string& key) const; // texts: their leading integer; bools 0 or 1
    double DoubleForKey(const std::string& key) const;
    std::string StringForKey(const std::string& key) const;                       // texts and numbers; else ""
    std::optional<std::vector<uint8_t>> DataForKey(const std::string& key) const; // bytes only

    void SetObject(const std::string& key, const Value& value);
    void SetBool(const std::string& key, bool value) { SetObject(key, value); }
    void SetInteger(const std::string& key, int64_t value) { SetObject(key, value); }
    void SetDouble(const std::string& key, double value) { SetObject(key, value); }
    void SetString(const std::string& key, const std::string& value) { SetObject(key, value); }
    void SetData(const std::string& key, const std::vector<uint8_t>& bytes);
    void RemoveObject(const std::string& key);

    // Writes the stored values when they changed since the last write. False when the write failed (the
    // old file is then kept and the values stay marked for the next try). Changes are also written on
    // their own at the main thread's next turn and when the store is destroyed.
    bool Synchronize();

    const std::string& Path() const { return path_; }
    const std::string& LoadError() const { return loadError_; }

  private:
    void ScheduleWrite();
    Value Lookup(const std::string& key) const;

    std::string path_;
    mutable std::mutex mutex_;
    Value stored_ = Value::object();
    Value registered_ = Value::object();
    bool dirty_ = false;
    bool writeScheduled_ = false;
    std::string loadError_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace tb
