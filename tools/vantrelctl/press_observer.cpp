/*
 * Pairs a sent trigger with the button press SteamVR reports for it. Presses reach the watch
 * through the input's event callback and expiries through the polling loop in await; both go
 * through take into the one outcome slot, so a single trigger is awaited at a time.
 */
#include "tools/vantrelctl/press_observer.h"

#include <utility>

#include "steamvr/input/openvr_input.h"

namespace vantrel::ctl {

using steamvr::PressOutcome;
using steamvr::PressOutcomeKind;

PressObserver::PressObserver(const VRAccess& access, std::chrono::milliseconds window)
    : now_(access.now), watch_(window) {
    std::shared_ptr<steamvr::IOpenVRRuntime> runtime =
        access.makeRuntime ? access.makeRuntime() : steamvr::createDefaultOpenVRRuntime();
    builtIn_ = runtime && runtime->isBuiltIn();
    input_ = steamvr::createOpenVRInput(std::move(runtime), now_);
    input_->setEventCallback([this](const steamvr::VREvent& event) {
        if (event.type == steamvr::VREventType::ButtonPressed) {
            take(watch_.onPress(event));
        }
    });
}

PressObserver::~PressObserver() {
    // The callback uses watch_ and outcome_, which are declared after input_ and so destroyed
    // before it; it must be detached while they still exist.
    input_->shutdown();
    input_->setEventCallback(nullptr);
}

bool PressObserver::connect(std::string& reason) {
    if (input_->initialize()) {
        return true;
    }
    reason = input_->getLastError();
    return false;
}

std::int64_t PressObserver::nowMs() const {
    return steamvr::wholeMilliseconds(steamvr::steadySinceEpoch(now_));
}

std::optional<PressOutcome> PressObserver::await(
    std::int64_t sentMs, const std::function<bool(std::chrono::milliseconds)>& pause) {
    outcome_.reset();
    watch_.triggerSent(sentMs);
    for (;;) {
        input_->pollEvents();
        // Checked after the events are read, so a press already queued is considered before the
        // window is declared over.
        take(watch_.expire(nowMs()));
        if (outcome_) {
            return outcome_;
        }
        // With an empty pause the loop polls without waiting.
        if (pause && !pause(kPressPollPeriod)) {
            watch_.clear();
            return std::nullopt;
        }
    }
}

void PressObserver::take(const std::vector<PressOutcome>& outcomes) {
    for (const PressOutcome& outcome : outcomes) {
        if (!outcome_ && outcome.kind != PressOutcomeKind::Unrelated) {
            outcome_ = outcome;
        }
    }
}

}  // namespace vantrel::ctl
