/*
 * Checks an input made by createOpenVRInput against a scripted runtime instead of a real SteamVR:
 * connecting, shutting down, polling, and swapping the callback while events are delivered. A test
 * sets up or queues something on the runtime, calls the input, then compares three records: the
 * events the callback received, the runtime's call counters and the captured log lines. The
 * fixture holds these for its tests, and connect() empties the events and the log but leaves the
 * counters, so a connected test starts with one init call already counted. Smaller tests call
 * buttonEventFrom, copyOpenVREvent and processOpenVREvent directly, without an input.
 */
#include "steamvr/input/openvr_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "steamvr/input/openvr_event_copy.h"
#include "steamvr/input/openvr_event_logic.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_logger.h"
#include "tests/support/scripted_openvr_runtime.h"

namespace vantrel::steamvr {
namespace {

using common::LogLevel;

// Raw numbers in OpenVR's own event numbering, which is separate from the values of VREventType.
// The input turns 200 into ButtonPressed and 201 into ButtonReleased, while 100 stands in for an
// event it drops.
constexpr std::uint32_t kTrackedDeviceActivated = 100;
constexpr std::uint32_t kButtonPress = 200;
constexpr std::uint32_t kButtonUnpress = 201;

// An OpenVR input over a scripted runtime, with a recording logger and a callback that keeps
// the kinds of event it was given.
class OpenVRInputTest : public ::testing::Test {
protected:
    // Keeps only the type of each event. The callback holds the fixture's `this`, and calling
    // listen() again replaces the callback but leaves earlier entries in `delivered`.
    void listen() {
        input->setEventCallback([this](const VREvent& event) { delivered.push_back(event.type); });
    }
    // Both the level and the whole text must match, at any position in the log. Lines from before
    // connect() are gone, because it clears the log.
    bool logged(LogLevel level, const std::string& message) {
        for (const auto& line : log->lines()) {
            if (line.level == level && line.message == message) {
                return true;
            }
        }
        return false;
    }
    // Tests install callbacks over their own locals: none may run from the input's destructor.
    void TearDown() override {
        // The pointer is null when a test has destroyed the input itself with reset().
        if (input) {
            input->setEventCallback(nullptr);
        }
    }
    // Leaves a connected input with empty records, so a test sees only what its own steps cause.
    // The ASSERT returns from this helper alone: if initialize() fails, the failure is recorded
    // but the calling test carries on.
    void connect() {
        listen();
        ASSERT_TRUE(input->initialize());
        delivered.clear();
        log->clear();
    }

