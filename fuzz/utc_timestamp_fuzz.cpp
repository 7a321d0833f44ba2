// The driver's UTC timestamp text: whatever the reader accepts is a whole second that the
// writer writes and the reader reads back unchanged; and every instant the clock holds (but
// the first second, whose whole second the clock cannot hold) survives writer then reader.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/time_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using std::chrono::system_clock;
using vantrel::common::formatUtcTimestamp;
using vantrel::common::parseUtcTimestampText;
using vantrel::fuzz::check;

system_clock::time_point wholeSecond(system_clock::time_point when) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::floor<std::chrono::seconds>(when.time_since_epoch())));
}

void readerRoundTrip(std::string_view text) {
    const auto read = parseUtcTimestampText(text);
    if (!read) {
        return;
    }
    check(wholeSecond(*read) == *read, "an accepted text is a whole second");
    const std::string written = formatUtcTimestamp(*read);
    check(written.size() == 20, "the writer writes the full form");
    check(parseUtcTimestampText(written) == read, "the written text reads back the same");
}

void writerRoundTrip(const std::uint8_t* data, std::size_t size) {
    std::int64_t ticks = 0;
    std::memcpy(&ticks, data, std::min(size, sizeof ticks));
    const system_clock::time_point when{system_clock::duration(ticks)};
    if (when < system_clock::time_point::min() + std::chrono::seconds(1)) {
        return;
    }
    check(parseUtcTimestampText(formatUtcTimestamp(when)) == wholeSecond(when),
          "an instant reads back as its whole second");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readerRoundTrip(std::string_view(reinterpret_cast<const char*>(data), size));
    writerRoundTrip(data, size);
    return 0;
}
