// The window's three buttons, one enumeration for every window and the logic.
#pragma once

#include <cstdint>

namespace vantrel::button_test {

enum class AppButton : std::int32_t { None = 0, Tap = 1, TestDriver = 2, Reconnect = 3 };

}  // namespace vantrel::button_test
