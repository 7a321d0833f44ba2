#include "steamvr/driver/driver_api.h"

#include <utility>

#include "common/json_read.h"
#include "common/logger.h"
#include "common/time_text.h"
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

DriverApi::~DriverApi() {
    DriverApi::disconnect();
}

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

bool DriverApi::ensureConnected() {
    return connected_ || connect() == ConnectResult::Ok;
}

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

// ---- Status queries, settings and training ----

namespace {

using common::findMember;
using common::findObject;
using common::readIfText;
using common::readWithDefault;
using nlohmann::json;

struct Route {
    const char* path;
    RequestTimeouts timeouts;
};

constexpr Route kHealthRoute{"/health", {250ms, 250ms}};
constexpr Route kDetectionRoute{"/health", {2s, 2s}};
constexpr Route kStateRoute{"/state", {250ms, 250ms}};
constexpr Route kSettingsRoute{"/settings", {500ms, 500ms}};
constexpr Route kDevicesRoute{"/devices", {500ms, 500ms}};
constexpr Route kLevelRoute{"/telemetry/level", {250ms, 250ms}};
constexpr Route kProgressRoute{"/training/progress", {250ms, 250ms}};
constexpr Route kClearErrorRoute{"/state/clear-error", {250ms, 250ms}};

constexpr auto kDetectionCacheLifetime = 1000ms;

// Stands in for the JSON library's description when a reply is too long to be read.
const std::string kBodyTooLargeText =
    "reply body longer than " + std::to_string(kMaxReplyBody) + " bytes, not read";

// Sends GET route.path and reads a 200 reply with `read` inside the one JSON guard. No response
// clears `connected`; every failure leaves the route's text in `lastError`.
template <typename Read>
auto fetchRecord(const Route& route, const std::string& host, int port, bool& connected,
                 std::string& lastError, Read read)
    -> std::optional<decltype(read(std::declval<const json&>()))> {
    const HttpOutcome outcome =
        sendRequest(host, port, HttpMethod::Get, route.path, route.timeouts);
    if (!outcome.ok()) {
        lastError = std::string("GET ") + route.path + " failed";
        if (!outcome.responded) {
            connected = false;
        }
        return std::nullopt;
    }
    if (outcome.bodyTooLarge) {
        lastError = std::string("GET ") + route.path + " parse: " + kBodyTooLargeText;
        return std::nullopt;
    }
    try {
        return read(json::parse(outcome.body));
    } catch (const json::exception& e) {
        lastError = std::string("GET ") + route.path + " parse: " + e.what();
        return std::nullopt;
    }
}

DriverHealth readHealth(const json& body) {
    DriverHealth health;
    health.ok = true;
    health.detectionActive = readWithDefault(body, "driver_detection_active", false);
    health.trainingActive = readWithDefault(body, "driver_training_active", false);
    health.audioEnabled = readWithDefault(body, "driver_audio_enabled", false);
    health.driverVersion = readWithDefault<std::string>(body, "driver_version", "");
    return health;
}

DriverState readState(const json& body) {
    DriverState state;
    state.driverLoaded = readWithDefault(body, "driver_loaded", false);
    state.steamvrRunning = readWithDefault(body, "steamvr_running", false);
    state.detectionState = readWithDefault<std::string>(body, "detection_state", "idle");
    if (const json* lastTrigger = findMember(body, "last_trigger_at")) {
        state.lastTriggerAt = parseUtcTimestamp(*lastTrigger);
    }
    state.lastError = readIfText(body, "last_error");
    state.audioDeviceId = readWithDefault<std::string>(body, "audio_device_id", "");
    state.audioDeviceState = readWithDefault<std::string>(body, "audio_device_state", "ok");
    return state;
}

// A missing or non-array "devices" is an empty list; a bad element fails the whole list.
std::vector<AudioDevice> readDevices(const json& body) {
    std::vector<AudioDevice> devices;
    const json* list = findMember(body, "devices");
    if (list == nullptr || !list->is_array()) {
        return devices;
    }
    devices.reserve(list->size());
    for (const json& element : *list) {
        AudioDevice device;
        device.id = readWithDefault<std::string>(element, "id", "");
        device.name = readWithDefault<std::string>(element, "name", "");
        device.isDefault = readWithDefault(element, "isDefault", false);
        devices.push_back(std::move(device));
    }
    return devices;
}

AudioLevel readLevel(const json& body) {
    AudioLevel level;
    level.rmsNormalized = readWithDefault(body, "rms_normalized", 0.0f);
    level.dbfs = readWithDefault(body, "dbfs", -60.0f);
    return level;
}

TrainingProgress readProgress(const json& body) {
    TrainingProgress progress;
    progress.samplesCollected = readWithDefault<std::uint64_t>(body, "samples_collected", 0);
    progress.target = readWithDefault<std::uint64_t>(body, "target", 100);
    progress.state = readWithDefault<std::string>(body, "state", "idle");
    progress.lastError = readIfText(body, "last_error");
    if (const json* previewJson = findObject(body, "thresholds_preview")) {
        ThresholdsPreview preview;
        preview.sensitivity = readWithDefault(*previewJson, "sensitivity", 0.0f);
        preview.energyThreshold = readWithDefault(*previewJson, "energy_threshold", 0.0f);
        if (const json* summaryJson = findObject(*previewJson, "spectral_profile_summary")) {
            SpectralProfileSummary& summary = preview.spectralProfileSummary;
            summary.mean = readWithDefault(*summaryJson, "mean", 0.0f);
            summary.stddev = readWithDefault(*summaryJson, "stddev", 0.0f);
            summary.size = readWithDefault<std::uint64_t>(*summaryJson, "size", 0);
        }
        progress.thresholdsPreview = preview;
    }
    return progress;
}

// ---- PUT and POST actions: one outcome table for /settings and the four training routes ----

// Statuses other than 200 that a route answers with their own outcome; the rest are "other".
enum RejectionFlag : unsigned { k400 = 1u, k409 = 2u, k503 = 4u };

struct Rejection {
    int status;
    RejectionFlag flag;
    ActionStatus result;
    const char* errorKey;  // the reply key that names what was rejected
    const char* text;
};

constexpr Rejection kRejections[] = {
    {400, k400, ActionStatus::ValidationRejected, "field", "400 validation rejected"},
    {409, k409, ActionStatus::Conflict, "error", "409 conflict"},
    {503, k503, ActionStatus::HttpError, "error", "503 service unavailable"},
};

struct ActionRoute {
    HttpMethod method;
    const char* path;
    RequestTimeouts timeouts;
    unsigned rejections;     // RejectionFlag bits
    bool tellsRefusedApart;  // a refused connection has its own text
};

constexpr ActionRoute kPutSettings{HttpMethod::Put, "/settings", {500ms, 500ms}, k400, true};
constexpr ActionRoute kStartTraining{
    HttpMethod::Post, "/training/start", {500ms, 500ms}, k400 | k409 | k503, false};
constexpr ActionRoute kFinalizeTraining{
    HttpMethod::Post, "/training/finalize", {500ms, 1s}, k400 | k409, false};
constexpr ActionRoute kCancelTraining{
    HttpMethod::Post, "/training/cancel", {500ms, 500ms}, 0, false};
constexpr ActionRoute kRecomputeTraining{
    HttpMethod::Post, "/training/recompute", {500ms, 500ms}, k400 | k409, false};

// Outcome of an action; `error` holds the "field" of a 400 or the "error" of a 409/503 reply.
struct ActionReply {
    ActionStatus status = ActionStatus::HttpError;
    std::optional<std::string> error;
    std::optional<std::string> reason;
};

std::string actionText(const ActionRoute& route, const std::string& what) {
    return std::string(route.method == HttpMethod::Put ? "PUT " : "POST ") + route.path + ": " +
           what;
}

ActionReply notConnected(const ActionRoute& route, std::string& lastError) {
    lastError = actionText(route, "not connected");
    return {ActionStatus::ConnectionRefused, std::nullopt, std::nullopt};
}

// Reads the two texts of a rejection reply; an unreadable body leaves them empty.
void readRejectionTexts(const HttpOutcome& outcome, const char* errorKey, ActionReply& reply) {
    if (outcome.bodyTooLarge) {
        return;
    }
    try {
        const json replyJson = json::parse(outcome.body);
        reply.error = readIfText(replyJson, errorKey);
        reply.reason = readIfText(replyJson, "reason");
    } catch (const json::exception&) {
        // Texts stay empty; the status alone stands.
    }
}

ActionReply runAction(const ActionRoute& route, const std::string& host, int port,
                      const std::string& body, std::string& lastError) {
    const HttpOutcome outcome =
        sendRequest(host, port, route.method, route.path, route.timeouts, body);
    ActionReply reply;
    if (!outcome.responded) {
        const bool refused = outcome.error == TransportError::Connection;
        reply.status = refused ? ActionStatus::ConnectionRefused : ActionStatus::HttpError;
        lastError = actionText(
            route, refused && route.tellsRefusedApart ? "connection refused" : "transport error");
        return reply;
    }
    if (outcome.status == 200) {
        reply.status = ActionStatus::Ok;
        return reply;
    }
    for (const Rejection& rejection : kRejections) {
        if (rejection.status == outcome.status && (route.rejections & rejection.flag) != 0) {
            reply.status = rejection.result;
            lastError = actionText(route, rejection.text);
            readRejectionTexts(outcome, rejection.errorKey, reply);
            return reply;
        }
    }
    lastError = actionText(route, "HTTP " + std::to_string(outcome.status));
    return reply;
}

SettingsUpdateResult asSettingsResult(ActionReply reply) {
    return {reply.status, std::move(reply.error), std::move(reply.reason)};
}

TrainingActionResult asTrainingResult(ActionReply reply) {
    return {reply.status, std::move(reply.error), std::move(reply.reason)};
}

// Detection flag of one GET /health reply; any failure reads as false.
bool queryDetectionActive(const std::string& host, int port) {
    const HttpOutcome outcome =
        sendRequest(host, port, HttpMethod::Get, kDetectionRoute.path, kDetectionRoute.timeouts);
    if (!outcome.ok() || outcome.bodyTooLarge) {
        return false;
    }
    try {
        return readWithDefault(json::parse(outcome.body), "driver_detection_active", false);
    } catch (const json::exception&) {
        return false;
    }
}

}  // namespace

