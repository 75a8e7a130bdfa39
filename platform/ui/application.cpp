/*
 * Keeps the list of windows, the key window and the active state, and tells the delegate first and
 * the notification centre second whenever the activity changes. Focus changes of the desktop come
 * in through a Qt event filter and end in SetActive. Terminate builds on SetActive, so the order
 * of its steps matters.
 */
#include "platform/ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>

#include "platform/services/notification_center.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace tb
{

namespace
{
// Follows the desktop's focus: the application is active while one of its windows is.
class ActivityFilter : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationStateChange && watched == qApp)
            Application::Shared().SetActive(qApp->applicationState() == Qt::ApplicationActive);
        // False lets the event go on to its normal handling; the filter only watches.
        return false;
    }
};
} // namespace

Application& Application::Shared()
{
    static Application app;
    return app;
}

Application::Application()
{
    // Runs once, on the first Shared call, so the Qt application must exist by then for focus
    // changes to be seen. It owns the filter as its parent.
    if (qApp)
        qApp->installEventFilter(new ActivityFilter(qApp));
}

void Application::AddWindow(Window* w) { windows_.push_back(w); }

void Application::RemoveWindow(Window* w)
{
    std::erase(windows_, w);
    // The key role falls to the newest window left, or to none.
    if (key_ == w)
        key_ = windows_.empty() ? nullptr : windows_.back();
}

void Application::MakeKey(Window* w) { key_ = w; }

void Application::SetActive(bool active)
{
    if (active == active_ || terminating_)
        return;
    active_ = active;
    if (!active)
    {
        if (auto d = Delegate())
            d->ApplicationWillResignActive();
        NotificationCenter::Default().Post(kApplicationWillResignActiveNotification, this);
    }
    else
    {
        if (auto d = Delegate())
            d->ApplicationDidBecomeActive();
        NotificationCenter::Default().Post(kApplicationDidBecomeActiveNotification, this);
    }
}

void Application::Terminate()
{
    if (terminating_)
        return;
    // Must come before terminating_ is set, because SetActive does nothing while that flag is
    // true.
    SetActive(false);
    terminating_ = true;
    if (auto d = Delegate())
        d->ApplicationWillTerminate();
    NotificationCenter::Default().Post(kApplicationWillTerminateNotification, this);
    if (quit_)
        quit_();
    else if (qApp)
        qApp->quit();
    terminating_ = false;
}

int Application::Run() { return qApp ? qApp->exec() : 1; }

void Application::SetStatusBarHidden(bool hidden, StatusBarAnimation) { statusBarHidden_ = hidden; }

void Application::SetNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }

int Application::BeginBackgroundTask(std::function<void()>)
{
    int id = nextTask_++;
    tasks_.push_back(id);
    return id;
}

void Application::EndBackgroundTask(int task) { std::erase(tasks_, task); }

static void WarnControllers(ViewController* c)
{
    if (!c)
        return;
    // A copy of the list, so a child that leaves its parent during the warning does not upset the
    // loop. Children and the presented controller are warned before the controller itself.
    auto children = c->ChildViewControllers();
    for (auto& child : children)
        WarnControllers(child.get());
    if (auto p = c->PresentedViewController())
        WarnControllers(p.get());
    c->DidReceiveMemoryWarning();
}

void Application::PostMemoryWarning()
{
    if (auto d = Delegate())
        d->ApplicationDidReceiveMemoryWarning();
    NotificationCenter::Default().Post(kApplicationDidReceiveMemoryWarningNotification, this);
    for (Window* w : windows_)
        WarnControllers(w->RootViewController().get());
}

} // namespace tb
