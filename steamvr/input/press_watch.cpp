/*
 * Matches presses to sent triggers through a queue of sending times. triggerSent appends, while
 * onPress and expire take from the front, so callers must add triggers in time order. Windows are
 * judged only when one of those two is called; no timer runs here.
 */
#include "steamvr/input/press_watch.h"

namespace vantrel::steamvr {

std::string pressOutcomeText(const PressOutcome& outcome, std::chrono::milliseconds window) {
    const std::string button = std::to_string(outcome.buttonId);
    const std::string device = std::to_string(outcome.deviceIndex);
    switch (outcome.kind) {
        case PressOutcomeKind::Seen:
            return "SteamVR saw button " + button + " pressed on device " + device + ", " +
                   std::to_string(outcome.latencyMs) + " ms after the trigger";
        case PressOutcomeKind::NotSeen:
            return "SteamVR saw no button press within " + std::to_string(window.count()) +
                   " ms of the trigger";
        case PressOutcomeKind::Unrelated:
            return "SteamVR: button " + button + " pressed on device " + device;
    }
    // Reached only by a kind outside the three enumerators.
    return std::string();
}

PressWatch::PressWatch(std::chrono::milliseconds window) : windowMs_(window.count()) {}

void PressWatch::triggerSent(std::int64_t sentMs) {
    waiting_.push_back(sentMs);
}

std::vector<PressOutcome> PressWatch::onPress(const VREvent& press) {
    if (press.type != VREventType::ButtonPressed) {
        return {};
    }
    // A press past a window's end tells that the window passed without one.
    std::vector<PressOutcome> outcomes = expire(press.occurredMs);
    PressOutcome outcome;
    outcome.deviceIndex = press.deviceIndex;
    outcome.buttonId = press.buttonId;
    // expire has already removed triggers too old for this press, so only the lower bound is left
    // to check. With a 1000 ms window and triggers at 0 and 600, a press at 1200 gives NotSeen for
    // the first, then Seen with a latency of 600.
    if (!waiting_.empty() && press.occurredMs >= waiting_.front()) {
        outcome.kind = PressOutcomeKind::Seen;
        outcome.sentMs = waiting_.front();
        outcome.latencyMs = press.occurredMs - waiting_.front();
        waiting_.pop_front();
    }
    outcomes.push_back(outcome);
    return outcomes;
}

std::vector<PressOutcome> PressWatch::expire(std::int64_t nowMs) {
    std::vector<PressOutcome> outcomes;
    // Strictly greater, so a press exactly at the window's end still counts. The loop stops at the
    // first trigger still in its window.
    while (!waiting_.empty() && nowMs - waiting_.front() > windowMs_) {
        PressOutcome outcome;
        outcome.kind = PressOutcomeKind::NotSeen;
        outcome.sentMs = waiting_.front();
        outcomes.push_back(outcome);
        waiting_.pop_front();
    }
    return outcomes;
}

}  // namespace vantrel::steamvr
