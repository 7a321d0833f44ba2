/*
 * Converts through localtime_r, which fills this call's own tm rather than storage shared between
 * threads.
 */
#include "common/time_text.h"

namespace vantrel::common {

std::tm localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace vantrel::common
