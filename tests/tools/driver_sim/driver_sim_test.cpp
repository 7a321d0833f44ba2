// The substitute driver in-process, through real HTTP on loopback: the routing, the faults,
// hostile input, ports, restarts, threads and the request log. What each route answers is the
// model's, tested in driver_model_test.cpp.
#include "tools/driver_sim/driver_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"
#include "tests/support/ports.h"
#include "tests/tools/driver_sim/sim_client.h"

namespace vantrel::sim {
namespace {

using nlohmann::json;
using test::rawExchange;
using test::replyJson;
using test::SimFailure;
using test::simFailureName;
using test::SimReply;
using test::simRequest;

// Fresh ports for the substitute to scan. Training is paced by hand (collectTrainingSamples).
SimOptions testOptions() {
    const test::Ports ports = test::takePorts(3);
    SimOptions options;
    options.portStart = ports.first;
    // The end is part of the range, so the scan may take the last port as well.
    options.portEnd = ports.last();
    // With 0 no samples arrive by themselves, so the training routes answer the same however long
    // a test takes.
    options.samplesPerSecond = 0;
    return options;
}

// Runs one server for each test. googletest builds a new fixture object each time, so counts,
// faults and model state start afresh. The helpers return a SimReply that may hold a failure
// instead of a reply, so test it before reading its status or body.
class SimTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on a
    // running server.
    void SetUp() override { ASSERT_TRUE(sim_.start()) << sim_.lastError(); }

    SimReply get(const std::string& path) { return simRequest(sim_.port(), "GET", path); }
    SimReply post(const std::string& path, const std::string& body = "") {
        return simRequest(sim_.port(), "POST", path, body);
    }
    SimReply put(const std::string& path, const std::string& body) {
        return simRequest(sim_.port(), "PUT", path, body);
    }
    json getJson(const std::string& path) { return replyJson(get(path)); }

    DriverSim sim_{testOptions()};
};

// Compares the members named in `keys` and lets the reply have more; an empty object checks the
// status alone. The ASSERT leaves this helper, not the test that called it.
void expectReply(const SimReply& result, int status, const json& keys) {
    ASSERT_TRUE(result) << "no reply: " << simFailureName(result.error());
    EXPECT_EQ(result->status, status) << result->body;
    const json body = json::parse(result->body, nullptr, false);
    for (const auto& [key, value] : keys.items()) {
        // A missing member reads as null, so the check fails with the key in its message.
        EXPECT_EQ(body.value(key, json()), value) << key << " in " << result->body;
    }
}

// ---- Routes -------------------------------------------------------------------------------

// Each route reaches its own operation of the model (driver_model_test covers what they answer)
// and is counted under its own name.
TEST_F(SimTest, EveryRouteReachesItsOperationOfTheModel) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* key;      // a member only this operation's reply has here
        std::size_t members;  // how many the reply has
    };
    // The cases share one server, so their order matters. The state is read before the trigger,
    // which would add an eighth member to its reply, and recompute and finalize follow a start
    // that has collected no samples, hence their 409.
    const Case cases[] = {
        {"health", "GET", "/health", "", 200, "driver_version", 5},
        {"status", "GET", "/status", "", 200, "status", 1},
        // No "last_trigger_at" yet: the key comes with the first trigger.
        {"state", "GET", "/state", "", 200, "steamvr_running", 7},
        {"devices", "GET", "/devices", "", 200, "devices", 1},
        {"level", "GET", "/telemetry/level", "", 200, "dbfs", 2},
        {"settings", "GET", "/settings", "", 200, "shownTrayNotification", 6},
        {"settings stored", "PUT", "/settings", R"({"version":1})", 200, "shownTrayNotification",
         6},
        {"error cleared", "POST", "/state/clear-error", "", 200, "cleared", 1},
        {"trigger", "POST", "/debug/trigger", "", 200, "trigger_count", 3},
        {"training started", "POST", "/training/start", "", 200, "target", 2},
        {"training progress", "GET", "/training/progress", "", 200, "samples_collected", 4},
        {"too few samples to recompute", "POST", "/training/recompute", R"({"sensitivity":0.5})",
         409, "error", 2},
        {"too few samples to finalize", "POST", "/training/finalize", R"({"confirm":true})", 409,
         "error", 2},
        {"training cancelled", "POST", "/training/cancel", "", 200, "cancelled", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = simRequest(sim_.port(), c.method, c.path, c.body);
        ASSERT_TRUE(reply) << "no reply: " << simFailureName(reply.error());
        EXPECT_EQ(reply->status, c.status) << reply->body;
        const json body = replyJson(reply);
        EXPECT_TRUE(body.contains(c.key)) << reply->body;
        EXPECT_EQ(body.size(), c.members) << reply->body;
        // A count of 1 shows that the request was not booked under another route, such as the
        // other method of /settings.
        EXPECT_EQ(sim_.requestCount(c.method, c.path), 1u);
    }
    EXPECT_EQ(sim_.triggerCount(), 1u);
    EXPECT_EQ(sim_.totalRequestCount(), std::size(cases));
    // Ties the table to the route list: a route added to the driver without a case here makes the
    // two sizes differ.
    EXPECT_EQ(routeNames().size(), std::size(cases));
}

