/*
 * Starts the application and then passes events between the Dropbox session, the alerts and the
 * connection list. A launch calls initialize first, because didFinishLaunchingWithOptions reads
 * settings that it may have registered. The launch then installs the shared session, builds the
 * window around the connection list and opens the launch argument. Later, session callbacks update
 * the list or raise the relink question, whose answer comes back through the alert callback. The
 * object must be owned by a shared_ptr, since it hands itself out with shared_from_this.
 */
#include "app/AppDelegate.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "app/ConnectionViewController.h"
#include "app/LaunchArgument.h"
#include "app/SecretStoreAlert.h"
#include "app/dropbox/DropboxClientSession.h"
#include "platform/services/bundle.h"
#include "platform/services/rating_prompt.h"
#include "platform/services/system_log.h"
#include "platform/services/tracker.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace
{
// One count for the whole process, not one per delegate, which is why the static accessors can
// read and reset it.
int NetworkRequests = 0;

// Built on first use, so a factory can be installed at any time before initializeDropbox. While it
// is empty it tests false and the default client is made.
AppDelegate::SessionFactory& Factory()
{
    static AppDelegate::SessionFactory factory;
    return factory;
}

// The text has a point as its decimal mark whatever the locale. to_chars writes no terminating
// zero, so the string is cut at result.ptr.
std::string Fixed(double value, int decimals)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}
} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

// A missing, unparsable or non-object resource is only logged; the launch is still reported to the
// rating prompt.
void AppDelegate::initialize(const tb::Bundle& bundle)
{
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    tb::RatingPrompt::shared().configure(kRatingDays, kRatingUses, defaults.StringForKey(kStoreIdKey));

    std::optional<std::string> path = bundle.PathForResource("Defaults", "json");
    if (!path)
        tb::systemLog("The Defaults resource is missing; no defaults are registered");
    else
    {
        std::ifstream in(*path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The false argument turns exceptions off, so malformed text comes back as a discarded
        // value for the test below.
        tb::UserDefaults::Value registered = tb::UserDefaults::Value::parse(text.str(), nullptr, false);
        if (registered.is_discarded() || !registered.is_object())
            tb::systemLog("The Defaults resource is not a JSON object; no defaults are registered");
        else
            defaults.RegisterDefaults(registered);
    }
    tb::RatingPrompt::shared().appLaunched();
}

// The order matters: the connection list looks up the shared session when its view loads, and the
// launch argument may push a screen or fall back to handleOpenURL, so it needs both the navigation
// controller and the session.
bool AppDelegate::didFinishLaunchingWithOptions(const LaunchOptions& options)
{
    // 1. The usage tracker (it records, and sends nothing).
    tb::startTracker(tb::UserDefaults::Standard().StringForKey(kAnalyticsAccountKey), kTrackerDispatchSeconds, true);
    InstallSecretStoreAlert();
    // 2. The Dropbox session.
    initializeDropbox();
    // 3. The window.
    window_ = tb::Make<tb::Window>(tb::Rect(0, 0, 1024, 768));
    window_->SetTitle("Tallowbox");
    // 4. The connection list inside the one navigation controller.
    rootViewController_ = std::make_shared<ConnectionViewController>();
    navigationController_ = std::make_shared<tb::NavigationController>(rootViewController_);
    window_->SetRootViewController(navigationController_);
    window_->MakeKeyAndVisible();
    // 5. What the program was opened with.
    if (options.url)
        OpenLaunchArgument(*this, *options.url);
    return true;
}

void AppDelegate::initializeDropbox()
{
    std::shared_ptr<DropboxSession> session;
    if (Factory())
        session = Factory()();
    else
    {
        // The key and the addresses from the settings; without a key the session is never linked. The
        // sign-in's callback reaches the session as an opened URL.
        std::shared_ptr<DropboxClientSession> client = DropboxClientSession::FromDefaults();
        // The route holds the delegate weakly, so it does not keep it alive; a URL that arrives
        // after the delegate has gone is dropped.
        std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
        client->client().SetCallbackRoute([weak](const std::string& url) {
            if (std::shared_ptr<AppDelegate> self = weak.lock())
                self->handleOpenURL(url);
        });
        session = client;
    }
    session->setDelegate(std::static_pointer_cast<DropboxSessionDelegate>(shared_from_this()));
    DropboxSession::setSharedSession(session);
    DropboxSession::setNetworkRequestDelegate(std::static_pointer_cast<DropboxNetworkRequestDelegate>(shared_from_this()));
}

bool AppDelegate::handleOpenURL(const std::string& url)
{
    if (std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession())
        session->handleOpenURL(url);
    return true;
}

bool AppDelegate::openURL(const std::string& url, const std::string&, const std::string&) { return handleOpenURL(url); }

// Each unit ends just short of 1,023 so that the number stays short, and larger units get more
// decimals. For example, 1,022 gives "1022 B", 1,536 gives "1.50 KB", and 1,047,552 (exactly 1,023
// KB) moves on to "0.999 MB".
std::string AppDelegate::stringFromFileSize(uint64_t bytes)
{
    if (bytes <= 1022)
        return std::to_string(bytes) + " B";
    const double k = static_cast<double>(bytes) / 1024;
    if (k < 1023)
        return Fixed(k, 2) + " KB";
    const double m = k / 1024;
    if (m < 1023)
        return Fixed(m, 3) + " MB";
    return Fixed(m / 1024, 4) + " GB";
}

void AppDelegate::sessionDidReceiveAuthorizationFailure(DropboxSession&, const std::string& userId)
{
    // Kept until the question is answered, because the answer brings only a button index.
    relinkUserId_ = userId;
    if (rootViewController_)
        rootViewController_->dropboxLinkEnded(); // the session has dropped the link
    tb::AlertView::Make("Dropbox Session Ended", "Do you want to relink?",
                        std::static_pointer_cast<tb::AlertViewDelegate>(shared_from_this()), "Cancel", {"Relink"})
        ->Show();
}

void AppDelegate::sessionDidFinishLink(DropboxSession&, bool linked)
{
    if (linked && rootViewController_)
        rootViewController_->dropboxDidLink();
}

// Cancel links nothing, and either answer forgets the user id.
void AppDelegate::AlertViewClickedButtonAtIndex(tb::AlertView& alert, int index)
{
    if (index != alert.CancelButtonIndex() && rootViewController_)
        if (std::shared_ptr<DropboxSession> session = DropboxSession::sharedSession())
            session->linkUserId(relinkUserId_, *rootViewController_);
    relinkUserId_.clear();
}

// Only the step from 0 to 1 shows the indicator. With two overlapping requests the count goes 1,
// 2, 1, 0, and the indicator is switched once on and once off.
void AppDelegate::networkRequestStarted()
{
    if (NetworkRequests == 0)
        tb::Application::Shared().SetNetworkActivityIndicatorVisible(true);
    ++NetworkRequests;
}

void AppDelegate::networkRequestStopped()
{
    --NetworkRequests;
    if (NetworkRequests == 0)
        tb::Application::Shared().SetNetworkActivityIndicatorVisible(false);
}

int AppDelegate::networkRequestCount() { return NetworkRequests; }

void AppDelegate::setSessionFactory(SessionFactory factory) { Factory() = std::move(factory); }

// Changes the count alone; an indicator already showing stays as it is.
void AppDelegate::resetNetworkRequestCountForTests() { NetworkRequests = 0; }
