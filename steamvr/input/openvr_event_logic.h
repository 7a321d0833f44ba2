// What OpenVRInput does with one polled runtime event, apart from the input and its runtime so
// that it can be checked on its own. Internal to vantrel_input: not installed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "steamvr/input/openvr_runtime.h"
#include "steamvr/input/vr_input.h"

namespace vantrel::steamvr {

// What the event logic needs of the runtime.
class IVRSystemSeam {
public:
    virtual ~IVRSystemSeam() = default;
    virtual void acknowledgeQuitExiting() = 0;
};

// Where the event logic sends the kinds of event it produces.
class IEventSink {
public:
    virtual ~IEventSink() = default;
    virtual void emitEvent(VREventType type) = 0;
};

// Handles one polled OpenVR event: a quit is logged, acknowledged to the runtime and then
// emitted as Quit; every other type is dropped.
void processOpenVREvent(IVRSystemSeam& system, IEventSink& sink, std::uint32_t openVREventType);

// A polled OpenVR button press or release as a VREvent (without its timestampMs, which is set
// as it is delivered): its device, its button and its moment, `polledAt` minus the event's age.
// Empty for every other event type.
std::optional<VREvent> buttonEventFrom(const OpenVREventRecord& event,
                                       std::chrono::nanoseconds polledAt);

}  // namespace vantrel::steamvr
