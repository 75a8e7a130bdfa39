// Handing work to the main (user-interface) thread from any thread. A call posted with a weak target runs
// only while the target still exists, so a screen that has gone away is never called back.
#pragma once

#include <functional>
#include <memory>

namespace tb
{

bool IsMainThread();

// Runs fn on the main thread at its next turn, also when called from the main thread itself.
void DispatchToMain(std::function<void()> fn);

// Runs fn(target) on the main thread if target is still alive then.
template <typename T>
void DispatchToMain(std::weak_ptr<T> target, std::function<void(T&)> fn)
{
    DispatchToMain([target = std::move(target), fn = std::move(fn)] {
        if (std::shared_ptr<T> alive = target.lock())
            fn(*alive);
    });
}

// Runs fn on the main thread and waits until it has returned; on the main thread it runs at once.
void DispatchToMainAndWait(const std::function<void()>& fn);

// Runs every call posted so far (tests drive the main thread's queue without a running event loop).
void DrainMainQueue();

} // namespace tb
