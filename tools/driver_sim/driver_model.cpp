/*
 * Simulates a driver in memory and answers each route with a status code and a JSON body. Routes
 * that take a body check its form before taking the lock, then work on the shared state under one
 * mutex. A training run stores only its start time, extra samples and sensitivity; the sample
 * count, state and preview are worked out from the clock on each call, so no background thread is
 * needed. A run begins in trainingStart and ends in trainingFinalize or trainingCancel. Methods
 * ending in Locked expect the caller to hold the mutex, which is not recursive.
 */
#include "tools/driver_sim/driver_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/time_text.h"
#include "tools/driver_sim/settings_validation.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

constexpr double kPi = 3.14159265358979323846;
// Used both by state() and by the default list in devices(), so the device reported as current is
// also one that the list offers.
constexpr const char* kDefaultDeviceId = "sim-mic-beyond";

json nullable(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Widening is exact: 0.7f goes out as about 0.69999998808 and becomes the same float again when
// read back.
double asJsonFloat(float value) {
    return static_cast<double>(value);
}

ModelReply reply(int status, json body) {
    return ModelReply{status, std::move(body)};
}

ModelReply rejected(const FieldError& error) {
    return reply(400, {{"field", error.field}, {"reason", error.reason}});
}

// Answers a well-formed request that does not fit the present state of training; a faulty body
// gets the 400 of rejected() instead.
ModelReply conflict(const std::string& error, const std::string& reason) {
    return reply(409, {{"error", error}, {"reason", reason}});
}

// The body of a route that takes a JSON object; nothing, with the 400 reply, otherwise.
std::optional<json> objectBody(const std::string& body, ModelReply& refusal) {
    // With exceptions off, malformed text comes back as a discarded value instead of throwing, so
    // it can be answered with a 400.
    json document = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        refusal = rejected(
            {"body", body.empty() ? "is empty; a JSON object is required" : "is not valid JSON"});
        return std::nullopt;
    }
    // Text such as [] or 3 is valid JSON but has no keys; the callers' lookups by key rely on
    // getting an object.
    if (!document.is_object()) {
        refusal = rejected({"body", "must be a JSON object"});
        return std::nullopt;
    }
    return document;
}

// A repeatable pseudo-random value in [0, 1) for sample `i`.
double sampleNoise(std::uint64_t i) {
    // The fraction of a scaled sine depends on `i` alone, so the same number of samples always
    // gives the same preview. Subtracting the floor keeps negative values in range too: -0.25
    // becomes 0.75.
    const double x = std::sin(static_cast<double>(i) * 12.9898 + 78.233) * 43758.5453;
    return x - std::floor(x);
}

}  // namespace

// Members are initialised in the order the class declares them. start_ comes first, so the others
// read from it and not from the parameter, which has been moved from by then.
DriverModel::DriverModel(StartState start)
    : start_(std::move(start)),
      bornAt_(SteadyClock::now()),
      audioEnabled_(start_.audioEnabled),
      detectionActive_(start_.detectionActive),
      lastError_(start_.lastError),
      settings_(start_.initial.settings.value_or(defaultSettings())) {}

ModelReply DriverModel::health() const {
    Lock lock(mutex_);
    // A training run suspends detection in this report only: detectionActive_ keeps its value and
    // shows again once the run ends.
    return reply(200, {{"status", "ok"},
                       {"driver_detection_active", detectionActive_ && audioEnabled_ && !run_},
                       {"driver_training_active", run_.has_value()},
                       {"driver_audio_enabled", audioEnabled_},
                       {"driver_version", start_.driverVersion}});
}

ModelReply DriverModel::status() const {
    return reply(200, {{"status", "ok"}});
}

ModelReply DriverModel::state() const {
    Lock lock(mutex_);
    const ReportedState& initial = start_.initial;
    // The first match wins. A run hides even a given starting state, and a given state hides the
    // flags: with "idle" given, switching audio off still reports "idle".
    const std::string detection = run_                     ? "training"
                                  : initial.detectionState ? *initial.detectionState
                                  : !audioEnabled_         ? "no_audio"
                                  : detectionActive_       ? "listening"
                                                           : "idle";
    json body = {{"driver_loaded", initial.driverLoaded},
                 {"steamvr_running", initial.steamvrRunning},
                 {"detection_state", detection},
                 {"last_error", nullable(lastError_)},
                 {"audio_device_id", initial.audioDeviceId.value_or(kDefaultDeviceId)},
                 {"audio_device_state",
                  initial.audioDeviceState.value_or(audioEnabled_ ? "ok" : "disabled")},
                 {"trigger_count", triggers_}};
    // The driver's contract gives "last_trigger_at" as a UTC text only: before the first
    // trigger the key is left out rather than sent as null.
    if (lastTriggerAt_) {
        body["last_trigger_at"] = common::formatUtcTimestamp(*lastTriggerAt_);
    }
    return reply(200, std::move(body));
}

