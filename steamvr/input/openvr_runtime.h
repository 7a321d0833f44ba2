// The thin layer between OpenVRInput and the OpenVR runtime: one operation for each runtime
// call the input makes, so the input can run against a substitute or with no runtime at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel::steamvr {

// Values of the OpenVR API that the input relies on.
constexpr std::int32_t kOpenVRInitErrorNone = 0;
constexpr std::int32_t kOpenVRApplicationBackground = 3;  // attach to a running runtime only
// The system interface version of the SDKs this input was written for (2.5.1 to 2.7.1). A build
// with the SDK asks for the version its own header declares (systemInterfaceVersion), which
// newer SDKs raise.
constexpr std::string_view kOpenVRSystemInterfaceVersion = "IVRSystem_022";
constexpr std::uint32_t kOpenVREventQuit = 700;
constexpr std::uint32_t kOpenVREventButtonPress = 200;    // VREvent_ButtonPress
constexpr std::uint32_t kOpenVREventButtonUnpress = 201;  // VREvent_ButtonUnpress

// Said once as the input starts in a build without the OpenVR SDK, where the runtime can never
// be reached whatever is installed.
constexpr std::string_view kOpenVRNotBuiltInWarning =
    "OpenVR support is not built into this program: SteamVR status and the quit watch are off";

// A polled runtime event, laid out like OpenVR's own 64-byte event record: the event type, the
// tracked device, the event's age when it was polled, then the data of the event, of which only
// the controller data's button id (the first field of a button event's data) is used.
struct OpenVREventRecord {
    std::uint32_t eventType = 0;
    std::uint32_t trackedDeviceIndex = 0;
    float eventAgeSeconds = 0.0F;
    std::uint32_t padding = 0;
    std::uint32_t controllerButton = 0;
    unsigned char data[44] = {};
};
constexpr std::uint32_t kOpenVREventRecordSize = 64;
static_assert(sizeof(OpenVREventRecord) == kOpenVREventRecordSize);

// The runtime's system interface, handed out by a successful init. Not owned by its users; it
// must not be used after the runtime's shutdown.
class IOpenVRSystem {
public:
    virtual ~IOpenVRSystem() = default;
    // Moves the oldest pending event into `event` (`eventSize` bytes); false when none is pending.
    virtual bool pollNextEvent(OpenVREventRecord* event, std::uint32_t eventSize) = 0;
    // Tells the runtime that the application is about to exit.
    virtual void acknowledgeQuitExiting() = 0;
};

class IOpenVRRuntime {
public:
    virtual ~IOpenVRRuntime() = default;
    // False only for the stand-in of a build without the OpenVR API.
    virtual bool isBuiltIn() const = 0;
    // Both may be asked while not connected.
    virtual bool isRuntimeInstalled() = 0;
    virtual bool isHmdPresent() = 0;
    // The system interface version this layer connects with: the one its OpenVR header declares.
    virtual std::string_view systemInterfaceVersion() const = 0;
    // Connects as `applicationType` and returns the system interface of `interfaceVersion`.
    // `*error` is set to the init error code: 0 means connected, anything else means not
    // connected (and the result is null).
    virtual IOpenVRSystem* init(std::int32_t* error, std::int32_t applicationType,
                                std::string_view interfaceVersion) = 0;
    // The runtime's English text for an init error code, copied.
    virtual std::string initErrorAsEnglishDescription(std::int32_t error) = 0;
    // Closes the connection; the system interface is invalid afterwards.
    virtual void shutdown() = 0;
};

// The runtime of a build without OpenVR support: nothing is installed and every connection
// attempt fails, so the input stays in its unconnected (stub) mode.
class AbsentOpenVRRuntime : public IOpenVRRuntime {
public:
    static constexpr std::int32_t kNotInstalledError = 100;

    bool isBuiltIn() const override { return false; }
    bool isRuntimeInstalled() override { return false; }
    bool isHmdPresent() override { return false; }
    std::string_view systemInterfaceVersion() const override {
        return kOpenVRSystemInterfaceVersion;
    }
    IOpenVRSystem* init(std::int32_t* error, std::int32_t applicationType,
                        std::string_view interfaceVersion) override;
    std::string initErrorAsEnglishDescription(std::int32_t error) override;
    void shutdown() override {}
};

// The runtime this build talks to: the OpenVR API where the build has it, otherwise
// AbsentOpenVRRuntime.
std::unique_ptr<IOpenVRRuntime> createDefaultOpenVRRuntime();

}  // namespace vantrel::steamvr
