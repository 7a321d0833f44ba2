#include "steamvr/input/vr_input.h"

#include <utility>

#include "common/logger.h"

namespace vantrel::steamvr {

bool StubVRInput::initialize() {
    common::logInfo("Initializing VR input (stub implementation)");
    initialized_ = true;
    return true;
}

void StubVRInput::shutdown() {
    common::logInfo("Shutting down VR input (stub)");
    initialized_ = false;
}

void StubVRInput::setEventCallback(VREventCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    eventCallback_ = std::move(callback);
}

std::unique_ptr<IVRInput> createStubVRInput() {
    return std::make_unique<StubVRInput>();
}

}  // namespace vantrel::steamvr
