// Ties the button presses that SteamVR reports to the synthetic triggers that were sent, so
// that a tool can say whether a trigger's press arrived and how long after the trigger.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vr_input.h"

namespace vantrel::steamvr {

// How long a trigger waits for its press unless the caller says otherwise.
constexpr std::chrono::milliseconds kDefaultPressWindow{1000};

enum class PressOutcomeKind : std::int32_t {
    Seen = 0,       // the trigger's press: the first press within its window
    NotSeen = 1,    // the trigger's window ended without a press
    Unrelated = 2,  // a press that no waiting trigger can have caused
};

struct PressOutcome {
    PressOutcomeKind kind = PressOutcomeKind::Unrelated;
    std::int64_t sentMs = 0;        // Seen, NotSeen: when the trigger was sent
    std::uint32_t deviceIndex = 0;  // Seen, Unrelated: the press's device and button
    std::uint32_t buttonId = 0;
    std::int64_t latencyMs = 0;  // Seen: from the trigger's sending to the press
};

// The line that tells an outcome, as the tools show it; `window` is the watch's, for NotSeen.
std::string pressOutcomeText(const PressOutcome& outcome, std::chrono::milliseconds window);

// Each trigger sent waits for the first press whose moment lies within its window, counted
// from its sending (both ends included); several triggers waiting at once are served oldest
// first. A press earlier than every waiting trigger, or with none waiting, is unrelated. Times
// are whole milliseconds of the steady clock, as VREvent carries them.
class PressWatch {
public:
    explicit PressWatch(std::chrono::milliseconds window = kDefaultPressWindow);

    std::chrono::milliseconds window() const { return std::chrono::milliseconds(windowMs_); }
    bool awaiting() const { return !waiting_.empty(); }

    void triggerSent(std::int64_t sentMs);
    // A ButtonPressed event (other kinds give nothing): first every waiting trigger whose window
    // ended before the press, then what the press is.
    std::vector<PressOutcome> onPress(const VREvent& press);
    // Every waiting trigger whose window has ended by `nowMs`, oldest first.
    std::vector<PressOutcome> expire(std::int64_t nowMs);
    // Forgets every waiting trigger without an outcome.
    void clear() { waiting_.clear(); }

private:
    std::int64_t windowMs_;
    std::deque<std::int64_t> waiting_;  // sending moments, oldest first
};

}  // namespace vantrel::steamvr
