/*
 * Passes functions to the main thread through Qt's event queue, for the caller to wait on or not.
 * Without an application object, DispatchToMain drops the function.
 */
#include "platform/services/dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>

namespace tb
{

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void DispatchToMain(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void DispatchToMainAndWait(const std::function<void()>& fn)
{
    if (IsMainThread())
    {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    DispatchToMain([&] {
        fn();
        // Notifying under the lock keeps the waiter from returning and destroying cv during the
        // call.
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

void DrainMainQueue()
{
    // Queued calls are MetaCall events, so they are delivered first, then the remaining events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace tb
