/*
 * Picks the recorded exchange that answers a request. create() turns the exchanges with a reply
 * into steps and cuts them into stretches, each change of state ending one. answer() sends a GET
 * or HEAD to read(), which looks no further than the current stretch, and other methods to
 * change(), which can move the current stretch forward but never back. Both mark a step through
 * play() or hand the miss to unmatched(), and leftovers() sums up those marks and misses. Order
 * matters, then: the same request can get another answer later in the run.
 */
#include "tools/driver_sim/replay_script.h"

#include <algorithm>
#include <utility>

#include "common/utf8.h"
#include "common/whole_file.h"
#include "tools/driver_sim/http_message.h"
#include "tools/driver_sim/request_head.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;
using steamvr::RecordedExchange;

constexpr std::size_t kUnmatchedKept = 100;  // a flood of strays costs no more than this
constexpr std::size_t kBodyShown = 200;
constexpr int kLowestStatus = 200;  // a recorded 1xx is no final answer
constexpr int kHighestStatus = 599;

struct MatchName {
    ReplayMatch match;
    const char* name;
};

constexpr MatchName kMatchNames[] = {
    {ReplayMatch::Next, "next"},           {ReplayMatch::Again, "again"},
    {ReplayMatch::Earlier, "earlier"},     {ReplayMatch::Ahead, "ahead"},
    {ReplayMatch::Unmatched, "unmatched"},
};

// HEAD is answered as GET is, by the server and so by the recording.
std::string readMethod(const std::string& method) {
    return method == "HEAD" ? "GET" : method;
}

bool changesState(const std::string& method) {
    return method != "GET";
}

// Empty when the text is not JSON, which includes an empty body; matches() then compares the
// bytes.
std::optional<json> jsonBody(const std::string& body) {
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
}

// Why an exchange with a reply cannot be replayed; empty when it can.
std::string unreplayable(const RecordedExchange& exchange) {
    if (exchange.status < kLowestStatus || exchange.status > kHighestStatus) {
        return "status " + std::to_string(exchange.status) + " cannot be replayed (" +
               std::to_string(kLowestStatus) + "-" + std::to_string(kHighestStatus) + ")";
    }
    if (exchange.path.empty() || exchange.path[0] != '/') {
        return "the URL's path does not start with '/'";
    }
    if (hasControlCharacter(steamvr::headerValue(exchange.responseHeaders, "Content-Type"))) {
        return "the reply's Content-Type holds control characters";
    }
    if (hasControlCharacter(exchange.statusText)) {
        return "the reply's status text holds control characters";
    }
    return {};
}

}  // namespace

const char* replayMatchName(ReplayMatch match) {
    for (const MatchName& entry : kMatchNames) {
        if (entry.match == match) {
            return entry.name;
        }
    }
    return "unknown";
}

std::string replayRequestText(const std::string& method, const std::string& path,
                              const std::string& body) {
    std::string text = method + " " + shortenedPath(path);
    if (!body.empty()) {
        text += " " + shortenedPath(body, kBodyShown);
    }
    return text;
}

std::optional<ReplayScript> ReplayScript::create(std::vector<RecordedExchange> exchanges,
                                                 std::string& error) {
    ReplayScript script;
    // The number of state changes recorded so far: GET, POST, GET, PUT, GET get the stretches 0,
    // 0, 1, 1, 2, as a change belongs to the stretch it ends.
    std::size_t stretch = 0;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const RecordedExchange& exchange = exchanges[i];
        // Left out as a step, yet still counted: entry numbers are positions in the whole
        // recording, from 1.
        if (!exchange.responded) {
            continue;
        }
        const std::string why = unreplayable(exchange);
        if (!why.empty()) {
            error = "entry " + std::to_string(i + 1) + ": " + why;
            return std::nullopt;
        }
        const std::string method = readMethod(exchange.method);
        script.steps_.push_back(Step{i + 1, method, targetPath(exchange.path),
                                     jsonBody(exchange.requestBody), changesState(method),
                                     stretch});
        if (changesState(method)) {
            ++stretch;
        }
    }
    if (script.steps_.empty()) {
        error = "the recording holds no exchange with a reply to replay";
        return std::nullopt;
    }
    // Moved only now because the loop reads them by reference. The skipped ones are kept too, so
    // that entry - 1 is the right index.
    script.exchanges_ = std::move(exchanges);
    return script;
}

const RecordedExchange& ReplayScript::exchange(std::size_t entry) const {
    // at() throws for 0, the entry of an answer for which no recorded request came close.
    return exchanges_.at(entry - 1);
}

// request.path is compared as it stands with paths that targetPath() made, so it has to be in the
// same form.
ReplayAnswer ReplayScript::answer(const ReplayRequest& request) {
    const ReplayRequest routed{readMethod(request.method), request.path, request.body};
    const std::optional<json> body = jsonBody(routed.body);
    return changesState(routed.method) ? change(routed, body) : read(routed, body);
}

bool ReplayScript::matches(const Step& step, const ReplayRequest& request,
                           const std::optional<json>& body) const {
    if (step.method != request.method || step.path != request.path) {
        return false;
    }
    // Compared as values, so {"a":1,"b":2} matches {"b":2, "a":1}; key order and spacing do not
    // count. When either side is not JSON, the texts must be identical.
    if (step.json && body) {
        return *step.json == *body;
    }
    return exchange(step.entry).requestBody == request.body;
}

