#include "steamvr/input/openvr_input.h"

#include <chrono>
#include <utility>

#include "common/logger.h"

namespace vantrel::steamvr {

void processOpenVREvent(IVRSystemSeam& system, IEventSink& sink, std::uint32_t openVREventType) {
    if (openVREventType != kOpenVREventQuit) {
        return;
    }
    common::logInfo("SteamVR quit event received");
    // The runtime hears of the exit before the application does.
    system.acknowledgeQuitExiting();
    sink.emitEvent(VREventType::Quit);
}

void OpenVRInput::VRSystemAdapter::acknowledgeQuitExiting() {
    if (system_ != nullptr) {
        system_->acknowledgeQuitExiting();
    }
}

OpenVRInput::OpenVRInput(std::shared_ptr<IOpenVRRuntime> runtime)
    : runtime_(runtime ? std::move(runtime)
                       : std::shared_ptr<IOpenVRRuntime>(createDefaultOpenVRRuntime())) {
    common::logDebug("Created OpenVR input handler");
}

OpenVRInput::~OpenVRInput() {
    OpenVRInput::shutdown();
}

bool OpenVRInput::initialize() {
    if (initialized_) {
        return true;
    }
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
        common::logWarn(lastError_);
    }

    std::int32_t error = kOpenVRInitErrorNone;
    vrSystem_ = runtime_->init(&error, kOpenVRApplicationBackground, kOpenVRSystemInterfaceVersion);
    if (error != kOpenVRInitErrorNone) {
        lastError_ =
            "Failed to initialize OpenVR: " + runtime_->initErrorAsEnglishDescription(error);
        common::logError(lastError_);
        vrSystem_ = nullptr;
        return false;
    }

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
        onOpenVREvent(event);
    }
}

void OpenVRInput::setEventCallback(VREventCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    eventCallback_ = std::move(callback);
}

void OpenVRInput::onOpenVREvent(const OpenVREventRecord& event) {
    VRSystemAdapter system(vrSystem_);
    EventSinkAdapter sink(this);
    processOpenVREvent(system, sink, event.eventType);
}

void OpenVRInput::emitEvent(VREventType type) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (!eventCallback_) {
        return;
    }
    VREvent event;
    event.type = type;
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    event.timestampMs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 1000000;
    eventCallback_(event);
}

std::unique_ptr<IVRInput> createOpenVRInput() {
    return createOpenVRInput(nullptr);
}

std::unique_ptr<IVRInput> createOpenVRInput(std::shared_ptr<IOpenVRRuntime> runtime) {
    return std::make_unique<OpenVRInput>(std::move(runtime));
}

}  // namespace vantrel::steamvr
