// Requests made from threads that end, as an add-on makes them from a worker. The HTTP library
// inside the client keeps thread_local objects (its response-line regex); a MinGW-w64 program
// whose runtime runs their destructors on the ending thread's freed storage corrupts its heap
// here and crashes or fails a later round (run under Wine in the Windows tests stage).
#include "steamvr/driver/driver_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/canned_server.h"
#include "tests/support/ports.h"
#include "tests/support/set_up.h"

namespace vantrel::steamvr {
namespace {

TEST(DriverThreadExitTest, ThreadsThatMakeRequestsAndEndLeaveTheProcessSound) {
    constexpr int kRounds = 5;
    constexpr int kThreads = 8;
    const int port = test::takePort();
    test::CannedServer driver(port);
    ASSERT_TRUE(driver.running()) << "cannot bind 127.0.0.1:" << port;
    driver.reply("GET", "/health", 200);
    driver.reply("POST", "/debug/trigger", 200);

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<int> triggered{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                // Each thread reads at least one whole reply, so that the library builds its
                // per-thread objects; on a busy machine a trigger may miss its time-out first,
                // which is set-up here, not what is tested.
                DriverApi api("127.0.0.1", port, port);
                const auto trigger = [&api] { return api.debugTrigger() == TriggerResult::Ok; };
                if (test::retrySetUp("a trigger from a thread", trigger)) {
                    ++triggered;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(triggered.load(), kThreads);
    }
    EXPECT_GE(driver.count("POST", "/debug/trigger"), kRounds * kThreads);
}

}  // namespace
}  // namespace vantrel::steamvr
