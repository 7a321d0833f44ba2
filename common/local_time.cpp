/*
 * Breaks an instant into local calendar fields without a shared static buffer.
 */
#include "common/local_time.h"

namespace vantrel::common {

std::tm localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
#ifdef _WIN32
    // Windows takes the result first, POSIX the time.
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    return parts;
}

}  // namespace vantrel::common
