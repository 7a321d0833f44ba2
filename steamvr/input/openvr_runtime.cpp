/*
 * Picks the runtime layer at compile time, the SDK's or the absent one, and gives the absent one
 * its failing answers.
 */
#include "steamvr/input/openvr_runtime.h"

#ifdef VANTREL_HAVE_OPENVR_SDK
#include "steamvr/input/sdk_openvr_runtime.h"
#endif

namespace vantrel::steamvr {

IOpenVRSystem* AbsentOpenVRRuntime::init(std::int32_t* error, std::int32_t /*applicationType*/,
                                         std::string_view /*interfaceVersion*/) {
    // A caller may pass null and rely on the null result alone.
    if (error != nullptr) {
        *error = kNotInstalledError;
    }
    return nullptr;
}

std::string AbsentOpenVRRuntime::initErrorAsEnglishDescription(std::int32_t error) {
    // The code is appended as a number, so kNotInstalledError ends the text with "(100)".
    return "OpenVR support is not built into this program (" + std::to_string(error) + ")";
}

std::unique_ptr<IOpenVRRuntime> createDefaultOpenVRRuntime() {
#ifdef VANTREL_HAVE_OPENVR_SDK
    return createSdkOpenVRRuntime();
#else
    return std::make_unique<AbsentOpenVRRuntime>();
#endif
}

}  // namespace vantrel::steamvr
