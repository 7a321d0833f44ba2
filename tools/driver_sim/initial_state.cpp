/*
 * Turns a JSON object into changes to a StartState, looking each key up in one table whose row
 * gives the key's name, the type its value must have and the function that stores it. The order
 * per key matters: find the row, check the type, then call the setter, which relies on that check.
 * Devices and settings get a deeper check inside their setters. All changes go to a copy that
 * replaces the caller's state only once the last key has passed. The file variant reads the text,
 * hands it on and puts the path before a document error.
 */
#include "tools/driver_sim/initial_state.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/plain_text.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "tools/driver_sim/settings_validation.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;

// hasType and typeText both switch over these, so a new value needs a case in each; without one,
// hasType falls through to false and refuses the key whatever its value.
enum class ValueType : int { Bool = 0, Text = 1, TextOrNull = 2, Devices = 3, Settings = 4 };

// Stores a value already checked against its key's type; false, with `error`, when refused.
using Apply = bool (*)(const json& value, StartState& state, std::string& error);

struct StateKey {
    const char* name;
    ValueType type;
    Apply apply;
};

// Each device: an object whose "id" and "name" are texts and "isDefault" a boolean, when
// present (the client reads missing ones with defaults).
bool checkDevices(const json& devices, std::string& error) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const json& device = devices[i];
        // The index counts from zero: a bare number as the second device gives "devices[1] must be
        // an object".
        const std::string where = "devices[" + std::to_string(i) + "]";
        if (!device.is_object()) {
            error = where + " must be an object";
            return false;
        }
        for (const auto& [key, value] : device.items()) {
            // Other keys pass unchecked and stay in the stored array. An "id" of 5 in the first
            // device gives "devices[0].id must be a text".
            const bool ok = key == "isDefault"             ? value.is_boolean()
                            : key == "id" || key == "name" ? value.is_string()
                                                           : true;
            if (!ok) {
                error = where + "." + key + " must be " +
                        (key == "isDefault" ? "true or false" : "a text");
                return false;
            }
        }
    }
    return true;
}

// The part of the starting state that holds a field of type `Part`.
StartState& partOf(StartState& state, StartState*) {
    return state;
}
// The unnamed pointer only selects the overload by its type and is never read, so callers pass
// null.
ReportedState& partOf(StartState& state, ReportedState*) {
    return state.initial;
}

template <typename Member>
struct FieldOf;
// Splits a member pointer's type into the struct and the field's type. The general template has no
// body, so setField with anything but a member pointer does not compile. ValueType in here is the
// field's C++ type, not the enum above.
template <typename Part, typename Value>
struct FieldOf<Value Part::*> {
    using PartType = Part;
    using ValueType = Value;
};

