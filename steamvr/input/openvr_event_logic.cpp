#include "steamvr/input/openvr_event_logic.h"

#include <cmath>

#include "common/logger.h"

namespace vantrel::steamvr {

void processOpenVREvent(IVRSystemSeam& system, IEventSink& sink, std::uint32_t openVREventType) {
    if (openVREventType != kOpenVREventQuit) {
        return;
    }
    common::logInfo("SteamVR quit event received");
    // The runtime hears of the exit before the application does.
    system.acknowledgeQuitExiting();
    sink.emitEvent(VREventType::Quit);
}

namespace {

// An event's age as the runtime reports it, in nanoseconds. An age that cannot be one (negative,
// not a number, infinite) counts as none; a longer one than a day is cut there, which keeps the
// arithmetic in range and is far beyond what any caller compares it with.
std::chrono::nanoseconds eventAge(float ageSeconds) {
    constexpr double kLongestAgeSeconds = 86400.0;
    if (!std::isfinite(ageSeconds) || ageSeconds <= 0.0F) {
        return std::chrono::nanoseconds(0);
    }
    const double seconds = std::fmin(static_cast<double>(ageSeconds), kLongestAgeSeconds);
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

}  // namespace

std::optional<VREvent> buttonEventFrom(const OpenVREventRecord& event,
                                       std::chrono::nanoseconds polledAt) {
    VREvent button;
    switch (event.eventType) {
        case kOpenVREventButtonPress:
            button.type = VREventType::ButtonPressed;
            break;
        case kOpenVREventButtonUnpress:
            button.type = VREventType::ButtonReleased;
            break;
        default:
            return std::nullopt;
    }
    button.deviceIndex = event.trackedDeviceIndex;
    button.buttonId = event.controllerButton;
    button.occurredMs = wholeMilliseconds(polledAt - eventAge(event.eventAgeSeconds));
    return button;
}

}  // namespace vantrel::steamvr