ReplayAnswer ReplayScript::read(const ReplayRequest& request, const std::optional<json>& body) {
    Step* lastHere = nullptr;
    Step* earlier = nullptr;  // the last match of the nearest earlier stretch
    // Suppose GET /state was recorded twice, then a POST, then GET /state again. Before the POST,
    // reads get the first, the second, then the second again; the third waits until change() has
    // moved stretch_ on.
    for (Step& step : steps_) {
        if (step.changesState || step.stretch > stretch_ || !matches(step, request, body)) {
            continue;
        }
        if (step.stretch < stretch_) {
            earlier = &step;
        } else if (!step.played) {
            return play(step, ReplayMatch::Next);
        } else {
            lastHere = &step;
        }
    }
    if (lastHere != nullptr) {
        return play(*lastHere, ReplayMatch::Again);
    }
    if (earlier != nullptr) {
        return play(*earlier, ReplayMatch::Earlier);
    }
    return unmatched(request, body);
}

// Takes the first match from the current stretch on. With POST /a, POST /b, POST /a recorded, a
// POST /b that comes first is Ahead and moves stretch_ from 0 to 2; POST /a is then Next with the
// third one, and the first stays unplayed.
ReplayAnswer ReplayScript::change(const ReplayRequest& request, const std::optional<json>& body) {
    Step* earlier = nullptr;
    for (Step& step : steps_) {
        if (!step.changesState || !matches(step, request, body)) {
            continue;
        }
        if (step.stretch >= stretch_) {
            const ReplayMatch match =
                step.stretch == stretch_ ? ReplayMatch::Next : ReplayMatch::Ahead;
            stretch_ = step.stretch + 1;
            return play(step, match);
        }
        earlier = &step;
    }
    // A repeated change gets its latest recorded answer again and leaves stretch_ where it is.
    if (earlier != nullptr) {
        return play(*earlier, ReplayMatch::Earlier);
    }
    return unmatched(request, body);
}

// Keeps the miss, and names the closest recorded request: the same one recorded only later,
// else the same method and path, else the same path, else the same method. Among equally close
// ones, the first from the current stretch on, else the last before it.
ReplayAnswer ReplayScript::unmatched(const ReplayRequest& request,
                                     const std::optional<json>& body) {
    ++unmatchedCount_;
    if (unmatched_.size() < kUnmatchedKept) {
        unmatched_.push_back(replayRequestText(request.method, request.path, request.body));
    }
    Closeness best = Closeness::None;
    const Step* closest = nullptr;
    bool closestAhead = false;
    for (const Step& step : steps_) {
        const Closeness closeness = closenessOf(step, request, body);
        // A smaller Closeness is closer, so this relies on the enumerators' order, with None as
        // the greatest. On a tie, a step before the current stretch gives way to a later one,
        // while the first from the current stretch on stays.
        if (closeness == Closeness::None || closeness > best ||
            (closeness == best && closestAhead)) {
            continue;
        }
        best = closeness;
        closest = &step;
        closestAhead = step.stretch >= stretch_;
    }
    ReplayAnswer answer;
    answer.entry = closest != nullptr ? closest->entry : 0;
    // Same can only be a read in a later stretch here, since read() and change() would have
    // answered any other match.
    answer.recordedLater = best == Closeness::Same;
    return answer;
}

ReplayScript::Closeness ReplayScript::closenessOf(const Step& step, const ReplayRequest& request,
                                                  const std::optional<json>& body) const {
    const bool samePath = step.path == request.path;
    const bool sameMethod = step.method == request.method;
    if (samePath && sameMethod) {
        return matches(step, request, body) ? Closeness::Same : Closeness::MethodAndPath;
    }
    return samePath ? Closeness::Path : sameMethod ? Closeness::Method : Closeness::None;
}

ReplayAnswer ReplayScript::play(Step& step, ReplayMatch match) {
    step.played = true;
    ReplayAnswer answer;
    answer.match = match;
    answer.entry = step.entry;
    return answer;
}

// Exchanges recorded without a reply are no steps, so they never count as unplayed.
ReplayLeftovers ReplayScript::leftovers() const {
    ReplayLeftovers leftovers;
    leftovers.unmatched = unmatched_;
    leftovers.unmatchedCount = unmatchedCount_;
    for (const Step& step : steps_) {
        if (!step.played) {
            leftovers.unplayed.push_back(step.entry);
        }
    }
    return leftovers;
}

std::optional<ReplayScript> loadReplayScript(const std::string& path, std::string& error) {
    std::string text;
    if (!common::readWholeFile(common::utf8Path(path), path, text, error)) {
        return std::nullopt;  // the error names the file
    }
    steamvr::RecordingRead read = steamvr::readRecording(text);
    std::optional<ReplayScript> script;
    if (read.ok) {
        script = ReplayScript::create(std::move(read.exchanges), error);
    } else {
        error = read.error;
    }
    if (!script) {
        // The path goes in front of errors about the content; a file that could not be read has
        // already returned above.
        error = path + ": " + error;
    }
    return script;
}

}  // namespace vantrel::sim
