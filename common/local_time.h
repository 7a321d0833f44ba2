// Local calendar time of a wall-clock instant, the same way on every platform and thread-safe.
#pragma once

#include <chrono>
#include <ctime>

namespace vantrel::common {

std::tm localTime(std::chrono::system_clock::time_point when);

}  // namespace vantrel::common
