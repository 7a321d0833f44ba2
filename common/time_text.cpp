#include "common/time_text.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace vantrel::common {
namespace {

using std::chrono::system_clock;

constexpr std::int64_t kSecondsPerDay = 86400;

// Reads exactly `width` decimal digits at `pos` and checks their range.
bool readField(std::string_view text, std::size_t& pos, int width, int low, int high, int& value) {
    if (text.size() < pos + static_cast<std::size_t>(width)) {
        return false;
    }
    value = 0;
    for (int i = 0; i < width; ++i, ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

bool readChar(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) {
        return false;
    }
    ++pos;
    return true;
}

// Days from 1970-01-01 to year-month-day in the proleptic Gregorian calendar. Linear in `day`,
// so a day past the month's end rolls into the next month, as timegm does.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// The inverse of daysFromCivil.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Floor division, so that an instant before 1970 lands in the day (and second) it belongs to.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

std::string formatUtcTimestamp(system_clock::time_point when) {
    const std::int64_t seconds =
        std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t ofDay = seconds - days * kSecondsPerDay;
    const CivilDate date = civilFromDays(days);
    if (date.year < 0 || date.year > 9999) {
        char text[40];
        std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                      static_cast<long long>(date.year), date.month, date.day,
                      static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
                      static_cast<int>(ofDay % 60));
        return text;
    }
    // Every year a clock gives: digit by digit, as each recorded exchange formats one.
    std::string text = "0000-00-00T00:00:00Z";
    const auto put = [&text](std::size_t at, std::int64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) {
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, date.year, 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    put(11, ofDay / 3600, 2);
    put(14, ofDay / 60 % 60, 2);
    put(17, ofDay % 60, 2);
    return text;
}

std::optional<system_clock::time_point> parseUtcTimestampText(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const bool matched = readField(text, pos, 4, 0, 9999, year) && readChar(text, pos, '-') &&
                         readField(text, pos, 2, 1, 12, month) && readChar(text, pos, '-') &&
                         readField(text, pos, 2, 1, 31, day) && readChar(text, pos, 'T') &&
                         readField(text, pos, 2, 0, 23, hour) && readChar(text, pos, ':') &&
                         readField(text, pos, 2, 0, 59, minute) && readChar(text, pos, ':') &&
                         readField(text, pos, 2, 0, 60, second) && readChar(text, pos, 'Z');
    if (!matched) {
        return std::nullopt;
    }
    const std::int64_t seconds =
        daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    // The system clock counts nanoseconds in 64 bits on some platforms (about 1677 to 2262);
    // an instant outside that span is refused everywhere alike rather than overflowing.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000000000;
    if (seconds < -kLimit || seconds > kLimit) {
        return std::nullopt;
    }
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(seconds)));
}

}  // namespace vantrel::common
