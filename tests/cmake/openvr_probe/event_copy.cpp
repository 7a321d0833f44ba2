// Copies OpenVR event records the way the SDK runtime layer does and checks every field, built
// against the openvr.h the build found: the SDK's own, or the stand-in of openvr_sdk_test.sh.
// Exit 0 and "event copy OK" when all hold.
#include <openvr.h>

#include <cstdio>

#include "steamvr/input/openvr_event_copy.h"

namespace {

int failures = 0;

void check(bool holds, const char* what) {
    if (!holds) {
        std::printf("event copy: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    using namespace vantrel::steamvr;
    check(kOpenVREventButtonPress == vr::VREvent_ButtonPress, "press type differs from the SDK's");
    check(kOpenVREventButtonUnpress == vr::VREvent_ButtonUnpress,
          "release type differs from the SDK's");
    check(kOpenVREventQuit == vr::VREvent_Quit, "quit type differs from the SDK's");

    vr::VREvent_t press{};
    press.eventType = vr::VREvent_ButtonPress;
    press.trackedDeviceIndex = 3;
    press.eventAgeSeconds = 0.25F;
    press.data.controller.button = 33;
    const OpenVREventRecord copied = copyOpenVREvent(press);
    check(copied.eventType == kOpenVREventButtonPress, "event type");
    check(copied.trackedDeviceIndex == 3, "device index");
    check(copied.eventAgeSeconds == 0.25F, "event age");
    check(copied.controllerButton == 33, "button id");

    vr::VREvent_t release{};
    release.eventType = vr::VREvent_ButtonUnpress;
    release.data.controller.button = 2;
    check(copyOpenVREvent(release).controllerButton == 2, "button id of a release");

    vr::VREvent_t quit{};
    quit.eventType = vr::VREvent_Quit;
    quit.data.controller.button = 7;
    check(copyOpenVREvent(quit).controllerButton == 0, "button id taken from a quit");

    if (failures == 0) {
        std::printf("event copy OK\n");
    }
    return failures == 0 ? 0 : 1;
}
