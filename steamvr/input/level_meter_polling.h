// A worker thread that feeds a level meter: asks whether the meter is active, hands it a level,
// then sleeps 200 ms while active and 2000 ms otherwise, until the object is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel::steamvr {

// Owning one means the worker runs; destroying it stops the worker promptly.
class ILevelMeterPolling {
public:
    virtual ~ILevelMeterPolling() = default;
};

class LevelMeterPollingImpl : public ILevelMeterPolling {
public:
    static constexpr std::chrono::milliseconds kActiveInterval{200};
    static constexpr std::chrono::milliseconds kIdleInterval{2000};

    // Either callable may be empty. Both run on the worker only; exceptions from them are
    // contained (a throwing activity test counts as inactive).
    LevelMeterPollingImpl(std::function<bool()> isActive, std::function<void(float)> onLevel);
    // Wakes the worker and waits for it to finish the cycle it is in. Never call it from
    // inside either callable.
    ~LevelMeterPollingImpl() override;
    LevelMeterPollingImpl(const LevelMeterPollingImpl&) = delete;
    LevelMeterPollingImpl& operator=(const LevelMeterPollingImpl&) = delete;

private:
    void pollLoop();

    std::function<bool()> isActive_;
    std::function<void(float)> onLevel_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wakeup_;
    bool stopRequested_ = false;
};

// The worker is already running when this returns.
std::unique_ptr<ILevelMeterPolling> createLevelMeterPolling(std::function<bool()> isActive,
                                                            std::function<void(float)> onLevel);

}  // namespace vantrel::steamvr
