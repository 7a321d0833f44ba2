// The add-on's configuration record and its JSON document (the body of GET/PUT /settings).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::common {

struct AudioConfig {
    std::wstring deviceName = L"Beyond";  // not carried in JSON
    std::wstring deviceId;                // not carried in JSON
    std::int32_t bufferSizeMs = 10;
};

struct DetectionConfig {
    float sensitivity = 0.7f;
    std::int32_t minDurationMs = 300;
    std::int32_t cooldownMs = 300;
    std::int32_t fftSize = 2048;
};

struct SteamVRConfig {
    bool dashboardClickEnabled = true;
    std::string customActionBinding;
};

struct TrainingConfig {
    std::string dataFile = "training_data.bin";
    std::optional<std::chrono::system_clock::time_point> timestamp;  // not carried in JSON
};

struct Config {
    std::int32_t version = 1;
    AudioConfig audio;
    DetectionConfig detection;
    SteamVRConfig steamvr;
    TrainingConfig training;
    bool shownTrayNotification = false;
};

// Reads a configuration document; every key the document lacks keeps its default.
// Throws the JSON library's exception when a present value has a type its field refuses.
Config configFromJson(const nlohmann::json& document);

// Builds the configuration document; never fails.
nlohmann::json configToJson(const Config& config);

}  // namespace vantrel::common
