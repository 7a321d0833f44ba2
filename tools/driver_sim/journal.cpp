/*
 * Formats each request's log entry as one line of JSON and appends it to a file. journalLine
 * builds an object that keeps its keys in insertion order, so the order of its statements is the
 * order in the file. RequestJournal needs a successful open before write can succeed. One mutex
 * guards its stream, path and last error, so lines from several threads do not mix.
 */
#include "tools/driver_sim/journal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/system_error.h"
#include "common/time_text.h"
#include "common/utf8.h"

namespace vantrel::sim {
namespace {

using ordered_json = nlohmann::ordered_json;

// `key` as text, and beside it the exact bytes when they are not valid UTF-8.
void putText(ordered_json& line, const char* key, const std::string& text) {
    line[key] = text;
    if (!common::isValidUtf8(text)) {
        line[std::string(key) + "_base64"] = base64(text);
    }
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ"
std::string utcMillisText(std::chrono::system_clock::time_point when) {
    // floor rounds towards the past, so the remainder is 0 to 999 ms even for times before 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count();
    std::string text = common::formatUtcTimestamp(seconds);  // ends in "Z"
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    // Swaps the final "Z" for the fraction: with 7 ms, "04:30:00Z" becomes "04:30:00.007Z".
    text.replace(text.size() - 1, 1, fraction);
    return text;
}

}  // namespace

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // The cast matters where char is signed: a byte from 0x80 up would otherwise extend
            // its sign over the bytes already in the group.
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n input bytes fill n + 1 digits and the rest is padding: "A" alone makes the group
            // 0x410000, giving "QQ==".
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3f] : '=';
        }
    }
    return out;
}

std::string journalLine(const HttpLogEntry& entry) {
    ordered_json line;
    line["time"] = utcMillisText(entry.receivedAt);
    putText(line, "method", entry.method);
    putText(line, "path", entry.path);
    putText(line, "content_type", entry.contentType);
    putText(line, "request_body", entry.requestBody);
    line["status"] = entry.dropped ? 0 : entry.status;
    line["dropped"] = entry.dropped;
    putText(line, "reply_body", entry.dropped ? std::string() : entry.replyBody);
    const double micros = std::chrono::duration<double, std::micro>(entry.elapsed).count();
    // Rounds to whole microseconds before dividing, so 412.4 microseconds is written as 0.412.
    line["elapsed_ms"] = std::round(micros) / 1000.0;
    return common::jsonText(line);
}

bool RequestJournal::open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Binary mode keeps the line end a single "\n" on every platform.
    file_.open(common::utf8Path(path), std::ios::binary | std::ios::app);
    if (!file_) {
        lastError_ = "cannot open the journal " + path + ": " + common::errnoText(errno);
        return false;
    }
    path_ = path;
    return true;
}

bool RequestJournal::write(const HttpLogEntry& entry) {
    const std::string line = journalLine(entry) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    file_.clear();  // a failed write must not silence every later one
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    file_.flush();
    // Tested after the flush, since a short line may sit in the buffer until then and a full disk
    // would go unnoticed.
    if (!file_) {
        lastError_ = "cannot write to the journal " + path_;
        return false;
    }
    return true;
}

// Returns a copy made under the lock. A later success does not clear the text, so it is meaningful
// only after a call returned false.
std::string RequestJournal::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

}  // namespace vantrel::sim
