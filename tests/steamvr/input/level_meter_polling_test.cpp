#include "steamvr/input/level_meter_polling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vantrel::steamvr {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a test waits for a cycle that must come: a busy machine may delay the worker, so this
// is no bound on the intervals, which the tests check from the times the calls were made.
constexpr milliseconds kPatience(20000);
// A gap shorter than this is the active interval (200 ms), not the idle one (2000 ms): the
// midpoint leaves room for a worker that a busy machine wakes late.
constexpr milliseconds kBelowIdle(1000);

// Records, from the worker, when each callable ran and what the consumer received.
class Calls {
public:
    void activityAsked() {
        std::lock_guard<std::mutex> lock(mutex_);
        activityTimes_.push_back(Clock::now());
        changed_.notify_all();
    }
    void levelReceived(float level) {
        std::lock_guard<std::mutex> lock(mutex_);
        levelTimes_.push_back(Clock::now());
        levels_.push_back(level);
        changed_.notify_all();
    }
    // An activity test that records each call and answers `answer`, and a recording consumer.
    std::function<bool()> activityTest(bool answer) {
        return [this, answer] {
            activityAsked();
            return answer;
        };
    }
    std::function<void(float)> consumer() {
        return [this](float level) { levelReceived(level); };
    }
    // Waits until the consumer has been called `count` times; false on time-out.
    bool waitForLevels(std::size_t count, milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return levels_.size() >= count; });
    }
    bool waitForActivityChecks(std::size_t count, milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return activityTimes_.size() >= count; });
    }
    std::vector<Clock::time_point> activityTimes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return activityTimes_;
    }
    std::vector<Clock::time_point> levelTimes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return levelTimes_;
    }
    std::vector<float> levels() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return levels_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> activityTimes_;
    std::vector<Clock::time_point> levelTimes_;
    std::vector<float> levels_;
};

milliseconds timeToDestroy(std::unique_ptr<ILevelMeterPolling>& meter) {
    const auto start = Clock::now();
    meter.reset();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(LevelMeterPollingTest, ActiveMeterIsFedZeroEvery200Ms) {
    struct Case {
        const char* name;
        bool consumerThrows;
    };
    const Case cases[] = {
        {"consumer returns", false},
        {"consumer throws", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        auto meter = createLevelMeterPolling(calls.activityTest(true), [&, c](float level) {
            calls.levelReceived(level);
            if (c.consumerThrows) {
                throw std::runtime_error("consumer failed");
            }
        });
        ASSERT_TRUE(calls.waitForLevels(4, kPatience));
        meter.reset();

        const auto times = calls.levelTimes();
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], milliseconds(195)) << "cycle " << i << " came early";
            EXPECT_LT(times[i] - times[i - 1], kBelowIdle) << "cycle " << i << " waited idle";
        }
        for (float level : calls.levels()) {
            EXPECT_EQ(level, 0.0F);
        }
        EXPECT_EQ(calls.activityTimes().size(), times.size());
    }
}

TEST(LevelMeterPollingTest, DestructionCutsTheIdleWaitShort) {
    Calls calls;
    auto meter = createLevelMeterPolling(calls.activityTest(false), calls.consumer());
    ASSERT_TRUE(calls.waitForLevels(1, kPatience));
    std::this_thread::sleep_for(milliseconds(50));  // now inside the 2000 ms wait

    EXPECT_LT(timeToDestroy(meter), milliseconds(500));
    EXPECT_EQ(calls.levels().size(), 1U);
}

TEST(LevelMeterPollingTest, DestructionRightAfterCreationFinishesTheFirstCycleOnly) {
    struct Case {
        const char* name;
        bool withCallables;
    };
    const Case cases[] = {
        {"both callables empty", false},
        {"both callables set", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        std::function<bool()> isActive;
        std::function<void(float)> onLevel;
        if (c.withCallables) {
            isActive = calls.activityTest(false);
            onLevel = calls.consumer();
        }
        auto meter = createLevelMeterPolling(isActive, onLevel);

        EXPECT_LT(timeToDestroy(meter), milliseconds(500));
        const std::size_t expected = c.withCallables ? 1U : 0U;
        EXPECT_EQ(calls.activityTimes().size(), expected);
        EXPECT_EQ(calls.levels().size(), expected);
    }
}

TEST(LevelMeterPollingTest, ThrowingActivityTestCountsAsIdleAndIsAskedAgain) {
    Calls calls;
    int asked = 0;  // worker only
    auto meter = createLevelMeterPolling(
        [&]() -> bool {
            calls.activityAsked();
            if (++asked == 1) {
                throw 42;  // not even a std::exception
            }
            return true;
        },
        calls.consumer());

    // The cycle with the failed test still feeds the meter, then waits the idle interval.
    ASSERT_TRUE(calls.waitForLevels(1, kPatience));
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(calls.activityTimes().size(), 1U) << "a throwing test chose the active interval";

    ASSERT_TRUE(calls.waitForActivityChecks(2, kPatience));
    meter.reset();
    const auto times = calls.activityTimes();
    EXPECT_GE(times[1] - times[0], milliseconds(1950));
}

}  // namespace
}  // namespace vantrel::steamvr