    // Members are built in the order they are declared and destroyed in reverse, so this order
    // matters: the input's initializer needs the runtime to exist already.
    std::shared_ptr<ScriptedOpenVRRuntime> runtime = std::make_shared<ScriptedOpenVRRuntime>();
    // Must stand before `input`, because creating the input logs a Debug line that the first test
    // expects at the head of the log.
    test::ScopedRecordingLogger log;
    std::vector<VREventType> delivered;  // outlives the input, whose destructor may deliver
    std::unique_ptr<IVRInput> input = createOpenVRInput(runtime);
};

TEST_F(OpenVRInputTest, ConnectsAsBackgroundApplicationAndAnnouncesIt) {
    listen();
    EXPECT_TRUE(input->initialize());

    EXPECT_TRUE(input->isInitialized());
    EXPECT_TRUE(runtime->isConnected());
    EXPECT_EQ(delivered, std::vector<VREventType>{VREventType::Connected});
    EXPECT_EQ(input->getLastError(), "");
    const auto init = runtime->lastInit();
    ASSERT_TRUE(init.has_value());
    // The error variable must be zero when it is handed to init, so that a value left in it can
    // only come from this attempt.
    EXPECT_EQ(init->errorOnEntry, 0);
    EXPECT_EQ(init->applicationType, 3);
    EXPECT_EQ(init->interfaceVersion, "IVRSystem_022");

    // Compares the complete log, in order. This test calls listen() and initialize() itself rather
    // than connect(), which would have wiped these lines.
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    EXPECT_EQ(lines[0].message, "Created OpenVR input handler");
    EXPECT_EQ(lines[1].level, LogLevel::Info);
    EXPECT_EQ(lines[1].message, "Initializing OpenVR input");
    EXPECT_EQ(lines[2].level, LogLevel::Info);
    EXPECT_EQ(lines[2].message, "OpenVR initialized successfully");
}

// A build with a newer SDK declares a newer system interface; the input asks for that one.
TEST_F(OpenVRInputTest, AsksForTheInterfaceVersionTheRuntimeDeclares) {
    runtime->setSystemInterfaceVersion("IVRSystem_023");
    EXPECT_TRUE(input->initialize());
    const auto init = runtime->lastInit();
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->interfaceVersion, "IVRSystem_023");
}

// Each case builds its own runtime, log and input, so counters start at zero and a scripted
// failure does not leak into the next row.
TEST_F(OpenVRInputTest, InitializeOutcomes) {
    struct Case {
        const char* name;
        bool installed;
        bool hmdPresent;
        std::int32_t initError;
        bool connects;
        const char* lastError;
        // The level of the log line that repeats the lastError text: Warn when the attempt goes on
        // regardless, Error when it ends there.
        LogLevel lastErrorLevel;
        int hmdChecks;
        int initCalls;
    };
    // The middle row shows that a last error does not mean failure: a missing headset leaves "No
    // HMD detected" behind although initialize() returns true. The hmdChecks and initCalls columns
    // show where the sequence stops: 0 and 0 without a runtime, 1 and 1 once one is installed.
    const Case cases[] = {
        {"not installed: no headset check, no connection attempt", false, true, 0, false,
         "OpenVR runtime is not installed", LogLevel::Error, 0, 0},
        {"no headset: warned, but the attempt still connects", true, false, 0, true,
         "No HMD detected", LogLevel::Warn, 1, 1},
        {"init error: described by the runtime, not connected", true, true, 108, false,
         "Failed to initialize OpenVR: Hmd Not Found", LogLevel::Error, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scripted = std::make_shared<ScriptedOpenVRRuntime>();
        scripted->setRuntimeInstalled(c.installed);
        scripted->setHmdPresent(c.hmdPresent);
        // The text is set in all rows but matters only with a nonzero error: 108 gives "Failed to
        // initialize OpenVR: " followed by "Hmd Not Found".
        scripted->setInitError(c.initError, "Hmd Not Found");
        test::ScopedRecordingLogger caseLog;
        // Declared before `vr` so that it is destroyed after it: in the row that connects, the
        // destructor of `vr` still delivers Disconnected into this vector.
        std::vector<VREventType> events;
        auto vr = createOpenVRInput(scripted);
        vr->setEventCallback([&](const VREvent& event) { events.push_back(event.type); });

        EXPECT_EQ(vr->initialize(), c.connects);
        EXPECT_EQ(vr->isInitialized(), c.connects);
        EXPECT_EQ(scripted->isConnected(), c.connects);
        EXPECT_EQ(vr->getLastError(), c.lastError);
        bool found = false;
        for (const auto& line : caseLog->lines()) {
            found = found || (line.level == c.lastErrorLevel && line.message == c.lastError);
        }
        EXPECT_TRUE(found) << "missing log line: " << c.lastError;
        EXPECT_EQ(scripted->calls().isHmdPresent, c.hmdChecks);
        EXPECT_EQ(scripted->calls().init, c.initCalls);
        if (c.connects) {
            EXPECT_EQ(events, std::vector<VREventType>{VREventType::Connected});
        } else {
            EXPECT_TRUE(events.empty());
            // An unconnected input never reaches for the event queue.
            scripted->queueEvent(kOpenVREventQuit);
            vr->pollEvents();
            EXPECT_EQ(scripted->calls().pollNextEvent, 0);
            EXPECT_EQ(scripted->calls().shutdown, 0);
        }
    }
}

// A success does not clear the text of an earlier failure, so callers must judge the state by
// isInitialized() or the return value, not by an empty getLastError().
TEST_F(OpenVRInputTest, FailedInitializeCanBeRetriedAndSuccessKeepsTheLastError) {
    listen();
    runtime->setInitError(110, "Not running");
    EXPECT_FALSE(input->initialize());
    EXPECT_EQ(input->getLastError(), "Failed to initialize OpenVR: Not running");

    runtime->setInitError(0, "");
    EXPECT_TRUE(input->initialize());
    EXPECT_EQ(delivered, std::vector<VREventType>{VREventType::Connected});
    EXPECT_EQ(input->getLastError(), "Failed to initialize OpenVR: Not running");
    EXPECT_EQ(runtime->calls().init, 2);
}

// The single init call is the one made inside connect(). The repeated call reports success without
// a second Connected event or a log line.
TEST_F(OpenVRInputTest, InitializeWhileConnectedDoesNothingMore) {
    connect();
    EXPECT_TRUE(input->initialize());
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(runtime->calls().init, 1);
}

TEST_F(OpenVRInputTest, ShutdownDisconnectsOnceAndIsHarmlessOtherwise) {
    input->shutdown();  // never connected
    EXPECT_EQ(runtime->calls().shutdown, 0);

    connect();
    // Starts as true so that the later EXPECT_FALSE holds only if the callback ran and saw the
    // closed state. It also shows that the input marks itself disconnected before it announces it,
    // and that a callback may call isInitialized().
    bool initializedSeenByCallback = true;
    input->setEventCallback([&](const VREvent& event) {
        delivered.push_back(event.type);
        initializedSeenByCallback = input->isInitialized();
    });
    input->shutdown();
    input->shutdown();

    EXPECT_EQ(delivered, std::vector<VREventType>{VREventType::Disconnected});
    EXPECT_FALSE(initializedSeenByCallback);
    EXPECT_FALSE(input->isInitialized());
    EXPECT_FALSE(runtime->isConnected());
    EXPECT_EQ(runtime->calls().shutdown, 1);
    // One line in all, although shutdown() ran twice after connecting: the second call returns
    // without logging, delivering or reaching the runtime.
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Shutting down OpenVR input"});
    EXPECT_TRUE(logged(LogLevel::Info, "Shutting down OpenVR input"));

    // Events that arrive after the connection closed are never polled.
    runtime->queueEvent(kOpenVREventQuit);
    input->pollEvents();
    EXPECT_EQ(runtime->calls().pollNextEvent, 0);
}

TEST_F(OpenVRInputTest, DestroyingAConnectedInputClosesTheConnection) {
    connect();
    // The destructor does the work of shutdown() and delivers its event while the callback is
    // still set, which is why `delivered` has to outlive the input.
    input.reset();
    EXPECT_EQ(delivered, std::vector<VREventType>{VREventType::Disconnected});
    EXPECT_FALSE(runtime->isConnected());
    EXPECT_EQ(runtime->calls().shutdown, 1);
}

TEST_F(OpenVRInputTest, OnePollDrainsTheQueueAndDropsWhatItDoesNotKnow) {
    connect();
    int acksWhenQuitArrived = -1;
    input->setEventCallback([&](const VREvent& event) {
        delivered.push_back(event.type);
        acksWhenQuitArrived = runtime->calls().acknowledgeQuitExiting;
    });
    runtime->queueEvents({kTrackedDeviceActivated, kOpenVREventQuit, kButtonPress});

    input->pollEvents();

    EXPECT_EQ(runtime->pendingEventCount(), 0U);
    EXPECT_EQ(runtime->calls().pollNextEvent, 4);  // three events, then the empty queue
    EXPECT_EQ(runtime->calls().lastPollEventSize, 64U);
    EXPECT_EQ(runtime->calls().acknowledgeQuitExiting, 1);
    // Three raw events give two deliveries in queue order: type 100 is dropped without stopping
    // the drain, so the quit and the button press behind it still arrive.
    EXPECT_EQ(delivered, (std::vector<VREventType>{VREventType::Quit, VREventType::ButtonPressed}));
    EXPECT_EQ(acksWhenQuitArrived, 1) << "the runtime must hear of the exit first";
    // Only the quit writes a log line; the button press and the dropped event leave none.
    EXPECT_EQ(log->messages(), std::vector<std::string>{"SteamVR quit event received"});
    EXPECT_TRUE(logged(LogLevel::Info, "SteamVR quit event received"));
}

// Repeated quits in one poll are not merged: each is acknowledged and delivered separately.
TEST_F(OpenVRInputTest, TwoQuitsGiveTwoAcknowledgementsAndTwoEvents) {
    connect();
    runtime->queueEvents({kOpenVREventQuit, kOpenVREventQuit});
    input->pollEvents();
    EXPECT_EQ(runtime->calls().acknowledgeQuitExiting, 2);
    EXPECT_EQ(delivered, (std::vector<VREventType>{VREventType::Quit, VREventType::Quit}));
}

TEST_F(OpenVRInputTest, WithoutACallbackAQuitIsStillLoggedAndAcknowledged) {
    connect();
    // Clears the callback installed by connect(). The answer to the runtime must not depend on
    // anyone listening, and shutdown() too has to cope with an empty callback.
    input->setEventCallback(nullptr);
    runtime->queueEvent(kOpenVREventQuit);
    input->pollEvents();
    input->shutdown();
    EXPECT_EQ(runtime->calls().acknowledgeQuitExiting, 1);
    EXPECT_TRUE(logged(LogLevel::Info, "SteamVR quit event received"));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(runtime->calls().systemCallsWhileDisconnected, 0);
}

TEST_F(OpenVRInputTest, EventsCarryTheSteadyClockInMilliseconds) {
    std::vector<VREvent> events;
    input->setEventCallback([&](const VREvent& event) { events.push_back(event); });
    const auto toMs = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    // The input was created without a clock reader, so it is bracketed by two readings of the real
    // clock. All values are cut to whole milliseconds and may coincide, hence the inclusive
    // bounds.
    const auto before = toMs(std::chrono::steady_clock::now());
    input->initialize();
    const auto after = toMs(std::chrono::steady_clock::now());
    ASSERT_EQ(events.size(), 1U);
    EXPECT_GE(events[0].timestampMs, before);
    EXPECT_LE(events[0].timestampMs, after);
}

TEST_F(OpenVRInputTest, ButtonEventsCarryDeviceButtonAndTheMomentOfThePress) {
    test::ManualSteadyClock clock;
    // A second input on the fixture's runtime. The fixture's own input stays unconnected here, so
    // `timed` alone takes events from the queue.
    auto timed = createOpenVRInput(runtime, clock.reader());
    std::vector<VREvent> events;
    timed->setEventCallback([&](const VREvent& event) { events.push_back(event); });
    ASSERT_TRUE(timed->initialize());
    events.clear();
    // The ages 0.25 and 0.125 are exact in binary floating point, so they become exactly 250 and
    // 125 ms and the expected times can be compared for equality.
    runtime->queueButtonEvent(kButtonPress, 0, 33, 0.25F);
    runtime->queueButtonEvent(kButtonUnpress, 3, 2, 0.125F);
    runtime->queueEvent(kOpenVREventQuit);
    const std::int64_t polledAt = clock.milliseconds();

    timed->pollEvents();

    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].type, VREventType::ButtonPressed);
    EXPECT_EQ(events[0].deviceIndex, 0U);
    EXPECT_EQ(events[0].buttonId, 33U);
    EXPECT_EQ(events[0].occurredMs, polledAt - 250);
    // timestampMs is the time of the poll and is the same for the whole batch, while occurredMs
    // goes back by the event's age.
    EXPECT_EQ(events[0].timestampMs, polledAt);
    EXPECT_EQ(events[1].type, VREventType::ButtonReleased);
    EXPECT_EQ(events[1].deviceIndex, 3U);
    EXPECT_EQ(events[1].buttonId, 2U);
    EXPECT_EQ(events[1].occurredMs, polledAt - 125);
    // The quit is handled as before, and carries no button.
    EXPECT_EQ(events[2].type, VREventType::Quit);
    EXPECT_EQ(events[2].timestampMs, polledAt);
    EXPECT_EQ(events[2].buttonId, 0U);
    EXPECT_EQ(runtime->calls().acknowledgeQuitExiting, 1);
    // `events` is declared after `timed` and so is destroyed first. Without this line the
    // destructor of the still connected input would deliver Disconnected into a dead vector;
    // TearDown clears only the fixture's own input.
    timed->setEventCallback(nullptr);
}

