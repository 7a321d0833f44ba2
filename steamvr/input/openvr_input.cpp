/*
 * Connects to the runtime, drains its pending events and hands them on as VREvents through one
 * callback. Each polled record goes to onOpenVREvent: a quit comes back through EventSink to
 * emitEvent, a button event is built by buttonEventFrom, and both end in deliver, which stamps
 * them. Polling does nothing until initialize has succeeded. callbackMutex_ guards the callback
 * only, not the connection state.
 */
#include "steamvr/input/openvr_input.h"

#include <chrono>
#include <functional>
#include <utility>

#include "common/logger.h"
#include "steamvr/input/openvr_event_logic.h"

namespace vantrel::steamvr {

namespace {

// The runtime's system interface as the event logic sees it; null while not connected.
class SystemSeam : public IVRSystemSeam {
public:
    explicit SystemSeam(IOpenVRSystem* system) : system_(system) {}
    void acknowledgeQuitExiting() override {
        if (system_ != nullptr) {
            system_->acknowledgeQuitExiting();
        }
    }

private:
    IOpenVRSystem* system_;  // not owned, may be null
};

// Passes the event logic's events on to `emit` (the input's own emitEvent).
class EventSink : public IEventSink {
public:
    explicit EventSink(std::function<void(VREventType)> emit) : emit_(std::move(emit)) {}
    void emitEvent(VREventType type) override { emit_(type); }

private:
    std::function<void(VREventType)> emit_;
};

}  // namespace

OpenVRInput::OpenVRInput(std::shared_ptr<IOpenVRRuntime> runtime, SteadyNow now)
    : runtime_(runtime ? std::move(runtime)
                       : std::shared_ptr<IOpenVRRuntime>(createDefaultOpenVRRuntime())),
      now_(std::move(now)) {
    common::logDebug("Created OpenVR input handler");
}

OpenVRInput::~OpenVRInput() {
    // Named with its class because virtual dispatch cannot reach a derived override during
    // destruction. An input that is still connected emits Disconnected from here, so whatever the
    // callback uses must still be alive.
    OpenVRInput::shutdown();
}

bool OpenVRInput::initialize() {
    if (initialized_) {
        return true;
    }
    // Asked before the installed check, which would return first in a build without OpenVR. The
    // flag outlives a failed attempt, so retries do not repeat the warning.
    if (!notBuiltInWarned_ && !runtime_->isBuiltIn()) {
        common::logWarn(kOpenVRNotBuiltInWarning);
        notBuiltInWarned_ = true;
    }
    common::logInfo("Initializing OpenVR input");

    if (!runtime_->isRuntimeInstalled()) {
        lastError_ = "OpenVR runtime is not installed";
        common::logError(lastError_);
        return false;
    }
    if (!runtime_->isHmdPresent()) {
        // Not fatal: the runtime may still accept a background application.
        lastError_ = "No HMD detected";
        // The text stays in lastError_ even if the connection then succeeds.
        common::logWarn(lastError_);
    }

    std::int32_t error = kOpenVRInitErrorNone;
    vrSystem_ =
        runtime_->init(&error, kOpenVRApplicationBackground, runtime_->systemInterfaceVersion());
    if (error != kOpenVRInitErrorNone) {
        lastError_ =
            "Failed to initialize OpenVR: " + runtime_->initErrorAsEnglishDescription(error);
        common::logError(lastError_);
        vrSystem_ = nullptr;
        return false;
    }

    // Set before the event goes out, so a callback that asks isInitialized() gets true.
    initialized_ = true;
    common::logInfo("OpenVR initialized successfully");
    emitEvent(VREventType::Connected);
    return true;
}

void OpenVRInput::shutdown() {
    if (!initialized_) {
        return;
    }
    common::logInfo("Shutting down OpenVR input");
    // Dropped before the runtime closes, since closing invalidates the interface.
    vrSystem_ = nullptr;
    runtime_->shutdown();
    initialized_ = false;
    emitEvent(VREventType::Disconnected);
}

bool OpenVRInput::isAvailable() const {
    return runtime_->isRuntimeInstalled() && runtime_->isHmdPresent();
}

void OpenVRInput::pollEvents() {
    // Drains every pending event. The connection is re-checked before each poll, so the loop
    // never touches a system interface that has been given back.
    while (initialized_ && vrSystem_ != nullptr) {
        OpenVREventRecord event;
        if (!vrSystem_->pollNextEvent(&event, kOpenVREventRecordSize)) {
            return;
        }
        // The clock is read straight after the poll because the event's age counts back from that
        // moment: polled at 5000 ms with an age of 0.25 s, a press occurred at 4750 ms.
        onOpenVREvent(event, steadySinceEpoch(now_));
    }
}

void OpenVRInput::setEventCallback(VREventCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    eventCallback_ = std::move(callback);
}

void OpenVRInput::onOpenVREvent(const OpenVREventRecord& event, std::chrono::nanoseconds polledAt) {
    SystemSeam system(vrSystem_);
    EventSink sink([this](VREventType type) { emitEvent(type); });
    // Quit and button types do not overlap, so one record yields at most one event.
    processOpenVREvent(system, sink, event.eventType);
    if (const std::optional<VREvent> button = buttonEventFrom(event, polledAt)) {
        deliver(*button);
    }
}

void OpenVRInput::emitEvent(VREventType type) {
    VREvent event;
    event.type = type;
    deliver(event);
}

// The callback runs with the mutex held, so it must not call setEventCallback on this input, nor
// an initialize or shutdown that emits. With no callback set, the event is dropped rather than
// kept.
void OpenVRInput::deliver(VREvent event) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (!eventCallback_) {
        return;
    }
    event.timestampMs = wholeMilliseconds(steadySinceEpoch(now_));
    eventCallback_(event);
}

std::unique_ptr<IVRInput> createOpenVRInput() {
    return createOpenVRInput(nullptr);
}

std::unique_ptr<IVRInput> createOpenVRInput(std::shared_ptr<IOpenVRRuntime> runtime,
                                            SteadyNow now) {
    return std::make_unique<OpenVRInput>(std::move(runtime), std::move(now));
}

}  // namespace vantrel::steamvr
