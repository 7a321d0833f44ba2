/*
 * Runs the stop action of a request that is still going when its time is up. A RequestDeadline
 * adds its own pointer to one process-wide list when built and takes it out when destroyed, while
 * a single thread sleeps until the earliest time listed. One mutex guards the list, the quit flag
 * and each object's expired_.
 */
#include "steamvr/driver/request_deadline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::steamvr {

// The one thread that runs the stop actions of overdue requests.
class DeadlineWatchdog {
public:
    static DeadlineWatchdog& instance() {
        static DeadlineWatchdog watchdog;
        return watchdog;
    }

    void arm(RequestDeadline* deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            armed_.push_back(deadline);
        }
        wake_.notify_one();
    }

    // No wake-up is sent: the thread at worst wakes at the removed time, finds nothing due and
    // works out its sleep afresh. Removing a pointer that already expired changes nothing.
    void disarm(RequestDeadline* deadline) {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_.erase(std::remove(armed_.begin(), armed_.end(), deadline), armed_.end());
    }

    bool expired(const RequestDeadline* deadline) {
        std::lock_guard<std::mutex> lock(mutex_);
        return deadline->expired_;
    }

private:
    DeadlineWatchdog() : thread_([this] { run(); }) {}

    ~DeadlineWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Stop actions run under the lock, so that disarming waits for one that is running.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            const auto now = RequestDeadline::Clock::now();
            auto next = RequestDeadline::Clock::time_point::max();
            for (auto it = armed_.begin(); it != armed_.end();) {
                RequestDeadline* deadline = *it;
                if (deadline->deadline_ <= now) {
                    // The mutex is held here and is not recursive, so a stop action must not
                    // create, destroy or query a RequestDeadline.
                    deadline->stop_();
                    deadline->expired_ = true;
                    it = armed_.erase(it);
                } else {
                    // With deadlines at 5 s and 8 s and now at 6 s, the first is stopped and
                    // erased, and the sleep lasts until 8 s.
                    next = std::min(next, deadline->deadline_);
                    ++it;
                }
            }
            if (next == RequestDeadline::Clock::time_point::max()) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, next);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<RequestDeadline*> armed_;
    bool quit_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

RequestDeadline::RequestDeadline(Clock::time_point deadline, std::function<void()> stop)
    : deadline_(deadline), stop_(std::move(stop)) {
    DeadlineWatchdog::instance().arm(this);
}

RequestDeadline::~RequestDeadline() {
    DeadlineWatchdog::instance().disarm(this);
}

bool RequestDeadline::expired() const {
    return DeadlineWatchdog::instance().expired(this);
}

}  // namespace vantrel::steamvr
