// The usage tracker: it records the screens shown, in order, and sends nothing anywhere. Screens that derive
// from TrackedViewController report their screen name each time they appear.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace tb
{

struct TrackerSettings
{
    std::string accountId;
    double dispatchSeconds = 0;
    bool reportUncaught = false;
};

class Tracker
{
  public:
    static Tracker& shared();

    void start(const TrackerSettings& settings);
    bool isStarted() const { return started_; }
    const TrackerSettings& settings() const { return settings_; }

    // Records a screen shown (logged at debug level, category "tallowbox.tracker"); nothing before start.
    void trackScreen(const std::string& screenName);
    const std::vector<std::string>& screens() const { return screens_; }

    // Forgets the settings and the screens (tests).
    void reset();

  private:
    bool started_ = false;
    TrackerSettings settings_;
    std::vector<std::string> screens_;
};

// Starts the shared tracker. With reportUncaught, an uncaught exception writes its reason to standard error
// before the program ends.
void startTracker(const std::string& accountId, double dispatchSeconds, bool reportUncaught);

// A view controller whose screen name is reported to the tracker each time it appears. Subclasses that
// override ViewDidAppear call this class's.
class TrackedViewController : public ViewController
{
  public:
    using ViewController::ViewController;

    const std::string& screenName() const { return screenName_; }
    void setScreenName(const std::string& name) { screenName_ = name; }

    void ViewDidAppear(bool animated) override;

  private:
    std::string screenName_;
};

} // namespace tb
