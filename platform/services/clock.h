// Time for the user interface: a replaceable monotonic clock, the main run loop's timers (repeating or
// one-shot, and delayed calls) that fire on the main thread when the clock reaches them. Tests install a
// ManualClock and move time on by hand; the program runs on the system's monotonic clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace tb
{

// Seconds on a monotonic scale; only differences mean anything.
class Clock
{
  public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

class SystemClock final : public Clock
{
  public:
    double Now() const override;
};

// A clock that stands still until it is advanced. Advancing fires every timer that falls due on the way,
// in time order, each seeing Now() at its own due time. A new one starts no earlier than the system clock and
// every earlier manual clock, so that time never runs backwards for the timers and animations left pending
// by whatever ran before it (main thread only).
class ManualClock final : public Clock
{
  public:
    ManualClock();
    double Now() const override { return now_; }
    void Advance(double seconds);

  private:
    double now_;
};

class Timer;

// The main thread's timers. One per process; its clock is the system's until SetClock replaces it.
class RunLoop
{
  public:
    static RunLoop& Main();

    // Installs a clock (not owned; nullptr restores the system clock). Pending timers keep their due times.
    void SetClock(Clock* clock);
    Clock& CurrentClock() const { return *clock_; }
    double Now() const { return clock_->Now(); }

    // Fires every timer due at or before Now(); used by ManualClock and by the real timer.
    void FireDueTimers();
    // Fires timers in due order up to time `until` (a manual clock's advance).
    void FireTimersUntil(double until, double* now);

    size_t PendingTimerCount() const { return timers_.size(); }

  private:
    friend class Timer;
    RunLoop();
    void Add(const std::shared_ptr<Timer>& timer);
    void Remove(const Timer* timer);
    void Rearm();

    std::vector<std::shared_ptr<Timer>> timers_;
    SystemClock system_;
    Clock* clock_;
    QTimer* qtimer_ = nullptr;
    bool firing_ = false;
};

// A timer of the main run loop. A repeating timer fires at start + k x interval; when the run loop is late
// it fires once and skips the missed times. The run loop keeps a scheduled timer alive until it is
// invalidated (or, for a one-shot timer, has fired).
class Timer : public std::enable_shared_from_this<Timer>
{
  public:
    using Action = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> Scheduled(double interval, bool repeats, Action action);
    // A one-shot call after a delay (0 runs at the next turn of the run loop).
    static std::shared_ptr<Timer> After(double delay, std::function<void()> action);

    void Invalidate();
    bool IsValid() const { return valid_; }
    double Interval() const { return interval_; }
    double FireTime() const { return due_; }
    // Fires now, out of turn; a repeating timer keeps its schedule, a one-shot timer is done.
    void Fire();

  private:
    friend class RunLoop;
    void FireDue(); // the run loop's firing: a repeating timer moves to its next time
    Timer(double interval, bool repeats, Action action);

    double interval_;
    bool repeats_;
    Action action_;
    double due_ = 0;
    bool valid_ = true;
};

} // namespace tb
