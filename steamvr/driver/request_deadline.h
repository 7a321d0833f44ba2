// Whole-exchange deadlines for blocking requests. The HTTP library bounds each read on its own,
// so a peer that feeds a reply a few bytes at a time could hold a caller as long as it likes; a
// RequestDeadline runs a stop action (which makes the blocked request fail at once) when its
// time is up. One watchdog thread serves the whole process: started by the first deadline, it
// sleeps until the earliest armed deadline and is joined at exit. Arming and disarming cost a
// lock and a wake-up; no thread is made per request.
#pragma once

#include <chrono>
#include <functional>

namespace vantrel::steamvr {

class RequestDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // Arms the deadline: `stop` runs on the watchdog thread once `deadline` has passed, unless
    // this object is destroyed first.
    RequestDeadline(Clock::time_point deadline, std::function<void()> stop);
    // Disarms. Once it returns, `stop` is not running and will not run.
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // True when `stop` has run.
    bool expired() const;

private:
    friend class DeadlineWatchdog;

    Clock::time_point deadline_;
    std::function<void()> stop_;
    bool expired_ = false;  // guarded by the watchdog's mutex
};

}  // namespace vantrel::steamvr
