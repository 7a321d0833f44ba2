/*
 * Turns the driver's JSON replies into the client's records. Each query reader hands a
 * field-reading function to readReply, which parses the body if needed and converts a JSON library
 * exception into a failure text without a record. The field functions can therefore throw such
 * exceptions freely, and they give a fallback value for most keys. The readers for the detection
 * flag and for rejections have their own guards and drop the failure text, because their callers
 * can go on without it.
 */
#include "steamvr/driver/driver_replies.h"

#include <cstdint>
#include <type_traits>
#include <utility>

#include "common/json_read.h"
#include "common/time_text.h"

namespace vantrel::steamvr {
namespace {

using common::findMember;
using common::findObject;
using common::readIfText;
using common::readWithDefault;
using nlohmann::json;

// Parses the body (when it is text) and reads it with `read`, inside the one JSON guard.
template <typename Body, typename Read>
auto readReply(const Body& body, Read read)
    -> ReplyReading<decltype(read(std::declval<const json&>()))> {
    // Covers both parsing and field reading, so a well-formed body with an unsuitable value fails
    // in the same way as broken text. Exceptions from outside the JSON library pass through.
    try {
        // The choice is made at compile time: a body that is already JSON must not be instantiated
        // with the parsing branch.
        if constexpr (std::is_same_v<Body, json>) {
            return {read(body), std::string()};
        } else {
            // The parsed document is a temporary that is gone once this statement ends, so `read`
            // must return values, not pointers or references into it.
            return {read(json::parse(body)), std::string()};
        }
    } catch (const json::exception& e) {
        return {std::nullopt, e.what()};
    }
}

DriverHealth readHealth(const json& body) {
    DriverHealth health;
    // Having a body to read is what counts as healthy; no key is consulted.
    health.ok = true;
    health.detectionActive = readWithDefault(body, kHealthDetectionActiveKey, false);
    health.trainingActive = readWithDefault(body, kHealthTrainingActiveKey, false);
    health.audioEnabled = readWithDefault(body, kHealthAudioEnabledKey, false);
    // The type is named because the literal "" would otherwise be deduced as a character pointer.
    health.driverVersion = readWithDefault<std::string>(body, kHealthVersionKey, "");
    return health;
}

DriverState readState(const json& body) {
    DriverState state;
    state.driverLoaded = readWithDefault(body, "driver_loaded", false);
    state.steamvrRunning = readWithDefault(body, "steamvr_running", false);
    state.detectionState = readWithDefault<std::string>(body, "detection_state", "idle");
    // Without the key lastTriggerAt stays empty; a value that is not a string, null included, ends
    // the same way in parseUtcTimestamp.
    if (const json* lastTrigger = findMember(body, "last_trigger_at")) {
        state.lastTriggerAt = parseUtcTimestamp(*lastTrigger);
    }
    state.lastError = readIfText(body, "last_error");
    state.audioDeviceId = readWithDefault<std::string>(body, "audio_device_id", "");
    state.audioDeviceState = readWithDefault<std::string>(body, "audio_device_state", "ok");
    return state;
}

std::vector<AudioDevice> readDevices(const json& body) {
    std::vector<AudioDevice> devices;
    const json* list = findMember(body, "devices");
    // A missing or wrongly typed list gives an empty vector and not a failure, so the caller sees
    // a successful reading without devices.
    if (list == nullptr || !list->is_array()) {
        return devices;
    }
    devices.reserve(list->size());
    // No element is skipped: one without an id or name still adds a device with empty texts, so
    // the count matches the reply.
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
    // Naming the 64-bit type matters: a plain 0 would be deduced as int, which is too narrow for
    // large counts.
    progress.samplesCollected = readWithDefault<std::uint64_t>(body, "samples_collected", 0);
    progress.target = readWithDefault<std::uint64_t>(body, "target", 100);
    progress.state = readWithDefault<std::string>(body, "state", "idle");
    progress.lastError = readIfText(body, "last_error");
    // Only an object creates a preview; otherwise the optional stays empty instead of holding
    // zeros.
    if (const json* previewJson = findObject(body, "thresholds_preview")) {
        ThresholdsPreview preview;
        preview.sensitivity = readWithDefault(*previewJson, "sensitivity", 0.0f);
        preview.energyThreshold = readWithDefault(*previewJson, "energy_threshold", 0.0f);
        if (const json* summaryJson = findObject(*previewJson, "spectral_profile_summary")) {
            // A reference, so the values go straight into `preview`, which must be complete before
            // it is stored in `progress` below.
            SpectralProfileSummary& summary = preview.spectralProfileSummary;
            summary.mean = readWithDefault(*summaryJson, "mean", 0.0f);
            summary.stddev = readWithDefault(*summaryJson, "stddev", 0.0f);
            summary.size = readWithDefault<std::uint64_t>(*summaryJson, "size", 0);
        }
        progress.thresholdsPreview = preview;
    }
    return progress;
}

}  // namespace

ReplyReading<DriverHealth> readHealthReply(const std::string& body) {
    return readReply(body, readHealth);
}

// For a caller that has already parsed the body: the parse step is skipped, but field errors still
// become a failure text.
ReplyReading<DriverHealth> readParsedHealthReply(const nlohmann::json& body) {
    return readReply(body, readHealth);
}

ReplyReading<DriverState> readStateReply(const std::string& body) {
    return readReply(body, readState);
}

ReplyReading<std::vector<AudioDevice>> readDevicesReply(const std::string& body) {
    return readReply(body, readDevices);
}

ReplyReading<AudioLevel> readLevelReply(const std::string& body) {
    return readReply(body, readLevel);
}

// The configuration reader is passed directly, so JSON exceptions it throws are reported like
// those of the other readers.
ReplyReading<Config> readSettingsReply(const std::string& body) {
    return readReply(body, common::configFromJson);
}

ReplyReading<TrainingProgress> readProgressReply(const std::string& body) {
    return readReply(body, readProgress);
}

// Broken text, a missing key and an explicit false all give false; the caller cannot tell them
// apart.
bool readDetectionActiveReply(const std::string& body) {
    try {
        return readWithDefault(json::parse(body), kHealthDetectionActiveKey, false);
    } catch (const json::exception&) {
        return false;
    }
}

// The caller picks the key because it depends on the status. With "field", the body
// {"field":"a","reason":"b"} gives error "a" and reason "b".
RejectionTexts readRejectionReply(const std::string& body, const char* errorKey) {
    try {
        const json reply = json::parse(body);
        return {readIfText(reply, errorKey), readIfText(reply, "reason")};
    } catch (const json::exception&) {
        return {};  // texts stay empty; the status alone stands
    }
}

std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(
    const nlohmann::json& value) {
    // Must come first: get_ref throws a type error for a value that is not a string, while this
    // function reports it as an empty result.
    if (!value.is_string()) {
        return std::nullopt;
    }
    return common::parseUtcTimestampText(value.get_ref<const std::string&>());
}

}  // namespace vantrel::steamvr
