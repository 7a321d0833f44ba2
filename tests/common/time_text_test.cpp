/*
 * Checks that formatUtcTimestamp writes a time as UTC text in whole seconds, and that
 * parseUtcTimestampText reads it back.
 */
#include "common/time_text.h"

#include <gtest/gtest.h>

namespace vantrel::common {
namespace {

using std::chrono::system_clock;

TEST(FormatUtcTimestamp, WritesWholeSecondsInUtc) {
    EXPECT_EQ(formatUtcTimestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatUtcTimestamp(system_clock::from_time_t(1714566605)), "2024-05-01T12:30:05Z");
    // The fraction is dropped, not rounded: 999 ms still belong to second 05.
    EXPECT_EQ(
        formatUtcTimestamp(system_clock::from_time_t(1714566605) + std::chrono::milliseconds(999)),
        "2024-05-01T12:30:05Z");
    EXPECT_EQ(formatUtcTimestamp(system_clock::from_time_t(951782400)), "2000-02-29T00:00:00Z");
    // Before 1970 the time must be rounded down; cutting toward zero would give
    // 1970-01-01T00:00:00Z.
    EXPECT_EQ(formatUtcTimestamp(system_clock::time_point{} - std::chrono::milliseconds(1)),
              "1969-12-31T23:59:59Z");
}

TEST(UtcTimestampText, ReadsBackWhatItWrites) {
    // Whole seconds only, since a fraction would not survive; -86401 is 1969-12-30T23:59:59Z.
    for (std::time_t seconds : {0LL, 1714566605LL, 951782400LL, -86401LL, 4102444799LL}) {
        const auto when = system_clock::from_time_t(seconds);
        EXPECT_EQ(parseUtcTimestampText(formatUtcTimestamp(when)), when) << seconds;
    }
}

}  // namespace
}  // namespace vantrel::common
