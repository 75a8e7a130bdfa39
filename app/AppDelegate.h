// The application's delegate: start-up (the rating prompt and the registered defaults, then the tracker, the
// Dropbox session, the window with the one navigation controller whose root is the connection list, and the
// launch argument), opened URLs, the Dropbox relink question, the network activity indicator, and the size
// texts of the browsers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dropbox/DropboxSession.h"
#include "platform/services/bundle.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"

namespace tb
{
class NavigationController;
class Window;
} // namespace tb
class ConnectionViewController;

struct LaunchOptions
{
    // The URL (or path) the program was opened with.
    std::optional<std::string> url;
};

class AppDelegate : public tb::ApplicationDelegate,
                    public DropboxSessionDelegate,
                    public DropboxNetworkRequestDelegate,
                    public tb::AlertViewDelegate,
                    public std::enable_shared_from_this<AppDelegate>
{
  public:
    // Settings read at start-up (registered empty in the "Defaults" resource; nothing is built in).
    static constexpr const char* kAnalyticsAccountKey = "AnalyticsAccountId";
    static constexpr const char* kStoreIdKey = "RatingStoreId";
    static constexpr int kRatingDays = 5;
    static constexpr int kRatingUses = 15;
    static constexpr double kTrackerDispatchSeconds = 10;

    AppDelegate();
    ~AppDelegate() override;

    // Once before the delegate is used: the rating prompt, then the "Defaults" resource as the user
    // defaults' registration domain (a missing resource leaves it empty and is logged).
    static void initialize(const tb::Bundle& bundle = tb::Bundle::Main());

    // The launch steps; true unless the launch failed (it does not).
    bool didFinishLaunchingWithOptions(const LaunchOptions& options);
    // Makes the Dropbox session and becomes its delegate and the delegate of its requests.
    void initializeDropbox();
    // Gives the URL to the Dropbox session; true whatever the session did with it.
    bool handleOpenURL(const std::string& url);
    bool openURL(const std::string& url, const std::string& sourceApplication, const std::string& annotation);

    // The size text of the browsers: bytes up to 1,022, then KB, MB and GB (1,023 of each at most).
    static std::string stringFromFileSize(uint64_t bytes);

    // The application-state callbacks do nothing.
    void ApplicationWillResignActive() override {}
    void ApplicationDidEnterBackground() {}
    void ApplicationWillEnterForeground() {}
    void ApplicationDidBecomeActive() override {}
    void ApplicationWillTerminate() override {}

    // DropboxSessionDelegate: the relink question.
    void sessionDidReceiveAuthorizationFailure(DropboxSession& session, const std::string& userId) override;
    // DropboxSessionDelegate: a sign-in that linked an account shows it in the connection list.
    void sessionDidFinishLink(DropboxSession& session, bool linked) override;
    // tb::AlertViewDelegate: the relink answer.
    void AlertViewClickedButtonAtIndex(tb::AlertView& alert, int index) override;
    // DropboxNetworkRequestDelegate: the activity indicator shows while any request runs.
    void networkRequestStarted() override;
    void networkRequestStopped() override;
    static int networkRequestCount();

    const std::shared_ptr<tb::Window>& window() const { return window_; }
    const std::shared_ptr<tb::NavigationController>& navigationController() const { return navigationController_; }
    const std::shared_ptr<ConnectionViewController>& rootViewController() const { return rootViewController_; }
    const std::string& relinkUserId() const { return relinkUserId_; }

    // What makes the Dropbox session (the client's, with the settings in the user defaults, unless replaced;
    // tests install a fake).
    using SessionFactory = std::function<std::shared_ptr<DropboxSession>()>;
    static void setSessionFactory(SessionFactory factory);
    // Sets the request counter back to 0 (tests).
    static void resetNetworkRequestCountForTests();

  private:
    std::string relinkUserId_;
    std::shared_ptr<ConnectionViewController> rootViewController_;
    std::shared_ptr<tb::Window> window_;
    std::shared_ptr<tb::NavigationController> navigationController_;
};
