// The compact JSON text of a value, for reply bodies and command output.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::common {

// Compact JSON text with nothing between members, of a nlohmann::json or a
// nlohmann::ordered_json (whose members keep their order). Texts that are not valid UTF-8 (a
// request path, a reply from the driver) are repaired with U+FFFD rather than refused, so
// writing a value never fails.
template <typename BasicJson>
std::string jsonText(const BasicJson& value) {
    return value.dump(-1, ' ', false, BasicJson::error_handler_t::replace);
}

}  // namespace vantrel::common
