// A substitute OpenVR runtime that tests script: what is installed, how a connection attempt
// ends, which events are pending, and a count of every call made to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "steamvr/input/openvr_runtime.h"

namespace vantrel::steamvr {

// Counts of the calls made to a ScriptedOpenVRRuntime and to the system interface it hands out.
struct ScriptedRuntimeCalls {
    int isRuntimeInstalled = 0;
    int isHmdPresent = 0;
    int init = 0;  // connection attempts, successful or not
    int initErrorAsEnglishDescription = 0;
    int shutdown = 0;
    int pollNextEvent = 0;
    int acknowledgeQuitExiting = 0;
    // pollNextEvent / acknowledgeQuitExiting made while no connection was open (a misuse).
    int systemCallsWhileDisconnected = 0;
    std::uint32_t lastPollEventSize = 0;  // size passed with the latest pollNextEvent
};

// The arguments of the latest connection attempt.
struct ScriptedInitCall {
    std::int32_t errorOnEntry = 0;  // the error variable's value when init was called
    std::int32_t applicationType = 0;
    std::string interfaceVersion;
};

// Starts as a working runtime: installed, headset present, connection attempts succeed, no
// events pending. All operations are safe to call from several threads.
class ScriptedOpenVRRuntime : public IOpenVRRuntime {
public:
    ScriptedOpenVRRuntime() = default;
    ScriptedOpenVRRuntime(const ScriptedOpenVRRuntime&) = delete;
    ScriptedOpenVRRuntime& operator=(const ScriptedOpenVRRuntime&) = delete;

    // --- script ---
    void setRuntimeInstalled(bool installed);
    void setHmdPresent(bool present);
    // The system interface version it says it connects with (kOpenVRSystemInterfaceVersion);
    // set before the runtime is used, since the answer is a view of it.
    void setSystemInterfaceVersion(std::string version);
    // Makes later connection attempts fail with `code` (0: succeed again); `description` is the
    // English text the runtime gives for it.
    void setInitError(std::int32_t code, std::string description);
    // Appends events of these types to the pending queue, oldest first.
    void queueEvent(std::uint32_t eventType);
    void queueEvents(std::initializer_list<std::uint32_t> eventTypes);
    // Appends a whole record, as the runtime would copy it out.
    void queueRecord(const OpenVREventRecord& record);
    // Appends a button press (OpenVR type 200) or release (201) of `button` on the tracked
    // device `deviceIndex`, which will be `ageSeconds` old when it is polled.
    void queueButtonEvent(std::uint32_t eventType, std::uint32_t deviceIndex, std::uint32_t button,
                          float ageSeconds);

    // --- observation ---
    ScriptedRuntimeCalls calls() const;
    std::optional<ScriptedInitCall> lastInit() const;
    std::size_t pendingEventCount() const;
    bool isConnected() const;  // a successful init not yet followed by shutdown

    // --- IOpenVRRuntime ---
    bool isBuiltIn() const override { return true; }  // it stands for the real API
    bool isRuntimeInstalled() override;
    bool isHmdPresent() override;
    std::string_view systemInterfaceVersion() const override;
    IOpenVRSystem* init(std::int32_t* error, std::int32_t applicationType,
                        std::string_view interfaceVersion) override;
    std::string initErrorAsEnglishDescription(std::int32_t error) override;
    void shutdown() override;

private:
    class System : public IOpenVRSystem {
    public:
        explicit System(ScriptedOpenVRRuntime& owner) : owner_(owner) {}
        bool pollNextEvent(OpenVREventRecord* event, std::uint32_t eventSize) override;
        void acknowledgeQuitExiting() override;

    private:
        ScriptedOpenVRRuntime& owner_;
    };

    mutable std::mutex mutex_;
    bool installed_ = true;
    bool hmdPresent_ = true;
    std::string systemInterfaceVersion_{kOpenVRSystemInterfaceVersion};
    std::int32_t initError_ = kOpenVRInitErrorNone;
    std::string initErrorDescription_;
    std::deque<OpenVREventRecord> pendingEvents_;
    bool connected_ = false;
    ScriptedRuntimeCalls calls_;
    std::optional<ScriptedInitCall> lastInit_;
    System system_{*this};
};

}  // namespace vantrel::steamvr
