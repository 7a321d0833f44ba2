// VR input over the OpenVR runtime (SteamVR), attached as a background application.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "openvr_runtime.h"
#include "vr_input.h"

namespace vantrel::steamvr {

class OpenVRInput : public IVRInput {
public:
    // An empty runtime means the build's default (createDefaultOpenVRRuntime); an empty clock,
    // the steady clock.
    explicit OpenVRInput(std::shared_ptr<IOpenVRRuntime> runtime, SteadyNow now = {});
    ~OpenVRInput() override;
    OpenVRInput(const OpenVRInput&) = delete;
    OpenVRInput& operator=(const OpenVRInput&) = delete;

    bool initialize() override;
    void shutdown() override;
    bool isInitialized() const override { return initialized_; }
    bool isAvailable() const override;
    void pollEvents() override;
    void setEventCallback(VREventCallback callback) override;
    std::string getRuntimeName() const override { return "OpenVR (SteamVR)"; }
    std::string getLastError() const override { return lastError_; }

private:
    void onOpenVREvent(const OpenVREventRecord& event, std::chrono::nanoseconds polledAt);
    void emitEvent(VREventType type);
    // Stamps `event` and hands it to the callback, if there is one.
    void deliver(VREvent event);

    std::shared_ptr<IOpenVRRuntime> runtime_;
    SteadyNow now_;
    bool initialized_ = false;
    IOpenVRSystem* vrSystem_ = nullptr;  // handed out by the runtime; null while not connected
    std::string lastError_;
    bool notBuiltInWarned_ = false;  // the warning of a build without OpenVR, said once
    VREventCallback eventCallback_;
    std::mutex callbackMutex_;
};

// Over the build's default runtime: the OpenVR API where built with it, otherwise a runtime
// that is never installed, so initialize fails and the caller runs in stub mode.
std::unique_ptr<IVRInput> createOpenVRInput();
// Over the given runtime layer (an empty one means the default) and clock (an empty one means
// the steady clock).
std::unique_ptr<IVRInput> createOpenVRInput(std::shared_ptr<IOpenVRRuntime> runtime,
                                            SteadyNow now = {});

}  // namespace vantrel::steamvr
