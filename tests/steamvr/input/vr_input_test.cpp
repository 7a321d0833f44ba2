/*
 * Pins down the zero defaults of VREvent and what a caller can observe of the stub input: its
 * return values, its state and its exact log lines, captured by a recording logger that is set up
 * before the stub is created.
 */
#include "steamvr/input/vr_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_logger.h"

namespace vantrel::steamvr {
namespace {

using common::LogLevel;

TEST(VREventTest, DefaultHoldsZeroTypeAndTimestamp) {
    const VREvent event;
    EXPECT_EQ(static_cast<int>(event.type), 0);
    EXPECT_EQ(event.timestampMs, 0);
    EXPECT_EQ(event.deviceIndex, 0U);
    EXPECT_EQ(event.buttonId, 0U);
    EXPECT_EQ(event.occurredMs, 0);
}

TEST(StubVRInputTest, AlwaysConnectsLogsEveryCallAndNeverReportsARuntime) {
    test::ScopedRecordingLogger log;
    auto stub = createStubVRInput();
    ASSERT_NE(stub, nullptr);
    int callbackCalls = 0;
    stub->setEventCallback([&](const VREvent&) { ++callbackCalls; });

    // Shutting down a stub that never started is harmless and still logged.
    stub->shutdown();
    EXPECT_FALSE(stub->isInitialized());

    EXPECT_TRUE(stub->initialize());
    // A second start succeeds as well and logs its line again, hence the repeated entry in the
    // expected list.
    EXPECT_TRUE(stub->initialize());
    EXPECT_TRUE(stub->isInitialized());
    // Being initialized does not make a runtime available; the stub keeps the two apart.
    EXPECT_FALSE(stub->isAvailable());
    stub->pollEvents();
    stub->shutdown();
    EXPECT_FALSE(stub->isInitialized());

    EXPECT_EQ(callbackCalls, 0);
    EXPECT_EQ(stub->getLastError(), "");
    EXPECT_EQ(stub->getRuntimeName(), "Stub VR Runtime");

    // The whole list is compared, so setEventCallback() and pollEvents() must add no line.
    const std::vector<std::string> expected = {
        "Shutting down VR input (stub)", "Initializing VR input (stub implementation)",
        "Initializing VR input (stub implementation)", "Shutting down VR input (stub)"};
    EXPECT_EQ(log->messages(), expected);
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.level, LogLevel::Info) << line.message;
    }
}

TEST(StubVRInputTest, DestructionLogsNothing) {
    test::ScopedRecordingLogger log;
    {
        auto stub = createStubVRInput();
        stub->initialize();
        // Drops the line from initialize(), so that anything left after the scope ends comes from
        // the destructor.
        log->clear();
    }
    EXPECT_TRUE(log->lines().empty());
}

}  // namespace
}  // namespace vantrel::steamvr
