/*
 * Fires timers in order of due time, against either the system clock or one advanced by hand.
 * Scheduled timers sit in RunLoop's list; on the system clock, Rearm sets a single QTimer for the
 * earliest of them, and its timeout fires whatever is due. ManualClock::Advance drives the same
 * firing loop directly. Changes to the list or the clock end in Rearm, so that the QTimer matches
 * the earliest due time.
 */
#include "platform/services/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace tb
{

double SystemClock::Now() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace
{
double& LatestManualTime()
{
    static double latest = 0;
    return latest;
}
} // namespace

// If the system clock reads 12.3 and no manual clock got further, the start is ceil(12.3) + 1 =
// 14.
ManualClock::ManualClock() : now_(std::ceil(std::max(SystemClock().Now(), LatestManualTime())) + 1.0)
{
    LatestManualTime() = now_;
}

void ManualClock::Advance(double seconds)
{
    double until = now_ + std::max(0.0, seconds);
    // Passing &now_ lets the loop move this clock to each timer's due time before its action runs.
    RunLoop::Main().FireTimersUntil(until, &now_);
    now_ = until;
    LatestManualTime() = std::max(LatestManualTime(), now_);
}

RunLoop& RunLoop::Main()
{
    static RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : clock_(&system_) {}

void RunLoop::SetClock(Clock* clock)
{
    clock_ = clock ? clock : &system_;
    Rearm();
}

void RunLoop::Add(const std::shared_ptr<Timer>& timer)
{
    timers_.push_back(timer);
    Rearm();
}

void RunLoop::Remove(const Timer* timer)
{
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t.get() == timer; });
    if (it != timers_.end())
        timers_.erase(it);
    Rearm();
}

// The strict comparison lets the timer added first win a tie. The returned shared_ptr keeps the
// timer alive if its action removes it from the list.
static std::shared_ptr<Timer> Earliest(const std::vector<std::shared_ptr<Timer>>& timers)
{
    std::shared_ptr<Timer> best;
    for (const auto& t : timers)
        if (!best || t->FireTime() < best->FireTime())
            best = t;
    return best;
}

void RunLoop::FireTimersUntil(double until, double* now)
{
    // Fire in due order; a timer's action may schedule or invalidate others.
    for (;;)
    {
        // Searched afresh each round, because the previous action may have changed the list.
        std::shared_ptr<Timer> next = Earliest(timers_);
        if (!next || next->FireTime() > until)
            break;
        if (now)
            *now = std::max(*now, next->FireTime());
        next->FireDue();
    }
    Rearm();
}

void RunLoop::FireDueTimers() { FireTimersUntil(Now(), nullptr); }

void RunLoop::Rearm()
{
    // Only the system clock needs a real timer; a manual clock fires as it is advanced.
    if (clock_ != &system_ || !QCoreApplication::instance())
    {
        if (qtimer_)
            qtimer_->stop();
        return;
    }
    if (!qtimer_)
    {
        qtimer_ = new QTimer(QCoreApplication::instance());
        qtimer_->setSingleShot(true);
        qtimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(qtimer_, &QTimer::timeout, [this] { FireDueTimers(); });
    }
    std::shared_ptr<Timer> next = Earliest(timers_);
    if (!next)
    {
        qtimer_->stop();
        return;
    }
    double wait = std::max(0.0, next->FireTime() - Now());
    // Rounded up so the QTimer is not set short of the due time: 0.0123 s becomes 13 ms.
    qtimer_->start(static_cast<int>(std::ceil(wait * 1000.0)));
}

Timer::Timer(double interval, bool repeats, Action action)
    : interval_(std::max(0.0, interval)), repeats_(repeats), action_(std::move(action))
{
    // A repeating timer of no interval would fire forever within one turn.
    if (repeats_ && interval_ < 0.0001)
        interval_ = 0.0001;
}

std::shared_ptr<Timer> Timer::Scheduled(double interval, bool repeats, Action action)
{
    std::shared_ptr<Timer> t(new Timer(interval, repeats, std::move(action)));
    t->due_ = RunLoop::Main().Now() + t->interval_;
    RunLoop::Main().Add(t);
    return t;
}

std::shared_ptr<Timer> Timer::After(double delay, std::function<void()> action)
{
    return Scheduled(delay, false, [action = std::move(action)](Timer&) { action(); });
}

void Timer::Invalidate()
{
    if (!valid_)
        return;
    valid_ = false;
    // The list may hold the last reference, so nothing may touch this object after Remove.
    RunLoop::Main().Remove(this);
}

void Timer::Fire()
{
    if (!valid_)
        return;
    // Remove may drop the list's reference while action_ still has to run.
    auto keep = shared_from_this();
    if (!repeats_)
    {
        valid_ = false;
        RunLoop::Main().Remove(this);
    }
    if (action_)
        action_(*this);
}

void Timer::FireDue()
{
    if (!valid_)
        return;
    auto keep = shared_from_this();
    if (repeats_)
    {
        double now = RunLoop::Main().Now();
        double due = due_ + interval_;
        // With due_ 10, interval 2 and now 15, due is first 12, then 12 + floor(3 / 2 + 1) * 2 =
        // 16, the first scheduled time after now.
        if (due <= now) // late: skip the missed times
            due += std::floor((now - due) / interval_ + 1) * interval_;
        // Moved on before the action runs, so the firing loop does not pick the same due time
        // again.
        due_ = due;
    }
    else
    {
        valid_ = false;
        RunLoop::Main().Remove(this);
    }
    if (action_)
        action_(*this);
}

} // namespace tb
