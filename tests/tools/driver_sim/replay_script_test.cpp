// Which recorded answer each replayed request gets: sequences of requests against small
// recordings, step by step, and the recordings that cannot be replayed.
#include "tools/driver_sim/replay_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::sim {
namespace {

using steamvr::RecordedExchange;

// Builds small recordings in memory and checks which entry of them a ReplayScript hands back for
// each request. The first test walks a table: each case gets a fresh script, sends its steps in
// order, since an answer depends on the requests before it, and then compares the entries that
// were not played. The other two tests check how unmatched requests are kept for the end and which
// recordings create refuses, with the reason it gives. Only matches, entry numbers and error texts
// are compared, so the recorded replies can be near-empty.
RecordedExchange answered(const std::string& method, const std::string& path,
                          const std::string& body = std::string()) {
    RecordedExchange exchange;
    exchange.method = method;
    exchange.path = path;
    exchange.requestBody = body;
    exchange.responded = true;
    exchange.status = 200;
    exchange.responseBody = "{}";
    return exchange;
}

// Starts from an answered exchange and takes the reply away again: responded is false, the status
// 0 and the body empty. Such an entry still takes up a number in the recording, so the first
// answered entry behind one is entry 2.
RecordedExchange unanswered(const std::string& method, const std::string& path) {
    RecordedExchange exchange = answered(method, path);
    exchange.responded = false;
    exchange.status = 0;
    exchange.responseBody.clear();
    return exchange;
}

// One request and what it should get: the match and the answering (or closest) entry.
struct Step {
    std::string method;
    std::string path;
    std::string body;
    ReplayMatch match;
    // Counted from 1 over the whole recording, unanswered entries included. For an unmatched
    // request it is the closest entry, or 0 when no answered entry shares its path or method.
    std::size_t entry;
    // Set only where an unmatched GET does have an entry, but behind a state change that has not
    // been replayed yet. The default lets the other rows leave it out.
    bool recordedLater = false;
};

struct Case {
    const char* name;
    std::vector<RecordedExchange> recording;
    std::vector<Step> steps;
    // Numbers of the answered entries that no request was given. Being named as the closest does
    // not count as played, and unanswered entries are not listed.
    std::vector<std::size_t> unplayed;  // at the end
};

constexpr ReplayMatch kNext = ReplayMatch::Next;
// The same GET entry once more, because the current stretch has no further one for it.
constexpr ReplayMatch kAgain = ReplayMatch::Again;
// An answer from behind the current position. It counts as played even if nobody got it before:
// entry 1 of the "never goes back" case is missing from that case's unplayed list.
constexpr ReplayMatch kEarlier = ReplayMatch::Earlier;
// A state change found past others that were skipped. With PUT, GET, POST, GET recorded, a first
// POST gets entry 3, the following GET gets entry 4, and entry 2 stays unplayed.
constexpr ReplayMatch kAhead = ReplayMatch::Ahead;
// No answer, and the replay stays where it was: after the PUT with "b":[2,1] misses entry 1, the
// PUT with the right array order still gets entry 1 as Next.
constexpr ReplayMatch kUnmatched = ReplayMatch::Unmatched;

// State changes (POST and PUT here) cut a recording into stretches, and a GET is answered from the
// stretch the replay has reached. With GET, POST, GET, GET recorded, the first GET gets entry 1
// and a second one gets 1 again, because entry 3 lies behind the POST. Once the POST has taken
// entry 2, the next GETs get 3, then 4, then 4 again.
const Case kCases[] = {
    {"repeated GETs get the recorded order, then the last answer again",
     {answered("GET", "/p"), answered("GET", "/p")},
     {{"GET", "/p", "", kNext, 1}, {"GET", "/p", "", kNext, 2}, {"GET", "/p", "", kAgain, 2}},
     {}},
    {"JSON bodies match by content, key order and spacing aside",
     {answered("PUT", "/settings", R"({"a":1,"b":[1,2],"c":{"x":null}})")},
     {{"PUT", "/settings", R"({"b":[2,1],"a":1,"c":{"x":null}})", kUnmatched, 1},
      {"PUT", "/settings", "{ \"c\": {\"x\": null}, \"b\": [1, 2], \"a\": 1.0 }", kNext, 1}},
     {}},
    {"other bodies match byte for byte",
     {answered("POST", "/x", "abc"), answered("POST", "/x", "")},
     {{"POST", "/x", "abc ", kUnmatched, 1},
      {"POST", "/x", "abc", kNext, 1},
      {"POST", "/x", "", kNext, 2}},
     {}},
    {"a state change moves on to the GETs recorded after it",
     {answered("GET", "/s"), answered("POST", "/t"), answered("GET", "/s"), answered("GET", "/s")},
     {{"GET", "/s", "", kNext, 1},
      {"GET", "/s", "", kAgain, 1},
      {"POST", "/t", "", kNext, 2},
      {"GET", "/s", "", kNext, 3},
      {"GET", "/s", "", kNext, 4},
      {"GET", "/s", "", kAgain, 4}},
     {}},
    {"a GET recorded only after a later state change is unmatched until then",
     {answered("POST", "/t"), answered("GET", "/p")},
     {{"GET", "/p", "", kUnmatched, 2, true},
      {"POST", "/t", "", kNext, 1},
      {"GET", "/p", "", kNext, 2}},
     {}},
    {"a GET recorded only before gets the last answer of the nearest stretch",
     {answered("GET", "/a"), answered("GET", "/a"), answered("PUT", "/t"), answered("GET", "/a"),
      answered("POST", "/u"), answered("GET", "/b")},
     {{"GET", "/a", "", kNext, 1},
      {"PUT", "/t", "", kNext, 3},
      {"POST", "/u", "", kNext, 5},
      {"GET", "/a", "", kEarlier, 4},
      {"GET", "/b", "", kNext, 6}},
     {2}},
    {"a state change recorded later jumps ahead, and the replay never goes back",
     {answered("PUT", "/s", R"({"v":1})"), answered("GET", "/p"), answered("POST", "/t"),
      answered("GET", "/p")},
     {{"POST", "/t", "", kAhead, 3},
      {"GET", "/p", "", kNext, 4},
      {"PUT", "/s", R"({"v":1})", kEarlier, 1},
      {"GET", "/p", "", kAgain, 4}},
     {2}},
    {"a state change sent more often than recorded repeats its latest answer",
     {answered("POST", "/t"), answered("POST", "/t"), answered("GET", "/c")},
     {{"POST", "/t", "", kNext, 1},
      {"POST", "/t", "", kNext, 2},
      {"POST", "/t", "", kEarlier, 2},
      {"GET", "/c", "", kNext, 3}},
     {}},
    {"exchanges that got no reply neither answer nor cut stretches",
     {unanswered("GET", "/h"), answered("GET", "/h"), unanswered("POST", "/t"),
      answered("GET", "/h")},
     {{"GET", "/h", "", kNext, 2}, {"GET", "/h", "", kNext, 4}, {"POST", "/t", "", kUnmatched, 0}},
     {}},
    {"HEAD is answered as GET; the recorded query and escapes are read as the server reads them",
     {answered("GET", "/h"), answered("GET", "/p?x=1"), answered("GET", "/a%20b")},
     {{"HEAD", "/h", "", kNext, 1}, {"GET", "/p", "", kNext, 2}, {"GET", "/a b", "", kNext, 3}},
     {}},
    {"the closest: same method and path, then same path, then same method",
     {answered("GET", "/a"), answered("PUT", "/b", R"({"v":1})"), answered("GET", "/b"),
      answered("POST", "/c")},
     {{"PUT", "/b", R"({"v":2})", kUnmatched, 2},
      {"DELETE", "/b", "", kUnmatched, 2},
      {"GET", "/zzz", "", kUnmatched, 1},
      {"PATCH", "/zzz", "", kUnmatched, 0}},
     {1, 2, 3, 4}},
    {"among equally close: the first from the current stretch on, else the last before",
     {answered("GET", "/a"), answered("POST", "/t"), answered("GET", "/a"), answered("POST", "/u"),
      answered("GET", "/a")},
     {{"POST", "/t", "", kNext, 2},
      {"GET", "/a", "no", kUnmatched, 3},
      {"POST", "/u", "", kNext, 4},
      {"POST", "/v", "", kUnmatched, 4}},
     {1, 3, 5}},
};

TEST(ReplayScript, AnswersEachRequestOfASequence) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // A new script for each case, because answering moves its position and marks entries as
        // played.
        std::optional<ReplayScript> script = ReplayScript::create(c.recording, error);
        ASSERT_TRUE(script) << error;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Counted from 1, like the entries, so a failure message can be held against the
            // table.
            SCOPED_TRACE("request " + std::to_string(i + 1) + ": " + step.method + " " + step.path +
                         " " + step.body);
            const ReplayAnswer answer = script->answer({step.method, step.path, step.body});
            // Comparing names makes a failure print words instead of enum numbers. The std::string
            // on one side makes it a comparison of text, not of two pointers.
            EXPECT_EQ(replayMatchName(answer.match), std::string(replayMatchName(step.match)));
            EXPECT_EQ(answer.entry, step.entry);
            EXPECT_EQ(answer.recordedLater, step.recordedLater);
        }
        // Read after the last step, since any step may still play an entry.
        EXPECT_EQ(script->leftovers().unplayed, c.unplayed);
    }
}

