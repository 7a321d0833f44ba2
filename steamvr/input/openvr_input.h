// VR input over the OpenVR runtime (SteamVR), attached as a background application.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "openvr_runtime.h"
#include "vr_input.h"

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
    class VRSystemAdapter : public IVRSystemSeam {
    public:
        explicit VRSystemAdapter(IOpenVRSystem* system) : system_(system) {}
        void acknowledgeQuitExiting() override;

    private:
        IOpenVRSystem* system_;  // not owned, may be null
    };

    class EventSinkAdapter : public IEventSink {
    public:
        explicit EventSinkAdapter(OpenVRInput* owner) : owner_(owner) {}
        void emitEvent(VREventType type) override { owner_->emitEvent(type); }

    private:
        OpenVRInput* owner_;  // not owned
    };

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
