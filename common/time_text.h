// Wall-clock instants as text and calendar fields, the same way on every platform: local time
// of day for the logs, and the driver's UTC form "YYYY-MM-DDTHH:MM:SSZ".
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::common {

// Local calendar time of `when`; thread-safe.
std::tm localTime(std::chrono::system_clock::time_point when);

// "YYYY-MM-DDTHH:MM:SSZ" for `when`, in whole seconds (cut toward the past), in UTC.
std::string formatUtcTimestamp(std::chrono::system_clock::time_point when);

// Reads the full form "YYYY-MM-DDTHH:MM:SSZ" (every field with all its digits) from the start
// of `text`; anything after the Z is ignored. Always UTC, never the local time zone. A day past
// the month's end and second 60 roll over. Nothing for any other text, and for an instant the
// system clock cannot hold on every platform (outside about 1677 to 2262).
std::optional<std::chrono::system_clock::time_point> parseUtcTimestampText(std::string_view text);

}  // namespace vantrel::common