TEST(ButtonEventFromTest, TakesOnlyButtonsAndAnAgeThatCanBeOne) {
    // One hour, the same moment as the 3600000 ms below. It is shorter than the one-day limit on
    // the age, so the huge-age row expects 3600000 - 86400000 = -82800000: a negative time is a
    // valid result and is not raised to zero.
    constexpr std::chrono::nanoseconds kPolledAt = std::chrono::hours(1);
    constexpr std::int64_t kPolledAtMs = 3600000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::uint32_t type;
        float ageSeconds;
        // Decides two things: whether an event must come back at all and, if so, its time. An age
        // of 0.5 gives 3600000 - 500 = 3599500.
        std::optional<std::int64_t> occurredMs;  // empty: no button event
    };
    const Case cases[] = {
        {"press half a second old", kButtonPress, 0.5F, kPolledAtMs - 500},
        {"release of no age", kButtonUnpress, 0.0F, kPolledAtMs},
        {"age from the future taken as now", kButtonPress, -2.0F, kPolledAtMs},
        {"age NaN taken as now", kButtonPress, nan, kPolledAtMs},
        {"age infinite taken as now", kButtonPress, infinity, kPolledAtMs},
        {"huge age cut at a day", kButtonPress, 1e30F, kPolledAtMs - 86400000},
        {"quit is no button event", kOpenVREventQuit, 0.5F, std::nullopt},
        {"device activation is no button event", kTrackedDeviceActivated, 0.5F, std::nullopt},
        {"type 202 is no button event", 202, 0.5F, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenVREventRecord record;
        record.eventType = c.type;
        record.trackedDeviceIndex = 4;
        record.controllerButton = 32;
        record.eventAgeSeconds = c.ageSeconds;
        const std::optional<VREvent> event = buttonEventFrom(record, kPolledAt);
        ASSERT_EQ(event.has_value(), c.occurredMs.has_value());
        if (event) {
            EXPECT_EQ(event->occurredMs, *c.occurredMs);
            EXPECT_EQ(event->deviceIndex, 4U);
            EXPECT_EQ(event->buttonId, 32U);
        }
    }
}

