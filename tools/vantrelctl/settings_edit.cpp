#include "tools/vantrelctl/settings_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vantrel::ctl {
namespace {

using nlohmann::json;

template <typename T>
std::optional<T> parseWhole(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string typeName(const json& value) {
    switch (value.type()) {
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer";
        case json::value_t::number_float:
            return "number";
        case json::value_t::boolean:
            return "boolean";
        default:
            return "text";
    }
}

// The leaves of the default document are exactly the fields that the document carries.
std::vector<SettingKey> collectKeys() {
    std::vector<SettingKey> keys;
    const json document = common::configToJson(common::Config{});
    for (const auto& [name, value] : document.items()) {
        if (value.is_object()) {
            for (const auto& [field, leaf] : value.items()) {
                keys.push_back({name + "." + field, typeName(leaf)});
            }
        } else {
            keys.push_back({name, typeName(value)});
        }
    }
    return keys;
}

json::json_pointer pointerOf(const std::string& path) {
    std::string pointer = "/" + path;
    for (char& c : pointer) {
        if (c == '.') {
            c = '/';
        }
    }
    return json::json_pointer(pointer);
}

}  // namespace

std::optional<std::int32_t> parseInt32(std::string_view text) {
    return parseWhole<std::int32_t>(text);
}

std::optional<float> parseFloat(std::string_view text) {
    const auto value = parseWhole<float>(text);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parseBool(std::string_view text) {
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return std::nullopt;
}

const std::vector<SettingKey>& settingKeys() {
    static const std::vector<SettingKey> keys = collectKeys();
    return keys;
}

std::optional<SettingAssignment> parseAssignment(std::string_view text, std::string& error) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        error = "'" + std::string(text) + "' is not KEY=VALUE";
        return std::nullopt;
    }
    const std::string path(text.substr(0, equals));
    const std::string_view value = text.substr(equals + 1);
    const auto& keys = settingKeys();
    const auto key =
        std::find_if(keys.begin(), keys.end(), [&](const SettingKey& k) { return k.path == path; });
    if (key == keys.end()) {
        error = "unknown setting '" + path + "' (see 'vantrelctl settings set --help')";
        return std::nullopt;
    }
    std::optional<json> parsed;
    if (key->type == "integer") {
        if (const auto number = parseInt32(value)) {
            parsed = *number;
        }
    } else if (key->type == "number") {
        if (const auto number = parseFloat(value)) {
            parsed = static_cast<double>(*number);
        }
    } else if (key->type == "boolean") {
        if (const auto flag = parseBool(value)) {
            parsed = *flag;
        }
    } else {
        parsed = std::string(value);
        try {
            (void)parsed->dump();  // refuses text that is not valid UTF-8
        } catch (const json::exception&) {
            parsed.reset();
        }
    }
    if (!parsed) {
        const std::string expected = key->type == "integer"   ? "a 32-bit integer"
                                     : key->type == "number"  ? "a finite number"
                                     : key->type == "boolean" ? "true or false"
                                                              : "UTF-8 text";
        error = "bad value '" + std::string(value) + "' for " + path + ": expected " + expected;
        return std::nullopt;
    }
    return SettingAssignment{path, std::move(*parsed)};
}

common::Config applyAssignments(const common::Config& config,
                                const std::vector<SettingAssignment>& assignments) {
    json document = common::configToJson(config);
    for (const SettingAssignment& assignment : assignments) {
        document[pointerOf(assignment.path)] = assignment.value;
    }
    common::Config changed = common::configFromJson(document);
    // Fields that the document does not carry stay as they were.
    changed.audio.deviceName = config.audio.deviceName;
    changed.audio.deviceId = config.audio.deviceId;
    changed.training.timestamp = config.training.timestamp;
    return changed;
}

ConfigDocument readConfigDocument(const std::string& text) {
    ConfigDocument result;
    try {
        const json document = json::parse(text);
        result.config = common::configFromJson(document);
        const json known = common::configToJson(common::Config{});
        for (const auto& [name, value] : document.items()) {
            if (!known.contains(name) || value.is_object() != known[name].is_object()) {
                result.ignoredKeys.push_back(name);
            } else if (value.is_object()) {
                for (const auto& [field, leaf] : value.items()) {
                    (void)leaf;
                    if (!known[name].contains(field)) {
                        result.ignoredKeys.push_back(name + "." + field);
                    }
                }
            }
        }
    } catch (const json::exception& e) {
        result.config.reset();
        result.error = e.what();
    }
    return result;
}

}  // namespace vantrel::ctl
