// Which recorded answer a replayed request gets: the matching and state rules of
// `vantrel-driver-sim --replay`, apart from sockets, so that they can be checked on lists of
// exchanges.
//
// Only the recorded exchanges that got a reply take part; one that ended without a reply (a
// transport failure) is neither an answer nor expected to be played. A request matches a recorded
// one by method (HEAD as GET), path (without its query) and body: two bodies that are both JSON
// are compared as JSON values (key order and spacing aside), any other two byte for byte.
//
// A request other than GET and HEAD changes state. The state changes cut the recording into
// stretches: stretch 0 runs up to the first one, stretch k+1 from the k-th (counted from 0) to the
// next. The script is in one stretch at a time, from 0:
//  - A GET gets the first answer of its stretch it has not had yet; once it has had them all, the
//    last one again. Recorded only in earlier stretches, it gets the last answer of the nearest
//    such stretch. Recorded only in later stretches, or nowhere, it is unmatched.
//  - A state change takes its first recorded occurrence in or after the current stretch and moves
//    to the stretch that follows it (jumping ahead over any other state changes between). With
//    none left there, it gets the answer of its latest occurrence before, and the script stays
//    where it is: the replay never goes back in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "steamvr/driver/recording_format.h"

namespace vantrel::sim {

struct ReplayRequest {
    std::string method;
    std::string path;  // without query, percent-decoded, as the server reads it
    std::string body;
};

enum class ReplayMatch : std::int32_t {
    Next = 0,       // the next recorded answer of this request, in its place
    Again = 1,      // a GET polled more often than its stretch recorded: its last answer again
    Earlier = 2,    // recorded only before the current stretch: the latest answer there
    Ahead = 3,      // a state change recorded later: the replay jumped ahead to it
    Unmatched = 4,  // no recorded answer here
};

const char* replayMatchName(ReplayMatch match);

struct ReplayAnswer {
    ReplayMatch match = ReplayMatch::Unmatched;
    // The recording's entry (numbered from 1, as in the file, those without a reply included)
    // whose reply answers; when unmatched, the closest recorded request, 0 for none.
    std::size_t entry = 0;
    // When unmatched: the same request is recorded, but only in a later stretch.
    bool recordedLater = false;
};

// What did not go as recorded, for --replay-strict.
struct ReplayLeftovers {
    std::vector<std::string> unmatched;  // "METHOD /path" and the body, the first 100 of them
    std::size_t unmatchedCount = 0;
    std::vector<std::size_t> unplayed;  // entries with a reply that never answered
    bool clean() const { return unmatchedCount == 0 && unplayed.empty(); }
};

class ReplayScript {
public:
    // A script of the exchanges in their recorded order; nothing, with `error`, when no exchange
    // has a reply or one cannot be replayed (a status outside 100-599, a path not starting with
    // '/', a content type or reason phrase holding control characters).
    static std::optional<ReplayScript> create(std::vector<steamvr::RecordedExchange> exchanges,
                                              std::string& error);

    // The answer to a request, and the step it makes through the recording.
    ReplayAnswer answer(const ReplayRequest& request);
    // The recorded exchange of an entry numbered as in ReplayAnswer (1 up to the entry count).
    const steamvr::RecordedExchange& exchange(std::size_t entry) const;
    std::size_t stretch() const { return stretch_; }
    ReplayLeftovers leftovers() const;

private:
    struct Step {
        std::size_t entry;  // numbered from 1
        std::string method;
        std::string path;
        std::optional<nlohmann::json> json;  // the body, when it is JSON
        bool changesState;
        std::size_t stretch;
        bool played = false;
    };

    // How close a recorded request comes to a request: lower is closer.
    enum class Closeness : std::int32_t {
        Same = 0,           // method, path and body
        MethodAndPath = 1,  // another body
        Path = 2,
        Method = 3,
        None = 4,
    };

    ReplayScript() = default;
    bool matches(const Step& step, const ReplayRequest& request,
                 const std::optional<nlohmann::json>& json) const;
    ReplayAnswer read(const ReplayRequest& request, const std::optional<nlohmann::json>& json);
    ReplayAnswer change(const ReplayRequest& request, const std::optional<nlohmann::json>& json);
    Closeness closenessOf(const Step& step, const ReplayRequest& request,
                          const std::optional<nlohmann::json>& body) const;
    ReplayAnswer unmatched(const ReplayRequest& request, const std::optional<nlohmann::json>& json);
    ReplayAnswer play(Step& step, ReplayMatch match);

    std::vector<steamvr::RecordedExchange> exchanges_;
    std::vector<Step> steps_;  // the exchanges with a reply, in recorded order
    std::size_t stretch_ = 0;
    std::vector<std::string> unmatched_;
    std::size_t unmatchedCount_ = 0;
};

// A script of a recording file (UTF-8 path); nothing, with `error` (naming the file), when the
// file cannot be read, is not a recording, or ReplayScript::create refuses it.
std::optional<ReplayScript> loadReplayScript(const std::string& path, std::string& error);

// A request's method and path, with its body after a space when it has one (shortened).
std::string replayRequestText(const std::string& method, const std::string& path,
                              const std::string& body);

}  // namespace vantrel::sim