// Shaped like OpenVR's VREvent_t as the public SDK documents it: type, device, age, then the
// data union, whose 64-bit members put it after a gap; its controller member holds the button.
struct SdkShapedController {
    std::uint32_t button;
};
// Both members share the same bytes, so only the event type tells whether they hold a button or
// something else.
union SdkShapedData {
    SdkShapedController controller;
    std::uint64_t handle;
};
// The first three fields take 12 bytes; where 64-bit integers are aligned to 8, `data` starts at
// 16. Reading members by name keeps the copy independent of that gap and lets it accept this local
// type.
struct SdkShapedEvent {
    std::uint32_t eventType;
    std::uint32_t trackedDeviceIndex;
    float eventAgeSeconds;
    SdkShapedData data;
};

TEST(CopyOpenVREventTest, CopiesEachFieldByNameAndTheButtonOnlyOfAButtonEvent) {
    SdkShapedEvent press{};
    press.eventType = kButtonPress;
    press.trackedDeviceIndex = 3;
    press.eventAgeSeconds = 0.25F;
    press.data.controller.button = 33;
    const OpenVREventRecord copied = copyOpenVREvent(press);
    EXPECT_EQ(copied.eventType, kButtonPress);
    EXPECT_EQ(copied.trackedDeviceIndex, 3U);
    EXPECT_EQ(copied.eventAgeSeconds, 0.25F);
    EXPECT_EQ(copied.controllerButton, 33U);

    SdkShapedEvent other{};
    other.eventType = kOpenVREventQuit;
    // With all bits set, reading the button from this event would give 4294967295. The expected 0
    // shows that the copy leaves the union alone unless the type is a button event.
    other.data.handle = 0xFFFFFFFFFFFFFFFFULL;
    EXPECT_EQ(copyOpenVREvent(other).controllerButton, 0U);
}

