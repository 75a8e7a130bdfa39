/*
 * Keeps one log of shown screens in memory for the whole process. startTracker() hands the
 * settings to the shared tracker and opens it; from then on a screen's ViewDidAppear passes its
 * name to trackScreen(), which drops empty names and those that arrive before the start.
 */
#include "platform/services/tracker.h"

#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace tb
{
namespace
{
Q_LOGGING_CATEGORY(lcTracker, "tallowbox.tracker", QtInfoMsg)

[[noreturn]] void ReportUncaught()
{
    // A terminate handler gets no argument, so the active exception is rethrown here just to let
    // the catch clauses learn its type. Terminate can also be called with none active, hence the
    // else.
    if (std::exception_ptr current = std::current_exception())
    {
        try
        {
            std::rethrow_exception(current);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "Uncaught exception: %s\n", e.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "Uncaught exception of an unknown type\n");
        }
    }
    else
        std::fprintf(stderr, "Terminated without an exception\n");
    std::fflush(stderr);
    std::abort();
}
} // namespace

Tracker& Tracker::shared()
{
    static Tracker tracker;
    return tracker;
}

void Tracker::start(const TrackerSettings& settings)
{
    settings_ = settings;
    started_ = true;
    if (settings.reportUncaught)
        std::set_terminate(ReportUncaught);
}

void Tracker::trackScreen(const std::string& screenName)
{
    if (!started_ || screenName.empty())
        return;
    screens_.push_back(screenName);
    qCDebug(lcTracker, "Screen: %s", screenName.c_str());
}

void Tracker::reset()
{
    // Screens shown after this are dropped until start() runs again.
    started_ = false;
    settings_ = {};
    screens_.clear();
}

void startTracker(const std::string& accountId, double dispatchSeconds, bool reportUncaught)
{
    Tracker::shared().start({accountId, dispatchSeconds, reportUncaught});
}

void TrackedViewController::ViewDidAppear(bool animated)
{
    ViewController::ViewDidAppear(animated);
    Tracker::shared().trackScreen(screenName_);
}

} // namespace tb