std::optional<DriverHealth> DriverApi::getHealth() {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return fetchRecord(kHealthRoute, host_, port_, connected_, lastError_, readHealth);
}

bool DriverApi::isDetectionActive() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDetectionCheck_ < kDetectionCacheLifetime) {
        return detectionActiveCache_;
    }
    // Never connects: without a driver the answer is simply false.
    detectionActiveCache_ = connected_ && port_ != 0 && queryDetectionActive(host_, port_);
    lastDetectionCheck_ = now;
    return detectionActiveCache_;
}

std::optional<DriverState> DriverApi::getState() {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return fetchRecord(kStateRoute, host_, port_, connected_, lastError_, readState);
}

std::optional<Config> DriverApi::getSettings() {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return fetchRecord(kSettingsRoute, host_, port_, connected_, lastError_,
                       common::configFromJson);
}

std::optional<std::vector<AudioDevice>> DriverApi::getDevices() {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return fetchRecord(kDevicesRoute, host_, port_, connected_, lastError_, readDevices);
}

std::optional<AudioLevel> DriverApi::getLevel() {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return fetchRecord(kLevelRoute, host_, port_, connected_, lastError_, readLevel);
}

std::optional<TrainingProgress> DriverApi::getTrainingProgress() {
    if (!ensureConnected()) {
        return std::nullopt;
    }
    return fetchRecord(kProgressRoute, host_, port_, connected_, lastError_, readProgress);
}

