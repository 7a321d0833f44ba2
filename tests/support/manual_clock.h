// A steady clock that stands still until the test moves it, for logic that measures time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vantrel::test {

class ManualSteadyClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Starts an hour past the clock's epoch, so that times a little in the past stay positive.
    ManualSteadyClock() = default;

    // A reader of this clock; it must not outlive the clock.
    std::function<TimePoint()> reader() {
        return [this] { return now_; };
    }
    void advance(std::chrono::milliseconds step) { now_ += step; }
    // The time since the epoch in whole milliseconds, as VREvent carries it.
    std::int64_t milliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch())
            .count();
    }

private:
    TimePoint now_{std::chrono::hours(1)};
};

}  // namespace vantrel::test
