// SteamVR's side of `trigger --observe`: attached to SteamVR as a background application, it
// reports for each trigger the first button press within the window, or that none came.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "steamvr/input/openvr_runtime.h"
#include "steamvr/input/press_watch.h"
#include "steamvr/input/vr_input.h"

namespace vantrel::ctl {

// How often the runtime's event queue is read while a press is awaited.
constexpr std::chrono::milliseconds kPressPollPeriod{10};

// Where `trigger --observe` reaches SteamVR. The program leaves both empty: the build's own
// runtime and the steady clock; tests give a scripted runtime and a clock they move.
struct VRAccess {
    std::function<std::shared_ptr<steamvr::IOpenVRRuntime>()> makeRuntime;
    steamvr::SteadyNow now;
};

class PressObserver {
public:
    PressObserver(const VRAccess& access, std::chrono::milliseconds window);
    ~PressObserver();  // disconnects from SteamVR
    PressObserver(const PressObserver&) = delete;
    PressObserver& operator=(const PressObserver&) = delete;

    // False in a build that cannot reach SteamVR at all.
    bool builtIn() const { return builtIn_; }
    // Attaches to a running SteamVR; false with the runtime's reason otherwise.
    bool connect(std::string& reason);
    std::chrono::milliseconds window() const { return watch_.window(); }
    // The observer's clock, in the whole milliseconds the press moments use.
    std::int64_t nowMs() const;

    // Reads SteamVR's events, pausing between reads, until the press of the trigger sent at
    // `sentMs` arrives or its window ends. Seen or NotSeen; empty when `pause` reports that the
    // user asked to stop.
    std::optional<steamvr::PressOutcome> await(
        std::int64_t sentMs, const std::function<bool(std::chrono::milliseconds)>& pause);

private:
    // Keeps the first outcome that concerns a trigger; presses no trigger can have caused go.
    void take(const std::vector<steamvr::PressOutcome>& outcomes);

    steamvr::SteadyNow now_;
    bool builtIn_ = false;
    std::unique_ptr<steamvr::IVRInput> input_;
    steamvr::PressWatch watch_;
    std::optional<steamvr::PressOutcome> outcome_;
};

}  // namespace vantrel::ctl
