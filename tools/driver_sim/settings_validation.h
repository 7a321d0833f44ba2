// How the substitute driver checks a configuration document (PUT /settings) and the values of
// the training routes, working on the JSON directly.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::sim {

// The first value the driver refuses: the dotted name of the setting and why.
struct FieldError {
    std::string field;
    std::string reason;
};

// Outcome of checking a document: the normalised settings, or the refused field.
struct SettingsCheck {
    nlohmann::json settings;
    std::optional<FieldError> error;
};

// The document a fresh driver holds.
nlohmann::json defaultSettings();

// Checks a PUT /settings document. "version" is required; a missing section or field takes its
// default, unknown members are ignored at every level. On success `settings` holds every field
// with its canonical JSON type (the sensitivity rounded to a float, as the driver keeps it).
SettingsCheck checkSettings(const nlohmann::json& document);

// A sensitivity or an energy threshold: a JSON number (not a boolean) within 0..1, returned
// rounded to a float. On refusal `error` names `field`.
std::optional<float> readUnitNumber(const nlohmann::json& value, const std::string& field,
                                    std::optional<FieldError>& error);

}  // namespace vantrel::sim