// Stores the value of a plain key (a flag or a text; null clears a text) in `Field`, wherever
// in the starting state it lives. The value is already checked against the key's type.
template <auto Field>
bool setField(const json& value, StartState& state, std::string&) {
    using Traits = FieldOf<decltype(Field)>;
    // The cast null pointer picks the partOf overload, which returns the struct that Field points
    // into.
    auto& field = partOf(state, static_cast<typename Traits::PartType*>(nullptr)).*Field;
    if constexpr (std::is_same_v<typename Traits::ValueType, bool>) {
        field = value.get<bool>();
    } else {
        // A table row for a field of any other type stops the build here.
        static_assert(std::is_same_v<typename Traits::ValueType, std::optional<std::string>>);
        // Null gets this far only for TextOrNull keys, because hasType refuses it for Text.
        field =
            value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    return true;
}

// Replaces the whole device list, and only after every entry has passed; an empty array passes
// too.
bool setDevices(const json& value, StartState& state, std::string& error) {
    if (!checkDevices(value, error)) {
        return false;
    }
    state.initial.devices = value;
    return true;
}

bool setSettings(const json& value, StartState& state, std::string& error) {
    SettingsCheck check = checkSettings(value);
    if (check.error) {
        error = "settings." + check.error->field + " " + check.error->reason;
        return false;
    }
    // What is stored is the result of checkSettings, not the document's own value.
    state.initial.settings = std::move(check.settings);
    return true;
}

// One row per key: a new key of the starting state is its field and a row here.
const StateKey kStateKeys[] = {
    {"steamvr_running", ValueType::Bool, setField<&ReportedState::steamvrRunning>},
    {"driver_loaded", ValueType::Bool, setField<&ReportedState::driverLoaded>},
    {"driver_detection_active", ValueType::Bool, setField<&StartState::detectionActive>},
    {"detection_state", ValueType::Text, setField<&ReportedState::detectionState>},
    {"driver_audio_enabled", ValueType::Bool, setField<&StartState::audioEnabled>},
    {"audio_device_id", ValueType::Text, setField<&ReportedState::audioDeviceId>},
    {"audio_device_state", ValueType::Text, setField<&ReportedState::audioDeviceState>},
    {"last_error", ValueType::TextOrNull, setField<&StartState::lastError>},
    {"devices", ValueType::Devices, setDevices},
    {"settings", ValueType::Settings, setSettings},
};

// Types must match exactly, with no conversion: 1 or "true" is refused for a Bool key.
bool hasType(const json& value, ValueType type) {
    switch (type) {
        case ValueType::Bool:
            return value.is_boolean();
        case ValueType::Text:
            return value.is_string();
        case ValueType::TextOrNull:
            return value.is_string() || value.is_null();
        case ValueType::Devices:
            return value.is_array();
        case ValueType::Settings:
            return value.is_object();
    }
    return false;
}

// Completes the sentence "must be ..." in applyStateDocument's error, so each text has to read on
// from there.
const char* typeText(ValueType type) {
    switch (type) {
        case ValueType::Bool:
            return "true or false";
        case ValueType::Text:
            return "a text";
        case ValueType::TextOrNull:
            return "a text or null";
        case ValueType::Devices:
            return "an array of device objects";
        case ValueType::Settings:
            return "a configuration document (object)";
    }
    return "";
}

// Matches the exact spelling, case included. The result points into the static table, so it stays
// valid; null means the key is unknown.
const StateKey* findKey(const std::string& name) {
    for (const StateKey& key : kStateKeys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

// Built from the table, so the error for an unknown key lists a new row without further change.
std::string knownKeys() {
    std::vector<std::string> names;
    for (const StateKey& key : kStateKeys) {
        names.emplace_back(key.name);
    }
    return common::joinedWithCommas(names);
}

}  // namespace

bool applyStateDocument(const std::string& text, StartState& state, std::string& error) {
    // With exceptions off, bad syntax yields a discarded value, which the next check turns into an
    // ordinary error.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    if (!document.is_object()) {
        error = "must be a JSON object";
        return false;
    }
    StartState updated = state;
    // The parser keeps the last value of a repeated key and sorts the keys, so of two bad keys the
    // error names the alphabetically first. An empty object changes nothing and succeeds.
    for (const auto& [name, value] : document.items()) {
        const StateKey* key = findKey(name);
        if (!key) {
            error = "unknown key \"" + name + "\" (keys: " + knownKeys() + ")";
            return false;
        }
        // Must come before apply: the setters' get calls throw on a value of another type.
        if (!hasType(value, key->type)) {
            error = "\"" + name + "\" must be " + typeText(key->type);
            return false;
        }
        if (!key->apply(value, updated, error)) {
            return false;
        }
    }
    // The one place where the caller's state changes; each refusal above returns before it.
    state = std::move(updated);
    return true;
}

bool applyStateFile(const std::string& path, StartState& state, std::string& error) {
    std::string text;
    if (!common::readWholeFile(common::utf8Path(path), path, text, error)) {
        return false;
    }
    if (!applyStateDocument(text, state, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace vantrel::sim
