// The stand-in runtime library of openvr_sdk_test.sh: a runtime that is installed, has a headset,
// accepts a background application and holds one pending button press (button 33 on device 3).
// Built against the stand-in header (stand_in_openvr.h), whatever version it declares.
#define STAND_IN_LIBRARY
#include <openvr.h>

namespace vr {
namespace {

class StandInSystem final : public IVRSystem {
public:
    bool PollNextEvent(VREvent_t* event, uint32_t eventSize) override {
        if (pending_ == 0 || event == nullptr || eventSize != sizeof(VREvent_t)) {
            return false;
        }
        --pending_;
        *event = VREvent_t{};
        event->eventType = VREvent_ButtonPress;
        event->trackedDeviceIndex = 3;
        event->data.controller.button = 33;
        return true;
    }
    void AcknowledgeQuit_Exiting() override {}

private:
    int pending_ = 1;
};

StandInSystem standInSystem;

}  // namespace

bool VR_IsRuntimeInstalled() {
    return true;
}

bool VR_IsHmdPresent() {
    return true;
}

IVRSystem* VR_Init(EVRInitError* error, EVRApplicationType type, const char* /*startupInfo*/) {
    const bool accepted = type == VRApplication_Background;
    *error = accepted ? VRInitError_None : VRInitError_Init_InterfaceNotFound;
    return accepted ? &standInSystem : nullptr;
}

// Left out to make a library that lacks a call the VR input makes.
#ifndef STAND_IN_WITHOUT_SHUTDOWN
void VR_Shutdown() {}
#endif

const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error) {
    return error == VRInitError_None ? "None" : "Stand-in refuses";
}

}  // namespace vr
