// The copy of a polled OpenVR event record into the input's own record, by field name, so that
// it does not depend on how the SDK's compiler lays the record out. A template, so that it can
// be checked against a record shaped like the SDK's where the SDK itself is not at hand.
#pragma once

#include <cstdint>

#include "steamvr/input/openvr_runtime.h"

namespace vantrel::steamvr {

constexpr bool isOpenVRButtonEvent(std::uint32_t eventType) {
    return eventType == kOpenVREventButtonPress || eventType == kOpenVREventButtonUnpress;
}

// `SdkEvent` is OpenVR's VREvent_t: eventType, trackedDeviceIndex, eventAgeSeconds, then the
// data union, whose controller member holds the button id of a button event.
template <typename SdkEvent>
OpenVREventRecord copyOpenVREvent(const SdkEvent& sdkEvent) {
    OpenVREventRecord event;
    event.eventType = sdkEvent.eventType;
    event.trackedDeviceIndex = sdkEvent.trackedDeviceIndex;
    event.eventAgeSeconds = sdkEvent.eventAgeSeconds;
    // The controller member is the one the runtime filled only for a button event.
    if (isOpenVRButtonEvent(sdkEvent.eventType)) {
        event.controllerButton = sdkEvent.data.controller.button;
    }
    return event;
}

}  // namespace vantrel::steamvr
