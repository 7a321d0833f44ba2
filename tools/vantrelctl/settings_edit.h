// Reading configuration input from the command line: a whole document from a file, or single
// fields given as KEY=VALUE with KEY a path of the document (detection.sensitivity).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/config.h"

namespace vantrel::ctl {

// Strict readers of command-line values: the whole text must be the value.
std::optional<std::int32_t> parseInt32(std::string_view text);
std::optional<float> parseFloat(std::string_view text);  // finite and within the float range
std::optional<bool> parseBool(std::string_view text);    // "true" or "false"

enum class SettingType : std::int32_t { Integer = 0, Number = 1, Boolean = 2, Text = 3 };

// "integer", "number", "boolean" or "text", as the help names the types.
const char* settingTypeName(SettingType type);

// The keys that `settings set` knows, in document order, each with its type.
struct SettingKey {
    std::string path;  // e.g. "detection.sensitivity"
    SettingType valueType = SettingType::Text;
};
const std::vector<SettingKey>& settingKeys();

struct SettingAssignment {
    std::string path;
    nlohmann::json value;  // already of the field's type
};

// Reads one "KEY=VALUE". On failure returns nothing and `error` says what was wrong.
std::optional<SettingAssignment> parseAssignment(std::string_view text, std::string& error);

// The record with the assigned fields changed, later assignments winning.
common::Config applyAssignments(const common::Config& config,
                                const std::vector<SettingAssignment>& assignments);

struct ConfigDocument {
    std::optional<common::Config> config;  // nothing when the text was refused
    std::string error;                     // the JSON library's description when refused
    // Members the record does not take: unknown keys, and sections that are not objects (which
    // keep their defaults).
    std::vector<std::string> ignoredKeys;
};

// Reads a configuration document: strict JSON whose top level is an object and whose members
// have the types of their fields. Keys the document lacks take their defaults.
ConfigDocument readConfigDocument(const std::string& text);

}  // namespace vantrel::ctl
