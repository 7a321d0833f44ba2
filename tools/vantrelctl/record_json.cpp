/*
 * Turns driver records into ordered JSON objects, and tidies floats so that they print as short
 * decimals. The toJson overloads build on each other and on two small helpers: optionalText maps a
 * missing text to null, and floatJson picks the double to print. shortestFloats applies the same
 * float treatment to a finished document, whose floats have already been widened to double.
 */
#include "tools/vantrelctl/record_json.h"

#include <charconv>
#include <cmath>

#include "common/time_text.h"

namespace vantrel::ctl {
namespace {

using namespace steamvr;

Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json floatJson(float value) {
    if (!std::isfinite(value)) {
        return nullptr;  // JSON has no such numbers
    }
    // The shortest text that reads back as the float, taken as the double it names.
    char text[32];
    // Without a precision, to_chars writes the fewest digits that identify the float, far fewer
    // than 32 characters. For 0.1f it writes "0.1", which is read back as the double 0.1; widening
    // directly would print 0.10000000149011612.
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double shortest = value;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

nlohmann::json shortestFloats(nlohmann::json document) {
    // Each child is moved out, rewritten and put back in place, so keys and element order stay as
    // they were.
    if (document.is_structured()) {
        for (nlohmann::json& value : document) {
            value = shortestFloats(std::move(value));
        }
        return document;
    }
    if (document.is_number_float()) {
        const double value = document.get<double>();
        const auto narrowed = static_cast<float>(value);
        // Only a double that survives the trip through float is rewritten: 0.7f widened passes and
        // becomes 0.7, while the double 0.7 fails and stays. A second pass therefore changes
        // nothing. The finite check also keeps floatJson from returning null, on which get would
        // throw.
        if (std::isfinite(value) && static_cast<double>(narrowed) == value) {
            return floatJson(narrowed).get<double>();
        }
    }
    return document;
}

Json toJson(const DriverHealth& health) {
    return Json{{"ok", health.ok},
                {"detectionActive", health.detectionActive},
                {"trainingActive", health.trainingActive},
                {"audioEnabled", health.audioEnabled},
                {"driverVersion", health.driverVersion}};
}

Json toJson(const DriverState& state) {
    return Json{
        {"driverLoaded", state.driverLoaded},
        {"steamvrRunning", state.steamvrRunning},
        {"detectionState", state.detectionState},
        {"lastTriggerAt",
         state.lastTriggerAt ? Json(common::formatUtcTimestamp(*state.lastTriggerAt)) : Json()},
        {"lastError", optionalText(state.lastError)},
        {"audioDeviceId", state.audioDeviceId},
        {"audioDeviceState", state.audioDeviceState}};
}

Json toJson(const AudioDevice& device) {
    return Json{{"id", device.id}, {"name", device.name}, {"isDefault", device.isDefault}};
}

Json toJson(const std::vector<AudioDevice>& devices) {
    // Starts as an explicit array so that no devices gives [] and not null.
    Json list = Json::array();
    for (const AudioDevice& device : devices) {
        list.push_back(toJson(device));
    }
    return Json{{"devices", std::move(list)}};
}

Json toJson(const AudioLevel& level) {
    // An infinite or NaN level comes out as null, because floatJson has no number for it.
    return Json{{"rmsNormalized", floatJson(level.rmsNormalized)}, {"dbfs", floatJson(level.dbfs)}};
}

Json toJson(const TrainingProgress& progress) {
    Json preview;  // null when the driver sent none
    if (progress.thresholdsPreview) {
        const ThresholdsPreview& p = *progress.thresholdsPreview;
        const SpectralProfileSummary& s = p.spectralProfileSummary;
        preview = Json{
            {"sensitivity", floatJson(p.sensitivity)},
            {"energyThreshold", floatJson(p.energyThreshold)},
            {"spectralProfileSummary",
             Json{{"mean", floatJson(s.mean)}, {"stddev", floatJson(s.stddev)}, {"size", s.size}}}};
    }
    return Json{{"samplesCollected", progress.samplesCollected},
                {"target", progress.target},
                {"thresholdsPreview", std::move(preview)},
                {"state", progress.state},
                {"lastError", optionalText(progress.lastError)}};
}

Json toJson(const SettingsUpdateResult& result) {
    return Json{{"status", actionStatusName(result.status)},
                {"field", optionalText(result.field)},
                {"reason", optionalText(result.reason)}};
}

Json toJson(const TrainingActionResult& result) {
    return Json{{"status", actionStatusName(result.status)},
                {"error", optionalText(result.error)},
                {"reason", optionalText(result.reason)}};
}

}  // namespace vantrel::ctl
