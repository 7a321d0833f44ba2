// The substitute driver's state and its answer to each route of the control server, apart from
// HTTP: triggers, health flags, devices, a level reading, the settings and a training run.
// Thread-safe: every operation that reads or changes the driver's state takes the model's lock;
// status() and devices() read only what the model was made with, which never changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::sim {

constexpr std::uint64_t kTrainingTarget = 100;
constexpr std::uint64_t kPreviewMinSamples = 10;  // samples needed before a preview exists

// A status code and the JSON body to send with it.
struct ModelReply {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
};

// What the driver reports as given from its start rather than working out itself. An empty
// optional keeps the substitute's own value.
struct ReportedState {
    bool steamvrRunning = true;
    bool driverLoaded = true;
    std::optional<std::string> detectionState;    // sent as given, except during training
    std::optional<std::string> audioDeviceId;     // else the first simulated device
    std::optional<std::string> audioDeviceState;  // else "ok", or "disabled" without audio
    std::optional<nlohmann::json> devices;        // the "devices" array; else three simulated
    std::optional<nlohmann::json> settings;       // a checked document; else the defaults
};

// The substitute's starting state: the one record that the command line, a --state document
// (initial_state.h) and the model share. SimOptions extends it with the server's own options.
struct StartState {
    double samplesPerSecond = 20.0;  // pace of a training run (target 100); 0 stops it
    bool audioEnabled = true;        // false: training cannot start (503)
    bool detectionActive = true;
    std::optional<std::string> lastError;  // an error the driver reports from the start
    std::string driverVersion = "0.1.0-sim";
    ReportedState initial;
};

class DriverModel {
public:
    explicit DriverModel(StartState start);

    // Routes. Bodies are the raw request bodies; those that need a JSON object check it.
    ModelReply health() const;
    ModelReply status() const;
    ModelReply state() const;
    ModelReply devices() const;
    ModelReply level() const;
    ModelReply settings() const;
    ModelReply putSettings(const std::string& body);
    ModelReply clearError();
    ModelReply trigger();
    ModelReply trainingStart();
    ModelReply trainingProgress() const;
    ModelReply trainingFinalize(const std::string& body);
    ModelReply trainingCancel();
    ModelReply trainingRecompute(const std::string& body);

    // Direct access for tests and the program.
    std::uint64_t triggerCount() const;
    std::optional<std::chrono::system_clock::time_point> lastTriggerAt() const;
    std::optional<std::string> lastError() const;
    void setLastError(std::optional<std::string> text);
    void setAudioEnabled(bool enabled);
    void setDetectionActive(bool active);
    nlohmann::json settingsDocument() const;
    std::string trainingState() const;  // "idle", "collecting" or "ready"
    std::uint64_t samplesCollected() const;
    // Adds samples to a run that is collecting, on top of those the rate brings.
    void collectSamples(std::uint64_t count);
    // The energy threshold adopted by the last confirmed training run, if any.
    std::optional<float> adoptedEnergyThreshold() const;

private:
    struct Run {
        std::chrono::steady_clock::time_point startedAt;
        std::uint64_t extraSamples = 0;
        float sensitivity = 0.7f;
    };
    struct Preview {
        float sensitivity;
        float energyThreshold;
        float mean;
        float stddev;
        std::uint64_t size;
    };

    using Lock = std::lock_guard<std::mutex>;
    std::uint64_t samplesLocked(std::chrono::steady_clock::time_point now) const;
    std::string trainingStateLocked(std::chrono::steady_clock::time_point now) const;
    Preview previewLocked(std::uint64_t samples) const;
    nlohmann::json previewJson(const Preview& preview) const;
    std::optional<ModelReply> noRunOrTooFewLocked(std::uint64_t samples) const;

    const StartState start_;
    const std::chrono::steady_clock::time_point bornAt_;
    mutable std::mutex mutex_;
    bool audioEnabled_;
    bool detectionActive_;
    std::optional<std::string> lastError_;
    std::uint64_t triggers_ = 0;
    std::optional<std::chrono::system_clock::time_point> lastTriggerAt_;
    std::chrono::steady_clock::time_point lastTriggerSteady_{};
    nlohmann::json settings_;
    std::optional<Run> run_;
    std::optional<float> adoptedThreshold_;
};

}  // namespace vantrel::sim
