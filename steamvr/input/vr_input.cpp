/*
 * Supplies the clock reading shared by the inputs, and a stub input that only logs and tracks
 * whether it was initialized.
 */
#include "steamvr/input/vr_input.h"

#include <utility>

#include "common/logger.h"

namespace vantrel::steamvr {

std::chrono::nanoseconds steadySinceEpoch(const SteadyNow& now) {
    // Only an empty function falls back to the real clock, so a test's clock is used as given.
    const auto time = now ? now() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
}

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
    // Stored under the lock, though the stub never calls it.
    eventCallback_ = std::move(callback);
}

std::unique_ptr<IVRInput> createStubVRInput() {
    return std::make_unique<StubVRInput>();
}

}  // namespace vantrel::steamvr
