// Set-up steps that wait on another thread or program: a connect before the step under test, a
// server's start, a substitute's first answer. Such a step may meet a short time-out of the
// product (the scan gives each port 100 ms), which a busy machine or a sanitizer build can miss
// without anything being wrong; a test must not fail for that. So set-up tries again until a
// generous limit has passed, and only then fails, saying that it was set-up that failed. Only the
// step under test is held to a time budget.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace vantrel::test {

// How long a set-up step may keep trying.
constexpr std::chrono::seconds kSetUpLimit{20};

// Calls `attempt` until it returns true, pausing a little longer after each failure (20 ms up to
// 1 s), for up to kSetUpLimit. An attempt must start from a clean state of its own (a fresh
// client, a restarted server), so that the one that succeeds leaves what a first-time success
// would. The failure names `step` and how often it was tried.
template <typename Attempt>
::testing::AssertionResult retrySetUp(const std::string& step, Attempt attempt) {
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + kSetUpLimit;
    std::chrono::milliseconds pause(20);
    for (int attempts = 1;; ++attempts) {
        if (attempt()) {
            return ::testing::AssertionSuccess();
        }
        if (Clock::now() + pause >= giveUp) {
            return ::testing::AssertionFailure()
                   << "set-up failed: " << step << " did not succeed in " << attempts
                   << " attempts over " << kSetUpLimit.count() << " s";
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
}

}  // namespace vantrel::test