ModelReply DriverModel::devices() const {
    if (start_.initial.devices) {
        return reply(200, {{"devices", *start_.initial.devices}});
    }
    return reply(
        200, {{"devices",
               json::array({
                   {{"id", kDefaultDeviceId},
                    {"name", "Beyond Microphone (simulated)"},
                    {"isDefault", true}},
                   {{"id", "sim-mic-headset"},
                    {"name", "Headset Microphone (simulated)"},
                    {"isDefault", false}},
                   {{"id", "sim-line-in"}, {"name", "Line In (simulated)"}, {"isDefault", false}},
               })}});
}

// A quiet room that breathes slowly, with a short loud burst after each trigger.
ModelReply DriverModel::level() const {
    Lock lock(mutex_);
    double rms = 0.0;
    if (audioEnabled_) {
        const auto now = SteadyClock::now();
        const double t = std::chrono::duration<double>(now - bornAt_).count();
        // Two sine waves, at 0.3 and 2.3 cycles per second, keep the resting level between 0.01
        // and 0.09.
        rms = 0.05 + 0.03 * std::sin(2 * kPi * 0.3 * t) + 0.01 * std::sin(2 * kPi * 2.3 * t);
        const double sinceTrigger = std::chrono::duration<double>(now - lastTriggerSteady_).count();
        // The count is checked because lastTriggerSteady_ holds the clock's epoch before the first
        // trigger and says nothing then. The burst fades in a straight line over 0.4 s: after 0.2
        // s it still adds 0.3.
        if (triggers_ > 0 && sinceTrigger < 0.4) {
            rms += 0.6 * (1.0 - sinceTrigger / 0.4);
        }
        rms = std::clamp(rms, 0.0, 1.0);
    }
    // Silence would give minus infinity, which JSON cannot carry, so the value stops at -60, the
    // level of an rms of 0.001. An rms of 0.1 gives -20.
    const double dbfs = rms > 0.001 ? std::max(-60.0, 20.0 * std::log10(rms)) : -60.0;
    return reply(200, {{"rms_normalized", rms}, {"dbfs", dbfs}});
}

ModelReply DriverModel::settings() const {
    Lock lock(mutex_);
    return reply(200, settings_);
}

ModelReply DriverModel::putSettings(const std::string& body) {
    ModelReply refusal;
    const auto document = objectBody(body, refusal);
    if (!document) {
        return refusal;
    }
    SettingsCheck check = checkSettings(*document);
    if (check.error) {
        return rejected(*check.error);
    }
    Lock lock(mutex_);
    // The whole document is replaced, and only once the check has passed, so a refused body leaves
    // the former settings in force. The reply shows what was stored, not the raw body.
    settings_ = std::move(check.settings);
    return reply(200, settings_);
}

ModelReply DriverModel::clearError() {
    Lock lock(mutex_);
    // Read before the reset, so the reply tells whether there was an error to clear; clearing
    // twice gives 200 with false the second time.
    const bool had = lastError_.has_value();
    lastError_.reset();
    return reply(200, {{"cleared", had}});
}

ModelReply DriverModel::trigger() {
    Lock lock(mutex_);
    ++triggers_;
    // Two clocks are kept: wall time, rounded down to whole seconds, for reporting, and steady
    // time for level(), whose burst must not jump when the system clock is set.
    lastTriggerAt_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    lastTriggerSteady_ = SteadyClock::now();
    return reply(200, {{"triggered", true},
                       {"trigger_count", triggers_},
                       {"last_trigger_at", common::formatUtcTimestamp(*lastTriggerAt_)}});
}

ModelReply DriverModel::trainingStart() {
    Lock lock(mutex_);
    // Checked before the active run, so with audio off a second start gets 503 and not 409. This
    // refusal also sets last_error; the conflict below does not.
    if (!audioEnabled_) {
        lastError_ = "training could not start: audio input is disabled";
        return reply(503, {{"error", "audio_disabled"},
                           {"reason", "audio input is disabled; training needs it"}});
    }
    const auto now = SteadyClock::now();
    if (run_) {
        return conflict("training_active", "a training run is already " + trainingStateLocked(now));
    }
    // The run gets its own copy of the sensitivity, so later changes to the settings and to the
    // run do not affect each other before finalizing. `at` throws on a missing key, so settings_
    // must hold a complete document.
    const float sensitivity = settings_.at("detection").at("sensitivity").get<float>();
    run_ = Run{now, 0, sensitivity};
    return reply(200, {{"state", "collecting"}, {"target", kTrainingTarget}});
}

