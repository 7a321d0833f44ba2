// JSON forms of the driver client's records and outcomes, as vantrelctl prints them: fields under
// their names in the code, an empty optional as null, a time point as "YYYY-MM-DDTHH:MM:SSZ".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "steamvr/driver/driver_api.h"
#include "steamvr/driver/result_names.h"

namespace vantrel::ctl {

// Objects keep their members in the order of the record's fields.
using Json = nlohmann::ordered_json;

// The float's shortest decimal form (0.7f gives 0.7, not 0.699999988079071).
Json floatJson(float value);

// The document with every number that is exactly a float (the record's floats widened to double)
// in the float's shortest form; other values unchanged.
nlohmann::json shortestFloats(nlohmann::json document);

using steamvr::actionStatusName;
using steamvr::connectResultName;
using steamvr::triggerResultName;

Json toJson(const steamvr::DriverHealth& health);
Json toJson(const steamvr::DriverState& state);
Json toJson(const steamvr::AudioDevice& device);
Json toJson(const std::vector<steamvr::AudioDevice>& devices);  // {"devices": [...]}
Json toJson(const steamvr::AudioLevel& level);
Json toJson(const steamvr::TrainingProgress& progress);
Json toJson(const steamvr::SettingsUpdateResult& result);
Json toJson(const steamvr::TrainingActionResult& result);

}  // namespace vantrel::ctl
