// The substitute replaying a recording over loopback: the recorded replies byte for byte, the
// recorded order, and the 500 of a request the recording lacks, journaled.
#include "tools/driver_sim/replay_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ports.h"
#include "tests/support/process_environment.h"
#include "tests/tools/driver_sim/sim_client.h"
#include "tools/driver_sim/journal.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;
using steamvr::RecordedExchange;
using test::rawExchange;
using test::replyJson;
using test::simRequest;

// Runs a ReplayServer on loopback and checks what a client gets from it, what is journaled and
// what is left over at the end. Each test builds its recording from such exchanges and hands it to
// serve, which opens the journal, makes the script and starts the server. Requests then go out
// either as raw bytes, where the whole reply with its head matters, or through simRequest, where
// status and body are enough. TearDown stops the server before it deletes the journal file.
RecordedExchange recorded(const std::string& method, const std::string& path,
                          const std::string& body, int status, const std::string& reply) {
    RecordedExchange exchange;
    exchange.method = method;
    exchange.path = path;
    exchange.requestBody = body;
    exchange.responded = true;
    exchange.status = status;
    exchange.responseHeaders = {{"Content-Type", "application/json"}};
    exchange.responseBody = reply;
    return exchange;
}

// A replay of `recording` on a port of this program's block, its requests journaled.
class ReplayServerTest : public ::testing::Test {
protected:
    void serve(std::vector<RecordedExchange> recording) {
        // The tests of one process share this path, so lines of an earlier one must not be taken
        // for this one's.
        std::remove(journalPath_.c_str());
        ASSERT_TRUE(journal_.open(journalPath_)) << journal_.lastError();
        std::string error;
        std::optional<ReplayScript> script = ReplayScript::create(std::move(recording), error);
        ASSERT_TRUE(script) << error;
        ReplaySetup setup;
        setup.port = test::takePort();
        // The callback reaches the journal through the fixture, so the journal must be open before
        // the server starts and must outlive it.
        setup.requestLog = [this](const HttpLogEntry& entry) { journal_.write(entry); };
        // The script moves into the server; from here on its leftovers can be asked for only
        // through replay_.
        replay_ = std::make_unique<ReplayServer>(std::move(*script), setup);
        ASSERT_TRUE(replay_->start()) << replay_->lastError();
    }
    void TearDown() override {
        // The server goes first, so that no request can be journaled any more when the file is
        // removed. If serve failed early, replay_ is empty and this does nothing.
        replay_.reset();
        std::remove(journalPath_.c_str());
    }

    int port() const { return replay_->port(); }

    // Reads the file itself, not the journal object, and keeps only the last line. An empty or
    // malformed line gives a discarded value instead of an exception.
    json lastJournalLine() const {
        std::ifstream file(journalPath_, std::ios::binary);
        std::string line;
        std::string last;
        while (std::getline(file, line)) {
            last = line;
        }
        return json::parse(last, nullptr, false);
    }

    // The process id keeps test programs that run at the same time out of each other's journals.
    const std::string journalPath_ =
        (std::filesystem::temp_directory_path() /
         ("vantrel-replay-journal-" + std::to_string(test::processId()) + ".jsonl"))
            .string();
    RequestJournal journal_;
    // Declared after the journal so that it is destroyed before it, as the server's callback
    // writes there.
    std::unique_ptr<ReplayServer> replay_;
};

TEST_F(ReplayServerTest, AnswersWithTheRecordedReplyByteForByte) {
    struct Case {
        const char* name;
        RecordedExchange exchange;
        std::string reply;  // the whole reply on the wire
    };
    // Parsing and writing this body anew would change its spacing, its key order or the 1.50. The
    // expected length of 22 counts every space and the line break.
    RecordedExchange spaced = recorded("GET", "/spaced", "", 200, "{ \"b\" : 1,\n\"a\": 1.50 }");
    spaced.responseHeaders = {{"content-type", "application/json; charset=utf-8"}};
    spaced.statusText = "Fine";
    // The length is given because the second byte is zero and would otherwise end the string after
    // one byte.
    RecordedExchange bytes = recorded("GET", "/bytes", "", 200, std::string("\xff\x00\x01z", 4));
    bytes.responseHeaders = {{"Content-Type", "application/octet-stream"}};
    RecordedExchange untyped = recorded("POST", "/untyped", "{}", 503, "busy");
    untyped.responseHeaders.clear();
    untyped.statusText = "Service Unavailable";
    // With no statusText recorded, the standard phrase for 204 is expected. The recorded JSON type
    // is not sent either, as there is no body for it to describe.
    RecordedExchange empty = recorded("PUT", "/empty", "", 204, "");
    const Case cases[] = {
        {"JSON as it was spaced, its own type and reason phrase", spaced,
         "HTTP/1.1 200 Fine\r\nConnection: close\r\nContent-Length: 22\r\n"
         "Content-Type: application/json; charset=utf-8\r\n\r\n{ \"b\" : 1,\n\"a\": 1.50 }"},
        {"bytes that are not text", bytes,
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
             std::string("\xff\x00\x01z", 4)},
        {"a body recorded without a type gets none", untyped,
         "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbusy"},
        {"no content", empty,
         "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
    };
    std::vector<RecordedExchange> recording;
    for (const Case& c : cases) {
        recording.push_back(c.exchange);
    }
    serve(recording);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordedExchange& e = c.exchange;
        // Only a request with a body announces a length; the other heads end without one.
        const std::string length =
            e.requestBody.empty()
                ? ""
                : "Content-Length: " + std::to_string(e.requestBody.size()) + "\r\n";
        // Sent raw because simRequest gives back only status and body, while the header lines and
        // their order count here too.
        EXPECT_EQ(rawExchange(port(), e.method + " " + e.path + " HTTP/1.1\r\nHost: a\r\n" +
                                          length + "\r\n" + e.requestBody),
                  c.reply);
    }
    EXPECT_TRUE(replay_->leftovers().clean());
}

