/*
 * Keeps the date of the first use and a count of uses in the user defaults, and weighs them
 * against limits held in memory. configure must run before appLaunched in each run: a launch
 * without it is still counted, but isDue stays false and nothing is logged.
 */
#include "platform/services/rating_prompt.h"

#include <QDateTime>

#include "platform/services/system_log.h"
#include "platform/services/user_defaults.h"

namespace tb
{
namespace
{
constexpr const char* kFirstUseKey = "RatingFirstUseDate";
constexpr const char* kUseCountKey = "RatingUseCount";
} // namespace

RatingPrompt::RatingPrompt(UserDefaults* defaults, WallClock clock) : defaults_(defaults), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
}

RatingPrompt& RatingPrompt::shared()
{
    static RatingPrompt prompt;
    return prompt;
}

UserDefaults& RatingPrompt::defaults() const { return defaults_ ? *defaults_ : UserDefaults::Standard(); }

void RatingPrompt::configure(int days, int uses, const std::string& storeId)
{
    days_ = days;
    uses_ = uses;
    storeId_ = storeId;
    configured_ = true;
}

void RatingPrompt::appLaunched()
{
    UserDefaults& d = defaults();
    if (!d.HasStoredObject(kFirstUseKey))
        d.SetDouble(kFirstUseKey, clock_());
    // Counted before isDue looks, so with uses_ at 5 the fifth launch can already be the due one.
    d.SetInteger(kUseCountKey, d.IntegerForKey(kUseCountKey) + 1);
    if (!logged_ && isDue())
    {
        logged_ = true;
        systemLog("Rating prompt due");
    }
}

int RatingPrompt::useCount() const { return static_cast<int>(defaults().IntegerForKey(kUseCountKey)); }

bool RatingPrompt::isDue() const
{
    UserDefaults& d = defaults();
    if (!configured_ || !d.HasStoredObject(kFirstUseKey))
        return false;
    double elapsed = clock_() - d.DoubleForKey(kFirstUseKey);
    // With days_ at 3 the first use must lie at least 3 * 86400 = 259200 seconds back.
    return useCount() >= uses_ && elapsed >= days_ * 86400.0;
}

} // namespace tb
