// Runtime-neutral VR input: connect, poll events, receive them through one callback.
#pragma once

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
};

struct VREvent {
    VREventType type = static_cast<VREventType>(0);
    std::int64_t timestampMs = 0;  // steady clock since its epoch, whole milliseconds
};

using VREventCallback = std::function<void(const VREvent&)>;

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
