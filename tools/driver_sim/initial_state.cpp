#include "tools/driver_sim/initial_state.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "common/whole_file.h"
#include "tools/driver_sim/settings_validation.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;

enum class ValueType : int { Bool = 0, Text = 1, TextOrNull = 2, Devices = 3, Settings = 4 };

// Stores a value already checked against its key's type; false, with `error`, when refused.
using Apply = bool (*)(const json& value, SimOptions& options, std::string& error);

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
        const std::string where = "devices[" + std::to_string(i) + "]";
        if (!device.is_object()) {
            error = where + " must be an object";
            return false;
        }
        for (const auto& [key, value] : device.items()) {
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

// Setters for the value of one key, already checked against the key's type.
template <bool InitialState::*Field>
bool setInitialFlag(const json& value, SimOptions& options, std::string&) {
    options.initial.*Field = value.get<bool>();
    return true;
}

template <std::optional<std::string> InitialState::*Field>
bool setInitialText(const json& value, SimOptions& options, std::string&) {
    options.initial.*Field = value.get<std::string>();
    return true;
}

template <bool SimOptions::*Field>
bool setFlag(const json& value, SimOptions& options, std::string&) {
    options.*Field = value.get<bool>();
    return true;
}

bool setLastError(const json& value, SimOptions& options, std::string&) {
    options.lastError =
        value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    return true;
}

bool setDevices(const json& value, SimOptions& options, std::string& error) {
    if (!checkDevices(value, error)) {
        return false;
    }
    options.initial.devices = value;
    return true;
}

bool setSettings(const json& value, SimOptions& options, std::string& error) {
    SettingsCheck check = checkSettings(value);
    if (check.error) {
        error = "settings." + check.error->field + " " + check.error->reason;
        return false;
    }
    options.initial.settings = std::move(check.settings);
    return true;
}

const StateKey kStateKeys[] = {
    {"steamvr_running", ValueType::Bool, setInitialFlag<&InitialState::steamvrRunning>},
    {"driver_loaded", ValueType::Bool, setInitialFlag<&InitialState::driverLoaded>},
    {"driver_detection_active", ValueType::Bool, setFlag<&SimOptions::detectionActive>},
    {"detection_state", ValueType::Text, setInitialText<&InitialState::detectionState>},
    {"driver_audio_enabled", ValueType::Bool, setFlag<&SimOptions::audioEnabled>},
    {"audio_device_id", ValueType::Text, setInitialText<&InitialState::audioDeviceId>},
    {"audio_device_state", ValueType::Text, setInitialText<&InitialState::audioDeviceState>},
    {"last_error", ValueType::TextOrNull, setLastError},
    {"devices", ValueType::Devices, setDevices},
    {"settings", ValueType::Settings, setSettings},
};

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

const StateKey* findKey(const std::string& name) {
    for (const StateKey& key : kStateKeys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

std::string knownKeys() {
    std::string text;
    for (const StateKey& key : kStateKeys) {
        text += (text.empty() ? "" : ", ") + std::string(key.name);
    }
    return text;
}

}  // namespace

bool applyStateDocument(const std::string& text, SimOptions& options, std::string& error) {
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    if (!document.is_object()) {
        error = "must be a JSON object";
        return false;
    }
    SimOptions updated = options;
    for (const auto& [name, value] : document.items()) {
        const StateKey* key = findKey(name);
        if (!key) {
            error = "unknown key \"" + name + "\" (keys: " + knownKeys() + ")";
            return false;
        }
        if (!hasType(value, key->type)) {
            error = "\"" + name + "\" must be " + typeText(key->type);
            return false;
        }
        if (!key->apply(value, updated, error)) {
            return false;
        }
    }
    options = std::move(updated);
    return true;
}

bool applyStateFile(const std::string& path, SimOptions& options, std::string& error) {
    std::string text;
    if (!common::readWholeFile(common::utf8Path(path), path, text, error)) {
        return false;
    }
    if (!applyStateDocument(text, options, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace vantrel::sim
