/*
 * Checks a settings document against a table of rules and builds its normalised form.
 * checkSettings() first makes sure the document and its sections are objects, then starts from the
 * defaults and overlays each present value that checkValue() accepts, so unknown members never
 * reach the result. It stops at the first refusal, leaving the settings partly filled, so they
 * count only when no error is set. A new setting needs a rule and a default, and a new section
 * also an entry in kSections.
 */
#include "tools/driver_sim/settings_validation.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrel::sim {
namespace {

using nlohmann::json;

// The kind decides what a rule's min and max mean: bounds of the value for integers, a byte length
// in max for texts, and nothing for booleans.
enum class Kind : std::int32_t {
    Integer = 0,     // a JSON integer within min..max
    PowerOfTwo = 1,  // an integer within min..max that is a power of two
    Unit = 2,        // a JSON number within min..max, kept as a float
    Boolean = 3,
    Text = 4,      // a string of at most max bytes
    FileName = 5,  // a non-empty string of at most max bytes naming a file without folders
};

struct FieldRule {
    const char* section;  // nullptr: a top-level member
    const char* key;
    Kind kind;
    double min;
    double max;
    bool required;
};

// Accepted integers are stored as 32-bit values, so no integer rule may allow more than this.
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

// In document order; the first refused field is the one reported.
constexpr FieldRule kRules[] = {
    {nullptr, "version", Kind::Integer, 1, kInt32Max, true},
    {"audio", "bufferSizeMs", Kind::Integer, 1, 1000, false},
    {"detection", "sensitivity", Kind::Unit, 0, 1, false},
    {"detection", "minDurationMs", Kind::Integer, 1, 60000, false},
    {"detection", "cooldownMs", Kind::Integer, 1, 60000, false},
    {"detection", "fftSize", Kind::PowerOfTwo, 128, 16384, false},
    {"steamvr", "dashboardClickEnabled", Kind::Boolean, 0, 0, false},
    {"steamvr", "customActionBinding", Kind::Text, 0, 256, false},
    {"training", "dataFile", Kind::FileName, 0, 255, false},
    {nullptr, "shownTrayNotification", Kind::Boolean, 0, 0, false},
};

// Has to name every section used in kRules. A lookup in a value that is not an object finds
// nothing, so an unlisted section sent as 5 would pass as empty and take its defaults.
constexpr const char* kSections[] = {"audio", "detection", "steamvr", "training"};

std::string number(double value) {
    json text = value;
    // Whole numbers are printed without a fraction, "1000" and not "1000.0". The 1e15 bound keeps
    // the conversion to 64 bits in range.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        text = static_cast<std::int64_t>(value);
    }
    return text.dump();
}

std::string rangeText(double min, double max) {
    return "between " + number(min) + " and " + number(max);
}

// A JSON integer as a 64-bit value; nothing for any other type or one beyond 64 bits.
std::optional<std::int64_t> integerOf(const json& value) {
    // Unsigned values come first because is_number_integer() is true for them too, and reading one
    // above the signed maximum as signed would change its value.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Refusing ':' rules out drive prefixes. Only the exact names "." and ".." are refused, so "..bin"
// passes.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // As unsigned char, the bytes of non-ASCII characters are 0x80 and up and are not taken for
    // control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

// Checks one present value against its rule; returns the value to store, or sets `reason`.
std::optional<json> checkValue(const FieldRule& rule, const json& value, std::string& reason) {
    switch (rule.kind) {
        case Kind::Integer:
        case Kind::PowerOfTwo: {
            const auto v = integerOf(value);
            const bool twos = rule.kind == Kind::PowerOfTwo;
            // Type and range get separate reasons: 10.0 is a float and "must be an integer", while
            // an integer beyond 64 bits gets the range text. A power of two shares no bit with the
            // number below it: 2048 & 2047 is 0, but 3000 & 2999 is 2992. Zero would pass that
            // test too, so the rule's minimum has to keep it out.
            if (!value.is_number_integer()) {
                reason = "must be an integer";
            } else if (!v || *v < rule.min || *v > rule.max || (twos && (*v & (*v - 1)) != 0)) {
                reason = std::string("must be ") + (twos ? "a power of two " : "") +
                         rangeText(rule.min, rule.max);
            } else {
                return json(static_cast<std::int32_t>(*v));
            }
            return std::nullopt;
        }
        case Kind::Unit: {
            std::optional<FieldError> error;
            // The 0..1 bounds come from readUnitNumber(), not from the rule. The field name can
            // stay empty since only the reason is used; the caller adds the name.
            const auto v = readUnitNumber(value, "", error);
            if (!v) {
                reason = error->reason;
                return std::nullopt;
            }
            return json(static_cast<double>(*v));
        }
        case Kind::Boolean:
            if (!value.is_boolean()) {
                reason = "must be true or false";
                return std::nullopt;
            }
            return value;
        case Kind::Text:
        case Kind::FileName: {
            if (!value.is_string()) {
                reason = "must be a string";
                return std::nullopt;
            }
            const auto& text = value.get_ref<const std::string&>();
            // Counts bytes, so a text with non-ASCII characters reaches the limit with fewer
            // characters.
            if (text.size() > rule.max) {
                reason = "must be at most " + number(rule.max) + " bytes long";
            } else if (rule.kind == Kind::FileName && !isPlainFileName(text)) {
                reason = "must be a plain file name (no folders, drive or control characters)";
            } else {
                return value;
            }
            return std::nullopt;
        }
    }
    reason = "is not understood";
    return std::nullopt;
}

}  // namespace

