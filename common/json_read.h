// Reading rules shared by every record read from JSON: the driver's replies and the
// configuration document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::common {

// Presence test: the member `key` of `value`, or nullptr when `value` is not an object or lacks
// the key. Never throws.
const nlohmann::json* findMember(const nlohmann::json& value, const char* key);

// The member `key` when it is a JSON object, else nullptr. Never throws.
const nlohmann::json* findObject(const nlohmann::json& value, const char* key);

// Read with default: `fallback` when the object lacks `key`, otherwise the member converted to T.
// Accepted values:
//   bool          a boolean
//   std::string   a string
//   std::int32_t  any number or a boolean (0/1); integers wrap to 32 bits, a floating number is
//                 cut toward zero and must then fit
//   float         any number or a boolean (0/1); rounded to the nearest float, must not lie
//                 beyond the float range
//   std::uint64_t any number, not a boolean; integers wrap to 64 bits, a floating number is cut
//                 toward zero and must then fit (so -0.5 reads as 0, -1.5 fails)
// Throws nlohmann::json::type_error when `object` is not an object, or the member has another
// type (null included), or a floating number does not fit as described.
template <typename T>
T readWithDefault(const nlohmann::json& object, const char* key, T fallback);

extern template bool readWithDefault<bool>(const nlohmann::json&, const char*, bool);
extern template std::string readWithDefault<std::string>(const nlohmann::json&, const char*,
                                                         std::string);
extern template std::int32_t readWithDefault<std::int32_t>(const nlohmann::json&, const char*,
                                                           std::int32_t);
extern template float readWithDefault<float>(const nlohmann::json&, const char*, float);
extern template std::uint64_t readWithDefault<std::uint64_t>(const nlohmann::json&, const char*,
                                                             std::uint64_t);

// Read if text: the member's text when `value` is an object whose `key` holds a string;
// nothing otherwise. Never throws.
std::optional<std::string> readIfText(const nlohmann::json& value, const char* key);

}  // namespace vantrel::common