TEST_F(SimTest, RecordsTheLastBodyAndContentTypeOfEachRoute) {
    post("/training/finalize", R"({"confirm":false})");
    const auto recorded = sim_.lastRequest("POST", "/training/finalize");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->body, R"({"confirm":false})");
    EXPECT_EQ(recorded->contentType, "application/json");
    // A route that has not been asked has no last request at all, which is not the same as one
    // with an empty body.
    EXPECT_FALSE(sim_.lastRequest("POST", "/training/recompute"));
}

// ---- Faults -------------------------------------------------------------------------------

TEST_F(SimTest, StatusFaultAnswersTheCodeWithoutTouchingTheState) {
    ASSERT_TRUE(sim_.setStatusFault("POST", "/debug/trigger", 500));
    const auto reply = post("/debug/trigger");
    expectReply(reply, 500, {{"error", "injected_fault"}});
    // The fault stands in for the operation: no trigger fires, though the request is counted.
    EXPECT_EQ(sim_.triggerCount(), 0u);
    EXPECT_EQ(sim_.requestCount("POST", "/debug/trigger"), 1u);

    ASSERT_TRUE(sim_.setStatusFault("PUT", "/settings", 400));
    // An injected 400 carries its marker in `field`, where the 500 above carries it in `error`.
    expectReply(put("/settings", R"({"version":1})"), 400, {{"field", "injected_fault"}});

    // A 204 reply has no content, so the marker must be left out here.
    ASSERT_TRUE(sim_.setStatusFault("POST", "/state/clear-error", 204));
    const auto noContent = post("/state/clear-error");
    ASSERT_TRUE(noContent);
    EXPECT_EQ(noContent->status, 204);
    EXPECT_EQ(noContent->body, "");

    sim_.clearFaults();
    // The count is 1 and not 2, because the faulted trigger above left no mark on the model.
    expectReply(post("/debug/trigger"), 200, {{"trigger_count", 1}});
}

TEST_F(SimTest, DelayFaultHoldsTheReplyBack) {
    ASSERT_TRUE(sim_.setDelayFault("GET", "/health", std::chrono::milliseconds(300)));
    const auto started = std::chrono::steady_clock::now();
    const auto slow = get("/health");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);

    // A client with a shorter read time-out sees no reply at all.
    const auto impatient =
        simRequest(sim_.port(), "GET", "/health", "", std::chrono::milliseconds(100));
    EXPECT_FALSE(impatient);
    // Read and not Connection: the server had taken the connection and was still holding the reply
    // back.
    EXPECT_EQ(impatient.error(), SimFailure::Read);
}

TEST_F(SimTest, DropFaultClosesTheConnectionWithoutAReply) {
    ASSERT_TRUE(sim_.setDropFault("POST", "/debug/trigger"));
    // With both faults on one route the drop still decides the outcome: no reply comes, late or
    // otherwise.
    ASSERT_TRUE(sim_.setDelayFault("POST", "/debug/trigger", std::chrono::milliseconds(50)));
    const auto reply = post("/debug/trigger");
    EXPECT_FALSE(reply);
    EXPECT_EQ(reply.error(), SimFailure::Read);
    // The raw exchange shows that not one byte is sent before the connection closes, not even a
    // status line.
    EXPECT_EQ(rawExchange(sim_.port(),
                          "POST /debug/trigger HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 0\r\n\r\n"),
              "");
    EXPECT_EQ(sim_.triggerCount(), 0u);
    // One request through the client helper and one raw. The count of 2 also shows that the helper
    // did not send its request a second time.
    EXPECT_EQ(sim_.requestCount("POST", "/debug/trigger"), 2u);
    expectReply(get("/health"), 200, json::object());
}

