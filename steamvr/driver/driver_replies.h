// Readers of the driver's reply bodies: the text of a 200 reply (or of a rejection) in, the
// record or the reason it could not be read out. No network: the client hands them the bodies.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "steamvr/driver/driver_api.h"

namespace vantrel::steamvr {

// The record read from a body, or (when `record` is empty) the JSON library's description of
// why the body could not be read.
template <typename Record>
struct ReplyReading {
    std::optional<Record> record;
    std::string failure;
};

// The members of the driver's GET /health reply that readHealthReply reads.
inline constexpr const char* kHealthDetectionActiveKey = "driver_detection_active";
inline constexpr const char* kHealthTrainingActiveKey = "driver_training_active";
inline constexpr const char* kHealthAudioEnabledKey = "driver_audio_enabled";
inline constexpr const char* kHealthVersionKey = "driver_version";
inline constexpr const char* kHealthReplyKeys[] = {
    kHealthDetectionActiveKey, kHealthTrainingActiveKey, kHealthAudioEnabledKey, kHealthVersionKey};

ReplyReading<DriverHealth> readHealthReply(const std::string& body);
// The same for a body already parsed as JSON.
ReplyReading<DriverHealth> readParsedHealthReply(const nlohmann::json& body);
ReplyReading<DriverState> readStateReply(const std::string& body);
// A missing or non-array "devices" is an empty list; a bad element fails the whole list.
ReplyReading<std::vector<AudioDevice>> readDevicesReply(const std::string& body);
ReplyReading<AudioLevel> readLevelReply(const std::string& body);
ReplyReading<Config> readSettingsReply(const std::string& body);
ReplyReading<TrainingProgress> readProgressReply(const std::string& body);

// The detection flag of a GET /health body; an unreadable body reads as false.
bool readDetectionActiveReply(const std::string& body);

// The two texts of a rejection (400, 409, 503): the member `errorKey` ("field" or "error") and
// "reason". An unreadable body, or a member that is not text, leaves them empty.
struct RejectionTexts {
    std::optional<std::string> error;
    std::optional<std::string> reason;
};
RejectionTexts readRejectionReply(const std::string& body, const char* errorKey);

// Reads a "YYYY-MM-DDTHH:MM:SSZ" UTC text; anything else (or a non-string) gives nothing.
std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(const nlohmann::json& value);

}  // namespace vantrel::steamvr