ModelReply DriverModel::trainingProgress() const {
    Lock lock(mutex_);
    // One reading of the clock serves both the count and the state, so a reply cannot show 99
    // samples together with "ready".
    const auto now = SteadyClock::now();
    const std::uint64_t samples = samplesLocked(now);
    json body = {{"samples_collected", samples},
                 {"target", kTrainingTarget},
                 {"state", trainingStateLocked(now)},
                 {"last_error", nullable(lastError_)}};
    // At the default 20 samples per second the preview appears after half a second; before that
    // the key is left out.
    if (run_ && samples >= kPreviewMinSamples) {
        body["thresholds_preview"] = previewJson(previewLocked(samples));
    }
    return reply(200, std::move(body));
}

ModelReply DriverModel::trainingRecompute(const std::string& body) {
    ModelReply refusal;
    const auto document = objectBody(body, refusal);
    if (!document) {
        return refusal;
    }
    std::optional<FieldError> error;
    const auto it = document->find("sensitivity");
    const auto sensitivity =
        it == document->end() ? std::nullopt : readUnitNumber(*it, "sensitivity", error);
    // A missing key leaves `error` empty, and the reply then falls back to "is required".
    if (!sensitivity) {
        return rejected(error.value_or(FieldError{"sensitivity", "is required"}));
    }
    Lock lock(mutex_);
    const std::uint64_t samples = samplesLocked(SteadyClock::now());
    if (auto refused = noRunOrTooFewLocked(samples)) {
        return *refused;
    }
    // Changes the run alone; the settings follow only when the run is finalized. It comes after
    // the check above because run_ may be empty until then.
    run_->sensitivity = *sensitivity;
    return reply(200, {{"thresholds_preview", previewJson(previewLocked(samples))}});
}

ModelReply DriverModel::trainingFinalize(const std::string& body) {
    ModelReply refusal;
    const auto document = objectBody(body, refusal);
    if (!document) {
        return refusal;
    }
    const auto confirm = document->find("confirm");
    // Only a JSON boolean counts: 1 or "true" is refused.
    if (confirm == document->end() || !confirm->is_boolean()) {
        return rejected(
            {"confirm", confirm == document->end() ? "is required" : "must be true or false"});
    }
    std::optional<FieldError> error;
    std::optional<float> values[2];
    const char* keys[2] = {"sensitivity", "threshold"};
    // Both values are optional. An absent one stays empty and is filled in from the run further
    // down, while a present but unusable one refuses the request, even when confirm is false.
    for (int i = 0; i < 2; ++i) {
        const auto it = document->find(keys[i]);
        if (it != document->end()) {
            values[i] = readUnitNumber(*it, keys[i], error);
            if (!values[i]) {
                return rejected(*error);
            }
        }
    }

    Lock lock(mutex_);
    const auto now = SteadyClock::now();
    if (!run_) {
        return conflict("no_training_run", "no training run to finalize");
    }
    const std::uint64_t samples = samplesLocked(now);
    // A run that is still collecting is kept and goes on. This applies to confirm = false as well,
    // so giving up early takes trainingCancel.
    if (samples < kTrainingTarget) {
        return conflict("training_not_ready", "still collecting: " + std::to_string(samples) +
                                                  " of " + std::to_string(kTrainingTarget) +
                                                  " samples");
    }
    if (!confirm->get<bool>()) {
        run_.reset();
        return reply(200, {{"applied", false}});
    }
    // The sensitivity must be set first: previewLocked reads it from the run, so a threshold that
    // was not given is derived from the sensitivity being adopted.
    run_->sensitivity = values[0].value_or(run_->sensitivity);
    const float threshold = values[1].value_or(previewLocked(samples).energyThreshold);
    settings_["detection"]["sensitivity"] = asJsonFloat(run_->sensitivity);
    adoptedThreshold_ = threshold;
    json applied = {{"applied", true},
                    {"sensitivity", asJsonFloat(run_->sensitivity)},
                    {"energy_threshold", asJsonFloat(threshold)}};
    // The run is dropped only after the reply is built, since the reply reads its sensitivity.
    run_.reset();
    return reply(200, std::move(applied));
}

ModelReply DriverModel::trainingCancel() {
    Lock lock(mutex_);
    const bool had = run_.has_value();
    run_.reset();
    return reply(200, {{"cancelled", had}});
}

std::uint64_t DriverModel::triggerCount() const {
    Lock lock(mutex_);
    return triggers_;
}

std::optional<std::chrono::system_clock::time_point> DriverModel::lastTriggerAt() const {
    Lock lock(mutex_);
    return lastTriggerAt_;
}

std::optional<std::string> DriverModel::lastError() const {
    Lock lock(mutex_);
    return lastError_;
}

void DriverModel::setLastError(std::optional<std::string> text) {
    Lock lock(mutex_);
    lastError_ = std::move(text);
}

// Switching audio off does not end a run in progress; it only prevents a new one from starting.
void DriverModel::setAudioEnabled(bool enabled) {
    Lock lock(mutex_);
    audioEnabled_ = enabled;
}

