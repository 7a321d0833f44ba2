/*
 * Converts the configuration between its JSON document and the Config record. Reading starts from
 * a default Config and overwrites just the fields the document holds, while writing emits every
 * carried field, defaults included. The two functions spell the same keys separately, so a key
 * renamed or added in one must change in the other to survive a round trip.
 */
#include "common/config.h"

#include "common/json_read.h"

namespace vantrel::common {
namespace {

using nlohmann::json;

// Each read keeps the field's current (default) value when the key is missing.
template <typename T>
void read(const json& object, const char* key, T& field) {
    // T comes from the field's own type; a type json_read.cpp does not instantiate fails to link.
    field = readWithDefault<T>(object, key, field);
}

}  // namespace

Config configFromJson(const nlohmann::json& document) {
    Config config;
    // First, and on the top level itself, so a document that is not an object fails here.
    read(document, "version", config.version);
    // A section that is not an object, such as "audio": 5, is skipped like a missing one, but a
    // wrong type inside a section throws.
    if (const json* audio = findObject(document, "audio")) {
        read(*audio, "bufferSizeMs", config.audio.bufferSizeMs);
    }
    if (const json* detection = findObject(document, "detection")) {
        read(*detection, "sensitivity", config.detection.sensitivity);
        read(*detection, "minDurationMs", config.detection.minDurationMs);
        read(*detection, "cooldownMs", config.detection.cooldownMs);
        read(*detection, "fftSize", config.detection.fftSize);
    }
    if (const json* steamvr = findObject(document, "steamvr")) {
        read(*steamvr, "dashboardClickEnabled", config.steamvr.dashboardClickEnabled);
        // A null counts as present, so it throws here instead of keeping the default.
        read(*steamvr, "customActionBinding", config.steamvr.customActionBinding);
    }
    if (const json* training = findObject(document, "training")) {
        read(*training, "dataFile", config.training.dataFile);
    }
    read(document, "shownTrayNotification", config.shownTrayNotification);
    return config;
}

nlohmann::json configToJson(const Config& config) {
    json document;
    document["version"] = config.version;
    // The double braces matter: a list of string-keyed pairs becomes an object, not an array.
    document["audio"] = json{{"bufferSizeMs", config.audio.bufferSizeMs}};
    document["detection"] = json{
        // The float's exact value, widened: 0.7f travels as 0.699999988079071.
        {"sensitivity", static_cast<double>(config.detection.sensitivity)},
        {"minDurationMs", config.detection.minDurationMs},
        {"cooldownMs", config.detection.cooldownMs},
        {"fftSize", config.detection.fftSize},
    };
    document["steamvr"] = json{
        {"dashboardClickEnabled", config.steamvr.dashboardClickEnabled},
        {"customActionBinding", config.steamvr.customActionBinding},
    };
    document["training"] = json{{"dataFile", config.training.dataFile}};
    document["shownTrayNotification"] = config.shownTrayNotification;
    return document;
}

}  // namespace vantrel::common
