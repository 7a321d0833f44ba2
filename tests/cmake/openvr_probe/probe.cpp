// Drives the VR input's SDK adapter (steamvr/input/sdk_openvr_runtime.cpp, built against the
// stand-in header) as the input does: connects with the interface version the adapter declares
// and polls one event from the stand-in runtime library. Prints what it asked for and got.
#include <cstdint>
#include <cstdio>
#include <string>

#include "steamvr/input/sdk_openvr_runtime.h"

int main() {
    using namespace vantrel::steamvr;
    const auto runtime = createSdkOpenVRRuntime();
    const std::string version(runtime->systemInterfaceVersion());
    std::int32_t error = -1;
    IOpenVRSystem* system = runtime->init(&error, kOpenVRApplicationBackground, version);
    if (system == nullptr) {
        std::printf("asked for %s, refused: %s\n", version.c_str(),
                    runtime->initErrorAsEnglishDescription(error).c_str());
        return 1;
    }
    OpenVREventRecord event;
    const bool polled = system->pollNextEvent(&event, kOpenVREventRecordSize);
    runtime->shutdown();
    std::printf("asked for %s, connected, button %u\n", version.c_str(),
                polled ? static_cast<unsigned>(event.controllerButton) : 0U);
    return polled ? 0 : 1;
}