SettingsUpdateResult DriverApi::putSettings(const Config& config) {
    if (!ensureConnected()) {
        return asSettingsResult(notConnected(kPutSettings, lastError_));
    }
    std::string body;
    try {
        body = common::configToJson(config).dump();
    } catch (const json::type_error& e) {
        // A text field that is not valid UTF-8 cannot be written as JSON: nothing is sent, and
        // the failure is a value like every other one rather than an escaping exception.
        lastError_ = actionText(kPutSettings, std::string("invalid settings: ") + e.what());
        return {};
    }
    return asSettingsResult(runAction(kPutSettings, host_, port_, body, lastError_));
}

bool DriverApi::clearError() {
    if (!ensureConnected()) {
        lastError_ = "POST /state/clear-error: not connected";
        return false;
    }
    if (sendRequest(host_, port_, HttpMethod::Post, kClearErrorRoute.path,
                    kClearErrorRoute.timeouts)
            .ok()) {
        return true;
    }
    lastError_ = "POST /state/clear-error failed";
    return false;
}

TrainingActionResult DriverApi::startTraining() {
    if (!ensureConnected()) {
        return asTrainingResult(notConnected(kStartTraining, lastError_));
    }
    return asTrainingResult(runAction(kStartTraining, host_, port_, "", lastError_));
}

TrainingActionResult DriverApi::finalizeTraining(bool confirm, std::optional<float> sensitivity,
                                                 std::optional<float> threshold) {
    if (!ensureConnected()) {
        return asTrainingResult(notConnected(kFinalizeTraining, lastError_));
    }
    json body{{"confirm", confirm}};
    if (sensitivity) {
        body["sensitivity"] = static_cast<double>(*sensitivity);
    }
    if (threshold) {
        body["threshold"] = static_cast<double>(*threshold);
    }
    return asTrainingResult(runAction(kFinalizeTraining, host_, port_, body.dump(), lastError_));
}

TrainingActionResult DriverApi::cancelTraining() {
    if (!ensureConnected()) {
        return asTrainingResult(notConnected(kCancelTraining, lastError_));
    }
    return asTrainingResult(runAction(kCancelTraining, host_, port_, "", lastError_));
}

TrainingActionResult DriverApi::recomputeTraining(float sensitivity) {
    if (!ensureConnected()) {
        return asTrainingResult(notConnected(kRecomputeTraining, lastError_));
    }
    const json body{{"sensitivity", static_cast<double>(sensitivity)}};
    return asTrainingResult(runAction(kRecomputeTraining, host_, port_, body.dump(), lastError_));
}

std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(
    const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return common::parseUtcTimestampText(value.get_ref<const std::string&>());
}

std::unique_ptr<IDriverApi> createDriverApi(const std::string& host, int portStart, int portEnd) {
    return std::make_unique<DriverApi>(host, portStart, portEnd);
}

}  // namespace vantrel::steamvr
