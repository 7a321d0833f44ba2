/*
 * Plays an OpenVR runtime whose answers a test scripts in advance and whose calls it can count
 * afterwards. The setters and queue functions fill in the state; init then either fails with the
 * scripted code or connects and returns the inner System, whose pollNextEvent takes records from
 * the queue, oldest first. One mutex guards all of this, and System locks its owner's mutex, so a
 * test may script and inspect while another thread polls. The mutex is held for the whole of most
 * functions, so one that holds it must not call another that locks it.
 */
#include "tests/support/scripted_openvr_runtime.h"

#include <utility>

namespace vantrel::steamvr {

void ScriptedOpenVRRuntime::setRuntimeInstalled(bool installed) {
    std::lock_guard<std::mutex> lock(mutex_);
    installed_ = installed;
}

void ScriptedOpenVRRuntime::setHmdPresent(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    hmdPresent_ = present;
}

void ScriptedOpenVRRuntime::setSystemInterfaceVersion(std::string version) {
    std::lock_guard<std::mutex> lock(mutex_);
    systemInterfaceVersion_ = std::move(version);
}

void ScriptedOpenVRRuntime::setInitError(std::int32_t code, std::string description) {
    std::lock_guard<std::mutex> lock(mutex_);
    initError_ = code;
    initErrorDescription_ = std::move(description);
}

void ScriptedOpenVRRuntime::queueEvent(std::uint32_t eventType) {
    queueEvents({eventType});
}

// The lock is held for the whole list, so a polling thread finds either none of these events or
// the complete batch.
void ScriptedOpenVRRuntime::queueEvents(std::initializer_list<std::uint32_t> eventTypes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint32_t type : eventTypes) {
        OpenVREventRecord record;
        record.eventType = type;
        pendingEvents_.push_back(record);
    }
}

void ScriptedOpenVRRuntime::queueRecord(const OpenVREventRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingEvents_.push_back(record);
}

// Does not lock, because the record is local until queueRecord takes the mutex to append it.
void ScriptedOpenVRRuntime::queueButtonEvent(std::uint32_t eventType, std::uint32_t deviceIndex,
                                             std::uint32_t button, float ageSeconds) {
    OpenVREventRecord record;
    record.eventType = eventType;
    record.trackedDeviceIndex = deviceIndex;
    record.eventAgeSeconds = ageSeconds;
    record.controllerButton = button;
    queueRecord(record);
}

ScriptedRuntimeCalls ScriptedOpenVRRuntime::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Empty until init is first called; after that it holds the latest call, whether that call
// succeeded or failed.
std::optional<ScriptedInitCall> ScriptedOpenVRRuntime::lastInit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastInit_;
}

std::size_t ScriptedOpenVRRuntime::pendingEventCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingEvents_.size();
}

bool ScriptedOpenVRRuntime::isConnected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

bool ScriptedOpenVRRuntime::isRuntimeInstalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_.isRuntimeInstalled;
    return installed_;
}

bool ScriptedOpenVRRuntime::isHmdPresent() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_.isHmdPresent;
    return hmdPresent_;
}

// The lock covers only the making of the view. The view refers to the stored string, so it must
// not be used after setSystemInterfaceVersion replaces that string.
std::string_view ScriptedOpenVRRuntime::systemInterfaceVersion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return systemInterfaceVersion_;
}

IOpenVRSystem* ScriptedOpenVRRuntime::init(std::int32_t* error, std::int32_t applicationType,
                                           std::string_view interfaceVersion) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_.init;
    // Keeps the value the caller had in *error before it is overwritten below; -1 stands for a
    // null pointer.
    lastInit_ = ScriptedInitCall{error != nullptr ? *error : -1, applicationType,
                                 std::string(interfaceVersion)};
    // A missing runtime takes precedence over the scripted error. With setInitError(7, "x") an
    // installed runtime reports 7, and one that is not installed reports kNotInstalledError.
    const std::int32_t result = installed_ ? initError_ : AbsentOpenVRRuntime::kNotInstalledError;
    if (error != nullptr) {
        *error = result;
    }
    // A failed init leaves connected_ as it was, so it does not end an earlier successful
    // connection.
    if (result != kOpenVRInitErrorNone) {
        return nullptr;
    }
    connected_ = true;
    return &system_;
}

std::string ScriptedOpenVRRuntime::initErrorAsEnglishDescription(std::int32_t error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_.initErrorAsEnglishDescription;
    // The scripted text belongs to the scripted code alone. After setInitError(7, "x"), asking for
    // 7 gives "x" and asking for 8 gives "Scripted init error (8)".
    if (error == initError_ && !initErrorDescription_.empty()) {
        return initErrorDescription_;
    }
    return "Scripted init error (" + std::to_string(error) + ")";
}

// Only the connection ends: queued events stay for a later init, and the System object lives on,
// so a late call through an old pointer is counted rather than touching freed memory.
void ScriptedOpenVRRuntime::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_.shutdown;
    connected_ = false;
}

bool ScriptedOpenVRRuntime::System::pollNextEvent(OpenVREventRecord* event,
                                                  std::uint32_t eventSize) {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    // The call and its size are recorded before any check, so refused polls are counted too. A
    // refused poll leaves both the queue and *event unchanged.
    ++owner_.calls_.pollNextEvent;
    owner_.calls_.lastPollEventSize = eventSize;
    if (!owner_.connected_) {
        ++owner_.calls_.systemCallsWhileDisconnected;
        return false;
    }
    // Like the runtime, refuses a record of the wrong size.
    if (owner_.pendingEvents_.empty() || event == nullptr || eventSize != kOpenVREventRecordSize) {
        return false;
    }
    *event = owner_.pendingEvents_.front();
    owner_.pendingEvents_.pop_front();
    return true;
}

void ScriptedOpenVRRuntime::System::acknowledgeQuitExiting() {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    // Counted even when disconnected, in which case the call raises both counters.
    ++owner_.calls_.acknowledgeQuitExiting;
    if (!owner_.connected_) {
        ++owner_.calls_.systemCallsWhileDisconnected;
    }
}

}  // namespace vantrel::steamvr
