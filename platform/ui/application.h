// The application: its windows, its activity (active while one of its windows has the focus), the
// status-bar and network-activity states the screens set, background tasks, and the device facts the
// screens ask (the interface idiom). A Qt application object must exist before it is used.
//
// Activity: losing the focus of every window resigns active; getting it back becomes active again.
// Closing the window resigns active (when active), tells the delegate the application will terminate,
// then quits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tb
{

class Window;

// Notification names posted by the application (NotificationCenter::Default(), object = the application).
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActive";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActive";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminate";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarning";

enum class InterfaceIdiom
{
    Phone,
    Pad
};

enum class StatusBarAnimation
{
    None,
    Fade,
    Slide
};

class ApplicationDelegate
{
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void ApplicationWillResignActive() {}
    virtual void ApplicationDidBecomeActive() {}
    virtual void ApplicationWillTerminate() {}
    virtual void ApplicationDidReceiveMemoryWarning() {}
};

class Application
{
  public:
    static Application& Shared();

    void SetDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ApplicationDelegate> Delegate() const { return delegate_.lock(); }

    bool IsActive() const { return active_; }
    // Called by the focus tracking; tests call it to stand for the desktop.
    void SetActive(bool active);
    // Closing the last window: resign active, will terminate, then quit.
    void Terminate();
    // What quitting does (the event loop's quit by default; tests replace it).
    void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
    // Runs the event loop until quit; returns its exit code.
    int Run();

    Window* KeyWindow() const { return key_; }
    const std::vector<Window*>& Windows() const { return windows_; }

    // The desktop has no status bar; its state is kept for the screens that set and read it.
    bool IsStatusBarHidden() const { return statusBarHidden_; }
    void SetStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    bool IsNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void SetNetworkActivityIndicatorVisible(bool visible);

    // A desktop window behaves as the large-screen idiom: form sheets, every orientation.
    InterfaceIdiom Idiom() const { return idiom_; }
    void SetIdiom(InterfaceIdiom idiom) { idiom_ = idiom; }

    // The desktop keeps running in the background: a task ends when its owner ends it.
    int BeginBackgroundTask(std::function<void()> expiration = {});
    void EndBackgroundTask(int task);
    size_t RunningBackgroundTaskCount() const { return tasks_.size(); }

    // Tells the delegate, the notification's observers and every view controller to let go of what it can.
    void PostMemoryWarning();

  private:
    friend class Window;
    Application();
    void AddWindow(Window* w);
    void RemoveWindow(Window* w);
    void MakeKey(Window* w);

    std::weak_ptr<ApplicationDelegate> delegate_;
    std::vector<Window*> windows_;
    Window* key_ = nullptr;
    bool active_ = true;
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
    bool terminating_ = false;
    InterfaceIdiom idiom_ = InterfaceIdiom::Pad;
    std::vector<int> tasks_;
    int nextTask_ = 1;
    std::function<void()> quit_;
};

} // namespace tb
