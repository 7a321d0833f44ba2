#include "steamvr/input/level_meter_polling.h"

#include <utility>

namespace vantrel::steamvr {

LevelMeterPollingImpl::LevelMeterPollingImpl(std::function<bool()> isActive,
                                             std::function<void(float)> onLevel)
    : isActive_(std::move(isActive)), onLevel_(std::move(onLevel)) {
    // Started last, so the worker sees fully built members.
    worker_ = std::thread([this] { pollLoop(); });
}

LevelMeterPollingImpl::~LevelMeterPollingImpl() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    wakeup_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void LevelMeterPollingImpl::pollLoop() {
    for (;;) {
        bool active = false;
        if (isActive_) {
            try {
                active = isActive_();
            } catch (...) {
                active = false;
            }
        }
        if (onLevel_) {
            try {
                // No level source of its own: the meter is fed 0.0.
                onLevel_(0.0F);
            } catch (...) {
            }
        }

        const auto deadline =
            std::chrono::steady_clock::now() + (active ? kActiveInterval : kIdleInterval);
        std::unique_lock<std::mutex> lock(mutex_);
        // A fixed deadline: spurious wake-ups go back to waiting for the rest of the interval.
        wakeup_.wait_until(lock, deadline, [this] { return stopRequested_; });
        if (stopRequested_) {
            return;
        }
    }
}

std::unique_ptr<ILevelMeterPolling> createLevelMeterPolling(std::function<bool()> isActive,
                                                            std::function<void(float)> onLevel) {
    return std::make_unique<LevelMeterPollingImpl>(std::move(isActive), std::move(onLevel));
}

}  // namespace vantrel::steamvr
