// The stand-in OpenVR header of openvr_sdk_test.sh, written for the build checks: it declares,
// under the API's public names, only what the VR input's SDK adapter and the event copy check
// use. The script writes it as openvr.h with the system interface version of each case in
// place of @IVRSYSTEM_VERSION@, and drops lines from it to make an unusable SDK.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(STAND_IN_LIBRARY)
#define STAND_IN_API __declspec(dllexport)
#elif defined(_WIN32)
#define STAND_IN_API __declspec(dllimport)
#else
#define STAND_IN_API __attribute__((visibility("default")))
#endif

namespace vr {

static const char* const IVRSystem_Version = "@IVRSYSTEM_VERSION@";

enum EVRInitError { VRInitError_None = 0, VRInitError_Init_InterfaceNotFound = 105 };
enum EVRApplicationType { VRApplication_Background = 3 };
enum EVREventType { VREvent_ButtonPress = 200, VREvent_ButtonUnpress = 201, VREvent_Quit = 700 };

// The event record: type, device, age, then the data union, whose 64-bit member aligns it to
// 8 bytes and whose controller member starts with the button id.
struct VREvent_Controller_t {
    uint32_t button;
};
union VREvent_Data_t {
    VREvent_Controller_t controller;
    uint64_t handle;
};
struct VREvent_t {
    uint32_t eventType;
    uint32_t trackedDeviceIndex;
    float eventAgeSeconds;
    VREvent_Data_t data;
};

class IVRSystem {
public:
    virtual bool PollNextEvent(VREvent_t* event, uint32_t eventSize) = 0;
    virtual void AcknowledgeQuit_Exiting() = 0;
};

STAND_IN_API bool VR_IsRuntimeInstalled();
STAND_IN_API bool VR_IsHmdPresent();
STAND_IN_API IVRSystem* VR_Init(EVRInitError* error, EVRApplicationType type,
                                const char* startupInfo);
STAND_IN_API void VR_Shutdown();
STAND_IN_API const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error);

}  // namespace vr
