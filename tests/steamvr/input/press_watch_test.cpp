/*
 * Plays scripted timelines against a PressWatch and compares the outcomes, turned into text, with
 * an expected list. Each table case gets a fresh watch with a 1000 ms window, and each step maps
 * to one call: a trigger, an event handed to onPress() or an expiry check. The outcomes those
 * calls return are joined in call order. Times are plain numbers from the script, so the window's
 * edges are tested to the exact millisecond.
 */
#include "steamvr/input/press_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::steamvr {
namespace {

// One step of a script: a trigger sent, a press seen by the runtime, or the clock read.
struct Step {
    // Press and Release both go to onPress() and differ only in the event type; Now goes to
    // expire().
    enum class Kind { Sent, Press, Release, Now } kind;
    std::int64_t ms;
    // Reaches the watch only through Press and Release steps; Sent and Now pass the time alone.
    std::uint32_t device = 0;
};

// Outcomes as text: "seen B on D after N (sent S)", "not seen (sent S)", "unrelated B on D".
std::string describe(const PressOutcome& outcome) {
    switch (outcome.kind) {
        case PressOutcomeKind::Seen:
            return "seen " + std::to_string(outcome.buttonId) + " on " +
                   std::to_string(outcome.deviceIndex) + " after " +
                   std::to_string(outcome.latencyMs) + " (sent " + std::to_string(outcome.sentMs) +
                   ")";
        case PressOutcomeKind::NotSeen:
            return "not seen (sent " + std::to_string(outcome.sentMs) + ")";
        case PressOutcomeKind::Unrelated:
            // The text leaves out the times, so the table does not check latencyMs or sentMs for
            // an unrelated press.
            return "unrelated " + std::to_string(outcome.buttonId) + " on " +
                   std::to_string(outcome.deviceIndex);
    }
    return "?";
}

TEST(PressWatch, TiesPressesToTriggers) {
    using K = Step::Kind;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> outcomes;
        bool awaitingAtEnd;
    };
    // Both ends of the window count: sent at 200, a press at 1200 is still seen after 1000 ms,
    // while a trigger sent at 100 is given up at 1101. A press goes to the oldest open trigger,
    // not the nearest: with triggers at 100 and 400, a press at 415 gives 315 ms for the first,
    // and the second expires at 1401.
    const Case cases[] = {
        {"press within the window",
         {{K::Sent, 100}, {K::Press, 112}, {K::Now, 2000}},
         {"seen 2 on 0 after 12 (sent 100)"},
         false},
        {"both ends of the window count",
         {{K::Sent, 100}, {K::Press, 100}, {K::Sent, 200}, {K::Now, 1200}, {K::Press, 1200}},
         {"seen 2 on 0 after 0 (sent 100)", "seen 2 on 0 after 1000 (sent 200)"},
         false},
        {"press on another device is reported with it",
         {{K::Sent, 100}, {K::Press, 150, 3}},
         {"seen 2 on 3 after 50 (sent 100)"},
         false},
        {"window ends only past its last millisecond",
         {{K::Sent, 100}, {K::Now, 1100}, {K::Now, 1101}, {K::Press, 1102}},
         {"not seen (sent 100)", "unrelated 2 on 0"},
         false},
        {"late press closes the window first",
         {{K::Sent, 100}, {K::Press, 1101}},
         {"not seen (sent 100)", "unrelated 2 on 0"},
         false},
        {"press with no trigger", {{K::Press, 50}}, {"unrelated 2 on 0"}, false},
        {"press before the trigger is not its press",
         {{K::Sent, 100}, {K::Press, 99}, {K::Press, 130}},
         {"unrelated 2 on 0", "seen 2 on 0 after 30 (sent 100)"},
         false},
        {"only the first press is the trigger's",
         {{K::Sent, 100}, {K::Press, 110}, {K::Press, 120}},
         {"seen 2 on 0 after 10 (sent 100)", "unrelated 2 on 0"},
         false},
        {"releases are not presses", {{K::Sent, 100}, {K::Release, 110}}, {}, true},
        {"two triggers are served oldest first",
         {{K::Sent, 100}, {K::Sent, 400}, {K::Press, 112}, {K::Press, 415}},
         {"seen 2 on 0 after 12 (sent 100)", "seen 2 on 0 after 15 (sent 400)"},
         false},
        {"two triggers, one press",
         {{K::Sent, 100}, {K::Sent, 400}, {K::Press, 415}, {K::Now, 1401}},
         {"seen 2 on 0 after 315 (sent 100)", "not seen (sent 400)"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PressWatch watch(std::chrono::milliseconds(1000));
        std::vector<std::string> outcomes;
        for (const Step& step : c.steps) {
            // Stays empty for a Sent step, which adds no outcome.
            std::vector<PressOutcome> got;
            VREvent event;
            event.occurredMs = step.ms;
            event.deviceIndex = step.device;
            // The "2" in every expected text that names a button.
            event.buttonId = 2;
            switch (step.kind) {
                case Step::Kind::Sent:
                    watch.triggerSent(step.ms);
                    break;
                case Step::Kind::Press:
                    event.type = VREventType::ButtonPressed;
                    got = watch.onPress(event);
                    break;
                case Step::Kind::Release:
                    event.type = VREventType::ButtonReleased;
                    got = watch.onPress(event);
                    break;
                case Step::Kind::Now:
                    got = watch.expire(step.ms);
                    break;
            }
            // One call can return several outcomes: a press at 1101 after a trigger at 100 yields
            // "not seen" and then "unrelated", and that order is compared too.
            for (const PressOutcome& outcome : got) {
                outcomes.push_back(describe(outcome));
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(watch.awaiting(), c.awaitingAtEnd);
    }
}

// At 5000 the trigger sent at 100 is long past its window, so an empty result from expire() shows
// that clear() dropped it rather than left it to be reported later.
TEST(PressWatch, ClearForgetsWithoutAnOutcome) {
    PressWatch watch;
    EXPECT_EQ(watch.window(), std::chrono::milliseconds(1000));
    watch.triggerSent(100);
    EXPECT_TRUE(watch.awaiting());
    watch.clear();
    EXPECT_FALSE(watch.awaiting());
    EXPECT_TRUE(watch.expire(5000).empty());
}

}  // namespace
}  // namespace vantrel::steamvr
