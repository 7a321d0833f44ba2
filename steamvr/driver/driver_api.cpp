#include "steamvr/driver/driver_api.h"

#include "common/logger.h"
#include "steamvr/driver/http_request.h"

namespace vantrel::steamvr {
namespace {

using namespace std::chrono_literals;
using common::logDebug;
using common::logInfo;
using common::logWarn;

constexpr RequestTimeouts kScanTimeouts{100ms, 100ms};
constexpr RequestTimeouts kStatusTimeouts{2s, 2s};
constexpr RequestTimeouts kTriggerTimeouts{250ms, 250ms};

constexpr const char* kSlowText = "Driver responded slowly (timeout) on at least one port";
constexpr const char* kNotListeningText =
    "Driver not listening on any port (ECONNREFUSED on all ports)";

// How one port's GET /health reply counts in the scan.
enum class ScanKind { Found, Slow, NotListening };

ScanKind classifyScan(const HttpOutcome& outcome) {
    if (outcome.responded) {
        return outcome.status == 200 ? ScanKind::Found : ScanKind::Slow;
    }
    if (outcome.error == TransportError::Connection ||
        outcome.error == TransportError::ConnectionTimeout) {
        return ScanKind::NotListening;
    }
    return ScanKind::Slow;
}

}  // namespace

DriverApi::DriverApi(const std::string& host, int portStart, int portEnd)
    : host_(host), portStart_(portStart), portEnd_(portEnd) {
    logDebug("DriverApi created (host: ", host_, ", ports: ", portStart_, "-", portEnd_, ")");
}

DriverApi::~DriverApi() { DriverApi::disconnect(); }

ConnectResult DriverApi::connect() {
    if (connected_) {
        return ConnectResult::Ok;
    }
    logInfo("Connecting to Vantrel driver...");
    bool sawSlowPort = false;
    for (int port = portStart_; port <= portEnd_; ++port) {
        logDebug("Trying port ", port, "...");
        const HttpOutcome outcome =
            sendRequest(host_, port, HttpMethod::Get, "/health", kScanTimeouts);
        switch (classifyScan(outcome)) {
            case ScanKind::Found:
                port_ = port;
                connected_ = true;
                logInfo("Connected to Vantrel driver on port ", port);
                return ConnectResult::Ok;
            case ScanKind::Slow:
                sawSlowPort = true;
                break;
            case ScanKind::NotListening:
                break;
        }
    }
    lastError_ = sawSlowPort ? kSlowText : kNotListeningText;
    logWarn(lastError_);
    return sawSlowPort ? ConnectResult::Timeout : ConnectResult::NotListening;
}

void DriverApi::disconnect() {
    if (!connected_) {
        return;
    }
    logInfo("Disconnecting from Vantrel driver");
    connected_ = false;
    port_ = 0;
}

bool DriverApi::ensureConnected() { return connected_ || connect() == ConnectResult::Ok; }

bool DriverApi::checkStatus() {
    if (!ensureConnected()) {
        return false;
    }
    if (sendRequest(host_, port_, HttpMethod::Get, "/status", kStatusTimeouts).ok()) {
        return true;
    }
    lastError_ = "Status check failed";
    connected_ = false;
    return false;
}

TriggerResult DriverApi::debugTrigger() {
    if (!connected_ && connect() == ConnectResult::NotListening) {
        return TriggerResult::ConnectionRefused;
    }
    const HttpOutcome outcome =
        sendRequest(host_, port_, HttpMethod::Post, "/debug/trigger", kTriggerTimeouts);
    if (outcome.responded) {
        return outcome.status == 200 ? TriggerResult::Ok : TriggerResult::HttpError;
    }
    return outcome.error == TransportError::Connection ? TriggerResult::ConnectionRefused
                                                       : TriggerResult::HttpError;
}

// ---- Operations not built yet: they fail plainly and say so. ----

namespace {
std::string notBuilt(const char* operation) {
    return std::string(operation) + " is not built yet";
}
}  // namespace

bool DriverApi::isDetectionActive() {
    lastError_ = notBuilt("isDetectionActive");
    return false;
}
std::optional<DriverState> DriverApi::getState() {
    lastError_ = notBuilt("getState");
    return std::nullopt;
}
std::optional<Config> DriverApi::getSettings() {
    lastError_ = notBuilt("getSettings");
    return std::nullopt;
}
std::optional<std::vector<AudioDevice>> DriverApi::getDevices() {
    lastError_ = notBuilt("getDevices");
    return std::nullopt;
}
std::optional<AudioLevel> DriverApi::getLevel() {
    lastError_ = notBuilt("getLevel");
    return std::nullopt;
}
SettingsUpdateResult DriverApi::putSettings(const Config&) {
    lastError_ = notBuilt("putSettings");
    return {};
}
bool DriverApi::clearError() {
    lastError_ = notBuilt("clearError");
    return false;
}
TrainingActionResult DriverApi::startTraining() {
    lastError_ = notBuilt("startTraining");
    return {};
}
std::optional<TrainingProgress> DriverApi::getTrainingProgress() {
    lastError_ = notBuilt("getTrainingProgress");
    return std::nullopt;
}
TrainingActionResult DriverApi::finalizeTraining(bool, std::optional<float>, std::optional<float>) {
    lastError_ = notBuilt("finalizeTraining");
    return {};
}
TrainingActionResult DriverApi::cancelTraining() {
    lastError_ = notBuilt("cancelTraining");
    return {};
}
TrainingActionResult DriverApi::recomputeTraining(float) {
    lastError_ = notBuilt("recomputeTraining");
    return {};
}
std::optional<DriverHealth> DriverApi::getHealth() {
    lastError_ = notBuilt("getHealth");
    return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(const nlohmann::json&) {
    return std::nullopt;
}

std::unique_ptr<IDriverApi> createDriverApi(const std::string& host, int portStart, int portEnd) {
    return std::make_unique<DriverApi>(host, portStart, portEnd);
}

}  // namespace vantrel::steamvr