std::optional<float> readUnitNumber(const json& value, const std::string& field,
                                    std::optional<FieldError>& error) {
    if (!value.is_number()) {
        error = FieldError{field, "must be a number"};
        return std::nullopt;
    }
    const double v = value.get<double>();
    // NaN fails both comparisons and would slip through without the isfinite test.
    if (!std::isfinite(v) || v < 0.0 || v > 1.0) {
        error = FieldError{field, "must be " + rangeText(0, 1)};
        return std::nullopt;
    }
    // The range is checked before rounding; 0 and 1 are exact as floats, so the result stays
    // within them.
    return static_cast<float>(v);
}

json defaultSettings() {
    // The default sensitivity goes through float and back like a checked one, so a document
    // sending 0.7 gives the same stored number as one leaving it out.
    return json{
        {"version", 1},
        {"audio", {{"bufferSizeMs", 10}}},
        {"detection",
         {{"sensitivity", static_cast<double>(0.7f)},
          {"minDurationMs", 300},
          {"cooldownMs", 300},
          {"fftSize", 2048}}},
        {"steamvr", {{"dashboardClickEnabled", true}, {"customActionBinding", ""}}},
        {"training", {{"dataFile", "training_data.bin"}}},
        {"shownTrayNotification", false},
    };
}

SettingsCheck checkSettings(const json& document) {
    SettingsCheck check;
    if (!document.is_object()) {
        check.error = FieldError{"body", "must be a JSON object"};
        return check;
    }
    // Runs before the rules, so a malformed section is reported even when "version" is missing as
    // well.
    for (const char* section : kSections) {
        const auto it = document.find(section);
        if (it != document.end() && !it->is_object()) {
            check.error = FieldError{section, "must be an object"};
            return check;
        }
    }
    check.settings = defaultSettings();
    for (const FieldRule& rule : kRules) {
        const std::string field =
            rule.section ? std::string(rule.section) + "." + rule.key : std::string(rule.key);
        // holder is the object that should contain the key, or null when the section is absent;
        // its fields then count as missing.
        const json* holder = &document;
        if (rule.section) {
            const auto it = document.find(rule.section);
            holder = it == document.end() ? nullptr : &*it;
        }
        const json* value = nullptr;
        if (holder) {
            // An explicit JSON null counts as present, so it is refused by the type check instead
            // of taking the default.
            const auto it = holder->find(rule.key);
            value = it == holder->end() ? nullptr : &*it;
        }
        if (!value) {
            if (rule.required) {
                check.error = FieldError{field, "is required"};
                return check;
            }
            // The value from defaultSettings() stays in place.
            continue;
        }
        std::string reason;
        auto stored = checkValue(rule, *value, reason);
        if (!stored) {
            check.error = FieldError{field, reason};
            return check;
        }
        // The section already exists in the defaults, so this replaces one member and leaves its
        // neighbours alone.
        json& target = rule.section ? check.settings[rule.section] : check.settings;
        target[rule.key] = std::move(*stored);
    }
    return check;
}

}  // namespace vantrel::sim