void DriverModel::setDetectionActive(bool active) {
    Lock lock(mutex_);
    detectionActive_ = active;
}

nlohmann::json DriverModel::settingsDocument() const {
    Lock lock(mutex_);
    return settings_;
}

std::string DriverModel::trainingState() const {
    Lock lock(mutex_);
    return trainingStateLocked(SteadyClock::now());
}

std::uint64_t DriverModel::samplesCollected() const {
    Lock lock(mutex_);
    return samplesLocked(SteadyClock::now());
}

void DriverModel::collectSamples(std::uint64_t count) {
    Lock lock(mutex_);
    if (run_) {
        // Capping `count` before adding keeps the sum from wrapping around, however large the
        // argument; 95 extra samples plus 10 give 100. Without a run the call does nothing.
        run_->extraSamples =
            std::min(kTrainingTarget, run_->extraSamples + std::min(count, kTrainingTarget));
    }
}

std::optional<float> DriverModel::adoptedEnergyThreshold() const {
    Lock lock(mutex_);
    return adoptedThreshold_;
}

std::uint64_t DriverModel::samplesLocked(SteadyClock::time_point now) const {
    if (!run_) {
        return 0;
    }
    const double elapsed = std::chrono::duration<double>(now - run_->startedAt).count();
    // A negative rate counts as zero samples. At 20 per second, 2.5 s give 50, and 30 extra
    // samples make that 80.
    const double byRate = std::floor(std::max(0.0, elapsed * start_.samplesPerSecond));
    // Large values leave here, before the cast below, because converting a double that does not
    // fit the integer type is undefined.
    if (!(byRate < static_cast<double>(kTrainingTarget))) {
        return kTrainingTarget;
    }
    return std::min(kTrainingTarget, static_cast<std::uint64_t>(byRate) + run_->extraSamples);
}

std::string DriverModel::trainingStateLocked(SteadyClock::time_point now) const {
    if (!run_) {
        return "idle";
    }
    // Readiness is not stored: a run turns "ready" by itself once time or collectSamples brings it
    // to the target.
    return samplesLocked(now) >= kTrainingTarget ? "ready" : "collecting";
}

// Thresholds derived from the energies of the samples so far: the higher the sensitivity,
// the lower the energy a sound needs to count as a detection.
DriverModel::Preview DriverModel::previewLocked(std::uint64_t samples) const {
    // Needs an active run, whose sensitivity it reads. The energies are generated afresh on each
    // call, which stays cheap because samplesLocked never gives more than 100.
    double sum = 0.0;
    double squares = 0.0;
    for (std::uint64_t i = 0; i < samples; ++i) {
        const double energy = 0.18 + 0.12 * sampleNoise(i);
        sum += energy;
        squares += energy * energy;
    }
    // The lower bound of 1 avoids dividing by zero when there are no samples.
    const double n = static_cast<double>(std::max<std::uint64_t>(samples, 1));
    const double mean = sum / n;
    // Rounding can push a variance near zero slightly below it, and the square root would then not
    // be a number.
    const double stddev = std::sqrt(std::max(0.0, squares / n - mean * mean));
    // Sensitivity 0.5 puts the threshold at the mean, 1.0 two standard deviations below it and 0.0
    // two above, before clamping.
    const double threshold =
        std::clamp(mean + (0.5 - static_cast<double>(run_->sensitivity)) * 4.0 * stddev, 0.01, 1.0);
    const auto fftSize = settings_.at("detection").at("fftSize").get<std::int64_t>();
    return Preview{run_->sensitivity, static_cast<float>(threshold), static_cast<float>(mean / 2),
                   static_cast<float>(stddev / 2 + 0.01),
                   static_cast<std::uint64_t>(std::max<std::int64_t>(fftSize / 2, 1))};
}

nlohmann::json DriverModel::previewJson(const Preview& preview) const {
    return {{"sensitivity", asJsonFloat(preview.sensitivity)},
            {"energy_threshold", asJsonFloat(preview.energyThreshold)},
            {"spectral_profile_summary",
             {{"mean", asJsonFloat(preview.mean)},
              {"stddev", asJsonFloat(preview.stddev)},
              {"size", preview.size}}}};
}

std::optional<ModelReply> DriverModel::noRunOrTooFewLocked(std::uint64_t samples) const {
    // Tested first because samplesLocked gives 0 without a run, which would otherwise be reported
    // as too few samples.
    if (!run_) {
        return conflict("no_training_run", "no training run is active");
    }
    if (samples < kPreviewMinSamples) {
        return conflict("not_enough_samples", "needs " + std::to_string(kPreviewMinSamples) +
                                                  " samples, has " + std::to_string(samples));
    }
    return std::nullopt;
}

}  // namespace vantrel::sim