TEST(SimStop, EndsALongDelayPromptly) {
    DriverSim sim(testOptions());
    ASSERT_TRUE(sim.start()) << sim.lastError();
    // Five minutes is far beyond both the client's 30 s and the 3 s bound below, so an end in time
    // has to come from stop() breaking off the wait.
    ASSERT_TRUE(sim.setDelayFault("GET", "/health", std::chrono::minutes(5)));
    std::thread client([port = sim.port()] {
        EXPECT_FALSE(simRequest(port, "GET", "/health", "", std::chrono::seconds(30)));
    });
    // The request is counted before its delay has run out, so this loop ends while the reply is
    // still held back and stop() meets a waiting request.
    while (sim.requestCount("GET", "/health") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto started = std::chrono::steady_clock::now();
    sim.stop();
    // Joined inside the timed span, so the client has to be let go in time as well.
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(SimFaultSpec, ReadsTheCommandLineForms) {
    std::string error;
    const auto status = parseFault(FaultKind::Status, "GET /health=503", &error);
    ASSERT_TRUE(status) << error;
    EXPECT_EQ(status->method, "GET");
    EXPECT_EQ(status->path, "/health");
    EXPECT_EQ(status->value, 503);
    // Blanks around the method, the path and the equals sign are dropped: this reads as POST,
    // /debug/trigger and 250.
    const auto delay = parseFault(FaultKind::Delay, "  POST   /debug/trigger = 250 ", &error);
    ASSERT_TRUE(delay) << error;
    EXPECT_EQ(delay->path, "/debug/trigger");
    EXPECT_EQ(delay->value, 250);
    const auto drop = parseFault(FaultKind::Drop, "PUT /settings", &error);
    ASSERT_TRUE(drop) << error;
    EXPECT_EQ(drop->kind, FaultKind::Drop);

    struct Case {
        const char* name;
        FaultKind kind;
        const char* text;
        const char* error;
    };
    // The range cases sit just outside the limits: 199 and 600 for a status, and 600001 ms for a
    // delay, one past ten minutes. A number too large for 32 bits must be refused as such, since
    // cut down to fit it might land inside the range.
    const Case cases[] = {
        {"status without a code", FaultKind::Status, "GET /health", "METHOD /path=CODE"},
        {"code not a number", FaultKind::Status, "GET /health=abc", "whole number"},
        {"negative code", FaultKind::Status, "GET /health=-1", "whole number"},
        {"code beyond 32 bits", FaultKind::Status, "GET /health=99999999999", "whole number"},
        {"no method", FaultKind::Status, "/health=500", "METHOD /path=CODE"},
        {"path without a slash", FaultKind::Status, "GET health=500", "METHOD /path=CODE"},
        {"misspelt route", FaultKind::Status, "GET /heath=500", "unknown route"},
        {"method in lower case", FaultKind::Status, "get /health=500", "unknown route"},
        {"method the route lacks", FaultKind::Status, "POST /health=500", "unknown route"},
        {"status below 200", FaultKind::Status, "GET /health=199", "between 200 and 599"},
        {"status above 599", FaultKind::Status, "GET /health=600", "between 200 and 599"},
        {"delay beyond ten minutes", FaultKind::Delay, "GET /health=600001",
         "between 0 and 600000"},
        {"drop with a number", FaultKind::Drop, "GET /health=5", "METHOD /path"},
        {"drop of nothing", FaultKind::Drop, "", "METHOD /path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh string for each case, so a message left by an earlier one cannot satisfy the
        // check.
        std::string why;
        EXPECT_FALSE(parseFault(c.kind, c.text, &why));
        EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
}

TEST(SimFaultSpec, RefusesUnknownRoutesAtRunTimeAndAtStart) {
    DriverSim sim(testOptions());
    EXPECT_FALSE(sim.setStatusFault("GET", "/nope", 500));
    EXPECT_NE(sim.lastError().find("unknown route"), std::string::npos);
    // One hour is 3,600,000 ms, over the limit of 600,000, so the setter applies the same range as
    // the command line.
    EXPECT_FALSE(sim.setDelayFault("GET", "/health", std::chrono::hours(1)));

    SimOptions options = testOptions();
    // Putting the Fault straight into the options goes round parseFault(), so start() has to check
    // it: 42 is not between 200 and 599.
    options.faults.push_back(Fault{FaultKind::Status, "GET", "/health", 42});
    DriverSim badStart(options);
    EXPECT_FALSE(badStart.start());
    EXPECT_NE(badStart.lastError().find("status"), std::string::npos);
    // Port 0 means that the server has no port, as a failed start must leave it.
    EXPECT_EQ(badStart.port(), 0);
}

// ---- Hostile input ------------------------------------------------------------------------

TEST_F(SimTest, BodiesOverTheCapAre400AndTheCapItselfIsAccepted) {
    std::string atCap = R"({"version":1})";
    // JSON allows blanks after a value, so the padded body stays valid at exactly 65,536 bytes and
    // one more blank changes nothing but the size.
    atCap.resize(64 * 1024, ' ');
    expectReply(put("/settings", atCap), 200, json::object());

    const auto over = put("/settings", atCap + " ");
    expectReply(over, 400, {{"error", "payload_too_large"}, {"field", "body"}});
    EXPECT_FALSE(replyJson(over).value("reason", "").empty());

    // This text would fail as JSON too; the answer payload_too_large shows that the size is judged
    // first.
    const auto huge = post("/training/finalize", std::string(8 * 1024 * 1024, '['));
    expectReply(huge, 400, {{"error", "payload_too_large"}});
}

// Receives until `bytes` hold a whole reply head (or 5 s pass, or the server closes).
std::string receiveHead(test::SocketHandle socket) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[512];
    while (bytes.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // A wait that ends with nothing to read goes back to the loop condition, so a silent
        // server cannot hold the test past the deadline.
        if (!test::waitReadable(socket, 100)) {
            continue;
        }
        const long n = test::receiveSome(socket, buffer, sizeof buffer);
        // No more will come, so the caller gets what has arrived, perhaps without a whole head.
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// A client that sends "Expect: 100-continue" holds its body back until told to send it: the
// HTTP library does so for every body of 1 KiB or more, and waits a second when no word comes.
TEST_F(SimTest, AClientThatExpectsContinueIsAskedForItsBodyOrRefusedAtOnce) {
    const std::string body = R"({"version":1})";
    const auto head = [](std::size_t length, const char* version) {
        return std::string("PUT /settings ") + version + "\r\nHost: x\r\nExpect: 100-continue\r\n" +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    {
        SCOPED_TRACE("a body within the cap is asked for");
        const test::SocketHandle fd = test::connectRaw(sim_.port());
        ASSERT_NE(fd, test::kNoSocket);
        ASSERT_TRUE(test::sendRaw(fd, head(body.size(), "HTTP/1.1")));
        // Compared whole: with the body still unsent, nothing but the interim reply may have come.
        // receiveHead() stops at the blank line, which suits a connection that stays open for the
        // body.
        EXPECT_EQ(receiveHead(fd), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(test::sendRaw(fd, body));
        EXPECT_THAT(test::receiveAll(fd, std::chrono::seconds(3)),
                    testing::StartsWith("HTTP/1.1 200"));
        test::closeSocket(fd);
    }
    {
        SCOPED_TRACE("a body over the cap is refused before it is sent");
        const test::SocketHandle fd = test::connectRaw(sim_.port());
        ASSERT_NE(fd, test::kNoSocket);
        // Announces 65,537 bytes, one over the cap, and sends none of them, so the refusal has to
        // rest on the announced length.
        ASSERT_TRUE(test::sendRaw(fd, head(64 * 1024 + 1, "HTTP/1.1")));
        const std::string reply = test::receiveAll(fd, std::chrono::seconds(3));
        EXPECT_THAT(reply, testing::StartsWith("HTTP/1.1 400"));
        EXPECT_THAT(reply, testing::HasSubstr("payload_too_large"));
        test::closeSocket(fd);
    }
    // An HTTP/1.0 client is never sent an interim reply; its body is simply read.
    const std::string reply = rawExchange(sim_.port(), head(body.size(), "HTTP/1.0") + body);
    EXPECT_THAT(reply, testing::StartsWith("HTTP/1.1 200"));
    // The refused request counts as well: one that was asked for its body, one refused, one over
    // HTTP/1.0.
    EXPECT_EQ(sim_.requestCount("PUT", "/settings"), 3u);
}

TEST_F(SimTest, DeepNestingIsJustAnotherBadBody) {
    // 30,000 opening and 30,000 closing brackets make 60,000 bytes, under the cap of 65,536, so
    // the size is not the cause of the refusal. A parser that calls itself for each level could
    // run out of stack on such text.
    const int depth = 30000;
    expectReply(put("/settings", std::string(depth, '[') + std::string(depth, ']')), 400,
                {{"field", "body"}});
    expectReply(post("/training/recompute", std::string(depth, '{')), 400, {{"field", "body"}});
    std::string objects;
    for (int i = 0; i < 6000; ++i) {
        objects += R"({"a":)";
    }
    objects += "1" + std::string(6000, '}');
    // 6,000 levels come to 36,001 bytes of well-formed JSON. The refusal names `version`, which
    // the outer object lacks, so this text got past the parser and was judged by its members.
    expectReply(put("/settings", objects), 400, {{"field", "version"}});
}

TEST_F(SimTest, MalformedRequestsGetAnAnswerAndTheServerCarriesOn) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* statusLine;  // the start of the reply; empty: any reply or none
    };
    // The cases run in turn against one server, so each also shows that the ones before it left
    // the server working. The binary case passes its length, because a plain C string would end at
    // its leading zero byte.
    const Case cases[] = {
        {"garbage request line", "HELLO\r\n\r\n", "HTTP/1.1 400"},
        {"unknown route", "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"unknown method", "DELETE /health HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"POST without a length fires at once", "POST /debug/trigger HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 200"},
        {"length not a number", "PUT /settings HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n{}",
         "HTTP/1.1 400"},
        {"chunked body",
         "POST /training/recompute HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"length and chunked",
         "POST /debug/trigger HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400"},
        {"lengths that differ",
         "POST /debug/trigger HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: "
         "5\r\n\r\nhello",
         "HTTP/1.1 400"},
        {"body shorter than its length",
         "PUT /settings HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"version\":1}", ""},
        {"head cut off", "GET /health HTTP/1.1\r\nHost:", ""},
        {"path beyond the limit", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 414"},
        {"long unknown path", "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404"},
        {"path that is not UTF-8", "GET /%ff%fe HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"no Host in HTTP/1.1", "GET /health HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"no Host in HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", "HTTP/1.1 200"},
        {"bare LF line ends", "GET /health HTTP/1.1\nHost: x\n\n", "HTTP/1.1 200"},
        {"method the server does not know", "BREW /health HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 501"},
        {"HTTP/2.0", "GET /health HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 505"},
        {"binary", std::string("\0\x01\x02\xff\r\n\r\n", 8), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = rawExchange(sim_.port(), c.bytes);
        // Searching backwards from position 0 tests for a prefix. An empty statusLine is found
        // there in whatever came, even in an empty reply.
        EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << reply.substr(0, 80);
        // Refusals of broken requests have to carry a JSON object too, so a client can read them
        // as it reads other errors.
        if (reply.rfind("HTTP/1.1 4", 0) == 0 || reply.rfind("HTTP/1.1 5", 0) == 0) {
            const auto bodyAt = reply.find("\r\n\r\n");
            EXPECT_TRUE(json::parse(reply.substr(bodyAt + 4), nullptr, false).is_object()) << reply;
        }
    }
    // The one trigger comes from the POST without a length; the POSTs with a chunked body or two
    // different lengths were refused before they could fire one.
    EXPECT_EQ(sim_.triggerCount(), 1u);
    expectReply(get("/health"), 200, json::object());
}

// HEAD is answered as GET is, with the length of the body it leaves out.
TEST_F(SimTest, HeadIsAnsweredLikeGetWithoutTheBody) {
    const auto got = get("/health");
    ASSERT_TRUE(got);
    const std::string reply = rawExchange(sim_.port(), "HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(reply, testing::StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(reply, testing::HasSubstr("Content-Length: " + std::to_string(got->body.size())));
    // The reply ends with the blank line that closes the head, so no body follows it.
    EXPECT_THAT(reply, testing::EndsWith("\r\n\r\n"));
    // HEAD is booked under the GET route: one GET and one HEAD make 2.
    EXPECT_EQ(sim_.requestCount("GET", "/health"), 2u);
}

// A client that writes its whole body before it reads still gets the refusal: what it sends
// after the head is read and thrown away (up to 1 MiB or 1 s) before the connection closes.
TEST_F(SimTest, ARefusedBodyIsDrainedSoTheClientReadsTheRefusal) {
    // 512 KiB is eight times the cap, so the body is refused, yet it fits in the 1 MiB that is
    // drained. Closing a TCP connection with bytes unread can reset it, and the client may then
    // lose the reply.
    const std::string body(512 * 1024, ' ');
    const test::SocketHandle fd = test::connectRaw(sim_.port());
    ASSERT_NE(fd, test::kNoSocket);
    ASSERT_TRUE(test::sendRaw(fd, "PUT /settings HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body));
    const std::string reply = test::receiveAll(fd, std::chrono::seconds(3));
    test::closeSocket(fd);
    EXPECT_THAT(reply, testing::StartsWith("HTTP/1.1 400"));
    EXPECT_THAT(reply, testing::HasSubstr("payload_too_large"));
    EXPECT_EQ(sim_.requestCount("PUT", "/settings"), 1u);
}

// ---- Slow and oversized requests ----------------------------------------------------------

// Slow clients cost the server a buffer, not a worker: far more connections than workers drip
// their heads a byte a second, yet /health is answered at once, and each dripping connection is
// refused with 408 once its 2 s are up.
TEST(SimSlowClients, HealthIsAnsweredWhileManyConnectionsDripTheirHeads) {
    constexpr int kSlow = 200;
    // The rounds send "G", "E" and "T" about a second apart, so no head gets near its end before
    // its time is up.
    constexpr int kRounds = 3;
    DriverSim sim(testOptions());
    ASSERT_TRUE(sim.start()) << sim.lastError();
    std::vector<test::SocketHandle> slow;
    for (int i = 0; i < kSlow; ++i) {
        const test::SocketHandle fd = test::connectRaw(sim.port());
        ASSERT_NE(fd, test::kNoSocket) << "connection " << i;
        slow.push_back(fd);
    }
    // The thread reads `slow` without a lock. That holds because the list is complete before the
    // thread starts and the sockets are closed after it is joined.
    std::thread dripper([&] {
        const std::string head = "GET /health HTTP/1.1\r\n";
        for (int round = 0; round < kRounds; ++round) {
            for (test::SocketHandle fd : slow) {
                test::sendRaw(fd, head.substr(static_cast<std::size_t>(round), 1));
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    // The four requests start within little more than a second if they are answered at once, while
    // the slow connections are still open.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The read time-out is the bound: 1 s where the dripping connections take 2 s each.
        const auto health = simRequest(sim.port(), "GET", "/health", "", std::chrono::seconds(1));
        ASSERT_TRUE(health) << "request " << i << ": " << simFailureName(health.error());
        EXPECT_EQ(health->status, 200);
    }
    dripper.join();
    int refused = 0;
    for (test::SocketHandle fd : slow) {
        // Counts the 408 replies instead of stopping at the first other one, so a failure below
        // tells how many connections were refused.
        refused +=
            test::receiveAll(fd, std::chrono::seconds(3)).rfind("HTTP/1.1 408", 0) == 0 ? 1 : 0;
        test::closeSocket(fd);
    }
    EXPECT_EQ(refused, kSlow);
    // The four requests of the loop above: a head that did not arrive whole is not counted for the
    // route.
    EXPECT_EQ(sim.requestCount("GET", "/health"), 4u);
}

TEST_F(SimTest, ARequestMustArriveWholeWithinItsDeadline) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A request can stall before its first byte, within its head or within its body; the last case
    // sends 1 of its 20 bytes.
    const Case cases[] = {
        {"silent", ""},
        {"half a head", "GET /health HTTP/1.1\r\nHo"},
        {"body short of its length",
         "PUT /settings HTTP/1.1\r\nHost: x\r\nContent-Length: 20\r\n\r\n{"},
    };
    // The connections are opened before the first reply is read, so their deadlines run side by
    // side and not one after another.
    std::vector<test::SocketHandle> fds;
    for (const Case& c : cases) {
        const test::SocketHandle fd = test::connectRaw(sim_.port());
        ASSERT_NE(fd, test::kNoSocket);
        EXPECT_TRUE(test::sendRaw(fd, c.bytes));
        fds.push_back(fd);
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string reply = test::receiveAll(fds[i], std::chrono::seconds(10));
        EXPECT_THAT(reply.substr(0, 80), testing::StartsWith("HTTP/1.1 408"));
        const auto bodyAt = reply.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos);
        EXPECT_EQ(json::parse(reply.substr(bodyAt + 4), nullptr, false).value("error", ""),
                  "request_timeout");
        test::closeSocket(fds[i]);
    }
    // A request that stalls is not counted, not even the PUT whose head was complete.
    EXPECT_EQ(sim_.totalRequestCount(), 0u);
}

// Builds header lines with distinct names: headerLines(2, 3) gives "X-0: vvv" and "X-1: vvv", each
// ended by CR LF. The blank line that closes a head is left to the caller.
std::string headerLines(int count, std::size_t valueBytes) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "X-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
    }
    return text;
}

TEST_F(SimTest, HeadsBeyondTheCapsAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* statusLine;
    };
    // Host is a header line too, so 1 + 99 reaches the cap of 100 and 1 + 100 passes it. Three
    // values of 6,000 bytes exceed 16,384 bytes with few lines, so there the size is what counts.
    // The last head has no end at all.
    const Case cases[] = {
        {"100 header lines", "GET /health HTTP/1.1\r\nHost: x\r\n" + headerLines(99, 8) + "\r\n",
         "HTTP/1.1 200"},
        {"101 header lines", "GET /health HTTP/1.1\r\nHost: x\r\n" + headerLines(100, 8) + "\r\n",
         "HTTP/1.1 431"},
        {"head over 16 KiB", "GET /health HTTP/1.1\r\n" + headerLines(3, 6000) + "\r\n",
         "HTTP/1.1 431"},
        {"10 MB of short header lines",
         "POST /debug/trigger HTTP/1.1\r\n" + headerLines(1, 2) + std::string(10000000, 'a'),
         "HTTP/1.1 431"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = rawExchange(sim_.port(), c.bytes);
        EXPECT_THAT(reply.substr(0, 80), testing::StartsWith(c.statusLine));
        const auto bodyAt = reply.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos);
        EXPECT_TRUE(json::parse(reply.substr(bodyAt + 4), nullptr, false).is_object()) << reply;
    }
    EXPECT_EQ(sim_.triggerCount(), 0u);
    // The request with 100 header lines is the one counted; the refused heads are not.
    EXPECT_EQ(sim_.totalRequestCount(), 1u);
}

TEST_F(SimTest, UnknownRoutesShareOneCount) {
    constexpr int kPaths = 40;
    for (int i = 0; i < kPaths; ++i) {
        // Odd numbers go out as GET and even ones as POST, so the shared count spans methods as
        // well as paths.
        const auto reply = i % 2 ? get("/made-up/" + std::to_string(i))
                                 : post("/made-up/" + std::to_string(i), "{}");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
    get("/health");
    EXPECT_EQ(sim_.unknownRouteCount(), static_cast<std::uint64_t>(kPaths));
    // /made-up/1 was requested with GET, yet asking for it gives 0, because no count is kept under
    // a made-up path.
    EXPECT_EQ(sim_.requestCount("GET", "/made-up/1"), 0u);
    EXPECT_EQ(sim_.requestCount("GET", "/health"), 1u);
    EXPECT_EQ(sim_.totalRequestCount(), static_cast<std::uint64_t>(kPaths + 1));
}

// ---- Ports, restarts, threads -------------------------------------------------------------

TEST(SimPorts, TakesTheFirstFreePortOfTheRangeAndSaysWhenThereIsNone) {
    const int first = test::takePorts(2).first;
    // The blocker listens until the end of the test, so the first port stays taken for the three
    // servers below.
    const test::SocketHandle blocker = test::listenOn(first, 4);
    ASSERT_NE(blocker, test::kNoSocket);
    SimOptions options = testOptions();
    options.portStart = first;
    options.portEnd = first + 1;
    DriverSim sim(options);
    ASSERT_TRUE(sim.start()) << sim.lastError();
    EXPECT_EQ(sim.port(), first + 1);

    // The blocker has the first port and `sim` the second, so the range of two is used up.
    DriverSim none(options);
    EXPECT_FALSE(none.start());
    EXPECT_NE(none.lastError().find("no free port"), std::string::npos) << none.lastError();

    SimOptions fixed = testOptions();
    // A fixed port does not fall back on the range: the options still name a range of other ports,
    // but start() fails and its message names the port asked for.
    fixed.port = first;
    DriverSim busy(fixed);
    EXPECT_FALSE(busy.start());
    EXPECT_NE(busy.lastError().find(std::to_string(first)), std::string::npos);
    test::closeSocket(blocker);
}

TEST(SimRestart, ComesBackOnItsPortWithItsState) {
    DriverSim sim(testOptions());
    ASSERT_TRUE(sim.start()) << sim.lastError();
    const int port = sim.port();
    simRequest(port, "POST", "/debug/trigger");
    sim.stop();
    // The second stop() finds nothing left to end and must simply return.
    sim.stop();
    const auto refused = simRequest(port, "GET", "/health");
    EXPECT_EQ(refused.error(), SimFailure::Connection);

    ASSERT_TRUE(sim.start()) << sim.lastError();
    // The options give a range, yet the server returns to the port it had, so clients that know
    // the address find it again.
    EXPECT_EQ(sim.port(), port);
    EXPECT_FALSE(sim.start());  // already running
    // The count is 2 because the trigger fired before stop() is still in the model.
    expectReply(simRequest(port, "POST", "/debug/trigger"), 200, {{"trigger_count", 2}});
}

TEST_F(SimTest, ServesConcurrentClientsAndCountsEveryRequest) {
    constexpr int kThreads = 6;
    constexpr int kEach = 15;
    std::atomic<int> ok{0};
    std::atomic<bool> done{false};
    // Reads counts and training state while requests change them, so the accessors are used from
    // another thread under load.
    std::thread reader([&] {
        while (!done) {
            (void)sim_.requestCount("POST", "/debug/trigger");
            (void)sim_.trainingState();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, since the loop changes it while the threads run. What is
        // captured by reference outlives the joins below.
        clients.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const auto reply = (t % 2) ? simRequest(sim_.port(), "POST", "/debug/trigger")
                                           : simRequest(sim_.port(), "GET", "/state");
                ok += (reply && reply->status == 200) ? 1 : 0;
            }
        });
    }
    for (auto& c : clients) {
        c.join();
    }
    // Set once the clients have been joined, so the reader runs alongside the whole load.
    done = true;
    reader.join();
    EXPECT_EQ(ok.load(), kThreads * kEach);
    // Threads 1, 3 and 5 trigger, 3 × 15 = 45 times; threads 0, 2 and 4 make 45 GET requests, 90
    // in total.
    EXPECT_EQ(sim_.triggerCount(), static_cast<std::uint64_t>(kThreads / 2 * kEach));
    EXPECT_EQ(sim_.requestCount("GET", "/state"), static_cast<std::uint64_t>(kThreads / 2 * kEach));
    EXPECT_EQ(sim_.totalRequestCount(), static_cast<std::uint64_t>(kThreads * kEach));
}

// Test options whose request log keeps every entry; read `entries` once the server stopped.
struct RecordedLog {
    std::mutex mutex;
    std::vector<RequestLogEntry> entries;

    SimOptions options() {
        SimOptions options = testOptions();
        // The callback keeps `this`, so the log has to outlive the server that uses these options.
        // The tests declare it before their DriverSim, which is therefore destroyed first.
        options.requestLog = [this](const RequestLogEntry& entry) {
            // Entries come from the server's threads, which may finish requests at the same
            // moment.
            std::lock_guard<std::mutex> lock(mutex);
            entries.push_back(entry);
        };
        return options;
    }
};

TEST(SimLog, ReportsEachRequestWithItsOutcome) {
    RecordedLog log;
    SimOptions options = log.options();
    // A drop takes no value, so 0 merely fills the field.
    options.faults.push_back(Fault{FaultKind::Drop, "GET", "/state", 0});
    DriverSim sim(options);
    ASSERT_TRUE(sim.start()) << sim.lastError();
    simRequest(sim.port(), "GET", "/health");
    simRequest(sim.port(), "GET", "/state");
    simRequest(sim.port(), "PUT", "/settings", "[]");
    sim.stop();  // joins the server threads, so every entry is in

    // Each server thread logs its own request, so entries need not come in request order.
    const std::vector<RequestLogEntry>& entries = log.entries;
    ASSERT_EQ(entries.size(), 3u);
    std::map<std::string, RequestLogEntry> byRoute;
    for (const auto& entry : entries) {
        // The three requests go to three different routes, so no entry overwrites another.
        byRoute[entry.method + " " + entry.path] = entry;
    }
    EXPECT_EQ(byRoute["GET /health"].status, 200);
    EXPECT_FALSE(byRoute["GET /health"].dropped);
    EXPECT_TRUE(byRoute["GET /state"].dropped);
    EXPECT_EQ(byRoute["PUT /settings"].status, 400);
    EXPECT_FALSE(byRoute["PUT /settings"].dropped);
}

TEST(SimLog, ShortensLongPathsAndLogsRefusedHeads) {
    RecordedLog log;
    const SimOptions options = log.options();
    DriverSim sim(options);
    ASSERT_TRUE(sim.start()) << sim.lastError();
    // 5,001 characters stay below the length that is refused with 414, so the request gets as far
    // as the 404.
    const std::string longPath = "/" + std::string(5000, 'p');
    const auto notFound = simRequest(sim.port(), "GET", longPath);
    ASSERT_TRUE(notFound);
    // The reason stays under 300 characters, so it cannot repeat the whole path either.
    EXPECT_LT(replyJson(notFound).value("reason", "").size(), 300u);
    rawExchange(sim.port(), "GET /x HTTP/1.1\r\n" + headerLines(101, 1) + "\r\n");
    sim.stop();

    std::vector<RequestLogEntry>& entries = log.entries;
    ASSERT_EQ(entries.size(), 2u);
    // Sorting by status puts the 404 before the 431, whichever thread logged first.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.status < b.status; });
    EXPECT_EQ(entries[0].status, 404);
    EXPECT_EQ(entries[0].path, longPath);
    // The entry keeps the whole path and the text form shortens it: the slash and 199 letters make
    // 200 characters, then come the dots.
    EXPECT_EQ(requestLogText(entries[0]), "GET /" + std::string(199, 'p') + "... 404");
    EXPECT_EQ(entries[1].status, 431);
    // The method and path of a refused head are still logged, as its request line had arrived.
    EXPECT_EQ(entries[1].method, "GET");
    EXPECT_EQ(entries[1].path, "/x");
}

}  // namespace
}  // namespace vantrel::sim