TEST(ReplayScript, KeepsTheUnmatchedRequestsForTheEnd) {
    std::string error;
    std::optional<ReplayScript> script = ReplayScript::create({answered("GET", "/a")}, error);
    ASSERT_TRUE(script) << error;
    script->answer({"PUT", "/settings", R"({"v":1})"});
    // With the PUT before them these make 151 unmatched requests, 51 more than are kept. The count
    // goes on past the limit while the list holds the first 100 in order of arrival.
    for (int i = 0; i < 150; ++i) {
        script->answer({"GET", "/stray/" + std::to_string(i), ""});
    }
    const ReplayLeftovers leftovers = script->leftovers();
    EXPECT_FALSE(leftovers.clean());
    EXPECT_EQ(leftovers.unmatchedCount, 151u);
    ASSERT_EQ(leftovers.unmatched.size(), 100u);  // a flood of strays is not held whole
    // Method, path and body are joined by spaces; without a body, as in the next line, no space is
    // left at the end.
    EXPECT_EQ(leftovers.unmatched[0], R"(PUT /settings {"v":1})");
    EXPECT_EQ(leftovers.unmatched[1], "GET /stray/0");
    EXPECT_EQ(leftovers.unplayed, std::vector<std::size_t>{1});
}

TEST(ReplayScript, RefusesARecordingItCannotReplay) {
    auto withStatus = [](int status) {
        RecordedExchange exchange = answered("GET", "/a");
        exchange.status = status;
        return exchange;
    };
    RecordedExchange splitType = answered("GET", "/a");
    // The line break inside the value would end the header line early and turn the rest into a
    // header of its own. The reason phrase below has the same problem in the status line.
    splitType.responseHeaders = {{"Content-Type", "application/json\r\nX-Injected: 1"}};
    RecordedExchange splitReason = answered("GET", "/a");
    splitReason.statusText = "OK\r\n";
    struct Refused {
        const char* name;
        std::vector<RecordedExchange> recording;
        // A part of the expected message. It starts with the entry at fault, counted from 1: the
        // 101 in second place has to be reported as entry 2, not as the recording in general.
        const char* error;
    };
    const Refused cases[] = {
        {"no exchanges", {}, "no exchange with a reply"},
        {"no exchange got a reply", {unanswered("GET", "/a")}, "no exchange with a reply"},
        {"an informational status",
         {answered("GET", "/a"), withStatus(101)},
         "entry 2: status 101"},
        {"a status past 599", {withStatus(600)}, "entry 1: status 600"},
        {"a path that is not one", {answered("GET", "a")}, "entry 1: the URL's path"},
        {"a content type that would split the reply head",
         {splitType},
         "entry 1: the reply's "
         "Content-Type"},
        {"a reason phrase that would split the reply head",
         {splitReason},
         "entry 1: the reply's "
         "status text"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ReplayScript::create(c.recording, error));
        // Searched for as a substring, so the message may say more than the table does.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vantrel::sim