TEST_F(OpenVRInputTest, RuntimeNameAndAvailabilityDoNotDependOnTheConnection) {
    EXPECT_EQ(input->getRuntimeName(), "OpenVR (SteamVR)");
    EXPECT_TRUE(input->isAvailable());
    connect();
    EXPECT_EQ(input->getRuntimeName(), "OpenVR (SteamVR)");
    EXPECT_TRUE(input->isAvailable());
    input->shutdown();
    EXPECT_EQ(input->getRuntimeName(), "OpenVR (SteamVR)");
    EXPECT_TRUE(input->isAvailable());
    // The one init call comes from connect(); the three isAvailable() calls, before, during and
    // after the connection, add none.
    EXPECT_EQ(runtime->calls().init, 1) << "isAvailable must not connect";
}

TEST_F(OpenVRInputTest, AvailableOnlyWithRuntimeAndHeadset) {
    struct Case {
        const char* name;
        bool installed;
        bool hmdPresent;
        bool available;
        int hmdChecks;  // the headset is asked about only when a runtime is installed
    };
    const Case cases[] = {
        {"runtime and headset", true, true, true, 1},
        {"runtime without a headset", true, false, false, 1},
        {"headset without a runtime", false, true, false, 0},
        {"neither", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scripted = std::make_shared<ScriptedOpenVRRuntime>();
        scripted->setRuntimeInstalled(c.installed);
        scripted->setHmdPresent(c.hmdPresent);
        EXPECT_EQ(createOpenVRInput(scripted)->isAvailable(), c.available);
        EXPECT_EQ(scripted->calls().isHmdPresent, c.hmdChecks);
        EXPECT_EQ(scripted->calls().init, 0);
    }
}

// One thread swaps between two counting callbacks and none while this thread polls, so a
// replacement can fall in the middle of a delivery.
TEST_F(OpenVRInputTest, CallbackCanBeReplacedFromAnotherThreadDuringDelivery) {
    connect();
    constexpr int kQuits = 300;
    int countedByFirst = 0;  // written only under the input's callback lock
    int countedBySecond = 0;
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; !done.load(); ++i) {
            // The round is first counter, second counter, no callback, so the input also meets an
            // empty callback between two set ones.
            if (i % 3 == 0) {
                input->setEventCallback([&](const VREvent&) { ++countedByFirst; });
            } else if (i % 3 == 1) {
                input->setEventCallback([&](const VREvent&) { ++countedBySecond; });
            } else {
                input->setEventCallback(nullptr);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < kQuits; ++i) {
        runtime->queueEvent(kOpenVREventQuit);
        input->pollEvents();
    }
    done = true;
    // The join comes before the counters are read and before the callback is cleared; otherwise
    // the swapper could install another one that refers to these locals.
    swapper.join();
    input->setEventCallback(nullptr);

    EXPECT_EQ(runtime->calls().acknowledgeQuitExiting, kQuits);
    // Only an upper bound: quits that meet an empty callback are not counted, and early ones may
    // still go to the callback from connect(). The acknowledgements, by contrast, must be exactly
    // 300.
    EXPECT_LE(countedByFirst + countedBySecond, kQuits);
}

// The event logic alone, through its two seams.
TEST(ProcessOpenVREventTest, OnlyAQuitIsAcknowledgedAndThenEmitted) {
    // Plays both seams with one list, so the order between the acknowledgement and the emitted
    // event is visible; two separate recorders would lose it.
    struct Recorder : IVRSystemSeam, IEventSink {
        void acknowledgeQuitExiting() override { steps.push_back("ack"); }
        void emitEvent(VREventType type) override {
            steps.push_back("emit " + std::to_string(static_cast<int>(type)));
        }
        std::vector<std::string> steps;
    };
    struct Case {
        const char* name;
        std::uint32_t openVRType;
        std::vector<std::string> steps;
    };
    // Rows 5 and 7 guard against mixing the two numberings: a raw 7 is not a quit although
    // VREventType::Quit has that value, while a raw 700 is emitted as 7. The neighbours 699 and
    // 701 show that the match is exact, not a range.
    const Case cases[] = {
        {"quit (700)", 700, {"ack", "emit 7"}}, {"none (0)", 0, {}},
        {"our own Connected value (5)", 5, {}}, {"our own Quit value (7)", 7, {}},
        {"just below quit (699)", 699, {}},     {"just above quit (701)", 701, {}},
        {"largest type", 0xFFFFFFFFU, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedRecordingLogger log;
        Recorder recorder;
        processOpenVREvent(recorder, recorder, c.openVRType);
        EXPECT_EQ(recorder.steps, c.steps);
        // A quit writes one log line; a type that is ignored leaves no trace at all.
        EXPECT_EQ(log->lines().size(), c.steps.empty() ? 0U : 1U);
    }
}

TEST(DefaultOpenVRRuntimeTest, AbsentRuntimeLeavesTheInputInStubMode) {
    test::ScopedRecordingLogger log;
    auto vr = createOpenVRInput(std::make_shared<AbsentOpenVRRuntime>());
    EXPECT_FALSE(vr->isAvailable());
    EXPECT_FALSE(vr->initialize());
    EXPECT_FALSE(vr->isInitialized());
    EXPECT_EQ(vr->getLastError(), "OpenVR runtime is not installed");

    // The build's own limit is said once, ahead of the usual lines; a retry repeats only those.
    EXPECT_FALSE(vr->initialize());
    // Debug lines, such as the one written at creation, are left out so that the comparison covers
    // only the messages of higher levels, in order.
    std::vector<std::pair<LogLevel, std::string>> lines;
    for (const auto& line : log->lines()) {
        if (line.level != LogLevel::Debug) {
            lines.emplace_back(line.level, line.message);
        }
    }
    const std::vector<std::pair<LogLevel, std::string>> expected = {
        {LogLevel::Warn, std::string(kOpenVRNotBuiltInWarning)},
        {LogLevel::Info, "Initializing OpenVR input"},
        {LogLevel::Error, "OpenVR runtime is not installed"},
        {LogLevel::Info, "Initializing OpenVR input"},
        {LogLevel::Error, "OpenVR runtime is not installed"},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(kOpenVRNotBuiltInWarning,
              "OpenVR support is not built into this program: SteamVR status and the quit "
              "watch are off");
    // Both calls must also return normally on an input that has no connection.
    vr->pollEvents();
    vr->shutdown();

    AbsentOpenVRRuntime absent;
    // Zeroed first, so a nonzero value afterwards proves that init itself reported the failure
    // along with the null result.
    std::int32_t error = 0;
    EXPECT_EQ(absent.init(&error, kOpenVRApplicationBackground, kOpenVRSystemInterfaceVersion),
              nullptr);
    EXPECT_NE(error, 0);
}

TEST(DefaultOpenVRRuntimeTest, FactoriesAlwaysGiveAnInput) {
    test::ScopedRecordingLogger log;
    // Covers the default runtime and an explicit null one: both must yield a usable input, and
    // creation alone must not connect it.
    std::unique_ptr<IVRInput> inputs[] = {createOpenVRInput(), createOpenVRInput(nullptr)};
    for (const auto& vr : inputs) {
        ASSERT_NE(vr, nullptr);
        EXPECT_EQ(vr->getRuntimeName(), "OpenVR (SteamVR)");
        EXPECT_FALSE(vr->isInitialized());
    }
}

}  // namespace
}  // namespace vantrel::steamvr
