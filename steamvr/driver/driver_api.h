// Client of the Vantrel driver's HTTP/JSON control server on the loopback interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Relative, as the public headers include each other: found here and installed alike.
#include "../../common/config.h"

namespace vantrel::steamvr {

using common::Config;

// The ports the driver's control server listens on, one of them. The tools scan them in order
// unless told otherwise.
constexpr int kDriverPortFirst = 27015;
// Part of the range, since connect() scans up to and including its last port: these defaults cover
// eleven ports.
constexpr int kDriverPortLast = 27025;

// Timeout also covers a port that replied with a status other than 200, not just one that stayed
// silent.
enum class ConnectResult : std::int32_t {
    Ok = 0,
    NotListening = 1,
    Timeout = 2,
};

// HttpError includes requests that got no reply after connecting, so it does not prove that a
// status was received.
enum class TriggerResult : std::int32_t {
    Ok = 0,
    HttpError = 1,
    ConnectionRefused = 2,
};

// HttpError is the catch-all: an unlisted status, a 503, a lost reply, or settings that could not
// be written as JSON.
enum class ActionStatus : std::int32_t {
    Ok = 0,
    ValidationRejected = 1,
    ConnectionRefused = 2,
    HttpError = 3,
    Conflict = 4,
};

struct DriverHealth {
    // Not taken from the reply: it is set once a body is being read, so a default-made record says
    // false.
    bool ok = false;
    bool detectionActive = false;
    bool trainingActive = false;
    bool audioEnabled = false;
    std::string driverVersion;
};

struct DriverState {
    bool driverLoaded = false;
    bool steamvrRunning = false;
    std::string detectionState;
    // Empty when the reply has no such key or its value is not text.
    std::optional<std::chrono::system_clock::time_point> lastTriggerAt;
    std::optional<std::string> lastError;
    std::string audioDeviceId;
    std::string audioDeviceState;
};

struct AudioDevice {
    std::string id;
    std::string name;
    bool isDefault = false;
};

struct AudioLevel {
    float rmsNormalized = 0.0f;
    // A reply that lacks the level is given this same value, so it cannot be told from a measured
    // -60.
    float dbfs = -60.0f;
};

struct SettingsUpdateResult {
    ActionStatus status = ActionStatus::HttpError;
    // Filled from the "field" key of a 400 reply and empty for other outcomes.
    std::optional<std::string> field;
    std::optional<std::string> reason;
};

struct SpectralProfileSummary {
    float mean = 0.0f;
    float stddev = 0.0f;
    std::uint64_t size = 0;
};

struct ThresholdsPreview {
    float sensitivity = 0.0f;
    float energyThreshold = 0.0f;
    SpectralProfileSummary spectralProfileSummary;
};

struct TrainingProgress {
    std::uint64_t samplesCollected = 0;
    std::uint64_t target = 100;
    // Present only when the reply holds a preview object, so zeros inside it are not a sign that
    // it was missing.
    std::optional<ThresholdsPreview> thresholdsPreview;
    std::string state;
    std::optional<std::string> lastError;
};

struct TrainingActionResult {
    ActionStatus status = ActionStatus::HttpError;
    // Comes from "field" in a 400 reply but from "error" in a 409 or 503 reply; check the status
    // before interpreting it.
    std::optional<std::string> error;
    std::optional<std::string> reason;
};

class IDriverApi {
public:
    // Needed because createDriverApi returns a pointer to this base, through which the client is
    // deleted.
    virtual ~IDriverApi() = default;
    virtual ConnectResult connect() = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    virtual bool checkStatus() = 0;
    virtual int getPort() const = 0;
    // Meaningful only right after a call that failed: successful calls do not clear the text, and
    // some failures, such as those of isDetectionActive(), do not set it.
    virtual std::string getLastError() const = 0;
    virtual bool isDetectionActive() = 0;
    virtual std::optional<DriverState> getState() = 0;
    virtual std::optional<Config> getSettings() = 0;
    virtual std::optional<std::vector<AudioDevice>> getDevices() = 0;
    virtual std::optional<AudioLevel> getLevel() = 0;
    virtual SettingsUpdateResult putSettings(const Config& config) = 0;
    virtual bool clearError() = 0;
    virtual TrainingActionResult startTraining() = 0;
    virtual std::optional<TrainingProgress> getTrainingProgress() = 0;
    virtual TrainingActionResult finalizeTraining(bool confirm, std::optional<float> sensitivity,
                                                  std::optional<float> threshold) = 0;
    virtual TrainingActionResult cancelTraining() = 0;
    virtual TrainingActionResult recomputeTraining(float sensitivity) = 0;
    virtual std::optional<DriverHealth> getHealth() = 0;
    virtual TriggerResult debugTrigger() = 0;
};

// Nearly every operation may change the connection state, the last error or the detection cache,
// and none of these members is locked or atomic. Threads that share one client must therefore take
// turns through a lock of their own.
class DriverApi : public IDriverApi {
public:
    DriverApi(const std::string& host, int portStart, int portEnd);
    ~DriverApi() override;

    DriverApi(const DriverApi&) = delete;
    DriverApi& operator=(const DriverApi&) = delete;

    ConnectResult connect() override;
    void disconnect() override;
    bool isConnected() const override { return connected_; }
    bool checkStatus() override;
    int getPort() const override { return port_; }
    std::string getLastError() const override { return lastError_; }
    bool isDetectionActive() override;
    std::optional<DriverState> getState() override;
    std::optional<Config> getSettings() override;
    std::optional<std::vector<AudioDevice>> getDevices() override;
    std::optional<AudioLevel> getLevel() override;
    SettingsUpdateResult putSettings(const Config& config) override;
    bool clearError() override;
    TrainingActionResult startTraining() override;
    std::optional<TrainingProgress> getTrainingProgress() override;
    TrainingActionResult finalizeTraining(bool confirm, std::optional<float> sensitivity,
                                          std::optional<float> threshold) override;
    TrainingActionResult cancelTraining() override;
    TrainingActionResult recomputeTraining(float sensitivity) override;
    std::optional<DriverHealth> getHealth() override;
    TriggerResult debugTrigger() override;

private:
    // The shared request steps of the queries and actions, with their route tables, live with
    // the implementation.
    struct Requests;

    bool ensureConnected();

    std::string host_;
    int portStart_;
    int portEnd_;
    // Zero before the first successful scan and after disconnect(). A request that fails clears
    // only connected_, so a number here does not by itself mean there is a connection.
    int port_ = 0;
    // Says that a scan found the driver and no later call withdrew that; it is not a live check.
    bool connected_ = false;
    std::string lastError_;
    // Starts at the clock's epoch, which normally lies far enough back for the first
    // isDetectionActive() call to skip the cache.
    std::chrono::steady_clock::time_point lastDetectionCheck_{};
    bool detectionActiveCache_ = false;
};

std::unique_ptr<IDriverApi> createDriverApi(const std::string& host, int portStart, int portEnd);

}  // namespace vantrel::steamvr
