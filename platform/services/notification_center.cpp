/*
 * Keeps one list of registrations under a mutex and delivers a notification in two phases: Post
 * first copies the matching ids and handlers under the lock, then calls them one by one with the
 * lock released. The mutex is not recursive, so calling a handler under it would deadlock as soon
 * as that handler added or removed an observer.
 */
#include "platform/services/notification_center.h"

#include <algorithm>

namespace tb
{

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::AddObserver(const void* observer, const std::string& name, Handler handler,
                                     const void* object)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids only count up, so an observer removed and added again gets a new id, and a Post already
    // under way does not take it for the old registration.
    entries_.push_back({nextId_++, observer, name, object, std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::RemoveObserver(const void* observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::RemoveObserver(const void* observer, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::Post(const Notification& notification)
{
    // Handlers run outside the lock and may add or remove observers; one removed meanwhile is skipped.
    std::vector<std::pair<uint64_t, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.name == notification.name && (!e.object || e.object == notification.object))
                matching.emplace_back(e.id, e.handler);
    }
    for (auto& [id, handler] : matching)
    {
        bool still;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            still = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
        }
        // The copied shared pointer keeps the handler alive while it runs, even when it removes
        // its own registration.
        if (still)
            (*handler)(notification);
    }
}

size_t NotificationCenter::ObserverCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }));
}

} // namespace tb
