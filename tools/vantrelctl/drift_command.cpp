/*
 * Replays a recorded session against a live driver and prints one line for each difference.
 * runDiff reads the recording, connects, and gives the exchanges to a DiffRun, whose loop skips an
 * exchange, or waits its turn with pace and then sends it with compare. The outcome becomes a list
 * of DriftItems in differences, and show prints these as text or as one JSON object per line.
 * Counters and pacing times are kept in the DiffRun; the summary and the exit code are taken from
 * the counters once the loop has ended.
 */
#include "tools/vantrelctl/drift_command.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/time_text.h"
#include "steamvr/driver/http_request.h"
#include "steamvr/driver/recording_format.h"
#include "tools/vantrelctl/drift_routes.h"
#include "tools/vantrelctl/json_drift.h"

namespace vantrel::ctl {
namespace {

using common::jsonText;
using steamvr::HttpMethod;
using steamvr::HttpOutcome;
using steamvr::RecordedExchange;
using Json = nlohmann::ordered_json;
using SystemTime = std::chrono::system_clock::time_point;
using Clock = std::chrono::steady_clock;

// The client's operation name for a port scan's probes.
constexpr const char* kScanOperation = "scan";
// A wait at least this long is announced, so that nobody wonders whether the diff hangs.
constexpr std::chrono::milliseconds kAnnouncedWait{2000};
// Values longer than this are cut in the text report.
constexpr std::size_t kShownValueLength = 80;

// Gives -1 when a character is missing or is not a digit, so a caller can pass a position past the
// end and test only for a negative result. "07" gives 7.
int digitsValue(const std::string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The match is exact and case-sensitive. An empty result makes run() report the exchange as
// skipped.
std::optional<HttpMethod> methodOf(const std::string& name) {
    if (name == "GET") {
        return HttpMethod::Get;
    }
    if (name == "POST") {
        return HttpMethod::Post;
    }
    if (name == "PUT") {
        return HttpMethod::Put;
    }
    return std::nullopt;
}

// The ports the recorded driver had: where the client sent its operations, and where a scan
// found it.
std::set<int> driverPorts(const std::vector<RecordedExchange>& exchanges) {
    std::set<int> ports;
    for (const RecordedExchange& exchange : exchanges) {
        // A scan also probes ports where no driver listens, so a probe counts only when it was
        // answered with 200. Any other operation names its port even if no reply came.
        if (exchange.operation != kScanOperation ||
            (exchange.responded && exchange.status == 200)) {
            ports.insert(exchange.port);
        }
    }
    return ports;
}

// The text with its control characters as \u escapes, so that a key or path the recording or
// the driver brings keeps its report on one line.
std::string oneLine(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass the test for control characters; as unsigned they are 0x80 or more and stay as they
        // are.
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            shown += std::string("\\u00") + kHex[code >> 4] + kHex[code & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string shownValue(const BodyValue& value) {
    std::string text = jsonText(value);
    // The limit counts bytes of the JSON text. A text of exactly 80 is shown whole; one of 81 is
    // cut to 77 and the three dots bring it back to 80.
    if (text.size() > kShownValueLength) {
        text.resize(kShownValueLength - 3);
        text += "...";
    }
    return text;
}

// What one line of the report tells about an exchange.
enum class DriftKind : std::int32_t {
    Status = 0,   // another status
    Body = 1,     // a difference in the body (BodyChange)
    Failed = 2,   // no reply, or one that could not be read
    Skipped = 3,  // not sent
};

// `kind` decides which of the other members mean anything, so code that reads an item has to test
// it first.
struct DriftItem {
    DriftKind kind = DriftKind::Body;
    BodyDifference body;  // Body; Status holds the statuses in `recorded` and `live`
    std::string note;     // Failed, Skipped: why
};

// The statuses travel as JSON numbers in the two value members, so itemJson can write them with
// the same lines as body values. BodyChange::Value only fills the member here.
DriftItem statusItem(int recorded, int live) {
    return {DriftKind::Status, {BodyChange::Value, {}, recorded, live}, {}};
}

DriftItem noteItem(DriftKind kind, std::string note) {
    return {kind, {}, std::move(note)};
}

// A body difference goes by the name of its change, so the "kind" field of a JSON line reads
// "added" or "removed" and not just "body".
const char* kindName(const DriftItem& item) {
    switch (item.kind) {
        case DriftKind::Status:
            return "status";
        case DriftKind::Body:
            return bodyChangeName(item.body.change);
        case DriftKind::Failed:
            return "failed";
        case DriftKind::Skipped:
            return "skipped";
    }
    return "failed";
}

std::string bodyText(const BodyDifference& difference) {
    // The empty pointer stands for the whole body and would leave the line without a subject.
    const std::string where = difference.pointer.empty() ? "body" : oneLine(difference.pointer);
    switch (difference.change) {
        case BodyChange::Added:
            return where + " added: " + shownValue(difference.live);
        case BodyChange::Removed:
            return where + " removed (was " + shownValue(difference.recorded) + ")";
        case BodyChange::Type:
            // Types and values are both shown, as in: /a type changed: number -> string (1 ->
            // "1").
            return where + " type changed: " + jsonTypeName(difference.recorded) + " -> " +
                   jsonTypeName(difference.live) + " (" + shownValue(difference.recorded) + " -> " +
                   shownValue(difference.live) + ")";
        case BodyChange::Value:
            break;
    }
    return where + " changed: " + shownValue(difference.recorded) + " -> " +
           shownValue(difference.live);
}

std::string itemText(const DriftItem& item) {
    switch (item.kind) {
        case DriftKind::Status:
            return "status " + jsonText(item.body.recorded) + " -> " + jsonText(item.body.live);
        case DriftKind::Body:
            return bodyText(item.body);
        case DriftKind::Failed:
        case DriftKind::Skipped:
            break;
    }
    return std::string(kindName(item)) + ": " + item.note;
}

Json itemJson(std::size_t entry, const RecordedExchange& exchange, const DriftItem& item) {
    // The ordered JSON type keeps the fields in the order they are added, so each line starts with
    // the same four.
    Json line{{"entry", entry},
              {"method", exchange.method},
              {"path", exchange.path},
              {"kind", kindName(item)}};
    switch (item.kind) {
        case DriftKind::Failed:
            line["error"] = item.note;
            return line;
        case DriftKind::Skipped:
            line["reason"] = item.note;
            return line;
        case DriftKind::Body:
            line["pointer"] = item.body.pointer;
            break;
        case DriftKind::Status:
            break;
    }
    // The side that lacks the key is left out, not written as null: a key added with the value
    // null gives "live": null and no "recorded".
    if (item.kind == DriftKind::Status || item.body.change != BodyChange::Added) {
        line["recorded"] = item.body.recorded;
    }
    if (item.kind == DriftKind::Status || item.body.change != BodyChange::Removed) {
        line["live"] = item.body.live;
    }
    return line;
}

// One run of the diff over a recording that has been read, against the driver on `port`.
class DiffRun {
public:
    // The context, options and exchanges are held by reference and must outlive the run. The ports
    // are collected from the whole recording up front, because a later exchange can show that an
    // earlier one went to the driver.
    DiffRun(const CommandContext& ctx, const DiffOptions& options,
            const std::vector<RecordedExchange>& exchanges, int port)
        : ctx_(ctx),
          options_(options),
          exchanges_(exchanges),
          port_(port),
          driverPorts_(driverPorts(exchanges)) {}

    int run() {
        if (ctx_.io.loop.begin) {
            ctx_.io.loop.begin();  // from here Ctrl-C ends the run at its next pause
        }
        bool stopped = false;
        std::size_t entry = 0;
        for (const RecordedExchange& exchange : exchanges_) {
            // Counted before any skip, so the printed number is the exchange's position in the
            // recording, starting at 1.
            ++entry;
            // These are only counted, without a line of their own; an unsupported method below
            // does get one.
            if (!exchange.responded || driverPorts_.count(exchange.port) == 0) {
                ++skipped_;
                continue;
            }
            const std::optional<HttpMethod> method = methodOf(exchange.method);
            if (!method) {
                ++skipped_;
                show(entry, exchange,
                     noteItem(DriftKind::Skipped, "the client sends only GET, POST and PUT"));
                continue;
            }
            // Skipped exchanges never get here, so the pause spans them: it is measured from the
            // last exchange that was sent.
            if (!pace(entry, exchange)) {
                stopped = true;
                break;
            }
            compare(entry, exchange, *method);
        }
        // Printed after a stop too, with the figures reached so far.
        showSummary();
        return verdict(stopped, entry);
    }

private:
    // Waits until as long has passed since the last request as the recording had between the
    // two (without waiting when told not to); false when the user asked to stop.
    bool pace(std::size_t entry, const RecordedExchange& exchange) {
        // A time that cannot be read gives no wait here, and none before the next exchange either,
        // since there is then nothing to measure from.
        const std::optional<SystemTime> recordedAt = recordedInstant(exchange.startedDateTime);
        std::chrono::milliseconds wait{0};
        if (options_.keepPace && recordedAt && lastRecordedAt_) {
            // The time already spent since the last request is taken off the recorded gap: with 5
            // s recorded and 1.2 s gone, 3.8 s remain. A driver slower than the gap makes the
            // difference negative, and the maximum keeps the wait at zero.
            wait = std::max(wait,
                            std::chrono::ceil<std::chrono::milliseconds>(
                                (*recordedAt - *lastRecordedAt_) - (Clock::now() - lastSentAt_)));
        }
        if (wait >= kAnnouncedWait) {
            // Rounded to the nearest tenth in whole numbers: 2350 ms gives 24, printed as 2.4.
            const auto tenths = (wait.count() + 50) / 100;
            ctx_.io.err << "vantrelctl: waiting " << tenths / 10 << "." << tenths % 10
                        << " s before #" << entry << ", as recorded\n"
                        << std::flush;
        }
        // Also without a wait: a Ctrl-C during the last exchange ends the run here.
        if (ctx_.io.loop.pause && !ctx_.io.loop.pause(wait)) {
            return false;
        }
        lastRecordedAt_ = recordedAt;
        // Taken just before the request goes out, so the time its reply takes counts towards the
        // next gap.
        lastSentAt_ = Clock::now();
        return true;
    }

    void compare(std::size_t entry, const RecordedExchange& exchange, HttpMethod method) {
        ++compared_;
        const HttpOutcome outcome =
            steamvr::sendRequest(options_.host, port_, method, exchange.path,
                                 routeTimeouts(exchange.method, exchange.path),
                                 method == HttpMethod::Get ? std::string() : exchange.requestBody);
        const std::vector<DriftItem> items = differences(exchange, outcome);
        for (const DriftItem& item : items) {
            show(entry, exchange, item);
        }
        // Counts exchanges, not items: three changed keys in one reply add one. A failed exchange
        // has an item and so counts as drifted.
        drifted_ += items.empty() ? 0 : 1;
    }

    std::vector<DriftItem> differences(const RecordedExchange& exchange,
                                       const HttpOutcome& outcome) const {
        // The checks go from the outside in, and the first that applies is the whole result. A
        // reply that is too long and also has another status is therefore reported by its status
        // alone.
        if (!outcome.responded) {
            return {noteItem(DriftKind::Failed, "no reply: " + outcome.errorText)};
        }
        if (outcome.status != exchange.status) {
            // Another status brings another document: its body is not held against the record.
            return {statusItem(exchange.status, outcome.status)};
        }
        if (outcome.bodyTooLarge) {
            return {noteItem(DriftKind::Failed, "reply body longer than " +
                                                    std::to_string(steamvr::kMaxReplyBody) +
                                                    " bytes, not read")};
        }
        std::vector<DriftItem> items;
        for (BodyDifference& difference :
             compareBodies(exchange.responseBody, outcome.body,
                           ignoredPointers(exchange.method, exchange.path, options_.ignored))) {
            items.push_back({DriftKind::Body, std::move(difference), {}});
        }
        return items;
    }

    void show(std::size_t entry, const RecordedExchange& exchange, const DriftItem& item) {
        if (ctx_.json) {
            ctx_.io.out << jsonText(itemJson(entry, exchange, item)) << "\n";
        } else {
            ctx_.io.out << "#" << entry << " " << oneLine(exchange.method) << " "
                        << oneLine(exchange.path) << ": " << itemText(item) << "\n";
        }
        // Flushed per line, because the next exchange may be preceded by a long wait during which
        // the line would stay in the buffer.
        ctx_.io.out << std::flush;
    }

    // After a complete run, compared and skipped add up to the number of exchanges. After a stop,
    // the rest are in neither count.
    void showSummary() {
        if (ctx_.json) {
            ctx_.io.out << jsonText(Json{{"kind", "summary"},
                                         {"exchanges", exchanges_.size()},
                                         {"compared", compared_},
                                         {"drifted", drifted_},
                                         {"skipped", skipped_}})
                        << "\n";
        } else {
            ctx_.io.out << exchanges_.size() << " exchanges: " << compared_ << " compared, "
                        << drifted_ << " drifted, " << skipped_ << " skipped\n";
        }
    }

    int verdict(bool stopped, std::size_t entry) const {
        // Tested first, so a stopped run fails even if nothing had drifted. `entry` is then the
        // exchange that was about to be sent.
        if (stopped) {
            ctx_.io.err << "vantrelctl: stopped before exchange #" << entry << " of "
                        << exchanges_.size() << "\n";
            return kExitFailed;
        }
        if (drifted_ > 0) {
            ctx_.io.err << "vantrelctl: " << drifted_ << " of " << compared_
                        << " exchanges drifted\n";
            return kExitFailed;
        }
        return kExitOk;
    }

    const CommandContext& ctx_;
    const DiffOptions& options_;
    const std::vector<RecordedExchange>& exchanges_;
    const int port_;
    const std::set<int> driverPorts_;
    std::size_t compared_ = 0;
    std::size_t drifted_ = 0;
    std::size_t skipped_ = 0;
    // Empty until the first request has been paced, which is why that one goes out without a wait
    // and the initial lastSentAt_ is never used.
    std::optional<SystemTime> lastRecordedAt_;
    Clock::time_point lastSentAt_{};
};

}  // namespace

std::optional<SystemTime> recordedInstant(const std::string& text) {
    // The first 19 characters are the date and time to the second. They are parsed as if UTC; the
    // fraction and the offset are applied below. The length test also guarantees that text[19]
    // exists.
    const auto whole = common::parseUtcTimestampText(text.substr(0, 19) + "Z");
    if (!whole || text.size() < 20) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::chrono::microseconds fraction{0};
    if (text[at] == '.') {
        // The first digit is worth 100000 microseconds and each next one a tenth of that: ".456"
        // gives 400000 + 50000 + 6000. After six digits the scale is 0, so further digits are read
        // but add nothing.
        long long scale = 100000;
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            fraction += std::chrono::microseconds((text[at] - '0') * scale);
            scale /= 10;
        }
    }
    if (at == text.size() - 1 && text[at] == 'Z') {
        return *whole + fraction;
    }
    const int hours = digitsValue(text, at + 1, 2);
    const int minutes = digitsValue(text, at + 4, 2);
    // The length is tested first, so the later index at + 3 is inside the text. It also rejects
    // anything after the offset, and a text that ends without a zone.
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || text[at + 3] != ':' ||
        hours < 0 || minutes < 0) {
        return std::nullopt;
    }
    // An offset says how far local time is ahead of UTC, so it is subtracted: 01:02:03+01:00 is
    // 00:02:03 UTC.
    const std::chrono::minutes offset((text[at] == '+' ? 1 : -1) * (hours * 60 + minutes));
    return *whole + fraction - offset;
}

int runDiff(const CommandContext& ctx, const DiffOptions& options) {
    // Read before connecting, so a bad file ends the command without any contact with the driver.
    const steamvr::RecordingRead recording = steamvr::readRecordingFile(options.recording);
    if (!recording.ok) {
        ctx.io.err << "vantrelctl: cannot read the recording " << options.recording << ": "
                   << recording.error << "\n";
        return kExitUsage;
    }
    if (ctx.api.connect() != steamvr::ConnectResult::Ok) {
        ctx.io.err << "vantrelctl: " << ctx.api.getLastError() << "\n";
        return kExitFailed;
    }
    // The port is asked for only after connect has succeeded. `recording` stays alive until run()
    // returns, as DiffRun refers to its exchanges.
    return DiffRun(ctx, options, recording.exchanges, ctx.api.getPort()).run();
}

}  // namespace vantrel::ctl
