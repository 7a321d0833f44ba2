/*
 * Implements the runtime layer with the OpenVR SDK's global calls. init connects and attaches the
 * SDK's interface to the one SdkOpenVRSystem member, whose address the caller receives; polling
 * then goes through that wrapper until shutdown detaches it. The returned pointer therefore lives
 * only as long as the runtime object.
 */
#include "steamvr/input/sdk_openvr_runtime.h"

#include <openvr.h>

#include "steamvr/input/openvr_event_copy.h"

namespace vantrel::steamvr {
namespace {

// The system interface handed out by VR_Init, valid until VR_Shutdown.
class SdkOpenVRSystem final : public IOpenVRSystem {
public:
    void attach(vr::IVRSystem* system) { system_ = system; }

    // Polls into the SDK's own record (its real size) and copies the fields the input uses
    // out, so a record of another size can never be overrun.
    bool pollNextEvent(OpenVREventRecord* event, std::uint32_t /*eventSize*/) override {
        // Unattached, before init or after shutdown, it reports no event instead of calling into
        // the SDK.
        if (system_ == nullptr || event == nullptr) {
            return false;
        }
        vr::VREvent_t sdkEvent{};
        if (!system_->PollNextEvent(&sdkEvent, sizeof(sdkEvent))) {
            return false;
        }
        *event = copyOpenVREvent(sdkEvent);
        return true;
    }

    void acknowledgeQuitExiting() override {
        if (system_ != nullptr) {
            system_->AcknowledgeQuit_Exiting();
        }
    }

private:
    vr::IVRSystem* system_ = nullptr;
};

class SdkOpenVRRuntime final : public IOpenVRRuntime {
public:
    bool isBuiltIn() const override { return true; }
    bool isRuntimeInstalled() override { return vr::VR_IsRuntimeInstalled(); }
    bool isHmdPresent() override { return vr::VR_IsHmdPresent(); }
    // VR_Init hands out the system interface of the header it was compiled with.
    std::string_view systemInterfaceVersion() const override { return vr::IVRSystem_Version; }

    IOpenVRSystem* init(std::int32_t* error, std::int32_t applicationType,
                        std::string_view interfaceVersion) override {
        std::int32_t ignored = 0;
        // Gives the code below one place to write the result, whether or not the caller passed a
        // pointer.
        std::int32_t& result = error != nullptr ? *error : ignored;
        // VR_Init takes no version, so a mismatch is refused here, before any connection is
        // opened.
        if (interfaceVersion != systemInterfaceVersion()) {
            result = vr::VRInitError_Init_InterfaceNotFound;
            return nullptr;
        }
        vr::EVRInitError sdkError = vr::VRInitError_None;
        vr::IVRSystem* system =
            vr::VR_Init(&sdkError, static_cast<vr::EVRApplicationType>(applicationType), nullptr);
        result = static_cast<std::int32_t>(sdkError);
        if (sdkError != vr::VRInitError_None || system == nullptr) {
            // Success without an interface still means an open connection. It is closed and turned
            // into an error code, which keeps the rule that a null result comes with a nonzero
            // error.
            if (sdkError == vr::VRInitError_None) {
                result = vr::VRInitError_Init_InterfaceNotFound;
                vr::VR_Shutdown();
            }
            system_.attach(nullptr);
            return nullptr;
        }
        system_.attach(system);
        // The same wrapper is handed out on each successful connect.
        return &system_;
    }

    std::string initErrorAsEnglishDescription(std::int32_t error) override {
        const char* text =
            vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(error));
        // Copied into a string, with a null text becoming an empty one.
        return text != nullptr ? std::string(text) : std::string();
    }

    void shutdown() override {
        // Detached first, so a pointer still held by a caller finds no interface once the SDK has
        // closed.
        system_.attach(nullptr);
        vr::VR_Shutdown();
    }

private:
    SdkOpenVRSystem system_;
};

}  // namespace

std::unique_ptr<IOpenVRRuntime> createSdkOpenVRRuntime() {
    return std::make_unique<SdkOpenVRRuntime>();
}

}  // namespace vantrel::steamvr
