// Runtime-neutral VR input: connect, poll events, receive them through one callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vantrel::steamvr {

enum class VREventType : std::int32_t {
    Connected = 5,
    Disconnected = 6,
    Quit = 7,
    ButtonPressed = 8,   // the runtime saw a button of a tracked device go down
    ButtonReleased = 9,  // ... and come up again
};

struct VREvent {
    VREventType type = static_cast<VREventType>(0);
    std::int64_t timestampMs = 0;  // steady clock since its epoch, whole milliseconds
    // Button events only: the tracked device (0 is the headset), the runtime's button id, and
    // when the runtime saw the press or release: the poll's moment minus the event's age, on
    // the same clock and in the same unit as timestampMs.
    std::uint32_t deviceIndex = 0;
    std::uint32_t buttonId = 0;
    std::int64_t occurredMs = 0;
};

using VREventCallback = std::function<void(const VREvent&)>;

// Reads the steady clock. The inputs and the button-test logic take one, so that tests can set
// the time themselves; an empty one means std::chrono::steady_clock.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// The time of `now` (or of the steady clock itself when `now` is empty) since the clock's epoch.
std::chrono::nanoseconds steadySinceEpoch(const SteadyNow& now);

// Nanoseconds to whole milliseconds, truncated toward zero, as VREvent carries them.
constexpr std::int64_t wholeMilliseconds(std::chrono::nanoseconds time) {
    return time.count() / 1000000;
}

class IVRInput {
public:
    virtual ~IVRInput() = default;
    virtual bool initialize() = 0;
    virtual void shutdown() = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isAvailable() const = 0;
    virtual void pollEvents() = 0;
    virtual void setEventCallback(VREventCallback callback) = 0;
    virtual std::string getRuntimeName() const = 0;
    virtual std::string getLastError() const = 0;
};

// An input with no runtime behind it: always connects, never delivers an event.
class StubVRInput : public IVRInput {
public:
    bool initialize() override;
    void shutdown() override;
    bool isInitialized() const override { return initialized_; }
    bool isAvailable() const override { return false; }
    void pollEvents() override {}
    void setEventCallback(VREventCallback callback) override;
    std::string getRuntimeName() const override { return "Stub VR Runtime"; }
    std::string getLastError() const override { return lastError_; }

private:
    bool initialized_ = false;
    std::string lastError_;
    VREventCallback eventCallback_;
    std::mutex callbackMutex_;
};

std::unique_ptr<IVRInput> createStubVRInput();

}  // namespace vantrel::steamvr
