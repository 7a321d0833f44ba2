#include "common/json_read.h"

#include <cmath>
#include <limits>

namespace vantrel::common {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what, const char* key) {
    throw json::type_error::create(302, what + " (key \"" + key + "\")", nullptr);
}

[[noreturn]] void wrongType(const char* expected, const json& value, const char* key) {
    fail(std::string("type must be ") + expected + ", but is " + value.type_name(), key);
}

[[noreturn]] void outOfRange(const json& value, const char* target, const char* key) {
    // The library writes NaN and infinities as null; they only come from values built in code.
    const double number = value.get<double>();
    const std::string text = std::isnan(number)   ? "nan"
                             : std::isinf(number) ? (number < 0 ? "-inf" : "inf")
                                                  : value.dump();
    fail("number " + text + " does not fit " + target, key);
}

// A floating number cut toward zero, checked against [low, high] before any conversion, since
// converting a floating value that does not fit an integer type is undefined behaviour. NaN and
// infinities fail the same check.
template <typename Int>
Int truncateChecked(const json& value, double low, double high, const char* target,
                    const char* key) {
    const double cut = std::trunc(value.get<double>());
    if (!(cut >= low && cut <= high)) {
        outOfRange(value, target, key);
    }
    return static_cast<Int>(cut);
}

template <typename T>
T convert(const json& value, const char* key);

template <>
bool convert<bool>(const json& value, const char* key) {
    if (!value.is_boolean()) {
        wrongType("boolean", value, key);
    }
    return value.get<bool>();
}

template <>
std::string convert<std::string>(const json& value, const char* key) {
    if (!value.is_string()) {
        wrongType("string", value, key);
    }
    return value.get<std::string>();
}

template <>
std::int32_t convert<std::int32_t>(const json& value, const char* key) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_unsigned()) {
        return static_cast<std::int32_t>(value.get<std::uint64_t>());  // wraps, as specified
    }
    if (value.is_number_integer()) {
        return static_cast<std::int32_t>(value.get<std::int64_t>());  // wraps, as specified
    }
    if (value.is_number_float()) {
        return truncateChecked<std::int32_t>(value, -2147483648.0, 2147483647.0,
                                             "a 32-bit signed integer", key);
    }
    wrongType("number", value, key);
}

template <>
std::uint64_t convert<std::uint64_t>(const json& value, const char* key) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer()) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());  // wraps, as specified
    }
    if (value.is_number_float()) {
        // 2^64 itself does not fit; the largest double below it does.
        return truncateChecked<std::uint64_t>(value, 0.0, 18446744073709549568.0,
                                              "an unsigned 64-bit integer", key);
    }
    wrongType("number", value, key);
}

template <>
float convert<float>(const json& value, const char* key) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0f : 0.0f;
    }
    if (value.is_number_integer() || value.is_number_unsigned()) {
        return value.get<float>();  // every 64-bit integer lies within the float range
    }
    if (!value.is_number_float()) {
        wrongType("number", value, key);
    }
    constexpr double kMax = std::numeric_limits<float>::max();
    // Doubles below kMax plus half a float step still round to kMax (3.4028235e38, the usual
    // spelling of the largest float, lies just above kMax); beyond that the float range ends.
    constexpr double kRoundsToMax = kMax + 0x1p103;
    const double number = value.get<double>();
    if (std::fabs(number) <= kMax) {
        return static_cast<float>(number);
    }
    if (std::fabs(number) < kRoundsToMax) {
        return static_cast<float>(std::copysign(kMax, number));
    }
    outOfRange(value, "a 32-bit float", key);
}

}  // namespace

const nlohmann::json* findMember(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const nlohmann::json* findObject(const nlohmann::json& value, const char* key) {
    const json* member = findMember(value, key);
    return member != nullptr && member->is_object() ? member : nullptr;
}

template <typename T>
T readWithDefault(const nlohmann::json& object, const char* key, T fallback) {
    if (!object.is_object()) {
        fail(std::string("type must be object, but is ") + object.type_name(), key);
    }
    const json* member = findMember(object, key);
    return member == nullptr ? fallback : convert<T>(*member, key);
}

template bool readWithDefault<bool>(const nlohmann::json&, const char*, bool);
template std::string readWithDefault<std::string>(const nlohmann::json&, const char*, std::string);
template std::int32_t readWithDefault<std::int32_t>(const nlohmann::json&, const char*,
                                                    std::int32_t);
template float readWithDefault<float>(const nlohmann::json&, const char*, float);
template std::uint64_t readWithDefault<std::uint64_t>(const nlohmann::json&, const char*,
                                                      std::uint64_t);

std::optional<std::string> readIfText(const nlohmann::json& value, const char* key) {
    const json* member = findMember(value, key);
    if (member == nullptr || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

}  // namespace vantrel::common
