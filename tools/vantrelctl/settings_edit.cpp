/*
 * Turns command-line text into configuration changes. The default document supplies the known keys
 * and their types; parseAssignment looks a key up there and lets its type choose the value parser,
 * so applyAssignments receives values that already fit their fields. Changes are made on the JSON
 * form of a configuration, which is then read back into a record. readConfigDocument takes a whole
 * document instead and lists the members that have no counterpart in the default one.
 */
#include "tools/vantrelctl/settings_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/utf8.h"

namespace vantrel::ctl {
namespace {

using nlohmann::json;

// Accepts the text only if from_chars consumes all of it: "12" passes, while "12x" stops early,
// and " 12" and "+12" fail at the first character. Out-of-range values are refused through the
// error code.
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

// The type follows the kind of number stored, not its value: the library keeps 1 and 1.0 apart, so
// a field stored as a float is a Number even when its default is whole.
SettingType typeOf(const json& value) {
    switch (value.type()) {
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return SettingType::Integer;
        case json::value_t::number_float:
            return SettingType::Number;
        case json::value_t::boolean:
            return SettingType::Boolean;
        default:  // the JSON library's other kinds: every other leaf is a text
            return SettingType::Text;
    }
}

SettingKey keyOf(std::string path, const json& leaf) {
    const SettingType type = typeOf(leaf);
    return {std::move(path), type};
}

// What a refused value should have been.
const char* expectedValue(SettingType type) {
    switch (type) {
        case SettingType::Integer:
            return "a 32-bit integer";
        case SettingType::Number:
            return "a finite number";
        case SettingType::Boolean:
            return "true or false";
        case SettingType::Text:
            return "UTF-8 text";
    }
    return "a value";
}

// `text` as a JSON value of `type`; nothing when it is not one.
std::optional<json> parseValue(SettingType type, std::string_view text) {
    switch (type) {
        case SettingType::Integer:
            if (const auto number = parseInt32(text)) {
                return json(*number);
            }
            return std::nullopt;
        case SettingType::Number:
            if (const auto number = parseFloat(text)) {
                // Widening to double is exact, so narrowing it again gives the same float.
                return json(static_cast<double>(*number));
            }
            return std::nullopt;
        case SettingType::Boolean:
            if (const auto flag = parseBool(text)) {
                return json(*flag);
            }
            return std::nullopt;
        case SettingType::Text:
            if (!common::isValidUtf8(text)) {
                return std::nullopt;  // the JSON writer would refuse it
            }
            return json(std::string(text));
    }
    return std::nullopt;
}

// The leaves of the default document are exactly the fields that the document carries.
std::vector<SettingKey> collectKeys() {
    std::vector<SettingKey> keys;
    const json document = common::configToJson(common::Config{});
    for (const auto& [name, value] : document.items()) {
        // Sections are opened one level deep, giving "section.field" paths; a top-level value that
        // is not an object is a key by its own name.
        if (value.is_object()) {
            for (const auto& [field, leaf] : value.items()) {
                keys.push_back(keyOf(name + "." + field, leaf));
            }
        } else {
            keys.push_back(keyOf(name, value));
        }
    }
    return keys;
}

// Rewrites a dotted path as a JSON pointer: "detection.sensitivity" becomes
// "/detection/sensitivity". Every dot is taken as a level, so member names must not contain one.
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

const char* settingTypeName(SettingType type) {
    switch (type) {
        case SettingType::Integer:
            return "integer";
        case SettingType::Number:
            return "number";
        case SettingType::Boolean:
            return "boolean";
        case SettingType::Text:
            return "text";
    }
    return "text";
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    return parseWhole<std::int32_t>(text);
}

std::optional<float> parseFloat(std::string_view text) {
    const auto value = parseWhole<float>(text);
    // from_chars also reads "inf" and "nan", which are not usable settings; a value too large for
    // a float, such as "1e39", has already failed in parseWhole.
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
    // Built on the first call and kept for the life of the program, so references and iterators
    // into the list stay valid.
    static const std::vector<SettingKey> keys = collectKeys();
    return keys;
}

std::optional<SettingAssignment> parseAssignment(std::string_view text, std::string& error) {
    // The first '=' splits the text, so the value may contain more of them: "a=b=c" gives the key
    // "a" and the value "b=c". A trailing '=' gives an empty value, which numbers and booleans
    // refuse.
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
    std::optional<json> parsed = parseValue(key->valueType, value);
    if (!parsed) {
        error = "bad value '" + std::string(value) + "' for " + path + ": expected " +
                expectedValue(key->valueType);
        return std::nullopt;
    }
    return SettingAssignment{path, std::move(*parsed)};
}

common::Config applyAssignments(const common::Config& config,
                                const std::vector<SettingAssignment>& assignments) {
    json document = common::configToJson(config);
    for (const SettingAssignment& assignment : assignments) {
        // Assignments are written in the order given, so a repeated key ends with its last value.
        // Paths from parseAssignment name existing members; any other path would add a new one.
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
            // The contains test must come first, because indexing a const document with a missing
            // key is not allowed. The second test catches a section given as a plain value, or a
            // plain field given as an object.
            if (!known.contains(name) || value.is_object() != known[name].is_object()) {
                result.ignoredKeys.push_back(name);
            } else if (value.is_object()) {
                for (const auto& [field, leaf] : value.items()) {
                    (void)leaf;
                    // Fields are compared by name only, since configFromJson has already run on
                    // the values.
                    if (!known[name].contains(field)) {
                        result.ignoredKeys.push_back(name + "." + field);
                    }
                }
            }
        }
    } catch (const json::exception& e) {
        // Malformed text and wrong member types both end here. The reset ensures that a refused
        // document leaves no configuration behind, even if the exception came after config was
        // set.
        result.config.reset();
        result.error = e.what();
    }
    return result;
}

}  // namespace vantrel::ctl
