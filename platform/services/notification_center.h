// The in-process notification centre: observers register a handler for a name (and optionally for one
// sender); posting calls every matching handler at once, on the posting thread, in registration order.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tb
{

struct Notification
{
    std::string name;
    const void* object = nullptr;             // the sender, if any
    std::map<std::string, std::any> userInfo; // extra values, if any
};

class NotificationCenter
{
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& Default();

    // observer identifies the registration for removal (usually `this`); object nullptr matches every sender.
    void AddObserver(const void* observer, const std::string& name, Handler handler, const void* object = nullptr);
    // Removes all of observer's registrations, or those for one name.
    void RemoveObserver(const void* observer);
    void RemoveObserver(const void* observer, const std::string& name);

    void Post(const Notification& notification);
    void Post(const std::string& name, const void* object = nullptr) { Post(Notification{name, object, {}}); }

    size_t ObserverCount(const std::string& name) const;

  private:
    struct Entry
    {
        uint64_t id;
        const void* observer;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

} // namespace tb