TEST_F(ReplayServerTest, ReplaysATrainingRunInRecordedOrder) {
    serve({recorded("POST", "/training/start", "", 200, R"({"state":"collecting"})"),
           recorded("GET", "/training/progress", "", 200, R"({"samples":10})"),
           recorded("GET", "/training/progress", "", 200, R"({"samples":100})"),
           recorded("POST", "/training/finalize", R"({"confirm":true,"threshold":0.5})", 200,
                    R"({"state":"idle"})"),
           recorded("GET", "/training/progress", "", 200, R"({"samples":0})")});
    struct Expected {
        const char* method;
        const char* path;
        const char* body;
        const char* reply;
    };
    // The third poll repeats entry 3: entry 5 is also a GET of this path, but lies behind the
    // finalize. Finalize itself matches although its keys are in another order and spaced
    // differently.
    const Expected sequence[] = {
        {"POST", "/training/start", "", R"({"state":"collecting"})"},
        {"GET", "/training/progress", "", R"({"samples":10})"},
        {"GET", "/training/progress", "", R"({"samples":100})"},
        {"GET", "/training/progress", "", R"({"samples":100})"},  // polled more often
        {"POST", "/training/finalize", R"({ "threshold": 0.5, "confirm": true })",
         R"({"state":"idle"})"},
        {"GET", "/training/progress", "", R"({"samples":0})"},
    };
    for (const Expected& step : sequence) {
        SCOPED_TRACE(std::string(step.method) + " " + step.path);
        const auto reply = simRequest(port(), step.method, step.path, step.body);
        ASSERT_TRUE(reply) << test::simFailureName(reply.error());
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, step.reply);
    }
    // The additional poll leaves no trace: a repeated answer is neither unmatched nor an unplayed
    // entry.
    EXPECT_TRUE(replay_->leftovers().clean());
}

TEST_F(ReplayServerTest, ARequestWithoutARecordedAnswerGets500NamingTheClosest) {
    // Entry 1 shares only the path with the request to come, entry 2 its method as well, so entry
    // 2 is the closest.
    serve({recorded("GET", "/settings", "", 200, "{}"),
           recorded("PUT", "/settings", R"({"version":1})", 200, "{}")});
    const std::string body = R"({"version":2})";
    const auto reply = simRequest(port(), "PUT", "/settings", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    const json named = replyJson(reply);
    EXPECT_EQ(named["error"], "not_recorded");
    // The body is held as a string, not as parsed JSON. The outer parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_EQ(named["request"], (json{{"method", "PUT"}, {"path", "/settings"}, {"body", body}}));
    EXPECT_EQ(named["closest"], (json{{"entry", 2},
                                      {"method", "PUT"},
                                      {"path", "/settings"},
                                      {"body", R"({"version":1})"},
                                      {"status", 200}}));

    // Nothing waits between the reply and this read, so the entry has to be in the file by the
    // time the reply has arrived.
    const json line = lastJournalLine();
    EXPECT_EQ(line["method"], "PUT");
    EXPECT_EQ(line["request_body"], body);
    EXPECT_EQ(line["status"], 500);
    EXPECT_EQ(line["reply_body"], reply->body);

    const ReplayLeftovers leftovers = replay_->leftovers();
    EXPECT_EQ(leftovers.unmatched, std::vector<std::string>{"PUT /settings " + body});
    // Naming entry 2 as the closest did not play it, so both entries remain.
    EXPECT_EQ(leftovers.unplayed, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace vantrel::sim
